// The HTTP client against a scripted loopback server that answers with exact bytes: request text and its
// limit, failure texts, redirect chains, cookies with a server clock an hour behind, chunked trailers and
// broken chunk sizes, gzip members, bodies cut by silence, the pool (reuse and retry, idle time, the longest
// idle giving way, unasked-for bytes, Stop while an answer is awaited), informational answers, huge headers,
// the size cap of whole fetches, the connection to wait on and local files.
#include <gtest/gtest.h>

#include <proto/dos.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "host/src/internal.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Answers by path with exact bytes. Every connection is numbered (/count answers its number); the peer marks
// in its folder (argv[3]) "stale.sent" once the unasked-for answer of /stale waits in the client's buffer, and
// "slow.closed" (holding how many requests for /slow came in) once a connection that carried /slow has ended.
const char* k_peer = R"PY(import os, sys, threading, time, zlib, struct, email.utils
from peerlib import drained, mark, read_request, serve_forever

port = int(sys.argv[1])
other = sys.argv[2]
marks = sys.argv[3]
lock = threading.Lock()
conns = [0]
seen = {}

def gz(data, fname=None, extra=None, bad_size=False, bad_crc=False):
    flags = (4 if extra is not None else 0) | (8 if fname is not None else 0)
    h = b'\x1f\x8b\x08' + bytes([flags]) + b'\0\0\0\0\0\3'
    if extra is not None:
        h += struct.pack('<H', len(extra)) + extra
    if fname is not None:
        h += fname + b'\0'
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    crc = zlib.crc32(data) ^ (1 if bad_crc else 0)
    size = len(data) + (1 if bad_size else 0)
    return h + body + struct.pack('<II', crc & 0xffffffff, size & 0xffffffff)

def resp(status, body=b'', headers=(), close=False):
    out = 'HTTP/1.1 %s\r\n' % status
    for k, v in headers:
        out += '%s: %s\r\n' % (k, v)
    if body is not None:
        out += 'Content-Length: %d\r\n' % len(body)
    out += '\r\n'
    return out.encode('latin-1') + (body or b''), close

TEXT = bytes(range(256)) * 40

