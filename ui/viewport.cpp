// The page viewport: where the painter draws the current tab's page (an off-screen frame blitted in one go, or the
// window in bands clipped around open overlays), scrolling with the blitter, the scroll bar, single-image repaints,
// sprite hover and the hand pointer over links.
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>
#include <proto/layers.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "render/amiga_page.h"
#include "render/amiga_page_int.h"
#include "ui/ui_int.h"

// Keeps the visible part of the current page on screen. fr_render draws rows into an off-screen
// bitmap and fr_blit copies them to the window; when fr_render returns 0, callers paint the window
// directly, clipped around open overlays. scroll_by moves the pixels already shown and paints just
// the uncovered strip, which relies on scr_tab, scr_gen and scr_y still describing what the window
// shows. Image updates and sprite hover repaint single fragments under a clip from band_region,
// and the scroll bar derives its knob from the same layout height and scroll position.
int32_t px0, py0, px1, py1;
int px_kind;
int32_t cx0, cy0, cx1, cy1;
int ctx_open;
int nsug;
int fr_panel;
int sb_hold_k;
Tab* scr_tab;
uint64_t scr_gen;
int32_t scr_y;
int hand_on;
APTR hand_ptr;
struct BitMap* hand_bm;
int hand_built = -1;

namespace {

// The off-screen frame: a friend bitmap of the window's with one layer over it.
struct BitMap* fr_cb;
struct Layer_Info* fr_li;
struct Layer* fr_layer;
int32_t fr_w, fr_h;
const struct BitMap* fr_friend;  // the window bitmap the frame was made to match

// One shared region that band_region refills on each call, so a caller must take it off the window
// layer before asking for another.
struct Region* band;
int32_t hov_f = -1;
PageImage* hov_im;

Tab* cur() { return br_cur(&br); }

bool laid_out(Tab* t) {
  const Layout* l = t ? br_tab_layout(t) : nullptr;
  return l && br_tab_doc(t) && l->frags;
}

int32_t cnt_h() { return cnt_y1 - cnt_y0 + 1; }
int32_t cnt_w() { return cnt_x1 - cnt_x0 + 1; }
int32_t scroll_of(Tab* t) { return t ? t->scroll_y : 0; }

bool panel_open() { return panel && px_kind == panel; }
bool overlay_open() { return panel_open() || ctx_open; }

struct Rectangle rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {WORD(x0), WORD(y0), WORD(x1), WORD(y1)};
}

struct RastPort* wrp() { return win->RPort; }

// The blitter may still be reading the bitmap, so it is waited for first. The layer goes before
// its Layer_Info and the bitmap under it, and the cleared fields leave a second call nothing to
// free.
void frame_free() {
  WaitBlit();
  if (fr_layer) DeleteLayer(0, fr_layer);
  if (fr_li) DisposeLayerInfo(fr_li);
  if (fr_cb) FreeBitMap(fr_cb);
  fr_layer = nullptr;
  fr_li = nullptr;
  fr_cb = nullptr;
  fr_w = fr_h = 0;
  fr_friend = nullptr;
}

bool frame_ready() {
  // The frame also spans the area left of and above the content, so window coordinates work in it
  // unchanged.
  const int32_t w = cnt_x1 + 1, h = cnt_y1 + 1;
  if (w < 1 || h < 1) return false;
  struct BitMap* wbm = wrp()->BitMap;
  // A window reopened on another screen needs a frame of that screen's depth.
  if (fr_cb && fr_w >= w && fr_h >= h && fr_friend == wbm) return true;
  frame_free();
  fr_cb = AllocBitMap(ULONG(w), ULONG(h), ULONG(GetBitMapAttr(wbm, BMA_DEPTH)), BMF_MINPLANES, wbm);
  if (fr_cb) fr_li = NewLayerInfo();
  // Never shown, only blitted from: nothing ever damages it, so simple refresh is enough.
  if (fr_li) fr_layer = CreateUpfrontLayer(fr_li, fr_cb, 0, 0, w - 1, h - 1, LAYERSIMPLE, nullptr);
  if (!fr_layer) {
    frame_free();
    return false;
  }
  fr_w = w;
  fr_h = h;
  fr_friend = wbm;
  return true;
}

