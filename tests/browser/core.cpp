// The browser core against a loopback Python server: tabs, settings, navigation, installation and address input.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "base/governor.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/cookie.h"
#include "net/download.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"

// Declared by hand with C linkage, which has to match the definition for the program to link.
extern "C" void kvh_clock_set_virtual(int on);

namespace {

// The peer for this suite. It counts every request it reads, including those for /hits, before
// answering. /r/N refreshes to N+1 without end, so a stop has to come from the browser. /stall
// promises 5000 bytes, sends a few and then sleeps for an hour. Bodies carry a Content-Length
// except for the chunked one, so connections can be reused.
const char* k_peer = R"PY(
import sys, gzip, time
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port = int(sys.argv[1])
hits = [0]
PNG = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
                    '1f15c4890000000d49444154789c6360f8cfc000000301010018dd8db00000000049454e44ae426082')
def page(body, ctype='text/html; charset=utf-8', extra=b''):
    return b'HTTP/1.1 200 OK\r\nContent-Type: ' + ctype.encode() + b'\r\nContent-Length: ' + \
        str(len(body)).encode() + b'\r\n' + extra + b'\r\n' + body
def answer(path, c):
    if path == '/':
        return page(b'<html><head><title>Main</title><style>body{background:url(/bg.png)}</style><link rel=stylesheet href="/a.css">'
                    b'<link rel=stylesheet href="/b.css"></head><body><h1>First heading</h1>'
                    b'<p>Second paragraph <img src="/i.png" width=40 height=30> after image</p>'
                    b'<p id=sec>Third part</p><img src="/j.png" width=20 height=10></body></html>')
    if path == '/a.css': return page(b'h1{color:#ff0000}', 'text/css')
    if path == '/b.css': return page(b'p{color:#00ff00}', 'text/css')
    if path.endswith('.png'): return page(PNG, 'image/png')
    if path == '/redir': return b'HTTP/1.1 302 Found\r\nLocation: /p/landed\r\nContent-Length: 0\r\n\r\n'
    if path == '/attach':
        return page(b'file body', 'application/octet-stream', b'Content-Disposition: attachment; filename=x.bin\r\n')
    if path.startswith('/r/'):
        n = int(path[3:])
        return page(b'<meta http-equiv=refresh content="0; url=/r/%d"><p>level %d' % (n + 1, n))
    if path == '/cmd':
        return page(b'<meta http-equiv=refresh content="0; url=about:set?images=0"><p>refresher')
    if path == '/gzip':
        body = gzip.compress(b'<p>packed words here</p>')
        return page(body, 'text/html', b'Content-Encoding: gzip\r\n')
    if path == '/chunked':
        return (b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n'
                b'6\r\n<p>one\r\n6\r\n chunk\r\n0\r\n\r\n')
    if path == '/l2head':
        return page('<p>Zażółć</p>'.encode('iso-8859-2'), 'text/html; charset=iso-8859-2')
    if path == '/l2meta':
        return page(b'<meta charset="iso-8859-2">' + '<p>Zażółć</p>'.encode('iso-8859-2'), 'text/html')
    if path == '/bigp':
        return page(b'<p>start marker</p>' + b'<p>filler words</p>' * 60000 + b'<p>end marker</p>')
    if path == '/stall':
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<p>begun')
        time.sleep(3600)
    if path == '/mq':
        return page(b'<style>@media (max-width:500px){p{color:red}}</style><p>narrow or wide')
    if path == '/cookie':
        return page(b'<p>jar', 'text/html', b'Set-Cookie: k=v; Max-Age=3600\r\n')
    if path == '/linkfile':
        return page(b'<a href="file:///RAM:page.html">local</a>')
    if path == '/form':
        return page(b'<style>#c:checked + p{color:#ff0000}</style><form><input type=text name=t value=a>'
                    b'<input type=checkbox id="c"><p>styled by state</p></form>')
    if path == '/u8meta':
        return page(b'<meta charset="utf-8">' + '<p>Zażółć</p>'.encode('utf-8'), 'text/html')
    if path == '/hits': return page(str(hits[0]).encode(), 'text/plain')
    if path.startswith('/results'):
        return page(b'<html><body><p>raw service page</p><script>var ytInitialData = {};</script></body></html>')
    if path == '/feed':
        return page(b'<?xml version="1.0"?><rss version="2.0"><channel><title>Kanal testowy</title>'
                    b'<item><title>Wpis pierwszy</title><link>http://127.0.0.1/w1</link>'
                    b'<description>&lt;p&gt;tekst&lt;script&gt;evil()&lt;/script&gt;&lt;/p&gt;</description>'
                    b'</item></channel></rss>', 'application/rss+xml')
    if path.startswith('/p/'):
        return page(('<title>%s</title><p>page %s</p>' % (path, path)).encode())
    return b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            hits[0] += 1
            path = head.split(b' ')[1].decode()
            c.sendall(answer(path, c))
    except OSError:
        pass  # the browser stopped reading
serve_forever(port, handler)
)PY";

