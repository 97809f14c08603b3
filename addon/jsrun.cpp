// Page sessions: one QuickJS runtime per page on its own pool, the built-in window-and-DOM script, the page's
// scripts in page order, timers, events, and the page produced back as HTML with the other outputs.
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "addon/jsrun_int.h"
#include "features/jsscan.h"

// Runs a page's scripts in a QuickJS runtime and hands the resulting page back as HTML. js_session
// scans the page, converts 8-bit text if needed and lets session_run build the runtime, load the
// built-in script and run the page's scripts, timers and output; js_event later re-enters the kept
// session. Both go through begin_request, then timers, then produce. Calls into the built-in
// script go by name through the object in s->entry. Globals such as g_cur, pa_used and g_quiet
// describe one request at a time, so requests must not overlap.
extern const char dom_js[];
extern const unsigned long dom_js_len;

bool g_jsdbg;
char g_bcdir[300];
bool g_quiet;
// True only while produce is at work, which also runs under raised memory and time limits.
bool g_producing;
// Set only while timers runs its steps; null at other times.
JsSession* g_tclk;

namespace {

// 256 MiB, used when neither the request nor KVJSMEM gives a limit.
constexpr uint64_t kDefaultMem = 268435456;
constexpr uint64_t kDefaultTime = 8000;
constexpr int kMaxEntries = JS_SCAN_MAX;

// One script element of the page, found by the scanner the browser uses too.
using Entry = JsScanEntry;

// Reads a number from the environment. Base 0 accepts decimal, octal and 0x forms, and text after
// the digits is ignored: "64x" gives 64. Unset, empty and non-numeric values all give 0, which
// callers take as "not set".
uint64_t env_number(const char* name) {
  const char* v = getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const unsigned long long n = strtoull(v, &end, 0);
  return end == v ? 0 : uint64_t(n);
}

JsSession* g_cur;  // the session of the request being served

uint64_t kb(uint64_t n) { return n / 1024; }

uint64_t now(const JsSession* s) { return s->clock ? s->clock() : 0; }

// QuickJS polls this while scripts run, and a nonzero result stops them. session_run also calls it
// directly between scripts. The signal is only read, not cleared, so the add-on's main loop still
// sees Ctrl-C.
int interrupt(JSRuntime*, void* opaque) {
  auto* s = static_cast<JsSession*>(opaque);
  if (SetSignal(0, 0) & SIGBREAKF_CTRL_C) return 1;
  // The browser writes this word from another task while the request is pending, hence the atomic
  // load.
  if (s->abort && __atomic_load_n(s->abort, __ATOMIC_RELAXED)) {
    if (!s->logged && js_log_on())
      js_logf("PRZERWANE: STOP/Esc albo limit czasu w Korvane (pamiec %lu KB)", (unsigned long)kb(pa_used));
    // Polling goes on after a stop, so this flag limits the log to one line per request;
    // begin_request clears it.
    s->logged = 1;
    return 1;
  }
  // Without a clock there is no time limit. The comparison is strict: with a limit of 8000, the
  // stop comes at 8001 ms, not at 8000.
  if (s->clock && now(s) - s->start > s->limit) {
    if (!s->logged && js_log_on())
      js_logf("PRZERWANE: limit czasu silnika %lu ms (pamiec %lu KB)", (unsigned long)s->limit,
              (unsigned long)kb(pa_used));
    s->logged = 1;
    return 1;
  }
  return 0;
}

void rej_track(JSContext* ctx, JSValueConst, JSValueConst reason, int is_handled, void*) {
  // QuickJS calls again with is_handled set when a handler is attached to a promise already
  // reported; that is no error.
  if (is_handled) return;
  const char* r = JS_ToCString(ctx, reason);
  const char* st = nullptr;
  if (JS_IsObject(reason)) {
    JSValue v = JS_GetPropertyStr(ctx, reason, "stack");
    st = JS_ToCString(ctx, v);
    JS_FreeValue(ctx, v);
  }
  fprintf(stderr, "KVJS: OBIETNICA odrzucona: %.300s %.300s\n", r ? r : "?", st ? st : "");
  JS_FreeCString(ctx, r);
  JS_FreeCString(ctx, st);
  // Turning the reason or its stack into text can itself throw, and that exception must not stay
  // pending in the page's context.
  JS_FreeValue(ctx, JS_GetException(ctx));
}

const char* find_ci(const char* h, uint64_t from, uint64_t len, const char* what) {
  const size_t n = strlen(what);
  for (uint64_t i = from; i + n <= len; i++)
    if (ci_eq(h + i, what, n)) return h + i;
  return nullptr;
}

// Appends text with the page's own bytes 1 and 2 escaped, so that only the session's markers use them.
bool put_escaped(char* out, uint64_t* o, const char* from, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) {
    // Byte 1 becomes 1 'a' 2 and byte 2 becomes 1 'b' 2. Script markers carry digits between the
    // same two bytes, so the reader can tell the two apart.
    if (from[i] == 1 || from[i] == 2) {
      out[(*o)++] = 1;
      out[(*o)++] = from[i] == 1 ? 'a' : 'b';
      out[(*o)++] = 2;
    } else {
      out[(*o)++] = from[i];
    }
  }
  return true;
}

