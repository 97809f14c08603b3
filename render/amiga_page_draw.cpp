// Painting a tab's display list: boxes by shape, background images, text runs with shadows and the selection,
// bullets, rules and images, layer by layer.
#include <proto/cybergraphics.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "engine/html.h"
#include "render/amiga_page_int.h"

namespace {

uint64_t frame = 0;
const Document* last_doc = nullptr;
uint64_t logged_layouts = ~0ull;
char label[200];
const UWORD kChecker[2] = {0xAAAA, 0x5555};

constexpr uint32_t kSelBg = 0x3875d7;

inline RastPort* R() { return pg::rp; }

// Both ends are included. An empty span, x1 < x0, draws nothing, and the shape code leans on that
// for rows that narrow to zero.
void hfill(int32_t x0, int32_t x1, int32_t y) {
  if (x1 >= x0) RectFill(R(), x0, y, x1, y);
}

// Builds the root bit by bit, from the highest power of four not above v. For v = 10: 4 fits,
// leaving 6 and r = 4; then 4 + 1 fits, leaving 1 and r = 3, the result.
int32_t isqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 0, bit = int64_t(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return int32_t(r);
}

// The smallest s >= 1 with s^2 >= v, 0 when v < 1.
int32_t ceil_sqrt(int64_t v) {
  if (v < 1) return 0;
  int32_t s = isqrt(v);
  if (int64_t(s) * s < v) s++;
  return s;
}

inline int decoded(const PageImage* im) { return im && im->plat && im->state == 2; }

const TextStyle* style_of(const Document* doc, uint16_t tsid) {
  return doc && tsid < doc->n_ts ? &doc->ts[tsid] : nullptr;
}

// Blits a rectangle of the image's bitmap (clipped to it) to the RastPort.
void blit(BitMap* bm, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (w > 0 && h > 0) BltBitMapRastPort(bm, sx, sy, R(), dx, dy, w, h, 0xC0);
}

void set_pen(uint32_t c) { SetAPen(R(), ULONG(pg_pen(c))); }

// Rows run from y0 to y1 - 1 but columns from x0 to x1 inclusive, which is why several shapes use
// w + 1. Curved and slanted shapes compute a row from its distance to the unclipped y0 or y1, so
// repainting a narrow band gives the same pixels as a full paint. The divisions by h are reached
// only with a visible row, so h is above 0 there.
void paint_box(const Box& b, int32_t ox, int32_t oy, int32_t scroll, int32_t top, int32_t bottom) {
  const int32_t ys = b.y0 > top ? b.y0 : top;
  const int32_t ye = b.y1 - 1 < bottom ? b.y1 - 1 : bottom;
  const int32_t x0 = b.x0 + ox, x1 = b.x1 + ox;
  const int32_t h = b.y1 - b.y0, w = b.x1 - b.x0;
  auto sy = [&](int32_t y) { return y + oy - scroll; };

  if (b.shape == BS_RECT && b.bgimg) {
    uint64_t fillc = b.color;
    if (!decoded(b.bgimg) && b.bgimg->grad_bg) fillc = b.bgimg->grad_bg & 0xffffff;
    // Markers are not colours: only a real colour is filled under the picture.
    if (fillc <= 0xffffff) {
      set_pen(uint32_t(fillc));
      RectFill(R(), x0, sy(ys), x1, sy(ye));
    }
    return;  // the picture itself is drawn by the caller
  }
  if (b.color > 0xffffff) return;
  set_pen(uint32_t(b.color));
  switch (b.shape) {
    case BS_RECT:
      if (b.translucent) {
        // The checkerboard sets half of the pixels, and JAM1 leaves the others as they were, so
        // what lies below shows through. The old pattern and mode are put back, or later fills
        // would be chequered too.
        const ULONG mode = GetDrMd(R());
        const UWORD* pat = R()->AreaPtrn;
        const BYTE psz = R()->AreaPtSz;
        SetDrMd(R(), JAM1);
        SetAfPt(R(), kChecker, 1);
        RectFill(R(), x0, sy(ys), x1, sy(ye));
        SetAfPt(R(), pat, psz);
        SetDrMd(R(), mode);
      } else {
        RectFill(R(), x0, sy(ys), x1, sy(ye));
      }
      return;
    case BS_ELLIPSE: {
      const int32_t W = w + 1;
      for (int32_t y = ys; y <= ye; y++) {
        // Works in doubled coordinates so that the row's centre is a whole number. With h = 10 and
        // W = 10, row 0 has t = -9, s = 5 (the root of 19, rounded up) and half = 5 * 10 / 20 = 2,
        // four pixels; row 4 has t = -1, s = 10 and covers the full ten.
        const int64_t dy = y - b.y0, t = 2 * dy + 1 - h;
        const int32_t s = ceil_sqrt(int64_t(h) * h - t * t);
        const int32_t half = int32_t(int64_t(s) * W / (2 * int64_t(h)));
        if (half > 0) hfill(x0 + W / 2 - half, x0 + W / 2 + half - 1, sy(y));
      }
      return;
    }
    case BS_PILL:
      for (int32_t y = ys; y <= ye; y++) {
        const int32_t in = pill_in(h, y - b.y0);
        hfill(x0 + in, x1 - in, sy(y));
      }
      return;
    case BS_RING: {
      const int32_t p = b.p1, ih = h - 2 * p;
      for (int32_t y = ys; y <= ye; y++) {
        const int32_t dy = y - b.y0;
        const int32_t in = pill_in(h, dy);
        if (ih > 0 && dy >= p && dy < h - p) {
          const int32_t iin = p + pill_in(ih, dy - p);
          hfill(x0 + in, x0 + iin - 1, sy(y));
          hfill(x1 - iin + 1, x1 - in, sy(y));
        } else {
          hfill(x0 + in, x1 - in, sy(y));
        }
      }
      return;
    }
    case BS_DIAG_DOWN:
    case BS_DIAG_UP: {
      const int32_t p = b.p1 > 1 ? b.p1 : 1;
      for (int32_t y = ys; y <= ye; y++) {
        const int64_t dy = y - b.y0;
        // A row reaches from its own column to where the next row begins, so a flat line has no
        // gaps: w = 20, h = 10, p = 1 gives columns 0-1, then 2-3. On a steep line the two are
        // often equal, and p pixels are drawn.
        int32_t a = int32_t(dy * w / h), c = int32_t((dy + 1) * w / h);
        if (b.shape == BS_DIAG_UP) {
          a = w - a;
          c = w - c;
        }
        const int32_t lo = a < c ? a : c, hi = a < c ? c : a;
        hfill(x0 + lo, x0 + hi - (lo < hi ? 1 : 0) + p - 1, sy(y));
      }
      return;
    }
    case BS_DIAMOND: {
      if (w <= 0) return;
      const int32_t c = (w + 1) / 2, cx = x0 + c;
      for (int32_t y = ys; y <= ye; y++) {
        // p1 shifts the first row into the diamond, so a box can show just a part of it. With w =
        // 7, c is 4 and half runs 1, 2, 3, 4, 4, 3, 2, 1.
        const int32_t k = y - b.y0 + b.p1;
        const int32_t half = k < c ? k + 1 : 2 * c - k;
        if (half > 0) hfill(cx - half, cx + half - 1, sy(y));
      }
      return;
    }
    case BS_TRI_RIGHT:
    case BS_TRI_LEFT:
    case BS_TRI_DOWN:
    case BS_TRI_UP: {
      if (w < 0 || h <= 0) return;
      const int32_t W = w + 1;
      for (int32_t y = ys; y <= ye; y++) {
        const int64_t dy = y - b.y0;
        if (b.shape == BS_TRI_RIGHT || b.shape == BS_TRI_LEFT) {
          const int64_t d = 2 * dy + 1 - h < 0 ? -(2 * dy + 1 - h) : 2 * dy + 1 - h;
          const int32_t e = int32_t(d * W / h);
          if (b.shape == BS_TRI_RIGHT)
            hfill(x0, x0 + W - e - 1, sy(y));
          else
            hfill(x0 + e, x0 + W - 1, sy(y));
        } else {
          const int64_t t = b.shape == BS_TRI_DOWN ? b.y1 - 1 - y : dy;
          const int32_t half = int32_t((t + 1) * W / (2 * int64_t(h)));
          if (half > 0) hfill(x0 + W / 2 - half, x0 + W / 2 + half - 1, sy(y));
        }
      }
      return;
    }
    default:  // border sides: full width at the top edge (shape 1) or at the bottom edge (the others)
      for (int32_t y = ys; y <= ye; y++) {
        // p1 and p2 are how far the ends have drawn in after h rows. With h = 4 and p1 = 4 a top
        // side starts at 0, 1, 2, 3 from the left, another side at 4, 3, 2, 1.
        const int64_t t = b.shape == BS_TOP_SIDE ? y - b.y0 : b.y1 - y;
        const int32_t l = int32_t(t * b.p1 / h), r = int32_t(t * b.p2 / h);
        hfill(x0 + l, x1 - r, sy(y));
      }
      return;
  }
}

// Mixes the picture with what is already on screen: reads the rectangle back as RGB, blends by the
// alpha byte and writes it again. Returns 0 with nothing drawn when it cannot, and draw_img then
// blits the bitmap instead.
int draw_alpha(const PlatImage* pi, int32_t srcx, int32_t srcy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!pg_rtg() || !pi || !pi->alpha || w <= 0 || h <= 0 || dx < 0 || dy < 0) return 0;
  if (srcx < 0 || srcy < 0 || srcx + w > pi->w || srcy + h > pi->h) return 0;
  const uint64_t need = uint64_t(w) * uint64_t(h) * 3;
  if (need > 0xfffff000ull) return 0;
  // The scratch is the anti-aliased text's, shared.
  if (pg::aa_cap < need) {
    if (pg::aa_buf) FreeVec(pg::aa_buf);
    pg::aa_buf = static_cast<uint8_t*>(AllocVec(ULONG(need + 4096), 0));
    pg::aa_cap = pg::aa_buf ? uint32_t(need + 4096) : 0;
    if (!pg::aa_buf) return 0;
  }
  uint8_t* scratch = pg::aa_buf;
  ReadPixelArray(scratch, 0, 0, UWORD(w * 3), R(), dx, dy, w, h, RECTFMT_RGB);
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* a = pi->alpha + (uint64_t(srcy + y) * uint64_t(pi->w) + uint64_t(srcx)) * 4;
    uint8_t* d = scratch + uint64_t(y) * uint64_t(w) * 3;
    for (int32_t x = 0; x < w; x++, a += 4, d += 3) {
      const int al = a[3];
      // Alpha from 250 up counts as opaque and up to 4 as clear. Between them, a 200 over a 0 with
      // alpha 128 gives 200 * 128 >> 8 = 100.
      if (al >= 250) {
        d[0] = a[0];
        d[1] = a[1];
        d[2] = a[2];
      } else if (al > 4) {
        for (int k = 0; k < 3; k++) d[k] = uint8_t(d[k] + ((int(a[k]) - int(d[k])) * al >> 8));
      }
    }
  }
  WritePixelArray(scratch, 0, 0, UWORD(w * 3), R(), dx, dy, w, h, RECTFMT_RGB);
  return 1;
}

