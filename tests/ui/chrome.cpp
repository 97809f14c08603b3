// The chrome's bands, its pens and the primitives, drawn on a headless window and read back as pixels.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <cstdlib>
#include <cstring>

#include "browser/browser.h"
#include "engine/css.h"
#include "support/kvtest.h"
#include "ui/ui_int.h"

// The entry's start-up log writer, until the entry's file is in the library.
__attribute__((weak)) void am_slog(const char*) {}

namespace {

// Runs during static initialisation, before main, so the sandbox root and the 1024x768 screen size
// are in place before a test locks the public screen.
const int g_env = [] {
  kvt::root();
  setenv("KVHOST_SCREEN", "1024x768x32", 1);
  return 0;
}();

class Chrome : public ::testing::Test {
 protected:
  void SetUp() override {
    br.round = 1;
    scr = LockPubScreen(nullptr);
    ASSERT_NE(scr, nullptr);
    open(800, 600);
    // The tests draw with a copy: a test that edits rgb, as the pressed colour test does, leaves
    // themes[0] intact and the next SetUp restores it.
    memcpy(rgb, themes[0], sizeof rgb);
    alloc_pens(scr);
  }
  // Fills win and rp, the globals the interface code draws through. With ui_fh 13 and ui_base 10
  // fixed, the band positions can be checked as plain numbers; geometry comes last because it
  // reads them. The old win is overwritten, so a caller must close it first.
  void open(int w, int h) {
    win = OpenWindowTags(nullptr, WA_Left, 0, WA_Top, 0, WA_Width, w, WA_Height, h, WA_Title, "Korvane",
                         WA_SizeGadget, TRUE, WA_SizeBBottom, TRUE, WA_DragBar, TRUE, WA_CloseGadget, TRUE,
                         WA_MaxWidth, -1, WA_MaxHeight, -1, TAG_DONE);
    ASSERT_NE(win, nullptr);
    rp = win->RPort;
    ui_fh = 13;
    ui_base = 10;
    geometry();
  }
  // Pens and window go while the screen is still locked. The br switches are globals too, so a bar
  // left on would move the bands of the next test.
  void TearDown() override {
    free_pens(scr);
    CloseWindow(win);
    win = nullptr;
    rp = nullptr;
    br.bmbar = br.qr = br.bmbtn = 0;
    br.round = 1;
    UnlockPubScreen(nullptr, scr);
  }
  // The colour at a window pixel and the colour of a slot's pen, as 0xRRGGBB.
  uint32_t at(int32_t x, int32_t y) {
    UBYTE c[3];
    EXPECT_EQ(kvd_read_rgb(scr->RastPort.BitMap, win->LeftEdge + x, win->TopEdge + y, 1, 1, c), 0);
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  uint32_t slot(int s) {
    // GetRGB32 returns 32-bit components, so the shift keeps the top byte. Asking for the pen's
    // real colour, not the theme's, keeps comparisons valid when the pen is just a near match.
    ULONG c[3];
    GetRGB32(scr->ViewPort.ColorMap, static_cast<ULONG>(pen[s]), 1, c);
    return (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
  }
  struct Screen* scr = nullptr;
};

TEST_F(Chrome, BandsFollowTheWindowAndTheFont) {
  EXPECT_EQ(L, win->BorderLeft);
  EXPECT_EQ(R, 800 - win->BorderRight - 1);
  EXPECT_EQ(B, 600 - win->BorderBottom - 1);
  EXPECT_EQ(tab_y0, win->BorderTop);
  EXPECT_EQ(tab_y1 - tab_y0 + 1, 13 + 10);
  EXPECT_EQ(nav_y0, tab_y1 + 1);
  EXPECT_EQ(nav_y1, nav_y0 + 25);
  EXPECT_EQ(cnt_y0, nav_y1 + 2);
  // The edges are inclusive: the status line takes the 17 rows B-16 to B, and the content ends on
  // the row above it.
  EXPECT_EQ(st_y0, B - 16);
  EXPECT_EQ(cnt_y1, B - 17);
  EXPECT_EQ(sb_x0, R - 9);
  EXPECT_EQ(cnt_x1, R - 10);
  EXPECT_EQ(vp_w, cnt_x1 - cnt_x0 + 1);
  EXPECT_EQ(css_vh, cnt_y1 - cnt_y0 + 1);
  EXPECT_EQ(btn_w, 23);
  // Buttons are 23 wide and step by 25, which leaves a gap of 2; button 2 starts at L + 56.
  EXPECT_EQ(btn_x(2), L + 6 + 2 * 25);

  const int32_t y0 = cnt_y0;
  br.bmbar = 1;
  geometry();
  // The bookmark bar takes 13 + 8 = 21 rows and starts where the content did, at nav_y1 + 2.
  EXPECT_EQ(cnt_y0, y0 + 13 + 8);
  EXPECT_EQ(geo_bmbar, 1);
  EXPECT_EQ(bm_y0, nav_y1 + 2);
}

TEST_F(Chrome, TheAddressFieldIsCappedThenSeventyPercentCentred) {
  // The free width a for a window of width W: R - btn_w - 2(fh + 12) - (L + 3fh + 48) - 8.
  auto free_width = [&] { return R - btn_w - 2 * (ui_fh + 12) - (L + 3 * ui_fh + 48) - 8; };
  struct Case {
    int32_t a;
    int32_t w;
  } cases[] = {{300, 300}, {479, 479}, {480, 480}, {685, 480}, {686, 480}, {700, 490}, {840, 588}};
  // A window of a + offset therefore has the free width a. The widest case, 840, needs 1009 pixels
  // plus the side borders.
  const int32_t offset = 800 - free_width();  // the free width grows with the window, one to one
  for (const Case& c : cases) {
    CloseWindow(win);
    open(c.a + offset, 600);
    ASSERT_EQ(free_width(), c.a);
    const int32_t start = L + 3 * ui_fh + 48;
    EXPECT_EQ(url_x1 - url_x0, c.w) << c.a;
    // Integer division leaves the odd pixel on the right: for a = 685 the 480 wide field starts
    // 102 in and has 103 after it.
    EXPECT_EQ(url_x0, start + (c.a - c.w) / 2) << c.a;
  }
}

TEST_F(Chrome, AShortContentAreaStillGivesAHundredPixelVh) {
  CloseWindow(win);
  open(400, 160);
  // Makes sure the minimum is what gets tested: 160 rows less the bands leave at most 93, before
  // the borders are taken off.
  ASSERT_LT(cnt_y1 - cnt_y0, 100);
  EXPECT_EQ(css_vh, 100);
}

TEST_F(Chrome, ThePressedColourIsALighterHover) {
  rgb[11] = 0x00FF40D7;
  press_col();
  EXPECT_EQ((rgb[15] >> 16) & 0xff, 255u);  // 255 stays
  // A channel c becomes c + 63 - c/4, a quarter of the way to white: 0x40 gives 64 + 63 - 16 =
  // 111, 0xD7 gives 215 + 63 - 53 = 225.
  EXPECT_EQ((rgb[15] >> 8) & 0xff, 0x40u + 63 - 0x40 / 4);
  EXPECT_EQ(rgb[15] & 0xff, 0xD7u + 63 - 0xD7 / 4);
}

TEST_F(Chrome, WithoutFreePensEverySlotStillDraws) {
  // alloc_pens refills the same pen table, so the pens of the first screen have to be released
  // before another screen gets its turn.
  free_pens(scr);
  struct Screen* full = OpenScreenTags(nullptr, SA_Width, 640, SA_Height, 480, SA_Depth, 2, TAG_DONE);
  ASSERT_NE(full, nullptr);  // no shared pens: every request fails
  alloc_pens(full);
  for (int s = 0; s < UI_SLOTS; s++) {
    EXPECT_FALSE(pen_owned[s]);
    EXPECT_EQ(pen[s], (s == 4 || s == 5) ? 1 : (s == 6 || s == 8) ? 3 : 2) << s;
  }
  free_pens(full);
  EXPECT_TRUE(CloseScreen(full));
  // TearDown frees pens on scr, so the table must describe that screen again.
  alloc_pens(scr);
}

TEST_F(Chrome, BoxesLinesAndCorners) {
  box(4, 100, 100, 109, 104);
  EXPECT_EQ(at(100, 100), slot(4));
  EXPECT_EQ(at(109, 104), slot(4));
  EXPECT_NE(at(110, 104), slot(4));
  // With inclusive corners a right edge of 119 before a left edge of 120 means no columns at all.
  box(4, 120, 100, 119, 104);  // empty
  EXPECT_NE(at(120, 100), slot(4));

  line(8, 150, 100, 140, 100);  // ends in any order
  EXPECT_EQ(at(140, 100), slot(8));
  EXPECT_EQ(at(150, 100), slot(8));
  line(8, 160, 110, 160, 100);
  EXPECT_EQ(at(160, 105), slot(8));

  rbox(3, 7, 200, 100, 220, 110);
  EXPECT_EQ(at(200, 100), slot(7));
  EXPECT_EQ(at(220, 110), slot(7));
  EXPECT_EQ(at(201, 100), slot(3));
  EXPECT_EQ(at(210, 105), slot(3));
}

TEST_F(Chrome, RoundedCornersCutTheRowsAtBothEnds) {
  box(3, 100, 200, 139, 229);
  // The cut pixels are repainted in slot 0: the first row loses 100 to 103 on the left and 136 to
  // 139 on the right. The last argument, 3, asks for both ends, 1 for the top.
  round_corners(0, nullptr, 100, 200, 139, 229, 8, 3);  // six rows: 4 2 1 1 0 0
  EXPECT_EQ(at(100, 200), slot(0));
  EXPECT_EQ(at(103, 200), slot(0));
  EXPECT_EQ(at(104, 200), slot(3));
  EXPECT_EQ(at(136, 200), slot(0));
  EXPECT_EQ(at(101, 201), slot(0));
  EXPECT_EQ(at(102, 201), slot(3));
  EXPECT_EQ(at(100, 203), slot(0));
  EXPECT_EQ(at(100, 204), slot(3));
  EXPECT_EQ(at(100, 229), slot(0));  // the bottom too
  EXPECT_EQ(at(104, 229), slot(3));

  box(3, 200, 200, 239, 229);
  round_corners(0, nullptr, 200, 200, 239, 229, 4, 1);  // four rows, top only: 3 1 1 0
  EXPECT_EQ(at(202, 200), slot(0));
  EXPECT_EQ(at(203, 200), slot(3));
  EXPECT_EQ(at(200, 229), slot(3));

  br.round = 0;
  box(3, 300, 200, 339, 229);
  round_corners(0, nullptr, 300, 200, 339, 229, 8, 3);
  EXPECT_EQ(at(300, 200), slot(3));
  br.round = 1;
  // The box is 11 wide and the curve has six rows; 11 is less than 12, so the corners stay square.
  box(3, 400, 200, 410, 229);  // narrower than twice the rows
  round_corners(0, nullptr, 400, 200, 410, 229, 8, 3);
  EXPECT_EQ(at(400, 200), slot(3));
}

TEST_F(Chrome, TabOutlineDiscAndCross) {
  // Slot 0 across the whole band first, so that pixels the outline skips can be told from those it
  // draws.
  box(0, L, tab_y0, R, tab_y1);
  tab_outline(100, 160);
  EXPECT_EQ(at(103, tab_y0 + 3), slot(8));
  EXPECT_EQ(at(102, tab_y0 + 3), slot(0));
  EXPECT_EQ(at(101, tab_y0 + 4), slot(8));
  EXPECT_EQ(at(101, tab_y0 + 5), slot(8));
  EXPECT_EQ(at(100, tab_y0 + 5), slot(0));
  EXPECT_EQ(at(100, tab_y1), slot(8));
  EXPECT_EQ(at(160, tab_y0 + 6), slot(8));
  tab_outline(200, 205);  // narrow: straight
  EXPECT_EQ(at(200, tab_y0 + 3), slot(8));

  // r = min((nav_y1 - nav_y0)/2 - 3, btn_w/2) = min(9, 11) = 9.
  const int32_t cx = 300, cy = (nav_y0 + nav_y1) / 2;
  box(2, 280, nav_y0, 320, nav_y1);
  circle_c(6, cx, cy);
  EXPECT_EQ(at(cx, cy - 9), slot(6));
  EXPECT_EQ(at(cx, cy - 10), slot(2));
  EXPECT_EQ(at(cx + 9, cy), slot(6));
  EXPECT_EQ(at(cx + 10, cy), slot(2));
  // A pixel belongs to the disc while dx² + dy² is at most 9² + 9 = 90: straight out, 81 is in and
  // 100 is not.
  EXPECT_EQ(at(cx + 7, cy - 7), slot(2));  // 98 > 90

  box(2, 400, 400, 420, 420);
  draw_x(4, 410, 410, 3);
  EXPECT_EQ(at(407, 407), slot(4));
  EXPECT_EQ(at(413, 413), slot(4));
  EXPECT_EQ(at(407, 413), slot(4));
  EXPECT_EQ(at(413, 407), slot(4));
  EXPECT_EQ(at(408, 410), slot(2));
  draw_x(4, 410, 410, -1);  // nothing
}

TEST_F(Chrome, FitAndTextUseTheInterfaceFont) {
  struct TextAttr ta = {const_cast<STRPTR>("topaz.font"), 8, 0, 0};
  ui_font = OpenFont(&ta);
  ASSERT_NE(ui_font, nullptr);
  uifont();
  EXPECT_EQ(rp->Font, ui_font);
  const int w1 = TextLength(rp, reinterpret_cast<CONST_STRPTR>("W"), 1);
  EXPECT_EQ(fit("WWWW", 4, 4 * w1), 4);
  // One pixel short of four letters drops a whole letter, because fit counts complete characters.
  EXPECT_EQ(fit("WWWW", 4, 4 * w1 - 1), 3);
  EXPECT_EQ(fit("WWWW", 4, w1 - 1), 0);
  box(2, 100, 450, 200, 470);
  text_at(4, 100, 460, "Ab", 2);
  bool ink = false;
  for (int x = 100; x < 100 + 2 * w1; x++)
    for (int y = 452; y <= 460; y++) ink |= at(x, y) == slot(4);
  EXPECT_TRUE(ink);
  CloseFont(ui_font);
  ui_font = nullptr;
}

}  // namespace
