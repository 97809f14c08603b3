// Asynchronous requests of page scripts against a Python peer on loopback that plays two origins (page.test
// and other.test) with chosen CORS answers, canned broken or unusual answers, and logs every request it gets;
// against a peer that answers in steps the test releases (progress lines); and against nginx for many
// requests at once and a 10 MB body.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <proto/dos.h>

#include "base/lang.h"
#include "net/areq.h"
#include "net/cookie.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "support/areq_lines.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Query words of /r: acao=, acac=1, acam=, acah=, pstatus= (of a preflight), status=, setc= (a Set-Cookie),
// extra=1 (three bytes beyond the Content-Length), chunked=1 (slow=1: in small packets), noclen=1 (the body runs
// until the connection ends), close=1 (Connection: close), http10=1, drop=1 (the
// connection is closed after a keep-alive answer once the test writes "drop" in the peer's folder; the peer
// marks "dropped" there once it is),
// canned= (the canned answer of that name).
// The body is the request as received. /log answers "port METHOD target" lines of every request since the last
// /log, and the requests themselves after a blank line.
const char* k_peer = R"PY(
import os, socket, struct, sys, threading, time, urllib.parse
from peerlib import drained, mark, read_request, serve_forever

marks = sys.argv[2]
lock = threading.Lock()
log = []
CANNED = {
  # ten bytes of the thousand announced, then the connection ends
  'cut': b'HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789',
  # one chunk, no last chunk
  'chunkcut': b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n',
  # chunk data longer than its size line
  'badchunk': b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX\r\n0\r\n\r\n',
  # a body of unknown length, ended by a reset
  'untilreset': b'HTTP/1.1 200 OK\r\n\r\npart of it',
  'hints': b'HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n'
           b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok',
  # the informational line only, then the connection ends
  'hintsclose': b'HTTP/1.1 103 Early Hints\r\n\r\n',
  # a whole answer, a moment later a second one nobody asked for; the connection stays
  'stale': b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello',
}

def answer(c, port, method, target, raw):
    u = urllib.parse.urlsplit(target)
    q = dict(urllib.parse.parse_qsl(u.query))
    with lock:
        if u.path == '/log':
            body = ''.join('%d %s %s\n' % (p, m, t) for p, m, t, r in log) + '\n' + \
                   ''.join(r.decode('latin-1') + '----\n' for p, m, t, r in log)
            log.clear()
            body = body.encode('latin-1')
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n' % len(body) + body)
            return False
        log.append((port, method, target, raw))
    if 'canned' in q:
        name = q['canned']
        c.sendall(CANNED[name])
        if name == 'stale':
            time.sleep(0.1)
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nWRONG')
            drained(c)
            mark(os.path.join(marks, 'stale.sent'))
            return False
        if name == 'untilreset':
            drained(c)
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        return True
    h = []
    if 'acao' in q: h.append('Access-Control-Allow-Origin: ' + q['acao'])
    if 'acac' in q: h.append('Access-Control-Allow-Credentials: true')
    if method == 'OPTIONS':
        if 'acam' in q: h.append('Access-Control-Allow-Methods: ' + q['acam'])
        if 'acah' in q: h.append('Access-Control-Allow-Headers: ' + q['acah'])
        st = q.get('pstatus', '204')
        c.sendall(('HTTP/1.1 %s X\r\n%sContent-Length: 0\r\n\r\n' % (st, ''.join(x + '\r\n' for x in h))).encode())
        return False
    if 'setc' in q: h.append('Set-Cookie: ' + q['setc'])
    st = q.get('status', '200')
    close = 'close' in q
    if close: h.append('Connection: close')
    ver = 'HTTP/1.0' if 'http10' in q else 'HTTP/1.1'
    body = raw
    head = '%s %s X\r\nContent-Type: text/x-echo; charset=utf-8\r\n%s' % (ver, st, ''.join(x + '\r\n' for x in h))
    if st in ('204', '304') or method == 'HEAD':
        c.sendall((head + 'Content-Length: %d\r\n\r\n' % len(body)).encode())
    elif 'chunked' in q:
        out = (head + 'Transfer-Encoding: chunked\r\n\r\n').encode()
        for i in range(0, len(body), 7):
            piece = body[i:i + 7]
            out += b'%x;ext=1\r\n' % len(piece) + piece + b'\r\n'
        out += b'0\r\nX-Trailer: 1\r\n\r\n'
        if 'slow' in q:  # every few bytes in a packet of their own
            for i in range(0, len(out), 5):
                c.sendall(out[i:i + 5])
                time.sleep(0.002)
        else:
            c.sendall(out)
    elif 'noclen' in q:
        c.sendall(head.encode() + b'\r\n' + body)
        return True
    else:
        c.sendall((head + 'Content-Length: %d\r\n\r\n' % len(body)).encode() + body + (b'xyz' if 'extra' in q else b''))
    if 'drop' in q:
        while not os.path.exists(os.path.join(marks, 'drop')):
            time.sleep(0.01)
        c.close()
        mark(os.path.join(marks, 'dropped'))
        return True
    return close or 'http10' in q