void draw_bgim(Tab* tab, const Box& b, int32_t ox, int32_t oy, int32_t top, int32_t bottom) {
  PageImage* im = b.bgimg;
  const int32_t ys = b.y0 > top ? b.y0 : top;
  const int32_t ye = b.y1 - 1 < bottom ? b.y1 - 1 : bottom;
  if (!decoded(im) || ye < ys) return;
  const PlatImage* pi = static_cast<const PlatImage*>(im->plat);
  if (!pi->bm) return;
  int32_t tw = pi->w, th = pi->h;
  const int32_t bmw = int32_t(GetBitMapAttr(pi->bm, BMA_WIDTH)), bmh = int32_t(GetBitMapAttr(pi->bm, BMA_HEIGHT));
  if (tw > bmw) tw = bmw;
  if (th > bmh) th = bmh;
  if (tw < 1 || th < 1) return;
  im->last_use = ++frame;
  int32_t gw, gh, gx, gy;
  img_bg_geom(im, b.x1 - b.x0 - b.bg_dx + 1, b.y1 - b.y0 - b.bg_dy, &gw, &gh, &gx, &gy);
  int32_t px = b.x0 + b.bg_dx + gx, py = b.y0 + b.bg_dy + gy;
  // A 1 in repeat stops tiling across, a 2 stops it downwards. When tiling, the start moves back
  // by whole tiles until it covers the edge: box left 10, px 25, tile 8 gives 17, then 9.
  // Downwards it goes back just to the visible top.
  if (!(im->repeat & 1))
    while (px > b.x0) px -= tw;
  if (!(im->repeat & 2))
    while (py > ys) py -= th;
  const int32_t scroll = br_tab_scroll(tab);
  // The limit bounds the time a tiny tile can take over a large box; beyond it the box keeps what
  // paint_box filled.
  int blits = 0;
  for (int32_t ty = py; ty <= ye && blits < 4000; ty += th) {
    for (int32_t tx = px; tx <= b.x1 && blits < 4000; tx += tw) {
      // Cuts the tile to the box and the visible rows, ends included; the part cut off at the left
      // and top becomes the offset into the bitmap.
      const int32_t cx0 = tx > b.x0 ? tx : b.x0, cx1 = tx + tw - 1 < b.x1 ? tx + tw - 1 : b.x1;
      const int32_t cy0 = ty > ys ? ty : ys, cy1 = ty + th - 1 < ye ? ty + th - 1 : ye;
      if (cx1 >= cx0 && cy1 >= cy0) {
        blit(pi->bm, cx0 - tx, cy0 - ty, cx0 + ox, cy0 + oy - scroll, cx1 - cx0 + 1, cy1 - cy0 + 1);
        blits++;
      }
      if (im->repeat & 1) break;
    }
    if (im->repeat & 2) break;
  }
}

