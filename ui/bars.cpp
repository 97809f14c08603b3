// The four bars of the chrome: the tab strip, the navigation bar with its buttons, the bookmark bar and the status
// bar (the find bar while find in page is on), with the small caches of icons and tab thumbnails.
#include <graphics/scale.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

int tab_hov = -1, tabx_hov = -1, nav_hover = -1, bmb_hover = -1, press_k = -1;
int dtab = -1, dtab_fx = -1;
int panel;
char status_msg[160];
char hover_href[1536];
int find_on;
char find_q[64];
int find_n, find_tot;
int32_t find_x0, find_x1, find_ux, find_dx, find_cx;

BmbEntry bmb[BMB_MAX];
int nbmb, nbmb_vis;
int32_t bmb_x0[BMB_MAX], bmb_x1[BMB_MAX], bmb_more_x = -1;
uint64_t bmb_ver;
static int bmb_n[BMB_MAX], bmb_ell[BMB_MAX];  // characters of each title shown, and whether ".." follows
static struct BitMap* bmb_icon[BMB_MAX];
static bool bmb_disk[BMB_MAX];  // the icon store was asked
static bool bmb_net[BMB_MAX];   // the site's icon was fetched this reading of the list
static uint32_t bmb_bg = 0xffffffff;

int prev_tab = -1;
int32_t prev_x0, prev_y0, prev_x1, prev_y1;

namespace {

Tab* cur() { return br_cur(&br); }

int32_t tlen(const char* s, int n) {
  uifont();
  return n > 0 ? TextLength(rp, reinterpret_cast<CONST_STRPTR>(s), ULONG(n)) : 0;
}
int32_t tlen(const char* s) { return tlen(s, int(strlen(s))); }

void text_fit(int slot, int32_t x, int32_t baseline, const char* s, int32_t width) {
  const int len = int(strlen(s));
  text_at(slot, x, baseline, s, fit(s, len, width));
}

// Tab icons composed over a background colour: 12 entries replaced in turn.
struct TabIcon {
  const void* key;
  uint32_t bg;
  int32_t size;
  struct BitMap* bm;
};
TabIcon ticon[12];
int ticon_next;

// Tab thumbnails for the previews.
struct Thumb {
  Tab* tab;
  struct BitMap* bm;
  int32_t w, h;
};
Thumb thb[16];

Thumb* thumb_of(const Tab* t) {
  for (Thumb& e : thb)
    if (t && e.tab == t && e.bm) return &e;
  return nullptr;
}

// The off-screen copy of the tab strip.
struct BitMap* tb_bm;
int32_t tb_w, tb_h;

int32_t tab_left(int i) { return L + 6 + i * (tab_width() + 2); }

}  // namespace

// ---- Tab strip --------------------------------------------------------------------------------------------------

int32_t tab_width() {
  const int n = br.tab_count;
  if (n <= 0) return 180;
  return std::clamp<int32_t>((R - (ui_fh + L) - 22) / n, 62, 182) - 2;
}

int32_t icon_px() { return std::min<int32_t>(tab_y1 - tab_y0 - 3, 21) - 5; }

void draw_tabs() {
  hdr_fill(hdr_bm, 0, L, tab_y0, R, tab_y1);
  const int32_t w = tab_width();
  int32_t x = L + 6;
  for (int i = 0, last = last_shown_tab(); i <= last; i++) {
    if (i != dtab) draw_tab_at(i, x, w, 0);
    x += w + 2;
  }
  // The new-tab button where the next tab would start.
  const int32_t bx = x + ui_fh / 2, cy = (tab_y0 + tab_y1 + 3) / 2;
  const int p = press_k == 5;
  if (p || tabx_hov == 5) rbox(11, 0, bx - 4, cy - 7, bx + 12, cy + 8);
  line(4, bx + p, cy + p, bx + 8 + p, cy + p);
  line(4, bx + 4 + p, cy - 4 + p, bx + 4 + p, cy + 4 + p);
  if (dtab >= 0 && dtab < br.tab_count && dtab_fx >= 0) draw_tab_at(dtab, dtab_fx, w, 1);
}