def serve(c, addr):
    buf = b''
    try:
        while True:
            got = read_request(c, buf)
            if got is None:
                return
            head, raw, buf = got
            first = head.split(b'\r\n')[0].decode('latin-1').split(' ')
            if answer(c, addr[1], first[0], first[1], raw):
                return
    except OSError:
        pass
    finally:
        c.close()

serve_forever(int(sys.argv[1]), serve, 32, with_addr=True)
)PY";

struct Result {
  int id = 0;
  int status = -1;
  std::string type, body;
  long total = -1;
};

class Areq : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost page.test other.test\n");
    port_ = kvt::free_port();
    peer_ = new kvt::Proc();
    marks_ = new std::string(kvt::tmpdir("areqpeer"));
    ASSERT_TRUE(kvt::spawn_script(*peer_, *marks_, "peer.py", k_peer, port_, {*marks_}));
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete marks_;
  }
  void SetUp() override {
    cookie_enable(1);
    cookie_private(0);
    cookie_clear();
    snprintf(ws_origin, sizeof ws_origin, "http://page.test:%d", port_);
    take_log();
  }
  void TearDown() override {
    areq_close_owner(3);
    EXPECT_EQ(areq_count(-1), 0);
  }

  static std::string page(const std::string& path) { return "http://page.test:" + std::to_string(port_) + path; }
  static std::string other(const std::string& path) { return "http://other.test:" + std::to_string(port_) + path; }

  // Starts a request and waits for its result line.
  static Result run(const char* method, const std::string& url, const char* headers = nullptr,
                    const char* body = nullptr, int creds = 0) {
    char err[160];
    areq_with_credentials = creds;
    const int id = areq_start(method, url.c_str(), body, body ? strlen(body) : 0, headers, 3, err, sizeof err);
    EXPECT_GT(id, 0) << err;
    if (id <= 0) return Result{};
    wait_done(id);
    const auto got = poll(3);
    for (const Result& r : got)
      if (r.id == id) return r;
    ADD_FAILURE() << "no result for " << url;
    return Result{};
  }

  // Waits until request id is done, returning as soon as it is; a loaded machine may take long to answer.
  static bool wait_done(int id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitS);
    while (std::chrono::steady_clock::now() < until)
      if (areq_wait(id, 250)) return true;
    return false;
  }
  // Waits until the owner has something to report (areq_pending), waking on its connections.
  static bool wait_pending(int owner) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitS);
    while (!areq_pending(owner)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      NetConn* c[8];
      net_wait(c, areq_conns(owner, c, 8), 0, 20);
    }
    return true;
  }

  // The result lines of a poll (progress lines count in progress_).
  static std::vector<Result> poll(int owner) {
    size_t len = 0;
    char* t = areq_poll(owner, &len);
    EXPECT_NE(t, nullptr);
    std::vector<Result> out;
    const std::string text(t ? t : "", len);
    free(t);
    for (const kvt::AreqLine& l : kvt::areq_lines(text)) {
      if (l.progress) progress_++;
      else out.push_back(Result{l.id, l.status, l.type, l.body, l.total});
    }
    return out;
  }

  // The peer's log since the last call: the "port METHOD target" lines, then the requests.
  static std::string take_log() {
    const std::string save = ws_origin;
    Result r = run("GET", page("/log"));
    return r.body;
  }
  static std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log.substr(0, log.find("\n\n") + 1));
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) out.push_back(l.substr(l.find(' ') + 1));
    return out;
  }
  static std::string log_port(const std::string& log, size_t i) {
    std::istringstream in(log);
    std::string l;
    for (size_t k = 0; k <= i; k++) std::getline(in, l);
    return l.substr(0, l.find(' '));
  }

  static std::string jar_header(const char* host) {
    char h[4096] = "";
    cookie_script_header(host, "/", 0, h, sizeof h);
    return h;
  }

  static constexpr int kWaitS = 60;
  static int port_;
  static kvt::Proc* peer_;
  static std::string* marks_;  // the peer's folder, where it marks what it did
  static int progress_;
};
int Areq::port_;
kvt::Proc* Areq::peer_;
std::string* Areq::marks_;
int Areq::progress_;

