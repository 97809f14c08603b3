// What the radio player's tests read from a sound device's capture: the WAV file, ffmpeg's decode of the same
// stream reduced as the player reduces it, and the search that aligns the two.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace pvc {

using Pcm = std::vector<int>;  // interleaved stereo samples

struct Wav {
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  Pcm pcm;        // 16-bit: as stored; 8-bit: signed
  std::string data;
};

inline Wav read_wav(const std::string& path) {
  Wav w;
  std::string s;
  if (!kvt::read_file(path, s) || s.size() < 44) return w;
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
    return v;
  };
  w.channels = int(le(22, 2));
  w.rate = le(24, 4);
  w.bits = int(le(34, 2));
  w.data = s.substr(44);
  if (w.bits == 16)
    for (size_t i = 0; i + 1 < w.data.size(); i += 2) w.pcm.push_back(int16_t(le(44 + i, 2)));
  else
    for (char c : w.data) w.pcm.push_back(int(uint8_t(c)) - 128);
  return w;
}

// ffmpeg's decode as stereo; a mono stream's one channel stands in both (ffmpeg's own upmix would scale it).
inline Pcm ffmpeg_pcm(const std::string& in, const std::vector<std::string>& pre = {}) {
  std::string probe;
  kvt::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of", "csv=p=0",
            in},
           &probe);
  const bool mono = atoi(probe.c_str()) == 1;
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-loglevel", "error"};
  a.insert(a.end(), pre.begin(), pre.end());
  a.insert(a.end(), {"-i", in, "-map", "0:a", "-f", "s16le", "-"});
  std::string out;
  kvt::run(a, &out);
  Pcm p;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    const int v = int16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8);
    p.push_back(v);
    if (mono) p.push_back(v);
  }
  return p;
}

// The reference as the player reduces it: groups of d frames averaged, from the given phase; mono as (L+R)/2 in
// both channels; eight bits as the high byte.
inline Pcm reduce(const Pcm& ref, int d, int phase, bool mono, bool eight) {
  Pcm out;
  for (size_t f = size_t(phase); (f + size_t(d)) * 2 <= ref.size(); f += size_t(d)) {
    int l = 0, r = 0;
    for (int k = 0; k < d; k++) {
      l += ref[(f + size_t(k)) * 2];
      r += ref[(f + size_t(k)) * 2 + 1];
    }
    l /= d;
    r /= d;
    if (mono) l = r = (l + r) / 2;
    if (eight) {
      l = int(int16_t(l)) >> 8;
      r = int(int16_t(r)) >> 8;
    }
    out.push_back(l);
    out.push_back(r);
  }
  return out;
}

struct Match {
  long offset = -1;  // reference frame where the capture begins
  int max_err = 1 << 30;
  double snr = 0;
  size_t frames = 0;
  long first_bad = -1;  // capture frame of the first sample off by more than one
};

// Frames of the first play in a capture's log: its writes up to the next unlinked one (a reconnect).
inline size_t first_play_frames(const std::string& log_path) {
  std::string log;
  kvt::read_file(log_path, log);
  size_t frames = 0, writes = 0;
  for (size_t p = 0; (p = log.find("write ", p)) != std::string::npos; p++) {
    const size_t eol = log.find('\n', p);
    const std::string line = log.substr(p, eol - p);
    if (writes++ && line.find("linked=0") != std::string::npos) break;
    const bool stereo = line.find("S16S") != std::string::npos;
    const size_t b = line.find("bytes=");
    frames += size_t(atol(line.c_str() + b + 6)) / (stereo ? 4 : 2);
  }
  return frames;
}

// The same for Paula: the left channel's writes up to the second CMD_STOP.
inline size_t paula_first_play(const std::string& log_path) {
  std::string log;
  kvt::read_file(log_path, log);
  size_t frames = 0;
  int stops = 0;
  for (size_t p = 0; p < log.size();) {
    const size_t eol = log.find('\n', p);
    const std::string line = log.substr(p, eol - p);
    p = eol == std::string::npos ? log.size() : eol + 1;
    if (line.rfind("stop ", 0) == 0 && ++stops == 2) break;
    if (line.rfind("write ch=0 ", 0) == 0 || line.rfind("write ch=3 ", 0) == 0)
      frames += size_t(atol(line.c_str() + line.find("bytes=") + 6));
  }
  return frames;
}

