// Decoded images on screen: the renderer installs the release hook, and animations step at their frame delays.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstring>

#include "base/zone.h"
#include "engine/html.h"
#include "image/img.h"
#include "page_doubles.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

// Checks frame stepping and release on animation records built by hand, so no decoder takes part.
// Set-up opens an RTG screen, the renderer on it and a 1 MB zone; make() then fills the fixture's
// one PageImage with n bitmaps, delays and a charge. The tests pass their own times to
// pg_img_anim_step, so nothing waits on a real clock. TearDown releases the image first, because
// its record points at the zone that is destroyed after it.
struct Anim : ::testing::Test {
  KvdScreen* s = nullptr;
  Zone* z = nullptr;
  PageImage im{};
  void SetUp() override {
    kvt::root();
    s = kvd_open(KVD_RTG, 64, 64, 24, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(pg_open(reinterpret_cast<Screen*>(s), kvd_rastport(s), "topaz.font", 8, nullptr), 1);
    z = zone_create("anim", 1 << 20);
  }
  void TearDown() override {
    img_release(&im);
    pg_close();
    zone_destroy(z);
    kvd_close(s);
  }
  // A decoded animation of n frames with the given delays, charged like the decode step does.
  PlatImage* make(int n, const uint16_t* delays, bool alpha) {
    PlatImage* pi = static_cast<PlatImage*>(AllocVec(sizeof(PlatImage), MEMF_CLEAR));
    // The three arrays have 64 slots whatever n is, so n must not go above 64.
    pi->frames = static_cast<BitMap**>(AllocVec(64 * sizeof(BitMap*), MEMF_CLEAR));
    pi->delays = static_cast<uint16_t*>(AllocVec(64 * sizeof(uint16_t), MEMF_CLEAR));
    if (alpha) pi->frame_alpha = static_cast<uint8_t**>(AllocVec(64 * sizeof(uint8_t*), MEMF_CLEAR));
    for (int i = 0; i < n; i++) {
      pi->frames[i] = AllocBitMap(4, 4, 24, BMF_CLEAR, nullptr);
      pi->delays[i] = delays[i];
      if (alpha) pi->frame_alpha[i] = static_cast<uint8_t*>(AllocVec(64, MEMF_CLEAR));
    }
    pi->n_frames = n;
    pi->w = pi->h = 4;
    pi->bm = pi->frames[0];
    if (alpha) pi->alpha = pi->frame_alpha[0];
    // The first frame counts as shown at 1000 ms: with a delay of 100 it is due at 1100, and a
    // step at 1099 must do nothing.
    pi->next_ms = 1000 + delays[0];
    im.plat = pi;
    im.state = 2;
    im.zone = z;
    EXPECT_TRUE(zone_charge(z, 5000));
    // Must equal the amount charged to the zone above, since the release test expects exactly 5000
    // to come back.
    im.charged = 5000;
    return pi;
  }
};

TEST_F(Anim, FramesAdvanceAtTheirDelaysAndWrap) {
  const uint16_t d[3] = {100, 250, 40};
  PlatImage* pi = make(3, d, true);
  EXPECT_TRUE(pg_img_animated(&im));
  EXPECT_EQ(pg_img_anim_step(&im, 1099), 0);
  EXPECT_EQ(pg_img_anim_step(&im, 1100), 1);
  EXPECT_EQ(pi->cur, 1);
  EXPECT_EQ(pi->bm, pi->frames[1]);
  EXPECT_EQ(pi->alpha, pi->frame_alpha[1]);
  EXPECT_EQ(pi->next_ms, 1350u);
  EXPECT_EQ(pg_img_anim_step(&im, 1349), 0);
  EXPECT_EQ(pg_img_anim_step(&im, 1400), 1);  // late: the next delay counts from now
  EXPECT_EQ(pi->next_ms, 1440u);
  // From the last frame, 2, the step goes back to 0.
  EXPECT_EQ(pg_img_anim_step(&im, 1440), 1);
  EXPECT_EQ(pi->cur, 0);
  EXPECT_EQ(pi->bm, pi->frames[0]);
}

TEST_F(Anim, StillsAndReleasedImagesDoNotStep) {
  const uint16_t d[1] = {100};
  make(1, d, false);
  EXPECT_FALSE(pg_img_animated(&im));
  EXPECT_EQ(pg_img_anim_step(&im, 99999), 0);
  EXPECT_FALSE(pg_img_animated(nullptr));
}

TEST_F(Anim, ReleaseFreesEveryFrameThroughTheHookAndUncharges) {
  const uint16_t d[2] = {10, 10};
  make(2, d, true);
  const uint64_t before = z->charged;
  EXPECT_EQ(img_plat_free, &pg_img_free);
  img_release(&im);  // the sanitizer's leak check sees any frame left behind
  EXPECT_EQ(im.plat, nullptr);
  EXPECT_EQ(im.state, 1);
  EXPECT_EQ(z->charged, before - 5000);
  EXPECT_FALSE(pg_img_animated(&im));
}

}  // namespace