char* marked_page(const char* h, uint64_t len, const Entry* e, int n, uint64_t* out_len) {
  // Room for the worst case: 3 bytes for an escaped byte, 8 for a marker with its NUL, and 1 for
  // the final NUL. The writes below are not checked against the size, so a longer escape or marker
  // needs a larger factor here.
  char* out = static_cast<char*>(malloc(len * 3 + size_t(n) * 8 + 1));
  if (!out) return nullptr;
  uint64_t o = 0, at = 0;
  // Swaps each script element for its number: "a<script>x</script>b" becomes "a", 1, "0", 2, "b".
  // Entries must be in page order and must not overlap, or e[i].start - at would wrap around.
  for (int i = 0; i < n; i++) {
    put_escaped(out, &o, h + at, e[i].start - at);
    o += uint64_t(snprintf(out + o, 8, "\x01%d\x02", i));
    at = e[i].end;
  }
  put_escaped(out, &o, h + at, len - at);
  out[o] = '\0';
  *out_len = o;
  return out;
}

JSValue new_text(JSContext* ctx, const char* s) { return JS_NewString(ctx, s ? s : ""); }

JSValue entry_fn(JsSession* s, const char* name) { return JS_GetPropertyStr(s->ctx, s->entry, name); }

// Calls an entry function of dom_js; the caller frees the value (JS_EXCEPTION on failure).
JSValue call_entry(JsSession* s, const char* name, int argc, JSValue* argv) {
  JSValue fn = entry_fn(s, name);
  // A name the entry object lacks gives undefined, not an exception, so callers see it as "no
  // result". The arguments stay the caller's to free.
  JSValue r = JS_IsFunction(s->ctx, fn) ? JS_Call(s->ctx, fn, JS_UNDEFINED, argc, argv) : JS_UNDEFINED;
  JS_FreeValue(s->ctx, fn);
  return r;
}