// The hooks are plain functions, so what they record goes into globals. SetUp clears both lists
// before each test.
std::vector<std::string> g_status;
std::vector<std::string> g_actions;
void rec_status(Browser*, const char* t) { g_status.push_back(t); }
void rec_action(Browser*, const char* t) { g_actions.push_back(t); }
// Every byte is 8 pixels wide whatever the style, so layouts do not depend on fonts: "First" takes
// 40 pixels.
int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// The server is shared by the suite, while each test gets its own Browser, initialised in SetUp
// and shut down in TearDown. Settings files and the feature registry live outside the Browser and
// are reset separately.
class Core : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    port_ = kvt::free_port();
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("peer"), "peer.py", k_peer, port_));
  }
  // Pooled connections lead to the peer, so they are dropped before its handle is deleted.
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    plat_fdelete("ENV:Korvane.prefs");
    plat_fdelete("ENVARC:Korvane.prefs");
    plug_reset();
    g_status.clear();
    g_actions.clear();
    ASSERT_EQ(br_init(&b_, 1), 1);
    b_.hooks.set_status = rec_status;
    b_.hooks.ui_action = rec_action;
    b_.metrics.view_w = 640;
    b_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) b_.metrics.line_h[i] = 16, b_.metrics.ascent[i] = 12;
    b_.metrics.mono_h = 16;
    b_.metrics.mono_ascent = 12;
  }
  void TearDown() override { br_shutdown(&b_); }
  static std::string u(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Joins the text pieces in layout order and skips images and form fields. A piece is taken by
  // its length, not up to a terminator. The space added after each piece also shows where the
  // layout split the text, which the coloured source test relies on.
  static std::string text_of(const Tab* t) {
    std::string s;
    for (int i = 0; i < t->layout.nfrags; i++) {
      const Frag& f = t->layout.frags[i];
      if (f.flags & (FR_IMAGE | FR_FIELD) || !f.text) continue;
      s.append(f.text, f.len);
      s += ' ';
    }
    return s;
  }
  // Asks the server for its request count. The answer includes this request, so two calls in a row
  // differ by one when nothing else was fetched; -1 means no body came. The number is taken out
  // before the zone given to the fetch is destroyed.
  int hits() {
    Zone* z = zone_create("hits", 0);
    FetchResult r{};
    http_get(z, u("/hits").c_str(), &r, 0, nullptr, nullptr);
    int n = r.body ? atoi(r.body) : -1;
    zone_destroy(z);
    return n;
  }
  static int port_;
  static kvt::Proc* server_;
  Browser b_;
};
int Core::port_;
kvt::Proc* Core::server_;

TEST_F(Core, MultiResourcePageInstallsDocumentAndLayout) {
  Tab* t = br_new_tab(&b_, u("/").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->doc, nullptr);
  EXPECT_STREQ(t->title, "Main");
  EXPECT_EQ(t->error_page, 0);
  ASSERT_GT(t->layout.nfrags, 0);
  const std::string text = text_of(t);
  // All four words must be found in reading order. A missing one in the middle fails as well,
  // because npos is the largest value and cannot be less than the next position.
  const size_t a = text.find("First"), b = text.find("Second"), c = text.find("after"), d = text.find("Third");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(d, std::string::npos) << text;
  EXPECT_TRUE(a < b && b < c && c < d) << text;
  // Both sheets came: the heading red, the paragraphs green.
  bool red = false, green = false;
  int images = 0;
  for (int i = 0; i < t->layout.nfrags; i++) {
    const Frag& f = t->layout.frags[i];
    if (f.flags & FR_IMAGE) {
      images++;
      EXPECT_GT(f.w, 0);
      continue;
    }
    if (!f.text) continue;
    // A piece carries an index into the document's table of text styles; the computed colour is
    // read from there.
    const uint64_t col = t->doc->ts[f.tsid].color;
    if (!strncmp(f.text, "First", 5)) red = col == 0xff0000;
    if (!strncmp(f.text, "Second", 6)) green = col == 0x00ff00;
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(green);
  // Two images are laid out, i.png and j.png, while the total also counts a picture that has no
  // place of its own in the layout.
  EXPECT_EQ(images, 2);
  EXPECT_EQ(t->images_total, 3);  // with the body's background
  ASSERT_EQ(t->back_count, 1);
  EXPECT_EQ(b_.load, 85);
  // rfind with position 0 tests just the beginning, as the rest of the message varies from run to
  // run.
  EXPECT_EQ(g_status.back().rfind("Done (", 0), 0u) << g_status.back();
}

TEST_F(Core, RedirectsGzipChunkedAndCharsets) {
  // After the redirect the tab must show the address it landed on, not the one asked for.
  Tab* t = br_new_tab(&b_, u("/redir").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t->url), u("/p/landed"));
  // The word with Polish letters is expected in Latin-2, whether it came as Latin-2 named by the
  // header or by a meta tag, or as UTF-8 named by a meta tag. The chunked reply sends "<p>one" and
  // " chunk" as two 6 byte chunks that must join without a break.
  struct {
    const char* path;
    const char* want;
  } cases[] = {{"/gzip", "packed"}, {"/chunked", "one chunk"}, {"/l2head", "Za\xbf\xf3\xb3\xe6"},
               {"/l2meta", "Za\xbf\xf3\xb3\xe6"}, {"/u8meta", "Za\xbf\xf3\xb3\xe6"},
               {"/p/utf8-by-header", "page"}};
  for (const auto& c : cases) {
    EXPECT_EQ(br_navigate(&b_, t, u(c.path).c_str(), 1), 1) << c.path;
    EXPECT_NE(text_of(t).find(c.want), std::string::npos) << c.path << ": " << text_of(t);
  }
  // A feed is shown as its own page, its item content inert.
  EXPECT_EQ(br_navigate(&b_, t, u("/feed").c_str(), 1), 1);
  // The item's description is escaped markup containing a script. Its paragraph text must appear,
  // the script's content must not.
  const std::string feed = text_of(t);
  EXPECT_NE(feed.find("Wpis pierwszy"), std::string::npos) << feed;
  EXPECT_NE(feed.find("tekst"), std::string::npos) << feed;
  EXPECT_EQ(feed.find("evil"), std::string::npos) << feed;
  EXPECT_NE(std::string(t->title).find("Kanal testowy"), std::string::npos) << t->title;
  // The video service's pages are the front end's own, written while the page streams.
  const char* yt = plug_yt_host;
  plug_yt_host = "127.0.0.1";
  SiteFeature* f = plug_find("youtube");
  ASSERT_NE(f, nullptr);
  const int32_t was_on = f->on;
  f->on = 1;
  EXPECT_EQ(br_navigate(&b_, t, u("/results?search_query=kot").c_str(), 1), 1);
  plug_yt_host = yt;
  f->on = was_on;
  const std::string front = text_of(t);
  // The reply holds empty data, so the front end reports that there are no videos, and the
  // paragraph sent by the server must not show through.
  EXPECT_EQ(front.find("raw service page"), std::string::npos) << front;
  EXPECT_NE(front.find(TR("Brak filmow na tej stronie.")), std::string::npos) << front;
  EXPECT_EQ(t->error_page, 0);
}

