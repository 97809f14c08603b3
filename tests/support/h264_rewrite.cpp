/*
 * Takes an H.264 byte stream apart into editable parameter sets and slice headers and writes it
 * back. parse() splits the stream into units, strips the escape bytes and decodes headers with
 * Reader; annexb(), avcc() and samples() rebuild the units with Writer and escape them again.
 * Slice data stays an undecoded run of bits, so a header may change its length in front of it.
 * Slice headers can only be read or written with the SPS and PPS at hand, so both must precede the
 * first slice, and editing them changes how the slices are written. A Stream keeps one SPS and one
 * PPS, the last ones parsed.
 */
#include "support/h264_rewrite.h"

namespace kvt::h264rw {

namespace {

// Reads bits from the most significant end of each byte. Past the last byte it delivers zeros
// while pos keeps growing, so running out of data raises no error. It holds a reference, so the
// vector must outlive it.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  size_t end;  // bit position of the stop bit
  explicit Reader(const std::vector<uint8_t>& v) : b(v) {
    end = 0;
    for (size_t i = v.size(); i > 0; i--)
      if (v[i - 1]) {
        end = (i - 1) * 8 + 7 - (size_t)__builtin_ctz(v[i - 1]);
        break;
      }
  }
  int bit() {
    int v = pos / 8 < b.size() ? (b[pos / 8] >> (7 - pos % 8)) & 1 : 0;
    pos++;
    return v;
  }
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 1 | (uint32_t)bit();
    return v;
  }
  // Unsigned Exp-Golomb: z leading zeros, a one that the loop itself consumes, then z more bits.
  // For 00101, z is 2 and the last two bits give 1, so the result is 3 + 1 = 4. The limit of 32
  // ends the count when only zeros are left.
  uint32_t ue() {
    int z = 0;
    while (!bit() && z < 32) z++;
    return (uint32_t)((1ull << z) - 1 + u(z));
  }
  // Maps odd codes to positive and even codes to negative values: 3 gives 2, 4 gives -2, 0 stays
  // 0.
  int se() {
    uint32_t k = ue();
    return (k & 1) ? (int)((k + 1) / 2) : -(int)(k / 2);
  }
  // Takes everything up to the end of the last byte, including the stop bit and its zero padding.
  // Writers that append such a tail therefore must not call trailing() as well.
  std::vector<bool> rest() {
    std::vector<bool> v;
    while (pos / 8 < b.size()) v.push_back(bit());
    return v;
  }
};

struct Writer {
  std::vector<bool> bits;
  void u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) bits.push_back((v >> i) & 1);
  }
  // Inverse of Reader::ue(). For 4, x is 5 (binary 101) and n is 2, so two zeros and then 101 are
  // written.
  void ue(uint32_t v) {
    uint64_t x = (uint64_t)v + 1;
    int n = 0;
    while ((x >> n) > 1) n++;
    u(0, n);
    u((uint32_t)x, n + 1);
  }
  void se(int v) { ue(v > 0 ? (uint32_t)(2 * v - 1) : (uint32_t)(-2 * v)); }
  void add(const std::vector<bool>& v) { bits.insert(bits.end(), v.begin(), v.end()); }
  // Adds the stop bit and zeros up to the byte boundary, for bodies built from scratch that have
  // no copied tail.
  void trailing() {
    bits.push_back(1);
    while (bits.size() % 8) bits.push_back(0);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> o((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++)
      if (bits[i]) o[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    return o;
  }
};

// Drops the 3 that follows two zero bytes: 00 00 03 01 becomes 00 00 01. The zero count restarts
// there, so the next escape needs two new zeros.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> o;
  int z = 0;
  for (size_t i = 0; i < n; i++) {
    if (z >= 2 && p[i] == 3) {
      z = 0;
      continue;
    }
    z = p[i] ? 0 : z + 1;
    o.push_back(p[i]);
  }
  return o;
}

