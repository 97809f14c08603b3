// Real pages: every HTML file of Debian's documentation packages (python3-doc, debian-reference-en) parses to a
// Document whose invariants hold, with its own style sheets; its visible text follows Python's html.parser;
// implicit closes follow html5lib's trees; links and image URLs follow urllib.parse.urljoin with <base>.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "engine/html_test.h"
#include "support/doc_corpus.h"

namespace {

const char* const kRoots[] = {"/usr/share/doc/python3-doc/html", "/usr/share/doc/debian-reference-en/docs"};

std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const char* r : kRoots) kvt::walk_html(r, files);
  std::sort(files.begin(), files.end());
  return files;
}

// Pages get a web address under which their linked sheets are served from the package's directory.
std::string g_root;
void fetch_local(void*, const char* url, CssSheet* sheet) {
  const char* pfx = "http://docs.test/";
  if (strncmp(url, pfx, strlen(pfx))) return;
  std::string rel = url + strlen(pfx);
  rel = rel.substr(0, rel.find_first_of("?#"));
  if (rel.find("..") != std::string::npos) return;
  std::string text;
  if (kvt::read_file(g_root + "/" + rel, text)) css_parse_all(sheet, text.data(), text.size());
}

struct Parsed {
  kvhtml::Page page;
  std::string url;
  Parsed(const std::string& root, const std::string& file, bool styles = true) {
    g_root = root;
    if (!styles) page.o.style_budget = 0;
    std::string src;
    EXPECT_TRUE(kvt::read_file(file, src)) << file;
    url = "http://docs.test/" + file.substr(root.size() + 1);
    page.o.page_url = url.c_str();
    page.o.fetch_css = fetch_local;
    page.parse(src);
  }
};

const char* root_of(const std::string& f) {
  for (const char* r : kRoots)
    if (!f.compare(0, strlen(r), r)) return r;
  return "";
}

TEST(HtmlCorpus, EveryPageParsesToASoundDocument) {
  const auto files = corpus();
  ASSERT_GT(files.size(), 500u) << "python3-doc and debian-reference-en (tools/packages.txt) are not installed";
  uint64_t items = 0, links = 0, cells = 0, images = 0;
  for (const std::string& f : files) {
    Parsed p(root_of(f), f);
    ASSERT_TRUE(p.page.doc) << f;
    ASSERT_EQ(p.page.check(), "") << f;
    EXPECT_EQ(p.page.doc->oom, 0u) << f;
    items += p.page.doc->n_items;
    images += p.page.doc->n_images;
    for (LayoutItem* it = p.page.doc->first; it; it = it->next) {
      links += it->kind == IT_TEXT && it->link;
      cells += it->kind == IT_CELL;
    }
  }
  EXPECT_GT(items, 500000u);
  EXPECT_GT(links, 50000u);
  EXPECT_GT(cells, 1000u);
  EXPECT_GT(images, 10u);
}

// A real page shows its headings, paragraphs, links, lists and tables.
TEST(HtmlCorpus, ADocumentationPageShowsItsStructure) {
  const std::string root = kRoots[0];
  Parsed p(root, root + "/library/stdtypes.html");
  ASSERT_TRUE(p.page.doc);
  const std::string d = p.page.dump();
  EXPECT_NE(d.find("\"Built-in Types\""), std::string::npos);                    // the heading
  EXPECT_NE(d.find("[b,c"), std::string::npos);                                  // bold heading runs
  EXPECT_NE(d.find("-> \"http://docs.test/library/functions.html"), std::string::npos);  // resolved links
  EXPECT_NE(d.find("\"\\x7f\""), std::string::npos);                              // list bullets
  EXPECT_NE(d.find(" cell b"), std::string::npos);                              // table cells
  EXPECT_NE(d.find("[pm,"), std::string::npos);                                  // preformatted code
  EXPECT_STREQ(p.page.doc->title, "Built-in Types -- Python 3.11.2 documentation");
}

