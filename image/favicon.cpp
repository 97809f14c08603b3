// Page icons: choosing the icon link, decoding ICO/CUR (BMP and PNG entries) and the other icon kinds, fitting
// the picture into a square, and writing icons as uncompressed PNG files.
#include "image/favicon.h"

#include <cstdio>
#include <cstring>

#include "base/zone.h"
#include "image/gif.h"
#include "image/png.h"
#include "image/svg.h"
#include "image/webp.h"

namespace {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// Only the text is lowered, so word must be given in lower case; the same holds for contains_ci().
bool starts_ci(const char* p, const char* end, const char* word) {
  for (; *word; word++, p++)
    if (p >= end || lower(*p) != *word) return false;
  return true;
}

bool contains_ci(const char* text, const char* word) {
  size_t n = strlen(word);
  for (const char* p = text; *p; p++) {
    size_t i = 0;
    while (i < n && p[i] && lower(p[i]) == word[i]) i++;
    if (i == n) return true;
  }
  return false;
}

inline bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Copies the value of attribute name (which must follow white space) inside [p, end) into out (at most cap - 1
// characters). Empty when absent.
void attr(const char* p, const char* end, const char* name, char* out, int cap) {
  out[0] = 0;
  size_t n = strlen(name);
  for (const char* s = p; s + 1 + n < end; s++) {
    // Asking for white space in front keeps "href" from matching inside "data-href".
    if (!space(*s) || !starts_ci(s + 1, end, name)) continue;
    const char* v = s + 1 + n;
    while (v < end && space(*v)) v++;
    // A longer name that merely begins with this one has no equals sign here, so the search goes
    // on.
    if (v >= end || *v != '=') continue;
    v++;
    while (v < end && space(*v)) v++;
    const char* ve;
    if (v < end && (*v == '"' || *v == '\'')) {
      char q = *v++;
      ve = v;
      while (ve < end && *ve != q) ve++;
    } else {
      ve = v;
      while (ve < end && !space(*ve) && *ve != '>') ve++;
    }
    int k = 0;
    for (; v < ve && k < cap - 1; v++) out[k++] = *v;
    out[k] = 0;
    return;
  }
}

}  // namespace

// Scores every icon link in the head and copies out the href of the best one exactly as written,
// neither resolved nor unescaped. Returns 0 and leaves out untouched when there is none.
int fav_link(const char* html, int len, char* out, int size) {
  if (!html || len <= 0 || !out || size <= 0) return 0;
  const char* end = html + len;
  const char* p = (const char*)memchr(html, '<', (size_t)len);
  int best = -1;
  char best_href[512] = "";
  while (p && p < end) {
    if (starts_ci(p, end, "</head") || starts_ci(p, end, "<body")) break;
    const char* te = (const char*)memchr(p, '>', (size_t)(end - p));
    // An unclosed tag runs to the end of the input; it is still examined, then the loop stops.
    if (!te) te = end;
    if (starts_ci(p, end, "<link") && p + 5 < end && (space(p[5]) || p[5] == '/' || p[5] == '>')) {
      char rel[64], href[512], type[48], sizes[24];
      attr(p, te, "rel", rel, sizeof rel);
      attr(p, te, "href", href, sizeof href);
      attr(p, te, "type", type, sizeof type);
      attr(p, te, "sizes", sizes, sizeof sizes);
      // Mask icons are left out although their rel also contains "icon".
      if (contains_ci(rel, "icon") && !contains_ci(rel, "mask") && href[0]) {
        // PNG counts most, then SVG, touch icons and a useful size. A 180x180 PNG touch icon gets
        // 30 + 12 + 10 = 52, a 32x32 PNG 40, a plain SVG 25 and an ICO without sizes 10.
        int score = (contains_ci(href, ".png") || contains_ci(type, "png")) ? 30 : 10;
        if (contains_ci(href, ".svg") || contains_ci(type, "svg")) score += 15;
        if (contains_ci(rel, "apple-touch")) score += 12;
        long n = 0;
        bool num = false;
        // Reads only the first number, so "16x16 32x32" counts as 16 and "any" as no size.
        for (const char* s = sizes; *s >= '0' && *s <= '9'; s++) {
          num = true;
          // Digits past the limit are dropped, so a long number cannot overflow n.
          if (n < 100000) n = n * 10 + (*s - '0');
        }
        if (num && n >= 32 && n <= 256)
          score += 10;
        else if (num && n > 256)
          score += 2;
        // Strictly greater, so the first of equally good links wins.
        if (score > best) {
          best = score;
          snprintf(best_href, sizeof best_href, "%s", href);
        }
      }
    }
    if (te >= end) break;
    p = (const char*)memchr(te, '<', (size_t)(end - te));
  }
  if (best < 0) return 0;
  snprintf(out, (size_t)size, "%s", best_href);
  return 1;
}

namespace {

inline uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The cast matters for the top byte: shifted as an int, a value of 128 or more would run into the
// sign bit.
inline uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// Decodes an uncompressed bitmap that starts directly at its info header, with a palette, the
// colour rows and a one-bit mask after it. Returns RGBA from z, which the caller frees, or null
// when the header or the colour data does not fit.
uint8_t* bmp_entry(Zone* z, const uint8_t* d, uint64_t n, int* ow, int* oh) {
  if (n < 40) return nullptr;
  uint64_t hsize = le32(d);
  int32_t w = (int32_t)le32(d + 4);
  int32_t hh = (int32_t)le32(d + 8);
  int depth = (int)le16(d + 14);
  uint32_t comp = le32(d + 16);
  uint64_t used = le32(d + 32);
  if (hsize < 40 || hsize > n || comp != 0 || w <= 0 || w > 256) return nullptr;
  int64_t ah = hh < 0 ? -(int64_t)hh : hh;
  if (ah > 513) return nullptr;
  // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon says
  // 64.
  int h = (int)(ah / 2);
  if (h == 0) return nullptr;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return nullptr;
  uint64_t npal = 0;
  if (depth <= 8) {
    uint64_t cap = 1ull << depth;
    npal = used ? used : cap;
    if (npal > cap) npal = cap;  // a larger count only claims bytes the pixels can never index
  }
  // Rows are padded to four bytes: 17 pixels at 4 bits are 68 bits, so 12 bytes, and their mask
  // row takes 4.
  uint64_t stride = (((uint64_t)w * depth + 31) / 32) * 4;
  uint64_t mstride = (((uint64_t)w + 31) / 32) * 4;
  uint64_t pal_off = hsize;
  uint64_t pix_off = pal_off + 4 * npal;
  // Testing pix_off first keeps the subtraction from wrapping, and also proves the palette lies
  // inside the data.
  if (pix_off > n || stride * (uint64_t)h > n - pix_off) return nullptr;
  uint64_t mask_off = pix_off + stride * (uint64_t)h;
  uint8_t* out = (uint8_t*)zone_alloc(z, (uint64_t)w * h * 4);
  if (!out) return nullptr;
  const uint8_t* pal = d + pal_off;
  bool any_alpha = false;
  for (int y = 0; y < h; y++) {
    // Rows are stored bottom up, and colours as blue, green, red.
    const uint8_t* row = d + pix_off + (uint64_t)(h - 1 - y) * stride;
    uint8_t* o = out + (size_t)y * w * 4;
    for (int x = 0; x < w; x++, o += 4) {
      if (depth <= 8) {
        uint32_t idx;
        if (depth == 8)
          idx = row[x];
        else if (depth == 4)
          idx = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        else
          idx = (row[x >> 3] >> (7 - (x & 7))) & 1;
        // A short palette leaves some indexes without an entry; they take colour 0 instead of
        // reading past it.
        if (idx >= npal) idx = 0;
        o[0] = pal[4 * idx + 2];
        o[1] = pal[4 * idx + 1];
        o[2] = pal[4 * idx];
        o[3] = 255;
      } else if (depth == 24) {
        o[0] = row[3 * x + 2];
        o[1] = row[3 * x + 1];
        o[2] = row[3 * x];
        o[3] = 255;
      } else {
        o[0] = row[4 * x + 2];
        o[1] = row[4 * x + 1];
        o[2] = row[4 * x];
        o[3] = row[4 * x + 3];
        if (o[3]) any_alpha = true;
      }
    }
    if (depth != 32) {
      uint64_t mrow = mask_off + (uint64_t)(h - 1 - y) * mstride;
      // A mask row that is cut off leaves its pixels opaque rather than failing the icon.
      if (mrow + mstride <= n) {
        const uint8_t* m = d + mrow;
        uint8_t* a = out + (size_t)y * w * 4 + 3;
        for (int x = 0; x < w; x++)
          if ((m[x >> 3] >> (7 - (x & 7))) & 1) a[4 * x] = 0;
      }
    }
  }
  // With alpha zero throughout, a 32-bit picture would be invisible, so the alpha is taken as
  // unused and the picture made opaque.
  if (depth == 32 && !any_alpha)
    for (uint64_t i = 0; i < (uint64_t)w * h; i++) out[4 * i + 3] = 255;
  *ow = w;
  *oh = h;
  return out;
}

}  // namespace

// Picks one directory entry and decodes only that; if it fails, no other is tried. The size
// returned is that of the decoded picture, not the one the directory claims.
uint8_t* ico_decode_rgba(Zone* z, const uint8_t* d, uint32_t len, int* ow, int* oh) {
  if (!d || len < 6 || le16(d) != 0) return nullptr;
  uint32_t type = le16(d + 2), count = le16(d + 4);
  if ((type != 1 && type != 2) || count == 0) return nullptr;
  if (6ull + 16ull * count > len) return nullptr;
  int best = -1, best_score = 0, best_bits = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = d + 6 + 16 * i;
    // The width is one byte, in which 0 stands for 256.
    int w = e[0] ? e[0] : 256;
    // Lower is better and 32 pixels is ideal. Being too small costs four times as much per pixel:
    // 48 scores 16, 16 scores 64 and 256 scores 224. Widths 24 and 64 both score 32, and then the
    // larger bit count decides.
    int score = w < 32 ? 128 - 4 * w : w - 32;
    int bits = (int)le16(e + 6);
    if (best < 0 || score < best_score || (score == best_score && bits > best_bits)) {
      best = (int)i;
      best_score = score;
      best_bits = bits;
    }
  }
  const uint8_t* e = d + 6 + 16 * best;
  uint64_t size = le32(e + 8), off = le32(e + 12);
  // Written as a subtraction after the test of off, so a huge size cannot wrap around.
  if (off > len || size > len - off) return nullptr;
  const uint8_t* p = d + off;
  int w = 0, h = 0;
  uint8_t* px;
  if (size > 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G')
    px = png_decode_rgba(z, p, size, &w, &h);
  else
    px = bmp_entry(z, p, size, &w, &h);
  if (!px) return nullptr;
  *ow = w;
  *oh = h;
  return px;
}

namespace {

// Fits a W x H picture into the size x size square (transparent around it), averaging what each output
// pixel covers with alpha weighting.
uint8_t* fit_square(Zone* z, const uint8_t* src, int W, int H, int S) {
  // Zeroed memory is already the transparent margin; only the picture's box is filled in.
  uint8_t* out = (uint8_t*)zone_calloc(z, (uint64_t)S * S, 4);
  if (!out) return nullptr;
  int bw, bh;
  // A picture that fits and is wider than half the square keeps its own size: 20 pixels in 32 stay
  // 20, while 16 are enlarged to 32.
  if (W <= S && H <= S && S < 2 * W) {
    bw = W;
    bh = H;
  } else if (W < H) {
    // The longer side fills the square: 48x96 in 32 becomes 16x32. Very thin pictures keep at
    // least one pixel.
    bw = (int)((int64_t)W * S / H);
    if (bw < 1) bw = 1;
    bh = S;
  } else {
    bw = S;
    bh = (int)((int64_t)H * S / W);
    if (bh < 1) bh = 1;
  }
  int ox = (S - bw) / 2, oy = (S - bh) / 2;
  for (int i = 0; i < bh; i++) {
    int y0 = (int)((int64_t)i * H / bh);
    int y1 = (int)((int64_t)(i + 1) * H / bh);
    // When enlarging, the range can be empty; taking at least one source row, and one column
    // below, repeats pixels and keeps cnt above zero.
    if (y1 < y0 + 1) y1 = y0 + 1;
    for (int j = 0; j < bw; j++) {
      int x0 = (int)((int64_t)j * W / bw);
      int x1 = (int)((int64_t)(j + 1) * W / bw);
      if (x1 < x0 + 1) x1 = x0 + 1;
      uint64_t sa = 0, sr = 0, sg = 0, sb = 0, cnt = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          const uint8_t* s = src + ((size_t)y * W + x) * 4;
          sa += s[3];
          // Weighting by alpha keeps the hidden colour of transparent pixels out of the edges: one
          // opaque red and one transparent pixel give alpha 127 with red still 255.
          sr += (uint64_t)s[0] * s[3];
          sg += (uint64_t)s[1] * s[3];
          sb += (uint64_t)s[2] * s[3];
          cnt++;
        }
      uint8_t* o = out + ((size_t)(oy + i) * S + ox + j) * 4;
      o[3] = (uint8_t)(sa / cnt);
      // With no alpha at all the pixel stays zero, which also avoids dividing by zero.
      if (sa) {
        o[0] = (uint8_t)(sr / sa);
        o[1] = (uint8_t)(sg / sa);
        o[2] = (uint8_t)(sb / sa);
      }
    }
  }
  return out;
}

}  // namespace

