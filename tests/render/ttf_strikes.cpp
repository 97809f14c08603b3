// TrueType page fonts on the host's screens: strikes wrapped as TextFonts and drawn by Text, the choice of family,
// weight and class, the reuse cache of the dynamic classes, file size limits, anti-aliased text on RTG (plain,
// italic, over a known background) and a golden grab of a page of anti-aliased text.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/amiga_page_int.h"
#include "support/kvtest.h"

// The Document model's size table, for a test program that does not link the parser.
__attribute__((weak)) int st_si_px[16] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 48, 24, 28, 32, 40};

namespace {

const char* const k_fonts[] = {"KVSans-Regular", "KVSans-Bold",    "KVSerif-Regular",
                               "KVSerif-Bold",   "KVMono-Regular", "KVMono-Bold"};

std::string fonts_dir() { return kvt::root() + "/Progdir/Fonts"; }

void install_fonts() {
  kvt::run({"mkdir", "-p", fonts_dir()});
  for (const char* f : k_fonts) {
    std::string d;
    ASSERT_TRUE(kvt::read_file(std::string(KV_PROGDIR) + "/Fonts/" + f + ".ttf", d)) << f;
    ASSERT_TRUE(kvt::write_file(fonts_dir() + "/" + f + ".ttf", d));
  }
}

struct KvdScreen* screen() {
  static struct KvdScreen* s = kvd_open(KVD_RTG, 480, 200, 32, 0);
  return s;
}

class TtPage : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fonts();
    ASSERT_NE(screen(), nullptr);
    pg::rp = kvd_rastport(screen());
    pg::scr_depth = 32;
    pg::cgx = OpenLibrary(CYBERGFXNAME, 40);
    pg::tt_base = 13;
    SetAPen(pg::rp, 0);
    SetRast(pg::rp, 0);
    fill(0xffffff);
  }
  void TearDown() override {
    tt_close();
    CloseLibrary(pg::cgx);
    pg::cgx = nullptr;
    pg::rp = nullptr;
  }
  static void fill(uint32_t rgb) { FillPixelArray(pg::rp, 0, 0, 480, 200, rgb); }
  static std::vector<UBYTE> grab(int x, int y, int w, int h) {
    std::vector<UBYTE> v(size_t(w) * h * 3);
    kvd_read_rgb(kvd_bitmap(screen()), x, y, w, h, v.data());
    return v;
  }
};

// Columns [x0, x1) of the rows [y0, y1) that differ from white.
int inked(const std::vector<UBYTE>& v, int w, int y0, int y1, int* x0, int* x1) {
  int n = 0;
  *x0 = w;
  *x1 = 0;
  for (int y = y0; y < y1; y++)
    for (int x = 0; x < w; x++) {
      const UBYTE* p = &v[(size_t(y) * w + x) * 3];
      if (p[0] != 255 || p[1] != 255 || p[2] != 255) {
        n++;
        *x0 = std::min(*x0, x);
        *x1 = std::max(*x1, x + 1);
      }
    }
  return n;
}

TEST_F(TtPage, SizesFollowTheBasePointSize) {
  EXPECT_EQ(tt_px(13), 28);
  pg::tt_base = 16;
  EXPECT_EQ(tt_px(13), 34);
  pg::tt_base = 2;
  EXPECT_EQ(tt_px(0), 8);
}

TEST_F(TtPage, OnlyFilesBelowTwoMillionBytesAreLoaded) {
  const std::string big(2000000, 'x'), fits(1999999, 'x');
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/big.bin", big));
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/fits.bin", fits));
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/empty.bin", ""));
  uint32_t len = 0;
  EXPECT_EQ(load_file("PROGDIR:big.bin", &len), nullptr);
  EXPECT_EQ(load_file("PROGDIR:empty.bin", &len), nullptr);
  EXPECT_EQ(load_file("PROGDIR:none.bin", &len), nullptr);
  uint8_t* d = load_file("PROGDIR:fits.bin", &len);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(len, 1999999u);
  FreeVec(d);
}