void clear_exception(JSContext* ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// Drives promises and timers until __tick reports nothing more, throws, the time share is used up
// or 400 steps have passed. What is left stays in the session for later live ticks.
void timers(JsSession* s, JsResult* r) {
  JSContext* ctx = s->ctx;
  const uint64_t t0 = now(s);
  if (!g_quiet) js_logf("timery i obietnice: start");
  g_tclk = s;
  int steps = 0;
  for (; steps < 400; steps++) {
    const uint64_t before = pa_used;
    // Promise jobs come before the tick, so timers see the state their promises left behind.
    run_jobs(ctx, r);
    if (g_jsdbg && pa_used > before + 8000000)
      fprintf(stderr, "KVJS: obietnice +%lu MB (krok %d)\n", (unsigned long)((pa_used - before) >> 20), steps);
    JSValue v = call_entry(s, "__tick", 0, nullptr);
    if (JS_IsException(v)) {
      note_err(ctx, r);
      break;
    }
    int32_t more = 0;
    if (JS_ToInt32(ctx, &more, v)) clear_exception(ctx);
    JS_FreeValue(ctx, v);
    if (!more) break;
    // The time is counted from the start of the request, so the scripts' own time is included.
    // With a limit of 8000 the loop ends after 8000 / 3 * 2 = 5332 ms, which keeps the rest for
    // writing the page.
    if (s->clock && now(s) - s->start > s->limit / 3 * 2) {
      if (!g_quiet) js_logf("timery: budzet czasu - dalsze w krokach na zywo");
      break;
    }
  }
  // Runs the jobs queued by the last tick, which the loop left without a turn.
  run_jobs(ctx, r);
  g_tclk = nullptr;
  if (!g_quiet)
    js_logf("timery: %d krokow, %lu ms, pamiec %lu KB", steps, (unsigned long)(now(s) - t0),
            (unsigned long)kb(pa_used));
}

// The engine writes a lone surrogate of a string as its own 3-byte form, which is no UTF-8: the browser gets
// U+FFFD (of the same length) in its place.
void fix_surrogates(char* h, size_t len) {
  auto* p = reinterpret_cast<unsigned char*>(h);
  for (size_t i = 0; i + 2 < len; i++) {
    // Second bytes A0 to BF after ED mark surrogates; ED 80 to ED 9F are ordinary characters and
    // stay. ED A0 80, for instance, becomes EF BF BD, so the length in r->html_len remains right.
    if (p[i] == 0xED && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF && (p[i + 2] & 0xC0) == 0x80) {
      p[i] = 0xEF;
      p[i + 1] = 0xBF;
      p[i + 2] = 0xBD;
      i += 2;
    }
  }
}

// Copies the produced page leaving out every <noscript> element; an unclosed one is kept.
char* drop_noscript(const char* h, size_t len, uint64_t* out_len) {
  char* out = static_cast<char*>(malloc(len + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < len;) {
    // The element runs to the first closing tag after it: "a<noscript>b</noscript>c" gives "ac".
    // The result never grows, so len + 1 bytes are enough.
    if (h[i] == '<' && len - i >= 10 && ci_eq(h + i, "<noscript", 9)) {
      const char* close = find_ci(h, i + 9, len, "</noscript>");
      if (close) {
        i = size_t(close - h) + 11;
        continue;
      }
    }
    out[o++] = h[i++];
  }
  out[o] = '\0';
  *out_len = o;
  return out;
}

// Appends the cookie lines that fit whole; a line that does not fit is dropped, never cut.
void put_cookies(char* out, size_t size, const char* lines) {
  size_t o = 0;
  out[0] = '\0';
  for (const char* p = lines; *p;) {
    const char* nl = strchr(p, '\n');
    const size_t n = nl ? size_t(nl - p) : strlen(p);
    const size_t need = n + (o ? 1 : 0);
    // The strict comparison keeps a byte for the NUL, and need counts the newline before a second
    // line. With size 8, "a=1", "bb=22", "c=3" gives "a=1\nc=3": the middle line would reach 3 + 6
    // = 9, while the last one reaches 7 and still fits.
    if (n && o + need < size) {
      if (o) out[o++] = '\n';
      memcpy(out + o, p, n);
      o += n;
      out[o] = '\0';
    }
    p += n + (nl ? 1 : 0);
  }
}

// Null stands for undefined, null or a failed conversion. The caller passes the result to
// JS_FreeCString, which accepts null.
const char* text_of(JSContext* ctx, JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v) ? nullptr : JS_ToCString(ctx, v); }

// Collects the outputs in turn: live state, the __state array, local storage, then the HTML. A
// failure in one part does not stop the others. There must be no early return, because the raised
// limits and g_producing are put back at the end.
void produce(JsSession* s, JsResult* r, int page) {
  JSContext* ctx = s->ctx;
  g_producing = true;
  const uint64_t limit = s->mem_limit;
  if (limit) {
    // A page near its limit is collected first, and then gets a quarter more so that writing it
    // out does not fail for memory. For 256 MiB the collection starts above 192 MiB and the limit
    // becomes 320 MiB.
    if (pa_used > limit / 4 * 3) JS_RunGC(s->rt);
    JS_SetMemoryLimit(s->rt, limit + limit / 4);
  }
  // Writing the page out gets the time left plus a quarter of the limit; the abort word still stops it.
  const uint64_t saved_limit = s->limit;
  if (s->clock) {
    const uint64_t used = now(s) - s->start;
    // With a limit of 8000, a page that used 5000 ms may run until 10000, and one that used 9000
    // until 11000. Without this, a page that had spent its time would be interrupted while being
    // written.
    s->limit = (used > s->limit ? used : s->limit) + saved_limit / 4;
  }
  r->memory = pa_used;

  JSValue on = call_entry(s, "__liveOn", 0, nullptr);
  if (JS_IsException(on)) clear_exception(ctx);
  // JS_ToBool gives -1 for an exception, so a failed __liveOn counts as not live.
  if (JS_ToBool(ctx, on) > 0) {
    r->live = 1;
    JSValue nx = call_entry(s, "__nextMs", 0, nullptr);
    int32_t ms = -1;
    if (JS_IsException(nx) || JS_ToInt32(ctx, &ms, nx)) {
      clear_exception(ctx);
      ms = -1;
    }
    JS_FreeValue(ctx, nx);
    // Any negative delay is reported as -1, the value for "no timer".
    r->next_timer = ms < 0 ? -1 : ms;
  } else {
    r->next_timer = -1;
  }
  JS_FreeValue(ctx, on);

  JSValue st = call_entry(s, "__state", 0, nullptr);
  if (JS_IsException(st)) {
    clear_exception(ctx);
  } else if (JS_IsObject(st)) {
    // The array holds, in order: navigation address, default-prevented flag, submitted form,
    // cookie lines and alerts. The indexes must match what __state returns.
    JSValue v = JS_GetPropertyUint32(ctx, st, 0);
    const char* nav = text_of(ctx, v);
    // An address that does not fit is dropped whole, since a cut one would lead elsewhere. The
    // longest accepted is 1023 bytes; the message is written only if no earlier one is there.
    if (nav && strlen(nav) >= sizeof r->nav) {
      js_logf("wynik: adres przejscia za dlugi (%lu B) - pominiety", (unsigned long)strlen(nav));
      if (!r->message[0]) snprintf(r->message, sizeof r->message, "JS: adres przejscia za dlugi (%lu B)",
                                   (unsigned long)strlen(nav));
    } else if (nav) {
      snprintf(r->nav, sizeof r->nav, "%s", nav);
    }
    JS_FreeCString(ctx, nav);
    JS_FreeValue(ctx, v);
    int32_t n = 0;
    v = JS_GetPropertyUint32(ctx, st, 1);
    if (!JS_ToInt32(ctx, &n, v) && n) r->default_prevented = 1;
    JS_FreeValue(ctx, v);
    v = JS_GetPropertyUint32(ctx, st, 2);
    if (!JS_ToInt32(ctx, &n, v)) r->submit = n;
    JS_FreeValue(ctx, v);
    v = JS_GetPropertyUint32(ctx, st, 3);
    const char* ck = text_of(ctx, v);
    if (ck) put_cookies(r->cookies, sizeof r->cookies, ck);
    JS_FreeCString(ctx, ck);
    JS_FreeValue(ctx, v);
    v = JS_GetPropertyUint32(ctx, st, 4);
    const char* al = text_of(ctx, v);
    if (al) snprintf(r->alerts, sizeof r->alerts, "%s", al);
    JS_FreeCString(ctx, al);
    JS_FreeValue(ctx, v);
    clear_exception(ctx);
  }
  JS_FreeValue(ctx, st);

  // Anything but a string leaves local_storage as it was, null after the request's opening memset.
  // The copy is made with malloc because js_result_free releases it with free.
  JSValue ls = call_entry(s, "__lsOut", 0, nullptr);
  if (JS_IsString(ls)) {
    size_t n = 0;
    const char* t = JS_ToCStringLen(ctx, &n, ls);
    if (t) {
      char* copy = static_cast<char*>(malloc(n + 1));
      if (copy) {
        memcpy(copy, t, n + 1);
        free(r->local_storage);
        r->local_storage = copy;
      }
    }
    JS_FreeCString(ctx, t);
  }
  if (JS_IsException(ls)) clear_exception(ctx);
  JS_FreeValue(ctx, ls);

  // The page argument is 1 for the first run and 0 for an event. When __out gives no string, html
  // stays null, which tells the browser to keep its page.
  JSValue arg = JS_NewInt32(ctx, page);
  JSValue out = call_entry(s, "__out", 1, &arg);
  if (JS_IsString(out)) {
    size_t n = 0;
    const char* t = JS_ToCStringLen(ctx, &n, out);
    if (t) {
      free(r->html);
      // drop_noscript sets the length only on success, so the failure branch below has to reset
      // it.
      r->html = drop_noscript(t, n, &r->html_len);
      if (r->html) fix_surrogates(r->html, size_t(r->html_len));
      else r->html_len = 0;
    }
    JS_FreeCString(ctx, t);
  } else if (JS_IsException(out)) {
    note_err(ctx, r);
  }
  JS_FreeValue(ctx, out);

  if (limit) JS_SetMemoryLimit(s->rt, limit);
  s->limit = saved_limit;
  g_producing = false;
}

// Points a new or kept session at the current request. It must come before any script runs: the
// interrupt handler reads the clock, start, limit and abort word set here, and those of the last
// request may be gone.
void begin_request(JsSession* s, const JsConfig* cfg, JsResult* r) {
  s->clock = cfg->clock;
  // now reads s->clock, so the clock has to be stored first.
  s->start = now(s);
  s->limit = cfg->time_limit ? cfg->time_limit : kDefaultTime;
  s->abort = cfg->abort;
  s->logged = 0;
  // The result record lives only as long as its request, so a kept session must get the new one
  // each time.
  s->result = r;
  // A request without a network function leaves the session's previous one in place.
  if (cfg->net) {
    s->net = cfg->net;
    s->net_ctx = cfg->net_ctx;
  }
  g_cur = s;
  g_mem_limit = s->mem_limit;
  // pa_used is one global for all pools, so it is reloaded with this session's own total;
  // otherwise the figures of the session served before would carry over.
  if (s->pool->state) pa_used = s->pool->state->malloc_size;
}

// Messages the timers left (their errors), when the entry's own result gave none.
void timer_messages(JsSession* s, JsResult* r) {
  if (r->message[0]) return;
  JSValue v = call_entry(s, "__msgs", 0, nullptr);
  if (JS_IsString(v)) {
    const char* t = JS_ToCString(s->ctx, v);
    if (t && *t) snprintf(r->message, sizeof r->message, "%s", t);
    JS_FreeCString(s->ctx, t);
  } else if (JS_IsException(v)) {
    clear_exception(s->ctx);
  }
  JS_FreeValue(s->ctx, v);
}

// JS_SetPropertyStr takes over the value, so callers must not free what they pass.
void set_global(JSContext* ctx, JSValueConst g, const char* name, JSValue v) { JS_SetPropertyStr(ctx, g, name, v); }

JsSession* session_run(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
                       const JsConfig* cfg, JsResult* out, const Entry* ents, int nent);

}  // namespace