TEST_F(Core, FragmentMovesWithoutRequestAndBackForward) {
  Tab* t = br_new_tab(&b_, u("/").c_str());
  ASSERT_NE(t, nullptr);
  // If the count before is N, the second hits() must return N + 1. Any more would mean that the
  // jump to #sec fetched the page again.
  const int before = hits();
  EXPECT_EQ(br_navigate(&b_, t, u("/#sec").c_str(), 1), 1);
  EXPECT_EQ(hits(), before + 1);  // only the counter's own request
  EXPECT_GT(t->scroll_y, 0);
  // A jump inside the page still makes a back entry of its own.
  EXPECT_EQ(t->back_count, 2);
  // The first page, the jump and 40 more pages make 42 entries. The list holds 32, so the oldest
  // ten go: the first two and /p/0 to /p/7, leaving /p/8 in front.
  for (int i = 0; i < 40; i++) br_navigate(&b_, t, u("/p/" + std::to_string(i)).c_str(), 1);
  EXPECT_EQ(t->back_count, 32);
  EXPECT_EQ(std::string(t->back[0]), u("/p/8"));
  // At the newest entry there is nothing to go forward to. Going back moves the index and keeps
  // the count, which is why forward works afterwards.
  EXPECT_EQ(br_forward(&b_, t), 0);
  EXPECT_EQ(br_back(&b_, t), 1);
  EXPECT_EQ(std::string(t->url), u("/p/38"));
  EXPECT_EQ(br_back(&b_, t), 1);
  EXPECT_EQ(std::string(t->url), u("/p/37"));
  EXPECT_EQ(t->back_count, 32);
  EXPECT_EQ(br_forward(&b_, t), 1);
  EXPECT_EQ(std::string(t->url), u("/p/38"));
  // The index is set to the oldest entry by hand, to check that going back from there returns 0.
  t->back_index = 0;
  EXPECT_EQ(br_back(&b_, t), 0);
}

TEST_F(Core, AttachmentGoesToDownloadsAndKeepsPage) {
  Tab* t = br_new_tab(&b_, u("/p/keep").c_str());
  ASSERT_NE(t, nullptr);
  // The document pointer is remembered: if it is the same after the navigation, the page was
  // neither replaced nor loaded again.
  Document* d = t->doc;
  // A result of 2 means the reply became a download, as opposed to 1 for a page shown and 0 for a
  // failure.
  EXPECT_EQ(br_navigate(&b_, t, u("/attach").c_str(), 1), 2);
  EXPECT_EQ(t->doc, d);
  EXPECT_EQ(std::string(t->url), u("/p/keep"));
  ASSERT_EQ(b_.dl.dl_count, 1);
  EXPECT_STREQ(b_.dl.downloads[0]->name, "x.bin");
  // Opened in a new tab, the tab closes again.
  const int n = b_.tab_count;
  // A new tab whose address turns out to be a download has nothing to show, so the caller gets a
  // null pointer and the number of tabs is unchanged.
  EXPECT_EQ(br_new_tab(&b_, u("/attach").c_str()), nullptr);
  EXPECT_EQ(b_.tab_count, n);
  while (dl_running(&b_.dl)) dl_step(&b_.dl);
}

TEST_F(Core, RefreshChainStopsAtItsLimit) {
  Tab* t = br_new_tab(&b_, u("/r/0").c_str());
  ASSERT_NE(t, nullptr);
  // Five refreshes are followed, from /r/0 to /r/5. The page at /r/5 asks for /r/6 too, and that
  // request is ignored.
  EXPECT_EQ(std::string(t->url), u("/r/5"));
  // Each refresh replaces its page in the back list.
  EXPECT_EQ(t->back_count, 1);
}

TEST_F(Core, StalledServerTimesOutAndKeepsTheOldPage) {
  Tab* t = br_new_tab(&b_, u("/p/old").c_str());
  ASSERT_NE(t, nullptr);
  Document* d = t->doc;
  // With the virtual clock the wait need not take real time. The start is read after switching, so
  // both readings come from the same clock, and the real clock is back before the checks.
  kvh_clock_set_virtual(1);
  const int64_t t0 = plat_ms();
  EXPECT_EQ(br_navigate(&b_, t, u("/stall").c_str(), 1), 0);
  const int64_t waited = plat_ms() - t0;
  kvh_clock_set_virtual(0);
  // The load has to be given at least 30 seconds and must end within 5 seconds after the idle
  // limit. Giving up keeps the old document, its address and its back entry.
  EXPECT_GE(waited, 30000);
  EXPECT_LE(waited, int64_t(BR_LOAD_IDLE_S) * 1000 + 5000);
  EXPECT_EQ(t->doc, d);
  EXPECT_EQ(std::string(t->url), u("/p/old"));
  EXPECT_EQ(t->back_count, 1);
  // Drops pooled connections, so that nothing left from the stalled load is carried into the next
  // test.
  http_pool_flush();
}

// Asks for a stop as soon as a recorded status message mentions KB, which means that a load has
// reported received data.
int stop_after_data(Browser*) {
  for (const std::string& s : g_status)
    if (s.find(" KB") != std::string::npos) return 1;
  return 0;
}

TEST_F(Core, StopKeepsWhatArrived) {
  Tab* t = br_new_tab(&b_, u("/p/old").c_str());
  ASSERT_NE(t, nullptr);
  b_.hooks.poll_stop = stop_after_data;
  // The page is over a megabyte of filler between two markers. A stopped load still returns 1,
  // because what had arrived is shown: the first marker is there and the last is not.
  EXPECT_EQ(br_navigate(&b_, t, u("/bigp").c_str(), 1), 1);
  // Removed at once, since the recorded messages stay in the list and the hook would stop any
  // later load too.
  b_.hooks.poll_stop = nullptr;
  EXPECT_EQ(b_.stop, 1);
  const std::string text = text_of(t);
  EXPECT_NE(text.find("start marker"), std::string::npos);
  EXPECT_EQ(text.find("end marker"), std::string::npos);
  bool said = false;
  // The message may come in English or Polish, depending on the active language.
  for (const std::string& s : g_status) said |= s.find("Stopped") == 0 || s.find("Zatrzymano") == 0;
  EXPECT_TRUE(said);
}

