// Brimlox, the script add-on: owns the public port and serves the browser's requests one at a time.
#include "addon/js_plugin_amiga.h"

#include <kvhost/program.h>
#include <proto/exec.h>

static const char port_name[] = JS_PORT_NAME;

KV_PROGRAM_MAIN {
  Forbid();
  if (FindPort(port_name)) {  // one instance only
    Permit();
    return 0;
  }
  struct MsgPort* port = CreateMsgPort();
  if (!port) {
    Permit();
    return 20;
  }
  port->mp_Node.ln_Name = const_cast<char*>(port_name);
  port->mp_Node.ln_Pri = 0;
  AddPort(port);
  Permit();

  bool quit = false;
  const ULONG portsig = 1UL << port->mp_SigBit;
  for (;;) {
    const ULONG got = Wait(portsig | SIGBREAKF_CTRL_C);
    if (got & SIGBREAKF_CTRL_C) {
      quit = true;
      SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);  // stays pending for the script code to see
    }
    while (struct Message* m = GetMsg(port)) {
      JsRequest* rq = reinterpret_cast<JsRequest*>(m);
      switch (rq->command) {
        case JS_CMD_QUIT:
          quit = true;
          rq->ok = 1;
          break;
        case JS_CMD_CLOSE:
          rq->ok = 1;
          break;
        default:  // page runs and events come with the script session
          rq->ok = 0;
          break;
      }
      ReplyMsg(m);
    }
    if (quit) break;
  }

  Forbid();
  RemPort(port);
  while (struct Message* m = GetMsg(port)) {
    reinterpret_cast<JsRequest*>(m)->ok = 0;
    ReplyMsg(m);
  }
  Permit();
  DeleteMsgPort(port);
  return 0;
}
