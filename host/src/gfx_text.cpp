// graphics.library text: Text with the draw modes and soft styles, and the measuring calls.
#include <proto/graphics.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx_internal.h"

using namespace kvg;

namespace {

// Draws and measures runs of 8-bit characters from a font's bit strip. Glyphs wraps the font
// tables, and glyphs_of must succeed before its methods are used. Text sends plain JAM1 or JAM2
// runs to text_direct and builds a byte mask for draw_mask when a soft style, another draw mode or
// the surface format rules that out. TextExtent and TextFit measure with the same ink_of that
// sizes Text's mask, so italic and bold overhang count there as in drawing, whereas TextLength
// adds up advances alone.
struct Glyphs {
  const struct TextFont* f;
  // One entry per glyph: the high 16 bits are its bit offset in the strip, the low 16 bits its
  // width in pixels.
  const ULONG* loc;
  const WORD* space;
  const WORD* kern;
  LONG spacing;
  // Characters outside the font's range share the extra glyph stored after the last one: with
  // codes 32 to 126, that is index 95. The font tables must therefore have that additional entry.
  int index(UBYTE c) const { return c < f->tf_LoChar || c > f->tf_HiChar ? f->tf_HiChar - f->tf_LoChar + 1 : c - f->tf_LoChar; }
  // Without a spacing table the font is fixed width and tf_XSize applies. Kerning counts in the
  // advance as well as in the glyph's left edge.
  LONG advance(int i) const { return (space ? space[i] : f->tf_XSize) + (kern ? kern[i] : 0) + spacing; }
  LONG left(int i) const { return kern ? kern[i] : 0; }
};

// The spacing and kerning tables may be null, but without the location table or the glyph data the
// font is refused.
bool glyphs_of(const struct RastPort* rp, Glyphs& g) {
  if (!rp || !rp->Font || !rp->Font->tf_CharLoc || !rp->Font->tf_CharData || rp->Font->tf_HiChar < rp->Font->tf_LoChar)
    return false;
  g.f = rp->Font;
  g.loc = static_cast<const ULONG*>(rp->Font->tf_CharLoc);
  g.space = static_cast<const WORD*>(rp->Font->tf_CharSpace);
  g.kern = static_cast<const WORD*>(rp->Font->tf_CharKern);
  g.spacing = rp->TxSpacing;
  return true;
}

int64_t run_length(const Glyphs& g, CONST_STRPTR s, ULONG n) {
  int64_t w = 0;
  for (ULONG i = 0; i < n; i++) w += g.advance(g.index(UBYTE(s[i])));
  return w;
}

// Rounds down, also below zero: -3 gives -2, where plain division gives -1. This keeps the italic
// slant at two rows per pixel across the baseline.
inline int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The ink box of a run relative to its start on the baseline, styles included.
struct Ink {
  int64_t x0, x1;  // columns [x0, x1)
  int64_t advance;
};

Ink ink_of(const Glyphs& g, CONST_STRPTR s, ULONG n, UBYTE style) {
  const int smear = (style & FSF_BOLD) ? std::max<int>(g.f->tf_BoldSmear, 1) : 0;
  // Italic shifts rows right above the baseline and left below it. For baseline 6 and height 8,
  // the top row moves by 3 and the bottom row by -1, so an 8-pixel glyph at 0 spans columns -1 to
  // 10.
  const int top = (style & FSF_ITALIC) ? floor_half(g.f->tf_Baseline) : 0;
  const int bot = (style & FSF_ITALIC) ? floor_half(g.f->tf_Baseline - (g.f->tf_YSize - 1)) : 0;
  Ink k{0, 0, 0};
  int64_t pen = 0;
  bool any = false;
  for (ULONG i = 0; i < n; i++) {
    const int gi = g.index(UBYTE(s[i]));
    const int64_t l = pen + g.left(gi), w = g.loc[gi] & 0xffff;
    // Glyphs without width, often spaces, move the pen but do not widen the ink box.
    if (w > 0) {
      const int64_t a = l + bot, b = l + w + smear + top;
      // The first glyph sets the box instead of being merged with the initial zeros, which would
      // pull a box starting at column 3 back to 0.
      k.x0 = any ? std::min(k.x0, a) : a;
      k.x1 = any ? std::max(k.x1, b) : b;
      any = true;
    }
    pen += g.advance(gi);
  }
  k.advance = pen;
  return k;
}

}  // namespace

