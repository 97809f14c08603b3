// graphics.library bitmaps: allocation, the pixel formats behind them, blits, scaling and chunky pens.
#include <exec/memory.h>
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx_internal.h"

namespace kvg {

// Tells bitmaps made by alloc_bitmap_fmt from plain ones. The pad field is tested first because a
// plain BitMap ends before magic, and reading that far would leave its memory. The cast relies on
// bm being the first member of KvBitMap.
KvBitMap* kv_bitmap(const struct BitMap* bm) {
  if (!bm || bm->pad != 0x4b56) return nullptr;
  auto* k = reinterpret_cast<KvBitMap*>(const_cast<struct BitMap*>(bm));
  return k->magic == kBmMagic ? k : nullptr;
}

// Bitmaps without colours of their own fall back to the Workbench colours.
const struct ColorMap* cm_of(const struct BitMap* bm) {
  KvBitMap* k = kv_bitmap(bm);
  if (k && k->cm) return k->cm;
  return kvd_colormap(kvd_workbench());
}

// Fills the one description that all pixel functions here work from. A plain BitMap counts as
// planar, with its width taken from the row length: 40 bytes give 320 pixels. On false the surface
// must not be used.
bool surf_of(const struct BitMap* bm, Surf& s) {
  if (!bm) return false;
  s = Surf{};
  KvBitMap* k = kv_bitmap(bm);
  if (k) {
    s.fmt = k->fmt;
    s.w = k->width;
    s.h = k->height;
    s.depth = k->depth;
    s.cm = k->cm;
  } else {
    s.fmt = F_PLANAR;
    s.w = bm->BytesPerRow * 8;
    s.h = bm->Rows;
    s.depth = std::min<int>(bm->Depth, 8);
  }
  if (s.fmt == F_PLANAR) {
    s.stride = bm->BytesPerRow;
    for (int i = 0; i < s.depth; i++) s.planes[i] = bm->Planes[i];
  } else {
    s.base = bm->Planes[0];
    // k cannot be null here, since a plain BitMap was given F_PLANAR above.
    s.stride = k->stride;
  }
  // One bit per plane that exists: depth 5 gives 31. RGB formats have no plane mask but need
  // colours, because pen_value looks pens up in s.cm.
  if (!is_rtg(s.fmt)) s.vmask = s.depth >= 8 ? 0xff : (1u << s.depth) - 1;
  else if (!s.cm) s.cm = cm_of(bm);
  if (s.fmt != F_PLANAR && !s.base) return false;
  return s.w > 0 && s.h > 0;
}

namespace {

// Repeats the top bits at the bottom so that the full range is reached: 31 becomes 255 and 16
// becomes 128 + 4 = 132. exp6 does the same for six bits.
inline uint32_t exp5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t exp6(uint32_t v) { return (v << 2) | (v >> 4); }

}  // namespace

// Returns a pen number for planar and LUT8 surfaces and 0xRRGGBB for the others. Nothing is
// range-checked, so callers clip first.
uint32_t get_px(const Surf& s, int x, int y) {
  switch (s.fmt) {
    case F_PLANAR: {
      uint32_t v = 0;
      const uint32_t off = uint32_t(y) * s.stride + uint32_t(x >> 3);
      // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20. Plane i
      // supplies bit i of the pen, and a null plane reads as zero.
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      for (int i = 0; i < s.depth; i++)
        if (s.planes[i] && (s.planes[i][off] & bit)) v |= 1u << i;
      return v;
    }
    case F_LUT8: return s.base[size_t(y) * s.stride + x];
    case F_RGB15: {
      const uint8_t* p = s.base + size_t(y) * s.stride + size_t(x) * 2;
      // 15- and 16-bit pixels are stored low byte first whatever the host's byte order; put_px
      // writes them the same way.
      const uint32_t w = p[0] | p[1] << 8;
      return exp5((w >> 10) & 31) << 16 | exp5((w >> 5) & 31) << 8 | exp5(w & 31);
    }
    case F_RGB16: {
      const uint8_t* p = s.base + size_t(y) * s.stride + size_t(x) * 2;
      const uint32_t w = p[0] | p[1] << 8;
      return exp5((w >> 11) & 31) << 16 | exp6((w >> 5) & 63) << 8 | exp5(w & 31);
    }
    case F_RGB24: {
      const uint8_t* p = s.base + size_t(y) * s.stride + size_t(x) * 3;
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    case F_ARGB32: {
      uint32_t v;
      // A whole host word with the alpha byte on top, which is stripped so that colours compare as
      // plain 24-bit values.
      memcpy(&v, s.base + size_t(y) * s.stride + size_t(x) * 4, 4);
      return v & 0xffffff;
    }
  }
  return 0;
}

// Takes the same kind of value that get_px returns, again without range checks.
void put_px(const Surf& s, int x, int y, uint32_t v) {
  switch (s.fmt) {
    case F_PLANAR: {
      const uint32_t off = uint32_t(y) * s.stride + uint32_t(x >> 3);
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      for (int i = 0; i < s.depth; i++) {
        if (!s.planes[i]) continue;
        if (v & (1u << i)) s.planes[i][off] |= bit;
        else s.planes[i][off] &= uint8_t(~bit);
      }
      return;
    }
    case F_LUT8: s.base[size_t(y) * s.stride + x] = uint8_t(v & s.vmask); return;
    case F_RGB15: {
      uint8_t* p = s.base + size_t(y) * s.stride + size_t(x) * 2;
      const uint32_t w = ((v >> 19) & 31) << 10 | ((v >> 11) & 31) << 5 | ((v >> 3) & 31);
      p[0] = uint8_t(w);
      p[1] = uint8_t(w >> 8);
      return;
    }
    case F_RGB16: {
      uint8_t* p = s.base + size_t(y) * s.stride + size_t(x) * 2;
      // Keeps the top 5, 6 and 5 bits of the colour: 0xFF8040 gives 31, 32 and 8, packed as
      // 0xFC08. The dropped bits are lost, so reading back may give a slightly different colour.
      const uint32_t w = ((v >> 19) & 31) << 11 | ((v >> 10) & 63) << 5 | ((v >> 3) & 31);
      p[0] = uint8_t(w);
      p[1] = uint8_t(w >> 8);
      return;
    }
    case F_RGB24: {
      uint8_t* p = s.base + size_t(y) * s.stride + size_t(x) * 3;
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
      return;
    }
    case F_ARGB32: {
      // Written pixels are made opaque.
      const uint32_t w = 0xff000000u | v;
      memcpy(s.base + size_t(y) * s.stride + size_t(x) * 4, &w, 4);
      return;
    }
  }
}

// The colour table holds three 32-bit values per pen, of which the top eight bits are used. A pen
// beyond the table gives black.
uint32_t rgb_of(const Surf& s, uint32_t v) {
  if (is_rtg(s.fmt)) return v & 0xffffff;
  const struct ColorMap* cm = s.cm ? s.cm : kvd_colormap(kvd_workbench());
  if (!cm || v >= cm->Count) return 0;
  const ULONG* c = cm->ColorTable + v * 3;
  return (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
}

// Turns a pen into what put_px expects. On an indexed surface the pen is cut to the depth, so pen
// 9 at depth 3 becomes 1.
uint32_t pen_value(const Surf& s, LONG pen) {
  if (!is_rtg(s.fmt)) return uint32_t(pen) & s.vmask;
  const struct ColorMap* cm = s.cm;
  if (!cm || pen < 0 || ULONG(pen) >= cm->Count) return 0;
  const ULONG* c = cm->ColorTable + pen * 3;
  return (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
}

// Picks the pen with the smallest sum of squared differences in red, green and blue. The strict
// comparison gives ties to the lowest pen. The search covers the whole usable palette on each
// call, which makes it costly per pixel.
uint32_t value_of_rgb(const Surf& s, uint32_t rgb) {
  if (is_rtg(s.fmt)) return rgb & 0xffffff;
  const struct ColorMap* cm = s.cm ? s.cm : kvd_colormap(kvd_workbench());
  if (!cm) return 0;
  // Pens that the surface's depth cannot store are left out of the search.
  const uint32_t n = std::min<uint32_t>(cm->Count, s.vmask + 1);
  uint32_t best = 0;
  int64_t bd = INT64_MAX;
  for (uint32_t i = 0; i < n; i++) {
    const ULONG* c = cm->ColorTable + i * 3;
    const int dr = int(c[0] >> 24) - int((rgb >> 16) & 255), dg = int(c[1] >> 24) - int((rgb >> 8) & 255),
              db = int(c[2] >> 24) - int(rgb & 255);
    const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
    if (d < bd) bd = d, best = i;
  }
  return best;
}

// Both ends are included. The plane mask matters for indexed formats; RGB surfaces are written
// whole.
void fill_span(const Surf& s, int x0, int x1, int y, uint32_t v, uint32_t mask) {
  if (x1 < x0) return;
  const size_t n = size_t(x1 - x0 + 1);
  switch (s.fmt) {
    case F_LUT8: {
      uint8_t* p = s.base + size_t(y) * s.stride + x0;
      if ((mask & s.vmask) == s.vmask) {
        memset(p, int(v & s.vmask), n);
      } else {
        // Bits outside the mask survive: 0xF0 filled with 0x05 under mask 0x0F becomes 0xF5.
        const uint8_t m = uint8_t(mask & s.vmask), b = uint8_t(v & m);
        for (size_t i = 0; i < n; i++) p[i] = uint8_t((p[i] & ~m) | b);
      }
      return;
    }
    case F_ARGB32: {
      uint32_t* p = reinterpret_cast<uint32_t*>(s.base + size_t(y) * s.stride) + x0;
      std::fill_n(p, n, 0xff000000u | v);
      return;
    }
    case F_PLANAR:
      if ((mask & s.vmask) != s.vmask) {
        for (int x = x0; x <= x1; x++) put_px(s, x, y, (get_px(s, x, y) & ~mask) | (v & mask));
        return;
      }
      [[fallthrough]];
    default:
      for (int x = x0; x <= x1; x++) put_px(s, x, y, v);
  }
}

// Doing this twice over the same span restores it. RGB surfaces ignore the mask and invert all
// colour bits.
void xor_span(const Surf& s, int x0, int x1, int y, uint32_t mask) {
  if (is_rtg(s.fmt)) {
    for (int x = x0; x <= x1; x++) put_px(s, x, y, get_px(s, x, y) ^ 0xffffff);
    return;
  }
  const uint32_t m = mask & s.vmask;
  if (s.fmt == F_LUT8) {
    uint8_t* p = s.base + size_t(y) * s.stride;
    for (int x = x0; x <= x1; x++) p[x] ^= uint8_t(m);
    return;
  }
  for (int x = x0; x <= x1; x++) put_px(s, x, y, get_px(s, x, y) ^ m);
}

bool chip_bitmaps();

}  // namespace kvg

using namespace kvg;

namespace {

Fmt fmt_for_depth(ULONG depth) {
  if (depth <= 8) return F_LUT8;
  if (depth <= 15) return F_RGB15;
  if (depth <= 16) return F_RGB16;
  if (depth <= 24) return F_RGB24;
  return F_ARGB32;
}

int bpp_of(Fmt f) {
  switch (f) {
    case F_LUT8: return 1;
    case F_RGB15:
    case F_RGB16: return 2;
    case F_RGB24: return 3;
    case F_ARGB32: return 4;
    default: return 0;
  }
}

// Blitter minterm over the bits of source b and destination c (the A channel is all ones).
inline uint32_t minterm_op(uint32_t mt, uint32_t b, uint32_t c) {
  uint32_t r = 0;
  if (mt & 0x80) r |= b & c;
  if (mt & 0x40) r |= b & ~c;
  if (mt & 0x20) r |= ~b & c;
  if (mt & 0x10) r |= ~b & ~c;
  return r;
}

// Copies a w x h rectangle (already inside both surfaces) with the minterm and plane mask.
void blit_surf(const Surf& src, int sx, int sy, const Surf& dst, int dx, int dy, int w, int h, uint32_t mt,
               uint32_t mask) {
  if (w <= 0 || h <= 0) return;
  // The low four bits apply where A is zero, which does not happen here.
  mt &= 0xf0;
  const bool same = src.base == dst.base && src.planes[0] == dst.planes[0];
  // A plain copy ignores what is at the destination, so it needs no read back. RGB surfaces have
  // no planes, hence no mask test for them.
  const bool plain = mt == 0xc0 && (is_rtg(dst.fmt) || (mask & dst.vmask) == dst.vmask);
  // Rows bottom-up when moving down inside one bitmap, so no row is read after it was written.
  const bool up = same && dy > sy;
  // Rows can be copied as bytes if both sides use one chunky format. Indexed surfaces must also
  // agree in depth, or pens too large for the destination would get through. memmove deals with
  // overlap inside a row, the row order with overlap between rows.
  if (plain && src.fmt == dst.fmt && src.fmt != F_PLANAR && (is_rtg(src.fmt) || src.vmask == dst.vmask)) {
    const int bpp = bpp_of(src.fmt);
    for (int i = 0; i < h; i++) {
      const int r = up ? h - 1 - i : i;
      memmove(dst.base + size_t(dy + r) * dst.stride + size_t(dx) * bpp,
              src.base + size_t(sy + r) * src.stride + size_t(sx) * bpp, size_t(w) * bpp);
    }
    return;
  }
  // A source row is read completely before any of it is written, so a sideways move inside one
  // bitmap does not read its own output.
  std::vector<uint32_t> row(static_cast<size_t>(w));
  const bool s_rtg = is_rtg(src.fmt), d_rtg = is_rtg(dst.fmt);
  // Remembers the last colour match, since neighbouring pixels are often equal and the palette
  // search is slow. The start value has more than 24 bits, so no real colour equals it.
  uint32_t last_rgb = 0xffffffff, last_val = 0;
  for (int i = 0; i < h; i++) {
    const int r = up ? h - 1 - i : i;
    for (int x = 0; x < w; x++) {
      uint32_t v = get_px(src, sx + x, sy + r);
      // Colours are converted when just one side is indexed. Between two indexed surfaces the pen
      // numbers are copied as they are, even if their palettes differ.
      if (s_rtg != d_rtg) {
        const uint32_t rgb = s_rtg ? v : rgb_of(src, v);
        if (d_rtg) {
          v = rgb;
        } else if (rgb == last_rgb) {
          v = last_val;
        } else {
          last_rgb = rgb;
          v = last_val = value_of_rgb(dst, rgb);
        }
      }
      row[size_t(x)] = v;
    }
    for (int x = 0; x < w; x++) {
      uint32_t v = row[size_t(x)];
      if (!plain) {
        const uint32_t c = get_px(dst, dx + x, dy + r);
        v = minterm_op(mt, v, c);
        if (d_rtg) v &= 0xffffff;
        else v = (c & ~mask) | (v & mask);
      }
      put_px(dst, dx + x, dy + r, v);
    }
  }
}

// Cuts a blit to both surfaces (and to the rectangle r of the destination, bitmap coordinates).
bool cut_blit(const Surf& src, int64_t& sx, int64_t& sy, const Rect32& r, int64_t& dx, int64_t& dy, int64_t& w,
              int64_t& h) {
  // Moves both starts together and shortens the length. With sx = -5, dx = 10 and w = 20, the
  // source edge gives sx = 0, dx = 15 and w = 15. False means nothing is left, and the values are
  // then not fit for use.
  auto cut = [](int64_t& a, int64_t& b, int64_t& n, int64_t lo_a, int64_t hi_a, int64_t lo_b, int64_t hi_b) {
    if (a < lo_a) { n -= lo_a - a; b += lo_a - a; a = lo_a; }
    if (b < lo_b) { n -= lo_b - b; a += lo_b - b; b = lo_b; }
    if (a + n - 1 > hi_a) n = hi_a - a + 1;
    if (b + n - 1 > hi_b) n = hi_b - b + 1;
    return n > 0;
  };
  return cut(sx, dx, w, 0, src.w - 1, r.MinX, r.MaxX) && cut(sy, dy, h, 0, src.h - 1, r.MinY, r.MaxY);
}

}  // namespace

namespace kvg {
struct BitMap* alloc_bitmap_fmt(ULONG sizex, ULONG sizey, ULONG depth, Fmt fmt, struct ColorMap* cm,
                                KvdScreen* screen) {
  if (sizex < 1 || sizey < 1 || sizex > 16384 || sizey > 16384) return nullptr;
  if (fmt == F_LUT8 || fmt == F_PLANAR) {
    if (depth < 1) depth = 1;
    if (depth > 8) depth = 8;
  } else {
    depth = fmt == F_RGB15 ? 15 : fmt == F_RGB16 ? 16 : fmt == F_RGB24 ? 24 : 32;
  }
  // Rows are padded to 16 pixels, and the padded figure becomes the bitmap's width: a request for
  // 100 is reported as 112.
  const uint32_t w16 = (sizex + 15) & ~15u;
  uint64_t bytes;
  uint32_t stride = 0;
  if (fmt == F_PLANAR) {
    bytes = uint64_t(w16 / 8) * sizey * depth;
  } else {
    stride = w16 * uint32_t(bpp_of(fmt));
    bytes = uint64_t(stride) * sizey;
  }
  // AllocVec takes a 32-bit size, so a larger product must be refused before the cast cuts it.
  if (bytes > 0xffffff00ull) return nullptr;
  auto* k = static_cast<KvBitMap*>(calloc(1, sizeof(KvBitMap)));
  if (!k) return nullptr;
  // The pixels come from AllocVec and so count against the machine's memory; the record itself
  // comes straight from the host heap.
  k->mem = static_cast<uint8_t*>(AllocVec(ULONG(bytes), MEMF_CLEAR | (chip_bitmaps() ? MEMF_CHIP : MEMF_ANY)));
  if (!k->mem) {
    free(k);
    return nullptr;
  }
  k->magic = kBmMagic;
  k->fmt = fmt;
  k->width = int(w16);
  k->height = int(sizey);
  k->depth = int(depth);
  k->stride = stride;
  // The colour map and screen are borrowed; FreeBitMap does not release them.
  k->cm = cm;
  k->screen = screen;
  k->bm.Rows = UWORD(sizey);
  k->bm.Depth = UBYTE(depth);
  k->bm.pad = 0x4b56;
  if (fmt == F_PLANAR) {
    k->bm.BytesPerRow = UWORD(w16 / 8);
    // The planes lie one after another in a single block. At 320 x 200 each takes 40 * 200 = 8000
    // bytes, so plane 2 starts at 16000.
    for (ULONG i = 0; i < depth; i++) k->bm.Planes[i] = k->mem + size_t(w16 / 8) * sizey * i;
  } else {
    // The public field has 16 bits, but 16384 ARGB32 pixels need 65536 bytes a row. The true value
    // is in k->stride, which surf_of uses.
    k->bm.BytesPerRow = UWORD(std::min<uint32_t>(stride, 0xffff));
    k->bm.Flags = BMF_KVCHUNKY;
    k->bm.Planes[0] = k->mem;
  }
  return &k->bm;
}

void blit_to_rect(const Surf& src, int64_t sx, int64_t sy, const Surf& dst, const Rect32& r, int64_t dx, int64_t dy,
                  int64_t w, int64_t h, uint32_t mt, uint32_t mask) {
  Rect32 rr;
  // Cutting r to the surface first lets callers pass clip rectangles that reach beyond the bitmap.
  if (!rect_and(r, Rect32{0, 0, dst.w - 1, dst.h - 1}, rr)) return;
  if (!cut_blit(src, sx, sy, rr, dx, dy, w, h)) return;
  blit_surf(src, int(sx), int(sy), dst, int(dx), int(dy), int(w), int(h), mt, mask);
}
}  // namespace kvg

extern "C" {

struct BitMap* AllocBitMap(ULONG sizex, ULONG sizey, ULONG depth, ULONG flags, const struct BitMap* friend_bitmap) {
  (void)flags;
  KvBitMap* fr = kv_bitmap(friend_bitmap);
  Fmt fmt;
  // A chunky friend decides the format whatever depth is asked for, so that blits between the two
  // can take the row copy. Otherwise up to 8 planes give a planar bitmap.
  if (fr && fr->fmt != F_PLANAR) fmt = is_rtg(fr->fmt) ? fr->fmt : F_LUT8;
  else fmt = depth <= 8 ? F_PLANAR : fmt_for_depth(depth);
  return alloc_bitmap_fmt(sizex, sizey, depth, fmt, fr ? fr->cm : nullptr, fr ? fr->screen : nullptr);
}

// Ignores null and bitmaps that were not made by alloc_bitmap_fmt, whose memory belongs to someone
// else.
void FreeBitMap(struct BitMap* bm) {
  KvBitMap* k = kv_bitmap(bm);
  if (!k) return;
  FreeVec(k->mem);
  k->magic = 0;
  free(k);
}

void InitBitMap(struct BitMap* bm, BYTE depth, UWORD width, UWORD height) {
  if (!bm) return;
  memset(bm, 0, sizeof(*bm));
  // Rounded up to whole 16-bit words: a width of 17 gives 4 bytes. The plane pointers stay null
  // until the caller sets them.
  bm->BytesPerRow = UWORD(((width + 15) >> 4) * 2);
  bm->Rows = height;
  bm->Depth = UBYTE(depth);
}

IPTR GetBitMapAttr(const struct BitMap* bm, ULONG attribute) {
  Surf s;
  if (!surf_of(bm, s)) return 0;
  switch (attribute) {
    case BMA_HEIGHT: return IPTR(s.h);
    case BMA_WIDTH: return IPTR(s.w);
    case BMA_DEPTH: return IPTR(s.depth);
    case BMA_FLAGS: {
      IPTR f = 0;
      KvBitMap* k = kv_bitmap(bm);
      if (k && k->screen) f |= BMF_DISPLAYABLE;
      if (s.fmt == F_PLANAR) f |= BMF_STANDARD;
      return f;
    }
  }
  return 0;
}

LONG BltBitMap(const struct BitMap* srcBitMap, LONG xSrc, LONG ySrc, struct BitMap* destBitMap, LONG xDest,
               LONG yDest, LONG xSize, LONG ySize, ULONG minterm, ULONG mask, PLANEPTR tempA) {
  (void)tempA;
  Surf s, d;
  if (!surf_of(srcBitMap, s) || !surf_of(destBitMap, d) || xSize <= 0 || ySize <= 0) return 0;
  int64_t sx = xSrc, sy = ySrc, dx = xDest, dy = yDest, w = xSize, h = ySize;
  if (!cut_blit(s, sx, sy, Rect32{0, 0, d.w - 1, d.h - 1}, dx, dy, w, h)) return 0;
  blit_surf(s, int(sx), int(sy), d, int(dx), int(dy), int(w), int(h), minterm, mask);
  // The result is the number of planes handled, with an RGB surface counting as one; zero means
  // nothing was copied.
  return is_rtg(d.fmt) ? 1 : d.depth;
}

void BltBitMapRastPort(const struct BitMap* srcBitMap, LONG xSrc, LONG ySrc, struct RastPort* destRP, LONG xDest,
                       LONG yDest, LONG xSize, LONG ySize, ULONG minterm) {
  // If the rastport has a shadow, the same blit is made there first with unchanged coordinates,
  // because clipping is worked out separately for each.
  if (struct RastPort* sh = kvg::shadow_rp(destRP))
    BltBitMapRastPort(srcBitMap, xSrc, ySrc, sh, xDest, yDest, xSize, ySize, minterm);
  Surf s, d;
  if (!destRP || !surf_of(srcBitMap, s) || !surf_of(destRP->BitMap, d) || xSize <= 0 || ySize <= 0) return;
  Clip c;
  clip_of(destRP, d, c);
  // c.ox and c.oy turn rastport coordinates into bitmap coordinates. The blit is then repeated for
  // each clip rectangle, and blit_to_rect cuts it to that part.
  const int64_t dx = int64_t(xDest) + c.ox, dy = int64_t(yDest) + c.oy;
  for (const Rect32& r : c.rects)
    blit_to_rect(s, xSrc, ySrc, d, r, dx, dy, xSize, ySize, minterm, destRP->Mask);
}

void ClipBlit(struct RastPort* srcRP, LONG xSrc, LONG ySrc, struct RastPort* destRP, LONG xDest, LONG yDest,
              LONG xSize, LONG ySize, ULONG minterm) {
  if (!srcRP) return;
  LONG ox = 0, oy = 0;
  if (srcRP->Layer) {
    // Source coordinates are relative to the layer: with bounds.MinX at 50 and Scroll_X at 10,
    // xSrc 0 reads bitmap column 40.
    ox = srcRP->Layer->bounds.MinX - srcRP->Layer->Scroll_X;
    oy = srcRP->Layer->bounds.MinY - srcRP->Layer->Scroll_Y;
  }
  BltBitMapRastPort(srcRP->BitMap, xSrc + ox, ySrc + oy, destRP, xDest, yDest, xSize, ySize, minterm);
}

ULONG ScalerDiv(ULONG factor, ULONG numerator, ULONG denominator) {
  if (!denominator) return 0;
  // Adding half the denominator rounds to nearest: 5 * 1 / 2 gives 3. The product is formed in 64
  // bits so that it cannot overflow.
  return ULONG((uint64_t(factor) * numerator + denominator / 2) / denominator);
}

void BitMapScale(struct BitScaleArgs* a) {
  if (!a) return;
  Surf s, d;
  if (!a->bsa_XSrcFactor || !a->bsa_YSrcFactor) return;
  const uint32_t dw = ScalerDiv(a->bsa_SrcWidth, a->bsa_XDestFactor, a->bsa_XSrcFactor);
  const uint32_t dh = ScalerDiv(a->bsa_SrcHeight, a->bsa_YDestFactor, a->bsa_YSrcFactor);
  // The size is stored before the bitmaps are checked, so the caller gets it even if nothing can
  // be drawn.
  a->bsa_DestWidth = UWORD(dw);
  a->bsa_DestHeight = UWORD(dh);
  if (!surf_of(a->bsa_SrcBitMap, s) || !surf_of(a->bsa_DestBitMap, d) || !dw || !dh) return;
  const bool s_rtg = is_rtg(s.fmt), d_rtg = is_rtg(d.fmt);
  for (uint32_t j = 0; j < dh; j++) {
    const int64_t y = int64_t(a->bsa_DestY) + j;
    // Each target row takes the nearest source row at or before its scaled position. Going from 4
    // to 8 rows reads 0, 0, 1, 1, 2, 2, 3, 3.
    const int64_t syy = a->bsa_SrcY + int64_t(j) * a->bsa_SrcHeight / dh;
    // Both positions only grow with j, so once one is outside, no later row can fit.
    if (y >= d.h || syy >= s.h) break;
    for (uint32_t i = 0; i < dw; i++) {
      const int64_t x = int64_t(a->bsa_DestX) + i;
      const int64_t sxx = a->bsa_SrcX + int64_t(i) * a->bsa_SrcWidth / dw;
      if (x >= d.w || sxx >= s.w) break;
      uint32_t v = get_px(s, int(sxx), int(syy));
      if (s_rtg != d_rtg) v = d_rtg ? rgb_of(s, v) : value_of_rgb(d, v);
      put_px(d, int(x), int(y), v);
    }
  }
}

void WaitBlit(void) {}

void WriteChunkyPixels(struct RastPort* rp, LONG xstart, LONG ystart, LONG xstop, LONG ystop, const UBYTE* array,
                       LONG bytesperrow) {
  if (struct RastPort* sh = kvg::shadow_rp(rp))
    WriteChunkyPixels(sh, xstart, ystart, xstop, ystop, array, bytesperrow);
  Surf d;
  if (!rp || !array || xstop < xstart || ystop < ystart || !surf_of(rp->BitMap, d)) return;
  Clip c;
  clip_of(rp, d, c);
  uint32_t pv[256];
  // The pens are looked up once here instead of for each pixel.
  for (int i = 0; i < 256; i++) pv[i] = pen_value(d, i);
  for (const Rect32& r0 : c.rects) {
    Rect32 r;
    // The stop coordinates are inclusive. Adding the offset in 64 bits and clamping keeps extreme
    // arguments from wrapping.
    if (!rect_and(r0, Rect32{clamp32(int64_t(xstart) + c.ox), clamp32(int64_t(ystart) + c.oy),
                                    clamp32(int64_t(xstop) + c.ox), clamp32(int64_t(ystop) + c.oy)}, r)) continue;
    for (LONG y = r.MinY; y <= r.MaxY; y++) {
      // Undoes the offset to find the array byte of the first visible pixel. With xstart 10, c.ox
      // 100 and r.MinX 115 it skips 5 bytes.
      const UBYTE* src = array + (int64_t(y) - c.oy - ystart) * bytesperrow + (int64_t(r.MinX) - c.ox - xstart);
      // This path writes whole bytes, so it is taken just when the mask covers all planes.
      if (d.fmt == F_LUT8 && (rp->Mask & d.vmask) == d.vmask) {
        uint8_t* p = d.base + size_t(y) * d.stride + r.MinX;
        for (LONG x = 0; x <= r.MaxX - r.MinX; x++) p[x] = uint8_t(src[x] & d.vmask);
        continue;
      }
      for (LONG x = r.MinX; x <= r.MaxX; x++) {
        uint32_t v = pv[src[x - r.MinX]];
        if (!is_rtg(d.fmt) && (rp->Mask & d.vmask) != d.vmask)
          v = (get_px(d, x, y) & ~rp->Mask) | (v & rp->Mask);
        put_px(d, x, y, v);
      }
    }
  }
}

LONG ReadPixelLine8(struct RastPort* rp, LONG xstart, LONG ystart, ULONG width, UBYTE* array,
                    struct RastPort* tempRP) {
  (void)tempRP;
  Surf s;
  if (!rp || !array || !surf_of(rp->BitMap, s)) return 0;
  int64_t ox = 0, oy = 0;
  if (rp->Layer) {
    ox = rp->Layer->bounds.MinX - rp->Layer->Scroll_X;
    oy = rp->Layer->bounds.MinY - rp->Layer->Scroll_Y;
  }
  const int64_t y = int64_t(ystart) + oy;
  LONG n = 0;
  for (ULONG i = 0; i < width; i++) {
    const int64_t x = int64_t(xstart) + ox + i;
    // Pixels outside the bitmap leave their array byte untouched and are not counted in the
    // result.
    if (y < 0 || y >= s.h || x < 0 || x >= s.w) continue;
    const uint32_t v = get_px(s, int(x), int(y));
    if (is_rtg(s.fmt)) {
      // value_of_rgb hands colours back unchanged for an RGB surface. Describing the target as
      // LUT8 with the same colours makes it search for the nearest pen instead.
      Surf pens;
      pens.fmt = F_LUT8;
      pens.depth = 8;
      pens.cm = s.cm;
      array[i] = uint8_t(value_of_rgb(pens, v));
    } else {
      array[i] = uint8_t(v);
    }
    n++;
  }
  return n;
}

LONG WritePixelLine8(struct RastPort* rp, LONG xstart, LONG ystart, ULONG width, const UBYTE* array,
                     struct RastPort* tempRP) {
  (void)tempRP;
  // A zero width must stop here, as xstop is inclusive and would fall before xstart.
  if (!width) return 0;
  WriteChunkyPixels(rp, xstart, ystart, LONG(xstart + width - 1), ystart, array, LONG(width));
  // Reports the full width even if clipping hid some of the pixels.
  return LONG(width);
}

}  // extern "C"
