// RastPort drawing on every kind of screen: every primitive against pixel goldens, lines, fills and ellipses
// against a reference rasteriser written here, pens, clipping that never writes outside, blits and pixel arrays
// against memcpy, the display database and PNG saves.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/diskfont.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/layers.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace {

// Runs kvt::root() while the globals are initialised, ahead of the test registrations below and so
// before any test body. The value 0 is only a carrier for the call.
const int g_root = [] {
  kvt::root();
  return 0;
}();

// Spreads an 8-bit component over all 32 bits, so 0x12 becomes 0x12121212 and 255 becomes
// 0xffffffff. The argument must be 0 to 255, since anything larger would spill into the next byte.
inline ULONG c32(ULONG v8) { return v8 * 0x01010101u; }

// Takes 0xRRGGBB with nothing above bit 23, because the red part is shifted down without a mask.
// Each call obtains a pen that the caller has to give back with ReleasePen.
LONG pen_for(struct ColorMap* cm, ULONG rgb) {
  const struct TagItem t[] = {{OBP_Precision, IPTR(PRECISION_IMAGE)}, {TAG_DONE, 0}};
  return ObtainBestPenA(cm, c32(rgb >> 16), c32((rgb >> 8) & 255), c32(rgb & 255), t);
}

// Returns rows packed without padding, three bytes a pixel, so the pixel at x,y starts at (y * w +
// x) * 3. The comparisons below index it that way.
std::vector<uint8_t> rgb_of(struct BitMap* bm, int w, int h) {
  std::vector<uint8_t> v(size_t(w) * size_t(h) * 3);
  kvd_read_rgb(bm, 0, 0, w, h, v.data());
  return v;
}

// Every primitive, mode, pattern and soft style on one screen.
void draw_scene(struct KvdScreen* s) {
  // The goldens record the result of this exact sequence: later calls draw over and copy earlier
  // pixels, and pens, modes and patterns carry on from step to step. A change in order or
  // coordinates means regenerating the goldens.
  struct RastPort* rp = kvd_rastport(s);
  struct ColorMap* cm = kvd_colormap(s);
  // The index into p follows this order: 0 is the white background, 1 black, 2 red, 3 green, 4
  // blue, 5 yellow, 6 grey and 7 a light cyan.
  const ULONG cols[] = {0xffffff, 0x000000, 0xd03030, 0x30a030, 0x3050d0, 0xe0c020, 0x808080, 0x40c0c0};
  LONG p[8];
  for (int i = 0; i < 8; i++) p[i] = pen_for(cm, cols[i]);
  SetDrMd(rp, JAM2);
  SetRast(rp, ULONG(p[0]));
  // Swatches, then COMPLEMENT across them.
  for (int i = 0; i < 8; i++) {
    // Both corners are included, so each swatch is 11 pixels wide with a one-pixel gap: the first
    // covers x 4 to 14, the second 16 to 26, the last 88 to 98.
    SetAPen(rp, ULONG(p[i]));
    RectFill(rp, 4 + i * 12, 4, 14 + i * 12, 14);
  }
  SetDrMd(rp, COMPLEMENT);
  // Crosses the first four swatches, the gaps between them and most of the fifth (x 52 to 62), so
  // COMPLEMENT meets both pen colours and background.
  RectFill(rp, 10, 10, 60, 12);
  // Area patterns in JAM1 and JAM2.
  static const UWORD checker[2] = {0xaaaa, 0x5555};
  static const UWORD dots[4] = {0x8888, 0x0000, 0x2222, 0x0000};
  SetAPen(rp, ULONG(p[4]));
  SetBPen(rp, ULONG(p[5]));
  SetDrMd(rp, JAM1);
  // The last argument is the power of two of the pattern's height: 1 stands for the two rows of
  // checker, 2 for the four rows of dots.
  SetAfPt(rp, checker, 1);
  RectFill(rp, 4, 18, 40, 30);
  SetDrMd(rp, JAM2);
  // The same pattern as the box before, but JAM2 also paints the zero bits, in the B pen, where
  // JAM1 left the background showing.
  RectFill(rp, 44, 18, 80, 30);
  SetAfPt(rp, dots, 2);
  SetAPen(rp, ULONG(p[1]));
  SetDrMd(rp, JAM1);
  RectFill(rp, 84, 18, 120, 30);
  // The pattern belongs to the RastPort and stays in force until replaced, so it is taken off
  // before the rest of the scene.
  SetAfPt(rp, nullptr, 0);
  // Lines, an ellipse, pixels.
  SetAPen(rp, ULONG(p[2]));
  for (int i = 0; i < 8; i++) {
    Move(rp, 140, 40);
    // Eight spokes about 45 degrees apart. The cast truncates towards zero and 0.785 is slightly
    // less than a quarter of pi, so the spokes are not all equal: the first ends at x 158 (140 +
    // 18), the opposite one at 123, because 18 * cos(3.14) is just short of -18 and becomes -17.
    // The goldens hold these uneven ends.
    Draw(rp, 140 + LONG(18 * cos(i * 0.785)), 40 + LONG(18 * sin(i * 0.785)));
  }
  SetAPen(rp, ULONG(p[3]));
  DrawEllipse(rp, 140, 40, 14, 9);
  DrawEllipse(rp, 140, 40, 3, 3);
  SetAPen(rp, ULONG(p[7]));
  for (int i = 0; i < 10; i++) WritePixel(rp, 124 + i * 3, 62);
  // Text: topaz in every mode, helvetica with soft styles.
  struct TextAttr t8{const_cast<STRPTR>("topaz.font"), 8, 0, 0};
  struct TextAttr h13{const_cast<STRPTR>("helvetica.font"), 13, 0, 0};
  struct TextFont* topaz = OpenFont(&t8);
  struct TextFont* helv = OpenDiskFont(&h13);
  SetFont(rp, topaz);
  const ULONG modes[4] = {JAM1, JAM2, JAM1 | INVERSVID, COMPLEMENT};
  SetAPen(rp, ULONG(p[1]));
  SetBPen(rp, ULONG(p[5]));
  for (int i = 0; i < 4; i++) {
    SetDrMd(rp, modes[i]);
    Move(rp, 4, 42 + i * 10);
    // Text takes a byte count, not a terminated string: seven letters, a space, the single byte
    // 0xe9 and the exclamation mark make 10.
    Text(rp, "Korvane \xe9!", 10);
  }
  SetFont(rp, helv);
  SetDrMd(rp, JAM1);
  SetAPen(rp, ULONG(p[4]));
  const ULONG styles[3] = {FSF_BOLD, FSF_ITALIC, FSF_UNDERLINED};
  for (int i = 0; i < 3; i++) {
    // AskSoftStyle gives the mask of styles that may be generated for the current font, and
    // SetSoftStyle changes only the bits in that mask. Each pass therefore replaces the style of
    // the pass before.
    SetSoftStyle(rp, styles[i], AskSoftStyle(rp));
    Move(rp, 70 + i * 0, 46 + i * 14);
    Text(rp, "Strona", 6);
  }
  SetSoftStyle(rp, 0, AskSoftStyle(rp));
  // Scrolling, blits and a template.
  SetBPen(rp, ULONG(p[6]));
  // Positive distances move the contents towards the top left, here 3 pixels left and 2 up inside
  // the swatch area. The rectangle ends at y 16, so the pattern boxes from y 18 down are still
  // intact for the blits that follow.
  ScrollRasterBF(rp, 3, 2, 4, 4, 40, 16);
  // Minterm 0xc0 is a plain copy of the source, and 0x30 on the next blit copies it inverted. The
  // sources are the JAM1 and the JAM2 checker boxes drawn above.
  BltBitMapRastPort(kvd_bitmap(s), 4, 18, rp, 4, 84, 40, 12, 0xc0);
  BltBitMapRastPort(kvd_bitmap(s), 44, 18, rp, 48, 84, 40, 12, 0x30);
  static const UBYTE tmpl[4] = {0xf0, 0x90, 0x90, 0xf0};
  SetAPen(rp, ULONG(p[2]));
  SetDrMd(rp, JAM2);
  // One byte per row: 0xf0 and 0x90 outline a hollow 4 by 4 box in the left half of the 8-pixel
  // width. In JAM2 the zero bits are painted too, with the B pen set before the scroll.
  BltTemplate(tmpl, 0, 1, rp, 100, 84, 8, 4);
  // A layer with a clip region.
  struct Layer* l = CreateUpfrontLayer(kvd_layerinfo(s), kvd_bitmap(s), 110, 70, 150, 96, LAYERSIMPLE, nullptr);
  struct Region* rg = NewRegion();
  // Region coordinates count from the layer's own corner. The layer spans 110 to 150 by 70 to 96,
  // which is 41 by 27 pixels, so the first rectangle is the whole layer and the second a hole
  // within it.
  struct Rectangle a{0, 0, 40, 26}, hole{10, 6, 30, 20};
  OrRectRegion(rg, &a);
  ClearRectRegion(rg, &hole);
  struct Region* old = InstallClipRegion(l, rg);
  EXPECT_EQ(old, nullptr);
  SetAPen(l->rp, ULONG(p[3]));
  // The rectangle reaches far beyond the layer on every side, so the clip region alone shapes the
  // result: a green frame around the hole.
  RectFill(l->rp, -100, -100, 1000, 1000);
  // The region stays the caller's property. It is taken out of the layer first, then the layer is
  // deleted, and only then is the region disposed of, so the layer never refers to a freed region.
  EXPECT_EQ(InstallClipRegion(l, old), rg);
  DeleteLayer(0, l);
  DisposeRegion(rg);
  CloseFont(helv);
  CloseFont(topaz);
  // Two colours may have been given the same pen on a shallow screen. Every obtain is counted, so
  // there is one release per entry and not one per distinct pen.
  for (LONG pen : p) ReleasePen(cm, pen);
}

