// The video service front-end: service pages from a Python generator (json.dumps with ensure_ascii on and off,
// records straddling the 64 KB refills, 45 distinct videos, hostile texts) fed in chunks as navigation does; the
// page read by html5lib holds exactly the generator's rows and links.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/zone.h"
#include "features/plugin.h"
#include "features/youtube.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// The service's pages served as the service sends them.
const char* k_serve = R"PY(import sys, functools, http.server
port, d = int(sys.argv[1]), sys.argv[2]
class H(http.server.SimpleHTTPRequestHandler):
    extensions_map = {'.html': 'text/html; charset=utf-8', '': 'application/octet-stream'}
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(H, directory=d)).serve_forever()
)PY";

// The pages and the server are made once and shared through the static members; zone_ and the
// plugin state are new for each test. Most tests go through page(), which feeds a body to the
// collector, and then through facts(), which reduces the HTML to lines that can be compared with
// the generator's .want files.
class Youtube : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    dir_ = new std::string(kvt::tmpdir("youtube"));
    // The generator writes into the shared directory, and file() later reads both the .html inputs
    // and the .want expectations from there, so this has to come before the server and every test.
    ASSERT_EQ(kvt::run({kvt::python(), kvt::src("tests/features/youtube/pages.py"), *dir_}), 0);
    // Maps video.test to the loopback address, where serve.py listens; the served-page test opens
    // its URL by that name.
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost video.test\n");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, *dir_, "serve.py", k_serve, port_, {*dir_}));
  }
  static void TearDownTestSuite() {
    // The pool is flushed while the server process still exists and before net_cleanup() ends the
    // networking.
    http_pool_flush();
    delete server_;
    net_cleanup();
  }
  void SetUp() override {
    zone_ = zone_create("karta 1", 0);
    // Tests switch options and plugins off without putting them back, so the reset here keeps one
    // test's settings out of the next.
    plug_reset();
  }
  void TearDown() override { zone_destroy(zone_); }

  // The front-end's page for a service page fed in chunks of the given size.
  std::string page(const std::string& url, const std::string& body, size_t chunk = 8192) {
    YtCollector* c = yt_begin(zone_, url.c_str());
    EXPECT_NE(c, nullptr);
    // The last chunk is whatever remains, for instance 1808 bytes of a 10000-byte body at 8192. An
    // empty body feeds nothing, so yt_finish() follows yt_begin() directly.
    for (size_t at = 0; at < body.size(); at += chunk)
      yt_feed(c, body.data() + at, std::min(chunk, body.size() - at));
    size_t n = 0;
    char* p = yt_finish(c, &n);
    EXPECT_NE(p, nullptr);
    std::string s = p ? std::string(p, n) : "";
    zone_free(p);
    // This holds only while the caller keeps nothing of its own in zone_. A test that has a
    // request open in the same zone must drive the collector itself.
    EXPECT_EQ(zone_used(zone_), 0u);  // the collector and everything it held are gone
    return s;
  }
  static std::string file(const std::string& name) {
    std::string s;
    EXPECT_TRUE(kvt::read_file(*dir_ + "/" + name, s)) << name;
    return s;
  }
  // What html5lib reads from the page: no active content allowed but the search form.
  static std::string facts(const std::string& html, const char* kinds = "href src row text charset") {
    // The counter gives every call its own file name, so the pages of earlier calls stay in the
    // directory.
    static int n = 0;
    const std::string path = *dir_ + "/page" + std::to_string(n++) + ".html";
    kvt::write_file(path, html);
    std::string out;
    EXPECT_EQ(kvt::run({kvt::python(), kvt::src("tests/features/page_check.py"), path, "utf-8", "form,input,style"}, &out),
              0);
    std::string kept;
    for (size_t at = 0; at < out.size();) {
      const size_t nl = out.find('\n', at);
      const std::string line = out.substr(at, nl - at + 1);
      const std::string kind = line.substr(0, line.find(' '));
      // A "bad" line fails the test whatever kinds the caller asked for.
      EXPECT_NE(kind, "bad") << line;
      // Both the list and the kind are padded with spaces so that only whole words match: "src" is
      // found in " href src row ", but "sr" is not.
      if (std::string(" ") .append(kinds).append(" ").find(" " + kind + " ") != std::string::npos) kept += line;
      at = nl + 1;
    }
    return kept;
  }

  Zone* zone_ = nullptr;
  static std::string* dir_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* Youtube::dir_;
