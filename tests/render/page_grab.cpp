// Screen grabs: palette pens through the colour table, odd widths, and the RTG round trip through the PNG writer
// and libpng (netpbm's pngtopnm), with the file written whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/pngw.h"
#include "page_doubles.h"
#include "page_golden.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

using kvpg::Canvas;

void pattern(Canvas& c, int w, int h) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      SetAPen(c.rp(), ULONG(pg_pen(uint32_t((x * 40) & 255) << 16 | uint32_t((y * 50) & 255) << 8 | 0x40)));
      WritePixel(c.rp(), x, y);
    }
}

TEST(Grab, PalettePensComeBackAsTheirColours) {
  Canvas c(KVD_PALETTE, 40, 8, 8);
  ASSERT_NE(c.s, nullptr);
  Zone* z = kvpg::zone("grab");
  SetAPen(c.rp(), ULONG(pg_pen(0x336699)));
  WritePixel(c.rp(), 3, 2);
  uint8_t* one = pg_grab_rgb(c.rp(), c.scr(), 3, 2, 1, 1, z);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[0], 0x33);
  EXPECT_EQ(one[1], 0x66);
  EXPECT_EQ(one[2], 0x99);
  zone_free(one);
  // Seventeen pixels wide: a temporary row of 32.
  pattern(c, 17, 4);
  uint8_t* g = pg_grab_rgb(c.rp(), c.scr(), 0, 0, 17, 4, z);
  ASSERT_NE(g, nullptr);
  std::vector<uint8_t> want(17 * 4 * 3);
  kvd_read_rgb(kvd_bitmap(c.s), 0, 0, 17, 4, want.data());
  EXPECT_EQ(0, memcmp(g, want.data(), want.size()));
  zone_free(g);
  EXPECT_EQ(pg_grab_rgb(c.rp(), c.scr(), 0, 0, 0, 4, z), nullptr);
  EXPECT_EQ(pg_grab_rgb(c.rp(), c.scr(), 0, 0, 4, -1, z), nullptr);
  zone_destroy(z);
}

TEST(Grab, RoundTripThroughThePngWriterAndLibpng) {
  Canvas c(KVD_RTG, 64, 48, 32);
  ASSERT_NE(c.s, nullptr);
  pattern(c, 64, 48);
  Zone* z = kvpg::zone("grab");
  uint8_t* g = pg_grab_rgb(c.rp(), c.scr(), 5, 7, 31, 20, z);
  ASSERT_NE(g, nullptr);
  uint64_t len = 0;
  uint8_t* png = png_encode_rgb(z, g, 31, 20, &len);
  ASSERT_NE(png, nullptr);
  const std::string path = kvt::tmpdir("grab") + "/a.png";
  ASSERT_TRUE(kvt::write_file(path, std::string(reinterpret_cast<char*>(png), len)));
  int w = 0, h = 0;
  const std::string back = kvgold::png_rgb(path, &w, &h);
  ASSERT_EQ(w, 31);
  ASSERT_EQ(h, 20);
  EXPECT_EQ(back, std::string(reinterpret_cast<char*>(g), 31 * 20 * 3));
  // The saved grab is the same picture, and no temporary file is left beside it.
  ASSERT_EQ(pg_grab_png(c.rp(), c.scr(), 5, 7, 31, 20, z, "T:grab.png"), 1);
  const std::string saved = kvt::root() + "/RAM/T/grab.png";
  EXPECT_EQ(kvgold::png_rgb(saved, &w, &h), back);
  std::string dummy;
  EXPECT_FALSE(kvt::read_file(saved + ".tmp", dummy));
  EXPECT_EQ(pg_grab_png(c.rp(), c.scr(), 0, 0, 0, 0, z, "T:none.png"), 0);
  EXPECT_FALSE(kvt::read_file(kvt::root() + "/RAM/T/none.png", dummy));
  zone_free(png);
  zone_free(g);
  zone_destroy(z);
}

}  // namespace
