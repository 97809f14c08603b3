// Exchanges as downloads and their neighbours see them, against a scripted keep-alive peer: HEAD, 204 and
// 304 answers end at once with no body, and a connection goes back to the pool only when its body ended
// exactly where it should (not after stray bytes, not when a download is paused half-way); a chunked download
// cut before its last chunk is a broken connection, not a finished file; a referer never adds a header line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/lang.h"
#include "base/zone.h"
#include "net/download.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

const char* k_peer = R"PY(import sys
from peerlib import read_head, serve_forever
port = int(sys.argv[1])
def answer(method, path, head=b''):
    if path == '/head':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: application/zip\r\n\r\n' + (b'' if method == 'HEAD' else b'z' * 1000)
    if path == '/204':
        return b'HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n'
    if path == '/304':
        return b'HTTP/1.1 304 Not Modified\r\nContent-Length: 1000\r\nContent-Encoding: gzip\r\nETag: "e"\r\n\r\n'
    if path == '/exact':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello'
    if path == '/extra':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloSTRAY'
    if path == '/long':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 4000000\r\nContent-Type: application/zip\r\nETag: "l"\r\n\r\n' + b'L' * 4000000
    if path == '/echo-headers':
        return b'HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: %d\r\n\r\n' % len(head) + head
    if path == '/chunkcut':
        return b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/zip\r\n\r\n1000\r\n' + b'c' * 100
    return b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'
def serve(c):
    buf = b''
    try:
        while True:
            got = read_head(c, buf)
            if got is None:
                return
            head, buf = got
            method, path = head.split(b' ')[0:2]
            c.sendall(answer(method.decode(), path.decode(), head))
            if path == b'/chunkcut':
                return
    except OSError:
        pass
    finally:
        c.close()
serve_forever(port, serve)
)PY";

class Exchanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("peer"), "peer.py", k_peer, port_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
  }
  void SetUp() override {
    zone_ = zone_create("ex", 0);
    http_pool_flush();
  }
  void TearDown() override { zone_destroy(zone_); }
  static std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Whether the next request rides on a pooled connection.
  bool next_is_pooled() {
    const int hits = http_pool_hits();
    FetchResult r;
    EXPECT_EQ(http_get(zone_, url("/exact").c_str(), &r, 0, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(r.body, r.length), "hello");
    zone_free(r.body);
    return http_pool_hits() == hits + 1;
  }
  static int port_;
  static kvt::Proc* server_;
  Zone* zone_ = nullptr;
};
int Exchanges::port_;
kvt::Proc* Exchanges::server_;

TEST_F(Exchanges, AnswersWithoutBodiesEndAtOnceAndKeepTheConnection) {
  struct {
    const char* method;
    const char* path;
    int status;
  } cases[] = {{"HEAD", "/head", 200}, {nullptr, "/204", 204}, {nullptr, "/304", 304}};
  for (const auto& c : cases) {
    next_is_pooled();  // leaves a connection in the pool to ride on
    http_method = c.method;
    HttpInfo info;
    HttpRequest* r = http_open(zone_, url(c.path).c_str(), &info);
    http_method = nullptr;
    ASSERT_NE(r, nullptr) << c.path << ": " << info.error;
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(http_ready(r), 1) << c.path;
    EXPECT_EQ(http_complete(r), 1) << c.path;
    char buf[64];
    EXPECT_EQ(http_read(r, buf, sizeof buf), 0) << c.path;
    http_close(r);
    EXPECT_TRUE(next_is_pooled()) << c.path;
  }
}

TEST_F(Exchanges, OnlyBodiesEndingExactlyReturnToThePool) {
  FetchResult r;
  ASSERT_EQ(http_get(zone_, url("/exact").c_str(), &r, 0, nullptr, nullptr), 1);
  EXPECT_TRUE(next_is_pooled());

  ASSERT_EQ(http_get(zone_, url("/extra").c_str(), &r, 0, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(r.body, r.length), "hello");
  EXPECT_FALSE(next_is_pooled());  // stray bytes after the body: that connection is closed

  // A download paused half-way leaves its connection unusable.
  DownloadTable t{};
  t.zone = zone_create("interfejs", 524288);
  snprintf(t.dl_dir, sizeof t.dl_dir, "PROGDIR:Ex");
  Download* d = dl_fetch(&t, url("/long").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->state, 0) << d->message;
  while (d->received < 100000) dl_step(&t);
  dl_pause(&t, 0);
  EXPECT_EQ(d->state, 2);
  EXPECT_FALSE(next_is_pooled());

  // A download that ends exactly gives its connection back.
  EXPECT_EQ(dl_resume(&t, 0), 1) << d->message;
  while (d->state == 0) dl_step(&t);
  EXPECT_EQ(d->state, 1) << d->message;
  EXPECT_EQ(d->received, 4000000);
  EXPECT_TRUE(next_is_pooled());
  while (t.dl_count) dl_remove(&t, 0);
  zone_destroy(t.zone);
}

TEST_F(Exchanges, ChunkedDownloadCutShortIsABreakNotADone) {
  DownloadTable t{};
  t.zone = zone_create("interfejs", 524288);
  snprintf(t.dl_dir, sizeof t.dl_dir, "PROGDIR:Ex");
  Download* d = dl_fetch(&t, url("/chunkcut").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_LE(d->total, 0);
  while (d->state == 0 && d->req) dl_step(&t);
  EXPECT_EQ(d->state, 0);  // waiting to retry with its part
  EXPECT_STREQ(d->message, "Polaczenie przerwane");
  EXPECT_EQ(d->received, 100);
  EXPECT_EQ(d->retries, 1);
  while (t.dl_count) dl_remove(&t, 0);
  zone_destroy(t.zone);
}

TEST_F(Exchanges, RefererWithLineBreaksAddsNoHeader) {
  DownloadTable t{};
  t.zone = zone_create("interfejs", 524288);
  snprintf(t.dl_dir, sizeof t.dl_dir, "PROGDIR:Ex");
  const char* ref = "http://h/page\r\nX-Injected: 1";
  Download* d = dl_fetch(&t, url("/echo-headers").c_str(), ref);
  ASSERT_NE(d, nullptr);
  while (d->state == 0) dl_step(&t);
  ASSERT_EQ(d->state, 1) << d->message;
  d->state = 2;  // fetch it again as a resume does, with the kept referer
  ASSERT_EQ(dl_resume(&t, 0), 1) << d->message;
  while (d->state == 0) dl_step(&t);
  std::string sent;
  kvt::read_file(kvt::root() + "/Progdir/Ex/echo-headers", sent);
  EXPECT_NE(sent.find("\r\nReferer: http://h/page  X-Injected: 1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\r\nX-Injected"), std::string::npos) << sent;
  while (t.dl_count) dl_remove(&t, 0);
  zone_destroy(t.zone);
}

}  // namespace
