// The library suite's pages (tests/fixtures/addon/suite), each a whole session: start, the page's scripts, its
// timers and the scripted click, then the session freed. Cold starts on an empty bytecode folder (every large
// script compiled and its file written); warm on the folder a first run filled. Warm must never be slower.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "addon/suite_run.h"
#include "host/src/dos_internal.h"

namespace {

const bool g_mem = [] { return setenv("KVHOST_MEM", "2g", 0) == 0; }();

void run_page(benchmark::State& st, const char* name, bool warm) {
  kvt::root();
  const std::string dir = kvt::tmpdir(std::string("bc_") + name + (warm ? "_warm" : "_cold"));
  char adir[4096];
  if (!kvh_dos_amiga_name(dir.c_str(), adir, sizeof adir)) {
    st.SkipWithError("no bytecode folder");
    return;
  }
  if (warm) {
    kvt::SuiteRun first;
    first.run(name, adir);
  }
  for (auto _ : st) {
    if (!warm) {
      st.PauseTiming();
      kvt::run({"/usr/bin/find", dir, "-name", "*.qbc", "-delete"});
      st.ResumeTiming();
    }
    kvt::SuiteRun p;
    if (!p.run(name, adir)) {
      st.SkipWithError("no session");
      break;
    }
  }
}

const char* const kPages[] = {"alpine", "chart", "d3", "htmx", "jquery", "lit", "preact", "react", "vue"};

const bool g_registered = [] {
  for (const char* name : kPages) {
    benchmark::RegisterBenchmark((std::string("BM_Suite/") + name + "/cold").c_str(),
                                 [name](benchmark::State& st) { run_page(st, name, false); })
        ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string("BM_Suite/") + name + "/warm").c_str(),
                                 [name](benchmark::State& st) { run_page(st, name, true); })
        ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace
