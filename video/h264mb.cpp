// Macroblock layer: types, prediction syntax and residual blocks in CAVLC and CABAC, motion vector
// prediction, skipped and direct motion.
#include "video/h264_int.h"
#include "video/h264tab.h"

namespace {

// ---- B types (Tables 7-14 and 7-18): partitions, shape in 4x4 blocks, and lists used (1 L0, 2 L1, 3 both) ----
struct BType {
  uint8_t parts, w, h, pred[2];
};
constexpr BType kBTypes[22] = {
    {0, 0, 0, {0, 0}}, {1, 4, 4, {1, 0}}, {1, 4, 4, {2, 0}}, {1, 4, 4, {3, 0}}, {2, 4, 2, {1, 1}}, {2, 2, 4, {1, 1}},
    {2, 4, 2, {2, 2}}, {2, 2, 4, {2, 2}}, {2, 4, 2, {1, 2}}, {2, 2, 4, {1, 2}}, {2, 4, 2, {2, 1}}, {2, 2, 4, {2, 1}},
    {2, 4, 2, {1, 3}}, {2, 2, 4, {1, 3}}, {2, 4, 2, {2, 3}}, {2, 2, 4, {2, 3}}, {2, 4, 2, {3, 1}}, {2, 2, 4, {3, 1}},
    {2, 4, 2, {3, 2}}, {2, 2, 4, {3, 2}}, {2, 4, 2, {3, 3}}, {2, 2, 4, {3, 3}}};
struct SubType {
  uint8_t parts, w, h, pred;
};
constexpr SubType kBSub[13] = {{4, 1, 1, 0}, {1, 2, 2, 1}, {1, 2, 2, 2}, {1, 2, 2, 3}, {2, 2, 1, 1},
                               {2, 1, 2, 1}, {2, 2, 1, 2}, {2, 1, 2, 2}, {2, 2, 1, 3}, {2, 1, 2, 3},
                               {4, 1, 1, 1}, {4, 1, 1, 2}, {4, 1, 1, 3}};
constexpr SubType kPSub[4] = {{1, 2, 2, 1}, {2, 2, 1, 1}, {2, 1, 2, 1}, {4, 1, 1, 1}};
constexpr int kCopyDsf = 9999;  // temporal direct copies the co-located vector

inline bool mb_avail(const H264Decoder* d, int mx, int my) {
  if (mx < 0 || my < 0 || mx >= d->mbw) return false;
  return d->mbs[my * d->mbw + mx].slice == d->slice_num;
}
inline const H264MbInfo* mb_left(const H264Decoder* d) {
  return mb_avail(d, d->mbx - 1, d->mby) ? &d->mbs[d->mb_addr - 1] : nullptr;
}
inline const H264MbInfo* mb_top(const H264Decoder* d) {
  return mb_avail(d, d->mbx, d->mby - 1) ? &d->mbs[d->mb_addr - d->mbw] : nullptr;
}

// Neighbour 4x4 block at (x, y) in 4x4 units from the current macroblock's top-left; inside the current
// macroblock a block counts only below the block index limit. Returns the picture block index or -1, and the
// macroblock holding it.
inline int nbg(const H264Decoder* d, int x, int y, int limit, const H264MbInfo** mb = nullptr) {
  if (x >= 0 && x < 4 && y >= 0) {
    if (mb) *mb = d->mb;
    return h264_zidx[y][x] < limit ? (d->mby * 4 + y) * d->bw + d->mbx * 4 + x : -1;
  }
  if (y >= 0 && x >= 4) return -1;
  int mx = d->mbx + (x < 0 ? -1 : x >= 4 ? 1 : 0);
  int my = d->mby + (y < 0 ? -1 : 0);
  if (!mb_avail(d, mx, my)) return -1;
  if (mb) *mb = &d->mbs[my * d->mbw + mx];
  return (d->mby * 4 + y) * d->bw + d->mbx * 4 + x;
}

struct Nb {
  int ref;
  int mvx, mvy;
  bool avail;
};

inline Nb nb_motion(const H264Decoder* d, int list, int x, int y, int limit) {
  int b = nbg(d, x, y, limit);
  if (b < 0) return {-1, 0, 0, false};
  const H264Picture* p = d->cur;
  return {p->ref[list][b], p->mv[list][b][0], p->mv[list][b][1], true};
}

inline int median(int a, int b, int c) {
  int mx = a > b ? a : b, mn = a < b ? a : b;
  return c > mx ? mx : c < mn ? mn : c;
}

void mvp(const H264Decoder* d, int list, int ref, int x, int y, int w, int h, int* ox, int* oy) {
  int limit = h264_zidx[y][x];
  Nb a = nb_motion(d, list, x - 1, y, limit);
  Nb b = nb_motion(d, list, x, y - 1, limit);
  Nb c = nb_motion(d, list, x + w, y - 1, limit);
  if (!c.avail) c = nb_motion(d, list, x - 1, y - 1, limit);
  if (!b.avail && !c.avail && a.avail) b = c = a;
  if (w == 4 && h == 2) {
    if (y == 0 && b.ref == ref) {
      *ox = b.mvx, *oy = b.mvy;
      return;
    }
    if (y == 2 && a.ref == ref) {
      *ox = a.mvx, *oy = a.mvy;
      return;
    }
  } else if (w == 2 && h == 4) {
    if (x == 0 && a.ref == ref) {
      *ox = a.mvx, *oy = a.mvy;
      return;
    }
    if (x == 2 && c.ref == ref) {
      *ox = c.mvx, *oy = c.mvy;
      return;
    }
  }
  int m = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
  if (m == 1) {
    const Nb& n = a.ref == ref ? a : b.ref == ref ? b : c;
    *ox = n.mvx, *oy = n.mvy;
    return;
  }
  *ox = median(a.mvx, b.mvx, c.mvx);
  *oy = median(a.mvy, b.mvy, c.mvy);
}

void put_motion(H264Decoder* d, int list, int x, int y, int w, int h, int ref, int mvx, int mvy) {
  H264Picture* p = d->cur;
  int rid = ref >= 0 ? d->list_id[list][ref] : -1;
  if (ref < 0) mvx = mvy = 0;
  int base = (d->mby * 4 + y) * d->bw + d->mbx * 4 + x;
  for (int j = 0; j < h; j++) {
    int b = base + j * d->bw;
    for (int i = 0; i < w; i++) {
      p->ref[list][b + i] = (int8_t)ref;
      p->rid[list][b + i] = (int16_t)rid;
      p->mv[list][b + i][0] = (int16_t)mvx;
      p->mv[list][b + i][1] = (int16_t)mvy;
    }
  }
}

void put_mvd(H264Decoder* d, int list, int x, int y, int w, int h, int dx, int dy) {
  uint8_t ax = (uint8_t)(dx < 0 ? (-dx > 70 ? 70 : -dx) : (dx > 70 ? 70 : dx));
  uint8_t ay = (uint8_t)(dy < 0 ? (-dy > 70 ? 70 : -dy) : (dy > 70 ? 70 : dy));
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) {
      d->mb->mvd[list][h264_zidx[j][i]][0] = ax;
      d->mb->mvd[list][h264_zidx[j][i]][1] = ay;
    }
}

