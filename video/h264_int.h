// Private to the H.264 decoder: its records, the bit reader and the entry points its modules share.
#pragma once
#include <cstdint>
#include <cstring>

#include "video/h264.h"

// ---- bit reader over an RBSP (followed in memory by at least 8 zero bytes) ----
struct H264Bits {
  const uint8_t* buf;
  uint64_t pos;     // in bits
  uint64_t len;     // in bits, excluding the appended zeros
  uint64_t last1;   // position of the stop bit; more_rbsp_data while pos < last1
};

inline uint64_t h264_peek64(const H264Bits* b) {
  uint64_t idx = b->pos >> 3;
  if (idx > (b->len >> 3) + 1) return 0;  // well past the end: zeros
  uint64_t v;
  memcpy(&v, b->buf + idx, 8);
  v = __builtin_bswap64(v);
  return v << (b->pos & 7);
}
inline uint32_t h264_peek(const H264Bits* b, int n) { return n ? (uint32_t)(h264_peek64(b) >> (64 - n)) : 0; }
inline void h264_skip(H264Bits* b, int n) { b->pos += (uint64_t)n; }
inline uint32_t h264_u(H264Bits* b, int n) {
  uint32_t v = h264_peek(b, n);
  b->pos += (uint64_t)n;
  return v;
}
inline uint32_t h264_u1(H264Bits* b) {
  uint32_t v = (uint32_t)(h264_peek64(b) >> 63);
  b->pos++;
  return v;
}
inline uint32_t h264_ue(H264Bits* b) {
  uint64_t v = h264_peek64(b);
  int lz = v ? __builtin_clzll(v) : 64;
  if (lz >= 31) {
    b->pos += (uint64_t)(lz >= 64 ? 64 : lz + 1);
    return 0;
  }
  if (lz < 28) {
    b->pos += (uint64_t)(2 * lz + 1);
    return (uint32_t)(v >> (63 - 2 * lz)) - 1;
  }
  b->pos += (uint64_t)(lz + 1);
  uint32_t suf = h264_u(b, lz);
  return (uint32_t)(((1ull << lz) - 1) + suf);
}
inline int32_t h264_se(H264Bits* b) {
  uint32_t k = h264_ue(b);
  return (k & 1) ? (int32_t)((k + 1) >> 1) : -(int32_t)(k >> 1);
}
inline bool h264_more(const H264Bits* b) { return b->pos < b->last1; }
inline bool h264_past(const H264Bits* b) { return b->pos > b->len; }

// ---- variable length codes, looked up by leading zeros and the bits after the first 1 ----
struct H264Vlc {
  int suf;            // bits taken after the leading one
  uint16_t tab[17 * 64];  // (length << 8 | value), 0 when no code; rows by leading zeros 0..16
};
// Builds a lookup from n (length, code, value) entries; length 0 entries are absent. 0 when not prefix-free.
int h264_vlc_build(H264Vlc* v, const uint8_t* lens, const uint16_t* codes, const uint8_t* vals, int n);
// Reads one code: its value, or -1 when nothing matches.
inline int h264_vlc_get(H264Bits* b, const H264Vlc* v) {
  uint32_t w = h264_peek(b, 32);
  int lz = w ? __builtin_clz(w) : 32;
  if (lz > 16) lz = 16;
  uint32_t s = lz < 16 ? (uint32_t)((uint64_t)w << (lz + 1) >> (32 - v->suf)) & ((1u << v->suf) - 1) : 0;
  uint16_t e = v->tab[lz * 64 + (v->suf ? s : 0)];
  if (!e) return -1;
  b->pos += e >> 8;
  return e & 0xff;
}

struct H264Tables {
  H264Vlc coeff_token[4];  // nC 0..1, 2..3, 4..7, chroma DC
  H264Vlc tz[15];
  H264Vlc tzc[3];
  H264Vlc rb[7];
};
extern H264Tables* g_h264_tab;
int h264_tables_init();

// ---- parameter sets and the slice header ----
struct H264Sps {
  int valid;
  int profile_idc, level_idc, id;
  int chroma_format_idc, bit_depth_luma, bit_depth_chroma, bypass, scaling_present;
  uint8_t sl4[6][16], sl8[2][64];
  int log2_max_frame_num, poc_type, log2_max_poc_lsb, delta_pic_order_always_zero;
  int offset_for_non_ref_pic, offset_for_top_to_bottom;
  int num_ref_frames_in_cycle;
  int offset_for_ref_frame[256];
  int max_num_ref_frames;
  int64_t width_mbs, height_mbs;
  int frame_mbs_only, mbaff, direct_8x8_inference;
  int crop_left, crop_right, crop_top, crop_bottom;  // in luma samples
  int max_num_reorder, max_dec_frame_buffering;
};

