// The chrome's geometry, its palette and pens, and the drawing primitives every part of the chrome uses.
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <proto/layers.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browser/browser.h"
#include "engine/css.h"
#include "render/amiga_page.h"
#include "render/amiga_page_int.h"
#include "ui/theme.h"
#include "ui/ui_int.h"

// Divides the window into tab strip, navigation bar, bookmark bar, content and status line, turns
// the chosen theme into pens, and paints the result. geometry() has to run before drawing, since
// the primitives and bars work from the absolute window coordinates it leaves in globals.
// draw_all() starts with apply_theme(), which fills rgb, obtains pens and lets hdr_check() build
// the header bitmaps; the drawing helpers then address colours by slot number. Pens, header
// bitmaps and mouse pointers stay allocated until free_pens(), hdr_free() and hand_free() give
// them back.
Browser br;
int loading;
APTR busy_ptr, cross_ptr;
struct BitMap *busy_bm, *cross_bm;
int busy_built;
// -1 means no theme has been applied yet, so the first apply_theme() has no pens to release.
int cur_theme = -1;
char cur_tfile[32];
int hdr_img, hdr_tabline;

struct Window* win;
struct RastPort* rp;
struct TextFont* ui_font;
int ui_fh = 8, ui_base = 6;
struct Region* clip;

int32_t L, R, B;
int32_t tab_y0, tab_y1, nav_y0, nav_y1, bm_y0, bm_y1;
int geo_bmbar;
int32_t cnt_x0, cnt_x1, cnt_y0, cnt_y1, sb_x0, st_y0;
int32_t btn_w, url_x0, url_x1;
int32_t vp_w;

uint32_t rgb[UI_SLOTS];
LONG pen[UI_SLOTS];
// Marks the pens obtained from the screen; the fixed fallback numbers in pen[] must not be
// released.
bool pen_owned[UI_SLOTS];
struct BitMap* hdr_bm;
struct BitMap* hdr_sel;
int32_t hdr_w, hdr_h, hdr_tabh;

// "Jasny", "Ciemny", "Szary"; slot 15 is derived from slot 11 when pens are taken.
const uint32_t themes[3][UI_SLOTS] = {
    {0xE3E3E8, 0xFFFFFF, 0xF9F9FB, 0xF0F0F4, 0x15141A, 0x5B5B66, 0x0060DF, 0xCFCFD8, 0x0061E0, 0xFFFFFF, 0xA0A0AB,
     0xD7D7DB, 0xFFFFFF, 0x15141A, 0xFFFFFF, 0},
    {0x1C1B22, 0x42414D, 0x2B2A33, 0x1C1B22, 0xFBFBFE, 0xB4B4BB, 0x00DDFF, 0x52525E, 0x00DDFF, 0x2B2A33, 0x6E6E78,
     0x52525E, 0x42414D, 0xFBFBFE, 0x42414D, 0},
    {0x888888, 0xAAAAAA, 0xAAAAAA, 0xC4C4C4, 0x000000, 0x333333, 0x2A3E8C, 0x666666, 0x6688BB, 0xAAAAAA, 0x6688BB,
     0x8FA4CC, 0xAAAAAA, 0x000000, 0xAAAAAA, 0},
};