// Runs a local nginx with a certificate from a test authority made for the occasion. The
// certificate files, configuration and document root share one temporary directory.
TEST_F(Core, HttpsPageWithTheTestCa) {
  const std::string d = kvt::tmpdir("tls");
  ASSERT_TRUE(kvt::localhost_tls(d, "Core Test CA"));
  mkdir((d + "/www").c_str(), 0755);
  kvt::write_file(d + "/www/index.html", "<title>Secure</title><p>over tls</p>");
  const int port = kvt::free_port();
  kvt::Proc nginx;
  // The text closes one brace more than it opens, because it is placed inside a block that
  // spawn_nginx has begun.
  ASSERT_TRUE(kvt::spawn_nginx(nginx, d,
                               "types { text/html html; }\nserver { listen 127.0.0.1:" + std::to_string(port) +
                                   " ssl; ssl_certificate " + d + "/srv.crt; ssl_certificate_key " + d +
                                   "/srv.key; root " + d + "/www; } }\n",
                               port));
  Tab* t = br_new_tab(&b_, ("https://localhost:" + std::to_string(port) + "/").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->error_page, 0) << text_of(t);
  EXPECT_STREQ(t->title, "Secure");
  EXPECT_NE(text_of(t).find("over tls"), std::string::npos);
  // nginx belongs to this test and goes at its end, so the pooled connection to it is dropped
  // while the server still exists.
  http_pool_flush();
}

// The first tab must be in the background when its zone is unloaded, so a second one is opened.
// The page is long, which keeps a scroll position of 500 within range after the reload.
TEST_F(Core, SleepingTabReloadsOnActivationWithoutBackEntry) {
  Tab* t = br_new_tab(&b_, u("/bigp").c_str());
  ASSERT_NE(t, nullptr);
  Tab* other = br_new_tab(&b_, "about:blank");
  ASSERT_NE(other, nullptr);
  t->scroll_y = 500;
  // Unloading the zone takes the document away and marks the tab as sleeping; the address, scroll
  // position and back list stay in the tab and are what the reload works from.
  zone_unload(t->page_zone);
  EXPECT_EQ(t->sleeping, 1);
  EXPECT_EQ(t->doc, nullptr);
  br_activate(&b_, 0);
  EXPECT_EQ(t->sleeping, 0);
  ASSERT_NE(t->doc, nullptr);
  EXPECT_EQ(t->scroll_y, 500);
  EXPECT_EQ(t->back_count, 1);
}

TEST_F(Core, WidthChangesReloadOnlyAcrossBreakPoints) {
  // The page has one condition, max-width 500px. Going from 640 to 600 stays on the same side of
  // it, so the document is kept; going to 400 crosses it and the page is loaded again, without a
  // new back entry.
  Tab* t = br_new_tab(&b_, u("/mq").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_GT(t->doc->n_breakpoints, 0u);
  Document* d = t->doc;
  b_.metrics.view_w = 600;
  EXPECT_EQ(br_check_viewport(&b_, t), 0);
  EXPECT_EQ(t->doc, d);
  b_.metrics.view_w = 400;
  EXPECT_EQ(br_check_viewport(&b_, t), 1);
  EXPECT_NE(t->doc, d);
  EXPECT_EQ(t->back_count, 1);
}

// Just the first tab visits the page that sets a cookie. cookie_private(1) selects the private jar
// for the calls after it, and each check switches back so that later code sees the normal one.
TEST_F(Core, PrivateTabsShareAJarThatGoesWithTheLast) {
  Tab* a = br_new_private_tab(&b_, u("/cookie").c_str());
  Tab* b = br_new_private_tab(&b_, u("/p/x").c_str());
  ASSERT_TRUE(a && b);
  cookie_private(1);
  EXPECT_EQ(cookie_count(), 1);
  cookie_private(0);
  EXPECT_EQ(cookie_count(), 0);  // the normal jar got nothing
  // Closing the tab that got the cookie is not enough to drop it: the jar stays as long as the
  // other private tab is open, and is empty after both are closed.
  br_close_tab(&b_, 0);
  cookie_private(1);
  EXPECT_EQ(cookie_count(), 1);
  cookie_private(0);
  br_close_tab(&b_, 0);
  cookie_private(1);
  EXPECT_EQ(cookie_count(), 0);
  cookie_private(0);
}

TEST_F(Core, GeneratedPagesEscapeAndLocalFilesNeedTheUser) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  // Nothing listens on a freshly found free port, so the load fails. The address carries tags,
  // quotes and an ampersand, which the error page must show as text and not treat as markup.
  const std::string dead = "http://127.0.0.1:" + std::to_string(kvt::free_port()) + "/<b>x</b>\"&'";
  EXPECT_EQ(br_navigate(&b_, t, dead.c_str(), 1), 0);
  EXPECT_EQ(t->error_page, 1);
  EXPECT_NE(text_of(t).find("<b>x</b>\"&'"), std::string::npos) << text_of(t);
  // The source as plain text, then coloured: a run per tag name and punctuation, the same characters.
  b_.src_hl = 0;
  // view-source stays part of the tab's address, and the page's tags appear as characters.
  EXPECT_EQ(br_navigate(&b_, t, ("view-source:" + u("/p/src")).c_str(), 1), 1);
  EXPECT_NE(text_of(t).find("<title>/p/src</title>"), std::string::npos) << text_of(t);
  EXPECT_STREQ(t->url, ("view-source:" + u("/p/src")).c_str());
  // Colouring splits the source into pieces, and text_of adds a space after each, so "<title>"
  // reads as "< title >". The characters themselves must not change.
  b_.src_hl = 1;
  EXPECT_EQ(br_navigate(&b_, t, ("view-source:" + u("/p/src")).c_str(), 1), 1);
  EXPECT_NE(text_of(t).find("< title > /p/src </ title >"), std::string::npos) << text_of(t);
  EXPECT_STREQ(t->url, ("view-source:" + u("/p/src")).c_str());
  PlatFile f = plat_fopen_w("RAM:page.html");
  ASSERT_NE(f, PlatFile(0));
  plat_fwrite(f, "<p>from the disk", 16);
  plat_fclose(f);
  // A web page's link to a file fails; the same address typed opens.
  EXPECT_EQ(br_navigate(&b_, t, u("/linkfile").c_str(), 1), 1);
  // The same file address goes three ways: a link on a web page and a plain br_navigate return 0,
  // while br_open_input, the route for typed addresses, opens it.
  EXPECT_EQ(br_follow_link(&b_, t, "file:///RAM:page.html"), 0);
  EXPECT_EQ(br_navigate(&b_, t, "file:///RAM:page.html", 1), 0);
  EXPECT_EQ(t->error_page, 1);
  EXPECT_EQ(br_open_input(&b_, t, "file:///RAM:page.html"), 1);
  EXPECT_NE(text_of(t).find("from the disk"), std::string::npos) << text_of(t);
}

