// Form controls in a fixed native look or in the page's colours, with the focused field's caret and selection.
#include <proto/graphics.h>

#include <cstdlib>
#include <cstring>

#include "engine/html.h"
#include "render/amiga_page_int.h"

// Paints one form control at a given position, either in a fixed set of colours or in those the
// page gave it. draw_field sets up the RastPort and hands over to the painter for the field's
// type, so the helpers that measure text rely on the font it has just chosen. Drawing also changes
// state: a click waiting in pg_ta_click_x/y is turned into a caret offset while the focused text
// field is painted, because only then are font and scroll position known. The text painters lay
// down background, selection, text and caret in that order, each covering the last.
FormField* pg_focus = nullptr;
int32_t pg_focus_cur = 0;
// Selection anchor as an offset into the text; the selection runs between it and the caret. Any
// negative value means no selection, and -2 also asks the next resolved click to store its caret
// position here.
int32_t pg_focus_sa = -1;
// A pending click, in the same coordinates the fields are drawn in. A negative y means none is
// waiting; the painter resets it to -1 once the click is used.
int32_t pg_ta_click_x = 0, pg_ta_click_y = -1;
// Start offset of each wrapped line, copied here only when the focused text area is drawn,
// together with the line count, first visible line and visible row count below. They describe
// pg_ta_field and no other field.
int32_t pg_ta_line[PG_TA_LINES];
int32_t pg_ta_lines = 0, pg_ta_top = 0, pg_ta_vis = 0;
FormField* pg_ta_field = nullptr;
// Nonzero lets the text area's view stay away from the caret; a resolved click clears it, so the
// view follows the caret again.
int pg_ta_free = 0;

namespace {

// The single-line field drawn last and the offset of its first visible character. Only one field
// is remembered, so a different one starts again from offset 0.
const FormField* ln_f = nullptr;
int32_t ln_start = 0;

constexpr uint32_t kText = 0x15141a, kFrame = 0x8f8f9d, kFace = 0xe9e9ed, kBlue = 0x0061e0, kSel = 0xb4d5fe,
                   kThumb = 0xc8c8d0, kWhite = 0xffffff;
// Lies above 0xffffff, so real() rejects it. It is passed as the text background when the pixels
// behind the text are not one known colour.
constexpr uint64_t kUnknown = 0xff000000ull;

inline RastPort* R() { return pgr.rp; }
inline bool real(uint64_t c) { return c <= 0xffffff; }

void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  // Corners are inclusive, so x1 == x0 is one pixel wide. RectFill must not get reversed corners,
  // and callers count on empty spans being dropped here.
  if (x1 < x0 || y1 < y0) return;
  SetAPen(R(), ULONG(pg_pen(c)));
  RectFill(R(), x0, y0, x1, y1);
}

int32_t tl(const char* s, int32_t n) {
  return n > 0 ? TextLength(R(), reinterpret_cast<CONST_STRPTR>(s), ULONG(n)) : 0;
}

// The longest prefix of s that fits width w.
int32_t fit(const char* s, int32_t n, int32_t w) {
  int32_t k = 0;
  while (k < n && tl(s, k + 1) <= w) k++;
  return k;
}

// Four rows, each one pixel shorter at both ends. The select's span from x + w - 13 to x + w - 7
// gives widths of 7, 5, 3 and 1, pointing down.
void arrow(int32_t left, int32_t right, int32_t cy) {
  SetAPen(R(), ULONG(pg_pen(kText)));
  for (int32_t i = 0; i < 4; i++)
    if (right - i >= left + i) RectFill(R(), left + i, cy - 1 + i, right - i, cy - 1 + i);
}

