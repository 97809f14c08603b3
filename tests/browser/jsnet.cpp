// The script add-on's network service against loopback servers on two ports (two origins) and a WebSocket echo:
// plain fetches and their cache entries, header and method rules, what another origin sees and lets the page see,
// asynchronous requests, sockets and the page queries.
#include <gtest/gtest.h>

#include <proto/exec.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/areq.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/ws.h"
#include "support/areq_lines.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Every request head goes to the log file named by argv[2]; argv[3] is the other server's port.
const char* k_peer = R"PY(
import sys, urllib.parse
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port, logp, other = int(sys.argv[1]), sys.argv[2], sys.argv[3]
hits = {}
def page(body, ctype='text/plain', extra=b'', status=b'200 OK'):
    return (b'HTTP/1.1 ' + status + b'\r\nContent-Type: ' + ctype.encode() + b'\r\nContent-Length: ' +
            str(len(body)).encode() + b'\r\n' + extra + b'\r\n', body)
def answer(method, path, head, raw):
    hits[path] = hits.get(path, 0) + 1
    n = str(hits[path]).encode()
    if path == '/head': return page(head)
    if path == '/max': return page(b'fresh ' + n, 'application/json', b'Cache-Control: max-age=3600\r\n')
    if path == '/nostore': return page(b'ns ' + n, extra=b'Cache-Control: no-store, max-age=3600\r\n')
    if path.startswith('/cors'):
        q = path.split('?o=', 1)
        extra = b'Access-Control-Allow-Origin: ' + q[1].encode() + b'\r\n' if len(q) > 1 else b''
        return page(b'secret ' + n, extra=extra)
    if path == '/setck':
        return page(b'ok', extra=b'Set-Cookie: plain=1; Path=/\r\nSet-Cookie: hidden=2; Path=/; HttpOnly\r\n')
    if path.startswith('/typed?t='): return page(b'ran(' + n + b')', urllib.parse.unquote(path[9:]))
    if path == '/body': return page(raw.split(b'\r\n\r\n', 1)[1])
    if path == '/big': return page(b'x' * 9000000)
    if path == '/away':
        return (b'HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:' + other.encode() +
                b'/cors\r\nContent-Length: 0\r\n\r\n', b'')
    return page(b'', status=b'404 Not Found')
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            with open(logp, 'ab') as f: f.write(head + b'\n\n')
            parts = head.split(b' ')
            h, body = answer(parts[0].decode(), parts[1].decode(), head, raw)
            c.sendall(h + (b'' if parts[0] == b'HEAD' else body))
    except OSError:
        pass
serve_forever(port, handler)
)PY";

// The /origin path reports the handshake's Origin header, or "-" without one, then holds the
// connection open for five seconds. Any other path echoes each message as it came: the library
// gives str for text and bytes for binary, so the frame type survives the round trip.
const char* k_ws = R"PY(
import asyncio, sys, websockets
async def handler(ws, path):
    if path == '/origin':
        await ws.send(ws.request_headers.get('Origin', '-'))
        await asyncio.sleep(5)
    else:
        async for m in ws:
            await ws.send(m)
async def main():
    async with websockets.serve(handler, '127.0.0.1', int(sys.argv[1]), max_size=None):
        await asyncio.Future()
asyncio.run(main())
)PY";

// Each byte is 8 wide whatever the font, so layout does not depend on installed fonts; a 640 wide
// view takes 80 bytes a line.
int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

struct Reply {
  int ok = 0, status = 0;
  std::string ctype, body;
};

