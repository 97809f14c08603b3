// AAC-LC decoder of the video player in integer fixed point. Spectra are held as 64-bit values at 16 times the
// sample scale; the inverse MDCT runs as a half transform through a complex FFT of a quarter of the block with
// Q15 rotations and block floating point.
#include "video/aac.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "video/aactab.h"

namespace {

// Turns AAC access units into mono 16-bit samples. aac_decode walks the elements of a unit;
// decode_ics parses a channel, scales its quantised values into spec and adds noise bands, then
// stereo, apply_tns and synth work on that array in this order. Bits carries the read position
// through the parsers, which return false on refused syntax or exhausted input. Between units the
// output depends on the overlap half and window shape in ChannelRec and on the noise state. The
// work buffers in AacDecoder are shared, so a channel must be synthesised and emitted before the
// next one.
enum { ONLY_LONG = 0, LONG_START = 1, EIGHT_SHORT = 2, LONG_STOP = 3 };
enum { ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };
enum { ZERO_HCB = 0, ESC_HCB = 11, NOISE_HCB = 13, INTENSITY_HCB2 = 14, INTENSITY_HCB = 15 };

// A full binary tree with 289 leaves has 288 inner nodes, and leaves sit in their parent's entry
// without a node of their own; build_tree refuses a book that needs more.
constexpr int kTreeNodes = 300;               // nodes of the largest book's tree (289 leaves)
constexpr int64_t kLimit = (1 << 30) - 1;     // spectral values stay within this magnitude
// Indexed by the low two bits of an exponent in quarter powers of two, while exponent >> 2 becomes
// a shift. For e = -3, e & 3 = 1 and e >> 2 = -1, so 2^(1/4) / 2 = 2^(-3/4).
constexpr int32_t kMant[4] = {16384, 19484, 23170, 27554};  // 2^(k/4) in Q14

// Reading past the end yields zero bits and still moves pos, so parsers may read first and test
// over() afterwards. A loop whose length depends on the input has to test it inside.
struct Bits {
  const uint8_t* d;
  uint32_t len;       // bytes
  uint64_t pos, end;  // bits

  // Loads eight bytes and shifts out the bits already used, which leaves at least 57 valid ones:
  // enough for a get of 24 bits or a code of 24 bits.
  uint64_t peek64() const {
    uint64_t byte = pos >> 3, v = 0;
    for (int i = 0; i < 8; i++) v = (v << 8) | (byte + i < len ? d[byte + i] : 0);
    return v << (pos & 7);
  }
  // Zero needs its own path because a shift by 64 is undefined.
  uint32_t get(int n) {
    if (n == 0) return 0;
    uint32_t v = (uint32_t)(peek64() >> (64 - n));
    pos += n;
    return v;
  }
  bool over() const { return pos > end; }
  void align() { pos = (pos + 7) & ~7ull; }
};

struct CplxI {
  int64_t re, im;
};

// A long block is one group of one window, so the loops over groups serve both block kinds. swb
// points into the constant tables and is not owned.
struct Info {
  int window_sequence, window_shape;
  int max_sfb, num_windows, num_groups;
  int group_len[8];
  int num_swb;
  const uint16_t* swb;
  int tns_max;
};

// cb and sf are indexed by group and band, the TNS fields by window; q and spec hold one long
// window or eight short ones at a stride of 128. overlap and prev_shape change in fmul_window, so
// a channel refused while parsing leaves them as they were.
struct ChannelRec {
  Info info;
  int global_gain;
  uint8_t cb[8][64];
  int sf[8][64];
  int pulse_present, pulse_n, pulse_start, pulse_off[4], pulse_amp[4];
  int tns_present;
  int n_filt[8], length[8][4], order[8][4], direction[8][4];
  int16_t coef[8][4][32];  // Q14 parcor coefficients
  int32_t q[1024];
  int64_t spec[1024];
  int64_t overlap[1024];
  int prev_shape, prev_sequence;
};

// Shifts left for positive s and right for negative. Comparing with kLimit >> s first detects
// overflow without causing it; at s = 30 that bound is 0, so every nonzero value saturates.
inline int64_t shift_sat(int64_t v, int s) {
  if (s < 0) return v >> -s;
  if (v > (kLimit >> s)) return kLimit;
  if (v < -(kLimit >> s)) return -kLimit;
  return v * ((int64_t)1 << s);
}

inline int64_t clamp(int64_t v, int64_t lim) { return v > lim ? lim : v < -lim ? -lim : v; }

}  // namespace

