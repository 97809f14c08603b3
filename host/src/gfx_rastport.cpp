// graphics.library RastPorts: pens and draw modes, lines, pixels, fills, ellipses, scrolling and templates,
// every one cut to the RastPort's visible rectangles.
#include <proto/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx_internal.h"

namespace kvg {

// Draws lines, pixels, patterned rectangles, ellipses, scrolls and bit templates into the bitmap
// behind a RastPort. A call such as RectFill first repeats itself on the RastPort from shadow_rp,
// if there is one, and then builds a Ctx, the snapshot of surface, clip, pens, mask and draw mode
// that the helpers work from. Coordinates come in relative to the RastPort, are shifted by the
// clip's offset in 64 bits, and are cut to the visible rectangles. Shapes end as horizontal spans
// in span_bit, which applies the draw mode; SetRast and ScrollRaster bypass it and write their pen
// directly.
void layer_visible(const struct Layer* l, std::vector<Rect32>& out);  // layers.cpp, bitmap coordinates

// Works out both the offset and the writable rectangles, so callers must add ox and oy before
// comparing a point with rects. A layer whose bounds start at x 100 and which is scrolled by 30
// gets ox 70, so RastPort x 30 lands on bitmap column 100.
void clip_of(const struct RastPort* rp, const Surf& s, Clip& c) {
  c.rects.clear();
  const Rect32 whole{0, 0, s.w - 1, s.h - 1};
  if (rp->Layer) {
    c.ox = rp->Layer->bounds.MinX - rp->Layer->Scroll_X;
    c.oy = rp->Layer->bounds.MinY - rp->Layer->Scroll_Y;
    layer_visible(rp->Layer, c.rects);
    // A layer may reach past its bitmap; this cut is what keeps the later span writes inside the
    // surface's memory.
    rects_and(c.rects, whole);
  } else {
    c.ox = c.oy = 0;
    c.rects.push_back(whole);
  }
  // With no rectangles the box stays inverted (MaxX below MinX), which reads as empty.
  c.box = Rect32{0, 0, -1, -1};
  for (size_t i = 0; i < c.rects.size(); i++) {
    const Rect32& r = c.rects[i];
    if (i == 0) {
      c.box = r;
    } else {
      c.box.MinX = std::min(c.box.MinX, r.MinX);
      c.box.MinY = std::min(c.box.MinY, r.MinY);
      c.box.MaxX = std::max(c.box.MaxX, r.MaxX);
      c.box.MaxY = std::max(c.box.MaxY, r.MaxY);
    }
  }
}

namespace {

// Built afresh for each call, so a change of pen, mode or layer between two calls needs no
// invalidation here. On RTG surfaces fg and bg are colours, not pen numbers.
struct Ctx {
  Surf s;
  Clip c;
  uint32_t fg = 0, bg = 0, mask = 0xff;
  UBYTE mode = JAM2;
};

// False means there is nothing to draw, either because the RastPort has no usable bitmap or
// because no part of it is visible. The Ctx must not be used then.
bool ctx_of(struct RastPort* rp, Ctx& x) {
  if (!rp || !surf_of(rp->BitMap, x.s)) return false;
  clip_of(rp, x.s, x.c);
  x.fg = pen_value(x.s, rp->FgPen);
  x.bg = pen_value(x.s, rp->BgPen);
  x.mask = rp->Mask;
  x.mode = rp->DrawMode;
  return !x.c.rects.empty();
}

// One span of a uniform source bit, already clipped, in bitmap coordinates.
inline void span_bit(const Ctx& x, int x0, int x1, int y, bool bit, bool cell) {
  // INVERSVID flips the bit inside the character cell only; ink that hangs out of the cell stays
  // ink. Outside it there is no background to swap with.
  const bool src = bit != ((x.mode & INVERSVID) && cell);
  // COMPLEMENT is tested first and so overrides both pens: set bits invert the destination and
  // clear bits leave it alone. Without it, clear bits paint the background in JAM2 and are skipped
  // in JAM1.
  if (x.mode & COMPLEMENT) {
    if (src) xor_span(x.s, x0, x1, y, x.mask);
  } else if (src) {
    fill_span(x.s, x0, x1, y, x.fg, x.mask);
  } else if ((x.mode & JAM2) && cell) {
    fill_span(x.s, x0, x1, y, x.bg, x.mask);
  }
}

// Takes 64-bit coordinates so that a point far outside 32 bits fails the test instead of wrapping
// into a rectangle. That is also why plot may narrow to int after it.
inline bool in_rects(const Clip& c, int64_t x, int64_t y) {
  for (const Rect32& r : c.rects)
    if (x >= r.MinX && x <= r.MaxX && y >= r.MinY && y <= r.MaxY) return true;
  return false;
}

// A point of a line or curve (bitmap coordinates), with the line pattern's bit.
inline void plot(const Ctx& x, int64_t px, int64_t py, bool bit) {
  if (!in_rects(x.c, px, py)) return;
  span_bit(x, int(px), int(px), int(py), bit, true);
}

// Fills an inclusive rectangle given in RastPort coordinates; callers make sure that the minimums
// do not exceed the maximums.
void fill_rect(struct RastPort* rp, const Ctx& x, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const Rect32 want{clamp32(x0 + x.c.ox), clamp32(y0 + x.c.oy), clamp32(x1 + x.c.ox), clamp32(y1 + x.c.oy)};
  const UWORD* pat = rp->AreaPtrn;
  // AreaPtSz is the base-2 logarithm of the pattern height, so 2 means 4 rows. A missing pattern
  // or a size outside 0 to 8 gives 0 rows, which means a solid fill.
  const int rows = pat && rp->AreaPtSz >= 0 && rp->AreaPtSz <= 8 ? 1 << rp->AreaPtSz : 0;
  for (const Rect32& r0 : x.c.rects) {
    Rect32 r;
    if (!rect_and(r0, want, r)) continue;
    for (LONG y = r.MinY; y <= r.MaxY; y++) {
      if (!rows) {
        span_bit(x, r.MinX, r.MaxX, y, true, true);
        continue;
      }
      // The pattern is anchored to the RastPort's origin, not to the clip rectangle, so it runs on
      // unbroken across neighbouring rectangles. The height is a power of two, so the mask also
      // wraps negative rows: with 4 rows, y -1 takes row 3.
      const UWORD p = pat[unsigned(y - x.c.oy) & unsigned(rows - 1)];
      LONG run = r.MinX;
      bool cur = (p >> (15 - (unsigned(run - x.c.ox) & 15))) & 1;
      // Equal neighbouring bits are gathered into one span. The loop goes one column past the
      // right edge, where the test below cannot continue, so the last run is written too.
      for (LONG xx = r.MinX + 1; xx <= r.MaxX + 1; xx++) {
        const bool b = xx <= r.MaxX && ((p >> (15 - (unsigned(xx - x.c.ox) & 15))) & 1);
        if (xx <= r.MaxX && b == cur) continue;
        span_bit(x, run, xx - 1, y, cur, true);
        run = xx;
        cur = b;
      }
    }
  }
}

}  // namespace

// Draws a w x h mask at (x, y) (RastPort coordinates): bit 0 of a byte is ink, bit 1 the character cell, where
// JAM2 paints the background and INVERSVID turns ink around.
void draw_mask(struct RastPort* rp, const uint8_t* m, int w, int h, int64_t px, int64_t py) {
  Ctx x;
  if (w <= 0 || h <= 0 || !ctx_of(rp, x)) return;
  const int64_t bx = px + x.c.ox, by = py + x.c.oy;
  for (const Rect32& r0 : x.c.rects) {
    Rect32 r;
    const Rect32 want{clamp32(bx), clamp32(by), clamp32(bx + w - 1), clamp32(by + h - 1)};
    if (!rect_and(r0, want, r)) continue;
    for (LONG y = r.MinY; y <= r.MaxY; y++) {
      // The clipped y is turned back into a mask row, so a mask that starts above or left of the
      // visible part is entered at the right byte.
      const uint8_t* row = m + size_t(y - by) * size_t(w);
      LONG run = r.MinX;
      uint8_t cur = row[run - bx];
      for (LONG xx = r.MinX + 1; xx <= r.MaxX + 1; xx++) {
        // 0xff ends the last run at the right edge. It works because the masks built by Text and
        // BltTemplate hold just the values 0 to 3; a mask byte of 0xff would lose that run.
        const uint8_t b = xx <= r.MaxX ? row[xx - bx] : 0xff;
        if (b == cur) continue;
        // Bytes with neither ink nor cell leave the bitmap untouched in each draw mode.
        if (cur & 3) span_bit(x, run, xx - 1, y, cur & 1, cur & 2);
        run = xx;
        cur = b;
      }
    }
  }
}

}  // namespace kvg

