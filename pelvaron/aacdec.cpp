// ADTS AAC-LC decoder in floating point: framing, the channel stream syntax, stereo tools, noise substitution,
// TNS and the filterbank (inverse MDCT through a complex FFT of a quarter of the block).
#include "pelvaron/aacdec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "video/aactab.h"

namespace {

enum { ONLY_LONG = 0, LONG_START = 1, EIGHT_SHORT = 2, LONG_STOP = 3 };
enum { ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };
// Numbers 1 to 11 name books that carry coefficients. Those from NOISE_HCB up carry none, so a
// single test for cb >= NOISE_HCB skips noise and both intensity kinds.
enum { ZERO_HCB = 0, ESC_HCB = 11, NOISE_HCB = 13, INTENSITY_HCB2 = 14, INTENSITY_HCB = 15 };

constexpr int kFrameMax = 8192;  // the 13-bit frame length
// peek64 may start at most 8 bytes after the frame's last whole byte and reads 8 bytes, so it
// touches up to 16 bytes past the end. Raising its look-ahead means raising this too.
constexpr int kPad = 16;         // zero bytes after the frame copy cover the reader's look-ahead
constexpr int kTreeNodes = 300;  // nodes of the largest book's tree (289 leaves)
constexpr int kFastBits = 9;

// A codebook as a lookup of its first 9 bits (a leaf: 0x8000 | length << 11 | value; a longer code: the tree node
// those bits reach; 0: no code) and the binary tree for the rest.
struct HuffBook {
  // The value has 11 bits and the length 4. Node numbers stay below kTreeNodes, so they never
  // reach the 0x8000 flag.
  uint16_t fast[1 << kFastBits];
  uint16_t tree[kTreeNodes * 2];
};

struct Cpx {
  float re, im;
};

// Bit reader, most significant bit first. It never fails by itself: past the end it yields zero
// bits and pos keeps growing, so callers must ask over() before they rely on what they read.
struct Bits {
  const uint8_t* d;
  uint32_t pos, end;  // in bits

  // After the shift at least 57 bits are real stream bits, enough for the 24 that huff looks at
  // and for the widest get.
  uint64_t peek64() const {
    uint32_t byte = pos >> 3;
    if (byte > (end >> 3) + 8) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = (v << 8) | d[byte + i];
    return v << (pos & 7);
  }
  uint32_t get(int n) {
    // A shift of a 64-bit value by 64 is undefined in C++, so a width of 0 is answered apart.
    if (n == 0) return 0;
    uint32_t v = (uint32_t)(peek64() >> (64 - n));
    pos += n;
    return v;
  }
  bool over() const { return pos > end; }
  void align() { pos = (pos + 7) & ~7u; }
};

struct Tns {
  int n_filt[8];
  int length[8][4], order[8][4], direction[8][4];
  float coef[8][4][32];  // parcor coefficients
};

// One channel stream of a frame. Arrays with [8][64] are indexed by window group and band; q and
// spec hold window w from w * 128 on, a long window being window 0 with all 1024 values.
struct Ics {
  int global_gain;
  int window_sequence, window_shape;
  int max_sfb, num_windows, num_groups;
  int group_len[8];
  int num_swb;
  const uint16_t* swb;
  int tns_max;
  uint8_t cb[8][64];
  // The meaning follows the band's cb: an index into gain for coded bands, an intensity position,
  // or a noise level. Only the first is held to 0..255.
  int sf[8][64];
  int pulse_present, pulse_n, pulse_start, pulse_off[4], pulse_amp[4];
  int tns_present;
  Tns tns;
  int32_t q[1024];
  float spec[1024];
};

// The state that one frame hands to the next: the second half of its last windowed block and the
// window shape that block fell with.
struct Channel {
  Ics ics;
  float overlap[1024];
  int prev_shape;
};

// These lie outside the decoder object, so all decoders share them and two must not run in
// different threads at the same time.
Ics g_scratch[2];  // channel streams decoded only to be skipped

}  // namespace

// One zeroed allocation holds everything. The tables are filled in aac_open and only read later;
// ch and noise carry over between frames; sfi, ms, buf, work, out and frame are rewritten while
// decoding.
struct AdtsDecoder {
  HuffBook books[12];
  int8_t vals[12][289][4];
  float pow43[8192];
  float gain[256];
  float sine_long[1024], sine_short[128], kbd_long[1024], kbd_short[128];  // rising halves
  Cpx pre_long[512], pre_short[64];    // (k + 1/8) twiddles with the 2/N scale folded into the first
  Cpx post_long[512], post_short[64];
  Cpx fft_long[256], fft_short[32];    // e^(-2 pi i k / n)
  uint16_t rev_long[512], rev_short[64];
  Channel ch[2];
  int sfi;
  uint32_t noise;
  // Filled only when ms_present is 1; with 2 all bands count as set and this array keeps old
  // values.
  uint8_t ms[8][64];
  int ms_present;
  float buf[2048];
  Cpx work[512];
  float out[2][1024];
  uint8_t frame[kFrameMax + kPad];
};