TEST_F(Areq, SameOriginCarriesCookiesAndTheScriptsHeaders) {
  cookie_script_set("page.test", "/", 0, "sid=abc");
  cookie_set("page.test", "/", 0, "secret=1; HttpOnly");
  const std::string hdrs =
      std::string("X-Custom: yes\nAccept: text/csv\r\nCookie: forged=1\nHost: evil\nContent-Length: 99\nConnection: close\n"
      "Transfer-Encoding: chunked\nUpgrade: h2c\nOrigin: http://evil\nReferer: http://evil/\nProxy-Authorization: x\n"
      "Sec-Fetch-Mode: cors\nno colon here\nX-Long: ") + std::string(400, 'a') + "\nX-Last:  tail  ";
  Result r = run("post", page("/r?setc=fresh%3D2"), hdrs.c_str(), "a=1&b=2");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.type, " text/x-echo; charset=utf-8");
  const std::string& q = r.body;
  EXPECT_EQ(q.rfind("POST /r?setc=fresh%3D2 HTTP/1.1\r\nHost: page.test:" + std::to_string(port_) + "\r\n", 0), 0u) << q;
  // The HttpOnly cookie goes with the request although the script may not read it.
  EXPECT_NE(q.find("\r\nCookie: sid=abc; secret=1\r\n"), std::string::npos) << q;
  EXPECT_NE(q.find("\r\nOrigin: " + std::string(ws_origin) + "\r\n"), std::string::npos);
  EXPECT_NE(q.find("\r\nX-Custom: yes\r\n"), std::string::npos);
  EXPECT_NE(q.find("\r\nAccept: text/csv\r\n"), std::string::npos);
  EXPECT_EQ(q.find("*/*"), std::string::npos);  // the script's own Accept replaces ours
  EXPECT_NE(q.find("\r\nX-Last: tail\r\n"), std::string::npos);
  // (The forged length is looked for with its name: the port in the Host line may hold the digits 99.)
  for (const char* gone :
       {"forged", "evil", "Length: 99", "chunked", "h2c", "Proxy-", "Sec-", "no colon", "X-Long", "close"})
    EXPECT_EQ(q.find(gone), std::string::npos) << gone;
  EXPECT_NE(q.find("\r\nContent-Length: 7\r\n\r\na=1&b=2"), std::string::npos) << q;
  EXPECT_EQ(r.total, long(q.size()));
  EXPECT_NE(jar_header("page.test").find("fresh=2"), std::string::npos);

  // A GET or HEAD with a body sends neither it nor a length; a POST without one sends no length.
  for (const char* m : {"GET", "HEAD"}) {
    r = run(m, page("/r"), nullptr, "body!");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("body!"), std::string::npos);
    EXPECT_EQ(r.body.find("Content-Length"), std::string::npos);
  }
  r = run("POST", page("/r"));
  EXPECT_EQ(r.body.find("Content-Length"), std::string::npos);
  const std::string log = take_log();
  EXPECT_EQ(log.find("body!"), std::string::npos);
  EXPECT_EQ(log.find("Content-Length: 5"), std::string::npos);
}