void add_part(H264Decoder* d, int x, int y, int w, int h) {
  if (d->nparts < 16) d->parts[d->nparts++] = {(uint8_t)x, (uint8_t)y, (uint8_t)w, (uint8_t)h};
}

void p_skip_mv(H264Decoder* d) {
  Nb a = nb_motion(d, 0, -1, 0, 0);
  Nb b = nb_motion(d, 0, 0, -1, 0);
  int mx = 0, my = 0;
  if (a.avail && b.avail && !(a.ref == 0 && !a.mvx && !a.mvy) && !(b.ref == 0 && !b.mvx && !b.mvy))
    mvp(d, 0, 0, 0, 0, 4, 4, &mx, &my);
  put_motion(d, 0, 0, 0, 4, 4, 0, mx, my);
  put_motion(d, 1, 0, 0, 4, 4, -1, 0, 0);
  add_part(d, 0, 0, 4, 4);
}

// ---- direct prediction ----

inline int min_positive(int a, int b) { return (a >= 0 && b >= 0) ? (a < b ? a : b) : (a > b ? a : b); }

void spatial_prep(H264Decoder* d) {
  for (int l = 0; l < 2; l++) {
    Nb a = nb_motion(d, l, -1, 0, 0);
    Nb b = nb_motion(d, l, 0, -1, 0);
    Nb c = nb_motion(d, l, 4, -1, 0);
    if (!c.avail) c = nb_motion(d, l, -1, -1, 0);
    d->sp_ref[l] = min_positive(a.ref, min_positive(b.ref, c.ref));
  }
  if (d->sp_ref[0] < 0 && d->sp_ref[1] < 0) {
    // Both lists at index 0 with zero vectors, without the co-located test.
    d->sp_ref[0] = d->sp_ref[1] = 0;
    d->sp_mv[0][0] = d->sp_mv[0][1] = d->sp_mv[1][0] = d->sp_mv[1][1] = 0;
    d->sp_zero = 1;
    return;
  }
  d->sp_zero = 0;
  for (int l = 0; l < 2; l++)
    if (d->sp_ref[l] >= 0) mvp(d, l, d->sp_ref[l], 0, 0, 4, 4, &d->sp_mv[l][0], &d->sp_mv[l][1]);
}

struct Col {
  int ref, rid, mvx, mvy;
};

// Motion of the co-located block for the 4x4 block (x, y) of the current macroblock.
Col colocated(const H264Decoder* d, int x, int y) {
  const H264Picture* c = d->list[1][0];
  if (!c) return {-1, -1, 0, 0};
  if (d->asps->direct_8x8_inference) {
    x = x < 2 ? 0 : 3;
    y = y < 2 ? 0 : 3;
  }
  if (c->intra[d->mb_addr]) return {-1, -1, 0, 0};
  int b = (d->mby * 4 + y) * d->bw + d->mbx * 4 + x;
  int l = c->ref[0][b] >= 0 ? 0 : 1;
  if (c->ref[l][b] < 0) return {-1, -1, 0, 0};
  return {c->ref[l][b], c->rid[l][b], c->mv[l][b][0], c->mv[l][b][1]};
}

// Direct motion of the 8x8 block sub of the current macroblock.
void direct_block(H264Decoder* d, int sub) {
  int x0 = (sub & 1) * 2, y0 = (sub >> 1) * 2;
  int step = d->asps->direct_8x8_inference ? 2 : 1;
  for (int y = y0; y < y0 + 2; y += step)
    for (int x = x0; x < x0 + 2; x += step) {
      if (d->sh.direct_spatial) {
        int mv[2][2] = {{d->sp_mv[0][0], d->sp_mv[0][1]}, {d->sp_mv[1][0], d->sp_mv[1][1]}};
        if (!d->sp_zero && (d->sp_ref[0] == 0 || d->sp_ref[1] == 0) && d->list[1][0] &&
            d->list[1][0]->marking == 1) {
          Col c = colocated(d, x, y);
          if (c.ref == 0 && c.mvx >= -1 && c.mvx <= 1 && c.mvy >= -1 && c.mvy <= 1) {
            for (int l = 0; l < 2; l++)
              if (d->sp_ref[l] == 0) mv[l][0] = mv[l][1] = 0;
          }
        }
        for (int l = 0; l < 2; l++) put_motion(d, l, x, y, step, step, d->sp_ref[l], mv[l][0], mv[l][1]);
      } else {
        Col c = colocated(d, x, y);
        int r0 = 0;
        if (c.ref >= 0) {
          for (int i = 0; i < d->sh.num_ref_idx[0]; i++)
            if (d->list_id[0][i] == c.rid) {
              r0 = i;
              break;
            }
        } else {
          c.mvx = c.mvy = 0;
        }
        int f = d->dsf[r0];
        int m0x, m0y, m1x, m1y;
        if (f == kCopyDsf) {
          m0x = c.mvx, m0y = c.mvy, m1x = 0, m1y = 0;
        } else {
          m0x = (f * c.mvx + 128) >> 8;
          m0y = (f * c.mvy + 128) >> 8;
          m1x = m0x - c.mvx;
          m1y = m0y - c.mvy;
        }
        put_motion(d, 0, x, y, step, step, r0, m0x, m0y);
        put_motion(d, 1, x, y, step, step, 0, m1x, m1y);
      }
      add_part(d, x, y, step, step);
    }
}

// ---- CAVLC and CABAC syntax elements ----

inline bool cabac(const H264Decoder* d) { return d->apps->cabac; }

