// Picture reconstruction: intra and inter prediction, inverse transforms, and the deblocking filter.
#include "video/h264_int.h"
#include "video/h264tab.h"

namespace {

// ---- inverse transforms ----

void idct4_add(uint8_t* dst, int stride, int32_t* c) {
  // The first pass works along the four rows into t, and the second runs down its columns and adds
  // to dst. The halved odd terms use shifts, so no multiplication is needed. A lone c[0] of 64
  // makes t[0] to t[3] 64, and then each of the sixteen samples rises by (64 + 32) >> 6 = 1.
  int32_t t[16];
  for (int i = 0; i < 4; i++) {
    const int32_t* d = c + i * 4;
    int32_t e0 = d[0] + d[2], e1 = d[0] - d[2], e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
    t[i * 4 + 0] = e0 + e3;
    t[i * 4 + 1] = e1 + e2;
    t[i * 4 + 2] = e1 - e2;
    t[i * 4 + 3] = e0 - e3;
  }
  // Rounding happens once, here at the end; rounding between the passes would change the result.
  for (int j = 0; j < 4; j++) {
    int32_t g0 = t[j], g1 = t[4 + j], g2 = t[8 + j], g3 = t[12 + j];
    int32_t e0 = g0 + g2, e1 = g0 - g2, e2 = (g1 >> 1) - g3, e3 = g1 + (g3 >> 1);
    dst[j] = h264_clip1(dst[j] + ((e0 + e3 + 32) >> 6));
    dst[stride + j] = h264_clip1(dst[stride + j] + ((e1 + e2 + 32) >> 6));
    dst[2 * stride + j] = h264_clip1(dst[2 * stride + j] + ((e1 - e2 + 32) >> 6));
    dst[3 * stride + j] = h264_clip1(dst[3 * stride + j] + ((e0 - e3 + 32) >> 6));
  }
  // The block is left zeroed, so nothing of this residual remains when the caller's buffer is used
  // again.
  memset(c, 0, 16 * sizeof(int32_t));
}

// Both passes share one butterfly. Pass 0 reads rows of c with step 1 and stores into t; pass 1
// reads columns of t with step 8, rounds and adds to dst. Even inputs form b0, b2, b4 and b6, odd
// ones b1, b3, b5 and b7, and the outputs are their mirrored sums and differences.
void idct8_add(uint8_t* dst, int stride, int32_t* c) {
  int32_t t[64];
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < 8; i++) {
      const int32_t* d = pass ? t + i : c + i * 8;
      int s = pass ? 8 : 1;
      int32_t d0 = d[0], d1 = d[s], d2 = d[2 * s], d3 = d[3 * s], d4 = d[4 * s], d5 = d[5 * s], d6 = d[6 * s],
              d7 = d[7 * s];
      int32_t a0 = d0 + d4, a4 = d0 - d4, a2 = (d2 >> 1) - d6, a6 = d2 + (d6 >> 1);
      int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
      int32_t a1 = -d3 + d5 - d7 - (d7 >> 1), a3 = d1 + d7 - d3 - (d3 >> 1);
      int32_t a5 = -d1 + d7 + d5 + (d5 >> 1), a7 = d3 + d5 + d1 + (d1 >> 1);
      int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
      int32_t o[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
      if (!pass) {
        for (int k = 0; k < 8; k++) t[i * 8 + k] = o[k];
      } else {
        for (int k = 0; k < 8; k++) dst[k * stride + i] = h264_clip1(dst[k * stride + i] + ((o[k] + 32) >> 6));
      }
    }
  }
  memset(c, 0, 64 * sizeof(int32_t));
}

// Shortcut for a block whose only nonzero coefficient is c[0]. It gives the same samples as
// idct4_add, because both passes there carry c[0] through unscaled: 100 adds (100 + 32) >> 6 = 2
// everywhere. Only c[0] is cleared, so the other fifteen must already be zero.
void dc_add(uint8_t* dst, int stride, int32_t* c) {
  int v = (c[0] + 32) >> 6;
  c[0] = 0;
  for (int j = 0; j < 4; j++, dst += stride)
    for (int i = 0; i < 4; i++) dst[i] = h264_clip1(dst[i] + v);
}

// With ac false the caller promises that at most c[0] is set. Other coefficients would then be
// neither added nor cleared.
inline void block_add(uint8_t* dst, int stride, int32_t* c, bool ac) {
  if (ac) {
    idct4_add(dst, stride, c);
  } else if (c[0]) {
    dc_add(dst, stride, c);
  }
}

// Limits a scaled DC to plus or minus 2^20 while it is still 64 bits wide, so the narrowing cannot
// wrap and the transform's 32-bit sums keep headroom.
inline int32_t clamp20(int64_t v) {
  return (int32_t)(v > (1 << 20) ? (1 << 20) : v < -(1 << 20) ? -(1 << 20) : v);
}

// ---- intra prediction ----

struct Avail {
  // The flags describe neighbouring macroblocks. The block predictors combine them with the
  // block's position to learn which samples they may read.
  bool left, top, topright, topleft;
};

// A neighbour counts only if it lies inside the picture, belongs to the current slice and, under
// constrained_intra, is itself intra coded. The last test relies on the intra classes being
// numbered up to MB_PCM. The mbw test catches the upper-right neighbour of the last column; there
// is no lower bound test, as callers ask only for this row or the one above.
inline bool intra_ok(const H264Decoder* d, int mx, int my) {
  if (mx < 0 || my < 0 || mx >= d->mbw) return false;
  const H264MbInfo* m = &d->mbs[my * d->mbw + mx];
  if (m->slice != d->slice_num) return false;
  return !d->apps->constrained_intra || m->cls <= MB_PCM;
}

// The values must stay in the field order of Avail: left, top, topright, topleft.
Avail mb_avail(const H264Decoder* d) {
  return {intra_ok(d, d->mbx - 1, d->mby), intra_ok(d, d->mbx, d->mby - 1), intra_ok(d, d->mbx + 1, d->mby - 1),
          intra_ok(d, d->mbx - 1, d->mby - 1)};
}