void draw_img(const Frag& f, int32_t sx, int32_t sy) {
  PageImage* im = f.img;
  if (f.w < 1 || !im) return;
  im->last_use = ++frame;
  const int32_t w = f.w, h = f.h;
  if (h > 0) {
    if (im->rbw && im->rbc != 0xfe000000ull) {
      set_pen(uint32_t(im->rbc));
      RectFill(R(), sx + w + im->right_extra, sy, sx + w + im->right_extra + im->rbw - 1, sy + h - 1);
    }
    if (im->shadow_w) {
      const int32_t s = im->shadow_w;
      set_pen(uint32_t(im->shadow_color));
      RectFill(R(), sx - s, sy - s, sx + w + s - 1, sy - 1);
      RectFill(R(), sx - s, sy + h, sx + w + s - 1, sy + h + s - 1);
      RectFill(R(), sx - s, sy, sx - 1, sy + h - 1);
      RectFill(R(), sx + w, sy, sx + w + s - 1, sy + h - 1);
    }
    if (im->lbw && im->lbc != 0xfe000000ull) {
      set_pen(uint32_t(im->lbc));
      RectFill(R(), sx - im->left_extra - im->lbw, sy, sx - im->left_extra - 1, sy + h - 1);
    }
  }
  const PlatImage* pi = static_cast<const PlatImage*>(im->plat);
  if (!pi || im->state != 2) {
    if (im->state != 3 && im->state != 4) return;
    set_pen(0xb0b0b8);
    Move(R(), sx, sy);
    Draw(R(), sx + w - 1, sy);
    Draw(R(), sx + w - 1, sy + h - 1);
    Draw(R(), sx, sy + h - 1);
    Draw(R(), sx, sy);
    if (w >= 61 && h >= 19 && im->err != 9) {
      if (im->state == 4 || im->err == 7 || im->err == 8)
        snprintf(label, sizeof label, "%s", TR("Obrazek za duzy - limit w Ustawieniach"));
      else
        snprintf(label, sizeof label, "%.120s", im->alt && im->alt[0] ? im->alt : TR("Obrazek niedostepny"));
      TextFont* old = R()->Font;
      TextFont* f0 = font_for(0);
      if (f0) SetFont(R(), f0);
      SetDrMd(R(), JAM1);
      set_pen(0x70707a);
      struct TextExtent te, lim = {};
      lim.te_Width = UWORD(w - 12);
      lim.te_Height = UWORD(h);
      const ULONG n = TextFit(R(), reinterpret_cast<CONST_STRPTR>(label), ULONG(strlen(label)), &te, &lim, 1,
                              ULONG(w - 12), ULONG(h));
      Move(R(), sx + 6, sy + (f0 ? f0->tf_Baseline : 0) + 4);
      Text(R(), reinterpret_cast<CONST_STRPTR>(label), n);
      if (old && old != R()->Font) SetFont(R(), old);
    }
    return;
  }
  if (!pi->bm) return;
  const int32_t bmw = int32_t(GetBitMapAttr(pi->bm, BMA_WIDTH)), bmh = int32_t(GetBitMapAttr(pi->bm, BMA_HEIGHT));
  int32_t dw = w < pi->w ? w : pi->w, dh = h < pi->h ? h : pi->h;
  if (dw > bmw) dw = bmw;
  if (dh > bmh) dh = bmh;
  if (im->round && dw > 6 && dh > 6) {
    const uint32_t under = uint32_t(im->painter_value & 0xffffff);
    // Cuts the picture to an ellipse row by row and paints the corners in the colour from
    // painter_value. For 40 x 40, row 0 has s = 9 and in = 20 - 9 * 40 / 80 = 16, leaving 8 pixels
    // of the picture.
    for (int32_t r = 0; r < dh; r++) {
      const int64_t t = 2 * int64_t(r) + 1 - dh;
      const int32_t s = ceil_sqrt(int64_t(dh) * dh - t * t);
      int32_t in = dw / 2 - int32_t(int64_t(s) * dw / (2 * int64_t(dh)));
      if (in < 0) in = 0;
      if (in > 0) {
        set_pen(under);
        RectFill(R(), sx, sy + r, sx + in - 1, sy + r);
        RectFill(R(), sx + dw - in, sy + r, sx + dw - 1, sy + r);
      }
      blit(pi->bm, in, r, sx + in, sy + r, dw - 2 * in, 1);
    }
    return;
  }
  if (im->bg_flag == 1) {
    int32_t gw, gh, ox, oy;
    img_sprite_geom(im, &gw, &gh, &ox, &oy);
    int32_t dx = sx, dy = sy, ww = dw, hh = dh;
    // A negative offset puts the sprite further into the box: ox = -5 moves the target 5 to the
    // right, takes 5 off the width and reads from column 0. blit drops a size that ends up at 0 or
    // below.
    if (ox < 0) {
      dx -= ox;
      ww += ox;
      ox = 0;
    }
    if (oy < 0) {
      dy -= oy;
      hh += oy;
      oy = 0;
    }
    if (ox + ww > bmw) ww = bmw - ox;
    if (oy + hh > bmh) hh = bmh - oy;
    blit(pi->bm, ox, oy, dx, dy, ww, hh);
    return;
  }
  int32_t srcx = 0, srcy = 0;
  // A bitmap larger than the box is shown from its middle: 120 wide in a box of 100 starts at
  // column 10. With partly_shown set it keeps its top rows.
  if (im->paired_h) {
    if (bmw > w) srcx = (bmw - w) / 2;
    if (bmh > h && !im->partly_shown) srcy = (bmh - h) / 2;
  }
  if (srcx + dw > bmw) dw = bmw - srcx;
  if (srcy + dh > bmh) dh = bmh - srcy;
  if (pi->alpha && draw_alpha(pi, srcx, srcy, sx, sy, dw, dh)) return;
  blit(pi->bm, srcx, srcy, sx, sy, dw, dh);
}

