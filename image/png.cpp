// Inflate, the RGB24 scaler and the PNG decoder.
#include "image/png.h"

#include <array>

#include "base/zone.h"
#include "image/img.h"
#include "image/simd.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------------------------
// Inflate

namespace {

struct Huff {
  uint16_t count[16];  // codes of each length
  uint16_t sym[320];   // symbols ordered by code
  uint16_t fast[1 << 11];  // symbol * 16 + length for codes of at most `bits` bits, 0 = longer code
  int bits;
};

struct Bits {
  const uint8_t* in;
  uint64_t len;
  uint64_t pos;  // may pass len: bytes past the end read as zeros
  uint64_t acc;
  int cnt;
  // A PNG's IDAT chunks read where they lie: in is the whole file, [pos, len) the current chunk's data, and at its
  // end the reader steps to the next IDAT chunk until IEND.
  uint64_t file_len;  // 0 for one contiguous stream
  int more;           // chunks may follow
};

// Where decoding stands between calls that each fill the output up to a capacity: the output before op is the
// window matches copy from, so a caller that slides it keeps the last 32 KiB.
struct Inflate {
  Bits b;
  int block;        // 0 between blocks, 1 in a stored block, 2 in a coded block
  int final;        // the current block is the last
  uint32_t stored;  // bytes of the stored block still to copy
  uint32_t mlen;    // the rest of a match that the capacity cut
  uint32_t mdist;
};

Huff s_lit, s_dist;
// Direct lookup widths: most literal/length codes and nearly every distance code resolve in one load.
constexpr int kLitBits = 11, kDistBits = 10;

constexpr uint8_t k_cl_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word refill below reads bytes least significant first");

inline uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Steps from the end of the current IDAT chunk's data to the next IDAT chunk's, passing other chunks; at IEND or
// the end of the file nothing more follows.
void next_chunk(Bits& b) {
  uint64_t o = b.len + 4;  // past the CRC
  while (o <= b.file_len && b.file_len - o >= 8) {
    uint32_t n = be32(b.in + o);
    const uint8_t* t = b.in + o + 4;
    if (n > b.file_len - o - 8 || !memcmp(t, "IEND", 4)) break;
    if (!memcmp(t, "IDAT", 4)) {
      b.pos = o + 8;
      b.len = b.pos + n;
      return;
    }
    o += 12 + (uint64_t)n;
  }
  b.more = 0;
}

// Byte by byte near the end of the data or of a chunk; kept out of line so that the word refill stays small.
__attribute__((noinline)) void refill_slow(Bits& b) {
  while (b.cnt <= 56) {
    while (b.more && b.pos == b.len) next_chunk(b);
    uint64_t c = b.pos < b.len ? b.in[b.pos] : 0;
    b.acc |= c << b.cnt;
    b.pos++;
    b.cnt += 8;
  }
}

inline void refill(Bits& b) {
  if (b.pos + 8 <= b.len) {
    uint64_t v;
    memcpy(&v, b.in + b.pos, 8);
    b.acc |= v << b.cnt;
    b.pos += (63 - b.cnt) >> 3;
    b.cnt |= 56;
    return;
  }
  refill_slow(b);
}

inline uint32_t getbits(Bits& b, int n) {
  if (n == 0) return 0;
  if (b.cnt < n) refill(b);
  uint32_t v = (uint32_t)(b.acc & ((1ull << n) - 1));
  b.acc >>= n;
  b.cnt -= n;
  return v;
}

// Builds the canonical code of n lengths. 0 when the lengths over-subscribe the code space.
int huff_build(Huff& h, const uint8_t* lens, int n, int bits) {
  memset(h.count, 0, sizeof h.count);
  for (int i = 0; i < n; i++) h.count[lens[i]]++;
  h.count[0] = 0;
  int left = 1;
  for (int l = 1; l < 16; l++) {
    left = (left << 1) - h.count[l];
    if (left < 0) return 0;
  }
  uint16_t offs[16];
  offs[1] = 0;
  for (int l = 1; l < 15; l++) offs[l + 1] = offs[l] + h.count[l];
  for (int i = 0; i < n; i++)
    if (lens[i]) h.sym[offs[lens[i]]++] = (uint16_t)i;
  h.bits = bits;
  memset(h.fast, 0, sizeof(uint16_t) << bits);
  // Canonical codes in symbol order, each reversed into stream bit order for the fast table.
  uint32_t code = 0;
  int k = 0;
  for (int l = 1; l <= bits; l++) {
    for (int j = 0; j < h.count[l]; j++, k++) {
      uint32_t rev = 0;
      for (int i = 0; i < l; i++) rev |= ((code >> i) & 1) << (l - 1 - i);
      for (uint32_t idx = rev; idx < (1u << bits); idx += 1u << l) h.fast[idx] = (uint16_t)(h.sym[k] * 16 + l);
      code++;
    }
    code <<= 1;
  }
  return 1;
}

// The next symbol, or -1 when the bits match no code.
inline int decode_sym(Bits& b, const Huff& h) {
  if (b.cnt < 15) refill(b);
  uint32_t e = h.fast[b.acc & ((1u << h.bits) - 1)];
  if (e) {
    b.acc >>= (e & 15);
    b.cnt -= (int)(e & 15);
    return (int)(e >> 4);
  }
  int code = 0, first = 0, index = 0;
  uint64_t acc = b.acc;
  for (int l = 1; l < 16; l++) {
    code |= (int)(acc & 1);
    acc >>= 1;
    int c = h.count[l];
    if (code - c < first) {
      b.acc >>= l;
      b.cnt -= l;
      return h.sym[index + (code - first)];
    }
    index += c;
    first += c;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

void build_fixed() {
  uint8_t lens[288];
  for (int i = 0; i < 144; i++) lens[i] = 8;
  for (int i = 144; i < 256; i++) lens[i] = 9;
  for (int i = 256; i < 280; i++) lens[i] = 7;
  for (int i = 280; i < 288; i++) lens[i] = 8;
  huff_build(s_lit, lens, 288, kLitBits);
  for (int i = 0; i < 30; i++) lens[i] = 5;
  huff_build(s_dist, lens, 30, kDistBits);
}

int read_dynamic(Bits& b) {
  int hlit = (int)getbits(b, 5), hdist = (int)getbits(b, 5), hclen = (int)getbits(b, 4);
  if (hlit >= 30 || hdist >= 30) return 0;
  uint8_t cl[19] = {};
  for (int i = 0; i < hclen + 4; i++) cl[k_cl_order[i]] = (uint8_t)getbits(b, 3);
  if (!huff_build(s_lit, cl, 19, 7)) return 0;
  int total = hlit + 257 + hdist + 1;
  uint8_t lens[320];
  int n = 0;
  while (n < total) {
    int s = decode_sym(b, s_lit);
    if (s < 0) return 0;
    if (s < 16) {
      lens[n++] = (uint8_t)s;
      continue;
    }
    int rep;
    uint8_t v = 0;
    if (s == 16) {
      if (n == 0) return 0;
      v = lens[n - 1];
      rep = 3 + (int)getbits(b, 2);
    } else if (s == 17) {
      rep = 3 + (int)getbits(b, 3);
    } else {
      rep = 11 + (int)getbits(b, 7);
    }
    if (n + rep > total) return 0;
    while (rep--) lens[n++] = v;
  }
  if (!huff_build(s_lit, lens, hlit + 257, kLitBits)) return 0;
  if (!huff_build(s_dist, lens + hlit + 257, hdist + 1, kDistBits)) return 0;
  return 1;
}

// The bulk of a block, while the input holds a whole word to refill from and the output room for the longest
// match and a word written past it: bit state in locals (the output's byte stores could alias b), one refill per
// symbol, matches copied in 8-byte words. Returns at the first code the direct tables do not hold, the end of the
// block (1), a bad code or distance (0), or when near either end (-1); the caller goes on symbol by symbol.
int inflate_fast(Bits& b, uint8_t* out, uint64_t& op_ref, uint64_t cap) {
  const uint8_t* in = b.in;
  uint64_t acc = b.acc, pos = b.pos, op = op_ref;
  int cnt = b.cnt;
  uint64_t in_end = b.len;
  const uint64_t out_end = cap > 258 + 8 ? cap - 258 - 8 : 0;
  constexpr uint32_t lmask = (1u << kLitBits) - 1, dmask = (1u << kDistBits) - 1;
  int r = -1;
  while (pos + 8 <= in_end && op < out_end) {
    uint64_t v;
    memcpy(&v, in + pos, 8);
    acc |= v << cnt;
    pos += (63 - cnt) >> 3;
    cnt |= 56;
    // 56 bits: a literal/length code (15), its extra bits (5), a distance code (15) and its extra bits (13).
    uint32_t e = s_lit.fast[acc & lmask];
    if (!e) break;
    acc >>= (e & 15);
    cnt -= (int)(e & 15);
    uint32_t sym = e >> 4;
    if (sym < 256) {
      out[op++] = (uint8_t)sym;
      // A second and third literal from the same refill when their codes are short enough.
      e = s_lit.fast[acc & lmask];
      if (!e || (e >> 4) >= 256) continue;
      acc >>= (e & 15);
      cnt -= (int)(e & 15);
      out[op++] = (uint8_t)(e >> 4);
      e = s_lit.fast[acc & lmask];
      if (!e || (e >> 4) >= 256) continue;
      acc >>= (e & 15);
      cnt -= (int)(e & 15);
      out[op++] = (uint8_t)(e >> 4);
      continue;
    }
    if (sym == 256) {
      r = 1;
      break;
    }
    sym -= 257;
    if (sym >= 29) {
      r = 0;
      break;
    }
    int lx = png_len_extra[sym];
    uint32_t len = png_len_base[sym] + (uint32_t)(acc & ((1u << lx) - 1));
    acc >>= lx;
    cnt -= lx;
    uint32_t de = s_dist.fast[acc & dmask];
    if (!de || (de >> 4) >= 30) {
      // A long distance code, rare: the slow decoder after a full refill, which leaves room for the extra bits
      // (the refill may step to the next IDAT chunk).
      b.acc = acc;
      b.cnt = cnt;
      b.pos = pos;
      refill(b);
      int d = decode_sym(b, s_dist);
      acc = b.acc;
      cnt = b.cnt;
      pos = b.pos;
      in_end = b.len;
      if (d < 0 || d >= 30) {
        r = 0;
        break;
      }
      de = (uint32_t)d << 4;
    } else {
      acc >>= (de & 15);
      cnt -= (int)(de & 15);
    }
    uint32_t d = de >> 4;
    int dx = png_dist_extra[d];
    uint64_t dist = png_dist_base[d] + (acc & ((1u << dx) - 1));
    acc >>= dx;
    cnt -= dx;
    if (dist > op) {
      r = 0;
      break;
    }
    uint8_t* dst = out + op;
    const uint8_t* src = dst - dist;
    op += len;
    if (dist >= 8) {
      for (uint32_t k = 0; k < len; k += 8) memcpy(dst + k, src + k, 8);
    } else if (dist == 1) {
      uint64_t w = 0x0101010101010101ull * *src;
      for (uint32_t k = 0; k < len; k += 8) memcpy(dst + k, &w, 8);
    } else {
      uint8_t pat[8];
      for (uint32_t i = 0; i < 8; i++) pat[i] = i < dist ? src[i] : pat[i - dist];
      uint32_t step = 8 - 8 % (uint32_t)dist;
      for (uint32_t k = 0; k < len; k += step) memcpy(dst + k, pat, 8);
    }
  }
  b.acc = acc;
  b.cnt = cnt;
  b.pos = pos;
  op_ref = op;
  return r;
}

// Decodes one block's symbols. 1 at the end of the block, 2 when the output is full, 0 on a malformed stream.
int inflate_codes(Inflate& st, uint8_t* out, uint64_t& op, uint64_t cap) {
  Bits& b = st.b;
  for (; st.mlen > 0 && op < cap; st.mlen--, op++) out[op] = out[op - st.mdist];
  if (op == cap) return 2;
  for (;;) {
    int f = inflate_fast(b, out, op, cap);
    if (f >= 0) return f;
    // Literals straight from the fast table, two per refill when they are short.
    if (b.cnt < 30) refill(b);
    uint32_t e = s_lit.fast[b.acc & ((1u << kLitBits) - 1)];
    if (e && (e >> 4) < 256) {
      b.acc >>= (e & 15);
      b.cnt -= (int)(e & 15);
      out[op++] = (uint8_t)(e >> 4);
      if (op == cap) return 2;
      e = s_lit.fast[b.acc & ((1u << kLitBits) - 1)];
      if (e && (e >> 4) < 256) {
        b.acc >>= (e & 15);
        b.cnt -= (int)(e & 15);
        out[op++] = (uint8_t)(e >> 4);
        if (op == cap) return 2;
      }
      continue;
    }
    int s = decode_sym(b, s_lit);
    if (s < 256) {
      if (s < 0) return 0;
      out[op++] = (uint8_t)s;
      if (op == cap) return 2;
      continue;
    }
    if (s == 256) return 1;
    s -= 257;
    if (s >= 29) return 0;
    uint32_t len = png_len_base[s] + getbits(b, png_len_extra[s]);
    int d = decode_sym(b, s_dist);
    if (d < 0 || d >= 30) return 0;
    uint64_t dist = png_dist_base[d] + getbits(b, png_dist_extra[d]);
    if (dist > op) return 0;
    uint64_t room = cap - op;
    int full = 0;
    if (len >= room) {
      st.mlen = len - (uint32_t)room;
      st.mdist = (uint32_t)dist;
      len = (uint32_t)room;
      full = 1;
    }
    uint8_t* dst = out + op;
    const uint8_t* src = dst - dist;
    int spare = cap - op >= (uint64_t)len + 8;  // room to write whole 8-byte words past the match
    op += len;
    if (dist == 1) {
      memset(dst, *src, len);
    } else if (dist < 8 && spare) {
      // A short period: one 8-byte word of the pattern, stored at steps that keep its phase.
      uint8_t pat[8] = {};
      for (uint32_t i = 0; i < 8; i++) pat[i] = i < dist ? src[i] : pat[i - dist];
      uint32_t step = 8 - 8 % (uint32_t)dist;
      for (uint32_t k = 0; k < len; k += step) memcpy(dst + k, pat, 8);
    } else if (dist >= 8 && spare) {
      for (uint32_t k = 0; k < len; k += 8) memcpy(dst + k, src + k, 8);
    } else if (dist >= 8) {
      while (len >= 8) {
        memcpy(dst, src, 8);
        dst += 8;
        src += 8;
        len -= 8;
      }
      while (len--) *dst++ = *src++;
    } else {
      while (len--) *dst++ = *src++;
    }
    if (full) return 2;
  }
}

// The refill pads with zero bits past the end of the data; a stream that consumed any of them was cut inside a block.
inline bool ran_past_end(const Bits& b) { return b.pos * 8 - (uint64_t)b.cnt > b.len * 8; }

// A stored block's header: its length, through the bit buffer. -1 when the stream ends before it.
int stored_header(Bits& b, uint32_t& n) {
  b.acc >>= (b.cnt & 7);
  b.cnt -= b.cnt & 7;
  n = getbits(b, 16);
  getbits(b, 16);
  return ran_past_end(b) ? -1 : 0;
}

// The stored block's bytes, those already in the bit buffer first and then chunk by chunk (they can straddle IDAT
// chunks). 1 at the block's end, 2 when the output is full, -1 when the data ends first.
int stored_chunks(Bits& b, uint32_t& n, uint8_t* out, uint64_t& op, uint64_t cap) {
  for (; n > 0 && b.cnt >= 8 && op < cap; n--) out[op++] = (uint8_t)getbits(b, 8);
  // The buffer is empty now but may hold look-ahead bits of the byte at pos, which the copy below passes: they
  // must not reach the next block's header.
  if (n > 0 && op < cap) b.acc = 0;
  while (n > 0 && op < cap) {
    while (b.more && b.pos >= b.len) next_chunk(b);
    if (b.pos >= b.len) return -1;
    uint64_t m = b.len - b.pos < n ? b.len - b.pos : n, room = cap - op;
    if (m > room) m = room;
    memcpy(out + op, b.in + b.pos, m);
    op += m;
    b.pos += m;
    n -= (uint32_t)m;
  }
  return n > 0 ? 2 : 1;
}

// Decodes into out from op up to cap. 1 when the output is full, 2 at the end of the stream, -1 for a malformed or
// cut stream. Called again with more room (and the window before op kept), it goes on where it stopped.
int inflate_run(Inflate& st, uint8_t* out, uint64_t& op, uint64_t cap) {
  Bits& b = st.b;
  for (;;) {
    if (op >= cap) return 1;
    if (st.block == 0) {
      st.final = (int)getbits(b, 1);
      int type = (int)getbits(b, 2);
      if (ran_past_end(b)) return -1;
      if (type == 0) {
        if (b.file_len) {
          if (stored_header(b, st.stored) < 0) return -1;
        } else {
          // One contiguous stream: the block's bytes are copied from the input where they lie.
          b.acc >>= (b.cnt & 7);
          b.cnt -= b.cnt & 7;
          b.pos -= (uint64_t)(b.cnt >> 3);
          b.acc = 0;
          b.cnt = 0;
          if (b.pos + 4 > b.len) return -1;
          st.stored = (uint32_t)b.in[b.pos] | ((uint32_t)b.in[b.pos + 1] << 8);
          b.pos += 4;
          if (b.pos + st.stored > b.len) return -1;
        }
        st.block = 1;
      } else if (type == 1 || type == 2) {
        if (type == 1)
          build_fixed();
        else if (!read_dynamic(b))
          return -1;
        st.block = 2;
      } else {
        return -1;
      }
    }
    int r;
    if (st.block == 1 && b.file_len) {
      r = stored_chunks(b, st.stored, out, op, cap);
      if (r < 0) return -1;
    } else if (st.block == 1) {
      uint64_t room = cap - op, m = st.stored < room ? st.stored : room;
      memcpy(out + op, b.in + b.pos, m);
      op += m;
      b.pos += m;
      st.stored -= (uint32_t)m;
      r = st.stored ? 2 : 1;
    } else {
      r = inflate_codes(st, out, op, cap);
      if (r == 0 || ran_past_end(b)) return -1;
    }
    if (r == 2) return 1;
    st.block = 0;
    if (st.final) return 2;
  }
}

int64_t inflate_stream(Bits& b, uint8_t* out, uint64_t cap) {
  if (cap == 0) return 0;
  Inflate st{b, 0, 0, 0, 0, 0};
  uint64_t op = 0;
  return inflate_run(st, out, op, cap) < 0 ? -1 : (int64_t)op;
}

int64_t inflate_any(const uint8_t* in, uint64_t in_len, uint8_t* out, uint64_t cap, int zlib) {
  if (zlib) {
    if (in_len < 2 || (in[0] & 15) != 8 || ((in[0] << 8) | in[1]) % 31 != 0) return -1;
    in += 2;
    in_len -= 2;
  }
  Bits b{in, in_len, 0, 0, 0, 0, 0};
  return inflate_stream(b, out, cap);
}

// The zlib stream of a PNG's IDAT chunks, the first of whose data starts at offset first of the file.
int64_t inflate_idat(const uint8_t* file, uint64_t file_len, uint64_t first, uint32_t first_len, uint8_t* out,
                     uint64_t cap) {
  Bits b{file, first + first_len, first, 0, 0, file_len, 1};
  uint32_t c0 = getbits(b, 8), c1 = getbits(b, 8);
  if (ran_past_end(b) || (c0 & 15) != 8 || ((c0 << 8) | c1) % 31 != 0) return -1;
  return inflate_stream(b, out, cap);
}

}  // namespace

int64_t inflate_raw(const uint8_t* in, uint64_t in_len, uint8_t* out, uint64_t cap) {
  return inflate_any(in, in_len, out, cap, 0);
}

int64_t png_inflate(const uint8_t* in, uint64_t in_len, uint8_t* out, uint64_t cap) {
  return inflate_any(in, in_len, out, cap, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// RGB scaler

static uint16_t s_xs[RGB_SCALE_MAX_W + 1];

void rgb_scale(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || sw > 65535) return;
  const int32_t w = rgb_scale_width(dw);
  for (int32_t i = 0; i <= w; i++) s_xs[i] = (uint16_t)((int64_t)i * sw / w);
  uint64_t stride = (uint64_t)sw * 3;
  uint8_t* d = dst;
  for (int32_t y = 0; y < dh; y++) {
    int64_t y0 = (int64_t)y * sh / dh, y1 = (int64_t)(y + 1) * sh / dh;
    if (y1 <= y0) y1 = y0 + 1;
    const uint8_t* row = src + (uint64_t)y0 * stride;
    for (int32_t x = 0; x < w; x++, d += 3) {
      int32_t x0 = s_xs[x], x1 = s_xs[x + 1];
      if (x1 <= x0) x1 = x0 + 1;
      uint32_t n = (uint32_t)((x1 - x0) * (y1 - y0));
      if (n == 1) {
        const uint8_t* p = row + x0 * 3;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        continue;
      }
      uint64_t r = 0, g = 0, b = 0;
      for (int64_t yy = y0; yy < y1; yy++) {
        const uint8_t* p = src + (uint64_t)yy * stride + x0 * 3;
        for (int32_t xx = x0; xx < x1; xx++, p += 3) {
          r += p[0];
          g += p[1];
          b += p[2];
        }
      }
      d[0] = (uint8_t)(r / n);
      d[1] = (uint8_t)(g / n);
      d[2] = (uint8_t)(b / n);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// PNG decoder

namespace {

constexpr uint8_t k_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int k_ax[7] = {0, 4, 0, 2, 0, 1, 0}, k_ay[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int k_adx[7] = {8, 8, 4, 4, 2, 2, 1}, k_ady[7] = {8, 8, 8, 4, 4, 2, 2};

struct PngInfo {
  uint32_t w, h;
  int depth, ctype, interlace;
  int channels, bits;    // bits per pixel
  uint64_t rowlen;       // bytes of one row without its filter byte
  uint8_t pal[256][4];
  uint16_t key[3];
  int trns;
  uint32_t bg[3];
  uint8_t lut[2][256][4];  // palette entries as written: [0] RGB over the background, [1] RGBA
};

// The palette's output once per picture, so that a palette row is one lookup per pixel.
void palette_lut(PngInfo& p) {
  for (int i = 0; i < 256; i++) {
    const uint8_t* e = p.pal[i];
    uint32_t a = e[3];
    memcpy(p.lut[1][i], e, 4);
    for (int c = 0; c < 3; c++)
      p.lut[0][i][c] = a == 255 ? e[c] : (uint8_t)((a * e[c] + (255 - a) * p.bg[c]) / 255);
    p.lut[0][i][3] = 0;
  }
}

inline uint64_t row_bytes(uint64_t w, int bits) { return (w * (uint64_t)bits + 7) / 8; }

inline uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return (uint8_t)a;
  return pb <= pc ? (uint8_t)b : (uint8_t)c;
}

inline i32x4 px_load(const uint8_t* p, int bpp) {
  u8x4 b = {};
  memcpy(&b, p, (size_t)bpp);
  return __builtin_convertvector(b, i32x4);
}

inline void px_store(uint8_t* p, i32x4 v, int bpp) {
  u8x4 b = __builtin_convertvector(v & 255, u8x4);
  memcpy(p, &b, (size_t)bpp);
}

inline i32x4 v_abs(i32x4 v) { return v < 0 ? -v : v; }

// Paeth and Average rows of 3- or 4-byte pixels with the pixel's channels in the lanes of one vector: each pixel
// depends on the one before it, so the work per pixel, not the width, is what vectors can cut.
template <int Bpp>
void unfilter_paeth(uint8_t* r, const uint8_t* prev, uint64_t n) {
  i32x4 a = {}, c = {};
  for (uint64_t i = 0; i + Bpp <= n; i += Bpp) {
    i32x4 b = px_load(prev + i, Bpp);
    i32x4 pa = v_abs(b - c), pb = v_abs(a - c), pc = v_abs(a + b - c - c);
    i32x4 pred = ((pa <= pb) & (pa <= pc)) ? a : (pb <= pc ? b : c);
    a = (px_load(r + i, Bpp) + pred) & 255;
    px_store(r + i, a, Bpp);
    c = b;
  }
}

template <int Bpp>
void unfilter_avg(uint8_t* r, const uint8_t* prev, uint64_t n) {
  i32x4 a = {};
  for (uint64_t i = 0; i + Bpp <= n; i += Bpp) {
    a = (px_load(r + i, Bpp) + ((a + px_load(prev + i, Bpp)) >> 1)) & 255;
    px_store(r + i, a, Bpp);
  }
}

// Unfilters one row of (1 + n) bytes in place, the filter byte first; prev is the unfiltered row above, or null
// for the first.
void unfilter_row(uint8_t* f, const uint8_t* prev, uint64_t n, int bpp) {
  uint8_t* r = f + 1;
  switch (*f) {
    case 1:
      for (uint64_t i = bpp; i < n; i++) r[i] = (uint8_t)(r[i] + r[i - bpp]);
      break;
    case 2:
      if (prev)
        for (uint64_t i = 0; i < n; i++) r[i] = (uint8_t)(r[i] + prev[i]);
      break;
    case 3:
      if (prev && (bpp == 3 || bpp == 4) && n % bpp == 0) {
        if (bpp == 3)
          unfilter_avg<3>(r, prev, n);
        else
          unfilter_avg<4>(r, prev, n);
      } else if (prev) {
        for (uint64_t i = 0; i < (uint64_t)bpp && i < n; i++) r[i] = (uint8_t)(r[i] + (prev[i] >> 1));
        for (uint64_t i = bpp; i < n; i++) r[i] = (uint8_t)(r[i] + ((r[i - bpp] + prev[i]) >> 1));
      } else {
        for (uint64_t i = bpp; i < n; i++) r[i] = (uint8_t)(r[i] + (r[i - bpp] >> 1));
      }
      break;
    case 4:
      if (prev && (bpp == 3 || bpp == 4) && n % bpp == 0) {
        if (bpp == 3)
          unfilter_paeth<3>(r, prev, n);
        else
          unfilter_paeth<4>(r, prev, n);
      } else if (prev) {
        for (uint64_t i = 0; i < (uint64_t)bpp && i < n; i++) r[i] = (uint8_t)(r[i] + prev[i]);
        for (uint64_t i = bpp; i < n; i++) r[i] = (uint8_t)(r[i] + paeth(r[i - bpp], prev[i], prev[i - bpp]));
      } else {  // Paeth with nothing above is Sub
        for (uint64_t i = bpp; i < n; i++) r[i] = (uint8_t)(r[i] + r[i - bpp]);
      }
      break;
    default:
      break;
  }
  *f = 0;
}

// Unfilters rows of (1 + n) bytes in place; the row above the first is zero.
void unfilter(uint8_t* buf, uint64_t n, uint64_t rows, int bpp) {
  for (uint64_t y = 0; y < rows; y++) {
    uint8_t* f = buf + y * (n + 1);
    unfilter_row(f, y ? f - n : nullptr, n, bpp);
  }
}

// One unfiltered row to RGB (out3) or RGBA. out may lie before r in the same buffer (rows converted in place):
// each pixel is read whole before its output is written.
void convert_row(const PngInfo& p, const uint8_t* r, uint8_t* out, int rgba) {
  uint32_t w = p.w;
  if (p.depth == 8 && p.ctype == 6 && rgba) {
    memmove(out, r, (size_t)w * 4);
    return;
  }
  if (p.depth == 8 && p.ctype == 2 && !rgba && !p.trns) {
    memmove(out, r, (size_t)w * 3);
    return;
  }
  if (p.ctype == 3) {
    const uint8_t(*lut)[4] = p.lut[rgba ? 1 : 0];
    const int d = p.depth, per = 8 / d, step = rgba ? 4 : 3;
    const uint32_t mask = (1u << d) - 1;
    for (uint32_t x = 0; x < w; r++) {
      const uint32_t b = *r;
      for (int k = 0; k < per && x < w; k++, x++, out += step) {
        const uint8_t* e = lut[(b >> (8 - d * (k + 1))) & mask];
        out[0] = e[0];
        out[1] = e[1];
        out[2] = e[2];
        if (rgba) out[3] = e[3];
      }
    }
    return;
  }
  if (p.depth == 8 && p.ctype == 6) {
    for (uint32_t x = 0; x < w; x++, r += 4, out += 3) {
      uint32_t a = r[3];
      if (a == 255) {
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
      } else if (a == 0) {
        out[0] = (uint8_t)p.bg[0];
        out[1] = (uint8_t)p.bg[1];
        out[2] = (uint8_t)p.bg[2];
      } else {
        for (int c = 0; c < 3; c++) out[c] = (uint8_t)((r[c] * a + p.bg[c] * (255 - a)) >> 8);
      }
    }
    return;
  }
  int step = rgba ? 4 : 3;
  for (uint32_t x = 0; x < w; x++, out += step) {
    uint32_t c0, c1, c2, a = 255;
    if (p.depth < 8) {
      uint64_t bit = (uint64_t)x * p.depth;
      uint32_t s = (r[bit >> 3] >> (8 - p.depth - (bit & 7))) & ((1u << p.depth) - 1);
      if (p.ctype == 3) {
        c0 = p.pal[s][0];
        c1 = p.pal[s][1];
        c2 = p.pal[s][2];
        a = p.pal[s][3];
      } else {
        c0 = c1 = c2 = s * 255 / ((1u << p.depth) - 1);
        if (p.trns && s == p.key[0]) a = 0;
      }
    } else {
      int bs = p.depth / 8;  // bytes per sample
      const uint8_t* q = r + (uint64_t)x * p.channels * bs;
      auto full = [&](int i) -> uint32_t { return bs == 2 ? ((uint32_t)q[2 * i] << 8) | q[2 * i + 1] : q[i]; };
      switch (p.ctype) {
        case 0:
          c0 = c1 = c2 = q[0];
          if (p.trns && full(0) == p.key[0]) a = 0;
          break;
        case 4:
          c0 = c1 = c2 = q[0];
          a = q[bs];
          break;
        case 2:
          c0 = q[0];
          c1 = q[bs];
          c2 = q[2 * bs];
          if (p.trns && full(0) == p.key[0] && full(1) == p.key[1] && full(2) == p.key[2]) a = 0;
          break;
        case 3:
          c0 = p.pal[q[0]][0];
          c1 = p.pal[q[0]][1];
          c2 = p.pal[q[0]][2];
          a = p.pal[q[0]][3];
          break;
        default:  // 6
          c0 = q[0];
          c1 = q[bs];
          c2 = q[2 * bs];
          a = q[3 * bs];
          break;
      }
    }
    if (rgba) {
      out[0] = (uint8_t)c0;
      out[1] = (uint8_t)c1;
      out[2] = (uint8_t)c2;
      out[3] = (uint8_t)a;
    } else if (a == 255) {
      out[0] = (uint8_t)c0;
      out[1] = (uint8_t)c1;
      out[2] = (uint8_t)c2;
    } else {
      out[0] = (uint8_t)((a * c0 + (255 - a) * p.bg[0]) / 255);
      out[1] = (uint8_t)((a * c1 + (255 - a) * p.bg[1]) / 255);
      out[2] = (uint8_t)((a * c2 + (255 - a) * p.bg[2]) / 255);
    }
  }
}

// Unfilters the seven passes in place and scatters them into a fresh buffer in the plain layout.
uint8_t* deinterlace(Zone* z, const PngInfo& p, uint8_t* raw) {
  uint64_t n = p.rowlen;
  uint8_t* full = (uint8_t*)zone_calloc(z, (n + 1) * p.h, 1);
  if (!full) return nullptr;
  int bpp = (p.bits + 7) / 8;
  uint8_t* src = raw;
  for (int k = 0; k < 7; k++) {
    if (p.w <= (uint32_t)k_ax[k] || p.h <= (uint32_t)k_ay[k]) continue;
    uint64_t pw = (p.w - k_ax[k] + k_adx[k] - 1) / k_adx[k], ph = (p.h - k_ay[k] + k_ady[k] - 1) / k_ady[k];
    uint64_t pn = row_bytes(pw, p.bits);
    unfilter(src, pn, ph, bpp);
    for (uint64_t py = 0; py < ph; py++) {
      const uint8_t* s = src + py * (pn + 1) + 1;
      uint8_t* d = full + (k_ay[k] + py * k_ady[k]) * (n + 1) + 1;
      if (p.bits % 8 == 0) {
        for (uint64_t px = 0; px < pw; px++) memcpy(d + (k_ax[k] + px * k_adx[k]) * bpp, s + px * bpp, bpp);
      } else if (p.bits != 1 && p.bits != 2 && p.bits != 4) {
        // Pixels of 3, 6 or 12 bits (sub-byte depths of RGB or grey with alpha) straddle bytes: bit by bit.
        for (uint64_t px = 0; px < pw; px++) {
          uint64_t sb = px * p.bits, db = (k_ax[k] + px * k_adx[k]) * (uint64_t)p.bits;
          for (int i = 0; i < p.bits; i++, sb++, db++)
            d[db >> 3] |= (uint8_t)(((s[sb >> 3] >> (7 - (sb & 7))) & 1) << (7 - (db & 7)));
        }
      } else {
        uint32_t mask = (1u << p.bits) - 1;
        for (uint64_t px = 0; px < pw; px++) {
          uint64_t sb = px * p.bits, db = (k_ax[k] + px * k_adx[k]) * (uint64_t)p.bits;
          uint32_t v = (s[sb >> 3] >> (8 - p.bits - (sb & 7))) & mask;
          d[db >> 3] |= (uint8_t)(v << (8 - p.bits - (db & 7)));
        }
      }
    }
    src += ph * (pn + 1);
  }
  return full;
}

// The rows of a non-interlaced picture, inflated through a window of a few hundred kilobytes and unfiltered one
// at a time, each handed to row(y, bytes) while it is in the cache: the filtered data is never held whole. False
// when the stream is malformed, ends before the last row or memory runs out.
template <class F>
bool png_rows(Zone* z, const PngInfo& p, const uint8_t* file, uint64_t file_len, uint64_t first, uint32_t first_len,
              F&& row) {
  const uint64_t stride = p.rowlen + 1, hist = 32768;
  const uint64_t cap = hist + stride + (4 * stride > 65536 ? 4 * stride : 65536);
  uint8_t* win = (uint8_t*)zone_alloc(z, cap);
  uint8_t* rows = (uint8_t*)zone_alloc(z, 2 * stride);  // the row being unfiltered and the one above it
  Inflate st{Bits{file, first + first_len, first, 0, 0, file_len, 1}, 0, 0, 0, 0, 0};
  uint32_t c0 = getbits(st.b, 8), c1 = getbits(st.b, 8);
  bool ok = win && rows && !ran_past_end(st.b) && (c0 & 15) == 8 && ((c0 << 8) | c1) % 31 == 0;
  uint8_t *cur = rows, *prev = rows + stride;
  const int bpp = (p.bits + 7) / 8;
  uint64_t op = 0, at = 0, left = stride * p.h;  // at: the next row's start in win; left: bytes still to inflate
  for (uint32_t y = 0; ok && y < p.h;) {
    if (op == cap) {
      // Slide: keep the last 32 KiB, the window later matches reach into, and the row not yet whole.
      uint64_t from = op - hist < at ? op - hist : at;
      memmove(win, win + from, op - from);
      op -= from;
      at -= from;
    }
    uint64_t before = op, end = cap - op < left ? cap : op + left;
    int r = inflate_run(st, win, op, end);
    left -= op - before;
    if (r < 0) {
      ok = false;
      break;
    }
    for (; y < p.h && op - at >= stride; y++, at += stride) {
      memcpy(cur, win + at, stride);
      unfilter_row(cur, y ? prev + 1 : nullptr, p.rowlen, bpp);
      row(y, cur + 1);
      uint8_t* t = cur;
      cur = prev;
      prev = t;
    }
    if (r == 2 && y < p.h) ok = false;  // the stream ended with rows missing
  }
  zone_free(win);
  zone_free(rows);
  return ok;
}

uint8_t* png_any(Zone* z, const uint8_t* data, uint64_t len, uint32_t bgc, int ww, int wh, int* ow, int* oh,
                 int rgba) {
  if (!data || len < 33 || memcmp(data, k_sig, 8) != 0) return nullptr;
  static PngInfo p;
  memset(&p, 0, sizeof p);
  memset(p.pal, 255, sizeof p.pal);
  p.bg[0] = (bgc >> 16) & 255;
  p.bg[1] = (bgc >> 8) & 255;
  p.bg[2] = bgc & 255;
  uint64_t idat_first = 0, idat_count = 0;
  uint32_t idat_first_len = 0;
  for (uint64_t o = 8; len - o >= 12;) {
    uint32_t n = be32(data + o);
    const uint8_t* t = data + o + 4;
    if (n > len - o - 8) break;
    const uint8_t* d = t + 4;
    if (!memcmp(t, "IHDR", 4) && n >= 13) {
      p.w = be32(d);
      p.h = be32(d + 4);
      p.depth = d[8];
      p.ctype = d[9];
      p.interlace = d[12];
    } else if (!memcmp(t, "PLTE", 4)) {
      uint32_t m = n / 3 < 256 ? n / 3 : 256;
      for (uint32_t i = 0; i < m; i++) memcpy(p.pal[i], d + 3 * i, 3);
    } else if (!memcmp(t, "tRNS", 4)) {
      if (p.ctype == 3) {
        for (uint32_t i = 0; i < n && i < 256; i++) p.pal[i][3] = d[i];
      } else if (p.ctype == 0 && n >= 2) {
        p.key[0] = (uint16_t)((d[0] << 8) | d[1]);
      } else if (p.ctype == 2 && n >= 6) {
        for (int i = 0; i < 3; i++) p.key[i] = (uint16_t)((d[2 * i] << 8) | d[2 * i + 1]);
      }
      p.trns = 1;
    } else if (!memcmp(t, "IDAT", 4)) {
      if (!idat_count++) {
        idat_first = (uint64_t)(d - data);
        idat_first_len = n;
      }
    } else if (!memcmp(t, "IEND", 4)) {
      break;
    }
    o += 12 + (uint64_t)n;
    if (o > len) break;
  }
  if (p.interlace > 1 || p.w == 0 || p.h == 0 || p.w > 4096 || p.h > 4096 || !img_size_ok(p.w, p.h)) return nullptr;
  if (p.ctype == 1 || p.ctype == 5 || p.ctype > 6) return nullptr;
  if (p.depth != 1 && p.depth != 2 && p.depth != 4 && p.depth != 8 && p.depth != 16) return nullptr;
  if (p.ctype == 3 && p.depth == 16) return nullptr;  // no palette of more than 256 entries
  static constexpr int k_ch[7] = {1, 0, 3, 1, 2, 0, 4};
  p.channels = k_ch[p.ctype];
  p.bits = p.channels * p.depth;
  p.rowlen = row_bytes(p.w, p.bits);
  uint64_t expect = 0;
  if (p.interlace) {
    for (int k = 0; k < 7; k++) {
      if (p.w <= (uint32_t)k_ax[k] || p.h <= (uint32_t)k_ay[k]) continue;
      uint64_t pw = (p.w - k_ax[k] + k_adx[k] - 1) / k_adx[k], ph = (p.h - k_ay[k] + k_ady[k] - 1) / k_ady[k];
      expect += (row_bytes(pw, p.bits) + 1) * ph;
    }
  } else {
    expect = (p.rowlen + 1) * p.h;
  }

  if (!idat_count) return nullptr;
  // An interlaced picture's passes are inflated and merged whole; other pictures' rows are streamed.
  uint8_t* raw = nullptr;
  if (p.interlace) {
    raw = (uint8_t*)zone_alloc(z, expect);
    if (!raw) return nullptr;
    int64_t got = inflate_idat(data, len, idat_first, idat_first_len, raw, expect);
    if (got < (int64_t)expect) {
      zone_free(raw);
      return nullptr;
    }
    uint8_t* full = deinterlace(z, p, raw);
    zone_free(raw);
    if (!full) return nullptr;
    raw = full;
  }

  uint64_t stride = p.rowlen + 1;
  int w = (int)p.w, h = (int)p.h;
  if (p.ctype == 3) palette_lut(p);
  auto each_row = [&](auto&& fn) -> bool {
    if (!raw) return png_rows(z, p, data, len, idat_first, idat_first_len, fn);
    for (int y = 0; y < h; y++) fn(y, raw + y * stride + 1);
    return true;
  };
  uint8_t* res = nullptr;
  // A whole picture's pixels of as many bytes as the output's are converted in place, row after row toward the
  // front, so that the picture is never held twice.
  const int in_px = p.depth >= 8 ? p.bits / 8 : 0;
  if (rgba) {
    if (raw && in_px == 4) {
      for (int y = 0; y < h; y++) convert_row(p, raw + y * stride + 1, raw + (uint64_t)y * w * 4, 1);
      *ow = w;
      *oh = h;
      return raw;
    }
    res = (uint8_t*)zone_alloc(z, (uint64_t)w * h * 4);
    bool ok = res && each_row([&](int y, const uint8_t* r) { convert_row(p, r, res + (uint64_t)y * w * 4, 1); });
    zone_free(raw);
    if (!ok) {
      zone_free(res);
      return nullptr;
    }
    *ow = w;
    *oh = h;
    return res;
  }
  int want = ww > 0 && wh > 0 && (ww != w || wh != h);
  if (want && w >= ww && h >= wh) {
    // Shrink while converting: one source row, one row of sums per destination column.
    res = (uint8_t*)zone_alloc(z, (uint64_t)ww * wh * 3);
    uint8_t* row = (uint8_t*)zone_alloc(z, (uint64_t)w * 3);
    uint64_t* acc = (uint64_t*)zone_calloc(z, (uint64_t)ww * 4, sizeof(uint64_t));
    uint32_t* col = (uint32_t*)zone_alloc(z, (uint64_t)w * sizeof(uint32_t));
    bool ok = res && row && acc && col;
    if (ok) {
      for (int x = 0; x < w; x++) col[x] = (uint32_t)((uint64_t)x * ww / w);
      ok = each_row([&](int y, const uint8_t* r) {
        convert_row(p, r, row, 0);
        const uint8_t* s = row;
        for (int x = 0; x < w; x++, s += 3) {
          uint64_t* a = acc + col[x] * 4;
          a[0] += s[0];
          a[1] += s[1];
          a[2] += s[2];
          a[3]++;
        }
        uint64_t dy = (uint64_t)y * wh / h;
        if (y + 1 == h || (uint64_t)(y + 1) * wh / h != dy) {
          uint8_t* d = res + dy * ww * 3;
          for (int x = 0; x < ww; x++, d += 3) {
            uint64_t* a = acc + x * 4;
            uint64_t c = a[3] ? a[3] : 1;
            d[0] = (uint8_t)(a[0] / c);
            d[1] = (uint8_t)(a[1] / c);
            d[2] = (uint8_t)(a[2] / c);
          }
          memset(acc, 0, (size_t)ww * 4 * sizeof(uint64_t));
        }
      });
    }
    zone_free(row);
    zone_free(acc);
    zone_free(col);
    zone_free(raw);
    if (!ok) {
      zone_free(res);
      return nullptr;
    }
    *ow = ww;
    *oh = wh;
    return res;
  }
  if (raw && in_px == 3) {
    for (int y = 0; y < h; y++) convert_row(p, raw + y * stride + 1, raw + (uint64_t)y * w * 3, 0);
    res = raw;
  } else {
    res = (uint8_t*)zone_alloc(z, (uint64_t)w * h * 3);
    bool ok = res && each_row([&](int y, const uint8_t* r) { convert_row(p, r, res + (uint64_t)y * w * 3, 0); });
    zone_free(raw);
    if (!ok) {
      zone_free(res);
      return nullptr;
    }
  }
  if (want) {
    const int dw = rgb_scale_width(ww);
    uint8_t* sc = (uint8_t*)zone_alloc(z, (uint64_t)dw * wh * 3);
    if (!sc) {
      zone_free(res);
      return nullptr;
    }
    rgb_scale(res, w, h, sc, ww, wh);
    zone_free(res);
    *ow = dw;
    *oh = wh;
    return sc;
  }
  *ow = w;
  *oh = h;
  return res;
}

}  // namespace

uint8_t* png_decode(Zone* z, const uint8_t* data, uint64_t len, uint32_t bg, int want_w, int want_h, int* out_w,
                    int* out_h) {
  return png_any(z, data, len, bg, want_w, want_h, out_w, out_h, 0);
}

uint8_t* png_decode_rgba(Zone* z, const uint8_t* data, uint64_t len, int* out_w, int* out_h) {
  return png_any(z, data, len, 0, 0, 0, out_w, out_h, 1);
}

namespace {
constexpr std::array<uint32_t, 256> crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> k_crc = crc_table();
}  // namespace

uint32_t png_crc32(const uint8_t* p, uint64_t n, uint32_t crc) {
  uint32_t c = ~crc;
  for (uint64_t i = 0; i < n; i++) c = k_crc[(c ^ p[i]) & 255] ^ (c >> 8);
  return ~c;
}