// Puts the unit's header byte in front (ref_idc 3 and type 7 give 0x67) and inserts a 3 wherever
// two zeros would be followed by a byte of 3 or less. Otherwise the payload could imitate a start
// code: 00 00 01 becomes 00 00 03 01.
std::vector<uint8_t> escape(int ref_idc, int type, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> o = {(uint8_t)(ref_idc << 5 | type)};
  int z = 0;
  for (uint8_t c : rbsp) {
    if (z >= 2 && c <= 3) {
      o.push_back(3);
      z = 0;
    }
    o.push_back(c);
    z = c ? 0 : z + 1;
  }
  return o;
}

// Decodes the fields up to the cropping values and keeps the remainder as bits in tail. On false,
// s has already been partly overwritten.
bool parse_sps(const std::vector<uint8_t>& rbsp, Sps* s) {
  Reader r(rbsp);
  s->profile_idc = (int)r.u(8);
  s->constraints = (int)r.u(8);
  s->level_idc = (int)r.u(8);
  s->id = (int)r.ue();
  // High profiles insert chroma format and scaling fields at this point, which would shift
  // everything read after it.
  if (s->profile_idc >= 100) return false;  // Baseline and Main only
  s->log2_max_frame_num = (int)r.ue() + 4;
  s->poc_type = (int)r.ue();
  if (s->poc_type == 0) {
    s->log2_max_poc_lsb = (int)r.ue() + 4;
  } else if (s->poc_type == 1) {
    s->delta_pic_order_always_zero = r.bit();
    s->offset_for_non_ref_pic = r.se();
    s->offset_for_top_to_bottom = r.se();
    uint32_t n = r.ue();
    s->offset_for_ref_frame.clear();
    for (uint32_t i = 0; i < n; i++) s->offset_for_ref_frame.push_back(r.se());
  }
  s->max_num_ref_frames = (int)r.ue();
  s->gaps_allowed = r.bit();
  s->width_mbs = (int)r.ue() + 1;
  s->height_mbs = (int)r.ue() + 1;
  // A stream that allows field coding has a further flag here and counts its height differently,
  // so it is refused.
  if (!r.bit()) return false;  // frames only
  s->direct_8x8_inference = r.bit();
  s->crop = r.bit();
  if (s->crop) {
    s->crop_l = (int)r.ue();
    s->crop_r = (int)r.ue();
    s->crop_t = (int)r.ue();
    s->crop_b = (int)r.ue();
  }
  s->tail = r.rest();
  return true;
}

// Mirrors parse_sps() field by field; a change to one needs the same change in the other. The
// offsets added while parsing (4 for the log2 values, 1 for the sizes) are taken off again.
std::vector<uint8_t> write_sps(const Sps& s) {
  Writer w;
  w.u((uint32_t)s.profile_idc, 8);
  w.u((uint32_t)s.constraints, 8);
  w.u((uint32_t)s.level_idc, 8);
  w.ue((uint32_t)s.id);
  w.ue((uint32_t)s.log2_max_frame_num - 4);
  w.ue((uint32_t)s.poc_type);
  if (s.poc_type == 0) {
    w.ue((uint32_t)s.log2_max_poc_lsb - 4);
  } else if (s.poc_type == 1) {
    w.u((uint32_t)s.delta_pic_order_always_zero, 1);
    w.se(s.offset_for_non_ref_pic);
    w.se(s.offset_for_top_to_bottom);
    w.ue((uint32_t)s.offset_for_ref_frame.size());
    for (int v : s.offset_for_ref_frame) w.se(v);
  }
  w.ue((uint32_t)s.max_num_ref_frames);
  w.u((uint32_t)s.gaps_allowed, 1);
  w.ue((uint32_t)s.width_mbs - 1);
  w.ue((uint32_t)s.height_mbs - 1);
  // The frames-only flag is not stored, since parse_sps() accepts no other value than 1.
  w.u(1, 1);
  w.u((uint32_t)s.direct_8x8_inference, 1);
  w.u((uint32_t)s.crop, 1);
  if (s.crop) {
    w.ue((uint32_t)s.crop_l);
    w.ue((uint32_t)s.crop_r);
    w.ue((uint32_t)s.crop_t);
    w.ue((uint32_t)s.crop_b);
  }
  w.add(s.tail);
  return w.bytes();
}