int Youtube::port_;
kvt::Proc* Youtube::server_;

TEST_F(Youtube, SearchResultsEqualTheGeneratorsRecords) {
  const std::string want = file("results.want");
  for (const char* name : {"results_a.html", "results_u.html"}) {
    const std::string body = file(name);
    // The body must be longer than two 64 KB fills, or the chunk sizes below would not take the
    // reader through repeated refills.
    ASSERT_GT(body.size(), 2 * 65536u);
    for (size_t chunk : {size_t(8192), size_t(1), size_t(65536), body.size()}) {
      if (chunk == 1 && std::string(name) == "results_u.html") continue;
      // The query decodes to żółw i "x": percent pairs become UTF-8 bytes, each plus a space and
      // %22 a quote. The quote must then come out as &quot; in both the title and the search
      // field's value.
      const std::string p = page("https://www.youtube.com/results?search_query=%C5%BC%C3%B3%C5%82w+i+%22x%22", body,
                                 chunk);
      EXPECT_EQ(facts(p), want) << name << " in chunks of " << chunk;
      EXPECT_NE(p.find("<title>żółw i &quot;x&quot; - YouTube</title>"), std::string::npos);
      EXPECT_NE(p.find("value=\"żółw i &quot;x&quot;\""), std::string::npos);
    }
  }
}