struct H264Pps {
  int valid, id, sps_id;
  int cabac, bottom_field_pic_order_present;
  int num_ref_idx_default[2];
  int weighted_pred, weighted_bipred_idc;
  int pic_init_qp, pic_init_qs;
  int cqp_offset[2];
  int deblocking_control_present, constrained_intra, redundant_pic_cnt_present, transform_8x8;
  uint8_t sl4[6][16], sl8[2][64];
  int32_t ls4[6][6][16];  // [list][qp % 6][raster position]
  int32_t ls8[2][6][64];
};

struct H264Mmco {
  int op, a, b;
};

struct H264SliceHeader {
  int first_mb, kind;  // kind 0 P, 1 B, 2 I
  int pps_id, frame_num, idr, idr_pic_id;
  int poc_lsb, delta_poc_bottom, delta_poc[2];
  int nal_ref_idc, nal_type;
  int direct_spatial;
  int num_ref_idx[2];
  int cabac_init_idc, qp;
  int dbf_idc, dbf_a, dbf_b;
  int no_output_of_prior_pics, long_term_reference, adaptive_marking;
  int nmmco;
  H264Mmco mmco[66];
};

struct H264SliceDb {
  int idc, off_a, off_b, cqp[2];
};

// ---- pictures ----
struct H264Picture {
  uint8_t* mem;
  uint8_t *y, *cb, *cr;
  int ls, cs;
  int64_t poc;
  int frame_num, frame_num_wrap, pic_num, lt_idx, lt_pic_num;
  int marking;  // 0 unused, 1 short-term, 2 long-term
  int waiting, occupied, queued;
  int id;
  int mmco5;
  int16_t (*mv[2])[2];  // per 4x4 block
  int8_t* ref[2];
  int16_t* rid[2];
  uint8_t* intra;  // per macroblock
};

enum : uint8_t { MB_I4 = 1, MB_I8 = 2, MB_I16 = 3, MB_PCM = 4, MB_P = 5, MB_B = 6 };

struct H264MbInfo {
  uint8_t cls, skipped, direct16, t8x8;
  uint8_t cbp, cmode, direct8;
  uint8_t mono;  // one motion for the whole macroblock
  uint8_t qp, qpc[2];
  int32_t slice;
  uint32_t coded;   // luma 4x4 blocks by block index (bits 0-15), chroma AC (16-23), DC (24-26)
  int8_t ipm[16];
  uint8_t nz[24];   // total coefficients: luma by block index, then Cb, Cr 4x4 blocks
  uint8_t mvd[2][16][2];  // absolute mvd components by list and block index, clipped to 70
};

struct H264Part {
  uint8_t x, y, w, h;
};

struct H264Weights {
  int luma_log2, chroma_log2;
  int lw[2][32], lo[2][32];
  int cw[2][32][2], co[2][32][2];
  int lflag[2][32], cflag[2][32];
};

constexpr int kH264Slots = 18;
constexpr int kH264Queue = 20;

struct H264Decoder {
  H264Sps* sps[32];
  H264Pps* pps[256];
  const H264Sps* asps;
  const H264Pps* apps;
  int nal_len;

  int mbw, mbh, nmb, bw, bh, width, height;
  H264Picture pics[kH264Slots];
  int nslots, reorder;
  uint32_t pic_counter;
  H264Picture* cur;
  int started;

  int64_t prev_poc_msb, prev_poc_lsb, prev_frame_num_offset, frame_num_offset, temp_poc;
  int prev_frame_num, prev_ref_frame_num;
  int max_lt_idx;  // -1: none
  int last_mmco5;

  H264Picture* queue[kH264Queue];
  int qlen;
  H264Picture* last_out;

  H264MbInfo* mbs;
  int slice_num;
  H264SliceDb* sdb;
  int sdb_cap;

  H264SliceHeader sh;
  int have_prev;  // the previous slice's header fields are valid for the new-picture test
  int wmode;      // 0 none, 1 explicit, 2 implicit
  H264Weights wt;
  H264Picture* list[2][32];
  int list_id[2][32];