// Both ends of each range are inclusive. With an 8-pixel font the tab strip takes 18 rows and the
// navigation bar 21; the row at nav_y1 + 1 is left for the separator line.
void geometry() {
  const int32_t fh = ui_fh;
  L = win->BorderLeft;
  R = win->Width - win->BorderRight - 1;
  B = win->Height - win->BorderBottom - 1;
  tab_y0 = win->BorderTop;
  tab_y1 = tab_y0 + fh + 9;
  nav_y0 = tab_y1 + 1;
  nav_y1 = nav_y0 + fh + 12;
  st_y0 = B - fh - 3;
  cnt_y1 = B - fh - 4;
  geo_bmbar = br.bmbar;
  if (br.bmbar) {
    bm_y0 = nav_y1 + 2;
    bm_y1 = bm_y0 + fh + 6;
    cnt_y0 = bm_y1 + 2;
  } else {
    bm_y0 = bm_y1 = 0;
    cnt_y0 = nav_y1 + 2;
  }
  sb_x0 = R - 9;
  cnt_x0 = L;
  cnt_x1 = R - 10;
  btn_w = fh + 10;

  // Three buttons end at 3 * fh + 42 from L (see btn_x()), so the address field's space starts 6
  // pixels after them.
  const int32_t start = L + 3 * fh + 48;
  const int32_t a = R - btn_w - (br.bmbtn ? fh + 12 : 0) - (br.qr ? fh + 12 : 0) - 2 * (fh + 12) -
                    start - 8;
  // The field takes 70% of the free width but not less than 480 while that much exists: 1000 gives
  // 700 with 150 on either side, 600 gives 480, and 400 is used whole.
  const int32_t w = 7 * a >= 4800 ? 7 * a / 10 : a >= 480 ? 480 : a;
  url_x0 = start + (a - w) / 2;
  url_x1 = url_x0 + w;

  // The region is emptied first because OrRectRegion() adds to it; otherwise the old content
  // rectangle would still let drawing through after a resize.
  if (clip) {
    ClearRegion(clip);
    struct Rectangle r = {static_cast<WORD>(cnt_x0), static_cast<WORD>(cnt_y0), static_cast<WORD>(cnt_x1),
                          static_cast<WORD>(cnt_y1)};
    OrRectRegion(clip, &r);
  }
  vp_w = cnt_x1 - cnt_x0 + 1;
  br.metrics.view_w = vp_w;
  // The height given to CSS is the number of visible rows, held at 100 or more for very low
  // windows.
  css_vh = cnt_y1 - cnt_y0 > 99 ? cnt_y1 - cnt_y0 + 1 : 100;
}

// Lightens slot 11 by about a quarter of the distance to white: 0xD7 (215) becomes 215 + 63 - 53 =
// 225, and 255 stays 255.
void press_col() {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (rgb[11] >> shift) & 0xff;
    out |= std::min<uint32_t>(255, c + 63 - c / 4) << shift;
  }
  rgb[15] = out;
}

// Overwrites pen and pen_owned without releasing anything, so pens held from an earlier theme must
// go through free_pens() first.
void alloc_pens(struct Screen* screen) {
  press_col();
  struct TagItem tags[] = {{OBP_Precision, static_cast<IPTR>(PRECISION_GUI)}, {TAG_DONE, 0}};
  for (int i = 0; i < UI_SLOTS; i++) {
    // Multiplying by 0x01010101 repeats the byte to fill the 32-bit component the call expects:
    // 0xE3 becomes 0xE3E3E3E3.
    const ULONG r = ((rgb[i] >> 16) & 0xff) * 0x01010101UL, g = ((rgb[i] >> 8) & 0xff) * 0x01010101UL,
                b = (rgb[i] & 0xff) * 0x01010101UL;
    const LONG p = screen ? ObtainBestPenA(screen->ViewPort.ColorMap, r, g, b, tags) : -1;
    pen_owned[i] = p >= 0;
    pen[i] = p >= 0 ? p : (i == 4 || i == 5) ? 1 : (i == 6 || i == 8) ? 3 : 2;
  }
}

// Must be given the screen the pens came from. Clearing the flag makes a second call harmless.
void free_pens(struct Screen* screen) {
  for (int i = 0; i < UI_SLOTS; i++)
    if (pen_owned[i]) {
      if (screen) ReleasePen(screen->ViewPort.ColorMap, static_cast<ULONG>(pen[i]));
      pen_owned[i] = false;
    }
}

// The mask keeps the slot inside the table only while UI_SLOTS is a power of two.
void apen(int slot) { SetAPen(rp, static_cast<ULONG>(pen[slot & (UI_SLOTS - 1)])); }

void box(int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 > x1 || y0 > y1) return;
  apen(slot);
  RectFill(rp, x0, y0, x1, y1);
}

void line(int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 == y1 || x0 == x1) {
    box(slot, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    return;
  }
  apen(slot);
  Move(rp, x0, y0);
  Draw(rp, x1, y1);
}

void rbox(int slot, int bg, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  box(slot, x0, y0, x1, y1);
  if (x0 > x1 || y0 > y1) return;
  if ((bg == 0 || bg == 2) && hdr_bm && y0 <= nav_y1) return;  // the caller restores the picture
  apen(bg);
  WritePixel(rp, x0, y0);
  WritePixel(rp, x1, y0);
  WritePixel(rp, x0, y1);
  WritePixel(rp, x1, y1);
}