// Tells the kind from the leading bytes and returns a size x size RGBA square allocated from z,
// which the caller owns, or null. Raster kinds are decoded and go through fit_square(); anything
// unrecognised is tried as SVG.
uint8_t* fav_rgba(Zone* z, const uint8_t* d, uint32_t len, int size) {
  if (!d || size < 8 || size > 128 || len < 4) return nullptr;
  int w = 0, h = 0;
  uint8_t* px = nullptr;
  if (d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') {
    px = png_decode_rgba(z, d, len, &w, &h);
  } else if (!memcmp(d, "GIF8", 4)) {
    px = gif_decode_rgba(z, d, len, &w, &h);
  } else if (d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) {
    px = ico_decode_rgba(z, d, len, &w, &h);
  } else if (len > 12 && !memcmp(d, "RIFF", 4) && !memcmp(d + 8, "WEBP", 4)) {
    px = webp_decode_rgba(z, d, len, &w, &h);
  } else {
    int sw, sh;
    if (!svg_size((const char*)d, len, &sw, &sh)) return nullptr;
    // SVG is drawn straight at the final size with three bytes per pixel, so it skips fit_square()
    // and gets a full alpha here.
    uint8_t* rgb = svg_render(z, (const char*)d, len, 0xffffff, size, size);
    if (!rgb) return nullptr;
    uint8_t* out = (uint8_t*)zone_alloc(z, (uint64_t)size * size * 4);
    if (out)
      for (int i = 0; i < size * size; i++) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = 255;
      }
    zone_free(rgb);
    return out;
  }
  if (!px) return nullptr;
  uint8_t* out = nullptr;
  if (w > 0 && h > 0) out = fit_square(z, px, w, h, size);
  zone_free(px);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// The icon writer.

