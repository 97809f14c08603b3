// H.264 decoder object: NAL units, parameter sets, slice headers and the slice loop.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "video/h264_int.h"
#include "video/h264tab.h"

// Decodes progressive 8-bit 4:2:0 pictures from length-prefixed NAL units. h264_open takes the
// parameter sets from the configuration record; h264_decode hands units to nal, which unescapes
// them into a buffer of the decoder and dispatches by type. parse_slice compares a header with the
// previous one to find picture starts, prepares references, weights and deblocking values, and
// slice_data steps through the macroblocks. Output pictures wait in a queue for h264_frame, and
// h264_flush is for the end of the stream. The tables behind this pointer are shared by all
// decoders.
H264Tables* g_h264_tab;

// Cuts text that does not fit the decoder's buffer. A call replaces the previous message, so
// h264_info gives the latest error or stream description.
void h264_set_text(H264Decoder* d, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(d->text, sizeof d->text, fmt, ap);
  va_end(ap);
}

// Builds a table with a row of 64 cells per number of leading zeros, indexed by the suf bits after
// the first 1. A cell is length << 8 | value, and as lengths are at least 1, 0 means free. Returns
// 0 when codes collide or a suffix needs more than 6 bits.
int h264_vlc_build(H264Vlc* v, const uint8_t* lens, const uint16_t* codes, const uint8_t* vals, int n) {
  memset(v, 0, sizeof *v);
  int suf = 0;
  for (int i = 0; i < n; i++) {
    if (!lens[i]) continue;
    int lz = 0;
    while (lz < lens[i] && !((codes[i] >> (lens[i] - 1 - lz)) & 1)) lz++;
    int s = lz < lens[i] ? lens[i] - lz - 1 : 0;
    if (s > suf) suf = s;
  }
  if (suf > 6) return 0;
  v->suf = suf;
  for (int i = 0; i < n; i++) {
    int len = lens[i];
    if (!len) continue;
    int lz = 0;
    while (lz < len && !((codes[i] >> (len - 1 - lz)) & 1)) lz++;
    uint16_t e = (uint16_t)(len << 8 | vals[i]);
    if (lz == len) {
      // All zeros: every longer run of zeros starts with this code.
      for (int r = lz; r <= 16; r++)
        for (int k = 0; k < 64; k++) {
          if (v->tab[r * 64 + k]) return 0;
          v->tab[r * 64 + k] = e;
        }
      continue;
    }
    if (lz > 15) return 0;
    int s = len - lz - 1;
    int sv = codes[i] & ((1 << s) - 1);
    // A suffix shorter than suf takes the cells of all its continuations: with suf = 3, code 00101
    // has lz = 2 and suffix 01, so it fills cells 2 and 3 of row 2.
    int span = 1 << (suf - s);
    for (int k = 0; k < span; k++) {
      uint16_t* t = &v->tab[lz * 64 + (sv << (suf - s)) + k];
      if (*t) return 0;
      *t = e;
    }
  }
  return 1;
}

// The pointer is set only after every table has been built, so a failure leaves nothing
// half-filled and a later call can try again.
int h264_tables_init() {
  if (g_h264_tab) return 1;
  H264Tables* t = (H264Tables*)calloc(1, sizeof(H264Tables));
  if (!t) return 0;
  int ok = 1;
  for (int k = 0; k < 4; k++) {
    uint8_t lens[68], vals[68];
    uint16_t codes[68];
    int n = 0;
    for (int tc = 0; tc <= 16; tc++)
      for (int t1 = 0; t1 < 4; t1++) {
        lens[n] = h264_coeff_token_len[k][tc][t1];
        codes[n] = h264_coeff_token_bits[k][tc][t1];
        // Packs the coefficient count with the number of trailing ones: 23 = 5 * 4 + 3 means 5
        // coefficients, 3 of them trailing ones. The builder skips pairs whose length is 0.
        vals[n] = (uint8_t)(tc * 4 + t1);
        n++;
      }
    ok &= h264_vlc_build(&t->coeff_token[k], lens, codes, vals, n);
  }
  uint8_t vals[16];
  for (int i = 0; i < 16; i++) vals[i] = (uint8_t)i;
  for (int k = 0; k < 15; k++) ok &= h264_vlc_build(&t->tz[k], h264_tz_len[k], h264_tz_bits[k], vals, 16);
  for (int k = 0; k < 3; k++) {
    uint16_t codes[4];
    for (int i = 0; i < 4; i++) codes[i] = h264_tzc_bits[k][i];
    ok &= h264_vlc_build(&t->tzc[k], h264_tzc_len[k], codes, vals, 4);
  }
  for (int k = 0; k < 7; k++) ok &= h264_vlc_build(&t->rb[k], h264_rb_len[k], h264_rb_bits[k], vals, 15);
  if (!ok) {
    free(t);
    return 0;
  }
  g_h264_tab = t;
  return 1;
}