// Returns the text colour unless it is less than 50 from its background in brightness; then white
// on a dark background and black on a light one. 0x777777 on 0x888888 is 119 against 136, so it
// turns black. A background of 0xfe000000 skips the test, and 0xff000000 stands for the page's
// own.
uint32_t text_rgb(const Document* doc, uint16_t tsid) {
  const TextStyle* ts = style_of(doc, tsid);
  const uint64_t colour = ts ? ts->color : 0;
  uint64_t back = ts ? ts->bg : 0xffffff;
  if (back == 0xfe000000ull) return uint32_t(colour & 0xffffff);
  if (back == 0xff000000ull) back = doc ? doc->page_bg : 0xffffff;
  auto lum = [](uint64_t c) {
    return int((114 * (c & 255) + 587 * ((c >> 8) & 255) + 299 * ((c >> 16) & 255)) / 1000);
  };
  const int d = lum(colour) - lum(back);
  if (d >= 50 || d <= -50) return uint32_t(colour & 0xffffff);
  return lum(back) <= 128 ? 0xffffff : 0x000000;
}

void plain_text(int32_t x, int32_t y, const char* t, int32_t len, int32_t spacing) {
  if (len <= 0) return;
  if (!spacing || len < 2 || len > 199) {
    Move(R(), x, y);
    Text(R(), reinterpret_cast<CONST_STRPTR>(t), ULONG(len));
    return;
  }
  for (int32_t i = 0; i < len; i++) {
    Move(R(), x, y);
    Text(R(), reinterpret_cast<CONST_STRPTR>(t + i), 1);
    x += TextLength(R(), reinterpret_cast<CONST_STRPTR>(t + i), 1) + spacing;
  }
}

