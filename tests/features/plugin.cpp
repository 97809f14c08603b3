// The built-in page hooks of the search, ad-block, consent, light-page and video-service features, and the
// per-site script list, through their URL tables; the consent cookies read back from the cookie jar and the
// consent sheet parsed by the style engine.
#include <gtest/gtest.h>

#include <string>

#include "base/zone.h"
#include "engine/css.h"
#include "features/filter.h"
#include "features/plugin.h"
#include "net/cookie.h"
#include "support/kvtest.h"

namespace {

// Options, the site list, the remembered query and the loaded filters are global to the process,
// so each test starts by clearing them. The filters are freed again at the end, because tests
// outside this fixture would otherwise run with them.
class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    plug_reset();
    plug_js_sites_parse("");
    // google_rewrite leaves the query here and google_fallback takes it up, so a leftover from
    // another test could make a refusal page act.
    g_last_q[0] = 0;
    flt_free();
  }
  void TearDown() override { flt_free(); }
};

struct RewriteCase {
  const char* url;
  const char* want;  // null: not rewritten
};

// Runs one rewriting hook over a table. The text is compared only when a rewrite was both wanted
// and made, so a wrong return value is reported once, with the output beside it.
void expect_rewrites(int (*hook)(const char*, char*, size_t), const RewriteCase* c, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char out[1536] = "";
    const int r = hook(c[i].url, out, sizeof out);
    EXPECT_EQ(r, c[i].want ? 1 : 0) << c[i].url << " -> " << out;
    if (c[i].want && r) {
      EXPECT_STREQ(out, c[i].want) << c[i].url;
    }
  }
}

