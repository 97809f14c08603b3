// layout_doc over Debian's documentation pages parsed with the built-in style sheet: a real page of about 1 MB,
// one 5 MB page made of page bodies, and a relayout-on-resize loop over a page of about 100 KB (goal: under 16 ms
// a relayout). Text is measured by a fixed-advance MeasureFn. Counters: ms_per_MB (layout time per source MB),
// ratio_parse (layout time over the parse time of the same page, measured in the same run), tmc_hits and
// tmc_miss (measure-cache lookups of one layout), peak_zone_bytes (the layout zone's peak), ms_per_relayout
// and goal_ratio (ms per relayout over 16). Two generated pages, of 2,000 table cells (100 rows of 20) and of 2,000
// flex items, report ms_per_layout and peak_zone_bytes.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/governor.h"
#include "base/zone.h"
#include "bench/bench_files.h"
#include "engine/css.h"
#include "engine/css_cascade_ua.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "support/plug_double.h"
#include "support/doc_corpus.h"

namespace {

int32_t measure(const char*, int32_t len, uint16_t flags, void*) { return len * 8 + ((flags & 1) ? 1 : 0); }

FontMetrics metrics(int32_t w) {
  FontMetrics fm{};
  fm.view_w = w;
  fm.inset = 8;
  for (int i = 0; i < 16; i++) fm.line_h[i] = st_si_px[i] + 3, fm.ascent[i] = st_si_px[i] * 3 / 4 + 1;
  fm.mono_h = 17, fm.mono_ascent = 13;
  fm.line_gap = 1;
  fm.measure = measure;
  return fm;
}

struct Page {
  std::string src;
  Zone* zone = nullptr;
  Document* doc = nullptr;
  double parse_s = 0;
};

struct Corpus {
  CssSheet* ua = nullptr;
  Page real, big, small, cells, flex;
};

void parse(Corpus& c, Page& p) {
  HtmlParseOpts o{};
  o.ua_sheet = c.ua;
  o.viewport_w = 1024;
  o.style_budget = 4u << 20;
  o.max_sheets = 96;
  o.page_url = "http://docs.test/page.html";
  p.zone = zone_create("page", 1024u << 20);
  auto t0 = std::chrono::steady_clock::now();
  p.doc = html_parse(p.zone, p.src.data(), p.src.size(), &o);
  p.parse_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The file whose size is nearest to `want` bytes.
std::string nearest(const std::vector<std::string>& files, uint64_t want) {
  std::string best;
  uint64_t best_d = ~0ull;
  for (const std::string& f : files) {
    struct stat st;
    if (stat(f.c_str(), &st)) continue;
    const uint64_t d = (uint64_t)std::llabs((long long)st.st_size - (long long)want);
    if (d < best_d) best_d = d, best = f;
  }
  return best;
}

Corpus& corpus() {
  static Corpus c = [] {
    Corpus k;
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    std::vector<std::string> files;
    kvt::walk_html("/usr/share/doc/python3-doc/html", files);
    kvt::walk_html("/usr/share/doc/debian-reference-en/docs", files);
    std::sort(files.begin(), files.end());
    Zone* z = zone_create("ua", 8u << 20);
    k.ua = css_new(z, 1024, 4u << 20);
    std::string ua = kvcss::ua_sheet();
    css_parse_all(k.ua, ua.data(), ua.size());
    auto load = [](const std::string& f) {
      std::vector<uint8_t> v = kvbench::read_all(f);
      return std::string(v.begin(), v.end());
    };
    k.real.src = load(nearest(files, 1u << 20));
    k.small.src = load(nearest(files, 100u << 10));
    for (size_t i = 0; k.big.src.size() < (5u << 20) && !files.empty(); i++) {
      const std::string t = load(files[i % files.size()]);
      const size_t b = t.find("<body");
      k.big.src += t.substr(b == std::string::npos ? 0 : b);
    }
    k.big.src.resize(std::min<size_t>(k.big.src.size(), 5u << 20));
    k.cells.src = "<!DOCTYPE html><table>";
    for (int r = 0; r < 100; r++) {
      k.cells.src += "<tr>";
      for (int i = 0; i < 20; i++) k.cells.src += "<td>cell " + std::to_string(r * 20 + i) + " text</td>";
      k.cells.src += "</tr>";
    }
    k.cells.src += "</table>";
    k.flex.src = "<!DOCTYPE html><div style=\"display:flex;flex-wrap:wrap\">";
    for (int i = 0; i < 2000; i++) k.flex.src += "<div style=\"width:120px\">item " + std::to_string(i) + "</div>";
    k.flex.src += "</div>";
    parse(k, k.cells);
    parse(k, k.flex);
    parse(k, k.real);
    parse(k, k.big);
    parse(k, k.small);
    return k;
  }();
  return c;
}

void run_page(benchmark::State& state, Page& p) {
  if (!p.doc) {
    state.SkipWithError("page not parsed (python3-doc, debian-reference-en)");
    return;
  }
  const FontMetrics fm = metrics(1024);
  double secs = 0, peak = 0;
  int64_t n = 0;
  uint64_t hits = 0, miss = 0;
  for (auto _ : state) {
    Zone* z = zone_create("layout", 1024u << 20);
    Layout lay{};
    auto t0 = std::chrono::steady_clock::now();
    layout_doc(z, p.doc, &fm, &lay);
    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ZoneStats s;
    zone_stats(z, &s);
    peak = (double)s.peak;
    hits = tmc_gen_hits, miss = tmc_gen_miss;
    benchmark::DoNotOptimize(lay.height);
    layout_free(&lay);
    zone_destroy(z);
    n++;
  }
  const double mb = (double)p.src.size() / (1 << 20);
  const double per = n ? secs / (double)n : 0;
  state.counters["ms_per_MB"] = mb > 0 ? per * 1000 / mb : 0;
  state.counters["ratio_parse"] = p.parse_s > 0 ? per / p.parse_s : 0;
  state.counters["tmc_hits"] = (double)hits;
  state.counters["tmc_miss"] = (double)miss;
  state.counters["peak_zone_bytes"] = peak;
  state.counters["source_MB"] = mb;
  state.counters["ms_per_layout"] = per * 1000;
}

void BM_LayoutRealPage(benchmark::State& state) { run_page(state, corpus().real); }
void BM_LayoutTable2000Cells(benchmark::State& state) { run_page(state, corpus().cells); }
void BM_LayoutFlex2000Items(benchmark::State& state) { run_page(state, corpus().flex); }
void BM_LayoutGenerated5MB(benchmark::State& state) { run_page(state, corpus().big); }

// Resizing the window: one layout per width step of a page of about 100 KB into the same Layout.
void BM_RelayoutOnResize(benchmark::State& state) {
  Page& p = corpus().small;
  if (!p.doc) {
    state.SkipWithError("page not parsed");
    return;
  }
  Zone* z = zone_create("layout", 1024u << 20);
  Layout lay{};
  double secs = 0;
  int64_t n = 0;
  int32_t w = 600;
  for (auto _ : state) {
    const FontMetrics fm = metrics(w);
    w = w >= 1400 ? 600 : w + 8;
    auto t0 = std::chrono::steady_clock::now();
    layout_doc(z, p.doc, &fm, &lay);
    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    n++;
  }
  layout_free(&lay);
  zone_destroy(z);
  const double ms = n ? secs * 1000 / (double)n : 0;
  state.counters["ms_per_relayout"] = ms;
  state.counters["goal_ratio"] = ms / 16.0;
  state.counters["source_KB"] = (double)p.src.size() / 1024;
}

}  // namespace

BENCHMARK(BM_LayoutRealPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutTable2000Cells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutFlex2000Items)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutGenerated5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayoutOnResize)->Unit(benchmark::kMillisecond);
