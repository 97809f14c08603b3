// Test doubles of what the renderer asks of the shell and the site features, with a record of every call, and a
// host screen with the renderer opened on it. The browser core's tab comes with page_doubles.h (a tab of its own)
// or img_browser.h (the browser core's records). Include one of those in exactly one source file of a program.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/css_cascade_ua.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "support/kvtest.h"
#include "render/amiga_page_int.h"

struct Tab;

namespace kvpg {
inline std::vector<std::string> slog;  // am_slog lines
inline int dark = 0;                   // the "dark" site feature is on
inline int dark_calls = 0;
inline int sel_calls = 0;
}  // namespace kvpg

uint64_t br_ms_parse = 0, br_ms_net = 0, br_ms_css = 0, br_ms_bg = 0, br_ms_log = 0, br_ms_layout = 0,
         br_n_layout = 0;
int br_ms_new = 0;

void am_slog(const char* text) { kvpg::slog.push_back(text ? text : ""); }

int plug_dark_on() {
  kvpg::dark_calls++;
  return kvpg::dark;
}

// The HTML parser's site-feature queries: every feature off.
int plug_on(const char*) { return 0; }
int plug_embed(const char*, char*, size_t, char*, size_t) { return 0; }
int plug_radio_link(const char*, char*, size_t, char*, size_t) { return 0; }
int plug_video_link(const char*, const char*, size_t, const char*, int, char*, size_t, char*, size_t) { return 0; }

namespace kvpg {

// A host screen with the renderer opened on it (helvetica at 13, diskfont open).
struct Canvas {
  KvdScreen* s = nullptr;
  FontMetrics fm{};
  Canvas(int kind, int w, int h, int depth) {
    s = kvd_open(kind, w, h, depth, 0);
    if (!s) return;
    pg_diskfont = OpenLibrary("diskfont.library", 0);
    if (!pg_open(reinterpret_cast<Screen*>(s), kvd_rastport(s), "helvetica.font", 13, &fm)) {
      kvd_close(s);
      s = nullptr;
    }
    fm.view_w = w;
  }
  ~Canvas() {
    pg_close();
    pg_gray = 0;
    if (pg_diskfont) CloseLibrary(pg_diskfont);
    pg_diskfont = nullptr;
    if (s) kvd_close(s);
  }
  RastPort* rp() { return kvd_rastport(s); }
  Screen* scr() { return reinterpret_cast<Screen*>(s); }
  void clear(uint32_t c) {
    SetAPen(rp(), ULONG(pg_pen(c)));
    RectFill(rp(), 0, 0, kvd_width(s) - 1, kvd_height(s) - 1);
  }
  uint32_t at(int x, int y) {
    uint8_t p[3] = {};
    kvd_read_rgb(kvd_bitmap(s), x, y, 1, 1, p);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

#ifdef KV_PROGDIR
// The six TrueType faces of the program's folder copied into the test's PROGDIR:Fonts (tests only).
inline void install_fonts() {
  const std::string dir = kvt::root() + "/Progdir/Fonts";
  kvt::run({"/bin/mkdir", "-p", dir});
  for (const char* f : {"KVSans-Regular", "KVSans-Bold", "KVSerif-Regular", "KVSerif-Bold", "KVMono-Regular",
                        "KVMono-Bold"}) {
    std::string d;
    if (kvt::read_file(std::string(KV_PROGDIR) + "/Fonts/" + f + ".ttf", d)) kvt::write_file(dir + "/" + f + ".ttf", d);
  }
}
#endif

inline Zone* zone(const char* name, uint64_t limit = 256ull << 20) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  return zone_create(name, limit);
}

// A page parsed with the user-agent sheet into the zone; with bg the parser also makes background images.
inline Document* parse(Zone* z, const std::string& src, const FontMetrics& fm, HtmlBgColorFn bg = nullptr) {
  static CssSheet* ua = [] {
    Zone* uz = zone("ua", 16u << 20);
    CssSheet* sh = css_new(uz, 800, 8u << 20);
    const std::string t = kvcss::ua_sheet();
    css_parse_all(sh, t.data(), t.size());
    return sh;
  }();
  HtmlParseOpts o{};
  o.ua_sheet = ua;
  o.viewport_w = fm.view_w;
  o.style_budget = 4u << 20;
  o.max_sheets = 96;
  o.page_url = "http://example.org/page.html";
  o.bg_color_cb = bg;
  return html_parse(z, src.data(), src.size(), &o);
}

}  // namespace kvpg