// Intra 4x4 prediction of block blk; 0 when the mode needs samples that are not available.
int intra4(H264Decoder* d, const Avail& ma, int blk, int mode) {
  // blk counts in coding order, and the tables turn it into a column and row in units of four
  // samples.
  int bx = h264_blkx[blk], by = h264_blky[blk];
  H264Picture* p = d->cur;
  int s = p->ls;
  uint8_t* dst = p->y + (size_t)(d->mby * 16 + by * 4) * s + d->mbx * 16 + bx * 4;
  bool left = bx > 0 || ma.left;
  bool top = by > 0 || ma.top;
  // The corner sample belongs to this macroblock, the left one, the top one or the top-left one,
  // depending on which outer edges the block touches.
  bool tl = (bx > 0 && by > 0) || (bx == 0 && by > 0 && ma.left) || (bx > 0 && by == 0 && ma.top) ||
            (bx == 0 && by == 0 && ma.topleft);
  bool tr;
  if (by == 0) {
    tr = bx < 3 ? ma.top : ma.topright;
  } else {
    // Inside the macroblock the upper-right block is usable only if it was reconstructed earlier.
    // Block 2 may use block 1, but block 3 would need block 4, which comes later. In the rightmost
    // column it lies in the next macroblock and is not there yet.
    tr = bx < 3 && h264_zidx[by - 1][bx + 1] < blk;
  }
  // E[0..3] left column bottom-up, E[4] corner, E[5..12] the row above with the upper-right samples.
  int E[13];
  // The edge is one continuous run through the corner, so diagonal modes can step from the left
  // column into the top row by index alone. Entries without a source stay unset, and the mode
  // checks below keep them from being used.
  if (left)
    for (int y = 0; y < 4; y++) E[3 - y] = dst[y * s - 1];
  if (tl) E[4] = dst[-s - 1];
  if (top) {
    for (int x = 0; x < 4; x++) E[5 + x] = dst[x - s];
    // Missing upper-right samples are replaced by the last sample of the row above, so E[8] must
    // be filled first.
    for (int x = 4; x < 8; x++) E[5 + x] = tr ? dst[x - s] : E[8];
  }
  switch (mode) {
    case 0:
      if (!top) return 0;
      for (int y = 0; y < 4; y++) memcpy(dst + y * s, dst - s, 4);
      return 1;
    case 1:
      if (!left) return 0;
      for (int y = 0; y < 4; y++) memset(dst + y * s, E[3 - y], 4);
      return 1;
    // DC works with whatever edges exist and falls back to mid-grey 128, so it cannot fail.
    case 2: {
      int v;
      if (left && top) {
        v = (E[0] + E[1] + E[2] + E[3] + E[5] + E[6] + E[7] + E[8] + 4) >> 3;
      } else if (left) {
        v = (E[0] + E[1] + E[2] + E[3] + 2) >> 2;
      } else if (top) {
        v = (E[5] + E[6] + E[7] + E[8] + 2) >> 2;
      } else {
        v = 128;
      }
      for (int y = 0; y < 4; y++) memset(dst + y * s, v, 4);
      return 1;
    }
    default:
      break;
  }
  auto T = [&](int x) { return E[5 + x]; };   // P[x, -1], x from -1
  auto L = [&](int y) { return E[3 - y]; };   // P[-1, y], y from -1
  // Modes 3 and 7 read only the top row, whose upper-right part has a substitute. Modes 4 to 6
  // cross the corner and need both edges and the corner itself. Mode 8 reads only the left column.
  // mode must be 0 to 8.
  if ((mode == 3 || mode == 7) && !top) return 0;
  if ((mode == 4 || mode == 5 || mode == 6) && !(top && left && tl)) return 0;
  if (mode == 8 && !left) return 0;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      int v;
      switch (mode) {
        case 3:
          // At x = y = 3 the three-tap filter would need T(8), one past the end of E, so T(7) is
          // counted three times instead.
          v = (x == 3 && y == 3) ? (T(6) + 3 * T(7) + 2) >> 2 : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2;
          break;
        case 4:
          // Samples on one down-right diagonal share x - y and thus one value. For x = y the index
          // is 4, which blends the first left sample, the corner and the first top sample.
          v = (E[4 + x - y - 1] + 2 * E[4 + x - y] + E[4 + x - y + 1] + 2) >> 2;
          break;
        case 5: {
          // z tells where the steep diagonal through the sample meets the edge. Even values fall
          // between two top samples, odd ones on a three-tap position, -1 on the corner and lower
          // ones on the left column. For x = 1, y = 0, z is 2 and v averages T(0) and T(1); for x
          // = 0, y = 2, z is -2 and v blends L(1), L(0) and the corner.
          int z = 2 * x - y;
          if (z >= 0 && !(z & 1)) {
            v = (T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 1) >> 1;
          } else if (z >= 0) {
            v = (T(x - (y >> 1) - 2) + 2 * T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 2) >> 2;
          } else if (z == -1) {
            v = (L(0) + 2 * L(-1) + T(0) + 2) >> 2;
          } else {
            v = (L(y - 1) + 2 * L(y - 2) + L(y - 3) + 2) >> 2;
          }
          break;
        }
        case 6: {
          // This is mode 5 mirrored, with x and y and the left and top edges changing places.
          int z = 2 * y - x;
          if (z >= 0 && !(z & 1)) {
            v = (L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 1) >> 1;
          } else if (z >= 0) {
            v = (L(y - (x >> 1) - 2) + 2 * L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 2) >> 2;
          } else if (z == -1) {
            v = (L(0) + 2 * L(-1) + T(0) + 2) >> 2;
          } else {
            v = (T(x - 1) + 2 * T(x - 2) + T(x - 3) + 2) >> 2;
          }
          break;
        }
        case 7:
          // The pattern moves one sample to the right every two rows: even rows average two
          // neighbours, odd rows use three taps. The highest sample reached is T(6), at x = y = 3.
          if (!(y & 1)) {
            v = (T(x + (y >> 1)) + T(x + (y >> 1) + 1) + 1) >> 1;
          } else {
            v = (T(x + (y >> 1)) + 2 * T(x + (y >> 1) + 1) + T(x + (y >> 1) + 2) + 2) >> 2;
          }
          break;
        default: {
          // The direction runs down the left column and leaves it at the bottom. For x = 1, y = 2,
          // z is 5 and L(3) stands in for the absent L(4); beyond that, samples are plain L(3).
          int z = x + 2 * y;
          if (z > 5) {
            v = L(3);
          } else if (z == 5) {
            v = (L(2) + 3 * L(3) + 2) >> 2;
          } else if (!(z & 1)) {
            v = (L(y + (x >> 1)) + L(y + (x >> 1) + 1) + 1) >> 1;
          } else {
            v = (L(y + (x >> 1)) + 2 * L(y + (x >> 1) + 1) + L(y + (x >> 1) + 2) + 2) >> 2;
          }
          break;
        }
      }
      dst[y * s + x] = (uint8_t)v;
    }
  return 1;
}

