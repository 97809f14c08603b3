// A small runner for the engine's own test scripts: a runtime on a JsPool (or on the engine's default allocator)
// with console.log, std.gc, os.now, os.setTimeout and os.platform, as the engine's own shell gives them.
#pragma once
#include <quickjs.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "addon/jsrun.h"

namespace qjst {

// Hosts one engine runtime and context and gives scripts a few global functions whose effects land
// in this object. The constructor builds everything and ok() tells whether it worked, which must
// hold before run is called. run evaluates a script, drains the promise jobs, then calls the
// queued timers one after another, draining jobs after each. Native callbacks find their Runner
// through the context's opaque pointer, so the object must stay at the address where it was built.
struct Runner {
  JsPool* pool = nullptr;
  JSRuntime* rt = nullptr;
  JSContext* ctx = nullptr;
  std::string out;  // what console.log printed
  struct Timer {
    // The delay in milliseconds as the script gave it, used only for ordering; nothing sleeps.
    // Equal delays run in the order of seq.
    double at;
    int seq;
    // An owned reference, released after the call or in the destructor.
    JSValue fn;
  };
  std::vector<Timer> timers;
  int seq = 0;

  explicit Runner(bool pooled, size_t limit = 0) {
    if (pooled) {
      pool = pa_create();
      rt = pool ? JS_NewRuntime2(&pa_funcs, pool) : nullptr;
    } else {
      rt = JS_NewRuntime();
    }
    // An early return leaves ctx null, which is what ok() reports.
    if (!rt) return;
    if (limit) JS_SetMemoryLimit(rt, limit);
    ctx = JS_NewContext(rt);
    if (!ctx) return;
    JS_SetContextOpaque(ctx, this);
    JSValue g = JS_GetGlobalObject(ctx);
    JSValue console = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, console, "log", JS_NewCFunction(ctx, log, "log", 1));
    // JS_SetPropertyStr takes over the value it is given, so console, std_ and os are not freed
    // here; only the reference to the global object is.
    JS_SetPropertyStr(ctx, g, "console", console);
    JSValue std_ = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, std_, "gc", JS_NewCFunction(ctx, gc, "gc", 0));
    JS_SetPropertyStr(ctx, g, "std", std_);
    JSValue os = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, os, "now", JS_NewCFunction(ctx, now, "now", 0));
    JS_SetPropertyStr(ctx, os, "setTimeout", JS_NewCFunction(ctx, set_timeout, "setTimeout", 2));
    JS_SetPropertyStr(ctx, os, "platform", JS_NewString(ctx, "linux"));
    JS_SetPropertyStr(ctx, g, "os", os);
    JS_FreeValue(ctx, g);
  }

  ~Runner() {
    // Callbacks still waiting, for example after a failed run, hold references that need a live
    // context, so they go first.
    for (auto& t : timers) JS_FreeValue(ctx, t.fn);
    timers.clear();
    if (pool) {
      pa_destroy(pool);  // the session's way: the runtime lives in the pool
    } else if (rt) {
      // The context must go before the runtime that owns it.
      if (ctx) JS_FreeContext(ctx);
      JS_FreeRuntime(rt);
    }
  }

  bool ok() const { return ctx != nullptr; }

  // Evaluates a global script, then its promise jobs and timers; err gets the exception's text and stack.
  bool run(const std::string& code, const char* file, std::string* err = nullptr) {
    JSValue v = JS_Eval(ctx, code.c_str(), code.size(), file, JS_EVAL_TYPE_GLOBAL);
    bool good = !JS_IsException(v);
    if (!good) take_error(err);
    JS_FreeValue(ctx, v);
    // jobs stands first so that the queue is drained even when the script itself threw; a later
    // error then replaces the text in err.
    good = jobs(err) && good;
    while (good && !timers.empty()) {
      auto it = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
        return a.at != b.at ? a.at < b.at : a.seq < b.seq;
      });
      JSValue fn = it->fn;
      // Removed before the call, because the callback may add timers and so make the iterator
      // invalid.
      timers.erase(it);
      JSValue r = JS_Call(ctx, fn, JS_UNDEFINED, 0, nullptr);
      JS_FreeValue(ctx, fn);
      if (JS_IsException(r)) {
        take_error(err);
        good = false;
      }
      JS_FreeValue(ctx, r);
      good = jobs(err) && good;
    }
    return good;
  }

  // JS_ExecutePendingJob gives 0 when the queue is empty and a negative value when a job threw.
  // The first failing job ends the loop, and those behind it stay queued.
  bool jobs(std::string* err) {
    for (;;) {
      JSContext* c = nullptr;
      const int k = JS_ExecutePendingJob(rt, &c);
      if (k == 0) return true;
      if (k < 0) {
        take_error(err);
        return false;
      }
    }
  }

  // Takes the pending exception off the context even when err is null, so it cannot leak into the
  // next call.
  void take_error(std::string* err) {
    JSValue e = JS_GetException(ctx);
    if (err) {
      const char* s = JS_ToCString(ctx, e);
      *err = s ? s : "?";
      JS_FreeCString(ctx, s);
      // A thrown primitive, as in throw 1, has no stack to read.
      if (JS_IsObject(e)) {
        JSValue st = JS_GetPropertyStr(ctx, e, "stack");
        const char* t = JS_ToCString(ctx, st);
        if (t) *err += std::string("\n") + t;
        JS_FreeCString(ctx, t);
        JS_FreeValue(ctx, st);
      }
    }
    JS_FreeValue(ctx, e);
    // Converting the error or reading its stack can throw in turn; this drops that second
    // exception.
    JS_FreeValue(ctx, JS_GetException(ctx));
  }

  static Runner* of(JSContext* c) { return static_cast<Runner*>(JS_GetContextOpaque(c)); }

  static JSValue log(JSContext* c, JSValueConst, int argc, JSValueConst* argv) {
    std::string line;
    for (int i = 0; i < argc; i++) {
      const char* s = JS_ToCString(c, argv[i]);
      if (i) line += ' ';
      line += s ? s : "?";
      JS_FreeCString(c, s);
    }
    of(c)->out += line + "\n";
    return JS_UNDEFINED;
  }
  static JSValue gc(JSContext* c, JSValueConst, int, JSValueConst*) {
    JS_RunGC(JS_GetRuntime(c));
    return JS_UNDEFINED;
  }
  // Milliseconds of a monotonic clock with fractions, good for measuring spans but not for dates.
  static JSValue now(JSContext* c, JSValueConst, int, JSValueConst*) {
    using namespace std::chrono;
    return JS_NewFloat64(c, duration<double, std::milli>(steady_clock::now().time_since_epoch()).count());
  }
  static JSValue set_timeout(JSContext* c, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 1 || !JS_IsFunction(c, argv[0])) return JS_ThrowTypeError(c, "not a function");
    double ms = 0;
    if (argc > 1) JS_ToFloat64(c, &ms, argv[1]);
    Runner* r = of(c);
    // The argument is only borrowed for this call, so the function is duplicated to outlive it. A
    // missing delay counts as 0.
    r->timers.push_back({ms, r->seq++, JS_DupValue(c, argv[0])});
    return JS_UNDEFINED;
  }
};

}  // namespace qjst
