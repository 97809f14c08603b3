// The mouse: what a button or a pointer move means on each part of the chrome (buttons that act on release, tab
// and bookmark drags, the scroll bar), and on the page (form controls, links, text selection, hover).
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "features/plugin.h"
#include "features/vault.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

// Turns pointer presses, releases and moves into actions on the chrome and the page. A press goes
// through handle_click to click, which tests areas in a fixed order, so the first match wins.
// Buttons are only armed in press_id; the release replays the same click with press_rel set, and
// that replay does the work. Drags are modes kept in the variables below: a press starts one,
// handle_move and page_move advance it, and drag_end clears it on release.
int press_id, press_rel;
// Where click last ran. Menus and popups opened from open_link and field_click, which receive no
// coordinates, appear here.
int32_t last_mx, last_my;
// Index of the bookmark being dragged; -1 means none, since 0 is a valid index.
int dtab_moved, dbm = -1;
int drag_thumb, sel_drag, url_drag, fld_drag, ta_sb;
// Click offset inside the field and the field's width. They are set only while page_click runs
// field_click, and at -1 the slider branch does nothing.
int32_t range_fx = -1, range_fw = -1;
uint32_t sel_csec, sel_cmic;
int32_t sel_cx = -10000, sel_cy = -10000;

namespace {

constexpr UWORD kShift = IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT;

int32_t dtab_x0, dtab_grab, dbm_x0, drag_dy, ta_sb_y0, ta_sb_h;
int dbm_moved;
UWORD dbm_qual;
// Compared as an address only, never followed.
const void* hover_fld;
bool sel_click_seen;

// Both ends belong to the range, so bounds tested with this must name the last pixel, not the one
// after it.
bool in(int32_t v, int32_t a, int32_t b) { return v >= a && v <= b; }

// Tabs start 6 pixels in and stand 2 apart: with L 0 and a width of 100 they begin at 6, 108 and
// 210.
int32_t tab_left(int i) { return L + 6 + i * (tab_width() + 2); }

// The hover id of the navigation bar a button id is shown by, -1 none.
int show_of(int id) {
  // Ids 5 and 100 upwards belong to the tab strip and take the default; press_show repaints those
  // through draw_tabs.
  switch (id) {
    case 1: return 12;
    case 2: return 10;
    case 3: return 11;
    case 4: return 14;
    case 6: return 16;
    case 10: return 0;
    case 11: return 1;
    case 12: return 2;
    case 13: return 13;
    case 15: return 15;
    default: return -1;
  }
}

void open_bookmark(int i, UWORD qual) {
  if (i < 0 || i >= nbmb) return;
  char url[256];
  // Copied before focus or navigation changes anything, so the address no longer depends on the
  // bookmark table.
  snprintf(url, sizeof url, "%s", bmb[i].url);
  if (url_focus) url_focus_off();
  Tab* t = br_cur(&br);
  if ((qual & kShift) || !t) bracketed([&] { br_new_tab(&br, url); });
  else bracketed([&] { br_navigate(&br, t, url, 1); });
}

void stop_or_reload(Tab* t) {
  // Stopping applies only while images are outstanding, say 3 of 10. Setting images_stopped makes
  // the next click on the same button a reload.
  if (br.images && !t->images_stopped && t->images_done < t->images_total) {
    t->images_stopped = 1;
    snprintf(status_msg, sizeof status_msg, TR("Zatrzymano (obrazki: %d z %d)"), int(t->images_done),
             int(t->images_total));
    draw_nav();
    draw_status();
    return;
  }
  bracketed([&] { br_reload(&br, t); });
}

// The navigation bar below the buttons: site menu, star, the address field, back, forward, stop or reload.
int nav_click(int32_t x, int32_t y, UWORD qual) {
  Tab* t = br_cur(&br);
  if (site_x1 && in(x, url_x0, site_x1)) {
    open_ctx(9, 0, url_x0, nav_y1 + 1);
    return 1;
  }
  // The star and the site menu lie within the address field's span, so both are tested before the
  // field itself. Zero in star_x0 or site_x1 disables that test.
  if (star_x0 && in(x, star_x0, url_x1 - 4)) {
    if (t) {
      if (br_bookmark_has(t->url)) br_bookmark_del(&br, t->url);
      else br_bookmark_add(&br, t);
      if (br.bmbar) draw_bmbar();
      draw_nav();
    }
    return 1;
  }
  if (in(x, url_x0, url_x1)) {
    url_click(x, (qual & kShift) != 0);
    return 1;
  }
  (void)y;
  if (url_focus) url_focus_off();
  if (!t) return 1;
  // Buttons 0, 1 and 2 are back, forward, and stop or reload; btn_at reports them as 10 to 12.
  for (int k = 0; k < 3; k++)
    if (x >= btn_x(k) && x < btn_x(k) + btn_w) {
      if (k == 0) bracketed([&] { br_back(&br, t); });
      else if (k == 1) bracketed([&] { br_forward(&br, t); });
      else stop_or_reload(t);
    }
  return 1;
}

void scrollbar_click(Tab* t, int32_t y) {
  int32_t top = 0, bottom = 0, up_y = 0, down_y = 0;
  sb_geom(&top, &bottom, &up_y, &down_y);
  const int32_t bh = sb_bh();
  // A negative arrow position means that arrow is absent, and its test is skipped.
  const int dir = up_y >= 0 && in(y, up_y, up_y + bh - 1) ? -1 : down_y >= 0 && in(y, down_y, down_y + bh - 1) ? 1 : 0;
  if (dir) {
    sb_hold = dir;
    sb_hold_k = dir;
    // The hold time is set 350 ms ahead; the first step happens at once, just below.
    sb_hold_t = uint64_t(plat_ms()) + 350;
    scroll_by(dir * 3 * pg_line_h());
    draw_scrollbar();
    return;
  }
  int32_t k0 = 0, k1 = 0;
  thumb(t, &k0, &k1);
  const int32_t ch = cnt_y1 - cnt_y0 + 1;
  // A click above or below the knob moves by one full content height.
  if (y < k0) scroll_by(-ch);
  else if (y > k1) scroll_by(ch);
  else {
    drag_thumb = 1;
    // The distance from the knob's top to the pointer is kept, so the knob doesn't jump when the
    // drag begins.
    drag_dy = y - k0;
  }
}

// A chrome button, or any other click, with the left button pressed (or replayed on release).
int click(int32_t x, int32_t y, UWORD qual) {
  last_mx = x;
  last_my = y;
  const bool in_find = find_on && y >= st_y0;
  // With press_rel set this block is skipped; otherwise the replay would arm the button again
  // instead of acting. The find bar is left out too, so its buttons act on the press.
  if (!press_rel && !in_find) {
    if (const int id = btn_at(x, y)) {
      press_id = id;
      preview_hide();
      press_show(id, 1);
      return 1;
    }
  }
  if (in_find) {
    if (in(x, find_ux, find_ux + 17)) find_go(-1);
    else if (in(x, find_dx, find_dx + 17)) find_go(1);
    else if (in(x, find_cx, find_cx + 17)) {
      find_on = 0;
      draw_status();
    }
    return 1;
  }
  if (nsug) {
    // A suggestion row is one and a half times ui_fh + 6 high. With ui_fh 10 that is 24, so a
    // click 50 pixels down gives (50 - 2) / 24, row 2. The clamp keeps the border pixels on a real
    // row.
    const int32_t rh = (ui_fh + 6) + (ui_fh + 6) / 2;
    if (in(x, url_x0, url_x1) && in(y, sug_y0, sug_y1)) {
      sug_open(std::clamp<int32_t>((y - sug_y0 - 2) / rh, 0, nsug - 1));
      return 1;
    }
    // A click outside the list closes it and then carries on to whatever lies under the pointer.
    sug_close();
  }
  const int id = btn_at(x, y);
  // Tested before the open context menu, so this button works at once instead of merely closing
  // that menu.
  if (id == 1) {
    ctx_open = 0;
    panel = panel == 1 ? 0 : 1;
    menu_hover = -1;
    if (url_focus) url_focus_off();
    draw_all();
    return 1;
  }
  if (ctx_open) {
    const int row = in(x, cx0, cx1) && in(y, cy0, cy1) ? ctx_row_at(x, y) : -1;
    // Cleared before the action runs, so a menu which the action itself opens is not closed again
    // here.
    ctx_open = 0;
    int r = 1;
    if (row >= 0) r = ctx_action(row);
    draw_all();
    return r;
  }
  if (id == 2 || id == 3) {
    // The numbers cross over: button 2 toggles panel 3 and button 3 toggles panel 2.
    const int want = id == 2 ? 3 : 2;
    panel = panel == want ? 0 : want;
    dl_hover = pan_hover = -1;
    if (id == 2 && url_focus) url_focus_off();
    draw_all();
    return 1;
  }
  if (id == 6) {
    panel = 0;
    if (url_focus) url_focus_off();
    if (Tab* t = br_cur(&br)) bracketed([&] {
        // The flag is raised for this one navigation and dropped straight after it, so later ones
        // don't inherit it.
        br.trusted = 1;
        br_navigate(&br, t, "about:bookmarks", 1);
        br.trusted = 0;
      });
    draw_all();
    return 1;
  }
  if (id == 4) {
    panel = panel == 5 ? 0 : 5;
    if (url_focus) url_focus_off();
    draw_all();
    return 1;
  }
  // While a panel is open, a click outside it only closes it and does not reach what is
  // underneath.
  if (panel) {
    if (in(x, px0, px1) && in(y, py0, py1)) return panel_click(x, y);
    panel = 0;
    draw_all();
    return 1;
  }
  // The bookmark bar.
  if (const int b = bmb_hit(x, y); b >= 0) {
    // BMB_MAX is not an entry but bmb_hit's mark for the "more" area; it must be handled before b
    // is used as an index.
    if (b == BMB_MAX) {
      if (nbmb_vis < nbmb) open_bm_more(nbmb_vis, bmb_more_x, bm_y1 + 1);
    } else if (br.drag2) {
      dbm = b;
      dbm_x0 = x;
      dbm_moved = 0;
      dbm_qual = qual;
    } else {
      open_bookmark(b, qual);
    }
    return 1;
  }
  if (in(y, tab_y0, tab_y1)) {
    int close = 0, plus = 0;
    const int i = hit_tab(x, y, &close, &plus);
    if (plus) new_tab();
    else if (i >= 0 && close) return close_tab(i);
    else if (i >= 0) {
      switch_tab(i);
      // The switch happens on the press, because btn_at reports only the close box and the plus
      // button. A drag needs at least two tabs to have somewhere to go.
      if (br.drag2 && br.tab_count >= 2) {
        dtab = br.current;
        dtab_x0 = x;
        dtab_moved = 0;
        // Pointer offset inside the tab, the same as x - tab_left(dtab). With L 0, width 100, tab
        // 1 and x 130 it is 130 - 102 - 6 = 22.
        dtab_grab = x - L - (tab_width() + 2) * dtab - 6;
      }
    }
    return 1;
  }
  // Ids 10 to 13 and 15 have no branch of their own above, so their replayed clicks are carried
  // out by nav_click.
  if (in(y, nav_y0, nav_y1)) return nav_click(x, y, qual);
  if (url_focus) url_focus_off();
  Tab* t = br_cur(&br);
  if (!t) return 1;
  if (x >= sb_x0 && in(y, cnt_y0, cnt_y1)) {
    scrollbar_click(t, y);
    return 1;
  }
  if (in(y, cnt_y0, cnt_y1) && x <= cnt_x1) page_click(t, x, y, qual);
  return 1;
}

}  // namespace

