// Frame time of scrolling a long page in the shell's viewport by 40 pixels (blitter scroll and the exposed rows),
// against a full repaint of the content area at the same positions, on a 32-bit RTG screen (off-screen frame) and
// an 8-plane palette screen (direct painting in bands). The ratio counter is scroll time / full repaint time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/shell_fixture.h"

namespace {

std::string long_page() {
  std::string html = "<html><head><title>Bench</title></head><body><h1>A long page</h1>";
  for (int i = 0; i < 300; i++) {
    html += "<p>Paragraph " + std::to_string(i) +
            ": the quick brown fox jumps over the lazy dog, <b>bold words</b> and <i>italic ones</i>, "
            "<a href=\"x\">a link</a>, and more plain text that wraps across the whole width of the window so "
            "that every line holds text in several runs of different styles.</p>";
    if (i % 10 == 0) html += "<ul><li>one item</li><li>another item</li></ul><hr>";
  }
  return html + "</body></html>";
}

// One step of 40 pixels, bouncing between the top and 8,000 pixels down.
struct Walk {
  int32_t dir = 40;
  int32_t next(const Tab* t) {
    if (t->scroll_y + dir > 8000 || t->scroll_y + dir < 0) dir = -dir;
    return dir;
  }
};

void run(benchmark::State& st, int depth, bool full) {
  kvui::Shell s(depth, 1000, 740);
  if (!s.ok) {
    st.SkipWithError("no shell window");
    return;
  }
  Tab* t = s.open(long_page());
  if (!t) {
    st.SkipWithError("page did not load");
    return;
  }
  Walk w;
  for (auto _ : st) {
    if (full) {
      t->scroll_y += w.next(t);
      scr_tab = nullptr;
      draw_content_frame();
      draw_scrollbar();
    } else {
      scroll_by(w.next(t));
    }
  }
  st.counters["frags"] = t->layout.nfrags;
}

void BM_Scroll40_Rtg32(benchmark::State& st) { run(st, 32, false); }
void BM_FullRepaint_Rtg32(benchmark::State& st) { run(st, 32, true); }
void BM_Scroll40_Pal8(benchmark::State& st) { run(st, 8, false); }
void BM_FullRepaint_Pal8(benchmark::State& st) { run(st, 8, true); }
BENCHMARK(BM_Scroll40_Rtg32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint_Rtg32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll40_Pal8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint_Pal8)->Unit(benchmark::kMillisecond);

// Both in one run, alternating in rounds, so that the ratio sees the same machine load.
void ratio(benchmark::State& st, int depth) {
  kvui::Shell s(depth, 1000, 740);
  Tab* t = s.ok ? s.open(long_page()) : nullptr;
  if (!t) {
    st.SkipWithError("page did not load");
    return;
  }
  using clk = std::chrono::steady_clock;
  clk::duration scroll{}, full{};
  Walk w;
  for (auto _ : st) {
    auto a = clk::now();
    for (int i = 0; i < 10; i++) scroll_by(w.next(t));
    auto b = clk::now();
    for (int i = 0; i < 10; i++) {
      t->scroll_y += w.next(t);
      scr_tab = nullptr;
      draw_content_frame();
      draw_scrollbar();
    }
    auto c = clk::now();
    scroll += b - a;
    full += c - b;
  }
  st.counters["ratio"] = double(scroll.count()) / double(full.count());
}
void BM_ScrollOverFull_Rtg32(benchmark::State& st) { ratio(st, 32); }
void BM_ScrollOverFull_Pal8(benchmark::State& st) { ratio(st, 8); }
BENCHMARK(BM_ScrollOverFull_Rtg32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOverFull_Pal8)->Unit(benchmark::kMillisecond);

}  // namespace
