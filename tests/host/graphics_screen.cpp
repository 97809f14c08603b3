// The Workbench screen follows KVHOST_SCREEN and the grey switch; beam waits pass on the virtual clock.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdlib>

#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

const int g_env = [] {
  kvt::root();
  setenv("KVHOST_SCREEN", "640x480x8", 1);
  setenv("KVHOST_SCREEN_GREY", "1", 1);
  setenv("KVHOST_SCREENFONT", "helvetica.font/13", 1);
  return 0;
}();

TEST(GraphicsScreen, TheWorkbenchFollowsTheEnvironment) {
  struct KvdScreen* wb = kvd_workbench();
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(kvd_kind(wb), KVD_GREY);
  EXPECT_EQ(kvd_width(wb), 640);
  EXPECT_EQ(kvd_height(wb), 480);
  EXPECT_EQ(GetBitMapAttr(kvd_bitmap(wb), BMA_DEPTH), 8u);
  EXPECT_EQ(kvd_colormap(wb)->Count, 256);
  ULONG c[3];
  for (ULONG p = 0; p < 256; p += 17) {
    GetRGB32(kvd_colormap(wb), p, 1, c);
    EXPECT_EQ(c[0] >> 24, p);
    EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]);
  }
  // A colour asked for gets the nearest grey (by distance: pure red is nearest to level 85).
  EXPECT_EQ(ObtainBestPenA(kvd_colormap(wb), 0xffffffff, 0, 0, nullptr), 85);
  EXPECT_STREQ(kvd_font(wb)->ta_Name, "helvetica.font");
  EXPECT_EQ(kvd_font(wb)->ta_YSize, 13);
  EXPECT_EQ(kvd_of(wb), wb);
  int dummy;
  kvd_set_owner(wb, &dummy);
  EXPECT_EQ(kvd_of(&dummy), wb);
  EXPECT_EQ(kvd_of_bitmap(kvd_bitmap(wb)), wb);
  // Its mode is in the display database, a palette mode.
  const ULONG id = GetVPModeID(kvd_viewport(wb));
  EXPECT_FALSE(IsCyberModeID(id));
  struct DimensionInfo di;
  ASSERT_GT(GetDisplayInfoData(nullptr, &di, sizeof di, DTAG_DIMS, id), 0u);
  EXPECT_EQ(di.Nominal.MaxX, 639);
  EXPECT_EQ(di.MaxDepth, 8);
}

TEST(GraphicsScreen, BeamWaitsPassOnTheVirtualClock) {
  kvh_clock_set_virtual(1);
  const int64_t t0 = kvh_clock_us();
  for (int i = 0; i < 100; i++) WaitTOF();
  WaitBOVP(kvd_viewport(kvd_workbench()));
  const int64_t t = kvh_clock_us() - t0;
  EXPECT_GE(t, 100 * 20000 - 20000);
  EXPECT_LE(t, 102 * 20000);
}

}  // namespace
