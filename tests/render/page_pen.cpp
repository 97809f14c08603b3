// Pens, palettes and RGB to bitmaps: the dark-page transform, the pen cache's eviction on RTG and palettes,
// grey mode, the colour cube and its dithering, header palettes, size limits, video frames and thumbnails.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <set>
#include <vector>

#include "base/zone.h"
#include "page_doubles.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

uint32_t pen_rgb(KvdScreen* s, int32_t pen) {
  ULONG c[3];
  GetRGB32(kvd_colormap(s), ULONG(pen), 1, c);
  return (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
}

struct Pens : ::testing::Test {
  KvdScreen* s = nullptr;
  Zone* z = nullptr;
  void open(int kind, int depth, ULONG flags = 0) {
    s = kvd_open(kind, 64, 64, depth, flags);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(pg_open(reinterpret_cast<Screen*>(s), kvd_rastport(s), "topaz.font", 8, nullptr), 1);
    z = zone_create("pens", 64u << 20);
  }
  void TearDown() override {
    pg_close();
    pg_gray = 0;
    dk_skip = 0;
    kvpg::dark = 0;
    if (z) zone_destroy(z);
    if (s) kvd_close(s);
  }
  // The pens of a converted picture (palette screens).
  std::vector<uint8_t> pens_of(BitMap* bm, int w, int h) {
    RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = bm;
    std::vector<uint8_t> v;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) v.push_back(uint8_t(ReadPixel(&rp, x, y)));
    return v;
  }
};

TEST(DarkRgb, LightBecomesDarkAndBack) {
  EXPECT_EQ(dark_rgb(0xffffff), 0x1e1e1eu);
  EXPECT_EQ(dark_rgb(0x000000), 0xe1e1e1u);
  EXPECT_EQ(glum(0xffffff), 255u);
}

TEST_F(Pens, DarkFeatureTransformsOnlyLightPages) {
  open(KVD_RTG, 32);
  kvpg::dark = 1;
  Tab tab;
  Document doc{};
  doc.page_bg = 0xffffff;
  tab.doc = &doc;
  EXPECT_EQ(pen_rgb(s, pg_bg_pen(&tab)), 0x1e1e1eu);
  EXPECT_EQ(dk_skip, 0);
  EXPECT_EQ(pen_rgb(s, pg_pen(0x000000)), 0xe1e1e1u);
  doc.page_bg = 0x202020;  // a dark page of its own stays as it is
  EXPECT_EQ(pen_rgb(s, pg_bg_pen(&tab)), 0x202020u);
  EXPECT_EQ(dk_skip, 1);
  EXPECT_EQ(pen_rgb(s, pg_pen(0x123456)), 0x123456u);
  EXPECT_EQ(pen_rgb(s, pg_bg_pen(nullptr)), 0x1e1e1eu);  // no tab: white, transformed
}

TEST_F(Pens, RtgEvictsTheLeastRecentlyUsedPen) {
  open(KVD_RTG, 32);
  int32_t first = pg_pen(0x010000);
  for (uint32_t i = 1; i < 64; i++) pg_pen(0x010000 + i);
  pg_pen(0x010000 + 5);                       // not the oldest any more
  const int32_t p65 = pg_pen(0x020000);       // evicts 0x010000
  EXPECT_EQ(pen_rgb(s, p65), 0x020000u);
  EXPECT_EQ(p65, first);                      // the released pen was handed out again
  EXPECT_EQ(pen_rgb(s, pg_pen(0x010000 + 5)), 0x010005u);
}

TEST_F(Pens, PaletteKeepsThePensOfThePageBeingPainted) {
  open(KVD_PALETTE, 8);
  pc_frame = pc_tick;  // a new Document starts being painted
  for (uint32_t i = 0; i < 64; i++) pg_pen(0x100000 + i * 0x000400);
  // A 65th colour cannot evict a pen of this page: it is drawn with the nearest cached colour.
  const int32_t p = pg_pen(0x100001);
  EXPECT_EQ(pen_rgb(s, p), 0x100000u);
  // Once another Document is painted, the old page's least recently used pen goes.
  pc_frame = pc_tick;
  const int32_t q = pg_pen(0x7f7f01);
  EXPECT_EQ(pen_rgb(s, q), 0x7f7f01u);
}