// One zeroed block without owned pointers, so a single free releases it. aac_open fills the
// tables, and decoding only reads them.
struct AacDecoder {
  int sfi, rate, channels;
  ChannelRec ch[2];
  uint8_t ms[8][64];
  uint16_t tree[12][kTreeNodes * 2];
  int8_t vals[12][289][4];
  uint32_t noise;
  int32_t pow43[8192];                                  // |q|^(4/3) * 256
  int16_t tns_q14[2][16];                               // by resolution bit, value + 8
  int32_t sine_long[1024], sine_short[128], kbd_long[1024], kbd_short[128];  // rising halves, Q15
  CplxI pre_long[512], pre_short[64], fft_long[256], fft_short[32];          // Q15
  uint16_t rev_long[512], rev_short[64];
  CplxI work[512];
  int64_t mid[1024];
  int64_t buf[2048];
  int64_t win[2048];
  int64_t pcm[1024];
};

namespace {

// Lays a codebook out as pairs of entries, one per bit value. An entry is 0 for no code, a node
// number, or the complement of the value, whose top bit marks a leaf. That works while values stay
// below 0x8000, and 0 is free because nothing points back to the root.
bool build_tree(uint16_t* t, int cap, const AacBook& b) {
  memset(t, 0, sizeof(uint16_t) * cap * 2);
  int used = 1;
  for (int i = 0; i < b.count; i++) {
    const AacCode& c = b.codes[i];
    if (c.len == 0 || c.len > 24) return false;
    int node = 0;
    for (int bit = c.len - 1; bit >= 0; bit--) {
      uint16_t& e = t[node * 2 + ((c.code >> bit) & 1)];
      if (bit == 0) {
        // A used entry means a duplicate code or one that is a prefix of an earlier code; the leaf
        // test below catches the opposite case.
        if (e) return false;
        e = (uint16_t)~c.value;
      } else {
        if (e & 0x8000) return false;
        if (!e) {
          if (used >= cap) return false;
          e = (uint16_t)used++;
        }
        node = e;
      }
    }
  }
  return true;
}

// Walks the tree bit by bit and moves the reader by the code length once a leaf is reached. For a
// pattern that is no code it returns -1 and leaves the position unchanged.
inline int huff(Bits& b, const uint16_t* t) {
  uint64_t w = b.peek64();
  int node = 0;
  for (int i = 0; i < 24; i++) {
    uint16_t e = t[node * 2 + (int)(w >> 63)];
    w <<= 1;
    if (!e) return -1;
    if (e & 0x8000) {
      b.pos += i + 1;
      return (uint16_t)~e;
    }
    node = e;
  }
  return -1;
}

// Sums the power series of the modified Bessel function I0, deriving a term from the one before,
// until the terms stop mattering.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; k++) {
    double f = x / (2.0 * k);
    term *= f * f;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

inline int32_t q15(double v) { return (int32_t)std::lround(v * 32768.0); }

// Takes the square root of a running sum of a Kaiser kernel over its total. The kernel has n + 1
// symmetric points, so w[j]^2 + w[n-1-j]^2 is 1 up to rounding, which overlap-add needs to restore
// the signal. tmp limits n to 1024.
void kbd(int32_t* w, int n, double alpha) {
  double tmp[1025], total = 0, sum = 0;
  for (int j = 0; j <= n; j++) {
    double r = (j - n / 2.0) / (n / 2.0);
    tmp[j] = bessel_i0(M_PI * alpha * std::sqrt(std::fmax(0.0, 1.0 - r * r)));
    total += tmp[j];
  }
  for (int j = 0; j < n; j++) {
    sum += tmp[j];
    w[j] = q15(std::sqrt(sum / total));
  }
}

// Prepares a transform of m coefficients that runs as an FFT of h = m / 2 points: the rotation
// used before and after it, the roots of unity and the bit-reversed order. With h = 64 there are 6
// bits, so index 1 maps to 32.
void twiddles(CplxI* pre, CplxI* fft, uint16_t* rev, int m) {
  int h = m / 2;
  for (int k = 0; k < h; k++) {
    double a = -M_PI * (k + 0.125) / m;
    pre[k] = {q15(std::cos(a)), q15(std::sin(a))};
  }
  for (int k = 0; k < h / 2; k++) fft[k] = {q15(std::cos(-2 * M_PI * k / h)), q15(std::sin(-2 * M_PI * k / h))};
  int bits = 0;
  while ((1 << bits) < h) bits++;
  for (int k = 0; k < h; k++) {
    int r = 0;
    for (int i = 0; i < bits; i++)
      if (k & (1 << i)) r |= 1 << (bits - 1 - i);
    rev[k] = (uint16_t)r;
  }
}

inline CplxI rot(CplxI a, CplxI t) {
  return {(a.re * t.re - a.im * t.im + 16384) >> 15, (a.re * t.im + a.im * t.re + 16384) >> 15};
}

// In-place radix-2 transform that expects bit-reversed input, which imdct_half arranges while
// loading. Stages are not scaled, so values may grow by a factor of n; input of 23 bits leaves
// room for that and for the Q15 products.
void fft(CplxI* z, int n, const CplxI* tw) {
  for (int size = 2; size <= n; size <<= 1) {
    int half = size >> 1, step = n / size;
    for (int base = 0; base < n; base += size) {
      for (int j = 0; j < half; j++) {
        CplxI& a = z[base + j];
        CplxI& b = z[base + j + half];
        CplxI t = j ? rot(b, tw[j * step]) : b;
        b = {a.re - t.re, a.im - t.im};
        a = {a.re + t.re, a.im + t.im};
      }
    }
  }
}

// The middle half of the inverse MDCT of m coefficients (with the 2/N scale); the outer quarters of the block
// follow from it by symmetry. The spectrum is scaled down to 23 bits for the transform and the result back up.
void imdct_half(AacDecoder* d, const int64_t* x, int64_t* mid, int m) {
  const bool lng = m == 1024;
  const CplxI* pre = lng ? d->pre_long : d->pre_short;
  const uint16_t* rev = lng ? d->rev_long : d->rev_short;
  const int log2m = lng ? 10 : 7;
  int64_t mx = 0;
  for (int k = 0; k < m; k++) {
    int64_t a = x[k] < 0 ? -x[k] : x[k];
    if (a > mx) mx = a;
  }
  // The smallest shift that brings the peak below 2^23. A peak of 2^29 gives sh = 7, and with m =
  // 1024 back is 7 - 10 = -3, the 10 being the division by m.
  int sh = 0;
  while ((mx >> sh) >= (1 << 23)) sh++;
  int h = m / 2;
  CplxI* z = d->work;
  // An odd coefficient from the top and an even one from the bottom form one complex value, which
  // is how m real inputs fit m / 2 points.
  for (int p = 0; p < h; p++) z[rev[p]] = rot({x[m - 1 - 2 * p] >> sh, -(x[2 * p] >> sh)}, pre[p]);
  fft(z, h, lng ? d->fft_long : d->fft_short);
  const int back = sh - log2m;
  for (int q = 0; q < h; q++) {
    CplxI v = rot(z[q], pre[q]);
    // Real parts fill the even places upwards and imaginary parts the odd places downwards, so
    // every element of mid is written once.
    mid[2 * q] = back >= 0 ? v.re * ((int64_t)1 << back) : v.re >> -back;
    mid[m - 1 - 2 * q] = back >= 0 ? v.im * ((int64_t)1 << back) : v.im >> -back;
  }
}

// The whole windowed block of 2m samples from the half transform.
void imdct_block(AacDecoder* d, const int64_t* x, int64_t* y, int m) {
  imdct_half(d, x, d->mid, m);
  const int64_t* mid = d->mid;
  // The first half of the block is odd about its centre and the second half even: y[m / 2 - 1] =
  // -mid[0] lies next to y[m / 2] = mid[0].
  for (int n = 0; n < m / 2; n++) {
    y[n] = -mid[m / 2 - 1 - n];
    y[3 * m / 2 + n] = mid[m - 1 - n];
  }
  memcpy(y + m / 2, mid, sizeof(int64_t) * m);
}

// Q15 products round to nearest: truncation would add a bias at every stage.
inline int64_t fmul(int64_t v, int32_t w) { return (v * w + 16384) >> 15; }

// Refuses prediction data and a max_sfb beyond the band table; the latter keeps the later swb[i +
// 1] lookups inside it.
bool ics_info(AacDecoder* d, Bits& b, Info& s) {
  b.get(1);
  s.window_sequence = (int)b.get(2);
  s.window_shape = (int)b.get(1);
  s.num_groups = 1;
  s.group_len[0] = 1;
  if (s.window_sequence == EIGHT_SHORT) {
    s.max_sfb = (int)b.get(4);
    int grouping = (int)b.get(7);
    // A set bit joins the next window to the current group, a clear bit opens a new one. The
    // pattern 1100000 gives lengths 3, 1, 1, 1, 1, 1, together 8 windows.
    for (int i = 6; i >= 0; i--) {
      if (grouping & (1 << i))
        s.group_len[s.num_groups - 1]++;
      else
        s.group_len[s.num_groups++] = 1;
    }
    s.num_windows = 8;
    s.num_swb = aac_num_swb_short[d->sfi];
    s.swb = aac_swb_short[d->sfi];
    s.tns_max = aac_tns_max_short[d->sfi];
  } else {
    s.max_sfb = (int)b.get(6);
    if (b.get(1)) return false;
    s.num_windows = 1;
    s.num_swb = aac_num_swb_long[d->sfi];
    s.swb = aac_swb_long[d->sfi];
    s.tns_max = aac_tns_max_long[d->sfi];
  }
  return s.max_sfb <= s.num_swb && !b.over();
}

// Reads runs of bands that share a codebook. A length continues while its piece has the maximum
// value: with 5 bits, 31 and then 4 mean 35 bands. Bands from max_sfb on are set to book 0.
bool sections(Bits& b, ChannelRec& c) {
  const Info& s = c.info;
  const int bits = s.window_sequence == EIGHT_SHORT ? 3 : 5;
  const int esc = (1 << bits) - 1;
  for (int g = 0; g < s.num_groups; g++) {
    int k = 0;
    while (k < s.max_sfb) {
      int cb = (int)b.get(4);
      if (cb == 12) return false;
      int len = 0, inc;
      do {
        inc = (int)b.get(bits);
        len += inc;
        // A run of length 0 does not advance k, so this test is what ends a loop of such runs.
        if (b.over()) return false;
      } while (inc == esc);
      if (k + len > s.max_sfb) return false;
      for (int i = 0; i < len; i++) c.cb[g][k++] = (uint8_t)cb;
    }
    for (; k < 64; k++) c.cb[g][k] = 0;
  }
  return true;
}

// Keeps three running values: gains, intensity positions and noise energies. A delta refers to the
// previous band of the same kind, also across groups, so they must not restart per group.
bool scalefactors(AacDecoder* d, Bits& b, ChannelRec& c) {
  const Info& s = c.info;
  int sf = c.global_gain, is = 0, noise = c.global_gain - 90;
  bool first_noise = true;
  const uint16_t* t = d->tree[0];
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cb = c.cb[g][i];
      if (cb == ZERO_HCB) {
        c.sf[g][i] = 0;
        continue;
      }
      int v = 60;
      // The first noise band carries a plain 9-bit number instead of a Huffman delta, so the
      // codebook must not be read for it.
      if (!(cb == NOISE_HCB && first_noise)) {
        v = huff(b, t);
        if (v < 0) return false;
      }
      if (cb == INTENSITY_HCB || cb == INTENSITY_HCB2) {
        is += v - 60;
        c.sf[g][i] = is;
      } else if (cb == NOISE_HCB) {
        if (first_noise) {
          noise += (int)b.get(9) - 256;
          first_noise = false;
        } else {
          noise += v - 60;
        }
        c.sf[g][i] = noise;
      } else {
        sf += v - 60;
        // This range keeps the shifts in dequant defined: e runs from -100 to 155 and the shift
        // from -43 to 20.
        if (sf < 0 || sf > 255) return false;
        c.sf[g][i] = sf;
      }
      if (b.over()) return false;
    }
  }
  return true;
}