// The page background over window rows y0..y1 of the content, clipped around the overlays.
void fill_bg(Tab* t, int32_t y0, int32_t y1) {
  struct Region* old = InstallClipRegion(win->WLayer, band_region(cnt_x0, y0, cnt_x1, y1));
  SetAPen(wrp(), ULONG(pg_bg_pen(t)));
  RectFill(wrp(), cnt_x0, y0, cnt_x1, y1);
  InstallClipRegion(win->WLayer, old);
}

// The document rows behind window rows y0..y1 painted straight into the window, in bands.
void paint_bands(Tab* t, int32_t y0, int32_t y1) {
  const int32_t s = scroll_of(t);
  // Both ends are inclusive: rows 100 to 210 become 100-147, 148-195 and 196-210.
  for (int32_t yb = y0; yb <= y1; yb += 48) {
    const int32_t ye = std::min(yb + 47, y1);
    struct Region* old = InstallClipRegion(win->WLayer, band_region(cnt_x0, yb, cnt_x1, ye));
    SetAPen(wrp(), ULONG(pg_bg_pen(t)));
    RectFill(wrp(), cnt_x0, yb, cnt_x1, ye);
    pg_draw(t, pgx0(), cnt_y0, s + yb - cnt_y0, s + ye - cnt_y0);
    InstallClipRegion(win->WLayer, old);
  }
  uifont();
}

// Gives a fragment's window rectangle cut to the visible rows; columns are left for band_region to
// trim. With cnt_y0 50, scroll 120 and a 40-row fragment at document row 100, top is 30 and rows
// 50 to 69 remain. After false the outputs may be unset.
bool frag_rect(Tab* t, int32_t i, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  const Layout* l = br_tab_layout(t);
  if (!l || !l->frags || i < 0 || i >= l->nfrags) return false;
  const Frag& f = l->frags[i];
  const int32_t top = cnt_y0 + f.y - scroll_of(t);
  *y0 = std::max(top, cnt_y0);
  *y1 = std::min(top + f.h - 1, cnt_y1);
  *x0 = pgx0() + f.x;
  *x1 = *x0 + f.w - 1;
  return *y0 <= *y1 && f.h > 0 && f.w > 0;
}

}  // namespace

struct BitMap* fr_bitmap() { return fr_cb; }
void fr_free() { frame_free(); }
struct RastPort* fr_rastport() { return fr_layer ? fr_layer->rp : nullptr; }

void relayout(Tab* tab) {
  if (!tab) return;
  pg_tt_sync(br.latin2, &br.metrics);
  br_relayout(&br, tab);
  if (win && ui_font) SetFont(wrp(), ui_font);
}

// Call this only when the whole content area shows, or is about to show, the tab at its current
// scroll position, because scroll_by moves those pixels on the strength of this record.
void scr_mark(Tab* tab) {
  scr_tab = tab;
  scr_gen = br_n_layout;
  scr_y = scroll_of(tab);
}

int32_t max_scroll(Tab* tab) {
  const Layout* l = tab ? br_tab_layout(tab) : nullptr;
  return l ? std::max<int32_t>(0, l->height - cnt_h()) : 0;
}

// A page less than 17 pixels wider than the content area does not scroll sideways.
int32_t max_hscroll(Tab* tab) {
  const Layout* l = tab ? br_tab_layout(tab) : nullptr;
  const int32_t over = l ? l->width - cnt_w() : 0;
  return over <= 16 ? 0 : over + 8;
}

int32_t pgx0() {
  Tab* t = cur();
  if (!t) return cnt_x0;
  // Asking for the origin also corrects scroll_x, so a page that became narrower after a relayout
  // is pulled back here.
  t->scroll_x = std::clamp<int32_t>(t->scroll_x, 0, max_hscroll(t));
  return cnt_x0 - t->scroll_x;
}

// Builds the clip for painting in the window: the rectangle minus whatever overlays are open.
// Columns are clamped here, rows are the caller's duty. An empty rectangle gives an empty region,
// which blocks all drawing, whereas installing a null region would lift the clipping.
struct Region* band_region(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!band) band = NewRegion();
  if (!band) return clip;
  ClearRegion(band);
  x0 = std::max(x0, cnt_x0);
  x1 = std::min(x1, cnt_x1);
  if (x0 > x1 || y0 > y1) return band;
  struct Rectangle r = rect(x0, y0, x1, y1);
  OrRectRegion(band, &r);
  if (panel_open()) {
    r = rect(px0, py0, px1, py1);
    ClearRectRegion(band, &r);
  }
  if (ctx_open) {
    r = rect(cx0, cy0, cx1, cy1);
    ClearRectRegion(band, &r);
  }
  if (prev_tab >= 0) {
    r = rect(prev_x0, prev_y0, prev_x1, prev_y1);
    ClearRectRegion(band, &r);
  }
  return band;
}