TEST_F(TtPage, StrikesAreTextFontsThatTextDrawsAsTheStripHolds) {
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  struct TextFont* f = tt_get(0x0700);
  ASSERT_NE(f, nullptr);
  const TtfStrike* s = tt_strike_of(f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(f->tf_Message.mn_Node.ln_Type, NT_FONT);
  EXPECT_STREQ(f->tf_Message.mn_Node.ln_Name, "korvane-tt.font");
  EXPECT_EQ(f->tf_YSize, s->height);
  EXPECT_EQ(f->tf_Baseline, s->baseline);
  EXPECT_EQ(f->tf_XSize, s->n_w);
  EXPECT_EQ(f->tf_Flags, FPF_PROPORTIONAL | FPF_DESIGNED);
  EXPECT_EQ(f->tf_Style, 0);
  EXPECT_EQ(s->height, 19);  // 16 px DejaVu Sans
  const char text[] = "Zazolc gesla jazn, AV Wa 0123";
  SetFont(pg::rp, f);
  EXPECT_EQ(TextLength(pg::rp, text, sizeof text - 1), ttf_text_width(s, text, sizeof text - 1));
  // Every glyph's bits land where its strip columns and kern put them.
  SetDrMd(pg::rp, JAM1);
  SetAPen(pg::rp, 1);
  SetRast(pg::rp, 0);
  Move(pg::rp, 20, 40);
  Text(pg::rp, text, sizeof text - 1);
  int pen = 20, wrong = 0, ink = 0;
  for (const char* p = text; *p; p++) {
    const int k = uint8_t(*p) - 32, w = int(s->loc[k] & 0xffff), off = int(s->loc[k] >> 16);
    for (int r = 0; r < s->height; r++)
      for (int x = 0; x < w; x++) {
        const int b = off + x;
        if (!((s->strip[r * s->modulo + b / 8] >> (7 - b % 8)) & 1)) continue;
        ink++;
        wrong += ReadPixel(pg::rp, pen + s->kern[k] + x, 40 - s->baseline + r) != 1;
      }
    pen += s->kern[k] + s->space[k];
  }
  EXPECT_GT(ink, 300);
  EXPECT_EQ(wrong, 0);
  // Freeing the strike takes it off the RastPort first.
  tt_free_fonts();
  EXPECT_NE(pg::rp->Font, f);
}

TEST_F(TtPage, FamiliesWeightsAndClasses) {
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  struct TextFont* sans = tt_get(0x0700);
  struct TextFont* serif = tt_get(0x4700);
  struct TextFont* bold = tt_get(0x0701);
  ASSERT_TRUE(sans && serif && bold);
  EXPECT_NE(sans, serif);
  EXPECT_EQ(bold->tf_Style, FSF_BOLD);
  // Monospace class 7 uses the class-4 strike.
  EXPECT_EQ(tt_get(0x0720), tt_get(0x0420));
  EXPECT_NE(tt_get(0x0720), nullptr);
  // Class bit 3 lives in flag bit 15: class 13 is 28 pixels.
  struct TextFont* big = tt_get(0x8500);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->tf_YSize, 33);
  // Without the bold serif file, bold serif text uses the regular serif strike (and the bold soft style).
  tt_close();
  ASSERT_EQ(remove((fonts_dir() + "/KVSerif-Bold.ttf").c_str()), 0);
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  EXPECT_EQ(tt_get(0x4701), tt_get(0x4700));
  EXPECT_EQ(tt_get(0x4701)->tf_Style, 0);
  // Without the serif files serif text falls back to sans; without sans regular TrueType stays off.
  tt_close();
  ASSERT_EQ(remove((fonts_dir() + "/KVSerif-Regular.ttf").c_str()), 0);
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  EXPECT_EQ(tt_get(0x4700), tt_get(0x0700));
  tt_close();
  ASSERT_EQ(remove((fonts_dir() + "/KVSans-Regular.ttf").c_str()), 0);
  EXPECT_EQ(pg_tt_enable(1, 0, nullptr), 0);
  EXPECT_EQ(pg::tt_on, 0);
}

TEST_F(TtPage, DynamicClassesKeepTheirStrikesForReuse) {
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  const uint16_t c14 = 0x8600;  // class 14
  struct TextFont* at32 = tt_get(c14);
  ASSERT_NE(at32, nullptr);
  const int h32 = at32->tf_YSize;
  st_si_px[14] = 60;
  struct TextFont* at60 = tt_get(c14);
  ASSERT_NE(at60, nullptr);
  EXPECT_GT(at60->tf_YSize, h32);
  st_si_px[14] = 32;
  EXPECT_EQ(tt_get(c14), at32);  // back from the reuse slots, not rendered again
  st_si_px[14] = 60;
  EXPECT_EQ(tt_get(c14), at60);
  // Eight more sizes: the least recently used strikes give way, and every size still gets its strike.
  for (int px = 20; px < 28; px++) {
    st_si_px[14] = px;
    struct TextFont* f = tt_get(c14);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tf_YSize, tt_strike_of(f)->height);
  }
  st_si_px[14] = 32;
  EXPECT_NE(tt_get(c14), nullptr);
}

