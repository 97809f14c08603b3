// The address field as the navigation bar shows it (frame, text or the edited text with its selection and caret,
// the site and star buttons), and the star those buttons draw.
#include <proto/graphics.h>

#include <algorithm>
#include <utility>
#include <cstring>

#include "base/lang.h"
#include "browser/browser.h"
#include "ui/ui_int.h"

// Paints the address field and the two buttons inside it. draw_url first decides whether the star
// and site buttons are shown, since that sets the room left for text; then it paints the frame,
// the text and last the buttons. While url_focus is set it shows url_edit, otherwise go_url or the
// current tab's address. Drawing also changes state: it pulls url_cur and url_off into range,
// scrolls the caret into view, and leaves star_x0 and site_x1 at 0 when their button is absent.
int url_focus;
char url_edit[1536];
int32_t url_cur, url_off, url_sa = -1;
int url_selall;
int32_t star_x0, site_x1;
char go_url[512];

namespace {

// Measures with the font currently set on rp, so uifont must have run first. The n > 0 test keeps
// a negative count from turning into a huge ULONG.
int32_t tlen(const char* s, int32_t n) {
  return n > 0 ? TextLength(rp, reinterpret_cast<CONST_STRPTR>(s), ULONG(n)) : 0;
}

bool web_scheme(const char* u) { return !strncmp(u, "http://", 7) || !strncmp(u, "https://", 8); }

// Coordinates of a star point: centre + radius x c / 1000, rounded half away from zero.
int32_t star_off(int32_t radius, int32_t c) {
  // Rounding works on the magnitude, so mirrored points stay mirrored: radius 8 with c 588 gives
  // 4704 and then 5, with c -588 it gives -5.
  const int64_t q = int64_t(radius) * c;
  return int32_t(q >= 0 ? (q + 500) / 1000 : -((-q + 500) / 1000));
}

}  // namespace

void draw_star(int slot, int32_t cx, int32_t cy, int32_t r, int filled) {
  // sin and cos x 1000 of 0, 36, ..., 324 degrees, clockwise from straight up.
  static const int32_t sn[10] = {0, 588, 951, 951, 588, 0, -588, -951, -951, -588};
  static const int32_t cs[10] = {1000, 809, 309, -309, -809, -1000, -809, -309, 309, 809};
  int32_t px[10], py[10];
  for (int k = 0; k < 10; k++) {
    const int32_t rad = k % 2 ? r * 45 / 100 : r;
    px[k] = cx + star_off(rad, sn[k]);
    py[k] = cy - star_off(rad, cs[k]);
  }
  if (!filled) {
    for (int k = 0; k < 10; k++) line(slot, px[k], py[k], px[(k + 1) % 10], py[(k + 1) % 10]);
    return;
  }
  apen(slot);
  for (int32_t y = cy - r; y <= cy + r; y++) {
    int32_t xs[10];
    int n = 0;
    for (int k = 0; k < 10; k++) {
      const int32_t x0 = px[k], y0 = py[k], x1 = px[(k + 1) % 10], y1 = py[(k + 1) % 10];
      // Skipping level edges also prevents a division by zero below. Each row crosses the closed
      // outline an even number of times, so the sorted crossings can be filled in pairs.
      if (y0 == y1 || y < std::min(y0, y1) || y >= std::max(y0, y1)) continue;  // half-open: vertices once
      xs[n++] = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    }
    for (int i = 1; i < n; i++)  // at most ten crossings
      for (int j = i; j > 0 && xs[j - 1] > xs[j]; j--) std::swap(xs[j - 1], xs[j]);
    for (int i = 0; i + 1 < n; i += 2) RectFill(rp, xs[i], y, xs[i + 1], y);
  }
}

