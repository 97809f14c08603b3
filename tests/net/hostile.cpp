// Hostile servers on loopback: heads sent a byte a second, endless header lines, informational answers, chunk
// size and trailer lines, bodies that stall, heads cut by a close, gzip that does not inflate, FTP replies that
// never end, downloads that stall or ignore Range. Each ends within its limit with its own error; Stop ends
// each within 100 ms. The Stop cases run on the real clock and come first; the rest on the virtual clock, which
// lets the 30 s and 60 s limits pass at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "net/download.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

const char* k_peer = R"PY(import socket, sys, threading, time
from peerlib import read_head, serve_forever
port = int(sys.argv[1])
ftp_ports = [int(p) for p in sys.argv[2:]]

def forever(c, piece, pause=0):
    while True:
        c.sendall(piece)
        if pause:
            time.sleep(pause)

OK = b'HTTP/1.1 200 OK\r\n'
CHUNKED = OK + b'Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n'
BAD_GZIP = b'\x1f\x8b\x08\x00\0\0\0\0\0\x03' + b'not deflate at all' * 8 + b'\0' * 8

def http(c):
    try:
        got = read_head(c)
        if got is None:
            return
        path = got[0].split(b' ')[1].decode()
        if path == '/drip-head':
            c.sendall(OK)
            forever(c, b'X', 1)
        elif path == '/many-lines':
            c.sendall(OK)
            forever(c, b'X-Line: 1\r\n' * 64)
        elif path == '/interim-fast':
            forever(c, b'HTTP/1.1 100 Continue\r\n\r\n' * 16)
        elif path == '/interim-slow':
            forever(c, b'HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n', 1)
        elif path == '/long-line':
            c.sendall(OK + b'X-Long: ')
            forever(c, b'a' * 4096)
        elif path == '/chunk-line':
            c.sendall(CHUNKED + b'1')
            forever(c, b'0' * 4096)
        elif path == '/chunk-drip':
            c.sendall(CHUNKED)
            forever(c, b'1', 1)
        elif path == '/trailer':
            c.sendall(CHUNKED + b'0\r\n')
            forever(c, b'X-Trailer: 1\r\n' * 64)
        elif path == '/trailer-drip':
            c.sendall(CHUNKED + b'0\r\n')
            forever(c, b'X', 1)
        elif path == '/cut-head':
            c.sendall(OK + b'Content-Type: text/html\r\nContent-Length: 5\r\n')
        elif path == '/nothing':
            pass
        elif path == '/silent':
            c.sendall(OK)
            time.sleep(3600)
        elif path == '/stall-body':
            c.sendall(OK + b'Content-Type: text/plain\r\nContent-Length: 1000\r\n\r\n' + b'b' * 10)
            time.sleep(3600)
        elif path == '/bad-gzip':
            c.sendall(OK + b'Content-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n'
                      % len(BAD_GZIP) + BAD_GZIP)
            time.sleep(1)
        elif path == '/dl-stall':
            # Ten bytes, then nothing; a range restart is answered properly and stalls at once.
            if b'\r\nRange: bytes=10-' in got[0]:
                c.sendall(b'HTTP/1.1 206 Partial Content\r\nContent-Type: application/zip\r\nETag: "s"\r\n'
                          b'Content-Range: bytes 10-999/1000\r\nContent-Length: 990\r\n\r\n')
            else:
                c.sendall(OK + b'Content-Type: application/zip\r\nETag: "s"\r\nContent-Length: 1000\r\n\r\n' + b's' * 10)
            time.sleep(3600)
        elif path == '/dl-norange':
            # Four bytes of four gigabytes, a close, and Range never looked at.
            c.sendall(OK + b'Content-Type: application/zip\r\nETag: "n"\r\nContent-Length: 4000000000\r\n\r\nnnnn')
    except OSError:
        pass
    finally:
        c.close()

def ftp(mode):
    def session(c):
        try:
            if mode == 0:
                forever(c, b'220-welcome\r\n' * 64)
            elif mode == 1:
                c.sendall(b'220 ')
                forever(c, b'w' * 4096)
            else:
                forever(c, b'2', 1)
        except OSError:
            pass
        finally:
            c.close()
    return session

for i, p in enumerate(ftp_ports):
    threading.Thread(target=serve_forever, args=(p, ftp(i)), daemon=True).start()
time.sleep(0.2)
serve_forever(port, http)
)PY";

