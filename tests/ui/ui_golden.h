// Pixel-exact goldens of windows the shell draws: a window saved as PNG and compared, through netpbm's pngtopnm
// (libpng), with tests/fixtures/ui/NAME.png. With KV_UI_GOLDEN=1 the goldens are written instead, to be looked at.
#pragma once
#include <gtest/gtest.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The window, borders included, against its golden; the grab is kept in the build tree as NAME.png.
inline void ui_check(const struct Window* w, const std::string& name) {
  const std::string path = kvt::src("tests/fixtures/ui/" + name + ".png");
  const std::string got_path = kvt::bin(name + ".png");
  ASSERT_EQ(kvi_save_png(w, got_path.c_str()), 0);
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

}  // namespace kvgold
