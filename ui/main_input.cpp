// The input handlers the main loop dispatches to: the page's keys (scrolling, history, reload, tabs, quit), the
// wheel, the navigation bar's back, forward and stop-or-reload buttons, and link clicks on the page.
#include <proto/intuition.h>

#include <cstring>

#include "browser/browser.h"
#include "engine/layout.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

namespace {

constexpr UWORD kShift = IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT;
constexpr UWORD kAmiga = IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND;
constexpr UWORD kAlt = IEQUALIFIER_LALT | IEQUALIFIER_RALT;

int pressed;  // the navigation button held down, 0 none

// A key that comes as a raw code with an Amiga key held is turned into its letter here and sent
// through handle_vanilla. A new shortcut of this kind needs an entry here and a case for its
// control code there.
const struct {
  UWORD raw;
  char letter;
} kAmigaKeys[13] = {{0x14, 't'}, {0x11, 'w'}, {0x28, 'l'}, {0x13, 'r'}, {0x10, 'q'}, {0x33, 'c'}, {0x34, 'v'},
                    {0x32, 'x'}, {0x20, 'a'}, {0x42, 9},   {0x22, 'd'}, {0x25, 'h'}, {0x19, 'p'}};

// Everything that may load or change a page: busy pointer, the call, the interface font again, the after-load step.
template <class F>
void bracketed(F f) {
  busy(1);
  f();
  uifont();
  busy(0);
  after_load();
}

// Two lines less one pixel stay in view after a page step: with content from 40 to 439 and a line
// height of 13, the step is 400 - 26 + 1 = 375.
int32_t page_step() { return cnt_y1 - cnt_y0 + 1 - 2 * pg_line_h() + 1; }

void go_back() {
  if (Tab* t = br_cur(&br)) bracketed([&] { br_back(&br, t); });
}
void go_forward() {
  if (Tab* t = br_cur(&br)) bracketed([&] { br_forward(&br, t); });
}
void reload() {
  if (Tab* t = br_cur(&br)) bracketed([&] { br_reload(&br, t); });
}

void open_link(const char* href, int new_tab) {
  Tab* t = br_cur(&br);
  if (!t || !href) return;
  char url[BR_URL];
  // An address that does not resolve ends here, before the busy pointer appears. A new tab opened
  // from a private tab is private as well.
  if (!br_resolve(t, href, url, sizeof url)) return;
  bracketed([&] {
    if (!new_tab) br_navigate(&br, t, url, 1);
    else if (t->priv) br_new_private_tab(&br, url);
    else br_new_tab(&br, url);
  });
}

int close_current() {
  if (br.current < 0) return 0;
  br_close_tab(&br, br.current);
  // The 0 travels back through the key handlers and ends the main loop, so closing the last tab
  // quits the program.
  if (br.tab_count == 0) return 0;
  after_load();
  return 1;
}

}  // namespace

int btn_at(int32_t x, int32_t y) {
  // Buttons are numbered from 10, which leaves 0 free to mean that no button was hit.
  if (y < nav_y0 || y > nav_y1) return 0;
  for (int k = 0; k < 3; k++)
    if (x >= btn_x(k) && x < btn_x(k) + btn_w) return 10 + k;
  return 0;
}

// Each kind becomes a distance relative to the present position: with scroll_y at 300 and
// max_scroll at 1000, kind 3 scrolls by 700.
void scroll_key(int kind) {
  Tab* t = br_cur(&br);
  if (!t) return;
  const int32_t lh = pg_line_h();
  switch (kind) {
    case 0: scroll_by(-page_step()); break;
    case 1: scroll_by(page_step()); break;
    case 2: scroll_by(-t->scroll_y); break;
    case 3: scroll_by(max_scroll(t) - t->scroll_y); break;
    case 4: scroll_by(-4 * lh); break;
    case 5: scroll_by(4 * lh); break;
    default: break;
  }
}

int handle_vanilla(UWORD code, UWORD qual) {
  // A letter typed with an Amiga key becomes its control code, the same for either case: 'q' is
  // 0x71 and 'Q' is 0x51, and both mask to 17, the quit case below.
  if ((qual & kAmiga) && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) code = UWORD(code & 0x1f);
  if ((qual & (IEQUALIFIER_CONTROL | kAmiga)) && code < 32) {
    switch (code) {
      case 17: return confirm_quit() ? 0 : 1;
      case 18: reload(); return 1;
      case 20: bracketed([] { br_new_tab(&br, "about:home"); }); return 1;
      case 23: return close_current();
      case 9:
        if (br.tab_count > 1) bracketed([] { br_activate(&br, (br.current + 1) % br.tab_count); });
        return 1;
      default: break;
    }
  }
  if (qual & IEQUALIFIER_NUMERICPAD) {
    switch (code) {
      case '9': scroll_key(0); return 1;
      case '3': scroll_key(1); return 1;
      case '7': scroll_key(2); return 1;
      case '1': scroll_key(3); return 1;
      case '8': scroll_key(4); return 1;
      case '2': scroll_key(5); return 1;
      default: break;
    }
  }
  if (code == 8) go_back();
  else if (code == 9 && br.tab_count > 1) bracketed([] { br_activate(&br, (br.current + 1) % br.tab_count); });
  else if (code == ' ') scroll_key(qual & kShift ? 0 : 1);
  return 1;
}