// Copies from the picture only if the whole rectangle lies inside it; otherwise the whole
// rectangle gets the flat slot colour. 0xC0 is the plain copy minterm.
void hdr_fill(struct BitMap* bitmap, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t h = bitmap == hdr_sel ? hdr_tabh : hdr_h;
  if (bitmap && x0 >= L && y0 >= tab_y0 && x1 - L < hdr_w && y1 - tab_y0 < h && x0 <= x1 && y0 <= y1) {
    BltBitMapRastPort(bitmap, x0 - L, y0 - tab_y0, rp, x0, y0, x1 - x0 + 1, y1 - y0 + 1, 0xC0);
    return;
  }
  box(slot, x0, y0, x1, y1);
}

// Paints the background back over the corners, row by row. The tables give the pixels cut at each
// end: with size 4, x0 = 10 and x1 = 29, the outermost row loses 10-12 and 27-29. Bit 0 of which
// selects the top corners, bit 1 the bottom ones.
void round_corners(int slot, struct BitMap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int size,
                   int which) {
  static const int small[] = {3, 1, 1, 0};
  static const int large[] = {4, 2, 1, 1, 0, 0};
  const int* cut = size < 6 ? small : large;
  const int rows = size < 6 ? 4 : 6;
  if (!br.round || x1 - x0 + 1 < 2 * rows || y1 - y0 + 1 < 2 * rows) return;
  for (int i = 0; i < rows; i++) {
    const int n = cut[i];
    if (!n) continue;
    for (int edge = 0; edge < 2; edge++) {
      if (!(which & (1 << edge))) continue;
      const int32_t y = edge == 0 ? y0 + i : y1 - i;
      hdr_fill(bitmap, slot, x0, y, x0 + n - 1, y);
      hdr_fill(bitmap, slot, x1 - n + 1, y, x1, y);
    }
  }
}

// Leaves the bottom open so the tab runs into the bar below. The rounded steps follow the small
// table in round_corners(): 3, 1, 1, 0.
void tab_outline(int32_t x0, int32_t x1) {
  if (x1 - x0 + 1 >= 12 && br.round) {
    line(8, x0 + 3, tab_y0 + 3, x1 - 3, tab_y0 + 3);
    line(8, x0 + 1, tab_y0 + 4, x0 + 2, tab_y0 + 4);
    line(8, x1 - 2, tab_y0 + 4, x1 - 1, tab_y0 + 4);
    box(8, x0 + 1, tab_y0 + 5, x0 + 1, tab_y0 + 5);
    box(8, x1 - 1, tab_y0 + 5, x1 - 1, tab_y0 + 5);
    line(8, x0, tab_y0 + 6, x0, tab_y1);
    line(8, x1, tab_y0 + 6, x1, tab_y1);
  } else {
    line(8, x0, tab_y0 + 3, x1, tab_y0 + 3);
    line(8, x0, tab_y0 + 3, x0, tab_y1);
    line(8, x1, tab_y0 + 3, x1, tab_y1);
  }
}

void circle_c(int slot, int32_t cx, int32_t cy) {
  const int32_t r = std::max<int32_t>(4, std::min((nav_y1 - nav_y0) / 2 - 3, btn_w / 2));
  apen(slot);
  for (int32_t dy = -r; dy <= r; dy++) {
    // Adding r to r * r acts like a radius half a pixel larger, so the ends are not single dots:
    // for r = 4 the top row is 5 pixels wide and the middle one 9.
    int32_t dx = 0;
    while ((dx + 1) * (dx + 1) + dy * dy <= r * r + r) dx++;
    RectFill(rp, cx - dx, cy + dy, cx + dx, cy + dy);
  }
}

void draw_x(int slot, int32_t cx, int32_t cy, int32_t r) {
  if (r < 0) return;
  apen(slot);
  for (int32_t i = 0; i <= 2 * r; i++) {
    WritePixel(rp, cx - r + i, cy - r + i);
    WritePixel(rp, cx - r + i, cy + r - i);
  }
}

int32_t btn_x(int k) { return L + 6 + k * (btn_w + 2); }