void draw_bullet(const Document* doc, const Frag& f, int32_t sx, int32_t sy) {
  const int px = st_si_px[tf_size_class(f.flags)];
  const int32_t r = px < 8 ? 1 : (32 * px + 50) / 200;
  set_pen(text_rgb(doc, f.tsid));
  const int32_t cy = sy + f.base - (30 * px + 50) / 100;
  for (int32_t dy = -r; dy <= r; dy++) {
    int32_t dx = 0;
    // The widest k inside the circle; adding r to r * r rounds the outline. With r = 2 the rows
    // from the middle outwards are 5, 5 and 3 pixels wide.
    for (int32_t k = r; k >= 1; k--)
      if (dy * dy + k * k <= r + r * r) {
        dx = k;
        break;
      }
    hfill(sx + r - dx, sx + r + dx, cy + dy);
  }
}

void draw_text(const Layout* lay, const Document* doc, int32_t i, int32_t sx, int32_t sy, int sel, int32_t f0,
               int32_t o0, int32_t f1, int32_t o1, int32_t ox) {
  const Frag& f = lay->frags[i];
  TextFont* font = font_for(f.flags);
  if (font && R()->Font != font) SetFont(R(), font);
  ULONG style = 0;
  if (f.flags & TF_UNDERLINE) style |= FSF_UNDERLINED;
  if (f.flags & TF_BOLD) style |= FSF_BOLD;
  if (f.flags & TF_ITALIC) style |= FSF_ITALIC;
  if (style) SetSoftStyle(R(), style, AskSoftStyle(R()));
  const TextStyle* ts = style_of(doc, f.tsid);
  const int32_t spacing = ts ? ts->ls : 0;
  const uint32_t colour = text_rgb(doc, f.tsid);
  // sel tells of a selection anywhere in the tab, so shadows go from its other text too while one
  // exists, not just from the selected part.
  const bool shadow = ts && ts->sh_color && !sel;
  uint64_t known = ts ? ts->bg : 0xfe000000ull;
  if (known == 0xfe000000ull)
    known = 0xff000000ull;
  else if (known == 0xff000000ull)
    known = doc ? doc->page_bg & 0xffffff : 0xffffff;
  else
    known &= 0xffffff;
  for (int pass = shadow ? 0 : 1; pass < 2; pass++) {
    const int32_t dx = pass == 0 ? ts->sh_x : 0, dy = pass == 0 ? ts->sh_y : 0;
    const uint32_t c = pass == 0 ? uint32_t(ts->sh_color & 0xffffff) : colour;
    if (pg::tt_aa) {
      // The background can be relied on only for the first thing drawn there: text above a shadow
      // lies on the shadow, and a higher layer may lie on other content.
      if ((pass == 0 || !shadow) && f.layer <= 1) pg::aa_bg = known;
      const int drawn = tt_text_aa(font, sx + dx, sy + dy + f.base, f.text, f.len, spacing, c, (f.flags & TF_ITALIC) != 0);
      pg::aa_bg = 0xff000000ull;
      if (drawn) {
        // The underline soft style applies to Text alone, so the anti-aliased run gets its line
        // here.
        if (pass == 1 && (f.flags & TF_UNDERLINE)) {
          set_pen(c);
          hfill(sx, sx + f.w - 1, sy + f.base + 1);
        }
        continue;
      }
    }
    set_pen(c);
    plain_text(sx + dx, sy + dy + f.base, f.text, f.len, spacing);
  }
  if (sel && i >= f0 && i <= f1) {
    int32_t s = i == f0 ? o0 : 0, e = i == f1 ? o1 : f.len;
    if (s > f.len) s = f.len;
    if (e > f.len) e = f.len;
    if (e > s) {
      const int32_t xs = sx + (s ? measure(f.text, s, f.flags, nullptr) : 0);
      int32_t xe = sx + measure(f.text, e, f.flags, nullptr);
      if (e == f.len) {
        if (xe < sx + f.w) xe = sx + f.w;
        if (i != f1 && i + 1 < lay->nfrags) {
          const Frag& n = lay->frags[i + 1];
          // Closes the space between words on the same line, so the highlight runs through; a gap
          // over 39 pixels stays open.
          const int32_t gap = n.x - (f.x + f.w);
          if (n.y < f.y + f.h && f.y < n.y + n.h && n.x > f.x && gap >= 0 && gap <= 39) xe = n.x + ox;
        }
      }
      if (font && R()->Font != font) SetFont(R(), font);
      set_pen(kSelBg);
      RectFill(R(), xs, sy, xe - 1, sy + f.h - 1);
      pg::aa_bg = kSelBg;
      const int drawn = pg::tt_aa && tt_text_aa(font, xs, sy + f.base, f.text + s, e - s, 0, 0xffffff,
                                             (f.flags & TF_ITALIC) != 0);
      pg::aa_bg = 0xff000000ull;
      if (!drawn) {
        set_pen(0xffffff);
        Move(R(), xs, sy + f.base);
        Text(R(), reinterpret_cast<CONST_STRPTR>(f.text + s), ULONG(e - s));
      }
    }
  }
  if (style) SetSoftStyle(R(), 0, AskSoftStyle(R()));
}