bool tns_data(AacDecoder* d, Bits& b, ChannelRec& c) {
  const bool shrt = c.info.window_sequence == EIGHT_SHORT;
  for (int w = 0; w < c.info.num_windows; w++) {
    int n = (int)b.get(shrt ? 1 : 2);
    c.n_filt[w] = n;
    if (!n) continue;
    int res = (int)b.get(1);
    for (int f = 0; f < n; f++) {
      c.length[w][f] = (int)b.get(shrt ? 4 : 6);
      int order = (int)b.get(shrt ? 3 : 5);
      if (order > (shrt ? 7 : 12)) return false;
      c.order[w][f] = order;
      if (!order) continue;
      c.direction[w][f] = (int)b.get(1);
      // Coefficients have 3 or 4 bits by res, one fewer with the compression bit. Sign extension
      // turns 1111 into -1, which selects entry 7; the table still follows res, not the shortened
      // width.
      int bits = res + 3 - (int)b.get(1);
      for (int i = 0; i < order; i++) {
        int v = (int)b.get(bits);
        if (v & (1 << (bits - 1))) v -= 1 << bits;
        c.coef[w][f][i] = d->tns_q14[res][v + 8];
      }
    }
  }
  return !b.over();
}

// Within a band the windows of a group follow one another, as they share codebook and gain. Window
// w of the group starts at (win + w) * 128 in q.
bool spectral(AacDecoder* d, Bits& b, ChannelRec& c) {
  const Info& s = c.info;
  memset(c.q, 0, sizeof c.q);
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cb = c.cb[g][i];
      // Books from NOISE_HCB up have no coefficients in the stream; noise_bands or stereo fills
      // their bands later.
      if (cb == ZERO_HCB || cb >= NOISE_HCB) continue;
      const AacBook& book = aac_books[cb];
      const uint16_t* t = d->tree[cb];
      const int dim = book.dim;
      for (int w = 0; w < s.group_len[g]; w++) {
        int32_t* q = c.q + (win + w) * 128;
        for (int k = s.swb[i]; k < s.swb[i + 1]; k += dim) {
          int idx = huff(b, t);
          if (idx < 0 || idx >= book.count) return false;
          const int8_t* v = d->vals[cb][idx];
          int out[4];
          for (int j = 0; j < dim; j++) out[j] = v[j];
          // Unsigned books give magnitudes. The sign bits of the nonzero ones come for the whole
          // tuple before any escape, so the two steps cannot be swapped.
          if (!book.is_signed)
            for (int j = 0; j < dim; j++)
              if (out[j] && b.get(1)) out[j] = -out[j];
          if (cb == ESC_HCB) {
            for (int j = 0; j < 2; j++) {
              if (out[j] != 16 && out[j] != -16) continue;
              // An escape is n one bits, a zero and n + 4 more bits: n = 1 with 5 bits of value 3
              // gives 32 + 3 = 35. At n = 8 the largest magnitude is 4096 + 4095 = 8191.
              int n = 0;
              while (b.get(1))
                if (++n > 8) return false;
              int mag = (1 << (n + 4)) + (int)b.get(n + 4);
              out[j] = out[j] < 0 ? -mag : mag;
            }
          }
          for (int j = 0; j < dim; j++) q[k + j] = out[j];
        }
        if (b.over()) return false;
      }
    }
    win += s.group_len[g];
  }
  return true;
}