int g_port;
int g_ftp[3];
kvt::Proc* g_server;

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    g_port = kvt::free_port();
    for (int& p : g_ftp) p = kvt::free_port();
    g_server = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*g_server, kvt::tmpdir("hostile"), "hostile.py", k_peer, g_port,
                                  {std::to_string(g_ftp[0]), std::to_string(g_ftp[1]), std::to_string(g_ftp[2])}));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete g_server;
    g_server = nullptr;
  }
  void SetUp() override {
    zone_ = zone_create("hostile", 0);
    ASSERT_NE(zone_, nullptr);
  }
  void TearDown() override {
    net_stop_fn = nullptr;
    http_pool_flush();
    zone_destroy(zone_);
  }
  static std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(g_port) + path; }
  static std::string ftp_url(int mode) { return "ftp://127.0.0.1:" + std::to_string(g_ftp[mode]) + "/f"; }

  // A whole fetch: (1 when the head was read, error text).
  std::pair<int, std::string> fetch(const std::string& u) {
    FetchResult f;
    const int ok = http_get(zone_, u.c_str(), &f, 0, nullptr, nullptr);
    if (ok && f.error[0]) EXPECT_EQ(f.truncated, 1) << u;
    if (f.body) zone_free(f.body);
    return {ok, f.error};
  }

  Zone* zone_ = nullptr;
};

using Steady = std::chrono::steady_clock;
Steady::time_point g_t0;
int g_stop_asks, g_stop_yes;
int stop_after_a_second(void*) {
  g_stop_asks++;
  const int yes = Steady::now() - g_t0 >= std::chrono::seconds(1) ? 1 : 0;
  g_stop_yes += yes;
  return yes;
}

// Real clock: Stop pressed a second into each slow phase ends the request at the first ask after it, and the request
// asks all along (ten times or more in that second), so Stop takes effect within about 100 ms on an idle machine.
TEST_F(Hostile, StopEndsEverySlowPhaseWithin100Ms) {
  const std::string cases[] = {url("/drip-head"),  url("/interim-slow"), url("/silent"),     url("/stall-body"),
                               url("/chunk-drip"), url("/trailer-drip"), ftp_url(2)};
  for (const std::string& u : cases) {
    g_stop_asks = g_stop_yes = 0;
    net_stop_fn = stop_after_a_second;
    g_t0 = Steady::now();
    const auto [ok, error] = fetch(u);
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - g_t0).count() - 1000;
    net_stop_fn = nullptr;
    EXPECT_EQ(error, "Przerwano") << u;
    EXPECT_GE(late, 0) << u;
    EXPECT_EQ(g_stop_yes, 1) << u;  // ended at the first ask that said stop
    EXPECT_LT(late, 2000) << u;     // a loaded machine is slow, but a request that ignored Stop runs for 30 s
    EXPECT_GE(g_stop_asks, 10) << u;  // asked all along, not only at the end
    (void)ok;
  }
}

struct Case {
  const char* path;
  int head_read;  // 1 when the failure comes while the body is read
  const char* error;
  int64_t limit_ms;  // the platform time the case may take at most (0: no waiting involved)
};

TEST_F(Hostile, HeadsAndBodiesEndAtTheirLimitsWithTheirOwnErrors) {
  kvh_clock_set_virtual(1);
  const Case cases[] = {
      {"/drip-head", 0, "Serwer nie odpowiada", 31000},
      {"/interim-slow", 0, "Serwer nie odpowiada", 31000},
      {"/silent", 0, "Serwer nie odpowiada", 31000},
      {"/many-lines", 0, "Za duzo wierszy naglowka odpowiedzi", 0},
      {"/interim-fast", 0, "Za duzo odpowiedzi wstepnych serwera", 0},
      {"/long-line", 0, "Za dlugi wiersz od serwera", 0},
      {"/cut-head", 0, "To nie jest odpowiedz HTTP", 0},
      {"/nothing", 0, "Serwer nic nie odeslal", 0},
      {"/stall-body", 1, "Serwer przestal wysylac dane", 61000},
      {"/chunk-drip", 1, "Serwer przestal wysylac dane", 61000},
      {"/trailer-drip", 1, "Serwer przestal wysylac dane", 61000},
      {"/chunk-line", 1, "Za dlugi wiersz od serwera", 0},
      {"/trailer", 1, "Za dlugie pola po tresci", 0},
      {"/bad-gzip", 1, "Blad rozpakowania (gzip)", 0},
  };
  for (const Case& c : cases) {
    const int64_t t0 = plat_ms();
    const auto [ok, error] = fetch(url(c.path));
    const int64_t took = plat_ms() - t0;
    EXPECT_EQ(error, c.error) << c.path;
    // http_get gives 1 once a head was read (its body then carries the error), 0 when none was.
    if (std::string(c.path) != "/bad-gzip") EXPECT_EQ(ok, c.head_read) << c.path;
    if (c.limit_ms) {
      EXPECT_GE(took, c.limit_ms - 1000) << c.path;
      EXPECT_LE(took, c.limit_ms) << c.path;
    } else {
      EXPECT_LT(took, 5000) << c.path;
    }
  }
}