// The three peers live for the whole suite, so their hit counts and logs run on from test to test;
// the browser, tab, cache and cookie jar start afresh for each test. Expected counts are therefore
// relative to one read earlier in the same test.
class JsNet : public ::testing::Test {
 protected:
  // All ports are picked before anything is spawned, because each HTTP peer is told the other's
  // port for its redirect.
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    dir_ = kvt::tmpdir("jsnet");
    a_ = kvt::free_port();
    b_port_ = kvt::free_port();
    ws_port_ = kvt::free_port();
    pa_ = new kvt::Proc;
    pb_ = new kvt::Proc;
    pw_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*pa_, dir_, "a.py", k_peer, a_, {dir_ + "/a.log", std::to_string(b_port_)}));
    ASSERT_TRUE(kvt::spawn_script(*pb_, dir_, "b.py", k_peer, b_port_, {dir_ + "/b.log", std::to_string(a_)}));
    ASSERT_TRUE(kvt::spawn_script(*pw_, dir_, "ws.py", k_ws, ws_port_));
  }
  // Pooled connections are dropped first, while their servers still exist.
  static void TearDownTestSuite() {
    http_pool_flush();
    delete pa_;
    delete pb_;
    delete pw_;
  }
  // The tab is never loaded from a server: writing its URL is enough to make it a page of the
  // first origin. From then on a() addresses are same-origin and b() addresses are another
  // origin's.
  void SetUp() override {
    plug_reset();
    ASSERT_EQ(br_init(&b_, 1), 1);
    b_.metrics.view_w = 640;
    b_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) b_.metrics.line_h[i] = 16, b_.metrics.ascent[i] = 12;
    cache_config("PROGDIR:Cache", 64u << 20, 1);
    cache_clear();
    cookie_enable(1);
    cookie_clear();
    tab_ = br_new_tab(&b_, "about:blank");
    ASSERT_NE(tab_, nullptr);
    snprintf(tab_->url, sizeof tab_->url, "%s", a("/page").c_str());
    // br_js_net is handed a Browser but no tab, so the tab the requests belong to is named here.
    b_.script_owner = tab_->id;
    b_.fast_cpu = 0;
  }
  // Sockets and background requests are filed under the tab's id, so they are closed while tab_
  // can still be read, before br_shutdown. radio_host is global and is emptied so that PageQueries
  // leaves nothing to a later test.
  void TearDown() override {
    ws_close_owner(tab_->id);
    areq_close_owner(tab_->id);
    radio_host[0] = 0;
    br_shutdown(&b_);
  }
  static std::string a(const std::string& p) { return "http://127.0.0.1:" + std::to_string(a_) + p; }
  static std::string b(const std::string& p) { return "http://127.0.0.1:" + std::to_string(b_port_) + p; }
  // Returns everything logged since the suite began, not just this test's requests. The peer
  // writes and closes the log before it answers, so a request whose reply has arrived is already
  // in it.
  static std::string log_of(const char* name) {
    std::string s;
    kvt::read_file(dir_ + "/" + name, s);
    return s;
  }
  // The end line of background request id, polled for until it comes (empty when it never does).
  std::vector<kvt::AreqLine> finished(int id) {
    // Lines of other requests that turn up in the same poll are dropped, so wait for one request
    // at a time. Every end line of the final poll is kept, which lets callers check that there was
    // exactly one.
    std::vector<kvt::AreqLine> done;
    for (int i = 0; i < 200 && done.empty(); i++) {
      net("AX-WAIT", std::to_string(id));
      for (const kvt::AreqLine& l : kvt::areq_lines(net("AX-POLL", "").body))
        if (!l.progress && l.id == id) done.push_back(l);
    }
    return done;
  }
  // A null body is passed as a null pointer, while "" is passed as a real pointer with length 0.
  // The length comes from strlen, so a body cannot hold a zero byte. Setting none passes a null
  // Browser and wins over br.
  Reply net(const std::string& method, const std::string& url, const char* body = nullptr, const char* hdrs = "",
            Browser* br = nullptr, bool none = false) {
    Reply r;
    char ct[128] = "";
    char* out = nullptr;
    uint64_t n = 0;
    r.ok = br_js_net(none ? nullptr : br ? br : &b_, method.c_str(), url.c_str(), body, body ? strlen(body) : 0,
                     hdrs, &r.status, ct, sizeof ct, &out, &n);
    r.ctype = ct;
    // The answer buffer belongs to the caller and goes back with FreeVec. It has a zero byte after
    // its n bytes, checked here; the copy goes by n, so zero bytes inside the answer are kept.
    if (out) {
      EXPECT_EQ(out[n], 0);
      r.body.assign(out, n);
      FreeVec(out);
    }
    return r;
  }

  static inline std::string dir_;
  // a_ is the port of the page's own origin and b_port_ that of the other one; b_ below is the
  // Browser, not a port.
  static inline int a_ = 0, b_port_ = 0, ws_port_ = 0;
  static inline kvt::Proc *pa_ = nullptr, *pb_ = nullptr, *pw_ = nullptr;
  Browser b_{};
  Tab* tab_ = nullptr;
};