bool parse_pps(const std::vector<uint8_t>& rbsp, Pps* p) {
  Reader r(rbsp);
  p->id = (int)r.ue();
  p->sps_id = (int)r.ue();
  p->cabac = r.bit();
  p->bottom_field_pic_order_present = r.bit();
  // More than one slice group would put a group map here, which is not parsed.
  if (r.ue() != 0) return false;
  p->num_slice_groups = 1;
  p->num_ref_idx_default[0] = (int)r.ue() + 1;
  p->num_ref_idx_default[1] = (int)r.ue() + 1;
  p->weighted_pred = r.bit();
  p->weighted_bipred_idc = (int)r.u(2);
  p->pic_init_qp = 26 + r.se();
  p->pic_init_qs = 26 + r.se();
  p->cqp_offset = r.se();
  p->deblocking_control_present = r.bit();
  p->constrained_intra = r.bit();
  p->redundant_pic_cnt_present = r.bit();
  p->tail = r.rest();
  return true;
}

std::vector<uint8_t> write_pps(const Pps& p, int mbs) {
  Writer w;
  w.ue((uint32_t)p.id);
  w.ue((uint32_t)p.sps_id);
  w.u((uint32_t)p.cabac, 1);
  w.u((uint32_t)p.bottom_field_pic_order_present, 1);
  w.ue((uint32_t)p.num_slice_groups - 1);
  // Reached when a caller raises num_slice_groups after parsing. Each run length is coded as 0,
  // meaning one macroblock, so two groups alternate 0, 1, 0, 1 in scan order.
  if (p.num_slice_groups > 1) {
    w.ue(0);  // interleaved runs
    for (int g = 0; g < p.num_slice_groups; g++) w.ue(0);
    (void)mbs;
  }
  w.ue((uint32_t)p.num_ref_idx_default[0] - 1);
  w.ue((uint32_t)p.num_ref_idx_default[1] - 1);
  w.u((uint32_t)p.weighted_pred, 1);
  w.u((uint32_t)p.weighted_bipred_idc, 2);
  w.se(p.pic_init_qp - 26);
  w.se(p.pic_init_qs - 26);
  w.se(p.cqp_offset);
  w.u((uint32_t)p.deblocking_control_present, 1);
  w.u((uint32_t)p.constrained_intra, 1);
  w.u((uint32_t)p.redundant_pic_cnt_present, 1);
  w.add(p.tail);
  return w.bytes();
}

int kind(int slice_type) { return slice_type % 5; }  // 0 P, 1 B, 2 I, 3 SP, 4 SI