// Gives 0 between sessions: js_session_free clears g_cur when it frees the current one.
uint64_t tnow() { return g_cur ? now(g_cur) : 0; }

namespace {

// The session whose page script is running: its uncaught exception also reaches the page, as the window's error
// event (the built-in script's own failures never do), named after the script when the error tells no place.
JsSession* g_page_script = nullptr;
const char* g_page_script_name = "";

void page_uncaught(JSContext* ctx, JSValueConst e) {
  JsSession* s = g_page_script;
  // Does nothing outside a page script, for another context, or once the request is interrupted,
  // when a listener would be stopped at once as well.
  if (!s || ctx != s->ctx || interrupt(s->rt, s)) return;
  g_page_script = nullptr;  // an error of an error listener is only logged
  // The error is duplicated because note_err still needs its own reference after this call.
  JSValue args[3] = {JS_DupValue(ctx, e), JS_NewString(ctx, g_page_script_name), JS_TRUE};
  JSValue v = call_entry(s, "__uncaught", 3, args);
  if (JS_IsException(v)) clear_exception(ctx);
  JS_FreeValue(ctx, v);
  JS_FreeValue(ctx, args[0]);
  JS_FreeValue(ctx, args[1]);
  g_page_script = s;
}

}  // namespace

// Takes the pending exception out of the context, offers it to the page, then counts and logs it.
// The first error's text is kept as the message; later ones only raise the count.
void note_err(JSContext* ctx, JsResult* r) {
  JSValue e = JS_GetException(ctx);
  page_uncaught(ctx, e);
  if (r) r->errors++;
  const char* text = JS_ToCString(ctx, e);
  if (!text) clear_exception(ctx);
  const char* stack = nullptr;
  if (JS_IsObject(e)) {
    JSValue st = JS_GetPropertyStr(ctx, e, "stack");
    if (JS_IsString(st)) stack = JS_ToCString(ctx, st);
    JS_FreeValue(ctx, st);
    // Reading "stack" may run a getter that throws; that second exception is discarded.
    clear_exception(ctx);
  }
  if (r && !r->message[0] && text) snprintf(r->message, sizeof r->message, "JS: %s", text);
  if (js_log_on())
    js_logf("  BLAD: %.300s%s%.400s", text ? text : "?", stack && *stack ? " | stos: " : "",
            stack && *stack ? stack : "");
  if (g_jsdbg) fprintf(stderr, "%s\n%s\n", text ? text : "?", stack ? stack : "");
  JS_FreeCString(ctx, text);
  JS_FreeCString(ctx, stack);
  JS_FreeValue(ctx, e);
}