struct Kind {
  const char* name;
  int kind, depth;
};
// The names are also the golden file names. The positions matter as well: the clipping and blit
// tests pick kKinds[0] and kKinds[4] as the 32-bit and the 8-bit palette screen, so new entries
// belong at the end.
constexpr Kind kKinds[] = {{"rtg32", KVD_RTG, 32}, {"pal3", KVD_PALETTE, 3}, {"pal4", KVD_PALETTE, 4},
                           {"pal5", KVD_PALETTE, 5}, {"pal8", KVD_PALETTE, 8}, {"grey4", KVD_GREY, 4},
                           {"grey8", KVD_GREY, 8}, {"rtg16", KVD_RTG, 16}, {"rtg24", KVD_RTG, 24}};

TEST(GraphicsDraw, EveryPrimitiveOnEachScreenKindMatchesItsGolden) {
  // Only the presence of the variable counts, so even an empty value turns regeneration on. In
  // that mode the goldens are overwritten and nothing is compared.
  const bool regen = getenv("KV_REGEN_GOLDENS") != nullptr;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    struct KvdScreen* s = kvd_open(k.kind, 160, 100, k.depth, 0);
    ASSERT_NE(s, nullptr);
    draw_scene(s);
    const std::string golden = kvt::src(std::string("tests/fixtures/host/graphics/") + k.name + ".png");
    if (regen) {
      ASSERT_EQ(kvd_save_png(kvd_bitmap(s), golden.c_str()), 0);
    } else {
      const std::string mine = kvt::tmpdir("draw") + "/" + k.name + ".png";
      ASSERT_EQ(kvd_save_png(kvd_bitmap(s), mine.c_str()), 0);
      std::string want, got;
      // Both PNGs are decoded to raw 8-bit RGB, so the comparison is about pixels and does not
      // depend on how the files were compressed.
      ASSERT_EQ(kvt::run({"convert", golden, "-depth", "8", "rgb:-"}, &want), 0);
      ASSERT_EQ(kvt::run({"convert", mine, "-depth", "8", "rgb:-"}, &got), 0);
      const auto direct = rgb_of(kvd_bitmap(s), 160, 100);
      // Ties the saved file to the screen before the golden is consulted. If this fails the PNG
      // writer or the pixel reader is at odds with the other, if only the later check fails the
      // drawing has changed.
      EXPECT_EQ(got, std::string(direct.begin(), direct.end())) << "the PNG holds the screen's pixels";
      // Has to be fatal, because the loop below uses the size of want to index got.
      ASSERT_EQ(want.size(), got.size());
      size_t diff = 0;
      // Counts differing bytes, not pixels: one wrong pixel can add up to 3.
      for (size_t i = 0; i < want.size(); i++) diff += want[i] != got[i];
      EXPECT_EQ(diff, 0u) << "compare " << golden << " " << mine;
    }
    kvd_close(s);
  }
}

// ---- Reference rasteriser -----------------------------------------------------------------------------------

// A line's pixels: one per step along the longer axis, both ends included, the other axis rounded to nearest
// (halves away from the start).
std::set<std::pair<long, long>> ref_line(long x0, long y0, long x1, long y1, long w, long h) {
  std::set<std::pair<long, long>> s;
  // n is the number of steps, so the line has n + 1 pixels before clipping. When both axes are
  // equally long, x counts as the major one.
  const long dx = x1 - x0, dy = y1 - y0, n = std::max(labs(dx), labs(dy));
  const bool xmajor = labs(dx) >= labs(dy);
  // Only the steps whose major coordinate falls on the bitmap.
  const long lim = xmajor ? w : h, m0 = xmajor ? x0 : y0, md = xmajor ? dx : dy;
  // Walks the bitmap's coordinates and not the line's steps, so a line two thousand million pixels
  // long still costs only 200 rounds on a 200-pixel-wide bitmap.
  for (long m = 0; m < lim; m++) {
    // Turns the bitmap coordinate back into a step number counted from the start point. For the
    // line from 30,90 to 37,10 the major axis runs downwards in y, so row 89 is step 1.
    const long i = md < 0 ? m0 - m : m - m0;
    if (i < 0 || i > n) continue;
    // A line whose ends coincide has n = 0. It takes t = 0 instead of dividing, which leaves just
    // the start pixel.
    const long double t = n ? (long double)i / n : 0;
    // Rounds the absolute distance and applies the sign afterwards, so halves move away from the
    // start in either direction. For 10,10 to 11,90, row 50 is step 40 of 80: 0.5 + 0.5 floors to
    // 1 and x is 11.
    const long mn = (long)floorl(t * (xmajor ? labs(dy) : labs(dx)) + 0.5L);
    const long x = xmajor ? m : x0 + (dx < 0 ? -mn : mn);
    const long y = xmajor ? y0 + (dy < 0 ? -mn : mn) : m;
    if (x >= 0 && y >= 0 && x < w && y < h) s.insert({x, y});
  }
  return s;
}

// Counts every pixel whose pen is not 0 as drawn, so callers first clear with SetRast to 0 and
// draw with another pen. ReadPixel makes this check independent of the bitmap's memory layout.
std::set<std::pair<long, long>> inked(struct RastPort* rp, int w, int h) {
  std::set<std::pair<long, long>> s;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (ReadPixel(rp, x, y) != 0) s.insert({x, y});
  return s;
}

TEST(GraphicsDraw, LinesFillsAndEllipsesFollowTheReferenceRules) {
  struct BitMap* bm = AllocBitMap(200, 120, 4, BMF_CLEAR, nullptr);
  struct RastPort rp;
  InitRastPort(&rp);
  rp.BitMap = bm;
  SetAPen(&rp, 1);
  SetDrMd(&rp, JAM1);
  // Covers shallow, steep, horizontal and vertical lines, lines running upwards, a single point,
  // and lines that start and end far outside the bitmap yet cross it.
  const long lines[][4] = {{0, 0, 199, 119}, {5, 100, 190, 3}, {10, 10, 11, 90}, {150, 5, 20, 7},
                           {100, 60, 100, 60}, {3, 3, 3, 110}, {0, 50, 199, 50}, {30, 90, 37, 10},
                           {-1000000000, 5, 1000000000, 50}, {20, -50000, 60, 50000}, {-5, -5, 300, 300}};
  for (const auto& l : lines) {
    SetRast(&rp, 0);
    Move(&rp, LONG(l[0]), LONG(l[1]));
    Draw(&rp, LONG(l[2]), LONG(l[3]));
    // The current position becomes the end point that was asked for, not the last pixel that was
    // visible, even when it is 1000000000.
    EXPECT_EQ(rp.cp_x, l[2]);
    EXPECT_EQ(inked(&rp, 200, 120), ref_line(l[0], l[1], l[2], l[3], 200, 120))
        << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
  }
  // RectFill covers both corners; a reversed rectangle draws nothing.
  SetRast(&rp, 0);
  RectFill(&rp, 3, 4, 10, 7);
  std::set<std::pair<long, long>> want;
  for (long y = 4; y <= 7; y++)
    for (long x = 3; x <= 10; x++) want.insert({x, y});
  EXPECT_EQ(inked(&rp, 200, 120), want);
  // The right edge 19 is left of the left edge 20. The bitmap is not cleared first, so the earlier
  // rectangle must still be the only thing on it.
  RectFill(&rp, 20, 20, 19, 30);
  EXPECT_EQ(inked(&rp, 200, 120), want);
  // Ellipses: symmetric, through the four extreme points, every pixel within one pixel of the curve, no gaps.
  const long ells[][4] = {{100, 60, 40, 25}, {50, 50, 10, 30}, {150, 60, 5, 5}, {20, 20, 0, 8}, {60, 60, 1, 1}};
  for (const auto& e : ells) {
    SetRast(&rp, 0);
    DrawEllipse(&rp, LONG(e[0]), LONG(e[1]), LONG(e[2]), LONG(e[3]));
    const auto px = inked(&rp, 200, 120);
    const long cx = e[0], cy = e[1], a = e[2], b = e[3];
    for (auto [x, y] : px) {
      // Mirrors each pixel through the centre column and the centre row. The column check further
      // down looks only at the upper half and relies on this for the lower one.
      EXPECT_TRUE(px.count({2 * cx - x, y}) && px.count({x, 2 * cy - y})) << "symmetric";
      if (a && b) {
        const double u = double(x - cx), v = double(y - cy);
        const double f = u * u / double(a * a) + v * v / double(b * b) - 1;
        const double g = 2 * sqrt(u * u / pow(double(a), 4) + v * v / pow(double(b), 4));
        // f is the ellipse equation's value at the pixel and g the length of its gradient, so f /
        // g approximates the distance to the curve in pixels. With both radii 5, the offset 4,4
        // gives f = 0.28 and g = 0.45, a distance of about 0.62. A pixel at the centre would have
        // g = 0 and fail. A zero radius is skipped above, as the formula would divide by zero.
        EXPECT_LE(fabs(f) / g, 1.0) << x << "," << y;
      }
    }
    for (auto pt : {std::make_pair(cx - a, cy), std::make_pair(cx + a, cy), std::make_pair(cx, cy - b),
                    std::make_pair(cx, cy + b)})
      EXPECT_TRUE(px.count(pt)) << "extreme point";
    for (long x = cx - a; x <= cx + a; x++) {
      bool any = false;
      for (long y = cy - b; y <= cy; y++) any |= px.count({x, y}) > 0;
      EXPECT_TRUE(any) << "column " << x;
    }
    for (auto [x, y] : px) {
      // Counts the eight surrounding pixels, leaving out the pixel itself. At least one must be
      // set, unless the whole figure is a single pixel.
      int nb = 0;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) nb += (dx || dy) && px.count({x + dx, y + dy});
      EXPECT_GE(nb, px.size() > 1 ? 1 : 0);
    }
  }
  FreeBitMap(bm);
}

// ---- Pens ---------------------------------------------------------------------------------------------------

TEST(GraphicsDraw, PenSharingExhaustionPrecisionAndFailure) {
  // 4 planes: pens 0-3 and 12-15 are the system's, 4-11 are free.
  struct KvdScreen* s = kvd_open(KVD_PALETTE, 32, 32, 4, 0);
  struct ColorMap* cm = kvd_colormap(s);
  // Every successful call adds a user to the pen it returns, so calls to this helper change what
  // later ones get. Without failbad, a full palette answers with the nearest pen that may be
  // shared.
  auto obp = [&](ULONG rgb, LONG prec, bool failbad = false) {
    const struct TagItem t[] = {{OBP_Precision, IPTR(prec)}, {OBP_FailIfBad, failbad}, {TAG_DONE, 0}};
    return ObtainBestPenA(cm, c32(rgb >> 16), c32((rgb >> 8) & 255), c32(rgb & 255), t);
  };
  struct Step {
    const char* what;
    std::function<LONG()> call;
    LONG want;
  };
  // The steps form one story on one colour map: each expected pen depends on all the steps before
  // it, so they cannot be reordered or run singly. An empty label continues the step above it.
  const Step steps[] = {
      {"a system pen of that very colour is shared", [&] { return obp(0xffffff, PRECISION_EXACT); }, 2},
      {"a new colour takes the first free pen", [&] { return obp(0xff0000, PRECISION_EXACT); }, 4},
      {"the same colour shares it", [&] { return obp(0xff0000, PRECISION_EXACT); }, 4},
      {"a near colour, exact: its own pen", [&] { return obp(0xf80000, PRECISION_EXACT); }, 5},
      {"a near colour, GUI precision: shared", [&] { return obp(0xee1111, PRECISION_GUI); }, 4},
      {"image precision is 8-bit exact", [&] { return obp(0xf80000, PRECISION_IMAGE); }, 5},
      {"icon precision takes a pen 16 steps off", [&] { return obp(0x00ff10, PRECISION_EXACT); }, 6},
      {"", [&] { return obp(0x00ff00, PRECISION_ICON); }, 6},
      {"filling the free pens", [&] { return obp(0x010203, PRECISION_EXACT); }, 7},
      {"", [&] { return obp(0x111111, PRECISION_EXACT); }, 8},
      {"", [&] { return obp(0x222222, PRECISION_EXACT); }, 9},
      {"", [&] { return obp(0x333333, PRECISION_EXACT); }, 10},
      {"an exclusive pen", [&] { return ObtainPen(cm, -1, c32(9), c32(9), c32(9), PEN_EXCLUSIVE); }, 11},
      {"none free: the nearest shared pen", [&] { return obp(0xfe0101, PRECISION_EXACT); }, 4},
      {"none free, FailIfBad: -1", [&] { return obp(0x123456, PRECISION_EXACT, true); }, -1},
      {"an exclusive pen is never shared", [&] { return obp(0x090909, PRECISION_EXACT, true); }, -1},
      {"ObtainPen of a taken pen: -1", [&] { return ObtainPen(cm, 4, 0, 0, 0, 0); }, -1},
      {"ObtainPen of a system pen: -1", [&] { return ObtainPen(cm, 1, 0, 0, 0, 0); }, -1},
      {"released by all sharers, the pen is free again",
       [&] {
         // Pens 5 to 11 are still held at this point, so once pen 4 is released it is the only one
         // the new blue can get.
         for (int i = 0; i < 5; i++) ReleasePen(cm, 4);
         return obp(0x0000ff, PRECISION_EXACT);
       },
       4},
      {"releasing a system pen keeps it", [&] {
         ReleasePen(cm, 2);
         ReleasePen(cm, 2);
         return ObtainPen(cm, 2, 0, 0, 0, 0);
       }, -1},
  };
  // The calls sit in lambdas so that they run here, one after the other in table order, and not
  // while the table is being built.
  for (const Step& st : steps) EXPECT_EQ(st.call(), st.want) << st.what;
  // The tag-list form of the call.
  EXPECT_EQ(ObtainBestPen(cm, c32(0), c32(0), c32(0xff), OBP_Precision, PRECISION_EXACT, OBP_FailIfBad, TRUE, TAG_DONE),
            4);
  // No pen is free again after the blue above took pen 4, so a red component of 1 instead of 0 is
  // enough for an exact request to fail.
  EXPECT_EQ(ObtainBestPen(cm, c32(1), c32(0), c32(0xff), OBP_Precision, PRECISION_EXACT, OBP_FailIfBad, TRUE, TAG_DONE),
            -1);
  ULONG rgb[3];
  GetRGB32(cm, 4, 1, rgb);
  EXPECT_EQ(rgb[2], c32(0xff));
  EXPECT_EQ(rgb[0], 0u);
  // Colours in and out.
  SetRGB32(kvd_viewport(s), 11, c32(1), c32(2), c32(3));
  // The first word packs the number of colours, 2, above the first pen, 9. Three components per
  // colour follow, and a zero word ends the list.
  const ULONG load[] = {2u << 16 | 9, c32(10), c32(20), c32(30), c32(40), c32(50), c32(60), 0};
  LoadRGB32(kvd_viewport(s), load);
  ULONG tab[9];
  // Reads pens 9 to 11 although only 9 and 10 were loaded. Pen 11 must still hold the 1, 2, 3 from
  // SetRGB32, which shows that LoadRGB32 stops at its count.
  GetRGB32(cm, 9, 3, tab);
  const ULONG want[9] = {c32(10), c32(20), c32(30), c32(40), c32(50), c32(60), c32(1), c32(2), c32(3)};
  for (int i = 0; i < 9; i++) EXPECT_EQ(tab[i], want[i]);
  kvd_close(s);
  // A colour map without shared pens answers -1; a grey screen has only greys.
  struct KvdScreen* ns = kvd_open(KVD_PALETTE, 16, 16, 8, KVD_NOSHAREDPENS);
  EXPECT_EQ(ObtainBestPenA(kvd_colormap(ns), 0, 0, 0, nullptr), -1);
  kvd_close(ns);
  struct KvdScreen* g = kvd_open(KVD_GREY, 16, 16, 4, 0);
  GetRGB32(kvd_colormap(g), 5, 1, rgb);
  // A 4-bit grey screen spreads its 16 pens evenly from 0 to 255, so pen 5 is 5 * 255 / 15 = 85 in
  // each component.
  EXPECT_EQ(rgb[0], c32(5 * 255 / 15));
  EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]);
  kvd_close(g);
}

// ---- Clipping -----------------------------------------------------------------------------------------------

TEST(GraphicsDraw, LayersAndRegionsClipEveryCallWhateverTheCoordinates) {
  for (const Kind& k : {kKinds[0], kKinds[4]}) {
    SCOPED_TRACE(k.name);
    struct KvdScreen* s = kvd_open(k.kind, 64, 48, k.depth, 0);
    struct BitMap* sbm = kvd_bitmap(s);
    struct RastPort* srp = kvd_rastport(s);
    struct Layer_Info* li = kvd_layerinfo(s);
    struct Layer* back = CreateUpfrontLayer(li, sbm, 10, 8, 40, 30, LAYERSMART, nullptr);
    struct Layer* front = CreateUpfrontLayer(li, sbm, 30, 20, 70, 60, LAYERSMART, nullptr);  // past the edge
    ASSERT_TRUE(back && front);
    struct Region* rg = NewRegion();
    // Both rectangles are relative to the layer. The first is larger than the 31 by 23 layer, and
    // the cut runs on to y 40, so the layer's edges must limit them too.
    struct Rectangle all{-5, -5, 100, 100}, cut{4, 4, 8, 40};
    OrRectRegion(rg, &all);
    ClearRectRegion(rg, &cut);
    InstallClipRegion(back, rg);
    // An independent model of the clipping in screen coordinates, which subtracts the layer's
    // corner 10,8 before testing the region. The front layer needs no right or lower bound because
    // it runs off the 64 by 48 screen.
    auto visible = [&](int x, int y) {
      const bool in_back = x >= 10 && x <= 40 && y >= 8 && y <= 30;
      const bool in_front = x >= 30 && y >= 20;
      const int lx = x - 10, ly = y - 8;
      const bool in_region = !(lx >= 4 && lx <= 8 && ly >= 4 && ly <= 40);
      return in_back && !in_front && in_region;
    };
    struct RastPort* rp = back->rp;
    SetFont(rp, OpenFont(kvd_font(s)));
    struct BitMap* src = AllocBitMap(300, 300, ULONG(k.depth), BMF_CLEAR, sbm);
    std::vector<uint8_t> arr(size_t(4000) * 4000 * 4 / 16, 0x5a);
    // Fits a LONG, but the distance from -far to far is 4000000000 and does not fit 32 signed
    // bits. Clipping has to cope with such spans without wrapping round.
    const LONG far = 2000000000;
    const std::function<void()> calls[] = {
        [&] { RectFill(rp, -far, -far, far, far); },
        [&] { SetRast(rp, 2); },
        [&] { RectFill(rp, -70000, 20, 70000, 22); },
        [&] { Move(rp, -far, -far); Draw(rp, far, far); },
        [&] { Move(rp, -far, 10); Draw(rp, far, 10); },
        [&] { for (LONG y = -3; y < 40; y++) for (LONG x = -3; x < 40; x++) WritePixel(rp, x, y); },
        [&] { DrawEllipse(rp, 10, 10, 500, 300); DrawEllipse(rp, 15, 12, 20, 9); },
        [&] { Move(rp, -20, 10); Text(rp, "WWWWWWWWWWWWWWWWWWWWWWWW", 24); },
        [&] { Move(rp, far, far); Text(rp, "W", 1); },
        [&] { BltBitMapRastPort(src, 0, 0, rp, -100, -100, 300, 300, 0xc0); },
        [&] { BltBitMapRastPort(src, 0, 0, rp, -far, -far, 300, 300, 0x30); },
        [&] { ScrollRasterBF(rp, 5, -3, -far, -far, far, far); },
        [&] { const std::vector<UBYTE> t(64, 0xff);  // one 300-pixel row used for every row
              BltTemplate(t.data(), 0, 0, rp, -4, -4, 300, 300); },
        [&] { WriteChunkyPixels(rp, -10, -10, 100, 100, arr.data(), 111); },
        [&] { WritePixelArray(arr.data(), 0, 0, 400, rp, -50, -50, 100, 100, RECTFMT_ARGB); },
        [&] { FillPixelArray(rp, -far, -far, LONG(0x7fffffff), LONG(0x7fffffff), 0x123456); },
        [&] { SetAfPt(rp, nullptr, 0); SetDrMd(rp, COMPLEMENT); RectFill(rp, -far, 0, far, 5); SetDrMd(rp, JAM2); },
    };
    int n = 0;
    for (const auto& call : calls) {
      // The counter goes up before the call runs, so n is 1 during the first call, which the exact
      // pixel count below depends on.
      SCOPED_TRACE(n++);
      SetAPen(srp, 3);
      // srp is not bound to the layers and paints over all of them, which gives each call the same
      // background. It uses pen 3 while the calls draw with pens 1 and 2, so that a stray pixel
      // shows as a change of colour.
      RectFill(srp, 0, 0, 63, 47);
      const auto before = rgb_of(sbm, 64, 48);
      SetAPen(rp, 1);
      SetBPen(rp, 2);
      call();
      const auto after = rgb_of(sbm, 64, 48);
      size_t inside = 0;
      for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
          const bool same = memcmp(&before[(size_t(y) * 64 + x) * 3], &after[(size_t(y) * 64 + x) * 3], 3) == 0;
          if (!visible(x, y)) {
            ASSERT_TRUE(same) << "wrote outside at " << x << "," << y;
          } else {
            inside += !same;
          }
        }
      // The first call fills all that is visible: 31 x 23 of the layer less the front layer and the region's hole.
      if (n == 1) {
        // The layer has 713 pixels. The front layer hides x 30 to 40 by y 20 to 30, which is 121,
        // and the cut removes x 14 to 18 by y 12 to 30, which is 95. The two do not overlap, so
        // nothing is subtracted twice and 497 remain.
        EXPECT_EQ(inside, size_t(31 * 23 - 11 * 11 - 5 * 19));
      }
    }
    // The region changes only when installed again; InstallClipRegion gives back the region before.
    EXPECT_EQ(InstallClipRegion(back, nullptr), rg);
    // A deleted front layer uncovers the back one.
    DeleteLayer(0, front);
    SetAPen(srp, 3);
    RectFill(srp, 0, 0, 63, 47);
    SetAPen(rp, 1);
    RectFill(rp, 0, 0, 100, 100);
    // 40,30 is the back layer's last pixel and lay under the deleted front layer. 41,30 is just
    // outside, so it keeps the background pen although the fill asked for 100 pixels.
    EXPECT_NE(ReadPixel(srp, 40, 30), 3);
    EXPECT_EQ(ReadPixel(srp, 41, 30), 3);
    DeleteLayer(0, back);
    DisposeRegion(rg);
    FreeBitMap(src);
    kvd_close(s);
  }
}

