// Golden grabs: a canvas compared with tests/fixtures/render/NAME.png, read back through netpbm's pngtopnm
// (libpng). With KV_RENDER_GOLDEN=1 (tools/render_goldens.sh) the goldens are written instead.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "page_host.h"
#include "support/kvtest.h"

namespace kvgold {

// The RGB of a PNG file through libpng, or empty.
inline std::string png_rgb(const std::string& path, int* w, int* h) {
  std::string ppm;
  if (kvt::run({"/usr/bin/pngtopnm", path}, &ppm) != 0) return "";
  int maxv = 0, n = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", w, h, &maxv, &n) != 3 || maxv != 255) return "";
  return ppm.substr(size_t(n) + 1);
}

inline void check(kvpg::Canvas& c, const std::string& name) {
  const std::string path = kvt::src("tests/fixtures/render/" + name + ".png");
  const int w = kvd_width(c.s), h = kvd_height(c.s);
  const char* write = getenv("KV_RENDER_GOLDEN");
  if (write && write[0] == '1') {
    ASSERT_EQ(kvd_save_png(kvd_bitmap(c.s), path.c_str()), 0);
    return;
  }
  int gw = 0, gh = 0;
  const std::string want = png_rgb(path, &gw, &gh);
  ASSERT_FALSE(want.empty()) << "no golden " << path;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  Zone* z = kvpg::zone("grab");
  uint8_t* got = pg_grab_rgb(c.rp(), c.scr(), 0, 0, w, h, z);
  ASSERT_NE(got, nullptr);
  int diff = 0, first = -1;
  for (int i = 0; i < w * h; i++)
    if (memcmp(got + i * 3, want.data() + i * 3, 3)) {
      if (first < 0) first = i;
      diff++;
    }
  zone_free(got);
  zone_destroy(z);
  EXPECT_EQ(diff, 0) << name << ": first at " << (first % w) << "," << (first / w);
}

}  // namespace kvgold
