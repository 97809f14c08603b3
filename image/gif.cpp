// GIF decoder: logical screen, colour tables, graphic control, interlaced rows and variable-length LZW.
#include "image/gif.h"

#include <cstring>

#include "base/zone.h"
#include "image/img.h"

namespace {

struct Lzw {
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t stack[4097];
};

Lzw s_still, s_anim;

// Bits from a chain of data sub-blocks, least significant first.
struct Sub {
  const uint8_t* d;
  uint64_t len, pos;
  uint32_t left;  // bytes left in the current sub-block
  uint32_t acc;
  int n;
  int ended;
};

inline int read_code(Sub& s, int size) {
  while (s.n < size) {
    if (s.left == 0) {
      if (s.pos >= s.len || s.d[s.pos] == 0) {
        s.ended = 1;
        return -1;
      }
      s.left = s.d[s.pos++];
    }
    if (s.pos >= s.len) {
      s.ended = 1;
      return -1;
    }
    s.acc |= (uint32_t)s.d[s.pos++] << s.n;
    s.n += 8;
    s.left--;
  }
  int c = (int)(s.acc & ((1u << size) - 1));
  s.acc >>= size;
  s.n -= size;
  return c;
}

// Decodes the LZW data at pos (the minimum code size byte) into out. 0 when the code size is unusable; damaged
// data just stops, leaving the rest of out as it was.
int lzw(Lzw& t, const uint8_t* d, uint64_t len, uint64_t pos, uint8_t* out, uint64_t total) {
  if (pos >= len) return 0;
  int mcs = d[pos];
  if (mcs < 2 || mcs > 8) return 0;
  Sub s{d, len, pos + 1, 0, 0, 0, 0};
  int clear = 1 << mcs, eoi = clear + 1;
  int size = mcs + 1, next = clear + 2, prev = -1;
  uint8_t first = 0;
  uint64_t o = 0;
  while (o < total) {
    int code = read_code(s, size);
    if (code < 0 || code == eoi) break;
    if (code == clear) {
      size = mcs + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      if (code >= clear) break;
      out[o++] = (uint8_t)code;
      prev = code;
      first = (uint8_t)code;
      continue;
    }
    if (code > next) break;
    // The string of code (or, for the next free code, the previous string plus its first byte), backwards.
    int sp = 4097, c = code;
    if (code == next) {
      t.stack[--sp] = first;
      c = prev;
    }
    while (c >= clear) {
      if (sp == 0) return 1;
      t.stack[--sp] = t.suffix[c];
      c = t.prefix[c];
    }
    if (sp == 0) return 1;
    t.stack[--sp] = (uint8_t)c;
    first = (uint8_t)c;
    uint64_t n = (uint64_t)(4097 - sp);
    if (n > total - o) n = total - o;
    memcpy(out + o, t.stack + sp, n);
    o += n;
    if (next < 4096) {
      t.prefix[next] = (uint16_t)prev;
      t.suffix[next] = first;
      next++;
      if (next == (1 << size) && size < 12) size++;
    }
    prev = code;
  }
  return 1;
}

// Position after the sub-blocks starting at pos.
uint64_t skip_blocks(const uint8_t* d, uint64_t len, uint64_t pos) {
  while (pos < len) {
    uint8_t b = d[pos++];
    if (b == 0) break;
    pos += b;
  }
  return pos;
}

struct Screen {
  int w, h;
  const uint8_t* gct;
  int gct_n;
  uint64_t pos;  // first block after the header and global table
};

int read_screen(const uint8_t* d, uint64_t len, int max_side, Screen& s) {
  if (!d || len < 13 || (memcmp(d, "GIF87a", 6) != 0 && memcmp(d, "GIF89a", 6) != 0)) return 0;
  s.w = d[6] | (d[7] << 8);
  s.h = d[8] | (d[9] << 8);
  if (s.w == 0 || s.h == 0 || s.w > max_side || s.h > max_side || !img_size_ok((uint64_t)s.w, (uint64_t)s.h))
    return 0;
  s.pos = 13;
  s.gct = nullptr;
  s.gct_n = 0;
  if (d[10] & 0x80) {
    s.gct_n = 2 << (d[10] & 7);
    if (13 + (uint64_t)s.gct_n * 3 > len) return 0;
    s.gct = d + 13;
    s.pos += (uint64_t)s.gct_n * 3;
  }
  return 1;
}

struct Frame {
  int x, y, w, h, interlaced;
  const uint8_t* ct;
  int ct_n;
  uint64_t data;  // the minimum code size byte
};

// Reads and checks an image descriptor at pos (the 0x2C byte).
int read_frame(const uint8_t* d, uint64_t len, uint64_t pos, const Screen& s, Frame& f) {
  // The global table comes from the screen; a frame reaching past it is clipped when drawn, as browsers do.
  if (len - pos < 10) return 0;
  const uint8_t* p = d + pos;
  f.x = p[1] | (p[2] << 8);
  f.y = p[3] | (p[4] << 8);
  f.w = p[5] | (p[6] << 8);
  f.h = p[7] | (p[8] << 8);
  f.interlaced = (p[9] & 0x40) != 0;
  f.ct = s.gct;
  f.ct_n = s.gct_n;
  f.data = pos + 10;
  if (p[9] & 0x80) {
    f.ct_n = 2 << (p[9] & 7);
    if (f.data + (uint64_t)f.ct_n * 3 > len) return 0;
    f.ct = d + f.data;
    f.data += (uint64_t)f.ct_n * 3;
  }
  // The frame's own size is bounded, since its indexes are decoded whole.
  if (!f.ct || f.w == 0 || f.h == 0 || !img_size_ok((uint64_t)f.w, (uint64_t)f.h) || f.data >= len) return 0;
  return 1;
}

// Draws the decoded indexes onto the screen, clipped to it; transparent and out-of-table pixels leave it unchanged.
void draw(const Frame& f, const uint8_t* idx, int trans, uint8_t* screen, int sw, int sh) {
  const int vis_w = f.x >= sw ? 0 : (f.x + f.w > sw ? sw - f.x : f.w);
  static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  int pass = 0, row = 0;
  for (int i = 0; i < f.h; i++) {
    int y = i;
    if (f.interlaced) {
      while (row >= f.h) {
        pass++;
        row = start[pass];
      }
      y = row;
      row += step[pass];
    }
    if (f.y + y >= sh) continue;
    const uint8_t* s = idx + (uint64_t)i * f.w;
    uint8_t* d = screen + ((uint64_t)(f.y + y) * sw + f.x) * 4;
    for (int x = 0; x < vis_w; x++, d += 4) {
      int c = s[x];
      if (c == trans || c >= f.ct_n) continue;
      d[0] = f.ct[c * 3];
      d[1] = f.ct[c * 3 + 1];
      d[2] = f.ct[c * 3 + 2];
      d[3] = 255;
    }
  }
}

// Reads a graphic control extension at pos (the 0x21 byte); returns the position after the extension.
uint64_t extension(const uint8_t* d, uint64_t len, uint64_t pos, int* disposal, int* trans, int* delay) {
  if (len - pos < 2) return len;
  uint8_t label = d[pos + 1];
  uint64_t b = pos + 2;
  if (label == 0xf9 && b < len && d[b] >= 4 && b + 4 < len) {
    int flags = d[b + 1];
    if (disposal) *disposal = (flags >> 2) & 7;
    *trans = (flags & 1) ? d[b + 4] : -1;
    if (delay) *delay = d[b + 2] | (d[b + 3] << 8);
  }
  return skip_blocks(d, len, b);
}

}  // namespace