TEST_F(Pens, GreyModeNeedsTwoGreyPens) {
  open(KVD_PALETTE, 3, KVD_NORESERVED);
  ColorMap* cm = kvd_colormap(s);
  const uint32_t cols[8] = {0x808080, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0x102030};
  for (int i = 0; i < 8; i++)
    SetRGB32CM(cm, ULONG(i), (cols[i] >> 16) * 0x01010101u, ((cols[i] >> 8) & 255) * 0x01010101u,
               (cols[i] & 255) * 0x01010101u);
  pg_gray_init();
  EXPECT_EQ(pg_gray, 0);
  SetRGB32CM(cm, 7, 0, 0, 0);
  pg_gray_init();
  EXPECT_EQ(pg_gray, 1);
  EXPECT_EQ(pg_gray_levels, 2);
  EXPECT_EQ(pg_pen(0xffffff), 0);  // nearest grey to 255 is 0x80
  EXPECT_EQ(pg_pen(0x101010), 7);
}

TEST_F(Pens, GreyScreenDithersLuminance) {
  open(KVD_GREY, 4);
  pg_gray_init();
  ASSERT_EQ(pg_gray, 1);
  EXPECT_EQ(pg_gray_levels, 16);
  // A flat mid grey dithers between neighbouring levels; black and white stay exact.
  std::vector<uint8_t> rgb(8 * 8 * 3, 0x7f);  // halfway between two of the 16 levels
  for (int i = 0; i < 3; i++) rgb[i] = 0, rgb[3 + i] = 255;
  BitMap* bm = rgb_to_bitmap(rgb.data(), 8, 8, z);
  ASSERT_NE(bm, nullptr);
  std::vector<uint8_t> p = pens_of(bm, 8, 8);
  EXPECT_EQ(pen_rgb(s, p[0]), 0x000000u);
  EXPECT_EQ(pen_rgb(s, p[1]), 0xffffffu);
  std::set<uint8_t> mid(p.begin() + 2, p.end());
  EXPECT_GE(mid.size(), 2u);
  for (uint8_t q : mid) EXPECT_NEAR(int(pen_rgb(s, q) & 255), 0x7f, 17);
  FreeBitMap(bm);
}

TEST_F(Pens, CubeLeavesBlackAndWhiteUndithered) {
  open(KVD_PALETTE, 8);
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 16; i++) {
    const uint8_t v = i < 8 ? 0 : 255;
    rgb.insert(rgb.end(), {v, v, v});
  }
  BitMap* bm = rgb_to_bitmap(rgb.data(), 4, 4, z);
  ASSERT_NE(bm, nullptr);
  std::vector<uint8_t> p = pens_of(bm, 4, 4);
  for (int i = 0; i < 16; i++) EXPECT_EQ(pen_rgb(s, p[i]), i < 8 ? 0x000000u : 0xffffffu) << i;
  FreeBitMap(bm);
  // A colour between cube levels dithers over two of them.
  std::vector<uint8_t> mid(16 * 3);
  for (int i = 0; i < 16; i++) mid[i * 3] = 0x60, mid[i * 3 + 1] = 0x20, mid[i * 3 + 2] = 0xa0;
  bm = rgb_to_bitmap(mid.data(), 4, 4, z);
  ASSERT_NE(bm, nullptr);
  p = pens_of(bm, 4, 4);
  std::set<uint32_t> cols;
  for (uint8_t q : p) cols.insert(pen_rgb(s, q));
  EXPECT_GE(cols.size(), 2u);
  FreeBitMap(bm);
}

TEST_F(Pens, KeyColourTakesItsOwnPen) {
  open(KVD_PALETTE, 8);
  std::vector<uint8_t> rgb(4 * 4 * 3);
  for (int i = 0; i < 16; i++) rgb[i * 3] = 0x12, rgb[i * 3 + 1] = 0x34, rgb[i * 3 + 2] = 0x56;
  g_key = 0x123456;
  BitMap* bm = rgb_to_bitmap(rgb.data(), 4, 4, z);
  g_key = 0xff000000ull;
  ASSERT_NE(bm, nullptr);
  for (uint8_t q : pens_of(bm, 4, 4)) EXPECT_EQ(pen_rgb(s, q), 0x123456u);
  FreeBitMap(bm);
}

