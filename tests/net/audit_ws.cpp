// WebSockets against python3-websockets on loopback: eight sockets at most, and ws_pending as the main loop
// asks it (queued messages, a close not yet reported, per owner and for all owners).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/lang.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// A Python peer echoes every message on /echo, and on /close waits for one message before closing
// with code 4001, so a test decides when each event happens. One peer process serves the whole
// suite. Each test opens sockets under its own owner numbers, triggers events with ws_send, waits
// for them in wait_pending and drains them with poll.
const char* k_peer = R"PY(
import asyncio, sys, websockets

async def handler(ws, path=None):
    path = path or ws.path
    if path == '/echo':
        async for m in ws:
            await ws.send(m)
    elif path == '/close':
        await ws.recv()
        await ws.close(4001, 'done')

async def main():
    async with websockets.serve(handler, '127.0.0.1', int(sys.argv[1])):
        await asyncio.Future()

asyncio.run(main())
)PY";

class WsAudit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    port_ = kvt::free_port();
    peer_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*peer_, kvt::tmpdir("wsaudit"), "peer.py", k_peer, port_));
  }
  static void TearDownTestSuite() { delete peer_; }
  void SetUp() override { snprintf(ws_origin, sizeof ws_origin, "http://page.test"); }
  void TearDown() override {
    // Tests must keep to owners 1 to 9: a socket under a higher number would stay open and fail
    // the count below.
    for (int owner = 1; owner <= 9; owner++) ws_close_owner(owner);
    EXPECT_EQ(ws_count(-1), 0);
  }
  static std::string url(const char* path) { return "ws://localhost:" + std::to_string(port_) + path; }
  // Waits in real time until the owner has something pending.
  static bool wait_pending(int owner, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ws_pending(owner)) {
      if (std::chrono::steady_clock::now() > until) return false;
      // Eight places are enough for one owner, since ws_open refuses a ninth socket across all
      // owners.
      NetConn* c[8];
      const int k = ws_conns(owner, c, 8);
      // With no connection to wait on, the sleep keeps the loop from spinning until the deadline.
      if (k) net_wait(c, k, 0, 20);
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  static std::string poll(int owner) {
    size_t len = 0;
    char* t = ws_poll(owner, &len);
    // A null result leaves len at 0 and gives an empty string; otherwise the caller owns the text
    // and frees it.
    std::string s(t ? t : "", len);
    free(t);
    return s;
  }

  static int port_;
  static kvt::Proc* peer_;
};
int WsAudit::port_;
kvt::Proc* WsAudit::peer_;

TEST_F(WsAudit, EightSocketsAtMostAcrossOwners) {
  char err[128];
  int ids[8];
  for (int i = 0; i < 8; i++) {
    // Even i go to owner 1 and odd i to owner 2, four sockets each.
    ids[i] = ws_open(url("/echo").c_str(), 1 + i % 2, err, sizeof err);
    ASSERT_GT(ids[i], 0) << err;
  }
  EXPECT_EQ(ws_count(-1), 8);
  EXPECT_EQ(ws_count(1), 4);
  // Owner 3 holds no socket yet and is still refused, because the limit counts all owners
  // together.
  EXPECT_EQ(ws_open(url("/echo").c_str(), 3, err, sizeof err), 0);
  EXPECT_STREQ(err, "za duzo polaczen");
  // The refusal is not a failed connection: the same address opens again once a slot is free.
  ws_close(ids[0]);
  const int again = ws_open(url("/echo").c_str(), 3, err, sizeof err);
  EXPECT_GT(again, 0) << err;
  EXPECT_EQ(ws_count(-1), 8);
  ws_close(again);
}

TEST_F(WsAudit, PendingFollowsMessagesAndUnreportedCloses) {
  char err[128];
  const int a = ws_open(url("/echo").c_str(), 4, err, sizeof err);
  ASSERT_GT(a, 0) << err;
  const int b = ws_open(url("/close").c_str(), 5, err, sizeof err);
  ASSERT_GT(b, 0) << err;
  EXPECT_EQ(ws_pending(4), 0);
  EXPECT_EQ(ws_pending(5), 0);
  EXPECT_EQ(ws_pending(-1), 0);

  ASSERT_EQ(ws_send(a, 0, "hi", 2), 1);
  ASSERT_TRUE(wait_pending(4));
  EXPECT_EQ(ws_pending(5), 0);  // another owner's message is not his
  EXPECT_EQ(ws_pending(-1), 1);
  // The payload comes out in Base64: the two bytes of "hi" become aGk=.
  EXPECT_EQ(poll(4), std::to_string(a) + " 1 aGk=\n");
  EXPECT_EQ(ws_pending(4), 0);

  // The peer closes only after receiving a message, so this send sets off the close.
  ASSERT_EQ(ws_send(b, 0, "x", 1), 1);
  ASSERT_TRUE(wait_pending(5));
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // One poll may come before the close is reported, so the results are gathered until the " c "
  // record appears or 60 seconds pass.
  while (got.find(" c ") == std::string::npos && std::chrono::steady_clock::now() < until) {
    got += poll(5);
    if (got.find(" c ") == std::string::npos) wait_pending(5, 100);
  }
  EXPECT_EQ(got, std::to_string(b) + " c 4001\n");
  EXPECT_EQ(ws_pending(5), 0);  // reported once
  EXPECT_EQ(poll(5), "");
}

}  // namespace