int cab_intra(H264Decoder* d, int base, bool suffix) {
  int b0;
  if (suffix) {
    b0 = cab_dec(d, base);
  } else {
    const H264MbInfo* a = mb_left(d);
    const H264MbInfo* b = mb_top(d);
    int inc = (a && a->cls != MB_I4 && a->cls != MB_I8) + (b && b->cls != MB_I4 && b->cls != MB_I8);
    b0 = cab_dec(d, base + inc);
  }
  if (!b0) return 0;
  if (cab_term(d)) return 25;
  int luma = cab_dec(d, base + (suffix ? 1 : 3));
  int chroma = 0;
  if (cab_dec(d, base + (suffix ? 2 : 4))) chroma = 1 + cab_dec(d, base + (suffix ? 2 : 5));
  int pm = cab_dec(d, base + (suffix ? 3 : 6)) << 1;
  pm |= cab_dec(d, base + (suffix ? 3 : 7));
  return 1 + pm + 4 * chroma + 12 * luma;
}

// mb_type of a P (0-4 inter, 5-30 intra) or B (0-22 inter, 23-48 intra) slice.
int cab_mb_type(H264Decoder* d) {
  if (d->sh.kind == 0) {
    if (cab_dec(d, 14)) return 5 + cab_intra(d, 17, true);
    if (!cab_dec(d, 15)) return cab_dec(d, 16) ? 3 : 0;
    return cab_dec(d, 17) ? 1 : 2;
  }
  const H264MbInfo* a = mb_left(d);
  const H264MbInfo* b = mb_top(d);
  int inc = (a && !a->direct16) + (b && !b->direct16);
  if (!cab_dec(d, 27 + inc)) return 0;
  if (!cab_dec(d, 27 + 3)) return 1 + cab_dec(d, 27 + 5);
  int bits = cab_dec(d, 27 + 4) << 3;
  bits |= cab_dec(d, 27 + 5) << 2;
  bits |= cab_dec(d, 27 + 5) << 1;
  bits |= cab_dec(d, 27 + 5);
  if (bits < 8) return bits + 3;
  if (bits == 13) return 23 + cab_intra(d, 32, true);
  if (bits == 14) return 11;
  if (bits == 15) return 22;
  bits = (bits << 1) | cab_dec(d, 27 + 5);
  return bits - 4;
}

int read_sub(H264Decoder* d) {
  if (!cabac(d)) return (int)h264_ue(&d->br);
  if (d->sh.kind == 0) {
    if (cab_dec(d, 21)) return 0;
    if (!cab_dec(d, 22)) return 1;
    return cab_dec(d, 23) ? 2 : 3;
  }
  if (!cab_dec(d, 36)) return 0;
  if (!cab_dec(d, 37)) return 1 + cab_dec(d, 39);
  int t = 3;
  if (cab_dec(d, 38)) {
    if (cab_dec(d, 39)) return 11 + cab_dec(d, 39);
    t += 4;
  }
  t += 2 * cab_dec(d, 39);
  t += cab_dec(d, 39);
  return t;
}

// Whether the 4x4 block (x, y) of a neighbour is predicted directly (B_Skip, B_Direct_16x16, direct 8x8).
inline bool is_direct(const H264MbInfo* m, int x, int y) {
  x &= 3, y &= 3;
  return m->direct16 || (m->direct8 >> ((y >> 1) * 2 + (x >> 1)) & 1);
}

int read_ref(H264Decoder* d, int list, int x, int y, int* out) {
  int n = d->sh.num_ref_idx[list];
  if (n <= 1) {
    *out = 0;
    return 1;
  }
  if (!cabac(d)) {
    uint32_t v = n == 2 ? !h264_u1(&d->br) : h264_ue(&d->br);
    if (v >= (uint32_t)n) return 0;
    *out = (int)v;
    return 1;
  }
  int inc = 0;
  const H264Picture* p = d->cur;
  for (int k = 0; k < 2; k++) {
    const H264MbInfo* m = nullptr;
    int b = k ? nbg(d, x, y - 1, 16, &m) : nbg(d, x - 1, y, 16, &m);
    if (b < 0 || m->skipped || m->cls <= MB_PCM || is_direct(m, k ? x : x - 1, k ? y - 1 : y)) continue;
    if (p->ref[list][b] > 0) inc += k ? 2 : 1;
  }
  int v = 0;
  while (cab_dec(d, 54 + (v == 0 ? inc : v == 1 ? 4 : 5))) {
    v++;
    if (v >= n) return 0;
  }
  *out = v;
  return 1;
}

// One mvd component (comp 0 horizontal) of list for the partition whose top-left block is (x, y).
int read_mvd(H264Decoder* d, int list, int comp, int x, int y, int* out) {
  if (!cabac(d)) {
    *out = h264_se(&d->br);
    return 1;
  }
  int sum = 0;
  for (int k = 0; k < 2; k++) {
    const H264MbInfo* m = nullptr;
    int nx = k ? x : x - 1, ny = k ? y - 1 : y;
    if (nbg(d, nx, ny, 16, &m) < 0) continue;
    sum += m->mvd[list][h264_zidx[ny & 3][nx & 3]][comp];
  }
  int base = comp ? 47 : 40;
  int inc = sum < 3 ? 0 : sum > 32 ? 2 : 1;
  if (!cab_dec(d, base + inc)) {
    *out = 0;
    return 1;
  }
  int v = 1;
  while (v < 9 && cab_dec(d, base + (v + 2 < 6 ? v + 2 : 6))) v++;
  if (v >= 9) {
    int k = 3;
    while (cab_bypass(d)) {
      v += 1 << k;
      k++;
      if (k >= 3 + 16) return 0;
    }
    while (k--) v += cab_bypass(d) << k;
  }
  *out = cab_bypass(d) ? -v : v;
  return 1;
}

// Reads the mvd of a partition, adds the prediction and stores the motion.
int mvd_part(H264Decoder* d, int list, int ref, int x, int y, int w, int h) {
  int px, py, dx, dy;
  mvp(d, list, ref, x, y, w, h, &px, &py);
  if (!read_mvd(d, list, 0, x, y, &dx) || !read_mvd(d, list, 1, x, y, &dy)) return 0;
  int mx = px + dx, my = py + dy;
  if (mx < -32768 || mx > 32767 || my < -32768 || my > 32767) return 0;
  put_motion(d, list, x, y, w, h, ref, mx, my);
  put_mvd(d, list, x, y, w, h, dx, dy);
  return 1;
}

