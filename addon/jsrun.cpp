// Page sessions: one QuickJS runtime per page on its own pool, kept between requests. Until the window-and-DOM
// script is built in, a session runs the page's inline scripts on a bare global object, calls a page-defined
// __fire(id, fields, kind) for events, and writes what it was given into the result's alert text so that the
// port server's routing can be checked from outside.
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "addon/jsrun.h"

struct JsSession {
  JSRuntime* rt;
  JSContext* ctx;
  // interrupt state of the current request
  uint64_t start;
  uint64_t limit;
  JsClockFn clock;
  const int32_t* abort;
  int32_t logged;
  int32_t eight_bit;
  JsPool* pool;
  JsNetFn net;
  JsRequest* net_ctx;
  uint64_t mem_limit;
  char url[300];
  uint64_t html_len;
  int events;
};

namespace {

constexpr uint64_t kDefaultMem = 268435456;
constexpr uint64_t kDefaultTime = 8000;

// A number in decimal, 0x hexadecimal or 0 octal; 0 when unset or not a number.
uint64_t env_number(const char* name) {
  const char* v = getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const unsigned long long n = strtoull(v, &end, 0);
  return end == v ? 0 : uint64_t(n);
}

uint64_t now(const JsSession* s) { return s->clock ? s->clock() : 0; }

int interrupt(JSRuntime*, void* opaque) {
  auto* s = static_cast<JsSession*>(opaque);
  if (SetSignal(0, 0) & SIGBREAKF_CTRL_C) return 1;
  if (s->abort && __atomic_load_n(s->abort, __ATOMIC_RELAXED)) {
    if (!s->logged && js_log_on())
      js_logf("PRZERWANE: STOP/Esc albo limit czasu w Korvane (pamiec %lu KB)", (unsigned long)(pa_used / 1024));
    s->logged = 1;
    return 1;
  }
  if (s->clock && now(s) - s->start > s->limit) {
    if (!s->logged && js_log_on())
      js_logf("PRZERWANE: limit czasu silnika %lu ms (pamiec %lu KB)", (unsigned long)s->limit,
              (unsigned long)(pa_used / 1024));
    s->logged = 1;
    return 1;
  }
  return 0;
}

void begin_request(JsSession* s, const JsConfig* cfg) {
  s->clock = cfg->clock;
  s->start = now(s);
  s->limit = cfg->time_limit ? cfg->time_limit : kDefaultTime;
  s->abort = cfg->abort;
  s->logged = 0;
  if (cfg->net) {
    s->net = cfg->net;
    s->net_ctx = cfg->net_ctx;
  }
  g_mem_limit = s->mem_limit;
  if (s->pool->state) pa_used = s->pool->state->malloc_size;
}

// Records the pending exception: counts it and keeps the first text as the result's message.
void note_err(JSContext* ctx, JsResult* r) {
  JSValue e = JS_GetException(ctx);
  r->errors++;
  const char* text = JS_ToCString(ctx, e);
  if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
  if (!r->message[0] && text) snprintf(r->message, sizeof r->message, "JS: %s", text);
  if (js_log_on()) js_logf("  BLAD: %.300s", text ? text : "?");
  JS_FreeCString(ctx, text);
  JS_FreeValue(ctx, e);
}

void run_jobs(JSContext* ctx, JsResult* r) {
  for (int i = 0; i < 1000; i++) {
    JSContext* job_ctx = nullptr;
    const int k = JS_ExecutePendingJob(JS_GetRuntime(ctx), &job_ctx);
    if (k == 0) break;
    if (k < 0) note_err(job_ctx ? job_ctx : ctx, r);
  }
}

bool ci_eq(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The next inline script's content at or after *pos: [*from, *to), *pos moved past the element.
bool next_script(const char* h, uint64_t len, uint64_t* pos, uint64_t* from, uint64_t* to, bool* external) {
  for (uint64_t i = *pos; i + 8 <= len; i++) {
    if (h[i] != '<' || !ci_eq(h + i, "<script", 7) || !(h[i + 7] == '>' || is_space(h[i + 7]))) continue;
    const char* gt = static_cast<const char*>(memchr(h + i, '>', len - i));
    if (!gt) return false;
    const uint64_t open_end = uint64_t(gt - h) + 1;
    *external = false;
    for (uint64_t k = i + 7; k + 4 < open_end; k++)
      if (is_space(h[k - 1]) && ci_eq(h + k, "src=", 4)) *external = true;
    uint64_t close = len;
    for (uint64_t k = open_end; k + 8 <= len; k++)
      if (h[k] == '<' && ci_eq(h + k, "</script", 8)) {
        close = k;
        break;
      }
    *from = open_end;
    *to = close;
    const char* end = close < len ? static_cast<const char*>(memchr(h + close, '>', len - close)) : nullptr;
    *pos = end ? uint64_t(end - h) + 1 : len;
    return true;
  }
  return false;
}

bool has_script(const char* h, uint64_t len) {
  uint64_t pos = 0, a, b;
  bool ext;
  return next_script(h, len, &pos, &a, &b, &ext);
}

char* heap_copy(const char* data, uint64_t len) {
  char* p = static_cast<char*>(malloc(len + 1));
  if (!p) return nullptr;
  memcpy(p, data, len);
  p[len] = '\0';
  return p;
}

// __net(method, url, body, headers): [status, content type, body] or null.
JSValue js_net(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  auto* s = static_cast<JsSession*>(JS_GetContextOpaque(ctx));
  if (!s || argc < 4 || !s->net) return JS_NULL;
  size_t body_len = 0;
  const char* method = JS_ToCString(ctx, argv[0]);
  const char* url = JS_ToCString(ctx, argv[1]);
  const char* body = JS_ToCStringLen(ctx, &body_len, argv[2]);
  const char* headers = JS_ToCString(ctx, argv[3]);
  JSValue ret = JS_NULL;
  if (method && url) {
    char lurl[256];
    if (js_log_on() && strncmp(method, "WS-POLL", 7) && strncmp(method, "AX-POLL", 7))
      js_logf("  siec: %s %.200s", method, js_log_url(url, lurl, sizeof lurl));
    int status = 0;
    char ctype[128];
    char* rbody = nullptr;
    uint64_t rlen = 0;
    if (s->net(s->net_ctx, method, url, body ? body : "", body ? body_len : 0, headers ? headers : "", &status,
               ctype, sizeof ctype, &rbody, &rlen)) {
      ret = JS_NewArray(ctx);
      JS_SetPropertyUint32(ctx, ret, 0, JS_NewInt32(ctx, status));
      JS_SetPropertyUint32(ctx, ret, 1, JS_NewString(ctx, ctype));
      JS_SetPropertyUint32(ctx, ret, 2, JS_NewStringLen(ctx, rbody, rlen));
    }
    free(rbody);
  }
  JS_FreeCString(ctx, method);
  JS_FreeCString(ctx, url);
  JS_FreeCString(ctx, body);
  JS_FreeCString(ctx, headers);
  return ret;
}

const char* or_empty(const char* s) { return s ? s : ""; }

}  // namespace

uint64_t js_mem_limit(const JsConfig* cfg) {
  if (cfg && cfg->mem_limit) return cfg->mem_limit;
  const uint64_t env = env_number("KVJSMEM");
  return env ? env : kDefaultMem;
}

uint64_t js_stack_limit() {
  const uint64_t kb = env_number("KVJSSTACK");
  if (kb) return kb * 1024;
  struct Task* t = FindTask(nullptr);
  const uint64_t size = uint64_t(IPTR(t->tc_SPUpper) - IPTR(t->tc_SPLower));
  return size <= 192 * 1024 ? 64 * 1024 : size - 128 * 1024;
}

void js_result_free(JsResult* r) {
  if (!r) return;
  free(r->html);
  free(r->local_storage);
  r->html = nullptr;
  r->local_storage = nullptr;
}

void js_session_free(JsSession* s) {
  if (!s) return;
  // Every block of the runtime lives in the pool: dropping it frees the session without the engine's teardown.
  pa_destroy(s->pool);
  free(s);
}

JsSession* js_session(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
                      const JsConfig* cfg, JsResult* out) {
  memset(out, 0, sizeof *out);
  out->next_timer = -1;
  js_log_set(cfg->log_path, cfg->clock);
  if (!html || !has_script(html, len)) {
    js_logf("silnik: strona bez skryptow");
    return nullptr;
  }
  auto* s = static_cast<JsSession*>(calloc(1, sizeof(JsSession)));
  if (s) s->pool = pa_create();
  if (s && s->pool) s->rt = JS_NewRuntime2(&pa_funcs, s->pool);
  if (!s || !s->rt) {
    js_logf("silnik: BRAK PAMIECI na srodowisko QuickJS");
    if (s) js_session_free(s);
    out->aborted = 1;
    return nullptr;
  }
  const uint64_t limit = js_mem_limit(cfg);
  js_logf("silnik: start, HTML %lu B, %d zewnetrznych, limit pamieci %lu KB, czasu %lu ms", (unsigned long)len,
          nscripts, (unsigned long)(cfg->mem_limit / 1024), (unsigned long)cfg->time_limit);
  s->mem_limit = limit;
  g_mem_limit = limit;
  JS_SetMemoryLimit(s->rt, limit);
  if (getenv("KVJSTHROW")) {
    js_kv_throw_cb = kv_throw_log;
    g_throw_n = 0;
  }
  JS_SetMaxStackSize(s->rt, js_stack_limit());
  JS_SetInterruptHandler(s->rt, interrupt, s);
  s->ctx = JS_NewContext(s->rt);
  if (!s->ctx) {
    js_logf("silnik: BRAK PAMIECI na kontekst");
    js_session_free(s);
    out->aborted = 1;
    return nullptr;
  }
  JS_SetContextOpaque(s->ctx, s);
  begin_request(s, cfg);
  snprintf(s->url, sizeof s->url, "%s", or_empty(url));
  s->html_len = len;
  (void)scripts;

  JSValue global = JS_GetGlobalObject(s->ctx);
  if (cfg->net) JS_SetPropertyStr(s->ctx, global, "__net", JS_NewCFunction(s->ctx, js_net, "__net", 4));
  JS_FreeValue(s->ctx, global);

  uint64_t pos = 0, from, to;
  bool external;
  int n = 0;
  while (next_script(html, len, &pos, &from, &to, &external)) {
    n++;
    if (external || to <= from) continue;
    if (interrupt(s->rt, s)) {
      js_logf("pominiete skrypty od %d (przerwane)", n);
      out->aborted = 1;
      break;
    }
    char* code = heap_copy(html + from, to - from);
    if (!code) {
      out->aborted = 1;
      break;
    }
    char name[32];
    snprintf(name, sizeof name, "skrypt %d", n);
    JSValue v = JS_Eval(s->ctx, code, to - from, s->url[0] ? s->url : name, JS_EVAL_TYPE_GLOBAL);
    free(code);
    if (JS_IsException(v)) {
      note_err(s->ctx, out);
    } else {
      out->scripts++;
    }
    JS_FreeValue(s->ctx, v);
    run_jobs(s->ctx, out);
  }
  if (!out->aborted && interrupt(s->rt, s)) out->aborted = 1;
  snprintf(out->alerts, sizeof out->alerts, "run url=%s html=%lu scripts=%d ua=%s vw=%d", s->url,
           (unsigned long)len, nscripts, or_empty(cfg->user_agent), cfg->vw);
  if (!out->aborted) {
    out->html = heap_copy(html, len);
    if (out->html) out->html_len = len;
  }
  out->memory = pa_used;
  js_logf("wynik: HTML %lu B, skryptow %d, bledow %d, pamiec %lu KB", (unsigned long)out->html_len, out->scripts,
          out->errors, (unsigned long)(pa_used / 1024));
  return s;
}

int js_event(JsSession* s, int id, const JsEventField* fields, int nfields, const JsConfig* cfg, JsResult* out) {
  memset(out, 0, sizeof *out);
  out->next_timer = -1;
  js_log_set(cfg->log_path, cfg->clock);
  if (!s) {
    js_logf("zdarzenie %d: brak sesji JS strony", id);
    return 0;
  }
  const char* kind = cfg->event_kind == JS_KIND_SUBMIT ? "submit" : cfg->event_kind == JS_KIND_CHANGE ? "change"
                                                                                                     : "click";
  if (id != JS_EVENT_LIVE) js_logf("zdarzenie %d (%s), pol formularza %d", id, kind, nfields);
  begin_request(s, cfg);
  s->events++;
  JSContext* ctx = s->ctx;
  JSValue arr = JS_NewArray(ctx);
  for (int i = 0; i < nfields && fields; i++) {
    JSValue f = JS_NewArray(ctx);
    JS_SetPropertyUint32(ctx, f, 0, JS_NewString(ctx, or_empty(fields[i].id)));
    JS_SetPropertyUint32(ctx, f, 1, JS_NewString(ctx, or_empty(fields[i].name)));
    JS_SetPropertyUint32(ctx, f, 2, JS_NewString(ctx, or_empty(fields[i].value)));
    JS_SetPropertyUint32(ctx, f, 3, JS_NewInt32(ctx, fields[i].checked));
    JS_SetPropertyUint32(ctx, f, 4, JS_NewInt32(ctx, fields[i].element));
    JS_SetPropertyUint32(ctx, arr, uint32_t(i), f);
  }
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue fire = JS_GetPropertyStr(ctx, global, "__fire");
  if (JS_IsFunction(ctx, fire)) {
    JSValue args[3] = {JS_NewInt32(ctx, id), arr, JS_NewString(ctx, kind)};
    JSValue v = JS_Call(ctx, fire, global, 3, args);
    JS_FreeValue(ctx, args[0]);
    JS_FreeValue(ctx, args[2]);
    if (JS_IsException(v)) {
      note_err(ctx, out);
    } else if (JS_IsString(v)) {
      const char* t = JS_ToCString(ctx, v);
      if (t && *t) snprintf(out->message, sizeof out->message, "%s", t);
      JS_FreeCString(ctx, t);
    }
    JS_FreeValue(ctx, v);
    run_jobs(ctx, out);
  }
  JS_FreeValue(ctx, fire);
  JS_FreeValue(ctx, global);
  JS_FreeValue(ctx, arr);
  char first[160] = "";
  if (nfields > 0 && fields)
    snprintf(first, sizeof first, " %s=%s", fields[0].id ? fields[0].id : or_empty(fields[0].name),
             or_empty(fields[0].value));
  snprintf(out->alerts, sizeof out->alerts, "event %d kind=%s fields=%d%s page=%s n=%d", id, kind, nfields, first,
           s->url, s->events);
  char html[64];
  const int k = snprintf(html, sizeof html, "<p>event %d</p>", id);
  out->html = heap_copy(html, uint64_t(k));
  if (out->html) out->html_len = uint64_t(k);
  out->memory = pa_used;
  return 1;
}
