// The HTTP client against nginx on loopback: keep-alive reuse, gzip bodies sent chunked, plain bodies with a
// length, ranges, HEAD and error statuses.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/lang.h"
#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

std::string text() {
  std::string s;
  for (int i = 0; i < 20000; i++) s += "line " + std::to_string(i * 7919 % 100003) + " of the test page\n";
  return s;
}

class Nginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    const std::string nd = kvt::tmpdir("nginx");
    mkdir((nd + "/www").c_str(), 0755);
    kvt::write_file(nd + "/www/big.txt", text());
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_nginx(*server_, nd,
                                 "types { text/plain txt; } keepalive_timeout 30;\n"
                                 "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + nd +
                                     "/www; gzip on; gzip_types text/plain; gzip_min_length 0; } }\n",
                                 port_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
  }
  void SetUp() override { zone_ = zone_create("nginx", 0); }
  void TearDown() override { zone_destroy(zone_); }
  std::string url(const char* path) { return "http://localhost:" + std::to_string(port_) + path; }

  static int port_;
  static kvt::Proc* server_;
  Zone* zone_ = nullptr;
};
int Nginx::port_;
kvt::Proc* Nginx::server_;

TEST_F(Nginx, GzipChunkedAndPlainBodiesWithKeepAlive) {
  http_pool_flush();
  const int hits = http_pool_hits();
  for (int round = 0; round < 2; round++) {
    HttpInfo info;
    HttpRequest* q = http_open(zone_, url("/big.txt").c_str(), &info);
    ASSERT_NE(q, nullptr) << info.error;
    EXPECT_EQ(info.gzip, 1);
    EXPECT_EQ(info.content_length, -1);
    FetchResult r;
    ASSERT_EQ(http_read_all(zone_, q, &r, 0, nullptr, nullptr), 1) << r.error;
    EXPECT_EQ(std::string(r.body, r.length), text());
    EXPECT_EQ(r.truncated, 0);
    http_close(q);
  }
  EXPECT_EQ(http_pool_hits(), hits + 1);

  http_no_gzip = 1;
  HttpInfo info;
  HttpRequest* q = http_open(zone_, url("/big.txt").c_str(), &info);
  http_no_gzip = 0;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(info.gzip, 0);
  EXPECT_EQ(info.content_length, int64_t(text().size()));
  EXPECT_NE(info.validator[0], 0);  // nginx's strong ETag
  std::string got;
  char buf[3000];
  for (int k; (k = http_read(q, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  EXPECT_EQ(got, text());
  EXPECT_EQ(http_complete(q), 1);
  http_close(q);
  EXPECT_EQ(http_pool_hits(), hits + 2);
}

TEST_F(Nginx, RangesHeadAndErrors) {
  http_no_gzip = 1;
  http_xhdr = "Range: bytes=10-19";
  FetchResult r;
  ASSERT_EQ(http_get(zone_, url("/big.txt").c_str(), &r, 0, nullptr, nullptr), 1);
  http_xhdr = nullptr;
  http_no_gzip = 0;
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(std::string(r.body, r.length), text().substr(10, 10));

  HttpInfo info;
  http_no_gzip = 1;
  http_xhdr = "Range: bytes=100-";
  HttpRequest* q = http_open(zone_, url("/big.txt").c_str(), &info);
  http_xhdr = nullptr;
  http_no_gzip = 0;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(info.range_start, 100);
  EXPECT_EQ(info.range_total, int64_t(text().size()));
  http_close(q);

  http_method = "HEAD";
  q = http_open(zone_, url("/big.txt").c_str(), &info);
  http_method = nullptr;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.gzip, 1);
  EXPECT_EQ(http_complete(q), 1);
  char b[8];
  EXPECT_EQ(http_read(q, b, sizeof b), 0);
  http_close(q);

  ASSERT_EQ(http_get(zone_, url("/missing").c_str(), &r, 0, nullptr, nullptr), 1);
  EXPECT_EQ(r.status, 404);
}

}  // namespace
