// Pages without text (boxes, borders, nesting, rounded corners, images) painted at 400 x 300 on RTG against headless
// Chromium's screenshots of the same HTML (tools/render_chromium.sh): ImageMagick's compare -metric AE -fuzz 2%
// must find under 0.5 % of the pixels different.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image/png.h"
#include "page_doubles.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

// The image step's part, done here: each image fragment's PNG from the page's folder, decoded at the
// fragment's size on white and made a screen bitmap.
void decode_images(kvpg::Page& p, const std::string& dir) {
  for (int32_t i = 0; i < p.tab.lay.nfrags; i++) {
    const Frag& f = p.tab.lay.frags[i];
    if (!(f.flags & FR_IMAGE) || !f.img || !f.img->url || f.img->plat) continue;
    std::string name = f.img->url, data;
    name = name.substr(name.rfind('/') + 1);
    ASSERT_TRUE(kvt::read_file(dir + name, data)) << name;
    int w = 0, h = 0;
    uint8_t* rgb = png_decode(p.z, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0xffffff, f.w, f.h,
                              &w, &h);
    ASSERT_NE(rgb, nullptr) << name;
    PlatImage* pi = static_cast<PlatImage*>(AllocVec(sizeof(PlatImage), MEMF_CLEAR));
    pi->bm = rgb_to_bitmap(rgb, w, h, p.z);
    pi->own = 1, pi->w = w, pi->h = h;
    zone_free(rgb);
    f.img->plat = pi;
    f.img->state = 2;
  }
}

void free_images(kvpg::Page& p) {
  for (PageImage* im = p.tab.doc ? p.tab.doc->images : nullptr; im; im = im->next) pg_img_free(im);
}

class Chromium : public ::testing::TestWithParam<const char*> {};

TEST_P(Chromium, UnderHalfAPercentOfPixelsDiffer) {
  const std::string dir = kvt::src("tests/fixtures/render/chromium/");
  std::string html;
  ASSERT_TRUE(kvt::read_file(dir + GetParam() + ".html", html));
  kvpg::Canvas c(KVD_RTG, 400, 300, 32);
  ASSERT_NE(c.s, nullptr);
  kvpg::Page p(html, c.fm);
  ASSERT_NE(p.tab.doc, nullptr);
  decode_images(p, dir);
  SetAPen(c.rp(), ULONG(pg_bg_pen(&p.tab)));
  RectFill(c.rp(), 0, 0, 399, 299);
  pg_draw(&p.tab, 0, 0, 0, 299);
  const std::string ours = kvt::bin(std::string("render_chromium_") + GetParam() + ".png");
  ASSERT_EQ(kvd_save_png(kvd_bitmap(c.s), ours.c_str()), 0);
  std::string out;
  // compare prints the count on its error stream and exits 1 when the pictures differ at all.
  const int rc = kvt::run({"/bin/sh", "-c",
                           "compare -metric AE -fuzz 2% \"$0\" \"$1\" null: 2>&1; true", ours,
                           dir + GetParam() + ".png"},
                          &out);
  ASSERT_EQ(rc, 0);
  free_images(p);
  const double differ = atof(out.c_str());
  EXPECT_LT(differ, 400 * 300 * 0.005) << GetParam() << ": " << out << " (ours: " << ours << ")";
}

INSTANTIATE_TEST_SUITE_P(Pages, Chromium, ::testing::Values("boxes", "rounded", "nested", "images"));

}  // namespace