int read_cbp(H264Decoder* d) {
  if (!cabac(d)) {
    uint32_t code = h264_ue(&d->br);
    if (code >= 48) return -1;
    return d->mb->cls <= MB_I8 ? h264_cbp_intra[code] : h264_cbp_inter[code];
  }
  const H264MbInfo* a = mb_left(d);
  const H264MbInfo* b = mb_top(d);
  int cbp = 0;
  for (int b8 = 0; b8 < 4; b8++) {
    int ca, cb;
    if (b8 & 1) {
      ca = !((cbp >> (b8 - 1)) & 1);
    } else {
      ca = a && a->cls != MB_PCM && !((a->cbp >> (b8 + 1)) & 1);
    }
    if (b8 & 2) {
      cb = !((cbp >> (b8 - 2)) & 1);
    } else {
      cb = b && b->cls != MB_PCM && !((b->cbp >> (b8 + 2)) & 1);
    }
    cbp |= cab_dec(d, 73 + ca + 2 * cb) << b8;
  }
  int ca = a && (a->cls == MB_PCM || (!a->skipped && (a->cbp >> 4)));
  int cb = b && (b->cls == MB_PCM || (!b->skipped && (b->cbp >> 4)));
  if (cab_dec(d, 77 + ca + 2 * cb)) {
    ca = a && (a->cls == MB_PCM || (!a->skipped && (a->cbp >> 4) == 2));
    cb = b && (b->cls == MB_PCM || (!b->skipped && (b->cbp >> 4) == 2));
    cbp |= (1 + cab_dec(d, 77 + 4 + ca + 2 * cb)) << 4;
  }
  return cbp;
}

int read_t8x8(H264Decoder* d) {
  if (!cabac(d)) return (int)h264_u1(&d->br);
  const H264MbInfo* a = mb_left(d);
  const H264MbInfo* b = mb_top(d);
  return cab_dec(d, 399 + (a && a->t8x8) + (b && b->t8x8));
}

int read_qpd(H264Decoder* d, int* out) {
  if (!cabac(d)) {
    *out = h264_se(&d->br);
    return *out >= -26 && *out <= 25;
  }
  int k = 0;
  if (cab_dec(d, 60 + (d->last_qpd != 0))) {
    k = 1;
    while (cab_dec(d, k == 1 ? 62 : 63)) {
      k++;
      if (k >= 103) {
        k = 0;
        break;
      }
    }
  }
  *out = (k & 1) ? (k + 1) / 2 : -(k / 2);
  return *out >= -26 && *out <= 25;
}

int read_cpm(H264Decoder* d) {
  if (!cabac(d)) return (int)h264_ue(&d->br);
  const H264MbInfo* a = mb_left(d);
  const H264MbInfo* b = mb_top(d);
  int inc = (a && a->cls <= MB_I16 && a->cmode) + (b && b->cls <= MB_I16 && b->cmode);
  if (!cab_dec(d, 64 + inc)) return 0;
  if (!cab_dec(d, 67)) return 1;
  return cab_dec(d, 67) ? 3 : 2;
}

int read_ipm(H264Decoder* d, int pm) {
  int prev, rem = 0;
  if (!cabac(d)) {
    prev = (int)h264_u1(&d->br);
    if (!prev) rem = (int)h264_u(&d->br, 3);
  } else {
    prev = cab_dec(d, 68);
    if (!prev) {
      rem = cab_dec(d, 69);
      rem |= cab_dec(d, 69) << 1;
      rem |= cab_dec(d, 69) << 2;
    }
  }
  if (prev) return pm;
  return rem < pm ? rem : rem + 1;
}

// ---- residual ----

// nC of a luma (chroma < 0) or chroma AC block.
inline int pred_nc(const H264Decoder* d, int blk, int chroma) {
  int na = -1, nb = -1;
  const H264MbInfo* mb = d->mb;
  if (chroma < 0) {
    int x = h264_blkx[blk], y = h264_blky[blk];
    if (x > 0) {
      na = mb->nz[h264_zidx[y][x - 1]];
    } else if (mb_avail(d, d->mbx - 1, d->mby)) {
      na = d->mbs[d->mb_addr - 1].nz[h264_zidx[y][3]];
    }
    if (y > 0) {
      nb = mb->nz[h264_zidx[y - 1][x]];
    } else if (mb_avail(d, d->mbx, d->mby - 1)) {
      nb = d->mbs[d->mb_addr - d->mbw].nz[h264_zidx[3][x]];
    }
  } else {
    int o = 16 + chroma * 4, x = blk & 1, y = blk >> 1;
    if (x > 0) {
      na = mb->nz[o + blk - 1];
    } else if (mb_avail(d, d->mbx - 1, d->mby)) {
      na = d->mbs[d->mb_addr - 1].nz[o + y * 2 + 1];
    }
    if (y > 0) {
      nb = mb->nz[o + blk - 2];
    } else if (mb_avail(d, d->mbx, d->mby - 1)) {
      nb = d->mbs[d->mb_addr - d->mbw].nz[o + 2 + x];
    }
  }
  if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
  if (na >= 0) return na;
  if (nb >= 0) return nb;
  return 0;
}

// coded_block_flag increment: bit is the coded-flag bit of the neighbouring block in each neighbour
// macroblock (or in the current one when inside).
inline int cbf_inc(const H264Decoder* d, const H264MbInfo* a, int abit, const H264MbInfo* b, int bbit) {
  bool intra = d->mb->cls <= MB_PCM;
  int ca = a ? (a->cls == MB_PCM ? 1 : (int)(a->coded >> abit & 1)) : intra;
  int cb = b ? (b->cls == MB_PCM ? 1 : (int)(b->coded >> bbit & 1)) : intra;
  return ca + 2 * cb;
}

constexpr int kSigOff[5] = {0, 15, 29, 44, 47};
constexpr int kAbsOff[5] = {0, 10, 20, 30, 39};

