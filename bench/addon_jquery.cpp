// The jQuery 3.7.1 fixture pages (tests/fixtures/addon/elements/pages/jq-*.html, built as their test builds
// them): one whole page session each, cold (every script compiled) and warm (the bytecode cache filled by an
// earlier run). Reported: run time and the pool's use after the page. No goal of its own.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "addon/jsrun.h"
#include "host/src/dos_internal.h"

namespace {

// Lists the fixture folder during static initialisation and registers a cold and a warm benchmark
// per page, so a new page needs no change here. Each benchmark joins the library, the helper
// scripts and the page body into one HTML text and runs it as a fresh session per pass.
// Registration already uses kDir, so kDir must stay defined above g_registered.
const bool g_mem = [] { return setenv("KVHOST_MEM", "2g", 0) == 0; }();

std::string root() {
  std::string r = __FILE__;  // <source>/bench/addon_jquery.cpp
  r = r.substr(0, r.rfind('/'));
  return r.substr(0, r.rfind('/'));
}

std::string read(const std::string& rel) {
  std::ifstream f(root() + "/" + rel);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const std::string kDir = "tests/fixtures/addon/elements/";

// The script order matters: the library and kvDump must exist before the body uses them. The dump
// is taken into kvT first and then written to #out, so it does not contain its own text.
std::string page(const std::string& name) {
  return "<!DOCTYPE html><html><head><script>" + read(kDir + "jquery-3.7.1.min.js") + "</script><script>" +
         read("tests/fixtures/addon/dom/dump.js") + "</script><script>" + read(kDir + "prelude.js") +
         "</script></head><body>" + read(kDir + "pages/" + name + ".html") +
         "<pre id=out></pre><script>W()</script><script>var kvT = kvDump(document);"
         " document.getElementById(\"out\").textContent = kvT;</script></body></html>";
}

void run_page(benchmark::State& st, const std::string& name, bool warm) {
  const std::string html = page(name);
  char dir[] = "/tmp/kvjqXXXXXX", adir[4096];
  if (warm && (!mkdtemp(dir) || !kvh_dos_amiga_name(dir, adir, sizeof adir))) {
    st.SkipWithError("no cache folder");
    return;
  }
  JsConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 256 << 20;
  cfg.time_limit = 60000;
  // In a cold run bcdir keeps the null from memset.
  if (warm) cfg.bcdir = adir;
  auto once = [&](uint64_t* mem) {
    JsResult r{};
    JsSession* s = js_session(html.data(), html.size(), "http://127.0.0.1/p/index.html", nullptr, 0, &cfg, &r);
    // A session alone is not enough: the page must also have produced HTML and left no message.
    const bool ok = s && r.html && !r.message[0];
    // Must be read before js_result_free releases the result.
    if (mem) *mem = r.memory;
    js_session_free(s);
    js_result_free(&r);
    return ok;
  };
  // Fills the cache outside the timing and stops early if the page does not work.
  if (warm && !once(nullptr)) {
    st.SkipWithError("the page failed");
    return;
  }
  uint64_t mem = 0;
  for (auto _ : st) {
    if (!once(&mem)) {
      st.SkipWithError("the page failed");
      break;
    }
  }
  st.counters["pool_MB"] = double(mem) / (1 << 20);
  if (warm) {
    const std::string cmd = std::string("rm -rf ") + dir;
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir);
  }
}

const bool g_registered = [] {
  std::vector<std::string> names;
  if (DIR* d = opendir((root() + "/" + kDir + "pages").c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // The rfind at 0 is a prefix test. Five characters are cut for ".html", which page() adds
      // back: "jq-a.html" becomes "jq-a".
      if (n.rfind("jq-", 0) == 0 && n.size() > 5) names.push_back(n.substr(0, n.size() - 5));
    }
    closedir(d);
  }
  // readdir promises no order, so sorting keeps the reports comparable.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    // n is captured by value, because names is gone when the benchmark runs.
    benchmark::RegisterBenchmark(("BM_JqueryPage/cold/" + n).c_str(),
                                 [n](benchmark::State& st) { run_page(st, n, false); })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_JqueryPage/warm/" + n).c_str(),
                                 [n](benchmark::State& st) { run_page(st, n, true); })->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