TEST_F(TtPage, CharsetFollowsTheDocument) {
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  const TtfStrike* l1 = tt_strike_of(tt_get(0x0700));
  const int w1 = int(l1->loc[0xB9 - 32] & 0xffff);  // superscript one
  pg_tt_sync(1, nullptr);
  const TtfStrike* l2 = tt_strike_of(tt_get(0x0700));
  ASSERT_NE(l2, nullptr);
  const int k = 0xB9 - 32;  // U+0161 in Latin-2
  EXPECT_GT(int(l2->loc[k] & 0xffff), w1);
  EXPECT_EQ(l2->kern[k] + l2->space[k], l2->kern['s' - 32] + l2->space['s' - 32]);
}

TEST_F(TtPage, AntiAliasedTextBlendsCoverageIntoTheScreen) {
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  ASSERT_EQ(pg::tt_aa, 1);
  struct TextFont* f = tt_get(0x0700);
  ASSERT_NE(f, nullptr);
  const TtfStrike* s = tt_strike_of(f);
  ASSERT_NE(s->cov, nullptr);
  // Spaces only: nothing drawn, success.
  EXPECT_EQ(tt_text_aa(f, 10, 30, "    ", 4, 0, 0, 0), 1);
  int x0, x1;
  EXPECT_EQ(inked(grab(0, 0, 480, 200), 480, 0, 200, &x0, &x1), 0);
  // Black text on white: full coverage is black, partial coverage grey, all within the glyph boxes.
  const char word[] = "Korvane";
  ASSERT_EQ(tt_text_aa(f, 10, 30, word, 7, 0, 0x000000, 0), 1);
  std::vector<UBYTE> plain = grab(0, 0, 480, 200);
  const int n = inked(plain, 480, 0, 200, &x0, &x1);
  EXPECT_GT(n, 200);
  EXPECT_GE(x0, 10 + s->kern['K' - 32]);
  EXPECT_LE(x1, 10 + ttf_text_width(s, word, 7) + 1);
  int black = 0, grey = 0;
  for (size_t i = 0; i < plain.size(); i += 3)
    if (plain[i] == 0) black++;
    else if (plain[i] < 255) grey++;
  EXPECT_GT(black, 50);
  EXPECT_GT(grey, 50);
  // A known background gives the same pixels without reading the screen.
  fill(0xffffff);
  pg::aa_bg = 0xffffff;
  ASSERT_EQ(tt_text_aa(f, 10, 30, word, 7, 0, 0x000000, 0), 1);
  pg::aa_bg = 0xff000000u;
  EXPECT_EQ(grab(0, 0, 480, 200), plain);
  // Italic: the top rows move right by up to a quarter of the height, the baseline row stays.
  fill(0xffffff);
  ASSERT_EQ(tt_text_aa(f, 10, 30, "l", 1, 0, 0x000000, 1), 1);
  const std::vector<UBYTE> it = grab(0, 0, 480, 200);
  fill(0xffffff);
  ASSERT_EQ(tt_text_aa(f, 10, 30, "l", 1, 0, 0x000000, 0), 1);
  const std::vector<UBYTE> up = grab(0, 0, 480, 200);
  const int top = 30 - s->baseline;
  int ia, ib, ua, ub;
  ASSERT_GT(inked(it, 480, top, top + 3, &ia, &ib), 0);
  ASSERT_GT(inked(up, 480, top, top + 3, &ua, &ub), 0);
  EXPECT_GE(ia - ua, s->height / 4 - 1);
  EXPECT_LE(ia - ua, s->height / 4);
  inked(it, 480, 29, 31, &ia, &ib);
  inked(up, 480, 29, 31, &ua, &ub);
  EXPECT_LE(std::abs(ia - ua), 1);
  // Off the top-left edge or too wide: the caller draws plain Text.
  EXPECT_EQ(tt_text_aa(f, -5, 30, word, 7, 0, 0, 0), 0);
  EXPECT_EQ(tt_text_aa(f, 10, 2, word, 7, 0, 0, 0), 0);
  const std::string wide(400, 'W');
  EXPECT_EQ(tt_text_aa(f, 0, 30, wide.data(), LONG(wide.size()), 0, 0, 0), 0);
  // Without anti-aliasing (a palette screen) strikes have no coverage plane and nothing is drawn here.
  pg::scr_depth = 8;
  ASSERT_EQ(pg_tt_enable(1, 0, nullptr), 1);
  EXPECT_EQ(pg::tt_aa, 0);
  EXPECT_EQ(tt_strike_of(tt_get(0x0700))->cov, nullptr);
  EXPECT_EQ(tt_text_aa(tt_get(0x0700), 10, 30, word, 7, 0, 0, 0), 0);
}

