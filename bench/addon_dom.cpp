// The built-in script's page build and output against htmlparser2 10.0.0 with domhandler and dom-serializer
// (bundled once by esbuild: tests/fixtures/addon/dom/htmlparser2.bundle.js), both in the add-on's QuickJS on its
// pool: each iteration is a fresh runtime that loads its script from bytecode, builds the page's tree and writes it
// out. Pages of 100 KB, 1 MB and 3 MB are Debian's Python documentation repeated. Goal: Brimlox at most 1.5x
// the reference. Also the pool use of the 3 MB page, and a session's start with dom_js, cold and warm.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "addon/jsrun.h"
#include "addon/jsrun_int.h"
#include "host/src/dos_internal.h"
#include "support/kvtest.h"

// Times two script-built page trees on equal terms, then whole session starts. For the trees,
// page() makes and keeps the HTML, bytecode() compiles each script once ahead of the loop, and
// each pass creates an Engine, runs the bytecode, calls the script's output function and accepts
// only a string as success. Creating and dropping the Engine falls inside the timed loop in both.
// The session benchmarks use no Engine: they go through js_session, and the config's bcdir alone
// separates cold from warm.
extern const char dom_js[];
extern const unsigned long dom_js_len;

namespace {

// Runs during static initialisation, so the variable is in place before a benchmark body starts.
// The last argument 0 keeps a value already set in the environment.
const bool g_mem = [] { return setenv("KVHOST_MEM", "2g", 0) == 0; }();

// Finds the source tree through the path the compiler saw, so the tree must still be there at run
// time. A file that cannot be read gives an empty string.
std::string source_file(const std::string& rel) {
  std::string root = __FILE__;  // <source>/bench/addon_dom.cpp
  root = root.substr(0, root.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  std::ifstream f(root + "/" + rel);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A page of about `size` bytes: the documentation page's head, its body repeated, the end.
const std::string& page(size_t size) {
  static std::string pages[3];
  // One slot per size class: 100000 gives 0, 1000000 gives 1, 3000000 gives 2.
  const int k = size <= 100000 ? 0 : size <= 1000000 ? 1 : 2;
  if (pages[k].empty()) {
    const std::string src = source_file("tests/fixtures/addon/dom/corpus/py-json.html");
    const size_t b = src.find("<body"), e = src.rfind("</body>");
    // The slot stays empty here, so the next call reads the file again.
    if (b == std::string::npos || e == std::string::npos) return pages[k];
    // Starts at the body tag itself, so each repetition opens with another body tag, and stops
    // before the last closing one.
    const std::string body = src.substr(b, e - b);
    std::string p = src.substr(0, b);
    while (p.size() < size) p += body.substr(0, std::min(body.size(), size - p.size()));
    // The loop cuts its last copy to reach `size` exactly, possibly inside a tag; these 15 bytes
    // come on top, so 100000 gives 100015.
    pages[k] = p + "</body></html>\n";
  }
  return pages[k];
}

// The members initialise in declaration order, and each needs the one before it. The destructor
// drops only the pool: the runtime allocates through pa_funcs from it, so values still held on an
// early exit go with it.
struct Engine {
  JsPool* pool = pa_create();
  JSRuntime* rt = JS_NewRuntime2(&pa_funcs, pool);
  JSContext* ctx = JS_NewContext(rt);
  ~Engine() { pa_destroy(pool); }
};

// Bytecode of a script, compiled once.
std::string bytecode(const char* code, size_t len, const char* name) {
  Engine e;
  // Compiles without running; the result is a function object that can be serialised.
  JSValue fn = JS_Eval(e.ctx, code, len, name, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
  size_t n = 0;
  uint8_t* buf = JS_IsException(fn) ? nullptr : JS_WriteObject(e.ctx, &n, fn, JS_WRITE_OBJ_BYTECODE);
  // Copied out before js_free, because buf belongs to this engine. A failed compile gives an empty
  // string.
  std::string out = buf ? std::string(reinterpret_cast<char*>(buf), n) : std::string();
  js_free(e.ctx, buf);
  JS_FreeValue(e.ctx, fn);
  return out;
}

// JS_EvalFunction consumes fn, so it is not freed here. The caller owns the result, which may be
// an exception.
JSValue run_bytecode(JSContext* ctx, const std::string& bc) {
  JSValue fn = JS_ReadObject(ctx, reinterpret_cast<const uint8_t*>(bc.data()), bc.size(), JS_READ_OBJ_BYTECODE);
  if (JS_IsException(fn)) return fn;
  return JS_EvalFunction(ctx, fn);
}

// JS_SetPropertyStr takes over v, so callers pass fresh values and do not free them; g stays
// theirs.
void set(JSContext* ctx, JSValue g, const char* name, JSValue v) { JS_SetPropertyStr(ctx, g, name, v); }

void BM_BrimloxBuildAndOut(benchmark::State& st) {
  static const std::string bc = bytecode(dom_js, dom_js_len, "<korvane>");
  const std::string& html = page(size_t(st.range(0)));
  size_t out_len = 0, pool = 0;
  for (auto _ : st) {
    Engine e;
    JSValue g = JS_GetGlobalObject(e.ctx);
    set(e.ctx, g, "__H", JS_NewStringLen(e.ctx, html.data(), html.size()));
    set(e.ctx, g, "__SCR", JS_NewArray(e.ctx));
    for (const char* n : {"__URL", "__CK", "__LS", "__UA"}) set(e.ctx, g, n, JS_NewString(e.ctx, ""));
    set(e.ctx, g, "__VER", JS_NewString(e.ctx, "1"));
    set(e.ctx, g, "__VW", JS_NewInt32(e.ctx, 640));
    set(e.ctx, g, "__VH", JS_NewInt32(e.ctx, 400));
    set(e.ctx, g, "__NOCV", JS_FALSE);
    JS_FreeValue(e.ctx, g);
    // The globals are set by now, so the script can read them from its first statement. Its
    // completion value is the object that carries __out.
    JSValue entry = run_bytecode(e.ctx, bc);
    JSValue fn = JS_GetPropertyStr(e.ctx, entry, "__out");
    JSValue one = JS_NewInt32(e.ctx, 1);
    JSValue out = JS_Call(e.ctx, fn, JS_UNDEFINED, 1, &one);
    // One test covers a thrown exception, a missing __out and a result of another type.
    if (!JS_IsString(out)) {
      st.SkipWithError("no output");
      break;
    }
    const char* t = JS_ToCStringLen(e.ctx, &out_len, out);
    JS_FreeCString(e.ctx, t);
    // Read while the output and the script's objects are still held, so it counts the built page;
    // the last pass is the one reported.
    pool = size_t(pa_used);
    JS_FreeValue(e.ctx, out);
    JS_FreeValue(e.ctx, fn);
    JS_FreeValue(e.ctx, entry);
  }
  st.counters["out_KB"] = double(out_len) / 1024;
  st.counters["pool_MB"] = double(pool) / (1 << 20);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(html.size()));
}

void BM_Htmlparser2BuildAndOut(benchmark::State& st) {
  static const std::string code = source_file("tests/fixtures/addon/dom/htmlparser2.bundle.js");
  static const std::string bc = code.empty() ? std::string() : bytecode(code.data(), code.size(), "htmlparser2");
  // Empty both when the file could not be read and when it did not compile.
  if (bc.empty()) {
    st.SkipWithError("tests/fixtures/addon/dom/htmlparser2.bundle.js missing");
    return;
  }
  const std::string& html = page(size_t(st.range(0)));
  size_t out_len = 0;
  for (auto _ : st) {
    Engine e;
    // The completion value is dropped, as the bundle is reached through the global kvRef. If
    // loading failed, the call below throws and its error is printed.
    JS_FreeValue(e.ctx, run_bytecode(e.ctx, bc));
    JSValue g = JS_GetGlobalObject(e.ctx);
    JSValue fn = JS_GetPropertyStr(e.ctx, g, "kvRef");
    JSValue arg = JS_NewStringLen(e.ctx, html.data(), html.size());
    JSValue out = JS_Call(e.ctx, fn, JS_UNDEFINED, 1, &arg);
    if (!JS_IsString(out)) {
      JSValue ex = JS_GetException(e.ctx);
      // Turning the exception into text can itself fail and give null, hence the "?" below.
      const char* m = JS_ToCString(e.ctx, ex);
      fprintf(stderr, "htmlparser2: %s\n", m ? m : "?");
      JS_FreeCString(e.ctx, m);
      JS_FreeValue(e.ctx, ex);
      st.SkipWithError("no output");
      break;
    }
    const char* t = JS_ToCStringLen(e.ctx, &out_len, out);
    JS_FreeCString(e.ctx, t);
    // JS_Call only borrows its arguments, so arg is freed here too.
    for (JSValue v : {out, arg, fn, g}) JS_FreeValue(e.ctx, v);
  }
  st.counters["out_KB"] = double(out_len) / 1024;
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(html.size()));
}

// A whole session of a small page: dom_js compiled (cold) or loaded from the bytecode cache (warm).
void session_start(benchmark::State& st, bool warm) {
  char dir[] = "/tmp/kvdomXXXXXX", adir[4096];
  // mkdtemp rewrites the X's in place, so dir must be a writable array. The config gets the
  // converted name in adir, while the removal below uses dir.
  if (!mkdtemp(dir) || !kvh_dos_amiga_name(dir, adir, sizeof adir)) {
    st.SkipWithError("no cache directory");
    return;
  }
  JsConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 256 << 20;
  cfg.time_limit = 60000;
  cfg.bcdir = warm ? adir : nullptr;
  const std::string html = "<html><body><p>strona</p><script>var a = 1</script></body></html>";
  JsResult r{};
  if (warm) js_run(html.data(), html.size(), "http://127.0.0.1/", nullptr, 0, &cfg, &r);  // fills the cache
  // In a cold run r is still all zero here; in a warm one this releases the untimed run's result
  // before the loop reuses r.
  js_result_free(&r);
  for (auto _ : st) {
    JsSession* s = js_session(html.data(), html.size(), "http://127.0.0.1/", nullptr, 0, &cfg, &r);
    benchmark::DoNotOptimize(s);
    js_session_free(s);
    js_result_free(&r);
  }
  std::string cmd = std::string("rm -rf ") + dir;
  if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir);
}
void BM_SessionStartCold(benchmark::State& st) { session_start(st, false); }
void BM_SessionStartWarm(benchmark::State& st) { session_start(st, true); }

// These sizes match the slots in page(). Another one, such as 2000000, would share slot 2 with
// 3000000 and get whichever page was built first.
BENCHMARK(BM_BrimloxBuildAndOut)->Arg(100000)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Htmlparser2BuildAndOut)->Arg(100000)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStartCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStartWarm)->Unit(benchmark::kMillisecond);

}  // namespace
