/*
 * Mixes samples laid at frame positions into two queues, one per side, and drains them in order
 * into a WAV file or an SDL audio device. A caller picks the sink with use() or use_env(), turns
 * times into frames with pos_at(), adds samples with lay() and ends a stretch with flush_to().
 * Both queues start at frame written_, which flush_to() moves forward. pos_at() has to come before
 * the first flush, since the header and the audio device take their rate from it.
 */
#include "sound_capture.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef KVHOST_HAVE_SDL
#include <SDL.h>
#endif

namespace kvsound {

namespace {

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

void Capture::use(const std::string& path, int bits, bool sdl) {
  if (path == path_ && bits == bits_ && sdl == sdl_) return;
  // close() clears path_ and sdl_, so it has to run before the new values are stored.
  close();
  path_ = path;
  bits_ = bits;
  sdl_ = path.empty() && sdl;
}

void Capture::play(const unsigned char* frames, size_t bytes) {
#ifdef KVHOST_HAVE_SDL
  // A failed open clears sdl_, which turns on() false, so later lay() and flush_to() calls return
  // at once.
  if (!sdl_dev_) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      sdl_ = false;
      return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = int(rate_);
    want.format = bits_ == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    sdl_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!sdl_dev_) {
      sdl_ = false;
      return;
    }
    SDL_PauseAudioDevice(sdl_dev_, 0);
  }
  SDL_QueueAudio(sdl_dev_, frames, Uint32(bytes));
#else
  (void)frames;
  (void)bytes;
  sdl_ = false;
#endif
}

void Capture::close() {
#ifdef KVHOST_HAVE_SDL
  if (sdl_dev_) SDL_CloseAudioDevice(sdl_dev_);
#endif
  sdl_dev_ = 0;
  sdl_ = false;
  if (wav_) fclose(wav_);
  if (log_) fclose(log_);
  wav_ = log_ = nullptr;
  path_.clear();
  rate_ = 0;
  written_ = 0;
  side_[0].clear();
  side_[1].clear();
}

int64_t Capture::pos_at(int64_t us, uint32_t rate) {
  if (!rate_) {
    rate_ = rate ? rate : 1;
    t0_us_ = us;
  }
  if (us <= t0_us_) return 0;
  return (us - t0_us_) * int64_t(rate_) / 1000000;
}

// Rounds up so that pos_at() gives the frame back: at rate 44100 frame 1 is 22.7 us, returned as
// 23, while 22 would map to frame 0.
int64_t Capture::us_at(int64_t pos) const {
  return t0_us_ + (pos * 1000000 + int64_t(rate_) - 1) / int64_t(rate_ ? rate_ : 1);
}

void Capture::lay(int side, int64_t pos, const int16_t* s, int64_t n, int stride, int sign) {
  if (!on() || n <= 0) return;
  // With written_ 100, pos 90 and n 30, skip is 10, from is 0 and the last 20 samples are mixed
  // in.
  int64_t skip = written_ - pos;  // already in the file
  if (skip < 0) skip = 0;
  if (skip >= n) return;
  const int64_t from = pos + skip - written_;
  // Both sides grow together, so equal indexes stay the same frame.
  for (auto& d : side_)
    if (int64_t(d.size()) < from + n - skip) d.resize(size_t(from + n - skip), 0);
  std::deque<int32_t>& d = side_[side];
  for (int64_t i = skip; i < n; i++) d[size_t(from + i - skip)] += sign * int32_t(s[i * stride]);
}

void Capture::header() {
  wav_ = fopen(path_.c_str(), "wb");
  if (!wav_) return;
  unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                         1, 0, 2, 0};
  const uint32_t bytes = uint32_t(bits_ / 8);
  put32(h + 24, rate_);
  put32(h + 28, rate_ * 2 * bytes);
  h[32] = static_cast<unsigned char>(2 * bytes);
  h[34] = static_cast<unsigned char>(bits_);
  h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
  fwrite(h, 1, sizeof h, wav_);
}

void Capture::flush_to(int64_t pos) {
  if (!on() || pos <= written_) return;
  if (file() && !wav_) header();
  if (file() && !wav_) return;
  const int64_t n = pos - written_;
  // Frames nobody laid are written as silence.
  for (auto& d : side_)
    if (int64_t(d.size()) < n) d.resize(size_t(n), 0);
  std::vector<unsigned char> out;
  out.reserve(size_t(n) * size_t(bits_ / 4));
  unsigned char buf[4];
  for (int64_t i = 0; i < n; i++) {
    for (int c = 0; c < 2; c++) {
      int32_t v = side_[c].front();
      side_[c].pop_front();
      if (bits_ == 8) {
        // Clipping waits until here because the 32-bit sums must stay exact for lay() to take
        // samples away again.
        v = v > 127 ? 127 : v < -128 ? -128 : v;
        buf[c] = static_cast<unsigned char>(v + 128);
      } else {
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        buf[2 * c] = static_cast<unsigned char>(v & 0xff);
        buf[2 * c + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
      }
    }
    out.insert(out.end(), buf, buf + bits_ / 4);
  }
  written_ = pos;
  if (!file()) {
    play(out.data(), out.size());
    return;
  }
  fwrite(out.data(), 1, out.size(), wav_);
  // The header was written with zero lengths. Patching both after each flush keeps the file
  // playable while capture goes on; the final seek puts the next frames at the end.
  const uint32_t data = uint32_t(written_ * 2 * (bits_ / 8));
  unsigned char w[4];
  put32(w, data + 36);
  fseek(wav_, 4, SEEK_SET);
  fwrite(w, 1, 4, wav_);
  put32(w, data);
  fseek(wav_, 40, SEEK_SET);
  fwrite(w, 1, 4, wav_);
  fseek(wav_, 0, SEEK_END);
  fflush(wav_);
}

void Capture::use_env(const char* var, int bits) {
  const char* e = getenv(var);
  if (e && strncmp(e, "wav:", 4) == 0 && e[4])
    use(e + 4, bits);
  else
    use("", bits, !(e && strcmp(e, "none") == 0));
}

void Capture::logf(const char* fmt, ...) {
  if (!file()) return;
  char line[200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  log(line);
}

void Capture::log(const char* line) {
  if (!file()) return;
  if (!log_) log_ = fopen((path_ + ".log").c_str(), "w");
  if (!log_) return;
  fprintf(log_, "%s\n", line);
  fflush(log_);
}

}  // namespace kvsound
