// Renderer set-up: pg_open on every kind of screen, the four page fonts and their sizes, FontMetrics, measuring
// with bold smear, the screen-font fallback, and what pg_close leaves behind.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/diskfont.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <string>

#include "page_doubles.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

// Runs the page renderer against emulated screens and compares its fonts, metrics and log with
// known values. The renderer's state is global: font_for, measure and pg_line_h take no handle, so
// a test has to end with pg_close before the next one opens. The order is the same throughout: the
// screen first, since it supplies the RastPort, then pg_diskfont, then pg_open, with teardown in
// reverse. Expected widths and heights are derived from the TextFonts themselves, so they don't
// depend on the exact face installed.
const int g_root = [] {
  kvt::root();
  return 0;
}();

// One screen to open; rtg is not passed to kvd_open but is the answer expected from pg_has_cgx.
struct Kind {
  int kind;
  int depth;
  int rtg;
};

class PageOpen : public ::testing::TestWithParam<Kind> {};

TEST_P(PageOpen, OpensOnEveryScreenKind) {
  const Kind k = GetParam();
  KvdScreen* s = kvd_open(k.kind, 320, 200, k.depth, 0);
  ASSERT_NE(s, nullptr);
  pg_diskfont = OpenLibrary("diskfont.library", 0);
  // The log is compared whole below, so entries from earlier tests must go first.
  kvpg::slog.clear();
  FontMetrics fm{};
  ASSERT_EQ(pg_open(reinterpret_cast<Screen*>(s), kvd_rastport(s), "helvetica.font", 13, &fm), 1);
  EXPECT_EQ(pg_depth(), k.depth);
  EXPECT_EQ(pg_has_cgx(), k.rtg);
  // Base 13 gives 13 - 2 = 11, 13, 13 + 5 = 18 and 13 + 11 = 24. Base 8 follows the same steps in
  // a later test, except that its smallest size is 8 and not 6.
  const std::vector<std::string> want = {"  font helvetica.font 11", "  font helvetica.font 13",
                                         "  font helvetica.font 18", "  font helvetica.font 24",
                                         "  font courier.font",      "  datatypes.library",
                                         "  cybergraphics.library"};
  EXPECT_EQ(kvpg::slog, want);  // logged even where the library is not opened
  EXPECT_EQ(fm.measure, &measure);
  EXPECT_EQ(fm.line_gap, 1);
  EXPECT_EQ(fm.mono_tt, 0);
  TextFont* f1 = font_for(tf_class_bits(4));
  ASSERT_NE(f1, nullptr);
  // The extra pixel is the line_gap of 1; pg_line_h below adds 2 to the same font's height.
  EXPECT_EQ(fm.line_h[4], f1->tf_YSize + 1);
  EXPECT_EQ(fm.ascent[4], f1->tf_Baseline);
  EXPECT_EQ(pg_line_h(), f1->tf_YSize + 2);
  // Classes map to fonts by the fixed table; 12 to 15 and 11 all use the largest font.
  EXPECT_EQ(font_for(tf_class_bits(0)), font_for(tf_class_bits(2)));
  EXPECT_EQ(font_for(tf_class_bits(11)), font_for(tf_class_bits(15)));
  EXPECT_NE(font_for(tf_class_bits(9)), font_for(tf_class_bits(11)));
  EXPECT_GT(fm.line_h[15], fm.line_h[9]);
  pg_close();
  EXPECT_EQ(pg_line_h(), 10);
  EXPECT_EQ(pg_has_cgx(), 0);
  CloseLibrary(pg_diskfont);
  // Opened::TearDown closes whatever this global holds, so a stale pointer would be closed twice
  // if a later open failed early.
  pg_diskfont = nullptr;
  kvd_close(s);
}

INSTANTIATE_TEST_SUITE_P(Screens, PageOpen,
                         ::testing::Values(Kind{KVD_RTG, 32, 1}, Kind{KVD_RTG, 24, 1}, Kind{KVD_RTG, 16, 1},
                                           Kind{KVD_PALETTE, 8, 0}, Kind{KVD_PALETTE, 5, 0},
                                           Kind{KVD_PALETTE, 4, 0}, Kind{KVD_PALETTE, 3, 0},
                                           Kind{KVD_GREY, 8, 0}));

struct Opened : ::testing::Test {
  KvdScreen* s = nullptr;
  FontMetrics fm{};
  void open(const char* name, int base, bool diskfont = true) {
    s = kvd_open(KVD_RTG, 320, 200, 32, 0);
    ASSERT_NE(s, nullptr);
    pg_diskfont = diskfont ? OpenLibrary("diskfont.library", 0) : nullptr;
    ASSERT_EQ(pg_open(reinterpret_cast<Screen*>(s), kvd_rastport(s), name, base, &fm), 1);
  }
  // Also runs after a failed assertion, hence the null checks. The renderer closes before the
  // library and screen it was opened with.
  void TearDown() override {
    pg_close();
    if (pg_diskfont) CloseLibrary(pg_diskfont);
    pg_diskfont = nullptr;
    if (s) kvd_close(s);
  }
};

TEST_F(Opened, BaseEightOpensAtEightEightThirteenNineteen) {
  kvpg::slog.clear();
  open("helvetica.font", 8);
  // Guards the indexing below; later log entries are left unchecked.
  ASSERT_GE(kvpg::slog.size(), 4u);
  EXPECT_EQ(kvpg::slog[0], "  font helvetica.font 8");
  EXPECT_EQ(kvpg::slog[1], "  font helvetica.font 8");
  EXPECT_EQ(kvpg::slog[2], "  font helvetica.font 13");
  EXPECT_EQ(kvpg::slog[3], "  font helvetica.font 19");
  EXPECT_EQ(tt_base, 8);
}

TEST_F(Opened, AMissingFontIsTheScreensFont) {
  // Without diskfont.library only fonts in memory open: the name is not among them.
  open("nosuchface.font", 13, false);
  // Opening a font already in memory yields the same TextFont, so pointers can be compared;
  // CloseFont balances this extra open.
  TextFont* want = OpenFont(kvd_font(s));
  TextFont* f = font_for(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f, want);
  CloseFont(want);
  for (int c = 0; c < 16; c++) EXPECT_EQ(fm.line_h[c], f->tf_YSize + 1) << c;
}

TEST_F(Opened, BoldMeasuresWiderByTheSmear) {
  open("helvetica.font", 13);
  const char* t = "Hello, world";
  const uint16_t cls = tf_class_bits(7);
  TextFont* f = font_for(cls);
  ASSERT_NE(f, nullptr);
  RastPort rp;
  InitRastPort(&rp);
  SetFont(&rp, f);
  const int32_t plain = TextLength(&rp, reinterpret_cast<CONST_STRPTR>(t), 12);
  EXPECT_EQ(measure(t, 12, cls, nullptr), plain);
  // Smear widens the whole run once, not once per character; a font that gives 0 counts as 1.
  const int32_t smear = f->tf_BoldSmear ? f->tf_BoldSmear : 1;
  EXPECT_EQ(measure(t, 12, cls | TF_BOLD, nullptr), plain + smear);
  // Bold monospace takes the monospace font and its own smear.
  TextFont* m = font_for(cls | TF_MONO);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m, f);
  SetFont(&rp, m);
  const int32_t mp = TextLength(&rp, reinterpret_cast<CONST_STRPTR>(t), 12);
  EXPECT_EQ(measure(t, 12, cls | TF_MONO | TF_BOLD, nullptr), mp + (m->tf_BoldSmear ? m->tf_BoldSmear : 1));
  EXPECT_EQ(measure(t, 0, cls, nullptr), 0);
}

TEST_F(Opened, SetRpSwitchesTheTargetAndForgetReplacesAFontEverywhere) {
  open("helvetica.font", 13);
  RastPort a, b;
  InitRastPort(&a);
  InitRastPort(&b);
  RastPort* first = pg_set_rp(&a);
  EXPECT_EQ(first, kvd_rastport(s));
  measure("x", 1, tf_class_bits(11), nullptr);  // sets the largest font into a
  // From here a is no longer the target but still holds the largest font.
  EXPECT_EQ(pg_set_rp(&b), &a);
  TextFont* big = font_for(tf_class_bits(11));
  SetFont(&b, big);
  // Both RastPorts must drop the font, the former target as well as the current one, and fall back
  // to the class 4 font.
  pg_font_forget(big);
  EXPECT_EQ(a.Font, font_for(tf_class_bits(4)));
  EXPECT_EQ(b.Font, font_for(tf_class_bits(4)));
  // a and b live on the stack, so the screen's RastPort is restored before TearDown calls
  // pg_close.
  pg_set_rp(first);
}

// Holds whether or not another test ran earlier, because pg_close brings the height back to 10.
TEST(PageSetup, LineHeightBeforeOpen) { EXPECT_EQ(pg_line_h(), 10); }

}  // namespace
