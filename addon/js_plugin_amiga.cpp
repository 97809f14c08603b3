// Brimlox, the script add-on: owns the public port, serves the browser's requests one at a time, keeps up to 16
// page sessions between requests and sends the pages' network requests to the browser's service port.
#include "addon/js_plugin_amiga.h"

#include <dos/dos.h>
#include <kvhost/program.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdlib>
#include <cstring>

#include "addon/jsrun.h"
#include "engine/css.h"

namespace {

const char port_name[] = JS_PORT_NAME;

// A handle names a slot and the generation of the session in it, so a handle that outlived its session can
// never reach the session that took the slot later.
struct Slot {
  JsSession* session;
  uint64_t handle;
  uint64_t used;  // request counter at its last use, for dropping the least recently used
};

constexpr int kSlots = 16;
Slot sessions[kSlots];
uint64_t g_generation;
uint64_t g_tick;

int own(uint64_t handle) {
  if (!handle) return -1;
  const uint64_t slot = (handle & 0xff) - 1;
  if (slot >= kSlots || sessions[slot].handle != handle || !sessions[slot].session) return -1;
  return int(slot);
}

void drop(int slot) {
  js_logf("dodatek: sesja %d zwolniona", slot);
  js_session_free(sessions[slot].session);
  sessions[slot] = Slot{};
}

int least_recent() {
  int best = -1;
  for (int i = 0; i < kSlots; i++)
    if (sessions[i].session && (best < 0 || sessions[i].used < sessions[best].used)) best = i;
  return best;
}

uint64_t keep(JsSession* s) {
  if (!s) return 0;
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; i++)
    if (!sessions[i].session) slot = i;
  if (slot < 0) {
    slot = least_recent();
    drop(slot);
  }
  g_generation++;
  sessions[slot] = Slot{s, (g_generation << 8) | uint64_t(slot + 1), ++g_tick};
  return sessions[slot].handle;
}

// Sessions live in pools that count against the machine's memory: a new session that may grow to its limit
// first makes room by dropping the least recently used ones.
void make_room(uint64_t limit) {
  for (int slot = least_recent(); slot >= 0 && AvailMem(MEMF_ANY) < limit; slot = least_recent()) drop(slot);
}

uint64_t now_ms() {
  struct DateStamp ds;
  DateStamp(&ds);
  return uint64_t(ds.ds_Days) * 86400000u + uint64_t(ds.ds_Minute) * 60000u + uint64_t(ds.ds_Tick) * 20u;
}

bool plugin_net(JsRequest* rq, const char* method, const char* url, const char* body, uint64_t body_len,
                const char* headers, int* status, char* ctype, int ctype_size, char** body_out, uint64_t* len_out) {
  *status = 0;
  *body_out = nullptr;
  *len_out = 0;
  if (ctype && ctype_size > 0) ctype[0] = '\0';
  if (!rq || !rq->service) return false;
  struct MsgPort* reply = CreateMsgPort();
  if (!reply) return false;
  JsNetRequest nr;
  memset(&nr, 0, sizeof nr);
  nr.msg.mn_Node.ln_Type = NT_MESSAGE;
  nr.msg.mn_ReplyPort = reply;
  nr.msg.mn_Length = sizeof nr;
  nr.method = method;
  nr.url = url;
  nr.body = body;
  nr.headers = headers;
  nr.body_len = body_len;
  PutMsg(rq->service, &nr.msg);
  while (!GetMsg(reply)) WaitPort(reply);
  DeleteMsgPort(reply);
  if (!nr.ok) {
    FreeVec(nr.reply_body);
    return false;
  }
  *status = nr.status;
  if (ctype && ctype_size > 0) {
    const size_t n = strnlen(nr.ctype, sizeof nr.ctype);
    const size_t k = n < size_t(ctype_size - 1) ? n : size_t(ctype_size - 1);
    memcpy(ctype, nr.ctype, k);
    ctype[k] = '\0';
  }
  if (!nr.reply_body) return false;
  char* copy = static_cast<char*>(malloc(nr.reply_len + 1));
  if (copy) {
    memcpy(copy, nr.reply_body, nr.reply_len);
    copy[nr.reply_len] = '\0';
    *body_out = copy;
    *len_out = nr.reply_len;
  }
  FreeVec(nr.reply_body);
  return copy != nullptr;
}