TEST(GraphicsDraw, SmartLayersKeepWhatIsCoveredAndSimpleOnesGetDamage) {
  struct KvdScreen* s = kvd_open(KVD_PALETTE, 64, 48, 8, 0);
  struct Layer_Info* li = kvd_layerinfo(s);
  struct RastPort* srp = kvd_rastport(s);
  // Smart refresh: a window over it and gone again leaves its pixels as they were.
  struct Layer* smart = CreateUpfrontLayer(li, kvd_bitmap(s), 0, 0, 39, 29, LAYERSMART, nullptr);
  SetAPen(smart->rp, 5);
  RectFill(smart->rp, 0, 0, 39, 29);
  SetAPen(smart->rp, 6);
  // A single marker pixel where the dialog will lie. It tells a real restore of the covered pixels
  // from a refill with pen 5.
  WritePixel(smart->rp, 35, 25);
  struct Layer* dialog = CreateUpfrontLayer(li, kvd_bitmap(s), 30, 20, 59, 44, LAYERSMART, nullptr);
  SetAPen(dialog->rp, 7);
  RectFill(dialog->rp, 0, 0, 29, 24);
  EXPECT_EQ(ReadPixel(srp, 35, 25), 7);
  DeleteLayer(0, dialog);
  EXPECT_EQ(ReadPixel(srp, 35, 25), 6);
  EXPECT_EQ(ReadPixel(srp, 39, 29), 5);
  EXPECT_EQ(ReadPixel(srp, 40, 29), 7) << "outside every layer nothing is restored";
  EXPECT_FALSE(smart->Flags & LAYERREFRESH);
  // Drawn while covered: kept too, and shown when the cover goes.
  dialog = CreateUpfrontLayer(li, kvd_bitmap(s), 30, 20, 59, 44, LAYERSMART, nullptr);
  SetAPen(dialog->rp, 7);
  RectFill(dialog->rp, 0, 0, 29, 24);
  SetAPen(smart->rp, 9);
  // Starts in the visible part and runs under the dialog. The covered pixels must go to the
  // layer's kept copy, while the screen goes on showing pen 7 there.
  RectFill(smart->rp, 20, 15, 100, 100);
  Move(smart->rp, 0, 27);
  Draw(smart->rp, 39, 27);
  EXPECT_EQ(ReadPixel(srp, 35, 25), 7);
  EXPECT_EQ(ReadPixel(srp, 25, 25), 9);
  DeleteLayer(0, dialog);
  EXPECT_EQ(ReadPixel(srp, 35, 25), 9);
  EXPECT_EQ(ReadPixel(srp, 39, 29), 9);
  EXPECT_EQ(ReadPixel(srp, 40, 29), 7);
  EXPECT_EQ(ReadPixel(srp, 5, 10), 5);
  // The line crosses both a visible and a covered part of the layer. Drawing it in pieces must not
  // advance the position once per piece.
  EXPECT_EQ(smart->rp->cp_x, 39) << "the current position moves once";
  DeleteLayer(0, smart);
  // Simple refresh: what comes into view is damage to repaint.
  SetRast(srp, 0);
  struct Layer* back = CreateUpfrontLayer(li, kvd_bitmap(s), 0, 0, 39, 29, LAYERSIMPLE, nullptr);
  struct Layer* front = CreateUpfrontLayer(li, kvd_bitmap(s), 30, 20, 59, 44, LAYERSIMPLE, nullptr);
  EXPECT_FALSE(back->Flags & LAYERREFRESH);
  DeleteLayer(0, front);
  ASSERT_TRUE(back->Flags & LAYERREFRESH);
  ASSERT_NE(back->DamageList, nullptr);
  const struct Rectangle& b = back->DamageList->bounds;
  // The damage is the overlap of the two layers, x 30 to 39 by y 20 to 29, and not the front
  // layer's full extent.
  EXPECT_TRUE(b.MinX == 30 && b.MinY == 20 && b.MaxX == 39 && b.MaxY == 29);
  // Repainting between BeginUpdate and EndUpdate reaches only the damage.
  ASSERT_TRUE(BeginUpdate(back));
  SetAPen(back->rp, 5);
  RectFill(back->rp, 0, 0, 39, 29);
  // TRUE marks the repaint as complete, which drops the damage and clears LAYERREFRESH. Fills
  // after this reach the whole layer again.
  EndUpdate(back, TRUE);
  EXPECT_EQ(ReadPixel(srp, 29, 20), 0);
  EXPECT_EQ(ReadPixel(srp, 30, 20), 5);
  EXPECT_EQ(ReadPixel(srp, 39, 29), 5);
  EXPECT_FALSE(back->Flags & LAYERREFRESH);
  RectFill(back->rp, 0, 0, 39, 29);
  EXPECT_EQ(ReadPixel(srp, 0, 0), 5);
  // A moved layer is damaged whole; one sent behind uncovers the other.
  MoveLayer(0, back, 5, 5);
  EXPECT_TRUE(back->Flags & LAYERREFRESH);
  // Damage is kept relative to the layer: after the move its right edge is at screen x 44, but the
  // bounds still end at 39.
  EXPECT_EQ(back->DamageList->bounds.MaxX, 39);
  // Discards the damage from the move, so that what is checked after BehindLayer comes from that
  // call alone.
  EndUpdate(back, TRUE);
  struct Layer* top = CreateUpfrontLayer(li, kvd_bitmap(s), 0, 0, 20, 20, LAYERSIMPLE, nullptr);
  BehindLayer(0, top);
  EXPECT_FALSE(top->Flags & LAYERREFRESH) << "nothing of it came into view";
  ASSERT_TRUE(back->Flags & LAYERREFRESH);
  const struct Rectangle& d = back->DamageList->bounds;
  // The back layer now begins at 5,5 and the other one ended at 20,20, so the uncovered part is 0
  // to 15 in the back layer's own coordinates.
  EXPECT_TRUE(d.MinX == 0 && d.MinY == 0 && d.MaxX == 15 && d.MaxY == 15) << "where the other lay over it";
  DeleteLayer(0, top);
  DeleteLayer(0, back);
  kvd_close(s);
}

TEST(GraphicsDraw, RegionsKeepDisjointRectangles) {
  struct Region* r = NewRegion();
  struct Rectangle a{0, 0, 9, 9}, b{5, 5, 14, 14}, c{3, 3, 6, 6};
  ASSERT_TRUE(OrRectRegion(r, &a));
  ASSERT_TRUE(OrRectRegion(r, &b));
  // Adds up the rectangles one by one, so an overlap would be counted twice and the sum come out
  // too large: a and b kept as they are would give 200 instead of 175. The + 1 is there because
  // both edges belong to a rectangle.
  auto area = [&] {
    long n = 0;
    for (struct RegionRectangle* rr = r->RegionRectangle; rr; rr = rr->Next)
      n += long(rr->bounds.MaxX - rr->bounds.MinX + 1) * (rr->bounds.MaxY - rr->bounds.MinY + 1);
    return n;
  };
  EXPECT_EQ(area(), 100 + 100 - 25);
  EXPECT_EQ(r->bounds.MinX, 0);
  EXPECT_EQ(r->bounds.MaxX, 14);
  ClearRectRegion(r, &c);
  EXPECT_EQ(area(), 175 - 16);
  // c has just been cut out, so exclusive-or finds none of it in the region and puts all 16 pixels
  // back.
  XorRectRegion(r, &c);
  EXPECT_EQ(area(), 175);
  AndRectRegion(r, &a);
  EXPECT_EQ(area(), 100);
  ClearRegion(r);
  EXPECT_EQ(area(), 0);
  EXPECT_EQ(r->RegionRectangle, nullptr);
  DisposeRegion(r);
}

// ---- Blits and pixel arrays against memcpy ------------------------------------------------------------------