TEST_F(JsNet, HeaderLinesAndMethods) {
  // The /head path sends the request head back as the body, so the checks read what really reached
  // the server. The last line is in lower case and has no newline, so names must match in any case
  // and the final line must count too.
  const char* hostile =
      "Cookie: x=1\nHost: evil\nContent-Type: text/foo\nX-Test: 1\nSec-Fetch: a\nProxy-Authorization: b\n"
      "Transfer-Encoding: chunked\nOrigin: http://evil\nReferer: http://evil/\nConnection: close\nUpgrade: h2c\n"
      "content-length: 99";
  Reply get = net("GET", a("/head"), nullptr, hostile);
  ASSERT_EQ(get.ok, 1);
  EXPECT_EQ(get.status, 200);
  EXPECT_NE(get.body.find("X-Test: 1"), std::string::npos) << get.body;
  // Some of these headers are also sent by the client itself, so values are looked for instead of
  // names: "evil" covers Host, Origin and Referer at once, and "ength: 99" matches either spelling
  // of Content-Length.
  for (const char* gone : {"x=1", "evil", "text/foo", "Sec-Fetch", "Proxy-Authorization", "chunked", "Upgrade: h2c",
                           "ength: 99", "Connection: close"})
    EXPECT_EQ(get.body.find(gone), std::string::npos) << gone << "\n" << get.body;
  // The same Content-Type line that is dropped from a GET without a body is kept when there is a
  // body to describe.
  Reply post = net("POST", a("/head"), "a=1", "Content-Type: text/foo");
  EXPECT_NE(post.body.find("Content-Type: text/foo"), std::string::npos) << post.body;
  EXPECT_EQ(net("POST", a("/body"), "a=1&b=2").body, "a=1&b=2");

  struct Case {
    const char* method;
    int ok;
    const char* line;  // the request line's start the server saw
  } cases[] = {
      {"PUT", 1, "PUT /head "},   {"DELETE", 1, "DELETE /head "}, {"CONNECT", 0, nullptr},
      {"TRACE", 0, nullptr},      {"track", 0, nullptr},          {"GE T", 0, nullptr},
      {"", 0, nullptr},           {"G\r\nX", 0, nullptr},
  };
  // The refused methods include one in lower case, an empty one, and two whose space or line break
  // would split the request line. rfind with position 0 is a "starts with" test.
  for (const Case& c : cases) {
    Reply r = net(c.method, a("/head"), "");
    EXPECT_EQ(r.ok, c.ok) << c.method;
    if (c.line) {
      EXPECT_EQ(r.body.rfind(c.line, 0), 0u) << c.method << ": " << r.body;
    }
  }
  // The peer announces a Content-Length here but sends no body, so the client must not wait for
  // one. This request also raises the count for /max.
  Reply head = net("HEAD", a("/max"));
  EXPECT_EQ(head.ok, 1);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // Only web addresses, and a body cut at the limit is no answer.
  EXPECT_EQ(net("GET", "file:///etc/passwd").ok, 0);
  EXPECT_EQ(net("GET", "ftp://127.0.0.1/x").ok, 0);
  EXPECT_EQ(net("GET", a("/big")).ok, 0);
}

TEST_F(JsNet, CacheEntriesKeepTypeAndSkipCredentials) {
  // The server counts its requests per path: a number that stays is an answer from the entry.
  auto count = [](const Reply& r) { return atoi(r.body.c_str() + r.body.find(' ') + 1); };
  Reply first = net("GET", a("/max"));
  ASSERT_EQ(first.body.rfind("fresh ", 0), 0u);
  // The count is read, not assumed to be 1, since other tests ask for /max as well. In the steps
  // below the server's number goes n, n (from the entry), n + 1 with Authorization, n from the
  // entry again, then n + 2 and n + 3 once cookies are sent.
  const int n = count(first);
  EXPECT_EQ(first.ctype, "application/json");
  Reply again = net("GET", a("/max"));
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.ctype, "application/json");
  EXPECT_EQ(again.status, 200);
  // Authorization: neither looked up nor stored.
  EXPECT_EQ(count(net("GET", a("/max"), nullptr, "Authorization: Basic eDp5")), n + 1);
  // Still the old number, so the authorized answer did not replace the entry either.
  EXPECT_EQ(net("GET", a("/max")).body, first.body);
  // no-store wins although the same header also gives a max-age of 3600.
  const int ns = count(net("GET", a("/nostore")));
  EXPECT_EQ(count(net("GET", a("/nostore"))), ns + 1);
  // Answers the jar's cookies went with may be personal: never kept.
  cache_clear();
  // This fills the jar, so both requests for /max below carry cookies. The cache was cleared
  // first, as the entry from above could otherwise have answered them.
  ASSERT_EQ(net("GET", a("/setck")).ok, 1);
  EXPECT_EQ(count(net("GET", a("/max"))), n + 2);
  EXPECT_EQ(count(net("GET", a("/max"))), n + 3);
}