TEST_F(Pens, SizeLimits) {
  open(KVD_RTG, 32);
  std::vector<uint8_t> rgb(4097 * 3 * 2, 0x80);
  EXPECT_EQ(rgb_to_bitmap(rgb.data(), 4097, 1, z), nullptr);
  EXPECT_EQ(rgb_to_bitmap(rgb.data(), 0, 1, z), nullptr);
  EXPECT_EQ(rgb_to_bitmap_pal(rgb.data(), 4097, 1, z, 0), nullptr);
  BitMap* ok = rgb_to_bitmap(rgb.data(), 4096, 1, z);
  EXPECT_NE(ok, nullptr);
  FreeBitMap(ok);
  PageImage im{};
  EXPECT_EQ(pg_video_frame(&im, rgb.data(), 2049, 1), 0);
  EXPECT_EQ(im.plat, nullptr);
  ASSERT_EQ(pg_video_frame(&im, rgb.data(), 2048, 1), 1);
  EXPECT_EQ(im.state, 2);
  EXPECT_EQ(im.iw, 2048);
  PlatImage* first = static_cast<PlatImage*>(im.plat);
  ASSERT_EQ(pg_video_frame(&im, rgb.data(), 2048, 1), 1);
  EXPECT_EQ(im.plat, first);  // the same size reuses the bitmap
  pg_img_free(&im);
  EXPECT_EQ(im.plat, nullptr);
}

TEST_F(Pens, RtgPicturesArePixelExact) {
  open(KVD_RTG, 32);
  std::vector<uint8_t> rgb(5 * 3 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 17);
  BitMap* bm = rgb_to_bitmap(rgb.data(), 5, 3, z);
  ASSERT_NE(bm, nullptr);
  std::vector<uint8_t> back(rgb.size());
  kvd_read_rgb(bm, 0, 0, 5, 3, back.data());
  EXPECT_EQ(back, rgb);
  // A thumbnail averages blocks of the source.
  BitMap* small = AllocBitMap(1, 1, 32, 0, bm);
  ASSERT_EQ(pg_scale_rtg(nullptr, bm, 0, 0, 5, 3, small, 1, 1), 1);
  uint8_t px[3];
  kvd_read_rgb(small, 0, 0, 1, 1, px);
  for (int c = 0; c < 3; c++) {
    int sum = 0;
    for (int i = 0; i < 15; i++) sum += rgb[i * 3 + c];
    EXPECT_EQ(px[c], sum / 15);
  }
  EXPECT_EQ(pg_scale_rtg(nullptr, bm, 0, 0, 5, 3, small, 6, 1), 0);
  FreeBitMap(small);
  FreeBitMap(bm);
}

class HeaderPens : public Pens, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(HeaderPens, AtMostHalfThePaletteAndTwelve) {
  open(KVD_PALETTE, GetParam().first);
  // Twenty well separated colours in stripes.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 30; x++) {
      const int k = y;
      rgb.insert(rgb.end(), {uint8_t((k * 53) & 255), uint8_t((k * 97) & 255), uint8_t((k * 151) & 255)});
    }
  BitMap* bm = pg_rgb_bitmap(rgb.data(), 30, 20, z);
  ASSERT_NE(bm, nullptr);
  std::set<uint8_t> used;
  for (uint8_t q : pens_of(bm, 30, 20)) used.insert(q);
  EXPECT_LE(int(used.size()), GetParam().second);
  EXPECT_GE(int(used.size()), 2);
  FreeBitMap(bm);
  // The second picture reuses those pens.
  BitMap* bm2 = pg_rgb_bitmap2(rgb.data(), 30, 20, z);
  ASSERT_NE(bm2, nullptr);
  for (uint8_t q : pens_of(bm2, 30, 20)) EXPECT_TRUE(used.count(q)) << int(q);
  FreeBitMap(bm2);
  pg_hdr_pens_free();
}

INSTANTIATE_TEST_SUITE_P(Depths, HeaderPens, ::testing::Values(std::pair{3, 4}, std::pair{5, 12}));

}  // namespace
