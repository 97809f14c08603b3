// Painting a full 1920 x 1080 text page with the bitmap fonts on RTG at 32 bits, and a scroll by 40 pixels
// (ScrollRaster and the 40 new rows), per frame; against the floor of the same work: clearing the screen and
// drawing every visible run with plain Move and Text, without the painter's layers, pens and styles.
#include <benchmark/benchmark.h>

#include <string>

#include "render/amiga_page.h"
#include "render/page_doubles.h"

namespace {

// Lays out one long page and times a full pg_draw, a plain Move and Text loop, and a scroll with
// its exposed strip. The benchmarks share the fixture from fx(), including tab->scroll and the
// RastPort's pens and font, so each sets the scroll position or pens it relies on.
constexpr int W = 1920, H = 1080;

struct Fixture {
  kvpg::Canvas c{KVD_RTG, W, H, 32};
  kvpg::Page* page = nullptr;
  Fixture() {
    std::string html = "<!DOCTYPE html><html><body><h1>A long page</h1>";
    for (int i = 0; i < 300; i++) {
      html += "<p>Paragraph " + std::to_string(i) +
              ": the quick brown fox jumps over the lazy dog, <b>bold words</b> and <i>italic ones</i>, "
              "<a href=\"x\">a link</a>, and more plain text that wraps across the whole width of the window so "
              "that every line of the screen holds text in several runs of different styles.</p>";
      if (i % 10 == 0) html += "<ul><li>one item</li><li>another item</li></ul><hr>";
    }
    html += "</body></html>";
    page = new kvpg::Page(html, c.fm);
  }
  ~Fixture() { delete page; }
};

// Built on first use and kept until the process ends, so layout is paid once, outside the timed
// loops.
Fixture& fx() {
  static Fixture* f = new Fixture();
  return *f;
}

void clear(kvpg::Canvas& c) {
  SetAPen(c.rp(), ULONG(pg_pen(0xffffff)));
  // RectFill includes both corners, hence the - 1.
  RectFill(c.rp(), 0, 0, W - 1, H - 1);
}

void BM_FullPaint(benchmark::State& st) {
  Fixture& f = fx();
  Tab* tab = &f.page->tab;
  tab->scroll = 200;
  for (auto _ : st) {
    clear(f.c);
    pg_draw(tab, 0, 0, tab->scroll, tab->scroll + H - 1);
  }
  // Counts the fragments of the whole layout, not just the visible ones.
  st.counters["frags"] = tab->lay.nfrags;
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMillisecond);

void BM_FullPaint_floor(benchmark::State& st) {
  Fixture& f = fx();
  const Layout& lay = f.page->tab.lay;
  RastPort* rp = f.c.rp();
  const int32_t top = 200, bottom = top + H - 1;
  for (auto _ : st) {
    clear(f.c);
    SetAPen(rp, ULONG(pg_pen(0)));
    // Starts at the first visible fragment and stops at the first one below the screen, which
    // relies on fragments being ordered by y.
    for (int32_t i = layout_first_visible(&lay, top); i >= 0 && i < lay.nfrags && lay.frags[i].y <= bottom; i++) {
      const Frag& fr = lay.frags[i];
      if (fr.flags & (FR_IMAGE | FR_RULE | FR_FIELD | FR_HIDDEN) || !fr.text) continue;
      TextFont* font = font_for(fr.flags);
      if (rp->Font != font) SetFont(rp, font);
      // Text draws from the baseline: a fragment at y 500 with base 12 lands on screen row 500 -
      // 200 + 12 = 312.
      Move(rp, fr.x, fr.y - top + fr.base);
      Text(rp, reinterpret_cast<CONST_STRPTR>(fr.text), fr.len);
    }
  }
}
BENCHMARK(BM_FullPaint_floor)->Unit(benchmark::kMillisecond);

void BM_Scroll40(benchmark::State& st) {
  Fixture& f = fx();
  Tab* tab = &f.page->tab;
  tab->scroll = 200;
  clear(f.c);
  pg_draw(tab, 0, 0, tab->scroll, tab->scroll + H - 1);
  // Keeps the strip inside the page: with a height of 5000 the limit is 3879, so a scroll of 3840
  // goes back to 0 instead of reaching 3880.
  const int32_t limit = tab->lay.height - H - 41;
  for (auto _ : st) {
    if (tab->scroll + 40 > limit) tab->scroll = 0;
    // ScrollRaster fills the vacated rows with the background pen, so the strip is white before
    // its text is drawn.
    SetBPen(f.c.rp(), ULONG(pg_pen(0xffffff)));
    ScrollRaster(f.c.rp(), 0, 40, 0, 0, W - 1, H - 1);
    tab->scroll += 40;
    // After a step from 200 to 240 this draws page rows 1280 to 1319, exactly the 40 exposed at
    // the bottom.
    pg_draw(tab, 0, 0, tab->scroll + H - 40, tab->scroll + H - 1);
  }
}
BENCHMARK(BM_Scroll40)->Unit(benchmark::kMillisecond);

}  // namespace
