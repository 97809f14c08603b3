// Pelvaron as the browser runs it: the program module on its own process, driven through its public port. A play
// request opens a Python ICY stream while status polls are answered from inside the pump; stop and quit end it.
#include <gtest/gtest.h>

#include <proto/exec.h>

#include <string>

#include "host/src/internal.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

const std::string kPelvaron = std::string(KV_PROGDIR) + "/Plugins/Pelvaron";

// After every 4000 bytes comes a metadata block: a length byte in units of 16, then the text
// padded with zeros. The title has 22 characters, so the byte is (22 + 15) // 16 = 2 and 32 bytes
// follow. The stream data is one byte value repeated, not sound, and the pause of 10 ms spreads it
// over at least 20 s.
const char* k_server = R"PY(import sys, time
from peerlib import serve_forever, read_head
port = int(sys.argv[1])

def handler(c):
    if read_head(c, step=1) is None:
        c.close()
        return
    c.sendall(b'ICY 200 OK\r\nicy-name: Program FM\r\nicy-br: 128\r\nicy-metaint: 4000\r\n'
              b'content-type: audio/mpeg\r\n\r\n')
    title = b"StreamTitle='Na zywo';"
    block = bytes([(len(title) + 15) // 16]) + title.ljust((len(title) + 15) // 16 * 16, b'\0')
    try:
        for i in range(2000):
            c.sendall(bytes([i & 255]) * 4000 + block)
            time.sleep(0.01)
    except OSError:
        pass
    c.close()

serve_forever(port, handler)
)PY";

// Good only for asking whether the player is there; the port may vanish after Permit.
struct MsgPort* find_port() {
  Forbid();
  struct MsgPort* p = FindPort(RADIO_PORT_NAME);
  Permit();
  return p;
}

// Gives up after 6000 waits of 10 ms.
bool await_port(bool want) {
  for (int i = 0; i < 6000; i++) {
    if ((find_port() != nullptr) == want) return true;
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  return false;
}

// One request and its reply, as the browser's client sends it.
RadioStatus ask(RadioRequest* rq, int command, const std::string& url = "") {
  struct MsgPort* reply = CreateMsgPort();
  rq->msg.mn_Node.ln_Type = NT_MESSAGE;
  rq->msg.mn_ReplyPort = reply;
  rq->msg.mn_Length = sizeof *rq;
  rq->command = command;
  snprintf(rq->url, sizeof rq->url, "%s", url.c_str());
  rq->opts = RadioOpts{0, 1, 0, 2, 4, 70};
  // Lookup and PutMsg stay under one Forbid so that the port cannot go away in between. Without a
  // port the wait below is skipped, since no reply would ever come.
  Forbid();
  struct MsgPort* p = FindPort(RADIO_PORT_NAME);
  if (p) PutMsg(p, &rq->msg);
  Permit();
  EXPECT_NE(p, nullptr);
  if (p) {
    WaitPort(reply);
    GetMsg(reply);
  }
  DeleteMsgPort(reply);
  return rq->status;
}

TEST(Program, PlaysAStreamAndAnswersWhileItReads) {
  kvt::root();
  kvt::Proc server;
  const int port = kvt::free_port();
  ASSERT_TRUE(kvt::spawn_script(server, kvt::tmpdir("program"), "icy.py", k_server, port));
  ASSERT_EQ(kvh_module_start(kPelvaron.c_str(), "", 0, 0, 0, 1, nullptr), 0);
  ASSERT_TRUE(await_port(true));
  RadioRequest* rq = static_cast<RadioRequest*>(AllocVec(sizeof(RadioRequest), MEMF_PUBLIC | MEMF_CLEAR));
  ASSERT_NE(rq, nullptr);

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live";
  RadioStatus s = ask(rq, RADIO_CMD_PLAY, url);
  EXPECT_EQ(s.state, RADIO_CONNECTING);
  EXPECT_STREQ(s.url, url.c_str());
  // Polls for at most 3000 waits of 10 ms. Both conditions are needed: the first title follows the
  // first 4000 bytes, long before 40 KB are in.
  for (int i = 0; i < 3000; i++) {
    s = ask(rq, RADIO_CMD_STATUS);
    if (s.received_kb > 40 && s.title[0]) break;
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  EXPECT_STREQ(s.station, "Program FM");
  EXPECT_STREQ(s.title, "Na zywo");
  EXPECT_EQ(s.bitrate, 128);
  EXPECT_GT(s.received_kb, 40u);
  EXPECT_GT(s.buffer_fill, 0);
  EXPECT_EQ(s.volume, 70);

  ask(rq, RADIO_CMD_STOP);
  // The reply to STOP does not prove that the stream has ended, so the state is polled until it is
  // idle.
  for (int i = 0; i < 3000 && s.state != RADIO_IDLE; i++) {
    s = ask(rq, RADIO_CMD_STATUS);
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  EXPECT_EQ(s.state, RADIO_IDLE);
  // The request is freed only once the port is gone and the player can no longer touch it.
  ask(rq, RADIO_CMD_QUIT);
  EXPECT_TRUE(await_port(false));
  FreeVec(rq);
}

}  // namespace
