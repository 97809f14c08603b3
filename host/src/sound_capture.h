// The sound devices' capture: a stereo WAV file of what played, laid out on one timeline of sample frames so that
// channels and requests playing at the same time mix, and written out as their play time ends; beside it a text
// log of the requests ("PATH.log"). Not thread-safe: the device holds its own lock around every call.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace kvsound {

class Capture {
 public:
  // Starts a new file when path differs from the one open (an empty path: no file); sdl plays the frames as
  // they are written out instead.
  void use(const std::string& path, int bits, bool sdl = false);
  // The sink an environment variable names: "wav:PATH" a file, "none" nothing, else SDL.
  void use_env(const char* var, int bits);
  bool on() const { return !path_.empty() || sdl_; }
  bool file() const { return !path_.empty(); }
  // The frame position of a time (Amiga microseconds); the first call fixes the rate and time zero.
  int64_t pos_at(int64_t us, uint32_t rate);
  uint32_t rate() const { return rate_; }
  int64_t us_at(int64_t pos) const;
  // Adds (sign 1) or takes away (sign -1) n samples of one side (0 left, 1 right) from frame pos on, each
  // stride apart in s. What was written out already stays.
  void lay(int side, int64_t pos, const int16_t* s, int64_t n, int stride, int sign);
  // Writes every frame before pos.
  void flush_to(int64_t pos);
  void log(const char* line);
  void logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void close();

 private:
  void header();
  void play(const unsigned char* frames, size_t bytes);
  std::string path_;
  bool sdl_ = false;
  uint32_t sdl_dev_ = 0;
  int bits_ = 16;
  FILE* wav_ = nullptr;
  FILE* log_ = nullptr;
  uint32_t rate_ = 0;
  int64_t t0_us_ = 0;
  int64_t written_ = 0;  // frames in the file
  std::deque<int32_t> side_[2];  // frames from written_ on
};

}  // namespace kvsound
