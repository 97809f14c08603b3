// Feeds: detection, the edge cases of the scanner, the text lines against feedparser and xmllint over fixtures
// made by Python's xml.etree, and the feed page read by html5lib (no active content survives).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/zone.h"
#include "features/feed.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

struct Z {
  Zone* z;
  explicit Z(uint64_t limit = 0) : z(zone_create("kanal", limit)) {}
  ~Z() { zone_destroy(z); }
};

std::string page(const std::string& body, const char* ct = nullptr) {
  Z z;
  size_t n = 0;
  char cs[24] = "x";
  char* p = feed_html(z.z, body.data(), body.size(), ct, &n, cs, sizeof cs);
  if (!p) return "";
  EXPECT_STREQ(cs, "utf-8");
  EXPECT_EQ(strlen(p), n);
  return std::string(p, n);
}

std::string lines(const std::string& body, int max = 5, size_t size = 8192, int* count = nullptr,
                  const char* ct = nullptr) {
  Z z;
  std::vector<char> out(size);
  const int n = feed_items(z.z, body.data(), body.size(), ct, out.data(), size, max);
  if (count) *count = n;
  return n < 0 ? "(none)" : std::string(out.data());
}

class Feed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
  }
};

TEST_F(Feed, WhatCountsAsAFeed) {
  struct Case {
    const char* body;
    const char* type;
    int feed;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a > b -->\n<!DOCTYPE x>\n  <rss version=\"2.0\">", nullptr, 1},
      {"<feed xmlns=\"http://www.w3.org/2005/Atom\">", nullptr, 1},
      {"<?xml version='1.0'?><rdf:RDF>", nullptr, 1},
      {"<html><rss>", nullptr, 0},
      {"<!-- never closed <rss>", nullptr, 0},
      {"", nullptr, 0},
      {"<channel><item><title>x</title></item>", "application/rss+xml", 1},
      {"<entry><item>", "application/atom+xml; charset=utf-8", 1},
      {"<channel><title>x</title>", "application/rss+xml", 0},
      {"<channel><item>", "text/xml", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_feed(c.body, strlen(c.body)), c.type ? 0 : c.feed) << c.body;
    EXPECT_EQ(page(c.body, c.type).empty(), !c.feed) << c.body;
    EXPECT_EQ(lines(c.body, 5, 8192, nullptr, c.type) == "(none)", !c.feed) << c.body;
  }
  Z z;
  char small[7];
  EXPECT_EQ(feed_items(z.z, "<rss>", 5, nullptr, small, sizeof small, 5), -1);
}

const char* rss(const std::string& items, const char* title = "Kanał") {
  static std::string s;
  s = std::string("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>") + title +
      "</title><description>Opis</description>" + items + "</channel></rss>";
  return s.c_str();
}

