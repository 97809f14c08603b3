// A stand-in for the radio player, built like the real program module and installed as Plugins/Pelvaron of a
// test's program folder. It owns "KORVANE.RADIO.2" and follows the words of KV_FAKE_RADIO, read at every
// request:
//   silent      requests are taken but never answered (Ctrl-C ends it)
//   title:T     status requests are answered with state 3 and the title T (hex-encoded bytes); a play is
//               answered with state 1
//   count       each status answer reports 10 KB more received than the last
// Every request is logged to the host file KV_FAKE_LOG as "cmd N url U".
#include <dos/dos.h>
#include <kvhost/program.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pelvaron/pelvaron.h"

namespace {

std::string words() {
  const char* w = getenv("KV_FAKE_RADIO");
  return std::string(" ") + (w ? w : "") + " ";
}

std::string unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += char(strtol(h.substr(i, 2).c_str(), nullptr, 16));
  return s;
}

void logline(const char* text) {
  const char* path = getenv("KV_FAKE_LOG");
  if (!path) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", text);
    fclose(f);
  }
}

}  // namespace

KV_PROGRAM_MAIN {
  Forbid();
  if (FindPort(RADIO_PORT_NAME)) {
    Permit();
    return 5;
  }
  struct MsgPort* p = CreateMsgPort();
  p->mp_Node.ln_Name = const_cast<char*>(RADIO_PORT_NAME);
  AddPort(p);
  Permit();
  bool quit = false;
  uint64_t received = 0;
  while (!quit) {
    if (Wait((1UL << p->mp_SigBit) | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) break;
    while (struct Message* m = GetMsg(p)) {
      auto* rq = reinterpret_cast<RadioRequest*>(m);
      char line[1100];
      snprintf(line, sizeof line, "cmd %d url %.1000s", rq->command, rq->url);
      logline(line);
      const std::string w = words();
      if (w.find(" silent ") != std::string::npos) continue;
      memset(&rq->status, 0, sizeof rq->status);
      const size_t t = w.find(" title:");
      if (rq->command == 1) rq->status.state = 1;
      if (t != std::string::npos && rq->command == 3) {
        const std::string title = unhex(w.substr(t + 7, w.find(' ', t + 7) - t - 7));
        rq->status.state = 3;
        snprintf(rq->status.title, sizeof rq->status.title, "%s", title.c_str());
      }
      if (rq->command == 3 && w.find(" count ") != std::string::npos) rq->status.received_kb = received += 10;
      if (rq->command == 1) snprintf(rq->status.url, sizeof rq->status.url, "%s", rq->url);
      if (rq->command == 5) quit = true;
      ReplyMsg(m);
    }
  }
  Forbid();
  RemPort(p);
  Permit();
  DeleteMsgPort(p);
  return 0;
}