// One CABAC residual block of ctxBlockCat cat (0-5): levels and their scan positions, the count returned;
// -1 when it cannot be read. cbf is the coded_block_flag increment (unused for cat 5).
int cab_block(H264Decoder* d, int cat, int cbf, int32_t* level, uint8_t* pos, int max) {
  if (cat != 5 && !cab_dec(d, 85 + cat * 4 + cbf)) return 0;
  int sig_base = cat == 5 ? 402 : 105 + kSigOff[cat];
  int last_base = cat == 5 ? 417 : 166 + kSigOff[cat];
  int abs_base = cat == 5 ? 426 : 227 + kAbsOff[cat];
  int n = 0;
  int i = 0;
  for (; i < max - 1; i++) {
    int si = cat == 5 ? h264_sig8[i] : cat == 3 ? (i < 2 ? i : 2) : i;
    if (cab_dec(d, sig_base + si)) {
      pos[n++] = (uint8_t)i;
      int li = cat == 5 ? h264_last8[i] : cat == 3 ? (i < 2 ? i : 2) : i;
      if (cab_dec(d, last_base + li)) break;
    }
  }
  if (i == max - 1) pos[n++] = (uint8_t)(max - 1);
  int eq1 = 0, gt1 = 0;
  int gtmax = cat == 3 ? 3 : 4;
  for (int k = n - 1; k >= 0; k--) {
    int v;
    if (!cab_dec(d, abs_base + (gt1 ? 0 : (1 + eq1 < 4 ? 1 + eq1 : 4)))) {
      v = 1;
      eq1++;
    } else {
      int ci = abs_base + 5 + (gt1 < gtmax ? gt1 : gtmax);
      v = 2;
      while (v < 15 && cab_dec(d, ci)) v++;
      if (v >= 15) {
        int kk = 0;
        while (cab_bypass(d)) {
          v += 1 << kk;
          kk++;
          if (kk >= 25) return -1;
        }
        while (kk--) v += cab_bypass(d) << kk;
      }
      gt1++;
    }
    level[k] = cab_bypass(d) ? -v : v;
  }
  return n;
}

inline int32_t clamp20(int64_t v) {
  return (int32_t)(v > (1 << 20) ? (1 << 20) : v < -(1 << 20) ? -(1 << 20) : v);
}

inline int32_t deq4(int level, int32_t scale, int qp) {
  int64_t v = (int64_t)level * scale;
  int q6 = qp / 6;
  if (q6 >= 4) {
    v <<= (q6 - 4);
  } else {
    v = (v + (1 << (3 - q6))) >> (4 - q6);
  }
  return clamp20(v);
}

inline int32_t deq8(int level, int32_t scale, int qp) {
  int64_t v = (int64_t)level * scale;
  int q6 = qp / 6;
  if (q6 >= 6) {
    v <<= (q6 - 6);
  } else {
    v = (v + (1 << (5 - q6))) >> (6 - q6);
  }
  return clamp20(v);
}

// Coded-flag bit of the 4x4 luma block at (x, y) relative to the current macroblock (x or y may be -1).
inline void luma_nb(const H264Decoder* d, int x, int y, const H264MbInfo** m, int* bit) {
  if (x >= 0 && y >= 0) {
    *m = d->mb;
    *bit = h264_zidx[y][x];
    return;
  }
  *m = x < 0 ? mb_left(d) : mb_top(d);
  *bit = h264_zidx[y & 3][x & 3];
}

int read_luma4(H264Decoder* d, int blk, int cat, int max, int32_t* lev, uint8_t* pos) {
  if (!cabac(d)) return h264_cavlc_block(&d->br, lev, pos, max, pred_nc(d, blk, -1));
  int x = h264_blkx[blk], y = h264_blky[blk];
  const H264MbInfo *a, *b;
  int ab, bb;
  luma_nb(d, x - 1, y, &a, &ab);
  luma_nb(d, x, y - 1, &b, &bb);
  return cab_block(d, cat, cbf_inc(d, a, ab, b, bb), lev, pos, max);
}

int residual(H264Decoder* d, int i16, int cbp) {
  H264MbInfo* mb = d->mb;
  const H264Pps* p = d->apps;
  bool intra = mb->cls <= MB_PCM;
  bool cab = p->cabac;
  int32_t lev[64];
  uint8_t pos[64];
  int qp = d->qp;
  if (i16) {
    int n;
    if (cab) {
      n = cab_block(d, 0, cbf_inc(d, mb_left(d), 24, mb_top(d), 24), lev, pos, 16);
    } else {
      n = h264_cavlc_block(&d->br, lev, pos, 16, pred_nc(d, 0, -1));
    }
    if (n < 0) return 0;
    for (int k = 0; k < n; k++)
      if (pos[k] < 16) d->dc[h264_zz4[pos[k]]] = lev[k];
    if (n) mb->coded |= 1u << 24;
  }
  if (mb->t8x8) {
    const int32_t* ls = p->ls8[intra ? 0 : 1][qp % 6];
    for (int b8 = 0; b8 < 4; b8++) {
      if (!(cbp & (1 << b8))) continue;
      int32_t* c = d->coef8[b8];
      int total = 0;
      if (cab) {
        int n = cab_block(d, 5, 0, lev, pos, 64);
        if (n < 0) return 0;
        for (int k = 0; k < n; k++) {
          int zp = h264_zz8[pos[k]];
          c[zp] = deq8(lev[k], ls[zp], qp);
        }
        for (int k4 = 0; k4 < 4; k4++) mb->nz[b8 * 4 + k4] = (uint8_t)n;
        total = n;
      } else {
        for (int k4 = 0; k4 < 4; k4++) {
          int blk = b8 * 4 + k4;
          int n = h264_cavlc_block(&d->br, lev, pos, 16, pred_nc(d, blk, -1));
          if (n < 0) return 0;
          mb->nz[blk] = (uint8_t)n;
          total += n;
          for (int k = 0; k < n; k++) {
            if (pos[k] >= 16) continue;
            int zp = h264_zz8[4 * pos[k] + k4];
            c[zp] = deq8(lev[k], ls[zp], qp);
          }
        }
      }
      // The whole 8x8 block counts as coded for filtering and contexts when any coefficient came.
      if (total) mb->coded |= 0xfu << (b8 * 4);
    }
  } else {
    const int32_t* ls = p->ls4[intra ? 0 : 3][qp % 6];
    int start = i16 ? 1 : 0, max = i16 ? 15 : 16, cat = i16 ? 1 : 2;
    for (int i8 = 0; i8 < 4; i8++) {
      if (!(cbp & (1 << i8))) continue;
      for (int k4 = 0; k4 < 4; k4++) {
        int blk = i8 * 4 + k4;
        int n = read_luma4(d, blk, cat, max, lev, pos);
        if (n < 0) return 0;
        mb->nz[blk] = (uint8_t)n;
        if (!n) continue;
        mb->coded |= 1u << blk;
        int32_t* c = d->coef[blk];
        for (int k = 0; k < n; k++) {
          if (pos[k] >= max) continue;
          int zp = h264_zz4[start + pos[k]];
          c[zp] = deq4(lev[k], ls[zp], qp);
        }
      }
    }
  }
  int ccbp = cbp >> 4;
  if (ccbp) {
    for (int c = 0; c < 2; c++) {
      int n;
      if (cab) {
        n = cab_block(d, 3, cbf_inc(d, mb_left(d), 25 + c, mb_top(d), 25 + c), lev, pos, 4);
      } else {
        n = h264_cavlc_block(&d->br, lev, pos, 4, -1);
      }
      if (n < 0) return 0;
      for (int k = 0; k < n; k++)
        if (pos[k] < 4) d->cdc[c][pos[k]] = lev[k];
      if (n) mb->coded |= 1u << (25 + c);
    }
  }
  if (ccbp == 2) {
    for (int c = 0; c < 2; c++) {
      int cq = mb->qpc[c];
      const int32_t* cls = p->ls4[(intra ? 1 : 4) + c][cq % 6];
      for (int k4 = 0; k4 < 4; k4++) {
        int n;
        if (cab) {
          int o = 16 + c * 4;
          int x = k4 & 1, y = k4 >> 1;
          const H264MbInfo* a = x ? mb : mb_left(d);
          const H264MbInfo* b = y ? mb : mb_top(d);
          int ab = o + (x ? k4 - 1 : y * 2 + 1), bb = o + (y ? k4 - 2 : 2 + x);
          n = cab_block(d, 4, cbf_inc(d, a, ab, b, bb), lev, pos, 15);
        } else {
          n = h264_cavlc_block(&d->br, lev, pos, 15, pred_nc(d, k4, c));
        }
        if (n < 0) return 0;
        mb->nz[16 + c * 4 + k4] = (uint8_t)n;
        if (!n) continue;
        mb->coded |= 1u << (16 + c * 4 + k4);
        int32_t* cc = d->ccoef[c * 4 + k4];
        for (int k = 0; k < n; k++) {
          if (pos[k] >= 15) continue;
          int zp = h264_zz4[1 + pos[k]];
          cc[zp] = deq4(lev[k], cls[zp], cq);
        }
      }
    }
  }
  return 1;
}