void draw_tab_at(int i, int32_t x, int32_t w, int floating) {
  if (i < 0 || i >= br.tab_count) return;
  Tab* t = br.tabs[i];
  const int32_t cy = (tab_y0 + 3 + tab_y1) / 2;
  const bool current = i == br.current;
  const bool front = current || floating;
  if (front) {
    if (!hdr_sel) {
      rbox(12, 0, x, tab_y0 + 3, x + w - 1, tab_y1 - 1);
      box(12, x + 1, tab_y1 - 1, x + w - 2, tab_y1 + 1);  // joins the tab to the navigation bar
    } else {
      hdr_fill(hdr_sel, 12, x, tab_y0 + 3, x + w - 1, tab_y1 + 1);
    }
    round_corners(0, hdr_bm, x, tab_y0 + 3, x + w - 1, tab_y1 - 1, 4, 1);
    if (hdr_tabline) tab_outline(x, x + w - 1);
  } else {
    if (tab_hov == i) {
      line(7, x + 3, tab_y0 + 4, x + w - 4, tab_y0 + 4);
      line(7, x + 1, tab_y0 + 6, x + 1, tab_y1 - 2);
      line(7, x + w - 2, tab_y0 + 6, x + w - 2, tab_y1 - 2);
      box(7, x + 2, tab_y0 + 5, x + 2, tab_y0 + 5);
      box(7, x + w - 3, tab_y0 + 5, x + w - 3, tab_y0 + 5);
    }
    if (i + 1 < br.tab_count && i + 1 != br.current) line(7, x + w, tab_y0 + 6, x + w, tab_y1 - 4);
  }
  int32_t shift = 0, room = w - 28;
  if (t->priv) {
    // A mask: a block under a three-line brim, with two eye holes.
    const int32_t mp = pg_pen(current ? 0x9059FF : 0x7542E5);
    SetAPen(rp, ULONG(mp));
    RectFill(rp, x + 7, cy, x + 14, cy + 5);
    RectFill(rp, x + 9, cy - 3, x + 12, cy - 3);
    RectFill(rp, x + 8, cy - 2, x + 13, cy - 2);
    RectFill(rp, x + 6, cy - 1, x + 15, cy - 1);
    box(1, x + 10, cy + 2, x + 11, cy + 2);
    box(1, x + 10, cy + 3, x + 10, cy + 3);
    shift += 12;
    room -= 12;
  } else if (br.favicons2 && t->icon_state == 2 && t->icon && t->icon_size == icon_px()) {
    const int32_t size = icon_px();
    if (struct BitMap* bm = tab_icon_bm(t, current ? rgb[12] : rgb[0])) {
      BltBitMapRastPort(bm, 0, 0, rp, x + 7, cy - size / 2 + 1, size, size, 0xC0);
      shift += size + 5;
      room -= size + 5;
    }
  }
  const int title_slot = front ? 4 : 5;
  const int len = int(strnlen(t->title, sizeof t->title));
  text_at(title_slot, x + 8 + shift, tab_y0 + ui_base + 6, t->title, fit(t->title, len, room));
  if (!floating) {
    const bool hov = tabx_hov == i + 100, pr = press_k == i + 100;
    if (hov || pr) rbox(11, current ? 12 : 0, x + w - 18, cy - 7, x + w - 3, cy + 8);
    draw_x(hov || pr ? 4 : title_slot, x + w - 10 + pr, cy + pr, 3);
  }
}

void draw_tabs_buffered() {
  const int32_t need_w = R + 1, need_h = tab_y1 + 2;
  if (need_w < 1 || need_h < 1) return;
  if (tb_bm && (tb_w < need_w || tb_h < need_h)) {
    WaitBlit();
    FreeBitMap(tb_bm);
    tb_bm = nullptr;
  }
  if (!tb_bm) {
    tb_bm = AllocBitMap(ULONG(need_w), ULONG(need_h), ULONG(GetBitMapAttr(win->RPort->BitMap, BMA_DEPTH)),
                        BMF_MINPLANES, win->RPort->BitMap);
    tb_w = tb_bm ? need_w : 0;
    tb_h = tb_bm ? need_h : 0;
  }
  if (!tb_bm) {
    draw_tabs();
    return;
  }
  struct RastPort brp;
  InitRastPort(&brp);
  brp.BitMap = tb_bm;
  if (win->RPort->Font) SetFont(&brp, win->RPort->Font);
  SetDrMd(&brp, JAM1);
  struct RastPort* old = rp;
  struct RastPort* old_pg = pg_set_rp(&brp);
  rp = &brp;
  draw_tabs();
  rp = old;
  pg_set_rp(old_pg);
  BltBitMapRastPort(tb_bm, L, tab_y0, rp, L, tab_y0, R - L + 1, tab_y1 - tab_y0 + 1, 0xC0);
  // The row under the strip: the navigation bar's, opened under the current and the dragged tab.
  hdr_fill(hdr_bm, 2, L, tab_y1 + 1, R, tab_y1 + 1);
  const int32_t w = tab_width();
  auto open_under = [&](int32_t x) {
    if (hdr_sel)
      hdr_fill(hdr_sel, 12, x, tab_y1 + 1, x + w - 1, tab_y1 + 1);
    else
      box(12, x + 1, tab_y1 + 1, x + w - 2, tab_y1 + 1);
  };
  const int c = br.current;
  if (c >= 0 && c != dtab && tab_left(c) + w <= R - ui_fh - 13) open_under(tab_left(c));
  if (dtab >= 0 && dtab_fx >= 0) open_under(dtab_fx);
}