// The working copy of a request's configuration with the add-on's own fields filled in.
JsConfig work_config(JsRequest* rq) {
  JsConfig cfg = rq->config;
  cfg.clock = now_ms;
  cfg.net = plugin_net;
  cfg.abort = &rq->abort;
  cfg.net_ctx = rq;
  return cfg;
}

// Moves the add-on's result into the reply: its texts are copied into AllocVec blocks the browser frees.
void reply_html(JsRequest* rq, JsResult* res) {
  rq->result = *res;
  rq->result.html = nullptr;
  rq->result.local_storage = nullptr;
  if (res->local_storage) {
    const size_t n = strlen(res->local_storage) + 1;
    char* ls = static_cast<char*>(AllocVec(ULONG(n), MEMF_ANY));
    if (ls) memcpy(ls, res->local_storage, n);
    rq->result.local_storage = ls;
  }
  if (res->html) {
    char* h = res->html_len < 0xFFFFFFF0u ? static_cast<char*>(AllocVec(ULONG(res->html_len + 1), MEMF_ANY))
                                          : nullptr;
    if (h) {
      memcpy(h, res->html, res->html_len);
      h[res->html_len] = '\0';
    } else {
      rq->result.html_len = 0;
    }
    rq->result.html = h;
  } else {
    rq->result.html_len = 0;
  }
  js_result_free(res);
}

void run(JsRequest* rq) {
  JsConfig cfg = work_config(rq);
  js_log_set(cfg.log_path, now_ms);
  char url[256];
  js_logf("dodatek: RUN %.250s (HTML %lu B, wolna pamiec %lu KB, najwiekszy blok %lu KB)",
          js_log_url(rq->url, url, sizeof url), (unsigned long)rq->html_len,
          (unsigned long)(AvailMem(MEMF_ANY) / 1024), (unsigned long)(AvailMem(MEMF_ANY | MEMF_LARGEST) / 1024));
  make_room(js_mem_limit(&cfg));
  JsResult res;
  JsSession* s = js_session(rq->html, rq->html_len, rq->url, rq->scripts, rq->script_count, &cfg, &res);
  rq->session = keep(s);
  rq->ok = res.aborted ? 0 : 1;
  reply_html(rq, &res);
  js_logf("dodatek: odpowiedz wyslana (wolna pamiec %lu KB)", (unsigned long)(AvailMem(MEMF_ANY) / 1024));
}

void event(JsRequest* rq) {
  JsConfig cfg = work_config(rq);
  const int slot = own(rq->session);
  JsResult res;
  memset(&res, 0, sizeof res);
  if (slot < 0) {
    rq->ok = 0;
  } else {
    sessions[slot].used = ++g_tick;
    rq->ok = js_event(sessions[slot].session, rq->event_id, rq->fields, rq->field_count, &cfg, &res) ? 1 : 0;
  }
  reply_html(rq, &res);
}

}  // namespace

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

  memset(sessions, 0, sizeof sessions);
  bool quit = false;
  const ULONG portsig = 1UL << port->mp_SigBit;
  while (!quit) {
    // Ctrl-C is only looked at, never cleared: the engine's interrupt check sees it too.
    if (Wait(portsig | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) {
      quit = true;
      SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
    }
    while (struct Message* m = GetMsg(port)) {
      JsRequest* rq = reinterpret_cast<JsRequest*>(m);
      if (!quit && (SetSignal(0, 0) & SIGBREAKF_CTRL_C)) quit = true;
      switch (rq->command) {
        case JS_CMD_RUN:
          if (quit) {
            rq->ok = 0;
          } else {
            run(rq);
          }
          break;
        case JS_CMD_EVENT:
          if (quit) {
            rq->ok = 0;
          } else {
            event(rq);
          }
          break;
        case JS_CMD_CLOSE: {
          const int slot = own(rq->session);
          if (slot >= 0) drop(slot);
          rq->ok = 1;
          break;
        }
        case JS_CMD_QUIT:
          quit = true;
          rq->ok = 1;
          break;
        default:
          rq->ok = 0;
          break;
      }
      ReplyMsg(m);
    }
  }

  for (int i = 0; i < kSlots; i++)
    if (sessions[i].session) drop(i);
  css_decl_ok_end();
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