namespace {

// Copies a NAL payload without its emulation prevention bytes and sets up the bit reader.
int to_rbsp(H264Decoder* d, const uint8_t* p, int len) {
  // The extra 16 bytes hold the zero padding written behind the payload. The old buffer is freed
  // only once the new one exists, and its content is not needed because it is rewritten below.
  uint64_t need = (uint64_t)len + 16;
  if (d->rbsp_cap < need) {
    uint8_t* nb = (uint8_t*)malloc((size_t)len + 4096);
    if (!nb) return 0;
    free(d->rbsp);
    d->rbsp = nb;
    d->rbsp_cap = (uint64_t)len + 4096;
  }
  uint8_t* o = d->rbsp;
  int zeros = 0;
  for (int i = 0; i < len; i++) {
    uint8_t c = p[i];
    // The sequence 00 00 03 01 becomes 00 00 01. The count restarts at the dropped byte, so zeros
    // after it are counted afresh.
    if (zeros >= 2 && c == 3) {
      zeros = 0;
      continue;
    }
    zeros = c ? 0 : zeros + 1;
    *o++ = c;
  }
  uint64_t n = (uint64_t)(o - d->rbsp);
  memset(o, 0, 16);
  d->br.buf = d->rbsp;
  d->br.pos = 0;
  d->br.len = n * 8;
  d->br.last1 = 0;
  // Finds the stop bit, the last 1 of the payload, stepping over trailing zero bytes. A last
  // nonzero byte of 0x80 at index 9 gives 9 * 8 + 0 = 72.
  for (uint64_t i = n; i > 0; i--) {
    if (d->rbsp[i - 1]) {
      d->br.last1 = (i - 1) * 8 + (uint64_t)(7 - __builtin_ctz(d->rbsp[i - 1]));
      break;
    }
  }
  return 1;
}

// Reads one scaling list; returns 1 when the default list is to be used.
int scaling_list(H264Bits* b, uint8_t* list, int n) {
  // Entries are coded as differences modulo 256. A zero after the first entry repeats the last
  // value to the end without further reading: 8 + 8 = 16, then -16 gives 0, and the rest stay 16.
  int last = 8, next = 8;
  for (int j = 0; j < n; j++) {
    if (next) {
      int delta = h264_se(b);
      next = (last + delta + 256) % 256;
      if (j == 0 && next == 0) return 1;
    }
    list[j] = (uint8_t)(next ? next : last);
    last = list[j];
  }
  return 0;
}

// Scaling matrices of a set. fb4/fb8: the fall-back lists for 0, 3 and 6, 7 (rule A: defaults; rule B: the
// sequence's lists).
void scaling_matrices(H264Bits* b, uint8_t sl4[6][16], uint8_t sl8[2][64], int n8, const uint8_t* fb4[2],
                      const uint8_t* fb8[2]) {
  // An absent list copies the one before it, except lists 0 and 3, which open the intra and inter
  // groups and use fb4. Going upwards matters, since the copied list must already be final.
  for (int i = 0; i < 6; i++) {
    if (h264_u1(b)) {
      if (scaling_list(b, sl4[i], 16)) memcpy(sl4[i], h264_def4[i < 3 ? 0 : 1], 16);
    } else if (i == 0 || i == 3) {
      memcpy(sl4[i], fb4[i == 3], 16);
    } else {
      memcpy(sl4[i], sl4[i - 1], 16);
    }
  }
  // Lists past the second occur with 4:4:4 chroma; they are parsed into tmp just to keep the
  // reader in step.
  for (int i = 0; i < n8; i++) {
    uint8_t tmp[64];
    uint8_t* dst = i < 2 ? sl8[i] : tmp;
    if (h264_u1(b)) {
      if (scaling_list(b, dst, 64)) memcpy(dst, h264_def8[i & 1], 64);
    } else if (i < 2) {
      memcpy(dst, fb8[i], 64);
    }
  }
  if (n8 == 0) {
    memcpy(sl8[0], fb8[0], 64);
    memcpy(sl8[1], fb8[1], 64);
  }
}

// Multiplies the lists, kept in zigzag order, by the norm factors and stores the products by
// raster position. The factor depends on the coordinates: in a 4x4 block, both even is class 0,
// both odd class 1 and mixed class 2, so position 5, at (1, 1), is class 1.
void build_dq(H264Pps* p) {
  for (int l = 0; l < 6; l++)
    for (int m = 0; m < 6; m++)
      for (int k = 0; k < 16; k++) {
        int pos = h264_zz4[k];
        int i = pos & 3, j = pos >> 2;
        int cls = (!(i & 1) && !(j & 1)) ? 0 : ((i & 1) && (j & 1)) ? 1 : 2;
        p->ls4[l][m][pos] = p->sl4[l][k] * h264_norm4[m][cls];
      }
  for (int l = 0; l < 2; l++)
    for (int m = 0; m < 6; m++)
      for (int k = 0; k < 64; k++) {
        int pos = h264_zz8[k];
        int i = pos & 7, j = pos >> 3;
        int cls;
        if (i % 4 == 0 && j % 4 == 0) {
          cls = 0;
        } else if (i % 2 == 1 && j % 2 == 1) {
          cls = 1;
        } else if (i % 4 == 2 && j % 4 == 2) {
          cls = 2;
        } else if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) {
          cls = 3;
        } else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) {
          cls = 4;
        } else {
          cls = 5;
        }
        p->ls8[l][m][pos] = p->sl8[l][k] * h264_norm8[m][cls];
      }
}

// The values are not used, but their lengths vary, so they have to be parsed to reach the fields
// behind them. The cap of 32 bounds the loop on damaged input.
void skip_hrd(H264Bits* b) {
  uint32_t cnt = h264_ue(b) + 1;
  h264_u(b, 8);
  for (uint32_t i = 0; i < cnt && i < 32; i++) {
    h264_ue(b);
    h264_ue(b);
    h264_u1(b);
  }
  h264_u(b, 20);
}

