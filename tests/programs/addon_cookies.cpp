// Cookies between a loopback server, the browser's jar and Brimlox: the test plays the browser, handing the page
// the cookie text scripts may see and storing the cookie lines the add-on gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "net/cookie.h"
#include "net/http.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// /page sets an HttpOnly session cookie and a plain one; /echo answers with the Cookie header it was sent.
const char* const kServer = R"PY(
import sys
from peerlib import read_request, serve_forever

PAGE = b'''<html><body><button id=b>b</button><script>
alert('load ' + document.cookie);
document.cookie = 'js=2; max-age=3600; path=/';
document.cookie = 'exp=3; path=/; expires=' + new Date(Date.now() + 7200e3).toUTCString();
document.cookie = 'seen=; max-age=0; path=/';
document.cookie = 'sid=stolen; path=/; HttpOnly';
document.cookie = 'ctl=a\\u0001b; path=/';
document.cookie = 'sid=over; path=/';
document.getElementById('b').onclick = function () { alert('click ' + document.cookie) };
</script></body></html>'''

def http(c):
    buf = b''
    while True:
        got = read_request(c, buf)
        if got is None:
            return
        head, raw, buf = got
        path = head.split(b' ')[1]
        if path == b'/page':
            body, extra = PAGE, b'Set-Cookie: sid=s3cr3t; Path=/; HttpOnly\r\nSet-Cookie: seen=1; Path=/\r\n'
        else:
            ck = [l[7:].strip() for l in head.split(b'\r\n') if l.lower().startswith(b'cookie:')]
            body, extra = (ck[0] if ck else b'-'), b''
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n' + extra +
                  b'Content-Length: ' + str(len(body)).encode() + b'\r\n\r\n' + body)

serve_forever(int(sys.argv[1]), http)
)PY";

// A newline ends a line and does not start another: "a\nb\n" gives a and b, and an empty text
// gives nothing. An empty line in the middle is kept, which is why store skips empty ones.
std::vector<std::string> split_lines(const char* t) {
  std::vector<std::string> r;
  for (const char* p = t; *p;) {
    const char* e = strchr(p, '\n');
    r.emplace_back(p, e ? size_t(e - p) : strlen(p));
    if (!e) break;
    p = e + 1;
  }
  return r;
}

// The server and the add-on run for the whole suite. The cookie jar belongs to the process and not
// to the zone, so SetUp clears it as well as making a new zone.
class AddonCookies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    port_ = kvt::free_port();
    py_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*py_, kvt::tmpdir("cookies-peer"), "cookies.py", kServer, port_));
    ASSERT_NE(kvt::addon_start(), nullptr);
  }
  static void TearDownTestSuite() {
    JsRequest* q = kvt::addon_request(JS_CMD_QUIT);
    {
      // The driver lives just long enough to send the quit request; it is gone before the request
      // is freed and the add-on is checked to have ended.
      kvt::AddonDriver d;
      d.send(q);
    }
    kvt::addon_free(q);
    EXPECT_TRUE(kvt::addon_gone());
    // The server keeps a connection open for further requests, so pooled connections are dropped
    // before its process object is deleted.
    http_pool_flush();
    delete py_;
  }
  void SetUp() override {
    zone_ = zone_create("strona", 0);
    cookie_clear();
  }
  void TearDown() override { zone_destroy(zone_); }

  // An empty string stands for a failed fetch or one without a body; the status is not looked at.
  // The body is copied out, so the result does not depend on the zone.
  std::string get(const std::string& path) {
    FetchResult fr;
    memset(&fr, 0, sizeof fr);
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    if (http_get(zone_, url.c_str(), &fr, 1 << 20, nullptr, nullptr) != 1 || !fr.body) return {};
    return std::string(fr.body, fr.length);
  }
  // What the browser hands the page before each request: the cookies scripts may see.
  std::string script_cookies() {
    char buf[4096];
    // Leaves a valid empty string should the call write nothing.
    buf[0] = 0;
    cookie_script_header("127.0.0.1", "/page", 0, buf, sizeof buf);
    return buf;
  }
  // The result's cookie lines go back to the jar as scripts' cookies.
  static void store(const JsResult& r) {
    // The lines enter the jar by the call for scripts, not as a server's Set-Cookie, so the limits
    // on what scripts may set apply to them.
    for (const std::string& l : split_lines(r.cookies))
      if (!l.empty()) cookie_script_set("127.0.0.1", "/page", 0, l.c_str());
  }

  static int port_;
  static kvt::Proc* py_;
  Zone* zone_ = nullptr;
};
int AddonCookies::port_;
kvt::Proc* AddonCookies::py_;