// Needs s.sps and s.pps filled in, as they decide which fields exist and how wide they are. The
// lists in h are appended to, so h must be fresh.
bool parse_slice(const Stream& s, const Unit& u, Slice* h) {
  Reader r(u.rbsp);
  const Sps& sp = s.sps;
  const Pps& pp = s.pps;
  h->first_mb = (int)r.ue();
  h->slice_type = (int)r.ue();
  h->pps_id = (int)r.ue();
  h->frame_num = (int)r.u(sp.log2_max_frame_num);
  if (u.type == 5) h->idr_pic_id = (int)r.ue();
  if (sp.poc_type == 0) {
    h->poc_lsb = (int)r.u(sp.log2_max_poc_lsb);
    if (pp.bottom_field_pic_order_present) h->delta_poc_bottom = r.se();
  } else if (sp.poc_type == 1 && !sp.delta_pic_order_always_zero) {
    h->delta_poc[0] = r.se();
    if (pp.bottom_field_pic_order_present) h->delta_poc[1] = r.se();
  }
  if (pp.redundant_pic_cnt_present) h->redundant_pic_cnt = (int)r.ue();
  int k = kind(h->slice_type);
  if (k == 1) h->direct_spatial = r.bit();
  h->num_ref_idx[0] = k == 2 ? 0 : pp.num_ref_idx_default[0];
  h->num_ref_idx[1] = k == 1 ? pp.num_ref_idx_default[1] : 0;
  if (k == 0 || k == 1 || k == 3) {
    // Without the override the defaults from the PPS, set above, stay in force.
    h->override = r.bit();
    if (h->override) {
      h->num_ref_idx[0] = (int)r.ue() + 1;
      if (k == 1) h->num_ref_idx[1] = (int)r.ue() + 1;
    }
  }
  for (int l = 0; l < (k == 2 ? 0 : k == 1 ? 2 : 1); l++) {
    h->mod_flag[l] = r.bit();
    if (h->mod_flag[l])
      for (;;) {
        int idc = (int)r.ue();
        if (idc == 3) break;
        if (idc > 5) return false;
        h->mods[l].push_back({idc, (int)r.ue()});
      }
  }
  if ((pp.weighted_pred && k == 0) || (pp.weighted_bipred_idc == 1 && k == 1)) {
    // Copied as bits: the table's size follows from the counts already read.
    size_t start = r.pos;
    uint32_t ll = r.ue(), cl = r.ue();
    (void)ll;
    (void)cl;
    // These reads only move r.pos to the end of the table. A set luma flag is followed by a weight
    // and an offset, a set chroma flag by such a pair for each of the two chroma planes.
    for (int l = 0; l < (k == 1 ? 2 : 1); l++)
      for (int i = 0; i < h->num_ref_idx[l]; i++) {
        if (r.bit()) r.se(), r.se();
        if (r.bit()) r.se(), r.se(), r.se(), r.se();
      }
    for (size_t i = start; i < r.pos; i++) h->weights.push_back((u.rbsp[i / 8] >> (7 - i % 8)) & 1);
  }
  if (u.ref_idc) {
    if (u.type == 5) {
      h->no_output_of_prior_pics = r.bit();
      h->long_term_reference = r.bit();
    } else {
      h->adaptive = r.bit();
      if (h->adaptive)
        for (;;) {
          int op = (int)r.ue();
          if (op == 0) break;
          // Operation 3 carries two operands, 1, 2, 4 and 6 carry one, and 5 carries none.
          // slice_bits() has to write the same pattern.
          Mmco m{op, 0, 0};
          if (op == 1 || op == 3) m.a = (int)r.ue();
          if (op == 2) m.a = (int)r.ue();
          if (op == 3) m.b = (int)r.ue();
          if (op == 6) m.a = (int)r.ue();
          if (op == 4) m.a = (int)r.ue();
          h->mmco.push_back(m);
        }
    }
  }
  if (pp.cabac && k != 2 && k != 4) h->cabac_init_idc = (int)r.ue();
  h->qp_delta = r.se();
  if (k == 3 || k == 4) {
    if (k == 3) h->sp_for_switch = r.bit();
    h->qs_delta = r.se();
  }
  if (pp.deblocking_control_present) {
    h->dbf_idc = (int)r.ue();
    if (h->dbf_idc != 1) {
      h->dbf_a = r.se();
      h->dbf_b = r.se();
    }
  }
  if (pp.cabac)
    while (r.pos % 8) r.bit();
  // With CABAC the alignment bits were skipped just before, so data starts on a byte boundary;
  // with CAVLC it starts right after the header, at any bit.
  h->data = r.rest();
  return true;
}

