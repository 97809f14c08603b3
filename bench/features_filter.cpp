// The ad-block filters on Debian's EasyList: loading it (time, the zone's peak and what stays, against the
// zone's 6 MB), EasyList with EasyPrivacy as the stress case (which must load whole or not at all), lookups per
// second over addresses of the list's own hosts, and one page's hiding sheet. Ghostery's match on the same kind
// of addresses: node tests/fixtures/features/filter/bench.js (for information).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "features/filter.h"

#include "bench/bench_proc.h"

namespace {

const char* kLists =
    "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/uBlock0@raymondhill.net/assets/"
    "thirdparties/easylist/";

bool read_file(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

bool write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  return bool(f << data);
}

struct Root : kvbench::HostRoot {
  bool ok = true;
  Root() {
    for (const char* d : {"/Progdir/EL", "/Progdir/Both"}) mkdir((dir + d).c_str(), 0755);
    std::string a, b;
    ok = read_file(std::string(kLists) + "easylist.txt", a) && read_file(std::string(kLists) + "easyprivacy.txt", b);
    write_file(dir + "/Progdir/EL/easylist.txt", a);
    write_file(dir + "/Progdir/Both/easylist.txt", a);
    write_file(dir + "/Progdir/Both/easyprivacy.txt", b);
  }
};

Root& root() {
  static Root r;
  return r;
}

uint64_t filters_peak() {
  uint64_t peak = 0;
  gov_for_each([](Zone* z, void* d) {
    if (strcmp(z->name, "filters") == 0) *static_cast<uint64_t*>(d) = z->peak;
  }, &peak);
  return peak;
}

void load(benchmark::State& st, const char* dir) {
  if (!root().ok) {
    st.SkipWithError("Debian's lists are not installed (webext-ublock-origin-firefox)");
    return;
  }
  int n = 0;
  uint64_t peak = 0;
  for (auto _ : st) {
    n = flt_load(dir);
    peak = filters_peak();
    benchmark::DoNotOptimize(n);
  }
  int network = 0, hiding = 0;
  flt_counts(&network, &hiding);
  st.counters["rules"] = n;
  st.counters["network"] = network;
  st.counters["hiding"] = hiding;
  st.counters["kept_MB"] = double(flt_mem()) / (1024 * 1024);
  st.counters["peak_MB"] = double(peak) / (1024 * 1024);
  st.counters["zone_MB"] = 6;
  flt_free();
}

void load_easylist(benchmark::State& st) { load(st, "PROGDIR:EL"); }
void load_both(benchmark::State& st) { load(st, "PROGDIR:Both"); }

void lookups(benchmark::State& st) {
  if (!root().ok) {
    st.SkipWithError("Debian's lists are not installed (webext-ublock-origin-firefox)");
    return;
  }
  flt_load("PROGDIR:EL");
  // Hosts of the list itself (blocked), their subdomains and unrelated hosts, as a page's requests mix them.
  std::string text;
  read_file(std::string(kLists) + "easylist.txt", text);
  std::vector<std::string> urls;
  for (size_t at = 0; (at = text.find("\n||", at)) != std::string::npos && urls.size() < 30000; at += 3) {
    const size_t e = text.find_first_of("^/$*\n:", at + 3);
    const std::string h = text.substr(at + 3, e - at - 3);
    urls.push_back("https://" + h + "/ad.js");
    urls.push_back("https://cdn." + h + "/a/b/c.js?x=1");
    urls.push_back("https://static.site" + std::to_string(urls.size()) + ".example.org/img/logo.png");
  }
  size_t i = 0;
  int blocked = 0;
  for (auto _ : st) {
    blocked += flt_block_url(urls[i].c_str());
    if (++i == urls.size()) i = 0;
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
  benchmark::DoNotOptimize(blocked);
  flt_free();
}

// The hiding sheet of one page: a news site's host and forty class and id names, a few of them ad names.
void hiding_sheet(benchmark::State& st) {
  if (!root().ok) {
    st.SkipWithError("Debian's lists are not installed (webext-ublock-origin-firefox)");
    return;
  }
  flt_load("PROGDIR:EL");
  static std::unordered_set<uint64_t> keys;
  for (int i = 0; i < 36; i++) {
    const std::string n = "page-part-" + std::to_string(i);
    keys.insert(css_hash(n.data(), n.size()));
  }
  for (const char* n : {"adsbygoogle", "ad-slot", "sidebar-ad", "advert"}) keys.insert(css_hash(n, strlen(n)));
  std::vector<char> out(24 * 1024);
  int n = 0;
  for (auto _ : st) {
    n = flt_css("edition.cnn.com", [](void*, uint64_t k) { return keys.count(k) ? 1 : 0; }, nullptr, out.data(),
                out.size());
    benchmark::DoNotOptimize(n);
  }
  st.counters["bytes"] = n;
  flt_free();
}

}  // namespace

BENCHMARK(hiding_sheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(load_easylist)->Unit(benchmark::kMillisecond);
BENCHMARK(load_both)->Unit(benchmark::kMillisecond);
BENCHMARK(lookups);