// Parses into a local copy and stores it at the end, so a rejected set leaves the earlier one with
// that id in place. An existing set is overwritten in its own memory, which keeps pointers to it,
// such as asps, valid.
int parse_sps(H264Decoder* d) {
  H264Bits* b = &d->br;
  H264Sps s;
  memset(&s, 0, sizeof s);
  s.profile_idc = (int)h264_u(b, 8);
  h264_u(b, 8);
  s.level_idc = (int)h264_u(b, 8);
  uint32_t id = h264_ue(b);
  if (id > 31) return 0;
  s.id = (int)id;
  s.chroma_format_idc = 1;
  s.bit_depth_luma = s.bit_depth_chroma = 8;
  // Flat lists of 16 are the neutral weights that apply when no matrices are sent.
  memset(s.sl4, 16, sizeof s.sl4);
  memset(s.sl8, 16, sizeof s.sl8);
  // These profiles send chroma format, bit depths and matrices; for others the 4:2:0 and 8-bit
  // values set above stand.
  switch (s.profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
      uint32_t cf = h264_ue(b);
      if (cf > 3) return 0;
      s.chroma_format_idc = (int)cf;
      if (cf == 3) h264_u1(b);
      uint32_t bl = h264_ue(b), bc = h264_ue(b);
      if (bl > 6 || bc > 6) return 0;
      s.bit_depth_luma = (int)bl + 8;
      s.bit_depth_chroma = (int)bc + 8;
      s.bypass = (int)h264_u1(b);
      s.scaling_present = (int)h264_u1(b);
      if (s.scaling_present) {
        const uint8_t* fb4[2] = {h264_def4[0], h264_def4[1]};
        const uint8_t* fb8[2] = {h264_def8[0], h264_def8[1]};
        scaling_matrices(b, s.sl4, s.sl8, cf == 3 ? 6 : 2, fb4, fb8);
      }
      break;
    }
    default:
      break;
  }
  uint32_t lf = h264_ue(b);
  if (lf > 12) return 0;
  s.log2_max_frame_num = (int)lf + 4;
  uint32_t pt = h264_ue(b);
  if (pt > 2) return 0;
  s.poc_type = (int)pt;
  if (pt == 0) {
    uint32_t lp = h264_ue(b);
    if (lp > 12) return 0;
    s.log2_max_poc_lsb = (int)lp + 4;
  } else if (pt == 1) {
    s.delta_pic_order_always_zero = (int)h264_u1(b);
    s.offset_for_non_ref_pic = h264_se(b);
    s.offset_for_top_to_bottom = h264_se(b);
    uint32_t n = h264_ue(b);
    if (n > 255) return 0;
    s.num_ref_frames_in_cycle = (int)n;
    for (uint32_t i = 0; i < n; i++) s.offset_for_ref_frame[i] = h264_se(b);
  }
  uint32_t mr = h264_ue(b);
  if (mr > 16) return 0;
  s.max_num_ref_frames = (int)mr;
  h264_u1(b);
  s.width_mbs = (int64_t)h264_ue(b) + 1;
  s.height_mbs = (int64_t)h264_ue(b) + 1;
  s.frame_mbs_only = (int)h264_u1(b);
  if (!s.frame_mbs_only) s.mbaff = (int)h264_u1(b);
  s.direct_8x8_inference = (int)h264_u1(b);
  if (h264_u1(b)) {
    int64_t c[4];
    // Offsets are coded in chroma samples, which are two luma samples in 4:2:0: a bottom offset of
    // 4 cuts 8 rows and turns 1088 into 1080. A crop that would leave nothing is ignored.
    for (int i = 0; i < 4; i++) c[i] = (int64_t)h264_ue(b) * 2;
    int64_t w = s.width_mbs * 16, h = s.height_mbs * 16 * (s.frame_mbs_only ? 1 : 2);
    if (c[0] + c[1] < w && c[2] + c[3] < h && (c[0] | c[1] | c[2] | c[3])) {
      s.crop_left = (int)c[0];
      s.crop_right = (int)c[1];
      s.crop_top = (int)c[2];
      s.crop_bottom = (int)c[3];
    }
  }
  // The value -1 marks these limits as not sent, and setup_size then picks a depth by other means.
  // Most of the fields below are read only to reach them.
  s.max_num_reorder = s.max_dec_frame_buffering = -1;
  if (h264_u1(b)) {
    if (h264_u1(b)) {
      if (h264_u(b, 8) == 255) h264_u(b, 32);
    }
    if (h264_u1(b)) h264_u1(b);
    if (h264_u1(b)) {
      h264_u(b, 4);
      if (h264_u1(b)) h264_u(b, 24);
    }
    if (h264_u1(b)) {
      h264_ue(b);
      h264_ue(b);
    }
    if (h264_u1(b)) {
      h264_u(b, 32);
      h264_u(b, 32);
      h264_u1(b);
    }
    int nal_hrd = (int)h264_u1(b);
    if (nal_hrd) skip_hrd(b);
    int vcl_hrd = (int)h264_u1(b);
    if (vcl_hrd) skip_hrd(b);
    if (nal_hrd || vcl_hrd) h264_u1(b);
    h264_u1(b);
    if (h264_u1(b)) {
      h264_u1(b);
      h264_ue(b);
      h264_ue(b);
      h264_ue(b);
      h264_ue(b);
      uint32_t reorder = h264_ue(b);
      uint32_t dfb = h264_ue(b);
      // If the reader has run past the end, both numbers are made of padding, so the limits stay
      // at -1.
      if (!h264_past(b)) {
        s.max_num_reorder = reorder > 16 ? 16 : (int)reorder;
        s.max_dec_frame_buffering = dfb > 16 ? 16 : (int)dfb;
      }
    }
  }
  s.valid = 1;
  h264_set_text(d, "H.264 profil %d poziom %d, %lldx%lld, %s", s.profile_idc, s.level_idc,
                (long long)(s.width_mbs * 16), (long long)(s.height_mbs * 16),
                s.frame_mbs_only ? "progresywne" : "z przeplotem");
  if (!d->sps[id]) {
    d->sps[id] = (H264Sps*)malloc(sizeof(H264Sps));
    if (!d->sps[id]) return 0;
  }
  *d->sps[id] = s;
  return 1;
}

