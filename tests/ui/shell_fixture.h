// A headless main window as the shell draws it: a screen of a chosen depth, the window, the renderer opened on
// it, the interface font, the browser record and pages opened in tabs from data: addresses. Pixels are read back
// from the screen; windows are saved as PNG in the build tree to be looked at.
#pragma once
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/diskfont.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>
#include <proto/layers.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/governor.h"
#include "browser/browser.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"
#include "ui/ui_int.h"

// The entry's start-up log writer, until the entry's file is in the library.
__attribute__((weak)) void am_slog(const char*) {}

namespace kvui {

inline std::string b64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    const uint32_t v = uint8_t(s[i]) << 16 | uint8_t(s[i + 1]) << 8 | uint8_t(s[i + 2]);
    for (int k = 18; k >= 0; k -= 6) o += t[(v >> k) & 63];
  }
  if (i + 1 == s.size()) {
    const uint32_t v = uint8_t(s[i]) << 16;
    o += t[(v >> 18) & 63];
    o += t[(v >> 12) & 63];
    o += "==";
  } else if (i + 2 == s.size()) {
    const uint32_t v = uint8_t(s[i]) << 16 | uint8_t(s[i + 1]) << 8;
    o += t[(v >> 18) & 63];
    o += t[(v >> 12) & 63];
    o += t[(v >> 6) & 63];
    o += '=';
  }
  return o;
}

inline std::string data_url(const std::string& html) { return "data:text/html;base64," + b64(html); }

// Pages too long for a data: address come from a loopback HTTP server (one per test program) serving a folder.
inline std::string served(const std::string& name, const std::string& html) {
  static std::string dir;
  static int port = 0;
  static kvt::Proc server;
  if (!port) {
    dir = kvt::tmpdir("pages");
    const int p = kvt::free_port();
    if (!kvt::spawn_server(server, {kvt::python(), "-m", "http.server", std::to_string(p), "--bind", "127.0.0.1",
                                    "--directory", dir},
                           p))
      return "";
    port = p;
  }
  kvt::write_file(dir + "/" + name, html);
  return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
}

// The shell's window on a screen of its own; every global the drawing reads is set up and torn down here.
class Shell {
 public:
  struct Screen* scr = nullptr;
  struct TextFont* font = nullptr;
  bool ok = false;

  // share: the screen shares pens out (without, every pen request fails).
  Shell(int depth, int win_w = 800, int win_h = 600, bool share = true) {
    kvt::root();
    static const bool gov = [] {
      gov_init(nullptr);
      return true;
    }();
    (void)gov;
    scr = OpenScreenTags(nullptr, SA_Width, 1024, SA_Height, 768, SA_Depth, depth, SA_SharePens, share ? TRUE : FALSE,
                           TAG_DONE);
    if (!scr) return;
    win = OpenWindowTags(nullptr, WA_CustomScreen, scr, WA_Left, 0, WA_Top, 0, WA_Width, win_w, WA_Height, win_h,
                         WA_Title, "Korvane", WA_SizeGadget, TRUE, WA_SizeBBottom, TRUE, WA_DragBar, TRUE,
                         WA_CloseGadget, TRUE, WA_MinWidth, 40, WA_MinHeight, 40, WA_MaxWidth, -1,
                         WA_MaxHeight, -1, WA_IDCMP, IDCMP_NEWSIZE | IDCMP_REFRESHWINDOW, TAG_DONE);
    if (!win) return;
    rp = win->RPort;
    if (!br_init(&br, 0)) return;
    pg_diskfont = OpenLibrary("diskfont.library", 0);
    struct TextAttr ta = {const_cast<STRPTR>("helvetica.font"), 13, 0, 0};
    font = OpenDiskFont(&ta);
    if (!font) return;
    ui_font = font;
    ui_fh = font->tf_YSize;
    ui_base = font->tf_Baseline;
    SetFont(rp, font);
    clip = NewRegion();
    geometry();
    // As the program starts: the chrome's pens first, then the renderer with its own.
    apply_theme();
    if (!pg_open(scr, rp, "helvetica.font", 13, &br.metrics)) return;
    geometry();
    ok = true;
  }
  ~Shell() {
    hand_free();
    br_shutdown(&br);
    fr_free();
    hdr_free();
    free_pens(scr);
    cur_theme = -1;
    cur_tfile[0] = 0;
    pg_close();
    if (pg_diskfont) CloseLibrary(pg_diskfont);
    pg_diskfont = nullptr;
    if (clip) DisposeRegion(clip);
    clip = nullptr;
    if (font) CloseFont(font);
    ui_font = nullptr;
    if (win) CloseWindow(win);
    win = nullptr;
    rp = nullptr;
    if (scr) CloseScreen(scr);
    reset_state();
  }
  static void reset_state() {
    tab_hov = tabx_hov = nav_hover = bmb_hover = press_k = dtab = dtab_fx = -1;
    panel = px_kind = ctx_open = nsug = fr_panel = sb_hold_k = 0;
    prev_tab = -1;
    find_on = 0;
    find_q[0] = status_msg[0] = hover_href[0] = 0;
    nbmb = 0;
    url_focus = 0;
    go_url[0] = 0;
    loading = 0;
    scr_tab = nullptr;
  }