TEST_F(Core, CheckedStateRerendersFromKeptSourceKeepingTypedText) {
  Tab* t = br_new_tab(&b_, u("/form").c_str());
  ASSERT_NE(t, nullptr);
  Document* d = t->doc;
  if (!d->fields) GTEST_SKIP() << "the HTML parser of this build makes no form fields yet";
  // The kept source and the parser's mark as they come with pages whose sheets test :checked.
  const char* src = "<style>#c:checked + p{color:#ff0000}</style><form><input type=text name=t value=a>"
                    "<input type=checkbox id=\"c\"><p>styled by state</p></form>";
  // The source copy is placed in the page's zone like the rest of the document, so it is released
  // with the page.
  d->src = zone_strdup(t->page_zone, src);
  d->src_len = strlen(src);
  d->checked_css = 1;
  // The fields form a list in document order, the text input first and the checkbox after it. The
  // value buffer holds cap bytes, which limits the typed text.
  FormField* text = d->fields;
  FormField* box = text->next;
  ASSERT_TRUE(box && box->type == FT_CHECKBOX);
  snprintf(text->value, size_t(text->cap), "typed");
  // A change in a text field cannot affect a :checked rule, so nothing is rendered again.
  EXPECT_EQ(br_cssh_changed(&b_, t, text), 0);
  // The caller sets the new state first and reports it afterwards; the rerender writes that state
  // into the kept source and parses it again.
  box->checked = 1;
  ASSERT_EQ(br_cssh_changed(&b_, t, box), 1);
  // The document has been replaced, so the pointers text and box belong to the old one and the
  // checks go through t->doc. The typed text must survive although the source still says value=a.
  ASSERT_NE(t->doc, d);
  EXPECT_NE(strstr(t->doc->src, "<input checked type=checkbox id=\"c\">"), nullptr) << t->doc->src;
  EXPECT_EQ(t->doc->fields->next->checked, 1);
  EXPECT_STREQ(t->doc->fields->value, "typed");
  EXPECT_GT(t->layout.nfrags, 0);
}

// The field is found by id, or by name and value for a radio button, and a field with none of
// these is left alone. Tag and attribute names match in any case, data-checked does not count as
// checked, and a label with the same id is passed over. Removing the attribute leaves the space
// before it.
TEST(SourceRewrite, CheckedAttribute) {
  struct {
    const char* src;
    const char* id;
    const char* name;
    const char* value;
    int type, checked;
    const char* want;
  } cases[] = {
      {"<INPUT type=checkbox id=\"a\">", "a", nullptr, nullptr, FT_CHECKBOX, 1,
       "<INPUT checked type=checkbox id=\"a\">"},
      {"<input id=\"a\" CHECKED>", "a", nullptr, nullptr, FT_CHECKBOX, 0, "<input id=\"a\" >"},
      {"<input id=\"a\" data-checked>", "a", nullptr, nullptr, FT_CHECKBOX, 1,
       "<input checked id=\"a\" data-checked>"},
      {"<label id=\"a\"><input id=\"a\">", "a", nullptr, nullptr, FT_CHECKBOX, 1,
       "<label id=\"a\"><input checked id=\"a\">"},
      {"<input type=radio name=\"r\" value=\"1\"><input type=radio name=\"r\" value=\"2\">", nullptr, "r", "2",
       FT_RADIO, 1, "<input type=radio name=\"r\" value=\"1\"><input checked type=radio name=\"r\" value=\"2\">"},
      {"<input type=checkbox>", nullptr, nullptr, nullptr, FT_CHECKBOX, 1, "<input type=checkbox>"},
  };
  for (const auto& c : cases) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s", c.src);
    uint64_t len = strlen(buf);
    FormField f{};
    f.id = c.id;
    f.name = c.name;
    char v[16];
    snprintf(v, sizeof v, "%s", c.value ? c.value : "");
    f.value = v;
    f.type = uint8_t(c.type);
    // The limit is one less than the buffer, which leaves room for the terminator. The length is
    // updated through the pointer and must agree with the string afterwards.
    src_set_checked(buf, &len, sizeof buf - 1, &f, c.checked);
    EXPECT_STREQ(buf, c.want) << c.src;
    EXPECT_EQ(len, strlen(buf));
  }
  // No room: nothing inserted.
  char tight[] = "<input id=\"a\">";
  uint64_t len = strlen(tight);
  FormField f{};
  f.id = "a";
  // " checked" needs 8 more bytes and the limit allows 2, so the text must stay whole instead of
  // receiving part of the word.
  src_set_checked(tight, &len, len + 2, &f, 1);
  EXPECT_STREQ(tight, "<input id=\"a\">");
}