// Renders content rows into the off-screen frame. A result of 1 lets fr_blit follow, even for an
// empty range, where fr_blit copies nothing; 0 means the caller has to paint the window itself.
// With an overlay open it refuses unless fr_panel asks for the overlay to be drawn into the frame
// too.
int fr_render(int32_t y0, int32_t y1) {
  Tab* t = cur();
  if (!win || !laid_out(t) || (overlay_open() && !fr_panel) || nsug || prev_tab >= 0) return 0;
  if (GetBitMapAttr(wrp()->BitMap, BMA_DEPTH) <= 8) return 0;
  y0 = std::max(y0, cnt_y0);
  y1 = std::min(y1, cnt_y1);
  if (y0 > y1) return 1;
  if (!frame_ready()) return 0;
  WaitBlit();
  struct RastPort* lrp = fr_layer->rp;
  if (wrp()->Font) SetFont(lrp, wrp()->Font);
  SetDrMd(lrp, JAM1);
  // The global rp and the page painter's target both point at the frame from here on; a return
  // before both are put back would send later drawing to the frame instead of the window.
  struct RastPort* old_rp = rp;
  struct RastPort* old_pg = pg_set_rp(lrp);
  rp = lrp;
  SetAPen(lrp, ULONG(pg_bg_pen(t)));
  RectFill(lrp, cnt_x0, y0, cnt_x1, y1);
  // A private region is used because draw_img_update calls this while the shared band is installed
  // on the window.
  struct Region* r = NewRegion();
  if (r) {
    struct Rectangle rc = rect(cnt_x0, y0, cnt_x1, y1);
    OrRectRegion(r, &rc);
  }
  struct Region* old = InstallClipRegion(fr_layer, r);
  const int32_t s = scroll_of(t);
  pg_draw(t, pgx0(), cnt_y0, s + y0 - cnt_y0, s + y1 - cnt_y0);
  InstallClipRegion(fr_layer, old);
  if (fr_panel) {
    old = InstallClipRegion(fr_layer, r);
    draw_overlays();
    InstallClipRegion(fr_layer, old);
  }
  if (r) DisposeRegion(r);
  rp = old_rp;
  pg_set_rp(old_pg);
  return 1;
}

// Does not look for overlays itself: callers have a clip installed, have no overlay open, or
// redraw the overlays afterwards. The size test keeps the copy inside the frame.
void fr_blit(int32_t y0, int32_t y1) {
  y0 = std::max(y0, cnt_y0);
  y1 = std::min(y1, cnt_y1);
  if (fr_cb && y0 <= y1 && cnt_x1 < fr_w && y1 < fr_h)
    BltBitMapRastPort(fr_cb, cnt_x0, y0, wrp(), cnt_x0, y0, cnt_w(), y1 - y0 + 1, 0xC0);
  if (ui_font) SetFont(wrp(), ui_font);
}

void draw_content_rows(int32_t y0, int32_t y1) {
  if (!win) return;
  y0 = std::max(y0, cnt_y0);
  y1 = std::min(y1, cnt_y1);
  if (y0 > y1) return;
  Tab* t = cur();
  if (y0 == cnt_y0 && y1 == cnt_y1) scr_mark(t);
  if (!t) {
    fill_bg(nullptr, y0, y1);
    return;
  }
  const bool page = laid_out(t);
  if (page && !nsug && overlay_open()) {
    // fr_panel is raised just around this one call, since it makes fr_render accept open overlays.
    // If the attempt fails, the plain fr_render below refuses as well and paint_bands takes over.
    fr_panel = 1;
    const int done = fr_render(y0, y1);
    fr_panel = 0;
    if (done) {
      fr_blit(y0, y1);
      draw_overlays();
      return;
    }
  }
  if (page && fr_render(y0, y1)) {
    fr_blit(y0, y1);
    return;
  }
  if (!page) {
    fill_bg(t, y0, y1);
    return;
  }
  paint_bands(t, y0, y1);
  if (overlay_open()) draw_overlays();
}

