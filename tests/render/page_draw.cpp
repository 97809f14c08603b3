// Painting the display list: box shapes and fills, translucency, layer order, early boxes, bullets, text colour
// contrast, failed images, the selection, the timing line, and whole pages against golden grabs on RTG, an
// 8-plane palette, a grey screen and in dark mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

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

// A hand-made display list in a tab.
struct List {
  std::vector<Box> boxes;
  std::vector<Frag> frags;
  Document doc{};
  std::vector<TextStyle> ts;
  Tab tab;
  List() {
    doc.page_bg = 0xffffff;
    TextStyle t{};
    t.color = 0x000000;
    t.bg = 0xfe000000ull;
    ts.push_back(t);
  }
  Box& box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c, uint8_t layer = 0, uint8_t shape = 0) {
    Box b{};
    b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1, b.color = c, b.layer = layer, b.shape = shape;
    boxes.push_back(b);
    return boxes.back();
  }
  Frag& text(int32_t x, int32_t y, const char* t, uint16_t flags = tf_class_bits(4), uint8_t layer = 0,
             uint16_t tsid = 0) {
    Frag f{};
    f.x = x, f.y = y, f.h = 16, f.base = 12, f.flags = flags, f.layer = layer, f.tsid = tsid;
    f.text = t;
    f.len = uint16_t(strlen(t));
    f.w = int16_t(measure(t, f.len, flags, nullptr));
    frags.push_back(f);
    return frags.back();
  }
  Tab* go() {
    doc.ts = ts.data();
    doc.n_ts = uint32_t(ts.size());
    tab.doc = &doc;
    tab.lay.boxes = boxes.data();
    tab.lay.nboxes = int32_t(boxes.size());
    tab.lay.frags = frags.data();
    tab.lay.nfrags = int32_t(frags.size());
    int32_t h = 0;
    for (const Box& b : boxes) h = b.y1 > h ? b.y1 : h;
    for (const Frag& f : frags) h = f.y + f.h > h ? f.y + f.h : h;
    tab.lay.height = h + 8;
    return &tab;
  }
};

TEST(Draw, RectanglesFillTheirColumnsInclusiveAndRowsExclusive) {
  Canvas c(KVD_RTG, 64, 64, 32);
  ASSERT_NE(c.s, nullptr);
  c.clear(0xffffff);
  List l;
  l.box(10, 10, 20, 20, 0xff0000);
  l.box(30, 30, 40, 40, 0x00ff00).translucent = 1;
  l.frags.push_back(Frag{});  // painting needs a fragment array
  l.frags[0].y = 100;
  l.frags[0].flags = FR_HIDDEN;
  pg_draw(l.go(), 0, 0, 0, 63);
  EXPECT_EQ(c.at(10, 10), 0xff0000u);
  EXPECT_EQ(c.at(20, 19), 0xff0000u);
  EXPECT_EQ(c.at(21, 15), 0xffffffu);
  EXPECT_EQ(c.at(15, 20), 0xffffffu);
  // The translucent box leaves every other pixel as it was.
  int painted = 0;
  for (int y = 30; y < 40; y++)
    for (int x = 30; x <= 40; x++) {
      const bool on = c.at(x, y) == 0x00ff00u;
      painted += on;
      if (x < 40) {
        EXPECT_NE(on, c.at(x + 1, y) == 0x00ff00u) << x << "," << y;
      }
    }
  EXPECT_GE(painted, 50);
  EXPECT_LE(painted, 60);
}

TEST(Draw, PairedLayersPaintBoxesThenTheOddLayerThenTheText) {
  Canvas c(KVD_RTG, 200, 40, 32);
  c.clear(0xffffff);
  List l;
  l.box(0, 0, 199, 39, 0xeeeeee, 4);
  l.box(0, 0, 199, 39, 0x0000ff, 5);      // would hide layer 4's text if painted after it
  l.text(4, 4, "WWWW", tf_class_bits(4), 4);
  Frag& f5 = l.text(100, 4, "WWWW", tf_class_bits(4), 5);
  (void)f5;
  pg_draw(l.go(), 0, 0, 0, 39);
  // Layer 4's text lies on top of layer 5's box; layer 4's box is under it.
  bool black4 = false;
  for (int y = 4; y < 20; y++)
    for (int x = 4; x < 40; x++) black4 |= c.at(x, y) == 0x000000u;
  EXPECT_TRUE(black4);
  EXPECT_EQ(c.at(60, 30), 0x0000ffu);
}

TEST(Draw, CoveringBoxBeforeEarlyBoxesBeforeTheRest) {
  Canvas c(KVD_RTG, 64, 64, 32);
  c.clear(0xffffff);
  List l;
  l.box(10, 10, 30, 30, 0x00ff00);         // painted last
  l.box(5, 5, 35, 35, 0xff0000).early = 1;  // painted second
  l.box(0, 0, 63, 60, 0x0000ff);            // the page background: painted first
  l.frags.push_back(Frag{});
  l.frags[0].y = 100;
  l.frags[0].flags = FR_HIDDEN;
  Tab* t = l.go();
  t->lay.early_boxes = 1;
  t->lay.height = 64;
  pg_draw(t, 0, 0, 0, 63);
  EXPECT_EQ(c.at(1, 1), 0x0000ffu);
  EXPECT_EQ(c.at(6, 6), 0xff0000u);
  EXPECT_EQ(c.at(20, 20), 0x00ff00u);
}

TEST(Draw, BulletDiscAtSixteenPixelsHasRadiusTwo) {
  Canvas c(KVD_RTG, 64, 64, 32);
  c.clear(0xffffff);
  List l;
  static const char bullet[] = "\x7f";
  Frag& f = l.text(10, 10, bullet, tf_class_bits(7));  // class 7: 16 px
  f.w = 8;
  pg_draw(l.go(), 0, 0, 0, 63);
  int minx = 99, maxx = -1, miny = 99, maxy = -1;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      if (c.at(x, y) == 0) {
        minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
      }
  EXPECT_EQ(maxx - minx + 1, 5);  // 2r + 1
  EXPECT_EQ(maxy - miny + 1, 5);
  EXPECT_EQ(minx, 10);
  EXPECT_EQ(miny + 2, 10 + 12 - (30 * 16 + 50) / 100);  // centred above the baseline
}

TEST(Draw, TextTooCloseToItsBackgroundTurnsBlackOrWhite) {
  Canvas c(KVD_RTG, 200, 60, 32);
  List l;
  TextStyle grey{};
  grey.color = 0x909090;
  grey.bg = 0xa0a0a0;
  l.ts.push_back(grey);
  TextStyle dark = grey;
  dark.color = 0x303030, dark.bg = 0x404040;
  l.ts.push_back(dark);
  c.clear(0x777777);
  l.text(4, 4, "MMMM", tf_class_bits(4), 0, 1);
  l.text(4, 30, "MMMM", tf_class_bits(4), 0, 2);
  pg_draw(l.go(), 0, 0, 0, 59);
  std::set<uint32_t> top, bottom;
  for (int y = 4; y < 20; y++)
    for (int x = 4; x < 50; x++) top.insert(c.at(x, y));
  for (int y = 30; y < 46; y++)
    for (int x = 4; x < 50; x++) bottom.insert(c.at(x, y));
  EXPECT_TRUE(top.count(0x000000u));
  EXPECT_FALSE(top.count(0x909090u));
  EXPECT_TRUE(bottom.count(0xffffffu));
}

TEST(Draw, FailedImageLabelFromSixtyOneByNineteen) {
  Canvas c(KVD_RTG, 300, 100, 32);
  c.clear(0xffffff);
  List l;
  PageImage a{}, b{};
  a.state = b.state = 3;
  a.alt = b.alt = "Alt";
  auto img = [&](int32_t x, int16_t w, int16_t h, PageImage* im) {
    Frag f{};
    f.x = x, f.y = 10, f.w = w, f.h = h, f.flags = FR_IMAGE;
    f.img = im;
    l.frags.push_back(f);
  };
  img(10, 60, 40, &a);
  img(100, 61, 19, &b);
  pg_draw(l.go(), 0, 0, 0, 99);
  auto has = [&](int x0, int x1, uint32_t col) {
    for (int y = 11; y < 48; y++)
      for (int x = x0; x < x1; x++)
        if (c.at(x, y) == col) return true;
    return false;
  };
  EXPECT_EQ(c.at(10, 10), 0xb0b0b8u);  // the outline
  EXPECT_EQ(c.at(69, 49), 0xb0b0b8u);
  EXPECT_FALSE(has(11, 69, 0x70707a));
  EXPECT_TRUE(has(101, 160, 0x70707a));
  EXPECT_GT(a.last_use, 0u);
}

TEST(Draw, SelectionReachesTheNextFragmentOnTheLine) {
  Canvas c(KVD_RTG, 300, 40, 32);
  c.clear(0xffffff);
  List l;
  Frag& a = l.text(10, 10, "one");
  const int32_t gap_x = a.x + a.w + 30;
  l.text(gap_x, 10, "two");
  Tab* t = l.go();
  t->s_f0 = 0, t->s_o0 = 0, t->s_f1 = 1, t->s_o1 = 2;
  pg_draw(t, 0, 0, 0, 39);
  EXPECT_EQ(c.at(gap_x - 1, 12), 0x3875d7u);  // the gap of 30 pixels is filled
  EXPECT_EQ(c.at(gap_x - 1, 10 + 16), 0xffffffu);
  // A gap of 40 is not.
  c.clear(0xffffff);
  l.frags[1].x = l.frags[0].x + l.frags[0].w + 40;
  pg_draw(t, 0, 0, 0, 39);
  EXPECT_EQ(c.at(l.frags[1].x - 1, 12), 0xffffffu);
  EXPECT_EQ(c.at(l.frags[0].x + 1, 12) == 0x3875d7u || c.at(l.frags[0].x + 1, 12) == 0xffffffu, true);
}

TEST(Draw, CoveredFragmentsAndTheTimingLine) {
  Canvas c(KVD_RTG, 64, 64, 32);
  List l;
  l.box(0, 0, 10, 10, 0xff0000, 3);
  l.text(5, 5, "x");
  Tab* t = l.go();
  EXPECT_EQ(pg_frag_covered(&t->lay, 0), 1);
  t->lay.boxes[0].layer = 0;
  EXPECT_EQ(pg_frag_covered(&t->lay, 0), 0);
  mkdir((kvt::root() + "/Progdir/Log").c_str(), 0755);
  pg_debug_open();
  br_n_layout = 3, br_ms_parse = 12, br_ms_new = 1;
  pg_draw(t, 0, 0, 0, 63);
  EXPECT_EQ(br_ms_new, 0);
  pg_draw(t, 0, 0, 0, 63);  // nothing new: no second line
  pg_debug_close();
  std::string s;
  kvt::read_file(kvt::root() + "/Progdir/Log/Korvane.log", s);
  EXPECT_NE(s.find("czas: parsowanie 12 ms (w tym siec 0, css 0, tla 0, dziennik 0), uklad 0 ms (3 x), rysowanie "),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("czas:"), s.rfind("czas:"));
  EXPECT_NE(s.find(", 1 fragm., 1 pudelek\n"), std::string::npos);
}

// Every box shape once, for the golden.
void shapes(List& l) {
  const uint8_t kinds[] = {BS_RECT, BS_TOP_SIDE, BS_BOTTOM_SIDE, BS_ELLIPSE, BS_PILL, BS_RING, BS_DIAG_DOWN,
                           BS_DIAG_UP, BS_DIAMOND, BS_TRI_RIGHT, BS_TRI_LEFT, BS_TRI_DOWN, BS_TRI_UP};
  const uint32_t cols[] = {0xc0392b, 0x2980b9, 0x27ae60, 0x8e44ad, 0xf39c12, 0x16a085, 0x2c3e50,
                           0xd35400, 0x7f8c8d, 0xe84393, 0x00cec9, 0x6c5ce7, 0xfdcb6e};
  for (int i = 0; i < 13; i++) {
    const int32_t x = 8 + (i % 7) * 44, y = 8 + (i / 7) * 44;
    Box& b = l.box(x, y, x + 36, y + 36, cols[i], 0, kinds[i]);
    b.p1 = kinds[i] == BS_RING ? 6 : kinds[i] == BS_DIAG_DOWN || kinds[i] == BS_DIAG_UP ? 4 : 8;
    b.p2 = 8;
    if (kinds[i] == BS_DIAMOND) b.p1 = 0;
  }
}

