// H.264 decoding against ffmpeg on the same files (libx264 Baseline, and High with CABAC, 3 B-frames and the
// 8x8 transform; testsrc2, 30 fps, 20 s, 800 kbit/s at 640x360 and 2.5 Mbit/s at 1280x720, made on first use):
// each iteration decodes the clip here and then with ffmpeg -threads 1 (scalar with -cpuflags 0, and with its
// SIMD), alternating; counters give the user-time medians and the speed ratios (ffmpeg time / ours).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "video/h264.h"
#include "video/mp4.h"

namespace {

using kvbench::read_all;
using kvbench::tmp_dir;

std::string clip(int w, int h, bool high) {
  std::string out = tmp_dir() + (high ? "/high" : "/base") + std::to_string(w) + ".mp4";
  if (access(out.c_str(), R_OK) == 0) return out;
  char cmd[512];
  snprintf(cmd, sizeof cmd,
           "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=30 -t 20 -c:v libx264 "
           "%s -b:v %s '%s'",
           w, h, high ? "-profile:v high -x264-params bframes=3:8x8dct=1" : "-profile:v baseline",
           w > 640 ? "2500k" : "800k", out.c_str());
  if (system(cmd) != 0) return "";
  return out;
}

double user_seconds() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return (double)r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6;
}

// Decodes every sample; returns the number of pictures.
int decode_all(const std::vector<uint8_t>& f) {
  Mp4Track t[2];
  if (!mp4_parse(f.data(), (int64_t)f.size(), t) || !t[0].present) return 0;
  H264Decoder* d = h264_open(t[0].config, (int)t[0].config_len);
  int n = 0;
  H264Frame fr;
  for (int64_t i = 0; d && i < t[0].count; i++) {
    h264_decode(d, f.data() + t[0].samples[i].offset, (int)t[0].samples[i].size);
    while (h264_frame(d, &fr)) n++;
  }
  h264_flush(d);
  while (d && h264_frame(d, &fr)) n++;
  h264_close(d);
  mp4_free(t);
  return n;
}

// User time ffmpeg reports for decoding the file (its -benchmark line).
double ffmpeg_seconds(const std::string& file, bool scalar) {
  std::string cmd = "ffmpeg -nostdin -hide_banner -threads 1 " + std::string(scalar ? "-cpuflags 0 " : "") +
                    "-benchmark -i '" + file + "' -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  double u = 0;
  while (fgets(line, sizeof line, p)) {
    const char* at = strstr(line, "utime=");
    if (at) u = atof(at + 6);
  }
  pclose(p);
  return u;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_vs_ffmpeg(benchmark::State& st) {
  int w = (int)st.range(0), h = (int)st.range(1);
  std::string file = clip(w, h, st.range(2) != 0);
  if (file.empty()) {
    st.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  std::vector<uint8_t> data = read_all(file);
  std::vector<double> own, scalar, simd;
  int pictures = 0;
  for (auto _ : st) {
    double t0 = user_seconds();
    pictures = decode_all(data);
    own.push_back(user_seconds() - t0);
    scalar.push_back(ffmpeg_seconds(file, true));
    simd.push_back(ffmpeg_seconds(file, false));
  }
  double o = median(own), s = median(scalar), m = median(simd);
  st.counters["pictures"] = pictures;
  st.counters["own_s"] = o;
  st.counters["ffmpeg_scalar_s"] = s;
  st.counters["ffmpeg_simd_s"] = m;
  st.counters["ratio_scalar"] = o > 0 ? s / o : 0;
  st.counters["ratio_simd"] = o > 0 ? m / o : 0;
}

// Arguments: width, height, 0 Baseline or 1 High.
BENCHMARK(BM_vs_ffmpeg)
    ->Args({640, 360, 0})
    ->Args({1280, 720, 0})
    ->Args({640, 360, 1})
    ->Args({1280, 720, 1})
    ->Iterations(5)
    ->Unit(benchmark::kSecond);

}  // namespace