extern "C" {

// Copies the font's metrics into the RastPort but keeps just a pointer to the font, which must
// stay open while it is set. A null font leaves the current one in place.
void SetFont(struct RastPort* rp, struct TextFont* font) {
  if (!rp || !font) return;
  rp->Font = font;
  rp->TxHeight = font->tf_YSize;
  rp->TxWidth = font->tf_XSize;
  rp->TxBaseline = font->tf_Baseline;
}

void AskFont(struct RastPort* rp, struct TextAttr* ta) {
  if (!rp || !ta) return;
  memset(ta, 0, sizeof(*ta));
  if (!rp->Font) return;
  // The name points into the font itself, so it is valid no longer than the font is.
  ta->ta_Name = rp->Font->tf_Message.mn_Node.ln_Name;
  ta->ta_YSize = rp->Font->tf_YSize;
  ta->ta_Style = rp->Font->tf_Style;
  ta->ta_Flags = rp->Font->tf_Flags;
}

// Styles the font already has by design are left out, so a bold font is not smeared a second time.
ULONG AskSoftStyle(struct RastPort* rp) {
  const ULONG all = FSF_BOLD | FSF_ITALIC | FSF_UNDERLINED;
  if (!rp || !rp->Font) return all;
  return all & ~ULONG(rp->Font->tf_Style);
}

ULONG SetSoftStyle(struct RastPort* rp, ULONG style, ULONG enable) {
  if (!rp) return 0;
  const ULONG m = AskSoftStyle(rp) & enable;
  // Bits outside enable, and those the font has already, keep their old value. With bold set,
  // enabling and setting italic alone leaves both on.
  rp->AlgoStyle = UBYTE((rp->AlgoStyle & ~m) | (style & m));
  return rp->AlgoStyle | (rp->Font ? rp->Font->tf_Style : 0);
}

WORD TextLength(struct RastPort* rp, CONST_STRPTR string, ULONG count) {
  Glyphs g;
  if (!string || !glyphs_of(rp, g)) return 0;
  // A run wider than a WORD measures as the widest, not as a wrapped negative width.
  return WORD(std::clamp<int64_t>(run_length(g, string, count), -32768, 32767));
}

namespace {

// Plain text in JAM1 or JAM2 on 8-bit or 32-bit chunky pixels: glyph bits go straight to the bitmap.
bool text_direct(struct RastPort* rp, const Glyphs& g, CONST_STRPTR s, ULONG n, int64_t advance) {
  Surf sf;
  if (!surf_of(rp->BitMap, sf) || (sf.fmt != F_LUT8 && sf.fmt != F_ARGB32)) return false;
  // Glyph pixels overwrite whole bytes, so the write mask must let through all bits a pen can
  // have.
  if (sf.fmt == F_LUT8 && (rp->Mask & sf.vmask) != sf.vmask) return false;
  Clip c;
  clip_of(rp, sf, c);
  if (c.rects.empty()) return true;
  const struct TextFont* f = g.f;
  const int ysize = f->tf_YSize;
  const int64_t x0 = int64_t(rp->cp_x) + c.ox, top = int64_t(rp->cp_y) - f->tf_Baseline + c.oy;
  // Besides skipping invisible text, this guarantees that top fits 32 bits, which the plain casts
  // below depend on.
  if (top > c.box.MaxY || top + ysize <= c.box.MinY) return true;
  const uint32_t fg = pen_value(sf, rp->FgPen);
  // The background of the whole run is laid first; painting it glyph by glyph would erase a
  // neighbour's pixels where kerning makes glyphs overlap.
  if (rp->DrawMode & JAM2) {
    const uint32_t bg = pen_value(sf, rp->BgPen);
    for (const Rect32& r : c.rects) {
      Rect32 i;
      const Rect32 cell{LONG(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX)), LONG(top),
                        LONG(std::clamp<int64_t>(x0 + advance - 1, INT32_MIN, INT32_MAX)), LONG(top + ysize - 1)};
      if (rect_and(r, cell, i))
        for (LONG y = i.MinY; y <= i.MaxY; y++) fill_span(sf, i.MinX, i.MaxX, y, bg, 0xff);
    }
  }
  const auto* strip = static_cast<const uint8_t*>(f->tf_CharData);
  int64_t pen = x0;
  for (ULONG k = 0; k < n; k++) {
    const int gi = g.index(UBYTE(s[k]));
    const int64_t gx = pen + g.left(gi);
    const ULONG off = g.loc[gi] >> 16, gw = g.loc[gi] & 0xffff;
    pen += g.advance(gi);
    // The pen has already moved on, so a skipped glyph does not displace the ones after it.
    if (!gw || gx > c.box.MaxX || gx + gw <= c.box.MinX) continue;
    for (const Rect32& r : c.rects) {
      const int64_t ya = std::max<int64_t>(top, r.MinY), yb = std::min<int64_t>(top + ysize - 1, r.MaxY);
      const int64_t xa = std::max<int64_t>(gx, r.MinX), xb = std::min<int64_t>(gx + gw - 1, r.MaxX);
      for (int64_t y = ya; y <= yb; y++) {
        const uint8_t* row = strip + size_t(y - top) * f->tf_Modulo;
        uint8_t* out = sf.base + size_t(y) * sf.stride;
        for (int64_t x = xa; x <= xb; x++) {
          const ULONG bit = off + ULONG(x - gx);
          if (!((row[bit >> 3] >> (7 - (bit & 7))) & 1)) continue;
          // Clear bits were skipped above, so JAM1 keeps what lies beneath. On 32-bit surfaces the
          // top byte is set to full alpha.
          if (sf.fmt == F_LUT8) out[x] = uint8_t(fg);
          else reinterpret_cast<uint32_t*>(out)[x] = 0xff000000u | fg;
        }
      }
    }
  }
  return true;
}

}  // namespace