// Intra 8x8 prediction of 8x8 block b8 with the filtered reference samples; 0 when the mode needs samples
// that are not available.
int intra8(H264Decoder* d, const Avail& ma, int b8, int mode) {
  H264Picture* p = d->cur;
  int s = p->ls;
  uint8_t* dst = p->y + (size_t)(d->mby * 16 + (b8 >> 1) * 8) * s + d->mbx * 16 + (b8 & 1) * 8;
  bool left = (b8 & 1) || ma.left;
  bool top = (b8 & 2) || ma.top;
  // Block 3 finds its corner in block 0, while the other blocks need the neighbouring macroblock
  // that covers it.
  bool tl = b8 == 3 || (b8 == 0 && ma.topleft) || (b8 == 1 && ma.top) || (b8 == 2 && ma.left);
  // Block 2 has block 1 at its upper right, already reconstructed. The upper right of block 3
  // belongs to the macroblock that follows, so it is not available.
  bool tr = b8 == 2 || (b8 == 0 && ma.top) || (b8 == 1 && ma.topright);
  // Needs are checked before anything is read. DC passes because it has a fallback for each
  // combination of edges.
  switch (mode) {
    case 0: case 3: case 7:
      if (!top) return 0;
      break;
    case 1: case 8:
      if (!left) return 0;
      break;
    case 4: case 5: case 6:
      if (!top || !left || !tl) return 0;
      break;
    default:
      break;
  }
  int T[16], L[8], C = 0;
  // The reference samples are smoothed with weights 1-2-1 before prediction. They are copied to
  // raw first because each result needs unsmoothed neighbours. Where a neighbour is missing at an
  // end, the end sample itself takes its weight, giving 3-1.
  if (top) {
    int raw[16];
    for (int x = 0; x < 8; x++) raw[x] = dst[x - s];
    // The repeated sample is the unsmoothed raw[7], so this must come before the smoothing.
    for (int x = 8; x < 16; x++) raw[x] = tr ? dst[x - s] : raw[7];
    T[0] = tl ? (dst[-s - 1] + 2 * raw[0] + raw[1] + 2) >> 2 : (3 * raw[0] + raw[1] + 2) >> 2;
    for (int x = 1; x < 15; x++) T[x] = (raw[x - 1] + 2 * raw[x] + raw[x + 1] + 2) >> 2;
    T[15] = (raw[14] + 3 * raw[15] + 2) >> 2;
  }
  if (left) {
    int raw[8];
    for (int y = 0; y < 8; y++) raw[y] = dst[y * s - 1];
    L[0] = tl ? (dst[-s - 1] + 2 * raw[0] + raw[1] + 2) >> 2 : (3 * raw[0] + raw[1] + 2) >> 2;
    for (int y = 1; y < 7; y++) L[y] = (raw[y - 1] + 2 * raw[y] + raw[y + 1] + 2) >> 2;
    L[7] = (raw[6] + 3 * raw[7] + 2) >> 2;
  }
  // The corner is smoothed from the unsmoothed samples next to it, first above and first left. If
  // one is missing, the corner takes over its weight.
  if (tl) {
    int c = dst[-s - 1];
    if (top && left) {
      C = (dst[-s] + 2 * c + dst[-1] + 2) >> 2;
    } else if (top) {
      C = (3 * c + dst[-s] + 2) >> 2;
    } else if (left) {
      C = (3 * c + dst[-1] + 2) >> 2;
    } else {
      C = c;
    }
  }
  auto P = [&](int x, int y) -> int {  // filtered p[x, y] with x or y equal to -1
    if (y < 0) return x < 0 ? C : T[x];
    return L[y];
  };
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int v;
      switch (mode) {
        case 0:
          v = T[x];
          break;
        case 1:
          v = L[y];
          break;
        case 2: {
          // DC averages the smoothed samples, not the raw ones: sixteen with both edges, eight
          // with one.
          int sum = 0;
          if (top && left) {
            for (int i = 0; i < 8; i++) sum += T[i] + L[i];
            v = (sum + 8) >> 4;
          } else if (top) {
            for (int i = 0; i < 8; i++) sum += T[i];
            v = (sum + 4) >> 3;
          } else if (left) {
            for (int i = 0; i < 8; i++) sum += L[i];
            v = (sum + 4) >> 3;
          } else {
            v = 128;
          }
          break;
        }
        case 3:
          // T ends at index 15, so the last sample repeats T[15] instead of reading T[16].
          v = (x == 7 && y == 7) ? (T[14] + 3 * T[15] + 2) >> 2 : (T[x + y] + 2 * T[x + y + 1] + T[x + y + 2] + 2) >> 2;
          break;
        case 4:
          if (x > y) {
            // When x is y + 1 the first argument becomes -1 and P returns the smoothed corner. The
            // branch for x < y reaches it the same way down the left column.
            v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
          } else if (x < y) {
            v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
          } else {
            v = (P(0, -1) + 2 * C + P(-1, 0) + 2) >> 2;
          }
          break;
        case 5: {
          // Same scheme as in intra4, except that the left-column branch also needs 2 * x, because
          // here it can occur with x above 0. For x = 1, y = 4 it blends L[1], L[0] and the
          // corner.
          int z = 2 * x - y;
          if (z >= 0 && !(z & 1)) {
            v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
          } else if (z >= 0) {
            v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
          } else if (z == -1) {
            v = (P(-1, 0) + 2 * C + P(0, -1) + 2) >> 2;
          } else {
            v = (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
          }
          break;
        }
        case 6: {
          // Mode 5 with the axes exchanged; the last branch runs along the top row.
          int z = 2 * y - x;
          if (z >= 0 && !(z & 1)) {
            v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
          } else if (z >= 0) {
            v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
          } else if (z == -1) {
            v = (P(-1, 0) + 2 * C + P(0, -1) + 2) >> 2;
          } else {
            v = (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
          }
          break;
        }
        case 7:
          if (!(y & 1)) {
            v = (T[x + (y >> 1)] + T[x + (y >> 1) + 1] + 1) >> 1;
          } else {
            v = (T[x + (y >> 1)] + 2 * T[x + (y >> 1) + 1] + T[x + (y >> 1) + 2] + 2) >> 2;
          }
          break;
        default: {
          // The left column ends at L[7], so z = 13 weights it three times and greater values
          // repeat it.
          int z = x + 2 * y;
          if (z > 13) {
            v = L[7];
          } else if (z == 13) {
            v = (L[6] + 3 * L[7] + 2) >> 2;
          } else if (!(z & 1)) {
            v = (L[y + (x >> 1)] + L[y + (x >> 1) + 1] + 1) >> 1;
          } else {
            v = (L[y + (x >> 1)] + 2 * L[y + (x >> 1) + 1] + L[y + (x >> 1) + 2] + 2) >> 2;
          }
          break;
        }
      }
      dst[y * s + x] = (uint8_t)v;
    }
  return 1;
}

// Vertical, horizontal, DC and plane prediction of a square block of n (16 luma, 8 chroma); modes are
// those of 16x16 luma (0 vertical, 1 horizontal, 2 DC, 3 plane). DC of chroma is done apart.
int pred_plane(uint8_t* dst, int s, int n, int mode, const Avail& a) {
  // Neighbours are read straight from the picture, so dst must still border on the reconstructed
  // samples above and to the left. A result of 0 means that the mode needs an unavailable edge and
  // nothing was written.
  switch (mode) {
    case 0:
      if (!a.top) return 0;
      for (int y = 0; y < n; y++) memcpy(dst + y * s, dst - s, (size_t)n);
      return 1;
    case 1:
      if (!a.left) return 0;
      for (int y = 0; y < n; y++) memset(dst + y * s, dst[y * s - 1], (size_t)n);
      return 1;
    case 2: {
      int sum = 0, v;
      if (a.left && a.top) {
        for (int i = 0; i < n; i++) sum += dst[i - s] + dst[i * s - 1];
        // With both edges 2n samples are summed, so n is half the divisor: 32 samples with +16 and
        // >> 5 for n = 16, or 16 samples with +8 and >> 4 for n = 8.
        v = (sum + n) >> (n == 16 ? 5 : 4);
      } else if (a.left) {
        for (int i = 0; i < n; i++) sum += dst[i * s - 1];
        v = (sum + n / 2) >> (n == 16 ? 4 : 3);
      } else if (a.top) {
        for (int i = 0; i < n; i++) sum += dst[i - s];
        v = (sum + n / 2) >> (n == 16 ? 4 : 3);
      } else {
        v = 128;
      }
      for (int y = 0; y < n; y++) memset(dst + y * s, v, (size_t)n);
      return 1;
    }
    default: {
      if (!a.left || !a.top || !a.topleft) return 0;
      int h = 0, v = 0, half = n / 2;
      // h and v measure the slope along the top row and the left column from pairs mirrored about
      // the middle, with outer pairs weighing more. The last pair reaches index -1, the corner,
      // which is why topleft is required.
      for (int i = 0; i < half; i++) {
        h += (i + 1) * (dst[half + i - s] - dst[half - 2 - i - s]);
        v += (i + 1) * (dst[(half + i) * s - 1] - dst[(half - 2 - i) * s - 1]);
      }
      int a16 = 16 * (dst[(n - 1) * s - 1] + dst[n - 1 - s]);
      int b, c;
      // The factors bring both sizes to the same scale, 1/32 of a sample step. A top row rising by
      // 1 per sample gives h = 408 for n = 16 and h = 60 for n = 8; both products are 2040, so b
      // is 32, one level per column after the final >> 5.
      if (n == 16) {
        b = (5 * h + 32) >> 6;
        c = (5 * v + 32) >> 6;
      } else {
        b = (34 * h + 32) >> 6;
        c = (34 * v + 32) >> 6;
      }
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
          dst[y * s + x] = h264_clip1((a16 + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
      return 1;
    }
  }
}

// Cb and Cr use the same mode. A result of 0 means that the mode needs an edge that is not
// available.
int intra_chroma(H264Decoder* d, const Avail& a, int mode) {
  H264Picture* p = d->cur;
  int s = p->cs;
  for (int c = 0; c < 2; c++) {
    uint8_t* dst = (c ? p->cr : p->cb) + (size_t)(d->mby * 8) * s + d->mbx * 8;
    if (mode != 0) {
      // Chroma numbers its modes DC, horizontal, vertical, plane.
      static const int map[4] = {2, 1, 0, 3};
      if (!pred_plane(dst, s, 8, map[mode], a)) return 0;
      continue;
    }
    // Each 4x4 quarter gets its own DC. The sums come from the macroblock's outer edges, not from
    // the quarters drawn before, so the order of the loop does not matter.
    for (int blk = 0; blk < 4; blk++) {
      int xo = (blk & 1) * 4, yo = (blk >> 1) * 4;
      uint8_t* b = dst + yo * s + xo;
      int st = 0, sl = 0;
      if (a.top)
        for (int i = 0; i < 4; i++) st += dst[xo + i - s];
      if (a.left)
        for (int i = 0; i < 4; i++) sl += dst[(yo + i) * s - 1];
      int v;
      // The quarters on the main diagonal average both edges. The upper-right one prefers the top
      // edge and the lower-left one the left edge, as those touch them directly; the other edge is
      // only a fallback.
      bool both = blk == 0 || blk == 3;
      if (both && a.top && a.left) {
        v = (st + sl + 4) >> 3;
      } else if (blk == 1) {
        v = a.top ? (st + 2) >> 2 : a.left ? (sl + 2) >> 2 : 128;
      } else if (blk == 2) {
        v = a.left ? (sl + 2) >> 2 : a.top ? (st + 2) >> 2 : 128;
      } else {
        v = a.left ? (sl + 2) >> 2 : a.top ? (st + 2) >> 2 : 128;
      }
      for (int y = 0; y < 4; y++) memset(b + y * s, v, 4);
    }
  }
  return 1;
}

// ---- inter prediction ----

uint8_t g_edge[24 * 24];
// Holds interpolated blocks with a stride of 16 until they are averaged or copied out. Like g_edge
// and g_mid it is shared by all calls, so prediction must run on one thread at a time.
uint8_t g_tmp[4][16 * 16];
// Room for 16 rows plus the 5 extra that the vertical filter needs. An unrounded tap6 of bytes
// lies between -2550 and 10710, so 16 bits are enough.
int16_t g_mid[21 * 16];

// Value halfway between p[0] and p[s], not yet scaled. The weights add up to 32, so callers round
// with +16 and >> 5: a flat area of 100 gives 3200 and comes back as 100. It reads two samples
// before p and three after.
inline int tap6(const uint8_t* p, int s) {
  return p[-2 * s] - 5 * p[-s] + 20 * p[0] + 20 * p[s] - 5 * p[2 * s] + p[3 * s];
}

void hpel_h(uint8_t* o, const uint8_t* src, int ss, int w, int h) {
  for (int y = 0; y < h; y++, src += ss, o += 16)
    for (int x = 0; x < w; x++) o[x] = h264_clip1((tap6(src + x, 1) + 16) >> 5);
}

void hpel_v(uint8_t* o, const uint8_t* src, int ss, int w, int h) {
  for (int y = 0; y < h; y++, src += ss, o += 16)
    for (int x = 0; x < w; x++) o[x] = h264_clip1((tap6(src + x, ss) + 16) >> 5);
}

// The centre half-sample filters rows first and then columns, without rounding between them. Both
// gains of 32 multiply to 1024, hence +512 and >> 10.
void hpel_c(uint8_t* o, const uint8_t* src, int ss, int w, int h) {
  const uint8_t* r = src - 2 * ss;
  for (int y = 0; y < h + 5; y++, r += ss)
    for (int x = 0; x < w; x++) g_mid[y * 16 + x] = (int16_t)tap6(r + x, 1);
  for (int y = 0; y < h; y++, o += 16)
    for (int x = 0; x < w; x++) {
      // Row 0 of g_mid is source row -2, so output row y is centred on row y + 2.
      const int16_t* m = &g_mid[(y + 2) * 16 + x];
      int v = m[-32] - 5 * m[-16] + 20 * m[0] + 20 * m[16] - 5 * m[32] + m[48];
      o[x] = h264_clip1((v + 512) >> 10);
    }
}

void copy_blk(uint8_t* o, int os, const uint8_t* src, int ss, int w, int h) {
  for (int y = 0; y < h; y++) memcpy(o + y * os, src + y * ss, (size_t)w);
}

// Rounds up on ties. The second input b must have the stride of 16 used by g_tmp.
void avg_into(uint8_t* o, int os, const uint8_t* a, int as, const uint8_t* b, int w, int h) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) o[y * os + x] = (uint8_t)((a[y * as + x] + b[y * 16 + x] + 1) >> 1);
}

// Luma prediction of a w x h block at quarter-sample position (qx, qy) of ref into o (stride os).
void mc_luma(uint8_t* o, int os, const H264Picture* ref, int W, int H, int qx, int qy, int w, int h) {
  // The shift rounds down and the mask keeps the fraction positive, so negative positions work as
  // well: qx = -3 gives xi = -1 and fx = 1, which is -1 + 1/4.
  int xi = qx >> 2, yi = qy >> 2, fx = qx & 3, fy = qy & 3;
  const uint8_t* src;
  int ss;
  // The filters reach two samples before the block and three after it. If that stays inside the
  // picture the reference is read in place; otherwise the area is copied to g_edge with clamped
  // coordinates, which repeats the border samples. A 16x16 block needs 21 x 21 there, within the
  // 24 x 24 buffer.
  if (xi - 2 >= 0 && yi - 2 >= 0 && xi + w + 3 <= W && yi + h + 3 <= H) {
    src = ref->y + (size_t)yi * ref->ls + xi;
    ss = ref->ls;
  } else {
    for (int r = 0; r < h + 5; r++) {
      int yy = h264_clip3(0, H - 1, yi - 2 + r);
      const uint8_t* row = ref->y + (size_t)yy * ref->ls;
      for (int c = 0; c < w + 5; c++) g_edge[r * 24 + c] = row[h264_clip3(0, W - 1, xi - 2 + c)];
    }
    // Skips the two margin rows and columns, so src again points at the block's first sample.
    src = g_edge + 2 * 24 + 2;
    ss = 24;
  }
  uint8_t* t0 = g_tmp[0];
  uint8_t* t1 = g_tmp[1];
  // The key is fy * 4 + fx. Half positions are used as filtered; quarter positions average the two
  // nearest full or half samples.
  switch (fy * 4 + fx) {
    case 0:
      copy_blk(o, os, src, ss, w, h);
      break;
    case 1:
      hpel_h(t0, src, ss, w, h);
      avg_into(o, os, src, ss, t0, w, h);
      break;
    case 2:
      hpel_h(t0, src, ss, w, h);
      copy_blk(o, os, t0, 16, w, h);
      break;
    case 3:
      hpel_h(t0, src, ss, w, h);
      // For fx = 3 the nearer full sample is the one to the right; case 12 likewise takes the row
      // below.
      avg_into(o, os, src + 1, ss, t0, w, h);
      break;
    case 4:
      hpel_v(t0, src, ss, w, h);
      avg_into(o, os, src, ss, t0, w, h);
      break;
    case 8:
      hpel_v(t0, src, ss, w, h);
      copy_blk(o, os, t0, 16, w, h);
      break;
    case 12:
      hpel_v(t0, src, ss, w, h);
      avg_into(o, os, src + ss, ss, t0, w, h);
      break;
    case 10:
      hpel_c(t0, src, ss, w, h);
      copy_blk(o, os, t0, 16, w, h);
      break;
    case 5:  // e: b and h
    case 7:  // g: b and m
    case 13: // p: s and h
    case 15: // r: s and m
      // Diagonal quarter positions average a horizontal and a vertical half sample. At three
      // quarters down the horizontal one comes from the next row, and at three quarters across the
      // vertical one from the next column.
      hpel_h(t0, src + (fy == 3 ? ss : 0), ss, w, h);
      hpel_v(t1, src + (fx == 3 ? 1 : 0), ss, w, h);
      avg_into(o, os, t0, 16, t1, w, h);
      break;
    case 6:   // f: b and j
    case 14:  // q: s and j
      hpel_h(t0, src + (fy == 3 ? ss : 0), ss, w, h);
      hpel_c(t1, src, ss, w, h);
      avg_into(o, os, t0, 16, t1, w, h);
      break;
    default:  // 9 i: h and j; 11 k: m and j
      hpel_v(t0, src + (fx == 3 ? 1 : 0), ss, w, h);
      hpel_c(t1, src, ss, w, h);
      avg_into(o, os, t0, 16, t1, w, h);
      break;
  }
}

// Weights each sample by its distance in eighths, and the four weights add up to 64. For fx = 2,
// fy = 4 they are 24, 8, 24 and 8. With a zero fraction the unused row or column is not read.
template <int W>
void bilin(uint8_t* o, int os, const uint8_t* src, int ss, int h, int fx, int fy) {
  if (!(fx | fy)) {
    for (int y = 0; y < h; y++, src += ss, o += os) memcpy(o, src, W);
    return;
  }
  int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, dd = fx * fy;
  if (!fy) {
    for (int y = 0; y < h; y++, src += ss, o += os)
      for (int x = 0; x < W; x++) o[x] = (uint8_t)((a * src[x] + b * src[x + 1] + 32) >> 6);
  } else if (!fx) {
    for (int y = 0; y < h; y++, src += ss, o += os)
      for (int x = 0; x < W; x++) o[x] = (uint8_t)((a * src[x] + c * src[x + ss] + 32) >> 6);
  } else {
    for (int y = 0; y < h; y++, src += ss, o += os)
      for (int x = 0; x < W; x++)
        o[x] = (uint8_t)((a * src[x] + b * src[x + 1] + c * src[x + ss] + dd * src[x + ss + 1] + 32) >> 6);
  }
}

// Positions are in eighths of a chroma sample. Bilinear filtering needs only one more column and
// row after the block, so the clamped copy in g_edge has no margin in front and src starts at its
// first sample.
void mc_chroma(uint8_t* o, int os, const uint8_t* plane, int ps, int W, int H, int ex, int ey, int w, int h) {
  int xi = ex >> 3, yi = ey >> 3, fx = ex & 7, fy = ey & 7;
  const uint8_t* src;
  int ss;
  if (xi >= 0 && yi >= 0 && xi + w + 1 <= W && yi + h + 1 <= H) {
    src = plane + (size_t)yi * ps + xi;
    ss = ps;
  } else {
    for (int r = 0; r < h + 1; r++) {
      const uint8_t* row = plane + (size_t)h264_clip3(0, H - 1, yi + r) * ps;
      for (int c = 0; c < w + 1; c++) g_edge[r * 24 + c] = row[h264_clip3(0, W - 1, xi + c)];
    }
    src = g_edge;
    ss = 24;
  }
  // The width is a template argument, so it must be 8, 4 or 2; the default branch handles 2.
  switch (w) {
    case 8:
      bilin<8>(o, os, src, ss, h, fx, fy);
      break;
    case 4:
      bilin<4>(o, os, src, ss, h, fx, fy);
      break;
    default:
      bilin<2>(o, os, src, ss, h, fx, fy);
      break;
  }
}

}  // namespace