// Fills a new set and swaps it in when complete; on failure it is freed and the old one stays. The
// sequence set has to be known first, because its chroma format and scaling lists decide how the
// tail is parsed.
int parse_pps(H264Decoder* d) {
  H264Bits* b = &d->br;
  uint32_t id = h264_ue(b), sid = h264_ue(b);
  if (id > 255 || sid > 31 || !d->sps[sid] || !d->sps[sid]->valid) return 0;
  const H264Sps* s = d->sps[sid];
  H264Pps* p = (H264Pps*)calloc(1, sizeof(H264Pps));
  if (!p) return 0;
  p->id = (int)id;
  p->sps_id = (int)sid;
  p->cabac = (int)h264_u1(b);
  p->bottom_field_pic_order_present = (int)h264_u1(b);
  if (h264_ue(b) > 0) {
    h264_set_text(d, "FMO (grupy wycinkow) nieobslugiwane");
    free(p);
    return 0;
  }
  uint32_t r0 = h264_ue(b) + 1, r1 = h264_ue(b) + 1;
  if (r0 > 32 || r1 > 32) {
    free(p);
    return 0;
  }
  p->num_ref_idx_default[0] = (int)r0;
  p->num_ref_idx_default[1] = (int)r1;
  p->weighted_pred = (int)h264_u1(b);
  p->weighted_bipred_idc = (int)h264_u(b, 2);
  int qp = 26 + h264_se(b), qs = 26 + h264_se(b);
  int cqp = h264_se(b);
  if (qp < 0 || qp > 51 || qs < 0 || qs > 51 || cqp < -12 || cqp > 12 || p->weighted_bipred_idc > 2) {
    free(p);
    return 0;
  }
  p->pic_init_qp = qp;
  p->pic_init_qs = qs;
  // The second chroma offset equals the first unless the optional tail sends its own.
  p->cqp_offset[0] = p->cqp_offset[1] = cqp;
  p->deblocking_control_present = (int)h264_u1(b);
  p->constrained_intra = (int)h264_u1(b);
  p->redundant_pic_cnt_present = (int)h264_u1(b);
  memcpy(p->sl4, s->sl4, sizeof p->sl4);
  memcpy(p->sl8, s->sl8, sizeof p->sl8);
  // The fields from here are an optional extension; a set without them ends here, which shows only
  // in the absence of further data before the stop bit.
  if (h264_more(b)) {
    p->transform_8x8 = (int)h264_u1(b);
    if (h264_u1(b)) {
      const uint8_t* fb4[2];
      const uint8_t* fb8[2];
      if (s->scaling_present) {
        fb4[0] = s->sl4[0], fb4[1] = s->sl4[3], fb8[0] = s->sl8[0], fb8[1] = s->sl8[1];
      } else {
        fb4[0] = h264_def4[0], fb4[1] = h264_def4[1], fb8[0] = h264_def8[0], fb8[1] = h264_def8[1];
      }
      uint8_t sl8[2][64];
      memcpy(sl8, p->sl8, sizeof sl8);
      scaling_matrices(b, p->sl4, sl8, p->transform_8x8 ? (s->chroma_format_idc == 3 ? 6 : 2) : 0, fb4, fb8);
      memcpy(p->sl8, sl8, sizeof sl8);
    }
    int c2 = h264_se(b);
    if (c2 < -12 || c2 > 12) {
      free(p);
      return 0;
    }
    p->cqp_offset[1] = c2;
  }
  build_dq(p);
  p->valid = 1;
  free(d->pps[id]);
  d->pps[id] = p;
  return 1;
}