using namespace kvg;

extern "C" {

// Clears the whole structure first, so Layer and BitMap are null and the caller must set the
// bitmap after this call. SetFont ignores a null font, so Font stays null when no default font can
// be read.
void InitRastPort(struct RastPort* rp) {
  if (!rp) return;
  memset(rp, 0, sizeof(*rp));
  rp->Mask = 0xff;
  rp->FgPen = 1;
  rp->BgPen = 0;
  rp->AOlPen = 1;
  rp->DrawMode = JAM2;
  rp->LinePtrn = 0xffff;
  rp->linpatcnt = 15;
  SetFont(rp, default_font());
}

void SetAPen(struct RastPort* rp, ULONG pen) {
  if (rp) rp->FgPen = LONG(pen & 0xff);
}
void SetBPen(struct RastPort* rp, ULONG pen) {
  if (rp) rp->BgPen = LONG(pen & 0xff);
}
void SetOutlinePen(struct RastPort* rp, ULONG pen) {
  if (rp) rp->AOlPen = LONG(pen & 0xff);
}
void SetDrMd(struct RastPort* rp, ULONG drawMode) {
  // Other bits are dropped here; Text relies on the stored mode when it checks for plain JAM1 or
  // JAM2.
  if (rp) rp->DrawMode = UBYTE(drawMode & (JAM2 | COMPLEMENT | INVERSVID));
}
ULONG GetAPen(const struct RastPort* rp) { return rp ? ULONG(rp->FgPen) : 0; }
ULONG GetBPen(const struct RastPort* rp) { return rp ? ULONG(rp->BgPen) : 0; }
ULONG GetDrMd(const struct RastPort* rp) { return rp ? rp->DrawMode : 0; }
void SetWriteMask(struct RastPort* rp, ULONG mask) {
  if (rp) rp->Mask = UBYTE(mask);
}

void Move(struct RastPort* rp, LONG x, LONG y) {
  if (!rp) return;
  rp->cp_x = x;
  rp->cp_y = y;
}

void Draw(struct RastPort* rp, LONG x1, LONG y1) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) {
    // The shadow must start from the old position, so it is copied before this RastPort's own
    // position moves.
    sh->cp_x = rp->cp_x, sh->cp_y = rp->cp_y;
    Draw(sh, x1, y1);
  };
  if (!rp) return;
  const int64_t x0 = rp->cp_x, y0 = rp->cp_y;
  // The position moves before the visibility test, so a chain of Draw calls continues correctly
  // through covered or off-screen parts.
  rp->cp_x = x1;
  rp->cp_y = y1;
  Ctx x;
  if (!ctx_of(rp, x)) return;
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  // The line has n + 1 points, both ends included, and advances one pixel per step along its
  // longer axis.
  const int64_t n = std::max(adx, ady);
  const bool xmajor = adx >= ady;
  const int64_t smaj = (xmajor ? dx : dy) < 0 ? -1 : 1, smin = (xmajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t dmin = xmajor ? ady : adx;
  const int64_t maj0 = xmajor ? x0 : y0, min0 = xmajor ? y0 : x0;
  // Only the steps whose major coordinate lies inside the clip box are walked.
  const int64_t off_maj = xmajor ? x.c.ox : x.c.oy, off_min = xmajor ? x.c.oy : x.c.ox;
  const int64_t lo = (xmajor ? x.c.box.MinX : x.c.box.MinY) - off_maj,
                hi = (xmajor ? x.c.box.MaxX : x.c.box.MaxY) - off_maj;
  // The step range is trimmed to the clip box, which bounds the work for lines with huge
  // coordinates. For a line from x 0 to 1000 and a box of 200 to 299, only steps 200 to 299 run.
  int64_t i0 = 0, i1 = n;
  if (smaj > 0) {
    i0 = std::max<int64_t>(i0, lo - maj0);
    i1 = std::min<int64_t>(i1, hi - maj0);
  } else {
    i0 = std::max<int64_t>(i0, maj0 - hi);
    i1 = std::min<int64_t>(i1, maj0 - lo);
  }
  const UWORD pat = rp->LinePtrn;
  for (int64_t i = i0; i <= i1; i++) {
    // Each minor coordinate is computed from the step number, rounded to nearest, so skipping the
    // clipped steps does not change the line's path. From (0,0) to (10,4), step 3 gives 34 / 20 =
    // 1 and step 4 gives 42 / 20 = 2. The products can exceed 64 bits, and n is 0 for a single
    // point.
    const int64_t mn = n ? min0 + smin * int64_t((__int128(2) * i * dmin + n) / (__int128(2) * n)) : min0;
    const int64_t mj = maj0 + smaj * i;
    // The pattern is indexed by the step from the line's start, highest bit first, so clipping
    // does not shift the dashes.
    const bool bit = pat == 0xffff || ((pat >> (15 - (i & 15))) & 1);
    if (xmajor) plot(x, mj + off_maj, mn + off_min, bit);
    else plot(x, mn + off_min, mj + off_maj, bit);
  }
}

