// Golden grabs of a window rectangle (a panel, a menu): compared pixel for pixel with tests/fixtures/ui/NAME.png,
// read back through netpbm's pngtopnm (libpng). With KV_UI_GOLDEN=1 (tools/ui_goldens.sh) the goldens are written.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell_fixture.h"

namespace kvui {

inline std::string png_rgb(const std::string& path, int* w, int* h) {
  std::string ppm;
  if (kvt::run({"/usr/bin/pngtopnm", path}, &ppm) != 0) return "";
  int maxv = 0, n = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", w, h, &maxv, &n) != 3 || maxv != 255) return "";
  return ppm.substr(size_t(n) + 1);
}

inline void golden(const Shell& s, const std::string& name, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const std::string path = kvt::src("tests/fixtures/ui/" + name + ".png");
  const int w = int(x1 - x0 + 1), h = int(y1 - y0 + 1);
  const char* write = getenv("KV_UI_GOLDEN");
  if (write && write[0] == '1') {
    ASSERT_EQ(kvd_save_png_rect(s.scr->RastPort.BitMap, win->LeftEdge + x0, win->TopEdge + y0, w, h, path.c_str()),
              0);
    return;
  }
  int gw = 0, gh = 0;
  const std::string want = png_rgb(path, &gw, &gh);
  ASSERT_FALSE(want.empty()) << "no golden " << path;
  ASSERT_EQ(gw, w) << name;
  ASSERT_EQ(gh, h) << name;
  const std::vector<uint8_t> got = s.pixels(x0, y0, x1, y1);
  int diff = 0, first = -1;
  for (int i = 0; i < w * h; i++)
    if (memcmp(got.data() + i * 3, want.data() + i * 3, 3)) {
      if (first < 0) first = i;
      diff++;
    }
  if (diff) s.save("ui_golden_" + name + ".png");
  EXPECT_EQ(diff, 0) << name << ": first at " << (first % w) << "," << (first / w);
}

}  // namespace kvui