// s holds 384 bytes: 256 luma, then 64 Cb and 64 Cr, each in rows without gaps. They replace the
// macroblock directly, with no prediction or residual.
void h264r_pcm(H264Decoder* d, const uint8_t* s) {
  H264Picture* p = d->cur;
  uint8_t* y = p->y + (size_t)d->mby * 16 * p->ls + d->mbx * 16;
  for (int r = 0; r < 16; r++) memcpy(y + r * p->ls, s + r * 16, 16);
  s += 256;
  for (int c = 0; c < 2; c++) {
    uint8_t* q = (c ? p->cr : p->cb) + (size_t)d->mby * 8 * p->cs + d->mbx * 8;
    for (int r = 0; r < 8; r++) memcpy(q + r * p->cs, s + r * 8, 8);
    s += 64;
  }
}

// Predicts and reconstructs the current macroblock, chroma last. On a 0 result some blocks may
// already have been written to the picture.
int h264r_intra_mb(H264Decoder* d) {
  H264MbInfo* mb = d->mb;
  H264Picture* p = d->cur;
  Avail a = mb_avail(d);
  int s = p->ls;
  uint8_t* y0 = p->y + (size_t)d->mby * 16 * s + d->mbx * 16;
  if (mb->cls == MB_I8) {
    // The residual is added before the next block is predicted, because later blocks take their
    // edges from the finished samples of earlier ones. The 4x4 loop below depends on the same
    // order.
    for (int b8 = 0; b8 < 4; b8++) {
      if (!intra8(d, a, b8, mb->ipm[b8 * 4])) return 0;
      // Each 8x8 block owns four bits of coded; b8 = 2 tests bits 8 to 11.
      if (mb->coded >> (b8 * 4) & 0xf)
        idct8_add(y0 + (b8 >> 1) * 8 * s + (b8 & 1) * 8, s, d->coef8[b8]);
    }
  } else if (mb->cls == MB_I4) {
    for (int blk = 0; blk < 16; blk++) {
      if (!intra4(d, a, blk, mb->ipm[blk])) return 0;
      uint8_t* dst = y0 + h264_blky[blk] * 4 * s + h264_blkx[blk] * 4;
      if (mb->nz[blk]) block_add(dst, s, d->coef[blk], true);
    }
  } else {
    if (!pred_plane(y0, s, 16, d->i16mode, a)) return 0;
    // Bit 24 says that the separate luma DC block has coefficients; without it d->dc is not read.
    if (mb->coded & (1u << 24)) {
      // Luma DC: inverse Hadamard transform, then scaling.
      int32_t* c = d->dc;
      int32_t t[16];
      for (int i = 0; i < 4; i++) {
        int32_t a0 = c[i * 4], a1 = c[i * 4 + 1], a2 = c[i * 4 + 2], a3 = c[i * 4 + 3];
        t[i * 4] = a0 + a1 + a2 + a3;
        t[i * 4 + 1] = a0 + a1 - a2 - a3;
        t[i * 4 + 2] = a0 - a1 - a2 + a3;
        t[i * 4 + 3] = a0 - a1 + a2 - a3;
      }
      int qp = mb->qp;
      int64_t ls = d->apps->ls4[0][qp % 6][0];
      for (int j = 0; j < 4; j++) {
        int32_t a0 = t[j], a1 = t[4 + j], a2 = t[8 + j], a3 = t[12 + j];
        int32_t f[4] = {a0 + a1 + a2 + a3, a0 + a1 - a2 - a3, a0 - a1 - a2 + a3, a0 - a1 + a2 - a3};
        for (int i = 0; i < 4; i++) {
          int64_t v = f[i] * ls;
          // Below qp 36 the scaling is a rounded right shift, from there on a left shift. At qp
          // 28, qp / 6 is 4, so v becomes (v + 2) >> 2. The 64-bit v keeps the product from
          // overflowing before clamp20.
          v = qp >= 36 ? v << (qp / 6 - 6) : (v + (1 << (5 - qp / 6))) >> (6 - qp / 6);
          // f[i] is row i, column j of the transformed matrix: the DC of the block at column j, row i.
          d->coef[h264_zidx[i][j]][0] = clamp20(v);
        }
      }
      memset(d->dc, 0, sizeof d->dc);
    }
    for (int blk = 0; blk < 16; blk++) {
      uint8_t* dst = y0 + h264_blky[blk] * 4 * s + h264_blkx[blk] * 4;
      // This comes after the DC terms have been stored in the coefficient blocks. A block with a
      // zero nz count still gets its DC through dc_add.
      block_add(dst, s, d->coef[blk], mb->nz[blk] != 0);
    }
  }
  // Chroma prediction overwrites the block, so the residual must follow it.
  if (!intra_chroma(d, a, mb->cmode)) return 0;
  h264r_residual_chroma(d);
  return 1;
}