void draw_content_frame() {
  if (!win) return;
  if (fr_render(cnt_y0, cnt_y1)) {
    fr_blit(cnt_y0, cnt_y1);
    scr_mark(cur());
    return;
  }
  draw_content_rows(cnt_y0, cnt_y1);
}

void scroll_by(int32_t dy) {
  Tab* t = cur();
  if (!t || !win) return;
  const int32_t now = std::clamp<int32_t>(t->scroll_y + dy, 0, max_scroll(t));
  if (now == t->scroll_y) return;
  t->scroll_y = now;
  // Pixels can be reused only if the window still shows this tab in this layout. The distance is
  // measured from scr_y, the position on screen, not from the tab's former scroll_y.
  if (scr_tab == t && scr_gen == br_n_layout) {
    const int32_t d = now - scr_y;
    scr_y = now;
    // At least one row must survive the move, and an open overlay would be dragged along with the
    // page, so both cases repaint everything.
    if (d && std::abs(d) <= cnt_h() - 1 && !overlay_open()) {
      // Rows the move uncovers: with content 50 to 449, d 30 gives 420 to 449 and d -30 gives 50
      // to 79. They are rendered before the move, so only a blit remains to fill the gap.
      const int32_t e0 = d > 0 ? cnt_y1 - d + 1 : cnt_y0, e1 = d > 0 ? cnt_y1 : cnt_y0 - d - 1;
      const int off = fr_render(e0, e1);
      const ULONG old_b = GetBPen(wrp());
      SetBPen(wrp(), ULONG(pg_bg_pen(t)));
      if (br.scroll_sync) {
        if (GetBitMapAttr(wrp()->BitMap, BMA_DEPTH) <= 8)
          WaitBOVP(&win->WScreen->ViewPort);
        else
          WaitTOF();
      }
      ScrollRasterBF(wrp(), 0, d, cnt_x0, cnt_y0, cnt_x1, cnt_y1);
      WaitBlit();
      SetBPen(wrp(), old_b);
      if (off)
        fr_blit(e0, e1);
      else
        draw_content_rows(e0, e1);
    } else if (d) {
      draw_content_rows(cnt_y0, cnt_y1);
    }
  } else if (overlay_open()) {
    draw_content_rows(cnt_y0, cnt_y1);
  } else {
    draw_content_frame();
  }
  draw_scrollbar();
}

void hscroll_by(int32_t dx) {
  Tab* t = cur();
  if (!t || !win) return;
  const int32_t now = std::clamp<int32_t>(t->scroll_x + dx, 0, max_hscroll(t));
  if (now == t->scroll_x) return;
  t->scroll_x = now;
  if (overlay_open())
    draw_content_rows(cnt_y0, cnt_y1);
  else
    draw_content_frame();
  draw_scrollbar();
}

// ---- Scroll bar -------------------------------------------------------------------------------------------------

int32_t sb_bh() { return br.sb_btn ? 13 : 0; }

void sb_geom(int32_t* top, int32_t* bottom, int32_t* up_y, int32_t* down_y) {
  *top = cnt_y0;
  *bottom = cnt_y1;
  *up_y = *down_y = -1;
  // Each button takes 13 rows. A bar of fewer than 50 rows gets none, and up_y and down_y stay at
  // -1, which draw_scrollbar reads as no button.
  if (!br.sb_btn || cnt_y1 - cnt_y0 < 2 * 13 + 23) return;
  // With content 50 to 449, mode 2 puts the buttons at 424 and 437 and ends the track at 423; mode
  // 3 puts them at 50 and 63 and starts the track at 76.
  switch (br.sb_btn) {
    case 2:
      *up_y = cnt_y1 - 25;
      *down_y = cnt_y1 - 12;
      *bottom = cnt_y1 - 26;
      break;
    case 3:
      *up_y = cnt_y0;
      *down_y = cnt_y0 + 13;
      *top = cnt_y0 + 26;
      break;
    default:
      *up_y = cnt_y0;
      *down_y = cnt_y1 - 12;
      *top = cnt_y0 + 13;
      *bottom = cnt_y1 - 13;
      break;
  }
}