TEST_F(TtPage, InterfaceFont) {
  struct TextFont* f = pg_tt_ui_font(kvd_bitmap(screen()), 40, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pg_tt_ui_font(kvd_bitmap(screen()), 12, 0), f);
  EXPECT_TRUE(pg_is_tt_font(f));
  EXPECT_FALSE(pg_is_tt_font(pg::pf[1]));
  EXPECT_EQ(f->tf_YSize, 28);  // clamped to 24 px
  EXPECT_EQ(pg_ui_text(f, 10, 40, "Plik", 4, 0x202020), 1);
  int x0, x1;
  EXPECT_GT(inked(grab(0, 0, 480, 200), 480, 0, 200, &x0, &x1), 100);
  pg_tt_ui_free();
  EXPECT_FALSE(pg_is_tt_font(f));
}

// A page of anti-aliased text in every face, size and style, against its golden grab.
TEST_F(TtPage, GoldenPageOfAntiAliasedText) {
  ASSERT_EQ(pg_tt_enable(1, 1, nullptr), 1);
  FillPixelArray(pg::rp, 0, 0, 480, 200, 0xfdfdf8);
  FillPixelArray(pg::rp, 0, 150, 480, 50, 0x203048);
  struct Line {
    uint16_t flags;
    uint32_t colour;
    int italic, spacing;
    const char* text;
  };
  const Line lines[] = {
      {0x8500, 0x101010, 0, 0, "Korvane: strona"},
      {0x0700, 0x202020, 0, 0, "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1 - \xa6" "ci\xb1gnij, \xa9"},
      {0x0701, 0x1a4fa0, 0, 0, "Pogrubione, a potem kursywa:"},
      {0x4400, 0x303030, 1, 0, "Szeryfowa kursywa, odst\xeap 0"},
      {0x0420, 0x006000, 0, 1, "mono: for (i = 0; i < n; i++)"},
      {0x0200, 0x000000, 0, 0, "Drobny tekst 11 px, rozmiar 1"},
      {0x8100, 0xf0e0a0, 0, 0, "Jasny na ciemnym"},
  };
  int y = 4;
  for (const Line& l : lines) {
    struct TextFont* f = tt_get(l.flags);
    ASSERT_NE(f, nullptr);
    const TtfStrike* s = tt_strike_of(f);
    if (l.colour == 0xf0e0a0) y = 160;
    ASSERT_EQ(tt_text_aa(f, 8, y + s->baseline, l.text, LONG(strlen(l.text)), l.spacing, l.colour, l.italic), 1);
    y += s->line_h;
  }
  const std::string got = kvt::root() + "/page_aa.png";
  ASSERT_EQ(kvd_save_png(kvd_bitmap(screen()), got.c_str()), 0);
  // The golden was looked at once; it is regenerated (KVTEST_REGEN=1) only when the rasteriser changes on purpose.
  const std::string golden = kvt::src("tests/fixtures/render/page_aa.png");
  if (getenv("KVTEST_REGEN")) kvt::run({"cp", got, golden});
  std::string out;
  ASSERT_EQ(kvt::run({kvt::python(), "-c",
                      "import sys\nfrom PIL import Image, ImageChops\n"
                      "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')\n"
                      "print(ImageChops.difference(a, b).getbbox() if a.size == b.size else 'size')",
                      got, golden},
                     &out),
            0);
  EXPECT_EQ(out, "None\n") << "grab " << got << " differs from " << golden;
}

}  // namespace