void uifont() {
  if (ui_font && rp->Font != ui_font) SetFont(rp, ui_font);
}

// Returns how many leading characters fit in width, 0 if not even the first does. The font is
// selected first because TextLength() measures with the one set in rp.
int fit(const char* text, int len, int32_t width) {
  uifont();
  // Prefix widths grow with the prefix: the longest that fits by halving, not one character at a time.
  auto w = [&](int n) { return TextLength(rp, reinterpret_cast<CONST_STRPTR>(text), static_cast<ULONG>(n)); };
  if (len <= 0 || w(len) <= width) return std::max(len, 0);
  int lo = 0, hi = len;  // w(lo) fits (or lo is 0), w(hi) does not
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (w(mid) <= width) lo = mid;
    else hi = mid;
  }
  return lo;
}

void text_at(int slot, int32_t x, int32_t baseline, const char* text, int len) {
  if (len <= 0) return;
  uifont();
  // A nonzero answer means the text is already drawn from the RGB value; otherwise the pen is
  // used, with JAM1 leaving the background untouched.
  if (ui_font && pg_ui_text(ui_font, x, baseline, text, len, rgb[slot & (UI_SLOTS - 1)])) return;
  SetDrMd(rp, JAM1);
  apen(slot);
  Move(rp, x, baseline);
  Text(rp, reinterpret_cast<CONST_STRPTR>(text), static_cast<ULONG>(len));
}

void ui_logf(const char* fmt, ...) {
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  am_slog(line);
}

static struct Screen* screen() { return win ? win->WScreen : nullptr; }

void apply_theme() {
  int t = br.theme;
  if (t >= 3 || t < 0) t = 0;
  // Same theme and same file: the pens stay, and only the header bitmaps are checked.
  if (t == cur_theme && !strcmp(br.theme_file, cur_tfile)) {
    hdr_check(nullptr);  // the window may have changed size
    return;
  }
  if (cur_theme >= 0) free_pens(screen());
  hdr_free();
  hdr_img = hdr_tabline = 0;
  memcpy(rgb, themes[t], sizeof rgb);
  Theme th;
  if (br.theme_file[0] && theme_load("PROGDIR:Themes", br.theme_file, &th)) {
    UiColors c;
    theme_ui_colors(&th, &c);
    // Slot 15 is left out because alloc_pens() derives it from slot 11.
    for (int i = 0; i < 15; i++) rgb[i] = uint32_t(c.c[i] & 0xffffff);
    hdr_img = theme_has_image(&th);
    hdr_tabline = theme_has_tabline(&th);
    alloc_pens(screen());
    // hdr_check() borrows the loaded theme, so theme_free() has to come after it.
    hdr_check(&th);
    theme_free(&th);
  } else {
    alloc_pens(screen());
  }
  cur_theme = t;
  snprintf(cur_tfile, sizeof cur_tfile, "%s", br.theme_file);
}

// Keeps the header bitmaps matched to the window size. A null theme makes it load the file itself,
// but only when a rebuild is needed.
void hdr_check(const Theme* theme) {
  if (!hdr_img || pg_depth() < 3) {
    hdr_free();
    return;
  }
  const int32_t w = R - L + 1, h = nav_y1 - tab_y0 + 1;
  if (hdr_bm && hdr_w == w && hdr_h == h) return;
  hdr_free();
  if (w < 1 || h < 1) return;
  Theme own;
  if (!theme) {
    if (!theme_load("PROGDIR:Themes", br.theme_file, &own)) return;
    theme = &own;
  }
  const int tab_rows = tab_y1 - tab_y0 + 1;
  // The main picture covers tab strip and navigation bar, 39 rows with an 8-pixel font; hdr_sel
  // covers the tab rows plus one, 19. If hdr_sel can't be made, hdr_fill() falls back to flat
  // colour.
  if (uint8_t* px = theme_compose(theme, w, h, tab_rows, 0, h)) {
    hdr_bm = pg_rgb_bitmap(px, w, h, br.zone);
    free(px);
  }
  if (hdr_bm) {
    if (uint8_t* px = theme_compose(theme, w, tab_rows + 1, tab_rows, 1, h)) {
      hdr_sel = pg_rgb_bitmap2(px, w, tab_rows + 1, br.zone);
      free(px);
    }
    hdr_w = w;
    hdr_h = h;
    hdr_tabh = tab_rows + 1;
  }
  if (theme == &own) theme_free(&own);
}