TEST_F(JsNet, AnotherOriginGetsNoCookiesAndShowsOnlyWhatItAllows) {
  // Cookies go by host and not by port, and both servers are 127.0.0.1. The jar's cookies would
  // thus match the second server too, and their absence from its log comes from the origin rule
  // alone.
  ASSERT_EQ(net("GET", a("/setck")).ok, 1);
  Reply own = net("GET", a("/head"));
  EXPECT_NE(own.body.find("plain=1"), std::string::npos) << own.body;  // the page's own origin: the jar's cookies
  const std::string origin = "http://127.0.0.1:" + std::to_string(a_);
  struct Case {
    std::string url;
    int ok;
  } cases[] = {
      {b("/cors"), 0},
      {b("/cors?o=*"), 1},
      {b("/cors?o=" + origin), 1},
      {b("/cors?o=http://127.0.0.1:1"), 0},
      {a("/away"), 0},  // a redirect to the other origin, which allows nothing
  };
  // The server answers every /cors request with 200 and a "secret" body, so a refusal here is the
  // client's decision. It must also withhold the body.
  for (const Case& c : cases) {
    Reply r = net("GET", c.url);
    EXPECT_EQ(r.ok, c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(r.body.rfind("secret ", 0), 0u) << c.url;
    } else {
      EXPECT_EQ(r.body, "") << c.url;
    }
  }
  // Each answer comes from the server asked, also after another origin's.
  net("GET", b("/cors?o=*"));
  net("GET", b("/cors"));
  // Both servers share an address and differ only in port, so a kept connection matched by address
  // alone would show the wrong Host line here.
  EXPECT_NE(net("GET", a("/head")).body.find("Host: 127.0.0.1:" + std::to_string(a_) + "\r\n"), std::string::npos);
  // A method or header another origin was not asked about stays home.
  EXPECT_EQ(net("PUT", b("/cors?o=*"), "x").ok, 0);
  EXPECT_EQ(net("GET", b("/head"), nullptr, "X-Secret: 1\nAuthorization: Basic eDp5").ok, 0);
  const std::string blog = log_of("b.log");
  EXPECT_EQ(blog.find("X-Secret"), std::string::npos);
  EXPECT_EQ(blog.find("Authorization"), std::string::npos);

  // The asynchronous requests keep the same rules.
  for (const std::string& u : {b("/cors?o=*"), b("/cors")}) {
    // For AX-START the method is the first line of the header text and any headers follow it. The
    // body of the reply is the request's id, or text starting with a minus sign when it is
    // refused.
    Reply st = net("AX-START", u, nullptr, "GET\n");
    ASSERT_EQ(st.ok, 1);
    const int id = atoi(st.body.c_str());
    ASSERT_GT(id, 0) << st.body;
    const std::vector<kvt::AreqLine> done = finished(id);
    ASSERT_EQ(done.size(), 1u) << u;
    // A request that may not be read still gets its one end line, with an empty body, so the page
    // is not left waiting.
    if (u.find("?o=") != std::string::npos) {
      EXPECT_EQ(done[0].status, 200);
      EXPECT_EQ(done[0].body.rfind("secret ", 0), 0u);
    } else {
      EXPECT_EQ(done[0].body, "") << u;
    }
  }
  EXPECT_EQ(net("AX-START", "ftp://127.0.0.1/x", nullptr, "GET\n").body[0], '-');
  EXPECT_EQ(net("AX-BOGUS", "").ok, 0);
  const std::string all_b = log_of("b.log");
  // Finding the requests first shows that the log was written, which gives the missing Cookie line
  // its meaning.
  EXPECT_NE(all_b.find("GET /cors"), std::string::npos);
  EXPECT_EQ(all_b.find("Cookie:"), std::string::npos) << all_b;
}