def route(method, path, raw, me):
    if path.startswith('/nothing'):
        return b'', True
    if path.startswith('/ssh'):
        return b'SSH-2.0-OpenSSH_9.2\r\n\r\n', True
    if path.startswith('/count'):
        return resp('200 OK', str(me).encode())
    if path.startswith('/badchunk/'):  # a size line that is neither a size nor the last chunk
        return (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n' +
                path.split('/')[2].encode() + b'\r\n\r\nworld', True)
    if path.startswith('/silent'):  # a body until close, and then neither more nor a close
        return b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial', 'hold'
    if path.startswith('/manycookies'):  # more Set-Cookie lines than the head holds: the last is cut in its value
        hs = [('Set-Cookie', 'c%d=' % i + 'x' * 1000) for i in range(7)]
        hs.append(('Set-Cookie', 'cut=' + 'v' * 3000 + '; HttpOnly'))
        return resp('200 OK', b'ok', hs)
    if path.startswith('/whole'):
        return resp('200 OK', b'hello')
    if path.startswith('/slow'):
        time.sleep(1.0)
        return resp('200 OK', b'slow')
    if path.startswith('/fresh'):
        return resp('200 OK', b'fresh')
    if path.startswith('/echo') or path.startswith('/rel/a/c'):
        return resp('200 OK', raw, [('Content-Type', 'text/plain; charset=iso-8859-2')])
    if path.startswith('/redir/'):
        n = int(path.split('/')[2])
        if n > 0:
            return resp('302 Found', b'moved', [('Location', '/redir/%d' % (n - 1))])
        return resp('200 OK', b'end')
    if path.startswith('/rel/a/b'):
        return resp('301 Moved', b'', [('Location', 'c?x=1')])
    if path.startswith('/post'):
        return resp('303 See Other', b'', [('Location', '/echo')])
    if path.startswith('/cookie'):
        server_now = time.time() - 3600
        exp = email.utils.formatdate(server_now + 600, usegmt=True)
        return resp('200 OK', b'c', [('Date', email.utils.formatdate(server_now, usegmt=True)),
                                     ('Set-Cookie', 'corr=1; Expires=%s; Path=/' % exp),
                                     ('Set-Cookie', 'sess=2; HttpOnly')])
    if path.startswith('/chunked'):
        body = b'5;ext=1\r\nhello\r\n6\r\n world\r\n10\r\n' + b'0123456789abcdef' + b'\r\n0\r\nX-Trailer: yes\r\nX-More: 2\r\n\r\n'
        return (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n' + body, False)
    if path.startswith('/gzip-fname'):
        return resp('200 OK', gz(TEXT, fname=b'page.html', extra=b'AB\x02\x00xy'), [('Content-Encoding', 'gzip')])
    if path.startswith('/gzip-badsize'):
        return resp('200 OK', gz(TEXT, bad_size=True), [('Content-Encoding', 'gzip')])
    if path.startswith('/gzip-badcrc'):
        return resp('200 OK', gz(TEXT, bad_crc=True), [('Content-Encoding', 'gzip')])
    if path.startswith('/big'):
        return resp('200 OK', b'x' * 20000)
    if path.startswith('/close'):
        return resp('200 OK', b'closing', [], close=True)
    if path.startswith('/info'):
        return (b'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n'
                b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok', False)
    if path.startswith('/longhdr'):
        hs = [('X-Track-%03d' % i, 'v' * 180) for i in range(90)]
        hs += [('Content-Type', 'text/html'), ('Set-Cookie', 'late=yes'), ('Location', '/redir/0')]
        return resp('302 Found', b'', hs)
    if path.startswith('/cross'):
        return resp('302 Found', b'', [('Location', 'http://%s:%d/echo' % (other, port))])
    if path.startswith('/same'):
        return resp('302 Found', b'', [('Location', '/echo')])
    if path.startswith('/toftp'):
        return resp('302 Found', b'', [('Location', 'ftp://127.0.0.1/x')])
    if path.startswith('/untilclose'):
        return (b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n' + b'u' * 3000, True)
    if path.startswith('/weak'):
        return resp('200 OK', b'w', [('ETag', 'W/"abc"'), ('Last-Modified', 'Sun, 06 Nov 1994 08:49:37 GMT'),
                                     ('Cache-Control', 'Private, Max-Age=60')])
    if path.startswith('/gzipcl'):
        return resp('200 OK', gz(b'hello gzip'), [('Content-Encoding', 'gzip')])
    if path.startswith('/connclose'):
        return resp('200 OK', b'bye', [('Connection', 'close')])
    return resp('404 Not Found', b'nf')

def serve(c):
    with lock:
        conns[0] += 1
        me = conns[0]
    buf = b''
    slow = False
    try:
        while True:
            got = read_request(c, buf)
            if got is None:
                return
            head, raw, buf = got
            first = head.split(b'\r\n')[0].decode('latin-1').split(' ')
            name = first[1][1:].split('?')[0]
            with lock:
                seen[name] = seen.get(name, 0) + 1
            slow = slow or name == 'slow'
            if name == 'stale':  # a whole answer, a moment later a second one nobody asked for
                c.sendall(resp('200 OK', b'hello')[0])
                time.sleep(0.1)
                c.sendall(resp('200 OK', b'WRONG')[0])
                drained(c)
                mark(os.path.join(marks, 'stale.sent'))
                continue
            out, close = route(first[0], first[1], raw, me)
            c.sendall(out)
            if close == 'hold':
                time.sleep(300)
            if close:
                return
    except OSError:
        pass
    finally:
        c.close()
        if slow:
            with lock:
                n = seen.get('slow', 0)
            mark(os.path.join(marks, 'slow.closed'), str(n))

serve_forever(port, serve)
)PY";

class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");  // the interface texts as written
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost page.test h1.test h2.test h3.test h4.test h5.test\n");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    marks_ = new std::string(kvt::tmpdir("peer"));
    ASSERT_TRUE(kvt::spawn_script(*server_, *marks_, "peer.py", k_peer, port_, {"localhost", *marks_}));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
    server_ = nullptr;
    delete marks_;
  }
  void SetUp() override {
    zone_ = zone_create("test", 0);
    ASSERT_NE(zone_, nullptr);
    cookie_clear();
  }
  void TearDown() override { zone_destroy(zone_); }

  std::string url(const std::string& path, const char* host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(port_) + path;
  }
  // Fetches a URL whole; the body as a string.
  std::string get(const std::string& u, FetchResult* out, uint64_t max = 0) {
    EXPECT_EQ(http_get(zone_, u.c_str(), out, max, nullptr, nullptr), 1) << out->error;
    return out->body ? std::string(out->body, out->length) : std::string();
  }

  static int port_;
  static kvt::Proc* server_;
  static std::string* marks_;  // the peer's folder, where it marks what it did
  Zone* zone_ = nullptr;
};
int Http::port_;
kvt::Proc* Http::server_;
std::string* Http::marks_;