void set_qpc(H264Decoder* d, H264MbInfo* mb) {
  for (int c = 0; c < 2; c++) mb->qpc[c] = h264_qpc[h264_clip3(0, 51, mb->qp + d->apps->cqp_offset[c])];
}

// Predicted intra 4x4 / 8x8 mode of the block whose top-left 4x4 block is blk.
int pred_mode(const H264Decoder* d, int blk) {
  int x = h264_blkx[blk], y = h264_blky[blk];
  const H264MbInfo* am;
  const H264MbInfo* bm;
  int ia, ib;
  if (x > 0) {
    am = d->mb, ia = h264_zidx[y][x - 1];
  } else if (mb_avail(d, d->mbx - 1, d->mby)) {
    am = &d->mbs[d->mb_addr - 1], ia = h264_zidx[y][3];
  } else {
    return 2;
  }
  if (y > 0) {
    bm = d->mb, ib = h264_zidx[y - 1][x];
  } else if (mb_avail(d, d->mbx, d->mby - 1)) {
    bm = &d->mbs[d->mb_addr - d->mbw], ib = h264_zidx[3][x];
  } else {
    return 2;
  }
  bool ci = d->apps->constrained_intra;
  if (ci && (am->cls >= MB_P || bm->cls >= MB_P)) return 2;
  int ma = (am->cls == MB_I4 || am->cls == MB_I8) ? am->ipm[ia] : 2;
  int mb = (bm->cls == MB_I4 || bm->cls == MB_I8) ? bm->ipm[ib] : 2;
  return ma < mb ? ma : mb;
}

int inter_p(H264Decoder* d, int type) {
  H264MbInfo* mb = d->mb;
  mb->cls = MB_P;
  d->cur->intra[d->mb_addr] = 0;
  put_motion(d, 1, 0, 0, 4, 4, -1, 0, 0);
  if (type < 3) {
    const H264PartType& t = h264_p_types[type];
    mb->mono = type == 0;
    int refs[2];
    for (int i = 0; i < t.parts; i++) {
      int x = type == 2 ? i * 2 : 0, y = type == 1 ? i * 2 : 0;
      if (!read_ref(d, 0, x, y, &refs[i])) return 0;
      // Later reference indexes see this one in their contexts.
      put_motion(d, 0, x, y, t.w, t.h, refs[i], 0, 0);
    }
    for (int i = 0; i < t.parts; i++) {
      int x = type == 2 ? i * 2 : 0, y = type == 1 ? i * 2 : 0;
      if (!mvd_part(d, 0, refs[i], x, y, t.w, t.h)) return 0;
      add_part(d, x, y, t.w, t.h);
    }
    return 1;
  }
  int sub[4];
  for (int i = 0; i < 4; i++) {
    sub[i] = read_sub(d);
    if (sub[i] < 0 || sub[i] > 3) return 0;
  }
  int refs[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
    if (type == 3 && !read_ref(d, 0, x0, y0, &refs[i])) return 0;
    put_motion(d, 0, x0, y0, 2, 2, refs[i], 0, 0);
  }
  for (int i = 0; i < 4; i++) {
    const SubType& t = kPSub[sub[i]];
    int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
    for (int k = 0; k < t.parts; k++) {
      int x = x0 + (t.w == 1 ? (k & 1) : 0), y = y0 + (t.h == 1 ? (t.w == 1 ? k >> 1 : k) : 0);
      if (!mvd_part(d, 0, refs[i], x, y, t.w, t.h)) return 0;
      add_part(d, x, y, t.w, t.h);
    }
  }
  return 1;
}

// After direct prediction of the whole macroblock: when every block came out with the same motion, one
// 16x16 partition replaces the units (one prediction instead of four or sixteen, one strength per edge).
void merge_direct(H264Decoder* d) {
  const H264Picture* p = d->cur;
  int b0 = d->mby * 4 * d->bw + d->mbx * 4;
  for (int l = 0; l < 2; l++) {
    int r = p->ref[l][b0];
    int32_t mv;
    memcpy(&mv, p->mv[l][b0], 4);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        int b = b0 + y * d->bw + x;
        int32_t m;
        memcpy(&m, p->mv[l][b], 4);
        if (p->ref[l][b] != r || m != mv) return;
      }
  }
  d->nparts = 0;
  add_part(d, 0, 0, 4, 4);
  d->mb->mono = 1;
}

