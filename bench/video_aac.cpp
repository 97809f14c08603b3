// The video player's AAC decoder on the access units of 120 s of 44.1 kHz stereo at 128 kbit/s (ffmpeg's
// encoder), against faad and ffmpeg's decoder (one thread, no SIMD) run as programs on the same stream as ADTS.
// Times are processor time: our decoder's thread, the children's user time; the Round benchmark runs the three
// in turn and reports ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_audio.h"
#include "video/aac.h"

namespace {

using kvbench::child_seconds;
using kvbench::faad_cmd;
using kvbench::ffmpeg_cmd;
using kvbench::music_aac;
using kvbench::read_all;
using kvbench::thread_seconds;

// The access units and the configuration of the ADTS stream.
struct Units {
  uint8_t asc[2];
  std::vector<std::vector<uint8_t>> au;
};

Units units(const std::vector<uint8_t>& s) {
  Units u{};
  size_t p = 0;
  while (p + 7 <= s.size()) {
    const uint8_t* h = s.data() + p;
    size_t len = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    size_t hl = (h[1] & 1) ? 7 : 9;
    if (len < hl || p + len > s.size()) break;
    if (u.au.empty()) {
      int sfi = (h[2] >> 2) & 15, ch = ((h[2] & 1) << 2) | (h[3] >> 6);
      u.asc[0] = (uint8_t)(0x10 | (sfi >> 1));
      u.asc[1] = (uint8_t)(((sfi & 1) << 7) | (ch << 3));
    }
    u.au.emplace_back(h + hl, h + len);
    p += len;
  }
  return u;
}

double own_once(const Units& u) {
  int16_t pcm[1024];
  double t0 = thread_seconds();
  AacDecoder* d = aac_open(u.asc, 2);
  long total = 0;
  for (const auto& a : u.au) total += aac_decode(d, a.data(), (int)a.size(), pcm);
  aac_close(d);
  benchmark::DoNotOptimize(total);
  return thread_seconds() - t0;
}

void BM_Own(benchmark::State& st) {
  Units s = units(read_all(music_aac()));
  if (s.au.empty()) return st.SkipWithError("ffmpeg failed");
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
  Units s = units(read_all(music_aac()));
  if (s.au.empty()) return st.SkipWithError("ffmpeg failed");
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
