// Hostile and unusual answers from a scripted loopback peer, for the browser's requests and page scripts':
// bodies cut short or framed wrongly, informational answers ahead of the real one, answers nobody asked for
// waiting on pooled connections, Stop while an answer is awaited, Set-Cookie lines cut by the header limit,
// and CORS checked against the origin a request went out with.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "net/areq.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "support/areq_lines.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// GET /<name> answers the canned steps of that name (bytes sent, or seconds waited), then reads the next
// request on the same connection when the name is listed in KEEP, else closes it. GET /seen/<name> answers how
// many requests for <name> came in, GET /seen/<name>/sent for how many of them every step was sent.
const char* k_peer = R"PY(
import socket, struct, sys, time
from peerlib import read_request, serve_forever

A = {
  'cut': [b'HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789'],
  'chunkcut': [b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n'],
  'badchunk': [b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX\r\n0\r\n\r\n'],
  'hints': [b'HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n'
            b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok'],
  'hintsclose': [b'HTTP/1.1 103 Early Hints\r\n\r\n'],
  'login': [b'HTTP/1.1 200 OK\r\nSet-Cookie: sid=s3cr3t; HttpOnly\r\nContent-Length: 2\r\n\r\nok'],
  'whole': [b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello'],
  'untilclose': [b'HTTP/1.1 200 OK\r\n\r\nuntil close'],
  'untilreset': [b'HTTP/1.1 200 OK\r\n\r\npart of it', 0.2, 'RST'],
  # an answer for one named origin, a moment after the request
  'partner': [0.3, b'HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: http://partner.test\r\nContent-Length: 6\r\n\r\n'
              b'secret'],
  'fresh': [b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh'],
  # a whole answer, then, once the client has read it, a second one nobody asked for
  'stale': [b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello', 0.1,
            b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nWRONG'],
  # more Set-Cookie lines than the header buffer holds: the last one is cut inside its value
  'manycookies': [b'HTTP/1.1 200 OK\r\n' +
                  b''.join(b'Set-Cookie: c%d=' % i + b'x' * 1000 + b'\r\n' for i in range(7)) +
                  b'Set-Cookie: cut=' + b'v' * 3000 + b'; HttpOnly\r\nContent-Length: 2\r\n\r\nok'],
  'slow': [1.0, b'HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow'],
}
KEEP = {'fresh', 'stale', 'whole', 'slow'}
seen = {}

def serve(c):
    buf = b''
    try:
        while True:
            got = read_request(c, buf)
            if got is None:
                return
            head, raw, buf = got
            name = head.split(b' ')[1].decode()[1:]
            seen[name] = seen.get(name, 0) + 1
            if name.startswith('seen/'):  # how many requests for a name came in
                n = str(seen.get(name[5:], 0)).encode()
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(n) + n)
                continue
            for step in A[name]:
                if isinstance(step, float):
                    time.sleep(step)
                elif step == 'RST':  # the connection ends with a reset, not a close
                    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                    return
                else:
                    c.sendall(step)
            seen[name + '/sent'] = seen.get(name + '/sent', 0) + 1
            if name not in KEEP:
                return
    except (OSError, KeyError):
        pass
    finally:
        c.close()

serve_forever(int(sys.argv[1]), serve, 32)
)PY";

struct Result {
  int status = -1;
  std::string body;
  long total = -1;
};

class Review2 : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost page.test\n");
    port_ = kvt::free_port();
    peer_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*peer_, kvt::tmpdir("review2peer"), "peer.py", k_peer, port_));
  }
  static void TearDownTestSuite() { delete peer_; }
  void SetUp() override { snprintf(ws_origin, sizeof ws_origin, "http://page.test:%d", port_); }
  void TearDown() override { areq_close_owner(7); }

  static std::string url(const std::string& name) { return "http://page.test:" + std::to_string(port_) + "/" + name; }

  // A script request of /name and its result line.
  static Result run(const std::string& name) {
    char err[160];
    const int id = areq_start("GET", url(name).c_str(), nullptr, 0, nullptr, 7, err, sizeof err);
    EXPECT_GT(id, 0) << err;
    if (id <= 0) return Result{};
    return wait(id);
  }
  // Waits for the result line of request id.
  static Result wait(int id) {
    Result r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && !areq_wait(id, 250)) {
    }
    size_t len = 0;
    char* t = areq_poll(7, &len);
    const std::string text(t ? t : "", len);
    free(t);
    for (const kvt::AreqLine& l : kvt::areq_lines(text)) {
      if (l.id != id || l.progress) continue;
      r.status = l.status;
      r.body = l.body;
      r.total = l.total;
    }
    return r;
  }
  static int port_;
  static kvt::Proc* peer_;
};
int Review2::port_;
kvt::Proc* Review2::peer_;

TEST_F(Review2, ABodyCutShortIsAFailureNotAnAnswer) {
  struct Case {
    const char* name;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"cut", 0, ""},       // ten bytes of the thousand announced, then the connection ends
      {"chunkcut", 0, ""},  // one chunk, no last chunk
      {"badchunk", 0, ""},  // chunk data longer than its size line
      {"whole", 200, "hello"},
      {"untilclose", 200, "until close"},
      {"untilreset", 0, ""},  // a body of unknown length ended by a reset was cut, not finished
  };
  for (const Case& c : cases) {
    const Result r = run(c.name);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

TEST_F(Review2, AnInformationalAnswerIsFollowedByTheRealOne) {
  Result r = run("hints");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(r.total, 2);

  // A server that closes after the informational line has the request: it is not sent again, even over a
  // connection taken from the pool.
  EXPECT_EQ(run("whole").status, 200);
  r = run("hintsclose");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run("seen/hintsclose").body, "1");
}