// Computes |q|^(4/3) * 2^((sf - 100) / 4). pow43 has 8 fraction bits, the mantissa 14 and the
// result 4, hence the 18: q = 1 at sf = 100 gives 256 * 16384 >> 18 = 16, or 1.0. Clearing spec
// here means noise_bands has to run afterwards.
void dequant(AacDecoder* d, ChannelRec& c) {
  const Info& s = c.info;
  memset(c.spec, 0, sizeof c.spec);
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cb = c.cb[g][i];
      if (cb == ZERO_HCB || cb >= NOISE_HCB) continue;
      const int e = c.sf[g][i] - 100;
      const int64_t mant = kMant[e & 3];
      const int shift = (e >> 2) - 18;
      for (int w = 0; w < s.group_len[g]; w++) {
        int base = (win + w) * 128;
        for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
          int32_t v = c.q[base + k];
          if (!v) continue;
          int a = v < 0 ? -v : v;
          // Pulses can lift a value past 8191, the last index of pow43.
          if (a > 8191) a = 8191;
          int64_t m = (int64_t)d->pow43[a] * mant;
          m = shift >= 0 ? m << shift : m >> -shift;
          if (m > kLimit) m = kLimit;
          c.spec[base + k] = v < 0 ? -m : m;
        }
      }
    }
    win += s.group_len[g];
  }
}