int inter_b(H264Decoder* d, int type, bool* sub8_ok) {
  H264MbInfo* mb = d->mb;
  mb->cls = MB_B;
  d->cur->intra[d->mb_addr] = 0;
  *sub8_ok = true;
  if (type == 0) {
    mb->direct16 = 1;
    *sub8_ok = d->asps->direct_8x8_inference;
    if (d->sh.direct_spatial) spatial_prep(d);
    for (int s = 0; s < 4; s++) direct_block(d, s);
    merge_direct(d);
    return 1;
  }
  if (type < 22) {
    const BType& t = kBTypes[type];
    mb->mono = t.parts == 1;
    int refs[2][2] = {{-1, -1}, {-1, -1}};
    for (int l = 0; l < 2; l++)
      for (int i = 0; i < t.parts; i++) {
        int x = t.w == 2 ? i * 2 : 0, y = t.h == 2 ? i * 2 : 0;
        if (t.pred[i] & (1 << l)) {
          if (!read_ref(d, l, x, y, &refs[l][i])) return 0;
        }
        put_motion(d, l, x, y, t.w, t.h, refs[l][i], 0, 0);
      }
    for (int l = 0; l < 2; l++)
      for (int i = 0; i < t.parts; i++) {
        if (!(t.pred[i] & (1 << l))) continue;
        int x = t.w == 2 ? i * 2 : 0, y = t.h == 2 ? i * 2 : 0;
        if (!mvd_part(d, l, refs[l][i], x, y, t.w, t.h)) return 0;
      }
    for (int i = 0; i < t.parts; i++) add_part(d, t.w == 2 ? i * 2 : 0, t.h == 2 ? i * 2 : 0, t.w, t.h);
    return 1;
  }
  int sub[4];
  bool spatial_done = false;
  for (int i = 0; i < 4; i++) {
    sub[i] = read_sub(d);
    if (sub[i] < 0 || sub[i] > 12) return 0;
    if (sub[i] == 0) {
      mb->direct8 |= (uint8_t)(1 << i);
      if (!d->asps->direct_8x8_inference) *sub8_ok = false;
    } else if (kBSub[sub[i]].parts > 1) {
      *sub8_ok = false;
    }
  }
  for (int i = 0; i < 4; i++) {
    if (sub[i]) continue;
    if (d->sh.direct_spatial && !spatial_done) {
      spatial_prep(d);
      spatial_done = true;
    }
    direct_block(d, i);
  }
  int refs[2][4];
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < 4; i++) {
      if (!sub[i]) continue;
      int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
      refs[l][i] = -1;
      if ((kBSub[sub[i]].pred & (1 << l)) && !read_ref(d, l, x0, y0, &refs[l][i])) return 0;
      put_motion(d, l, x0, y0, 2, 2, refs[l][i], 0, 0);
    }
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < 4; i++) {
      if (!sub[i] || !(kBSub[sub[i]].pred & (1 << l))) continue;
      const SubType& t = kBSub[sub[i]];
      int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
      for (int k = 0; k < t.parts; k++) {
        int x = x0 + (t.w == 1 ? (k & 1) : 0), y = y0 + (t.h == 1 ? (t.w == 1 ? k >> 1 : k) : 0);
        if (!mvd_part(d, l, refs[l][i], x, y, t.w, t.h)) return 0;
      }
    }
  for (int i = 0; i < 4; i++) {
    if (!sub[i]) continue;
    const SubType& t = kBSub[sub[i]];
    int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
    for (int k = 0; k < t.parts; k++) {
      int x = x0 + (t.w == 1 ? (k & 1) : 0), y = y0 + (t.h == 1 ? (t.w == 1 ? k >> 1 : k) : 0);
      add_part(d, x, y, t.w, t.h);
    }
  }
  return 1;
}

H264MbInfo* begin_mb(H264Decoder* d) {
  H264MbInfo* mb = &d->mbs[d->mb_addr];
  memset(mb, 0, sizeof *mb);
  d->mb = mb;
  mb->slice = d->slice_num;
  memset(mb->ipm, 2, 16);
  d->nparts = 0;
  return mb;
}

}  // namespace

int h264_cavlc_block(H264Bits* b, int32_t* level, uint8_t* pos, int max, int nc) {
  const H264Tables* t = g_h264_tab;
  int tc, t1;
  if (nc >= 8) {
    uint32_t v = h264_u(b, 6);
    if (v == 3) return 0;
    tc = (int)(v >> 2) + 1;
    t1 = (int)(v & 3);
    if (t1 > tc) return -1;
  } else {
    int k = nc < 0 ? 3 : nc < 2 ? 0 : nc < 4 ? 1 : 2;
    int v = h264_vlc_get(b, &t->coeff_token[k]);
    if (v < 0) return -1;
    tc = v >> 2;
    t1 = v & 3;
  }
  if (tc == 0) return 0;
  if (tc > max) return -1;
  int32_t lv[16];
  int suffix = (tc > 10 && t1 < 3) ? 1 : 0;
  for (int i = 0; i < tc; i++) {
    if (i < t1) {
      lv[i] = h264_u1(b) ? -1 : 1;
      continue;
    }
    uint32_t w = h264_peek(b, 32);
    int prefix = w ? __builtin_clz(w) : 32;
    if (prefix >= 25) return -1;
    b->pos += (uint64_t)(prefix + 1);
    int code = (prefix < 15 ? prefix : 15) << suffix;
    int ssize = (prefix == 14 && suffix == 0) ? 4 : prefix >= 15 ? prefix - 3 : suffix;
    if (ssize) code += (int)h264_u(b, ssize);
    if (prefix >= 15 && suffix == 0) code += 15;
    if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
    if (i == t1 && t1 < 3) code += 2;
    int l = (code & 1) ? (-code - 1) >> 1 : (code + 2) >> 1;
    lv[i] = l;
    if (suffix == 0) suffix = 1;
    int a = l < 0 ? -l : l;
    if (a > (3 << (suffix - 1)) && suffix < 6) suffix++;
  }
  int zeros = 0;
  if (tc < max) {
    const H264Vlc* v = max == 4 ? &t->tzc[tc - 1] : &t->tz[tc - 1];
    zeros = h264_vlc_get(b, v);
    if (zeros < 0) return -1;
  }
  // Coefficients from the highest position down; positions at or past max are not written.
  int p = tc - 1 + zeros;
  for (int i = 0; i < tc; i++) {
    int run = 0;
    if (i < tc - 1 && zeros > 0) {
      run = h264_vlc_get(b, &t->rb[zeros < 7 ? zeros - 1 : 6]);
      if (run < 0 || run > zeros) return -1;
      zeros -= run;
    } else if (i == tc - 1) {
      run = zeros;
    }
    level[i] = lv[i];
    pos[i] = (uint8_t)(p < max ? p : 255);
    p -= run + 1;
  }
  return tc;
}