// Returns 0 when the point is visible and -1 otherwise. The pixel goes through the draw mode, so
// COMPLEMENT inverts it instead of setting the foreground pen.
LONG WritePixel(struct RastPort* rp, LONG px, LONG py) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) WritePixel(sh, px, py);
  Ctx x;
  if (!ctx_of(rp, x)) return -1;
  const int64_t bx = int64_t(px) + x.c.ox, by = int64_t(py) + x.c.oy;
  if (!in_rects(x.c, bx, by)) return -1;
  span_bit(x, int(bx), int(bx), int(by), true, true);
  return 0;
}

LONG ReadPixel(struct RastPort* rp, LONG px, LONG py) {
  Surf s;
  if (!rp || !surf_of(rp->BitMap, s)) return -1;
  int64_t bx = px, by = py;
  if (rp->Layer) {
    bx += rp->Layer->bounds.MinX - rp->Layer->Scroll_X;
    by += rp->Layer->bounds.MinY - rp->Layer->Scroll_Y;
    if (px < 0 || py < 0 || bx > rp->Layer->bounds.MaxX || by > rp->Layer->bounds.MaxY) return -1;
  }
  if (bx < 0 || by < 0 || bx >= s.w || by >= s.h) return -1;
  const uint32_t v = get_px(s, int(bx), int(by));
  if (!is_rtg(s.fmt)) return LONG(v);
  const struct ColorMap* cm = s.cm;
  // An RTG pixel holds a colour, so the pen is found by searching the colour map. The lowest pen
  // with that colour wins, and a colour that no pen has gives -1.
  for (ULONG i = 0; cm && i < cm->Count; i++)
    if (pen_value(s, LONG(i)) == v) return LONG(i);
  return -1;
}