namespace {

// One luma block per list, and below it one chroma block per list and plane. They hold predictions
// that combine still has to weight or average, and are shared by all calls.
uint8_t g_pred[2][16 * 16];
uint8_t g_cpred[2][2][8 * 8];

// mode 0 averages a and b, 1 weights a alone and leaves b unread, and 2 weights both. In mode 2
// the shift is logwd + 1, so weights of 32 and 32 with logwd 5 equal the plain average: 10 and 13
// give (736 + 32) >> 6 = 12.
void combine(uint8_t* o, int os, const uint8_t* a, const uint8_t* b, int ps, int w, int h, int mode, int logwd,
             int w0, int w1, int o0, int o1) {
  if (mode == 0) {
    for (int y = 0; y < h; y++, o += os, a += ps, b += ps)
      for (int x = 0; x < w; x++) o[x] = (uint8_t)((a[x] + b[x] + 1) >> 1);
  } else if (mode == 1) {
    // One list, weighted.
    int round = logwd >= 1 ? 1 << (logwd - 1) : 0;
    // The offset is added after the shift and so is in whole sample levels. With logwd 0 there is
    // nothing to round.
    for (int y = 0; y < h; y++, o += os, a += ps)
      for (int x = 0; x < w; x++) o[x] = h264_clip1(((a[x] * w0 + round) >> logwd) + o0);
  } else {
    // Two lists, weighted.
    int round = 1 << logwd, off = (o0 + o1 + 1) >> 1;
    for (int y = 0; y < h; y++, o += os, a += ps, b += ps)
      for (int x = 0; x < w; x++) o[x] = h264_clip1(((a[x] * w0 + b[x] * w1 + round) >> (logwd + 1)) + off);
  }
}

}  // namespace

