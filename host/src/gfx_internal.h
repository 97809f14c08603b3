// What graphics, layers, cybergraphics, diskfont, datatypes and the display share: the pixel surfaces behind
// bitmaps, pens as pixel values, the visible rectangles of a RastPort and tag lists.
#pragma once
#include <graphics/clip.h>
#include <graphics/gfx.h>
#include <graphics/layers.h>
#include <graphics/rastport.h>
#include <graphics/regions.h>
#include <graphics/text.h>
#include <graphics/view.h>
#include <utility/tagitem.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

struct KvdScreen;

namespace kvg {

enum Fmt : uint8_t { F_PLANAR, F_LUT8, F_RGB15, F_RGB16, F_RGB24, F_ARGB32 };
inline bool is_rtg(Fmt f) { return f >= F_RGB15; }

constexpr uint32_t kBmMagic = 0x4b564231;  // "KVB1"

// A bitmap the host made; the BitMap comes first so the two addresses are one.
struct KvBitMap {
  struct BitMap bm;
  uint32_t magic;
  Fmt fmt;
  int width, height, depth;  // depth: planes, or bits per pixel for RTG
  uint32_t stride;           // bytes per row (chunky), 0 for planar
  uint8_t* mem;              // the AllocVec block of the pixels or planes
  struct ColorMap* cm;       // the colour map of its screen, or null
  KvdScreen* screen;         // the screen it belongs to or is a friend of
};
KvBitMap* kv_bitmap(const struct BitMap* bm);  // null for a bitmap the host did not make
struct BitMap* alloc_bitmap_fmt(ULONG w, ULONG h, ULONG depth, Fmt fmt, struct ColorMap* cm, KvdScreen* screen);

// A bitmap's pixels as the drawing code reads them. Values are pens on palette surfaces, 0xRRGGBB on RTG.
struct Surf {
  Fmt fmt = F_PLANAR;
  int w = 0, h = 0, depth = 0;
  uint8_t* base = nullptr;
  uint32_t stride = 0;       // chunky: bytes per row; planar: bytes per plane row
  PLANEPTR planes[8] = {};
  const struct ColorMap* cm = nullptr;
  uint32_t vmask = 0xff;     // the bits a pen value has (palette)
};
bool surf_of(const struct BitMap* bm, Surf& s);

uint32_t get_px(const Surf& s, int x, int y);
void put_px(const Surf& s, int x, int y, uint32_t v);
// Pixel value of a pen (RTG: its colour in the surface's colour map), and 0xRRGGBB of a value.
uint32_t pen_value(const Surf& s, LONG pen);
uint32_t rgb_of(const Surf& s, uint32_t v);
// The value nearest to an RGB colour: itself on RTG, the nearest pen of the colour map on palette surfaces.
uint32_t value_of_rgb(const Surf& s, uint32_t rgb);
// The colour map pens of a palette bitmap refer to (its screen's, else the Workbench's).
const struct ColorMap* cm_of(const struct BitMap* bm);

// Writes value v over [x0, x1] of row y (bitmap coordinates, already clipped) under the write mask.
void fill_span(const Surf& s, int x0, int x1, int y, uint32_t v, uint32_t mask);
// Inverts the bits of [x0, x1] of row y under the mask (COMPLEMENT).
void xor_span(const Surf& s, int x0, int x1, int y, uint32_t mask);

// Blits w x h from src (sx, sy) to dst (dx, dy), cut to both surfaces and to r of dst (bitmap coordinates).
void blit_to_rect(const Surf& src, int64_t sx, int64_t sy, const Surf& dst, const Rect32& r, int64_t dx, int64_t dy,
                  int64_t w, int64_t h, uint32_t minterm, uint32_t mask);
// Draws a w x h mask (a byte a pixel: bit 0 ink, bit 1 the character cell) at (x, y) in RastPort coordinates in
// the RastPort's draw mode.
void draw_mask(struct RastPort* rp, const uint8_t* m, int w, int h, int64_t x, int64_t y);

// Rectangles (inclusive, 32-bit) a RastPort may write, in bitmap coordinates, with the RastPort-to-bitmap offset.
struct Clip {
  int ox = 0, oy = 0;
  std::vector<Rect32> rects;
  Rect32 box{0, 0, -1, -1};  // the bounding box of rects
};
void clip_of(const struct RastPort* rp, const Surf& s, Clip& c);

// For a smart refresh layer's RastPort while part of it is covered: a RastPort drawing the same into what is
// kept of the covered part (null otherwise). Calls that write pixels draw through it too.
struct RastPort* shadow_rp(const struct RastPort* rp);

// Bumped by every region and layer change, so cached visible rectangles are rebuilt.
extern std::atomic<uint64_t> g_gen;

// Rectangle lists: intersection, subtraction.
// Page coordinates plus a layer offset can leave 32 bits; drawing clamps them instead of wrapping.
inline LONG clamp32(int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

inline bool rect_and(const Rect32& a, const Rect32& b, Rect32& out) {
  out.MinX = a.MinX > b.MinX ? a.MinX : b.MinX;
  out.MinY = a.MinY > b.MinY ? a.MinY : b.MinY;
  out.MaxX = a.MaxX < b.MaxX ? a.MaxX : b.MaxX;
  out.MaxY = a.MaxY < b.MaxY ? a.MaxY : b.MaxY;
  return out.MinX <= out.MaxX && out.MinY <= out.MaxY;
}
void rects_sub(std::vector<Rect32>& rs, const Rect32& r);  // rs minus r, still disjoint
void rects_and(std::vector<Rect32>& rs, const Rect32& r);
// The rectangles of a region (absolute, disjoint).
const std::vector<Rect32>& region_rects(const struct Region* rg);

// Tag lists.
const struct TagItem* next_tag(const struct TagItem** list);
IPTR tag_data(ULONG tag, IPTR dflt, const struct TagItem* list);
const struct TagItem* find_tag(ULONG tag, const struct TagItem* list);

// The default font of new RastPorts (topaz 8), or null when no font can be read.
struct TextFont* default_font();

// Chip switch for new bitmaps.
bool chip_bitmaps();

}  // namespace kvg

namespace kvg {
struct ColorMap* new_colormap(ULONG entries, bool shared);
void reserve_pen(struct ColorMap* cm, ULONG n);  // a system pen: always shared, never free
}  // namespace kvg

namespace kvg {
int font_latin2();  // the fonts' 8-bit codes are ISO-8859-2
}  // namespace kvg