TEST_F(Areq, MalformedMethodsAndHeadersAreRefused) {
  struct Case {
    const char* method;
    const char* headers;
    const char* error;
  };
  const Case cases[] = {
      {"GE T", nullptr, "zla metoda"},        {"GET\r\nX: 1", nullptr, "zla metoda"},
      {"CONNECT", nullptr, "zla metoda"},     {"trace", nullptr, "zla metoda"},
      {"GET", "X-A: 1\x01", "zly naglowek"},  {"GET", "X-A: a\rInjected: 1", "zly naglowek"},
      {"GET", "X A: 1", "zly naglowek"},      {"GET", "X-A\x7f: 1", "zly naglowek"},
  };
  for (const Case& c : cases) {
    char err[160];
    EXPECT_EQ(areq_start(c.method, page("/r").c_str(), nullptr, 0, c.headers, 3, err, sizeof err), 0) << c.method;
    EXPECT_STREQ(err, c.error) << c.method;
  }
  // To another origin, header names that cannot all be put to the server in one preflight: it must be asked
  // about every name the request will carry. 33 names are one more than the preflight list holds; long ones
  // overflow it, the last sorting before the others; one is longer than the list keeps of a name.
  std::string many, longer;
  for (int i = 0; i < 33; i++) many += "X-H" + std::to_string(100 + i) + ": 1\n";
  for (char c : std::string("zyxwvu")) longer += "X-" + std::string(100, c) + ": 1\n";
  longer += "A-" + std::string(100, 'a') + ": 1\n";
  std::string one = "X-" + std::string(200, 'q') + ": 1\n";
  char err[160];
  for (const std::string* h : {&many, &longer, &one}) {
    err[0] = 0;
    EXPECT_EQ(areq_start("GET", other("/r").c_str(), nullptr, 0, h->c_str(), 3, err, sizeof err), 0);
    EXPECT_STREQ(err, "zly naglowek");
  }
  EXPECT_EQ(areq_start("GET", "about:blank", nullptr, 0, nullptr, 3, err, sizeof err), 0);
  EXPECT_STREQ(err, "zly adres");
  EXPECT_EQ(areq_count(-1), 0);
  EXPECT_EQ(log_lines(take_log()).size(), 0u);  // nothing reached the peer
}