void hdr_free() {
  // The blitter may still be reading these bitmaps, so it must finish before they are freed.
  WaitBlit();
  if (hdr_bm) FreeBitMap(hdr_bm);
  if (hdr_sel) FreeBitMap(hdr_sel);
  hdr_bm = hdr_sel = nullptr;
  pg_hdr_pens_free();
  ticons_free();  // composed over the theme's colours
  hdr_w = hdr_h = 0;
}

static char title_buf[160];

void draw_title() {
  Tab* t = br.current >= 0 && br.current < br.tab_count ? br.tabs[br.current] : nullptr;
  char line[160];
  snprintf(line, sizeof line, "%s - Korvane by Vardek", t ? t->title : "");
  // Intuition keeps the pointer instead of copying the title, so the text has to live in a static
  // buffer. ~0UL leaves the screen title unchanged.
  memcpy(title_buf, line, sizeof title_buf);
  SetWindowTitles(win, reinterpret_cast<CONST_STRPTR>(title_buf), reinterpret_cast<CONST_STRPTR>(~0UL));
}

void draw_all() {
  if (!win) return;
  if (!panel) px_kind = 0;  // a closed panel is painted over now: the next one opened is drawn anew
  ui_logf("rysowanie: motyw");
  apply_theme();
  ui_logf("rysowanie: karty");
  draw_tabs();
  ui_logf("rysowanie: pasek nawigacji");
  draw_nav();
  line(7, L, nav_y1 + 1, R, nav_y1 + 1);
  draw_bmbar();
  ui_logf("rysowanie: tresc %d-%d", int(cnt_y0), int(cnt_y1));
  draw_content_rows(cnt_y0, cnt_y1);
  if (panel && px_kind != panel) draw_panel();  // a panel just opened: the page was painted without it
  ui_logf("rysowanie: suwak i status");
  draw_scrollbar();
  draw_status();
  ui_logf("rysowanie: tytul");
  draw_title();
}

// Restores the progress rows from x0 to x1 as the navigation bar shows them, or fills them in the accent up to xf.
static void progress_span(int32_t x0, int32_t x1, int32_t xf) {
  if (x0 > x1) return;
  const int32_t f = std::min(x1, xf);
  if (f >= x0) box(8, x0, nav_y1 - 1, f, nav_y1);
  // When the fill reaches x1 this rectangle is empty and nothing is drawn.
  hdr_fill(hdr_bm, 2, std::max(x0, f + 1), nav_y1 - 1, x1, nav_y1);
}

void draw_progress() {
  if (!win) return;
  const int p = br.load;
  int32_t xf = L - 1;  // nothing filled
  if (p != -1) {
    // 64-bit arithmetic keeps the product from overflowing. With R - L = 639 and a load of 50, n
    // is 319.
    const int32_t n = int32_t(int64_t(R - L) * std::clamp(p, 0, 100) / 100);
    if (n > 0) xf = L + n;
  }
  // Where the prev_ rectangle covers the progress rows, the bar is drawn to its left and right so
  // as not to paint over it.
  if (prev_tab >= 0 && prev_y0 <= nav_y1 && prev_y1 >= nav_y1 - 1) {
    progress_span(L, prev_x0 - 1, xf);
    progress_span(prev_x1 + 1, R, xf);
  } else {
    progress_span(L, R, xf);
  }
}

void hand_free() {
  // The window goes back to the default pointer before the objects are disposed of, and the
  // bitmaps are freed last because the pointer objects use them.
  if (hand_on && win) SetWindowPointer(win, WA_Pointer, nullptr, TAG_DONE);
  hand_on = 0;
  for (APTR* p : {&hand_ptr, &busy_ptr, &cross_ptr})
    if (*p) {
      DisposeObject(*p);
      *p = nullptr;
    }
  for (struct BitMap** b : {&hand_bm, &busy_bm, &cross_bm})
    if (*b) {
      FreeBitMap(*b);
      *b = nullptr;
    }
  hand_built = busy_built = -1;
}