// Writes the fields in the order parse_slice() reads them. The result is left as a bit list
// without byte padding, so that pcm_idr() can append macroblocks at the exact bit where the header
// ends.
Writer slice_bits(const Stream& s, const Unit& u) {
  const Slice& h = u.sh;
  const Sps& sp = s.sps;
  const Pps& pp = s.pps;
  Writer w;
  w.ue((uint32_t)h.first_mb);
  w.ue((uint32_t)h.slice_type);
  w.ue((uint32_t)h.pps_id);
  w.u((uint32_t)h.frame_num, sp.log2_max_frame_num);
  if (u.type == 5) w.ue((uint32_t)h.idr_pic_id);
  if (sp.poc_type == 0) {
    w.u((uint32_t)h.poc_lsb, sp.log2_max_poc_lsb);
    if (pp.bottom_field_pic_order_present) w.se(h.delta_poc_bottom);
  } else if (sp.poc_type == 1 && !sp.delta_pic_order_always_zero) {
    w.se(h.delta_poc[0]);
    if (pp.bottom_field_pic_order_present) w.se(h.delta_poc[1]);
  }
  if (pp.redundant_pic_cnt_present) w.ue((uint32_t)h.redundant_pic_cnt);
  int k = kind(h.slice_type);
  if (k == 1) w.u((uint32_t)h.direct_spatial, 1);
  if (k == 0 || k == 1 || k == 3) {
    // An edited num_ref_idx reaches the stream only when override is set too; otherwise a decoder
    // uses the PPS defaults.
    w.u((uint32_t)h.override, 1);
    if (h.override) {
      w.ue((uint32_t)h.num_ref_idx[0] - 1);
      if (k == 1) w.ue((uint32_t)h.num_ref_idx[1] - 1);
    }
  }
  for (int l = 0; l < (k == 2 ? 0 : k == 1 ? 2 : 1); l++) {
    w.u((uint32_t)h.mod_flag[l], 1);
    if (h.mod_flag[l]) {
      for (const Mod& m : h.mods[l]) {
        w.ue((uint32_t)m.idc);
        w.ue((uint32_t)m.value);
      }
      // The closing 3 is not kept in mods, so it is added here.
      w.ue(3);
    }
  }
  // Copied as it is, so a changed reference count needs a matching table from weight_table().
  // Empty when the slice has none.
  w.add(h.weights);
  if (u.ref_idc) {
    if (u.type == 5) {
      w.u((uint32_t)h.no_output_of_prior_pics, 1);
      w.u((uint32_t)h.long_term_reference, 1);
    } else {
      w.u((uint32_t)h.adaptive, 1);
      if (h.adaptive) {
        for (const Mmco& m : h.mmco) {
          w.ue((uint32_t)m.op);
          if (m.op == 1 || m.op == 2 || m.op == 3 || m.op == 4 || m.op == 6) w.ue((uint32_t)m.a);
          if (m.op == 3) w.ue((uint32_t)m.b);
        }
        w.ue(0);
      }
    }
  }
  if (pp.cabac && k != 2 && k != 4) w.ue((uint32_t)h.cabac_init_idc);
  w.se(h.qp_delta);
  if (k == 3 || k == 4) {
    if (k == 3) w.u((uint32_t)h.sp_for_switch, 1);
    w.se(h.qs_delta);
  }
  if (pp.deblocking_control_present) {
    w.ue((uint32_t)h.dbf_idc);
    if (h.dbf_idc != 1) {
      w.se(h.dbf_a);
      w.se(h.dbf_b);
    }
  }
  if (pp.num_slice_groups > 1) {
    // slice_group_change_cycle is only present for map types 3 to 5.
  }
  // CABAC data must begin on a byte boundary, and the padding is made of ones. It is rebuilt here
  // because an edited header may end at a different bit.
  if (pp.cabac)
    while (w.bits.size() % 8) w.bits.push_back(1);
  w.add(h.data);
  return w;
}

std::vector<uint8_t> write_slice(const Stream& s, const Unit& u) { return slice_bits(s, u).bytes(); }

// Slices and parameter sets are regenerated from their structs, so edits to rbsp have no effect on
// them. Other units pass through unchanged.
std::vector<uint8_t> unit_rbsp(const Stream& s, const Unit& u) {
  if (u.slice) return write_slice(s, u);
  if (u.type == 7) return write_sps(s.sps);
  if (u.type == 8) return write_pps(s.pps, s.sps.width_mbs * s.sps.height_mbs);
  return u.rbsp;
}

}  // namespace