// ---- Chrome ----

int last_shown_tab() {
  const int32_t w = tab_width();
  int last = -1;
  for (int i = 0; i < br.tab_count; i++) {
    // Room for the new-tab button is kept at the right. The result is -1 when not even one tab
    // fits.
    if (tab_left(i) + w > R - ui_fh - 13) break;
    last = i;
  }
  return last;
}

// Returns the tab under the point, or -1, and sets at most one of the two flags. The 2-pixel gaps
// between tabs hit nothing, and tabs beyond the last shown one can't be hit.
int hit_tab(int32_t x, int32_t y, int* close_box, int* new_tab_button) {
  *close_box = *new_tab_button = 0;
  if (!in(y, tab_y0, tab_y1)) return -1;
  const int32_t w = tab_width();
  const int last = last_shown_tab();
  for (int i = 0; i <= last; i++) {
    const int32_t x0 = tab_left(i);
    if (x >= x0 && x < x0 + w) {
      *close_box = x >= x0 + w - 18 && x <= x0 + w - 3;  // where the box is drawn
      return i;
    }
  }
  // The plus button follows the last shown tab; with none shown, last is -1 and it takes the first
  // tab's place.
  const int32_t nx = tab_left(last + 1);
  if (x >= nx && x < nx + ui_fh + 11) *new_tab_button = 1;
  return -1;
}