TEST_F(Core, FailedLoadShowsErrorPageAndRecordsNothing) {
  Tab* t = br_new_tab(&b_, u("/p/ok").c_str());
  ASSERT_NE(t, nullptr);
  // The port has no listener. The error page takes the place of the document, but the back list
  // keeps its single entry, the page that did load.
  const std::string dead = "http://127.0.0.1:" + std::to_string(kvt::free_port()) + "/";
  EXPECT_EQ(br_navigate(&b_, t, dead.c_str(), 1), 0);
  EXPECT_EQ(t->error_page, 1);
  EXPECT_EQ(t->back_count, 1);
  EXPECT_NE(text_of(t).find("127.0.0.1"), std::string::npos) << text_of(t);
}

TEST_F(Core, CommandAddressesRunOnlyFromTrustedNavigation) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  // The setting has to be 1 at the start, or a command that slipped through and set it to 0 would
  // go unnoticed.
  ASSERT_EQ(b_.images, 1);
  // A plain (untrusted) navigation, a web page's refresh and a web page's link change nothing.
  EXPECT_EQ(br_navigate(&b_, t, "about:set?images=0", 1), 0);
  // The results of these loads are not checked; the setting afterwards tells whether a command
  // ran.
  br_navigate(&b_, t, u("/cmd").c_str(), 1);
  EXPECT_EQ(b_.images, 1);
  br_navigate(&b_, t, u("/p/x").c_str(), 1);
  br_follow_link(&b_, t, "about:set?images=0");
  br_follow_link(&b_, t, "about:downloads?clear=1");
  br_navigate(&b_, t, "data:text/html,<meta http-equiv=refresh content=\"0; url=about:set?images=0\">", 1);
  EXPECT_EQ(b_.images, 1);
  // Nor does a site feature's fallback address.
  plugins[1].on = 1;
  // Stands in for a feature that offers a command as its replacement address. The table is global,
  // so the function is taken out again right after the load.
  plugins[1].fallback = [](const char*, const char*, size_t, char* out, size_t n, char*, size_t) {
    snprintf(out, n, "about:set?images=0");
    return 1;
  };
  br_navigate(&b_, t, u("/p/fallback").c_str(), 1);
  plugins[1].fallback = nullptr;
  // One hit shows that the fallback was really used, so the unchanged setting below means its
  // address was refused and not that it went unasked.
  EXPECT_EQ(plugins[1].hits, 1u);
  EXPECT_EQ(b_.images, 1);
  EXPECT_FALSE(plat_exists("ENVARC:Korvane.prefs"));
  // Typed, it works, saves, and shows the settings page without a back-list entry.
  const int back = t->back_count;
  // The fragment after the value must not become part of it: "0#listy" still sets images to 0.
  EXPECT_EQ(br_open_input(&b_, t, "about:set?images=0#listy"), 1);
  EXPECT_EQ(b_.images, 0);
  EXPECT_STREQ(t->url, "about:preferences");
  EXPECT_EQ(t->back_count, back);
  EXPECT_TRUE(plat_exists("ENVARC:Korvane.prefs"));
  // A link on the browser's own page is trusted too.
  EXPECT_EQ(br_follow_link(&b_, t, "about:set?plugin_adblock=1"), 1);
  EXPECT_EQ(plug_on("adblock"), 1);
  EXPECT_STREQ(t->url, "about:addon?id=adblock");
}

TEST_F(Core, SettingsRoundTripWithClamps) {
  // Values out of range are mixed with valid ones, a line without an equals sign and a list of
  // three numbers for win. Each bad entry must be corrected or ignored without affecting the lines
  // after it.
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENVARC/Korvane.prefs",
                              "img_max=5\nprefetch=7\ndrag2=9\ncache_mb=-1\ntheme=4\nsb_btn=5\nicon_set=3\n"
                              "plugin_youtube=0\nplugin_dark=1\npopt_radio_vol=3\nwin=1,2,3\nua=korvane\n"
                              "screen_id=1f\nbogus\nhover2=0\n"));
  // The file is read during br_init, so the browser is shut down and started again. The feature
  // registry is global and is reset as well, or old states would hide what was read.
  br_shutdown(&b_);
  plug_reset();
  ASSERT_EQ(br_init(&b_, 0), 1);
  // Two kinds of correction show here: img_max goes from 5 up to 20 and drag2 from 9 down to 2,
  // while theme, sb_btn and icon_set fall back to 0.
  EXPECT_EQ(b_.img_max, 20);
  EXPECT_EQ(b_.prefetch, 1);
  EXPECT_EQ(b_.drag2, 2);
  EXPECT_EQ(b_.cache_mb, 16);
  EXPECT_EQ(b_.theme, 0);
  EXPECT_EQ(b_.sb_btn, 0);
  EXPECT_EQ(b_.icon_set, 0);
  // The old key plugin_youtube is ignored when read, so the feature stays on; its state is saved
  // as plugin_youtube2.
  EXPECT_EQ(plug_on("youtube"), 1);
  EXPECT_EQ(plug_on("dark"), 1);
  EXPECT_EQ(plug_opt("radio", "vol"), 3);
  EXPECT_EQ(b_.win_w, 0);
  EXPECT_EQ(b_.ua, 1);
  // The value is read as hexadecimal, without a prefix.
  EXPECT_EQ(b_.screen_id, 0x1fu);
  EXPECT_EQ(b_.hover2, 0);
  // Commands: 20 stays, -3 means no limit; plugin_youtube2=0 switches the feature off.
  apply_set(&b_, "img_max=20");
  EXPECT_EQ(b_.img_max, 20);
  apply_set(&b_, "img_max=-3");
  EXPECT_EQ(b_.img_max, 0);
  // Percent codes are decoded and the ampersand ends the value, so y=1 does not become part of the
  // path. The decoded TAB stays in memory but is written to the file as a space.
  apply_set(&b_, "dl_dir=Work:My%20Files%09x&y=1");
  EXPECT_STREQ(b_.dl.dl_dir, "Work:My Files\tx");
  apply_set(&b_, "plugin_youtube=0");
  std::string file;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/ENVARC/Korvane.prefs", file));
  EXPECT_NE(file.find("plugin_youtube2=0\n"), std::string::npos);
  EXPECT_NE(file.find("dl_dir=Work:My Files x\n"), std::string::npos);  // TAB cleaned from the line
  EXPECT_NE(file.find("popt_anubis_maxd=2\n"), std::string::npos);
  EXPECT_NE(file.find("js_sites=\n"), std::string::npos);
  EXPECT_NE(file.find("img_max=0\n"), std::string::npos);
  // No temporary file may be left after a finished save, and the copies in ENV and ENVARC must be
  // identical.
  EXPECT_FALSE(plat_exists("ENVARC:Korvane.prefs.tmp"));
  std::string env;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/ENV/Korvane.prefs", env));
  EXPECT_EQ(env, file);
  // Read back: the same file again.
  br_shutdown(&b_);
  plug_reset();
  ASSERT_EQ(br_init(&b_, 0), 1);
  EXPECT_EQ(plug_on("youtube"), 0);
  EXPECT_EQ(b_.img_max, 0);
  br_prefs_save(&b_);
  std::string again;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/ENVARC/Korvane.prefs", again));
  EXPECT_EQ(again, file);
}

