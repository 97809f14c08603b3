// Shared by the AAC decoder tests: streams from ffmpeg's encoder, reference samples from ffmpeg and faad, ADTS
// frame surgery and a bit writer for hand-made frames.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/kvtest.h"
#include "video/aactab.h"

namespace aact {

using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

inline const std::string& dir() {
  static std::string d = kvt::tmpdir("aac");
  return d;
}

inline Bytes slurp(const std::string& path) {
  std::string s;
  if (!kvt::read_file(path, s)) return {};
  return Bytes(s.begin(), s.end());
}

inline Pcm to_pcm(const std::string& s) {
  Pcm p(s.size() / 2);
  for (size_t i = 0; i < p.size(); i++) p[i] = (int16_t)((uint8_t)s[2 * i] | ((uint8_t)s[2 * i + 1] << 8));
  return p;
}

// Test signals, 2 s of stereo at 48 kHz, kept below full scale so no peer clips:
//   "clicks"  tones with sharp clicks (short windows, TNS)
//   "bursts"  decaying noise bursts, different in each channel (intensity, M/S, TNS)
//   "noise"   steady white noise (noise substitution)
inline std::string source(const std::string& kind) {
  static std::map<std::string, std::string> made;
  auto it = made.find(kind);
  if (it != made.end()) return it->second;
  std::string out = dir() + "/" + kind + ".wav";
  std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y"};
  if (kind == "clicks") {
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "aevalsrc=exprs='0.03*sin(2*PI*300*t)+if(lt(mod(t,0.25),0.003),0.4*sin(2*PI*3000*t),0)|"
                       "0.15*sin(2*PI*500*t)+if(lt(mod(t,0.3),0.002),0.4,0)':s=48000:d=2",
                       "-f", "lavfi", "-i", "anoisesrc=d=2:a=0.02:c=pink:r=48000", "-filter_complex",
                       "[0][1]amix=inputs=2:normalize=0"});
  } else if (kind == "bursts") {
    a.insert(a.end(), {"-f", "lavfi", "-i", "anoisesrc=d=2:a=0.25:c=white:r=48000:seed=7", "-f", "lavfi", "-i",
                       "anoisesrc=d=2:a=0.25:c=white:r=48000:seed=9", "-f", "lavfi", "-i",
                       "aevalsrc=exprs='exp(-40*mod(t,0.19))|exp(-30*mod(t+0.05,0.23))':s=48000:d=2",
                       "-filter_complex", "[0][1]amerge[n];[n][2]amultiply"});
  } else {
    a.insert(a.end(), {"-f", "lavfi", "-i", "anoisesrc=d=2:a=0.2:c=white:r=48000:seed=3", "-ac", "2"});
  }
  a.insert(a.end(), {"-ac", "2", out});
  if (kvt::run(a) != 0) out.clear();
  made[kind] = out;
  return out;
}

// An ADTS stream of ffmpeg's AAC encoder from a source at the rate and channel count, with extra encoder flags.
inline std::string encode(const std::string& kind, int rate, int ch, const std::vector<std::string>& flags) {
  static std::map<std::string, std::string> made;
  std::string key = kind + std::to_string(rate) + "_" + std::to_string(ch);
  for (auto& f : flags) key += f;
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  std::string src = source(kind);
  std::string out = dir() + "/s" + std::to_string(made.size()) + ".aac";
  std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-i", src, "-ar", std::to_string(rate), "-ac",
                                std::to_string(ch), "-c:a", "aac"};
  a.insert(a.end(), flags.begin(), flags.end());
  a.push_back(out);
  if (src.empty() || kvt::run(a) != 0) out.clear();
  made[key] = out;
  return out;
}

