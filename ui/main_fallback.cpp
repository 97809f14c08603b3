// Plain stand-ins for the chrome's bars and the page viewport, used only while their full versions are not linked
// in (these are weak): flat bands with the tab title, the address and the status text, and the page painted
// straight into the content rectangle.
#include <proto/graphics.h>
#include <proto/intuition.h>
#include <proto/layers.h>

#include <cstring>

#include "browser/browser.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

// Draws a reduced chrome with the shared primitives and coordinates, each definition giving way at
// link time to a strong one of the same name. draw_all() paints the tabs, then calls draw_nav(),
// draw_content_rows() and draw_status(); it takes no pens itself, so apply_theme() must have run
// before. Scrolling changes the tab's scroll_y and repaints the content rows.
#define KV_WEAK __attribute__((weak))

KV_WEAK char status_msg[160];
KV_WEAK char hover_href[1536];
KV_WEAK int panel;
KV_WEAK int hand_on;

namespace {

// y0 is the top of the text; adding ui_base gives the baseline text_at() wants.
void band_text(int slot, int32_t x, int32_t y0, int32_t x1, const char* text) {
  if (!text || x1 <= x) return;
  const int len = int(strlen(text));
  const int n = fit(text, len, x1 - x);
  text_at(slot, x, y0 + ui_base, text, n);
}

}  // namespace

KV_WEAK void apply_theme() {
  memcpy(rgb, themes[0], sizeof rgb);
  if (win) alloc_pens(win->WScreen);
}

KV_WEAK void hdr_free() {}
KV_WEAK void hand_free() {}
KV_WEAK void fetch_tab_icons() {}
KV_WEAK void fetch_bm_icons() {}
KV_WEAK int anim_tick(Tab*) { return 0; }
KV_WEAK void draw_img_update(Tab*, PageImage*) { draw_content_rows(cnt_y0, cnt_y1); }
KV_WEAK APTR ptr_make(const char* const*, int, int, struct BitMap** bitmap_out) {
  if (bitmap_out) *bitmap_out = nullptr;
  return nullptr;
}

KV_WEAK void relayout(Tab* tab) {
  br_relayout(&br, tab);
  uifont();
}

// A page 1000 rows high in a 400-row content area can scroll by 600; a shorter page or a missing
// layout gives 0.
KV_WEAK int32_t max_scroll(Tab* tab) {
  const Layout* lay = tab ? br_tab_layout(tab) : nullptr;
  if (!lay) return 0;
  const int32_t m = lay->height - (cnt_y1 - cnt_y0 + 1);
  return m > 0 ? m : 0;
}

KV_WEAK int32_t max_hscroll(Tab*) { return 0; }
KV_WEAK int32_t pgx0() { return cnt_x0; }
KV_WEAK int32_t sb_bh() { return btn_w; }
KV_WEAK void sb_geom(int32_t* top, int32_t* bottom, int32_t* up_y, int32_t* down_y) {
  *top = cnt_y0;
  *bottom = cnt_y1;
  *up_y = cnt_y0;
  *down_y = cnt_y1 - btn_w + 1;
}

KV_WEAK void draw_content_rows(int32_t y0, int32_t y1) {
  Tab* t = br_cur(&br);
  if (!win || y0 > y1) return;
  if (y0 < cnt_y0) y0 = cnt_y0;
  if (y1 > cnt_y1) y1 = cnt_y1;
  SetAPen(rp, ULONG(t ? pg_bg_pen(t) : pen[1]));
  RectFill(rp, cnt_x0, y0, cnt_x1, y1);
  if (!t) return;
  // The clip region is installed just for the page drawing and the old one put back, so geometry()
  // can rewrite clip between draws.
  struct Region* old = InstallClipRegion(win->WLayer, clip);
  // Screen rows become page rows: with cnt_y0 = 50 and scroll_y = 300, rows 60-69 show page rows
  // 310-319.
  pg_draw(t, pgx0(), cnt_y0, t->scroll_y + y0 - cnt_y0, t->scroll_y + y1 - cnt_y0);
  InstallClipRegion(win->WLayer, old);
  uifont();
}

KV_WEAK void scroll_by(int32_t dy) {
  Tab* t = br_cur(&br);
  if (!t) return;
  int32_t y = t->scroll_y + dy;
  const int32_t m = max_scroll(t);
  if (y > m) y = m;
  if (y < 0) y = 0;
  // At either end of the page the clamped position is unchanged, and the repaint is skipped.
  if (y == t->scroll_y) return;
  t->scroll_y = y;
  draw_content_rows(cnt_y0, cnt_y1);
}

KV_WEAK void hscroll_by(int32_t) {}

KV_WEAK void draw_progress() {
  if (!win) return;
  // The address box ends at nav_y1 - 4, so clearing these three rows doesn't touch it.
  box(2, url_x0, nav_y1 - 2, url_x1, nav_y1);
  if (br.load >= 0) box(6, url_x0, nav_y1 - 2, url_x0 + (url_x1 - url_x0) * br.load / 100, nav_y1);
}

KV_WEAK void draw_nav() {
  if (!win) return;
  box(2, L, nav_y0, R, nav_y1);
  line(7, L, nav_y1 + 1, R, nav_y1 + 1);
  box(3, url_x0, nav_y0 + 4, url_x1, nav_y1 - 4);
  Tab* t = br_cur(&br);
  band_text(4, url_x0 + 6, nav_y0 + 4 + (nav_y1 - nav_y0 - 8 - ui_fh) / 2, url_x1 - 6, t ? t->url : "");
  // Comes last because the band fill above has wiped the progress rows.
  draw_progress();
}

KV_WEAK void draw_status() {
  if (!win) return;
  box(2, L, st_y0, R, B);
  line(7, L, st_y0, R, st_y0);
  // A hovered link takes precedence over the status message and is drawn in slot 6 instead of 4.
  const char* t = hover_href[0] ? hover_href : status_msg;
  text_at(hover_href[0] ? 6 : 4, L + 6, st_y0 + ui_base + 2, t, fit(t, int(strlen(t)), R - L - 12));
}

KV_WEAK void draw_all() {
  if (!win) return;
  uifont();
  box(0, L, tab_y0, R, tab_y1);
  for (int i = 0; i < br.tab_count; i++) {
    const int32_t w = 200;
    // Stops at the first tab that would not fit whole. With L = 0, R = 639 and an 8-pixel font the
    // limit is 618: the third tab ends at 610 and is drawn, the fourth is not.
    if (L + 6 + i * (w + 2) + w > R - ui_fh - 13) break;
    const int32_t x0 = L + 6 + i * (w + 2);
    if (i == br.current) rbox(12, 0, x0, tab_y0 + 3, x0 + w - 1, tab_y1);
    const char* title = br.tabs[i]->title;
    text_at(i == br.current ? 4 : 5, x0 + 8, tab_y0 + ui_base + 6, title, fit(title, int(strlen(title)), w - 28));
  }
  draw_nav();
  draw_content_rows(cnt_y0, cnt_y1);
  box(2, cnt_x1 + 1, cnt_y0, R, cnt_y1);
  draw_status();
}