void run_jobs(JSContext* ctx, JsResult* r) {
  // At most 1000 jobs per call, so promises that keep queuing new ones cannot hold the caller
  // here. The rest wait for the next call. A job that throws is noted and the following ones still
  // run.
  for (int i = 0; i < 1000; i++) {
    JSContext* job_ctx = nullptr;
    const int k = JS_ExecutePendingJob(JS_GetRuntime(ctx), &job_ctx);
    if (k == 0) break;
    if (k < 0) note_err(job_ctx ? job_ctx : ctx, r);
  }
}

// The request's limit wins, then KVJSMEM in bytes, then the default. The add-on also calls this
// before a run to decide how much memory to make free.
uint64_t js_mem_limit(const JsConfig* cfg) {
  if (cfg && cfg->mem_limit) return cfg->mem_limit;
  const uint64_t env = env_number("KVJSMEM");
  return env ? env : kDefaultMem;
}

// KVJSSTACK is in KB. Otherwise the limit follows the task's own stack, leaving 128 KB outside the
// engine's share: a 1024 KB stack gives 896 KB. Stacks of 192 KB or less give 64 KB, the value at
// which the two rules meet.
uint64_t js_stack_limit() {
  const uint64_t k = env_number("KVJSSTACK");
  if (k) return k * 1024;
  struct Task* t = FindTask(nullptr);
  const uint64_t size = uint64_t(IPTR(t->tc_SPUpper) - IPTR(t->tc_SPLower));
  return size <= 192 * 1024 ? 64 * 1024 : size - 128 * 1024;
}

// Only for results filled by this engine, whose texts come from malloc. The texts in a reply to
// the browser are AllocVec blocks and must not pass through here.
void js_result_free(JsResult* r) {
  if (!r) return;
  free(r->html);
  free(r->local_storage);
  r->html = nullptr;
  r->local_storage = nullptr;
}

void js_session_free(JsSession* s) {
  if (!s) return;
  // Keeps tnow from reading a freed session.
  if (g_cur == s) g_cur = nullptr;
  // These strings come from malloc, not from the pool, so dropping the pool would not release
  // them.
  for (auto& kind : s->net_kept)
    for (char*& k : kind) free(k);
  // Every block of the runtime lives in the pool: dropping it frees the session without the engine's teardown.
  pa_destroy(s->pool);
  free(s);
}

// A null return is not always a failure: a page without HTML or scripts also gives null, with
// aborted left at 0 and html null. Only aborted tells that the run failed or was stopped.
JsSession* js_session(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
                      const JsConfig* cfg, JsResult* out) {
  memset(out, 0, sizeof *out);
  out->next_timer = -1;
  g_jsdbg = getenv("KVJSDBG") != nullptr;
  snprintf(g_bcdir, sizeof g_bcdir, "%s", cfg->bcdir ? cfg->bcdir : "");
  js_log_set(cfg->log_path, cfg->clock);
  g_quiet = false;
  if (!html) return nullptr;
  Entry ents[kMaxEntries];
  const int nent = scan(html, len, ents);
  if (!nent) {
    js_logf("silnik: strona bez skryptow");
    return nullptr;
  }
  if (!valid_utf8(html, len)) {
    js_logf("silnik: strona 8-bit (nie UTF-8) - zamiana na znaki 0..255");
    uint64_t n = 0;
    char* copy = to_u8(html, len, &n);
    if (!copy) {
      js_logf("silnik: BRAK PAMIECI na kopie strony (%lu B)", (unsigned long)(len * 2));
      out->aborted = 1;
      return nullptr;
    }
    Entry e8[kMaxEntries];
    // Conversion can lengthen the text, so the offsets of the first scan do not fit the copy and
    // it is scanned again.
    const int n8 = scan(copy, n, e8);
    JsSession* s = session_run(copy, n, url, scripts, nscripts, cfg, out, e8, n8);
    free(copy);
    // The output goes back to the page's 8-bit form in place, and the length is updated to match.
    if (out->html) out->html_len = from_u8(out->html, out->html_len);
    // js_event needs this flag to convert field texts on the way in and HTML on the way out.
    if (s) s->eight_bit = 1;
    return s;
  }
  return session_run(html, len, url, scripts, nscripts, cfg, out, ents, nent);
}

