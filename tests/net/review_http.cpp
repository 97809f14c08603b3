// The HTTP client against a loopback server that answers every connection with one canned reply: request
// texts near their size limit, malformed chunk sizes and bodies cut short by a read failure.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/lang.h"
#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

std::mutex g_mx;
std::string g_answer;
int g_hold_ms;  // how long the connection stays open, silent, after the answer

void answer_one(int c) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const ssize_t k = recv(c, buf, sizeof buf, 0);
    if (k <= 0) break;
    got.append(buf, size_t(k));
  }
  std::string a;
  int hold;
  {
    std::lock_guard<std::mutex> g(g_mx);
    a = g_answer;
    hold = g_hold_ms;
  }
  send(c, a.data(), a.size(), MSG_NOSIGNAL);
  if (hold) std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  close(c);
}

void serve(int ls) {
  for (;;) {
    const int c = accept(ls, nullptr, nullptr);
    if (c < 0) return;
    std::thread(answer_one, c).detach();
  }
}

class ReviewHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    ls_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ls_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ls_, 16), 0);
    socklen_t l = sizeof a;
    getsockname(ls_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    std::thread(serve, ls_).detach();
  }
  void SetUp() override {
    zone_ = zone_create("review", 0);
    http_pool_flush();
  }
  void TearDown() override {
    http_pool_flush();
    zone_destroy(zone_);
  }
  static void answer(const std::string& a, int hold_ms = 0) {
    std::lock_guard<std::mutex> g(g_mx);
    g_answer = a;
    g_hold_ms = hold_ms;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/p"; }

  static int ls_;
  static int port_;
  Zone* zone_ = nullptr;
};
int ReviewHttp::ls_;
int ReviewHttp::port_;

TEST_F(ReviewHttp, LongOriginMakesTheRequestTooLongNotAnOverflow) {
  answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const std::string origin = "http://" + std::string(5000, 'o') + ".example";
  http_origin = origin.c_str();
  HttpInfo info;
  HttpRequest* q = http_open_post(zone_, url().c_str(), &info, "a=1");
  http_origin = nullptr;
  EXPECT_EQ(q, nullptr);
  EXPECT_STREQ(info.error, "Zapytanie za dlugie");
  http_close(q);
}

TEST_F(ReviewHttp, ChunkSizeWithoutDigitsIsABrokenBody) {
  // Neither a size nor the last chunk: what follows is not part of the body.
  for (const char* bad : {"zz", "-5"}) {
    answer(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n") + bad +
           "\r\n\r\nworld");
    FetchResult r;
    ASSERT_EQ(http_get(zone_, url().c_str(), &r, 0, nullptr, nullptr), 1) << r.error;
    EXPECT_EQ(std::string(r.body, r.length), "hello") << bad;
    EXPECT_EQ(r.truncated, 1) << "'" << bad << "'";
  }
  // The real last chunk still ends the body whole.
  answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  FetchResult r;
  ASSERT_EQ(http_get(zone_, url().c_str(), &r, 0, nullptr, nullptr), 1) << r.error;
  EXPECT_EQ(std::string(r.body, r.length), "hello");
  EXPECT_EQ(r.truncated, 0);
}

TEST_F(ReviewHttp, BodyUntilCloseCutByAFailedReadIsTruncated) {
  // The server goes silent instead of closing: the body's idle limit ends the read, not the server. The
  // virtual clock lets the minute pass at once.
  kvh_clock_set_virtual(1);
  answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial", 300000);
  FetchResult r;
  ASSERT_EQ(http_get(zone_, url().c_str(), &r, 0, nullptr, nullptr), 1) << r.error;
  EXPECT_EQ(std::string(r.body, r.length), "partial");
  EXPECT_EQ(r.truncated, 1);
  EXPECT_STREQ(r.error, "Serwer przestal wysylac dane");
  kvh_clock_set_virtual(0);
  // A server that closes ends such a body whole.
  answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nwhole");
  ASSERT_EQ(http_get(zone_, url().c_str(), &r, 0, nullptr, nullptr), 1) << r.error;
  EXPECT_EQ(std::string(r.body, r.length), "whole");
  EXPECT_EQ(r.truncated, 0);
  EXPECT_STREQ(r.error, "");
}

}  // namespace