TEST_F(Youtube, ServedPageReadInChunksAsNavigationDoes) {
  HttpInfo info;
  const std::string url = "http://video.test:" + std::to_string(port_) + "/results_u.html";
  // The request lives in the same zone as the collector, so this test cannot use page() with its
  // check for an empty zone.
  HttpRequest* r = http_open(zone_, url.c_str(), &info);
  ASSERT_NE(r, nullptr) << info.error;
  YtCollector* c = yt_begin(zone_, "https://www.youtube.com/results?search_query=%C5%BC%C3%B3%C5%82w+i+%22x%22");
  ASSERT_NE(c, nullptr);
  char chunk[8192];
  // Zero and negative results both end the loop, so a transfer cut short shows up only as rows
  // missing from the comparison below.
  for (int n; (n = http_read(r, chunk, sizeof chunk)) > 0;) yt_feed(c, chunk, size_t(n));
  http_close(r);
  size_t n = 0;
  char* p = yt_finish(c, &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(facts(std::string(p, n)), file("results.want"));
  zone_free(p);
}

TEST_F(Youtube, PlaylistRecords) {
  EXPECT_EQ(facts(page("https://www.youtube.com/playlist?list=PL1", file("playlist.html"))), file("playlist.want"));
}

TEST_F(Youtube, WatchPageFactsDescriptionAndRelatedVideos) {
  const std::string body = file("watch.html");
  // The pattern "videoId":" is itself 11 characters long, which is the first 11; the second is the
  // length of an identifier. The first one in the body is taken as the page's own video.
  const std::string own = body.substr(body.find("\"videoId\":\"") + 11, 11);
  const std::string p = page("https://www.youtube.com/watch?v=" + own + "&t=10", body);
  EXPECT_EQ(facts(p), file("watch.want"));
  // 1 234 567 views in groups, 3725 s as minutes, the date's first ten characters.
  EXPECT_NE(p.find("</b></a> &middot; 1 234 567 wyswietlen &middot; 2024-05-01 &middot; 62:05</p>"),
            std::string::npos)
      << p;
  // The link has to end before the apostrophe, leaving 'z as plain text after the anchor.
  EXPECT_NE(p.find("<br><a href=\"http://y.example/\">http://y.example/</a>'z</p>"), std::string::npos);
  EXPECT_NE(p.find("Adres filmu (do programu odtwarzajacego): https://www.youtube.com/watch?v=" + own), std::string::npos);
  // Without the related option the lockups give no rows; without the video feature no player link.
  plug_opt_set("youtube", "related", 0);
  // Both switches stay off until the next SetUp(), so checks that need the defaults belong above
  // this point.
  plug_find("video")->on = 0;
  const std::string bare = page("https://www.youtube.com/watch?v=" + own, body);
  EXPECT_EQ(bare.find("<table"), std::string::npos);
  EXPECT_EQ(bare.find("about:video-yt"), std::string::npos);
  // With the player link gone, the page tells the user to enable the add-on instead.
  EXPECT_NE(bare.find("<p><small>Ogladanie: wlacz dodatek Wideo</small></p>"), std::string::npos);
}

// Builds the smallest record that gives a row. The title goes in unescaped, so callers pass text
// already written as JSON; more lands inside the videoRenderer object after the title and must
// begin with a comma.
std::string vr(const std::string& id, const std::string& title, const std::string& more = "") {
  return "{\"videoRenderer\":{\"videoId\":\"" + id + "\",\"title\":{\"runs\":[{\"text\":\"" + title + "\"}]}" + more +
         "}}";
}
// "vid" and eight digits make the 11 characters of a valid identifier, and with the NUL they fill
// s exactly: 7 gives vid00000007. A number of nine digits would be cut.
std::string id_of(int n) {
  char s[12];
  snprintf(s, sizeof s, "vid%08d", n);
  return s;
}

TEST_F(Youtube, RecordsAcrossRefillsDuplicatesAndTheFortyFirst) {
  // A record pattern straddling the first 64 KB fill, at every offset around the boundary.
  for (size_t at : {65530u, 65536u - 10u, 65536u - 20u, 65536u - 6000u, 65536u - 6001u, 65537u}) {
    const std::string rec = vr(id_of(1), "Na granicy");
    // The record begins at offset at. From 65530 the boundary falls after {"vide, inside the
    // record's key; from 65516 it falls inside the videoId key. The trailing spaces force further
    // refills after the record.
    std::string body = std::string(at, ' ') + rec + std::string(70000, ' ');
    EXPECT_NE(page("https://www.youtube.com/results?search_query=x", body).find("<b>Na granicy</b>"),
              std::string::npos)
        << at;
  }
  std::string body;
  // i % 45 gives T0 to T44 and then T0 to T4 again, about 150 KB in all with the padding.
  for (int i = 0; i < 50; i++) body += vr(id_of(i % 45), "T" + std::to_string(i % 45)) + std::string(3000, ' ');
  const std::string p = page("https://www.youtube.com/results?search_query=x", body);
  size_t rows = 0;
  for (size_t at = 0; (at = p.find("<tr>", at)) != std::string::npos; at++) rows++;
  // The page stops at 40 rows, so T39 is the last title shown and T40 the first left out.
  EXPECT_EQ(rows, 40u);
  EXPECT_NE(p.find("<b>T39</b>"), std::string::npos);
  EXPECT_EQ(p.find("<b>T40</b>"), std::string::npos);
}

TEST_F(Youtube, LinksMadeOnlyFromSafeValues) {
  struct Case {
    const char* path;
    bool linked;
  } paths[] = {
      {"/@kanal", true},           {"/channel/UC_x-1", true}, {"/c/a.b~c", true},      {"@evil.example/", false},
      {"//evil.example/", false},  {"/\\\\evil.example", false}, {"/a\\\"onclick=x", false}, {"/a b", false},
      {"https://evil/", false},    {"", false},
  };
  for (const Case& c : paths) {
    const std::string body =
        vr(id_of(7), "T", std::string(",\"longBylineText\":{\"runs\":[{\"text\":\"Kanal\",\"navigationEndpoint\":{"
                                      "\"browseEndpoint\":{\"canonicalBaseUrl\":\"") +
                              c.path + "\"}}}]}");
    const std::string p = page("https://www.youtube.com/results?search_query=x", body);
    EXPECT_EQ(p.find(std::string("<a href=\"https://www.youtube.com") + c.path + "\">Kanal</a>") != std::string::npos,
              c.linked)
        << c.path << "\n" << p;
    // Only "bad" lines are kept, so an empty result means the checker objected to nothing, whether
    // or not a link was made.
    EXPECT_EQ(facts(p, "bad"), "") << c.path;
  }
  struct Id {
    const char* id;
    bool linked;
  } ids[] = {{"UCabc_-9", true}, {"UC\\\"x", false}, {"UC/../x", false}, {"", false}};
  for (const Id& c : ids) {
    // The identifier becomes part of a /channel/ path, so a quote, a slash or an empty value must
    // leave the owner's name without a link.
    const std::string body = std::string("{\"videoDetails\":{\"channelId\":\"") + c.id +
                             "\",\"ownerChannelName\":\"Wlasciciel\"}}";
    const std::string p = page("https://www.youtube.com/watch?v=abcdefghijk", body);
    EXPECT_EQ(p.find("/channel/") != std::string::npos, c.linked) << c.id;
  }
  // Malformed identifiers make no record.
  for (const char* id : {"short", "twelve_chars", "bad\\\"char\\\"xx", "has space x"}) {
    // The first two have the wrong length, 5 and 12. The other two decode to exactly 11 characters
    // and must be refused for the quotes and the spaces.
    const std::string p = page("https://www.youtube.com/results?search_query=x", vr(id, "T"));
    EXPECT_EQ(p.find("<table"), std::string::npos) << id;
  }
}

TEST_F(Youtube, PagesWithoutRecordsAndOptions) {
  struct Case {
    const char* url;
    const char* body;
    const char* says;
  } cases[] = {
      {"https://www.youtube.com/results", "", "<p>Wpisz, czego szukasz.</p>"},
      {"https://www.youtube.com/results?search_query=nic", "", "<p>Brak filmow na tej stronie.</p>"},
      {"https://www.youtube.com/@kanal", "<meta property=\"og:title\" content=\"Kana&amp;l &#39;x&#39;\">",
       "<h2>Kana&amp;l 'x'</h2>\n<p>Brak filmow na tej stronie.</p>"},
      {"https://www.youtube.com/", "<meta property=\"og:title\" content=\"YouTube\">",
       "<title>YouTube - YouTube</title>"},
  };
  // The og:title entities are decoded and then escaped again: &#39; comes back as a plain
  // apostrophe, while &amp; returns as &amp;.
  for (const Case& c : cases) EXPECT_NE(page(c.url, c.body).find(c.says), std::string::npos) << c.url;
  // A lockup without a title adds no row.
  const std::string lk = "{\"lockupViewModel\":{\"contentImage\":{\"image\":{\"sources\":[{\"url\":\"https://"
                         "i.ytimg.com/vi/" + id_of(3) + "/x.jpg\"}]}},\"metadata\":{}}}";
  EXPECT_EQ(page("https://www.youtube.com/", lk).find("<table"), std::string::npos);
  // Without thumbnails neither rows nor the watch page carry images.
  plug_opt_set("youtube", "thumbs", 0);
  const std::string p = page("https://www.youtube.com/results?search_query=x", vr(id_of(5), "Bez obrazka"));
  EXPECT_NE(p.find("<b>Bez obrazka</b>"), std::string::npos);
  EXPECT_EQ(p.find("<img"), std::string::npos);
  EXPECT_EQ(page("https://www.youtube.com/watch?v=abcdefghijk", file("watch.html")).find("<img"), std::string::npos);
}

TEST_F(Youtube, JsonStringsAndCutFields) {
  struct Case {
    const char* json;  // a title as the service writes it
    // The title as it stands in the HTML: a tab turns into a space but a newline stays, and the
    // surrogate pair and U+FFFD vanish, leaving xyz.
    const char* shown;
  } cases[] = {
      {"a\\tb\\nc", "a b\nc"},
      {"\\u017c\\u00f3\\u0142w", "żółw"},
      {"x\\ud83d\\ude00y\\ufffdz", "xyz"},
      {"q\\\"\\\\\\/", "q&quot;\\/"},
      {"&<>", "&amp;&lt;&gt;"},
  };
  for (const Case& c : cases) {
    const std::string p = page("https://www.youtube.com/results?search_query=x", vr(id_of(9), c.json));
    EXPECT_NE(p.find(std::string("<b>") + c.shown + "</b>"), std::string::npos) << c.json << "\n" << p;
  }
  // A title longer than its field is cut on a character boundary.
  std::string longer;
  // Each ż takes two bytes, so the title is 300 bytes long.
  for (int i = 0; i < 150; i++) longer += "ż";
  const std::string p = page("https://www.youtube.com/results?search_query=x", vr(id_of(9), longer));
  // The search starts at the table so that bold text earlier in the page is not mistaken for the
  // title.
  const size_t b = p.find("<b>", p.find("<table")) + 3;
  // 198 bytes are 99 whole letters; an odd length would end in half a character.
  EXPECT_EQ(p.substr(b, p.find("</b>", b) - b), std::string(longer, 0, 198));
}

}  // namespace