// Returns true only when both an SPS and a PPS were found, so empty input gives false. Earlier
// access units in s are discarded first.
bool parse(const std::string& data, Stream* s) {
  s->aus.clear();
  const uint8_t* p = (const uint8_t*)data.data();
  size_t n = data.size();
  std::vector<std::pair<size_t, size_t>> nals;
  size_t i = 0, start = std::string::npos;
  while (i + 3 <= n) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if (start != std::string::npos) {
        // Zeros before a start code belong to the framing. In 00 00 01 67 AA 00 00 00 01 the
        // second code is found at 6, and e moves back to 5, leaving 67 AA.
        size_t e = i;
        while (e > start && p[e - 1] == 0) e--;
        nals.push_back({start, e});
      }
      i += 3;
      start = i;
    } else {
      i++;
    }
  }
  if (start != std::string::npos) nals.push_back({start, n});
  bool have_sps = false, have_pps = false;
  bool au_has_slice = false;
  for (auto [a, b] : nals) {
    if (b <= a) continue;
    Unit u;
    u.ref_idc = (p[a] >> 5) & 3;
    u.type = p[a] & 31;
    u.rbsp = unescape(p + a + 1, b - a - 1);
    bool starts = false;
    if (u.type == 7) {
      if (!parse_sps(u.rbsp, &s->sps)) return false;
      have_sps = true;
      starts = au_has_slice;
    } else if (u.type == 8) {
      if (!parse_pps(u.rbsp, &s->pps)) return false;
      have_pps = true;
      starts = au_has_slice;
    } else if (u.type == 1 || u.type == 5) {
      if (!have_sps || !have_pps) return false;
      u.slice = true;
      if (!parse_slice(*s, u, &u.sh)) return false;
      starts = au_has_slice && u.sh.first_mb == 0;
    } else {
      starts = au_has_slice;
    }
    // A new access unit begins once the current one holds a slice and either a non-slice unit or a
    // slice with first_mb 0 arrives. Parameter sets thus join the picture after them: SPS, PPS,
    // IDR, P becomes {SPS, PPS, IDR} and {P}.
    if (s->aus.empty() || starts) {
      s->aus.push_back({});
      au_has_slice = false;
    }
    au_has_slice |= u.slice;
    s->aus.back().push_back(u);
  }
  return have_sps && have_pps;
}

std::string annexb(const Stream& s) {
  std::string out;
  for (const auto& au : s.aus)
    for (const Unit& u : au) {
      std::vector<uint8_t> nal = escape(u.ref_idc, u.type, unit_rbsp(s, u));
      // The length is given explicitly because the text begins with NUL bytes and would otherwise
      // count as empty.
      out.append("\0\0\0\1", 4);
      out.append((const char*)nal.data(), nal.size());
    }
  return out;
}

// Builds the decoder configuration record of MP4 files, with the parameter sets that samples()
// leaves out.
std::vector<uint8_t> avcc(const Stream& s) {
  std::vector<uint8_t> sps = escape(3, 7, write_sps(s.sps));
  std::vector<uint8_t> pps = escape(3, 8, write_pps(s.pps, s.sps.width_mbs * s.sps.height_mbs));
  // The low two bits of 0xff hold the length size minus one, so 4 bytes, as samples() writes them.
  // The low five bits of 0xe1 count one SPS.
  std::vector<uint8_t> o = {1, (uint8_t)s.sps.profile_idc, (uint8_t)s.sps.constraints, (uint8_t)s.sps.level_idc, 0xff, 0xe1};
  o.push_back((uint8_t)(sps.size() >> 8));
  o.push_back((uint8_t)sps.size());
  o.insert(o.end(), sps.begin(), sps.end());
  o.push_back(1);
  o.push_back((uint8_t)(pps.size() >> 8));
  o.push_back((uint8_t)pps.size());
  o.insert(o.end(), pps.begin(), pps.end());
  return o;
}