// Unlike hit_tab this has no gaps: a gap counts as the tab to its right, and anything past the end
// as the last shown tab. It is -1 only when no tab is shown.
int tab_index_at(int32_t x) {
  const int last = last_shown_tab();
  const int32_t w = tab_width();
  for (int i = 0; i <= last; i++)
    if (tab_left(i) + w - 1 >= x) return i;
  return last;
}

int bmb_hit(int32_t x, int32_t y) {
  if (!br.bmbar || !bm_y1 || !in(y, bm_y0, bm_y1)) return -1;
  if (nbmb_vis < nbmb && bmb_more_x >= 0 && x >= bmb_more_x) return BMB_MAX;
  for (int i = 0; i < nbmb_vis && i < BMB_MAX; i++)
    if (in(x, bmb_x0[i], bmb_x1[i])) return i;
  return -1;
}

// Maps a point to a button id, 0 for none; tab close boxes are 100 plus the tab index. The ids
// must stay in step with show_of, press_show and click.
int btn_at(int32_t x, int32_t y) {
  if (in(y, nav_y0, nav_y1)) {
    auto on = [&](int32_t bx) { return bx >= 0 && x >= bx && x < bx + btn_w; };
    if (on(nav_btn_x(12))) return 1;
    if (on(nav_btn_x(10))) return 2;
    if (on(nav_btn_x(11))) return 3;
    if (br.qr && on(qr_btn_x())) return 4;
    if (br.bmbtn && on(bml_btn_x())) return 6;
    if (star_x0 && in(x, star_x0, url_x1 - 4)) return 13;
    if (site_x1 && in(x, url_x0, site_x1)) return 15;
    for (int k = 0; k < 3; k++)
      if (on(btn_x(k))) return 10 + k;
    return 0;
  }
  if (in(y, tab_y0, tab_y1)) {
    int close = 0, plus = 0;
    const int i = hit_tab(x, y, &close, &plus);
    if (plus) return 5;
    if (i >= 0 && close) return 100 + i;
  }
  return 0;
}

// press_k holds the button drawn as pressed. Calls that change nothing return early, so
// handle_move can call this on every move without repainting.
void press_show(int id, int pressed) {
  if (pressed) {
    if (press_k == id) return;
    press_k = id;
  } else {
    if (press_k != id) return;
    press_k = -1;
  }
  if (!win) return;
  if (id == 13 || id == 15) draw_url();
  else if (id == 5 || (id >= 100 && id < 100 + BR_TABS)) draw_tabs();
  else if (const int h = show_of(id); h >= 0) nav_btn_redraw(h);
}