TEST_F(Feed, EdgeCases) {
  // CDATA is taken verbatim, so its entity text is escaped once more on the page.
  std::string p = page(rss("<item><title><![CDATA[Tom &amp; <Jerry>]]></title><link>http://a.example/</link></item>"));
  EXPECT_NE(p.find("<a href=\"http://a.example/\">Tom &amp;amp; &lt;Jerry&gt;</a>"), std::string::npos) << p;
  // A reference above U+FFFF becomes its four bytes in the page and the lines.
  const char* emoji = rss("<item><title>A &#x1F600; &#128512;</title><link>http://a.example/e</link></item>");
  EXPECT_NE(page(emoji).find("A \xF0\x9F\x98\x80 \xF0\x9F\x98\x80</a>"), std::string::npos);
  EXPECT_EQ(lines(emoji), "T\tKanał\nI\tA \xF0\x9F\x98\x80 \xF0\x9F\x98\x80\thttp://a.example/e\t\n");
  // An Atom entry's edit link is passed over for the next one without rel.
  const char* atom =
      "<feed><title>A</title><entry><title>E</title><link rel=\"edit\" href=\"http://a.example/edit\"/>"
      "<link href=\"http://a.example/1\"/><updated>2025-06-10T14:05:00Z</updated></entry></feed>";
  EXPECT_EQ(lines(atom), "T\tA\nI\tE\thttp://a.example/1\t2025-06-10 14:05\n");
  EXPECT_NE(page(atom).find("<a href=\"http://a.example/1\">E</a></h3>\n<p><small>2025-06-10 14:05</small></p>"),
            std::string::npos);
  // A guid that is no address gives no link.
  const char* guid = rss("<item><title>G</title><guid isPermaLink=\"false\">tag:x,1</guid></item>");
  EXPECT_NE(page(guid).find("<hr><h3>G</h3>"), std::string::npos);
  EXPECT_EQ(lines(guid), "T\tKanał\nI\tG\t\t\n");
  // No items.
  int count = 9;
  EXPECT_EQ(lines(rss(""), 5, 8192, &count), "T\tKanał\n");
  EXPECT_EQ(count, 0);
  EXPECT_NE(page(rss("")).find("<p>Kanal nie ma wpisow.</p></body></html>\n"), std::string::npos);
  // Dates of both forms, and one of neither.
  EXPECT_EQ(lines(rss("<item><title>D</title><pubDate>Tue, 10 Jun 2025 14:05:00 +0200</pubDate></item>"
                      "<item><title>E</title><dc:date>2025-06-10T14:05:00Z</dc:date></item>"
                      "<item><title>F</title><pubDate>  jutro\trano, okolo polnocy albo pozniej o wiele</pubDate>"
                      "</item>"),
                  5),
            "T\tKanał\nI\tD\t\t10 Jun 2025 14:05\nI\tE\t\t2025-06-10 14:05\n"
            "I\tF\t\tjutro rano, okolo polnocy albo\n");
  // Titles lose markup in the lines; an untitled item shows its link; one with neither is skipped.
  EXPECT_EQ(lines(rss("<item><title>&lt;b&gt;Gruby&lt;/b&gt;\n  tekst </title></item><item><description>x"
                      "</description></item><item><link>http://a.example/n</link></item>")),
            "T\tKanał\nI\tGruby tekst\t\t\nI\thttp://a.example/n\thttp://a.example/n\t\n");
  EXPECT_NE(page(rss("<item><link>http://a.example/n</link></item>")).find(">(bez tytulu)</a>"), std::string::npos);
}

TEST_F(Feed, EntitiesNeverMakeInvalidUtf8) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#xD800;|&#xDFFF;|&#x110000;", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"&#0;&#x;&#;&#12a;", "&amp;#0;&amp;#x;&amp;#;&amp;#12a;"},
      {"&amp;lt;&apos;&quot;", "&amp;lt;'&quot;"},
      {"&nbsp;&#1234567890;", "&amp;nbsp;&amp;#1234567890;"},
      {"a&b", "a&amp;b"},
  };
  for (const Case& c : cases) {
    const std::string p = page(rss(std::string("<item><title>") + c.in + "</title></item>"));
    const size_t at = p.find("<hr><h3>");
    ASSERT_NE(at, std::string::npos) << c.in;
    EXPECT_EQ(p.substr(at + 8, p.find("</h3>") - at - 8), c.out) << c.in;
  }
}

TEST_F(Feed, TextLinesStopWhenFull) {
  std::string items;
  for (int i = 0; i < 9; i++) items += "<item><title>Wpis " + std::to_string(i) + "</title></item>";
  int count = 0;
  EXPECT_EQ(lines(rss(items), 3, 8192, &count), "T\tKanał\nI\tWpis 0\t\t\nI\tWpis 1\t\t\nI\tWpis 2\t\t\n");
  EXPECT_EQ(count, 3);
  // 30 bytes hold the title line and one item line only.
  EXPECT_EQ(lines(rss(items), 5, 30, &count), "T\tKanał\nI\tWpis 0\t\t\n");
  EXPECT_EQ(count, 1);
  // A title line that does not fit is left out whole.
  EXPECT_EQ(lines(rss(items, "Tytul kanalu dluzszy niz bufor"), 5, 16, &count), "I\tWpis 0\t\t\n");
  EXPECT_EQ(count, 1);
  // Long fields are fitted: a 120-byte title buffer, links cut at white space.
  const std::string t(300, 'x');
  const std::string l = lines(rss("<item><title>a</title><link>http://a.example/p q</link></item>", t.c_str()));
  EXPECT_EQ(l, "T\t" + std::string(115, 'x') + "\nI\ta\thttp://a.example/p\t\n");
}

