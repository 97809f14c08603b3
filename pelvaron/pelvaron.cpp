// Pelvaron, the radio player: owns the public port and answers every request with its full status.
#include "pelvaron/pelvaron.h"

#include <kvhost/program.h>
#include <proto/exec.h>

#include <cstring>

static struct MsgPort* port;
static RadioOpts g_opts;
static RadioStatus st;
static bool g_quit;

static void poll_msgs() {
  while (struct Message* m = GetMsg(port)) {
    RadioRequest* rq = reinterpret_cast<RadioRequest*>(m);
    switch (rq->command) {
      case RADIO_CMD_VOLUME: {
        int32_t v = rq->opts.volume;
        g_opts.volume = v < 0 ? 0 : v > 100 ? 100 : v;
        break;
      }
      case RADIO_CMD_QUIT:
        g_quit = true;
        break;
      default:  // playing and stopping come with the stream code
        break;
    }
    st.volume = g_opts.volume;
    rq->status = st;
    ReplyMsg(m);
  }
}

KV_PROGRAM_MAIN {
  Forbid();
  if (FindPort(RADIO_PORT_NAME)) {  // one instance only
    Permit();
    return 5;
  }
  port = CreateMsgPort();
  if (!port) {
    Permit();
    return 20;
  }
  port->mp_Node.ln_Name = const_cast<char*>(RADIO_PORT_NAME);
  port->mp_Node.ln_Pri = 0;
  AddPort(port);
  Permit();

  g_opts = RadioOpts{0, 1, 0, 2, 4, 80};
  memset(&st, 0, sizeof st);
  st.volume = g_opts.volume;
  g_quit = false;

  const ULONG portsig = 1UL << port->mp_SigBit;
  while (!g_quit) {
    if (Wait(portsig | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) g_quit = true;
    poll_msgs();
  }

  Forbid();
  RemPort(port);
  Permit();
  st.state = RADIO_IDLE;
  while (struct Message* m = GetMsg(port)) {
    reinterpret_cast<RadioRequest*>(m)->status = st;
    ReplyMsg(m);
  }
  DeleteMsgPort(port);
  port = nullptr;
  return 0;
}
