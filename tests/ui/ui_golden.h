// Pixel-exact goldens of windows the shell draws: a window saved as PNG and compared, through netpbm's pngtopnm
// (libpng), with tests/fixtures/ui/NAME.png. With KV_UI_GOLDEN=1 the goldens are written instead, to be looked at.
#pragma once
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/zone.h"
#include "image/pngw.h"
#include "support/kvtest.h"

namespace kvgold {

// The RGB of a PNG file through libpng, or empty.
inline std::string ui_png_rgb(const std::string& path, int* w, int* h) {
  std::string ppm;
  if (kvt::run({"/usr/bin/pngtopnm", path}, &ppm) != 0) return "";
  int maxv = 0, n = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", w, h, &maxv, &n) != 3 || maxv != 255) return "";
  return ppm.substr(size_t(n) + 1);
}

inline bool ui_golden_writing() {
  const char* e = getenv("KV_UI_GOLDEN");
  return e && e[0] == '1';
}

// A rectangle of a window (window coordinates, inclusive) saved as an RGB PNG; 0 on success.
inline int ui_save_rect(const struct Window* w, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        const std::string& path) {
  const int cw = int(x1 - x0 + 1), ch = int(y1 - y0 + 1);
  std::string rgb(size_t(cw) * size_t(ch) * 3, '\0');
  if (kvd_read_rgb(w->WScreen->RastPort.BitMap, w->LeftEdge + x0, w->TopEdge + y0, cw, ch,
                   reinterpret_cast<UBYTE*>(rgb.data())) != 0)
    return -1;
  Zone* z = zone_create("golden", 0);
  uint64_t n = 0;
  const uint8_t* png = z ? png_encode_rgb(z, reinterpret_cast<const uint8_t*>(rgb.data()), cw, ch, &n) : nullptr;
  const bool ok = png && kvt::write_file(path, std::string(reinterpret_cast<const char*>(png), size_t(n)));
  if (z) zone_destroy(z);
  return ok ? 0 : -1;
}

// A grab already saved in the build tree as NAME.png against its golden (for windows grabbed by another task,
// compared once the test's own task has them).
inline void ui_check_saved(const std::string& name) {
  const std::string path = kvt::src("tests/fixtures/ui/" + name + ".png");
  const std::string got_path = kvt::bin(name + ".png");
  if (ui_golden_writing()) {
    std::string out;
    ASSERT_EQ(kvt::run({"/bin/cp", got_path, path}, &out), 0);
    return;
  }
  int gw = 0, gh = 0, ww = 0, wh = 0;
  const std::string want = ui_png_rgb(path, &gw, &gh);
  ASSERT_FALSE(want.empty()) << "no golden " << path;
  const std::string got = ui_png_rgb(got_path, &ww, &wh);
  ASSERT_EQ(ww, gw) << name;
  ASSERT_EQ(wh, gh) << name;
  int diff = 0, first = -1;
  for (int i = 0; i < gw * gh; i++)
    if (memcmp(got.data() + i * 3, want.data() + i * 3, 3)) {
      if (first < 0) first = i;
      diff++;
    }
  EXPECT_EQ(diff, 0) << name << ": first at " << (first % gw) << "," << (first / gw) << ", grab " << got_path;
}

// The window, borders included (or the rectangle given), against its golden; the grab is kept in the build tree
// as NAME.png.
inline void ui_check(const struct Window* w, const std::string& name, int32_t x0 = -1, int32_t y0 = 0,
                     int32_t x1 = 0, int32_t y1 = 0) {
  const std::string got_path = kvt::bin(name + ".png");
  if (x0 < 0) ASSERT_EQ(kvi_save_png(w, got_path.c_str()), 0);
  else ASSERT_EQ(ui_save_rect(w, x0, y0, x1, y1, got_path), 0);
  ui_check_saved(name);
}

}  // namespace kvgold