void h264_decode_skip(H264Decoder* d) {
  H264MbInfo* mb = begin_mb(d);
  mb->skipped = 1;
  mb->qp = (uint8_t)d->qp;
  set_qpc(d, mb);
  d->last_qpd = 0;
  d->cur->intra[d->mb_addr] = 0;
  if (d->sh.kind == 1) {
    mb->cls = MB_B;
    mb->direct16 = 1;
    if (d->sh.direct_spatial) spatial_prep(d);
    for (int s = 0; s < 4; s++) direct_block(d, s);
    merge_direct(d);
  } else {
    mb->cls = MB_P;
    mb->mono = 1;
    p_skip_mv(d);
  }
  h264r_inter(d);
}

int h264_decode_mb(H264Decoder* d) {
  H264Bits* b = &d->br;
  H264MbInfo* mb = begin_mb(d);
  bool cab = cabac(d);
  int kind = d->sh.kind;
  int type;
  if (kind == 2) {
    type = cab ? cab_intra(d, 3, false) : (int)h264_ue(b);
  } else {
    type = cab ? cab_mb_type(d) : (int)h264_ue(b);
  }
  int inter_n = kind == 0 ? 5 : kind == 1 ? 23 : 0;
  bool sub8_ok = true;
  if (type < inter_n) {
    if (kind == 0 ? !inter_p(d, type) : !inter_b(d, type, &sub8_ok)) return 0;
    if (kind == 0 && type >= 3) {
      // P_8x8 allows the 8x8 transform only when no sub-macroblock is split.
      for (int i = 0; i < d->nparts; i++)
        if (d->parts[i].w < 2 || d->parts[i].h < 2) sub8_ok = false;
    }
  } else {
    type -= inter_n;
    if (type > 25) return 0;
    d->cur->intra[d->mb_addr] = 1;
    if (type == 25) {
      mb->cls = MB_PCM;
      mb->qp = 0;
      set_qpc(d, mb);
      mb->coded = 0x7ffffff;
      mb->cbp = 0x2f;
      memset(mb->nz, 16, 24);
      b->pos = (b->pos + 7) & ~7ull;
      if (b->pos + 384 * 8 > b->len) return 0;
      h264r_pcm(d, b->buf + (b->pos >> 3));
      b->pos += 384 * 8;
      d->last_qpd = 0;
      if (cab) cab_start(d);
      return 1;
    }
    if (type == 0) {
      if (d->apps->transform_8x8 && read_t8x8(d)) {
        mb->cls = MB_I8;
        mb->t8x8 = 1;
        for (int b8 = 0; b8 < 4; b8++) {
          int m = read_ipm(d, pred_mode(d, b8 * 4));
          memset(mb->ipm + b8 * 4, m, 4);
        }
      } else {
        mb->cls = MB_I4;
        for (int blk = 0; blk < 16; blk++) mb->ipm[blk] = (int8_t)read_ipm(d, pred_mode(d, blk));
      }
    } else {
      mb->cls = MB_I16;
      d->i16mode = (type - 1) % 4;
    }
    int cm = read_cpm(d);
    if (cm < 0 || cm > 3) return 0;
    mb->cmode = (uint8_t)cm;
    if (mb->cls == MB_I16) {
      int cbp = ((type - 1) / 4) % 3 << 4 | (type >= 13 ? 15 : 0);
      mb->cbp = (uint8_t)cbp;
      int dq;
      if (!read_qpd(d, &dq)) return 0;
      d->last_qpd = dq;
      d->qp = (d->qp + dq + 52) % 52;
      mb->qp = (uint8_t)d->qp;
      set_qpc(d, mb);
      if (!residual(d, 1, cbp)) return 0;
      return h264r_intra_mb(d);
    }
  }
  int cbp = read_cbp(d);
  if (cbp < 0) return 0;
  mb->cbp = (uint8_t)cbp;
  if (mb->cls >= MB_P && (cbp & 15) && d->apps->transform_8x8 && sub8_ok) mb->t8x8 = (uint8_t)read_t8x8(d);
  if (cbp) {
    int dq;
    if (!read_qpd(d, &dq)) return 0;
    d->last_qpd = dq;
    d->qp = (d->qp + dq + 52) % 52;
  } else {
    d->last_qpd = 0;
  }
  mb->qp = (uint8_t)d->qp;
  set_qpc(d, mb);
  if (cbp && !residual(d, 0, cbp)) return 0;
  if (mb->cls <= MB_I8) return h264r_intra_mb(d);
  h264r_inter(d);
  h264r_residual_luma(d);
  h264r_residual_chroma(d);
  return 1;
}

void h264_slice_tables(H264Decoder* d) {
  if (d->sh.kind != 1) return;
  int64_t cur = d->cur->poc;
  auto diff = [](int64_t a, int64_t b) { return (int)(a - b < -128 ? -128 : a - b > 127 ? 127 : a - b); };
  auto dsf = [&](const H264Picture* p0, const H264Picture* p1) -> int {
    if (!p0 || !p1) return 256;
    int tb = diff(cur, p0->poc), td = diff(p1->poc, p0->poc);
    if (td == 0 || p0->marking == 2) return kCopyDsf;
    int tx = (16384 + (td < 0 ? -td : td) / 2) / td;
    return h264_clip3(-1024, 1023, (tb * tx + 32) >> 6);
  };
  for (int i = 0; i < 32; i++) d->dsf[i] = i < d->sh.num_ref_idx[0] ? dsf(d->list[0][i], d->list[1][0]) : 256;
  if (d->wmode != 2) return;
  for (int i = 0; i < d->sh.num_ref_idx[0]; i++)
    for (int j = 0; j < d->sh.num_ref_idx[1]; j++) {
      const H264Picture* p0 = d->list[0][i];
      const H264Picture* p1 = d->list[1][j];
      int w = 32;
      if (p0 && p1 && p0->poc != p1->poc && p0->marking != 2 && p1->marking != 2) {
        int f = dsf(p0, p1);
        if (f != kCopyDsf && (f >> 2) >= -64 && (f >> 2) <= 128) w = f >> 2;
      }
      d->implicit_w[i][j] = (int16_t)w;
    }
}
