// Test support: reads an H.264 Annex B stream (as libx264 writes it), lets a test change its parameter sets
// and slice headers, and writes it again with the slice data copied bit for bit. It makes what the encoder
// cannot: other picture order types, long-term references and memory operations, reordered lists, redundant
// slices, I_PCM pictures, slice groups and SP slices.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kvt::h264rw {

struct Sps {
  int profile_idc = 66, constraints = 0, level_idc = 30, id = 0;
  int log2_max_frame_num = 4, poc_type = 2, log2_max_poc_lsb = 4;
  int delta_pic_order_always_zero = 1, offset_for_non_ref_pic = 0, offset_for_top_to_bottom = 0;
  std::vector<int> offset_for_ref_frame;
  int max_num_ref_frames = 1, gaps_allowed = 0;
  int width_mbs = 0, height_mbs = 0;
  int direct_8x8_inference = 1;
  int crop = 0, crop_l = 0, crop_r = 0, crop_t = 0, crop_b = 0;
  std::vector<bool> tail;  // vui_parameters_present_flag and after, with the stop bit
};

struct Pps {
  int id = 0, sps_id = 0, cabac = 0, bottom_field_pic_order_present = 0;
  int num_slice_groups = 1;  // written with map type 0 and runs of one macroblock when above 1
  int num_ref_idx_default[2] = {1, 1};
  int weighted_pred = 0, weighted_bipred_idc = 0, pic_init_qp = 26, pic_init_qs = 26, cqp_offset = 0;
  int deblocking_control_present = 1, constrained_intra = 0, redundant_pic_cnt_present = 0;
  std::vector<bool> tail;  // the High fields when present, and the stop bit
};

struct Mmco {
  int op, a, b;  // a: difference_of_pic_nums_minus1, long_term_pic_num or max_long_term_frame_idx_plus1
};               // (by op); b: long_term_frame_idx for op 3, and for op 6 in a

struct Mod {
  int idc, value;
};

struct Slice {
  int first_mb = 0, slice_type = 0, pps_id = 0, frame_num = 0, idr_pic_id = 0;
  int poc_lsb = 0, delta_poc_bottom = 0, delta_poc[2] = {0, 0};
  int redundant_pic_cnt = 0;
  int direct_spatial = 0;
  int override = 0, num_ref_idx[2] = {0, 0};
  int mod_flag[2] = {0, 0};
  std::vector<Mod> mods[2];
  std::vector<bool> weights;  // pred_weight_table bits, copied
  int no_output_of_prior_pics = 0, long_term_reference = 0, adaptive = 0;
  std::vector<Mmco> mmco;
  int cabac_init_idc = 0, qp_delta = 0, sp_for_switch = 0, qs_delta = 0;
  int dbf_idc = 0, dbf_a = 0, dbf_b = 0;
  std::vector<bool> data;  // slice data to the end of the RBSP (CABAC: from the aligned start)
};

struct Unit {
  int ref_idc = 0, type = 0;
  std::vector<uint8_t> rbsp;  // other units: copied as they are
  bool slice = false;
  Slice sh;
};

struct Stream {
  Sps sps;
  Pps pps;
  std::vector<std::vector<Unit>> aus;  // access units; parameter sets stay in the units where they were
};

// Parses libx264 output (one SPS and PPS, id 0). False on anything it does not understand.
bool parse(const std::string& annexb, Stream* s);
// The stream as Annex B (for ffmpeg), as an avcC record with the current parameter sets, and as MP4-style
// samples (4-byte lengths) per access unit, the parameter sets left out.
std::string annexb(const Stream& s);
std::vector<uint8_t> avcc(const Stream& s);
std::vector<std::vector<uint8_t>> samples(const Stream& s);

// Explicit prediction weights of one reference picture, and the pred_weight_table bits of a slice.
struct Weight {
  int luma = 0, lw = 0, lo = 0, chroma = 0, cw[2] = {0, 0}, co[2] = {0, 0};  // luma, chroma: the flags
};
std::vector<bool> weight_table(int luma_log2, int chroma_log2, const std::vector<Weight>& l0,
                               const std::vector<Weight>& l1);
// The header bits of a slice as written (with the alignment ones of CABAC), without its data.
std::vector<bool> header_bits(const Stream& s, const Unit& u);

// An IDR slice of I_PCM macroblocks (samples from a pattern), with Intra 16x16 DC macroblocks without residual
// in a checkerboard when mixed is set; its header fields come from like. The unit is written as it stands.
Unit pcm_idr(const Stream& s, const Slice& like, int ref_idc, bool mixed);

}  // namespace kvt::h264rw