void drag_end() {
  if (url_drag) {
    url_drag = 0;
    // An anchor equal to the cursor selects nothing, so it is turned back into -1, no selection.
    if (url_sa == url_cur) url_sa = -1;
    return;
  }
  if (fld_drag || ta_sb) {
    fld_drag = ta_sb = 0;
    if (pg_focus_sa < 0 || pg_focus_sa == pg_focus_cur) pg_focus_sa = -1;
    return;
  }
  if (dbm >= 0 && !dbm_moved) open_bookmark(dbm, dbm_qual);
  dbm = -1;
  sel_drag = 0;
  drag_thumb = 0;
  sb_hold = 0;
  if (sb_hold_k) {
    sb_hold_k = 0;
    if (win) draw_scrollbar();
  }
  // Noted before the reset, but the strip is painted after it, so that the dragged tab is drawn
  // back in its slot.
  const bool moved = dtab >= 0 && dtab_moved;
  dtab = -1;
  dtab_fx = -1;
  dtab_moved = 0;
  if (moved && win) draw_tabs_buffered();
}

int handle_click(int32_t x, int32_t y, UWORD qual, int release) {
  if (!release) return click(x, y, qual);
  if (press_id) {
    const int id = press_id;
    press_id = 0;
    press_show(id, 0);
    // Releasing away from the armed button cancels it; press_show has already drawn it as up.
    if (btn_at(x, y) != id) return 1;
    press_rel = 1;
    const int r = click(x, y, qual);
    press_rel = 0;
    return r;
  }
  drag_end();
  return 1;
}

int handle_rclick(int32_t x, int32_t y, UWORD) {
  if (ctx_open) {
    ctx_open = 0;
    draw_all();
  }
  if (panel == 2 && in(x, px0, px1) && in(y, py0, py1)) {
    const int32_t rh = 2 * ui_fh + 14, top = py0 + 6;
    const int rows = std::min(5, int(br.dl.dl_count));
    // The y >= top test is needed because division rounds toward zero: 3 pixels above the list
    // would otherwise count as row 0.
    if (y >= top && (y - top) / rh < rows) {
      open_ctx(0, int((y - top) / rh), x, y);
      return 1;
    }
  }
  if (panel) {
    panel = 0;
    draw_all();
  }
  if (in(y, tab_y0, tab_y1)) {
    int close = 0, plus = 0;
    const int i = hit_tab(x, y, &close, &plus);
    // On a tab the menu is kind 5; elsewhere on the strip it is kind 7 with index -1.
    open_ctx(i >= 0 ? 5 : 7, i, x, y);
    return 1;
  }
  if (br.bmbar && bm_y1 && in(y, bm_y0, bm_y1)) {
    const int b = bmb_hit(x, y);
    open_ctx(b >= 0 && b < BMB_MAX ? 8 : 7, b, x, y);
    return 1;
  }
  if (in(y, nav_y0, nav_y1) && in(x, url_x0, url_x1)) {
    open_ctx(4, 0, x, y);
    return 1;
  }
  Tab* t = br_cur(&br);
  if (!t || !in(y, cnt_y0, cnt_y1) || x < cnt_x0 || x > cnt_x1) return 1;
  const Layout* lay = br_tab_layout(t);
  if (!lay || !lay->nfrags) return 1;
  // Window to page coordinates: the scroll offset is added because the layout measures from the
  // top of the page.
  const int32_t px = x - pgx0(), py = y - cnt_y0 + t->scroll_y;
  const Frag* f = layout_hit(lay, px, py);
  // With no fragment under the pointer, el_at_box picks an element from the painted box there.
  ctx_el = f ? f->path : el_at_box(lay, px, py);
  ctx_imgp = f && (f->flags & FR_IMAGE) ? f->img : nullptr;
  // The image is tested before the link, so a linked image gets the image menu.
  if (ctx_imgp) {
    open_ctx(1, 0, x, y);
    return 1;
  }
  const char* href = f && f->href ? f->href : nullptr;
  char url[BR_URL];
  if (href && br_resolve(t, href, url, sizeof url)) {
    // Drops everything up to the first space and keeps the address after it. The two ranges
    // overlap, hence memmove, and the extra 1 carries the terminator along.
    if (!strncmp(url, "korvane-js:", 11))
      if (const char* sp = strchr(url, ' ')) memmove(url, sp + 1, strlen(sp + 1) + 1);
    snprintf(ctx_url, sizeof ctx_url, "%s", url);
    open_ctx(2, 0, x, y);
    return 1;
  }
  open_ctx(3, 0, x, y);
  return 1;
}

