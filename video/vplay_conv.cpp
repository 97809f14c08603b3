// Picture rows into RGB on 16-byte vectors of the compilers' vector extensions (NEON on the target, SSE2 here),
// sixteen pixels a step, with the scalar form for the rest of a row.
// The fixed point is split so that every lane fits 16 bits: 298 Y = 256 Y + 42 Y, 409 E = 256 E + 153 E,
// -208 E = -256 E + 48 E and 516 D = 512 D + 4 D; the multiples of 256 pass the shift whole, so
// R = Y + E + ((42 Y - 4640 + 153 E) >> 8) gives the scalar result exactly, the sums inside within +-25,501.
#include "video/vplay_conv.h"

#include <cstring>

namespace {

typedef int16_t i16x8 __attribute__((vector_size(16)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));

inline uint8_t clip8(int v) {
  v >>= 8;
  v = v < 0 ? 0 : v;
  return uint8_t(v > 255 ? 255 : v);
}

inline void px(uint8_t* o, int y, int u, int v) {
  const int c = 298 * y - 4640, d = u - 128, e = v - 128;
  o[0] = clip8(c + 409 * e);
  o[1] = clip8(c - 100 * d - 208 * e);
  o[2] = clip8(c + 516 * d);
}

u8x16 load16(const uint8_t* p) {
  u8x16 v;
  memcpy(&v, p, sizeof v);
  return v;
}

i16x8 widen8(const uint8_t* p) {
  u8x8 v;
  memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, i16x8);
}

i16x8 lo8(u8x16 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), i16x8); }
i16x8 hi8(u8x16 v) {
  return __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15), i16x8);
}

// Each of the first or last four lanes twice: one chroma sample for two pixels.
i16x8 dup_lo(i16x8 v) { return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3); }
i16x8 dup_hi(i16x8 v) { return __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7); }

// Lanes clipped to 0..255, as bytes.
u8x16 pack_clip(i16x8 a, i16x8 b) {
  a = a < 0 ? 0 : a;
  a = a > 255 ? 255 : a;
  b = b < 0 ? 0 : b;
  b = b > 255 ? 255 : b;
  const u8x8 la = __builtin_convertvector(a, u8x8), lb = __builtin_convertvector(b, u8x8);
  return __builtin_shufflevector(la, lb, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Four pixels of 32-bit lanes (R, G, B, 0) as twelve bytes: each two become one 48-bit lane, stored with 8
// bytes whose last two the next pixels overwrite; the row's last lane goes as 6, so nothing lands past it.
void store4(uint8_t* o, u8x16 px, bool last) {
  u64x2 q = reinterpret_cast<u64x2>(px);
  q = (q & 0xffffff) | ((q >> 8) & 0xffffff000000ull);
  const uint64_t a = q[0], b = q[1];
  memcpy(o, &a, 8);
  if (last)
    memcpy(o + 6, &b, 6);
  else
    memcpy(o + 6, &b, 8);
}

// Sixteen pixels of three planes as 48 bytes.
void store16(uint8_t* o, u8x16 r, u8x16 g, u8x16 b, bool last) {
  const u8x16 z = {};
  const u8x16 rg0 = __builtin_shufflevector(r, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const u8x16 rg1 = __builtin_shufflevector(r, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const u8x16 b0 = __builtin_shufflevector(b, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const u8x16 b1 = __builtin_shufflevector(b, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  store4(o, __builtin_shufflevector(rg0, b0, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23), false);
  store4(o + 12, __builtin_shufflevector(rg0, b0, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31), false);
  store4(o + 24, __builtin_shufflevector(rg1, b1, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23), false);
  store4(o + 36, __builtin_shufflevector(rg1, b1, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31), last);
}

// The chroma terms of eight pixels: what each channel adds whole and what it adds before the shift.
struct Terms {
  i16x8 ra, rx, ga, gx, ba, bx;
};

Terms terms(i16x8 d, i16x8 e) { return {e, e * 153, -e, e * 48 - d * 100, d + d, d * 4}; }

Terms dup_lo(const Terms& t) {
  return {dup_lo(t.ra), dup_lo(t.rx), dup_lo(t.ga), dup_lo(t.gx), dup_lo(t.ba), dup_lo(t.bx)};
}
Terms dup_hi(const Terms& t) {
  return {dup_hi(t.ra), dup_hi(t.rx), dup_hi(t.ga), dup_hi(t.gx), dup_hi(t.ba), dup_hi(t.bx)};
}

// Sixteen pixels from their luma and the chroma terms of each half.
[[gnu::always_inline]] inline void px16(uint8_t* o, u8x16 y, const Terms& t0, const Terms& t1, bool last) {
  const i16x8 y0 = lo8(y), y1 = hi8(y);
  const i16x8 c0 = y0 * 42 - 4640, c1 = y1 * 42 - 4640;
  const u8x16 r = pack_clip(y0 + t0.ra + ((c0 + t0.rx) >> 8), y1 + t1.ra + ((c1 + t1.rx) >> 8));
  const u8x16 g = pack_clip(y0 + t0.ga + ((c0 + t0.gx) >> 8), y1 + t1.ga + ((c1 + t1.gx) >> 8));
  const u8x16 b = pack_clip(y0 + t0.ba + ((c0 + t0.bx) >> 8), y1 + t1.ba + ((c1 + t1.bx) >> 8));
  store16(o, r, g, b, last);
}

}  // namespace

void vconv_row2_scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n) {
  for (int x = 0; x < n; x++) px(rgb + 3 * x, y[x], u[x >> 1], v[x >> 1]);
}

void vconv_row1_scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n) {
  for (int x = 0; x < n; x++) px(rgb + 3 * x, y[x], u[x], v[x]);
}

void vconv_row2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const Terms t = terms(widen8(u + x / 2) - 128, widen8(v + x / 2) - 128);
    px16(rgb + 3 * x, load16(y + x), dup_lo(t), dup_hi(t), x + 16 == n);
  }
  vconv_row2_scalar(y + x, u + x / 2, v + x / 2, rgb + 3 * x, n - x);
}

void vconv_rows2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* rgb0, uint8_t* rgb1,
                 int n) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const Terms t = terms(widen8(u + x / 2) - 128, widen8(v + x / 2) - 128);
    const Terms lo = dup_lo(t), hi = dup_hi(t);
    px16(rgb0 + 3 * x, load16(y0 + x), lo, hi, x + 16 == n);
    px16(rgb1 + 3 * x, load16(y1 + x), lo, hi, x + 16 == n);
  }
  vconv_row2_scalar(y0 + x, u + x / 2, v + x / 2, rgb0 + 3 * x, n - x);
  vconv_row2_scalar(y1 + x, u + x / 2, v + x / 2, rgb1 + 3 * x, n - x);
}

void vconv_row1(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const u8x16 u16 = load16(u + x), v16 = load16(v + x);
    px16(rgb + 3 * x, load16(y + x), terms(lo8(u16) - 128, lo8(v16) - 128), terms(hi8(u16) - 128, hi8(v16) - 128),
         x + 16 == n);
  }
  vconv_row1_scalar(y + x, u + x, v + x, rgb + 3 * x, n - x);
}