int setup_size(H264Decoder* d, const H264Sps* s) {
  if (d->mbs && s->width_mbs == d->mbw && s->height_mbs == d->mbh) return 1;
  // Old pictures are released before the dimensions change. With mbs null and the sizes at 0, a
  // failure further down makes the next call start over.
  h264_free_pics(d);
  free(d->mbs);
  d->mbs = nullptr;
  d->mbw = d->mbh = 0;
  // The limit equals 120 x 68 macroblocks, a picture of 1920 x 1088.
  if ((uint64_t)s->width_mbs * (uint64_t)s->height_mbs > 8160) {
    h264_set_text(d, "obraz za duzy (%lldx%lld)", (long long)(s->width_mbs * 16), (long long)(s->height_mbs * 16));
    return 0;
  }
  d->mbw = (int)s->width_mbs;
  d->mbh = (int)s->height_mbs;
  d->nmb = d->mbw * d->mbh;
  d->bw = d->mbw * 4;
  d->bh = d->mbh * 4;
  d->width = d->mbw * 16;
  d->height = d->mbh * 16;
  d->mbs = (H264MbInfo*)calloc((size_t)d->nmb, sizeof(H264MbInfo));
  if (!d->mbs) {
    d->mbw = d->mbh = 0;
    return 0;
  }
  int r;
  // An explicit depth wins. Picture order type 2 outputs in decoding order and needs none, then
  // the buffer size serves as a bound, and without any hint the maximum of 16 is assumed.
  if (s->max_num_reorder >= 0) {
    r = s->max_num_reorder;
  } else if (s->poc_type == 2) {
    r = 0;
  } else if (s->max_dec_frame_buffering >= 0) {
    r = s->max_dec_frame_buffering;
  } else {
    r = 16;
  }
  d->reorder = r > 16 ? 16 : r;
  // With 4 reference frames and a depth of 2 there are 6 + 2 = 8 slots; a sum above 16 takes
  // kH264Slots.
  int n = s->max_num_ref_frames + d->reorder;
  d->nslots = n > 16 ? kH264Slots : n + 2;
  return 1;
}

// Needs the final list lengths of the slice, since the stream has one entry per reference. An
// entry without its flag gets weight 1 << log2 and offset 0, a gain of 1: 32 when ll is 5.
int pred_weights(H264Decoder* d) {
  H264Bits* b = &d->br;
  H264Weights* w = &d->wt;
  uint32_t ll = h264_ue(b), cl = h264_ue(b);
  if (ll > 7 || cl > 7) return 0;
  w->luma_log2 = (int)ll;
  w->chroma_log2 = (int)cl;
  for (int l = 0; l < (d->sh.kind == 1 ? 2 : 1); l++) {
    for (int i = 0; i < d->sh.num_ref_idx[l]; i++) {
      w->lw[l][i] = 1 << ll;
      w->lo[l][i] = 0;
      w->lflag[l][i] = (int)h264_u1(b);
      if (w->lflag[l][i]) {
        w->lw[l][i] = h264_se(b);
        w->lo[l][i] = h264_se(b);
        if (w->lw[l][i] < -128 || w->lw[l][i] > 127 || w->lo[l][i] < -128 || w->lo[l][i] > 127) return 0;
      }
      w->cflag[l][i] = (int)h264_u1(b);
      for (int c = 0; c < 2; c++) {
        w->cw[l][i][c] = 1 << cl;
        w->co[l][i][c] = 0;
        if (w->cflag[l][i]) {
          w->cw[l][i][c] = h264_se(b);
          w->co[l][i][c] = h264_se(b);
          if (w->cw[l][i][c] < -128 || w->cw[l][i][c] > 127 || w->co[l][i][c] < -128 || w->co[l][i][c] > 127)
            return 0;
        }
      }
    }
  }
  return 1;
}

// Slices of one picture agree in these fields, so a difference from the last header means a new
// picture. nal_ref_idc counts only as zero or nonzero. The comparison has to happen before d->sh
// is overwritten.
bool new_picture(const H264Decoder* d, const H264SliceHeader* n, const H264Sps* s) {
  if (!d->started || !d->have_prev) return true;
  const H264SliceHeader* o = &d->sh;
  if (n->frame_num != o->frame_num || n->pps_id != o->pps_id) return true;
  if ((n->nal_ref_idc == 0) != (o->nal_ref_idc == 0)) return true;
  if (s->poc_type == 0 && (n->poc_lsb != o->poc_lsb || n->delta_poc_bottom != o->delta_poc_bottom)) return true;
  if (s->poc_type == 1 && (n->delta_poc[0] != o->delta_poc[0] || n->delta_poc[1] != o->delta_poc[1])) return true;
  if (n->idr != o->idr) return true;
  if (n->idr && o->idr && n->idr_pic_id != o->idr_pic_id) return true;
  return false;
}

int slice_data(H264Decoder* d);

