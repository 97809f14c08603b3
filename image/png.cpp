// Inflate, the RGB24 scaler and the PNG decoder.
#include "image/png.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------------------------
// Inflate

namespace {

struct Huff {
  uint16_t count[16];  // codes of each length
  uint16_t sym[320];   // symbols ordered by code
  uint16_t fast[512];  // symbol * 16 + length for codes of at most `bits` bits, 0 = longer code
  int bits;
};

struct Bits {
  const uint8_t* in;
  uint64_t len;
  uint64_t pos;  // may pass len: bytes past the end read as zeros
  uint64_t acc;
  int cnt;
};

Huff s_lit, s_dist;

constexpr uint16_t k_len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t k_len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t k_dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t k_dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t k_cl_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline void refill(Bits& b) {
  if (b.pos + 8 <= b.len) {
    uint64_t v;
    memcpy(&v, b.in + b.pos, 8);
    b.acc |= v << b.cnt;
    b.pos += (63 - b.cnt) >> 3;
    b.cnt |= 56;
    return;
  }
  while (b.cnt <= 56) {
    uint64_t c = b.pos < b.len ? b.in[b.pos] : 0;
    b.acc |= c << b.cnt;
    b.pos++;
    b.cnt += 8;
  }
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
  huff_build(s_lit, lens, 288, 9);
  for (int i = 0; i < 30; i++) lens[i] = 5;
  huff_build(s_dist, lens, 30, 7);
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
  if (!huff_build(s_lit, lens, hlit + 257, 9)) return 0;
  if (!huff_build(s_dist, lens + hlit + 257, hdist + 1, 7)) return 0;
  return 1;
}

// Decodes one block's symbols. 1 at the end of the block, 2 when the output is full, 0 on a malformed stream.
int inflate_codes(Bits& b, uint8_t* out, uint64_t& op, uint64_t cap) {
  for (;;) {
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
    uint32_t len = k_len_base[s] + getbits(b, k_len_extra[s]);
    int d = decode_sym(b, s_dist);
    if (d < 0 || d >= 30) return 0;
    uint64_t dist = k_dist_base[d] + getbits(b, k_dist_extra[d]);
    if (dist > op) return 0;
    uint64_t room = cap - op;
    int full = 0;
    if (len >= room) {
      len = (uint32_t)room;
      full = 1;
    }
    uint8_t* dst = out + op;
    const uint8_t* src = dst - dist;
    op += len;
    if (dist == 1) {
      memset(dst, *src, len);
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

int64_t inflate_any(const uint8_t* in, uint64_t in_len, uint8_t* out, uint64_t cap, int zlib) {
  if (zlib) {
    if (in_len < 2 || (in[0] & 15) != 8 || ((in[0] << 8) | in[1]) % 31 != 0) return -1;
    in += 2;
    in_len -= 2;
  }
  Bits b{in, in_len, 0, 0, 0};
  uint64_t op = 0;
  if (cap == 0) return 0;
  for (;;) {
    int final = (int)getbits(b, 1);
    int type = (int)getbits(b, 2);
    if (type == 0) {
      b.acc >>= (b.cnt & 7);
      b.cnt -= b.cnt & 7;
      b.pos -= (uint64_t)(b.cnt >> 3);
      b.acc = 0;
      b.cnt = 0;
      if (b.pos + 4 > b.len) return -1;
      uint32_t n = (uint32_t)b.in[b.pos] | ((uint32_t)b.in[b.pos + 1] << 8);
      b.pos += 4;
      if (b.pos + n > b.len) return -1;
      uint64_t room = cap - op;
      uint64_t m = n < room ? n : room;
      memcpy(out + op, b.in + b.pos, m);
      op += m;
      b.pos += n;
      if (op >= cap) return (int64_t)op;
    } else if (type == 1 || type == 2) {
      if (type == 1)
        build_fixed();
      else if (!read_dynamic(b))
        return -1;
      int r = inflate_codes(b, out, op, cap);
      if (r == 0) return -1;
      if (r == 2) return (int64_t)op;
    } else {
      return -1;
    }
    if (final) return (int64_t)op;
  }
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

static uint16_t s_xs[4097];

void rgb_scale(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || sw > 65535) return;
  int32_t w = dw < 4096 ? dw : 4096;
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