void thumb(Tab* tab, int32_t* y0, int32_t* y1) {
  int32_t top, bottom, up, down;
  sb_geom(&top, &bottom, &up, &down);
  const Layout* l = tab ? br_tab_layout(tab) : nullptr;
  const int32_t track = bottom - top + 1, ph = l ? l->height : 0;
  if (!l || ph <= cnt_h() || track < 1) {
    *y0 = top;
    *y1 = bottom;
    return;
  }
  // The knob's share of the track equals the visible share of the page, but is at least 12 rows if
  // the track allows. For 400 visible rows of 2000 and a 374-row track it is 74 rows, and scroll
  // 800 of 1600 moves it down 300 * 800 / 1600 = 150. The 64-bit products keep long pages from
  // overflowing.
  const int32_t knob = std::min(track, std::max<int32_t>(12, int32_t(int64_t(cnt_h()) * track / ph)));
  *y0 = top + int32_t(int64_t(track - knob) * scroll_of(tab) / std::max(max_scroll(tab), 1));
  *y1 = *y0 + knob - 1;
}

void sb_button(int32_t y, int direction, int32_t top_limit) {
  if (y < top_limit) return;
  const bool held = sb_hold_k == direction;
  box(held ? 11 : 9, sb_x0, y, R, y + 12);
  rbox(held ? 8 : 10, held ? 11 : 9, sb_x0 + 1, y + 1, R - 1, y + 11);
  const int32_t cx = (R + sb_x0) / 2, slot = held ? 9 : 4;
  for (int i = 0; i < 4; i++) {
    const int32_t row = direction < 0 ? y + 4 + i : y + 8 - i;
    line(slot, cx - i, row, cx + i, row);
  }
}

void draw_scrollbar() {
  if (!win) return;
  int32_t top = cnt_y0;
  // A panel reaching over the top of the bar is left intact: painting starts below it, and
  // sb_button skips buttons that begin above that row.
  if (panel_open() && px1 >= sb_x0 && py0 <= cnt_y0 + 1) top = py1 + 1;
  if (top > cnt_y1) return;
  box(9, sb_x0, top, R, cnt_y1);
  int32_t tt, tb, up, down;
  sb_geom(&tt, &tb, &up, &down);
  if (up >= 0) sb_button(up, -1, top);
  if (down >= 0) sb_button(down, 1, top);
  Tab* t = cur();
  const Layout* l = t ? br_tab_layout(t) : nullptr;
  if (!l || l->height <= cnt_h()) return;
  int32_t k0, k1;
  thumb(t, &k0, &k1);
  if (k0 < top)
    box(10, sb_x0 + 2, top, R - 2, k1);
  else
    rbox(10, 9, sb_x0 + 2, k0 + 1, R - 2, k1 - 1);
}

// ---- Page changes and images ------------------------------------------------------------------------------------

void draw_page_change() {
  Tab* t = cur();
  if (!t) {
    draw_all();
    return;
  }
  draw_content_frame();
  draw_scrollbar();
  draw_status();
  static char shown[160];
  if (strncmp(shown, t->title, 159)) {
    strncpy(shown, t->title, 159);
    shown[159] = 0;
    draw_tabs();
    draw_title();
  }
}

int img_overlaid(const Layout* l, int32_t i) {
  if (!l || !l->frags || i < 0 || i >= l->nfrags) return 0;
  const Frag& f = l->frags[i];
  for (int32_t j = 0; j < l->nfrags; j++) {
    const Frag& g = l->frags[j];
    if (j != i && g.layer > f.layer && g.x < f.x + f.w && f.x < g.x + g.w && g.y < f.y + f.h && f.y < g.y + g.h)
      return 1;
  }
  for (int32_t j = 0; j < l->nboxes; j++) {
    const Box& b = l->boxes[j];
    if (b.layer > f.layer && b.x0 < f.x + f.w && f.x <= b.x1 && b.y0 < f.y + f.h && f.y < b.y1) return 1;
  }
  return 0;
}