LONG Text(struct RastPort* rp, CONST_STRPTR s, ULONG n) {
  if (struct RastPort* sh = kvg::shadow_rp(rp)) {
    sh->cp_x = rp->cp_x, sh->cp_y = rp->cp_y;
    Text(sh, s, n);
  };
  Glyphs g;
  if (!s || !n || !glyphs_of(rp, g)) return 0;
  const struct TextFont* f = g.f;
  // AlgoStyle survives SetFont, so it is masked again with what the current font allows.
  const UBYTE style = rp->AlgoStyle & UBYTE(AskSoftStyle(rp));
  if (!style && !(rp->DrawMode & ~JAM2)) {
    const int64_t adv = run_length(g, s, n);
    if (text_direct(rp, g, s, n, adv)) {
      rp->cp_x = LONG(std::clamp<int64_t>(int64_t(rp->cp_x) + adv, INT32_MIN, INT32_MAX));
      return 0;
    }
  }
  const Ink k = ink_of(g, s, n, style);
  // The mask spans both ink and advance, and the run starts at column -mx0. For the 8-pixel italic
  // glyph with ink -1 to 10 and advance 8, it is 12 wide and starts at column 1.
  const int64_t mx0 = std::min<int64_t>(0, k.x0), mx1 = std::max<int64_t>(k.advance, k.x1);
  const int ysize = f->tf_YSize, base = f->tf_Baseline;
  // The underline sits one row below the baseline and may need a row the font lacks: baseline 7
  // and height 8 give 9 rows.
  const int rows = std::max(ysize, (style & FSF_UNDERLINED) ? base + 2 : 0);
  const int64_t w = mx1 - mx0;
  // Oversized runs are not drawn, but the position below still advances.
  if (w > 0 && w <= (1 << 20) && rows > 0 && rows <= 4096) {
    // The buffer is reused between calls on a thread. The shadow's Text call has finished by now,
    // so the two do not share it at the same time.
    static thread_local std::vector<uint8_t> m;
    m.assign(size_t(w) * size_t(rows), 0);
    for (int r = 0; r < ysize; r++)
      for (int64_t x = -mx0; x < k.advance - mx0; x++) m[size_t(r) * size_t(w) + size_t(x)] = 2;
    const int smear = (style & FSF_BOLD) ? std::max<int>(f->tf_BoldSmear, 1) : 0;
    const auto* strip = static_cast<const uint8_t*>(f->tf_CharData);
    int64_t pen = 0;
    for (ULONG i = 0; i < n; i++) {
      const int gi = g.index(UBYTE(s[i]));
      const ULONG off = g.loc[gi] >> 16, gw = g.loc[gi] & 0xffff;
      const int64_t gx = pen + g.left(gi) - mx0;
      for (int r = 0; r < ysize; r++) {
        const uint8_t* row = strip + size_t(r) * f->tf_Modulo;
        const int sh = (style & FSF_ITALIC) ? floor_half(base - r) : 0;
        uint8_t* out = m.data() + size_t(r) * size_t(w);
        for (ULONG b = 0; b < gw; b++) {
          const ULONG bit = off + b;
          if (!((row[bit >> 3] >> (7 - (bit & 7))) & 1)) continue;
          // Bold repeats each ink pixel to the right, smear more times. Setting just bit 0
          // preserves the cell mark, and overhanging ink keeps the value 1.
          for (int sm = 0; sm <= smear; sm++) {
            const int64_t x = gx + int64_t(b) + sm + sh;
            if (x >= 0 && x < w) out[x] |= 1;
          }
        }
      }
      pen += g.advance(gi);
    }
    if (style & FSF_UNDERLINED)
      for (int64_t x = -mx0; x < k.advance - mx0; x++) m[size_t(base + 1) * size_t(w) + size_t(x)] |= 1;
    draw_mask(rp, m.data(), int(w), rows, int64_t(rp->cp_x) + mx0, int64_t(rp->cp_y) - base);
  }
  rp->cp_x = LONG(std::clamp<int64_t>(int64_t(rp->cp_x) + k.advance, INT32_MIN, INT32_MAX));
  return 0;
}

