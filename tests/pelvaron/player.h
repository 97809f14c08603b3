// Test support of the radio player's tests: the player started inside the test program, play requests, and a
// pump loop that takes the ring's bytes out as playback would.
#pragma once
#include <gtest/gtest.h>

#include <proto/exec.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"

namespace pvt {

// Starts the player's server once per test program (its port, the network, the default options), with the
// diagnostic files named by PelvaronDump when dump is given.
inline void start(const char* dump = nullptr) {
  static const int rc = [dump] {
    kvt::root();
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    if (dump) {
      kvt::run({"mkdir", "-p", kvt::root() + "/ENV"});
      kvt::write_file(kvt::root() + "/ENV/PelvaronDump", dump);
    }
    return player_start();
  }();
  ASSERT_EQ(rc, 0);
}

// Opens a stream as a play request would: 1 when audio can be read.
inline int open(const std::string& url, int buffer_s = 4) {
  stream_close();
  snprintf(g_url, sizeof g_url, "%s", url.c_str());
  g_opts.buffer_s = buffer_s;
  g_stop = 0;
  memset(&st, 0, sizeof st);
  st.volume = g_opts.volume;
  return open_stream();
}

inline bool input_over() { return net_eof && (!g_hls || hls_done); }

// Pumps (100 ms waits), appending what the ring holds to out, until the input is over or until() says so, at
// most max_pumps times. Returns whether it stopped for either reason rather than running out of pumps.
inline bool drain(std::string* out, int max_pumps, const std::function<bool()>& until = nullptr) {
  for (int i = 0; i < max_pumps; i++) {
    if (input_over() || (until && until())) break;
    pump(100, 0);
    uint8_t buf[65536];
    for (int64_t n; (n = ring_get(buf, sizeof buf)) > 0;) out->append(reinterpret_cast<char*>(buf), size_t(n));
  }
  uint8_t buf[65536];
  for (int64_t n; (n = ring_get(buf, sizeof buf)) > 0;) out->append(reinterpret_cast<char*>(buf), size_t(n));
  return input_over() || (until && until());
}

// One request through the player's port as the browser sends it, answered by poll_msgs.
inline RadioStatus request(int command, const char* url = "", int volume = 80) {
  static RadioRequest rq;
  struct MsgPort* reply = CreateMsgPort();
  memset(&rq, 0, sizeof rq);
  rq.msg.mn_Node.ln_Type = NT_MESSAGE;
  rq.msg.mn_ReplyPort = reply;
  rq.msg.mn_Length = sizeof rq;
  rq.command = command;
  snprintf(rq.url, sizeof rq.url, "%s", url);
  rq.opts = RadioOpts{0, 1, 0, 2, 4, volume};
  PutMsg(port, &rq.msg);
  poll_msgs();
  EXPECT_EQ(GetMsg(reply), &rq.msg);
  DeleteMsgPort(reply);
  return rq.status;
}

}  // namespace pvt