bool js_run(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
            const JsConfig* cfg, JsResult* out) {
  // The texts in out are malloc blocks outside the session's pool, so they remain valid after the
  // session is freed.
  js_session_free(js_session(html, len, url, scripts, nscripts, cfg, out));
  return !out->aborted;
}

namespace {

JsSession* session_run(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
                       const JsConfig* cfg, JsResult* out, const Entry* ents, int nent) {
  auto* s = static_cast<JsSession*>(calloc(1, sizeof(JsSession)));
  if (s) s->pool = pa_create();
  if (s && s->pool) s->rt = JS_NewRuntime2(&pa_funcs, s->pool);
  if (!s || !s->rt) {
    js_logf("silnik: BRAK PAMIECI na srodowisko QuickJS");
    if (s) js_session_free(s);
    out->aborted = 1;
    return nullptr;
  }
  // The zeroed memory from calloc would read as the integer 0, not as undefined.
  s->entry = JS_UNDEFINED;
  js_logf("silnik: start, %d blokow <script>, %d zewnetrznych, HTML %lu B, limit pamieci %lu KB, czasu %lu ms", nent,
          nscripts, (unsigned long)len, (unsigned long)kb(cfg->mem_limit), (unsigned long)cfg->time_limit);
  s->mem_limit = js_mem_limit(cfg);
  JS_SetMemoryLimit(s->rt, s->mem_limit);
  if (getenv("KVJSTHROW")) {
    js_kv_throw_cb = kv_throw_log;
    g_throw_n = 0;
  }
  JS_SetMaxStackSize(s->rt, js_stack_limit());
  // Drops the source text of compiled functions to save memory; only their code is kept.
  JS_SetStripInfo(s->rt, JS_STRIP_SOURCE);
  JS_SetInterruptHandler(s->rt, interrupt, s);
  if (g_jsdbg) JS_SetHostPromiseRejectionTracker(s->rt, rej_track, nullptr);
  begin_request(s, cfg, out);
  s->ctx = JS_NewContext(s->rt);
  if (!s->ctx) {
    js_logf("silnik: BRAK PAMIECI na kontekst");
    js_session_free(s);
    out->aborted = 1;
    return nullptr;
  }
  JSContext* ctx = s->ctx;
  // Lets native functions find the session from the context alone.
  JS_SetContextOpaque(ctx, s);
  uint64_t hlen = 0;
  char* marked = marked_page(html, len, ents, nent, &hlen);
  if (!marked) {
    js_session_free(s);
    out->aborted = 1;
    return nullptr;
  }

  JSValue g = JS_GetGlobalObject(ctx);
  // These globals are the input of the built-in script and must all be in place before it is
  // evaluated below.
  set_global(ctx, g, "__H", JS_NewStringLen(ctx, marked, hlen));
  free(marked);
  set_global(ctx, g, "__URL", new_text(ctx, url));
  set_global(ctx, g, "__CK", new_text(ctx, cfg->cookies));
  set_global(ctx, g, "__LS", new_text(ctx, cfg->local_storage));
  set_global(ctx, g, "__NOCV", JS_NewBool(ctx, cfg->canvas_off != 0));
  set_global(ctx, g, "__VW", JS_NewInt32(ctx, cfg->vw ? cfg->vw : 640));
  set_global(ctx, g, "__VH", JS_NewInt32(ctx, cfg->vh ? cfg->vh : 400));
  JSValue scr = JS_NewArray(ctx);
  for (int i = 0; i < nent; i++) {
    JSValue pair = JS_NewArray(ctx);
    // Entry i belongs to marker i in __H. It holds the opening tag and, for scripts that will not
    // run, their body; runnable ones get an empty body, since their code is evaluated from here.
    JS_SetPropertyUint32(ctx, pair, 0, JS_NewStringLen(ctx, html + ents[i].start, ents[i].cstart - ents[i].start));
    JS_SetPropertyUint32(ctx, pair, 1,
                         ents[i].runnable ? JS_NewString(ctx, "")
                                          : JS_NewStringLen(ctx, html + ents[i].cstart, ents[i].cend - ents[i].cstart));
    JS_SetPropertyUint32(ctx, scr, uint32_t(i), pair);
  }
  set_global(ctx, g, "__SCR", scr);
  set_global(ctx, g, "__VER", new_text(ctx, cfg->version ? cfg->version : "1"));
  set_global(ctx, g, "__UA", new_text(ctx, cfg->user_agent));
  JS_FreeValue(ctx, g);
  install_natives(s, cfg->net != nullptr);

  js_logf("DOM Korvane (dom.js): start");
  const uint64_t t0 = now(s);
  bool compiled = false;
  s->entry = eval_bc_value(ctx, dom_js, dom_js_len, "<korvane>", g_bcdir, &compiled);
  if (JS_IsException(s->entry)) {
    note_err(ctx, out);
    s->entry = JS_UNDEFINED;
  }
  js_logf("DOM Korvane: %s, %lu ms, pamiec %lu KB", out->errors ? "BLAD" : "gotowy",
          (unsigned long)(now(s) - t0), (unsigned long)kb(pa_used));
  // Without the built-in script no page script can work, so the session is given up and the result
  // is reset to a plain abort, without the error count or message.
  if (out->errors || !JS_IsObject(s->entry)) {
    js_session_free(s);
    memset(out, 0, sizeof *out);
    out->aborted = 1;
    out->next_timer = -1;
    return nullptr;
  }

  out->scripts = 0;
  int ext = 0;
  for (int i = 0; i < nent; i++) {
    const Entry& e = ents[i];
    const bool external = e.state != JS_INLINE;
    // Entries skipped here do not advance ext, so scripts must list only the runnable external
    // ones, in page order. For inline, external, non-runnable, external, scripts[0] goes with the
    // second entry and scripts[1] with the fourth. One that was not fetched still needs its place,
    // with null data.
    if (!e.runnable) continue;
    if (interrupt(s->rt, s)) {
      js_logf("pominiete skrypty od %d (przerwane)", i + 1);
      if (g_jsdbg) fprintf(stderr, "KVJS: limit czasu - pominiete skrypty od %d\n", i + 1);
      out->aborted = 1;
      break;
    }
    const ScriptRef* ref = nullptr;
    if (external) {
      if (ext < nscripts && scripts) ref = &scripts[ext];
      ext++;
    }
    // A built-in replacement is chosen by address and takes precedence over the fetched data, so
    // it works even when the fetch failed.
    const char* shim = ref ? js_shim(ref->url) : nullptr;
    if (js_log_on()) {
      char lurl[256];
      const long n = !external ? long(e.cend - e.cstart) : ref && ref->data ? long(ref->length) : -1;
      js_logf("skrypt %d/%d: %.200s, %ld B", i + 1, nent,
              !external ? "(w stronie)"
              : ref && ref->url ? js_log_url(ref->url, lurl, sizeof lurl)
                                : "(zewnetrzny - brak adresu)",
              n);
      if (external && shim) js_logf("  wbudowany zamiennik biblioteki");
      else if (external && (!ref || !ref->data)) js_logf("  nie pobrano - pominiety");
    }
    const int errors_before = out->errors;
    const uint64_t ts = now(s);
    JSValue cur = JS_NewInt32(ctx, i);
    JS_FreeValue(ctx, call_entry(s, "__setCur", 1, &cur));
    char name[32];
    snprintf(name, sizeof name, "skrypt %d", i + 1);
    const char* page_name = url && *url ? url : name;
    // From here until it is cleared, errors noted by note_err also reach the page's error event.
    // That covers the script and the promise jobs it queued.
    g_page_script = s;
    g_page_script_name = page_name;
    if (!external) {
      if (e.cend > e.cstart) {
        if (e.module) eval_module(ctx, html + e.cstart, e.cend - e.cstart, page_name, out);
        else eval_code(ctx, html + e.cstart, e.cend - e.cstart, page_name, out);
      }
    } else if (ref) {
      if (shim) {
        eval_code(ctx, shim, strlen(shim), "<korvane>", out);
      } else if (ref->data) {
        if (e.module) {
          char abs[1024];
          // A module is named by its absolute address because its relative imports are resolved
          // against its name.
          url_abs(url ? url : "", ref->url ? ref->url : "", abs);
          eval_module(ctx, ref->data, uint64_t(ref->length), abs[0] ? abs : name, out);
        } else {
          eval_bc(ctx, ref->data, uint64_t(ref->length), ref->url && *ref->url ? ref->url : name, out, g_bcdir);
        }
      }
    }
    run_jobs(ctx, out);
    // Cleared before __after, so failures of the built-in script stay out of the page's error
    // event. It also ends the use of g_page_script_name, which may point into this iteration's
    // name buffer.
    g_page_script = nullptr;
    JSValue idx = JS_NewInt32(ctx, i);
    JSValue a = call_entry(s, "__after", 1, &idx);
    if (JS_IsException(a)) note_err(ctx, out);
    JS_FreeValue(ctx, a);
    if (js_log_on())
      js_logf("  koniec: %lu ms, bledow %d, pamiec %lu KB", (unsigned long)(now(s) - ts), out->errors - errors_before,
              (unsigned long)kb(pa_used));
    if (g_jsdbg)
      fprintf(stderr, "KVJS: skrypt %d (pamiec %lu KB) %s %ld B (bledow do tej pory %d)\n", i + 1,
              (unsigned long)kb(pa_used), external ? "zewn." : "w stronie", long(e.cend - e.cstart), out->errors);
  }
  // A run whose last script was stopped is as stopped as one stopped before a script.
  if (!out->aborted && interrupt(s->rt, s)) out->aborted = 1;
  // For debugging: evaluates up to 65535 bytes of the named file after the page's scripts and
  // before __finish. A file that cannot be opened or read, or is empty, is skipped.
  if (const char* inject = getenv("KVJSINJECT")) {
    static char buf[65536];
    BPTR fh = Open(inject, MODE_OLDFILE);
    if (fh) {
      const LONG n = Read(fh, buf, 65535);
      Close(fh);
      if (n > 0) eval_code(ctx, buf, uint64_t(n), "inject", out);
    }
  }
  // The session is still returned, but without HTML, so the browser keeps the page as it was.
  if (out->aborted) {
    js_logf("wynik: przerwane - strona bez skryptow (pamiec %lu KB)", (unsigned long)kb(pa_used));
    return s;
  }
  js_logf("zdarzenia DOMContentLoaded/load");
  JSValue fin = call_entry(s, "__finish", 0, nullptr);
  // The text returned by __finish waits while the timers run, and is used only if no error has
  // already set the message.
  timers(s, out);
  if (JS_IsException(fin)) {
    note_err(ctx, out);
  } else if (JS_IsString(fin) && !out->message[0]) {
    const char* t = JS_ToCString(ctx, fin);
    if (t && *t) snprintf(out->message, sizeof out->message, "%s", t);
    JS_FreeCString(ctx, t);
  }
  JS_FreeValue(ctx, fin);
  timer_messages(s, out);
  js_logf("wynik: zapis DOM do HTML");
  produce(s, out, 1);
  js_logf("wynik: HTML %lu B, skryptow %d, bledow %d, na zywo %d, timer %d ms, pamiec %lu KB%s%.200s",
          (unsigned long)out->html_len, out->scripts, out->errors, out->live, out->next_timer,
          (unsigned long)kb(out->memory), out->nav[0] ? ", przejscie do " : "", out->nav);
  if (g_jsdbg) {
    JSMemoryUsage mu;
    JS_ComputeMemoryUsage(s->rt, &mu);
    fprintf(stderr, "KVJS pamiec: %ld B w %ld blokach\n", long(mu.malloc_size), long(mu.malloc_count));
  }
  return s;
}

}  // namespace