// The square root in double may be off by rounding for large v; the loops correct it to the exact
// floor.
int64_t isqrt(int64_t v) {
  int64_t r = (int64_t)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

// Scales random values so that the root of a band's summed squares is 2^(sf / 4). Dividing by the
// band's own root gives 20 fraction bits; with the mantissa's 14 and the 4 to keep, the shift is
// 30.
void noise_bands(AacDecoder* d, ChannelRec& c) {
  const Info& s = c.info;
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      if (c.cb[g][i] != NOISE_HCB) continue;
      // Energies past these bounds only saturate; the bounds keep every shift defined.
      int sf = c.sf[g][i];
      sf = sf < -128 ? -128 : sf > 243 ? 243 : sf;
      for (int w = 0; w < s.group_len[g]; w++) {
        int64_t* x = c.spec + (win + w) * 128;
        int64_t sum = 0;
        for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
          d->noise = d->noise * 1664525u + 1013904223u;
          int64_t v = (int16_t)(d->noise >> 16);
          x[k] = v;
          sum += v * v;
        }
        if (sum <= 0) continue;
        int64_t root = isqrt(sum);
        for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
          int64_t r = x[k] * (1 << 20) / root;  // |r| <= 2^20
          x[k] = shift_sat(r * kMant[sf & 3], (sf >> 2) - 30);
        }
      }
    }
    win += s.group_len[g];
  }
}

// Parses one channel in stream order and leaves its scaled spectrum in c.spec. With common set,
// the caller must have filled c.info. TNS data is only stored here, because the filters run after
// stereo.
bool decode_ics(AacDecoder* d, Bits& b, ChannelRec& c, bool common) {
  c.global_gain = (int)b.get(8);
  if (!common && !ics_info(d, b, c.info)) return false;
  if (!sections(b, c) || !scalefactors(d, b, c)) return false;
  const Info& s = c.info;
  c.pulse_present = (int)b.get(1);
  if (c.pulse_present) {
    if (s.window_sequence == EIGHT_SHORT) return false;
    c.pulse_n = (int)b.get(2) + 1;
    c.pulse_start = (int)b.get(6);
    if (c.pulse_start >= s.num_swb) return false;
    for (int i = 0; i < c.pulse_n; i++) {
      c.pulse_off[i] = (int)b.get(5);
      c.pulse_amp[i] = (int)b.get(4);
    }
  }
  c.tns_present = (int)b.get(1);
  if (c.tns_present && !tns_data(d, b, c)) return false;
  if (b.get(1)) return false;  // gain control
  if (b.over() || !spectral(d, b, c)) return false;
  // Pulses change the quantised integers, so they come before the 4/3 power. Offsets accumulate: 3
  // and then 5 hit start + 3 and start + 8.
  if (c.pulse_present) {
    int k = s.swb[c.pulse_start];
    for (int i = 0; i < c.pulse_n; i++) {
      k += c.pulse_off[i];
      if (k > 1023) break;
      int32_t& v = c.q[k];
      v += v < 0 ? -c.pulse_amp[i] : c.pulse_amp[i];
    }
  }
  dequant(d, c);
  noise_bands(d, c);
  return true;
}