// Reads into a local header until it is known whether a new picture starts; then d->sh is replaced
// and the rest is parsed straight into it. Returns 0 for a slice that is refused or damaged.
int parse_slice(H264Decoder* d, int nal_ref_idc, int nal_type) {
  H264Bits* b = &d->br;
  H264SliceHeader n;
  memset(&n, 0, sizeof n);
  n.nal_ref_idc = nal_ref_idc;
  n.nal_type = nal_type;
  n.idr = nal_type == 5;
  uint32_t first = h264_ue(b);
  uint32_t st = h264_ue(b);
  if (st > 9) return 0;
  if (st % 5 == 3 || st % 5 == 4) {
    h264_set_text(d, "wycinki SP/SI nieobslugiwane");
    return 0;
  }
  n.kind = st % 5 == 0 ? 0 : st % 5 == 1 ? 1 : 2;
  uint32_t pid = h264_ue(b);
  if (pid > 255 || !d->pps[pid] || !d->pps[pid]->valid) return 0;
  const H264Pps* p = d->pps[pid];
  const H264Sps* s = d->sps[p->sps_id];
  if (!s || !s->valid) return 0;
  // Because interlaced streams stop here, no field flags have to be read after frame_num.
  if (!s->frame_mbs_only) {
    h264_set_text(d, "wideo z przeplotem nieobslugiwane");
    return 0;
  }
  if (s->chroma_format_idc != 1 || s->bit_depth_luma != 8 || s->bit_depth_chroma != 8 || s->bypass) {
    h264_set_text(d, "format nieobslugiwany (chroma %d, %d bit)", s->chroma_format_idc, s->bit_depth_luma);
    return 0;
  }
  n.pps_id = (int)pid;
  // Capping keeps the conversion to int positive, so the later test against nmb catches the value.
  n.first_mb = (int)(first > 0x7fffffff ? 0x7fffffff : first);
  n.frame_num = (int)h264_u(b, s->log2_max_frame_num);
  if (n.idr) n.idr_pic_id = (int)h264_ue(b);
  if (s->poc_type == 0) {
    n.poc_lsb = (int)h264_u(b, s->log2_max_poc_lsb);
    if (p->bottom_field_pic_order_present) n.delta_poc_bottom = h264_se(b);
  } else if (s->poc_type == 1 && !s->delta_pic_order_always_zero) {
    n.delta_poc[0] = h264_se(b);
    if (p->bottom_field_pic_order_present) n.delta_poc[1] = h264_se(b);
  }
  // A redundant slice repeats macroblocks of a primary one; it is dropped before it can change the
  // decoder's state.
  if (p->redundant_pic_cnt_present && h264_ue(b) > 0) return 1;
  if (new_picture(d, &n, s)) {
    // The open picture is finished first, while d->sh, the active sets and the sizes still
    // describe it.
    h264_finish_pic(d);
    d->asps = s;
    d->apps = p;
    d->sh = n;
    d->have_prev = 1;
    if (!setup_size(d, s)) return 0;
    if (!h264_start_pic(d)) return 0;
  } else {
    d->apps = p;
    // The number tells slices of a picture apart: macroblocks record it, and it indexes the
    // deblocking values in sdb.
    d->slice_num++;
    d->sh = n;
  }
  H264SliceHeader* h = &d->sh;
  if (h->first_mb >= d->nmb) return 0;
  if (h->kind == 1) h->direct_spatial = (int)h264_u1(b);
  h->num_ref_idx[0] = h->kind == 2 ? 0 : p->num_ref_idx_default[0];
  h->num_ref_idx[1] = h->kind == 1 ? p->num_ref_idx_default[1] : 0;
  if (h->kind != 2 && h264_u1(b)) {
    uint32_t r0 = h264_ue(b) + 1;
    uint32_t r1 = h->kind == 1 ? h264_ue(b) + 1 : 0;
    if (r0 > 32 || r1 > 32) return 0;
    h->num_ref_idx[0] = (int)r0;
    h->num_ref_idx[1] = (int)r1;
  }
  // The default order comes first because the modification commands rearrange it.
  h264_init_lists(d);
  for (int l = 0; l < (h->kind == 2 ? 0 : h->kind == 1 ? 2 : 1); l++) {
    if (h264_u1(b) && !h264_modify_list(d, l)) return 0;
  }
  // Fills gaps left by lost references, so that an index within the list length has a picture. The
  // entry before is reused, list 1 may start from the head of list 0, and failing that some stored
  // reference is taken. With no candidate the slice is refused.
  for (int l = 0; l < 2; l++) {
    for (int i = 0; i < h->num_ref_idx[l]; i++) {
      if (d->list[l][i]) continue;
      H264Picture* f = i > 0 ? d->list[l][i - 1] : (l == 1 ? d->list[0][0] : nullptr);
      for (int k = 0; !f && k < d->nslots; k++) {
        H264Picture* q = &d->pics[k];
        if (q->occupied && q->marking && q != d->cur && q->mem) f = q;
      }
      if (!f) {
        h264_set_text(d, "brak obrazu referencyjnego");
        return 0;
      }
      d->list[l][i] = f;
    }
    for (int i = 0; i < 32; i++) d->list_id[l][i] = d->list[l][i] ? d->list[l][i]->id : -1;
  }
  // Mode 0 is plain prediction, 1 uses weights sent in the slice and 2 implicit weights, which are
  // not sent. The weights lie between the list changes and the marking commands, so they have to
  // be read at this point.
  d->wmode = 0;
  if ((h->kind == 0 && p->weighted_pred) || (h->kind == 1 && p->weighted_bipred_idc == 1)) {
    d->wmode = 1;
    if (!pred_weights(d)) return 0;
  } else if (h->kind == 1 && p->weighted_bipred_idc == 2) {
    d->wmode = 2;
  }
  if (nal_ref_idc) {
    if (h->idr) {
      h->no_output_of_prior_pics = (int)h264_u1(b);
      h->long_term_reference = (int)h264_u1(b);
    } else {
      h->adaptive_marking = (int)h264_u1(b);
      if (h->adaptive_marking) {
        // Collects the marking commands in order. Codes 1 to 4 and 6 have an operand in a, 3 has a
        // second one in b, and 5 has none. Commands beyond 66 are parsed to keep the position but
        // dropped, and the end test stops a list that lacks its final 0.
        for (;;) {
          if (h264_past(b)) break;
          uint32_t op = h264_ue(b);
          if (op == 0) break;
          H264Mmco m = {(int)op, 0, 0};
          if (op == 1 || op == 3) m.a = (int)h264_ue(b);
          if (op == 2) m.a = (int)h264_ue(b);
          if (op == 3 || op == 6) {
            uint32_t v = h264_ue(b);
            if (op == 3) {
              m.b = (int)v;
            } else {
              m.a = (int)v;
            }
          }
          if (op == 4) m.a = (int)h264_ue(b);
          if (h->nmmco < 66) h->mmco[h->nmmco++] = m;
        }
      }
    }
  }
  if (p->cabac && h->kind != 2) {
    uint32_t c = h264_ue(b);
    if (c > 2) return 0;
    h->cabac_init_idc = (int)c;
  }
  int qp = p->pic_init_qp + h264_se(b);
  if (qp < 0 || qp > 51) return 0;
  h->qp = qp;
  h->dbf_idc = 0;
  if (p->deblocking_control_present) {
    uint32_t idc = h264_ue(b);
    if (idc > 2) return 0;
    h->dbf_idc = (int)idc;
    if (idc != 1) {
      int a = h264_se(b), bb = h264_se(b);
      if (a < -6 || a > 6 || bb < -6 || bb > 6) return 0;
      // The offsets are coded at half their size, so -6 to 6 becomes -12 to 12.
      h->dbf_a = a * 2;
      h->dbf_b = bb * 2;
    }
  }
  // Deblocking values are kept per slice because neighbouring macroblocks may belong to different
  // ones. The capacity starts at 16 and doubles, so slice number 16 raises it to 32.
  if (d->slice_num >= d->sdb_cap) {
    int cap = d->sdb_cap ? d->sdb_cap * 2 : 16;
    while (cap <= d->slice_num) cap *= 2;
    H264SliceDb* ns = (H264SliceDb*)realloc(d->sdb, (size_t)cap * sizeof(H264SliceDb));
    if (!ns) return 0;
    d->sdb = ns;
    d->sdb_cap = cap;
  }
  H264SliceDb* sd = &d->sdb[d->slice_num];
  sd->idc = h->dbf_idc;
  sd->off_a = h->dbf_a;
  sd->off_b = h->dbf_b;
  sd->cqp[0] = p->cqp_offset[0];
  sd->cqp[1] = p->cqp_offset[1];
  h264_slice_tables(d);
  d->last_qpd = 0;
  d->qp = h->qp;
  // Runs after the last header field: the contexts depend on the slice qp, and the arithmetic
  // decoder starts where the header ends.
  if (p->cabac) {
    cab_init_ctx(d);
    cab_start(d);
  }
  return slice_data(d);
}

