// Filter lists and site data from the browser core: lists downloaded from nginx and from a peer that cuts its
// answer, kept fresh by their age on the virtual clock, shown with their true dates; hidden elements; a site's
// cookies and cache entries cleared.
#include <gtest/gtest.h>

#include <proto/dos.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/filter.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "support/peers.h"
#include "tests/browser/page_reader.h"
#include "tests/browser/user_pages.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

// Answers with a length it never reaches: 80 rules, then the connection closes.
const char* kCut = R"PY(import sys
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
body = ''.join('||cut%d.example.com^\n' % i for i in range(80)).encode()
def handle(c):
    if read_request(c, b'') is None: return
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n' % (len(body) * 3) + body)
    c.close()
serve_forever(int(sys.argv[1]), handle)
)PY";

// A list of n usable rules among comments, blank lines, trailing blanks and CRs, a rule outside the subset and one
// line far too long.
std::string list_text(int n, const char* tag) {
  std::string s = "[Adblock Plus 2.0]\n! Title: test\r\n\n";
  for (int i = 0; i < n; i++) {
    s += "||" + std::string(tag) + std::to_string(i) + ".example.com^";
    s += i % 3 == 0 ? "   \r\n" : "\n";
    if (i == 5) s += "/banner/*/ad.\n" + std::string(5000, 'x') + "\n";
  }
  return s;
}

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

std::string host_file(const std::string& name) { return kvt::root() + "/Progdir/Filters/" + name; }

class Filters : public up::BrowserTest {
 protected:
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("flists"));
    const std::string www = *dir_ + "/www";
    mkdir(www.c_str(), 0755);
    kvt::write_file(www + "/l60.txt", list_text(60, "a"));
    kvt::write_file(www + "/l50.txt", list_text(50, "b"));
    kvt::write_file(www + "/site.html",
                    "<title>Site</title><p class=ad-top>x</p><img src=\"/own.gif\"><img src=\"http://cdn.other.test:" +
                        std::string("PORT") + "/far.gif\">");
    port_ = kvt::free_port();
    cut_port_ = kvt::free_port();
    // The page's third-party image names the port nginx got.
    std::string page;
    kvt::read_file(www + "/site.html", page);
    page.replace(page.find("PORT"), 4, std::to_string(port_));
    kvt::write_file(www + "/site.html", page);
    const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
                                        "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                                        43);
    kvt::write_file(www + "/own.gif", gif);
    kvt::write_file(www + "/far.gif", gif);
    nginx_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_nginx(
        *nginx_, *dir_,
        "types { text/plain txt; text/html html; image/gif gif; }\n"
        "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + www + "; access_log " + *dir_ +
            "/access.log;\n"
            " location = /site.html { add_header Set-Cookie \"a=1; Path=/\"; add_header Set-Cookie \"b=2; Path=/\"; }\n"
            " location ~ \\.gif$ { add_header Cache-Control \"max-age=3600\"; } } }\n",
        port_));
    cut_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*cut_, kvt::tmpdir("fltcut"), "cut.py", kCut, cut_port_));
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 www.shop.test cdn.other.test localhost\n");
    plat_mkdir("ENV:Korvane");
    const std::string n = "http://127.0.0.1:" + std::to_string(port_);
    kvt::write_file(kvt::root() + "/ENV/Korvane/services",
                    "filter_l_pl=" + n + "/l60.txt\nfilter_l_kad=" + n + "/l50.txt\nfilter_l_easy=http://127.0.0.1:" +
                        std::to_string(cut_port_) + "/cut.txt\nfilter_l_de=" + n + "/l60.txt?de\nfilter_l_en=" + n +
                        "/missing.txt\n");
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete nginx_;
    delete cut_;
    plat_fdelete(SVC_FILE);
    svc_reset();
  }
  void SetUp() override {
    kvt::root();
    kvt::run({"rm", "-rf", kvt::root() + "/Progdir/Filters"});
    plat_mkdir("PROGDIR:Filters");
    plug_reset();
    flt_free();
    flt_ready = 0;
    up::BrowserTest::SetUp();
  }
  void TearDown() override {
    up::BrowserTest::TearDown();
    kvh_clock_set_virtual(0);
    flt_free();
    plug_reset();
  }
  static int hits(const std::string& path) {
    std::string log;
    kvt::read_file(*dir_ + "/access.log", log);
    int n = 0;
    for (size_t at = 0; (at = log.find("\"GET " + path + " HTTP", at)) != std::string::npos; at++) n++;
    return n;
  }
  // nginx logs a request after answering it: waits until the count reaches want.
  static int hits_reach(const std::string& path, int want) {
    for (int i = 0; i < 1000 && hits(path) < want; i++) usleep(10000);
    return hits(path);
  }
  static std::string read(const std::string& name) {
    std::string s = "<none>";
    kvt::read_file(host_file(name), s);
    return s;
  }
  // A page load, which is when the lists are brought up to date.
  void load_page() { br_new_tab(&b_, "about:blank") ? br_close_tab(&b_, b_.tab_count - 1) : void(); }
  static std::string* dir_;
  static kvt::Proc* nginx_;
  static kvt::Proc* cut_;
  static int port_, cut_port_;
};
std::string* Filters::dir_ = nullptr;
kvt::Proc* Filters::nginx_ = nullptr;
kvt::Proc* Filters::cut_ = nullptr;
int Filters::port_ = 0;
int Filters::cut_port_ = 0;