TEST(DrawGolden, EveryShapeOnEveryScreen) {
  for (auto [kind, depth, name] : {std::tuple{KVD_RTG, 32, "shapes_rtg32"}, std::tuple{KVD_RTG, 16, "shapes_rtg16"},
                                   std::tuple{KVD_PALETTE, 8, "shapes_pal8"}, std::tuple{KVD_GREY, 4, "shapes_grey4"}}) {
    Canvas c(kind, 320, 100, depth);
    ASSERT_NE(c.s, nullptr);
    if (kind == KVD_GREY) pg_gray_init();
    c.clear(0xffffff);
    List l;
    shapes(l);
    l.text(8, 80, "Shapes");
    // A decoded picture: a colour ramp, dithered over the cube on the palette, over the grey ramp on grey.
    std::vector<uint8_t> rgb(60 * 36 * 3);
    for (int y = 0; y < 36; y++)
      for (int x = 0; x < 60; x++) {
        uint8_t* p = &rgb[size_t(y * 60 + x) * 3];
        p[0] = uint8_t(x * 255 / 59), p[1] = uint8_t(y * 255 / 35), p[2] = uint8_t(255 - x * 4);
      }
    PlatImage* pi = static_cast<PlatImage*>(AllocVec(sizeof(PlatImage), MEMF_CLEAR));
    pi->bm = rgb_to_bitmap(rgb.data(), 60, 36, nullptr);
    ASSERT_NE(pi->bm, nullptr);
    pi->own = 1, pi->w = 60, pi->h = 36;
    PageImage im{};
    im.state = 2;
    im.plat = pi;
    Frag f{};
    f.x = 8 + 6 * 44 - 30, f.y = 52, f.w = 60, f.h = 36, f.flags = FR_IMAGE;
    f.img = &im;
    l.frags.insert(l.frags.begin(), f);
    pg_draw(l.go(), 0, 0, 0, 99);
    pg_img_free(&im);
    kvgold::check(c, name);
  }
}

const char* kPage = R"(<!DOCTYPE html><html><body style="background:#fdfdf5">
<h1>Korvane</h1>
<p>A paragraph with <b>bold</b>, <i>italic</i>, <u>underlined</u> and <a href="x">linked</a> text.</p>
<ul><li>First item</li><li>Second item</li></ul>
<div style="background:#335577;color:#ffffff;padding:6px;border:2px solid #aa3311">A box with a border</div>
<div style="background:#e0e0e0;color:#d0d0d0">Grey on grey</div>
<pre>mono  spaced</pre>
<hr>
<p style="text-align:center">Centred</p>
</body></html>)";

TEST(DrawGolden, ParsedPageOnRtgPaletteGreyAndDark) {
  struct Mode {
    int kind, depth;
    int dark;
    const char* name;
  };
  for (const Mode m : {Mode{KVD_RTG, 32, 0, "page_rtg32"}, Mode{KVD_PALETTE, 8, 0, "page_pal8"},
                       Mode{KVD_GREY, 4, 0, "page_grey4"}, Mode{KVD_RTG, 32, 1, "page_dark"}}) {
    Canvas c(m.kind, 400, 300, m.depth);
    ASSERT_NE(c.s, nullptr);
    if (m.kind == KVD_GREY) pg_gray_init();
    kvpg::dark = m.dark;
    kvpg::Page p(kPage, c.fm);
    ASSERT_NE(p.tab.doc, nullptr);
    ASSERT_GT(p.tab.lay.nfrags, 5);
    c.clear(0xffffff);
    pg_bg_pen(&p.tab);
    SetAPen(c.rp(), ULONG(pg_bg_pen(&p.tab)));
    RectFill(c.rp(), 0, 0, 399, 299);
    pg_draw(&p.tab, 0, 0, 0, 299);
    kvpg::dark = 0;
    kvgold::check(c, m.name);
  }
}

TEST(DrawGolden, ParsedPageInAntiAliasedTrueType) {
  kvpg::install_fonts();
  Canvas c(KVD_RTG, 400, 300, 32);
  ASSERT_NE(c.s, nullptr);
  ASSERT_EQ(pg_tt_enable(1, 0, &c.fm), 1);
  ASSERT_EQ(pg::tt_aa, 1);
  kvpg::Page p(kPage, c.fm);
  ASSERT_NE(p.tab.doc, nullptr);
  SetAPen(c.rp(), ULONG(pg_bg_pen(&p.tab)));
  RectFill(c.rp(), 0, 0, 399, 299);
  pg_draw(&p.tab, 0, 0, 0, 299);
  kvgold::check(c, "page_tt_rtg32");
}

}  // namespace
