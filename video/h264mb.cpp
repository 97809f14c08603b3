// Macroblock layer with CAVLC: types, prediction syntax, residual blocks, motion vector prediction.
#include "video/h264_int.h"
#include "video/h264tab.h"

namespace {

inline bool mb_avail(const H264Decoder* d, int mx, int my) {
  if (mx < 0 || my < 0 || mx >= d->mbw) return false;
  return d->mbs[my * d->mbw + mx].slice == d->slice_num;
}

// Neighbour 4x4 block at (x, y) in 4x4 units from the current macroblock's top-left; inside the current
// macroblock a block counts only below the block index limit. Returns the picture block index or -1.
inline int nbg(const H264Decoder* d, int x, int y, int limit) {
  if (x >= 0 && x < 4 && y >= 0) return h264_zidx[y][x] < limit ? (d->mby * 4 + y) * d->bw + d->mbx * 4 + x : -1;
  if (y >= 0 && x >= 4) return -1;
  int mx = d->mbx + (x < 0 ? -1 : x >= 4 ? 1 : 0);
  int my = d->mby + (y < 0 ? -1 : 0);
  if (!mb_avail(d, mx, my)) return -1;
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

// ---- CAVLC residual ----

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

inline int32_t deq4(int level, int32_t scale, int qp) {
  int64_t v = (int64_t)level * scale;
  int q6 = qp / 6;
  if (q6 >= 4) {
    v <<= (q6 - 4);
  } else {
    v = (v + (1 << (3 - q6))) >> (4 - q6);
  }
  if (v > (1 << 20)) v = 1 << 20;
  if (v < -(1 << 20)) v = -(1 << 20);
  return (int32_t)v;
}

int residual(H264Decoder* d, int i16, int cbp) {
  H264Bits* b = &d->br;
  H264MbInfo* mb = d->mb;
  const H264Pps* p = d->apps;
  bool intra = mb->cls <= MB_PCM;
  int32_t lev[16];
  uint8_t pos[16];
  int qp = d->qp;
  if (i16) {
    int n = h264_cavlc_block(b, lev, pos, 16, pred_nc(d, 0, -1));
    if (n < 0) return 0;
    for (int k = 0; k < n; k++)
      if (pos[k] < 16) d->dc[h264_zz4[pos[k]]] = lev[k];
    if (n) mb->coded |= 1u << 24;
  }
  const int32_t* ls = p->ls4[intra ? 0 : 3][qp % 6];
  int start = i16 ? 1 : 0, max = i16 ? 15 : 16;
  for (int i8 = 0; i8 < 4; i8++) {
    if (!(cbp & (1 << i8))) continue;
    for (int k4 = 0; k4 < 4; k4++) {
      int blk = i8 * 4 + k4;
      int n = h264_cavlc_block(b, lev, pos, max, pred_nc(d, blk, -1));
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
  int ccbp = cbp >> 4;
  if (ccbp) {
    for (int c = 0; c < 2; c++) {
      int n = h264_cavlc_block(b, lev, pos, 4, -1);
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
        int n = h264_cavlc_block(b, lev, pos, 15, pred_nc(d, k4, c));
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

int read_ref(H264Decoder* d, int list, int* out) {
  int n = d->sh.num_ref_idx[list];
  if (n <= 1) {
    *out = 0;
    return 1;
  }
  uint32_t v = n == 2 ? !h264_u1(&d->br) : h264_ue(&d->br);
  if (v >= (uint32_t)n) return 0;
  *out = (int)v;
  return 1;
}

int inter_p(H264Decoder* d, uint32_t type) {
  H264Bits* b = &d->br;
  H264MbInfo* mb = d->mb;
  mb->cls = MB_P;
  d->cur->intra[d->mb_addr] = 0;
  put_motion(d, 1, 0, 0, 4, 4, -1, 0, 0);
  if (type < 3) {
    const H264PartType& t = h264_p_types[type];
    mb->mono = type == 0;
    int refs[2];
    for (int i = 0; i < t.parts; i++)
      if (!read_ref(d, 0, &refs[i])) return 0;
    for (int i = 0; i < t.parts; i++) {
      int x = type == 2 ? i * 2 : 0, y = type == 1 ? i * 2 : 0;
      int px, py;
      mvp(d, 0, refs[i], x, y, t.w, t.h, &px, &py);
      int mx = px + h264_se(b), my = py + h264_se(b);
      if (mx < -32768 || mx > 32767 || my < -32768 || my > 32767) return 0;
      put_motion(d, 0, x, y, t.w, t.h, refs[i], mx, my);
      add_part(d, x, y, t.w, t.h);
    }
    return 1;
  }
  uint32_t sub[4];
  for (int i = 0; i < 4; i++) {
    sub[i] = h264_ue(b);
    if (sub[i] > 3) return 0;
  }
  int refs[4] = {0, 0, 0, 0};
  if (type == 3)
    for (int i = 0; i < 4; i++)
      if (!read_ref(d, 0, &refs[i])) return 0;
  for (int i = 0; i < 4; i++) {
    const H264PartType& t = h264_p_sub_types[sub[i]];
    int x0 = (i & 1) * 2, y0 = (i >> 1) * 2;
    for (int k = 0; k < t.parts; k++) {
      int x = x0 + (t.w == 1 ? (k & 1) : 0), y = y0 + (t.h == 1 ? (t.w == 1 ? k >> 1 : k) : 0);
      int px, py;
      mvp(d, 0, refs[i], x, y, t.w, t.h, &px, &py);
      int mx = px + h264_se(b), my = py + h264_se(b);
      if (mx < -32768 || mx > 32767 || my < -32768 || my > 32767) return 0;
      put_motion(d, 0, x, y, t.w, t.h, refs[i], mx, my);
      add_part(d, x, y, t.w, t.h);
    }
  }
  return 1;
}

// Predicted intra 4x4 mode of block blk.
int pred_mode(const H264Decoder* d, int blk) {
  int x = h264_blkx[blk], y = h264_blky[blk];
  int ma, mb;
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
  ma = (am->cls == MB_I4 || am->cls == MB_I8) ? am->ipm[ia] : 2;
  mb = (bm->cls == MB_I4 || bm->cls == MB_I8) ? bm->ipm[ib] : 2;
  return ma < mb ? ma : mb;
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
  // Coefficients from the highest position down.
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
  H264MbInfo* mb = &d->mbs[d->mb_addr];
  memset(mb, 0, sizeof *mb);
  d->mb = mb;
  mb->slice = d->slice_num;
  memset(mb->ipm, 2, 16);
  mb->cls = MB_P;
  mb->skipped = 1;
  mb->mono = 1;
  mb->qp = (uint8_t)d->qp;
  set_qpc(d, mb);
  d->last_qpd = 0;
  d->cur->intra[d->mb_addr] = 0;
  d->nparts = 0;
  p_skip_mv(d);
  h264r_inter(d);
}

int h264_decode_mb(H264Decoder* d) {
  H264Bits* b = &d->br;
  H264MbInfo* mb = &d->mbs[d->mb_addr];
  memset(mb, 0, sizeof *mb);
  d->mb = mb;
  mb->slice = d->slice_num;
  memset(mb->ipm, 2, 16);
  d->nparts = 0;
  uint32_t type = h264_ue(b);
  int kind = d->sh.kind;
  if (kind == 0) {
    if (type < 5) {
      if (!inter_p(d, type)) return 0;
      goto cbp;
    }
    type -= 5;
  } else if (kind == 1) {
    return 0;  // B slices are not built yet
  }
  if (type > 25) return 0;
  d->cur->intra[d->mb_addr] = 1;
  if (type == 25) {
    mb->cls = MB_PCM;
    mb->qp = 0;
    set_qpc(d, mb);
    mb->coded = 0x7ffffff;
    memset(mb->nz, 16, 24);
    b->pos = (b->pos + 7) & ~7ull;
    if (b->pos + 384 * 8 > b->len) return 0;
    h264r_pcm(d, b->buf + (b->pos >> 3));
    b->pos += 384 * 8;
    d->last_qpd = 0;
    return 1;
  }
  {
    int cbp = 0;
    if (type == 0) {
      mb->cls = MB_I4;
      for (int blk = 0; blk < 16; blk++) {
        int pm = pred_mode(d, blk);
        if (h264_u1(b)) {
          mb->ipm[blk] = (int8_t)pm;
        } else {
          int rem = (int)h264_u(b, 3);
          mb->ipm[blk] = (int8_t)(rem < pm ? rem : rem + 1);
        }
      }
    } else {
      mb->cls = MB_I16;
      d->i16mode = (int)((type - 1) % 4);
      cbp = (int)(((type - 1) / 4) % 3) << 4 | (type >= 13 ? 15 : 0);
    }
    uint32_t cm = h264_ue(b);
    if (cm > 3) return 0;
    mb->cmode = (uint8_t)cm;
    if (mb->cls == MB_I16) {
      mb->cbp = (uint8_t)cbp;
      int dq = h264_se(b);
      if (dq < -26 || dq > 25) return 0;
      d->last_qpd = dq;
      d->qp = (d->qp + dq + 52) % 52;
      mb->qp = (uint8_t)d->qp;
      set_qpc(d, mb);
      if (!residual(d, 1, cbp)) return 0;
      return h264r_intra_mb(d);
    }
    goto cbp_intra;
  }
cbp:
cbp_intra : {

  uint32_t code = h264_ue(b);
  if (code >= 48) return 0;
  int cbp = mb->cls == MB_I4 ? h264_cbp_intra[code] : h264_cbp_inter[code];
  mb->cbp = (uint8_t)cbp;
  if (cbp) {
    int dq = h264_se(b);
    if (dq < -26 || dq > 25) return 0;
    d->last_qpd = dq;
    d->qp = (d->qp + dq + 52) % 52;
  } else {
    d->last_qpd = 0;
  }
  mb->qp = (uint8_t)d->qp;
  set_qpc(d, mb);
  if (cbp && !residual(d, 0, cbp)) return 0;
  if (mb->cls == MB_I4) return h264r_intra_mb(d);
  h264r_inter(d);
  h264r_residual_luma(d);
  h264r_residual_chroma(d);
  return 1;
}
}
