// The view-source highlighter on 512 KB sources (Debian's bootstrap sheet and script, ninja's manual), with the
// time pygments' HtmlFormatter takes on the same files in the same run as the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_proc.h"
#include "browser/srchl.h"

namespace {

// Times src_highlight over three 512 KB sources and sets the result against pygments. Each kSrcs
// row pairs a path with the kind our highlighter takes and the lexer name, which also names the
// files in /tmp. load() gives both sides the same bytes, as a string here and as a file for
// Python. BM_src_highlight keeps its fastest iteration and, once the loop is over, divides the
// pygments time by it.
struct Src {
  const char* path;
  int kind;
  const char* lexer;
};
constexpr Src kSrcs[] = {
    {"/usr/share/javascript/bootstrap5/css/bootstrap.css", SRC_CSS, "css"},
    {"/usr/share/javascript/bootstrap5/js/bootstrap.bundle.js", SRC_JS, "javascript"},
    {"/usr/share/doc/ninja-build/manual.html", SRC_HTML, "html"},
};
constexpr size_t kSize = 512 * 1024;

// The file repeated to exactly 512 KB, also written beside the benchmark for pygments.
std::string load(const Src& s, std::string* file) {
  std::ifstream f(s.path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string one = ss.str();
  std::string all;
  while (!one.empty() && all.size() < kSize) all += one;
  // A 200 KB source is appended three times to 600 KB and cut back to 512 KB, so the end can fall
  // inside a token. A source that can't be read skips the loop above and yields 512 KB of zero
  // bytes.
  all.resize(kSize);
  *file = std::string("/tmp/kv_bench_srchl_") + s.lexer;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(*file, std::ios::binary) << all;
  return all;
}

// Seconds pygments takes for one file (the best of three), or -1.
double pygments_seconds(const std::string& file, const char* lexer) {
  const std::string out = file + ".time";
  // The clock runs inside the script, which keeps interpreter start, imports and reading the
  // source out of the time.
  const std::string py =
      "import sys, time\n"
      "from pygments import highlight\n"
      "from pygments.lexers import get_lexer_by_name\n"
      "from pygments.formatters import HtmlFormatter\n"
      "src = open(sys.argv[1], encoding='utf-8', errors='replace').read()\n"
      "best = 1e9\n"
      "for _ in range(3):\n"
      "    t = time.perf_counter(); highlight(src, get_lexer_by_name(sys.argv[2]), HtmlFormatter())\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "open(sys.argv[3], 'w').write(repr(best))\n";
  const std::string script = file + ".py";
  std::ofstream(script) << py;
  if (kvbench::run({"/usr/bin/python3", script, file, lexer, out}) != 0) return -1;
  std::ifstream t(out);
  double s = -1;
  t >> s;
  return s;
}

void BM_src_highlight(benchmark::State& st) {
  const Src& s = kSrcs[st.range(0)];
  std::string file;
  const std::string src = load(s, &file);
  std::vector<char> out(src.size() * 5 + 8448);
  double best = 1e9;
  for (auto _ : st) {
    // Timed by hand as well, to get a minimum that compares with the best of three from pygments.
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(src_highlight(src.data(), src.size(), s.kind, out.data(), out.size()));
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (d < best) best = d;
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(src.size()));
  const double mbs = double(src.size()) / best / 1e6;
  st.counters["MB_per_s"] = mbs;
  const double py = pygments_seconds(file, s.lexer);
  if (py > 0) st.counters["ratio_vs_pygments"] = py / best;
  fprintf(stderr, "src_highlight %s: %.1f MB/s (goal 50), pygments %.3f s, ours %.5f s: %.0fx\n", s.lexer, mbs, py,
          best, py > 0 ? py / best : 0.0);
}
BENCHMARK(BM_src_highlight)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