// Words of the text runs against html.parser's text outside script, style and head, in order. The pages are
// parsed with the built-in sheet only: with their own sheets a further 5 % of html.parser's words are hidden
// on purpose (the pages' narrow-screen copies of their navigation, display: none at this width).
TEST(HtmlCorpus, VisibleTextFollowsPythonsHtmlParser) {
  auto files = corpus();
  ASSERT_GT(files.size(), 500u);
  const std::string dir = kvt::tmpdir("words");
  std::string list;
  int n = 0;
  for (const std::string& f : files) {
    Parsed p(root_of(f), f, false);
    std::string words;
    for (LayoutItem* it = p.page.doc->first; it; it = it->next) {
      if (it->kind == IT_TEXT) words += std::string((const char*)it->data) + " ";
      else if (it->kind != IT_IMAGE && it->kind != IT_IBLOCK && it->kind != IT_IBLOCK_END) words += "\n";
    }
    const std::string out = dir + "/" + std::to_string(n++) + ".txt";
    kvt::write_file(out, words);
    list += f + "\t" + out + "\n";
  }
  kvt::write_file(dir + "/list.tsv", list);
  // Our bytes are Latin-1 display text; words are compared after folding both sides to ASCII letters,
  // digits and punctuation, since the display charset writes some characters as look-alikes.
  const std::string script = R"PY(
import sys, difflib, html.parser, unicodedata, re
class P(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(convert_charrefs=True); s.skip = 0; s.out = []
    def handle_starttag(s, t, a):
        if t in ('script', 'style', 'head', 'title', 'template', 'textarea', 'select'): s.skip += 1
    def handle_endtag(s, t):
        if t in ('script', 'style', 'head', 'title', 'template', 'textarea', 'select') and s.skip: s.skip -= 1
    def handle_data(s, d):
        if not s.skip: s.out.append(d)
def norm(t):
    t = unicodedata.normalize('NFKD', t)
    return [w for w in (re.sub(r'[^A-Za-z0-9]', '', w) for w in t.split()) if w]
def one(line):
    page, ours = line.rstrip('\n').split('\t')
    p = P(); p.feed(open(page, encoding='utf-8', errors='replace').read())
    want = norm(' '.join(p.out))
    got = norm(open(ours, encoding='latin-1').read())
    m = sum(b.size for b in difflib.SequenceMatcher(None, want, got, autojunk=False).get_matching_blocks())
    return page, len(want), m
if __name__ == '__main__':
    import multiprocessing
    total = matched = 0
    worst = []
    # The pages are independent: compared side by side, in the list's order.
    with multiprocessing.Pool() as pool:
        for page, n, m in pool.imap(one, open(sys.argv[1]).readlines(), chunksize=8):
            total += n; matched += m
            if n and m / n < 0.97: worst.append('%s %d/%d' % (page, m, n))
    print(total, matched)
    for w in worst[:20]: print(w)
)PY";
  kvt::write_file(dir + "/words.py", script);
  std::string out;
  ASSERT_EQ(kvt::run({kvt::python(), dir + "/words.py", dir + "/list.tsv"}, &out), 0);
  std::istringstream in(out);
  uint64_t total = 0, matched = 0;
  in >> total >> matched;
  ASSERT_GT(total, 1000000u);
  // What differs, by kind: list markers and ::before/::after content are ours alone; text inside elements the
  // page's CSS hides (display: none, hidden search boxes) is html.parser's alone; the cut of runs at 511 bytes
  // and at element ends can split a word that the page wrote across two elements without a space.
  EXPECT_GE((double)matched / (double)total, 0.99) << out;
}

