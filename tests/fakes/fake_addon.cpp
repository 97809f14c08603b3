// A stand-in for the script add-on, built like the real program module and installed as Plugins/Brimlox of a
// test's program folder. It owns the add-on's port (or, with "old", the previous generation's) and follows the
// words of KV_FAKE_ADDON, read at every request:
//   hang        a run is never answered: the abort word and Ctrl-C are waited for and logged, then it ends
//   ignorequit  a quit is neither answered nor obeyed (Ctrl-C ends it)
//   net:URL     a run first asks the browser for URL (body:TEXT makes it a POST, method:M names the method)
//               and answers with what came
//   closewin    during a run, a close-window message goes to the port at KV_FAKE_WINPORT (an address)
//   esc:N       during a run, N presses of Esc go there; the run is answered once the abort word is set
//   old         the port taken is "KORVANE.JS.3.ARM64"
// Lines go to the host file KV_FAKE_LOG.
#include <dos/dos.h>
#include <intuition/intuition.h>
#include <kvhost/program.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addon/js_plugin_amiga.h"

namespace {

std::string words() {
  const char* w = getenv("KV_FAKE_ADDON");
  return std::string(" ") + (w ? w : "") + " ";
}
bool has(const std::string& w, const char* word) { return w.find(std::string(" ") + word + " ") != std::string::npos; }
std::string arg(const std::string& w, const char* key) {
  const size_t p = w.find(std::string(" ") + key + ":");
  if (p == std::string::npos) return "";
  const size_t s = p + strlen(key) + 2;
  return w.substr(s, w.find(' ', s) - s);
}

uint64_t now_ms() {
  struct DateStamp ds;
  DateStamp(&ds);
  return uint64_t(ds.ds_Days) * 86400000u + uint64_t(ds.ds_Minute) * 60000u + uint64_t(ds.ds_Tick) * 20u;
}

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  const char* path = getenv("KV_FAKE_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(f, fmt, ap);
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

int my_pri() { return FindTask(nullptr)->tc_Node.ln_Pri; }

// One network request to the browser's service port; the reply body is taken over.
std::string net(JsRequest* rq, const std::string& url, const std::string& body, const std::string& method,
                int* status) {
  struct MsgPort* reply = CreateMsgPort();
  JsNetRequest nr;
  memset(&nr, 0, sizeof nr);
  nr.msg.mn_Node.ln_Type = NT_MESSAGE;
  nr.msg.mn_ReplyPort = reply;
  nr.msg.mn_Length = sizeof nr;
  nr.method = !method.empty() ? method.c_str() : body.empty() ? "GET" : "POST";
  nr.url = url.c_str();
  nr.body = body.empty() ? nullptr : body.data();
  nr.body_len = body.size();
  PutMsg(rq->service, &nr.msg);
  while (!GetMsg(reply)) WaitPort(reply);
  DeleteMsgPort(reply);
  *status = nr.ok ? nr.status : -1;
  std::string out = nr.reply_body ? std::string(nr.reply_body, nr.reply_len) : "";
  FreeVec(nr.reply_body);
  return out;
}

void to_window(ULONG cls, UWORD code) {
  const char* a = getenv("KV_FAKE_WINPORT");
  if (!a) return;
  auto* port = reinterpret_cast<struct MsgPort*>(strtoull(a, nullptr, 16));
  auto* im = static_cast<struct IntuiMessage*>(AllocVec(sizeof(struct IntuiMessage), MEMF_PUBLIC | MEMF_CLEAR));
  struct MsgPort* reply = CreateMsgPort();
  im->ExecMessage.mn_ReplyPort = reply;
  im->ExecMessage.mn_Length = sizeof *im;
  im->Class = cls;
  im->Code = code;
  PutMsg(port, &im->ExecMessage);
  while (!GetMsg(reply)) WaitPort(reply);
  DeleteMsgPort(reply);
  FreeVec(im);
}

// Never answers: logs when the abort word comes and when Ctrl-C comes, then the program ends.
void hang(JsRequest* rq, uint64_t t0) {
  while (!__atomic_load_n(&rq->abort, __ATOMIC_SEQ_CST) && !(SetSignal(0, 0) & SIGBREAKF_CTRL_C)) Delay(5);
  if (__atomic_load_n(&rq->abort, __ATOMIC_SEQ_CST)) logf("abort %llu", (unsigned long long)((now_ms() - t0) / 1000));
  Wait(SIGBREAKF_CTRL_C);
  logf("ctrl-c %llu pri %d", (unsigned long long)((now_ms() - t0) / 1000), my_pri());
}

}  // namespace

KV_PROGRAM_MAIN {
  const char* name = has(words(), "old") ? "KORVANE.JS.3.ARM64" : JS_PORT_NAME;
  Forbid();
  if (FindPort(name)) {
    Permit();
    return 0;
  }
  struct MsgPort* port = CreateMsgPort();
  port->mp_Node.ln_Name = const_cast<char*>(name);
  AddPort(port);
  Permit();
  logf("start %s pri %d", name, my_pri());
  bool quit = false, ended = false;
  while (!quit) {
    if (Wait((1UL << port->mp_SigBit) | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) break;
    while (struct Message* m = GetMsg(port)) {
      auto* rq = reinterpret_cast<JsRequest*>(m);
      const std::string w = words();
      const uint64_t t0 = now_ms();
      if (rq->command == JS_CMD_QUIT) {
        logf("quit");
        if (has(w, "ignorequit")) continue;
        rq->ok = 1;
        quit = true;
        ReplyMsg(m);
        continue;
      }
      if (rq->command == JS_CMD_CLOSE) {
        logf("close %llu", (unsigned long long)rq->session);
        rq->ok = 1;
        ReplyMsg(m);
        continue;
      }
      logf("%s vw %d vh %d mem %llu time %llu canvas %d kind %d version %s ua %s event %d fields %d pri %d",
           rq->command == JS_CMD_RUN ? "run" : "event", rq->config.vw, rq->config.vh,
           (unsigned long long)rq->config.mem_limit, (unsigned long long)rq->config.time_limit, rq->config.canvas_off,
           rq->config.event_kind, rq->config.version ? rq->config.version : "-",
           rq->config.user_agent && rq->config.user_agent[0] ? "set" : "-", rq->event_id, rq->field_count, my_pri());
      if (has(w, "closewin")) to_window(IDCMP_CLOSEWINDOW, 0);
      if (const int esc = atoi(arg(w, "esc").c_str()); esc > 0) {
        for (int i = 0; i < esc; i++) to_window(IDCMP_VANILLAKEY, 27);
        while (!__atomic_load_n(&rq->abort, __ATOMIC_SEQ_CST)) Delay(5);
        logf("abort seen");
      }
      if (has(w, "hang")) {
        hang(rq, t0);
        ended = true;
        quit = true;
        break;
      }
      std::string body;
      int status = 0;
      const std::string url = arg(w, "net");
      if (!url.empty()) {
        body = net(rq, url, arg(w, "body"), arg(w, "method"), &status);
        logf("net %d %zu", status, body.size());
      }
      snprintf(rq->result.message, sizeof rq->result.message, "%d %s", status, body.substr(0, 400).c_str());
      if (rq->command == JS_CMD_RUN) {
        const std::string html = std::string(rq->html ? rq->html : "", rq->html_len) + "<!--fake-->";
        rq->result.html = static_cast<char*>(AllocVec(ULONG(html.size() + 1), MEMF_ANY));
        memcpy(rq->result.html, html.c_str(), html.size() + 1);
        rq->result.html_len = html.size();
        rq->session = 7;
      }
      rq->result.next_timer = -1;
      rq->ok = 1;
      ReplyMsg(m);
    }
  }
  Forbid();
  RemPort(port);
  if (!ended)
    while (struct Message* m = GetMsg(port)) ReplyMsg(m);
  Permit();
  DeleteMsgPort(port);
  logf("end");
  return 0;
}
