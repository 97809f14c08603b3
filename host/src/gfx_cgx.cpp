// cybergraphics.library: RGB pixel arrays in and out of RTG bitmaps.
#include <proto/cybergraphics.h>
#include <proto/graphics.h>

#include <algorithm>
#include <cstring>

#include "gfx_internal.h"
#include "internal.h"

using namespace kvg;

namespace {

// Moves blocks of 8-bit-per-channel pixels between caller memory and RTG bitmaps, fills blocks
// with one colour, and answers questions about a bitmap's format. A transfer resolves the
// RastPort's bitmap to a Surf, gives up with 0 unless it is RTG, shifts the caller's coordinates
// into bitmap space, clips, then walks the rows and returns the number of pixels handled. Writes
// and fills go through the rectangles from clip_of and are repeated on a shadow RastPort if there
// is one, while reads use the single rectangle from read_area.
int array_bpp(UBYTE fmt) {
  switch (fmt) {
    case RECTFMT_RGB: return 3;
    case RECTFMT_RGBA:
    case RECTFMT_ARGB: return 4;
    default: return 0;
  }
}

// Gives 0xRRGGBB and drops alpha. The default arm serves ARGB, whose first byte is skipped: ff 12
// 34 56 becomes 0x123456. Callers have already refused formats for which array_bpp is 0.
inline uint32_t load_rgb(const uint8_t* p, UBYTE fmt) {
  switch (fmt) {
    case RECTFMT_RGB:
    case RECTFMT_RGBA: return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    default: return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
}

// The reverse of load_rgb. Alpha is written as 0xff in both four-byte formats, whatever the pixel
// held.
inline void store_rgb(uint8_t* p, UBYTE fmt, uint32_t c) {
  switch (fmt) {
    case RECTFMT_RGB:
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
      return;
    case RECTFMT_RGBA:
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 0xff;
      return;
    default:
      p[0] = 0xff, p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
  }
}

// The rectangle of the RastPort that its bitmap holds: the layer's bounds (reads see what lies there).
Rect32 read_area(const struct RastPort* rp, const Surf& s, int& ox, int& oy) {
  Rect32 r{0, 0, s.w - 1, s.h - 1};
  ox = oy = 0;
  if (const struct Layer* l = rp->Layer) {
    // Offset from layer to bitmap coordinates: with bounds.MinX 100 and Scroll_X 10, layer x 10
    // lands on bitmap x 100.
    ox = l->bounds.MinX - l->Scroll_X;
    oy = l->bounds.MinY - l->Scroll_Y;
    Rect32 t;
    // Max below Min marks an area without pixels, for a layer wholly outside the bitmap.
    if (!rect_and(r, Rect32{l->bounds.MinX, l->bounds.MinY, l->bounds.MaxX, l->bounds.MaxY}, t)) return Rect32{0, 0, -1, -1};
    r = t;
  }
  return r;
}


}  // namespace

extern "C" {

ULONG WritePixelArray(const APTR srcRect, UWORD srcX, UWORD srcY, UWORD srcMod, struct RastPort* rp, LONG destX,
                      LONG destY, LONG sizeX, LONG sizeY, UBYTE srcFormat) {
  // The shadow gets the same request before this RastPort is checked, and its pixel count is not
  // added to the result.
  if (struct RastPort* sh = kvg::shadow_rp(rp))
    WritePixelArray(srcRect, srcX, srcY, srcMod, sh, destX, destY, sizeX, sizeY, srcFormat);
  Surf d;
  const int bpp = array_bpp(srcFormat);
  if (!srcRect || !rp || !bpp || sizeX <= 0 || sizeY <= 0 || !surf_of(rp->BitMap, d) || !is_rtg(d.fmt)) return 0;
  Clip c;
  clip_of(rp, d, c);
  // Summed in 64 bits because a large destX plus the offset can overflow a LONG; the corners are
  // clamped back to 32 bits afterwards.
  const int64_t bx = int64_t(destX) + c.ox, by = int64_t(destY) + c.oy;
  const Rect32 want{clamp32(bx), clamp32(by), clamp32(bx + sizeX - 1), clamp32(by + sizeY - 1)};
  const auto* src = static_cast<const uint8_t*>(srcRect);
  ULONG n = 0;
  for (const Rect32& r0 : c.rects) {
    Rect32 r;
    if (!rect_and(r0, want, r)) continue;
    for (LONG y = r.MinY; y <= r.MaxY; y++) {
      // The source position is measured from the unclipped origin, so clipped pixels are skipped
      // in the source too. With bx -5, r.MinX 0 and ARGB data, the row starts 20 bytes further on.
      // srcMod counts bytes per row.
      const uint8_t* p = src + size_t(srcY + (y - by)) * srcMod + size_t(srcX + (r.MinX - bx)) * bpp;
      const LONG w = r.MaxX - r.MinX + 1;
      if (d.fmt == F_ARGB32) {
        uint32_t* o = reinterpret_cast<uint32_t*>(d.base + size_t(y) * d.stride) + r.MinX;
        if (srcFormat == RECTFMT_ARGB) {
          for (LONG i = 0; i < w; i++) {
            uint32_t v;
            // memcpy allows a source at any alignment. On a little-endian host the bytes A R G B
            // load as 0xBBGGRRAA, and the swap turns them into 0xAARRGGBB.
            memcpy(&v, p + size_t(i) * 4, 4);
            o[i] = __builtin_bswap32(v) | 0xff000000u;
          }
        } else {
          // RGB and RGBA both start with R, G, B, so one loop serves them and only the step
          // differs.
          for (LONG i = 0; i < w; i++, p += bpp)
            o[i] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
      } else {
        for (LONG i = 0; i < w; i++, p += bpp) put_px(d, r.MinX + i, y, load_rgb(p, srcFormat));
      }
      n += ULONG(w);
    }
  }
  return n;
}

ULONG ReadPixelArray(APTR destRect, UWORD destX, UWORD destY, UWORD destMod, struct RastPort* rp, LONG srcX,
                     LONG srcY, LONG sizeX, LONG sizeY, UBYTE destFormat) {
  Surf s;
  const int bpp = array_bpp(destFormat);
  if (!destRect || !rp || !bpp || sizeX <= 0 || sizeY <= 0 || !surf_of(rp->BitMap, s) || !is_rtg(s.fmt)) return 0;
  int ox, oy;
  const Rect32 area = read_area(rp, s, ox, oy);
  const int64_t bx = int64_t(srcX) + ox, by = int64_t(srcY) + oy;
  Rect32 r;
  if (!rect_and(area, Rect32{clamp32(bx), clamp32(by), clamp32(bx + sizeX - 1), clamp32(by + sizeY - 1)}, r)) return 0;
  auto* dst = static_cast<uint8_t*>(destRect);
  ULONG n = 0;
  for (LONG y = r.MinY; y <= r.MaxY; y++) {
    uint8_t* p = dst + size_t(destY + (y - by)) * destMod + size_t(destX + (r.MinX - bx)) * bpp;
    const LONG w = r.MaxX - r.MinX + 1;
    // A direct path for the 32-bit to RGB case; other pairs of formats go pixel by pixel through
    // get_px and store_rgb.
    if (s.fmt == F_ARGB32 && destFormat == RECTFMT_RGB) {
      const uint32_t* q = reinterpret_cast<const uint32_t*>(s.base + size_t(y) * s.stride) + r.MinX;
      for (LONG i = 0; i < w; i++, p += 3) {
        const uint32_t v = q[i];
        p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
      }
    } else {
      for (LONG i = 0; i < w; i++, p += bpp) store_rgb(p, destFormat, get_px(s, r.MinX + i, y));
    }
    n += ULONG(w);
  }
  return n;
}

ULONG FillPixelArray(struct RastPort* rp, LONG destX, LONG destY, LONG sizeX, LONG sizeY, ULONG argb) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) FillPixelArray(sh, destX, destY, sizeX, sizeY, argb);
  Surf d;
  if (!rp || sizeX <= 0 || sizeY <= 0 || !surf_of(rp->BitMap, d) || !is_rtg(d.fmt)) return 0;
  Clip c;
  clip_of(rp, d, c);
  const int64_t bx = int64_t(destX) + c.ox, by = int64_t(destY) + c.oy;
  const Rect32 want{clamp32(bx), clamp32(by), clamp32(bx + sizeX - 1), clamp32(by + sizeY - 1)};
  ULONG n = 0;
  for (const Rect32& r0 : c.rects) {
    Rect32 r;
    if (!rect_and(r0, want, r)) continue;
    // The top byte of argb is masked off, so it has no effect on the fill.
    for (LONG y = r.MinY; y <= r.MaxY; y++) fill_span(d, r.MinX, r.MaxX, y, argb & 0xffffff, 0xff);
    n += ULONG(r.MaxX - r.MinX + 1) * ULONG(r.MaxY - r.MinY + 1);
  }
  return n;
}

ULONG GetCyberMapAttr(const struct BitMap* bm, ULONG attribute) {
  Surf s;
  if (!surf_of(bm, s)) return 0;
  const bool rtg = is_rtg(s.fmt);
  // 15 and 16 bit pixels both take two bytes.
  const ULONG bpp = s.fmt == F_ARGB32 ? 4 : s.fmt == F_RGB24 ? 3 : rtg ? 2 : 1;
  switch (attribute) {
    case CYBRMATR_XMOD: return rtg ? s.stride : 0;
    case CYBRMATR_BPPIX: return rtg ? bpp : 0;
    case CYBRMATR_DISPADR: return 0;
    case CYBRMATR_PIXFMT:
      switch (s.fmt) {
        case F_RGB15: return PIXFMT_RGB15PC;
        case F_RGB16: return PIXFMT_RGB16PC;
        case F_RGB24: return PIXFMT_RGB24;
        // A 0xAARRGGBB word lies in little-endian memory as B, G, R, A, hence this name.
        case F_ARGB32: return PIXFMT_BGRA32;
        default: return PIXFMT_LUT8;
      }
    case CYBRMATR_WIDTH: return ULONG(s.w);
    case CYBRMATR_HEIGHT: return ULONG(s.h);
    case CYBRMATR_DEPTH: return ULONG(s.depth);
    case CYBRMATR_ISCYBERGFX: return rtg ? 1 : 0;
    case CYBRMATR_ISLINEARMEM: return rtg ? 1 : 0;
  }
  return 0;
}

}  // extern "C"

namespace {
struct Register {
  // Runs during static initialisation, so the library is registered without a call from elsewhere.
  Register() { kvh_add_library(CYBERGFXNAME, 50); }
} g_register;
}  // namespace
