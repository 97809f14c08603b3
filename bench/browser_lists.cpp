// The user lists on the road of every page: about:history with 500 entries built and parsed into its Document
// (goal: within 30 ms), and the bookmark test on a 63 KB file that every page load asks (goal: within 1 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"

#include "bench/bench_proc.h"

namespace {

using Root = kvbench::HostRoot;

Root& root() {
  static Root r;
  return r;
}

void history_page(benchmark::State& st) {
  root();
  gov_init(nullptr);
  static Browser br;
  br_init(&br, 0);
  hist_clear();
  for (int i = 0; i < 500; i++)
    hist_add(("https://www.example.org/section/" + std::to_string(i) + "/a-page-of-the-site.html?id=" +
              std::to_string(i * 7919))
                 .c_str(),
             ("A page of the site, number " + std::to_string(i)).c_str());
  const uint64_t cap = about_capacity("about:history");
  char* buf = static_cast<char*>(malloc(cap));
  for (auto _ : st) {
    StrBuf sb{buf, 0, cap};
    buf[0] = 0;
    about_page(&br, "about:history", &sb, nullptr);
    Zone* pz = zone_create("page", 0);
    Document* d = parse_html(&br, pz, buf, size_t(sb.len), "utf-8", "about:history", 0);
    benchmark::DoNotOptimize(d);
    zone_destroy(pz);
  }
  free(buf);
  br_shutdown(&br);
}
BENCHMARK(history_page)->Unit(benchmark::kMillisecond);

void bookmark_has(benchmark::State& st) {
  root();
  std::string text;
  for (int i = 0; text.size() < 63000; i++)
    text += "https://www.example.org/bookmark/" + std::to_string(i) + "\tBookmark number " + std::to_string(i) + "\n";
  kvbench::write_file(root().dir + "/Progdir/User/Bookmarks.txt", text);
  // A miss reads the whole file and every line.
  for (auto _ : st) benchmark::DoNotOptimize(br_bookmark_has("https://www.example.org/not-there/"));
  st.SetBytesProcessed(int64_t(st.iterations() * text.size()));
}
BENCHMARK(bookmark_has)->Unit(benchmark::kMicrosecond);

}  // namespace