void RectFill(struct RastPort* rp, LONG xMin, LONG yMin, LONG xMax, LONG yMax) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) RectFill(sh, xMin, yMin, xMax, yMax);
  Ctx x;
  if (xMax < xMin || yMax < yMin || !ctx_of(rp, x)) return;
  fill_rect(rp, x, xMin, yMin, xMax, yMax);
}

void SetRast(struct RastPort* rp, ULONG pen) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) SetRast(sh, pen);
  Ctx x;
  if (!ctx_of(rp, x)) return;
  // Every pixel the RastPort may write takes the pen, whatever the draw mode.
  const uint32_t v = pen_value(x.s, LONG(pen));
  // The constant 0xff replaces the RastPort's write mask, so all planes are cleared to the pen.
  for (const Rect32& r : x.c.rects)
    for (LONG y = r.MinY; y <= r.MaxY; y++) fill_span(x.s, r.MinX, r.MaxX, y, v, 0xff);
}

void DrawEllipse(struct RastPort* rp, LONG cx, LONG cy, LONG a, LONG b) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) DrawEllipse(sh, cx, cy, a, b);
  Ctx x;
  if (a < 0 || b < 0 || !ctx_of(rp, x)) return;
  // Far larger than any bitmap: nothing is drawn rather than walking millions of points.
  if (a > (1 << 20) || b > (1 << 20)) return;
  const int64_t bx = int64_t(cx) + x.c.ox, by = int64_t(cy) + x.c.oy;
  // Rejects an ellipse whose bounding box misses the clip box before any points are collected.
  if (bx + a < x.c.box.MinX || bx - a > x.c.box.MaxX || by + b < x.c.box.MinY || by - b > x.c.box.MaxY) return;
  std::vector<std::pair<int64_t, int64_t>> pts;  // one quadrant, (dx, dy) >= 0
  using i128 = __int128;
  // With radii up to 2^20 the product 4 * a2 * b2 reaches 2^82, hence the 128-bit integers.
  const i128 a2 = i128(a) * a, b2 = i128(b) * b;
  int64_t px = 0, py = b;
  if (a == 0 || b == 0) {
    // A zero radius collapses the ellipse to a segment: a 5 and b 0 give dx 0 to 5, which mirrors
    // to 11 points.
    for (int64_t i = 0; i <= (a ? a : b); i++) pts.push_back(a ? std::make_pair(i, int64_t(0)) : std::make_pair(int64_t(0), i));
  } else {
    // Midpoint ellipse, decisions scaled by 4 to stay in integers.
    i128 d1 = 4 * b2 - 4 * a2 * b + a2;
    // While the curve is flatter than 45 degrees, x advances each step and d1 tells whether y
    // drops. For a 2, b 1, d1 starts at -8: (0,1) is stored, d1 becomes 4, (1,1) is stored and y
    // drops to 0.
    while (a2 * py > b2 * px) {
      pts.emplace_back(px, py);
      if (d1 < 0) {
        d1 += 4 * b2 * (2 * px + 3);
      } else {
        d1 += 4 * b2 * (2 * px + 3) + 4 * a2 * (2 - 2 * py);
        py--;
      }
      px++;
    }
    i128 d2 = b2 * (2 * px + 1) * (2 * px + 1) + 4 * a2 * (py - 1) * (py - 1) - 4 * a2 * b2;
    // On the steep part y drops each step and d2 tells whether x grows. In the example above this
    // adds (2,0) and ends.
    while (py >= 0) {
      pts.emplace_back(px, py);
      if (d2 > 0) {
        d2 += 4 * a2 * (3 - 2 * py);
      } else {
        d2 += 4 * b2 * (2 * px + 2) + 4 * a2 * (3 - 2 * py);
        px++;
      }
      py--;
    }
  }
  std::vector<std::pair<int64_t, int64_t>> all;
  all.reserve(pts.size() * 4);
  for (auto [dx, dy] : pts) {
    all.emplace_back(bx + dx, by + dy);
    all.emplace_back(bx - dx, by + dy);
    all.emplace_back(bx + dx, by - dy);
    all.emplace_back(bx - dx, by - dy);
  }
  // Mirroring yields points on the axes twice. Duplicates must go, because in COMPLEMENT mode a
  // second plot would undo the first.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (auto [px2, py2] : all) plot(x, px2, py2, true);
}

