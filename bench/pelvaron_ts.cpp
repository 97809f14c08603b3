// The radio player's stream stages on a 100 MB stream, fed in the pump's 8 KiB reads: MPEG-TS audio extraction
// (ts_feed) and ICY metadata stripping (icy_feed), each against ffmpeg copying the audio out of the same
// transport stream (ffmpeg -i x.ts -map 0:a -c copy -f null) in the same run. "vs_ffmpeg" is our rate over
// ffmpeg's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "features/radio.h"
#include "pelvaron/hls.h"

namespace {

using kvbench::read_all;
using kvbench::tmp_dir;

constexpr size_t kTarget = 100u << 20;
constexpr size_t kRead = 8192;

const std::string& ts_path() {
  static const std::string path = [] {
    // About 10 MB of 320 kbit/s AAC in a transport stream, repeated to 100 MB.
    const std::string part = tmp_dir() + "/part.ts", whole = tmp_dir() + "/x.ts";
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i anoisesrc=d=260:c=pink:r=48000:seed=5 "
                            "-ac 2 -c:a aac -b:a 320k -f mpegts " + part;
    if (system(cmd.c_str()) != 0) return std::string();
    const std::vector<uint8_t> p = read_all(part);
    FILE* f = fopen(whole.c_str(), "wb");
    if (!f || p.empty()) return std::string();
    for (size_t n = 0; n < kTarget; n += p.size()) fwrite(p.data(), 1, p.size(), f);
    fclose(f);
    return whole;
  }();
  return path;
}

const std::vector<uint8_t>& ts() {
  static const std::vector<uint8_t> v = read_all(ts_path());
  return v;
}

// The same bytes as an ICY stream: a metadata block every 16000 bytes, a title in every fourth.
const std::vector<uint8_t>& icy_stream() {
  static const std::vector<uint8_t> v = [] {
    std::vector<uint8_t> out;
    const std::vector<uint8_t>& a = ts();
    out.reserve(a.size() + a.size() / 16000 * 40);
    for (size_t i = 0, k = 0; i < a.size(); i += 16000, k++) {
      const size_t n = a.size() - i < 16000 ? a.size() - i : 16000;
      out.insert(out.end(), a.begin() + long(i), a.begin() + long(i + n));
      if (n < 16000) break;
      if (k % 4) {
        out.push_back(0);
      } else {
        char meta[48] = {};
        snprintf(meta, sizeof meta, "StreamTitle='Title %zu';", k);
        out.push_back(3);
        out.insert(out.end(), meta, meta + 48);
      }
    }
    return out;
  }();
  return v;
}

// Seconds ffmpeg takes to copy the audio out of the file, the best of three runs.
double ffmpeg_seconds() {
  static const double s = [] {
    double best = 1e9;
    const std::string cmd = "ffmpeg -nostdin -loglevel error -i " + ts_path() + " -map 0:a -c copy -f null -";
    for (int i = 0; i < 3; i++) {
      const auto t0 = std::chrono::steady_clock::now();
      if (system(cmd.c_str()) != 0) return 0.0;
      const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (d < best) best = d;
    }
    return best;
  }();
  return s;
}

void report(benchmark::State& state, size_t bytes, double seconds) {
  state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
  const double ff = ffmpeg_seconds();
  if (ff > 0 && seconds > 0) state.counters["vs_ffmpeg"] = ff / (seconds / double(state.iterations()));
}

void BM_ts_feed(benchmark::State& state) {
  const std::vector<uint8_t>& in = ts();
  if (in.empty()) {
    state.SkipWithError("no transport stream (ffmpeg)");
    return;
  }
  std::vector<uint8_t> out(kRead + TS_PACKET);
  double seconds = 0;
  size_t audio = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TsDemux d;
    ts_init(&d);
    audio = 0;
    for (size_t i = 0; i < in.size(); i += kRead)
      audio += ts_feed(&d, in.data() + i, in.size() - i < kRead ? in.size() - i : kRead, out.data());
    benchmark::DoNotOptimize(audio);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["audio_MB"] = double(audio) / 1e6;
  report(state, in.size(), seconds);
}
BENCHMARK(BM_ts_feed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_icy_feed(benchmark::State& state) {
  const std::vector<uint8_t>& in = icy_stream();
  if (in.empty()) {
    state.SkipWithError("no stream (ffmpeg)");
    return;
  }
  std::vector<uint8_t> out(kRead);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    IcyState st;
    icy_init(&st, 16000);
    size_t audio = 0;
    for (size_t i = 0; i < in.size(); i += kRead)
      audio += icy_feed(&st, in.data() + i, in.size() - i < kRead ? in.size() - i : kRead, out.data());
    benchmark::DoNotOptimize(audio);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, in.size(), seconds);
}
BENCHMARK(BM_icy_feed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ffmpeg itself, for the table.
void BM_ffmpeg_copy(benchmark::State& state) {
  const double s = ffmpeg_seconds();
  if (s <= 0) {
    state.SkipWithError("ffmpeg failed");
    return;
  }
  for (auto _ : state) state.SetIterationTime(s);
  state.SetBytesProcessed(int64_t(ts().size()) * int64_t(state.iterations()));
}
BENCHMARK(BM_ffmpeg_copy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