uint8_t* gif_decode_rgba(Zone* z, const uint8_t* data, uint64_t len, int* out_w, int* out_h) {
  Screen s;
  if (!read_screen(data, len, 4096, s)) return nullptr;
  uint64_t pos = s.pos;
  int trans = -1;
  Frame f;
  for (;;) {
    if (pos >= len) return nullptr;
    if (data[pos] == 0x21) {
      pos = extension(data, len, pos, nullptr, &trans, nullptr);
    } else if (data[pos] == 0x2c) {
      if (!read_frame(data, len, pos, s, f)) return nullptr;
      break;
    } else {
      return nullptr;
    }
  }
  uint8_t* screen = (uint8_t*)zone_calloc(z, (uint64_t)s.w * s.h, 4);
  uint8_t* idx = (uint8_t*)zone_calloc(z, (uint64_t)f.w * f.h, 1);
  if (!screen || !idx) {
    zone_free(screen);
    zone_free(idx);
    return nullptr;
  }
  lzw(s_still, data, len, f.data, idx, (uint64_t)f.w * f.h);
  draw(f, idx, trans, screen, s.w, s.h);
  zone_free(idx);
  *out_w = s.w;
  *out_h = s.h;
  return screen;
}

int gif_decode_frames(Zone* z, const uint8_t* data, uint64_t len, int max_frames, uint64_t budget, GifFrameFn fn,
                      void* fn_data, GifAnim* anim) {
  if (!anim) return 0;
  memset(anim, 0, sizeof *anim);
  if (max_frames > 64) max_frames = 64;
  Screen s;
  if (!read_screen(data, len, 2048, s)) return 0;
  uint64_t npix = (uint64_t)s.w * s.h;
  uint8_t* screen = (uint8_t*)zone_calloc(z, npix, 4);
  if (!screen) return 0;
  uint8_t* save = nullptr;
  int disposal = 0, trans = -1, delay = 10;
  uint64_t pos = s.pos;
  int count = 0;
  while (count < max_frames && pos < len) {
    uint8_t b = data[pos];
    if (b == 0x21) {
      pos = extension(data, len, pos, &disposal, &trans, &delay);
      continue;
    }
    if (b != 0x2c) break;
    Frame f;
    if (!read_frame(data, len, pos, s, f) || (uint64_t)(count + 1) * npix > budget) break;
    if (disposal == 3) {
      if (!save) save = (uint8_t*)zone_alloc(z, npix * 4);
      if (!save) break;
      memcpy(save, screen, npix * 4);
    }
    uint8_t* idx = (uint8_t*)zone_calloc(z, (uint64_t)f.w * f.h, 1);
    if (!idx) break;
    if (!lzw(s_anim, data, len, f.data, idx, (uint64_t)f.w * f.h)) {
      zone_free(idx);
      break;
    }
    pos = skip_blocks(data, len, f.data + 1);
    draw(f, idx, trans, screen, s.w, s.h);
    zone_free(idx);
    int d = delay <= 1 ? 10 : delay > 32767 ? 32767 : delay;
    if (fn) {
      if (!fn(fn_data, count, screen, s.w, s.h, d)) break;
    } else {
      uint8_t* copy = (uint8_t*)zone_alloc(z, npix * 4);
      if (!copy) break;
      memcpy(copy, screen, npix * 4);
      anim->frames[count] = copy;
    }
    anim->delays[count] = (int16_t)d;
    count++;
    if (disposal == 2 && f.x < s.w) {
      const int cw = f.x + f.w > s.w ? s.w - f.x : f.w;
      for (int y = f.y; y < f.y + f.h && y < s.h; y++) memset(screen + ((uint64_t)y * s.w + f.x) * 4, 0, (size_t)cw * 4);
    } else if (disposal == 3 && save) {
      memcpy(screen, save, npix * 4);
    }
    disposal = 0;
    trans = -1;
    delay = 10;
  }
  zone_free(save);
  zone_free(screen);
  anim->width = s.w;
  anim->height = s.h;
  anim->count = count;
  return count;
}
