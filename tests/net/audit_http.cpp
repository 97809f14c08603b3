// The HTTP client's failure texts against a scripted loopback peer (a server that closes at once, one that
// answers in another protocol, bad addresses, missing local files), local file types, Accept-Language for
// English, bodies with a given length, the connection a request waits on, and the pool of four connections
// (the longest idle one gives way; none idles past 15 s, on the virtual clock).
#include <gtest/gtest.h>

#include <proto/dos.h>

#include <cstring>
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

// The pool's 15 s pass in an instant.
const int g_virtual = (kvh_clock_set_virtual(1), 0);

const char* k_peer = R"PY(import sys, threading
from peerlib import read_request, serve_forever

port = int(sys.argv[1])
lock = threading.Lock()
conns = [0]

def serve(c):
    with lock:
        conns[0] += 1
        me = conns[0]
    buf = b''
    try:
        while True:
            got = read_request(c, buf)
            if got is None:
                return
            head, raw, buf = got
            path = head.split(b'\r\n')[0].split(b' ')[1]
            if path.startswith(b'/nothing'):
                return
            if path.startswith(b'/ssh'):
                c.sendall(b'SSH-2.0-OpenSSH_9.2\r\n\r\n')
                return
            body = raw if path.startswith(b'/echo') else str(me).encode()
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(body) + body)
    finally:
        c.close()

serve_forever(port, serve)
)PY";

class HttpAudit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)g_virtual;
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost h1.test h2.test h3.test h4.test h5.test\n");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("peer"), "peer.py", k_peer, port_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
  }
  void SetUp() override {
    zone_ = zone_create("test", 0);
    cookie_clear();
  }
  void TearDown() override { zone_destroy(zone_); }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string get(const std::string& u, FetchResult* r) {
    EXPECT_EQ(http_get(zone_, u.c_str(), r, 0, nullptr, nullptr), 1) << r->error;
    return r->body ? std::string(r->body, r->length) : std::string();
  }

  static int port_;
  static kvt::Proc* server_;
  Zone* zone_ = nullptr;
};
int HttpAudit::port_;
kvt::Proc* HttpAudit::server_;

TEST_F(HttpAudit, FailureTexts) {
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

TEST_F(HttpAudit, LocalFilesTypesAndMissingFiles) {
  struct {
    const char* name;
    const char* type;
  } files[] = {{"a.svg", "image/svg+xml"}, {"b.JPEG", "image/jpeg"}, {"c.jpg", "image/jpeg"},
               {"d.gif", "image/gif"},     {"e.webp", "image/webp"}, {"f.htm", "text/html"},
               {"g.HTML", "text/html"},    {"h.css", "text/plain"},  {"noext", "text/plain"}};
  http_file_ok = 1;
  for (const auto& f : files) {
    const std::string amiga = std::string("RAM:") + f.name;
    PlatFile h = plat_fopen_w(amiga.c_str());
    ASSERT_NE(h, 0);
    plat_fwrite(h, f.name, int64_t(strlen(f.name)));
    plat_fclose(h);
    HttpInfo info;
    HttpRequest* q = http_open(zone_, ("file:///" + amiga).c_str(), &info);
    ASSERT_NE(q, nullptr) << info.error;
    EXPECT_STREQ(info.content_type, f.type) << f.name;
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.content_length, int64_t(strlen(f.name)));
    char buf[64];
    EXPECT_EQ(http_read(q, buf, sizeof buf), int64_t(strlen(f.name)));
    EXPECT_EQ(std::string(buf, strlen(f.name)), f.name);
    http_close(q);
  }
  HttpInfo info;
  EXPECT_EQ(http_open(zone_, "file:///RAM:missing.txt", &info), nullptr);
  EXPECT_STREQ(info.error, "Nie moge otworzyc pliku RAM:missing.txt");
  http_file_ok = 0;
}

TEST_F(HttpAudit, EnglishAcceptLanguageAndBodiesOfAGivenLength) {
  FetchResult r;
  http_lang = "en";
  std::string req = get(url("/echo"), &r);
  http_lang = "";
  EXPECT_NE(req.find("\r\nAccept-Language: en-US,en;q=0.9\r\n"), std::string::npos) << req;
  req = get(url("/echo"), &r);
  EXPECT_NE(req.find("\r\nAccept-Language: pl-PL,pl;q=0.9,en-US;q=0.8,en;q=0.7\r\n"), std::string::npos) << req;

  // A body holding a NUL byte goes whole when its length is given.
  static const char body[] = "a=1\0b=2";
  http_post_len = 7;
  HttpInfo info;
  HttpRequest* q = http_open_post(zone_, url("/echo").c_str(), &info, body);
  http_post_len = -1;
  ASSERT_NE(q, nullptr) << info.error;
  std::string got;
  char buf[4096];
  for (int64_t k; (k = http_read(q, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  http_close(q);
  EXPECT_EQ(got.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("\r\nContent-Length: 7\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 7), std::string(body, 7));
}

TEST_F(HttpAudit, TheConnectionToWaitOn) {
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

TEST_F(HttpAudit, PooledConnectionsIdleAtMostFifteenSeconds) {
  http_pool_flush();
  FetchResult r;
  const std::string first = get(url("/count"), &r);
  const int hits = http_pool_hits();
  Delay(14 * 50);
  EXPECT_EQ(get(url("/count"), &r), first);  // still pooled: the same connection
  EXPECT_EQ(http_pool_hits(), hits + 1);
  Delay(16 * 50);
  const std::string later = get(url("/count"), &r);
  EXPECT_NE(later, first);  // the idle connection was dropped, not reused
  EXPECT_EQ(http_pool_hits(), hits + 1);
}

TEST_F(HttpAudit, AFifthServerTakesThePlaceOfTheLongestIdle) {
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
  EXPECT_EQ(http_pool_hits(), hits + 2);
}

}  // namespace