void button(const Frag* f, const FormField* ff, int32_t x, int32_t y, int32_t base) {
  const int32_t w = f->w, h = f->h, x1 = x + w - 1, cy = (y + y + h - 1) / 2;
  const bool select = ff->type == FT_SELECT;
  const char* cap = "";
  if (select) {
    // A missing option list, an index out of range or a null label leaves the caption empty
    // instead of reading outside the array.
    if (ff->n_opts > 0 && ff->opt_labels && ff->sel >= 0 && ff->sel < ff->n_opts && ff->opt_labels[ff->sel])
      cap = ff->opt_labels[ff->sel];
  } else if (ff->label) {
    cap = ff->label;
  }
  const int32_t n = int32_t(strlen(cap));
  if (select || ff->styled == 0) {
    const uint32_t face = select ? kWhite : kFace;
    fill(x + 1, y + 1, x + w - 2, y + h - 2, face);
    fld_frame(x, y, x1, y + h - 1, kFrame);
    fld_text(x + (select ? 6 : 10), base, cap, n, kText, face);
    if (select) arrow(x + w - 13, x + w - 7, cy);
    return;
  }
  const bool hasbg = real(ff->bg);
  const int32_t bw = ff->bw;
  // Painted row by row so that rounded ends can be cut: out is the inset of the outer edge on this
  // row, in the extra inset of the inner edge inside the border.
  for (int32_t r = 0; r < h; r++) {
    const int32_t out = ff->radius_kind ? pill_in(h, r) : 0;
    const bool band = r >= bw && r < h - bw;
    const int32_t in = band && ff->radius_kind ? pill_in(h - 2 * bw, r - bw) : 0;
    if (bw > 0) {
      // Without a background colour only the two side pieces of the border are drawn, so the page
      // shows through between them. With one, the whole row takes the border colour and the inner
      // part is painted over it.
      if (band && !hasbg) {
        fill(x + out, y + r, x + bw + in - 1, y + r, uint32_t(ff->bc));
        fill(x1 - bw - in + 1, y + r, x1 - out, y + r, uint32_t(ff->bc));
      } else {
        fill(x + out, y + r, x1 - out, y + r, uint32_t(ff->bc));
      }
    }
    if (hasbg && band) fill(x + in + bw, y + r, x1 - in - bw, y + r, uint32_t(ff->bg));
  }
  const int32_t tw = tl(cap, n);
  const uint32_t fg = real(ff->fg) ? uint32_t(ff->fg) : kText;
  // Centres the caption, leaving 16 pixels for the arrow when styled is 2. With w = 100 and a 40
  // pixel caption the offset is 30, or 22 with the arrow.
  fld_text(x + (w - tw - (ff->styled == 2 ? 16 : 0)) / 2, base, cap, n, fg, hasbg ? ff->bg : kUnknown);
  if (ff->styled == 2) arrow(x + w - 14, x + w - 8, cy);
}

void check(const Frag* f, const FormField* ff, int32_t x, int32_t y) {
  const int32_t w = f->w, h = f->h, x1 = x + w - 1, y1 = y + h - 1, cy = (y + y1) / 2;
  if (ff->styled) {
    if (ff->bg != 0xfe000000ull && real(ff->bg)) fill(x + 1, y + 1, x + w - 2, y + h - 2, uint32_t(ff->bg));
    if (ff->bw > 0) fld_frame(x, y, x1, y1, uint32_t(ff->bc));
    if (ff->checked) {
      // The mark is a square inset by a quarter of the width, for radio buttons too: a 13 pixel
      // box gives an inset of 3 and fills pixels 3 to 9.
      const int32_t in = (x1 - x) / 4;
      fill(x + in, y + in, x1 - in, y1 - in, uint32_t(ff->bc));
    }
    return;
  }
  fill(x + 1, y + 1, x + w - 2, y + h - 2, kWhite);
  if (ff->type == FT_RADIO) {
    const int32_t cx = (x + x1) / 2, r = (x1 - x) / 2;
    SetAPen(R(), ULONG(pg_pen(kFrame)));
    DrawEllipse(R(), cx, cy, r, r);
    if (ff->checked) {
      const int32_t s = (x1 - x) / 4;
      fill(cx - s, cy - s, cx + s, cy + s, kBlue);
    }
    return;
  }
  fld_frame(x, y, x1, y1, ff->checked ? kBlue : kFrame);
  if (!ff->checked) return;
  SetAPen(R(), ULONG(pg_pen(kBlue)));
  const int32_t mx = x + (x1 - x) / 2 - 1;
  // The tick is two strokes, down to mx and up to the right edge, drawn twice one pixel apart to
  // make it thicker.
  for (int32_t k = 0; k < 2; k++) {
    Move(R(), x + 2, cy + k);
    Draw(R(), mx, y + h - 4 + k);
    Draw(R(), x + w - 3, y + 2 + k);
  }
}

