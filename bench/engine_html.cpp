// html_parse with the built-in style sheet over Debian's documentation pages (python3-doc, debian-reference-en)
// and over one 8 MB page made of them, against libxml2's HTML parser (xmllint --html --noout) and Python's
// html.parser on the same files in the same run. Counters: MB_per_s of each, ratio_xmllint and ratio_python
// (our time over theirs: below 1 is faster), zone_per_byte (the pages' peak page-zone bytes over their source bytes).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/governor.h"
#include "base/zone.h"
#include "bench/bench_files.h"
#include "engine/css.h"
#include "engine/css_cascade_ua.h"
#include "engine/html.h"
#include "support/plug_double.h"
#include "support/doc_corpus.h"

namespace {

struct Corpus {
  std::vector<std::string> files, texts;
  std::string big_path;
  uint64_t bytes = 0;
  CssSheet* ua = nullptr;
};

Corpus& corpus() {
  static Corpus c = [] {
    Corpus k;
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    kvt::walk_html("/usr/share/doc/python3-doc/html", k.files);
    kvt::walk_html("/usr/share/doc/debian-reference-en/docs", k.files);
    std::sort(k.files.begin(), k.files.end());
    std::string big;
    for (const std::string& f : k.files) {
      std::vector<uint8_t> v = kvbench::read_all(f);
      k.texts.emplace_back(v.begin(), v.end());
      k.bytes += v.size();
    }
    // One 8 MB page: the bodies of the pages one after another.
    for (size_t i = 0; big.size() < (8u << 20) && !k.texts.empty(); i++) {
      const std::string& t = k.texts[i % k.texts.size()];
      size_t b = t.find("<body");
      big += t.substr(b == std::string::npos ? 0 : b);
    }
    big.resize(std::min<size_t>(big.size(), 8u << 20));
    k.big_path = kvbench::tmp_dir() + "/big.html";
    FILE* f = fopen(k.big_path.c_str(), "wb");
    if (f) {
      fwrite(big.data(), 1, big.size(), f);
      fclose(f);
    }
    Zone* z = zone_create("ua", 8u << 20);
    k.ua = css_new(z, 1024, 4u << 20);
    std::string ua = kvcss::ua_sheet();
    css_parse_all(k.ua, ua.data(), ua.size());
    return k;
  }();
  return c;
}

// Seconds to parse the texts; the peak page-zone bytes per source byte over them.
double ours(const std::vector<std::string>& texts, double* per_byte) {
  Corpus& c = corpus();
  HtmlParseOpts o{};
  o.ua_sheet = c.ua;
  o.viewport_w = 1024;
  o.style_budget = 4u << 20;
  o.max_sheets = 96;
  o.page_url = "http://docs.test/page.html";
  double peak = 0, bytes = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (const std::string& t : texts) {
    Zone* z = zone_create("page", 1024u << 20);
    html_parse(z, t.data(), t.size(), &o);
    ZoneStats s;
    zone_stats(z, &s);
    peak += (double)s.peak;
    bytes += (double)t.size();
    zone_destroy(z);
  }
  if (per_byte) *per_byte = bytes > 0 ? peak / bytes : 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double run_tool(const std::vector<std::string>& argv) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execvp(a[0], a.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(st) && WEXITSTATUS(st) != 127 ? s : -1;
}

const char* kPython =
    "import sys, html.parser\n"
    "for f in sys.argv[1:]:\n"
    "    p = html.parser.HTMLParser(); p.feed(open(f, encoding='utf-8', errors='replace').read()); p.close()\n";

void compare(benchmark::State& st, const std::vector<std::string>& files, const std::vector<std::string>& texts,
             uint64_t bytes) {
  if (files.empty()) {
    st.SkipWithError("python3-doc and debian-reference-en are not installed");
    return;
  }
  std::vector<std::string> xl = {"xmllint", "--html", "--noout", "--nowarning"};
  std::vector<std::string> py = {"python3", "-c", kPython};
  xl.insert(xl.end(), files.begin(), files.end());
  py.insert(py.end(), files.begin(), files.end());
  double t_ours = 0, t_xl = 0, t_py = 0, per_byte = 0;
  for (auto _ : st) {
    t_ours += ours(texts, &per_byte);
    t_xl += run_tool(xl);
    t_py += run_tool(py);
    st.SetIterationTime(t_ours);
  }
  const double mb = (double)bytes * (double)st.iterations() / 1e6;
  st.counters["MB_per_s"] = mb / t_ours;
  st.counters["xmllint_MB_per_s"] = t_xl > 0 ? mb / t_xl : 0;
  st.counters["python_MB_per_s"] = t_py > 0 ? mb / t_py : 0;
  st.counters["ratio_xmllint"] = t_xl > 0 ? t_ours / t_xl : 0;
  st.counters["ratio_python"] = t_py > 0 ? t_ours / t_py : 0;
  st.counters["zone_per_byte"] = per_byte;
}

void BM_HtmlParseCorpus(benchmark::State& st) {
  Corpus& c = corpus();
  compare(st, c.files, c.texts, c.bytes);
}

void BM_HtmlParse8MB(benchmark::State& st) {
  Corpus& c = corpus();
  std::vector<uint8_t> v = kvbench::read_all(c.big_path);
  std::vector<std::string> texts = {std::string(v.begin(), v.end())};
  compare(st, {c.big_path}, texts, v.size());
}

// 4,000 list items under li:nth-last-child(3n): every item asks how many follow it, so a parser that scans the
// following siblings for each one grows with the square of the list. Counters: ratio_no_rule (the page's time over
// the same page without the rule: near 1 when the look-ahead counts once), ratio_xmllint (over libxml2 on the file).
void BM_HtmlNthLast4000(benchmark::State& st) {
  Corpus& c = corpus();
  std::string body;
  for (int i = 0; i < 4000; i++) body += "<li><a href=\"#i" + std::to_string(i) + "\">item " + std::to_string(i) + "</a></li>\n";
  const std::string head = "<!DOCTYPE html><html><head><style>li:nth-last-child(3n){color:red}</style></head><body><ul>\n";
  const std::string page = head + body + "</ul></body></html>";
  const std::string plain = "<!DOCTYPE html><html><body><ul>\n" + body + "</ul></body></html>";
  const std::string path = kvbench::tmp_dir() + "/nth_last.html";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(page.data(), 1, page.size(), f);
    fclose(f);
  }
  (void)c;
  double t_rule = 0, t_plain = 0, t_xl = 0;
  for (auto _ : st) {
    t_rule += ours({page}, nullptr);
    t_plain += ours({plain}, nullptr);
    t_xl += run_tool({"xmllint", "--html", "--noout", "--nowarning", path});
    st.SetIterationTime(t_rule);
  }
  st.counters["ratio_no_rule"] = t_plain > 0 ? t_rule / t_plain : 0;
  st.counters["ratio_xmllint"] = t_xl > 0 ? t_rule / t_xl : 0;
}

}  // namespace

BENCHMARK(BM_HtmlNthLast4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HtmlParseCorpus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HtmlParse8MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
