// Attributes, character references and links: references against Python's html.unescape, link resolution
// against urllib.parse.urljoin, the attribute index, decoding modes and presentational attributes.
#include <map>

#include "engine/html_test.h"

namespace {

using kvhtml::State;
using kvhtml::Tok;

// The names the parser knows, with their code points as Python reads "&name;".
TEST(HtmlAttr, NamedReferencesAgainstPython) {
  // Prints one row per name: the name without its semicolon, then its code points in hex. The
  // table also lists some old names without a semicolon, which the script skips so that no name is
  // compared twice.
  auto lines = kvhtml::python_lines(
      "import html, html.entities\n"
      "for n in sorted(html.entities.html5):\n"
      "  if n.endswith(';'):\n"
      "    print(n[:-1], ' '.join('%x' % ord(c) for c in html.unescape('&' + n)))\n");
  // Where the display has no glyph the parser's own table gives an ASCII look-alike (checked below).
  const std::map<std::string, char> subst = {{"dagger", '+'}, {"permil", '%'}, {"prime", '\''}, {"minus", '-'},
                                             {"le", '<'},     {"ge", '>'},     {"ne", '#'},     {"infin", '8'},
                                             {"hearts", '*'}, {"check", 'v'},  {"star", '*'},   {"starf", '*'}};
  int known = 0, compared = 0;
  for (const std::string& l : lines) {
    size_t sp = l.find(' ');
    if (sp == std::string::npos) continue;
    std::string name = l.substr(0, sp), want = l.substr(sp + 1);
    std::string ref = "&" + name + ";";
    size_t used = 0;
    uint32_t cp = entity(ref.data(), ref.data() + ref.size(), &used);
    // A result of 0 means the parser does not know the name. It must then report nothing consumed,
    // so that the caller can keep the ampersand as text.
    if (!cp) {
      EXPECT_EQ(used, 0u);
      continue;
    }
    known++;
    EXPECT_EQ(used, ref.size()) << name;
    auto s = subst.find(name);
    if (s != subst.end()) {
      EXPECT_EQ(cp, (uint32_t)s->second) << name;
      continue;
    }
    // The double arrows are read as their single forms.
    if (name == "rArr" || name == "hArr") {
      // Python answers 21d2 and 21d4 here, so these two are checked against fixed values instead
      // of its output.
      EXPECT_EQ(cp, name == "rArr" ? 0x2192u : 0x2194u);
      continue;
    }
    char got[16];
    snprintf(got, sizeof got, "%x", cp);
    // Compared as hex text, so a name that Python expands to two code points would fail here if
    // the parser claimed to know it.
    EXPECT_EQ(want, got) << name;
    compared++;
  }
  // 115 names, 96 Latin-1 names, 30 in both; "nbhy" is one Python lacks.
  EXPECT_EQ(known, 181 - 1);
  // Leaves out the 12 look-alikes and the two double arrows, which left the loop early: 180 - 12 -
  // 2 = 166.
  EXPECT_EQ(compared, 180 - (int)subst.size() - 2);
  size_t used;
  const char nbhy[] = "&nbhy;";
  EXPECT_EQ(entity(nbhy, nbhy + 6, &used), 0x2011u);
}

TEST(HtmlAttr, NumericReferencesAgainstPython) {
  const std::vector<std::string> refs = {"&#65;",     "&#x41;",     "&#X6a;",   "&#150;",  "&#128;",
                                         "&#x9f;",    "&#8364;",    "&#x1F600;", "&#233",  "&#0;",
                                         "&#129;",    "&#x8d;",     "&#x8f;",   "&#x90;",  "&#x9d;",
                                         "&#xD800;",  "&#xDFFF;",   "&#x110000;", "&#99999999;", "&#xFFFD;"};
  // The references go into single-quoted Python literals, so none of them may contain a quote or a
  // backslash. Row i of the output answers refs[i].
  std::string script = "import html\nfor r in [";
  for (const std::string& r : refs) script += "'" + r + "',";
  script += "]:\n  print(' '.join('%x' % ord(c) for c in html.unescape(r)))\n";
  auto lines = kvhtml::python_lines(script);
  // Stops the test if Python printed too little, since the loop below indexes lines by reference
  // number.
  ASSERT_GE(lines.size(), refs.size());
  // Python keeps the C1 controls that Windows-1252 leaves undefined and turns 0 into U+FFFD; the parser shows a
  // question mark for all six.
  const std::map<std::string, uint32_t> differ = {{"&#0;", '?'},   {"&#129;", '?'}, {"&#x8d;", '?'},
                                                  {"&#x8f;", '?'}, {"&#x90;", '?'}, {"&#x9d;", '?'}};
  for (size_t i = 0; i < refs.size(); i++) {
    size_t used;
    uint32_t cp = entity(refs[i].data(), refs[i].data() + refs[i].size(), &used);
    // The whole reference must be consumed even where its number is replaced, as with surrogates
    // and values past 10FFFF; otherwise its tail would show up as text.
    EXPECT_EQ(used, refs[i].size()) << refs[i];
    auto d = differ.find(refs[i]);
    if (d != differ.end()) {
      EXPECT_EQ(cp, d->second) << refs[i];
      continue;
    }
    char got[16];
    snprintf(got, sizeof got, "%x", cp);
    EXPECT_EQ(lines[i], got) << refs[i];
  }
}

// Without a semicolon a name counts only if no further letter follows: "&amp rest" uses 4 bytes,
// "&ampx;" none. Names are case-sensitive, so "&AMP;" is unknown. Numbers stop after eight digits,
// which is why the nine-digit case uses 10 bytes, "&#" included, and leaves "9;" behind.
TEST(HtmlAttr, ReferenceForms) {
  struct Case {
    const char* text;
    uint32_t cp;
    size_t used;
  } cases[] = {
      {"&amp", '&', 4},      {"&amp rest", '&', 4},  {"&ampx;", 0, 0},     {"&bogus;", 0, 0},
      {"&#;", 0, 0},         {"&#x;", 0, 0},         {"&#123456789;", 0xfffd, 10},
      {"&AMP;", 0, 0},       {"&#10", '\n', 4},       {"&", 0, 0},          {"&Eacute", 0xc9, 7},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, which shows that entity writes the count on failure too.
    size_t used = 99;
    EXPECT_EQ(entity(c.text, c.text + strlen(c.text), &used), c.cp) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST(HtmlAttr, DecodingModes) {
  State s;
  s.ps->charset = 0;  // UTF-8 source
  char out[64];
  // Mode 1 is for URLs: it drops blanks, tabs and line ends and turns characters outside ASCII
  // into question marks. Mode 0 is for text: it trims only leading blanks, writes one byte per
  // character in Latin-1 or Latin-2, and spells out what has no byte, such as (TM). Unknown
  // references stay as written.
  struct Case {
    const char* value;
    int mode;
    int latin2;
    const char* want;
  } cases[] = {
      {"a&amp;b", 1, 0, "a&b"},
      {"caf&eacute;", 1, 0, "caf?"},
      {"caf&eacute;", 0, 0, "caf\xe9"},
      {"x\ty\nz\r ", 1, 0, "xyz"},
      {"  lead  ", 0, 0, "lead  "},
      {"a&trade;b", 0, 0, "a(TM)b"},
      {"\xc5\x82\xc3\xb3" "d\xc5\xba", 0, 1, "\xb3\xf3" "d\xbc"},  // Polish letters in Latin-2
      {"\xc5\x82\xc3\xb3", 0, 0, "l\xf3"},                      // and their Latin-1 look-alikes
      {"&unknown; &lt;", 0, 0, "&unknown; <"},
  };
  for (const Case& c : cases) {
    // All cases share one State, so the flag is set for each; otherwise the Latin-2 case would
    // spill into the next.
    s.ps->latin2 = c.latin2;
    attr_decode(c.value, strlen(c.value), out, sizeof out, s.ps, c.mode);
    EXPECT_STREQ(out, c.want) << c.value;
  }
  // The output size bounds both modes: URL mode keeps 8 bytes spare, text mode never cuts a character's bytes.
  char small[12];
  // Of 12 bytes, 8 are held back, which leaves room for four letters.
  attr_decode("abcdefghijklmnop", 16, small, sizeof small, s.ps, 1);
  EXPECT_STREQ(small, "abcd");
  // Each mark expands to four bytes. Three would fill all 12 and leave no place for the
  // terminator, so the third is dropped whole.
  attr_decode("&trade;&trade;&trade;", 21, small, sizeof small, s.ps, 0);
  EXPECT_STREQ(small, "(TM)(TM)");
}

TEST(HtmlAttr, AttributeIndexAndSlowWalk) {
  State s;
  // Mixes the forms a tag can hold: a name without a value, blanks around the equals sign, one
  // kind of quote inside the other, and a closing slash that must not count as an attribute.
  Tok t("input", " type=checkbox checked name = 'n\"q' value=\"a b\" data-x=1 /");
  char v[64];
  // An attribute without a value is found and reads as an empty string; only the return value
  // tells it from a missing one.
  EXPECT_TRUE(get_attr(s.ps, t.get(), "checked", v, sizeof v, 0));
  EXPECT_STREQ(v, "");
  EXPECT_TRUE(get_attr(s.ps, t.get(), "TYPE", v, sizeof v, 0));
  EXPECT_STREQ(v, "checkbox");
  EXPECT_TRUE(get_attr(s.ps, t.get(), "name", v, sizeof v, 0));
  EXPECT_STREQ(v, "n\"q");
  EXPECT_TRUE(get_attr(s.ps, t.get(), "value", v, sizeof v, 0));
  EXPECT_STREQ(v, "a b");
  // Names must match in full, so data does not find data-x. The miss also empties the buffer,
  // which still held "a b".
  EXPECT_FALSE(get_attr(s.ps, t.get(), "data", v, sizeof v, 0));
  EXPECT_STREQ(v, "");
  // The index stores its count plus one, here five attributes.
  EXPECT_EQ(t->n_idx, 1 + 5);
  std::string many;
  // With 25 attributes n_idx reads 255 instead of a count, and lookups must still reach both the
  // last and the first of them.
  for (int i = 1; i <= 25; i++) many += " a" + std::to_string(i) + "=v" + std::to_string(i);
  Tok m("div", many);
  EXPECT_TRUE(get_attr(s.ps, m.get(), "a25", v, sizeof v, 0));
  EXPECT_EQ(m->n_idx, 255);
  EXPECT_STREQ(v, "v25");
  EXPECT_TRUE(get_attr(s.ps, m.get(), "a1", v, sizeof v, 0));
  EXPECT_STREQ(v, "v1");
  // The duplicating form decodes references as text, so &#233; becomes the single byte E9, and it
  // answers a missing attribute with null.
  Tok dup("p", " class=x&amp;y&#233;");
  char* d = get_attr_dup(s.ps, dup.get(), "class");
  ASSERT_TRUE(d);
  EXPECT_STREQ(d, "x&y\xe9");
  EXPECT_EQ(get_attr_dup(s.ps, dup.get(), "id"), nullptr);
}

TEST(HtmlAttr, LinksAgainstUrljoin) {
  const char* bases[] = {"http://example.org/a/b/page.html?q=1", "https://h.example:8443/dir/", "ftp://f.example/pub/x"};
  const char* refs[] = {"c.html", "../up.html", "/root", "//other.example/p", "?x=2", "./", "..",
                        "https://abs.example/z", "d/e/../f?g=h", "  sp ace.html ", "a\tb\nc.html"};
  // Bases form the outer loop and references the inner one, the same order as the C++ loops below;
  // k pairs the rows by position alone.
  std::string script = "from urllib.parse import urljoin\nfor b in [";
  for (const char* b : bases) script += std::string("'") + b + "',";
  script += "]:\n  for r in [";
  for (const char* r : refs) {
    std::string e;
    // Tabs and line ends are written as escapes, since a raw line end inside a quoted Python
    // string is a syntax error.
    for (const char* p = r; *p; p++) e += *p == '\t' ? "\\t" : *p == '\n' ? "\\n" : std::string(1, *p);
    script += "'" + e + "',";
  }
  // urljoin does not do a browser's clean-up in full, so the script does it: outer blanks are
  // stripped, tabs and line ends removed, inner blanks written as %20. The last reference thus
  // becomes abc.html.
  script += "]:\n    print(urljoin(b, r.strip().replace('\\t','').replace('\\n','')).replace(' ', '%20'))\n";
  auto lines = kvhtml::python_lines(script);
  size_t k = 0;
  for (const char* b : bases) {
    State s;
    // resolve joins against page only when page_ok is set, so both fields have to be filled before
    // the inner loop.
    s.ps->page_ok = url_parse(b, &s.ps->page);
    ASSERT_TRUE(s.ps->page_ok);
    for (const char* r : refs) {
      char out[1024];
      resolve(s.ps, r, out, sizeof out);
      ASSERT_LT(k, lines.size());
      std::string want = lines[k++];
      // urljoin keeps "host:port" for ftp the same way; the URL records always write a path.
      if (want.find("://") != std::string::npos && want.find('/', want.find("://") + 3) == std::string::npos)
        want += "/";
      EXPECT_EQ(std::string(out), want) << b << " + " << r;
    }
  }
  // Copied unchanged: data URLs, and anything when the page URL did not parse.
  State s;
  char out[64];
  resolve(s.ps, "rel.html", out, sizeof out);
  EXPECT_STREQ(out, "rel.html");
  s.ps->page_ok = url_parse("http://e.example/", &s.ps->page);
  resolve(s.ps, "data:text/css,p{}", out, sizeof out);
  EXPECT_STREQ(out, "data:text/css,p{}");
  // The page URL is valid by now, so this text stays unchanged because of its own scheme.
  resolve(s.ps, "javascript:void(0)", out, sizeof out);
  EXPECT_STREQ(out, "javascript:void(0)");
}

TEST(HtmlAttr, LaterLinksAndSchemeless) {
  const char src[] = "<link rel=stylesheet href='//cdn.example/a.css'><p>x</p><LINK href=\"http://cdn.example/a.css\">";
  const char* end = src + sizeof src - 1;
  // The search starts inside the first tag, so only the later LINK can match. It does so despite
  // its capitals and its http scheme, because addresses are compared without their scheme.
  EXPECT_TRUE(link_again(src + 10, end, "https://cdn.example/a.css"));
  EXPECT_FALSE(link_again(src + 10, end, "https://cdn.example/b.css"));
  // Starting one byte past the last tag's opening bracket leaves no further link to find.
  EXPECT_FALSE(link_again(strstr(src, "<LINK") + 1, end, "https://cdn.example/a.css"));
  size_t n = 9;
  EXPECT_EQ(std::string(url_noscheme("http://ab", &n), n), "ab");
  n = 5;
  EXPECT_EQ(std::string(url_noscheme("//x/y", &n), n), "x/y");
  n = 9;
  // The "://" sits in the query, after a slash, so it does not end a scheme and the text is kept
  // whole.
  EXPECT_EQ(std::string(url_noscheme("/p?u=a://", &n), n), "/p?u=a://");
}

TEST(HtmlAttr, PresentationalHints) {
  // Declarations come out in a fixed order, whatever the order of the attributes. Hints that do
  // not apply vanish: align on an image, text outside body, a zero width, a percentage height on a
  // row. A table without cellpadding still reports -1. Relative font sizes count from 3, so +2
  // means size 5, or 24px; sizes out of range are clamped, 9 to 48px and -5 to 10px.
  struct Case {
    const char* tag;
    const char* attrs;
    int viewport;
    const char* css;
  } cases[] = {
      {"td", " bgcolor=#ff0000 align=center valign=top width=50% nowrap height=30", 1024,
       "background-color:#ff0000;text-align:center;width:50%;vertical-align:top;white-space:nowrap;height:30px;"},
      {"td", " nowrap width=120", 640, "width:120px;"},
      {"td", " nowrap", 0, "white-space:nowrap;"},
      {"img", " align=left width=40%", 800, "width:40%;"},
      {"img", " width=0%", 800, ""},
      {"table", " align=center cellspacing=4 cellpadding=6 width=600", 800,
       "width:600px;border-spacing:4px;x-kv-cellpadding:6;"},
      {"table", "", 800, "x-kv-cellpadding:-1;"},
      {"body", " text=white bgcolor=''", 800, "color:white;"},
      {"p", " text=white", 800, ""},
      {"tr", " height=50% valign=bottom", 800, "vertical-align:bottom;"},
      {"font", " size=+2 color=red face='Courier New'", 800, "color:red;font-size:24px;font-family:monospace;"},
      {"font", " size=9", 800, "font-size:48px;"},
      {"font", " size=-5", 800, "font-size:10px;"},
      {"font", " size=3 face=Arial", 800, "font-size:16px;"},
  };
  for (const Case& c : cases) {
    // A new State per case keeps one viewport width from reaching the next; the width matters, as
    // nowrap is dropped for a 120 px cell at 640.
    State s;
    s.opts.viewport_w = c.viewport;
    Tok t(c.tag, c.attrs);
    char out[256];
    pres_hints(s.ps, t.get(), out);
    EXPECT_STREQ(out, c.css) << c.tag << c.attrs;
  }
  // Long values stop at 256 bytes of text without cutting a declaration.
  State s;
  // Four values of 63 bytes make 252 before any property name is added, so they cannot all fit in
  // 256.
  std::string longv(63, 'x');
  Tok t("td", " bgcolor=" + longv + " align=" + longv + " valign=" + longv + " width=" + longv);
  char out[256];
  pres_hints(s.ps, t.get(), out);
  EXPECT_LT(strlen(out), 256u);
  // A semicolon at the end shows that the last declaration was written whole.
  EXPECT_EQ(out[strlen(out) - 1], ';');
}

TEST(HtmlAttr, TagTable) {
  // Kind 1 holds the elements that have no content and no end tag.
  for (const char* v : {"br", "img", "hr", "input", "meta", "link", "base", "area", "col", "embed", "param",
                        "source", "track", "wbr", "keygen"})
    EXPECT_EQ(tag_kind(v), 1) << v;
  for (const char* r : {"script", "style", "template", "svg", "math", "canvas", "video", "audio", "noembed",
                        "noframes", "head", "title", "datalist", "iframe"})
    EXPECT_EQ(tag_kind(r), 2) << r;
  // Names are matched whole: brr and imgx merely begin like known tags and must come out as
  // ordinary ones, as must a long custom name.
  for (const char* o : {"div", "p", "brr", "imgx", "a-very-long-custom-name"}) EXPECT_EQ(tag_kind(o), 0) << o;
}

}  // namespace
