// The video player on 1- and 10-minute 640x360 films (25 fps, 300 or 800 kbit/s, AAC sound, moov first) from a
// loopback nginx, played to the end on the host's virtual clock with sound at 22050 Hz (and once without), every
// step as the main loop runs it; processor time is the playing thread's.
// Counters: the heap in use at its highest while playing over that before opening, the sample-table bytes of the
// film (40 a sample), and the processor time of the whole playing against decoding the same pictures (and, with
// sound, the same sound) alone: the ratio of the least times and the median ratio of the rounds.
// KVBENCH_ROUNDS=1 prints each round's two times on stderr.
// Goals: the 10-minute heap exceeds the 1-minute one only by the tables (beyond_tables near 0), and conversion
// plus sound add at most 25% (play_over_decode at most 1.25).
#include <benchmark/benchmark.h>
#include <ctime>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_BENCH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_BENCH_ASAN 1
#endif
#ifdef KV_BENCH_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include "base/lang.h"
#include "bench/bench_files.h"
#include "bench/bench_proc.h"
#include "video/aac.h"
#include "video/h264.h"
#include "video/mp4.h"
#include "video/video.h"
#include "video/vplay.h"

struct pollfd;
extern "C" unsigned long kvh_wait_fds(unsigned long sigmask, struct pollfd* fds, int nfds, int64_t timeout_us,
                                      int* nready);