TEST_F(Areq, OtherOriginsSeeNoCookiesAndShowOnlyWhatCorsAllows) {
  cookie_script_set("other.test", "/", 0, "theirs=1");
  const std::string o = ws_origin;
  struct Case {
    std::string query;
    int creds;
    bool visible;
    bool cookie_sent;
  };
  const Case cases[] = {
      {"", 0, false, false},
      {"acao=*", 0, true, false},
      {"acao=" + o, 0, true, false},
      {"acao=http://else.test", 0, false, false},
      {"acao=*&acac=1", 1, false, true},  // a wildcard never covers credentials
      {"acao=" + o, 1, false, true},      // nor an origin without Allow-Credentials
      {"acao=" + o + "&acac=1", 1, true, true},
  };
  for (const Case& c : cases) {
    const std::string what = c.query + (c.creds ? " with credentials" : "");
    Result r = run("GET", other("/r?setc=got%3D1&" + c.query), nullptr, nullptr, c.creds);
    if (c.visible) {
      EXPECT_EQ(r.status, 200) << what;
      EXPECT_EQ(r.type, " text/x-echo; charset=utf-8") << what;
      EXPECT_NE(r.body.find("\r\nOrigin: " + o + "\r\n"), std::string::npos) << what;
    } else {
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.type, "") << what;
      EXPECT_EQ(r.body, "") << what;
      EXPECT_EQ(r.total, 0) << what;
    }
    const std::string log = take_log();
    EXPECT_EQ(log.find("theirs=1") != std::string::npos, c.cookie_sent) << what;
    // Their cookies are set only where the page both asked and was allowed.
    EXPECT_EQ(jar_header("other.test").find("got=1") != std::string::npos, c.visible && c.creds) << what;
    cookie_clear();
    cookie_script_set("other.test", "/", 0, "theirs=1");
  }

  // A page without an origin is another origin to every server.
  ws_origin[0] = 0;
  Result r = run("GET", page("/r?acao=null"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\r\nOrigin: null\r\n"), std::string::npos);
  r = run("GET", page("/r"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Areq, NonSimpleRequestsArePreflighted) {
  const std::string o = ws_origin;
  struct Case {
    const char* method;
    const char* headers;
    std::string query;
    bool allowed;
  };
  const Case cases[] = {
      {"PUT", nullptr, "acao=*&acam=GET,%20PUT", true},
      {"PUT", nullptr, "acao=*&acam=*", true},
      {"PUT", nullptr, "acao=*&acam=DELETE", false},
      {"PUT", nullptr, "acao=*&acam=put", false},  // methods compare exactly
      {"PUT", nullptr, "acam=PUT", false},         // no Allow-Origin on the preflight
      {"PUT", nullptr, "acao=*&acam=PUT&pstatus=403", false},
      {"GET", "X-Token: 1\nX-Other: 2", "acao=*&acah=x-other,%20X-TOKEN", true},
      {"GET", "X-Token: 1", "acao=*&acah=*", true},
      {"GET", "Authorization: Basic eA==", "acao=*&acah=*", false},  // not covered by the wildcard
      {"GET", "X-Token: 1", "acao=*&acah=x-other", false},
      {"POST", "Content-Type: application/json", "acao=*", false},
      {"POST", "Content-Type: application/json", "acao=*&acah=content-type", true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.method) + " " + (c.headers ? c.headers : "") + " " + c.query;
    Result r = run(c.method, other("/r?" + c.query), c.headers, c.method[0] == 'P' ? "{}" : nullptr);
    const std::string log = take_log();
    const auto lines = log_lines(log);
    ASSERT_GE(lines.size(), 1u) << what;
    EXPECT_EQ(lines[0].rfind("OPTIONS /r?", 0), 0u) << what;
    const std::string pre = log.substr(log.find("\n\n") + 2);
    EXPECT_NE(pre.find("\r\nAccess-Control-Request-Method: " + std::string(c.method) + "\r\n"), std::string::npos);
    EXPECT_NE(pre.find("\r\nOrigin: " + o + "\r\n"), std::string::npos);
    if (c.allowed) {
      EXPECT_EQ(r.status, 200) << what;
      ASSERT_EQ(lines.size(), 2u) << what;  // preflight, request
      EXPECT_EQ(lines[1].rfind(std::string(c.method) + " /r?", 0), 0u) << what;
    } else {
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.body, "") << what;
      EXPECT_EQ(lines.size(), 1u) << what;  // the request itself never went out
    }
  }
  // The names asked for are lower case, sorted, without the safelisted ones.
  run("GET", other("/r?acao=*&acah=*"), "X-B: 1\nAccept: x\nX-A: 2\nContent-Type: text/plain");
  const std::string log = take_log();
  EXPECT_NE(log.find("\r\nAccess-Control-Request-Headers: x-a,x-b\r\n"), std::string::npos) << log;
  // Same-origin requests need no preflight.
  run("PUT", page("/r"), "X-Token: 1", "x");
  EXPECT_EQ(log_lines(take_log())[0].rfind("PUT /r", 0), 0u);
}

TEST_F(Areq, BodilessAnswersCompleteAndOnlyExactBodiesArePooled) {
  struct Case {
    const char* method;
    std::string query;
    int status;
    bool pooled;  // the next request goes over the same connection
  };
  const Case cases[] = {
      {"HEAD", "", 200, true},
      {"GET", "status=204", 204, true},
      {"GET", "status=304", 304, true},
      {"GET", "chunked=1", 200, true},
      {"GET", "chunked=1&slow=1", 200, true},
      {"GET", "noclen=1", 200, false},
      {"GET", "", 200, true},
      {"GET", "extra=1", 200, false},
      {"GET", "close=1", 200, false},
      {"GET", "http10=1", 200, false},
  };
  for (const Case& c : cases) {
    take_log();
    Result r = run(c.method, page("/r?" + c.query));
    EXPECT_EQ(r.status, c.status) << c.query;
    if (c.status != 200 || !strcmp(c.method, "HEAD")) {
      EXPECT_EQ(r.body, "") << c.query;
      EXPECT_EQ(r.total, 0) << c.query;
    } else {
      EXPECT_EQ(r.body.rfind(std::string(c.method) + " /r?" + c.query + " HTTP/1.1\r\n", 0), 0u) << c.query;
      EXPECT_EQ(long(r.body.size()), r.total) << c.query;
    }
    EXPECT_EQ(run("GET", page("/r?probe")).status, 200);
    const std::string log = take_log();
    EXPECT_EQ(log_port(log, 0) == log_port(log, 1), c.pooled) << c.query << "\n" << log;
  }
}

TEST_F(Areq, APooledConnectionTheServerClosedIsReplacedOnce) {
  EXPECT_EQ(run("GET", page("/r?drop=1")).status, 200);  // pooled; the server closes it behind the pool's back
  kvt::write_file(*marks_ + "/drop", "");
  ASSERT_TRUE(kvt::wait_file(*marks_ + "/dropped"));
  const Result r = run("GET", page("/r?after"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind("GET /r?after HTTP/1.1\r\n", 0), 0u);
  const std::string log = take_log();
  ASSERT_EQ(log_lines(log).size(), 2u);
  EXPECT_NE(log_port(log, 0), log_port(log, 1));
}

TEST_F(Areq, CookiesGoToTheJarTheRequestStartedWith) {
  cookie_private(1);
  cookie_clear();
  char err[160];
  const int id = areq_start("GET", page("/r?setc=p%3D1").c_str(), nullptr, 0, nullptr, 3, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  cookie_private(0);  // the tab in front changed before the answer is read
  ASSERT_TRUE(wait_done(id));
  ASSERT_EQ(poll(3).size(), 1u);
  EXPECT_EQ(jar_header("page.test").find("p=1"), std::string::npos);
  cookie_private(1);
  EXPECT_NE(jar_header("page.test").find("p=1"), std::string::npos);
  cookie_private_clear();
  cookie_private(0);
}

TEST_F(Areq, ABodyCutShortIsAFailureNotAnAnswer) {
  for (const char* name : {"cut", "chunkcut", "badchunk", "untilreset"}) {
    const Result r = run("GET", page(std::string("/r?canned=") + name));
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.body, "") << name;
  }
}

TEST_F(Areq, AnInformationalAnswerIsFollowedByTheRealOne) {
  Result r = run("GET", page("/r?canned=hints"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(r.total, 2);

  // A server that closes after the informational line has the request: it is not sent again, even over a
  // connection taken from the pool.
  EXPECT_EQ(run("GET", page("/r")).status, 200);
  EXPECT_EQ(run("GET", page("/r?canned=hintsclose")).status, 0);
  size_t sent = 0;
  for (const std::string& l : log_lines(take_log())) sent += l == "GET /r?canned=hintsclose";
  EXPECT_EQ(sent, 1u);
}

TEST_F(Areq, AnHttpOnlyCookieTheServerSetsIsKeptOutOfTheScriptsSight) {
  // A login made by a page script: the server's cookie is the browser's to keep.
  EXPECT_EQ(run("GET", page("/r?setc=sid%3Ds3cr3t%3B%20HttpOnly")).status, 200);
  char h[512] = "";
  cookie_header("page.test", "/", 0, h, sizeof h);
  EXPECT_STREQ(h, "sid=s3cr3t");
  EXPECT_EQ(jar_header("page.test"), "");
}

TEST_F(Areq, AnAnswerIsCheckedAgainstTheOriginItsRequestCameFrom) {
  // The page of another origin whose requests the answer allows may become the current one meanwhile (another
  // tab's script): that must not let this page see it.
  const std::string page_origin = ws_origin;
  for (const bool switched : {false, true}) {
    snprintf(ws_origin, sizeof ws_origin, "%s", switched ? "http://elsewhere.test" : "http://partner.test");
    char err[160];
    const int id = areq_start("GET", page("/r?acao=http%3A%2F%2Fpartner.test").c_str(), nullptr, 0, nullptr, 3, err,
                              sizeof err);
    ASSERT_GT(id, 0) << err;
    snprintf(ws_origin, sizeof ws_origin, "http://partner.test");
    ASSERT_TRUE(wait_done(id));
    const std::vector<Result> got = poll(3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, switched ? 0 : 200) << switched;
    EXPECT_EQ(got[0].body.rfind("GET /r?acao=", 0) == 0, !switched) << switched;
  }
  snprintf(ws_origin, sizeof ws_origin, "%s", page_origin.c_str());
}

TEST_F(Areq, AnIdleConnectionWithBytesWaitingIsNotReused) {
  EXPECT_EQ(run("GET", page("/r?canned=stale")).body, "hello");
  // The unasked-for answer waits on the pooled connection.
  ASSERT_TRUE(kvt::wait_file(*marks_ + "/stale.sent"));
  const Result r = run("GET", page("/r?fresh"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind("GET /r?fresh HTTP/1.1\r\n", 0), 0u) << r.body;
  const std::string log = take_log();
  ASSERT_EQ(log_lines(log).size(), 2u);
  EXPECT_NE(log_port(log, 0), log_port(log, 1));
}

// Waits for the file dir/<name> before each step and marks dir/sent<n> after it.
const char* k_steps_peer = R"PY(import os, sys, time
from peerlib import mark, read_head, serve_forever
port, d = int(sys.argv[1]), sys.argv[2]
def wait_for(name):
    while not os.path.exists(os.path.join(d, name)):
        time.sleep(0.01)
def serve(c):
    if read_head(c) is None:
        return
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Le')
    mark(os.path.join(d, 'sent1'))
    wait_for('go1')
    c.sendall(b'ngth: 1000\r\nContent-Type: text/plain\r\n\r\n' + b'a' * 300)
    mark(os.path.join(d, 'sent2'))
    wait_for('go2')
    c.sendall(b'b' * 700)
    time.sleep(1)
    c.close()
serve_forever(port, serve)
)PY";

TEST_F(Areq, ProgressLinesComeOnlyOnceTheHeaderIsWhole) {
  // A peer that sends its answer in steps the test releases: nothing is reported while the header is
  // incomplete, then "id P status received length", then the result.
  const std::string dir = kvt::tmpdir("areqsteps");
  const int port = kvt::free_port();
  kvt::Proc peer;
  ASSERT_TRUE(kvt::spawn_script(peer, dir, "peer.py", k_steps_peer, port, {dir}));
  snprintf(ws_origin, sizeof ws_origin, "http://127.0.0.1:%d", port);

  char err[160];
  const int id = areq_start("GET", ("http://127.0.0.1:" + std::to_string(port) + "/x").c_str(), nullptr, 0,
                            nullptr, 3, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  std::string all;
  // Polls the owner for a while, waking on its connection; everything reported is appended to all.
  auto pump = [&](int ms, auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      size_t len = 0;
      char* t = areq_poll(3, &len);
      ASSERT_NE(t, nullptr);
      all.append(t, len);
      free(t);
      if (done()) return;
      NetConn* c[1];
      if (areq_conns(3, c, 1)) net_wait(c, 1, 0, 20);
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };

  ASSERT_TRUE(kvt::wait_file(dir + "/sent1"));
  pump(400, [] { return false; });
  EXPECT_EQ(all, "");  // half a header: no progress, no result
  EXPECT_EQ(areq_pending(3), 0);

  kvt::write_file(dir + "/go1", "");
  const std::string want = std::to_string(id) + " P 200 300 1000\n";
  pump(60000, [&] { return all.find(want) != std::string::npos; });
  // Progress lines only, the latest one with the 300 bytes sent with the header.
  ASSERT_GE(all.size(), want.size());
  EXPECT_EQ(all.substr(all.size() - want.size()), want) << all;
  for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1)
    EXPECT_EQ(all.compare(at, want.size() - 9, want, 0, want.size() - 9), 0) << all;
  all.clear();

  kvt::write_file(dir + "/go2", "");
  pump(60000, [] { return areq_count(3) == 0; });
  // The result, last: type and body in Base64, then the total.
  const std::vector<kvt::AreqLine> lines = kvt::areq_lines(all);
  ASSERT_FALSE(lines.empty());
  const kvt::AreqLine& last = lines.back();
  EXPECT_EQ(last.id, id);
  EXPECT_FALSE(last.progress);
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.total, 1000);
  EXPECT_EQ(last.body, std::string(300, 'a') + std::string(700, 'b'));
  EXPECT_EQ(last.type, " text/plain");
}

TEST_F(Areq, OwnersAbortsAndWaitsOnConnections) {
  char err[160];
  const int a = areq_start("GET", page("/r").c_str(), nullptr, 0, nullptr, 3, err, sizeof err);
  const int b = areq_start("GET", page("/r").c_str(), nullptr, 0, nullptr, 4, err, sizeof err);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, a);
  EXPECT_EQ(areq_count(3), 1);
  EXPECT_EQ(areq_count(-1), 2);
  NetConn* c[8];
  EXPECT_EQ(areq_conns(4, c, 8), 1);
  EXPECT_EQ(areq_conns(-1, c, 1), 1);
  EXPECT_TRUE(wait_pending(4));
  EXPECT_EQ(areq_conns(4, c, 8), 0);  // done: nothing to wait on
  ASSERT_TRUE(wait_done(a));  // the two answers arrive in either order
  EXPECT_EQ(poll(3).size(), 1u);
  EXPECT_EQ(poll(4).size(), 1u);
  EXPECT_EQ(areq_count(-1), 0);
  const int d = areq_start("GET", page("/r").c_str(), nullptr, 0, nullptr, 5, err, sizeof err);
  areq_abort(d);
  EXPECT_EQ(areq_wait(d, 10), 0);
  EXPECT_EQ(areq_count(-1), 0);
  for (int i = 0; i < 3; i++) areq_start("GET", page("/r").c_str(), nullptr, 0, nullptr, 5, err, sizeof err);
  EXPECT_EQ(areq_count(5), 3);
  areq_close_owner(5);
  EXPECT_EQ(areq_count(-1), 0);
}

// ---- nginx: many at once, large bodies ----------------------------------------------------------------

class AreqNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost page.test other.test\n");
    const std::string nd = kvt::tmpdir("areqnginx");
    mkdir((nd + "/www").c_str(), 0755);
    std::string big(10000000, 0);
    for (size_t i = 0; i < big.size(); i++) big[i] = char('a' + (i * 7 + i / 977) % 26);
    kvt::write_file(nd + "/www/big.txt", big);
    for (int i = 0; i < 9; i++) kvt::write_file(nd + "/www/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_nginx(*server_, nd,
                                 "types { text/plain txt; } keepalive_timeout 30;\n"
                                 "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + nd + "/www; } }\n",
                                 port_));
    big_ = new std::string(big);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete big_;
  }
  void SetUp() override { snprintf(ws_origin, sizeof ws_origin, "http://localhost:%d", port_); }
  void TearDown() override { areq_close_owner(1); }
  static std::string url(const std::string& p) { return "http://localhost:" + std::to_string(port_) + p; }
  static int port_;
  static kvt::Proc* server_;
  static std::string* big_;
};
int AreqNginx::port_;
kvt::Proc* AreqNginx::server_;
std::string* AreqNginx::big_;