struct BitMap* tab_icon_bm(Tab* tab, uint32_t bg) {
  const int32_t size = icon_px();
  if (!tab || !tab->icon || size < 1) return nullptr;
  for (const TabIcon& e : ticon)
    if (e.bm && e.key == tab->icon && e.bg == bg && e.size == size) return e.bm;
  const auto* px = static_cast<const uint8_t*>(tab->icon);
  const size_t n = size_t(size) * size_t(size);
  auto* out = static_cast<uint8_t*>(zone_alloc(br.zone, n * 3));
  if (!out) return nullptr;
  const uint32_t bc[3] = {(bg >> 16) & 255, (bg >> 8) & 255, bg & 255};
  for (size_t i = 0; i < n; i++) {
    const uint32_t a = px[i * 4 + 3];
    for (int c = 0; c < 3; c++) out[i * 3 + c] = uint8_t((bc[c] * (255 - a) + px[i * 4 + c] * a) / 255);
  }
  struct BitMap* bm = pg_rgb_bitmap_ui(out, size, size, br.zone);
  zone_free(out);
  if (!bm) return nullptr;
  TabIcon& e = ticon[ticon_next];
  ticon_next = (ticon_next + 1) % 12;
  if (e.bm) {
    WaitBlit();
    FreeBitMap(e.bm);
  }
  e = {tab->icon, bg, size, bm};
  return bm;
}

void ticons_free() {
  WaitBlit();
  for (TabIcon& e : ticon) {
    if (e.bm) FreeBitMap(e.bm);
    e = {};
  }
}

// The browser core has no site-icon fetch yet: tabs keep the icons they were given.
void fetch_tab_icons() {}

// ---- Navigation bar ---------------------------------------------------------------------------------------------

int32_t qr_btn_x() { return R - 4 * btn_w - 8; }
int32_t bml_btn_x() { return qr_btn_x() - (br.qr ? btn_w + 2 : 0); }

int32_t nav_btn_x(int index) {
  switch (index) {
    case 0:
    case 1:
    case 2: return btn_x(index);
    case 10: return R - 3 * btn_w - 6;
    case 11: return R - 2 * btn_w - 4;
    case 12: return R - btn_w - 2;
    case 14: return br.qr ? qr_btn_x() : -1;
    case 16: return br.bmbtn ? bml_btn_x() : -1;
    default: return -1;
  }
}

namespace {
int pressed_id(int index) {
  switch (index) {
    case 0: return 10;
    case 1: return 11;
    case 2: return 12;
    case 10: return 2;
    case 11: return 3;
    case 12: return 1;
    case 14: return 4;
    case 16: return 6;
    default: return -1;
  }
}
int panel_of(int index) {
  switch (index) {
    case 10: return 3;
    case 11: return 2;
    case 12: return 1;
    case 14: return 5;
    default: return 0;
  }
}
int32_t arrow_size() { return ui_fh <= 17 ? 6 : ui_fh / 3 + 1; }
}  // namespace

void draw_arrow(int slot, int32_t cx, int32_t cy, int d) {
  const int32_t s = arrow_size(), tip = cx - s * d;
  if (br.icon_set == 1) {
    line(slot, cx - s, cy, cx + s, cy);
    for (int32_t i = 0; i < s; i++) line(slot, tip + 2 * i * d, cy - i, tip + 2 * i * d, cy + i);
    return;
  }
  const int reps = br.icon_set == 2 ? 2 : 1;
  for (int k = 0; k < reps; k++) {
    line(slot, cx - s, cy + k, cx + s, cy + k);
    line(slot, tip + k * d, cy, tip + (s - 1) * d + k * d, cy - (s - 1));
    line(slot, tip + k * d, cy, tip + (s - 1) * d + k * d, cy + (s - 1));
  }
}

