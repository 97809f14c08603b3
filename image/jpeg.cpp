// JPEG decoder: markers, Huffman entropy decoding, sequential and progressive scans, integer inverse DCT with
// shrinking by 2, 4 or 8, and YCbCr to RGB.
#include "image/jpeg.h"

#include <cstring>

#include "base/zone.h"
#include "image/img.h"
#include "image/png.h"

namespace {

// Natural position of the k-th coefficient in zigzag order.
constexpr uint8_t k_zz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Huff {
  uint16_t fast[512];    // 9-bit prefix -> length * 256 + value, 0 = longer code
  uint32_t maxcode[18];  // lengths 10-16: first left-aligned 16-bit code beyond that length
  int32_t valoff[17];    // value index = code - first code of the length + start of its values
  uint8_t vals[256];
  int32_t fast_ac[512];  // AC symbols whose code and value fit 9 bits: value * 256 + run * 16 + bits used
  int defined;
};

struct Comp {
  int id, h, v, tq, td, ta, pred;
  uint8_t* plane;
  int pw, ph;
  int bw, bh;    // blocks over whole MCUs
  int cbw, cbh;  // blocks the picture reaches
  int16_t* coef;
};

struct Jpeg {
  const uint8_t* pos;
  const uint8_t* end;
  uint32_t bits;
  int nbits;
  int marker;
  int pad;      // zero bits appended to `bits` past a marker or the end of the data
  int starved;  // the scan's data ran out: what it did not reach is mid-grey, as the reference decoders give
  uint16_t qt[4][64];
  Huff dc[4], ac[4];
  int w, h, ncomp, hmax, vmax, restart, adobe, frame, progressive, scans;
  Comp comp[3];
  int sn, sc[3], ss, se, ah, al, eobrun;
  int f, s, ncoef;
};

Jpeg s_ok, s_dec;

inline int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Builds a table from 16 counts and the values. 0 when the codes over-subscribe some length.
int huff_build(Huff& t, const uint8_t* counts, const uint8_t* vals, int total) {
  int left = 1;
  for (int l = 1; l <= 16; l++) {
    left = left * 2 - counts[l - 1];
    if (left < 0) return 0;
  }
  memset(t.fast, 0, sizeof t.fast);
  memcpy(t.vals, vals, (size_t)total);
  uint32_t code = 0;
  int k = 0;
  for (int l = 1; l <= 16; l++) {
    int n = counts[l - 1];
    t.valoff[l] = k - (int)code;
    for (int i = 0; i < n; i++, k++, code++) {
      if (l <= 9) {
        uint32_t first = code << (9 - l), cnt = 1u << (9 - l);
        for (uint32_t j = 0; j < cnt; j++) t.fast[first + j] = (uint16_t)(l * 256 + vals[k]);
      }
    }
    t.maxcode[l] = code << (16 - l);
    code <<= 1;
  }
  t.maxcode[17] = 0xffffffff;
  for (uint32_t i = 0; i < 512; i++) {
    t.fast_ac[i] = 0;
    uint32_t e = t.fast[i];
    if (!e) continue;
    int l = (int)(e >> 8), rs = (int)(e & 255), r = rs >> 4, sz = rs & 15;
    if (sz == 0 || l + sz > 9) continue;
    int v = (int)((i >> (9 - l - sz)) & ((1u << sz) - 1));
    v = v < (1 << (sz - 1)) ? v - (1 << sz) + 1 : v;
    t.fast_ac[i] = v * 256 + r * 16 + l + sz;
  }
  t.defined = 1;
  return 1;
}

// ----- entropy-coded data

inline void fill(Jpeg& j) {
  while (j.nbits <= 24) {
    uint32_t c = 0;
    if (!j.marker && j.pos < j.end) {
      c = *j.pos;
      if (c == 0xff) {
        uint32_t n = j.pos + 1 < j.end ? j.pos[1] : 0xd9;
        if (n == 0) {
          j.pos += 2;
        } else {
          j.marker = 1;
          c = 0;
          j.pad += 8;
        }
      } else {
        j.pos++;
      }
    } else {
      j.pad += 8;
    }
    j.bits |= c << (24 - j.nbits);
    j.nbits += 8;
  }
}

inline int getbits(Jpeg& j, int n) {
  if (n == 0) return 0;
  if (j.nbits < n) fill(j);
  int v = (int)(j.bits >> (32 - n));
  j.bits <<= n;
  j.nbits -= n;
  return v;
}

inline int getbit(Jpeg& j) {
  if (j.nbits < 1) fill(j);
  int v = (int)(j.bits >> 31);
  j.bits <<= 1;
  j.nbits--;
  return v;
}

// Sign extension of an n-bit magnitude category.
inline int extend(int v, int n) { return v < (1 << (n - 1)) ? v - (1 << n) + 1 : v; }

inline int receive(Jpeg& j, int n) {
  if (n == 0) return 0;
  if (n > 16) n = 16;
  return extend(getbits(j, n), n);
}

inline int decode(Jpeg& j, const Huff& t) {
  if (j.nbits < 16) fill(j);
  uint32_t e = t.fast[j.bits >> 23];
  if (e) {
    int l = (int)(e >> 8);
    j.bits <<= l;
    j.nbits -= l;
    return (int)(e & 255);
  }
  uint32_t top = j.bits >> 16;
  for (int l = 10; l <= 16; l++) {
    if (top < t.maxcode[l]) {
      int idx = (int)(top >> (16 - l)) + t.valoff[l];
      j.bits <<= l;
      j.nbits -= l;
      return (idx >= 0 && idx < 256) ? t.vals[idx] : 0;
    }
  }
  j.bits = 0;
  j.nbits = 0;
  return 0;
}

void reset_bits(Jpeg& j) {
  j.bits = 0;
  j.nbits = 0;
  j.marker = 0;
  j.pad = 0;
}

// Skips to just after the next restart marker; every DC predictor and the end-of-band run start again.
void restart(Jpeg& j) {
  const uint8_t* p = j.pos;
  while (p + 1 < j.end && !(p[0] == 0xff && p[1] >= 0xd0 && p[1] <= 0xd7)) p++;
  j.starved = p + 1 >= j.end;
  j.pos = p + 1 < j.end ? p + 2 : j.end;
  reset_bits(j);
  for (int c = 0; c < j.ncomp; c++) j.comp[c].pred = 0;
  j.eobrun = 0;
}

// Moves to the first marker that can follow a scan's data.
void skip_to_marker(Jpeg& j) {
  const uint8_t* p = j.pos;
  while (p + 1 < j.end) {
    if (p[0] == 0xff) {
      uint8_t n = p[1];
      if (n != 0 && n != 0xff && !(n >= 0xd0 && n <= 0xd7)) break;
    }
    p++;
  }
  j.pos = p + 1 < j.end ? p : j.end;
  reset_bits(j);
}

// ----- markers

// 1 after an acceptable scan header, 2 at the end of a progressive file with scans, 0 on failure.
int parse(Jpeg& j) {
  for (;;) {
    if (j.end - j.pos < 4) return 0;
    const uint8_t* p = j.pos;
    if (p[0] != 0xff) {
      j.pos++;
      continue;
    }
    int m = p[1];
    if (m == 0xff) {
      j.pos++;
      continue;
    }
    if (m == 0xd8 || m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {
      j.pos += 2;
      continue;
    }
    if (m == 0xd9) return j.progressive && j.scans > 0 ? 2 : 0;
    int L = be16(p + 2);
    if (L < 2 || L > j.end - p - 2) return 0;
    const uint8_t* d = p + 4;
    const uint8_t* e = p + 2 + L;
    j.pos = e;
    if (m == 0xdb) {
      while (d < e) {
        int pq = d[0] >> 4, id = d[0] & 3;
        int need = 1 + 64 * (pq ? 2 : 1);
        if (e - d < need) return 0;
        for (int k = 0; k < 64; k++) j.qt[id][k] = (uint16_t)(pq ? be16(d + 1 + 2 * k) : d[1 + k]);
        d += need;
      }
    } else if (m == 0xc4) {
      while (d < e) {
        if (e - d < 17) return 0;
        int total = 0;
        for (int i = 0; i < 16; i++) total += d[1 + i];
        if (total > 256 || e - d < 17 + total) return 0;
        Huff& t = (d[0] >> 4) == 0 ? j.dc[d[0] & 3] : j.ac[d[0] & 3];
        if (!huff_build(t, d + 1, d + 17, total)) return 0;
        d += 17 + total;
      }
    } else if (m == 0xc0 || m == 0xc1 || m == 0xc2) {
      if (j.frame || L < 8 || d[0] != 8) return 0;
      j.progressive = m == 0xc2;
      j.h = be16(d + 1);
      j.w = be16(d + 3);
      j.ncomp = d[5];
      if (j.w == 0 || j.h == 0 || (j.ncomp != 1 && j.ncomp != 3) || L < 8 + 3 * j.ncomp) return 0;
      if (j.w > img_max_side || j.h > img_max_side) return 0;
      j.hmax = j.vmax = 1;
      for (int c = 0; c < j.ncomp; c++) {
        Comp& k = j.comp[c];
        k.id = d[6 + 3 * c];
        k.h = d[7 + 3 * c] >> 4;
        k.v = d[7 + 3 * c] & 15;
        k.tq = d[8 + 3 * c] & 3;
        if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4) return 0;
        if (j.ncomp == 1) k.h = k.v = 1;
        if (k.h > j.hmax) j.hmax = k.h;
        if (k.v > j.vmax) j.vmax = k.v;
      }
      j.frame = 1;
    } else if ((m >= 0xc3 && m <= 0xcf) && m != 0xc4 && m != 0xc8 && m != 0xcc) {
      return 0;  // lossless, hierarchical or arithmetic-coded
    } else if (m == 0xdd) {
      if (L >= 4) j.restart = be16(d);
    } else if (m == 0xee) {
      if (L > 13 && !memcmp(d, "Adobe", 5)) j.adobe = d[11] + 1;
    } else if (m == 0xda) {
      if (!j.frame || L < 3) return 0;
      int n = d[0];
      if (n == 0 || n > j.ncomp || L < 6 + 2 * n) return 0;
      if (!j.progressive && n != j.ncomp) return 0;
      int seen = 0;
      for (int i = 0; i < n; i++) {
        int id = d[1 + 2 * i], c = 0;
        while (c < j.ncomp && j.comp[c].id != id) c++;
        if (c == j.ncomp || (seen & (1 << c))) return 0;
        seen |= 1 << c;
        int td = d[2 + 2 * i] >> 4, ta = d[2 + 2 * i] & 15;
        if (td > 3 || ta > 3) return 0;
        j.comp[c].td = td;
        j.comp[c].ta = ta;
        j.sc[i] = c;
      }
      j.sn = n;
      const uint8_t* q = d + 1 + 2 * n;
      j.ss = q[0];
      j.se = q[1];
      j.ah = q[2] >> 4;
      j.al = q[2] & 15;
      for (int i = 0; i < n; i++) {
        const Comp& k = j.comp[j.sc[i]];
        if (!j.progressive) {
          if (!j.dc[k.td].defined || !j.ac[k.ta].defined) return 0;
        } else if (j.ss > 0) {
          if (!j.ac[k.ta].defined) return 0;
        } else if (j.ah == 0 && !j.dc[k.td].defined) {
          return 0;
        }
      }
      if (j.progressive) {
        if (j.se > 63 || j.ss > j.se || j.al >= 14) return 0;
        if (j.ss == 0 && j.se != 0) return 0;
        if (j.ss > 0 && n != 1) return 0;
      } else {
        j.ss = 0;
        j.se = 63;
      }
      return 1;
    }
  }
}

void start(Jpeg& j, const uint8_t* data, uint64_t len) {
  memset(&j, 0, sizeof j);
  j.pos = data + 2;
  j.end = data + len;
}

// ----- inverse DCT

// The 8-point pass applied to the eight columns of s at once (s[k * 8 + c] is input k of column c); written
// lane by lane so that the compiler can keep the eight columns in vector registers.
inline void idct_cols(const uint32_t* s, uint32_t* o) {
  for (int c = 0; c < 8; c++) {
    uint32_t s0 = s[c], s1 = s[8 + c], s2 = s[16 + c], s3 = s[24 + c];
    uint32_t s4 = s[32 + c], s5 = s[40 + c], s6 = s[48 + c], s7 = s[56 + c];
    uint32_t z1 = (s2 + s6) * 2217u;
    uint32_t t2 = z1 + s6 * (uint32_t)-7567, t3 = z1 + s2 * 3135u;
    uint32_t t0 = (s0 + s4) * 4096u, t1 = (s0 - s4) * 4096u;
    uint32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    uint32_t y1 = s7 + s1, y2 = s5 + s3, y3 = s7 + s3, y4 = s5 + s1;
    uint32_t y5 = (y3 + y4) * 4816u;
    uint32_t o0 = s7 * 1223u, o1 = s5 * 8410u, o2 = s3 * 12586u, o3 = s1 * 6149u;
    y1 *= (uint32_t)-3685;
    y2 *= (uint32_t)-10497;
    y3 = y3 * (uint32_t)-8034 + y5;
    y4 = y4 * (uint32_t)-1597 + y5;
    o0 += y1 + y3;
    o1 += y2 + y4;
    o2 += y2 + y3;
    o3 += y1 + y4;
    o[c] = t10 + o3;
    o[56 + c] = t10 - o3;
    o[8 + c] = t11 + o2;
    o[48 + c] = t11 - o2;
    o[16 + c] = t12 + o1;
    o[40 + c] = t12 - o1;
    o[24 + c] = t13 + o0;
    o[32 + c] = t13 - o0;
  }
}

// in: 64 dequantised coefficients in natural order; out: 8 x 8 samples, rows `stride` apart. Columns first,
// descaled by 10 bits (a column without AC terms comes out as DC x 4), then rows, descaled by 17 bits with the
// level shift. 32-bit arithmetic that wraps instead of overflowing: real coefficients never come near the limits,
// damaged ones give garbage but no undefined behaviour.
void idct8(const int32_t* in, uint8_t* out, int stride) {
  uint32_t o[64], t[64];
  idct_cols((const uint32_t*)in, o);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) t[c * 8 + r] = (uint32_t)((int32_t)(o[r * 8 + c] + 512u) >> 10);
  idct_cols(t, o);
  constexpr uint32_t bias = 128u * 131072u + 65536u;
  for (int k = 0; k < 64; k++) {
    int32_t v = (int32_t)(o[k] + bias) >> 17;
    t[k] = (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  // t[k * 8 + r] is column k of row r.
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8; k++) out[r * stride + k] = (uint8_t)t[k * 8 + r];
}

// The same transform for blocks whose coefficients all lie in the top-left 4 x 4 corner: inputs 4-7 of every
// column and, after the column pass, of every row are zero, so each pass needs only its first four inputs.
template <int L>
inline void idct_half(const uint32_t* s, uint32_t* o) {
  for (int c = 0; c < L; c++) {
    uint32_t s0 = s[c], s1 = s[L + c], s2 = s[2 * L + c], s3 = s[3 * L + c];
    uint32_t z1 = s2 * 2217u;
    uint32_t t2 = z1, t3 = z1 + s2 * 3135u;
    uint32_t t0 = s0 * 4096u;
    uint32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t0 + t2, t12 = t0 - t2;
    uint32_t y5 = (s3 + s1) * 4816u;
    uint32_t y1 = s1 * (uint32_t)-3685, y2 = s3 * (uint32_t)-10497;
    uint32_t y3 = s3 * (uint32_t)-8034 + y5, y4 = s1 * (uint32_t)-1597 + y5;
    uint32_t o0 = y1 + y3, o1 = y2 + y4, o2 = s3 * 12586u + y2 + y3, o3 = s1 * 6149u + y1 + y4;
    o[c] = t10 + o3;
    o[7 * L + c] = t10 - o3;
    o[L + c] = t11 + o2;
    o[6 * L + c] = t11 - o2;
    o[2 * L + c] = t12 + o1;
    o[5 * L + c] = t12 - o1;
    o[3 * L + c] = t13 + o0;
    o[4 * L + c] = t13 - o0;
  }
}

void idct4x4(const int32_t* in, uint8_t* out, int stride) {
  uint32_t s[16], o[64], t[32];
  for (int k = 0; k < 4; k++)
    for (int c = 0; c < 4; c++) s[k * 4 + c] = (uint32_t)in[k * 8 + c];
  idct_half<4>(s, o);  // o[r * 4 + c], rows 0-7 of columns 0-3
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 4; c++) t[c * 8 + r] = (uint32_t)((int32_t)(o[r * 4 + c] + 512u) >> 10);
  idct_half<8>(t, o);  // o[k * 8 + r], column k of row r
  constexpr uint32_t bias = 128u * 131072u + 65536u;
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8; k++) {
      int32_t v = (int32_t)(o[k * 8 + r] + bias) >> 17;
      out[r * stride + k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// 1 for zigzag positions outside the top-left 4 x 4 corner.
constexpr uint8_t k_outer[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1,
                                 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

inline uint8_t clamp255(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// YCbCr to RGB terms per chroma value: R = Y + cr_r, G = Y - ((cr_g + cb_g) >> 16), B = Y + cb_b.
int s_cr_r[256], s_cb_b[256], s_cr_g[256], s_cb_g[256];
uint8_t s_clamp[768];  // index v + 256 for v in -256..511
int s_colour_ready;

void build_colour_tables() {
  if (s_colour_ready) return;
  for (int i = 0; i < 256; i++) {
    int c = i - 128;
    s_cr_r[i] = (91881 * c + 32768) >> 16;
    s_cb_b[i] = (116130 * c + 32768) >> 16;
    s_cr_g[i] = 46802 * c;
    s_cb_g[i] = 22554 * c - 32768;
  }
  for (int i = 0; i < 768; i++) s_clamp[i] = clamp255(i - 256);
  s_colour_ready = 1;
}

// Writes one block (dequantised, natural order) as s x s samples at (bx, by) of the component's plane. has_ac:
// 0 no AC coefficient, 1 AC coefficients in the top-left 4 x 4 corner only, 2 beyond it.
void put_block(const Jpeg& j, const Comp& k, const int32_t* blk, int has_ac, int bx, int by) {
  int s = j.s;
  uint8_t* dst = k.plane + (uint64_t)by * s * k.pw + (uint64_t)bx * s;
  if (!has_ac || j.f == 8) {
    uint8_t v = clamp255(((blk[0] + 4) >> 3) + 128);
    for (int y = 0; y < s; y++) memset(dst + (uint64_t)y * k.pw, v, (size_t)s);
    return;
  }
  if (j.f == 1) {
    if (has_ac == 1)
      idct4x4(blk, dst, k.pw);
    else
      idct8(blk, dst, k.pw);
    return;
  }
  uint8_t tmp[64];
  if (has_ac == 1)
    idct4x4(blk, tmp, 8);
  else
    idct8(blk, tmp, 8);
  // Truncated mean of each f x f square: f is 2 or 4, so the division is a shift.
  int f = j.f, shift = f == 2 ? 2 : 4;
  for (int y = 0; y < s; y++)
    for (int x = 0; x < s; x++) {
      int sum = 0;
      for (int yy = 0; yy < f; yy++)
        for (int xx = 0; xx < f; xx++) sum += tmp[(y * f + yy) * 8 + x * f + xx];
      dst[(uint64_t)y * k.pw + x] = (uint8_t)(sum >> shift);
    }
}

// ----- sequential

void seq_block(Jpeg& j, Comp& k, int bx, int by) {
  int32_t blk[64];
  memset(blk, 0, sizeof blk);
  const uint16_t* q = j.qt[k.tq];
  int t = decode(j, j.dc[k.td]);
  k.pred = (int16_t)(k.pred + receive(j, t));
  blk[0] = k.pred * q[0];
  int has_ac = 0;
  const Huff& ac = j.ac[k.ta];
  for (int i = 1; i < 64;) {
    if (j.nbits < 16) fill(j);
    int32_t fe = ac.fast_ac[j.bits >> 23];
    if (fe) {
      int used = fe & 15;
      j.bits <<= used;
      j.nbits -= used;
      i += (fe >> 4) & 15;
      if (i > 63) break;
      blk[k_zz[i]] = (fe >> 8) * q[i];
      has_ac |= 1 + k_outer[i];
      i++;
      continue;
    }
    int rs = decode(j, ac);
    int r = rs >> 4, sz = rs & 15;
    if (sz == 0) {
      if (r != 15) break;  // end of block
      i += 16;             // sixteen zeros
      continue;
    }
    i += r;
    if (i > 63) break;
    blk[k_zz[i]] = receive(j, sz) * q[i];
    has_ac |= 1 + k_outer[i];
    i++;
  }
  put_block(j, k, blk, has_ac > 1 ? 2 : has_ac, bx, by);
}

void convert_rows(const Jpeg& j, uint8_t* rgb, int ow, int y0, int y1);

// Decodes MCU rows and converts each band of output rows while its samples are still in the cache.
void decode_sequential(Jpeg& j, int mcux, int mcuy, uint8_t* rgb, int ow, int oh) {
  int todo = j.restart;
  int band = j.s * j.vmax;
  for (int my = 0; my < mcuy; my++) {
    for (int mx = 0; mx < mcux; mx++) {
      if (j.restart) {
        if (todo == 0) {
          restart(j);
          todo = j.restart;
        }
        todo--;
      }
      // An MCU that begins on bits the data never held is not decoded; its zero blocks are mid-grey.
      if (j.nbits < j.pad) j.starved = 1;
      for (int c = 0; c < j.ncomp; c++) {
        Comp& k = j.comp[c];
        for (int v = 0; v < k.v; v++)
          for (int h = 0; h < k.h; h++) {
            if (j.starved) {
              int32_t blk[64] = {};
              put_block(j, k, blk, 0, mx * k.h + h, my * k.v + v);
            } else {
              seq_block(j, k, mx * k.h + h, my * k.v + v);
            }
          }
      }
    }
    int y0 = my * band, y1 = y0 + band < oh ? y0 + band : oh;
    if (y0 < y1) convert_rows(j, rgb, ow, y0, y1);
  }
}

// ----- progressive

void prog_block(Jpeg& j, Comp& k, int bx, int by) {
  int16_t* c = k.coef + ((uint64_t)by * k.bw + bx) * j.ncoef;
  if (j.ss == 0) {
    if (j.ah == 0) {
      int t = decode(j, j.dc[k.td]);
      k.pred = (int16_t)(k.pred + receive(j, t));
      c[0] = (int16_t)(k.pred * (1 << j.al));
    } else if (getbit(j)) {
      c[0] = (int16_t)(c[0] | (1 << j.al));
    }
    return;
  }
  const Huff& ac = j.ac[k.ta];
  if (j.ah == 0) {
    if (j.eobrun > 0) {
      j.eobrun--;
      return;
    }
    for (int i = j.ss; i <= j.se;) {
      if (j.nbits < 16) fill(j);
      int32_t fe = ac.fast_ac[j.bits >> 23];
      if (fe) {
        int used = fe & 15;
        j.bits <<= used;
        j.nbits -= used;
        i += (fe >> 4) & 15;
        if (i > j.se) break;
        c[i] = (int16_t)((fe >> 8) * (1 << j.al));
        i++;
        continue;
      }
      int rs = decode(j, ac);
      int r = rs >> 4, sz = rs & 15;
      if (sz == 0) {
        if (r < 15) {
          j.eobrun = (1 << r) - 1;
          if (r) j.eobrun += getbits(j, r);
          break;
        }
        i += 16;
        continue;
      }
      i += r;
      if (i > j.se) break;
      c[i] = (int16_t)(receive(j, sz) * (1 << j.al));
      i++;
    }
    return;
  }
  int p1 = 1 << j.al, m1 = -p1;
  int i = j.ss;
  if (j.eobrun <= 0) {
    while (i <= j.se) {
      int rs = decode(j, ac);
      int r = rs >> 4, sz = rs & 15, val = 0;
      if (sz == 0) {
        if (r < 15) {
          j.eobrun = 1 << r;
          if (r) j.eobrun += getbits(j, r);
          break;
        }
      } else {
        val = getbit(j) ? p1 : m1;
      }
      while (i <= j.se) {
        int16_t* x = c + i;
        if (*x != 0) {
          if (getbit(j) && (*x & p1) == 0) *x = (int16_t)(*x + (*x >= 0 ? p1 : m1));
        } else {
          if (r == 0) {
            if (val) *x = (int16_t)val;
            i++;
            break;
          }
          r--;
        }
        i++;
      }
    }
  }
  if (j.eobrun > 0) {
    for (; i <= j.se; i++) {
      int16_t* x = c + i;
      if (*x != 0 && getbit(j) && (*x & p1) == 0) *x = (int16_t)(*x + (*x >= 0 ? p1 : m1));
    }
    j.eobrun--;
  }
}

constexpr int kMaxScans = 100;

void decode_scan(Jpeg& j, int mcux, int mcuy) {
  reset_bits(j);
  for (int c = 0; c < j.ncomp; c++) j.comp[c].pred = 0;
  j.eobrun = 0;
  int todo = j.restart;
  auto tick = [&] {
    if (j.restart) {
      if (todo == 0) {
        restart(j);
        todo = j.restart;
      }
      todo--;
    }
  };
  if (j.sn == 1) {
    Comp& k = j.comp[j.sc[0]];
    for (int by = 0; by < k.cbh; by++)
      for (int bx = 0; bx < k.cbw; bx++) {
        tick();
        prog_block(j, k, bx, by);
      }
  } else {
    for (int my = 0; my < mcuy; my++)
      for (int mx = 0; mx < mcux; mx++) {
        tick();
        for (int i = 0; i < j.sn; i++) {
          Comp& k = j.comp[j.sc[i]];
          for (int v = 0; v < k.v; v++)
            for (int h = 0; h < k.h; h++) prog_block(j, k, mx * k.h + h, my * k.v + v);
        }
      }
  }
}

// Dequantises and transforms the stored coefficients band by band of MCU rows, converting each band to RGB
// while its samples are in the cache.
void output_progressive(Jpeg& j, int mcuy, uint8_t* rgb, int ow, int oh) {
  int32_t blk[64];
  int band = j.s * j.vmax;
  for (int my = 0; my < mcuy; my++) {
    for (int c = 0; c < j.ncomp; c++) {
      Comp& k = j.comp[c];
      const uint16_t* q = j.qt[k.tq];
      for (int by = my * k.v; by < (my + 1) * k.v; by++)
        for (int bx = 0; bx < k.bw; bx++) {
          const int16_t* s = k.coef + ((uint64_t)by * k.bw + bx) * j.ncoef;
          memset(blk, 0, sizeof blk);
          blk[0] = s[0] * q[0];
          int has_ac = 0;
          for (int i = 1; i < j.ncoef; i++)
            if (s[i]) {
              blk[k_zz[i]] = s[i] * q[i];
              has_ac |= 1 + k_outer[i];
            }
          put_block(j, k, blk, has_ac > 1 ? 2 : has_ac, bx, by);
        }
    }
    int y0 = my * band, y1 = y0 + band < oh ? y0 + band : oh;
    if (y0 < y1) convert_rows(j, rgb, ow, y0, y1);
  }
}

// Output rows y0..y1-1 of the picture from the planes.
void convert_rows(const Jpeg& j, uint8_t* rgb, int ow, int y0, int y1) {
  if (j.ncomp == 1) {
    const Comp& k = j.comp[0];
    for (int y = y0; y < y1; y++) {
      const uint8_t* s = k.plane + (uint64_t)y * k.pw;
      uint8_t* d = rgb + (uint64_t)y * ow * 3;
      for (int x = 0; x < ow; x++, d += 3) d[0] = d[1] = d[2] = s[x];
    }
  } else {
    const Comp &a = j.comp[0], &b = j.comp[1], &c = j.comp[2];
    int plain = j.adobe == 1 || (a.id == 'R' && b.id == 'G' && c.id == 'B');
    // Column of each component for output column x: x * factor / largest factor, a shift when that ratio is a
    // power of two (the usual layouts), else a division.
    int sh[3];
    for (int i = 0; i < 3; i++) {
      const Comp& k = j.comp[i];
      int r = j.hmax % k.h == 0 ? j.hmax / k.h : 0;
      sh[i] = r == 1 ? 0 : r == 2 ? 1 : r == 4 ? 2 : -1;
    }
    build_colour_tables();
    const uint8_t* cl = s_clamp + 256;
    for (int y = y0; y < y1; y++) {
      const uint8_t* ra = a.plane + (uint64_t)(y * a.v / j.vmax) * a.pw;
      const uint8_t* rb = b.plane + (uint64_t)(y * b.v / j.vmax) * b.pw;
      const uint8_t* rc = c.plane + (uint64_t)(y * c.v / j.vmax) * c.pw;
      uint8_t* d = rgb + (uint64_t)y * ow * 3;
      if (sh[0] == 0 && sh[1] == 1 && sh[2] == 1 && !plain) {
        // Two luma samples per chroma sample (4:2:0, 4:2:2): the chroma terms once per pair.
        int x = 0;
        for (; x + 1 < ow; x += 2, d += 6) {
          int cb = rb[x >> 1], cr = rc[x >> 1];
          int r = s_cr_r[cr], g = (s_cr_g[cr] + s_cb_g[cb]) >> 16, bb = s_cb_b[cb];
          int ya = ra[x], yb = ra[x + 1];
          uint8_t p0 = cl[ya + r], p1 = cl[ya - g], p2 = cl[ya + bb];
          uint8_t p3 = cl[yb + r], p4 = cl[yb - g], p5 = cl[yb + bb];
          d[0] = p0;
          d[1] = p1;
          d[2] = p2;
          d[3] = p3;
          d[4] = p4;
          d[5] = p5;
        }
        if (x < ow) {
          int Y = ra[x], cb = rb[x >> 1], cr = rc[x >> 1];
          d[0] = cl[Y + s_cr_r[cr]];
          d[1] = cl[Y - ((s_cr_g[cr] + s_cb_g[cb]) >> 16)];
          d[2] = cl[Y + s_cb_b[cb]];
        }
        continue;
      }
      if (sh[0] == 0 && sh[1] == 0 && sh[2] == 0 && !plain) {
        for (int x = 0; x < ow; x++, d += 3) {
          int Y = ra[x], cb = rb[x], cr = rc[x];
          uint8_t p0 = cl[Y + s_cr_r[cr]], p1 = cl[Y - ((s_cr_g[cr] + s_cb_g[cb]) >> 16)], p2 = cl[Y + s_cb_b[cb]];
          d[0] = p0;
          d[1] = p1;
          d[2] = p2;
        }
        continue;
      }
      if (sh[0] >= 0 && sh[1] >= 0 && sh[2] >= 0 && !plain) {
        int s0 = sh[0], s1 = sh[1], s2 = sh[2];
        for (int x = 0; x < ow; x++, d += 3) {
          int Y = ra[x >> s0], cb = rb[x >> s1], cr = rc[x >> s2];
          uint8_t p0 = cl[Y + s_cr_r[cr]], p1 = cl[Y - ((s_cr_g[cr] + s_cb_g[cb]) >> 16)], p2 = cl[Y + s_cb_b[cb]];
          d[0] = p0;
          d[1] = p1;
          d[2] = p2;
        }
        continue;
      }
      for (int x = 0; x < ow; x++, d += 3) {
        int xa = sh[0] >= 0 ? x >> sh[0] : x * a.h / j.hmax;
        int xb = sh[1] >= 0 ? x >> sh[1] : x * b.h / j.hmax;
        int xc = sh[2] >= 0 ? x >> sh[2] : x * c.h / j.hmax;
        int Y = ra[xa], cb = rb[xb], cr = rc[xc];
        if (plain) {
          d[0] = (uint8_t)Y;
          d[1] = (uint8_t)cb;
          d[2] = (uint8_t)cr;
          continue;
        }
        d[0] = cl[Y + s_cr_r[cr]];
        d[1] = cl[Y - ((s_cr_g[cr] + s_cb_g[cb]) >> 16)];
        d[2] = cl[Y + s_cb_b[cb]];
      }
    }
  }
}

void free_all(Jpeg& j) {
  for (int c = 0; c < 3; c++) {
    zone_free(j.comp[c].plane);
    zone_free(j.comp[c].coef);
    j.comp[c].plane = nullptr;
    j.comp[c].coef = nullptr;
  }
}

}  // namespace

int jpeg_ok(const uint8_t* data, uint64_t len) {
  if (!data || len < 4 || data[0] != 0xff || data[1] != 0xd8) return 0;
  Jpeg& j = s_ok;
  start(j, data, len);
  if (parse(j) != 1) return 0;
  return j.progressive ? 2 : 1;
}

int jpeg_scale(int w, int h, int want_w, int want_h) {
  if (want_w <= 0 || want_h <= 0) return 1;
  int f = 1;
  for (int t = 2; t <= 8; t *= 2) {
    if ((w + t - 1) / t >= want_w && (h + t - 1) / t >= want_h)
      f = t;
    else
      break;
  }
  return f;
}

uint8_t* jpeg_decode(Zone* z, const uint8_t* data, uint64_t len, int want_w, int want_h, int* out_w, int* out_h) {
  if (!data || len < 4 || data[0] != 0xff || data[1] != 0xd8) return nullptr;
  Jpeg& j = s_dec;
  start(j, data, len);
  int r = parse(j);
  if (r != 1) return nullptr;
  j.f = jpeg_scale(j.w, j.h, want_w, want_h);
  j.s = 8 / j.f;
  int ow = (j.w + j.f - 1) / j.f, oh = (j.h + j.f - 1) / j.f;
  if (!img_size_ok((uint64_t)ow, (uint64_t)oh)) return nullptr;
  int mcux = (j.w + 8 * j.hmax - 1) / (8 * j.hmax), mcuy = (j.h + 8 * j.vmax - 1) / (8 * j.vmax);
  j.ncoef = j.f == 8 ? 1 : 64;
  for (int c = 0; c < j.ncomp; c++) {
    Comp& k = j.comp[c];
    k.pw = mcux * j.s * k.h;
    k.ph = mcuy * j.s * k.v;
    k.bw = mcux * k.h;
    k.bh = mcuy * k.v;
    k.cbw = ((j.w * k.h + j.hmax - 1) / j.hmax + 7) / 8;
    k.cbh = ((j.h * k.v + j.vmax - 1) / j.vmax + 7) / 8;
    k.plane = (uint8_t*)zone_alloc(z, (uint64_t)k.pw * k.ph);
    if (!k.plane) {
      free_all(j);
      return nullptr;
    }
    if (j.progressive) {
      k.coef = (int16_t*)zone_calloc(z, (uint64_t)k.bw * k.bh * j.ncoef, sizeof(int16_t));
      if (!k.coef) {
        free_all(j);
        return nullptr;
      }
    }
  }
  uint8_t* rgb = (uint8_t*)zone_alloc(z, (uint64_t)ow * oh * 3);
  if (!rgb) {
    free_all(j);
    return nullptr;
  }
  if (!j.progressive) {
    reset_bits(j);
    decode_sequential(j, mcux, mcuy, rgb, ow, oh);
  } else {
    // Each scan walks every block whatever its data holds, so a file of thousands of scans would hold the
    // browser's one task for minutes; real encoders write a dozen or so. Later scans are left unread.
    // The scans' work is bounded too, in coefficients visited: a conforming file sends each bit of each
    // coefficient once, at most 14 scans per coefficient, so 16 passes over every coefficient kept is more than
    // any needs. Without it, a few kilobytes of DC scans over a huge frame shown at 1/8 ran for most of a minute.
    uint64_t budget = 0, spent = 0;
    for (int c = 0; c < j.ncomp; c++) budget += (uint64_t)j.comp[c].bw * j.comp[c].bh * j.ncoef * 16;
    while (r == 1 && j.scans < kMaxScans) {
      if (j.ss == 0 || j.f != 8) {
        uint64_t cost = 0;
        for (int i = 0; i < j.sn; i++) {
          const Comp& k = j.comp[j.sc[i]];
          cost += (uint64_t)k.bw * k.bh * (uint64_t)(j.se - j.ss + 1);
        }
        if (spent + cost > budget) break;
        spent += cost;
        decode_scan(j, mcux, mcuy);
      }
      j.scans++;
      skip_to_marker(j);
      r = parse(j);
    }
    output_progressive(j, mcuy, rgb, ow, oh);
  }
  free_all(j);
  if (want_w > 0 && want_h > 0 && (want_w != ow || want_h != oh)) {
    const int dw = rgb_scale_width(want_w);
    uint8_t* sc = (uint8_t*)zone_alloc(z, (uint64_t)dw * want_h * 3);
    if (sc) {
      rgb_scale(rgb, ow, oh, sc, want_w, want_h);
      zone_free(rgb);
      *out_w = dw;
      *out_h = want_h;
      return sc;
    }
  }
  *out_w = ow;
  *out_h = oh;
  return rgb;
}