// Writes the prediction of each partition over the picture, so residuals must be added afterwards.
// References and motion vectors come from the arrays of the current picture and must be stored
// there first.
void h264r_inter(H264Decoder* d) {
  H264Picture* p = d->cur;
  int W = d->width, H = d->height;
  const H264Weights& wt = d->wt;
  for (int i = 0; i < d->nparts; i++) {
    const H264Part& pt = d->parts[i];
    // Index of the partition's first 4x4 block in the picture-wide motion arrays, which have bw
    // entries per row. That block's motion is used for the whole partition.
    int b = (d->mby * 4 + pt.y) * d->bw + d->mbx * 4 + pt.x;
    int r[2] = {p->ref[0][b], p->ref[1][b]};
    const H264Picture* rp[2] = {r[0] >= 0 ? d->list[0][r[0]] : nullptr, r[1] >= 0 ? d->list[1][r[1]] : nullptr};
    // Without a reference in either list the partition's samples are left as they are.
    if (!rp[0] && !rp[1]) continue;
    int px = d->mbx * 16 + pt.x * 4, py = d->mby * 16 + pt.y * 4;
    int w = pt.w * 4, h = pt.h * 4;
    int cx = px / 2, cy = py / 2;
    uint8_t* yd = p->y + (size_t)py * p->ls + px;
    uint8_t* cd[2] = {p->cb + (size_t)cy * p->cs + cx, p->cr + (size_t)cy * p->cs + cx};
    bool both = rp[0] && rp[1];
    // One list without explicit weights needs no blending, so it goes straight into the picture.
    // Implicit weighting ends up here too, since it applies only to pairs.
    if (!both && d->wmode != 1) {
      int l = rp[0] ? 0 : 1;
      int mvx = p->mv[l][b][0], mvy = p->mv[l][b][1];
      mc_luma(yd, p->ls, rp[l], W, H, px * 4 + mvx, py * 4 + mvy, w, h);
      // The same vector counts quarter samples in luma and eighths in the half-size chroma planes.
      // A vector of 5 moves luma by 1 1/4 samples and chroma by 5/8.
      mc_chroma(cd[0], p->cs, rp[l]->cb, rp[l]->cs, W / 2, H / 2, cx * 8 + mvx, cy * 8 + mvy, w / 2, h / 2);
      mc_chroma(cd[1], p->cs, rp[l]->cr, rp[l]->cs, W / 2, H / 2, cx * 8 + mvx, cy * 8 + mvy, w / 2, h / 2);
      continue;
    }
    for (int l = 0; l < 2; l++) {
      if (!rp[l]) continue;
      int mvx = p->mv[l][b][0], mvy = p->mv[l][b][1];
      mc_luma(g_pred[l], 16, rp[l], W, H, px * 4 + mvx, py * 4 + mvy, w, h);
      mc_chroma(g_cpred[l][0], 8, rp[l]->cb, rp[l]->cs, W / 2, H / 2, cx * 8 + mvx, cy * 8 + mvy, w / 2, h / 2);
      mc_chroma(g_cpred[l][1], 8, rp[l]->cr, rp[l]->cs, W / 2, H / 2, cx * 8 + mvx, cy * 8 + mvy, w / 2, h / 2);
    }
    if (!both) {
      int l = rp[0] ? 0 : 1;
      // The prediction is passed twice only to fill the parameter b, which mode 1 ignores.
      combine(yd, p->ls, g_pred[l], g_pred[l], 16, w, h, 1, wt.luma_log2, wt.lw[l][r[l]], 0, wt.lo[l][r[l]], 0);
      for (int c = 0; c < 2; c++)
        combine(cd[c], p->cs, g_cpred[l][c], g_cpred[l][c], 8, w / 2, h / 2, 1, wt.chroma_log2, wt.cw[l][r[l]][c], 0,
                wt.co[l][r[l]][c], 0);
    } else if (d->wmode == 0) {
      combine(yd, p->ls, g_pred[0], g_pred[1], 16, w, h, 0, 0, 0, 0, 0, 0);
      for (int c = 0; c < 2; c++) combine(cd[c], p->cs, g_cpred[0][c], g_cpred[1][c], 8, w / 2, h / 2, 0, 0, 0, 0, 0, 0);
    } else if (d->wmode == 1) {
      combine(yd, p->ls, g_pred[0], g_pred[1], 16, w, h, 2, wt.luma_log2, wt.lw[0][r[0]], wt.lw[1][r[1]],
              wt.lo[0][r[0]], wt.lo[1][r[1]]);
      for (int c = 0; c < 2; c++)
        combine(cd[c], p->cs, g_cpred[0][c], g_cpred[1][c], 8, w / 2, h / 2, 2, wt.chroma_log2, wt.cw[0][r[0]][c],
                wt.cw[1][r[1]][c], wt.co[0][r[0]][c], wt.co[1][r[1]][c]);
    } else {
      // Implicit weights add up to 64, which matches the shift of 6 that combine makes from logwd
      // 5; no offsets are used.
      int w1 = d->implicit_w[r[0]][r[1]], w0 = 64 - w1;
      combine(yd, p->ls, g_pred[0], g_pred[1], 16, w, h, 2, 5, w0, w1, 0, 0);
      for (int c = 0; c < 2; c++)
        combine(cd[c], p->cs, g_cpred[0][c], g_cpred[1][c], 8, w / 2, h / 2, 2, 5, w0, w1, 0, 0);
    }
  }
}