// Finds where a stretch of the capture lies in the reference, then compares the overlap within the first upto
// frames of the capture.
inline Match align(Pcm cap, const Pcm& ref, size_t upto = SIZE_MAX, size_t from = 0) {
  if (cap.size() > upto * 2) cap.resize(upto * 2);
  Match m;
  const size_t probe_at = 8192, probe = 256;
  if (cap.size() < (probe_at + probe) * 2) return m;
  long best = -1;
  long best_err = -1;
  for (size_t o = 0; (o + probe) * 2 <= ref.size(); o++) {
    long e = 0;
    for (size_t i = 0; i < probe * 2 && (best_err < 0 || e < best_err); i++)
      e += std::labs(long(cap[probe_at * 2 + i]) - ref[o * 2 + i]);
    if (best_err < 0 || e < best_err) best_err = e, best = long(o);
  }
  const long off = best - long(probe_at);
  if (off < 0 && -off > long(cap.size() / 2)) return m;
  m.offset = off;
  double se = 0, sr = 0;
  int worst = 0;
  size_t n = 0;
  for (size_t f = from; f * 2 + 1 < cap.size(); f++) {
    const long rf = off + long(f);
    if (rf < 0) continue;
    if (size_t(rf) * 2 + 1 >= ref.size()) break;
    for (int c = 0; c < 2; c++) {
      const double e = cap[f * 2 + size_t(c)] - ref[size_t(rf) * 2 + size_t(c)];
      se += e * e;
      sr += double(ref[size_t(rf) * 2 + size_t(c)]) * ref[size_t(rf) * 2 + size_t(c)];
      worst = std::max(worst, int(std::fabs(e)));
      if (std::fabs(e) > 1 && m.first_bad < 0) m.first_bad = long(f);
    }
    n++;
  }
  m.max_err = worst;
  m.snr = se > 0 ? 10 * std::log10(sr / se) : 200;
  m.frames = n;
  return m;
}

inline Match best_phase(const Pcm& cap, const Pcm& ref, int d, bool mono, bool eight, size_t upto) {
  Match best;
  for (int ph = 0; ph < d; ph++) {
    Match m = align(cap, reduce(ref, d, ph, mono, eight), upto);
    if (m.offset >= 0 || m.frames) {
      if (m.max_err < best.max_err) best = m;
    }
  }
  return best;
}

// For a live stream played in real time, where a rebuffer leaves silence in the capture: each stretch between
// silences of at least 64 frames is aligned and compared by itself (stretches under a second are left out). The
// worst of them, and the frames compared in all.
inline Match align_stretches(const Pcm& cap, const Pcm& ref, size_t from) {
  Match worst;
  worst.max_err = 0;
  worst.snr = 200;
  const size_t n = cap.size() / 2;
  size_t start = from;
  while (start < n) {
    size_t end = start, zeros = 0;
    while (end < n && zeros < 64) {
      zeros = cap[end * 2] == 0 && cap[end * 2 + 1] == 0 ? zeros + 1 : 0;
      end++;
    }
    const size_t stop = zeros >= 64 ? end - zeros : end;
    if (stop > start + 44100) {
      Pcm part(cap.begin() + long(start * 2), cap.begin() + long(stop * 2));
      Match m = align(part, ref);
      worst.max_err = std::max(worst.max_err, m.max_err);
      worst.snr = std::min(worst.snr, m.snr);
      worst.frames += m.frames;
      if (m.offset < 0 && !m.frames) worst.max_err = 1 << 30;
    }
    while (end < n && cap[end * 2] == 0 && cap[end * 2 + 1] == 0) end++;
    start = end;
  }
  return worst;
}

}  // namespace pvc