int handle_move(int32_t x, int32_t y, UWORD) {
  mv_add(x, y);
  // The button shows as up while the pointer is off it and as pressed again on return, matching
  // what a release would do.
  if (press_id) press_show(press_id, btn_at(x, y) == press_id);
  Tab* t = br_cur(&br);
  if (ta_sb || fld_drag) {
    if (t) page_move(t, x, y);
    return 1;
  }
  if (url_drag) {
    url_cur = url_pos(x);
    url_selall = 0;
    draw_url();
    return 1;
  }
  if (dtab >= 0) {
    // More than 6 pixels are needed to start a drag, so a slightly shaky click stays a click. The
    // flag then holds even if the pointer comes back.
    if (std::abs(x - dtab_x0) > 6) dtab_moved = 1;
    if (!dtab_moved) return 1;
    const int last = last_shown_tab();
    const int32_t w = tab_width();
    if (br.drag2 == 2) {
      // The tab floats under the pointer but stays between the first and last shown slots.
      // std::max keeps the upper bound from falling below the lower, which std::clamp requires.
      dtab_fx = std::clamp<int32_t>(x - dtab_grab, L + 6, std::max<int32_t>(L + 6, tab_left(std::max(last, 0))));
      // The target is chosen by the floating tab's middle. With L 0, width 100, grab 22 and x 190,
      // it floats at 168 and its middle is 218; tab 1 ends at 207, so it moves to tab 2.
      const int to = tab_index_at(dtab_fx + w / 2);
      if (to >= 0 && to != dtab) {
        br_tab_move(&br, dtab, to);
        // dtab follows the moved tab, otherwise the next move would drag its neighbour.
        dtab = to;
      }
      draw_tabs_buffered();
    } else {
      const int to = tab_index_at(x);
      if (to >= 0 && to != dtab) {
        br_tab_move(&br, dtab, to);
        dtab = to;
        draw_tabs();
      }
    }
    return 1;
  }
  if (dbm >= 0) {
    if (std::abs(x - dbm_x0) > 6) dbm_moved = 1;
    if (!dbm_moved || nbmb_vis <= 0) return 1;
    // Past the last visible bookmark the target stays the last visible one.
    int to = nbmb_vis - 1;
    for (int i = 0; i < nbmb_vis; i++)
      if (bmb_x1[i] >= x) {
        to = i;
        break;
      }
    if (to != dbm && br_bookmark_move(dbm, to)) {
      dbm = to;
      bmb_reload();
      draw_bmbar();
    }
    return 1;
  }
  if (nsug && in(x, url_x0, url_x1) && in(y, sug_y0, sug_y1)) {
    const int32_t rh = (ui_fh + 6) + (ui_fh + 6) / 2;
    const int row = std::clamp<int>(int((y - sug_y0 - 2) / rh), 0, nsug - 1);
    if (row != sug_sel) {
      const int old = sug_sel;
      sug_sel = row;
      sug_row(old, 1);
      sug_row(row, 1);
    }
    return 1;
  }
  if (ctx_open) {
    ctx_hover_move(x, y);
    return 1;
  }
  // Hover over the tab strip and the navigation bar.
  {
    int close = 0, plus = 0;
    const int i = hit_tab(x, y, &close, &plus);
    const int xh = plus ? 5 : close && i >= 0 ? 100 + i : -1;
    const int th = i >= 0 && i != br.current ? i : -1;
    if (xh != tabx_hov || th != tab_hov) {
      // Noted before tab_hov is overwritten. Moving onto a tab's close box changes only tabx_hov,
      // so the strip is repainted but the preview stays.
      const bool changed_tab = th != tab_hov;
      tabx_hov = xh;
      tab_hov = th;
      if (win) draw_tabs();
      if (changed_tab && br.tab_prev) {
        preview_hide();
        if (th >= 0 && !press_id) preview_show(th);
      }
    }
    if (br.bmbar && !panel) {
      const int b = bmb_hit(x, y);
      if (b != bmb_hover) {
        bmb_hover = b;
        if (win) draw_bmbar();
      }
    }
    int nh = -1;
    if (in(y, nav_y0, nav_y1)) {
      const int id = btn_at(x, y);
      nh = show_of(id);
    }
    if (nh != nav_hover) {
      const int old = nav_hover;
      nav_hover = nh;
      for (int h : {old, nh}) {
        if (h == 13 || h == 15) draw_url();
        else if (h >= 0) nav_btn_redraw(h);
      }
    }
    panel_hover_move(x, y);
  }
  if (!t) return 1;
  if (drag_thumb) {
    int32_t top = 0, bottom = 0, up_y = 0, down_y = 0, k0 = 0, k1 = 0;
    sb_geom(&top, &bottom, &up_y, &down_y);
    thumb(t, &k0, &k1);
    const int64_t track = bottom - top + 1, knob = k1 - k0 + 1;
    // Without spare track there is nothing to scroll, and this also keeps the divisor below above
    // zero.
    if (track > knob) {
      // Scales knob travel to scroll range in 64 bits. With track 200, knob 50, max_scroll 600 and
      // the knob's top 75 down, the result is 75 * 600 / 150 = 300.
      const int64_t want = (int64_t(y) - top - drag_dy) * max_scroll(t) / (track - knob);
      const int32_t to = int32_t(std::clamp<int64_t>(want, 0, max_scroll(t)));
      scroll_by(to - t->scroll_y);
    }
    return 1;
  }
  page_move(t, x, y);
  return 1;
}

// ---- The page ----

int el_has(const ElementPath* a, const ElementPath* b) {
  // True when b is a itself or one of its ancestors. The walk ends after 64 levels, and a null a
  // gives 0.
  for (int i = 0; a && i < 64; i++, a = a->parent)
    if (a == b) return 1;
  return 0;
}