// Gives one sample per access unit, each unit prefixed with its length as four big-endian bytes:
// 300 becomes 00 00 01 2C. An access unit of parameter sets alone yields no sample, so the indices
// can differ from those of s.aus.
std::vector<std::vector<uint8_t>> samples(const Stream& s) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& au : s.aus) {
    std::vector<uint8_t> smp;
    for (const Unit& u : au) {
      if (u.type == 7 || u.type == 8) continue;
      std::vector<uint8_t> nal = escape(u.ref_idc, u.type, unit_rbsp(s, u));
      uint32_t n = (uint32_t)nal.size();
      for (int k = 3; k >= 0; k--) smp.push_back((uint8_t)(n >> (8 * k)));
      smp.insert(smp.end(), nal.begin(), nal.end());
    }
    if (!smp.empty()) out.push_back(smp);
  }
  return out;
}

// Builds bits for Slice::weights. The table carries no entry counts, so l0 and l1 must have as
// many entries as the slice has active references; l1 is empty for a P slice.
std::vector<bool> weight_table(int luma_log2, int chroma_log2, const std::vector<Weight>& l0,
                               const std::vector<Weight>& l1) {
  Writer w;
  w.ue((uint32_t)luma_log2);
  w.ue((uint32_t)chroma_log2);
  for (const std::vector<Weight>* l : {&l0, &l1})
    for (const Weight& x : *l) {
      w.u((uint32_t)x.luma, 1);
      if (x.luma) {
        w.se(x.lw);
        w.se(x.lo);
      }
      w.u((uint32_t)x.chroma, 1);
      if (x.chroma)
        for (int c = 0; c < 2; c++) {
          w.se(x.cw[c]);
          w.se(x.co[c]);
        }
    }
  return w.bits;
}

// Works on a copy without slice data, so the size of the result is the header's length in bits.
// With CABAC this includes the alignment ones.
std::vector<bool> header_bits(const Stream& s, const Unit& u) {
  Unit h = u;
  h.sh.data.clear();
  return slice_bits(s, h).bits;
}

Unit pcm_idr(const Stream& s, const Slice& like, int ref_idc, bool mixed) {
  Unit u;
  u.ref_idc = ref_idc;
  u.type = 5;
  u.slice = true;
  u.sh = like;
  u.sh.first_mb = 0;
  u.sh.slice_type = 7;
  u.sh.qp_delta = 0;
  u.sh.data.clear();
  Writer w = slice_bits(s, u);
  int mw = s.sps.width_mbs, mh = s.sps.height_mbs;
  for (int a = 0; a < mw * mh; a++) {
    int x = a % mw, y = a / mw;
    if (mixed && (x + y) % 2) {
      // Intra 16x16 with DC prediction and no coded coefficients, chroma DC prediction, mb_qp_delta 0, and
      // the DC block's coeff_token for nC of 8 or more (every neighbour is I_PCM, counting 16): none.
      w.ue(3);
      w.ue(0);
      w.se(0);
      w.u(3, 6);
      continue;
    }
    w.ue(25);
    while (w.bits.size() % 8) w.bits.push_back(false);
    for (int k = 0; k < 384; k++) {
      int v;
      if (k < 256) {
        // A luma slope that runs on across macroblock borders: x 1, y 0, k 17 gives 17 * 3 + 1 * 2
        // = 53.
        v = (x * 16 + (k % 16)) * 3 + (y * 16 + k / 16) * 2;
      } else {
        // Indices 256 to 319 are the first chroma plane, 320 to 383 the second, which is raised by
        // 40: x 1, y 0, k 320 gives 64 + 0 + 40 + 5 = 109.
        v = 64 + (k % 8) * 9 + (k >= 320 ? 40 : 0) + x * 5 - y * 3;
      }
      // The mask wraps values outside 0 to 255, so the slopes jump back on larger pictures.
      w.u((uint32_t)(v & 255), 8);
    }
  }
  w.trailing();
  // Written as it stands: the body's alignment belongs to this header.
  u.slice = false;
  // Later edits to u.sh no longer reach the output, and a changed SPS or PPS calls for a new unit.
  u.rbsp = w.bytes();
  return u;
}

}  // namespace kvt::h264rw