// A frame realm's requests carry the origin the add-on bound it to: they are judged as that origin's (its own
// site is same-origin, the page's is another's), and the line never reaches a server.
TEST_F(JsNet, AFrameRealmsRequestsAreJudgedByItsOrigin) {
  const std::string frame = "Sec-Kv-Origin: http://127.0.0.1:" + std::to_string(b_port_);
  // Without ?o= the peer sends no allow header, so only a same-origin reader can get this body.
  // The tab's own URL is still on the first server.
  Reply own = net("GET", b("/cors"), nullptr, frame.c_str());
  EXPECT_EQ(own.ok, 1);
  EXPECT_EQ(own.body.rfind("secret ", 0), 0u) << own.body;
  EXPECT_EQ(net("GET", b("/cors"), nullptr, "").ok, 0);  // the page itself may not read it
  Reply page = net("GET", a("/head"), nullptr, (frame + "\nAccept: x/y").c_str());
  EXPECT_EQ(page.ok, 0) << "the page's site answers the frame only as another origin";
  Reply cors = net("GET", a("/cors?o=http://127.0.0.1:" + std::to_string(b_port_)), nullptr, frame.c_str());
  EXPECT_EQ(cors.ok, 1) << "allowed for the frame's origin";
  // A line that names no origin is refused, never taken for the page's.
  for (const char* bad : {"Sec-Kv-Origin: javascript:x", "Sec-Kv-Origin: ", "Sec-Kv-Origin: file:///etc"}) {
    // All three ways in must refuse: the plain request through its return value, the other two
    // through a reply that starts with a minus sign.
    EXPECT_EQ(net("GET", a("/head"), nullptr, bad).ok, 0) << bad;
    EXPECT_EQ(net("AX-START", a("/head"), nullptr, (std::string("GET\n") + bad).c_str()).body[0], '-') << bad;
    EXPECT_EQ(net("WS-OPEN", "ws://127.0.0.1:" + std::to_string(ws_port_) + "/origin", nullptr, bad).body[0], '-');
  }
  // Background requests and sockets go as the frame's origin too.
  Reply st = net("AX-START", b("/cors"), nullptr, ("GET\n" + frame).c_str());
  const int id = atoi(st.body.c_str());
  ASSERT_GT(id, 0) << st.body;
  const std::vector<kvt::AreqLine> done = finished(id);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].status, 200);
  EXPECT_EQ(done[0].body.rfind("secret ", 0), 0u) << "its own site, same-origin for the frame";
  Reply o = net("WS-OPEN", "ws://127.0.0.1:" + std::to_string(ws_port_) + "/origin", nullptr, frame.c_str());
  const int oid = atoi(o.body.c_str());
  ASSERT_GT(oid, 0) << o.body;
  // The longest origin here, with a five-digit port, has 22 characters and gives 32 in base64,
  // well within the buffer.
  char b64[128];
  const std::string origin = "http://127.0.0.1:" + std::to_string(b_port_);
  ws_b64enc(origin.data(), origin.size(), b64);
  std::string got;
  // Up to 3000 polls 10 ms apart, so about 30 seconds at most. Text is gathered over the polls
  // because each one hands over only what has arrived since the last.
  for (int i = 0; i < 3000 && got.find(b64) == std::string::npos; i++) {
    got += net("WS-POLL", "").body;
    if (got.find(b64) == std::string::npos) usleep(10000);
  }
  // A message line is the socket's id, the kind (1 for text, 2 for binary) and the payload in
  // base64.
  EXPECT_NE(got.find(std::to_string(oid) + " 1 " + b64), std::string::npos) << got;
  net("WS-CLOSE", std::to_string(oid));
  EXPECT_EQ(log_of("b.log").find("Sec-Kv-Origin"), std::string::npos);
  EXPECT_EQ(log_of("a.log").find("Sec-Kv-Origin"), std::string::npos);
}

