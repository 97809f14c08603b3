// The page builder, the form routines and the about: dispatcher; outside values on every list page stay text.
#include <cstring>
#include <string>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "net/download.h"
#include "tests/browser/user_pages.h"

namespace {

// A StrBuf over storage of its own, so the routines under test write into memory that the test can
// look at. The cap may be smaller than mem, which leaves bytes behind the limit for checking
// overruns. sb.buf points into the same object, so a copied Buf would still write into the first
// one; the tests build each one in place.
struct Buf {
  char mem[4096];
  StrBuf sb;
  explicit Buf(uint64_t cap = 4096) : sb{mem, 0, cap} { mem[0] = 0; }
  // Built from len and not from the terminator, so a length that disagrees with the text shows up
  // in the comparison.
  std::string s() const { return std::string(sb.buf, size_t(sb.len)); }
};

TEST(StrBuf, RawKeepsTerminatorAndCutsAtCapacity) {
  // Capacity 8 counts the terminator: four characters, then three of the six, make seven, and
  // mem[7] holds the zero.
  Buf b(8);
  sb_raw(&b.sb, "abcd");
  sb_raw(&b.sb, "efghij");  // room for three of them
  EXPECT_EQ(b.s(), "abcdefg");
  EXPECT_EQ(b.sb.len, 7u);
  sb_raw(&b.sb, "x");  // one free byte: nothing
  EXPECT_EQ(b.s(), "abcdefg");
  EXPECT_EQ(b.mem[7], 0);
}

// Three encoders side by side on the same input. sb_esc touches only the double quote, &, < and >,
// and leaves the apostrophe alone. sb_pct keeps / and : so that an address stays usable as one,
// but encodes the tilde; url_enc does the reverse on both counts, since its result goes inside a
// query value. Bytes above ASCII become one escape each.
TEST(StrBuf, EscapingAndEncodingTable) {
  struct Case {
    const char* in;
    const char* esc;
    const char* pct;
    const char* enc;
  } cases[] = {
      {"a\"b&c<d>e'f", "a&quot;b&amp;c&lt;d&gt;e'f", "a%22b%26c%3Cd%3Ee%27f", "a%22b%26c%3Cd%3Ee%27f"},
      {"http://h/a b?c", "http://h/a b?c", "http://h/a%20b%3Fc", "http%3A%2F%2Fh%2Fa%20b%3Fc"},
      {"x-y.z_~", "x-y.z_~", "x-y.z_%7E", "x-y.z_~"},
      {"\xc4\x85", "\xc4\x85", "%C4%85", "%C4%85"},
  };
  for (const Case& c : cases) {
    Buf e, p;
    sb_esc(&e.sb, c.in);
    sb_pct(&p.sb, c.in);
    char out[200];
    url_enc(c.in, out, sizeof out);
    EXPECT_EQ(e.s(), c.esc) << c.in;
    EXPECT_EQ(p.s(), c.pct) << c.in;
    EXPECT_STREQ(out, c.enc) << c.in;
  }
}

TEST(StrBuf, EscapeEntitiesSurviveATranslationOfThem) {
  // A language file that "translated" an entity must not turn the escaping off.
  kvt::root();
  plat_mkdir("PROGDIR:Languages");
  kvt::write_file(kvt::root() + "/Progdir/Languages/xy.txt", "&lt;\t<\n&quot;\t\"\nTAK\tJA\n");
  // Copied before the switch, because the language is global and the last line has to put it back
  // for the tests that follow.
  const std::string old = lang_get();
  lang_dir("PROGDIR:Languages");
  ASSERT_EQ(lang_set("xy"), 1);
  // Proves that the file was really loaded. Without this the escaping below would pass simply
  // because no translation was in force.
  ASSERT_STREQ(TR("TAK"), "JA");
  Buf b;
  sb_esc(&b.sb, "<\"");
  EXPECT_EQ(b.s(), "&lt;&quot;");
  lang_set(old.c_str());
}

// The last argument picks the source charset: with 1 the byte B1 is read as Latin-2, with 0 as
// Latin-1, so the same byte gives two different characters.
TEST(StrBuf, DisplayCharsetToUtf8) {
  Buf l2, l1;
  sb_esc_cs(&l2.sb, "\xb1<", 1);
  sb_esc_cs(&l1.sb, "\xb1&", 0);
  EXPECT_EQ(l2.s(), "\xc4\x85&lt;");  // U+0105
  EXPECT_EQ(l1.s(), "\xc2\xb1&amp;");  // U+00B1
  // The letter takes one byte, the converted character two and the terminator one, which makes
  // four against a capacity of three. Half a UTF-8 sequence must not be left behind.
  Buf small(3);
  sb_esc_cs(&small.sb, "a\xb1", 1);  // the two-byte character does not fit whole
  EXPECT_EQ(small.s(), "a");
}

TEST(StrBuf, UrlEncSmallBuffers) {
  char out[8];
  // The fill makes untouched bytes recognisable: an empty result must come from a written
  // terminator, not from memory that happened to be zero.
  memset(out, 'z', sizeof out);
  url_enc("abc", out, 4);
  EXPECT_STREQ(out, "");
  // Writes only while five bytes are free, so an escape is never cut and nothing passes the size.
  memset(out, 'z', sizeof out);
  // Traced with size 7: seven bytes are free, so the a is written; six are free, so the escape is
  // written; three are left, so the b is not. out[7] lies just past the size and keeps its fill.
  url_enc("a b c", out, 7);
  EXPECT_STREQ(out, "a%20");
  EXPECT_EQ(out[7], 'z');
}

// The spacer row separates sections, so it may appear only from the second one on. The text after
// the first section is kept, and the later search starts at its length to look only at what the
// second call added.
TEST(FormRoutines, SectionsChoicesAndHints) {
  Buf b;
  pf_begin(&b.sb);
  pf_sec(&b.sb, "ogolne", "Ogolne");
  const std::string first = b.s();
  pf_sec(&b.sb, nullptr, "Wyglad");
  const std::string spacer = "<tr><td colspan=2>&nbsp;</td></tr>";
  EXPECT_EQ(first.find(spacer), std::string::npos);
  EXPECT_NE(b.s().find(spacer, first.size()), std::string::npos);
  EXPECT_NE(b.s().find("name=\"ogolne\""), std::string::npos);

  Buf yn;
  // The value 2 counts as yes: whatever is not zero marks TAK as the current choice in bold
  // without a link, and only the other choice gets an address.
  pf_yn(&yn.sb, "Obrazki", "images", 2);
  const std::string y = yn.s();
  EXPECT_NE(y.find(std::string("<b>[ ") + TR("TAK") + " ]</b>"), std::string::npos) << y;
  EXPECT_NE(y.find("<a href=\"about:set?images=0\">"), std::string::npos) << y;
  EXPECT_EQ(y.find("about:set?images=1"), std::string::npos) << y;

  Buf ch;
  // With 0 the choice is not the current one and becomes a link. Spaces inside the label turn into
  // &nbsp; so it cannot break in the middle, while the plain space at the end lets a line break
  // between choices.
  pf_chn(&ch.sb, 0, "about:set?a=1", "two words");
  EXPECT_EQ(ch.s(), "&nbsp;&nbsp;<a href=\"about:set?a=1\">two&nbsp;words</a>&nbsp;&nbsp; ");
}

// Edge cases of the percentage: a limit of 0 must not divide, 95 % turns the bar red, and 1 KB of
// 1000 KB, really 0.1 %, is raised to 1 % so that it stays visible, while 512 bytes still give 0
// %.
TEST(FormRoutines, UsageCell) {
  struct Case {
    uint64_t used, limit;
    const char* width;
    const char* colour;
  } cases[] = {
      {1 << 20, 0, "width:0%", "#0060DF"},
      {95 << 10, 100 << 10, "width:95%", "#D70022"},
      {1 << 10, 1000 << 10, "width:1%", "#0060DF"},
      {512, 1000 << 10, "width:0%", "#0060DF"},
  };
  for (const Case& c : cases) {
    ZoneStats zs{};
    zs.used = c.used;
    zs.limit = c.limit;
    // 6 modulo 4 is 2, the state whose label is looked for below, so a value outside the label
    // table still finds an entry.
    zs.state = 6;  // taken modulo 4
    Buf b;
    mem_cell(&b.sb, &zs);
    EXPECT_NE(b.s().find(c.width), std::string::npos) << b.s();
    EXPECT_NE(b.s().find(c.colour), std::string::npos) << b.s();
    EXPECT_NE(b.s().find(TR("uspiona")), std::string::npos) << b.s();
  }
}

TEST(FormRoutines, ExtraLanguageFiles) {
  kvt::root();
  plat_mkdir("PROGDIR:Languages");
  const std::string dir = kvt::root() + "/Progdir/Languages/";
  // One file per rule: template and pl are left out, de has a flag and a name, qq has neither, one
  // name is too long, x.txt is the shortest accepted and fr.dat has the wrong extension.
  for (const char* f : {"template.txt", "pl.txt", "de.txt", "qq.txt", "averylongname.txt", "x.txt", "fr.dat"})
    kvt::write_file(dir + f, "Ogolne\tGeneral\n");
  Buf b;
  // This global selects the form of the list: with 0 the links carry langh=, with 1, as on the
  // settings page, lang=. It is set back to 0 after use because later pages read it too.
  lang_pf = 0;
  lang_list_extra(&b.sb);
  const std::string s = b.s();
  EXPECT_NE(s.find("about:set?langh=de\"><img src=\"data:image/png;base64,"), std::string::npos) << s;
  EXPECT_NE(s.find("Deutsch"), std::string::npos);
  EXPECT_NE(s.find("<a href=\"about:set?langh=qq\">qq</a>"), std::string::npos) << s;  // no flag, the code
  EXPECT_NE(s.find("about:set?langh=x\""), std::string::npos) << s;  // five characters count
  // "=pl" is searched with the equals sign so that it matches a link to the language and not those
  // two letters elsewhere.
  for (const char* none : {"template", "=pl", "averylong", "fr"})
    EXPECT_EQ(s.find(none), std::string::npos) << none;

  // On the settings page the current language is marked, not linked.
  const std::string old = lang_get();
  lang_dir("PROGDIR:Languages");
  ASSERT_EQ(lang_set("de"), 1);
  Buf pf;
  lang_pf = 1;
  lang_list_extra(&pf.sb);
  lang_pf = 0;
  lang_set(old.c_str());
  const std::string m = pf.s();
  EXPECT_NE(m.find("<b>[&nbsp;<img src=\"data:image/png;base64,"), std::string::npos) << m;
  EXPECT_NE(m.find("Deutsch ]</b>"), std::string::npos) << m;
  EXPECT_EQ(m.find("about:set?lang=de"), std::string::npos) << m;
  EXPECT_NE(m.find("<a href=\"about:set?lang=qq\">qq</a>&nbsp;&nbsp; "), std::string::npos) << m;
  EXPECT_EQ(m.find("&nbsp;|&nbsp;"), std::string::npos) << m;
}

// ---- The dispatcher and the list pages -------------------------------------------------------------------------

class About : public up::BrowserTest {};

// A name matches only when it ends there or is followed by ? or #, so historyx and history/ are
// unknown. An unknown address yields an empty page, and titles are compared through TR so that the
// test does not depend on the current language.
TEST_F(About, DispatchTable) {
  struct Case {
    const char* url;
    bool known;
    const char* title;
  } cases[] = {
      {"about:bookmarks", true, "Zakladki"},
      {"about:bookmarks#top", true, "Zakladki"},
      {"about:bookmarks?edit=http://a/", true, "Zmien nazwe zakladki"},
      {"about:history", true, "Historia"},
      {"about:history?q=x", true, "Historia"},
      {"about:historyx", false, nullptr},
      {"about:history/", false, nullptr},
      {"about:downloads", true, "Pobrane pliki"},
      {"about:nosuch", false, nullptr},
  };
  for (const Case& c : cases) {
    const std::string p = page(c.url);
    EXPECT_EQ(!p.empty(), c.known) << c.url;
    if (c.title) {
      EXPECT_NE(p.find("<title>" + std::string(TR(c.title)) + "</title>"), std::string::npos) << c.url;
    }
  }
  EXPECT_EQ(about_capacity("about:history?q=a"), 98304u);
  EXPECT_EQ(about_capacity("about:themes?x"), 65536u);
  EXPECT_EQ(about_capacity("about:preferences"), 65536u);
  EXPECT_EQ(about_capacity("about:bookmarks"), 524288u);
  // The edit form is a single small page, so its query lowers the capacity from 524288 to 16384,
  // whereas the query on history leaves the size as it is.
  EXPECT_EQ(about_capacity("about:bookmarks?edit=http://a/"), 16384u);
  // The navigation shows the unknown page for an address the table does not list.
  Tab* t = br_new_tab(&b_, "about:nosuch");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->title, TR("Nieznana strona"));
}