TEST_F(Http, RequestBytesAreExact) {
  FetchResult r;
  const std::string req = get(url("/echo?q=1"), &r);
  EXPECT_EQ(r.status, 200);
  EXPECT_STREQ(r.content_type, "text/plain");
  EXPECT_STREQ(r.charset, "iso-8859-2");
  EXPECT_EQ(req,
            "GET /echo?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n"
            "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "Accept-Encoding: gzip\r\nAccept-Language: pl-PL,pl;q=0.9,en-US;q=0.8,en;q=0.7\r\n"
            "Upgrade-Insecure-Requests: 1\r\nConnection: keep-alive\r\n\r\n");

  // The globals change the request; a POST carries its body, type and origin.
  http_no_gzip = 1;
  http_lang = "de";
  http_accept = "image/*";
  http_xhdr = "Range: bytes=0-\nbad line without colon\nX-A: 1";
  http_origin = "http://site.example";
  HttpInfo info;
  HttpRequest* q = http_open_post(zone_, url("/echo").c_str(), &info, "a=1&b=2");
  http_no_gzip = 0;
  http_lang = "";
  http_accept = nullptr;
  http_xhdr = nullptr;
  http_origin = nullptr;
  ASSERT_NE(q, nullptr) << info.error;
  FetchResult body;
  ASSERT_EQ(http_read_all(zone_, q, &body, 0, nullptr, nullptr), 1);
  http_close(q);
  EXPECT_EQ(std::string(body.body, body.length),
            "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n"
            "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
            "Accept: image/*\r\nAccept-Language: de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7\r\n"
            "Upgrade-Insecure-Requests: 1\r\nConnection: keep-alive\r\n"
            "Range: bytes=0-\r\nX-A: 1\r\n"
            "Origin: http://site.example\r\nReferer: http://site.example/\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2");

  // English asks for English only.
  http_lang = "en";
  const std::string en = get(url("/echo"), &body);
  http_lang = "";
  EXPECT_NE(en.find("\r\nAccept-Language: en-US,en;q=0.9\r\n"), std::string::npos) << en;

  // A body holding a NUL byte goes whole when its length is given.
  static const char nul[] = "a=1\0b=2";
  http_post_len = 7;
  q = http_open_post(zone_, url("/echo").c_str(), &info, nul);
  http_post_len = -1;
  ASSERT_NE(q, nullptr) << info.error;
  std::string got;
  char buf[4096];
  for (int64_t k; (k = http_read(q, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  http_close(q);
  EXPECT_EQ(got.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("\r\nContent-Length: 7\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 7), std::string(nul, 7));

  // An origin too long for the request buffer makes the request too long, not an overflow.
  const std::string origin = "http://" + std::string(5000, 'o') + ".example";
  http_origin = origin.c_str();
  q = http_open_post(zone_, url("/echo").c_str(), &info, "a=1");
  http_origin = nullptr;
  EXPECT_EQ(q, nullptr);
  EXPECT_STREQ(info.error, "Zapytanie za dlugie");
  http_close(q);
}

TEST_F(Http, FailureTexts) {
  struct {
    std::string url;
    const char* error;
  } cases[] = {
      {url("/nothing"), "Serwer nic nie odeslal"},
      {url("/ssh"), "To nie jest odpowiedz HTTP"},
      {"http://127.0.0.1:0/x", "Zly adres: http://127.0.0.1:0/x"},
      {"http://127.0.0.1:65536/x", "Zly adres: http://127.0.0.1:65536/x"},
  };
  for (const auto& c : cases) {
    HttpInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(http_open(zone_, c.url.c_str(), &info), nullptr) << c.url;
    EXPECT_STREQ(info.error, c.error) << c.url;
  }
  // The failed exchanges left nothing in the pool that a good one could trip over.
  FetchResult r;
  EXPECT_FALSE(get(url("/count"), &r).empty());
  EXPECT_EQ(r.status, 200);
}

TEST_F(Http, RedirectChains) {
  FetchResult r;
  EXPECT_EQ(get(url("/redir/6"), &r), "end");
  EXPECT_EQ(r.url, url("/redir/0"));

  HttpInfo info;
  EXPECT_EQ(http_open(zone_, url("/redir/7").c_str(), &info), nullptr);
  EXPECT_STREQ(info.error, "Za duzo przekierowan");

  EXPECT_EQ(get(url("/rel/a/b"), &r).substr(0, 21), "GET /rel/a/c?x=1 HTTP");

  // A redirected POST comes back as a request without a body.
  HttpRequest* q = http_open_post(zone_, url("/post").c_str(), &info, "x=1");
  ASSERT_NE(q, nullptr);
  FetchResult b;
  http_read_all(zone_, q, &b, 0, nullptr, nullptr);
  http_close(q);
  EXPECT_EQ(std::string(b.body, b.length).substr(0, 15), "GET /echo HTTP/");
  EXPECT_EQ(std::string(b.body, b.length).find("Content-Length"), std::string::npos);

  EXPECT_EQ(http_open(zone_, url("/toftp").c_str(), &info), nullptr);
  EXPECT_STREQ(info.error, "Zle przekierowanie");
}

TEST_F(Http, CredentialsStayWithTheirOrigin) {
  http_xhdr = "Authorization: Bearer secret\nRange: bytes=5-\nX-Script-Token: t";
  FetchResult same, cross;
  const std::string a = get(url("/same"), &same);
  const std::string b = get(url("/cross"), &cross);
  http_xhdr = nullptr;
  EXPECT_NE(a.find("Authorization: Bearer secret\r\n"), std::string::npos);
  EXPECT_NE(a.find("X-Script-Token: t\r\n"), std::string::npos);
  EXPECT_EQ(cross.url, url("/echo", "localhost"));
  EXPECT_EQ(b.find("Authorization"), std::string::npos);
  EXPECT_EQ(b.find("X-Script-Token"), std::string::npos);
  EXPECT_NE(b.find("Range: bytes=5-\r\n"), std::string::npos);
}

TEST_F(Http, InformationalAnswersAreSkipped) {
  FetchResult r;
  EXPECT_EQ(get(url("/info"), &r), "ok");
  EXPECT_EQ(r.status, 200);
}

TEST_F(Http, CookiesFollowTheServerClock) {
  FetchResult r;
  get(url("/cookie"), &r);
  const CookieJar* j = cookie_jar();
  ASSERT_EQ(j->count, 2);
  const uint64_t now = uint64_t(time(nullptr));
  for (int i = 0; i < j->count; i++) {
    const Cookie& c = j->slot[i];
    if (strcmp(c.name, "corr") == 0) {
      EXPECT_NEAR(double(c.expires), double(now + 600), 60.0);  // an hour off without the correction
    } else {
      EXPECT_STREQ(c.name, "sess");
      EXPECT_EQ(c.http_only, 1);
      EXPECT_EQ(c.expires, 0u);
    }
  }
  EXPECT_EQ(cookie_server_date, 0u);
  // Sent back on the next request.
  const std::string req = get(url("/echo"), &r);
  EXPECT_TRUE(req.find("Cookie: corr=1; sess=2\r\n") != std::string::npos ||
              req.find("Cookie: sess=2; corr=1\r\n") != std::string::npos)
      << req;
}

TEST_F(Http, ChunkedWithExtensionsAndTrailers) {
  http_pool_flush();
  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/chunked").c_str(), &info);
  ASSERT_NE(q, nullptr);
  FetchResult r;
  ASSERT_EQ(http_read_all(zone_, q, &r, 0, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(r.body, r.length), "hello world0123456789abcdef");
  EXPECT_EQ(r.truncated, 0);
  EXPECT_EQ(http_complete(q), 1);
  http_close(q);
  // The connection went back to the pool and serves the next request.
  const int hits = http_pool_hits();
  FetchResult e;
  get(url("/echo"), &e);
  EXPECT_EQ(http_pool_hits(), hits + 1);

  // A size line that is neither a size nor the last chunk: what follows is not part of the body.
  for (const char* bad : {"zz", "-5"}) {
    FetchResult b;
    EXPECT_EQ(get(url(std::string("/badchunk/") + bad), &b), "hello") << bad;
    EXPECT_EQ(b.truncated, 1) << bad;
  }
}

// The chunked-body reader both clients share, fed whole and a byte at a time: what it keeps, and where and why
// it stops.
TEST(HttpChunks, DataEndsAndFaults) {
  struct Case {
    std::string in;
    int step;  // the last step
    const char* data;
    size_t rest;  // bytes left after the end
  };
  const std::string long_line = "1" + std::string(8192, '0') + "\r\n";
  const std::string long_trailer = "0\r\n" + std::string(50, 'X') + ": " + std::string(4000, 'v') + "\r\n" +
                                   "Y: " + std::string(4000, 'w') + "\r\nZ: " + std::string(500, 'z') + "\r\n\r\n";
  const Case cases[] = {
      {"5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\nnext", HTTP_CHUNK_END, "hello world", 4},
      {"  a\nabcdefghij\n0\n\n", HTTP_CHUNK_END, "abcdefghij", 0},  // blanks before the size, LF alone
      {"3 junk\r\nabc\r\n0\r\n\r\n", HTTP_CHUNK_END, "abc", 0},
      {"5\r\nhello\r\n", HTTP_CHUNK_MORE, "hello", 0},           // not ended yet
      {"5\r\nhelloXX\r\n0\r\n\r\n", HTTP_CHUNK_BROKEN, "hello", 0},  // data longer than its size
      {"5\r\nhello\r\nzz\r\n\r\nworld", HTTP_CHUNK_BROKEN, "hello", 0},
      {"-5\r\n", HTTP_CHUNK_BROKEN, "", 0},
      {"\r\n", HTTP_CHUNK_BROKEN, "", 0},
      {";x\r\n", HTTP_CHUNK_BROKEN, "", 0},
      {"5x\r\n", HTTP_CHUNK_BROKEN, "", 0},
      {"1000000000000000\r\n", HTTP_CHUNK_BROKEN, "", 0},  // 16 digits
      {"00000000000000f\r\n", HTTP_CHUNK_DATA, "", 0},     // 15: a size
      {long_line, HTTP_CHUNK_LINE_LONG, "", 0},
      {"0\r\nX: " + std::string(8200, 'v') + "\r\n\r\n", HTTP_CHUNK_LINE_LONG, "", 0},
      {long_trailer, HTTP_CHUNK_TRAILER_LONG, "", 0},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {c.in.size(), size_t(1)}) {
      HttpChunks ch{};
      std::string data;
      int step = HTTP_CHUNK_MORE;
      size_t at = 0;
      while (at < c.in.size() && (step == HTTP_CHUNK_MORE || step == HTTP_CHUNK_DATA)) {
        const size_t n = std::min(piece, c.in.size() - at);
        if (ch.left > 0) {
          const size_t k = std::min(n, size_t(ch.left));
          data.append(c.in, at, k);
          http_chunks_took(&ch, int64_t(k));
          at += k;
          continue;
        }
        int64_t used = 0;
        step = http_chunks_scan(&ch, c.in.data() + at, int64_t(n), &used);
        at += size_t(used);
      }
      EXPECT_EQ(step, c.step) << c.in.substr(0, 40) << " in pieces of " << piece;
      EXPECT_EQ(data, c.data) << c.in.substr(0, 40);
      if (step == HTTP_CHUNK_END) EXPECT_EQ(c.in.size() - at, c.rest) << c.in.substr(0, 40);
    }
  }
}

TEST_F(Http, GzipBodies) {
  std::string text;
  for (int k = 0; k < 40; k++)
    for (int i = 0; i < 256; i++) text += char(i);
  FetchResult r;
  EXPECT_EQ(get(url("/gzip-fname"), &r), text);

  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/gzipcl").c_str(), &info);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(info.content_length, -1);
  EXPECT_EQ(info.gzip, 1);
  char buf[64];
  EXPECT_EQ(http_read(q, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "hello gzip");
  http_close(q);

  for (const char* bad : {"/gzip-badsize", "/gzip-badcrc"}) {
    q = http_open(zone_, url(bad).c_str(), &info);
    ASSERT_NE(q, nullptr);
    FetchResult b;
    EXPECT_EQ(http_read_all(zone_, q, &b, 0, nullptr, nullptr), 0) << bad;
    EXPECT_STREQ(b.error, "Blad rozpakowania (gzip)");
    http_close(q);
  }
}

TEST_F(Http, DeadPooledConnectionIsRetriedOnce) {
  FetchResult r;
  EXPECT_EQ(get(url("/close"), &r), "closing");  // pooled, but the server hangs up behind it
  const int hits = http_pool_hits();
  const std::string req = get(url("/echo"), &r);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(req.substr(0, 9), "GET /echo");
  EXPECT_EQ(http_pool_hits(), hits + 1);
}

TEST_F(Http, ConnectionsThatCannotBeReusedAreNotPooled) {
  for (const char* path : {"/untilclose", "/connclose"}) {
    FetchResult r;
    get(url(path), &r);
    EXPECT_EQ(r.truncated, 0) << path;
    const int hits = http_pool_hits();
    get(url("/echo"), &r);
    EXPECT_EQ(http_pool_hits(), hits) << path;
  }
}

TEST_F(Http, ABodyUntilCloseCutBySilenceIsTruncated) {
  // The server goes silent instead of closing: the body's idle limit ends the read, not the server. The
  // virtual clock lets the minute pass at once.
  kvh_clock_set_virtual(1);
  FetchResult r;
  EXPECT_EQ(get(url("/silent"), &r), "partial");
  kvh_clock_set_virtual(0);
  EXPECT_EQ(r.truncated, 1);
  EXPECT_STREQ(r.error, "Serwer przestal wysylac dane");
  // A server that closes ends such a body whole.
  EXPECT_EQ(get(url("/untilclose"), &r), std::string(3000, 'u'));
  EXPECT_EQ(r.truncated, 0);
  EXPECT_STREQ(r.error, "");
}

TEST_F(Http, PooledConnectionsIdleAtMostFifteenSeconds) {
  // The pool's 15 s pass in an instant on the virtual clock.
  kvh_clock_set_virtual(1);
  http_pool_flush();
  FetchResult r;
  const std::string first = get(url("/count"), &r);
  const int hits = http_pool_hits();
  Delay(14 * 50);
  EXPECT_EQ(get(url("/count"), &r), first);  // still pooled: the same connection
  EXPECT_EQ(http_pool_hits(), hits + 1);
  Delay(16 * 50);
  const std::string later = get(url("/count"), &r);
  kvh_clock_set_virtual(0);
  EXPECT_NE(later, first);  // the idle connection was dropped, not reused
  EXPECT_EQ(http_pool_hits(), hits + 1);
}

TEST_F(Http, AFifthServerTakesThePlaceOfTheLongestIdle) {
  kvh_clock_set_virtual(1);
  http_pool_flush();
  FetchResult r;
  std::string first[6];
  auto at = [&](int h) { return "http://h" + std::to_string(h) + ".test:" + std::to_string(port_) + "/count"; };
  for (int h = 1; h <= 5; h++) {
    first[h] = get(at(h), &r);
    Delay(2);  // each returned a little later than the one before
  }
  const int hits = http_pool_hits();
  EXPECT_EQ(get(at(5), &r), first[5]);  // kept
  EXPECT_EQ(get(at(2), &r), first[2]);  // kept
  EXPECT_EQ(http_pool_hits(), hits + 2);
  EXPECT_NE(get(at(1), &r), first[1]);  // gave way to the fifth
  kvh_clock_set_virtual(0);
  EXPECT_EQ(http_pool_hits(), hits + 2);
}

TEST_F(Http, AnIdleConnectionWithBytesWaitingIsNotReused) {
  http_pool_flush();
  FetchResult r;
  EXPECT_EQ(get(url("/stale"), &r), "hello");
  // The unasked-for answer waits on the pooled connection.
  ASSERT_TRUE(kvt::wait_file(*marks_ + "/stale.sent"));
  EXPECT_EQ(get(url("/fresh"), &r), "fresh");
}

TEST_F(Http, StopWhileAPooledConnectionWaitsSendsTheRequestNoMore) {
  http_pool_flush();
  FetchResult r;
  EXPECT_EQ(get(url("/whole"), &r), "hello");  // pooled
  net_stop_fn = [](void*) { return 1; };  // the user presses Stop while the answer is awaited
  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/slow").c_str(), &info);
  net_stop_fn = nullptr;
  EXPECT_EQ(q, nullptr);
  if (q) http_close(q);
  EXPECT_STREQ(info.error, "Przerwano");
  // Once the peer is done with the connection, it has seen every request sent on it.
  std::string n;
  ASSERT_TRUE(kvt::wait_file(*marks_ + "/slow.closed", &n));
  EXPECT_EQ(n, "1");
}

TEST_F(Http, TheConnectionToWaitOn) {
  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/count").c_str(), &info);
  ASSERT_NE(q, nullptr) << info.error;
  NetConn* c = http_conn(q);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(http_info(q)->status, 200);
  EXPECT_GE(c->sock, 0);
  char buf[16];
  EXPECT_GT(http_read(q, buf, sizeof buf), 0);
  http_close(q);
  EXPECT_EQ(http_conn(nullptr), nullptr);
  // A local file is served from memory: nothing to wait on.
  PlatFile h = plat_fopen_w("RAM:w.txt");
  plat_fwrite(h, "w", 1);
  plat_fclose(h);
  http_file_ok = 1;
  q = http_open(zone_, "file:///RAM:w.txt", &info);
  http_file_ok = 0;
  ASSERT_NE(q, nullptr) << info.error;
  EXPECT_EQ(http_conn(q), nullptr);
  EXPECT_EQ(http_ready(q), 1);
  http_close(q);
}

TEST_F(Http, HugeHeadersKeepWhatMatters) {
  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/longhdr").c_str(), &info);
  ASSERT_NE(q, nullptr) << info.error;
  EXPECT_EQ(info.url, url("/redir/0"));  // the Location was kept and followed
  http_close(q);
  ASSERT_EQ(cookie_jar()->count, 1);
  EXPECT_STREQ(cookie_jar()->slot[0].name, "late");

  // A Set-Cookie line cut by the head limit is not stored: cut before its HttpOnly, it would reach page
  // scripts with a value the server never sent.
  cookie_clear();
  FetchResult r;
  EXPECT_EQ(get(url("/manycookies", "page.test"), &r), "ok");  // the head was read to its end
  char h[8192] = "";
  cookie_script_header("page.test", "/", 0, h, sizeof h);
  EXPECT_NE(strstr(h, "c0="), nullptr);  // the whole lines are kept
  EXPECT_EQ(strstr(h, "cut="), nullptr);
}

TEST_F(Http, ValidatorAndCachePolicy) {
  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/weak").c_str(), &info);
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(info.validator, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(info.cache_policy, 1);
  EXPECT_EQ(info.max_age, 60);
  http_close(q);
}

TEST_F(Http, WholeFetchLimitsAndAborts) {
  FetchResult r;
  const std::string b = get(url("/big"), &r, 1000);
  EXPECT_GE(b.size(), 1000u);
  EXPECT_LT(b.size(), 5096u);
  EXPECT_EQ(r.truncated, 1);

  auto stop_after_first = [](uint64_t, void*) { return 0; };
  EXPECT_EQ(http_get(zone_, url("/big").c_str(), &r, 0, stop_after_first, nullptr), 1);
  EXPECT_STREQ(r.error, "Przerwano");
  EXPECT_LE(r.length, 4096u);

  EXPECT_EQ(http_get(zone_, "http://no-such-host.invalid/x", &r, 0, nullptr, nullptr), 0);
  EXPECT_STREQ(r.error, "Nie znaleziono serwera no-such-host.invalid");
  EXPECT_STREQ(r.url, "http://no-such-host.invalid/x");
}

TEST_F(Http, BuiltInPageAndLocalFiles) {
  FetchResult r;
  EXPECT_EQ(get("about:benchmark", &r).size(), 4820u);
  EXPECT_STREQ(r.content_type, "text/html");
  EXPECT_STREQ(r.charset, "utf-8");

  HttpInfo info;
  EXPECT_EQ(http_open(zone_, "file:///etc/hostname", &info), nullptr);
  EXPECT_STREQ(info.error, "Pliki z dysku mozna otwierac tylko z paska adresu");
  PlatFile f = plat_fopen_w("RAM:a.png");
  ASSERT_NE(f, 0);
  plat_fwrite(f, "PNGDATA", 7);
  plat_fclose(f);
  http_file_ok = 1;
  HttpRequest* q = http_open(zone_, "file:///RAM:a.png", &info);
  ASSERT_NE(q, nullptr) << info.error;
  EXPECT_STREQ(info.content_type, "image/png");
  EXPECT_EQ(info.content_length, 7);
  http_close(q);

  // Types by name, and each file's bytes.
  struct {
    const char* name;
    const char* type;
  } files[] = {{"a.svg", "image/svg+xml"}, {"b.JPEG", "image/jpeg"}, {"c.jpg", "image/jpeg"},
               {"d.gif", "image/gif"},     {"e.webp", "image/webp"}, {"f.htm", "text/html"},
               {"g.HTML", "text/html"},    {"h.css", "text/plain"},  {"noext", "text/plain"}};
  for (const auto& file : files) {
    const std::string amiga = std::string("RAM:") + file.name;
    PlatFile h = plat_fopen_w(amiga.c_str());
    ASSERT_NE(h, 0);
    plat_fwrite(h, file.name, int64_t(strlen(file.name)));
    plat_fclose(h);
    q = http_open(zone_, ("file:///" + amiga).c_str(), &info);
    ASSERT_NE(q, nullptr) << info.error;
    EXPECT_STREQ(info.content_type, file.type) << file.name;
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.content_length, int64_t(strlen(file.name)));
    char buf[64];
    EXPECT_EQ(http_read(q, buf, sizeof buf), int64_t(strlen(file.name)));
    EXPECT_EQ(std::string(buf, strlen(file.name)), file.name);
    http_close(q);
  }
  EXPECT_EQ(http_open(zone_, "file:///RAM:missing.txt", &info), nullptr);
  EXPECT_STREQ(info.error, "Nie moge otworzyc pliku RAM:missing.txt");
  http_file_ok = 0;
}

}  // namespace