TEST(GraphicsDraw, BlitsAndPixelArraysEqualMemcpyOfTheRectangle) {
  // The fixed seed makes every run use the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const Kind& k : {kKinds[0], kKinds[4]}) {
    SCOPED_TRACE(k.name);
    struct KvdScreen* s = kvd_open(k.kind, 16, 16, k.depth, 0);
    // Bytes per pixel for the two kinds used here, 32-bit RTG and 8-bit palette. Another depth in
    // the list above would need its own value.
    const int bpp = k.kind == KVD_RTG ? 4 : 1;
    struct BitMap* a = AllocBitMap(100, 80, ULONG(k.depth), 0, kvd_bitmap(s));
    struct BitMap* b = AllocBitMap(120, 90, ULONG(k.depth), BMF_CLEAR, kvd_bitmap(s));
    ASSERT_TRUE(a && b);
    for (int y = 0; y < 80; y++)
      for (int x = 0; x < 100 * bpp; x++) a->Planes[0][size_t(y) * a->BytesPerRow + x] = UBYTE(rng());
    // Sets the fourth byte of each 32-bit pixel to a known 0xff, since the comparisons of whole
    // rows below cover that byte too.
    if (bpp == 4)
      for (int y = 0; y < 80; y++)
        for (int x = 0; x < 100; x++) a->Planes[0][size_t(y) * a->BytesPerRow + x * 4 + 3] = 0xff;
    // A full image of b, row padding included. Comparing all of it catches bytes written outside
    // the rectangle as well as wrong ones inside, and it is carried on from one blit to the next.
    std::vector<UBYTE> want(size_t(b->BytesPerRow) * 90, 0);
    for (int y = 0; y < 30; y++) memcpy(&want[size_t(y + 50) * b->BytesPerRow + 7 * bpp], &a->Planes[0][size_t(y + 11) * a->BytesPerRow + 13 * bpp], size_t(60) * bpp);
    EXPECT_GT(BltBitMap(a, 13, 11, b, 7, 50, 60, 30, 0xc0, 0xff, nullptr), 0);
    EXPECT_EQ(memcmp(want.data(), b->Planes[0], want.size()), 0);
    // Into a RastPort, cut at the bitmap's edge.
    struct RastPort rp;
    InitRastPort(&rp);
    rp.BitMap = b;
    BltBitMapRastPort(a, 0, 0, &rp, 100, 70, 50, 50, 0xc0);
    // Twenty rows remain below y 70 in a bitmap 90 high. The columns come from the bitmap's own
    // width, because an allocation can be wider than requested: 120 rounded up to 128 would leave
    // 28 columns, not 20.
    for (int y = 0; y < 20; y++)
      memcpy(&want[size_t(y + 70) * b->BytesPerRow + 100 * bpp], &a->Planes[0][size_t(y) * a->BytesPerRow], size_t(GetBitMapAttr(b, BMA_WIDTH) - 100) * bpp);
    EXPECT_EQ(memcmp(want.data(), b->Planes[0], want.size()), 0);
    // Overlapping copy inside one bitmap.
    std::vector<UBYTE> copy(a->Planes[0], a->Planes[0] + size_t(a->BytesPerRow) * 80);
    // The target lies 3 right and 2 down inside the source, so copying rows from the top would
    // read rows already overwritten. The snapshot taken just before supplies the expected pixels.
    BltBitMap(a, 0, 0, a, 3, 2, 90, 70, 0xc0, 0xff, nullptr);
    for (int y = 0; y < 70; y++)
      ASSERT_EQ(memcmp(&a->Planes[0][size_t(y + 2) * a->BytesPerRow + 3 * bpp], &copy[size_t(y) * a->BytesPerRow], size_t(90) * bpp), 0);
    if (k.kind == KVD_RTG) {
      // ARGB in: the bitmap's bytes are B, G, R, A; RGB out gives the colours back.
      std::vector<UBYTE> argb(size_t(40) * 25 * 4);
      for (UBYTE& v : argb) v = UBYTE(rng());
      // The result is the number of pixels written, 40 * 25. The 160 is the source's row length in
      // bytes, 40 pixels of 4.
      EXPECT_EQ(WritePixelArray(argb.data(), 0, 0, 160, &rp, 5, 6, 40, 25, RECTFMT_ARGB), 1000u);
      for (int y = 0; y < 25; y++)
        for (int x = 0; x < 40; x++) {
          const UBYTE* sp = &argb[(size_t(y) * 40 + x) * 4];
          const UBYTE* dp = &b->Planes[0][size_t(y + 6) * b->BytesPerRow + (x + 5) * 4];
          ASSERT_TRUE(dp[0] == sp[3] && dp[1] == sp[2] && dp[2] == sp[1]) << x << "," << y;
        }
      std::vector<UBYTE> back(size_t(40) * 25 * 3);
      EXPECT_EQ(ReadPixelArray(back.data(), 0, 0, 120, &rp, 5, 6, 40, 25, RECTFMT_RGB), 1000u);
      // The + 1 steps over the alpha byte of each ARGB source pixel to reach its R, G and B.
      for (size_t i = 0; i < 1000; i++) ASSERT_EQ(memcmp(&back[i * 3], &argb[i * 4 + 1], 3), 0);
      EXPECT_EQ(GetCyberMapAttr(b, CYBRMATR_PIXFMT), PIXFMT_BGRA32);
      EXPECT_EQ(GetCyberMapAttr(b, CYBRMATR_BPPIX), 4u);
      EXPECT_EQ(GetCyberMapAttr(b, CYBRMATR_ISCYBERGFX), 1u);
    } else {
      // Pens in: the bitmap holds them as they are; the line reader gives them back.
      std::vector<UBYTE> pens(size_t(33) * 9);
      for (UBYTE& v : pens) v = UBYTE(rng());
      WriteChunkyPixels(&rp, 2, 3, 34, 11, pens.data(), 33);
      for (int y = 0; y < 9; y++) ASSERT_EQ(memcmp(&b->Planes[0][size_t(y + 3) * b->BytesPerRow + 2], &pens[size_t(y) * 33], 33), 0);
      UBYTE line[33];
      EXPECT_EQ(ReadPixelLine8(&rp, 2, 5, 33, line, nullptr), 33);
      // The line read is y 5 and the array was written from y 3, so it is the third row, which
      // starts at byte 2 * 33 = 66.
      EXPECT_EQ(memcmp(line, &pens[66], 33), 0);
      EXPECT_EQ(WritePixelArray(pens.data(), 0, 0, 33, &rp, 0, 0, 3, 3, RECTFMT_RGB), 0u) << "RTG only";
    }
    // Scaling by 2 and by 1/2, nearest pixel.
    struct BitMap* big = AllocBitMap(200, 160, ULONG(k.depth), BMF_CLEAR, kvd_bitmap(s));
    struct BitScaleArgs sa{};
    sa.bsa_SrcWidth = 100, sa.bsa_SrcHeight = 80, sa.bsa_XSrcFactor = 1, sa.bsa_YSrcFactor = 1;
    sa.bsa_XDestFactor = 2, sa.bsa_YDestFactor = 2, sa.bsa_SrcBitMap = a, sa.bsa_DestBitMap = big;
    BitMapScale(&sa);
    // The caller sets the source size and the factors, and BitMapScale fills in the destination
    // size: 100 * 2 / 1 = 200.
    EXPECT_EQ(sa.bsa_DestWidth, 200);
    EXPECT_EQ(sa.bsa_DestHeight, 160);
    for (int y = 0; y < 160; y += 7)
      for (int x = 0; x < 200; x += 5)
        ASSERT_EQ(memcmp(&big->Planes[0][size_t(y) * big->BytesPerRow + x * bpp], &a->Planes[0][size_t(y / 2) * a->BytesPerRow + (x / 2) * bpp], size_t(bpp == 4 ? 3 : 1)), 0);
    FreeBitMap(big);
    FreeBitMap(a);
    FreeBitMap(b);
    kvd_close(s);
  }
}

