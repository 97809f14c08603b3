// The settings page, rebuilt after every click on it: about:preferences with a full themes folder (24 installed
// themes, 12 archives) built and parsed into its Document (goal: within 30 ms), and one setting click, which
// applies the command, writes the settings file and builds and parses the page again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "ui/theme_install.h"

#include "bench/bench_proc.h"

namespace {

// Writes a zip archive to the path in its first argument, holding just a manifest.json with two
// theme colours.
const char* kSeed = R"PY(import json, sys, zipfile
m = {'manifest_version': 2, 'name': 'A theme with a name as long as a catalogue gives', 'version': '1',
     'theme': {'colors': {'frame': '#203040', 'tab_background_text': '#ffffff'}}}
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('manifest.json', json.dumps(m))
)PY";

// The HostRoot constructor runs first, so the folder and its environment variables exist before
// the themes are put in; its destructor removes them along with the folder.
struct Root : kvbench::HostRoot {
  Root() {
    mkdir((dir + "/Progdir/Themes").c_str(), 0755);
    kvbench::write_file(dir + "/seed.py", kSeed);
    kvbench::run({"/usr/bin/python3", dir + "/seed.py", dir + "/seed.xpi"});
    std::string seed;
    if (FILE* f = fopen((dir + "/seed.xpi").c_str(), "rb")) {
      char b[4096];
      for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) seed.append(b, n);
      fclose(f);
    }
    Zone* z = zone_create("seed", 0);
    // The same archive is installed again and again under differing names, installed-0,
    // installed-1 and so on, which fills the folder from one seed. The installs share one zone,
    // dropped when they are done.
    for (int i = 0; i < THEME_SCAN_THEMES; i++) {
      char id[32], name[64], note[160];
      theme_install(z, reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), "PROGDIR:Themes",
                    ("installed-" + std::to_string(i)).c_str(), id, sizeof id, name, sizeof name, note, sizeof note);
    }
    zone_destroy(z);
    // These copies are only laid beside the installed themes, not installed.
    for (int i = 0; i < THEME_SCAN_ARCHIVES; i++)
      kvbench::write_file(dir + "/Progdir/Themes/archive-number-" + std::to_string(i) + ".xpi", seed);
  }
};

Root& root() {
  static Root r;
  return r;
}

// Both benchmarks share this Browser, set up on the first call only. root() must come before
// br_init, so that the environment already points at the private folder. A setting changed by
// prefs_click therefore stays for whatever runs next.
Browser* browser() {
  static Browser br;
  static bool up = false;
  if (!up) {
    root();
    gov_init(nullptr);
    br_init(&br, 0);
    up = true;
  }
  return &br;
}

// One rebuild as both benchmarks time it: the page text goes into the caller's buffer from its
// start, then is parsed into a zone of its own. The Document is gone once that zone is destroyed,
// so nothing may keep d.
void build_and_parse(Browser* br, char* buf, uint64_t cap) {
  StrBuf sb{buf, 0, cap};
  buf[0] = 0;
  about_page(br, "about:preferences", &sb, nullptr);
  Zone* pz = zone_create("page", 0);
  Document* d = parse_html(br, pz, buf, size_t(sb.len), "utf-8", "about:preferences", 0);
  benchmark::DoNotOptimize(d);
  zone_destroy(pz);
}

void prefs_page(benchmark::State& st) {
  Browser* br = browser();
  const uint64_t cap = about_capacity("about:preferences");
  char* buf = static_cast<char*>(malloc(cap));
  for (auto _ : st) build_and_parse(br, buf, cap);
  free(buf);
}
BENCHMARK(prefs_page)->Unit(benchmark::kMillisecond);

// v flips after each click, so the commands run gif_anim=0, gif_anim=1, gif_anim=0 and successive
// clicks in a run set differing values. The command is applied before the rebuild, so the page is
// built from the new setting.
void prefs_click(benchmark::State& st) {
  Browser* br = browser();
  const uint64_t cap = about_capacity("about:preferences");
  char* buf = static_cast<char*>(malloc(cap));
  int v = 0;
  for (auto _ : st) {
    apply_set(br, v ? "gif_anim=1" : "gif_anim=0");
    v ^= 1;
    build_and_parse(br, buf, cap);
  }
  free(buf);
}
BENCHMARK(prefs_click)->Unit(benchmark::kMillisecond);

}  // namespace
