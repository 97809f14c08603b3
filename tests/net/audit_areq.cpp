// Progress lines of page-script requests against a Python peer that sends its answer in steps the test
// releases: nothing is reported while the header is incomplete, then "id P status received length", then the
// result.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/lang.h"
#include "net/areq.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "support/areq_lines.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Waits for the file dir/<name> before each step and writes dir/sent<n> after it.
const char* k_peer = R"PY(import os, sys, time
from peerlib import read_head, serve_forever
port, d = int(sys.argv[1]), sys.argv[2]
def wait_for(name):
    while not os.path.exists(os.path.join(d, name)):
        time.sleep(0.01)
def mark(name):
    open(os.path.join(d, name), 'w').close()
def serve(c):
    if read_head(c) is None:
        return
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Le')
    mark('sent1')
    wait_for('go1')
    c.sendall(b'ngth: 1000\r\nContent-Type: text/plain\r\n\r\n' + b'a' * 300)
    mark('sent2')
    wait_for('go2')
    c.sendall(b'b' * 700)
    time.sleep(1)
    c.close()
serve_forever(port, serve)
)PY";

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

TEST(AreqProgress, LinesOnlyOnceTheHeaderIsWhole) {
  kvt::root();
  lang_set("pl");
  const std::string dir = kvt::tmpdir("areqsteps");
  const int port = kvt::free_port();
  kvt::Proc peer;
  ASSERT_TRUE(kvt::spawn_script(peer, dir, "peer.py", k_peer, port, {dir}));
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

  for (int i = 0; i < 6000 && !exists(dir + "/sent1"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists(dir + "/sent1"));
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
  areq_close_owner(3);
}

}  // namespace