void set_dk_skip(const Document* doc) {
  dk_skip = doc && glum(uint32_t(doc->page_bg & 0xffffff)) < 110 ? 1 : 0;
}

}  // namespace

// How far row dy of a pill h high lies in from the side, the ends being half circles. With h = 10,
// row 0 has v = 100 - 81 = 19 and gives (10 - 4) / 2 = 3, while row 4 has v = 99 and gives 0. Rows
// outside the pill get h / 2.
int32_t pill_in(int32_t h, int32_t dy) {
  const int64_t t = 2 * int64_t(dy) + 1 - h;
  const int64_t v = int64_t(h) * h - t * t;
  if (v <= 0) return h / 2;
  return (h - isqrt(v)) / 2;
}

// Paints layers lo to hi: mode 1 draws boxes, 2 fragments, 3 both. Within one call the order of
// the lists, not the layer number, decides what lies on top.
void pg_draw0(Tab* tab, const Layout* lay, const Document* doc, int32_t ox, int32_t oy, int32_t top, int32_t bottom,
              int lo, int hi, int mode) {
  if (!lay || !R()) return;
  set_dk_skip(doc);
  const int32_t scroll = br_tab_scroll(tab);
  if (mode & 1) {
    const int passes = lay->early_boxes ? 3 : 1;
    for (int pass = 0; pass < passes; pass++)
      for (int32_t i = 0; i < lay->nboxes; i++) {
        const Box& b = lay->boxes[i];
        if (passes == 3) {
          // With early boxes the order is page-covering boxes, then early ones, then the rest, so
          // a background over the whole page does not hide the early ones.
          const bool cover = !b.early && b.x0 <= 0 && b.y0 <= 0 && b.y1 >= lay->height - 8;
          if ((b.early ? 1 : cover ? 0 : 2) != pass) continue;
        }
        const int32_t ys = b.y0 > top ? b.y0 : top;
        const int32_t ye = b.y1 - 1 < bottom ? b.y1 - 1 : bottom;
        if (ye < ys || b.color == BOX_CLIP || b.layer < lo || b.layer > hi) continue;
        if (b.color == BOX_IMAGE_ONLY && !b.bgimg) continue;
        paint_box(b, ox, oy, scroll, top, bottom);
        if (b.shape == BS_RECT && b.bgimg) draw_bgim(tab, b, ox, oy, top, bottom);
      }
  }
  SetDrMd(R(), JAM1);
  if (!(mode & 2) || !lay->frags) return;
  int32_t f0 = 0, o0 = 0, f1 = -1, o1 = 0;
  const int sel = br_sel_range(tab, &f0, &o0, &f1, &o1);
  for (int32_t i = layout_first_visible(lay, top); i >= 0 && i < lay->nfrags; i++) {
    const Frag& f = lay->frags[i];
    // The walk relies on fragments coming in order of y: the first one below the band ends it.
    if (f.y > bottom) break;
    if (f.layer < lo || f.layer > hi || (f.flags & FR_HIDDEN)) continue;
    const int32_t sx = f.x + ox, sy = f.y + oy - scroll;
    if (f.flags & FR_RULE) {
      set_pen(0xa0a0a8);
      Move(R(), sx, sy);
      Draw(R(), sx + f.w, sy);
    } else if (f.flags & FR_IMAGE) {
      draw_img(f, sx, sy);
    } else if (f.flags & FR_FIELD) {
      draw_field(&f, sx, sy);
    } else if (f.text && f.len == 1 && uint8_t(f.text[0]) == 0x7f) {
      draw_bullet(doc, f, sx, sy);
    } else if (f.text && f.len > 0) {
      draw_text(lay, doc, i, sx, sy, sel, f0, o0, f1, o1, ox);
    }
  }
}