// Called for a common window only, so the left channel's layout holds for both. Intensity bands on
// the right become scaled copies of the left; mid/side bands become sum and difference.
void stereo(AacDecoder* d, ChannelRec& l, ChannelRec& r, int ms_present) {
  const Info& s = l.info;
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cl = l.cb[g][i], cr = r.cb[g][i];
      bool flag = ms_present == 2 || (ms_present == 1 && d->ms[g][i]);
      if (cr == INTENSITY_HCB || cr == INTENSITY_HCB2) {
        // Positions past these bounds only saturate; the bounds keep every shift defined.
        int pos = r.sf[g][i];
        pos = pos < -179 ? -179 : pos > 192 ? 192 : pos;
        // The gain is 2^(-pos / 4): pos = 4 gives gexp = -4, mantissa 1.0 and a shift of -1 - 14,
        // which halves the left value.
        const int gexp = -pos;
        const int64_t mant = kMant[gexp & 3];
        const int shift = (gexp >> 2) - 14;
        bool neg = cr == INTENSITY_HCB2;
        if (ms_present == 1 && d->ms[g][i]) neg = !neg;
        for (int w = 0; w < s.group_len[g]; w++) {
          int base = (win + w) * 128;
          for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
            int64_t v = shift_sat(l.spec[base + k] * mant, shift);
            r.spec[base + k] = neg ? -v : v;
          }
        }
      } else if (flag && cl < NOISE_HCB && cr < NOISE_HCB) {
        for (int w = 0; w < s.group_len[g]; w++) {
          int base = (win + w) * 128;
          for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
            int64_t a = l.spec[base + k], c = r.spec[base + k];
            l.spec[base + k] = a + c;
            r.spec[base + k] = a - c;
          }
        }
      }
    }
    win += s.group_len[g];
  }
}

// Runs an all-pole filter along frequency, in place. Filters are stacked from the top band down,
// and one of order 0 still takes up its length, so bottom is updated before it is skipped.
void apply_tns(ChannelRec& c) {
  if (!c.tns_present) return;
  const Info& s = c.info;
  const int top_lim = s.max_sfb < s.tns_max ? s.max_sfb : s.tns_max;
  for (int w = 0; w < s.num_windows; w++) {
    int64_t* x = c.spec + w * 128;
    int bottom = s.num_swb;
    for (int f = 0; f < c.n_filt[w]; f++) {
      int top = bottom;
      bottom = top - c.length[w][f];
      if (bottom < 0) bottom = 0;
      int order = c.order[w][f];
      if (!order) continue;
      // Converts reflection coefficients to direct form, one order at a time. t is needed because
      // a[i] and a[m - i] must both come from the previous order.
      int64_t a[13] = {16384}, t[13];
      for (int m = 1; m <= order; m++) {
        int64_t k = c.coef[w][f][m - 1];
        for (int i = 1; i < m; i++) t[i] = a[i] + ((k * a[m - i]) >> 14);
        for (int i = 1; i < m; i++) a[i] = t[i];
        a[m] = k;
      }
      int start = s.swb[bottom < top_lim ? bottom : top_lim];
      int end = s.swb[top < top_lim ? top : top_lim];
      int size = end - start;
      if (size <= 0) continue;
      int inc = 1, k = start;
      if (c.direction[w][f]) {
        inc = -1;
        k = end - 1;
      }
      // Bounded so that the products below stay within 64 bits whatever the coefficients.
      const int64_t lim = (int64_t)1 << 34;
      for (int m = 0; m < size; m++, k += inc) {
        int64_t acc = 0;
        // The earlier x values are already filtered output, so the direction matters; i <= m keeps
        // the filter inside its range at the start.
        for (int i = 1; i <= order && i <= m; i++) acc += a[i] * x[k - i * inc];
        x[k] = clamp(x[k] - (acc >> 14), lim);
      }
    }
  }
}