// Finds the smallest visible box around the point, then the nearest element that holds the
// fragments lying wholly inside that box.
const ElementPath* el_at_box(const Layout* lay, int32_t x, int32_t y) {
  if (!lay) return nullptr;
  const Box* best = nullptr;
  int64_t best_area = 0;
  for (int32_t i = 0; i < lay->nboxes; i++) {
    const Box& b = lay->boxes[i];
    // Layered and transparent boxes are skipped, so the choice is among plain painted backgrounds.
    if (b.layer || b.color == BOX_TRANSPARENT) continue;
    if (!(x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)) continue;
    const int64_t area = int64_t(b.x1 - b.x0) * (b.y1 - b.y0);
    if (!best || area < best_area) {
      best = &b;
      best_area = area;
    }
  }
  if (!best) return nullptr;
  const ElementPath* r = nullptr;
  for (int32_t i = 0; i < lay->nfrags; i++) {
    const Frag& f = lay->frags[i];
    if (!f.path || f.x < best->x0 || f.x + f.w > best->x1 || f.y < best->y0 || f.y + f.h > best->y1) continue;
    // The first fragment inside supplies a starting element; later ones raise it to an ancestor
    // they share.
    if (!r) {
      r = f.path;
      continue;
    }
    while (r && !el_has(f.path, r)) r = r->parent;
  }
  return r;
}

int href_blank(Tab* t, const char* link) {
  if (!br.blank_tab || !t || !t->doc || !link) return 0;
  for (int32_t i = 0; i < t->doc->n_nw_links; i++)
    if (t->doc->nw_links[i] == link) return 1;
  return 0;
}

namespace {

// A decimal number at the start of s (no sign), within int32; false on none or overflow.
bool parse_num(const char* s, int32_t* out, const char** end) {
  errno = 0;
  // strtoll would accept leading spaces and a sign; requiring a digit first rules both out.
  if (*s < '0' || *s > '9') return false;
  char* e = nullptr;
  const long long v = strtoll(s, &e, 10);
  if (errno == ERANGE || v > INT32_MAX) return false;
  *out = int32_t(v);
  *end = e;
  return true;
}

}  // namespace

void open_link(const char* link, int new_tab) {
  if (!link) return;
  if (!strncmp(link, "korvane-copy:", 13)) {
    // Only the browser's own pages may put text on the clipboard.
    Tab* t = br_cur(&br);
    if (t && !strncmp(t->url, "about:", 6)) copy_clip(link + 13);
    return;
  }
  Tab* t = br_cur(&br);
  if (t && !strncmp(link, "korvane-menu:", 13)) {
    int32_t n = 0;
    const char* e = nullptr;
    if (parse_num(link + 13, &n, &e)) {
      Document* d = t->doc;
      // Menu links count from 0, whereas a field's menu number counts from 1.
      const bool has = d && uint32_t(n) < d->n_menus && d->menus[n];  // the link counts menus from 0
      if (!*e || has) {
        if (has) open_docmenu(n, last_mx, last_my);
        return;
      }
      // The text after the number is a fallback address, used when the menu doesn't exist. With
      // three menus, "korvane-menu:3 /about" goes on as "/about", while "korvane-menu:2 /about"
      // opens the menu.
      if (*e == ' ') link = e + 1;
      else return;
    } else {
      return;
    }
  }
  if (!t) return;
  if (!strncmp(link, "korvane-submit:", 15)) {
    int32_t n = 0;
    const char* e = nullptr;
    if (!t->doc || !parse_num(link + 15, &n, &e)) return;
    FormField* f = t->doc->fields;
    // The number counts fields from 0, and a number past the end of the list leaves f null.
    for (int32_t i = 0; f && i < n; i++) f = f->next;
    if (f && f->form) bracketed([&] { br_submit(&br, t, nullptr, f); });
    return;
  }
  char url[BR_URL];
  // A link that can't be resolved is dropped here, for the current tab as well, though that tab is
  // then given the link as written.
  if (!br_resolve(t, link, url, sizeof url)) return;
  bracketed([&] {
    // A page's link, never typed input: only the browser's own pages may run command addresses.
    if (!new_tab) br_follow_link(&br, t, link);
    else if (t->priv) br_new_private_tab(&br, url);
    else br_new_tab(&br, url);
  });
}