namespace {

using kvbench::tmp_dir;

size_t heap_now() {
#ifdef KV_BENCH_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Processor time of the calling thread: the player's own work, without the stand-in devices' threads.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string www;
  ~Server() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

Server& server() {
  static Server s;
  if (s.pid > 0) return s;
  const std::string d = tmp_dir() + "/";
  setenv("KVHOST_ROOT", (d + "root").c_str(), 1);
  setenv("KVHOST_CLOCK", "virtual", 1);
  setenv("KVHOST_AUDIO", "none", 1);
  lang_set("pl");
  s.www = d + "www";
  kvbench::run({"mkdir", "-p", s.www, d + "nginx"});
  s.port = kvbench::free_port();
  kvbench::write_file(d + "nginx/nginx.conf",
                      "daemon off; master_process off; worker_processes 1; pid " + d + "nginx/nginx.pid;\n"
                      "error_log " + d + "nginx/error.log;\nevents { worker_connections 64; }\n"
                      "http { access_log off; client_body_temp_path " + d + "nginx/b; proxy_temp_path " + d +
                          "nginx/p; fastcgi_temp_path " + d + "nginx/f; uwsgi_temp_path " + d +
                          "nginx/u; scgi_temp_path " + d + "nginx/s; types { video/mp4 mp4; }\n"
                          "server { listen 127.0.0.1:" + std::to_string(s.port) + "; root " + s.www + "; } }\n");
  s.pid = kvbench::spawn({"/usr/sbin/nginx", "-p", d + "nginx", "-c", d + "nginx/nginx.conf"});
  for (int i = 0; i < 500 && !kvbench::listening(s.port); i++) usleep(10000);
  return s;
}

std::string film(int minutes, int kbits) {
  const std::string name = "film" + std::to_string(minutes) + "_" + std::to_string(kbits) + ".mp4";
  const std::string out = server().www + "/" + name;
  if (access(out.c_str(), R_OK) == 0) return name;
  const std::string secs = std::to_string(minutes * 60);
  if (kvbench::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=640x360:rate=25:duration=" + secs, "-f", "lavfi", "-i",
                    "aevalsrc=0.4*sin(2*PI*440*t)+0.3*sin(2*PI*(300+50*sin(t))*t):s=44100:d=" + secs, "-c:v",
                    "libx264", "-profile:v", "main", "-preset", "veryfast", "-b:v", std::to_string(kbits) + "k",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", out}) != 0)
    return "";
  return name;
}

struct Decoded {
  double video_s = 0, sound_s = 0;
};

// Decodes every picture of the film's video track and, with sound, every access unit of its sound track, with
// nothing else: processor seconds of each.
Decoded decode_only(const std::string& path, bool sound) {
  Decoded r;
  const std::vector<uint8_t> f = kvbench::read_all(path);
  Mp4Track t[2];
  if (!mp4_parse(f.data(), int64_t(f.size()), t) || !t[0].present) return r;
  double t0 = cpu_seconds();
  H264Decoder* d = h264_open(t[0].config, int(t[0].config_len));
  H264Frame fr;
  for (int64_t i = 0; d && i < t[0].count; i++) {
    h264_decode(d, f.data() + t[0].samples[i].offset, int(t[0].samples[i].size));
    while (h264_frame(d, &fr)) {
    }
  }
  if (d) h264_flush(d);
  while (d && h264_frame(d, &fr)) {
  }
  h264_close(d);
  r.video_s = cpu_seconds() - t0;
  if (sound && t[1].present) {
    t0 = cpu_seconds();
    AacDecoder* a = aac_open(t[1].config, int(t[1].config_len));
    int16_t pcm[1024];
    for (int64_t i = 0; a && i < t[1].count; i++)
      aac_decode(a, f.data() + t[1].samples[i].offset, int(t[1].samples[i].size), pcm);
    aac_close(a);
    r.sound_s = cpu_seconds() - t0;
  }
  mp4_free(t);
  return r;
}

std::map<int, std::pair<double, double>> g_heap;  // minutes: heap over the start, table bytes

void BM_play(benchmark::State& st) {
  const int minutes = int(st.range(0));
  const int rate = st.range(1) ? 22050 : 0;
  const std::string name = film(minutes, int(st.range(2)));
  if (name.empty() || server().pid < 0) {
    st.SkipWithError("ffmpeg or nginx missing");
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server().port) + "/" + name;
  // Decoding alone and playing alternate, round by round (the machine is shared): the least time of each, their
  // ratio, and the median of the rounds' ratios.
  double play_s = 1e9, dec_s = 1e9, video_s = 1e9, sound_s = 1e9, heap_over = 0, tables = 0;
  std::vector<double> ratios;
  int shown = 0;
  for (auto _ : st) {
    const size_t base = heap_now();
    size_t peak = base;
    char err[128];
    const double t0 = cpu_seconds();
    VideoPlayer* p = vp_open(url.c_str(), "T:benchvideo.mp4", "", 640, 360, 0, rate, err, sizeof err);
    if (!p) {
      st.SkipWithError(err);
      return;
    }
    int64_t steps = 0;
    while (!p->ended) {
      vp_step(p);
      if (++steps % 64 == 0) {
        const size_t h = heap_now();
        if (h > peak) peak = h;
      }
      const int ms = vp_next_ms(p);
      if (ms > 0) kvh_wait_fds(0, nullptr, 0, int64_t(ms) * 1000, nullptr);
    }
    const size_t h = heap_now();
    if (h > peak) peak = h;
    shown = p->shown;
    tables = double((p->tracks[0].count + p->tracks[1].count) * int64_t(sizeof(Mp4Sample)));
    vp_close(p);
    const double played = cpu_seconds() - t0;
    heap_over = double(peak - base);
    const Decoded d = decode_only(server().www + "/" + name, rate != 0);
    play_s = std::min(play_s, played);
    dec_s = std::min(dec_s, d.video_s + d.sound_s);
    video_s = std::min(video_s, d.video_s);
    sound_s = std::min(sound_s, d.sound_s);
    if (d.video_s + d.sound_s > 0) ratios.push_back(played / (d.video_s + d.sound_s));
    if (getenv("KVBENCH_ROUNDS")) fprintf(stderr, "round: play %.3f decode %.3f\n", played, d.video_s + d.sound_s);
  }
  std::sort(ratios.begin(), ratios.end());
  if (rate) g_heap[minutes] = {heap_over, tables};
  st.counters["pictures"] = shown;
  st.counters["play_s"] = play_s;
  st.counters["decode_s"] = dec_s;  // pictures and sound
  st.counters["decode_video_s"] = video_s;
  st.counters["decode_sound_s"] = sound_s;
  st.counters["play_over_decode"] = dec_s > 0 ? play_s / dec_s : 0;
  st.counters["play_over_decode_median"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  st.counters["heap_over_start"] = heap_over;
  st.counters["table_bytes"] = tables;
  if (rate && g_heap.count(1) && minutes != 1) {
    const auto& one = g_heap[1];
    st.counters["beyond_tables"] = (heap_over - one.first) - (tables - one.second);
  }
}

// Arguments: minutes, sound on, video kbit/s.
BENCHMARK(BM_play)->Args({1, 1, 300})->Iterations(9)->Unit(benchmark::kSecond);
BENCHMARK(BM_play)->Args({10, 1, 300})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_play)->Args({1, 0, 300})->Iterations(9)->Unit(benchmark::kSecond);
BENCHMARK(BM_play)->Args({1, 1, 800})->Iterations(9)->Unit(benchmark::kSecond);

}  // namespace