// Steps through the macroblocks in raster order from first_mb until the slice ends or the picture
// is full. Returns 0 when a macroblock fails, a skip run is too long or the reader is far past the
// end.
int slice_data(H264Decoder* d) {
  H264Bits* b = &d->br;
  const H264SliceHeader* h = &d->sh;
  bool cab = d->apps->cabac;
  int addr = h->first_mb;
  bool more = true;
  uint32_t skip_run = 0;
  bool have_run = false;
  while (more && addr < d->nmb) {
    d->mb_addr = addr;
    d->mbx = addr % d->mbw;
    d->mby = addr / d->mbw;
    if (cab) {
      if (h->kind != 2) {
        // The context of the skip flag counts the left and upper neighbours in this slice that
        // were not skipped, so it lies in 11 to 13 for P and 24 to 26 for B.
        const H264MbInfo* l = d->mbx > 0 && d->mbs[addr - 1].slice == d->slice_num ? &d->mbs[addr - 1] : nullptr;
        const H264MbInfo* t =
            d->mby > 0 && d->mbs[addr - d->mbw].slice == d->slice_num ? &d->mbs[addr - d->mbw] : nullptr;
        int inc = (l && !l->skipped) + (t && !t->skipped);
        if (cab_dec(d, (h->kind == 0 ? 11 : 24) + inc)) {
          h264_decode_skip(d);
          more = !cab_term(d);
          addr++;
          continue;
        }
      }
    } else if (h->kind != 2) {
      // have_run stays set while a run counts down, so no second run is read before the coded
      // macroblock. A run of 2 at address 5 skips 5 and 6, and 7 is then decoded directly.
      if (!have_run) {
        skip_run = h264_ue(b);
        if (skip_run > (uint32_t)d->nmb) return 0;
        have_run = true;
      }
      if (skip_run > 0) {
        h264_decode_skip(d);
        skip_run--;
        addr++;
        // A slice may end with a skip run and no coded macroblock behind it.
        if (skip_run == 0 && !h264_more(b)) return 1;
        continue;
      }
      have_run = false;
    }
    if (!h264_decode_mb(d)) {
      h264_set_text(d, "blad makrobloku %d (wycinek %d, typ %d)", addr, d->slice_num, h->kind);
      d->mb_errors++;
      return 0;
    }
    // A position up to 64 bits past the end is tolerated; beyond that the input counts as damaged.
    if (b->pos > b->len + 64) return 0;
    more = cab ? !cab_term(d) : h264_more(b);
    addr++;
  }
  return 1;
}

// The low five bits of the first byte give the type and the two above them the reference
// importance: 0x65 is type 5 with importance 3. Types without a case are passed over as a success.
int nal(H264Decoder* d, const uint8_t* p, int len) {
  if (len < 1) return 1;
  int ref = (p[0] >> 5) & 3, type = p[0] & 31;
  switch (type) {
    case 1:
    case 5:
      // No other picture is predicted from these, so dropping them leaves the rest intact. The
      // flag lets the caller tell a skipped picture from a missing one.
      if (d->skip_nonref && ref == 0) {
        d->skipped = 1;
        return 1;
      }
      if (!to_rbsp(d, p + 1, len - 1)) return 0;
      return parse_slice(d, ref, type);
    case 7:
      // The open picture is finished first, because a new set can overwrite the one it was decoded
      // with, or free it in the case of a picture set.
      h264_finish_pic(d);
      return to_rbsp(d, p + 1, len - 1) && parse_sps(d);
    case 8:
      h264_finish_pic(d);
      return to_rbsp(d, p + 1, len - 1) && parse_pps(d);
    case 9:
    case 10:
    case 11:
      h264_finish_pic(d);
      return 1;
    default:
      return 1;
  }
}

}  // namespace