void draw_url() {
  uifont();
  const int32_t y0 = nav_y0 + 4, y1 = nav_y1 - 4, h = y1 - y0;
  // h is one less than the row count, hence the + 1: rows 10 to 30 with ui_fh 11 leave (20 - 11 +
  // 1) / 2 = 5 pixels above the text.
  const int32_t base = ui_base + y0 + (h - ui_fh + 1) / 2;
  const int32_t cy = (nav_y0 + nav_y1) / 2;
  Tab* t = br_cur(&br);
  const char* addr = t ? t->url : "";
  int32_t tx = url_x0 + 8, tw = url_x1 - url_x0 - 16;
  star_x0 = site_x1 = 0;
  if (!url_focus && addr[0] && strncmp(addr, "about:", 6) && url_x1 - url_x0 > 200) {
    star_x0 = url_x1 - 4 - h;
    tw -= h + 4;
    // The site button goes with the tab's address, so it is left out while the field shows go_url.
    // With it, text starts 22 pixels further right and tw shrinks by the same amount.
    if (!go_url[0] && web_scheme(addr)) {
      site_x1 = url_x0 + 26;
      tx = url_x0 + 30;
      tw -= 22;
    }
  }

  if (!url_focus) {
    hdr_fill(hdr_bm, 2, url_x0 - 1, y0 - 1, url_x1 + 1, y0 - 1);
    hdr_fill(hdr_bm, 2, url_x0 - 1, y1 + 1, url_x1 + 1, y1 + 1);
    hdr_fill(hdr_bm, 2, url_x0 - 1, y0, url_x0 - 1, y1);
    hdr_fill(hdr_bm, 2, url_x1 + 1, y0, url_x1 + 1, y1);
    rbox(3, 2, url_x0, y0, url_x1, y1);
    round_corners(2, hdr_bm, url_x0, y0, url_x1, y1, 4, 3);
  } else {
    rbox(8, 2, url_x0 - 1, y0 - 1, url_x1 + 1, y1 + 1);
    box(14, url_x0 + 1, y0 + 1, url_x1 - 1, y1 - 1);
    round_corners(2, hdr_bm, url_x0 - 1, y0 - 1, url_x1 + 1, y1 + 1, 6, 3);
    if (br.round) {
      for (int32_t y : {y0 + 1, y1 - 1}) {
        box(8, url_x0 + 1, y, url_x0 + 2, y);
        box(8, url_x1 - 2, y, url_x1 - 1, y);
      }
      for (int32_t y : {y0 + 2, y1 - 2}) {
        box(8, url_x0 + 1, y, url_x0 + 1, y);
        box(8, url_x1 - 1, y, url_x1 - 1, y);
      }
    }
  }
  const char* font_name = rp->Font ? rp->Font->tf_Message.mn_Node.ln_Name : nullptr;
  ui_logf("  url: ramka ok, tekst (font %s)", font_name ? font_name : "?");

  if (url_focus) {
    const int32_t len = int32_t(strnlen(url_edit, sizeof url_edit));
    url_cur = std::clamp<int32_t>(url_cur, 0, len);
    url_off = std::clamp<int32_t>(url_off, 0, len);
    if (url_cur < url_off) url_off = url_cur;
    // Two pixels are kept for the caret. With 8-pixel characters, tw 42, url_off 0 and url_cur 10,
    // hi drops to 5, then lo climbs through 2, 3 and 4, so the visible text starts at 5.
    if (url_off < url_cur && tlen(url_edit + url_off, url_cur - url_off) > tw - 2) {
      // The first start from which the caret fits: widths shrink as the start moves right.
      int32_t lo = url_off, hi = url_cur;  // lo does not fit, hi does
      while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (tlen(url_edit + mid, url_cur - mid) > tw - 2) lo = mid;
        else hi = mid;
      }
      url_off = hi;
    }
    const char* vis = url_edit + url_off;
    const int n = fit(vis, len - url_off, tw);
    int32_t a = -1, b = -1;
    if (url_selall && len) {
      a = 0;
      b = len;
    } else if (url_sa >= 0 && url_sa != url_cur) {
      // The anchor url_sa may lie on either side of the caret and is not clamped itself; capping b
      // at len keeps the selection inside the text.
      a = std::min(url_sa, url_cur);
      b = std::min(std::max(url_sa, url_cur), len);
    }
    const int32_t sa = std::max(a, url_off), sb = std::min(b, url_off + n);
    if (a >= 0 && sa < sb)
      box(11, tx + tlen(vis, sa - url_off) - 1, nav_y0 + 7, tx + tlen(vis, sb - url_off), nav_y1 - 7);
    text_at(13, tx, base, vis, n);
    const int32_t cx = tx + tlen(vis, url_cur - url_off);
    line(13, cx, nav_y0 + 7, cx, nav_y1 - 7);
  } else {
    const char* text = go_url[0] ? go_url : addr;
    if (!strncmp(text, "about:home", 10)) text = "";
    if (!text[0]) {
      const char* ph = TR("Wpisz adres lub szukaj");
      const int n = fit(ph, int(strlen(ph)), tw);
      ui_logf("  url: TextLength ok");
      text_at(5, tx, base, ph, n);
    } else {
      const int n = fit(text, int(strlen(text)), tw);
      ui_logf("  url: TextLength ok");
      text_at(13, tx, base, text, n);
    }
    ui_logf("  url: Text ok");
  }

  if (site_x1) {
    const int pr = press_k == 15;
    if (pr || nav_hover == 15) rbox(11, 3, url_x0 + 3, nav_y0 + 6, site_x1, nav_y1 - 6);
    const int32_t k = std::min<int32_t>(h > 15 ? h / 4 - 1 : 3, 5);
    const int32_t lx0 = url_x0 + 8 + pr, lx1 = site_x1 - 5 + pr, yc = cy + pr;
    line(13, lx0, yc - k, lx1, yc - k);
    line(13, lx0, yc + k, lx1, yc + k);
    const int32_t k1 = lx0 + 2 * (lx1 - lx0) / 3, k2 = lx0 + (lx1 - lx0) / 3;
    box(13, k1 - 1, yc - k - 2, k1 + 1, yc - k + 2);
    box(13, k2 - 1, yc + k - 2, k2 + 1, yc + k + 2);
    line(7, site_x1 + 1, nav_y0 + 8, site_x1 + 1, nav_y1 - 8);
  }
  if (star_x0) {
    const int pr = press_k == 13;
    if (pr || nav_hover == 13) rbox(11, 3, star_x0, nav_y0 + 6, url_x1 - 4, nav_y1 - 6);
    // Below h 24 the star scales with the field, h 20 giving radius 7, with 4 as the floor; from
    // 24 up it stays at 8.
    const int32_t r = h < 24 ? std::max<int32_t>(h / 2 - 3, 4) : 8;
    const bool marked = br_bookmark_has(addr);
    draw_star(marked ? 8 : 13, (star_x0 + url_x1 - 4) / 2 + pr, cy + pr, r, marked);
  }
}