// ffmpeg's decoding as interleaved 16-bit samples, everything from the first frame on (ADTS has no edit list to
// trim the encoder's delay).
inline Pcm ffmpeg_pcm(const std::string& path) {
  std::string out;
  if (kvt::run({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"}, &out) != 0) return {};
  return to_pcm(out);
}

// faad's decoding; faad leaves out the first frame, so its samples start 1024 frames later. faad writes mono
// as two equal channels; ch 1 takes one of them.
inline Pcm faad_pcm(const std::string& path, int ch = 2) {
  std::string out = path + ".faad.raw";
  if (kvt::run({"faad", "-q", "-f", "2", "-b", "1", "-o", out, path}) != 0) return {};
  std::string s;
  kvt::read_file(out, s);
  Pcm p = to_pcm(s);
  if (ch == 1) {
    Pcm m;
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      if (p[i] != p[i + 1]) return p;
      m.push_back(p[i]);
    }
    return m;
  }
  return p;
}

struct Cmp {
  size_t n = 0;
  int max_err = 0;
  double snr = 0;   // dB, signal of the reference against the difference
  double corr = 0;  // normalised correlation
};

// Compares a (from a_off) with ref (from r_off) over their common length; ref may be given as doubles.
inline Cmp compare(const int16_t* a, size_t na, const double* ref, size_t nr) {
  Cmp c;
  c.n = na < nr ? na : nr;
  double se = 0, sr = 0, sa = 0, sx = 0;
  for (size_t i = 0; i < c.n; i++) {
    double e = a[i] - ref[i];
    se += e * e;
    sr += ref[i] * ref[i];
    sa += (double)a[i] * a[i];
    sx += a[i] * ref[i];
    int ae = (int)std::lround(std::fabs(e) - 1e-9);
    if (ae > c.max_err) c.max_err = ae;
  }
  c.snr = se > 0 ? 10 * std::log10(sr / se) : 200;
  c.corr = sa > 0 && sr > 0 ? sx / std::sqrt(sa * sr) : 0;
  return c;
}

inline Cmp compare(const Pcm& a, size_t a_off, const Pcm& ref, size_t r_off) {
  std::vector<double> r;
  for (size_t i = r_off; i < ref.size(); i++) r.push_back(ref[i]);
  return compare(a.data() + (a_off < a.size() ? a_off : a.size()), a_off < a.size() ? a.size() - a_off : 0, r.data(),
                 r.size());
}

// (L + R) / 2 of interleaved stereo (or the samples themselves for mono).
inline std::vector<double> downmix(const Pcm& p, int ch) {
  std::vector<double> m;
  if (ch == 1) {
    for (int16_t v : p) m.push_back(v);
  } else {
    for (size_t i = 0; i + 1 < p.size(); i += 2) m.push_back((p[i] + p[i + 1]) / 2.0);
  }
  return m;
}

// ADTS frames of a stream: offset and length of each.
struct Frame {
  size_t off, len;
};
inline std::vector<Frame> adts_frames(const Bytes& d) {
  std::vector<Frame> f;
  size_t p = 0;
  while (p + 7 <= d.size() && d[p] == 0xFF && (d[p + 1] & 0xF6) == 0xF0) {
    size_t len = ((d[p + 3] & 3) << 11) | (d[p + 4] << 3) | (d[p + 5] >> 5);
    if (len < 7 || p + len > d.size()) break;
    f.push_back({p, len});
    p += len;
  }
  return f;
}

inline int adts_header_len(const uint8_t* h) { return (h[1] & 1) ? 7 : 9 + 2 * (h[6] & 3); }

// Bits written most significant first, as AAC reads them.
struct BitWriter {
  Bytes out;
  int n = 0;  // bits in the last byte
  void put(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      if (n == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= (uint8_t)(0x80 >> n);
      n = (n + 1) & 7;
    }
  }
  void align() { n = 0; }
  size_t bit_len() const { return out.size() * 8 - (n ? 8 - n : 0); }
  // One codeword of a book for the value (a scale-factor index, or a spectral book's index).
  void code(int book, int value) {
    const AacBook& b = aac_books[book];
    for (int i = 0; i < b.count; i++)
      if (b.codes[i].value == value) {
        put(b.codes[i].code, b.codes[i].len);
        return;
      }
  }
};

inline uint32_t get_bits(const uint8_t* d, size_t pos, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++, pos++) v = (v << 1) | ((d[pos >> 3] >> (7 - (pos & 7))) & 1);
  return v;
}

// An ADTS header (no CRC) for a payload.
inline Bytes adts(int profile, int sfi, int ch, const Bytes& payload, int blocks = 1) {
  size_t len = payload.size() + 7;
  Bytes h = {0xFF, 0xF1, (uint8_t)((profile << 6) | (sfi << 2) | (ch >> 2)),
             (uint8_t)(((ch & 3) << 6) | (len >> 11)), (uint8_t)((len >> 3) & 0xFF),
             (uint8_t)(((len & 7) << 5) | 0x1F), (uint8_t)(0xFC | (blocks - 1))};
  h.insert(h.end(), payload.begin(), payload.end());
  return h;
}

// Writes an individual channel stream of long windows whose band 0 holds the quantised values v[0..3] through
// book 11 (escapes as needed) at the given global gain. With info, the channel info is written too; pulse bits
// (when given: start band, offsets, amplitudes) and a TNS filter of the given order follow the scale factors.
struct IcsOpts {
  int gain = 100;
  bool info = true;
  int predictor = 0;
  int gain_control = 0;
  int pulse_start = -1;
  int pulse_off[4] = {0, 0, 0, 0};
  int pulse_amp[4] = {0, 0, 0, 0};
  int tns_order = 0;
  int book = 11;  // 14 or 15 make the band an intensity band (position 0, no spectral data)
};

inline void write_info(BitWriter& w, int max_sfb, int predictor = 0) {
  w.put(0, 1);          // reserved
  w.put(0, 2);          // only long
  w.put(0, 1);          // sine window
  w.put(max_sfb, 6);
  w.put(predictor, 1);
}

inline void write_escape(BitWriter& w, int mag) {
  int n = 0;
  while ((1 << (n + 5)) <= mag) n++;
  for (int i = 0; i < n; i++) w.put(1, 1);
  w.put(0, 1);
  w.put((uint32_t)(mag - (1 << (n + 4))), n + 4);
}

inline void write_ics(BitWriter& w, const int v[4], const IcsOpts& o) {
  w.put(o.gain, 8);
  if (o.info) write_info(w, 1, o.predictor);
  w.put(o.book, 4);  // one section over band 0
  w.put(1, 5);
  w.code(0, 60);  // scale factor (or intensity position) delta 0
  w.put(o.pulse_start >= 0, 1);
  if (o.pulse_start >= 0) {
    w.put(3, 2);  // four pulses
    w.put(o.pulse_start, 6);
    for (int i = 0; i < 4; i++) {
      w.put(o.pulse_off[i], 5);
      w.put(o.pulse_amp[i], 4);
    }
  }
  w.put(o.tns_order > 0, 1);
  if (o.tns_order > 0) {
    w.put(1, 2);  // one filter
    w.put(0, 1);  // 3-bit coefficients
    w.put(1, 6);  // over one band
    w.put(o.tns_order, 5);
    w.put(0, 1);  // upward
    w.put(0, 1);  // no compression
    for (int i = 0; i < o.tns_order; i++) w.put(1, 3);
  }
  w.put(o.gain_control, 1);
  if (o.book != 11) return;
  for (int p = 0; p < 2; p++) {
    int a = std::abs(v[2 * p]), b = std::abs(v[2 * p + 1]);
    int ya = a > 15 ? 16 : a, yb = b > 15 ? 16 : b;
    w.code(11, ya * 17 + yb);
    if (a) w.put(v[2 * p] < 0, 1);
    if (b) w.put(v[2 * p + 1] < 0, 1);
    if (ya == 16) write_escape(w, a);
    if (yb == 16) write_escape(w, b);
  }
}

// A raw data block of one single channel element with band 0 set as above, then the end element.
inline Bytes sce_block(const int v[4], const IcsOpts& o = IcsOpts()) {
  BitWriter w;
  w.put(0, 3);
  w.put(0, 4);
  write_ics(w, v, o);
  w.put(7, 3);
  w.align();
  return w.out;
}

// A channel pair with a common window: the left channel as above, the right channel all intensity (book 14 or
// 15, position 0) or the same values, and the given M/S mask field.
inline Bytes cpe_block(const int v[4], int right_book, int ms_mask = 0, int gain = 100) {
  BitWriter w;
  w.put(1, 3);
  w.put(0, 4);
  w.put(1, 1);
  write_info(w, 1);
  w.put(ms_mask, 2);
  if (ms_mask == 1) w.put(0, 1);
  IcsOpts o;
  o.info = false;
  o.gain = gain;
  write_ics(w, v, o);
  o.book = right_book;
  write_ics(w, v, o);
  w.put(7, 3);
  w.align();
  return w.out;
}

inline void set_adts_len(Bytes& f, size_t len) {
  f[3] = (uint8_t)((f[3] & 0xFC) | (len >> 11));
  f[4] = (uint8_t)((len >> 3) & 0xFF);
  f[5] = (uint8_t)((f[5] & 0x1F) | ((len & 7) << 5));
}

// Joins every k single-block frames (without CRC) into one frame of up to k raw data blocks, with or without the
// CRC fields (left zero: decoders do not check them).
inline Bytes join_blocks(const Bytes& s, int k, bool crc) {
  std::vector<Frame> fr = adts_frames(s);
  Bytes out;
  for (size_t i = 0; i < fr.size(); i += k) {
    size_t n = fr.size() - i < (size_t)k ? fr.size() - i : (size_t)k;
    Bytes f(s.begin() + fr[i].off, s.begin() + fr[i].off + 7);
    f[1] = (uint8_t)(crc ? f[1] & 0xFE : f[1] | 1);
    f[6] = (uint8_t)((f[6] & 0xFC) | (n - 1));
    if (crc) f.resize(9 + 2 * (n - 1), 0);
    for (size_t j = 0; j < n; j++) {
      const Frame& e = fr[i + j];
      f.insert(f.end(), s.begin() + e.off + 7, s.begin() + e.off + e.len);
      if (crc && n > 1) f.insert(f.end(), {0, 0});
    }
    set_adts_len(f, f.size());
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// The same stream with every M/S mask 2 ("all bands") of a leading common-window channel pair written as mask 1
// with every band's flag set, which differs only where a decoder gives the two forms different meanings.
inline Bytes mask_all_as_flags(const Bytes& s, int* changed) {
  *changed = 0;
  Bytes out;
  for (const Frame& e : adts_frames(s)) {
    const uint8_t* f = s.data() + e.off;
    size_t p = (size_t)adts_header_len(f) * 8, end = e.len * 8;
    Bytes copy(f, f + e.len);
    if (get_bits(f, p, 3) != 1 || get_bits(f, p + 7, 1) != 1) {
      out.insert(out.end(), copy.begin(), copy.end());
      continue;
    }
    size_t q = p + 8;
    q += 1;
    int seq = (int)get_bits(f, q, 2);
    q += 3;
    int max_sfb, groups = 1;
    if (seq == 2) {
      max_sfb = (int)get_bits(f, q, 4);
      int g = (int)get_bits(f, q + 4, 7);
      for (int i = 0; i < 7; i++) groups += !((g >> i) & 1);
      q += 11;
    } else {
      max_sfb = (int)get_bits(f, q, 6);
      q += 7;
    }
    if (get_bits(f, q, 2) != 2) {
      out.insert(out.end(), copy.begin(), copy.end());
      continue;
    }
    ++*changed;
    BitWriter w;
    for (size_t i = 0; i < q; i++) w.put(get_bits(f, i, 1), 1);
    w.put(1, 2);
    for (int i = 0; i < groups * max_sfb; i++) w.put(1, 1);
    for (size_t i = q + 2; i < end; i++) w.put(get_bits(f, i, 1), 1);
    set_adts_len(w.out, w.out.size());
    out.insert(out.end(), w.out.begin(), w.out.end());
  }
  return out;
}

inline std::string write_stream(const std::string& name, const Bytes& b) {
  std::string p = dir() + "/" + name;
  kvt::write_file(p, std::string(b.begin(), b.end()));
  return p;
}

}  // namespace aact