int handle_rawkey(UWORD code, UWORD qual) {
  if (code & IECODE_UP_PREFIX) return 1;
  if (qual & kAmiga)
    for (const auto& k : kAmigaKeys)
      if (k.raw == code) return handle_vanilla(UWORD(k.letter), qual);
  Tab* t = br_cur(&br);
  const int32_t lh = pg_line_h();
  switch (code) {
    case RAWKEY_PAGEUP: scroll_key(0); break;
    case RAWKEY_PAGEDOWN: scroll_key(1); break;
    // Control or Alt wins over Shift: first the top of the page, then a page, then four lines.
    case RAWKEY_UP: scroll_key(qual & (IEQUALIFIER_CONTROL | kAlt) ? 2 : qual & kShift ? 0 : 4); break;
    case RAWKEY_DOWN: scroll_key(qual & (IEQUALIFIER_CONTROL | kAlt) ? 3 : qual & kShift ? 1 : 5); break;
    case RAWKEY_LEFT:
      if (qual & IEQUALIFIER_LALT) go_back();
      else hscroll_by(qual & kShift ? -(cnt_x1 - cnt_x0 + 1) * 3 / 4 : -4 * lh);
      break;
    case RAWKEY_RIGHT:
      if (qual & IEQUALIFIER_LALT) go_forward();
      else hscroll_by(qual & kShift ? (cnt_x1 - cnt_x0 + 1) * 3 / 4 : 4 * lh);
      break;
    case RAWKEY_HOME: scroll_key(2); break;
    case RAWKEY_END: scroll_key(3); break;
    case 0x54: reload(); break;  // F5
    case RAWKEY_NM_WHEEL_UP:
    case RAWKEY_NM_WHEEL_DOWN: {
      // Sideways steps scroll at once, while vertical ones only add up in wheel_pend until
      // wheel_flush. Three quick notches down at a line height of 13 make one scroll of 3 * 78 =
      // 234 pixels.
      const int dir = code == RAWKEY_NM_WHEEL_UP ? -1 : 1;
      if (!t) break;
      if ((qual & kShift) && max_hscroll(t) > 0) hscroll_by(dir * 6 * lh);
      else wheel_pend += dir * 6 * lh;
      break;
    }
    default:
      if (code < 0x60 || code > 0x67) pg_log_key(code, qual);
      break;
  }
  return 1;
}

int handle_click(int32_t x, int32_t y, UWORD qual, int release) {
  if (release) {
    // A button acts on release, and only if the pointer is still on the button that was pressed;
    // dragging off it cancels. `pressed` is cleared in either case, so a stray release does
    // nothing.
    const int was = pressed;
    pressed = 0;
    if (!was || btn_at(x, y) != was) return 1;
    if (was == 10) go_back();
    else if (was == 11) go_forward();
    else if (was == 12 && !loading) reload();
    return 1;
  }
  if (const int b = btn_at(x, y)) {
    pressed = b;
    return 1;
  }
  Tab* t = br_cur(&br);
  if (!t || y < cnt_y0 || y > cnt_y1 || x < cnt_x0 || x > cnt_x1) return 1;
  const Layout* lay = br_tab_layout(t);
  if (!lay) return 1;
  // Window coordinates become page coordinates: a click at y 140 with cnt_y0 at 40 and scroll_y at
  // 300 hits page row 400.
  const int32_t px = x - pgx0(), py = y - cnt_y0 + t->scroll_y;
  const Frag* f = layout_hit(lay, px, py);
  const char* href = f && f->href ? f->href : layout_hit_href(lay, px, py);
  br.click_x = px;
  br.click_y = py;
  br.click_valid = 1;
  if (href) {
    // The recorded click stays valid only when no link was hit. It is withdrawn before open_link,
    // so the load started there does not find it set.
    br.click_valid = 0;
    open_link(href, (qual & kShift) != 0);
  }
  return 1;
}

int handle_rclick(int32_t, int32_t, UWORD) { return 1; }

int handle_move(int32_t, int32_t, UWORD) { return 1; }