TEST_F(Feed, FeedLinksInPages) {
  struct Case {
    const char* html;
    const char* link;  // null: none
  } cases[] = {
      {"<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.xml?a=1&amp;b=2\">", "/feed.xml?a=1&b=2"},
      {"<link rel=\"stylesheet\" href=\"/s.css\"><link type=\"application/atom+xml\" rel=\"alternate\" "
       "href=\"https://b.example/atom\">",
       "https://b.example/atom"},
      {"<link rel=\"alternate\" type=\"application/rss+xml\" href=\"\"><a href='/blog/rss'>RSS</a>", "/blog/rss"},
      {"<a href=\"/comments/feed\">c</a><a href=\"/news.rss\">n</a>", "/news.rss"},
      {"<a href=\"/rss.xml\">x</a>", "/rss.xml"},
      {"<a href=\"/about\">a</a><a href=/feed>u</a>", nullptr},
      {"<link rel=\"alternate\" type=\"text/html\" href=\"/x\">", nullptr},
      {"<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/cut", nullptr},
  };
  for (const Case& c : cases) {
    char out[300] = "x";
    EXPECT_EQ(feed_find_link(c.html, strlen(c.html), out, sizeof out), c.link ? 1 : 0) << c.html;
    if (c.link) {
      EXPECT_STREQ(out, c.link) << c.html;
    }
  }
  // An address longer than the buffer is not taken.
  const std::string longer = "<a href=\"/feed/" + std::string(300, 'a') + "\">";
  char out[300];
  EXPECT_EQ(feed_find_link(longer.data(), longer.size(), out, sizeof out), 0);
}

TEST_F(Feed, PageStopsAtItsCap) {
  std::string items;
  const std::string content(30000, 'c');
  while (items.size() < 5u << 20)
    items += "<item><title>T</title><link>http://a.example/</link><description>" + content + "</description></item>";
  const std::string body = rss(items);
  const std::string p = page(body);
  ASSERT_FALSE(p.empty());
  EXPECT_LE(p.size(), feed_page_cap);
  EXPECT_GT(p.size(), feed_page_cap - 40000);
  EXPECT_EQ(p.rfind("<html><head><title>Kanał</title>", 0), 0u);
  // A zone too small for the converted page still gives what fitted, or nothing, never a broken page.
  for (uint64_t limit : {1024u, 4096u, 65536u}) {
    Z z(limit);
    size_t n = 0;
    char cs[24];
    char* q = feed_html(z.z, body.data(), body.size(), nullptr, &n, cs, sizeof cs);
    if (q) {
      EXPECT_EQ(strlen(q), n);
    }
  }
}

// ---- Fixtures against the reference readers --------------------------------------------------------------

// Serves the fixtures as a site sends its feeds.
const char* k_serve = R"PY(import sys, functools, http.server
port, d = int(sys.argv[1]), sys.argv[2]
class H(http.server.SimpleHTTPRequestHandler):
    extensions_map = {'.xml': 'application/rss+xml', '': 'application/octet-stream'}
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(H, directory=d)).serve_forever()
)PY";

class FeedFixtures : public Feed {
 protected:
  static void SetUpTestSuite() {
    Feed::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("feeds"));
    ASSERT_EQ(kvt::run({kvt::python(), kvt::src("tests/features/feed/feeds.py"), "gen", *dir_}), 0);
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost feeds.test\n");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, *dir_, "serve.py", k_serve, port_, {*dir_}));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
    net_cleanup();
  }
  static std::string file(const char* name) {
    std::string s;
    EXPECT_TRUE(kvt::read_file(*dir_ + "/" + name, s)) << name;
    return s;
  }
  // The facts html5lib reads from the feed page.
  static std::vector<std::string> facts(const char* name) {
    const std::string body = file(name);
    const std::string p = page(body);
    const std::string path = *dir_ + "/" + name + ".html";
    kvt::write_file(path, p);
    std::string out;
    EXPECT_EQ(kvt::run({kvt::python(), kvt::src("tests/features/page_check.py"), path, "utf-8"}, &out), 0);
    std::vector<std::string> v;
    for (size_t at = 0; at < out.size();) {
      const size_t nl = out.find('\n', at);
      v.push_back(out.substr(at, nl - at));
      at = nl + 1;
    }
    return v;
  }
  static std::string* dir_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* FeedFixtures::dir_;