void field_click(Tab* t, FormField* f) {
  pg_log_field(f->name ? f->name : "", f->type, f->menu, f->ev, f->menu);
  Document* d = t->doc;
  if (f->fold && d) {
    br_fold(&br, t, f->fold);
    // Folding can shorten the page, so the scroll position is brought back into range before
    // painting.
    t->scroll_y = std::clamp<int32_t>(t->scroll_y, 0, max_scroll(t));
    draw_content_rows(cnt_y0, cnt_y1);
    draw_scrollbar();
    return;
  }
  if (d && f->menu >= 1 && uint32_t(f->menu) <= d->n_menus && d->menus[f->menu - 1] && d->menus[f->menu - 1]->n) {
    if (pg_focus) field_unfocus();
    open_docmenu(f->menu - 1, last_mx, last_my);
    return;
  }
  // ev counts from 1, with 0 for none. A submit button that has an event runs it here and never
  // reaches the plain submit below.
  if ((f->type == FT_SUBMIT || f->type == FT_BUTTON) && f->ev) {
    if (pg_focus) field_unfocus();
    bracketed([&] { br_js_event(&br, t, f->ev - 1); });
    return;
  }
  auto unfocus = [] {
    if (pg_focus) field_unfocus();
  };
  auto change_step = [&] {
    if (f->styled && !f->ch) {
      int changed = 0;
      bracketed([&] { changed = br_cssh_changed(&br, t, f); });
      if (changed) {
        draw_all();
        return;
      }
    }
    // The field is painted before its change event runs, so the new state already shows.
    redraw_field(f);
    if (f->ch) bracketed([&] { br_field_changed(&br, t, f); });
  };
  switch (f->type) {
    case FT_PASSWORD:
      if (f->value && !f->value[0] && plug_on("passwords") && vault_exists()) {
        // A saved login fills the form instead of the click focusing the field.
        int filled = 0;
        unfocus();
        bracketed([&] { filled = br_pw_fill(&br, t); });
        if (filled) return;
      }
      field_focus(f);
      return;
    case FT_TEXT:
    case FT_TEXTAREA: field_focus(f); return;
    case FT_SUBMIT:
      unfocus();
      bracketed([&] { br_submit(&br, t, nullptr, f); });
      return;
    case FT_CHECKBOX:
      unfocus();
      f->checked = !f->checked;
      change_step();
      return;
    case FT_RADIO:
      unfocus();
      if (d)
        for (FormField* o = d->fields; o; o = o->next)
          if (o != f && o->type == FT_RADIO && o->form == f->form && o->checked && o->name && f->name &&
              !strcmp(o->name, f->name)) {
            o->checked = 0;
            redraw_field(o);
          }
      f->checked = 1;
      change_step();
      return;
    case FT_SELECT: {
      unfocus();
      if (f->n_opts <= 0) return;
      const int pick = select_popup(f, last_mx, last_my);
      // Cancelling or picking the current option changes nothing, so no change event runs.
      if (pick < 0 || pick == f->sel || pick >= f->n_opts) return;
      f->sel = pick;
      if (!f->ch) {
        relayout(t);
        draw_content_rows(cnt_y0, cnt_y1);
      } else {
        bracketed([&] { br_field_changed(&br, t, f); });
      }
      return;
    }
    case FT_RANGE: {
      unfocus();
      // A width above 16 keeps the track positive even with the wider knob, and the value buffer
      // needs room for a digit and the terminator.
      if (!f->value || f->cap < 2 || range_fx < 0 || range_fw <= 16) return;
      const int64_t th = f->radius_kind == 3 ? 16 : 8, track = range_fw - th;
      const int64_t lo = f->rmin, hi = std::max<int64_t>(f->rmin, f->rmax);
      // Adding half the track rounds to the nearest step. With an 8-pixel knob, width 108, range 0
      // to 10 and a click at 40, it is (36 * 10 + 50) / 100 = 4.
      int64_t v = lo + ((range_fx - th / 2) * (hi - lo) + track / 2) / track;
      if (range_fx - th / 2 < 0) v = lo;
      v = std::clamp(v, lo, hi);
      snprintf(f->value, size_t(std::min<int32_t>(f->cap, 16)), "%lld", static_cast<long long>(v));
      redraw_field(f);
      if (f->ch) bracketed([&] { br_field_changed(&br, t, f); });
      return;
    }
    default: return;
  }
}

void page_click(Tab* t, int32_t x, int32_t y, UWORD qual) {
  const Layout* lay = br_tab_layout(t);
  if (!lay) return;
  const int32_t px = x - pgx0(), py = y - cnt_y0 + t->scroll_y;
  const Frag* f = layout_hit(lay, px, py);
  if (f && (f->flags & FR_FIELD) && f->field) {
    FormField* fld = f->field;
    if (fld->type == FT_TEXT || fld->type == FT_PASSWORD || fld->type == FT_TEXTAREA) {
      const bool had = pg_focus == fld;
      // The right-hand 11 pixels act as a scroll bar, but only in a text area that already has the
      // focus and more lines than it can show.
      if (had && fld->type == FT_TEXTAREA && pg_ta_field == fld && pg_ta_lines > pg_ta_vis &&
          px >= f->x + f->w - 11) {
        ta_sb = 1;
        ta_sb_y0 = f->y - t->scroll_y + cnt_y0;
        ta_sb_h = std::max<int32_t>(8, f->h);
        page_move(t, x, y);
        return;
      }
      if ((qual & kShift) && had) {
        // The anchor must be taken before field_point, as that moves the cursor and the old
        // position would be lost.
        if (pg_focus_sa < 0) pg_focus_sa = pg_focus_cur;
      } else {
        pg_focus_sa = -2;
      }
      fld_drag = 1;
      field_point(x, y);
      if (had) {
        redraw_field(fld);
        pg_ta_click_y = -1;
      } else {
        field_focus(fld);
      }
      return;
    }
    range_fx = px - f->x;
    range_fw = f->w;
    field_click(t, fld);
    range_fx = range_fw = -1;
    pg_ta_click_y = -1;
    return;
  }
  if (pg_focus) field_unfocus();
  br.click_x = px;
  br.click_y = py;
  br.click_valid = 1;
  const char* href = f && f->href ? f->href : layout_hit_href(lay, px, py);
  if (href) {
    sel_clear(t);
    br.click_valid = 0;
    open_link(href, (qual & kShift) || href_blank(t, href));
    return;
  }
  br.click_valid = 0;
  const bool had_sel = t->sel[0] != 0;
  const uint32_t s = ev_sec, m = ev_mic;
  // DoubleClick applies the user's own Intuition timing; the 3-pixel limit rejects quick clicks in
  // two places.
  const bool dbl = sel_click_seen && DoubleClick(sel_csec, sel_cmic, s, m) && std::abs(x - sel_cx) <= 3 &&
                   std::abs(y - sel_cy) <= 3;
  sel_csec = s;
  sel_cmic = m;
  sel_cx = x;
  sel_cy = y;
  sel_click_seen = true;
  int32_t fr = -1, off = 0;
  if (!br_sel_point(&br, t, px, py, &fr, &off)) {
    sel_clear(t);
    return;
  }
  if ((qual & kShift) && had_sel) {
    // sel[1] and sel[2] are the fixed end, sel[3] and sel[4] the moving one. Only the moving end
    // changes, and the rows between its old and new place are repainted.
    const int32_t old = t->sel[3];
    t->sel[3] = fr;
    t->sel[4] = off;
    sel_rows(t, old, fr);
    sel_drag = 1;
    return;
  }
  if (had_sel) sel_clear(t);
  if (dbl) {
    br_sel_word(&br, t, fr, off);
    sel_rows(t, fr, fr);
    sel_click_seen = false;  // no triple click
    return;
  }
  t->sel[0] = 1;
  t->sel[1] = t->sel[3] = fr;
  t->sel[2] = t->sel[4] = off;
  sel_drag = 1;
}