// Positive dx and dy move the contents left and up. The strips left open are filled without regard
// to the draw mode, though the write mask applies.
void ScrollRaster(struct RastPort* rp, LONG dx, LONG dy, LONG xMin, LONG yMin, LONG xMax, LONG yMax) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) ScrollRaster(sh, dx, dy, xMin, yMin, xMax, yMax);
  Ctx x;
  if (xMax < xMin || yMax < yMin || !ctx_of(rp, x)) return;
  const Rect32 want{clamp32(int64_t(xMin) + x.c.ox),
                    clamp32(int64_t(yMin) + x.c.oy),
                    clamp32(int64_t(xMax) + x.c.ox),
                    clamp32(int64_t(yMax) + x.c.oy)};
  for (const Rect32& r0 : x.c.rects) {
    Rect32 r;
    if (!rect_and(r0, want, r)) continue;
    const int64_t w = int64_t(r.MaxX) - r.MinX + 1, h = int64_t(r.MaxY) - r.MinY + 1;
    const int64_t adx = dx < 0 ? -int64_t(dx) : dx, ady = dy < 0 ? -int64_t(dy) : dy;
    // A shift as large as the rectangle leaves nothing to move; the fills below then cover all of
    // it.
    if (adx < w && ady < h) {
      // For columns 0 to 99 and dx 10, 90 columns are copied from 10 to 0, and columns 90 to 99
      // are filled. Source and destination overlap on the same surface, so blit_to_rect has to
      // cope with that.
      const int64_t sx = r.MinX + std::max<int64_t>(dx, 0), sy = r.MinY + std::max<int64_t>(dy, 0);
      const int64_t tx = r.MinX + std::max<int64_t>(-int64_t(dx), 0), ty = r.MinY + std::max<int64_t>(-int64_t(dy), 0);
      kvg::blit_to_rect(x.s, sx, sy, x.s, r, tx, ty, w - adx, h - ady, 0xc0, x.mask);
    }
    // What was left open takes the background pen.
    auto fill = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
      // The clamp handles shifts wider than the rectangle: for columns 0 to 9 and dx 15, the strip
      // would start at -5 and is cut to 0.
      x0 = std::max<int64_t>(x0, r.MinX);
      y0 = std::max<int64_t>(y0, r.MinY);
      x1 = std::min<int64_t>(x1, r.MaxX);
      y1 = std::min<int64_t>(y1, r.MaxY);
      for (int64_t y = y0; y <= y1 && x0 <= x1; y++) fill_span(x.s, int(x0), int(x1), int(y), x.bg, x.mask);
    };
    if (dy > 0) fill(r.MinX, int64_t(r.MaxY) - dy + 1, r.MaxX, r.MaxY);
    if (dy < 0) fill(r.MinX, r.MinY, r.MaxX, int64_t(r.MinY) - dy - 1);
    if (dx > 0) fill(int64_t(r.MaxX) - dx + 1, r.MinY, r.MaxX, r.MaxY);
    if (dx < 0) fill(r.MinX, r.MinY, int64_t(r.MinX) - dx - 1, r.MaxY);
  }
}

