// One live step of a page with 1,000 queued timers, 300 of them due in the step, each changing a node of the
// page: the step (the timers and the page written out) must stay within the 250 ms budget a step has for
// timer work. Reported in ms, min and median of 5; the counter "ran" is how many timers the step ran.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "addon/jsrun.h"

namespace {

uint64_t g_offset;  // moves the session's clock past the loading window

uint64_t clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000) + g_offset;
}

const char* const kPage =
    "<div id=n>0</div><script>var el = document.getElementById('n'), ran = 0;"
    "for (var i = 0; i < 1000; i++) setTimeout(function (k) { ran++; el.textContent = k + ':' + ran },"
    " i < 300 ? 3500 + i : 60000 + i, i);</script>";

void BM_LiveStep1000Timers300Due(benchmark::State& state) {
  JsConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 256 << 20;
  cfg.time_limit = 8000;
  cfg.clock = clock_ms;
  double ran = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_offset = 0;
    JsResult r{};
    JsSession* s = js_session(kPage, strlen(kPage), "http://127.0.0.1/", nullptr, 0, &cfg, &r);
    js_result_free(&r);
    JsResult ev{};
    js_event(s, JS_EVENT_LIVE, nullptr, 0, &cfg, &ev);  // the first step sets the live clock
    js_result_free(&ev);
    g_offset = 3000;  // three seconds later: the window reaches 4,000 ms
    state.ResumeTiming();
    js_event(s, JS_EVENT_LIVE, nullptr, 0, &cfg, &ev);
    state.PauseTiming();
    const char* h = ev.html ? strstr(ev.html, "<div id=\"n\">") : nullptr;
    if (h) ran = atoi(strchr(h + 12, ':') + 1);
    js_result_free(&ev);
    js_session_free(s);
    state.ResumeTiming();
  }
  state.counters["ran"] = ran;
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_LiveStep1000Timers300Due)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