// Adds the luma residual on top of samples already predicted. The low four bits of cbp tell
// whether there is any luma residual, and t8x8 selects the transform.
void h264r_residual_luma(H264Decoder* d) {
  H264MbInfo* mb = d->mb;
  if (!(mb->cbp & 15)) return;
  H264Picture* p = d->cur;
  int s = p->ls;
  uint8_t* y0 = p->y + (size_t)d->mby * 16 * s + d->mbx * 16;
  if (mb->t8x8) {
    for (int b8 = 0; b8 < 4; b8++)
      if (mb->coded >> (b8 * 4) & 0xf) idct8_add(y0 + (b8 >> 1) * 8 * s + (b8 & 1) * 8, s, d->coef8[b8]);
    return;
  }
  for (int blk = 0; blk < 16; blk++) {
    if (!mb->nz[blk]) continue;
    idct4_add(y0 + h264_blky[blk] * 4 * s + h264_blkx[blk] * 4, s, d->coef[blk]);
  }
}

// Serves intra and inter macroblocks alike; the chroma prediction must already be in the picture.
void h264r_residual_chroma(H264Decoder* d) {
  H264MbInfo* mb = d->mb;
  if (!(mb->cbp >> 4)) return;
  H264Picture* p = d->cur;
  int s = p->cs;
  bool intra = mb->cls <= MB_PCM;
  for (int c = 0; c < 2; c++) {
    uint8_t* base = (c ? p->cr : p->cb) + (size_t)d->mby * 8 * s + d->mbx * 8;
    // Bits 25 and 26 flag the DC blocks of Cb and Cr.
    if (mb->coded & (1u << (25 + c))) {
      int32_t* k = d->cdc[c];
      // 2x2 Hadamard transform; f[i] is the DC of chroma block i, counted left to right and then
      // down.
      int32_t f[4] = {k[0] + k[1] + k[2] + k[3], k[0] - k[1] + k[2] - k[3], k[0] + k[1] - k[2] - k[3],
                      k[0] - k[1] - k[2] + k[3]};
      int qc = mb->qpc[c];
      // Scaling lists 1 and 2 serve intra Cb and Cr, 4 and 5 the inter ones.
      int64_t ls = d->apps->ls4[(intra ? 1 : 4) + c][qc % 6][0];
      // The product is shifted in 64 bits and then clamped. With f = 3, ls = 160 and qc = 12 this
      // is (480 << 2) >> 5 = 60.
      for (int i = 0; i < 4; i++) d->ccoef[c * 4 + i][0] = clamp20(((f[i] * ls) << (qc / 6)) >> 5);
      memset(k, 0, 4 * sizeof(int32_t));
    }
    for (int blk = 0; blk < 4; blk++) {
      uint8_t* dst = base + (blk >> 1) * 4 * s + (blk & 1) * 4;
      // In nz the chroma counts follow the sixteen luma ones, four per plane.
      block_add(dst, s, d->ccoef[c * 4 + blk], mb->nz[16 + c * 4 + blk] != 0);
    }
  }
}

// ---- deblocking ----

