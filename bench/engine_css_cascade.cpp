// Cascade time per element for a generated page of 10,000 elements styled by the built-in sheet and Bootstrap 5
// (or, without it, the Tailwind 4 fixture), with and without the document-name filter. The counter
// us_per_element is in microseconds (shown with an "s" suffix).
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/css_cascade_doc.h"
#include "engine/css_cascade_ua.h"
#include "engine/css_tree.h"
#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Measures css_apply by walking generated markup with csstree::Walker, which calls back with an
// element array and the current index. Each callback starts from the root style or the parent's
// computed style, applies the sheets and stores the result for the children. cascade() does this
// for a large page and a real sheet, siblings() for one long list and a single rule. Both build
// their sheets in a zone before the timed loop, but the walk over the markup is part of the
// measured time.
static std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

static void cascade(benchmark::State& st, bool filtered) {
  // The library may call this function several times while it settles the iteration count; the
  // static keeps gov_init to the first call, ahead of the first zone.
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  std::string css = slurp("/usr/share/javascript/bootstrap5/css/bootstrap.css");
  if (css.empty()) {
    std::string here = __FILE__;
    // A source path of /x/bench/a.cpp is cut to /x, the root that holds both bench and tests.
    css = slurp(here.substr(0, here.rfind("/bench/")) + "/tests/fixtures/engine/tailwind4.css");
  }
  if (css.empty()) {
    st.SkipWithError("no sheet");
    return;
  }
  std::vector<std::string> names;
  std::string html = kvcss::make_doc(10000, &names);
  Zone* z = zone_create("bench", 256u << 20);
  CssSheet* ua = css_new(z, 1024, 49152);
  std::string uat = kvcss::ua_sheet();
  css_parse(ua, uat.data(), uat.size());
  CssSheet* s = css_new(z, 1024, 64u << 20);
  if (filtered)
    for (auto& n : names) css_filter_add(s, n.data(), (int)n.size());
  css_parse_all(s, css.data(), css.size());
  // One computed style per nesting level: the element at index 3 inherits from stack[2] and writes
  // stack[3], replacing the previous sibling's. The index is not checked, so the markup must nest
  // at most 64 levels deep.
  std::vector<ComputedStyle> stack(64);
  int64_t elements = 0;
  for (auto _ : st) {
    csstree::Walker w;
    w.run(html, [&](ElementRecord* els, int i) {
      ComputedStyle c;
      if (i == 0) css_root(&c);
      else css_inherit(&stack[(size_t)i - 1], &c);
      css_apply(ua, s, els, i, nullptr, nullptr, &c);
      stack[(size_t)i] = c;
      elements++;
    });
  }
  // Inverting the rate gives seconds per million elements, which equals microseconds per element.
  // 10,000 elements in 20 ms are 0.01 / 0.02 = 0.5, inverted to 2 us.
  st.counters["us_per_element"] =
      benchmark::Counter((double)elements / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["rules"] = css_rules(s);
  // Both sheets were created in this zone, so css_rules has to be read before it goes.
  zone_destroy(z);
}

static void BM_Cascade10k(benchmark::State& st) { cascade(st, false); }
static void BM_Cascade10kNameFilter(benchmark::State& st) { cascade(st, true); }
BENCHMARK(BM_Cascade10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cascade10kNameFilter)->Unit(benchmark::kMillisecond);

// 4,000 siblings under one parent matched by a structural selector counted from the end, against its twin
// counted from the start: the look-ahead counts the parent's children once, so the two cost about the same.
static void siblings(benchmark::State& st, const char* rule) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  std::string html = "<html><body><ul>";
  for (int i = 0; i < 4000; i++) html += "<li>x</li>";
  html += "</ul></body></html>";
  Zone* z = zone_create("bench-nth", 64u << 20);
  CssSheet* s = css_new(z, 1024, 16u << 20);
  std::string css = std::string(rule) + "{color:red}";
  css_parse_all(s, css.data(), css.size());
  std::vector<ComputedStyle> stack(64);
  int64_t matched = 0;
  for (auto _ : st) {
    csstree::Walker w;
    w.run(html, [&](ElementRecord* els, int i) {
      ComputedStyle c;
      if (i == 0) css_root(&c);
      else css_inherit(&stack[(size_t)i - 1], &c);
      css_apply(nullptr, s, els, i, nullptr, nullptr, &c);
      // Red marks a match, as the only rule sets it. The items hold just text, so no child
      // inherits red and gets counted too. Either 3n rule should give 1,333 per walk of 4,000
      // items, and the first and last rules 1.
      matched += c.color == 0xff0000u;
      stack[(size_t)i] = c;
    });
  }
  st.counters["matched"] = (double)matched / (double)st.iterations();
  zone_destroy(z);
}

static void BM_Siblings4000NthChild(benchmark::State& st) { siblings(st, "li:nth-child(3n)"); }
static void BM_Siblings4000NthLastChild(benchmark::State& st) { siblings(st, "li:nth-last-child(3n)"); }
static void BM_Siblings4000FirstOfType(benchmark::State& st) { siblings(st, "li:first-of-type"); }
static void BM_Siblings4000LastOfType(benchmark::State& st) { siblings(st, "li:last-of-type"); }
static void BM_Siblings4000LastChild(benchmark::State& st) { siblings(st, "li:last-child"); }
BENCHMARK(BM_Siblings4000NthChild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Siblings4000NthLastChild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Siblings4000FirstOfType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Siblings4000LastOfType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Siblings4000LastChild)->Unit(benchmark::kMillisecond);