TEST_F(Core, SafeModeAndUnreadableFilesAreNeverWritten) {
  // In this mode a setting can still be changed, but neither of the two files may appear.
  b_.safe_mode = 1;
  apply_set(&b_, "images=0");
  EXPECT_FALSE(plat_exists("ENVARC:Korvane.prefs"));
  EXPECT_FALSE(plat_exists("ENV:Korvane.prefs"));
  // A file too large to be read whole is kept as it is.
  const std::string big = "images=1\n" + std::string(70000, '#') + "\n";
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENVARC/Korvane.prefs", big));
  br_shutdown(&b_);
  ASSERT_EQ(br_init(&b_, 0), 1);
  apply_set(&b_, "images=0");
  std::string now;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/ENVARC/Korvane.prefs", now));
  EXPECT_EQ(now, big);
}

TEST_F(Core, PresetText) {
  char out[2048];
  ASSERT_EQ(br_preset_text(&b_, "aga", out, sizeof out), 1);
  const std::string s = out;
  for (const char* k : {"256 KB", "8 MB"}) EXPECT_NE(s.find(k), std::string::npos) << k;
  int marks = 0;
  // Stepping one past each match lets the search go on from the next character, so the same line
  // is not counted twice.
  for (size_t p = 0; (p = s.find("\n* ", p)) != std::string::npos; p++) marks++;
  EXPECT_EQ(marks, 6 + 1) << s;  // six changes and the closing note
  EXPECT_EQ(br_preset_text(&b_, "nope", out, sizeof out), 0);
  // A buffer of 32 bytes is too small for the text, and the call reports that with 0.
  EXPECT_EQ(br_preset_text(&b_, "aga", out, 32), 0);
}

TEST_F(Core, AddressInputTable) {
  // The search address carries the language as hl=en, so the language is fixed before the table is
  // run.
  ASSERT_EQ(lang_set("en"), 1);
  // Blanks at the ends are dropped, and a name starting with "ftp." gets that scheme. Text with a
  // space and no scheme becomes a search, with & sent as %26. An about: address passes unchanged,
  // spaces included, while bytes above 127 in an http address are percent-encoded. A volume path
  // such as Work:Docs is taken for a host.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"example.com", "https://example.com"},
      {"  ftp.funet.fi", "ftp://ftp.funet.fi"},
      {"localhost:8080/x", "https://localhost:8080/x"},
      {"rock&roll radio", "https://www.google.com/search?gbv=1&hl=en&q=rock%26roll+radio"},
      {"two words", "https://www.google.com/search?gbv=1&hl=en&q=two+words"},
      {"about:set?x y", "about:set?x y"},
      {"http://h/\xe9t\xe9", "http://h/%E9t%E9"},
      {"Work:Docs/page.html", "https://Work:Docs/page.html"},
      {"file:///tmp/a.html", "file:///tmp/a.html"},
  };
  for (const auto& c : cases) {
    char out[BR_URL];
    ASSERT_EQ(br_input_url(&b_, c.in, out, sizeof out), 1) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
  }
  char out[BR_URL];
  EXPECT_EQ(br_input_url(&b_, "   ", out, sizeof out), 0);
  b_.search = 1;
  ASSERT_EQ(br_input_url(&b_, "two words", out, sizeof out), 1);
  EXPECT_STREQ(out, "https://duckduckgo.com/lite/?q=two+words");
  // An address whose encoding does not fit fails instead of going out unencoded.
  std::string longer = "http://h/" + std::string(600, '\xe9');
  EXPECT_EQ(br_input_url(&b_, longer.c_str(), out, sizeof out), 0);
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  // An address too long for the tab is refused whole, and the tab keeps the one it had.
  EXPECT_EQ(br_navigate(&b_, t, ("about:" + std::string(2000, 'x')).c_str(), 1), 0);
  EXPECT_STREQ(t->url, "about:blank");
}

TEST_F(Core, LinkResolutionAndPercentCoding) {
  Tab* t = br_new_tab(&b_, "data:text/html,<base href=\"http://base.example/dir/\"><p>x");
  ASSERT_NE(t, nullptr);
  // The page address is set by hand, so that it differs from the base address in the document
  // without another load.
  snprintf(t->url, sizeof t->url, "http://page.example/a/b.html");
  char out[BR_URL];
  ASSERT_EQ(br_resolve(t, "c.html#frag", out, sizeof out), 1);
  EXPECT_STREQ(out, "http://base.example/dir/c.html#frag");
  // Without a base address, links resolve against the page: from /a/b.html, "../c.html" gives
  // /c.html.
  t->doc->base_url[0] = 0;
  ASSERT_EQ(br_resolve(t, "../c.html", out, sizeof out), 1);
  EXPECT_STREQ(out, "http://page.example/c.html");
  ASSERT_EQ(br_resolve(t, "about:home", out, sizeof out), 1);
  EXPECT_STREQ(out, "about:home");
  EXPECT_EQ(br_resolve(t, "javascript:void(0)", out, sizeof out), 0);
  // Decoding happens in place, so the text is a writable array. %41 becomes A, while %zz is not
  // hexadecimal and the final %4 is cut short, so both stay as they are.
  char p[] = "a%41%zz%4";
  pct_decode(p);
  EXPECT_STREQ(p, "aA%zz%4");
}

