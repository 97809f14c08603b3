// Screenshots of the page view: a modal selection over a dimmed page with a rubber band, the rectangle read back
// as RGB, encoded as PNG and saved as a download named after the time.
#include <graphics/gfxmacros.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "image/pngw.h"
#include "net/download.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

namespace {

// The crosshair: "#" second plane, "o" both, "." clear; its centre at column 7, row 7.
const char* const kCross[16] = {
    "......###.......", "......#o#.......", "......#o#.......", "......#o#.......", "......#o#.......",
    "......#o#.......", "#######.#######.", "#ooooo...ooooo#.", "#######.#######.", "......#o#.......",
    "......#o#.......", "......#o#.......", "......#o#.......", "......#o#.......", "......###.......",
    "................"};

// The dimmed page: a sparse dot screen.
const UWORD kDim[4] = {0x8888, 0x0000, 0x2222, 0x0000};

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void shot_overlay() {
  if (!win) return;
  struct ColorMap* cm = win->WScreen->ViewPort.ColorMap;
  const int32_t head = cnt_y0 + ui_fh + 9;
  const LONG black = ObtainBestPen(cm, 0, 0, 0, OBP_Precision, PRECISION_IMAGE, TAG_DONE);
  if (black >= 0) {
    SetAfPt(rp, kDim, 2);
    SetDrMd(rp, JAM1);
    SetAPen(rp, ULONG(black));
    if (head + 1 <= cnt_y1) RectFill(rp, cnt_x0, head + 1, cnt_x1, cnt_y1);
    SetAfPt(rp, nullptr, 0);
    ReleasePen(cm, black);
  }
  box(8, cnt_x0, cnt_y0, cnt_x1, std::min(head, cnt_y1));
  const char* t = TR("Zrzut: zaznacz mysza prostokat (klik - caly widok) - Esc albo prawy przycisk: anuluj");
  text_at(9, cnt_x0 + 8, cnt_y0 + 5 + ui_base, t, fit(t, int(strlen(t)), cnt_x1 - cnt_x0 + 1 - 16));
  if (!cross_ptr) cross_ptr = ptr_make(kCross, -7, -7, &cross_bm);
  if (cross_ptr) SetWindowPointer(win, WA_Pointer, cross_ptr, TAG_DONE);
}

void shot_band(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!rp) return;
  const int32_t xa = std::min(x0, x1), xb = std::max(x0, x1), ya = std::min(y0, y1), yb = std::max(y0, y1);
  SetAfPt(rp, nullptr, 0);
  SetDrMd(rp, COMPLEMENT);
  RectFill(rp, xa, ya, xb, ya);
  if (yb != ya) RectFill(rp, xa, yb, xb, yb);
  if (yb - ya + 1 > 2) {
    RectFill(rp, xa, ya + 1, xa, yb - 1);
    if (xb != xa) RectFill(rp, xb, ya + 1, xb, yb - 1);
  }
  SetDrMd(rp, JAM1);
}

void shot_name(char* out) {
  // Unix-style seconds of local time; days to a proleptic Gregorian date.
  const uint64_t t = hist_now();
  const int64_t days = int64_t(t / 86400), secs = int64_t(t % 86400);
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  snprintf(out, 64, "zrzut-%04lu%02lu%02lu-%02lu%02lu%02lu.png", (unsigned long)y, (unsigned long)m,
           (unsigned long)d, (unsigned long)(secs / 3600), (unsigned long)(secs / 60 % 60), (unsigned long)(secs % 60));
}

void shot_select() {
  if (!win || !win->UserPort) return;
  set_status(&br, "");
  shot_overlay();
  bool pressed = false, drawn = false, accepted = false, done = false;
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  auto erase = [&] {
    if (drawn) shot_band(ax, ay, bx, by);
    drawn = false;
  };
  while (!done) {
    WaitPort(win->UserPort);
    while (!done) {
      auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort));
      if (!m) break;
      const ULONG cls = m->Class;
      const UWORD code = m->Code;
      const int32_t x = clampi(m->MouseX, cnt_x0, cnt_x1), y = clampi(m->MouseY, cnt_y0, cnt_y1);
      ReplyMsg(&m->ExecMessage);
      switch (cls) {
        case IDCMP_MOUSEBUTTONS:
          if (code == SELECTDOWN && !pressed) {
            pressed = true;
            ax = bx = x;
            ay = by = y;
            shot_band(ax, ay, bx, by);
            drawn = true;
          } else if (code == SELECTUP && pressed) {
            erase();
            accepted = done = true;
          } else if (code == MENUDOWN) {
            erase();
            done = true;
          }
          break;
        case IDCMP_MOUSEMOVE:
          if (pressed && (x != bx || y != by)) {
            erase();
            bx = x;
            by = y;
            shot_band(ax, ay, bx, by);
            drawn = true;
          }
          break;
        case IDCMP_RAWKEY:
          if (code == 0x45) {
            erase();
            done = true;
          }
          break;
        case IDCMP_VANILLAKEY:
          if (code == 27) {
            erase();
            done = true;
          }
          break;
        case IDCMP_CLOSEWINDOW:
          erase();
          done = true;
          break;
        case IDCMP_NEWSIZE:
          // The overlay was painted for the old size: the selection ends, and the main loop lays out anew.
          erase();
          resize_note();
          done = true;
          break;
        case IDCMP_REFRESHWINDOW:
          BeginRefresh(win);
          EndRefresh(win, TRUE);
          break;
        default: break;
      }
    }
  }
  port_resignal(win);
  SetWindowPointer(win, WA_Pointer, nullptr, TAG_DONE);
  hand_on = 0;
  draw_all();
  if (!accepted) {
    set_status(&br, "");
    return;
  }
  int32_t x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
  if (x1 - x0 + 1 < 3 || y1 - y0 + 1 < 3) {
    x0 = cnt_x0;
    x1 = cnt_x1;
    y0 = cnt_y0;
    y1 = cnt_y1;
  }
  const int w = int(x1 - x0 + 1), h = int(y1 - y0 + 1);
  busy(1);
  Zone* z = zone_create("zrzut", 0);
  uint8_t* rgbs = z ? pg_grab_rgb(win->RPort, win->WScreen, x0, y0, w, h, z) : nullptr;
  uint64_t len = 0;
  uint8_t* png = rgbs ? png_encode_rgb(z, rgbs, w, h, &len) : nullptr;
  if (!png) {
    set_status(&br, TR("Za malo pamieci na zrzut"));
  } else {
    char name[64], url[96];
    shot_name(name);
    snprintf(url, sizeof url, "about:zrzut/%s", name);
    Download* d = dl_save_mem(&br.dl, url, png, len, nullptr);
    if (!d) {
      set_status(&br, TR("Nie moge zapisac zrzutu"));
    } else if (d->state != 1) {
      set_status(&br, d->message);
    } else {
      char text[160];
      snprintf(text, sizeof text, TR("Zrzut %dx%d zapisany: %.100s"), w, h, d->path);
      set_status(&br, text);
      if (plug_opt("shot", "tab")) {
        zone_destroy(z);
        z = nullptr;
        char file[320];
        snprintf(file, sizeof file, "file:///%s", d->path);
        br.trusted = 1;
        last_ndl = br.dl.dl_count;
        busy(0);
        bracketed([&] { br_new_tab(&br, file); });
        busy(1);
        set_status(&br, text);
      }
    }
  }
  if (z) zone_destroy(z);
  busy(0);
  draw_status();
}