// A script element's request (the add-on's own line) reaches another origin's script without CORS, but never an
// answer whose type is data, and only as a GET.
TEST_F(JsNet, ScriptElementRequestsSkipCorsButNotDataTypes) {
  const char* script = "Sec-Kv-Script: classic";
  struct Case {
    const char* type;
    int ok;
  } cases[] = {
      {"text/javascript", 1},  {"application/javascript; charset=utf-8", 1}, {"text/plain", 1},
      {"application/json", 0}, {"application/ld+json", 0},                   {"text/html; charset=utf-8", 0},
      {"image/svg+xml", 0},    {"image/png", 0},                             {"Application/XML", 0},
      {"text/csv", 0},
  };
  // The peer takes the answer's type from the address and sends no allow header, so the outcome
  // rests on the script line and the type alone. Parameters after the type and upper-case letters
  // must not change the verdict.
  for (const Case& c : cases) {
    std::string esc;
    // The peer splits the request line at spaces, so a raw space would cut the type short.
    // "application/ld+json" travels as "application/ld%2Bjson" and is decoded there.
    for (const char* p = c.type; *p; p++)
      esc += *p == ' ' ? std::string("%20") : *p == '+' ? std::string("%2B") : std::string(1, *p);
    Reply r = net("GET", b("/typed?t=" + esc), nullptr, script);
    EXPECT_EQ(r.ok, c.ok) << c.type;
    if (c.ok) {
      EXPECT_EQ(r.body.rfind("ran(", 0), 0u) << c.type;
    } else {
      EXPECT_EQ(r.body, "") << c.type;
    }
  }
  EXPECT_EQ(net("GET", b("/typed?t=text/javascript")).ok, 0) << "without the line it is a page's read, under CORS";
  // The same address that ran as a GET with this line is refused as a POST.
  EXPECT_EQ(net("POST", b("/typed?t=text/javascript"), "x", script).ok, 0);
  EXPECT_EQ(log_of("b.log").find("Sec-Kv-Script"), std::string::npos);
}

TEST_F(JsNet, WebSocketsCarryThePageOriginAndBinaryFrames) {
  const std::string ws = "ws://127.0.0.1:" + std::to_string(ws_port_);
  // Returns all text seen, also when the wanted part never came, so the caller's own search fails
  // and can be reported. Each call starts empty: messages taken by an earlier call are gone.
  auto poll_until = [&](const std::string& want) {
    std::string got;
    for (int i = 0; i < 3000 && got.find(want) == std::string::npos; i++) {
      got += net("WS-POLL", "").body;
      if (got.find(want) == std::string::npos) usleep(10000);
    }
    return got;
  };
  Reply o = net("WS-OPEN", ws + "/origin");
  ASSERT_EQ(o.ok, 1);
  // The status is the service's own 200, not the 101 of the WebSocket handshake.
  ASSERT_EQ(o.status, 200);
  const int oid = atoi(o.body.c_str());
  ASSERT_GT(oid, 0) << o.body;
  char b64[128];
  const std::string origin = "http://127.0.0.1:" + std::to_string(a_);
  ws_b64enc(origin.data(), origin.size(), b64);
  EXPECT_NE(poll_until(b64).find(std::to_string(oid) + " 1 " + b64), std::string::npos);

  Reply e = net("WS-OPEN", ws + "/echo");
  const int id = atoi(e.body.c_str());
  ASSERT_GT(id, 0) << e.body;
  // WS-SENDB takes its payload in base64: "AQID" is the bytes 1, 2, 3. The echo must come back as
  // kind 2 with the same text.
  EXPECT_EQ(net("WS-SENDB", std::to_string(id), "AQID").body, "1");
  EXPECT_NE(poll_until("AQID").find(std::to_string(id) + " 2 AQID"), std::string::npos);
  // A message waiting makes a live page due before its timer.
  tab_->session = reinterpret_cast<JsSession*>(uintptr_t(1));
  tab_->live = 1;
  // With the timer an hour away, only the waiting message can make the page due. The check before
  // the send proves that it was not due already.
  tab_->timer_due = uint64_t(plat_ms()) + 3600000;
  EXPECT_EQ(br_js_live_due(&b_, tab_), 0);
  EXPECT_EQ(net("WS-SEND", std::to_string(id), "hi").body, "1");
  bool due = false;
  for (int i = 0; i < 3000 && !due; i++) {
    // The question must not consume the message: the poll after the loop still has to find "hi",
    // which is "aGk=" in base64.
    due = br_js_live_due(&b_, tab_) == 1;
    if (!due) usleep(10000);
  }
  EXPECT_TRUE(due);
  tab_->session = nullptr;
  tab_->live = 0;
  EXPECT_NE(poll_until("aGk=").find(std::to_string(id) + " 1 aGk="), std::string::npos);
  EXPECT_EQ(net("WS-CLOSE", std::to_string(id)).ok, 1);
  EXPECT_EQ(net("WS-SEND", std::to_string(id), "gone").body, "0");
  // Nothing listens on this fresh port, so the failed connection must show up as a refusal in the
  // reply.
  Reply bad = net("WS-OPEN", "ws://127.0.0.1:" + std::to_string(kvt::free_port()) + "/");
  EXPECT_EQ(bad.body[0], '-');
  EXPECT_EQ(net("WS-BOGUS", "").ok, 0);
}

