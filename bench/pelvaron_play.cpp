// The radio player's decode-and-output loop (play_dec) on an hour of 128 kbit/s MP3 and of AAC at 44.1 kHz
// stereo, held whole in the ring, playing through ahi.device on the host's virtual clock (so the hour passes in
// jumps), against ffmpeg decoding the same file with one thread and no SIMD. Times are processor seconds: the
// whole process for ours (the devices' threads included), the child's user and system time for ffmpeg. Each
// benchmark reports ratio = ours / ffmpeg's (goal: at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <proto/exec.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "host/src/internal.h"
#include "pelvaron/pelvaron.h"

extern char** environ;

namespace {

using kvbench::read_all;
using kvbench::tmp_dir;

int run(const std::vector<std::string>& argv) {
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// An hour of music-like sound: tones, clicks and a little pink noise.
std::string encode(const char* codec, const char* ext) {
  const std::string p = tmp_dir() + "/hour." + ext;
  const int rc = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "aevalsrc=exprs='0.2*sin(2*PI*220*t)*sin(2*PI*0.5*t)+0.1*sin(2*PI*1320*t)+"
                      "if(lt(mod(t,0.5),0.004),0.3,0)|0.2*sin(2*PI*330*t)+0.1*sin(2*PI*2750*t)':s=44100:d=3600",
                      "-f", "lavfi", "-i", "anoisesrc=d=3600:a=0.05:c=pink:r=44100:seed=11", "-filter_complex",
                      "[0][1]amix=inputs=2:normalize=0", "-c:a", codec, "-b:a", "128k", p});
  return rc == 0 ? p : std::string();
}

double process_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double children_seconds() {
  rusage r;
  getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

void host_setup() {
  static const int once = [] {
    setenv("KVHOST_ROOT", tmp_dir().c_str(), 1);
    setenv("KVHOST_AHI", "none", 1);
    setenv("KVHOST_MEM", "1g", 1);
    kvh_clock_set_virtual(1);
    return 0;
  }();
  (void)once;
}

// Plays the whole stream through play_dec; the processor seconds and the seconds of sound played.
double own_once(const std::vector<uint8_t>& s, bool mp3, uint64_t* played) {
  host_setup();
  uint8_t* buf = static_cast<uint8_t*>(AllocVec(ULONG(s.size()), MEMF_ANY));
  if (!buf) return -1;
  memcpy(buf, s.data(), s.size());
  ring = buf;
  ring_cap = ring_used = int64_t(s.size());
  ring_r = ring_w = 0;
  prebuf = 0;
  net_eof = 1;
  g_hls = 0;
  g_aac = !mp3;
  g_stop = 0;
  g_paula_only = 0;
  g_opts = RadioOpts{0, 1, 0, 2, 4, 80};
  memset(&st, 0, sizeof st);
  const double t0 = process_seconds();
  double t = -1;
  if (out_open()) {
    play_dec(mp3);
    t = process_seconds() - t0;
  }
  static uint64_t earlier;  // the frame count runs on across play_dec calls: only play() restarts it
  *played = st.played_s - earlier;
  earlier = st.played_s;
  play_free();
  FreeVec(buf);
  ring = nullptr;
  ring_cap = ring_used = 0;
  return t;
}

double ffmpeg_once(const std::string& path) {
  const double t0 = children_seconds();
  if (run({"ffmpeg", "-v", "error", "-threads", "1", "-cpuflags", "0", "-i", path, "-f", "null", "-"}) != 0)
    return -1;
  return children_seconds() - t0;
}

void bench(benchmark::State& state, const char* codec, const char* ext, bool mp3) {
  const std::string path = encode(codec, ext);
  const std::vector<uint8_t> s = read_all(path);
  if (s.empty()) return state.SkipWithError("ffmpeg could not encode");
  double ours = 0, theirs = 0;
  uint64_t played = 0;
  for (auto _ : state) {
    const double a = own_once(s, mp3, &played);
    const double b = ffmpeg_once(path);
    if (a < 0 || b < 0) return state.SkipWithError("a run failed");
    ours += a;
    theirs += b;
    state.SetIterationTime(a);
  }
  state.counters["played_s"] = double(played);
  state.counters["ffmpeg_s"] = theirs / double(state.iterations());
  state.counters["ratio"] = ours / theirs;
}

void BM_Mp3Hour(benchmark::State& s) { bench(s, "libmp3lame", "mp3", true); }
void BM_AacHour(benchmark::State& s) { bench(s, "aac", "aac", false); }

BENCHMARK(BM_Mp3Hour)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AacHour)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