  // A tab opened on the page and made current; the window is repainted. Long pages are served on loopback.
  Tab* open(const std::string& html, std::string name = "") {
    static int n = 0;
    if (name.empty()) name = "p" + std::to_string(++n) + ".html";
    const std::string url = html.size() < 900 ? data_url(html) : served(name, html);
    Tab* t = url.empty() ? nullptr : br_new_tab(&br, url.c_str());
    if (t) br_activate(&br, br.tab_count - 1);
    draw_all();
    return t;
  }

  // The colour of a window pixel and of a slot's pen, as 0xRRGGBB.
  uint32_t at(int32_t x, int32_t y) const {
    UBYTE c[3] = {};
    kvd_read_rgb(scr->RastPort.BitMap, win->LeftEdge + x, win->TopEdge + y, 1, 1, c);
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  uint32_t slot(int s) const {
    ULONG c[3];
    GetRGB32(scr->ViewPort.ColorMap, static_cast<ULONG>(pen[s]), 1, c);
    return (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
  }
  // The colour a slot's pen shows on this screen (deep screens of 15 or 16 bits keep fewer bits than the pen).
  uint32_t shown(int s) const {
    struct BitMap* bm = AllocBitMap(1, 1, ULONG(GetBitMapAttr(win->RPort->BitMap, BMA_DEPTH)), BMF_MINPLANES,
                                    win->RPort->BitMap);
    if (!bm) return 0xFFFFFFFF;
    struct RastPort r;
    InitRastPort(&r);
    r.BitMap = bm;
    SetAPen(&r, ULONG(pen[s]));
    WritePixel(&r, 0, 0);
    UBYTE c[3] = {};
    kvd_read_rgb(bm, 0, 0, 1, 1, c);
    FreeBitMap(bm);
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  // RGB rows of a window rectangle.
  std::vector<uint8_t> pixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    std::vector<uint8_t> v(size_t(x1 - x0 + 1) * size_t(y1 - y0 + 1) * 3);
    kvd_read_rgb(scr->RastPort.BitMap, win->LeftEdge + x0, win->TopEdge + y0, x1 - x0 + 1, y1 - y0 + 1, v.data());
    return v;
  }
  std::vector<uint8_t> content() const { return pixels(cnt_x0, cnt_y0, cnt_x1, cnt_y1); }
  // Pixels of a rectangle that differ from a colour, as a mask (the shape of what was drawn there).
  std::vector<bool> ink(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t bg) const {
    std::vector<bool> m;
    for (int32_t y = y0; y <= y1; y++)
      for (int32_t x = x0; x <= x1; x++) m.push_back(at(x, y) != bg);
    return m;
  }
  int count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) const {
    int n = 0;
    for (int32_t y = y0; y <= y1; y++)
      for (int32_t x = x0; x <= x1; x++) n += at(x, y) == colour;
    return n;
  }
  void save(const std::string& name) const { kvi_save_png(win, kvt::bin(name).c_str()); }
};

}  // namespace kvui