namespace {

// Builds the binary tree of a codebook: entry pairs per node, a child index, the complement of a leaf's value, or
// 0 for no code. False when the codebook is not a prefix code that fits.
bool build_tree(uint16_t* t, int cap, const AacBook& b) {
  memset(t, 0, sizeof(uint16_t) * cap * 2);
  // Node 0 is the root and never anyone's child, which leaves 0 free to mean an empty slot.
  int used = 1;
  for (int i = 0; i < b.count; i++) {
    const AacCode& c = b.codes[i];
    // 24 bits is also where the search loop in huff stops; a longer code could be stored but never
    // found.
    if (c.len == 0 || c.len > 24) return false;
    int node = 0;
    // Codes are walked from their top bit. Code 10 of length 2 puts child 1 in t[1] and its leaf
    // in t[2], the left slot of node 1.
    for (int bit = c.len - 1; bit >= 0; bit--) {
      uint16_t& e = t[node * 2 + ((c.code >> bit) & 1)];
      if (bit == 0) {
        if (e) return false;
        // The complement sets the top bit for any value below 0x8000, so even value 0 (stored as
        // 0xFFFF) differs from a child index and from an empty slot.
        e = (uint16_t)~c.value;
      } else {
        // A leaf on the way means that a shorter code is a prefix of this one.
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

// The lookup of a book's first 9 bits, from its tree.
void build_fast(HuffBook& h) {
  // A code shorter than 9 bits fills an entry for each possible tail: one of 3 bits takes 64
  // entries.
  for (int p = 0; p < (1 << kFastBits); p++) {
    int node = 0;
    uint16_t out = 0;
    for (int i = 0; i < kFastBits; i++) {
      const uint16_t e = h.tree[node * 2 + ((p >> (kFastBits - 1 - i)) & 1)];
      if (!e) break;
      if (e & 0x8000) {
        // For example length 5 and value 60 give 0x8000 | 0x2800 | 0x3C = 0xA83C.
        out = uint16_t(0x8000 | (i + 1) << 11 | uint16_t(~e));
        break;
      }
      node = e;
      if (i == kFastBits - 1) out = uint16_t(node);
    }
    h.fast[p] = out;
  }
}

// One Huffman value; -1 for an invalid or over-long code.
inline int huff(Bits& b, const HuffBook& h) {
  // The position moves only when a code was found; on -1 the reader stays where it was.
  uint64_t w = b.peek64();
  const uint16_t f = h.fast[w >> (64 - kFastBits)];
  if (f & 0x8000) {
    b.pos += (f >> 11) & 15;
    return f & 0x7FF;
  }
  if (!f) return -1;
  int node = f;
  // Drops the nine bits the table has already resolved, so the top bit of w is the next branch to
  // take.
  w <<= kFastBits;
  for (int i = kFastBits; i < 24; i++) {
    uint16_t e = h.tree[node * 2 + (int)(w >> 63)];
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

double bessel_i0(double x) {
  // Power series of the modified Bessel function: term k is ((x/2)^k / k!) squared, each made from
  // the one before. It ends once a term no longer matters to the sum.
  double sum = 1, term = 1;
  for (int k = 1; k < 50; k++) {
    double f = x / (2.0 * k);
    term *= f * f;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

// The rising half of the Kaiser-Bessel-derived window of length 2n.
void kbd(float* w, int n, double alpha) {
  double tmp[1025], sum = 0;
  for (int j = 0; j <= n; j++) {
    double r = (j - n / 2.0) / (n / 2.0);
    // Rounding could push 1 - r * r just below zero at the ends, and the root would then be not a
    // number.
    tmp[j] = bessel_i0(M_PI * alpha * std::sqrt(std::fmax(0.0, 1.0 - r * r)));
  }
  double total = 0;
  for (int j = 0; j <= n; j++) total += tmp[j];
  // tmp is symmetric and has n + 1 entries, so w[j]^2 + w[n-1-j]^2 = 1. Overlapping blocks need
  // exactly this for their aliasing to cancel at unchanged loudness.
  for (int j = 0; j < n; j++) {
    sum += tmp[j];
    w[j] = (float)std::sqrt(sum / total);
  }
}

void twiddles(Cpx* pre, Cpx* post, Cpx* fft, uint16_t* rev, int m) {
  // m coefficients need an FFT of only m / 2 points: 512 for long blocks, 64 for short ones.
  int h = m / 2;
  for (int k = 0; k < h; k++) {
    double a = -M_PI * (k + 0.125) / m;
    pre[k] = {(float)(std::cos(a) / m), (float)(std::sin(a) / m)};
    post[k] = {(float)std::cos(a), (float)std::sin(a)};
  }
  for (int k = 0; k < h / 2; k++) fft[k] = {(float)std::cos(-2 * M_PI * k / h), (float)std::sin(-2 * M_PI * k / h)};
  int bits = 0;
  while ((1 << bits) < h) bits++;
  for (int k = 0; k < h; k++) {
    int r = 0;
    for (int i = 0; i < bits; i++)
      if (k & (1 << i)) r |= 1 << (bits - 1 - i);
    // With h = 512 there are 9 bits, so index 1 maps to 256.
    rev[k] = (uint16_t)r;
  }
}

// In-place radix-2 FFT of n points, input already in bit-reversed order.
void fft(Cpx* z, int n, const Cpx* tw) {
  // The first two passes together: their twiddles are 1 and -i, so they need no products.
  for (int base = 0; base + 3 < n; base += 4) {
    Cpx* q = z + base;
    const Cpx a{q[0].re + q[1].re, q[0].im + q[1].im}, b{q[0].re - q[1].re, q[0].im - q[1].im};
    const Cpx c{q[2].re + q[3].re, q[2].im + q[3].im}, e{q[2].re - q[3].re, q[2].im - q[3].im};
    q[0] = {a.re + c.re, a.im + c.im};
    q[2] = {a.re - c.re, a.im - c.im};
    q[1] = {b.re + e.im, b.im - e.re};  // b + e * -i
    q[3] = {b.re - e.im, b.im + e.re};
  }
  // The table is made for the full n, so smaller passes stride through it: with n = 512 and size 8
  // the step is 64, and tw[64] is an eighth of a turn.
  for (int size = 8; size <= n; size <<= 1) {
    int half = size >> 1, step = n / size;
    for (int base = 0; base < n; base += size) {
      for (int j = 0; j < half; j++) {
        Cpx w = tw[j * step];
        Cpx& a = z[base + j];
        Cpx& b = z[base + j + half];
        float tr = b.re * w.re - b.im * w.im;
        float ti = b.re * w.im + b.im * w.re;
        b.re = a.re - tr;
        b.im = a.im - ti;
        a.re += tr;
        a.im += ti;
      }
    }
  }
}

// Inverse MDCT of m coefficients into the 2m windowed-block samples y, with the 2/N scale.
void imdct(AdtsDecoder* d, const float* x, float* y, int m) {
  // Tables exist for m = 1024 and m = 128 only; any other m would be handled with the short ones.
  const bool lng = m == 1024;
  const Cpx* pre = lng ? d->pre_long : d->pre_short;
  const Cpx* post = lng ? d->post_long : d->post_short;
  const uint16_t* rev = lng ? d->rev_long : d->rev_short;
  int h = m / 2;
  Cpx* z = d->work;
  for (int p = 0; p < h; p++) {
    // Folds two real coefficients into one complex input, one from the top going down and one from
    // the bottom going up: p = 0 pairs x[m-1] with -x[0]. Storing through rev provides the order
    // that fft expects.
    float re = x[m - 1 - 2 * p], im = -x[2 * p];
    Cpx t = pre[p];
    z[rev[p]] = {re * t.re - im * t.im, re * t.im + im * t.re};
  }
  fft(z, h, lng ? d->fft_long : d->fft_short);
  // The middle half of the block; the outer quarters follow by its symmetries.
  float* mid = y + m / 2;
  for (int q = 0; q < h; q++) {
    Cpx t = post[q];
    float re = z[q].re * t.re - z[q].im * t.im;
    float im = z[q].re * t.im + z[q].im * t.re;
    // Real parts fill the even places upwards and imaginary parts the odd places downwards, so
    // each sample of the middle is written once.
    mid[2 * q] = re;
    mid[m - 1 - 2 * q] = im;
  }
  for (int n = 0; n < m / 2; n++) {
    // The first half of the block is odd about its centre and the second half even: for m = 1024,
    // y[0] = -y[1023] and y[1536] = y[1535].
    y[n] = -mid[m / 2 - 1 - n];
    y[3 * m / 2 + n] = mid[m - 1 - n];
  }
}

bool ics_info(AdtsDecoder* d, Bits& b, Ics& s) {
  b.get(1);  // reserved
  s.window_sequence = (int)b.get(2);
  s.window_shape = (int)b.get(1);
  s.num_groups = 1;
  s.group_len[0] = 1;
  if (s.window_sequence == EIGHT_SHORT) {
    s.max_sfb = (int)b.get(4);
    int grouping = (int)b.get(7);
    // From the top bit down there is one bit for each of windows 1 to 7: 1 joins the group before,
    // 0 starts a new one. Grouping 1100000 gives lengths 3, 1, 1, 1, 1, 1, which add up to 8.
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
    if (b.get(1)) return false;  // predictor data belongs to the Main profile
    s.num_windows = 1;
    s.num_swb = aac_num_swb_long[d->sfi];
    s.swb = aac_swb_long[d->sfi];
    s.tns_max = aac_tns_max_long[d->sfi];
  }
  // The band loops read swb[i + 1] for i below max_sfb, so this bound keeps them within the offset
  // table.
  return s.max_sfb <= s.num_swb && !b.over();
}

bool sections(Bits& b, Ics& s) {
  const int bits = s.window_sequence == EIGHT_SHORT ? 3 : 5;
  // A length field with all bits set means that another field follows and is added: for short
  // windows 7, 7, 2 make a section of 16 bands.
  const int esc = (1 << bits) - 1;
  for (int g = 0; g < s.num_groups; g++) {
    int k = 0;
    while (k < s.max_sfb) {
      int cb = (int)b.get(4);
      // books and vals end at index 11, so number 12 has no table to decode with.
      if (cb == 12) return false;
      int len = 0, inc;
      do {
        inc = (int)b.get(bits);
        len += inc;
        // Past the end the reader gives zeros, which look like sections of length 0 that never
        // advance k. This test therefore also ends the outer loop.
        if (b.over()) return false;
      } while (inc == esc);
      if (k + len > s.max_sfb) return false;
      for (int i = 0; i < len; i++) s.cb[g][k++] = (uint8_t)cb;
    }
    for (; k < 64; k++) s.cb[g][k] = 0;
  }
  return true;
}

bool scalefactors(AdtsDecoder* d, Bits& b, Ics& s) {
  // Three separate running values, each changed only by bands of its own kind and carried on
  // across groups. Code value 60 means no change.
  int sf = s.global_gain, is = 0, noise = s.global_gain - 90;
  bool first_noise = true;
  const HuffBook& t = d->books[0];
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cb = s.cb[g][i];
      if (cb == ZERO_HCB) {
        s.sf[g][i] = 0;
      } else if (cb == INTENSITY_HCB || cb == INTENSITY_HCB2) {
        int v = huff(b, t);
        if (v < 0) return false;
        is += v - 60;
        s.sf[g][i] = is;
      } else if (cb == NOISE_HCB) {
        if (first_noise) {
          // The first noise band sends a plain 9-bit number instead of a Huffman difference: with
          // global gain 150 and 260 read, the level is 60 + 4 = 64.
          noise += (int)b.get(9) - 256;
          first_noise = false;
        } else {
          int v = huff(b, t);
          if (v < 0) return false;
          noise += v - 60;
        }
        s.sf[g][i] = noise;
      } else {
        int v = huff(b, t);
        if (v < 0) return false;
        sf += v - 60;
        // dequant uses this number as an index into gain[256] without a further check.
        if (sf < 0 || sf > 255) return false;
        s.sf[g][i] = sf;
      }
      if (b.over()) return false;
    }
  }
  return true;
}

bool tns_data(Bits& b, Ics& s) {
  const bool shrt = s.window_sequence == EIGHT_SHORT;
  for (int w = 0; w < s.num_windows; w++) {
    int n = (int)b.get(shrt ? 1 : 2);
    s.tns.n_filt[w] = n;
    if (!n) continue;
    int res = (int)b.get(1);
    for (int f = 0; f < n; f++) {
      s.tns.length[w][f] = (int)b.get(shrt ? 4 : 6);
      int order = (int)b.get(shrt ? 3 : 5);
      // The field can say 31, but tns_apply has room for 20 coefficients and the leading 1.
      if (order > 20) return false;
      s.tns.order[w][f] = order;
      if (!order) continue;
      s.tns.direction[w][f] = (int)b.get(1);
      int compress = (int)b.get(1);
      // compress shortens the field by one bit, while the quantiser scale below still follows res
      // alone.
      int bits = res + 3 - compress;
      // With res 1 the scale is 7.5 steps to a quarter turn for positive values and 8.5 for
      // negative: 7 becomes sin(84 degrees), about 0.995, and -8 about -0.996.
      double fpos = ((1 << (res + 2)) - 0.5) / (M_PI / 2), fneg = ((1 << (res + 2)) + 0.5) / (M_PI / 2);
      for (int i = 0; i < order; i++) {
        int v = (int)b.get(bits);
        // Sign extension: 13 in a 4-bit field becomes -3.
        if (v & (1 << (bits - 1))) v -= 1 << bits;
        s.tns.coef[w][f][i] = (float)std::sin(v / (v >= 0 ? fpos : fneg));
      }
    }
  }
  return !b.over();
}

// Quantised values of every band, per window (short windows are read group by group, band by band, window by
// window within the group).
bool spectral(AdtsDecoder* d, Bits& b, Ics& s) {
  memset(s.q, 0, sizeof s.q);
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cb = s.cb[g][i];
      if (cb == ZERO_HCB || cb >= NOISE_HCB) continue;
      const AacBook& book = aac_books[cb];
      const HuffBook& t = d->books[cb];
      const int dim = book.dim;
      for (int w = 0; w < s.group_len[g]; w++) {
        int32_t* q = s.q + (win + w) * 128;
        for (int k = s.swb[i]; k < s.swb[i + 1]; k += dim) {
          int idx = huff(b, t);
          if (idx < 0 || idx >= book.count) return false;
          const int8_t* v = d->vals[cb][idx];
          int out[4];
          for (int j = 0; j < dim; j++) out[j] = v[j];
          // Unsigned books code magnitudes only; one sign bit for each nonzero value follows the
          // code word, and all signs come before any escape sequence.
          if (!book.is_signed)
            for (int j = 0; j < dim; j++)
              if (out[j] && b.get(1)) out[j] = -out[j];
          if (cb == ESC_HCB) {
            for (int j = 0; j < 2; j++) {
              // 16 marks an escape: n ones, a zero, then n + 4 bits. Bits 110 and a field of 5
              // give n = 2 and 64 + 5 = 69. With n at most 8 the magnitude stays at or below 8191.
              if (out[j] != 16 && out[j] != -16) continue;
              int n = 0;
              while (b.get(1)) {
                if (++n > 8) return false;
              }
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

void dequant(AdtsDecoder* d, Ics& s) {
  memset(s.spec, 0, sizeof s.spec);
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      int cb = s.cb[g][i];
      if (cb == ZERO_HCB || cb >= NOISE_HCB) continue;
      // Samples are the value to the power 4/3 times 2^((sf - 100) / 4): -8 with scale factor 104
      // gives -16 * 2 = -32.
      float gn = d->gain[s.sf[g][i]];
      for (int w = 0; w < s.group_len[g]; w++) {
        int base = (win + w) * 128;
        for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
          int32_t v = s.q[base + k];
          if (!v) continue;
          uint32_t a = (uint32_t)std::abs(v);
          // Escapes fit the table, but pulses added afterwards can lift a value past 8191; pow
          // takes over there.
          float m = a < 8192 ? d->pow43[a] : (float)std::pow((double)a, 4.0 / 3.0);
          s.spec[base + k] = v < 0 ? -m * gn : m * gn;
        }
      }
    }
    win += s.group_len[g];
  }
}

void noise_bands(AdtsDecoder* d, Ics& s) {
  int win = 0;
  for (int g = 0; g < s.num_groups; g++) {
    for (int i = 0; i < s.max_sfb; i++) {
      if (s.cb[g][i] != NOISE_HCB) continue;
      // Random values are scaled so that the squares of a band add up to scale0 squared,
      // separately for each window of the group.
      float scale0 = (float)std::pow(2.0, s.sf[g][i] / 4.0);
      for (int w = 0; w < s.group_len[g]; w++) {
        float* x = s.spec + (win + w) * 128;
        double e = 0;
        for (int k = s.swb[i]; k < s.swb[i + 1]; k++) {
          d->noise = d->noise * 1664525u + 1013904223u;
          float v = (float)((int)((d->noise >> 16) & 0xFFFF) - 32768) / 32768.0f;
          x[k] = v;
          e += (double)v * v;
        }
        // If all draws were zero, the division below would have no valid divisor.
        if (e <= 0) e = 1;
        float sc = (float)(scale0 / std::sqrt(e));
        for (int k = s.swb[i]; k < s.swb[i + 1]; k++) x[k] *= sc;
      }
    }
    win += s.group_len[g];
  }
}

// individual_channel_stream: everything up to the dequantised spectrum.
bool decode_ics(AdtsDecoder* d, Bits& b, Ics& s, bool common) {
  s.global_gain = (int)b.get(8);
  // With a common window the caller has already filled the info fields; they come before both
  // gains in the stream.
  if (!common && !ics_info(d, b, s)) return false;
  if (!sections(b, s) || !scalefactors(d, b, s)) return false;
  s.pulse_present = (int)b.get(1);
  if (s.pulse_present) {
    if (s.window_sequence == EIGHT_SHORT) return false;
    s.pulse_n = (int)b.get(2) + 1;
    s.pulse_start = (int)b.get(6);
    if (s.pulse_start >= s.num_swb) return false;
    for (int i = 0; i < s.pulse_n; i++) {
      s.pulse_off[i] = (int)b.get(5);
      s.pulse_amp[i] = (int)b.get(4);
    }
  }
  s.tns_present = (int)b.get(1);
  if (s.tns_present && !tns_data(b, s)) return false;
  if (b.get(1)) return false;  // gain control belongs to the SSR profile
  if (b.over() || !spectral(d, b, s)) return false;
  if (s.pulse_present) {
    int k = s.swb[s.pulse_start];
    for (int i = 0; i < s.pulse_n; i++) {
      // Pulse offsets are relative to the pulse before: from a band start of 40, offsets 3 and 5
      // hit 43 and 48.
      k += s.pulse_off[i];
      if (k > 1023) return false;
      int32_t& v = s.q[k];
      v += v < 0 ? -s.pulse_amp[i] : s.pulse_amp[i];
    }
  }
  // Pulses change quantised values and must come before this step. Noise must come after it,
  // because dequant clears spec.
  dequant(d, s);
  noise_bands(d, s);
  return true;
}

void stereo(AdtsDecoder* d, Ics& l, Ics& r) {
  int win = 0;
  for (int g = 0; g < l.num_groups; g++) {
    for (int i = 0; i < l.max_sfb; i++) {
      int cr = r.cb[g][i], cl = l.cb[g][i];
      bool ms = d->ms_present == 2 || (d->ms_present == 1 && d->ms[g][i]);
      if (cr == INTENSITY_HCB || cr == INTENSITY_HCB2) {
        // An intensity band has no right spectrum of its own: it is the left one scaled, position
        // 4 giving half the amplitude.
        float c = (float)std::pow(2.0, -r.sf[g][i] / 4.0);
        if (cr == INTENSITY_HCB2) c = -c;
        // In an intensity band the M/S flag means reversed phase, not sum and difference.
        if (d->ms_present == 1 && d->ms[g][i]) c = -c;
        for (int w = 0; w < l.group_len[g]; w++) {
          int base = (win + w) * 128;
          for (int k = l.swb[i]; k < l.swb[i + 1]; k++) r.spec[base + k] = l.spec[base + k] * c;
        }
      } else if (ms && cl < NOISE_HCB && cr < NOISE_HCB) {
        for (int w = 0; w < l.group_len[g]; w++) {
          int base = (win + w) * 128;
          for (int k = l.swb[i]; k < l.swb[i + 1]; k++) {
            float a = l.spec[base + k], c = r.spec[base + k];
            l.spec[base + k] = a + c;
            r.spec[base + k] = a - c;
          }
        }
      }
    }
    win += l.group_len[g];
  }
}

void tns_apply(Ics& s) {
  if (!s.tns_present) return;
  const int top_lim = s.max_sfb < s.tns_max ? s.max_sfb : s.tns_max;
  for (int w = 0; w < s.num_windows; w++) {
    float* x = s.spec + w * 128;
    // Filters are laid out from the highest band downwards, each starting where the one before
    // ended. One of order 0 still uses up its bands.
    int bottom = s.num_swb;
    for (int f = 0; f < s.tns.n_filt[w]; f++) {
      int top = bottom;
      bottom = top - s.tns.length[w][f];
      if (bottom < 0) bottom = 0;
      int order = s.tns.order[w][f];
      if (!order) continue;
      // Step-up recursion from the parcor coefficients to the filter.
      float a[21] = {1}, t[21];
      for (int m = 1; m <= order; m++) {
        float k = s.tns.coef[w][f][m - 1];
        for (int i = 1; i < m; i++) t[i] = a[i] + k * a[m - i];
        for (int i = 1; i < m; i++) a[i] = t[i];
        a[m] = k;
      }
      int start = s.swb[bottom < top_lim ? bottom : top_lim];
      int end = s.swb[top < top_lim ? top : top_lim];
      int size = end - start;
      if (size <= 0) continue;
      int inc = 1, k = start;
      if (s.tns.direction[w][f]) {
        inc = -1;
        k = end - 1;
      }
      for (int m = 0; m < size; m++, k += inc) {
        float y = x[k];
        // An all-pole filter working in place: x[k - i * inc] already holds filtered output. The i
        // <= m limit starts it from silence at the edge of its range.
        for (int i = 1; i <= order && i <= m; i++) y -= a[i] * x[k - i * inc];
        x[k] = y;
      }
    }
  }
}

// Filterbank and overlap-add of one channel into out (1024 samples).
void synth(AdtsDecoder* d, Channel& c, float* out) {
  Ics& s = c.ics;
  // The rising half takes the shape of the previous block and the falling half that of this one,
  // so both sides of an overlap use matching windows.
  const float* lw_prev = c.prev_shape ? d->kbd_long : d->sine_long;
  const float* lw_cur = s.window_shape ? d->kbd_long : d->sine_long;
  const float* sw_prev = c.prev_shape ? d->kbd_short : d->sine_short;
  const float* sw_cur = s.window_shape ? d->kbd_short : d->sine_short;
  float* y = d->buf;
  if (s.window_sequence == EIGHT_SHORT) {
    float blk[256];
    // Short blocks are added into y, so it must start at zero; what they do not reach stays
    // silent.
    memset(y, 0, sizeof d->buf);
    for (int w = 0; w < 8; w++) {
      imdct(d, s.spec + w * 128, blk, 128);
      const float* rise = w == 0 ? sw_prev : sw_cur;
      // Eight short blocks at a spacing of 128 cover samples 448 to 1599 of the 2048.
      float* o = y + 448 + w * 128;
      for (int n = 0; n < 128; n++) {
        o[n] += blk[n] * rise[n];
        o[128 + n] += blk[128 + n] * sw_cur[127 - n];
      }
    }
  } else {
    imdct(d, s.spec, y, 1024);
    if (s.window_sequence == LONG_STOP) {
      // This block meets a short window on its left: silence up to 448, a short rise to 575, then
      // samples kept unscaled. LONG_START mirrors this on the right.
      for (int n = 0; n < 448; n++) y[n] = 0;
      for (int n = 0; n < 128; n++) y[448 + n] *= sw_prev[n];
    } else {
      for (int n = 0; n < 1024; n++) y[n] *= lw_prev[n];
    }
    if (s.window_sequence == LONG_START) {
      for (int n = 0; n < 128; n++) y[1024 + 448 + n] *= sw_cur[127 - n];
      for (int n = 1024 + 576; n < 2048; n++) y[n] = 0;
    } else {
      for (int n = 0; n < 1024; n++) y[1024 + n] *= lw_cur[1023 - n];
    }
  }
  for (int n = 0; n < 1024; n++) {
    out[n] = c.overlap[n] + y[n];
    c.overlap[n] = y[1024 + n];
  }
  c.prev_shape = s.window_shape;
}

// Rounds half away from zero and clips; a value that is not a number (from a damaged stream) clips too.
inline int16_t round16(float v) {
  float r = v >= 0 ? v + 0.5f : v - 0.5f;
  // Not a number fails each comparison, so the negated test catches it before the cast to int,
  // which would be undefined.
  if (!(r < 32767.0f)) return 32767;
  if (!(r > -32768.0f)) return -32768;
  return (int16_t)(int)r;
}

// The right channel of a common-window pair takes the left one's channel info.
void share_info(const Ics& l, Ics& r) {
  // Gain, sections, scale factors, pulses and TNS stay out of this: decode_ics reads them for each
  // channel.
  r.window_sequence = l.window_sequence;
  r.window_shape = l.window_shape;
  r.max_sfb = l.max_sfb;
  r.num_windows = l.num_windows;
  r.num_groups = l.num_groups;
  memcpy(r.group_len, l.group_len, sizeof l.group_len);
  r.num_swb = l.num_swb;
  r.swb = l.swb;
  r.tns_max = l.tns_max;
}

// One raw data block: 0 when it failed, else its channel count with 1024 samples per channel in out (-1: it held
// no sound element).
int raw_block(AdtsDecoder* d, Bits& b, float out[2][1024]) {
  int chans = 0;
  while (true) {
    if (b.pos + 3 > b.end) return chans;
    int id = (int)b.get(3);
    switch (id) {
      case ID_SCE:
      case ID_LFE: {
        b.get(4);
        // Only the first sound element is heard. Later ones go to scratch just to move the reader
        // on, so they disturb neither the overlap nor the spectrum of the heard channels.
        Ics& s = chans ? g_scratch[0] : d->ch[0].ics;
        if (!decode_ics(d, b, s, false)) return 0;
        if (!chans) {
          tns_apply(s);
          synth(d, d->ch[0], out[0]);
          chans = 1;
        }
        break;
      }
      case ID_CPE: {
        b.get(4);
        const bool first = chans == 0;
        Ics& l = first ? d->ch[0].ics : g_scratch[0];
        Ics& r = first ? d->ch[1].ics : g_scratch[1];
        const int common = (int)b.get(1);
        d->ms_present = 0;
        if (common) {
          if (!ics_info(d, b, l)) return 0;
          d->ms_present = (int)b.get(2);
          if (d->ms_present == 1)
            for (int g = 0; g < l.num_groups; g++)
              for (int i = 0; i < l.max_sfb; i++) d->ms[g][i] = (uint8_t)b.get(1);
          share_info(l, r);
        }
        if (!decode_ics(d, b, l, common) || !decode_ics(d, b, r, common)) return 0;
        if (first) {
          // Stereo tools come first, then TNS for each channel, then the filterbank; the steps do
          // not commute.
          if (common) stereo(d, l, r);
          tns_apply(l);
          tns_apply(r);
          synth(d, d->ch[0], out[0]);
          synth(d, d->ch[1], out[1]);
          chans = 2;
        }
        break;
      }
      case ID_DSE: {
        b.get(4);
        int align = (int)b.get(1);
        int n = (int)b.get(8);
        if (n == 255) n += (int)b.get(8);
        if (align) b.align();
        b.pos += 8 * n;
        break;
      }
      case ID_FIL: {
        int n = (int)b.get(4);
        // The escape byte counts from one lower: 15 followed by 20 means 34 bytes.
        if (n == 15) n += (int)b.get(8) - 1;
        b.pos += 8 * n;
        break;
      }
      case ID_END:
        // The next block of the same frame begins on a byte boundary.
        b.align();
        return chans ? chans : -1;
      default:  // coupling channel and program config elements end the block
        return chans;
    }
    if (b.over()) return chans;
  }
}

}  // namespace

void aac_reset(AdtsDecoder* d) {
  // Forgets the tail of the last block, so that a frame from elsewhere in the stream is not mixed
  // with it. Tables and the noise state are kept.
  for (Channel& c : d->ch) {
    memset(c.overlap, 0, sizeof c.overlap);
    c.prev_shape = 0;
  }
}

AdtsDecoder* aac_open() {
  // The zeroed memory already equals the state after aac_reset: no overlap and a sine shape before
  // the first block.
  AdtsDecoder* d = (AdtsDecoder*)calloc(1, sizeof(AdtsDecoder));
  if (!d) return nullptr;
  for (int i = 0; i < 12; i++) {
    if (!build_tree(d->books[i].tree, kTreeNodes, aac_books[i])) {
      free(d);
      return nullptr;
    }
    build_fast(d->books[i]);
  }
  for (int cb = 1; cb < 12; cb++) {
    const AacBook& b = aac_books[cb];
    // A codeword index is a number in base mod with the last value as its lowest digit. For a
    // signed book with lav 1 and dim 4, index 40 is 1111 in base 3 and gives four zeros, index 0
    // gives four times -1.
    int mod = b.is_signed ? 2 * b.lav + 1 : b.lav + 1, off = b.is_signed ? b.lav : 0;
    for (int idx = 0; idx < b.count; idx++) {
      int v = idx;
      for (int j = b.dim - 1; j >= 0; j--) {
        d->vals[cb][idx][j] = (int8_t)(v % mod - off);
        v /= mod;
      }
    }
  }
  for (int i = 0; i < 8192; i++) d->pow43[i] = (float)std::pow((double)i, 4.0 / 3.0);
  for (int i = 0; i < 256; i++) d->gain[i] = (float)std::pow(2.0, (i - 100) / 4.0);
  for (int n = 0; n < 1024; n++) d->sine_long[n] = (float)std::sin(M_PI / 2048 * (n + 0.5));
  for (int n = 0; n < 128; n++) d->sine_short[n] = (float)std::sin(M_PI / 256 * (n + 0.5));
  kbd(d->kbd_long, 1024, 4);
  kbd(d->kbd_short, 128, 6);
  twiddles(d->pre_long, d->post_long, d->fft_long, d->rev_long, 1024);
  twiddles(d->pre_short, d->post_short, d->fft_short, d->rev_short, 128);
  d->noise = 0x1F2E3D4C;
  return d;
}

void aac_close(AdtsDecoder* d) { free(d); }

int aac_sync(const uint8_t* data, int len) {
  // Looks at the header pattern only, which can also turn up inside a payload; aac_decode tests
  // profile and length as well. Up to 6 bytes at the end are left unsearched.
  for (int i = 0; i + 7 <= len; i++)
    if (data[i] == 0xFF && (data[i + 1] & 0xF6) == 0xF0 && ((data[i + 2] >> 2) & 15) <= 12) return i;
  return -1;
}

int aac_decode(AdtsDecoder* d, const uint8_t* data, int len, int16_t* pcm, int* samples, int* channels, int* rate) {
  *samples = 0;
  *channels = 1;
  // 0 asks for more input, -1 means no usable header here, and a positive result is the number of
  // bytes to step over, even when samples is 0. pcm needs room for 4 blocks of 1024 stereo
  // samples, 8192 values.
  if (len < 7) return 0;
  if (data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return -1;
  const int crc = !(data[1] & 1);
  const int profile = data[2] >> 6, sfi = (data[2] >> 2) & 15;
  const int flen = ((data[3] & 3) << 11) | (data[4] << 3) | (data[5] >> 5);
  const int blocks = (data[6] & 3) + 1;
  // With a CRC the header holds 2 bytes for it and 2 more for the position of each further block:
  // 15 bytes for 4 blocks.
  const int hlen = crc ? 9 + 2 * (blocks - 1) : 7;
  if (profile != 1 || sfi > 12 || flen < hlen) return -1;
  if (flen > len) return 0;
  *rate = (int)aac_rates[sfi];
  d->sfi = sfi;
  // flen has 13 bits, so it fits frame; the copy is what allows zero padding behind the data.
  memcpy(d->frame, data, flen);
  memset(d->frame + flen, 0, kPad);
  Bits b{d->frame, (uint32_t)hlen * 8, (uint32_t)flen * 8};
  int done = 0, nch = 0;
  for (int blk = 0; blk < blocks; blk++) {
    int c = raw_block(d, b, d->out);
    // A failed block ends the frame, but the blocks before it are kept and the frame still counts
    // as used.
    if (c == 0) break;
    if (c < 0) {  // a block without sound is silence
      memset(d->out, 0, sizeof d->out);
      c = 1;
    }
    // The first block fixes the channel count for the whole frame. A later mono block is copied to
    // both sides, and a later stereo block in a mono frame gives only its left channel.
    if (!nch) nch = c;
    int16_t* o = pcm + done * 1024 * nch;
    for (int n = 0; n < 1024; n++)
      for (int k = 0; k < nch; k++) o[n * nch + k] = round16(d->out[k < c ? k : 0][n]);
    done++;
    // In a frame of several blocks each one is followed by its own 16-bit CRC, which has to be
    // stepped over to reach the next.
    if (crc && blocks > 1) b.pos += 16;
    if (b.pos >= b.end) break;
  }
  *samples = done * 1024;
  *channels = nch ? nch : 1;
  return flen;
}