TEST_F(Core, TabTableRules) {
  // Eight tabs fill the table. The ninth is refused with a message that names the limit, and the
  // count stays at 8.
  for (int i = 0; i < 8; i++) ASSERT_NE(br_new_tab(&b_, "about:blank"), nullptr);
  EXPECT_EQ(br_new_tab(&b_, "about:blank"), nullptr);
  EXPECT_NE(g_status.back().find("8"), std::string::npos);
  EXPECT_EQ(b_.tab_count, 8);
  Tab* t1 = b_.tabs[1];
  // With tab 2 current, closing tab 0 shifts the others down by one, so the current index must
  // become 1 to mean the same tab.
  br_activate(&b_, 2);
  br_close_tab(&b_, 0);  // before the current one: the same tab stays current
  EXPECT_EQ(b_.tabs[b_.current], b_.tabs[1]);
  EXPECT_EQ(b_.tabs[0], t1);
  // When the current tab is the last in the row, closing it makes the new last one current.
  br_activate(&b_, b_.tab_count - 1);
  br_close_tab(&b_, b_.tab_count - 1);
  EXPECT_EQ(b_.current, b_.tab_count - 1);
  br_activate(&b_, 0);
  // Moving the current tab takes the index along, from 0 to 2. In the second move the current tab
  // is 1, and the tab put in front of it pushes it to 2.
  br_tab_move(&b_, 0, 2);
  EXPECT_EQ(b_.current, 2);
  br_activate(&b_, 1);
  br_tab_move(&b_, 2, 0);
  EXPECT_EQ(b_.current, 2);
  while (b_.tab_count) br_close_tab(&b_, 0);
  // With no tabs left the index is -1, so code that uses it on the table has to check it first.
  EXPECT_EQ(b_.current, -1);
}

TEST_F(Core, BackListRecordsOnceAndDropsOldest) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  // Pushing the same address twice in a row records it once, which makes two entries with
  // about:blank. The 40 that follow make 42, and the ten oldest go: about:blank, x and u0 to u7.
  hist_push(&b_, t, "x");
  hist_push(&b_, t, "x");
  EXPECT_EQ(t->back_count, 2);
  for (int i = 0; i < 40; i++) hist_push(&b_, t, ("u" + std::to_string(i)).c_str());
  EXPECT_EQ(t->back_count, 32);
  EXPECT_STREQ(t->back[31], "u39");
  EXPECT_STREQ(t->back[0], "u8");
}

TEST_F(Core, RegistryDispatchAndQueries) {
  // Unknown feature and option names answer 0 and do not fail in any other way.
  EXPECT_EQ(plug_on("nope"), 0);
  EXPECT_EQ(plug_opt("nope", "x"), 0);
  EXPECT_EQ(plug_opt_set("radio", "nope", 1), 0);
  EXPECT_EQ(plug_opt("video", "picture"), 2);
  char thumb[200], link[200];
  // The video id is the 11 characters after /embed/; the query behind it is dropped. The three
  // characters in the later call do not make an id, so that address is refused.
  EXPECT_EQ(plug_embed("https://www.youtube.com/embed/abcdefghijk?x", thumb, sizeof thumb, link, sizeof link), 1);
  EXPECT_STREQ(link, "https://www.youtube.com/watch?v=abcdefghijk");
  EXPECT_STREQ(thumb, "https://i.ytimg.com/vi/abcdefghijk/mqdefault.jpg");
  EXPECT_EQ(plug_embed("https://www.youtube.com/embed/abc", thumb, sizeof thumb, link, sizeof link), 0);
  EXPECT_EQ(plug_yt_page("https://www.youtube.com/watch?v=x"), 1);
  EXPECT_EQ(plug_yt_page("https://www.youtube.com/feed"), 0);
  char label[200], url[1600];
  EXPECT_EQ(plug_video_link("http://p/", "", 0, "http://v/a b.mp4", 1, label, sizeof label, url, sizeof url), 1);
  // The space in the video's address is encoded as %20, so the u parameter stays one unbroken
  // value.
  EXPECT_STREQ(url, "about:video?a=play&q=240&u=http://v/a%20b.mp4");
  // Static because the lambdas below are stored as plain function pointers and so cannot capture a
  // local variable.
  static int calls = 0;
  plugins[1].rewrite = [](const char*, char* out, size_t n) { calls++; snprintf(out, n, "g"); return 1; };
  plugins[4].rewrite = [](const char*, char* out, size_t n) { calls++; snprintf(out, n, "c"); return 1; };
  char o[16];
  EXPECT_EQ(plug_rewrite("http://x/", o, sizeof o), 0);  // both off
  plugins[1].on = plugins[4].on = 1;
  // Features are asked in table order and the first that rewrites the address ends the search: one
  // call, the answer of entry 1, and a hit counted for that entry alone.
  EXPECT_EQ(plug_rewrite("http://x/", o, sizeof o), 1);
  EXPECT_STREQ(o, "g");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(plugins[1].hits, 1u);
  EXPECT_EQ(plugins[4].hits, 0u);
  plugins[1].rewrite = plugins[4].rewrite = nullptr;
  // snprintf returns the length it wanted to write, 10 here, even when the buffer is smaller.
  plugins[4].css = [](const char*, char* out, size_t n) { return snprintf(out, n, "%s", "0123456789"); };
  char small[8];
  // Eight bytes cannot hold ten characters and a terminator. The result is 0, so a sheet cut off
  // in the middle is not passed on.
  EXPECT_EQ(plug_css("http://x/", small, sizeof small), 0);
  char big[64];
  EXPECT_EQ(plug_css("http://x/", big, sizeof big), 10);
  plugins[4].css = nullptr;
}

}  // namespace