void ScrollRasterBF(struct RastPort* rp, LONG dx, LONG dy, LONG xMin, LONG yMin, LONG xMax, LONG yMax) {
  // ScrollRaster already scrolls the shadow RastPort; doing it here as well would move its
  // contents twice.
  ScrollRaster(rp, dx, dy, xMin, yMin, xMax, yMax);
}

void BltTemplate(const UBYTE* source, LONG xSrc, LONG srcMod, struct RastPort* destRP, LONG xDest, LONG yDest,
                 LONG xSize, LONG ySize) {
  if (struct RastPort* sh = kvg::shadow_rp(destRP)) BltTemplate(source, xSrc, srcMod, sh, xDest, yDest, xSize, ySize);
  // The size limits bound the mask allocated below, at one byte per template bit.
  if (!source || !destRP || xSize <= 0 || ySize <= 0 || xSize > 32767 || ySize > 32767 || xSrc < 0) return;
  std::vector<uint8_t> m(size_t(xSize) * size_t(ySize));
  for (LONG y = 0; y < ySize; y++)
    for (LONG x = 0; x < xSize; x++) {
      const LONG b = xSrc + x;
      // Template bits run from the highest bit of each byte: bit 10 is byte 1, shifted right by 5.
      // xSrc may therefore lie beyond the first byte.
      const bool ink = (source[size_t(y) * size_t(srcMod) + size_t(b >> 3)] >> (7 - (b & 7))) & 1;
      // Each pixel counts as character cell, so JAM2 paints the clear bits in the background pen
      // and INVERSVID swaps the two.
      m[size_t(y) * size_t(xSize) + size_t(x)] = uint8_t(2 | (ink ? 1 : 0));
    }
  draw_mask(destRP, m.data(), int(xSize), int(ySize), xDest, yDest);
}

}  // extern "C"