void range(const Frag* f, const FormField* ff, int32_t x, int32_t y) {
  if (ff->styled == 3) return;
  const int32_t w = f->w, h = f->h, x1 = x + w - 1, cy = (y + y + h - 1) / 2;
  int32_t v = ff->value ? int32_t(strtol(ff->value, nullptr, 10)) : 0;
  const int32_t lo = ff->rmin, hi = ff->rmax;
  // A missing value counts as 0 before clamping. Reversed limits skip the clamp, and the span
  // below falls back to 100 so the division never sees zero.
  if (hi >= lo) v = v < lo ? lo : v > hi ? hi : v;
  const int32_t span = hi - lo > 0 ? hi - lo : 100;
  // Left edge of the knob's travel, with a 64-bit product to avoid overflow. For w = 109, limits 0
  // to 100 and value 50 this is 50 * 100 / 100, so the knob covers x + 51 to x + 57.
  const int32_t kx = x + int32_t(int64_t(v - lo) * (x1 - x - 8) / span);
  fill(x + 2, cy - 1, kx + 4, cy + 1, kBlue);
  fill(kx + 4, cy - 1, x + w - 3, cy + 1, kFrame);
  fill(kx + 1, y + 1, kx + 7, y + h - 2, kBlue);
}

void input(const Frag* f, FormField* ff, int32_t x, int32_t y, int32_t base) {
  const int32_t w = f->w, h = f->h, x1 = x + w - 1, y1 = y + h - 1;
  const bool focused = pg_focus == ff;
  static char stars[260];
  const char* text = ff->value ? ff->value : "";
  int32_t len = int32_t(strlen(text));
  if (ff->type == FT_PASSWORD) {
    // Leaves room for the terminator in the 260-byte buffer. The shortened length also bounds the
    // caret and selection below.
    if (len > 259) len = 259;
    memset(stars, '*', size_t(len));
    stars[len] = 0;
    text = stars;
  }
  const uint32_t bg = ff->styled && real(ff->bg) ? uint32_t(ff->bg) : kWhite;
  const uint32_t fg = ff->styled && real(ff->fg) ? uint32_t(ff->fg) : kText;
  fill(x + 1, y + 1, x + w - 2, y + h - 2, bg);
  if (focused) {
    fld_frame(x, y, x1, y1, kBlue);
    fld_frame(x + 1, y + 1, x1 - 1, y1 - 1, kBlue);
  } else if (!ff->styled) {
    fld_frame(x, y, x1, y1, kFrame);
  } else {
    fld_frame(x, y, x1, y1, ff->bw > 0 ? uint32_t(ff->bc) : bg);
  }
  const int32_t W = w - 8, tx = x + 4;
  if (len == 0 && !focused && ff->placeholder && ff->placeholder[0]) {
    const int32_t n = fit(ff->placeholder, int32_t(strlen(ff->placeholder)), W);
    fld_text(tx, base, ff->placeholder, n, kFrame, bg);
    return;
  }
  int32_t c = focused ? (pg_focus_cur < len ? pg_focus_cur : len) : 0;
  if (c < 0) c = 0;
  int32_t s = ln_f == ff ? (ln_start < len ? ln_start : len) : 0;
  if (focused && pg_ta_click_y >= 0) {
    // A click left of the text while it is scrolled puts the caret one character before the
    // window, which scrolls the view back by one.
    if (pg_ta_click_x < tx && s > 0) {
      c = s - 1;
    } else {
      // Characters are passed while their right edge lies within two pixels beyond the click; the
      // caret goes after the last one passed.
      const int32_t room = pg_ta_click_x + 2 - tx;
      int32_t k = 0;
      while (s + k < len && tl(text + s, k + 1) <= room) k++;
      c = s + k;
    }
    if (pg_focus_sa == -2) pg_focus_sa = c;
    pg_ta_click_y = -1;
    pg_focus_cur = c;
    if (s > c) s = c;
  }
  // Moves the window just enough to show the caret: back to it if it lies before the window,
  // otherwise forward until the text from s to the caret fits in W.
  if (s > c) s = c;
  while (s < c && tl(text + s, c - s) > W) s++;
  ln_f = ff;
  ln_start = s;
  const int32_t vis = fit(text + s, len - s, W);
  uint64_t tbg = bg;
  if (focused && pg_focus_sa >= 0 && pg_focus_sa != c) {
    // Orders anchor and caret, then clips both to the visible characters, since the widths below
    // are measured from s.
    int32_t a = pg_focus_sa < c ? pg_focus_sa : c, b = pg_focus_sa < c ? c : pg_focus_sa;
    if (a < s) a = s;
    if (b > s + vis) b = s + vis;
    if (b > a) fill(tx + tl(text + s, a - s), y + 3, x + 3 + tl(text + s, b - s), y + h - 4, kSel);
    tbg = kUnknown;
  }
  fld_text(tx, base, text + s, vis, fg, tbg);
  if (focused) fill(tx + tl(text + s, c - s), y + 3, tx + tl(text + s, c - s), y + h - 4, kText);
}

