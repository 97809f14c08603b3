// Submitting a form with a 1 MB text area of Polish text from a UTF-8 page (every 8-bit letter sent as its
// escaped UTF-8 bytes), by POST to a page of the browser's own so that no network time is counted; and the
// encoding alone. Goal: the submit within 20 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "base/governor.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"

#include "bench/bench_proc.h"

namespace {

using Root = kvbench::HostRoot;

// "Zażółć gęślą jaźń. " in Latin-2 display bytes, to 1 MB.
std::string polish_mb() {
  const std::string word = "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1. ";
  std::string text;
  while (text.size() < (1u << 20)) text += word;
  text.resize(1u << 20);
  return text;
}

void form_submit_1mb(benchmark::State& st) {
  static Root root;
  gov_init(nullptr);
  static Browser br;
  br_init(&br, 1);
  Tab* tab = br_new_tab(&br, "about:blank");
  std::string text = polish_mb();
  Form form{};
  form.action = "about:blank";
  form.post = 1;
  FormField ta{};
  ta.form = &form;
  ta.type = FT_TEXTAREA;
  ta.name = "ta";
  ta.value = text.data();
  ta.cap = int32_t(text.size() + 1);
  Document doc{};
  doc.fields = &ta;
  doc.forms = &form;
  doc.utf8 = 1;
  for (auto _ : st) {
    tab->doc = &doc;
    benchmark::DoNotOptimize(submit_plain(&br, tab, &form, nullptr));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
  br_shutdown(&br);
}
BENCHMARK(form_submit_1mb)->Unit(benchmark::kMillisecond);

void form_encode_1mb(benchmark::State& st) {
  const std::string text = polish_mb();
  std::string out(text.size() * 6 + 64, '\0');
  for (auto _ : st) {
    QueryBuf q{out.data(), 0, out.size()};
    q_pair(&q, "ta", text.c_str(), 1, 1);
    benchmark::DoNotOptimize(q.len);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}
BENCHMARK(form_encode_1mb)->Unit(benchmark::kMillisecond);

}  // namespace
