// The main loop's video step when there is nothing to paint: the current tab has no player. Goal: under 0.1 ms
// per call, since the loop runs it every turn.
#include <benchmark/benchmark.h>

#include <memory>

#include "browser/browser.h"

namespace {

void BM_VideoStepNothingToPaint(benchmark::State& state) {
  auto br = std::make_unique<Browser>();
  auto tabs = std::make_unique<Tab[]>(BR_TABS);
  for (int i = 0; i < BR_TABS; i++) br->tabs[i] = &tabs[size_t(i)];
  br->tab_count = BR_TABS;
  br->current = int32_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(br_video_step(br.get()));
  state.counters["goal_ms"] = 0.1;
}
BENCHMARK(BM_VideoStepNothingToPaint)->Arg(-1)->Arg(3);

}  // namespace