TEST(GraphicsDraw, BitmapsAndTheirAttributes) {
  // Planar without a friend; chunky of the friend's kind with one; RTG by depth.
  struct BitMap* p = AllocBitMap(17, 5, 2, BMF_CLEAR, nullptr);
  ASSERT_NE(p, nullptr);
  // Rows are whole 16-bit words, so 17 pixels take two words or 4 bytes, and the reported width
  // becomes 32.
  EXPECT_EQ(p->BytesPerRow, 4);
  EXPECT_EQ(p->Depth, 2);
  EXPECT_EQ(GetBitMapAttr(p, BMA_WIDTH), 32u);
  EXPECT_EQ(GetBitMapAttr(p, BMA_HEIGHT), 5u);
  // Planes are the platform's: bit 7 of byte 0 is pixel 0, plane n is bit n of the pen.
  p->Planes[1][0] = 0x80;
  // With 4 bytes per row, byte 4 begins row 1, and 0x40 is its second pixel. Only plane 0 is set
  // there, so pixel 1,1 reads as pen 1.
  p->Planes[0][4] = 0x40;
  struct RastPort rp;
  InitRastPort(&rp);
  rp.BitMap = p;
  EXPECT_EQ(ReadPixel(&rp, 0, 0), 2);
  EXPECT_EQ(ReadPixel(&rp, 1, 1), 1);
  SetAPen(&rp, 3);
  WritePixel(&rp, 9, 2);
  // Row 2 starts at byte 8, and x 9 is the second bit of the next byte, hence 0x40. Pen 3 has both
  // low bits set, so both planes change.
  EXPECT_EQ(p->Planes[0][8 + 1], 0x40);
  EXPECT_EQ(p->Planes[1][8 + 1], 0x40);
  FreeBitMap(p);
  struct KvdScreen* s = kvd_open(KVD_RTG, 64, 64, 16, 0);
  struct BitMap* f = AllocBitMap(10, 10, 8, BMF_MINPLANES, kvd_bitmap(s));
  // The friend's format wins over the depth asked for: 8 was requested and the screen's 16 is what
  // comes back.
  EXPECT_EQ(GetBitMapAttr(f, BMA_DEPTH), 16u);
  EXPECT_EQ(GetCyberMapAttr(f, CYBRMATR_PIXFMT), PIXFMT_RGB16PC);
  EXPECT_EQ(kvd_of_bitmap(f), s);
  FreeBitMap(f);
  struct BitMap* r = AllocBitMap(10, 10, 24, 0, nullptr);
  EXPECT_EQ(GetCyberMapAttr(r, CYBRMATR_PIXFMT), PIXFMT_RGB24);
  FreeBitMap(r);
  EXPECT_EQ(AllocBitMap(0, 10, 8, 0, nullptr), nullptr);
  EXPECT_EQ(AllocBitMap(100000, 10, 8, 0, nullptr), nullptr);
  // With the chip switch the planes are chip memory.
  kvd_set_chip_bitmaps(1);
  struct BitMap* c = AllocBitMap(32, 8, 8, 0, kvd_bitmap(s));
  EXPECT_TRUE(TypeOfMem(c->Planes[0]) & MEMF_CHIP);
  FreeBitMap(c);
  // The switch outlives this test and would affect later allocations, so it is turned off again.
  // The allocation after it proves that the change took effect.
  kvd_set_chip_bitmaps(0);
  struct BitMap* nc = AllocBitMap(32, 8, 8, 0, kvd_bitmap(s));
  EXPECT_FALSE(TypeOfMem(nc->Planes[0]) & MEMF_CHIP);
  FreeBitMap(nc);
  kvd_close(s);
}

// ---- Display database and saves -----------------------------------------------------------------------------

TEST(GraphicsDraw, TheDisplayDatabaseListsTheScreenModes) {
  struct KvdScreen* wb = kvd_workbench();
  ASSERT_NE(wb, nullptr);
  const ULONG wbid = GetVPModeID(kvd_viewport(wb));
  bool saw_wb = false;
  int n = 0, rtg = 0;
  for (ULONG id = NextDisplayInfo(INVALID_ID); id != INVALID_ID; id = NextDisplayInfo(id)) {
    // Stops a chain of ids that never reaches INVALID_ID from looping for ever.
    ASSERT_LT(n++, 400);
    DisplayInfoHandle h = FindDisplayInfo(id);
    ASSERT_NE(h, nullptr);
    struct NameInfo ni;
    struct DimensionInfo di;
    ASSERT_GT(GetDisplayInfoData(h, &ni, sizeof ni, DTAG_NAME, 0), 0u);
    ASSERT_GT(GetDisplayInfoData(h, &di, sizeof di, DTAG_DIMS, 0), 0u);
    EXPECT_EQ(ni.Header.DisplayID, id);
    EXPECT_NE(strstr(reinterpret_cast<char*>(ni.Name), "x"), nullptr);
    EXPECT_TRUE(di.MaxDepth == 8 || di.MaxDepth == 15 || di.MaxDepth == 16 || di.MaxDepth == 24 || di.MaxDepth == 32);
    rtg += IsCyberModeID(id) ? 1 : 0;
    saw_wb |= id == wbid;
  }
  EXPECT_TRUE(saw_wb);
  EXPECT_GE(n, 25);
  // Four of every five listed modes must be RTG ones. The division comes first, so 25 modes give
  // 20.
  EXPECT_EQ(rtg, n / 5 * 4);
  EXPECT_EQ(FindDisplayInfo(0x1234), nullptr);
  // The Workbench is 1024x768x32 unless KVHOST_SCREEN says otherwise.
  EXPECT_EQ(kvd_width(wb), 1024);
  EXPECT_EQ(kvd_depth(wb), 32);
  EXPECT_EQ(GetBitMapAttr(kvd_bitmap(wb), BMA_DEPTH), 32u);
  const struct TextAttr* ta = kvd_font(wb);
  EXPECT_STREQ(ta->ta_Name, "topaz.font");
  EXPECT_EQ(ta->ta_YSize, 8);
}

TEST(GraphicsDraw, PngSavesHoldThePixels) {
  struct KvdScreen* s = kvd_open(KVD_PALETTE, 37, 21, 5, 0);
  struct RastPort* rp = kvd_rastport(s);
  for (int i = 0; i < 32; i++) {
    SetRGB32(kvd_viewport(s), ULONG(i), c32(ULONG(i * 8)), c32(ULONG(255 - i * 8)), c32(ULONG(i * 5)));
    SetAPen(rp, ULONG(i));
    // Each bar covers most of the one before and ends higher, which leaves a staircase showing all
    // 32 pens. The last one spans x 31 to 36, the final column of the requested 37, and ends at y
    // 5.
    RectFill(rp, i, 0, i + 5, 20 - i / 2);
  }
  const std::string path = kvt::tmpdir("png") + "/s.png";
  ASSERT_EQ(kvd_save_png(kvd_bitmap(s), path.c_str()), 0);
  std::string out;
  EXPECT_EQ(kvt::run({"pngcheck", "-q", path}, &out), 0) << out;
  ASSERT_EQ(kvt::run({"convert", path, "-depth", "8", "rgb:-"}, &out), 0);
  // Bitmap widths are whole words: the PNG is the bitmap's 48 columns.
  const auto direct = rgb_of(kvd_bitmap(s), 48, 21);
  EXPECT_EQ(out, std::string(direct.begin(), direct.end()));
  // A layer's RastPort saves its bounds.
  struct Layer* l = CreateUpfrontLayer(kvd_layerinfo(s), kvd_bitmap(s), 3, 4, 12, 9, LAYERSIMPLE, nullptr);
  ASSERT_EQ(kvd_save_rastport_png(l->rp, path.c_str()), 0);
  ASSERT_EQ(kvt::run({"identify", "-format", "%wx%h", path}, &out), 0);
  // The layer runs from 3,4 to 12,9 with both corners included, which makes 10 by 6. The file from
  // the first save is overwritten, so the size cannot come from the full bitmap.
  EXPECT_EQ(out, "10x6");
  DeleteLayer(0, l);
  kvd_close(s);
}

}  // namespace