int FeedFixtures::port_;
kvt::Proc* FeedFixtures::server_;

const char* const kFixtures[] = {"rss2.xml", "refs.xml", "cp1250.xml", "latin2.xml",
                                 "rdf.xml",  "atom.xml", "hostile.xml"};

TEST_F(FeedFixtures, TextLinesEqualFeedparserAndXmllint) {
  for (const char* name : kFixtures) {
    std::string want;
    ASSERT_EQ(kvt::run({kvt::python(), kvt::src("tests/features/feed/feeds.py"), "expect", *dir_ + "/" + name},
                       &want),
              0)
        << name;
    EXPECT_EQ(lines(file(name), 50), want) << name;
  }
}

TEST_F(FeedFixtures, ServedFeedsBecomeTheirPages) {
  for (const char* name : kFixtures) {
    Zone* z = zone_create("kanal", 0);
    FetchResult r;
    const std::string url = "http://feeds.test:" + std::to_string(port_) + "/" + name;
    ASSERT_EQ(http_get(z, url.c_str(), &r, 4 << 20, nullptr, nullptr), 1) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_STREQ(r.content_type, "application/rss+xml");
    size_t n = 0;
    char cs[24];
    const char* p = feed_html(z, r.body, r.length, r.content_type, &n, cs, sizeof cs);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(std::string(p, n), page(file(name))) << name;
    char lines_out[8192];
    EXPECT_GE(feed_items(z, r.body, r.length, r.content_type, lines_out, sizeof lines_out, 5), 1) << name;
    zone_destroy(z);
  }
}

TEST_F(FeedFixtures, PagesHoldNoActiveContent) {
  for (const char* name : kFixtures) {
    for (const std::string& f : facts(name)) EXPECT_NE(f.rfind("bad ", 0), 0u) << name << ": " << f;
  }
  auto only = [](const std::vector<std::string>& v, const char* kind) {
    std::vector<std::string> out;
    for (const std::string& f : v)
      if (f.rfind(kind, 0) == 0) out.push_back(f.substr(strlen(kind)));
    return out;
  };
  const std::vector<std::string> hostile = facts("hostile.xml");
  // The item's javascript: link is no anchor; the content keeps its web and relative addresses only.
  const std::vector<std::string> content_links = {"http://ok.example/a?b=1&c=2", "/rel/x"};
  std::vector<std::string> want = content_links;
  want.push_back("http://ok.example/x\" onmouseover=\"alert(1)");
  want.insert(want.end(), content_links.begin(), content_links.end());
  EXPECT_EQ(only(hostile, "href "), want);
  EXPECT_EQ(only(hostile, "text h2 "), std::vector<std::string>{"Zły <script>alert(0)</script>"});
  EXPECT_EQ(only(hostile, "text h3 "),
            (std::vector<std::string>{"Zły <img src=x onerror=alert(1)>", "Drugi zły"}));
  EXPECT_EQ(only(facts("cp1250.xml"), "text h3 "),
            (std::vector<std::string>{"Zażółć gęślą jaźń €", "Łódź \xF0\x9F\x98\x80"}));
  EXPECT_EQ(only(facts("latin2.xml"), "text h2 "), std::vector<std::string>{"Wiadomości ęą"});
  EXPECT_EQ(only(facts("rss2.xml"), "text h3 "),
            (std::vector<std::string>{"Pierwszy <wpis> & \"cytat\"", "Tom & Jerry &amp; more",
                                      "Emoji \xF0\x9F\x98\x80 i ąę", "Bez adresu", "(bez tytulu)", ""}));
  EXPECT_EQ(only(facts("atom.xml"), "href "),
            (std::vector<std::string>{"http://atom.example/1", "https://atom.example/2"}));
}

}  // namespace