namespace {

inline int iabs(int v) { return v < 0 ? -v : v; }

// q points at the first sample behind the edge; xs steps across the edge and ys along it, so one
// routine serves both directions. Each bs entry covers four of the sixteen lines. The p samples
// lie at negative offsets.
void filter_luma(uint8_t* q, int xs, int ys, const int bs[4], int alpha, int beta, int ia) {
  for (int i = 0; i < 16; i++, q += ys) {
    int b = bs[i >> 2];
    if (!b) continue;
    int p0 = q[-xs], p1 = q[-2 * xs], q0 = q[0], q1 = q[xs];
    // Only small steps are smoothed. A step of alpha or more, or an uneven side, is treated as
    // real picture detail.
    if (iabs(p0 - q0) >= alpha || iabs(p1 - p0) >= beta || iabs(q1 - q0) >= beta) continue;
    int p2 = q[-3 * xs], q2 = q[2 * xs];
    int ap = iabs(p2 - p0), aq = iabs(q2 - q0);
    if (b < 4) {
      // The table limit for strengths 1 to 3 grows by one for each side that is smooth, as judged
      // by its third sample.
      int tc0 = h264_tc0[ia][b - 1];
      int tc = tc0 + (ap < beta) + (aq < beta);
      // With p1 = p0 = 60 and q0 = q1 = 68 this is (32 - 8 + 4) >> 3 = 3, so the step shrinks to
      // 63 and 65, if tc allows 3.
      int delta = h264_clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      q[-xs] = h264_clip1(p0 + delta);
      q[0] = h264_clip1(q0 - delta);
      // Uses the saved p0 and q0, not the values just written. No clipping to 0..255 is needed,
      // since p1 only moves towards an average of other samples.
      if (ap < beta) q[-2 * xs] = (uint8_t)(p1 + h264_clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1));
      if (aq < beta) q[xs] = (uint8_t)(q1 + h264_clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1));
    } else {
      int p3 = q[-4 * xs], q3 = q[3 * xs];
      bool strong = iabs(p0 - q0) < ((alpha >> 2) + 2);
      // Strength 4 rewrites three samples on a side that is smooth, provided the step itself is
      // small; otherwise only the sample at the edge changes. Each side decides for itself.
      if (ap < beta && strong) {
        q[-xs] = (uint8_t)((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        q[-2 * xs] = (uint8_t)((p2 + p1 + p0 + q0 + 2) >> 2);
        q[-3 * xs] = (uint8_t)((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
      } else {
        q[-xs] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
      }
      if (aq < beta && strong) {
        q[0] = (uint8_t)((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        q[xs] = (uint8_t)((p0 + q0 + q1 + q2 + 2) >> 2);
        q[2 * xs] = (uint8_t)((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
      } else {
        q[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
      }
    }
  }
}

// Like filter_luma, but with eight lines, two per bs entry, and only the sample next to the edge
// changed on each side. The limit is the table value plus 1, with no smoothness test.
void filter_chroma(uint8_t* q, int xs, int ys, const int bs[4], int alpha, int beta, int ia) {
  for (int i = 0; i < 8; i++, q += ys) {
    int b = bs[i >> 1];
    if (!b) continue;
    int p0 = q[-xs], p1 = q[-2 * xs], q0 = q[0], q1 = q[xs];
    if (iabs(p0 - q0) >= alpha || iabs(p1 - p0) >= beta || iabs(q1 - q0) >= beta) continue;
    if (b < 4) {
      int tc = h264_tc0[ia][b - 1] + 1;
      int delta = h264_clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      q[-xs] = h264_clip1(p0 + delta);
      q[0] = h264_clip1(q0 - delta);
    } else {
      q[-xs] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
      q[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

// Vectors are in quarter samples, so 4 means a difference of one full luma sample.
inline bool mv_far(const int16_t* a, const int16_t* b) { return iabs(a[0] - b[0]) >= 4 || iabs(a[1] - b[1]) >= 4; }

// Returns 1 if the motion of two 4x4 blocks differs enough to filter between them, otherwise 0. It
// compares picture ids rather than reference indices, because one index can stand for different
// pictures in different slices.
int motion_bs(const H264Picture* p, int pb, int qb) {
  int pr0 = p->ref[0][pb] >= 0 ? p->rid[0][pb] : -1, pr1 = p->ref[1][pb] >= 0 ? p->rid[1][pb] : -1;
  int qr0 = p->ref[0][qb] >= 0 ? p->rid[0][qb] : -1, qr1 = p->ref[1][qb] >= 0 ? p->rid[1][qb] : -1;
  int np = (pr0 >= 0) + (pr1 >= 0), nq = (qr0 >= 0) + (qr1 >= 0);
  if (np != nq) return 1;
  if (np == 1) {
    // The single reference may be in list 0 on one side and in list 1 on the other; only the
    // picture and the vector matter.
    int lp = pr0 >= 0 ? 0 : 1, lq = qr0 >= 0 ? 0 : 1;
    if ((lp ? pr1 : pr0) != (lq ? qr1 : qr0)) return 1;
    return mv_far(p->mv[lp][pb], p->mv[lq][qb]);
  }
  if (np == 0) return 0;
  // The two pictures must match as a pair, in either order.
  if (!((pr0 == qr0 && pr1 == qr1) || (pr0 == qr1 && pr1 == qr0))) return 1;
  const int16_t *p0 = p->mv[0][pb], *p1 = p->mv[1][pb], *q0 = p->mv[0][qb], *q1 = p->mv[1][qb];
  // With two different pictures the vectors are compared picture by picture, crosswise if the
  // lists are swapped. If both references are the same picture, either pairing may match, so the
  // edge counts only when both pairings fail.
  if (pr0 != pr1) {
    if (pr0 == qr0) return mv_far(p0, q0) || mv_far(p1, q1);
    return mv_far(p0, q1) || mv_far(p1, q0);
  }
  return (mv_far(p0, q0) || mv_far(p1, q1)) && (mv_far(p0, q1) || mv_far(p1, q0));
}

}  // namespace

// Filters the whole picture in place, one macroblock after another. It must run after all
// macroblocks are reconstructed, because intra prediction reads unfiltered neighbours. Later edges
// see samples already changed by earlier ones, so the order is part of the result.
void hr_deblock(H264Decoder* d) {
  H264Picture* p = d->cur;
  if (!p || !d->sdb) return;
  int ls = p->ls, cs = p->cs;
  for (int addr = 0; addr < d->nmb; addr++) {
    const H264MbInfo* mb = &d->mbs[addr];
    // A negative slice number marks a macroblock that belongs to no slice, and with it there are
    // no filter settings to look up.
    if (mb->slice < 0) continue;
    const H264SliceDb* sd = &d->sdb[mb->slice];
    if (sd->idc == 1) continue;
    int mx = addr % d->mbw, my = addr / d->mbw;
    const H264MbInfo* left = mx > 0 ? &d->mbs[addr - 1] : nullptr;
    const H264MbInfo* top = my > 0 ? &d->mbs[addr - d->mbw] : nullptr;
    // An outer edge needs a neighbour that belongs to a slice. With idc 2 it must be the same
    // slice, and idc 1 has already skipped the macroblock.
    bool fl = left && left->slice >= 0 && (sd->idc != 2 || left->slice == mb->slice);
    bool ft = top && top->slice >= 0 && (sd->idc != 2 || top->slice == mb->slice);
    bool intra = mb->cls <= MB_PCM;
    uint8_t* y0 = p->y + (size_t)my * 16 * ls + mx * 16;
    uint8_t* c0[2] = {p->cb + (size_t)my * 8 * cs + mx * 8, p->cr + (size_t)my * 8 * cs + mx * 8};
    int qb0 = (my * 4) * d->bw + mx * 4;
    // dir 0 filters the four vertical edges from left to right, then dir 1 the horizontal ones
    // from top to bottom.
    for (int dir = 0; dir < 2; dir++) {
      for (int e = 0; e < 4; e++) {
        if (e == 0 && !(dir ? ft : fl)) continue;
        // With the 8x8 transform the odd edges are not block boundaries.
        if (e && mb->t8x8 && (e & 1)) continue;
        // With a single motion and no luma coefficients each inner edge would come out with
        // strength 0, so the work is skipped.
        if (e && !intra && mb->mono && !(mb->coded & 0xffff)) continue;
        const H264MbInfo* pm = e ? mb : (dir ? top : left);
        bool pintra = pm->cls <= MB_PCM;
        int bs[4];
        int any = 0;
        if (e == 0 && !intra && !pintra && mb->mono && pm->mono && !(mb->coded & 0xffff) && !(pm->coded & 0xffff)) {
          // One motion on each side: one strength for the whole edge.
          int v = motion_bs(p, dir ? qb0 - d->bw : qb0 - 1, qb0);
          if (!v) continue;
          bs[0] = bs[1] = bs[2] = bs[3] = v;
          any = v;
        } else {
          for (int k = 0; k < 4; k++) {
            int qx = dir ? k : e, qy = dir ? e : k;
            // The p block lies just before the edge: within this macroblock for inner edges, or
            // the neighbour's last column or row, 3, when e is 0.
            int px = dir ? k : (e ? e - 1 : 3), py = dir ? (e ? e - 1 : 3) : k;
            int v;
            if (intra || pintra) {
              // Intra on either side gives 4 on a macroblock edge and 3 inside.
              v = e == 0 ? 4 : 3;
            } else if ((mb->coded >> h264_zidx[qy][qx] & 1) || (pm->coded >> h264_zidx[py][px] & 1)) {
              v = 2;
            } else {
              int qb = qb0 + qy * d->bw + qx;
              // On outer edges p is one entry to the left or one row up in the picture-wide
              // arrays, which reaches into the neighbour.
              int pb = e ? qb0 + py * d->bw + px : (dir ? qb - d->bw : qb - 1);
              v = motion_bs(p, pb, qb);
            }
            bs[k] = v;
            any |= v;
          }
        }
        if (!any) continue;
        // Outer edges use the rounded mean of both macroblocks: 28 and 31 give 30. The slice
        // offsets are then added and the table index is held within 0 to 51.
        int qpy = e ? mb->qp : (pm->qp + mb->qp + 1) >> 1;
        int ia = h264_clip3(0, 51, qpy + sd->off_a), ib = h264_clip3(0, 51, qpy + sd->off_b);
        int alpha = h264_alpha[ia], beta = h264_beta[ib];
        // With a threshold of 0 no difference can be below it, so the filter would change nothing.
        if (alpha && beta) {
          if (dir == 0) {
            filter_luma(y0 + e * 4, 1, ls, bs, alpha, beta, ia);
          } else {
            filter_luma(y0 + e * 4 * ls, ls, 1, bs, alpha, beta, ia);
          }
        }
        // A chroma block is 8 samples wide with 4x4 transforms, so only edges 0 and 2 exist there,
        // at samples 0 and 4. They reuse the luma strengths.
        if (e & 1) continue;
        for (int c = 0; c < 2; c++) {
          // Cb and Cr can have different quantisers, so each plane looks up its own thresholds.
          int qpc = e ? mb->qpc[c] : (pm->qpc[c] + mb->qpc[c] + 1) >> 1;
          int ca = h264_clip3(0, 51, qpc + sd->off_a), cb = h264_clip3(0, 51, qpc + sd->off_b);
          int al = h264_alpha[ca], be = h264_beta[cb];
          if (!al || !be) continue;
          if (dir == 0) {
            filter_chroma(c0[c] + e * 2, 1, cs, bs, al, be, ca);
          } else {
            filter_chroma(c0[c] + e * 2 * cs, cs, 1, bs, al, be, ca);
          }
        }
      }
    }
  }
}
