// The PNG writer: pngcheck accepts its files, libpng (through ImageMagick) and the own decoder read them back
// exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/png.h"
#include "image/pngw.h"
#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a repeatable w x h RGB test picture, since the seed is fixed. Kind 0 is noise from the
// generator's top byte, kind 1 a gradient broken by noisy patches, and any other kind flat colour
// (70, 71, 72).
Bytes picture(int w, int h, int kind) {
  Bytes p((size_t)w * h * 3);
  uint32_t s = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++) {
        s = s * 1103515245 + 12345;
        uint8_t v = kind == 0 ? (uint8_t)(s >> 24) : kind == 1 ? (uint8_t)(x * 2 + y + c * 40) : (uint8_t)(70 + c);
        // The top four bits give dark noise of 0 to 15, so kind 1 mixes smooth runs with irregular
        // ones.
        if (kind == 1 && (x / 9 + y / 7) % 3 == 0) v = (uint8_t)(s >> 28);
        p[((size_t)y * w + x) * 3 + c] = v;
      }
  return p;
}

TEST(PngWriter, PassesPngcheckAndRoundTrips) {
  kvt::root();
  std::string d = kvt::tmpdir("pngw");
  Zone* z = zone_create("pngw test", 256u << 20);
  struct Case {
    int w, h, kind;
  } cases[] = {{1, 1, 0}, {97, 61, 0}, {300, 211, 1}, {200, 100, 2}, {1, 500, 1}, {700, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " kind " + std::to_string(c.kind));
    Bytes pic = picture(c.w, c.h, c.kind);
    uint64_t len = 0;
    uint8_t* f = png_encode_rgb(z, pic.data(), c.w, c.h, &len);
    ASSERT_TRUE(f);
    std::string path = d + "/out.png", out;
    ASSERT_TRUE(kvt::write_file(path, std::string((const char*)f, len)));
    EXPECT_EQ(kvt::run({"pngcheck", "-v", path}, &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(kvt::run({"/usr/bin/convert", path, "-depth", "8", "rgb:-"}, &out), 0);
    ASSERT_EQ(out.size(), pic.size());
    EXPECT_EQ(memcmp(out.data(), pic.data(), pic.size()), 0);
    int w = 0, h = 0;
    // Zero for the wanted width and height asks for the picture at its own size, as the checks on
    // w and h confirm.
    uint8_t* back = png_decode(z, f, len, 0, 0, 0, &w, &h);
    ASSERT_TRUE(back);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(memcmp(back, pic.data(), pic.size()), 0);
    // For 200 x 100 the raw samples take 60000 bytes, so the file must stay under 3000.
    if (c.kind == 2) EXPECT_LT(len, pic.size() / 20);  // flat colour: almost all length/distance pairs
    zone_free(back);
    zone_free(f);
  }
  // With both results freed in each round, anything left would be working memory the encoder or
  // decoder kept.
  EXPECT_EQ(zone_used(z), 0u);
  // The 7 is a marker: a refused size must leave the caller's length untouched.
  uint64_t len = 7;
  Bytes pic = picture(4, 4, 0);
  EXPECT_FALSE(png_encode_rgb(z, pic.data(), 0, 4, &len));
  EXPECT_FALSE(png_encode_rgb(z, pic.data(), 4, -1, &len));
  EXPECT_EQ(len, 7u);
  zone_destroy(z);
  // The picture holds 180000 bytes against a 32 KB zone, so encoding must return null and give
  // back whatever it had taken.
  Zone* small = zone_create("pngw small", 32 * 1024);
  Bytes big = picture(300, 200, 1);
  EXPECT_FALSE(png_encode_rgb(small, big.data(), 300, 200, &len));
  EXPECT_EQ(zone_used(small), 0u);
  zone_destroy(small);
}

}  // namespace