void textarea(const Frag* f, FormField* ff, int32_t x, int32_t y) {
  const int32_t w = f->w, h = f->h, x1 = x + w - 1, y1 = y + h - 1;
  const bool focused = pg_focus == ff;
  const int32_t lh = R()->TxHeight + 1, ty = y + 3, basel = R()->TxBaseline;
  // Each row takes the font height plus one pixel; a box too low for one row still shows one.
  int32_t rows = (h - 3) / lh;
  if (rows < 1) rows = 1;
  const bool styled_plain = ff->styled && !focused;
  if (!styled_plain) {
    fill(x + 1, y + 1, x + w - 2, y + h - 2, kWhite);
    fld_frame(x, y, x1, y1, focused ? kBlue : kFrame);
    if (focused) fld_frame(x + 1, y + 1, x1 - 1, y1 - 1, kBlue);
  } else {
    if (real(ff->bg)) fill(x + 1, y + 1, x + w - 2, y + h - 2, uint32_t(ff->bg));
    if (ff->bw > 0) fld_frame(x, y, x1, y1, uint32_t(ff->bc));
  }
  const uint64_t bg = styled_plain ? (real(ff->bg) ? ff->bg : kUnknown) : kWhite;
  // Leaves the 4 pixel left margin and a strip on the right where the scroll thumb is drawn.
  const int32_t W = w - 18;
  const char* text = ff->value ? ff->value : "";
  const int32_t len = int32_t(strlen(text));
  if (len == 0 && !focused && ff->placeholder && ff->placeholder[0]) {
    const int32_t n = fit(ff->placeholder, int32_t(strlen(ff->placeholder)), W);
    fld_text(x + 4, ty + basel, ff->placeholder, n, kFrame, ff->styled ? kUnknown : kWhite);
    return;
  }
  // Wrap into line starts.
  static int32_t line[PG_TA_LINES];
  int32_t n = 0;
  line[n++] = 0;
  // Each pass finds one line's end: at a newline, after the last space that fitted, or in mid-word
  // if there was none. If "hello world" fits 8 characters, the space at 5 makes the next line
  // start at 6. Wrapping stops when the table is full, and the last line then runs to the end of
  // the text.
  for (int32_t p = 0; p < len && n < PG_TA_LINES;) {
    int32_t k = p, space = -1;
    while (k < len && text[k] != '\n' && tl(text + p, k - p + 1) <= W) {
      if (text[k] == ' ') space = k;
      k++;
    }
    int32_t end = k;
    const bool cut = k < len && text[k] != '\n';
    if (cut && space >= 0) end = space + 1;
    // A single character wider than the box still gets a line of its own; otherwise p would not
    // advance and the loop would fill the table with the same start.
    if (end == p && cut) end = p + 1;
    int32_t next = end;
    if (next < len && text[next] == '\n') next++;
    // Text ending in a newline gets one more, empty line so the caret can stand there: "ab\n"
    // gives starts 0 and 3, while "ab" gives only 0.
    if (next >= len && !(next == len && text[len - 1] == '\n')) break;
    line[n++] = next;
    p = next;
  }
  auto line_end = [&](int32_t li) { return li + 1 < n ? line[li + 1] : len; };
  int32_t t = pg_ta_field == ff ? pg_ta_top : 0;
  int32_t cur = focused ? (pg_focus_cur < 0 ? 0 : pg_focus_cur > len ? len : pg_focus_cur) : 0;
  if (focused && pg_ta_click_y >= 0) {
    // A click above the first row picks the line before the visible ones, which scrolls up by one;
    // the result is then clamped to existing lines.
    int32_t li = pg_ta_click_y >= ty ? t + (pg_ta_click_y - ty) / lh : t - 1;
    if (li < 0) li = 0;
    if (li > n - 1) li = n - 1;
    int32_t s = line[li], e = line_end(li);
    // The offset at line_end already belongs to the next line, so the trailing newline or space is
    // left out to keep the caret on the clicked line.
    if (e > s && (text[e - 1] == '\n' || text[e - 1] == ' ')) e--;
    const int32_t room = pg_ta_click_x + 2 - (x + 4);
    int32_t k = 0;
    while (s + k < e && tl(text + s, k + 1) <= room) k++;
    cur = s + k;
    pg_focus_cur = cur;
    if (pg_focus_sa == -2) pg_focus_sa = cur;
    pg_ta_click_y = -1;
    pg_ta_free = 0;
  }
  int32_t cl = 0;
  for (int32_t i = 0; i < n; i++)
    if (line[i] <= cur) cl = i;
  if (!(pg_ta_free && pg_ta_field == ff)) {
    if (cl < t) t = cl;
    if (cl >= t + rows) t = cl - rows + 1;
  }
  // The order matters: with fewer lines than rows this gives a negative start, which the next test
  // turns into 0.
  if (t > n - rows) t = n - rows;
  if (t < 0) t = 0;
  if (focused) {
    memcpy(pg_ta_line, line, sizeof(int32_t) * size_t(n));
    pg_ta_lines = n;
    pg_ta_top = t;
    pg_ta_vis = rows;
    pg_ta_field = ff;
  }
  const bool has_sel = focused && pg_focus_sa >= 0 && pg_focus_sa != cur;
  const int32_t sa = has_sel ? (pg_focus_sa < cur ? pg_focus_sa : cur) : 0;
  const int32_t sb = has_sel ? (pg_focus_sa < cur ? cur : pg_focus_sa) : 0;
  char buf[257];
  for (int32_t j = 0; j < rows && t + j < n; j++) {
    const int32_t li = t + j, s = line[li];
    int32_t e = line_end(li);
    if (e > s && text[e - 1] == '\n') e--;
    // At most 256 characters of a line are drawn, which leaves the last byte of buf for the
    // terminator.
    int32_t m = e - s > 256 ? 256 : e - s;
    for (int32_t i = 0; i < m; i++) buf[i] = text[s + i] == '\t' ? ' ' : text[s + i];
    buf[m] = 0;
    const int32_t top = ty + j * lh;
    if (has_sel && sa < line_end(li) && sb > s) {
      const int32_t a = sa > s ? sa - s : 0, b = sb < s + m ? sb - s : m;
      int32_t xa = x + 4 + tl(buf, a), xb = x + 4 + tl(buf, b);
      // When the selection takes in the line break, the highlight runs 4 pixels past the text, so
      // a selected empty line is visible too.
      if (sb > line_end(li) || (sb == line_end(li) && li + 1 < n && sb > e)) xb += 4;
      if (xb > x + w - 9) xb = x + w - 9;
      if (xb > xa) fill(xa, top, xb - 1, top + lh - 2, kSel);
    }
    fld_text(x + 4, top + basel, buf, m, kText, has_sel ? kUnknown : focused ? kWhite : bg);
  }
  if (n > rows) {
    const int32_t th = h - 5;
    // Thumb position and height are the shares of t and rows in n. For h = 105, n = 40, rows = 10
    // and t = 20 it starts at y + 52 and is 25 high; it is never given less than 6 before being
    // cut at the bottom.
    const int32_t top = y + 2 + int32_t(int64_t(t) * th / n);
    int32_t ht = int32_t(int64_t(rows) * th / n);
    if (ht < 6) ht = 6;
    const int32_t bot = top + ht < y + h - 3 ? top + ht : y + h - 3;
    fill(x + w - 7, top, x + w - 4, bot, kThumb);
  }
  // With pg_ta_free set the caret line may be scrolled out of view, and then no caret is drawn.
  if (focused && cl >= t && cl < t + rows) {
    const int32_t top = ty + (cl - t) * lh;
    int32_t m = cur - line[cl];
    const int32_t cx = x + 4 + tl(text + line[cl], m);
    fill(cx, top, cx, top + lh - 2, kText);
  }
}

}  // namespace