void draw_reload(int32_t cx, int32_t cy) {
  const int32_t rho = ui_fh > 11 ? ui_fh / 3 + 2 : 6;
  auto arc = [&](int32_t r) {
    int32_t px = 0, py = 0;
    for (int k = 0; k < 19; k++) {
      const double a = (90.0 + 15.0 * k) * M_PI / 180.0;  // from the top, counter-clockwise
      const int32_t x = cx + int32_t(lround(r * cos(a))), y = cy - int32_t(lround(r * sin(a)));
      if (k) line(4, px, py, x, y);
      px = x;
      py = y;
    }
  };
  arc(rho);
  if (br.icon_set == 2) arc(rho - 1);
  // The head at the top, pointing right.
  const int32_t hy = cy - rho;
  if (br.icon_set == 1) {
    for (int32_t i = 0; i <= 3; i++) line(4, cx + i, hy - (3 - i), cx + i, hy + (3 - i));
  } else {
    line(4, cx, hy - 3, cx + 3, hy);
    line(4, cx + 3, hy, cx, hy + 3);
  }
}

void hover_circle(int32_t cx, int32_t cy) { circle_c(11, cx, cy); }

void nav_icon(int index) {
  const int32_t bx = nav_btn_x(index);
  if (bx < 0) return;
  int32_t cx = bx + btn_w / 2, cy = (nav_y0 + nav_y1) / 2;
  int disc = -1;
  const int pid = pressed_id(index);
  const bool pressed = pid >= 0 && press_k == pid;
  if (pressed || (panel_of(index) && panel == panel_of(index)))
    disc = 15;
  else if (nav_hover == index)
    disc = 11;
  if (disc >= 0) circle_c(disc, cx, cy);
  const int d = pressed ? 1 : 0;
  cx += d;
  cy += d;
  Tab* t = cur();
  switch (index) {
    case 0: draw_arrow(t && t->back_index >= 1 ? 4 : 10, cx, cy, 1); break;
    case 1: draw_arrow(t && t->back_count > t->back_index + 1 ? 4 : 10, cx, cy, -1); break;
    case 2: {
      const bool stoppable =
          loading || (br.images && t && t->images_done < t->images_total && !t->images_stopped);
      if (stoppable)
        draw_x(4, cx, cy, ui_fh / 3 + 1);
      else
        draw_reload(cx, cy);
      break;
    }
    case 10:
      box(4, cx - 5, cy - 3, cx + 3, cy + 5);
      box(4, cx - 2, cy - 6, cx, cy - 4);
      box(4, cx + 4, cy, cx + 6, cy + 2);
      if (disc >= 0)
        box(disc, cx - 6, cy + 1, cx - 5, cy + 3);
      else
        hdr_fill(hdr_bm, 2, cx - 6, cy + 1, cx - 5, cy + 3);
      break;
    case 11: {
      const bool running = dl_running(&br.dl) > 0;
      const int s = running ? 8 : 4;
      line(s, cx, cy - 6, cx, cy + 2);
      line(s, cx - 4, cy - 2, cx, cy + 2);
      line(s, cx + 4, cy - 2, cx, cy + 2);
      line(s, cx - 6, cy + 5, cx + 6, cy + 5);
      line(s, cx - 6, cy + 3, cx - 6, cy + 5);
      line(s, cx + 6, cy + 3, cx + 6, cy + 5);
      if (running) {
        const int32_t len = btn_w - 8, x0 = bx + 4;
        box(7, x0, nav_y1 - 4, x0 + len - 1, nav_y1 - 3);
        const int pm = dl_progress(&br.dl);
        const int32_t n = pm < 0 ? len : std::min<int32_t>(len, len * pm / 1000);
        box(8, x0, nav_y1 - 4, x0 + n - 1, nav_y1 - 3);
      }
      break;
    }
    case 12:
      for (int k = -1; k <= 1; k++) line(4, bx + 4 + d, cy + 4 * k, bx + btn_w - 5 + d, cy + 4 * k);
      break;
    case 14: {
      const int32_t sq[3][2] = {{cx - 6, cy - 6}, {cx + 1, cy - 6}, {cx - 6, cy + 1}};
      for (const auto& q : sq) {
        line(4, q[0], q[1], q[0] + 4, q[1]);
        line(4, q[0], q[1] + 4, q[0] + 4, q[1] + 4);
        line(4, q[0], q[1], q[0], q[1] + 4);
        line(4, q[0] + 4, q[1], q[0] + 4, q[1] + 4);
        box(4, q[0] + 2, q[1] + 2, q[0] + 2, q[1] + 2);
      }
      box(4, cx + 2, cy + 2, cx + 3, cy + 3);
      box(4, cx + 4, cy + 4, cx + 5, cy + 5);
      box(4, cx + 4, cy + 1, cx + 5, cy + 1);
      break;
    }
    case 16: draw_star(4, cx, cy, std::max<int32_t>((nav_y1 - nav_y0) / 2, 11) - 6, 0); break;
    default: break;
  }
}

