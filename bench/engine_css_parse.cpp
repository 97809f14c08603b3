// Parse time of real style sheets per 100 KB: Bootstrap 5 from Debian's libjs-bootstrap5 and the Tailwind 4
// build of the fixtures. The counter ms_per_100KB is in milliseconds (shown with an "s" suffix).
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>

// Times css_parse_all on a sheet read into memory once, either in a single call or in pieces as a
// download might deliver it. Each iteration builds a new zone and sheet, so no rules carry over
// from the last one, and the cost of creating and destroying the zone is included. The Bootstrap5
// and Bootstrap5Chunked runs use the same file, so their difference is the price of cutting.
static std::string slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

static void parse_file(benchmark::State& st, const char* path, bool whole) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  std::string css = slurp(path);
  if (css.empty()) {
    st.SkipWithError("sheet not installed");
    return;
  }
  for (auto _ : st) {
    Zone* z = zone_create("bench", 256u << 20);
    CssSheet* s = css_new(z, 1024, 64u << 20);
    if (whole) {
      css_parse_all(s, css.data(), css.size());
    } else {
      size_t off = 0;
      while (off < css.size()) {
        size_t n = std::min<size_t>(16384, css.size() - off);
        size_t cut = css_safe_cut(css.data() + off, n);
        // With no safe cut in the window the whole piece is parsed, since a zero step would loop
        // forever. Otherwise the rest is sent again: a cut at 16,000 of 16,384 bytes puts the last
        // 384 at the start of the next piece.
        if (!cut) cut = n;
        css_parse_all(s, css.data() + off, cut);
        off += cut;
      }
    }
    benchmark::DoNotOptimize(css_rules(s));
    zone_destroy(z);
  }
  // Reported per 100 KB of sheet text.
  st.counters["ms_per_100KB"] = benchmark::Counter(
      (double)css.size() / 102400.0 / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The total needs the iteration count multiplied in here, whereas the counter above has the
  // library do it through its iteration-invariant flag.
  st.SetBytesProcessed((int64_t)css.size() * (int64_t)st.iterations());
}

static void BM_Bootstrap5(benchmark::State& st) {
  parse_file(st, "/usr/share/javascript/bootstrap5/css/bootstrap.css", true);
}
static void BM_Bootstrap5Min(benchmark::State& st) {
  parse_file(st, "/usr/share/javascript/bootstrap5/css/bootstrap.min.css", true);
}
static void BM_Bootstrap5Chunked(benchmark::State& st) {
  parse_file(st, "/usr/share/javascript/bootstrap5/css/bootstrap.css", false);
}
static void BM_Tailwind4(benchmark::State& st) {
  static std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/bench/")) +
                            "/tests/fixtures/engine/tailwind4.css";
  parse_file(st, path.c_str(), true);
}
BENCHMARK(BM_Bootstrap5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tailwind4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bootstrap5Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bootstrap5Chunked)->Unit(benchmark::kMillisecond);