void fld_frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  SetAPen(R(), ULONG(pg_pen(colour)));
  Move(R(), x0, y0);
  Draw(R(), x1, y0);
  Draw(R(), x1, y1);
  Draw(R(), x0, y1);
  Draw(R(), x0, y0);
}

// y is the baseline, not the top. The antialiased path gets its background through the global
// aa_bg, which is put back to the unknown value afterwards; if that path draws nothing, plain Text
// is used.
void fld_text(int32_t x, int32_t y, const char* text, int32_t len, uint32_t colour, uint64_t background) {
  if (len <= 0 || !text) return;
  if (tt_aa) {
    aa_bg = background;
    const int drawn = tt_text_aa(R()->Font, x, y, text, len, 0, colour, 0);
    aa_bg = 0xff000000ull;
    if (drawn) return;
  }
  SetAPen(R(), ULONG(pg_pen(colour)));
  Move(R(), x, y);
  Text(R(), reinterpret_cast<CONST_STRPTR>(text), ULONG(len));
}

void draw_field(const Frag* frag, int32_t x, int32_t y) {
  if (!frag || !frag->field || !R()) return;
  FormField* ff = frag->field;
  TextFont* font = font_for(frag->flags);
  if (font && R()->Font != font) SetFont(R(), font);
  // Clears soft styles left by earlier drawing, and JAM1 makes Text set only the glyph pixels, so
  // fills already painted behind it remain.
  SetSoftStyle(R(), 0, AskSoftStyle(R()));
  SetDrMd(R(), JAM1);
  const int32_t base = y + frag->base;
  switch (ff->type) {
    case FT_SUBMIT:
    case FT_BUTTON:
    case FT_SELECT:
      button(frag, ff, x, y, base);
      break;
    case FT_CHECKBOX:
    case FT_RADIO:
      check(frag, ff, x, y);
      break;
    case FT_RANGE:
      range(frag, ff, x, y);
      break;
    case FT_TEXTAREA:
      textarea(frag, ff, x, y);
      break;
    default:
      input(frag, ff, x, y, base);
      break;
  }
}