// Reads an avcC record: version 1, the size of the NAL length field in byte 4, then counted lists
// of sequence and picture sets with 16-bit lengths. A failing set is passed over, and the decoder
// is returned as long as a set was stored.
H264Decoder* h264_open(const uint8_t* c, int len) {
  if (!c || len < 7 || c[0] != 1) return nullptr;
  if (!h264_tables_init()) return nullptr;
  H264Decoder* d = (H264Decoder*)calloc(1, sizeof(H264Decoder));
  if (!d) return nullptr;
  d->nal_len = (c[4] & 3) + 1;
  // Index 0 is a valid long-term index, so the zeroed memory would not mean that none exists.
  d->max_lt_idx = -1;
  int nsps = c[5] & 31;
  int pos = 6;
  for (int i = 0; i < nsps; i++) {
    if (pos + 2 > len) break;
    int n = c[pos] << 8 | c[pos + 1];
    if (pos + 2 + n > len) break;
    nal(d, c + pos + 2, n);
    pos += 2 + n;
  }
  if (pos < len) {
    int npps = c[pos++];
    for (int i = 0; i < npps; i++) {
      if (pos + 2 > len) break;
      int n = c[pos] << 8 | c[pos + 1];
      if (pos + 2 + n > len) break;
      nal(d, c + pos + 2, n);
      pos += 2 + n;
    }
  }
  bool any = d->pps[0] != nullptr;
  for (int i = 0; i < 32; i++) any |= d->sps[i] != nullptr;
  if (!any) {
    h264_close(d);
    return nullptr;
  }
  return d;
}

// Splits a sample into units by their big-endian length; a length of 0 or beyond the data ends it
// without an error of its own. After a failed unit the remaining ones are still decoded, but the
// result is -1 even if frames are queued. Otherwise it is the number of queued frames.
int h264_decode(H264Decoder* d, const uint8_t* s, int len) {
  if (!d) return -1;
  d->skipped = 0;
  int result = 0;
  int pos = 0;
  while (s && pos + d->nal_len <= len) {
    uint32_t n = 0;
    for (int i = 0; i < d->nal_len; i++) n = n << 8 | s[pos + i];
    pos += d->nal_len;
    if (n == 0 || n > (uint32_t)(len - pos)) break;
    if (!nal(d, s + pos, (int)n)) {
      h264_finish_pic(d);
      result = -1;
    }
    pos += (int)n;
  }
  // Closes the last picture now instead of waiting for the next sample's first slice to reveal its
  // end.
  h264_finish_pic(d);
  return result < 0 ? -1 : d->qlen;
}

// Takes the head of the queue. The planes in f point into the decoder's picture memory and are not
// copied, so the caller must not free them or use them after h264_close.
int h264_frame(H264Decoder* d, H264Frame* f) {
  if (!d || !d->qlen || !d->asps) return 0;
  H264Picture* p = d->queue[0];
  memmove(d->queue, d->queue + 1, (size_t)(d->qlen - 1) * sizeof d->queue[0]);
  d->qlen--;
  p->queued = 0;
  d->last_out = p;
  const H264Sps* s = d->asps;
  int cl = s->crop_left, cr = s->crop_right, ct = s->crop_top, cb = s->crop_bottom;
  // A crop that would leave nothing is dropped. The offsets are even because parse_sps doubles
  // them, so halving them for chroma is exact.
  if (cl + cr >= d->width || ct + cb >= d->height) cl = cr = ct = cb = 0;
  f->ystride = p->ls;
  f->cstride = p->cs;
  f->y = p->y + (size_t)ct * p->ls + cl;
  f->cb = p->cb + (size_t)(ct / 2) * p->cs + cl / 2;
  f->cr = p->cr + (size_t)(ct / 2) * p->cs + cl / 2;
  f->width = d->width - cl - cr;
  f->height = d->height - ct - cb;
  f->poc = p->poc;
  return 1;
}

// Closes the open picture and bumps until h264_bump returns 0; the caller then collects the frames
// with h264_frame.
void h264_flush(H264Decoder* d) {
  if (!d) return;
  h264_finish_pic(d);
  while (h264_bump(d)) {
  }
}

// The arrays own the parameter sets, while asps and apps merely point to them and need no free.
// The VLC tables stay, since other decoders may use them.
void h264_close(H264Decoder* d) {
  if (!d) return;
  h264_free_pics(d);
  for (int i = 0; i < 32; i++) free(d->sps[i]);
  for (int i = 0; i < 256; i++) free(d->pps[i]);
  free(d->mbs);
  free(d->sdb);
  free(d->rbsp);
  free(d);
}

void h264_skip_nonref(H264Decoder* d, int on) {
  if (d) d->skip_nonref = on ? 1 : 0;
}

int h264_skipped(const H264Decoder* d) { return d ? d->skipped : 0; }

const char* h264_info(const H264Decoder* d) { return d ? d->text : ""; }