namespace {

inline void be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

}  // namespace

// Writes the whole PNG into buf and returns its length, or returns 0 before writing anything when
// cap is too small. The pixels go into stored deflate blocks, so the length is known in advance.
uint32_t fav_png(const uint8_t* rgba, int w, int h, uint8_t* buf, uint32_t cap) {
  if (!rgba || !buf || w <= 0 || h <= 0) return 0;
  uint64_t raw = (4ull * (uint64_t)w + 1) * (uint64_t)h;
  uint64_t blocks = (raw + 65534) / 65535;
  // Each stored block adds a 5-byte header. The 63 are signature 8, IHDR 25, IDAT length and type
  // 8, zlib header 2, Adler-32 4, IDAT checksum 4 and IEND 12. A 32x32 icon needs 4128 + 5 + 63 =
  // 4196 bytes.
  uint64_t need = raw + 5 * blocks + 63;
  if (need > cap) return 0;
  uint8_t* o = buf;
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  memcpy(o, sig, 8);
  o += 8;
  be32(o, 13);
  memcpy(o + 4, "IHDR", 4);
  be32(o + 8, (uint32_t)w);
  be32(o + 12, (uint32_t)h);
  // Eight bits per channel, RGBA; the zeros are the standard compression and filter methods and no
  // interlacing.
  o[16] = 8;
  o[17] = 6;
  o[18] = o[19] = o[20] = 0;
  // A chunk's checksum covers its type and data but not its length: 4 + 13 bytes here.
  be32(o + 21, png_crc32(o + 4, 17, 0));
  o += 25;
  uint64_t idat_len = 2 + raw + 5 * blocks + 4;
  be32(o, (uint32_t)idat_len);
  memcpy(o + 4, "IDAT", 4);
  uint8_t* idat = o + 4;
  o += 8;
  *o++ = 0x78;
  *o++ = 0x01;
  // Running Adler-32 sums over the uncompressed bytes, which close the zlib stream.
  uint32_t a1 = 1, a2 = 0;
  uint64_t left_in_block = 0;
  uint64_t remaining = raw;
  // Walks the raw image (filter byte 0 before each row) and cuts it into stored blocks as it goes.
  for (int y = 0; y < h; y++) {
    const uint8_t* row = rgba + (size_t)y * w * 4;
    for (uint64_t i = 0; i <= 4ull * (uint64_t)w; i++) {
      // A stored block holds at most 65535 bytes and may end in the middle of a row: 128x128 has
      // 65664 raw bytes, cut into 65535 and 129.
      if (left_in_block == 0) {
        uint64_t n = remaining < 65535 ? remaining : 65535;
        *o++ = remaining <= 65535 ? 1 : 0;
        // The length, low byte first, then its complement: 4128 is written as 20 10 df ef in hex.
        o[0] = (uint8_t)n;
        o[1] = (uint8_t)(n >> 8);
        o[2] = (uint8_t)~n;
        o[3] = (uint8_t)(~n >> 8);
        o += 4;
        left_in_block = n;
      }
      uint8_t b = i == 0 ? 0 : row[i - 1];
      *o++ = b;
      a1 += b;
      // One subtraction is enough because both sums were below 65521 before the addition.
      if (a1 >= 65521) a1 -= 65521;
      a2 += a1;
      if (a2 >= 65521) a2 -= 65521;
      left_in_block--;
      remaining--;
    }
  }
  be32(o, (a2 << 16) | a1);
  o += 4;
  // Runs from the chunk type through the Adler-32 just written, so it must come after both.
  be32(o, png_crc32(idat, (uint64_t)(o - idat), 0));
  o += 4;
  static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  memcpy(o, iend, 12);
  o += 12;
  return (uint32_t)(o - buf);
}
