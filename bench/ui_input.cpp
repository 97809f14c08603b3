// The address field drawn with a 1,534-character address, focused with the caret at the end and unfocused,
// against a fit done one character at a time (the shape a prefix search replaces); budget 1 ms a draw, well
// under the 60 ms key repeat. The ratio counter is the draw's time / the one-at-a-time fit's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/shell_fixture.h"

namespace {

std::string long_address() {
  std::string s = "https://example.org/";
  while (s.size() < 1534) s += "path-segment-" + std::to_string(s.size()) + "/";
  s.resize(1534);
  return s;
}

int linear_fit(const char* text, int len, int32_t width) {
  int n = len;
  while (n > 0 && TextLength(rp, reinterpret_cast<CONST_STRPTR>(text), ULONG(n)) > width) n--;
  return n;
}

void BM_DrawUrl(benchmark::State& st) {
  kvui::Shell shell(32);
  if (!shell.ok) {
    st.SkipWithError("no window");
    return;
  }
  const std::string a = long_address();
  Tab* t = br_new_tab(&br, "about:blank");
  if (t) snprintf(t->url, sizeof t->url, "%s", a.c_str());
  const bool focused = st.range(0) != 0;
  double draw_s = 0, lin_s = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    if (focused) {
      snprintf(url_edit, sizeof url_edit, "%s", a.c_str());
      url_focus = 1;
      url_off = 0;
      url_cur = int32_t(a.size());
    } else {
      url_focus = 0;
    }
    draw_url();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(linear_fit(a.c_str(), int(a.size()), url_x1 - url_x0 - 16));
    auto t2 = std::chrono::steady_clock::now();
    draw_s += std::chrono::duration<double>(t1 - t0).count();
    lin_s += std::chrono::duration<double>(t2 - t1).count();
  }
  url_focus = 0;
  st.counters["draw_ms"] = draw_s * 1000 / double(st.iterations());
  st.counters["ratio"] = lin_s > 0 ? draw_s / lin_s : 0;
}
BENCHMARK(BM_DrawUrl)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Suggestions under the address field as a user types, over 2,000 pages visited (the history keeps what its limits
// allow, every kept entry scanned): the first query matches nothing, the second a hundred of them; budget 15 ms.
void BM_SugUpdate(benchmark::State& st) {
  kvui::Shell shell(32);
  if (!shell.ok) {
    st.SkipWithError("no window");
    return;
  }
  hist_enable(1);
  hist_clear();
  for (int i = 0; i < 2000; i++) {
    const std::string n = std::to_string(i);
    hist_add(("https://www.example.org/forum/topic-" + n + "/page-" + std::to_string(i * 7) + ".html").c_str(),
             ("Forum topic " + n + " - a long and ordinary page title").c_str());
  }
  br.url_sug = 1;
  snprintf(url_edit, sizeof url_edit, "%s", st.range(0) ? "topic-15" : "no such page here");
  url_focus = 1;
  double s = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    sug_update();
    s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  url_focus = 0;
  st.counters["entries"] = hist_count();
  st.counters["shown"] = nsug;
  st.counters["ms"] = s * 1000 / double(st.iterations());
  hist_clear();
}
BENCHMARK(BM_SugUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