void TextExtent(struct RastPort* rp, CONST_STRPTR s, LONG count, struct TextExtent* te) {
  if (!te) return;
  memset(te, 0, sizeof(*te));
  Glyphs g;
  if (!s || count < 0 || !glyphs_of(rp, g)) return;
  const UBYTE style = rp->AlgoStyle & UBYTE(AskSoftStyle(rp));
  const Ink k = ink_of(g, s, ULONG(count), style);
  auto w16 = [](int64_t v) { return WORD(std::clamp<int64_t>(v, -32768, 32767)); };
  te->te_Width = UWORD(w16(k.advance));
  te->te_Height = g.f->tf_YSize;
  te->te_Extent.MinX = w16(std::min<int64_t>(0, k.x0));
  // The box is inclusive and covers advance and ink together, so MaxX can exceed te_Width - 1 for
  // slanted or bold text. An empty run gives MaxX -1.
  te->te_Extent.MaxX = w16(std::max<int64_t>(k.advance, k.x1) - 1);
  te->te_Extent.MinY = WORD(-g.f->tf_Baseline);
  // Vertical bounds are relative to the baseline. An underline that falls below the font adds one
  // row: baseline 7 and height 8 give MaxY 1 instead of 0.
  te->te_Extent.MaxY = WORD(g.f->tf_YSize - g.f->tf_Baseline - 1 + ((style & FSF_UNDERLINED) && g.f->tf_Baseline + 2 > g.f->tf_YSize ? 1 : 0));
}

ULONG TextFit(struct RastPort* rp, CONST_STRPTR s, ULONG len, struct TextExtent* te,
              const struct TextExtent* cte, LONG dir, ULONG bitw, ULONG bith) {
  Glyphs g;
  if (te) memset(te, 0, sizeof(*te));
  if (!s || !glyphs_of(rp, g)) return 0;
  // A constraining extent replaces both bitw and bith.
  const ULONG wlim = cte ? cte->te_Width : bitw, hlim = cte ? cte->te_Height : bith;
  if (g.f->tf_YSize > hlim) return 0;
  const UBYTE style = rp->AlgoStyle & UBYTE(AskSoftStyle(rp));
  // Characters taken from the start (dir >= 0) or backwards from s (dir < 0).
  std::vector<char> buf;
  CONST_STRPTR run = s;
  if (dir < 0) {
    buf.resize(len);
    // With dir below 0, s points at the last character and the text lies before it. The copy
    // restores reading order: from the c of "abc" with len 3, buf holds a, b, c.
    for (ULONG i = 0; i < len; i++) buf[len - 1 - i] = s[-LONG(i)];
    run = buf.data();
  }
  ULONG n = 0;
  for (ULONG k = 1; k <= len; k++) {
    // Each candidate run is measured from scratch, since one more glyph can change the overhang at
    // either end. Backward runs grow from the end of the buffer, so the suffix of length k is
    // taken.
    const Ink ik = ink_of(g, dir < 0 ? run + (len - k) : run, k, style);
    const int64_t width = std::max<int64_t>(ik.advance, ik.x1) - std::min<int64_t>(0, ik.x0);
    // Stops at the first length that is too wide, so n is the longest run reached without
    // exceeding the limit, or 0 if the first character does not fit.
    if (width > int64_t(wlim)) break;
    n = k;
  }
  if (te) TextExtent(rp, dir < 0 ? run + (len - n) : run, LONG(n), te);
  return n;
}

}  // extern "C"
