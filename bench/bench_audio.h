// The sound decoder benchmarks' shared parts: 120 s of 44.1 kHz stereo music at 128 kbit/s made once by ffmpeg's
// encoder, the reference decoders' command lines, and processor-time clocks for our thread and for child programs.
#pragma once
#include <sys/resource.h>

#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_proc.h"

namespace kvbench {

inline const std::string& music_aac() {
  static std::string path = [] {
    std::string p = tmp_dir() + "/music.aac";
    int rc = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "aevalsrc=exprs='0.2*sin(2*PI*220*t)*sin(2*PI*0.5*t)+0.1*sin(2*PI*1320*t)+"
                  "if(lt(mod(t,0.5),0.004),0.3,0)|0.2*sin(2*PI*330*t)+0.1*sin(2*PI*2750*t)':s=44100:d=120",
                  "-f", "lavfi", "-i", "anoisesrc=d=120:a=0.05:c=pink:r=44100:seed=11", "-filter_complex",
                  "[0][1]amix=inputs=2:normalize=0", "-c:a", "aac", "-b:a", "128k", p});
    return rc == 0 ? p : std::string();
  }();
  return path;
}

inline double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

inline double children_user() {
  rusage r;
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec * 1e-6;
}

// User time of one run of a reference decoder, -1 when it failed.
inline double child_seconds(const std::vector<std::string>& argv) {
  double t0 = children_user();
  if (run(argv) != 0) return -1;
  return children_user() - t0;
}

inline std::vector<std::string> faad_cmd() {
  return {"faad", "-q", "-f", "2", "-b", "1", "-o", "/dev/null", music_aac()};
}
inline std::vector<std::string> ffmpeg_cmd() {
  return {"ffmpeg", "-v", "error", "-threads", "1", "-cpuflags", "0", "-i", music_aac(), "-f", "null", "-"};
}

}  // namespace kvbench