TEST_F(JsNet, PageQueries) {
  Reply m = net("KV-WANTMOVE", "");
  EXPECT_EQ(m.status, 200);
  EXPECT_EQ(tab_->wants_moves, 1);

  // The address argument carries the number and the body the data URI. It is stored under tab id
  // and number; the number 0 is refused.
  EXPECT_EQ(net("KV-DATAURI", "7", "data:image/gif;base64,R0lG").status, 200);
  EXPECT_STREQ(du_get(tab_->id, 7), "data:image/gif;base64,R0lG");
  EXPECT_EQ(net("KV-DATAURI", "0", "x").status, 500);

  // Autoplay only for the page host that started the radio, and only with a player.
  auto radio = [](Browser*, int, const char*, const RadioOpts*, int, RadioStatus*) { return 1; };
  EXPECT_EQ(net("KV-AUTOPLAY", "http://www.radio.example/x").body, "0");
  snprintf(radio_host, sizeof radio_host, "radio.example");
  EXPECT_EQ(net("KV-AUTOPLAY", "http://www.radio.example/x").body, "0");
  b_.hooks.radio = radio;
  EXPECT_EQ(net("KV-AUTOPLAY", "http://www.radio.example/x").body, "1");
  EXPECT_EQ(net("KV-AUTOPLAY", "http://other.example/x").body, "0");
  EXPECT_EQ(net("KV-AUTOPLAY", "http://radio.example/x", nullptr, "", nullptr, true).body, "0");

  Reply media = net("KV-MEDIA", a("/max"));
  EXPECT_EQ(media.status, 200);
  // The lines are the type, the length and the address. "fresh " plus one digit is 7 bytes, which
  // holds while the suite's count for /max stays below 10.
  EXPECT_EQ(media.body, "application/json\n7\n" + a("/max"));
  EXPECT_EQ(net("KV-MEDIA", a("/max"), nullptr, "", nullptr, true).body, media.body);  // also without a Browser
  // A refused address gives the same three lines, with -1 as the length and the others empty.
  EXPECT_EQ(net("KV-MEDIA", "file:///etc/passwd").body, "\n-1\n");
  EXPECT_EQ(net("GET", a("/max"), nullptr, "", nullptr, true).ok, 0);

  // Boxes: each numbered region, then the hidden boxes; the widest lines still fit.
  ASSERT_EQ(br_navigate(&b_, tab_, "data:text/html,<p>boxes</p>", 1), 1);
  // The navigation was needed to give the tab a document, whose hidden-box bits are set below; it
  // also replaced the URL, so the page's address is put back.
  snprintf(tab_->url, sizeof tab_->url, "%s", a("/page").c_str());
  LinkRegion regions[3] = {};
  // The right edge counts and the bottom one does not: 109 - 10 + 1 gives width 100 and 70 - 20
  // gives height 50. The last field, 120, is printed as it stands.
  regions[0] = LinkRegion{10, 20, 109, 70, nullptr, 0, 1999, 120};
  // The width of 4000000001 is more than a signed 32-bit number holds. The last field is 0 here,
  // and the height is printed in its place.
  regions[1] = LinkRegion{-2000000000, -2000000000, 2000000000, 2000000000, nullptr, 0, 65535, 0};
  // A region numbered 0 gets no line.
  regions[2] = LinkRegion{0, 0, 5, 5, nullptr, 0, 0, 0};
  tab_->layout.links = regions;
  tab_->layout.nlinks = 3;
  memset(tab_->doc->kvbx_hidden, 0, sizeof tab_->doc->kvbx_hidden);
  // One bit per box: 5 is byte 0 bit 5, 1999 is byte 249 bit 7, and 2000 is byte 250 bit 0.
  for (int id : {5, 1999, 2000}) tab_->doc->kvbx_hidden[id / 8] |= uint8_t(1u << (id % 8));
  Reply boxes = net("KV-BOXES", "");
  // The regions are a local array, so the layout must let go of them before this function returns
  // and the browser is shut down.
  tab_->layout.links = nullptr;
  tab_->layout.nlinks = 0;
  // Hidden boxes are placed at -99999 with no size. Box 1999 is both a region and hidden, so it
  // appears in both parts.
  EXPECT_EQ(boxes.body,
            "1999 10 20 100 50 120\n65535 -2000000000 -2000000000 4000000001 4000000000 4000000000\n"
            "5 -99999 -99999 0 0 0\n1999 -99999 -99999 0 0 0\n2000 -99999 -99999 0 0 0\n");
}