// Windowing and overlap-add of the transformed blocks in y (one of 2048 values, or eight of 256) into out, with
// the previous frame's shape for the overlapping half; the second half is kept for the next frame.
void fmul_window(AacDecoder* d, ChannelRec& c, const int64_t* y, int64_t* out) {
  const Info& s = c.info;
  const int32_t* lw_prev = c.prev_shape ? d->kbd_long : d->sine_long;
  const int32_t* lw_cur = s.window_shape ? d->kbd_long : d->sine_long;
  const int32_t* sw_prev = c.prev_shape ? d->kbd_short : d->sine_short;
  const int32_t* sw_cur = s.window_shape ? d->kbd_short : d->sine_short;
  int64_t* o = d->win;
  if (s.window_sequence == EIGHT_SHORT) {
    memset(o, 0, sizeof d->win);
    for (int w = 0; w < 8; w++) {
      const int64_t* blk = y + w * 256;
      // The first short window overlaps the previous frame and rises with that frame's shape. The
      // eight cover 448 to 448 + 7 * 128 + 256 = 1600, leaving 448 zeros at either end.
      const int32_t* rise = w == 0 ? sw_prev : sw_cur;
      int64_t* t = o + 448 + w * 128;
      for (int n = 0; n < 128; n++) {
        t[n] += fmul(blk[n], rise[n]);
        t[128 + n] += fmul(blk[128 + n], sw_cur[127 - n]);
      }
    }
  } else {
    for (int n = 0; n < 2048; n++) o[n] = y[n];
    // A stop window begins with 448 zeros, 128 rising samples and 448 at full gain; the start
    // window below mirrors this at its end.
    if (s.window_sequence == LONG_STOP) {
      for (int n = 0; n < 448; n++) o[n] = 0;
      for (int n = 0; n < 128; n++) o[448 + n] = fmul(y[448 + n], sw_prev[n]);
    } else {
      for (int n = 0; n < 1024; n++) o[n] = fmul(y[n], lw_prev[n]);
    }
    if (s.window_sequence == LONG_START) {
      for (int n = 0; n < 128; n++) o[1472 + n] = fmul(y[1472 + n], sw_cur[127 - n]);
      for (int n = 1600; n < 2048; n++) o[n] = 0;
    } else {
      for (int n = 0; n < 1024; n++) o[1024 + n] = fmul(y[1024 + n], lw_cur[1023 - n]);
    }
  }
  // The aliasing of two neighbouring transforms cancels in this sum, provided that their slopes
  // match.
  for (int n = 0; n < 1024; n++) {
    out[n] = c.overlap[n] + o[n];
    c.overlap[n] = o[1024 + n];
  }
  c.prev_shape = s.window_shape;
  c.prev_sequence = s.window_sequence;
}

// The filterbank of one channel into out (1024 values at 16 times the sample scale).
void synth(AacDecoder* d, ChannelRec& c, int64_t* out) {
  if (c.info.window_sequence == EIGHT_SHORT)
    for (int w = 0; w < 8; w++) imdct_block(d, c.spec + w * 128, d->buf + w * 256, 128);
  else
    imdct_block(d, c.spec, d->buf, 1024);
  fmul_window(d, c, d->buf, out);
}

inline int16_t clip16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Writes a synthesised channel to the output, or averages it into what is there. Samples round to nearest: a
// truncating shift would put a steady half-step offset under quiet passages.
void emit(const int64_t* v, int16_t* out, bool average) {
  for (int n = 0; n < 1024; n++) {
    int64_t s = (v[n] + 8) >> 4;
    out[n] = clip16(average ? (s + out[n]) >> 1 : s);
  }
}

}  // namespace

// Refuses an explicit sampling rate (index 15) and a codebook whose codes clash. As the block is
// zeroed, the first frame overlaps with silence and a sine slope.
AacDecoder* aac_open(const uint8_t* asc, int len) {
  if (!asc || len < 2) return nullptr;
  Bits b{asc, (uint32_t)len, 0, (uint64_t)len * 8};
  auto object_type = [&b] {
    int t = (int)b.get(5);
    return t == 31 ? 32 + (int)b.get(6) : t;
  };
  int aot = object_type();
  int sfi = (int)b.get(4);
  if (sfi == 15) return nullptr;
  int chans = (int)b.get(4);
  // The index read above is the core's, so the extension's own rate is skipped and aac_rate
  // reports the core rate.
  if (aot == 5 || aot == 29) {  // SBR or PS around an LC core: the core alone is played
    if (b.get(4) == 15) b.get(24);
    aot = object_type();
  }
  if (b.over() || aot != 2 || sfi > 12 || (chans != 1 && chans != 2)) return nullptr;
  AacDecoder* d = (AacDecoder*)calloc(1, sizeof(AacDecoder));
  if (!d) return nullptr;
  for (int i = 0; i < 12; i++) {
    if (!build_tree(d->tree[i], kTreeNodes, aac_books[i])) {
      free(d);
      return nullptr;
    }
  }
  // An index is a number in base mod with the last component as lowest digit: in an unsigned pair
  // book with lav 16, index 35 = 2 * 17 + 1 becomes (2, 1).
  for (int cb = 1; cb < 12; cb++) {
    const AacBook& bk = aac_books[cb];
    int mod = bk.is_signed ? 2 * bk.lav + 1 : bk.lav + 1, off = bk.is_signed ? bk.lav : 0;
    for (int idx = 0; idx < bk.count; idx++) {
      int v = idx;
      for (int j = bk.dim - 1; j >= 0; j--) {
        d->vals[cb][idx][j] = (int8_t)(v % mod - off);
        v /= mod;
      }
    }
  }
  d->sfi = sfi;
  d->rate = (int)aac_rates[sfi];
  d->channels = chans;
  d->noise = 0x1F2E3D4C;
  for (int i = 0; i < 8192; i++) d->pow43[i] = (int32_t)std::lround(std::pow((double)i, 4.0 / 3.0) * 256);
  for (int res = 0; res < 2; res++) {
    double n = 1 << (res + 2);
    for (int v = -8; v < 8; v++) {
      // The steps differ by sign: for res = 1, 7 maps to sin(7 / 7.5 * pi / 2) and -8 to sin(-8 /
      // 8.5 * pi / 2), so neither reaches full scale.
      double f = (v >= 0 ? n - 0.5 : n + 0.5) / (M_PI / 2);
      d->tns_q14[res][v + 8] = (int16_t)std::lround(std::sin(v / f) * 16384);
    }
  }
  for (int n = 0; n < 1024; n++) d->sine_long[n] = q15(std::sin(M_PI / 2048 * (n + 0.5)));
  for (int n = 0; n < 128; n++) d->sine_short[n] = q15(std::sin(M_PI / 256 * (n + 0.5)));
  kbd(d->kbd_long, 1024, 4);
  kbd(d->kbd_short, 128, 6);
  twiddles(d->pre_long, d->fft_long, d->rev_long, 1024);
  twiddles(d->pre_short, d->fft_short, d->rev_short, 128);
  return d;
}

