// Canvas pages against the 100 ms live-step budget of a drawing page: the page output of a drawing of 6,000
// commands after one more command (the HTML form of the whole list), a click drawing 6,000 more over a full list,
// and a live step of an animation page whose frame repaints a full list of 6,000 commands and is written out.
// Reported in ms, min and median of 5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "addon/jsrun.h"

namespace {

uint64_t g_offset;  // moves the session's clock past the loading window and the output gap

uint64_t clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000) + g_offset;
}

// 6,000 commands of every kind over a 600 x 400 canvas: cells, texts, lines and bordered boxes.
const char* const kDraw =
    "function draw(x, t) {"
    " for (var i = 0; i < 6000; i++) {"
    "  var cx = (i * 7 + t) % 590, cy = Math.floor(i / 84) * 5 % 390;"
    "  switch (i % 4) {"
    "   case 0: x.fillStyle = 'hsl(' + (i % 360) + ', 60%, 50%)'; x.fillRect(cx, cy, 6, 4); break;"
    "   case 1: x.fillStyle = '#222'; x.fillText('k' + i, cx, cy + 8); break;"
    "   case 2: x.strokeStyle = '#36c'; x.beginPath(); x.moveTo(cx, cy); x.lineTo(cx + 9, cy + 7); x.stroke(); break;"
    "   default: x.strokeRect(cx, cy, 8, 5);"
    "  }"
    " }"
    "}";

JsConfig config() {
  JsConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 256 << 20;
  cfg.time_limit = 30000;
  cfg.clock = clock_ms;
  return cfg;
}

int number_after(const char* html, const char* key) {
  const char* p = html ? strstr(html, key) : nullptr;
  return p ? atoi(p + strlen(key)) : -1;
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// A page drawing 6,000 commands whose button runs `on_click`; each iteration times the click's event and its output.
void click_output(benchmark::State& state, const char* setup, const char* on_click) {
  const std::string page = std::string("<button id=b>+</button><canvas id=c width=600 height=400></canvas><script>") +
                           kDraw + setup + "document.getElementById('b').addEventListener('click', function () {" +
                           on_click + "});</script>";
  JsConfig cfg = config();
  double boxes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_offset = 0;
    JsResult r{};
    JsSession* s = js_session(page.data(), page.size(), "http://127.0.0.1/", nullptr, 0, &cfg, &r);
    const int button = number_after(r.html, "<button id=\"b\" data-kvev=\"");
    js_result_free(&r);
    JsResult ev{};
    state.ResumeTiming();
    js_event(s, button, nullptr, 0, &cfg, &ev);
    state.PauseTiming();
    boxes = 0;
    for (const char* p = ev.html; p && (p = strstr(p, "<a href=\"#kvev-")); p++) boxes++;
    js_result_free(&ev);
    js_session_free(s);
    state.ResumeTiming();
  }
  state.counters["boxes"] = boxes;
}

void BM_OutputOf6000Commands(benchmark::State& state) {
  click_output(state, "var x = document.getElementById('c').getContext('2d'); draw(x, 0);", " x.fillRect(1, 1, 2, 2) ");
}

// A click that draws 6,000 more commands over a full list: the cap drops the oldest as the new ones come.
void BM_DrawingPastTheCap(benchmark::State& state) {
  click_output(state, "var x = document.getElementById('c').getContext('2d'), t = 0; draw(x, 0);", " draw(x, ++t) ");
}

void BM_AnimationFrameOfAFullList(benchmark::State& state) {
  const std::string page = std::string("<canvas id=c width=600 height=400></canvas><script>") + kDraw +
                           "var x = document.getElementById('c').getContext('2d'), t = 0;"
                           "function frame() { x.fillStyle = '#fff'; x.fillRect(0, 0, 600, 400); draw(x, ++t);"
                           " requestAnimationFrame(frame) } requestAnimationFrame(frame);</script>";
  JsConfig cfg = config();
  double boxes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_offset = 0;
    JsResult r{};
    JsSession* s = js_session(page.data(), page.size(), "http://127.0.0.1/", nullptr, 0, &cfg, &r);
    js_result_free(&r);
    JsResult ev{};
    js_event(s, JS_EVENT_LIVE, nullptr, 0, &cfg, &ev);  // the first step sets the live clock
    js_result_free(&ev);
    g_offset = 3500;  // past the frames held back while the page loaded, and past the output gap
    state.ResumeTiming();
    js_event(s, JS_EVENT_LIVE, nullptr, 0, &cfg, &ev);
    state.PauseTiming();
    boxes = 0;
    for (const char* p = ev.html; p && (p = strstr(p, "<a href=\"#kvev-")); p++) boxes++;
    js_result_free(&ev);
    js_session_free(s);
    state.ResumeTiming();
  }
  state.counters["boxes"] = boxes;
}

}  // namespace

BENCHMARK(BM_OutputOf6000Commands)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingPastTheCap)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimationFrameOfAFullList)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