// The parser's implicit closes against html5lib's trees: each text's enclosing elements by id.
TEST(HtmlCorpus, ImplicitClosesFollowHtml5lib) {
  std::string fixture;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/implicit_close.txt"), fixture));
  std::vector<std::string> snippets;
  std::istringstream in(fixture);
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') snippets.push_back(l);
  const std::string dir = kvt::tmpdir("h5");
  static const std::string kPrefix = "<!DOCTYPE html><body>";
  kvt::write_file(dir + "/snippets.txt", [&] {
    std::string s;
    for (auto& x : snippets) s += kPrefix + x + "\n";
    return s;
  }());
  const std::string script = R"PY(
import sys, html5lib
for line in open(sys.argv[1]):
    doc = html5lib.parse(line.rstrip('\n'), namespaceHTMLElements=False)
    body = doc.find('body')
    out = []
    def walk(el, chain):
        c = chain + ([el.get('id')] if el.get('id') else [])
        if el.text and el.text.strip(): out.append(el.text.strip() + '=' + '>'.join(c))
        for k in el:
            walk(k, c)
            if k.tail and k.tail.strip(): out.append(k.tail.strip() + '=' + '>'.join(c))
    walk(body, [])
    print(' | '.join(out))
)PY";
  kvt::write_file(dir + "/h5.py", script);
  std::string out;
  ASSERT_EQ(kvt::run({kvt::python(), dir + "/h5.py", dir + "/snippets.txt"}, &out), 0);
  std::istringstream want(out);
  for (const std::string& s : snippets) {
    std::string w;
    std::getline(want, w);
    kvhtml::Page p;
    p.o.adblock = 1;  // element paths name each text's ancestors
    p.parse(kPrefix + s);
    std::vector<std::pair<std::string, std::string>> runs;  // text, enclosing ids
    for (LayoutItem* it = p.doc->first; it; it = it->next) {
      if (it->kind != IT_TEXT) continue;
      std::string t = (const char*)it->data;
      t.erase(0, t.find_first_not_of(' '));
      if (t.empty() || t == "\x7f" || (t.size() >= 2 && t.back() == '.' && isdigit((unsigned char)t[0]))) continue;
      std::string c;
      for (ElementPath* e = it->path; e; e = e->parent) {
        std::string sel = e->sel;
        size_t h = sel.find('#');
        c = (h == std::string::npos ? sel : sel.substr(h + 1)) + (c.empty() ? "" : ">") + c;
      }
      // Runs end at every end tag: neighbours inside the same elements are one text node of the tree.
      if (!runs.empty() && runs.back().second == c) runs.back().first += t;
      else runs.push_back({t, c});
    }
    std::string got;
    for (auto& r : runs) got += (got.empty() ? "" : " | ") + r.first + "=" + r.second;
    EXPECT_EQ(got, w) << s;
  }
}

TEST(HtmlCorpus, LinksAndImagesFollowUrljoinWithBase) {
  const char* hrefs[] = {"a.html", "../b.html", "/c", "//cdn.example/d.png", "e/f/../g?x=1", "?q", "h%20i.html",
                         "https://abs.example/j"};
  for (const char* base : {"", "<base href='http://other.example/x/y/'>", "<base href='../up/'>"}) {
    std::string page = std::string("<head>") + base + "</head>";
    for (const char* h : hrefs) page += std::string("<a href='") + h + "'>l</a><img src='" + h + "'>";
    kvhtml::Page p;
    p.o.page_url = "http://example.org/dir/sub/page.html";
    p.parse(page);
    std::string script = "from urllib.parse import urljoin\nb = urljoin('http://example.org/dir/sub/page.html', '";
    script += std::string(base).find("other") != std::string::npos ? "http://other.example/x/y/"
              : std::string(base).find("up") != std::string::npos ? "../up/" : "";
    script += "')\nfor h in [";
    for (const char* h : hrefs) script += std::string("'") + h + "',";
    script += "]:\n  print(urljoin(b, h))\n";
    auto lines = kvhtml::python_lines(script);
    std::vector<std::string> links, imgs;
    for (LayoutItem* it = p.doc->first; it; it = it->next) {
      if (it->kind == IT_TEXT) links.push_back(it->link ? it->link : "-");
      if (it->kind == IT_IMAGE) imgs.push_back(((PageImage*)it->data)->url);
    }
    ASSERT_EQ(links.size(), 8u);
    ASSERT_EQ(imgs.size(), 8u);
    for (size_t i = 0; i < 8; i++) {
      EXPECT_EQ(links[i], lines[i]) << base << " " << hrefs[i];
      EXPECT_EQ(imgs[i], lines[i]) << base << " " << hrefs[i];
    }
  }
}

}  // namespace