void draw_nav() {
  hdr_fill(hdr_bm, 2, L, nav_y0, R, nav_y1);
  ui_logf("  nav: tlo %d-%d x %d-%d", int(L), int(R), int(nav_y0), int(nav_y1));
  line(7, L, nav_y1 + 1, R, nav_y1 + 1);
  draw_url();
  ui_logf("  nav: pasek adresu %d-%d", int(url_x0), int(url_x1));
  if (br.load != -1) draw_progress();
  ui_logf("  nav: ikony");
  for (int index : {0, 1, 2, 10, 11, 14, 16, 12}) nav_icon(index);
}

void nav_btn_redraw(int index) {
  const int32_t x = nav_btn_x(index);
  if (x < 0) return;
  hdr_fill(hdr_bm, 2, x, nav_y0, x + btn_w - 1, nav_y1 - 2);
  nav_icon(index);
}

// ---- Bookmark bar -----------------------------------------------------------------------------------------------

// The bookmarks file is the truth: the bar reads it again whenever a save changed its version.
void bmb_reload() {
  if (bmb_ver == uint64_t(br_bm_ver)) return;
  bmb_free_icons();
  memset(bmb_net, 0, sizeof bmb_net);
  static BookmarkItem items[BMB_MAX];
  const int n = br_bookmarks(items, BMB_MAX);
  nbmb = n > 0 ? n : 0;
  for (int i = 0; i < nbmb; i++) {
    static_assert(sizeof bmb[0].url == sizeof items[0].url && sizeof bmb[0].title >= sizeof items[0].title);
    memcpy(bmb[i].url, items[i].url, sizeof bmb[i].url);
    bmb[i].url[sizeof bmb[i].url - 1] = 0;
    memcpy(bmb[i].title, items[i].title, sizeof items[i].title);
    bmb[i].title[sizeof items[i].title - 1] = 0;
  }
  bmb_ver = uint64_t(br_bm_ver);
}

int32_t bmb_isz() { return std::min<int32_t>(bm_y1 - bm_y0, 21) - 5; }

int bmb_fit(const char* title, int* ellipsis) {
  const int len = int(strnlen(title, sizeof bmb[0].title));
  if (tlen(title, len) <= 140) {
    *ellipsis = 0;
    return len;
  }
  *ellipsis = 1;
  return fit(title, len, 140 - tlen(".."));
}

namespace {
int32_t bmb_base() { return ui_base + bm_y0 + (bm_y1 - bm_y0 - ui_fh + 1) / 2; }
const char k_more[] = "\xbb";  // "»"
}  // namespace