  int mb_addr, mbx, mby, qp, last_qpd;
  H264MbInfo* mb;
  H264Part parts[16];
  int nparts;
  int i16mode;
  uint32_t (*ctx_counts)[1024];

  // Scaled coefficients, raster order inside each block; kept zero between macroblocks.
  int32_t coef[16][16];
  int32_t coef8[4][64];
  int32_t dc[16];
  int32_t cdc[2][4];
  int32_t ccoef[8][16];

  // CABAC engine: codIRange, codIOffset (bits come from br) and the context states (pStateIdx * 2 + valMPS).
  uint32_t cab_range, cab_offset;
  uint8_t ctx[1024];
  // Tests only: reads per context are counted here when set (h264_count_contexts).
  uint32_t* ctx_count;
  // Per slice: temporal direct scale factors by list-0 index, implicit weights (w1) by list-0 and list-1 index.
  int dsf[32];
  int16_t implicit_w[32][32];
  // Spatial direct of the current macroblock: reference indexes and vectors per list.
  int sp_ref[2], sp_mv[2][2], sp_zero;

  H264Bits br;
  uint8_t* rbsp;
  uint64_t rbsp_cap;

  char text[160];
  int mb_errors;
  int skip_nonref, skipped;
};

// ---- CABAC engine (H.264 clause 9.3.3.2) ----
extern const uint8_t h264_tmps[64];
extern const uint8_t h264_tlps[64];
extern const uint8_t h264_lps[64][4];

inline void cab_renorm(H264Decoder* d) {
  if (d->cab_range < 256) {
    int n = __builtin_clz(d->cab_range) - 23;
    d->cab_range <<= n;
    d->cab_offset = (d->cab_offset << n) | h264_u(&d->br, n);
  }
}
__attribute__((always_inline)) inline int cab_dec(H264Decoder* d, int ci) {
  if (__builtin_expect(d->ctx_count != nullptr, 0)) d->ctx_count[ci]++;
  uint8_t s = d->ctx[ci];
  int p = s >> 1, mps = s & 1;
  uint32_t lps = h264_lps[p][(d->cab_range >> 6) & 3];
  d->cab_range -= lps;
  int bin;
  if (d->cab_offset >= d->cab_range) {
    bin = !mps;
    d->cab_offset -= d->cab_range;
    d->cab_range = lps;
    if (p == 0) mps = 1 - mps;
    p = h264_tlps[p];
  } else {
    bin = mps;
    p = h264_tmps[p];
  }
  d->ctx[ci] = (uint8_t)(p << 1 | mps);
  cab_renorm(d);
  return bin;
}
inline int cab_bypass(H264Decoder* d) {
  d->cab_offset = (d->cab_offset << 1) | h264_u1(&d->br);
  if (d->cab_offset >= d->cab_range) {
    d->cab_offset -= d->cab_range;
    return 1;
  }
  return 0;
}
inline int cab_term(H264Decoder* d) {
  d->cab_range -= 2;
  if (d->cab_offset >= d->cab_range) return 1;
  cab_renorm(d);
  return 0;
}
void cab_init_ctx(H264Decoder* d);
// Counts context reads into counts[4][1024]: row 0 for I slices, rows 1 to 3 for cabac_init_idc 0 to 2.
void h264_count_contexts(H264Decoder* d, uint32_t (*counts)[1024]);
void cab_start(H264Decoder* d);

// h264.cpp
void h264_set_text(H264Decoder* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// h264ref.cpp
int h264_bump(H264Decoder* d);
void h264_free_pics(H264Decoder* d);
int h264_start_pic(H264Decoder* d);
void h264_init_lists(H264Decoder* d);
int h264_modify_list(H264Decoder* d, int list);
void h264_mark_refs(H264Decoder* d);
void h264_finish_pic(H264Decoder* d);
// h264mb.cpp
int h264_decode_mb(H264Decoder* d);
void h264_decode_skip(H264Decoder* d);
int h264_cavlc_block(H264Bits* b, int32_t* level, uint8_t* pos, int max, int nc);
void h264_slice_tables(H264Decoder* d);
// h264r.cpp
int h264r_intra_mb(H264Decoder* d);
void h264r_inter(H264Decoder* d);
void h264r_residual_luma(H264Decoder* d);
void h264r_residual_chroma(H264Decoder* d);
void h264r_pcm(H264Decoder* d, const uint8_t* samples);
void hr_deblock(H264Decoder* d);

inline int h264_clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t h264_clip1(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
