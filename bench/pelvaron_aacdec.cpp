// The radio player's ADTS decoder on 120 s of 44.1 kHz stereo at 128 kbit/s (ffmpeg's encoder), against faad and
// ffmpeg's decoder (one thread, no SIMD) run as programs on the same file. Times are processor time: our
// decoder's thread, the children's user time; the Round benchmark runs the three in turn and reports ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_audio.h"
#include "pelvaron/aacdec.h"

namespace {

using kvbench::child_seconds;
using kvbench::faad_cmd;
using kvbench::ffmpeg_cmd;
using kvbench::music_aac;
using kvbench::read_all;
using kvbench::thread_seconds;

double own_once(const std::vector<uint8_t>& s) {
  static int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  double t0 = thread_seconds();
  AdtsDecoder* d = aac_open();
  size_t p = 0;
  long total = 0;
  while (p < s.size()) {
    int at = aac_sync(s.data() + p, (int)(s.size() - p));
    if (at < 0) break;
    p += (size_t)at;
    int n, ch, rate;
    int used = aac_decode(d, s.data() + p, (int)(s.size() - p), pcm, &n, &ch, &rate);
    if (used == 0) break;
    p += used < 0 ? 1 : (size_t)used;
    total += n;
  }
  aac_close(d);
  benchmark::DoNotOptimize(total);
  return thread_seconds() - t0;
}

void BM_Own(benchmark::State& st) {
  std::vector<uint8_t> s = read_all(music_aac());
  if (s.empty()) return st.SkipWithError("ffmpeg failed");
  for (auto _ : st) st.SetIterationTime(own_once(s));
}

void BM_Faad(benchmark::State& st) {
  for (auto _ : st) {
    double t = child_seconds(faad_cmd());
    if (t < 0) return st.SkipWithError("faad failed");
    st.SetIterationTime(t);
  }
}

void BM_Ffmpeg(benchmark::State& st) {
  for (auto _ : st) {
    double t = child_seconds(ffmpeg_cmd());
    if (t < 0) return st.SkipWithError("ffmpeg failed");
    st.SetIterationTime(t);
  }
}

// The three in turn, so that all see the same machine load; speed = faad's time / ours (goal: at least 0.5).
void BM_Round(benchmark::State& st) {
  std::vector<uint8_t> s = read_all(music_aac());
  if (s.empty()) return st.SkipWithError("ffmpeg failed");
  double own = 0, faad = 0, ff = 0;
  for (auto _ : st) {
    double a = own_once(s), b = child_seconds(faad_cmd()), c = child_seconds(ffmpeg_cmd());
    if (b < 0 || c < 0) return st.SkipWithError("faad or ffmpeg failed");
    own += a;
    faad += b;
    ff += c;
    st.SetIterationTime(a);
  }
  st.counters["own_s"] = own / st.iterations();
  st.counters["faad_s"] = faad / st.iterations();
  st.counters["ffmpeg_s"] = ff / st.iterations();
  st.counters["speed_vs_faad"] = faad / own;
  st.counters["speed_vs_ffmpeg"] = ff / own;
}

BENCHMARK(BM_Own)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Faad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Round)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