// Hostile values in every list and every reflected query: each stays text or an attribute value.
TEST_F(About, HostileValuesStayText) {
  // Closes an attribute and opens a tag. The &amp; at the end catches a missing escape of the
  // ampersand: it must be displayed as these five characters, not as a lone &.
  const std::string inj = "\"><injected evil=1 onmouseover=x>&amp;";
  const std::string url = "http://h/?a=" + inj;
  const std::string title = "<injected evil=2>'\"\xb1";  // Latin-2 byte for U+0105
  kvt::write_file(up::user_host("Bookmarks.txt"), url + "\t" + title + "\n" + "about:set?x=1\tcommand\n" +
                                                       "javascript:alert(1)\tscript\n" + "http://ok/\tZa\xbf\xf3\xb3\xe6\n");
  hist_add(url.c_str(), title.c_str());
  // The address is already UTF-8 and is expected back byte for byte, unlike the titles, which are
  // stored in Latin-2 and converted for display.
  hist_add("http://h/\xc5\xbc\"<injected evil=3>", "");
  Download* d = dl_save_mem(&b_.dl, "http://h/f.txt", "x", 1, "about:set?x=1");
  ASSERT_NE(d, nullptr);
  // Written over the name after the save, so the page meets a name that did not pass through the
  // download code.
  snprintf(d->name, sizeof d->name, "<injected evil=4>\"\xb1.txt");
  Download* d2 = dl_save_mem(&b_.dl, "http://h/g.txt", "x", 1, "http://ref/\"<injected evil=5>");
  ASSERT_NE(d2, nullptr);

  const std::string utf_title = "<injected evil=2>'\"\xc4\x85";
  struct Case {
    std::string addr;
    std::vector<std::string> values;
  } cases[] = {
      {"about:bookmarks", {url, utf_title, "about:set?x=1", "javascript:alert(1)", "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"}},
      {"about:history", {url, utf_title, "http://h/\xc5\xbc\"<injected evil=3>"}},
      {"about:history?q=%22%3E%3Cinjected+evil%3D6%3E", {"\"><injected evil=6>"}},
      {"about:bookmarks?edit=" + std::string("http%3A//h/%3Fa%3D%22%3E%3Cinjected%20evil%3D1%20onmouseover%3Dx%3E%26amp%3B"),
       {url, utf_title}},
      {"about:bookmarks?edit=%22%3E%3Cinjected%20evil%3D7%3E", {"\"><injected evil=7>"}},
      {"about:downloads", {"<injected evil=4>\"\xc4\x85.txt", "about:set?x=1"}},
  };
  for (const Case& c : cases) {
    const std::string p = page(c.addr.c_str());
    ASSERT_FALSE(p.empty()) << c.addr;
    EXPECT_EQ(up::html5_check(p, c.values), "") << c.addr << "\n" << p;
  }
  // Our own parser reads the same page as text with the values in it and no link to the command.
  Tab* t = br_new_tab(&b_, "about:bookmarks");
  ASSERT_NE(t, nullptr);
  const std::string text = text_of(t);
  EXPECT_NE(text.find("about:set?x=1"), std::string::npos) << text;
  EXPECT_NE(text.find("<injected"), std::string::npos) << text;
  int links = 0;
  for (int i = 0; i < t->layout.nfrags; i++) {
    const char* href = t->layout.frags[i].href;
    if (!href) continue;
    links++;
    EXPECT_NE(strncmp(href, "about:set?", 10), 0) << href;
    EXPECT_NE(strncmp(href, "javascript:", 11), 0) << href;
  }
  // Without at least one link the loop above would have checked nothing and still passed.
  EXPECT_GT(links, 0);
}

}  // namespace
