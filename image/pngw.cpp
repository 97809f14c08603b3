// PNG writer: Sub-filtered rows, LZ77 with one hash probe per position and fixed Huffman codes.
#include "image/pngw.h"

#include <cstring>

#include "base/zone.h"
#include "image/png.h"

namespace {

// The modulo waits until 5,552 bytes have been summed, the longest run for which b cannot overflow
// 32 bits when both sums start reduced. The single byte 97 gives a = 98 and b = 98, so 0x00620062.
uint32_t adler32(const uint8_t* p, uint64_t n) {
  uint32_t a = 1, b = 0;
  while (n) {
    uint64_t k = n < 5552 ? n : 5552;
    n -= k;
    while (k--) {
      a += *p++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

// Bits wait in acc, lowest first, n of them. len also counts bytes that found no room, so len >
// cap reveals an overflow afterwards.
struct BitW {
  uint8_t* out;
  uint64_t cap, len;
  uint64_t acc;
  int n;
};

// v must have no bits set above the given width, since it is ORed in unmasked. Fewer than 8 bits
// stay pending on return.
inline void put(BitW& w, uint32_t v, int bits) {
  w.acc |= (uint64_t)v << w.n;
  w.n += bits;
  while (w.n >= 8) {
    if (w.len < w.cap) w.out[w.len] = (uint8_t)w.acc;
    w.len++;
    w.acc >>= 8;
    w.n -= 8;
  }
}

// A Huffman code of the given length, most significant bit first in the stream.
inline void put_code(BitW& w, uint32_t code, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; i++) r |= ((code >> i) & 1) << (bits - 1 - i);
  put(w, r, bits);
}

// Symbol 65 becomes code 113 in 8 bits; the end marker 256 becomes seven zero bits.
inline void put_lit(BitW& w, uint32_t s) {
  if (s < 144)
    put_code(w, 48 + s, 8);
  else if (s < 256)
    put_code(w, 400 + s - 144, 9);
  else if (s < 280)
    put_code(w, s - 256, 7);
  else
    put_code(w, 192 + s - 280, 8);
}


// Needs len >= 3 and dist >= 1, or the searches run off the tables. Length 20 gives symbol 269
// (base 19) with 1 in two extra bits; distance 100 gives code 13 (base 97) with 3 in five.
void put_match(BitW& w, uint32_t len, uint32_t dist) {
  int l = 28;
  while (png_len_base[l] > len) l--;
  put_lit(w, 257 + l);
  put(w, len - png_len_base[l], png_len_extra[l]);
  int d = 29;
  while (png_dist_base[d] > dist) d--;
  put_code(w, d, 5);
  put(w, dist - png_dist_base[d], png_dist_extra[d]);
}

// The result stays below 8192, the size of the table it indexes.
inline uint32_t hash3(const uint8_t* p) { return ((p[0] * 1024u) & 0x1c00) ^ (p[1] * 32u) ^ p[2]; }

inline void be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

}  // namespace

uint8_t* png_encode_rgb(Zone* z, const uint8_t* rgb, int w, int h, uint64_t* out_len) {
  if (!rgb || w <= 0 || h <= 0) return nullptr;
  uint64_t stride = (uint64_t)w * 3, raw_n = (stride + 1) * h;
  uint8_t* raw = (uint8_t*)zone_alloc(z, raw_n);
  int64_t* table = (int64_t*)zone_alloc(z, 8192 * sizeof(int64_t));
  // Literals cost at most 9 bits, so n + n/8 bytes would hold them. The block is 64 bytes larger
  // than cap for the 41 bytes before the stream and the 16 after it.
  uint64_t cap = raw_n + raw_n / 7 + 1024;
  uint8_t* out = (uint8_t*)zone_alloc(z, raw_n + raw_n / 7 + 1088);
  if (!raw || !table || !out) {
    zone_free(raw);
    zone_free(table);
    zone_free(out);
    return nullptr;
  }
  for (int y = 0; y < h; y++) {
    const uint8_t* s = rgb + (uint64_t)y * stride;
    uint8_t* d = raw + (uint64_t)y * (stride + 1);
    d[0] = 1;
    memcpy(d + 1, s, 3);
    for (uint64_t i = 3; i < stride; i++) d[1 + i] = (uint8_t)(s[i] - s[i - 3]);
  }
  for (int i = 0; i < 8192; i++) table[i] = -1;

  // The offset 41 is signature 8, whole IHDR chunk 25, then IDAT length and type 8.
  BitW bw{out + 41, cap, 0, 0, 0};
  put(bw, 0x78, 8);
  put(bw, 0x01, 8);
  put(bw, 1, 1);  // final block
  put(bw, 1, 2);  // fixed codes
  uint64_t pos = 0;
  while (pos < raw_n) {
    uint64_t left = raw_n - pos;
    if (left >= 3) {
      uint32_t hv = hash3(raw + pos);
      int64_t cand = table[hv];
      table[hv] = (int64_t)pos;
      // Different bytes can share a hash, so a candidate is compared before use.
      if (cand >= 0 && (uint64_t)cand != pos && pos - (uint64_t)cand <= 32767) {
        uint64_t max = left < 258 ? left : 258, len = 0;
        const uint8_t *a = raw + cand, *b = raw + pos;
        while (len < max && a[len] == b[len]) len++;
        if (len >= 3) {
          put_match(bw, (uint32_t)len, (uint32_t)(pos - (uint64_t)cand));
          for (uint64_t k = pos + 1; k < pos + len && raw_n - k >= 3; k++) table[hash3(raw + k)] = (int64_t)k;
          pos += len;
          continue;
        }
      }
    }
    put_lit(bw, raw[pos]);
    pos++;
  }
  put_lit(bw, 256);
  // The checksum must start on a byte boundary.
  if (bw.n) put(bw, 0, 8 - bw.n);
  uint32_t ad = adler32(raw, raw_n);
  put(bw, ad >> 24, 8);
  put(bw, (ad >> 16) & 255, 8);
  put(bw, (ad >> 8) & 255, 8);
  put(bw, ad & 255, 8);
  zone_free(raw);
  zone_free(table);
  if (bw.len > cap) {  // cannot happen with fixed codes; never hand out a cut stream
    zone_free(out);
    return nullptr;
  }
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  memcpy(out, sig, 8);
  be32(out + 8, 13);
  memcpy(out + 12, "IHDR", 4);
  be32(out + 16, (uint32_t)w);
  be32(out + 20, (uint32_t)h);
  const uint8_t ihdr_tail[5] = {8, 2, 0, 0, 0};
  memcpy(out + 24, ihdr_tail, 5);
  // A chunk's CRC covers type and data but not the length: 4 + 13 = 17 bytes.
  be32(out + 29, png_crc32(out + 12, 17, 0));
  be32(out + 33, (uint32_t)bw.len);
  memcpy(out + 37, "IDAT", 4);
  uint64_t e = 41 + bw.len;
  be32(out + e, png_crc32(out + 37, 4 + bw.len, 0));
  e += 4;
  static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  memcpy(out + e, iend, 12);
  *out_len = e + 12;
  return out;
}