void pg_draw(Tab* tab, int32_t ox, int32_t oy, int32_t top, int32_t bottom) {
  const Document* doc = tab ? br_tab_doc(tab) : nullptr;
  const Layout* lay = tab ? br_tab_layout(tab) : nullptr;
  // A page of boxes alone has no Frag array yet is laid out: only a Layout with neither is not.
  if (!doc || !lay || (!lay->frags && !lay->boxes) || !R()) return;
  const int64_t t0 = pg_debug_on() ? plat_ms() : 0;
  st_si_doc(doc);
  if (doc != last_doc) {
    pc_frame = pc_tick;
    last_doc = doc;
  }
  int lv[32], n = 0;
  // Collects the distinct layers in view. It does not check for room itself; the n < 32 in both
  // loops does.
  auto add = [&](int L) {
    for (int k = 0; k < n; k++)
      if (lv[k] == L) return;
    lv[n++] = L;
  };
  for (int32_t i = 0; i < lay->nboxes && n < 32; i++) {
    const Box& b = lay->boxes[i];
    if (b.y1 > top && b.y0 <= bottom && b.color != BOX_CLIP) add(b.layer);
  }
  for (int32_t i = lay->frags ? layout_first_visible(lay, top) : 0; i >= 0 && i < lay->nfrags && n < 32; i++) {
    if (lay->frags[i].y > bottom) break;
    add(lay->frags[i].layer);
  }
  // Fewer than two layers need no sorting, and 32 means the list filled up and some may be
  // missing; both cases are painted in a single pass over layers 0 to 255.
  if (n >= 2 && n <= 31) {
    for (int i = 1; i < n; i++)
      for (int k = i; k > 0 && lv[k - 1] > lv[k]; k--) {
        const int t = lv[k];
        lv[k] = lv[k - 1];
        lv[k - 1] = t;
      }
    for (int i = 0; i < n; i++) {
      const int L = lv[i];
      // An odd layer directly above an even one goes between that one's boxes and its fragments.
      // Layers 0, 1, 2 are painted as boxes of 0, both kinds of 1, fragments of 0, then both kinds
      // of 2.
      if (L % 2 == 0 && i + 1 < n && lv[i + 1] == L + 1) {
        pg_draw0(tab, lay, doc, ox, oy, top, bottom, L, L, 1);
        pg_draw0(tab, lay, doc, ox, oy, top, bottom, L + 1, L + 1, 3);
        pg_draw0(tab, lay, doc, ox, oy, top, bottom, L, L, 2);
        i++;
      } else {
        pg_draw0(tab, lay, doc, ox, oy, top, bottom, L, L, 3);
      }
    }
  } else {
    pg_draw0(tab, lay, doc, ox, oy, top, bottom, 0, 255, 3);
  }
  if (pg_debug_on() && (br_ms_new || br_n_layout != logged_layouts)) {
    dbg("czas: parsowanie %lu ms (w tym siec %lu, css %lu, tla %lu, dziennik %lu), uklad %lu ms (%lu x), "
        "rysowanie %lu ms, %d fragm., %d pudelek",
        (unsigned long)br_ms_parse, (unsigned long)br_ms_net, (unsigned long)br_ms_css, (unsigned long)br_ms_bg,
        (unsigned long)br_ms_log, (unsigned long)br_ms_layout, (unsigned long)br_n_layout,
        (unsigned long)(plat_ms() - t0), int(lay->nfrags), int(lay->nboxes));
    br_ms_new = 0;
    logged_layouts = br_n_layout;
  }
}

