// The start page a new tab opens: 20 tiles, the weather and six feeds of five items built, parsed and laid out
// (goal: within 30 ms, so that start to first paint stays under 150 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/layout.h"

#include "bench/bench_proc.h"

namespace {

// Counts 8 for each byte whatever the style, so layout needs no font and wraps the same way on
// each run: 100 bytes fill a view_w of 800.
int32_t measure8(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// The library may call this several times while it looks for an iteration count, so the folder and
// the Browser are static, while br_init, the list files and br_shutdown are repeated on each call.
void home_page_shown(benchmark::State& st) {
  static kvbench::HostRoot root;
  gov_init(nullptr);
  static Browser br;
  br_init(&br, 0);
  br.metrics.view_w = 800;
  br.metrics.measure = measure8;
  for (int i = 0; i < 16; i++) br.metrics.line_h[i] = 16, br.metrics.ascent[i] = 12;
  std::string tiles = "#tiles 2\n";
  for (int i = 0; i < 20; i++)
    tiles += "https://www.site" + std::to_string(i) + ".example/\tSite number " + std::to_string(i) + "\t\n";
  kvbench::write_file(root.dir + "/Progdir/User/Tiles.txt", tiles);
  std::string feeds = "#feeds 1\n";
  for (int f = 0; f < 6; f++) {
    feeds += "F\thttps://news" + std::to_string(f) + ".example/rss\tNews site " + std::to_string(f) + "\t" +
             std::to_string(plat_time() - 600) + "\n";
    for (int i = 0; i < 5; i++)
      feeds += "I\tA rather long headline of the news item number " + std::to_string(i) + " & more\thttps://news" +
               std::to_string(f) + ".example/item/" + std::to_string(i) + "\t27 Dec 2026 10:00\n";
  }
  kvbench::write_file(root.dir + "/Progdir/User/Feeds.txt", feeds);
  kvbench::write_file(root.dir + "/Progdir/User/Weather.txt", "Warszawa\n52.22977\n21.01178\n");
  home_reset();
  weather_load();
  // Set after weather_load, so that loading the file cannot overwrite these values.
  wx.have_data = 1;
  wx.fetched = uint64_t(plat_time());
  wx.temperature = 123;
  wx.code = 3;
  const uint64_t cap = about_capacity("about:home");
  char* buf = static_cast<char*>(malloc(cap));
  for (auto _ : st) {
    // The buffer is reused, so each pass starts again at length 0 with an empty string.
    StrBuf sb{buf, 0, cap};
    buf[0] = 0;
    about_page(&br, "about:home", &sb, nullptr);
    Zone* pz = zone_create("page", 0);
    Document* d = parse_html(&br, pz, buf, size_t(sb.len), "utf-8", "about:home", 0);
    Layout lay{};
    layout_doc(pz, d, &br.metrics, &lay);
    benchmark::DoNotOptimize(lay.nfrags);
    // The layout was built with pz, so it is released while that zone still exists.
    layout_free(&lay);
    zone_destroy(pz);
  }
  free(buf);
  home_due = 0;
  br_shutdown(&br);
}
BENCHMARK(home_page_shown)->Unit(benchmark::kMillisecond);

}  // namespace