void page_move(Tab* t, int32_t x, int32_t y) {
  const Layout* lay = br_tab_layout(t);
  if (ta_sb) {
    if (pg_focus && pg_ta_field == pg_focus && pg_ta_lines > 0 && ta_sb_h > 0) {
      // Centres the view on the pointer. With 100 lines, 20 visible and height 200, a pointer 100
      // down gives 50 - 10 = 40, within 0 to 80.
      const int32_t top = std::clamp<int32_t>(
          int32_t(int64_t(y - ta_sb_y0) * pg_ta_lines / ta_sb_h) - pg_ta_vis / 2, 0,
          std::max<int32_t>(0, pg_ta_lines - pg_ta_vis));
      if (top != pg_ta_top) {
        pg_ta_top = top;
        pg_ta_free = 1;
        redraw_field(pg_focus);
      }
    }
    return;
  }
  if (fld_drag) {
    if (pg_focus && (pg_focus->type == FT_TEXT || pg_focus->type == FT_PASSWORD || pg_focus->type == FT_TEXTAREA)) {
      if (pg_focus_sa < 0) pg_focus_sa = pg_focus_cur;
      field_point(x, y);
      redraw_field(pg_focus);
      pg_ta_click_y = -1;
    }
    return;
  }
  if (!lay) return;
  if (sel_drag) {
    int32_t yy = y;
    if (y < cnt_y0) {
      // Beyond the page's edge, each move scrolls one line, and yy is held at the edge so that the
      // selection follows the newly shown text.
      scroll_by(-pg_line_h());
      yy = cnt_y0;
    } else if (y > cnt_y1) {
      scroll_by(pg_line_h());
      yy = cnt_y1;
    }
    int32_t fr = -1, off = 0;
    if (t->sel[0] && br_sel_point(&br, t, x - pgx0(), yy - cnt_y0 + t->scroll_y, &fr, &off) &&
        (fr != t->sel[3] || off != t->sel[4])) {
      const int32_t old = t->sel[3];
      t->sel[3] = fr;
      t->sel[4] = off;
      sel_rows(t, old, fr);
    }
    return;
  }
  // A menu, suggestion list or panel covers the page, so links and fields beneath it must not
  // react to the pointer.
  const bool over_overlay = (ctx_open && in(x, cx0, cx1) && in(y, cy0, cy1)) ||
                            (nsug && in(x, url_x0, url_x1) && in(y, sug_y0, sug_y1)) ||
                            (panel && in(x, px0, px1) && in(y, py0, py1));
  const Frag* f = nullptr;
  const char* href = nullptr;
  const void* ctl = nullptr;
  if (!over_overlay && in(y, cnt_y0, cnt_y1) && in(x, cnt_x0, cnt_x1)) {
    const int32_t px = x - pgx0(), py = y - cnt_y0 + t->scroll_y;
    f = layout_hit(lay, px, py);
    href = f && f->href ? f->href : layout_hit_href(lay, px, py);
    if (f && (f->flags & FR_FIELD) && f->field) {
      const int k = f->field->type;
      if (k == FT_SUBMIT || k == FT_BUTTON || k == FT_CHECKBOX || k == FT_RADIO || k == FT_SELECT) ctl = f->field;
    }
  }
  if (br.hover2) hover_frag_set(t, f ? int32_t(f - lay->frags) : -1);
  else if (!f) hover_frag_set(t, -1);
  // Compared as text, so moving between fragments with the same address doesn't repaint the status
  // line.
  const bool link_changed = strcmp(hover_href, href ? href : "") != 0;
  if (link_changed || ctl != hover_fld) {
    hand_set(href || ctl);
    hover_fld = ctl;
    if (link_changed) {
      snprintf(hover_href, sizeof hover_href, "%s", href ? href : "");
      draw_status();
    }
  }
}
