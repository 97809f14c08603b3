// The engine's memory pool against the engine's default allocator: QuickJS's own microbench.js on each
// (alternating, five rounds, min and median of the benchmark's total), and dropping a 100 MB session with
// pa_destroy against JS_FreeRuntime. Ratios are default / pool: above 1 the pool is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "addon/qjs_runner.h"

namespace {

// The 100 MB sessions need a machine larger than the stand-in's default.
const bool g_mem = [] { return setenv("KVHOST_MEM", "4g", 0) == 0; }();

std::string microbench() {
  std::ifstream f(std::string(KV_QUICKJS_TESTS) + "/microbench.js");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One run of microbench.js; the sum of its per-test times (ns per iteration), or -1.
double micro_total(bool pooled, const std::string& code) {
  qjst::Runner r(pooled);
  if (!r.ok()) return -1;
  std::string err;
  if (!r.run("std.open = function () { return null }; var scriptArgs = ['microbench', '-s', ''];", "prelude", &err))
    return -1;
  if (!r.run(code, "microbench.js", &err)) {
    fprintf(stderr, "microbench: %s\n", err.c_str());
    return -1;
  }
  const char sum[] = "Object.values(log_data).reduce(function (a, b) { return a + b }, 0)";
  JSValue v = JS_Eval(r.ctx, sum, sizeof sum - 1, "sum", JS_EVAL_TYPE_GLOBAL);
  double total = -1;
  if (JS_ToFloat64(r.ctx, &total, v)) total = -1;
  JS_FreeValue(r.ctx, v);
  return total;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(benchmark::State& st, const char* what, std::vector<double>& pool, std::vector<double>& dflt) {
  const double pmin = *std::min_element(pool.begin(), pool.end()), dmin = *std::min_element(dflt.begin(), dflt.end());
  const double pmed = median(pool), dmed = median(dflt);
  st.counters["pool_min"] = pmin;
  st.counters["pool_median"] = pmed;
  st.counters["default_min"] = dmin;
  st.counters["default_median"] = dmed;
  st.counters["ratio_min"] = dmin / pmin;
  st.counters["ratio_median"] = dmed / pmed;
  fprintf(stderr, "%s: pool min %.3f median %.3f, default min %.3f median %.3f: ratio %.2fx (min), %.2fx (median)\n",
          what, pmin, pmed, dmin, dmed, dmin / pmin, dmed / pmed);
}

void BM_MicrobenchPoolVsDefault(benchmark::State& st) {
  const std::string code = microbench();
  for (auto _ : st) {
    std::vector<double> pool, dflt;
    for (int round = 0; round < 5; round++) {
      const double p = micro_total(true, code);
      const double d = micro_total(false, code);
      if (p <= 0 || d <= 0) {
        st.SkipWithError("microbench.js did not run");
        return;
      }
      pool.push_back(p);
      dflt.push_back(d);
    }
    report(st, "microbench.js total (ns)", pool, dflt);
  }
}
BENCHMARK(BM_MicrobenchPoolVsDefault)->Iterations(1)->Unit(benchmark::kSecond);

// Fills a runtime with about 100 MB of objects, arrays and strings and returns how long dropping it takes (ms).
double drop_session(bool pooled) {
  auto* r = new qjst::Runner(pooled);
  std::string err;
  const bool ok = r->run(
      "var keep = [];"
      "for (var i = 0; i < 700000; i++) keep.push({i: i, s: 'text ' + i, a: [i, i + 1, i + 2]});",
      "fill", &err);
  JSMemoryUsage mu;
  JS_ComputeMemoryUsage(r->rt, &mu);
  if (!ok || mu.malloc_size < 100 << 20) {
    fprintf(stderr, "fill: %s (%lld bytes)\n", err.c_str(), (long long)mu.malloc_size);
    delete r;
    return -1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  delete r;  // pa_destroy for the pool, JS_FreeContext and JS_FreeRuntime for the default allocator
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DropSession100MB(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<double> pool, dflt;
    for (int round = 0; round < 5; round++) {
      const double p = drop_session(true);
      const double d = drop_session(false);
      if (p < 0 || d < 0) {
        st.SkipWithError("the session could not be filled");
        return;
      }
      pool.push_back(p);
      dflt.push_back(d);
    }
    report(st, "dropping a 100 MB session (ms)", pool, dflt);
  }
}
BENCHMARK(BM_DropSession100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