TEST_F(Filters, OnlyAWholeListOfMoreThanFiftyRulesReplacesItsFile) {
  for (const char* f : {"easylistpolish.txt", "polskiefiltry.txt", "easylist.txt", "adservers-en.txt"})
    kvt::write_file(host_file(f), "||old.example.com^\n");
  EXPECT_EQ(flt_fetch(&b_, 0), 1);
  const std::string got = read("easylistpolish.txt");
  EXPECT_EQ(got.rfind("! Korvane: http://127.0.0.1:" + std::to_string(port_) + "/l60.txt (tylko reguly", 0), 0u);
  EXPECT_EQ(count_lines(got), 1 + 60);  // the header and the rules
  EXPECT_EQ(got.find('\r'), std::string::npos);
  EXPECT_EQ(got.find(" \n"), std::string::npos);
  EXPECT_EQ(got.find("xxxx"), std::string::npos);
  EXPECT_EQ(got.find("Adblock Plus"), std::string::npos);
  EXPECT_NE(got.find("\n||a59.example.com^\n"), std::string::npos);
  EXPECT_EQ(flt_fetch(&b_, 1), 0);  // 50 rules
  EXPECT_EQ(read("polskiefiltry.txt"), "||old.example.com^\n");
  EXPECT_EQ(flt_fetch(&b_, 2), 0);  // cut mid-body
  EXPECT_EQ(read("easylist.txt"), "||old.example.com^\n");
  EXPECT_EQ(flt_fetch(&b_, 4), 0);  // 404
  EXPECT_EQ(read("adservers-en.txt"), "||old.example.com^\n");
  EXPECT_EQ(flt_fetch(&b_, 5), 0);
  EXPECT_EQ(flt_fetch(&b_, -1), 0);
  EXPECT_FALSE(plat_exists("PROGDIR:Filters/lista.new"));
  bool said = false;
  for (const std::string& s : up::g_status) said |= s.find("easylistpolish.txt: 60") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(Filters, ListsSwitchedAndFetchedFromTheAddonPage) {
  Tab* t = br_new_tab(&b_, "about:addon?id=adblock");
  ASSERT_NE(t, nullptr);
  ASSERT_GE(br_follow_link(&b_, t, "about:set?plugin_adblock=1"), 1);
  // The add-on page shown next needs the tables: the list switched on by default came down for it.
  EXPECT_EQ(flt_ready, 1);
  EXPECT_TRUE(plat_exists("PROGDIR:Filters/easylistpolish.txt"));
  // Switching a list on downloads it at once; off deletes its file.
  ASSERT_GE(br_follow_link(&b_, t, "about:set?popt_adblock_l_de=1"), 1);
  EXPECT_EQ(hits_reach("/l60.txt?de", 1), 1);
  EXPECT_TRUE(plat_exists("PROGDIR:Filters/easylistgermany.txt"));
  EXPECT_EQ(flt_ready, 1);
  ASSERT_GE(br_follow_link(&b_, t, "about:set?popt_adblock_l_de=0"), 1);
  EXPECT_FALSE(plat_exists("PROGDIR:Filters/easylistgermany.txt"));
  const int before = hits("/l60.txt");
  ASSERT_GE(br_follow_link(&b_, t, "about:set?popt_adblock_get=0#listy"), 1);
  EXPECT_STREQ(t->url, "about:addon?id=adblock");
  EXPECT_EQ(hits_reach("/l60.txt", before + 1), before + 1);
  // The page's date is the file's, as date(1) reads the host file.
  struct stat st;
  ASSERT_EQ(stat(host_file("easylistpolish.txt").c_str(), &st), 0);
  std::string date;
  ASSERT_EQ(kvt::run({"date", "-d", "@" + std::to_string(st.st_mtime), "+%d.%m.%Y"}, &date), 0);
  date.pop_back();
  const pr::Page p = pr::html5(page("about:addon?id=adblock"));
  char shown[120];
  snprintf(shown, sizeof shown, TR("%ld KB, pobrana %s"), long((st.st_size + 1023) / 1024), date.c_str());
  EXPECT_TRUE(p.has_text(shown)) << shown;
  EXPECT_TRUE(p.has_text(TR("jeszcze nie pobrana")) || p.has_text(TR("wylaczona")));
  for (int i = 0; i < FLT_LISTS; i++)
    EXPECT_TRUE(p.has_link("about:set?popt_adblock_get=" + std::to_string(i) + "#listy")) << i;
  // The loaded rules: the built-in ones and the list's.
  int network = 0, hiding = 0;
  flt_counts(&network, &hiding);
  EXPECT_GE(network, 60);
  // Switched off, the tables go.
  ASSERT_GE(br_follow_link(&b_, t, "about:set?plugin_adblock=0"), 1);
  EXPECT_EQ(flt_loaded(), 0);
  EXPECT_TRUE(pr::html5(page("about:addon?id=adblock")).has_text(TR("Dodatek wylaczony - listy nie sa wczytane (0 KB RAM).")));
  EXPECT_EQ(flt_loaded(), 0);
}

TEST_F(Filters, AgesOnTheVirtualClock) {
  plug_find("adblock")->on = 1;
  plug_opt_set("adblock", "l_pl", 1);
  const int64_t day = 86400 * 50;  // ticks
  struct Case {
    int upd;           // 0 manual, 1 weekly, 2 monthly
    int64_t days;      // the clock moves on this much after the download
    bool again;
  } cases[] = {{1, 6, false}, {1, 8, true}, {2, 29, false}, {2, 31, true}, {0, 400, false}};
  for (const Case& c : cases) {
    // The clock starts again from the real time, which the new file is dated by.
    kvh_clock_set_virtual(0);
    kvh_clock_set_virtual(1);
    plat_fdelete("PROGDIR:Filters/easylistpolish.txt");
    plug_opt_set("adblock", "upd", c.upd);
    const int before = hits("/l60.txt");
    flt_ready = 0;
    load_page();  // the file is missing: downloaded whatever the interval
    ASSERT_EQ(hits_reach("/l60.txt", before + 1), before + 1) << c.upd;
    Delay(c.days * day);
    flt_ready = 0;
    up::g_status.clear();
    load_page();
    // Every download says so on the status line, before any request goes out.
    bool fetched = false;
    for (const std::string& st : up::g_status) fetched |= st.find("easylistpolish.txt") != std::string::npos;
    EXPECT_EQ(fetched, c.again) << c.upd << " " << c.days;
    if (c.again) EXPECT_EQ(hits_reach("/l60.txt", before + 2), before + 2) << c.upd << " " << c.days;
  }
}

TEST_F(Filters, HiddenElementsForTheSiteWithoutWww) {
  plug_find("adblock")->on = 1;
  Tab* t = br_new_tab(&b_, ("http://www.shop.test:" + std::to_string(port_) + "/site.html").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_STREQ(t->title, "Site");
  const struct {
    const char* sel;
    int ok;
  } cases[] = {{"p.ad-top", 1}, {"div{color:red}", 0}, {"a}b", 0}, {"a\nb", 0}, {"a\rb", 0}, {"a\x01", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(br_block_element(t, c.sel), c.ok) << c.sel;
  EXPECT_NE(read("custom.txt").find("\nshop.test##p.ad-top\n"), std::string::npos) << read("custom.txt");
  Tab* none = br_new_tab(&b_, "about:blank");
  EXPECT_EQ(br_block_element(none, "p.x"), 0);
  // The rule hides the element on the next load of the page.
  ASSERT_TRUE(br_navigate(&b_, t, t->url, 0));
  EXPECT_EQ(up::BrowserTest::text_of(t).find('x'), std::string::npos) << up::BrowserTest::text_of(t);
  // Listed on the add-on page, and removable from there.
  const pr::Page p = pr::html5(page("about:addon?id=adblock"));
  EXPECT_TRUE(p.has_text("shop.test##p.ad-top"));
  ASSERT_TRUE(p.has_link("about:set?popt_adblock_unhide=1#ukryte"));
  br_activate(&b_, 1);
  ASSERT_GE(br_follow_link(&b_, br_cur(&b_), "about:addon?id=adblock"), 1);
  ASSERT_GE(br_follow_link(&b_, br_cur(&b_), "about:set?popt_adblock_unhide=1#ukryte"), 1);
  EXPECT_EQ(read("custom.txt").find("p.ad-top"), std::string::npos);
  const struct {
    const char* url;
    const char* host;
  } hosts[] = {{"http://www.Shop.test/", "shop.test"}, {"https://WWW.a.b:8080/x", "a.b"}, {"http://www./", "www."},
               {"http://user:pw@www.h.test/p", "h.test"}, {"about:blank", ""}, {"ftp://f.test?q", "f.test"}};
  for (const auto& h : hosts) {
    char out[256];
    url_host(h.url, out);
    EXPECT_STREQ(out, h.host) << h.url;
  }
}

TEST_F(Filters, SiteCookiesAndCacheCleared) {
  cache_config("PROGDIR:Cache", 16u << 20, 1);
  const std::string url = "http://www.shop.test:" + std::to_string(port_) + "/site.html";
  Tab* t = br_new_tab(&b_, url.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_STREQ(t->title, "Site");
  for (PageImage* im = t->doc->images; im; im = im->next) br_img_fetch(&b_, t, im);
  char* data = nullptr;
  uint64_t len = 0;
  Zone* z = zone_create("t", 0);
  const std::string own = "http://www.shop.test:" + std::to_string(port_) + "/own.gif";
  const std::string far = "http://cdn.other.test:" + std::to_string(port_) + "/far.gif";
  ASSERT_EQ(cache_get(z, own.c_str(), &data, &len), 1);
  ASSERT_EQ(cache_get(z, far.c_str(), &data, &len), 1);
  EXPECT_EQ(br_site_cookies(t), 2);
  // A private tab of the same site removes nothing, from either jar.
  Tab* p = br_new_private_tab(&b_, url.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(br_site_clear_cookies(p), 0);
  EXPECT_EQ(br_site_cookies(t), 2);
  plat_fdelete("PROGDIR:User/Cookies.txt");
  EXPECT_EQ(br_site_clear_cookies(t), 2);
  EXPECT_EQ(br_site_cookies(t), 0);
  EXPECT_TRUE(plat_exists("PROGDIR:User/Cookies.txt"));
  // Nothing left to remove: the jar is not written again.
  plat_fdelete("PROGDIR:User/Cookies.txt");
  EXPECT_EQ(br_site_clear_cookies(t), 0);
  EXPECT_FALSE(plat_exists("PROGDIR:User/Cookies.txt"));

  EXPECT_GE(br_site_clear_cache(t), 1);
  while (cache_bg_pending()) cache_bg_step();
  EXPECT_EQ(cache_get(z, own.c_str(), &data, &len), 0);
  EXPECT_EQ(cache_get(z, far.c_str(), &data, &len), 0);
  zone_destroy(z);
  Tab* blank = br_new_tab(&b_, "about:blank");
  EXPECT_EQ(br_site_clear_cache(blank), 0);
  EXPECT_EQ(br_site_cookies(blank), 0);
}

}  // namespace
