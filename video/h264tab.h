// Constant tables of the H.264 decoder, each equal to a table of the standard (h264tab.cpp is generated
// from the standard's tables by h264tab_gen.py).
#pragma once
#include <cstdint>

// coeff_token by table (nC 0..1, 2..3, 4..7, chroma DC), TotalCoeff and TrailingOnes; length 0: no code.
extern const uint8_t h264_coeff_token_len[4][17][4];
extern const uint16_t h264_coeff_token_bits[4][17][4];
// total_zeros by tzVlcIndex - 1 and total_zeros: luma blocks, and chroma DC 2x2.
extern const uint8_t h264_tz_len[15][16];
extern const uint16_t h264_tz_bits[15][16];
extern const uint8_t h264_tzc_len[3][4];
extern const uint8_t h264_tzc_bits[3][4];
// run_before by min(zerosLeft, 7) - 1 and run_before.
extern const uint8_t h264_rb_len[7][15];
extern const uint16_t h264_rb_bits[7][15];
// coded_block_pattern by codeNum of me(v), 4:2:0.
extern const uint8_t h264_cbp_intra[48];
extern const uint8_t h264_cbp_inter[48];
// Raster position of each zigzag index.
extern const uint8_t h264_zz4[16];
extern const uint8_t h264_zz8[64];
extern const uint8_t h264_qpc[52];
extern const uint8_t h264_alpha[52];
extern const uint8_t h264_beta[52];
extern const uint8_t h264_tc0[52][3];
// normAdjust's v by QP % 6 and position class.
extern const uint8_t h264_norm4[6][3];
extern const uint8_t h264_norm8[6][6];
// Default scaling lists (intra, inter) in zigzag order.
extern const uint8_t h264_def4[2][16];
extern const uint8_t h264_def8[2][64];
// CABAC.
extern const int8_t h264_cabac_init_I[1024][2];
extern const int8_t h264_cabac_init_PB[3][1024][2];
extern const uint8_t h264_lps[64][4];
extern const uint8_t h264_tlps[64];
extern const uint8_t h264_tmps[64];
extern const uint8_t h264_sig8[63];
extern const uint8_t h264_last8[63];

// Block index (z order) of the 4x4 block at column x, row y of a macroblock, and the inverse.
inline constexpr uint8_t h264_zidx[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
inline constexpr uint8_t h264_blkx[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
inline constexpr uint8_t h264_blky[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

// Macroblock and sub-macroblock types of I and P slices: partition count, width and height in 4x4 blocks.
struct H264PartType {
  uint8_t parts, w, h;
};
inline constexpr H264PartType h264_p_types[5] = {{1, 4, 4}, {2, 4, 2}, {2, 2, 4}, {4, 2, 2}, {4, 2, 2}};
inline constexpr H264PartType h264_p_sub_types[4] = {{1, 2, 2}, {2, 2, 1}, {2, 1, 2}, {4, 1, 1}};