TEST_F(AreqNginx, EightRunAtOnceAndTheNinthIsRefused) {
  char err[160];
  int ids[8];
  for (int i = 0; i < 8; i++) {
    ids[i] = areq_start("GET", url("/f" + std::to_string(i) + ".txt").c_str(), nullptr, 0, nullptr, 1, err, sizeof err);
    ASSERT_GT(ids[i], 0) << err;
  }
  EXPECT_EQ(areq_start("GET", url("/f8.txt").c_str(), nullptr, 0, nullptr, 1, err, sizeof err), 0);
  EXPECT_STREQ(err, "za duzo zapytan");
  for (int id : ids) EXPECT_TRUE(Areq::wait_done(id));
  std::vector<Result> got = Areq::poll(1);
  ASSERT_EQ(got.size(), 8u);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(got[size_t(i)].id, ids[i]);
    EXPECT_EQ(got[size_t(i)].status, 200);
    EXPECT_EQ(got[size_t(i)].type, " text/plain");
    EXPECT_EQ(got[size_t(i)].body, "file " + std::to_string(i));
  }
  // Their connections went to the pool; the next ones take them.
  const int id = areq_start("HEAD", url("/big.txt").c_str(), nullptr, 0, nullptr, 1, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  ASSERT_TRUE(Areq::wait_done(id));
  got = Areq::poll(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 200);
  EXPECT_EQ(got[0].body, "");
  EXPECT_EQ(got[0].total, 0);
}

TEST_F(AreqNginx, ATenMegabyteBodyKeepsItsFirstPartAndCountsTheRest) {
  char err[160];
  const int id = areq_start("GET", url("/big.txt").c_str(), nullptr, 0, nullptr, 1, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  std::vector<Result> got;
  int before = Areq::progress_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Areq::kWaitS);
  while (got.empty() && std::chrono::steady_clock::now() < until) {
    got = Areq::poll(1);
    NetConn* c[1];
    if (got.empty() && areq_conns(1, c, 1)) net_wait(c, 1, 0, 20);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GT(Areq::progress_, before);
  EXPECT_EQ(got[0].status, 200);
  EXPECT_EQ(got[0].total, 10000000);
  EXPECT_EQ(got[0].body.size(), 4194304u);
  EXPECT_TRUE(got[0].body == big_->substr(0, 4194304));
}

}  // namespace