void draw_img_update(Tab* tab, PageImage* image) {
  if (!win || !tab || tab != cur() || !image) return;
  const Layout* l = br_tab_layout(tab);
  if (!l || !l->frags) return;
  for (int32_t i = 0; i < l->nfrags; i++) {
    const Frag& f = l->frags[i];
    if (!(f.flags & FR_IMAGE) || f.img != image) continue;
    int32_t x0, y0, x1, y1;
    if (!frag_rect(tab, i, &x0, &y0, &x1, &y1)) continue;
    struct Region* old = InstallClipRegion(win->WLayer, band_region(x0, y0, x1, y1));
    const bool covered = pg_frag_covered(l, i), alpha = pg_img_alpha(image);
    // An image with alpha needs what lies behind it painted again, preferably off-screen. An
    // opaque one with nothing above it is drawn alone. Anything else clears the rectangle and
    // repaints its rows, and the clip installed above keeps each path inside the fragment.
    if (alpha && !covered && fr_render(y0, y1)) {
      fr_blit(y0, y1);
    } else if (!covered && !alpha && !img_overlaid(l, i)) {
      pg_draw_frag(tab, i, pgx0(), cnt_y0);
    } else {
      const int32_t s = scroll_of(tab);
      SetAPen(wrp(), ULONG(pg_bg_pen(tab)));
      RectFill(wrp(), x0, y0, x1, y1);
      pg_draw(tab, pgx0(), cnt_y0, s + y0 - cnt_y0, s + y1 - cnt_y0);
    }
    InstallClipRegion(win->WLayer, old);
  }
  uifont();
}

int anim_tick(Tab* tab) {
  if (!br.gif_anim || !laid_out(tab) || ctx_open || panel || nsug || prev_tab >= 0) return 0;
  const Layout* l = br_tab_layout(tab);
  const uint64_t now = uint64_t(plat_ms());
  int any = 0;
  for (int32_t i = 0; i < l->nfrags; i++) {
    const Frag& f = l->frags[i];
    if (!(f.flags & FR_IMAGE) || !f.img || !pg_img_animated(f.img)) continue;
    int32_t x0, y0, x1, y1;
    if (!frag_rect(tab, i, &x0, &y0, &x1, &y1)) continue;
    // Set for an animated image in view even when its picture did not change, so the result tells
    // whether there is anything to animate.
    any = 1;
    if (pg_img_anim_step(f.img, now)) draw_img_update(tab, f.img);
  }
  return any;
}

// ---- Sprite hover -----------------------------------------------------------------------------------------------

void draw_frag_hover(Tab* tab, int32_t i, int on) {
  const Layout* l = tab ? br_tab_layout(tab) : nullptr;
  if (!win || !l || !l->frags || i < 0 || i >= l->nfrags) return;
  const Frag& f = l->frags[i];
  PageImage* im = (f.flags & FR_IMAGE) ? f.img : nullptr;
  if (!im || im->state != 2) return;
  int32_t x0, y0, x1, y1;
  if (!frag_rect(tab, i, &x0, &y0, &x1, &y1)) return;
  // The sprite offset is swapped only for this one draw and put back below, so ordinary repaints
  // keep showing the normal picture.
  const int16_t sx = im->pos_x, sy = im->pos_y;
  if (on) {
    im->pos_x = im->hover_x;
    im->pos_y = im->hover_y;
  }
  struct Region* old = InstallClipRegion(win->WLayer, band_region(x0, y0, x1, y1));
  pg_draw_frag(tab, i, pgx0(), cnt_y0);
  InstallClipRegion(win->WLayer, old);
  im->pos_x = sx;
  im->pos_y = sy;
}

void hover_frag_set(Tab* tab, int32_t frag) {
  const Layout* l = tab ? br_tab_layout(tab) : nullptr;
  const bool valid = l && l->frags && frag >= 0 && frag < l->nfrags;
  PageImage* im = valid && (l->frags[frag].flags & FR_IMAGE) ? l->frags[frag].img : nullptr;
  if (!im || !im->hover) {
    frag = -1;
    im = nullptr;
  }
  if (frag == hov_f && im == hov_im) return;
  const int32_t old = hov_f;
  PageImage* old_im = hov_im;
  hov_f = frag;
  hov_im = im;
  // The old fragment is checked against the present layout first, since a relayout can give its
  // index to another image. old_im is only compared, never followed.
  if (old >= 0 && l && l->frags && old < l->nfrags && (l->frags[old].flags & FR_IMAGE) &&
      l->frags[old].img == old_im)
    draw_frag_hover(tab, old, 0);
  if (frag >= 0) draw_frag_hover(tab, frag, 1);
}