// The hook has two jobs. It unwraps the redirect links of DuckDuckGo by decoding "uddg", and it
// adds "gbv=1" to Google searches, with "?" when the address has no query yet and "&" otherwise. A
// decoded target is taken only as http or https without blanks or control bytes, so "%0D%0A"
// cannot bring a line break into the address.
TEST_F(Hooks, SearchRedirectsAndBasicPages) {
  const RewriteCase cases[] = {
      {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1&rut=x", "https://example.org/a?b=1"},
      {"https://html.duckduckgo.com/l/?kh=-1&uddg=http%3a%2f%2fwiki.debian.org%2f", "http://wiki.debian.org/"},
      {"https://duckduckgo.com/l/?uddg=http%3A%2F%2Fx.y%2F%zz", "http://x.y/%zz"},  // a bad escape stays
      {"https://duckduckgo.com/l/?uddg=http%3A%2F", nullptr},                       // 8 bytes: too short
      {"https://duckduckgo.com/l/?uddg=ftp%3A%2F%2Fexample.org%2F", nullptr},
      {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fa.b%2F%0D%0AX", nullptr},  // control bytes
      {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fa.b%2Fx+y", nullptr},      // a space
      {"https://duckduckgo.com/x/?uddg=https%3A%2F%2Fexample.org%2F", nullptr},
      {"https://notduckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2F", nullptr},
      {"https://www.google.com/search?q=debian+wiki", "https://www.google.com/search?q=debian+wiki&gbv=1"},
      {"https://google.pl/search", "https://google.pl/search?gbv=1"},
      {"https://www.google.de/search?q=x&gbv=1", nullptr},
      {"https://www.google.com/maps?q=x", nullptr},
      {"https://mail.google.com/search?q=x", nullptr},
      {"https://www.googlex.com/search?q=x", nullptr},
  };
  expect_rewrites(google_rewrite, cases, std::size(cases));

  // The whole target must fit, or nothing is rewritten.
  char small[16];
  EXPECT_EQ(google_rewrite("https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Flong", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(google_rewrite("https://www.google.com/search?q=abcdefgh", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

// The fallback needs two things at once: a page that looks like a refusal, and a query remembered
// from an earlier google_rewrite.
TEST_F(Hooks, RefusedSearchFallsBackWithTheQuery) {
  char out[1536], post[600] = "x=1";
  // A search that already has "gbv" is left alone but its query is remembered for a refusal page.
  EXPECT_EQ(google_rewrite("https://www.google.com/search?q=a%20b&gbv=1#top", out, sizeof out), 0);
  EXPECT_STREQ(g_last_q, "a%20b");
  // A normal results page is no refusal and leaves the remembered query in place; the next call,
  // with the refusal link in its body, still finds it.
  EXPECT_EQ(google_fallback("https://www.google.com/search?q=a%20b", "<p>results</p>", 14, out, sizeof out, post,
                            sizeof post),
            0);
  const std::string body = "<a href=\"/httpservice/retry/enablejs?sei=1\">";
  EXPECT_EQ(google_fallback("https://www.google.com/search?q=a%20b", body.data(), body.size(), out, sizeof out, post,
                            sizeof post),
            1);
  // The query goes into the new address still escaped, exactly as it was remembered. The old form
  // data "x=1" is emptied, because the query now travels in the address.
  EXPECT_EQ(std::string(out), std::string(plug_ddg_url()) + "?q=a%20b");
  EXPECT_STREQ(post, "");
  EXPECT_STREQ(g_last_q, "");
  // Once used, the query is gone: the next refusal has nothing to fall back with.
  EXPECT_EQ(google_fallback("https://www.google.com/sorry/index", "", 0, out, sizeof out, post, sizeof post), 0);

  struct Case {
    const char* url;
    const char* body;
    int acts;
  } cases[] = {
      {"https://www.google.com/sorry/index?continue=x", "", 1},
      {"https://www.google.pl/httpservice/retry/enablejs?x", "", 1},
      {"https://www.google.pl/search?q=x", "Zaktualizuj przegladarke", 1},
      {"https://www.google.pl/search?q=x", "Please update your browser", 1},
      {"https://www.google.pl/search?q=x", "Update your browser", 1},
      {"https://www.google.pl/search?q=x", "UPDATE YOUR BROWSER", 0},
      {"https://www.google.pl/webhp", "update your browser", 0},
      {"https://example.org/sorry/", "", 0},
  };
  for (const Case& c : cases) {
    // A call that acts uses up the query, so it is set again for each case; otherwise the cases
    // after the first would give 0 for the wrong reason. The "/sorry/" and "enablejs" addresses
    // act with an empty body, while the browser notices count on the search path and not on
    // "/webhp".
    snprintf(g_last_q, sizeof g_last_q, "q1");
    EXPECT_EQ(google_fallback(c.url, c.body, strlen(c.body), out, sizeof out, post, sizeof post), c.acts) << c.url;
  }
}

// With the "ddg" option the search goes to the other engine at once. Nothing is remembered then,
// so a later refusal page has no query and is left alone. Only "q" is carried over: "hl=pl" is
// dropped.
TEST_F(Hooks, SearchStraightToTheFallbackEngine) {
  plug_opt_set("google", "ddg", 1);
  char out[1536], post[600];
  EXPECT_EQ(google_rewrite("https://www.google.com/search?q=zupa&hl=pl", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(plug_ddg_url()) + "?q=zupa");
  EXPECT_STREQ(g_last_q, "");
  EXPECT_EQ(google_fallback("https://www.google.com/sorry/", "", 0, out, sizeof out, post, sizeof post), 0);
  // Without a query the search page itself gets the basic form.
  EXPECT_EQ(google_rewrite("https://www.google.com/search?hl=pl", out, sizeof out), 1);
  EXPECT_STREQ(out, "https://www.google.com/search?hl=pl&gbv=1");
  // The query is kept to its 511 bytes.
  const std::string q(600, 'q');
  plug_opt_set("google", "ddg", 0);
  // The result of this call does not matter, only the copy it leaves. Of 600 characters 511 are
  // kept, and the NUL follows.
  google_rewrite(("https://www.google.com/search?q=" + q).c_str(), out, sizeof out);
  EXPECT_EQ(strlen(g_last_q), 511u);
}

// Hosts match whole labels from the right, without regard to case or a final dot, so
// "ad.doubleclick.net" matches and "notdoubleclick.net" does not. A host on the tracker list
// follows the "trackers" option even when the ad list names it too.
TEST_F(Hooks, AdAndTrackerHosts) {
  struct Case {
    const char* url;
    int with_trackers, without;
  } cases[] = {
      {"https://securepubads.g.doubleclick.net/tag/js/gpt.js", 1, 1},
      {"https://DOUBLECLICK.NET./x", 1, 1},
      {"https://x:y@ad.doubleclick.net/x", 1, 1},  // user information is no host
      {"https://notdoubleclick.net/x", 0, 0},
      {"https://www.google-analytics.com/analytics.js", 1, 0},  // in both lists
      {"https://static.hotjar.com/c/hotjar.js", 1, 0},
      {"https://www.googletagmanager.com/gtm.js", 1, 0},
      {"https://cdn.taboola.com/libtrc/x.js", 1, 1},
      {"https://debian.org/", 0, 0},
      {"about:blank", 0, 0},
  };
  // Both settings are tried on each address. The loop ends with "trackers" at 0, and the filter
  // checks below build on that: google-analytics.com is then blocked by the loaded list alone.
  for (const Case& c : cases) {
    plug_opt_set("adblock", "trackers", 1);
    EXPECT_EQ(ads_block(c.url), c.with_trackers) << c.url;
    plug_opt_set("adblock", "trackers", 0);
    EXPECT_EQ(ads_block(c.url), c.without) << c.url;
  }
  // The filter lists come first, whatever the built-in lists say.
  const std::string dir = kvt::root() + "/Progdir/HookFilters";
  mkdir(dir.c_str(), 0755);
  // The first rule covers a whole host, the second just one path of a host, which is why
  // "/banners/1.png" is blocked and "/news/1.png" passes.
  ASSERT_TRUE(kvt::write_file(dir + "/list.txt", "||google-analytics.com^\n||ads.example.org/banners/\n"));
  ASSERT_GT(flt_load("PROGDIR:HookFilters"), 0);
  EXPECT_EQ(ads_block("https://www.google-analytics.com/ga.js"), 1);
  EXPECT_EQ(ads_block("https://ads.example.org/banners/1.png"), 1);
  EXPECT_EQ(ads_block("https://ads.example.org/news/1.png"), 0);
  // Through the dispatcher only while the feature is on, counting a hit.
  EXPECT_EQ(plug_block("https://cdn.taboola.com/x.js"), 0);
  plug_opt_set("adblock", "trackers", 1);
  // Rows are reached by their position in the plugin table, so moving a row means changing the
  // indices in these tests. The call made while the feature was off added no hit, hence the count
  // of 1.
  plugins[2].on = 1;
  EXPECT_EQ(plug_block("https://cdn.taboola.com/x.js"), 1);
  EXPECT_EQ(plug_find("adblock")->hits, 1u);
}

// The consent hook works by its side effect: it puts a cookie in the jar and returns 0, so the
// address stays as it is and other hooks can still rewrite it. The jar must be enabled first, and
// it is cleared between steps so that one step's cookie cannot satisfy the next check.
TEST_F(Hooks, ConsentCookiesBlockedPlatformsAndSheet) {
  cookie_enable(1);
  cookie_clear();
  char out[64];
  EXPECT_EQ(cookies_rewrite("https://m.youtube.com/watch?v=abc", out, sizeof out), 0);
  char hdr[512];
  ASSERT_GT(cookie_header("www.youtube.com", "/", 1, hdr, sizeof hdr), 0);
  EXPECT_STREQ(hdr, "SOCS=CAI");
  // Domain=.youtube.com: every host of the service sends it, over https only.
  EXPECT_GT(cookie_header("music.youtube.com", "/x", 1, hdr, sizeof hdr), 0);
  EXPECT_EQ(cookie_header("music.youtube.com", "/x", 0, hdr, sizeof hdr), 0);
  cookie_clear();
  // A short link leads on to the main video site, so the cookie is stored for that site and not
  // for the short host.
  EXPECT_EQ(cookies_rewrite("https://youtu.be/dQw4w9WgXcQ", out, sizeof out), 0);
  EXPECT_GT(cookie_header("www.youtube.com", "/", 1, hdr, sizeof hdr), 0);
  // A country host of the search engine gets the cookie of that country's domain.
  cookie_clear();
  EXPECT_EQ(cookies_rewrite("https://www.Google.co.uk/search?q=x", out, sizeof out), 0);
  EXPECT_GT(cookie_header("maps.google.co.uk", "/", 1, hdr, sizeof hdr), 0);
  EXPECT_STREQ(hdr, "SOCS=CAI");
  // The cookie set for google.co.uk must not be sent to google.com.
  EXPECT_EQ(cookie_header("www.google.com", "/", 1, hdr, sizeof hdr), 0);
  cookie_clear();
  // The word "google" in a path is no host, and the empty jar proves that nothing was stored.
  EXPECT_EQ(cookies_rewrite("https://example.org/google.html", out, sizeof out), 0);
  EXPECT_EQ(cookie_count(), 0);
  cookie_clear();

  for (const char* u : {"https://cdn.cookielaw.org/scripttemplates/otSDKStub.js", "https://consent.cookiebot.com/uc.js",
                        "https://quantcast.mgr.consensu.org/x.js"})
    EXPECT_EQ(cookies_block(u), 1) << u;
  EXPECT_EQ(cookies_block("https://cookielaw.org.example.com/x.js"), 0);
  EXPECT_EQ(cookies_block("https://x@cdn.cookielaw.org/x.js"), 1);

  char css[1300];
  // The sheet has 1,211 characters and needs one more byte for the NUL. With 1,211 bytes nothing
  // is given, because a sheet cut in the middle of a rule would be parsed wrongly. The page
  // address is null here, so the hook must not read it.
  EXPECT_EQ(cookies_css(nullptr, css, 1211), 0);
  EXPECT_EQ(cookies_css(nullptr, css, 1212), 1211);
  EXPECT_EQ(strlen(css), 1211u);
  // Checking the first 22 and the last 40 characters pins both ends of the sheet, so a change to
  // either shows up here.
  EXPECT_EQ(std::string(css).substr(0, 22), "#onetrust-consent-sdk,");
  EXPECT_EQ(std::string(css).substr(1211 - 40), ".notice--cookie{display:none!important}\n");
  // The sheet is allocated in this zone and goes with it, so css_rules must be asked before the
  // zone is destroyed. A selector the style engine does not understand would lower the count.
  Zone* z = zone_create("consent sheet", 4 << 20);
  CssSheet* sheet = css_new(z, 800, 1 << 20);
  ASSERT_NE(sheet, nullptr);
  css_parse(sheet, css, 1211);
  EXPECT_EQ(css_rules(sheet), 70);  // every selector taken
  zone_destroy(z);
}

// Each site has its own rule. CNN keeps the path without "index.html", query and fragment; GitHub
// turns only "blob" addresses into raw files; NPR takes the story number that follows the date,
// 1224881234 after 2024/01/15; Reddit gets ".rss" added. Addresses that are already light are
// refused, since rewriting them again would send the browser round in a loop.
TEST_F(Hooks, LightPages) {
  const RewriteCase cases[] = {
      {"https://edition.cnn.com/2024/01/02/world/story/index.html?x=1#c",
       "https://lite.cnn.com/2024/01/02/world/story"},
      {"https://www.cnn.com/index.html", "https://lite.cnn.com/"},
      {"https://cnn.com", "https://lite.cnn.com/"},
      {"https://lite.cnn.com/2024/x", nullptr},
      {"https://github.com/debian/apt/blob/main/README.md?plain=1", "https://raw.githubusercontent.com/debian/apt/main/README.md"},
      {"https://github.com/debian/apt/tree/main/doc", nullptr},
      {"https://github.com/debian/apt/blob/?x", nullptr},
      {"https://gist.github.com/a/b/blob/main/x", nullptr},
      {"https://www.npr.org/2024/01/15/1224881234/a-title", "https://text.npr.org/1224881234"},
      {"https://www.npr.org/sections/news/2023/11/02/1210000001/x?f=1", "https://text.npr.org/1210000001"},
      {"https://npr.org/", "https://text.npr.org/"},
      {"https://npr.org/?ref=x", "https://text.npr.org/"},
      {"https://www.npr.org/podcasts/510289/planet-money", nullptr},
      {"https://text.npr.org/1224881234", nullptr},
      {"https://duckduckgo.com/?q=debian&ia=web", "https://lite.duckduckgo.com/lite/?q=debian"},
      {"https://duckduckgo.com/", "https://lite.duckduckgo.com/lite/"},
      {"https://duckduckgo.com/about", nullptr},
      {"https://html.duckduckgo.com/?q=x", nullptr},
      {"https://www.reddit.com/r/debian/", "https://www.reddit.com/r/debian/.rss"},
      {"https://old.reddit.com/r/debian/comments/abc/x/?sort=new", "https://www.reddit.com/r/debian/comments/abc/x/.rss"},
      {"https://www.reddit.com/", "https://www.reddit.com/.rss"},
      {"https://www.reddit.com/r/debian/.rss", nullptr},
      {"https://www.reddit.com/r/debian.json", nullptr},
      {"https://www.reddit.com/media?url=x", nullptr},
      {"https://www.reddit.com/gallery/abc", nullptr},
      {"https://www.reddit.com/login/", nullptr},
      {"https://www.redditstatic.com/x.css", nullptr},
      {"https://example.org/", nullptr},
  };
  expect_rewrites(lite_rewrite, cases, std::size(cases));
  // Each rule only with its option.
  for (const char* o : {"cnn", "github", "npr", "ddg", "reddit"}) plug_opt_set("lite", o, 0);
  char out[256];
  for (const RewriteCase& c : cases) EXPECT_EQ(lite_rewrite(c.url, out, sizeof out), 0) << c.url;
}

// The many forms of a video address become one watch address with nothing but "v". An identifier
// has 11 characters: "dQw4w9WgXc" has 10, so its short link only changes host and keeps its path.
// The final form itself is not rewritten, while "&list=PL1" makes it one more case to trim.
TEST_F(Hooks, VideoServiceAddresses) {
  const RewriteCase cases[] = {
      {"https://youtu.be/dQw4w9WgXcQ?t=10", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://youtu.be/dQw4w9WgXc", "https://www.youtube.com/dQw4w9WgXc"},  // not an identifier
      {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://m.youtube.com/embed/dQw4w9WgXcQ?autoplay=1", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://youtube.com/live/dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", nullptr},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?feature=x&v=dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://m.youtube.com/watch?v=dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=short&x=1", nullptr},
      {"https://m.youtube.com/results?search_query=debian", "https://www.youtube.com/results?search_query=debian"},
      {"https://www.youtube.com/results?search_query=debian", nullptr},
      {"https://www.youtube.com/shorts/tooShort", nullptr},
      {"https://example.org/watch?v=dQw4w9WgXcQ&x", nullptr},
  };
  expect_rewrites(yt_rewrite, cases, std::size(cases));
}

// The dispatcher asks the rows in table order and stops at the first that rewrites, which gets the
// hit. The consent hook returns 0, so its count stays at 0 even after storing a cookie.
TEST_F(Hooks, DispatchOrderAndRoom) {
  // The search and video features are earlier rows than the light pages; the consent hook acts by its cookie.
  plugins[1].on = plugins[4].on = plugins[5].on = 1;
  char out[256];
  EXPECT_EQ(plug_rewrite("https://www.google.com/search?q=x", out, sizeof out), 1);
  EXPECT_STREQ(out, "https://www.google.com/search?q=x&gbv=1");
  EXPECT_EQ(plug_find("google")->hits, 1u);
  EXPECT_EQ(plug_find("cookies")->hits, 0u);
  char sheet[1300];
  // The size rule of the consent sheet holds through the dispatcher too: 1,211 characters fit in
  // 1,300 bytes, but not in 1,211, where the NUL has no place.
  EXPECT_EQ(plug_css("https://example.org/", sheet, sizeof sheet), 1211);
  EXPECT_EQ(plug_css("https://example.org/", sheet, 1211), 0);
}

TEST(JsSites, HostKeys) {
  struct Case {
    const char* text;
    const char* key;  // null: refused
  } cases[] = {
      {"*.WWW.Example.COM.", "example.com"},
      {"https://user@www.debian.org:443/path?q", "debian.org"},
      {"  \thttp://wiki.debian.org#x", "wiki.debian.org"},
      {"a@b@lists.debian.org/x", "lists.debian.org"},
      {"localhost", nullptr},
      {".example.com", nullptr},
      {"exa_mple.com", nullptr},
      {"example.com..", "example.com"},
      {"", nullptr},
      {"www.", nullptr},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},  // 47
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com", nullptr},  // 48
  };
  for (const Case& c : cases) {
    char key[JS_SITE_KEY] = "x";
    EXPECT_EQ(plug_js_site_host(c.text, key, sizeof key), c.key ? 1 : 0) << c.text;
    if (c.key) {
      EXPECT_STREQ(key, c.key) << c.text;
    }
  }
}

// A mode of 1 allows scripts, -1 blocks them and 0 removes the entry. This test does not use the
// Hooks fixture, so it resets the options and the list itself.
TEST(JsSites, ListDecisionsAndSettingsValue) {
  kvt::root();
  plug_reset();
  plug_js_sites_parse("");
  EXPECT_EQ(plug_js_site_set("example.com", -1), 1);
  EXPECT_EQ(plug_js_site_set("https://www.docs.example.com/x", 1), 1);
  EXPECT_EQ(plug_js_site_set("docs.example.com", 1), 1);  // unchanged mode still counts as set
  EXPECT_EQ(plug_js_site_set("other.org", 0), 0);         // removing what is absent
  EXPECT_EQ(plug_js_site_set("nodot", 1), 0);
  // An entry covers its subdomains, and the longest matching entry wins: "a.docs.example.com" is
  // allowed through "docs.example.com" although "example.com" is blocked. A result of 0 means that
  // no entry applies.
  struct Case {
    const char* url;
    int site;
  } cases[] = {
      {"https://example.com/", -1},        {"https://shop.example.com/", -1},
      {"https://docs.example.com/", 1},    {"https://a.docs.example.com/", 1},
      {"https://EXAMPLE.com./", -1},       {"https://x@example.com/", -1},
      {"https://notexample.com/", 0},      {"about:blank", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plug_js_site(c.url), c.site) << c.url;

  // Allowed: the feature first, then the list, then the "where" option.
  EXPECT_EQ(plug_js_allowed("https://docs.example.com/"), 0);
  plugins[0].on = 1;
  EXPECT_EQ(plug_js_allowed("https://docs.example.com/"), 1);
  EXPECT_EQ(plug_js_allowed("https://example.com/"), 0);
  EXPECT_EQ(plug_js_allowed("https://debian.org/"), 1);
  // With "where" at 1 a site must be listed to run scripts. Only unlisted sites change their
  // answer: debian.org goes from 1 to 0, docs.example.com stays at 1.
  plug_opt_set("js", "where", 1);
  EXPECT_EQ(plug_js_allowed("https://debian.org/"), 0);
  EXPECT_EQ(plug_js_allowed("https://docs.example.com/"), 1);

  char buf[256];
  EXPECT_EQ(plug_js_sites_fmt(buf, sizeof buf), int(strlen("-example.com +docs.example.com")));
  EXPECT_STREQ(buf, "-example.com +docs.example.com");
  EXPECT_EQ(plug_js_sites_fmt(buf, 16), 12);  // an entry only while it fits whole
  EXPECT_STREQ(buf, "-example.com");
  // The entry has 12 characters, yet 14 bytes give an empty list while 16 are enough. A caller
  // must leave more room than the text and its NUL.
  EXPECT_EQ(plug_js_sites_fmt(buf, 14), 0);
  EXPECT_STREQ(buf, "");

  // Removing keeps the others' order.
  plug_js_site_set("third.net", 1);
  EXPECT_EQ(plug_js_site_set("example.com", 0), 1);
  int mode = 0;
  ASSERT_EQ(plug_js_site_count(), 2);
  EXPECT_STREQ(plug_js_site_get(0, &mode), "docs.example.com");
  EXPECT_EQ(mode, 1);
  EXPECT_STREQ(plug_js_site_get(1, &mode), "third.net");
  EXPECT_EQ(plug_js_site_get(2, &mode), nullptr);
  EXPECT_EQ(plug_js_site_get(-1, &mode), nullptr);

  // The settings value: every token goes through the host check, repeated keys collapse, junk is ignored.
  const std::string k48 = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com";
  // Commas and blanks part the entries, and an entry needs its sign, so "x.net" and a lone "+" are
  // dropped. "+A.COM" falls together with "+a.com", and the 48-character host and the one with an
  // underscore fail the host check. The carriage return ends the key "c.pl", and what follows it
  // is not taken as a new entry.
  plug_js_sites_parse(("+a.com,-b.org  +A.COM x.net +" + k48 + " -bad_host.com + -c.pl\r-d.pl").c_str());
  EXPECT_EQ(plug_js_sites_fmt(buf, sizeof buf), int(strlen("+a.com -b.org -c.pl")));
  EXPECT_STREQ(buf, "+a.com -b.org -c.pl");

  // A full list refuses new keys but still changes existing ones.
  plug_js_sites_parse("");
  for (int i = 0; i < JS_SITE_MAX; i++) EXPECT_EQ(plug_js_site_set(("s" + std::to_string(i) + ".pl").c_str(), 1), 1);
  EXPECT_EQ(plug_js_site_set("one-more.pl", 1), 0);
  EXPECT_EQ(plug_js_site_set("s7.pl", -1), 1);
  // The full list is written out as text and read back, which shows that no entry is lost on the
  // way through the settings. The changed mode of "s7.pl" must survive too.
  std::string all(4096, 0);
  plug_js_sites_fmt(all.data(), all.size());
  plug_js_sites_parse(all.c_str());
  EXPECT_EQ(plug_js_site_count(), JS_SITE_MAX);
  EXPECT_EQ(plug_js_site("https://s7.pl/"), -1);
  // The list is global, so it is emptied for the tests that follow.
  plug_js_sites_parse("");
}

// Search results, watch pages and station pages are shown without their scripts, while other pages
// of the same hosts, such as "/about", keep them.
TEST(JsSites, PagesShownWithoutScripts) {
  kvt::root();
  plug_reset();
  plug_js_sites_parse("");
  struct Case {
    const char* url;
    int skip;
  } cases[] = {
      {"https://www.google.com/search?q=x", 1},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", 1},
      {"https://www.youtube.com/about", 0},
      {"https://open.fm/stacje-muzyczne/rock", 1},
      {"https://www.debian.org/", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plug_js_skip(c.url), c.skip) << c.url;
  // An allow entry for the site wins.
  plug_js_site_set("google.com", 1);
  EXPECT_EQ(plug_js_skip("https://www.google.com/search?q=x"), 0);
  // The row is on after plug_reset, as the station page was skipped in the table above. Once it is
  // off nothing else shows that page, so its scripts are no longer skipped. The reset below puts
  // the row back for later tests.
  plugins[10].on = 0;  // "openfm"
  EXPECT_EQ(plug_js_skip("https://open.fm/stacje-muzyczne/rock"), 0);
  plug_reset();
  plug_js_sites_parse("");
}

}  // namespace