void bmb_item(int i) {
  const int32_t base = bmb_base();
  if (i == BMB_MAX) {
    if (bmb_more_x < 0) return;
    hdr_fill(hdr_bm, 2, bmb_more_x, bm_y0 + 1, R - 6, bm_y1 - 1);
    if (bmb_hover == BMB_MAX) rbox(11, 2, bmb_more_x, bm_y0 + 1, R - 6, bm_y1 - 1);
    text_at(4, bmb_more_x + 8, base, k_more, 1);
    return;
  }
  if (i < 0 || i >= nbmb_vis) return;
  const int32_t x0 = bmb_x0[i], x1 = bmb_x1[i];
  hdr_fill(hdr_bm, 2, x0, bm_y0 + 1, x1, bm_y1 - 1);
  if (bmb_hover == i) rbox(11, 2, x0, bm_y0 + 1, x1, bm_y1 - 1);
  const int32_t isz = bmb_isz();
  const bool icons = isz >= 8;
  int32_t tx = x0 + 6;
  if (icons) {
    const int32_t iy = (bm_y0 + bm_y1) / 2 - isz / 2;
    if (struct BitMap* bm = bmb_icon_bm(i)) {
      BltBitMapRastPort(bm, 0, 0, rp, x0 + 6, iy, isz, isz, 0xC0);
    } else {
      // A page with its top-right corner folded.
      const int32_t px0 = x0 + 6 + 2, px1 = px0 + isz - 6, py0 = iy + 2, py1 = py0 + isz - 5;
      line(5, px0, py0, px1 - 3, py0);
      line(5, px1 - 3, py0, px1, py0 + 3);
      line(5, px1, py0 + 3, px1, py1);
      line(5, px0, py1, px1, py1);
      line(5, px0, py0, px0, py1);
    }
    tx += isz + 4;
  }
  text_at(4, tx, base, bmb[i].title, bmb_n[i]);
  if (bmb_ell[i]) text_at(4, tx + tlen(bmb[i].title, bmb_n[i]), base, "..", 2);
}

void draw_bmbar() {
  if (!br.bmbar || !geo_bmbar || !bm_y1) return;
  bmb_reload();
  hdr_fill(hdr_bm, 2, L, bm_y0, R, bm_y1);
  line(7, L, bm_y1 + 1, R, bm_y1 + 1);
  const int32_t base = bmb_base(), right = R - 6;
  nbmb_vis = 0;
  bmb_more_x = -1;
  if (nbmb <= 0) {
    text_fit(5, L + 8, base, TR("Brak zakladek - Ctrl+D dodaje strone"), right - (L + 8));
    return;
  }
  const int32_t isz = bmb_isz();
  const int32_t icon_part = isz >= 8 ? isz + 10 : 6;
  const int32_t more_w = tlen(k_more) + 16;
  int32_t x = L + 6;
  for (int i = 0; i < std::min(nbmb, int(BMB_MAX)); i++) {
    int ell = 0;
    const int n = bmb_fit(bmb[i].title, &ell);
    const int32_t width = icon_part + tlen(bmb[i].title, n) + (ell ? tlen("..") : 0);
    const int32_t limit = right - (i == nbmb - 1 ? 0 : more_w);
    if (x + width + 5 > limit) break;
    bmb_x0[i] = x;
    bmb_x1[i] = x + width + 5;
    bmb_n[i] = n;
    bmb_ell[i] = ell;
    nbmb_vis = i + 1;
    x += width + 8;
  }
  if (nbmb_vis < nbmb) bmb_more_x = R - tlen(k_more) - 22;
  for (int i = 0; i < nbmb_vis; i++) bmb_item(i);
  bmb_item(BMB_MAX);
}

struct BitMap* bmb_icon_bm(int i) {
  if (i < 0 || i >= BMB_MAX || bmb_isz() < 8 || !br.favicons2) return nullptr;
  if (bmb_bg != rgb[2]) {
    bmb_free_icons();
    bmb_bg = rgb[2];
  }
  if (!bmb_icon[i] && !bmb_disk[i] && i < nbmb) {
    bmb_disk[i] = true;
    const int size = bmb_isz();
    uint8_t* pix = nullptr;
    if (br_bm_icon(br.zone, bmb[i].url, rgb[2], size, &pix)) {
      bmb_icon[i] = pg_rgb_bitmap_ui(pix, size, size, br.zone);
      zone_free(pix);
    }
  }
  return bmb_icon[i];
}

void bmb_free_icons() {
  WaitBlit();
  for (int i = 0; i < BMB_MAX; i++) {
    if (bmb_icon[i]) FreeBitMap(bmb_icon[i]);
    bmb_icon[i] = nullptr;
    bmb_disk[i] = false;
  }
}

// One site icon a turn: the first shown bookmark still without one.
void fetch_bm_icons() {
  if (!br.bmbar || !br.favicons2) return;
  for (int i = 0; i < nbmb_vis && i < nbmb; i++) {
    const bool web = !strncasecmp(bmb[i].url, "http://", 7) || !strncasecmp(bmb[i].url, "https://", 8);
    if (bmb_icon[i] || bmb_net[i] || !web) continue;
    bmb_net[i] = true;
    if (br_bm_icon_fetch(&br, bmb[i].url)) {
      bmb_disk[i] = false;
      if (!win) return;
      draw_bmbar();
      if (panel) draw_panel();
    }
    return;
  }
}