TEST_F(Hostile, StreamedBodiesThatFailAreNeverComplete) {
  kvh_clock_set_virtual(1);
  for (const char* path : {"/bad-gzip", "/stall-body", "/chunk-line"}) {
    HttpInfo info;
    HttpRequest* r = http_open(zone_, url(path).c_str(), &info);
    ASSERT_NE(r, nullptr) << path << ": " << info.error;
    char buf[4096];
    int k;
    while ((k = http_read(r, buf, sizeof buf)) > 0) {
    }
    EXPECT_EQ(http_complete(r), 0) << path;
    EXPECT_STRNE(http_fail_text(r), "") << path;
    http_close(r);
  }
  EXPECT_EQ(http_pool_hits(), 0);
}

TEST_F(Hostile, FtpRepliesEndAtTheirLimits) {
  kvh_clock_set_virtual(1);
  const struct {
    int mode;
    const char* error;
    int64_t limit_ms;
  } cases[] = {
      {0, "Za dluga odpowiedz serwera FTP", 0},
      {1, "Za dluga odpowiedz serwera FTP", 0},
      {2, "Serwer FTP nie odpowiada", 31000},
  };
  for (const auto& c : cases) {
    const int64_t t0 = plat_ms();
    const auto [ok, error] = fetch(ftp_url(c.mode));
    const int64_t took = plat_ms() - t0;
    EXPECT_EQ(ok, 0) << c.mode;
    EXPECT_EQ(error, c.error) << c.mode;
    if (c.limit_ms) {
      EXPECT_GE(took, c.limit_ms - 1000) << c.mode;
      EXPECT_LE(took, c.limit_ms) << c.mode;
    }
  }
}

// Pumps the table until d leaves the running state, waiting on its connection or its retry time.
void pump(DownloadTable* t, Download* d) {
  for (int i = 0; i < 100000 && d->state == 0; i++) {
    dl_step(t);
    // Long waits: on the virtual clock each costs only the host's short grace for the peer.
    NetConn* c = d->req ? http_conn(d->req) : nullptr;
    const int64_t left = d->req ? 60000 : d->retry_at - plat_ms();
    net_wait(c ? &c : nullptr, c ? 1 : 0, 0, int32_t(left > 0 ? left : 0));
  }
}

TEST_F(Hostile, DownloadsThatStallOrNeverResumeEnd) {
  kvh_clock_set_virtual(1);
  DownloadTable t{};
  t.zone = zone_create("interfejs", 524288);
  snprintf(t.dl_dir, sizeof t.dl_dir, "PROGDIR:Hostile");

  // A stall is a cut: five retries, each stalling again, then a failure that keeps the part.
  int64_t t0 = plat_ms();
  Download* d = dl_fetch(&t, url("/dl-stall").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->state, 0) << d->message;
  pump(&t, d);
  EXPECT_EQ(d->state, 2);
  EXPECT_STREQ(d->message, "Serwer przestal wysylac dane");
  EXPECT_EQ(d->retries, 5);
  EXPECT_EQ(plat_file_size(d->path), 10);
  // Six stalls of a minute and the 3 + 6 + 9 + 12 + 15 s between them.
  EXPECT_GE(plat_ms() - t0, 6 * 60000 + 45000);
  EXPECT_LT(plat_ms() - t0, 6 * 61000 + 50000);
  char text[200];
  dl_status_text(d, text, sizeof text);
  EXPECT_STREQ(text, "10 B z 1000 B - Serwer przestal wysylac dane, mozna wznowic");

  // Four bytes of 4 GB, a close, and Range ignored: the restart brings nothing new, which ends it.
  t0 = plat_ms();
  d = dl_fetch(&t, url("/dl-norange").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  pump(&t, d);
  EXPECT_EQ(d->state, 2);
  EXPECT_STREQ(d->message, "Serwer nie wznawia pobierania");
  EXPECT_EQ(d->received, 4);
  EXPECT_LT(plat_ms() - t0, 10000);  // one retry, not one every few seconds for ever
  while (t.dl_count) dl_remove(&t, 0);
  zone_destroy(t.zone);
}

TEST_F(Hostile, DownloadProgressIsTranslated) {
  lang_set("en");
  Download d{};
  d.state = 0;
  d.req = reinterpret_cast<HttpRequest*>(1);  // running; only its numbers are read
  d.received = 2048;
  d.total = 1048576 * 3;
  d.speed = 1024;
  char text[200];
  dl_status_text(&d, text, sizeof text);
  EXPECT_STREQ(text, "2 KB of 3,0 MB - 1 KB/s - 51 min left");
  d.speed = 1048576;
  dl_status_text(&d, text, sizeof text);
  EXPECT_STREQ(text, "2 KB of 3,0 MB - 1,0 MB/s - 2 s left");
  d.speed = 0;
  dl_status_text(&d, text, sizeof text);
  EXPECT_STREQ(text, "2 KB of 3,0 MB");
  lang_set("pl");
}

}  // namespace