// Both sides are wrapped in separators so that just a whole pair matches: js=2 is found in "js=2;
// exp=3" but not in "js=20" or "xjs=2".
bool has(const std::string& list, const std::string& pair) {
  return ("; " + list + "; ").find("; " + pair + "; ") != std::string::npos;
}

TEST_F(AddonCookies, ScriptsSeeAndSetOnlyWhatPageScriptsMay) {
  // This fetch also fills the jar: the server's two Set-Cookie lines store sid as HttpOnly and
  // seen as a plain cookie.
  const std::string html = get("/page");
  ASSERT_FALSE(html.empty());
  const std::string first = script_cookies();
  EXPECT_EQ(first, "seen=1") << "the HttpOnly cookie stays with the browser";

  kvt::AddonDriver d;
  JsRequest* rq = kvt::addon_request(JS_CMD_RUN);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/page";
  // The request points into html, url and first, so these strings must stay alive and unchanged
  // until the send is over.
  rq->html = html.c_str();
  rq->html_len = html.size();
  rq->url = url.c_str();
  rq->config.cookies = first.c_str();
  rq->config.time_limit = 90000;
  ASSERT_TRUE(d.send(rq));
  ASSERT_EQ(rq->ok, 1);
  EXPECT_STREQ(rq->result.alerts, "load seen=1");
  const std::vector<std::string> lines = split_lines(rq->result.cookies);
  // The page assigns six cookies and four lines come back. The sid=stolen line names HttpOnly, and
  // the ctl value holds a control byte once JavaScript has read its escape; both are dropped.
  ASSERT_EQ(lines.size(), 4u) << rq->result.cookies;
  EXPECT_EQ(lines[0], "js=2; max-age=3600; path=/");
  // rfind with position 0 tests for a prefix. The page sets expires 7200 seconds ahead, so the
  // number after the prefix is near 7200, with ten seconds allowed either way for the run.
  EXPECT_EQ(lines[1].rfind("exp=3; path=/; max-age=", 0), 0u) << "expires goes as a lifetime from now";
  const int life = atoi(lines[1].c_str() + strlen("exp=3; path=/; max-age="));
  EXPECT_TRUE(life >= 7190 && life <= 7210) << life;
  // A deletion has to be passed on like any other line, or the jar would keep seen=1.
  EXPECT_EQ(lines[2], "seen=; max-age=0; path=/");
  // The add-on was given only seen=1, so it cannot know that an HttpOnly sid exists and lets
  // sid=over through. Refusing it is left to the jar, as the echo below shows.
  EXPECT_EQ(lines[3], "sid=over; path=/") << "neither the HttpOnly string nor the one with a control byte";
  store(rq->result);

  // The server echoes the Cookie header it got, so this shows the whole jar, including the
  // HttpOnly cookie that script_cookies leaves out.
  const std::string jar = get("/echo");
  EXPECT_TRUE(has(jar, "sid=s3cr3t")) << jar << ": a script never replaces an HttpOnly cookie";
  EXPECT_TRUE(has(jar, "js=2")) << jar;
  EXPECT_TRUE(has(jar, "exp=3")) << jar;
  // The returned max-age=0 line removed the cookie the server had set.
  EXPECT_FALSE(has(jar, "seen=1")) << jar;
  EXPECT_EQ(jar.find("ctl"), std::string::npos) << jar;

  // The next event sees the jar's text again, built the same way.
  const std::string now = script_cookies();
  // The session number is copied out because the request holding it is freed next, while the event
  // and the close still need it.
  const uint64_t session = rq->session;
  kvt::addon_free(rq);
  JsRequest* ev = kvt::addon_request(JS_CMD_EVENT);
  ev->session = session;
  ev->event_id = 0;
  ev->config.cookies = now.c_str();
  ev->config.time_limit = 30000;
  ASSERT_TRUE(d.send(ev));
  const std::string click = ev->result.alerts;
  // The alert shows that event 0 reached the button's handler, the one handler the page sets, in
  // the session the first run left open.
  EXPECT_EQ(click.rfind("click ", 0), 0u) << click;
  EXPECT_TRUE(has(click.substr(6), "js=2")) << click;
  EXPECT_TRUE(has(click.substr(6), "exp=3")) << click;
  // The page itself assigned sid=over during the run, yet the handler must not see it: the text
  // sent with the event replaces what the session held.
  EXPECT_EQ(click.find("sid"), std::string::npos) << click;
  EXPECT_EQ(click.find("seen"), std::string::npos) << click;
  kvt::addon_free(ev);
  JsRequest* close = kvt::addon_request(JS_CMD_CLOSE);
  close->session = session;
  d.send(close);
  kvt::addon_free(close);
}

}  // namespace