TEST_F(JsNet, HttpsWithTheTestCa) {
  const std::string d = kvt::tmpdir("tls");
  ASSERT_TRUE(kvt::localhost_tls(d, "Script Test CA"));
  mkdir((d + "/www").c_str(), 0755);
  kvt::write_file(d + "/www/data.json", "{\"over\":\"tls\"}");
  const int port = kvt::free_port();
  kvt::Proc nginx;
  // The text closes one brace more than it opens, to end the block that the helper puts it in.
  ASSERT_TRUE(kvt::spawn_nginx(nginx, d,
                               "types { application/json json; }\nserver { listen 127.0.0.1:" + std::to_string(port) +
                                   " ssl; ssl_certificate " + d + "/srv.crt; ssl_certificate_key " + d +
                                   "/srv.key; root " + d + "/www; add_header Cache-Control max-age=60; } }\n",
                               port));
  const std::string base = "https://localhost:" + std::to_string(port);
  // Moving the page to the same https origin makes the fetch same-origin, as this server sends no
  // allow header.
  snprintf(tab_->url, sizeof tab_->url, "%s/page", base.c_str());
  Reply r = net("GET", base + "/data.json");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.ctype, "application/json");
  EXPECT_EQ(r.body, "{\"over\":\"tls\"}");
  // The page's origin keeps its port; a certificate for another name is refused.
  char origin[200];
  ASSERT_EQ(ws_origin_of(tab_->url, origin, sizeof origin), 1);
  EXPECT_EQ(std::string(origin), base);
  const std::string by_address = "https://127.0.0.1:" + std::to_string(port);
  // The page moves to the numeric address too, so that the refusal comes from the certificate's
  // name and not from the origin rule.
  snprintf(tab_->url, sizeof tab_->url, "%s/page", by_address.c_str());
  EXPECT_EQ(net("GET", by_address + "/data.json").ok, 0);
  // nginx is a local and ends with this scope, so its pooled connections are dropped first.
  http_pool_flush();
}

TEST(JsNetText, HostOfAndAuthorization) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://www.example.org/a?b", "example.org"}, {"http://example.org:8080#x", "example.org:8080"},
      {"example.org/x", ""},                          {"http://www./", ""},
      {"http://a.b?q", "a.b"},
  };
  for (const Case& c : cases) {
    char out[128];
    url_host_of(c.url, out);
    EXPECT_STREQ(out, c.host) << c.url;
  }
  char out[128];
  url_host_of(("http://" + std::string(300, 'h') + "/").c_str(), out);
  // A 300-character host is cut to 127, which with the terminator fills the 128 bytes exactly.
  EXPECT_EQ(strlen(out), 127u);
  // The header name is matched in any case and on any line, but as a whole: X-Authorize does not
  // count. Null means no headers.
  EXPECT_EQ(hdr_auth("Accept: x\nAUTHORIZATION: y"), 1);
  EXPECT_EQ(hdr_auth("X-Authorize: y"), 0);
  EXPECT_EQ(hdr_auth(nullptr), 0);
}

}  // namespace