// ---- Status and find bar ----------------------------------------------------------------------------------------

namespace {
// What the status bar says for the link under the pointer (the shell's own link forms in words).
const char* link_text(const char* href) {
  if (!strncmp(href, "korvane-menu:", 13)) return TR("Rozwin menu (kliknij)");
  if (!strncmp(href, "korvane-submit:", 15)) return TR("Wyslij formularz (kliknij)");
  if (!strncmp(href, "korvane-js:", 11)) {
    const char* sp = strchr(href, ' ');
    return sp ? sp + 1 : "JavaScript";
  }
  return href;
}
}  // namespace

void draw_status() {
  if (find_on) {
    draw_find();
    return;
  }
  struct TextFont* old = rp->Font;
  uifont();
  const bool link = hover_href[0] != 0;
  const char* text = link ? link_text(hover_href) : status_msg;
  box(2, L, st_y0, R, B);
  line(7, L, st_y0, R, st_y0);
  const int32_t base = st_y0 + ui_base + 2;
  int32_t right = R - 6;
  Tab* t = cur();
  if (t && t->page_zone) {
    ZoneStats zs{};
    zone_stats(t->page_zone, &zs);
    const unsigned long tab_kb = (unsigned long)(zs.used / 1024), free_kb = (unsigned long)(plat_avail_mem() / 1024);
    char mem[48];
    if (t->session && t->script_mem)
      snprintf(mem, sizeof mem, TR("Karta: %lu KB  JS: %lu KB  Wolne: %lu KB"), tab_kb,
               (unsigned long)(t->script_mem / 1024), free_kb);
    else
      snprintf(mem, sizeof mem, TR("Karta: %lu KB  Wolne: %lu KB"), tab_kb, free_kb);
    const int32_t mw = tlen(mem);
    text_at(5, R - 6 - mw, base, mem, int(strlen(mem)));
    right = R - 6 - mw;
  }
  text_fit(link ? 6 : 5, L + 6, base, text, right - (L + 6) - 24);
  if (old && rp->Font != old) SetFont(rp, old);
}

void draw_find() {
  box(2, L, st_y0, R, B);
  line(7, L, st_y0, R, st_y0);
  find_x0 = L + 6;
  find_x1 = L + 226;
  rbox(8, 2, L + 5, st_y0 + 1, L + 227, B - 1);
  rbox(3, 8, find_x0, st_y0 + 2, find_x1, B - 2);
  const int32_t base = ui_base + st_y0 + (B - st_y0 - ui_fh + 1) / 2;
  const int qlen = int(strnlen(find_q, sizeof find_q));
  if (qlen) {
    const int n = fit(find_q, qlen, find_x1 - find_x0 - 12);
    text_at(13, find_x0 + 6, base, find_q, n);
    const int32_t cx = find_x0 + 6 + tlen(find_q, n);
    if (cx < find_x1 - 4) line(13, cx, st_y0 + 5, cx, B - 5);
  } else {
    text_fit(5, find_x0 + 6, base, TR("Znajdz na stronie"), find_x1 - find_x0 - 12);
    line(13, find_x0 + 6, st_y0 + 5, find_x0 + 6, B - 5);
  }
  const int32_t cy = (st_y0 + B) / 2;
  find_ux = find_x1 + 8;
  find_dx = find_x1 + 30;
  find_cx = find_x1 + 52;
  for (int r = 0; r < 4; r++) {
    line(4, find_ux + 7 - r, cy - 2 + r, find_ux + 7 + r, cy - 2 + r);  // up: the point on top
    line(4, find_dx + 7 - r, cy + 2 - r, find_dx + 7 + r, cy + 2 - r);  // down: the point below
  }
  line(4, find_cx + 3, cy - 4, find_cx + 11, cy + 4);
  line(4, find_cx + 3, cy + 4, find_cx + 11, cy - 4);
  if (qlen) {
    if (find_tot <= 0) {
      const char* none = TR("Nie znaleziono");
      text_at(4, find_cx + 26, base, none, int(strlen(none)));
    } else {
      char count[48];
      snprintf(count, sizeof count, TR("%d z %d"), find_n, find_tot);
      text_at(5, find_cx + 26, base, count, int(strlen(count)));
    }
  }
}

// ---- Tab previews -----------------------------------------------------------------------------------------------