TEST_F(Review2, AnHttpOnlyCookieTheServerSetsInAScriptRequestIsKept) {
  // A login made by a page script: the server's cookie is the browser's to keep, out of the script's sight.
  cookie_enable(1);
  cookie_clear();
  EXPECT_EQ(run("login").status, 200);
  char h[512] = "";
  cookie_header("page.test", "/", 0, h, sizeof h);
  EXPECT_STREQ(h, "sid=s3cr3t");
  cookie_script_header("page.test", "/", 0, h, sizeof h);
  EXPECT_STREQ(h, "");
  cookie_clear();
}

TEST_F(Review2, AnAnswerIsCheckedAgainstTheOriginItsRequestCameFrom) {
  // The page of another origin whose requests the answer allows may become the current one meanwhile (another
  // tab's script): that must not let this page see it.
  for (const bool switched : {false, true}) {
    snprintf(ws_origin, sizeof ws_origin, "%s", switched ? "http://elsewhere.test" : "http://partner.test");
    char err[160];
    const int id = areq_start("GET", url("partner").c_str(), nullptr, 0, nullptr, 7, err, sizeof err);
    ASSERT_GT(id, 0) << err;
    snprintf(ws_origin, sizeof ws_origin, "http://partner.test");
    const Result r = wait(id);
    EXPECT_EQ(r.status, switched ? 0 : 200) << switched;
    EXPECT_EQ(r.body, switched ? "" : "secret") << switched;
  }
}

TEST_F(Review2, ASetCookieLineCutByTheHeaderLimitIsNotStored) {
  cookie_enable(1);
  cookie_clear();
  Zone* z = zone_create("review2", 0);
  ASSERT_NE(z, nullptr);
  FetchResult f;
  ASSERT_EQ(http_get(z, url("manycookies").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
  EXPECT_EQ(std::string(f.body, f.length), "ok");  // the head was read to its end, past the dropped line
  char h[8192] = "";
  cookie_script_header("page.test", "/", 0, h, sizeof h);
  EXPECT_NE(strstr(h, "c0="), nullptr);  // the whole lines are kept
  // Cut before its HttpOnly, the last one would reach page scripts with a value the server never sent.
  EXPECT_EQ(strstr(h, "cut="), nullptr);
  cookie_clear();
  http_pool_flush();
  zone_destroy(z);
}

TEST_F(Review2, StopWhileAPooledConnectionWaitsSendsTheRequestNoMore) {
  http_pool_flush();
  Zone* z = zone_create("review2", 0);
  ASSERT_NE(z, nullptr);
  FetchResult f;
  ASSERT_EQ(http_get(z, url("whole").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;  // pooled
  net_stop_fn = [](void*) { return 1; };  // the user presses Stop while the answer is awaited
  HttpInfo info;
  HttpRequest* q = http_open(z, url("slow").c_str(), &info);
  net_stop_fn = nullptr;
  EXPECT_EQ(q, nullptr);
  if (q) http_close(q);
  EXPECT_STREQ(info.error, "Przerwano");
  // The peer reads the request in its own time; once it has, a moment more shows that no second one follows.
  auto seen = [&] {
    EXPECT_EQ(http_get(z, url("seen/slow").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
    return f.body ? std::string(f.body, f.length) : std::string();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen() == "0" && std::chrono::steady_clock::now() < until) usleep(20000);
  usleep(300000);
  EXPECT_EQ(seen(), "1");
  http_pool_flush();
  zone_destroy(z);
}

TEST_F(Review2, AnIdleConnectionWithBytesWaitingIsNotReused) {
  // The browser's own requests.
  http_pool_flush();
  Zone* z = zone_create("review2", 0);
  ASSERT_NE(z, nullptr);
  FetchResult f;
  // Waits until the peer has sent the unasked-for answer onto the idle connection, asking over the other pool.
  const auto sent = [&](const std::string& n, bool script) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::string got;
      if (script) {
        got = run("seen/stale/sent").body;
      } else {
        FetchResult s;
        EXPECT_EQ(http_get(z, url("seen/stale/sent").c_str(), &s, 0, nullptr, nullptr), 1) << s.error;
        if (s.body) got.assign(s.body, s.length);
      }
      if (got == n || std::chrono::steady_clock::now() >= until) return got;
      usleep(20000);
    }
  };
  ASSERT_EQ(http_get(z, url("stale").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
  EXPECT_EQ(std::string(f.body, f.length), "hello");
  ASSERT_EQ(sent("1", true), "1");
  usleep(100000);
  ASSERT_EQ(http_get(z, url("fresh").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
  EXPECT_EQ(std::string(f.body, f.length), "fresh");

  // A page script's.
  EXPECT_EQ(run("stale").body, "hello");
  ASSERT_EQ(sent("2", false), "2");
  usleep(100000);
  EXPECT_EQ(run("fresh").body, "fresh");
  http_pool_flush();
  zone_destroy(z);
}

}  // namespace
