// The bytecode cache's warm start against a cold compile: for jQuery 3.7.1 (285 KB; `npm ci` in
// tests/fixtures/addon/preact-gen fetches it) and the built-in window-and-DOM script. Warm is what a cached run
// does before the code runs: the source's SHA-256 and the key, the file read, the header check with the
// bytecode's SHA-256, and JS_ReadObject. Goal: warm at most 1/8 of cold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "addon/jsrun_int.h"
#include "base/crypto.h"
#include "host/src/dos_internal.h"

extern const char dom_js[];
extern const unsigned long dom_js_len;

namespace {

const bool g_mem = [] { return setenv("KVHOST_MEM", "2g", 0) == 0; }();

struct Engine {
  JsPool* pool = pa_create();
  JSRuntime* rt = JS_NewRuntime2(&pa_funcs, pool);
  JSContext* ctx = JS_NewContext(rt);
  Engine() { JS_SetStripInfo(rt, JS_STRIP_SOURCE); }  // as sessions compile
  ~Engine() { pa_destroy(pool); }
};

std::string jquery() {
  std::string root = __FILE__;  // <source>/bench/addon_bc.cpp
  root = root.substr(0, root.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  std::ifstream f(root + "/tests/fixtures/addon/preact-gen/node_modules/jquery/dist/jquery.js");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const char kName[] = "https://code.example/jquery.js";

JSValue compile(JSContext* ctx, const std::string& code) {
  return JS_Eval(ctx, code.c_str(), code.size(), kName,
                 JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
}

void cold(benchmark::State& st, const std::string& code) {
  if (code.empty()) {
    st.SkipWithError("script missing (run npm ci in tests/fixtures/addon/preact-gen)");
    return;
  }
  Engine e;
  for (auto _ : st) {
    JSValue fn = compile(e.ctx, code);
    benchmark::DoNotOptimize(fn);
    JS_FreeValue(e.ctx, fn);
  }
}

void warm(benchmark::State& st, const std::string& code) {
  char dir[] = "/tmp/kvbcXXXXXX", adir[4096];
  if (code.empty() || !mkdtemp(dir) || !kvh_dos_amiga_name(dir, adir, sizeof adir)) {
    st.SkipWithError("script missing (run npm ci in tests/fixtures/addon/preact-gen)");
    return;
  }
  Engine e;
  bool compiled = false;
  JS_FreeValue(e.ctx, eval_bc_function(e.ctx, code.c_str(), code.size(), kName, adir, &compiled));
  for (auto _ : st) {
    JSValue fn = eval_bc_function(e.ctx, code.c_str(), code.size(), kName, adir, &compiled);
    if (compiled || JS_IsException(fn)) {
      st.SkipWithError("the cache file was not used");
      break;
    }
    JS_FreeValue(e.ctx, fn);
  }
  std::string cmd = std::string("rm -rf ") + dir;
  if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir);
}

const std::string& jq() {
  static const std::string s = jquery();
  return s;
}
const std::string& dom() {
  static const std::string s(dom_js, dom_js_len);
  return s;
}

void BM_JqueryCold(benchmark::State& st) { cold(st, jq()); }
void BM_JqueryWarm(benchmark::State& st) { warm(st, jq()); }
void BM_DomJsCold(benchmark::State& st) { cold(st, dom()); }
void BM_DomJsWarm(benchmark::State& st) { warm(st, dom()); }
BENCHMARK(BM_JqueryCold)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_JqueryWarm)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DomJsCold)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DomJsWarm)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