// Returns 0 only when there is no session. An event whose script fails or is stopped still returns
// 1, with the errors counted in out.
int js_event(JsSession* s, int id, const JsEventField* fields, int nfields, const JsConfig* cfg, JsResult* out) {
  memset(out, 0, sizeof *out);
  out->next_timer = -1;
  g_jsdbg = getenv("KVJSDBG") != nullptr;
  js_log_set(cfg->log_path, cfg->clock);
  if (!s) {
    js_logf("zdarzenie %d: brak sesji JS strony", id);
    return 0;
  }
  const char* kind = cfg->event_kind == JS_KIND_SUBMIT   ? "submit"
                     : cfg->event_kind == JS_KIND_CHANGE ? "change"
                                                         : "click";
  const bool tick = id == JS_EVENT_LIVE;
  if (!tick) js_logf("zdarzenie %d (%s), pol formularza %d", id, kind, nfields);
  // Live ticks come repeatedly, so their routine log lines are left out; one with errors is still
  // logged at the end.
  g_quiet = tick;
  begin_request(s, cfg, out);
  JSContext* ctx = s->ctx;
  const uint64_t t0 = now(s);
  JSValue arr = JS_NewArray(ctx);
  for (int i = 0; i < nfields && fields; i++) {
    const JsEventField& f = fields[i];
    JSValue row = JS_NewArray(ctx);
    const char* texts[3] = {f.id, f.name, f.value};
    for (uint32_t k = 0; k < 3; k++) {
      const char* t = texts[k] ? texts[k] : "";
      uint64_t n = 0;
      // Fields of an 8-bit page are converted to match the text the session holds. If there is no
      // memory for that, the bytes are passed as they are.
      char* u8 = s->eight_bit ? to_u8(t, strlen(t), &n) : nullptr;
      JS_SetPropertyUint32(ctx, row, k, u8 ? JS_NewStringLen(ctx, u8, n) : JS_NewString(ctx, t));
      free(u8);
    }
    JS_SetPropertyUint32(ctx, row, 3, JS_NewInt32(ctx, f.checked));
    JS_SetPropertyUint32(ctx, row, 4, JS_NewInt32(ctx, f.element));
    JS_SetPropertyUint32(ctx, arr, uint32_t(i), row);
  }
  // The page gets the browser's current cookies before the event's handlers run, since they may
  // have changed since the last request.
  if (cfg->cookies) {
    JSValue ck = JS_NewString(ctx, cfg->cookies);
    JS_FreeValue(ctx, call_entry(s, "__setCK", 1, &ck));
    JS_FreeValue(ctx, ck);
  }
  JSValue args[3] = {JS_NewInt32(ctx, id), arr, JS_NewString(ctx, kind)};
  JSValue v = call_entry(s, tick ? "__live" : "__fire", 3, args);
  // This also releases arr, which is the second argument; its rows were handed over to it above.
  for (JSValue& a : args) JS_FreeValue(ctx, a);
  timers(s, out);
  if (JS_IsException(v)) {
    note_err(ctx, out);
  } else if (JS_IsString(v)) {
    const char* t = JS_ToCString(ctx, v);
    // Unlike in session_run, the handler's text replaces a message already set by an error in the
    // timers.
    if (t && *t) snprintf(out->message, sizeof out->message, "%s", t);
    JS_FreeCString(ctx, t);
  }
  JS_FreeValue(ctx, v);
  timer_messages(s, out);
  produce(s, out, 0);
  if (s->eight_bit && out->html) out->html_len = from_u8(out->html, out->html_len);
  if (!tick || out->errors)
    js_logf("zdarzenie %d: koniec, %lu ms, HTML %lu B, bledow %d, pamiec %lu KB", id, (unsigned long)(now(s) - t0),
            (unsigned long)out->html_len, out->errors, (unsigned long)kb(pa_used));
  return 1;
}
