// The image step on a small machine (KVHOST_MEM): the page zone's limit comes from the governor, its purgers give
// back decoded images least recently painted first and downloaded data only after them, and stepping still ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "img_browser.h"
#include "render/amiga_page.h"

namespace {

// Before the first exec call: the machine's size is read once.
const int g_setup = [] {
  setenv("KVHOST_MEM", "24M", 1);
  kvt::root();
  return 0;
}();

constexpr int kImages = 14;

struct Small : ::testing::Test {
  std::unique_ptr<kvpg::Canvas> c;
  std::unique_ptr<kvimg::Page> page;
  void SetUp() override {
    kvimg::dir = kvt::tmpdir("purge");
    ASSERT_EQ(kvt::run({"/usr/bin/convert", "-size", "48x32", "gradient:red-blue", "-depth", "8", kvimg::dir + "/x.png"}),
              0);
    std::string png, html = "<body style='margin:0'>";
    ASSERT_TRUE(kvt::read_file(kvimg::dir + "/x.png", png));
    for (int i = 0; i < kImages; i++) {
      kvt::write_file(kvimg::dir + "/i" + std::to_string(i) + ".png", png);
      html += "<img src='i" + std::to_string(i) + ".png' width=480 height=320><br>";
    }
    c = std::make_unique<kvpg::Canvas>(KVD_RTG, 640, 480, 24);
    ASSERT_NE(c->s, nullptr);
    page = std::make_unique<kvimg::Page>(html + "</body>", c->fm, 0);
    Tab* t = page->t();
    // as the browser core sets up every page zone
    zone_add_purger(t->page_zone, img_purge_decoded_fn, &t->doc, 10);
    zone_add_purger(t->page_zone, img_purge_data_fn, &t->doc, 30);
    page->br->prefetch = 2;
  }
  void TearDown() override {
    page.reset();
    c.reset();
  }
  Zone* z() { return page->tab->page_zone; }
  std::vector<PageImage*> images() {
    std::vector<PageImage*> v;
    const Layout& lay = page->tab->layout;
    for (int32_t i = 0; i < lay.nfrags; i++)
      if (lay.frags[i].flags & FR_IMAGE) v.push_back(lay.frags[i].img);
    return v;
  }
  // Steps like the main loop, repainting each image it decoded (which stamps its last use).
  int run(int32_t top, int32_t bottom) {
    int n = 0, relayout = 0;
    while (n < 200 && pg_img_step(page->br.get(), page->t(), top, bottom, &relayout)) {
      n++;
      if (relayout) page->relayout();
      const Layout& lay = page->tab->layout;
      for (int32_t i = 0; pg_decoded && i < lay.nfrags; i++)
        if (lay.frags[i].img == pg_decoded && (lay.frags[i].flags & FR_IMAGE)) pg_draw_frag(page->t(), i, 0, 0);
    }
    return n;
  }
};

TEST_F(Small, DecodedImagesGoFirstThenDataAndSteppingEnds) {
  const uint64_t limit = z()->limit;
  // a page zone of 40 % of what the small machine has free above the reserve
  ASSERT_LT(limit, 10u << 20);
  ASSERT_GT(limit, 4u << 20);
  const int steps = run(0, 479);
  EXPECT_LT(steps, 200);
  const std::vector<PageImage*> im = images();
  ASSERT_EQ(int(im.size()), kImages);
  uint64_t charged = 0;
  int decoded = 0, purged = 0;
  for (PageImage* i : im) {
    charged += i->charged;
    decoded += i->state == 2;
    if (i->purged) {
      purged++;
      if (i->state != 2) {
        EXPECT_EQ(i->state, 1);
        EXPECT_EQ(i->plat, nullptr);
        EXPECT_EQ(i->charged, 0u);
        EXPECT_NE(i->data, nullptr);  // decoded images were enough: no data was dropped
      }
    }
  }
  EXPECT_EQ(z()->charged, charged);
  EXPECT_LE(zone_used(z()), limit);
  EXPECT_GT(purged, 0);
  EXPECT_GT(decoded, 2);
  EXPECT_LT(decoded, kImages);
  // the band's two images are shown whatever was given back for the rest
  EXPECT_EQ(im[0]->state, 2);
  EXPECT_EQ(im[1]->state, 2);
  // the oldest painted of the decoded images goes first
  PageImage* oldest = nullptr;
  for (PageImage* i : im)
    if (i->plat && (!oldest || i->last_use < oldest->last_use)) oldest = i;
  ASSERT_NE(oldest, nullptr);
  Document* doc = page->tab->doc;
  const uint64_t oldest_charge = oldest->charged;
  EXPECT_EQ(img_purge_decoded(z(), 1, &doc), oldest_charge);
  EXPECT_EQ(oldest->plat, nullptr);
  EXPECT_TRUE(oldest->purged);

  // A block larger than every decoded image: all of them go, then downloaded data, and the page is fetched again.
  void* big = zone_alloc(z(), limit - zone_used(z()) + charged - oldest_charge);
  ASSERT_NE(big, nullptr) << zone_used(z()) << " " << z()->charged << " " << limit << " " << plat_avail_mem();
  int refetch = 0;
  for (PageImage* i : im) {
    EXPECT_EQ(i->plat, nullptr);
    if (!i->data) {
      EXPECT_EQ(i->state, 0);
      EXPECT_EQ(i->purge_count, 1);
      refetch++;
    }
  }
  EXPECT_GT(refetch, 0);
  zone_free(big);
  kvimg::fetched.clear();
  run(0, 479);
  EXPECT_GT(kvimg::fetched.size(), 0u);
  EXPECT_EQ(im[0]->state, 2);
  EXPECT_EQ(im[1]->state, 2);
}

}  // namespace