// ---- Pointers ---------------------------------------------------------------------------------------------------

APTR ptr_make(const char* const rows[16], int x_offset, int y_offset, struct BitMap** bitmap_out) {
  *bitmap_out = nullptr;
  struct BitMap* bm = AllocBitMap(16, 16, 2, BMF_CLEAR, nullptr);
  if (!bm) return nullptr;
  struct RastPort prp;
  InitRastPort(&prp);
  prp.BitMap = bm;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16 && rows[y][x]; x++) {
      const char c = rows[y][x];
      const ULONG pen = c == '+' ? 1 : c == '#' ? 2 : c == 'o' ? 3 : 0;
      if (!pen) continue;
      SetAPen(&prp, pen);
      WritePixel(&prp, x, y);
    }
  APTR obj = NewObject(nullptr, reinterpret_cast<CONST_STRPTR>(POINTERCLASS), POINTERA_BitMap, bm,
                       POINTERA_XOffset, x_offset, POINTERA_YOffset, y_offset, POINTERA_WordWidth, 1,
                       POINTERA_XResolution, POINTERXRESN_SCREENRES, POINTERA_YResolution,
                       POINTERYRESN_SCREENRESASPECT, TAG_DONE);
  if (!obj) {
    FreeBitMap(bm);
    return nullptr;
  }
  *bitmap_out = bm;
  return obj;
}

namespace {
const char* const hand_rows[3][16] = {
    {"....##..........", "...#oo#.........", "...#oo#.........", "...#oo#.........", "...#oo###.......",
     "...#oo#oo###....", "...#oo#oo#oo##..", ".###oo#oo#oo#o#.", "#oo#oooooooooo#.", "#ooooooooooooo#.",
     ".#ooooooooooo#..", "..#oooooooooo#..", "..#ooooooooo#...", "...#oooooooo#...", "...#oooooooo#...",
     "...##########..."},
    {"...##...........", "..#++#..........", "..#++#..........", "..#++###........", "..#++#++##......",
     "..#++#++#+##....", "###++#++#++#....", "#+#++++++++#....", "#+++++++++++#...", ".#++++++++++#...",
     ".#+++++++++#....", "..#++++++++#....", "..#+++++++#.....", "...#++++++#.....", "...#######......",
     "................"},
    {"....##..........", "...#oo#.........", "...#oo#.........", "...#oo##........", "...#oo#o##......",
     "...#oo#oo###....", "..##oo#oo#oo##..", ".#o#oooooooo#o#.", "#ooooooooooooo#.", "#ooooooooooooo#.",
     "#oooooooooooo#..", ".#ooooooooooo#..", "..#oooooooooo#..", "...#oooooooo#...", "...##########...",
     "................"},
};
}  // namespace

void hand_set(int on) {
  on = on ? 1 : 0;
  if (!win || loading || on == hand_on) return;
  int set = br.cur_set;
  if (set < 0 || set > 2) set = 0;
  // A changed pointer style takes effect at the next switch. The window must let go of the old
  // pointer before it is disposed, and the bitmap goes after the object that uses it.
  if (hand_ptr && hand_built != set) {
    if (hand_on) SetWindowPointer(win, TAG_DONE);
    DisposeObject(hand_ptr);
    hand_ptr = nullptr;
    if (hand_bm) FreeBitMap(hand_bm);
    hand_bm = nullptr;
  }
  if (on) {
    if (!hand_ptr) {
      // The negative offsets place the hot spot on the left column of the fingertip, column 3 in
      // the second drawing and 4 in the others.
      hand_ptr = ptr_make(hand_rows[set], set == 1 ? -3 : -4, 0, &hand_bm);
      hand_built = hand_ptr ? set : -1;
    }
    if (hand_ptr) SetWindowPointer(win, WA_Pointer, hand_ptr, TAG_DONE);
  } else {
    SetWindowPointer(win, TAG_DONE);
  }
  // Recorded even if the pointer could not be built, so another attempt comes only after a call
  // that turns it off.
  hand_on = on;
}

// ---- Overlays ---------------------------------------------------------------------------------------------------

void draw_overlays() {
  if (panel) draw_panel();
  else if (ctx_open) draw_ctx();
}