int aac_rate(const AacDecoder* d) { return d ? d->rate : 0; }
int aac_channels(const AacDecoder* d) { return d ? d->channels : 0; }
void aac_close(AacDecoder* d) { free(d); }

// out needs room for 1024 samples and may already have been written when -1 is returned. Input
// that stops without an end marker is accepted once a channel has been decoded.
int aac_decode(AacDecoder* d, const uint8_t* au, int len, int16_t* out) {
  if (!d || !au || len < 0) return -1;
  Bits b{au, (uint32_t)len, 0, (uint64_t)len * 8};
  int64_t* pcm = d->pcm;
  int sound = 0;
  while (b.pos + 3 <= b.end) {
    int id = (int)b.get(3);
    switch (id) {
      case ID_SCE:
      case ID_LFE: {
        b.get(4);
        // A later single element uses the second record so that it does not disturb the first
        // one's overlap; it is decoded to get past its bits but not written out.
        ChannelRec& c = d->ch[sound ? 1 : 0];
        if (!decode_ics(d, b, c, false)) return -1;
        apply_tns(c);
        synth(d, c, pcm);
        if (!sound) emit(pcm, out, false);
        sound++;
        break;
      }
      case ID_CPE: {
        b.get(4);
        ChannelRec& l = d->ch[0];
        ChannelRec& r = d->ch[1];
        const int common = (int)b.get(1);
        int ms_present = 0;
        if (common) {
          if (!ics_info(d, b, l.info)) return -1;
          ms_present = (int)b.get(2);
          if (ms_present == 3) return -1;
          if (ms_present == 1)
            for (int g = 0; g < l.info.num_groups; g++)
              for (int i = 0; i < l.info.max_sfb; i++) d->ms[g][i] = (uint8_t)b.get(1);
          r.info = l.info;
        }
        if (!decode_ics(d, b, l, common) || !decode_ics(d, b, r, common)) return -1;
        if (common) stereo(d, l, r, ms_present);
        apply_tns(l);
        apply_tns(r);
        // Both channels go through the same pcm buffer, so the left one is written out before the
        // right one is synthesised.
        synth(d, l, pcm);
        if (!sound) emit(pcm, out, false);
        synth(d, r, pcm);
        emit(pcm, out, true);
        sound++;
        break;
      }
      case ID_DSE: {
        b.get(4);
        int align = (int)b.get(1);
        int n = (int)b.get(8);
        if (n == 255) n += (int)b.get(8);
        if (align) b.align();
        b.pos += 8 * (uint64_t)n;
        break;
      }
      case ID_FIL: {
        int n = (int)b.get(4);
        // The value 15 announces another byte: with 20 in it the payload is 15 + 20 - 1 = 34
        // bytes.
        if (n == 15) n += (int)b.get(8) - 1;
        b.pos += 8 * (uint64_t)n;
        break;
      }
      case ID_END:
        if (!sound) memset(out, 0, 1024 * sizeof(int16_t));
        return 1024;
      // The remaining element kinds have no parser here, so the position after them is unknown and
      // decoding stops with what it has.
      default:
        return sound ? 1024 : -1;
    }
  }
  return sound ? 1024 : -1;
}