void thumb_drop(Tab* tab) {
  for (Thumb& e : thb)
    if (tab && e.tab == tab) {
      WaitBlit();
      if (e.bm) FreeBitMap(e.bm);
      e = {};
    }
}

void thumb_capture() {
  Tab* t = cur();
  const int32_t cw = cnt_x1 - cnt_x0 + 1, ch = cnt_y1 - cnt_y0 + 1;
  if (!br.tab_prev || !t || panel || ch < 48 || cw < 64) return;
  const int32_t tw = std::min<int32_t>(cw / 4, 280), th = std::max<int32_t>(1, ch * tw / cw);
  struct BitMap* src = nullptr;
  struct RastPort* src_rp = nullptr;
  if (br_tab_layout(t) && br_tab_layout(t)->nfrags > 0) {
    if (fr_render(cnt_y0, cnt_y1)) {
      src = fr_bitmap();
      src_rp = fr_rastport();
    } else if (prev_tab >= 0) {
      preview_hide();  // the window's pixels are taken instead: the page without the preview over it
    }
  }
  if (!src) {
    src = win->RPort->BitMap;
    src_rp = win->RPort;
  }
  thumb_drop(t);
  Thumb* slot = nullptr;
  for (Thumb& e : thb)
    if (!e.tab) {
      slot = &e;
      break;
    }
  if (!slot) {
    thumb_drop(thb[0].tab);
    slot = &thb[0];
  }
  struct BitMap* bm = AllocBitMap(ULONG(tw), ULONG(th), ULONG(GetBitMapAttr(src, BMA_DEPTH)),
                                  BMF_CLEAR | BMF_MINPLANES, src);
  if (!bm) return;
  // Window pixels are read where the window lies on the screen; the frame is in window coordinates already.
  const bool own = src != win->RPort->BitMap;
  const int32_t sx = cnt_x0 + (own ? 0 : win->LeftEdge), sy = cnt_y0 + (own ? 0 : win->TopEdge);
  if (!pg_scale_rtg(src_rp, src, sx, sy, cw, ch, bm, tw, th)) {
    struct BitScaleArgs a = {};
    a.bsa_SrcX = UWORD(sx);
    a.bsa_SrcY = UWORD(sy);
    a.bsa_SrcWidth = UWORD(cw);
    a.bsa_SrcHeight = UWORD(ch);
    a.bsa_XSrcFactor = UWORD(cw);
    a.bsa_YSrcFactor = UWORD(ch);
    a.bsa_XDestFactor = UWORD(tw);
    a.bsa_YDestFactor = UWORD(th);
    a.bsa_SrcBitMap = src;
    a.bsa_DestBitMap = bm;
    BitMapScale(&a);
  }
  *slot = {t, bm, tw, th};
}

void preview_show(int i) {
  if (!br.tab_prev || ctx_open || panel || nsug || i < 0 || i >= br.tab_count) return;
  Tab* t = br.tabs[i];
  const Thumb* th = thumb_of(t);
  const int32_t width = std::max<int32_t>(tab_width(), th ? th->w + 8 : 240);
  int32_t x = tab_left(i);
  if (x + width > R) x = R - width;
  const int32_t y0 = tab_y1 + 2, y1 = y0 + 2 * ui_fh + (th ? th->h + 4 : 0) + 9;
  if (y1 > cnt_y1) return;
  prev_tab = i;
  prev_x0 = x;
  prev_x1 = x + width - 1;
  prev_y0 = y0;
  prev_y1 = y1;
  box(7, prev_x0, prev_y0, prev_x1, prev_y1);
  box(12, prev_x0 + 1, prev_y0 + 1, prev_x1 - 1, prev_y1 - 1);
  text_fit(4, x + 5, prev_y0 + ui_base + 4, t->title, width - 12);
  // The host: after "://" (or from the start) up to the first "/" or "?".
  const char* h = strstr(t->url, "://");
  h = h ? h + 3 : t->url;
  const int hl = int(strcspn(h, "/?"));
  text_at(5, x + 5, prev_y0 + ui_fh + ui_base + 6, h, fit(h, hl, width - 12));
  if (th) BltBitMapRastPort(th->bm, 0, 0, rp, x + 4, prev_y0 + 2 * ui_fh + 8, th->w, th->h, 0xC0);
}

void preview_hide() {
  prev_tab = -1;
  draw_nav();
  if (br.bmbar) draw_bmbar();
  draw_content_frame();
}