// Repaints one picture alone: the boxes below it are not redrawn, and whatever lay over it is
// painted over.
void pg_draw_frag(Tab* tab, int32_t index, int32_t ox, int32_t oy) {
  const Layout* lay = tab ? br_tab_layout(tab) : nullptr;
  if (!lay || !lay->frags || index < 0 || index >= lay->nfrags || !R()) return;
  const Frag& f = lay->frags[index];
  if (!(f.flags & FR_IMAGE) || (f.flags & FR_HIDDEN)) return;
  set_dk_skip(br_tab_doc(tab));
  draw_img(f, f.x + ox, f.y + oy - br_tab_scroll(tab));
}

// Any overlap with a box of a higher layer counts, even a partial one. The comparisons follow the
// box limits: x1 belongs to the box, y1 does not.
int pg_frag_covered(const Layout* lay, int32_t index) {
  if (!lay || !lay->frags || index < 0 || index >= lay->nfrags) return 0;
  const Frag& f = lay->frags[index];
  for (int32_t i = 0; i < lay->nboxes; i++) {
    const Box& b = lay->boxes[i];
    if (b.color == BOX_CLIP || b.layer <= f.layer) continue;
    if (b.x0 < f.x + f.w && b.x1 >= f.x && b.y0 < f.y + f.h && f.y < b.y1) return 1;
  }
  return 0;
}

int pg_img_alpha(const PageImage* image) {
  return decoded(image) && static_cast<const PlatImage*>(image->plat)->alpha ? 1 : 0;
}

// Clearing last_doc makes the next pg_draw treat its page as new, even if a Document is then
// allocated at the old address.
void pg_draw_free() {
  if (pg::aa_buf) FreeVec(pg::aa_buf);
  pg::aa_buf = nullptr;
  pg::aa_cap = 0;
  last_doc = nullptr;
}
