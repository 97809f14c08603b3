// TrueType strikes against FreeType (unhinted, same pixel size) over the program's six faces in both charsets:
// advances, ink boxes, coverage and the one-bit strip; the strike's own layout rules; odd fonts made by fontTools
// (format-12-only cmap, deep and looping composites, many points, empty glyphs, bad offsets).
#include "render/ttf.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/charset.h"
#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slurp(const std::string& path) {
  std::string s;
  if (!kvt::read_file(path, s)) return {};
  return Bytes(s.begin(), s.end());
}

const char* const k_faces[] = {"KVSans-Regular",  "KVSans-Bold",    "KVSerif-Regular",
                               "KVSerif-Bold",    "KVMono-Regular", "KVMono-Bold"};

std::string font_path(const char* name) { return std::string(KV_PROGDIR) + "/Fonts/" + name + ".ttf"; }

struct Face {
  Bytes data;
  TtfFace* face = nullptr;
  explicit Face(const std::string& path) : data(slurp(path)) { face = ttf_open(data.data(), data.size()); }
  Face(const Face&) = delete;
  ~Face() { ttf_close(face); }
};

struct Strike {
  TtfStrike* s;
  explicit Strike(TtfStrike* t) : s(t) {}
  Strike(const Strike&) = delete;
  ~Strike() { ttf_free_bitmap(s); }
  TtfStrike* operator->() const { return s; }
};

FT_Library ft() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// A glyph image on a grid whose origin is the pen position on the baseline (row 0 is the first row below it).
struct Img {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<float> v;  // 0..1
  float at(int x, int y) const {
    x -= x0;
    y -= y0;
    return x < 0 || y < 0 || x >= w || y >= h ? 0.f : v[size_t(y) * w + x];
  }
  // The box of the pixels above a level, or false when there are none.
  bool ink(float above, int box[4]) const {
    bool any = false;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (v[size_t(y) * w + x] > above) {
          if (!any) box[0] = box[2] = x + x0, box[1] = box[3] = y + y0;
          box[0] = std::min(box[0], x + x0), box[2] = std::max(box[2], x + x0);
          box[1] = std::min(box[1], y + y0), box[3] = std::max(box[3], y + y0);
          any = true;
        }
    return any;
  }
};

Img ours_cov(const TtfStrike* t, int slot) {
  Img m;
  const int off = int(t->loc[slot] >> 16);
  m.w = int(t->loc[slot] & 0xffff);
  m.h = t->height;
  m.x0 = t->kern[slot];
  m.y0 = -(t->baseline + 1);
  m.v.resize(size_t(m.w) * m.h);
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++) m.v[size_t(y) * m.w + x] = t->cov[size_t(y) * t->strip_w + off + x] / 64.f;
  return m;
}

Img ours_bits(const TtfStrike* t, int slot) {
  Img m = ours_cov(t, slot);
  const int off = int(t->loc[slot] >> 16);
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++) {
      const int b = off + x;
      m.v[size_t(y) * m.w + x] = (t->strip[size_t(y) * t->modulo + b / 8] >> (7 - b % 8)) & 1;
    }
  return m;
}

Img ft_img(FT_Face f) {
  Img m;
  const FT_Bitmap& b = f->glyph->bitmap;
  m.x0 = f->glyph->bitmap_left;
  m.y0 = -f->glyph->bitmap_top;
  m.w = int(b.width);
  m.h = int(b.rows);
  m.v.resize(size_t(m.w) * m.h);
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++) m.v[size_t(y) * m.w + x] = b.buffer[y * b.pitch + x] / 255.f;
  return m;
}

struct Totals {
  int glyphs = 0, bit_diff = 0, bit_ink = 0, bit_ours = 0;
  double worst_mad = 0;
  std::string worst;
};

// One face, one charset, one size, glyph by glyph.
void compare(const char* name, const uint16_t* map, const char* charset, int px, Totals& tot) {
  Face ours(font_path(name));
  ASSERT_NE(ours.face, nullptr) << name;
  Strike t(ttf_render2(ours.face, px, map, 1));
  ASSERT_NE(t.s, nullptr);
  FT_Face f = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(ft(), ours.data.data(), FT_Long(ours.data.size()), 0, &f), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(f, 0, FT_UInt(px)), 0);
  const std::string where = std::string(name) + " " + charset + " " + std::to_string(px) + " px";
  auto adv_of = [&](int slot) { return t->kern[slot] + t->space[slot]; };
  ASSERT_EQ(FT_Load_Glyph(f, 0, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  EXPECT_EQ(adv_of(TTF_FALLBACK), int((f->glyph->linearHoriAdvance + 0x8000) >> 16)) << where;
  for (int slot = 0; slot < TTF_FALLBACK; slot++) {
    const int code = 32 + slot;
    uint32_t u = map[code];
    if (u == 0xA0) u = 0x20;
    const FT_UInt gid = u ? FT_Get_Char_Index(f, u) : 0;
    const std::string what = where + " code " + std::to_string(code);
    if (!gid) {
      EXPECT_EQ(t->loc[slot] & 0xffff, 0u) << what;
      EXPECT_EQ(adv_of(slot), adv_of(TTF_FALLBACK)) << what;
      continue;
    }
    ASSERT_EQ(FT_Load_Glyph(f, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << what;
    EXPECT_EQ(adv_of(slot), int((f->glyph->linearHoriAdvance + 0x8000) >> 16)) << what;
    ASSERT_EQ(FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL), 0) << what;
    const Img ref = ft_img(f);
    if ((t->loc[slot] & 0xffff) == 0) {
      // No image: FreeType has at most a faint trace.
      int box[4];
      EXPECT_FALSE(ref.ink(0.25f, box)) << what << " has no image";
      continue;
    }
    const Img cov = ours_cov(t.s, slot), bits = ours_bits(t.s, slot);
    int a[4], b[4];
    const bool ia = cov.ink(0.f, a), ib = ref.ink(0.f, b);
    EXPECT_EQ(ia, ib) << what;
    if (ia && ib)
      for (int k = 0; k < 4; k++) EXPECT_LE(std::abs(a[k] - b[k]), 1) << what << " box side " << k;
    const int x0 = std::min(cov.x0, ref.x0), y0 = std::min(cov.y0, ref.y0);
    const int x1 = std::max(cov.x0 + cov.w, ref.x0 + ref.w), y1 = std::max(cov.y0 + cov.h, ref.y0 + ref.h);
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const float r = ref.at(x, y);
        if (r > 0 || cov.at(x, y) > 0) {
          sum += std::fabs(cov.at(x, y) - r);
          n++;
        }
        const bool want = r > 0.45f, got = bits.at(x, y) > 0;
        tot.bit_ink += want;
        tot.bit_diff += want != got;
        tot.bit_ours += got;
      }
    const double mad = n ? sum / ((x1 - x0) * (y1 - y0)) : 0;
    EXPECT_LE(mad, 0.06) << what;
    if (mad > tot.worst_mad) tot.worst_mad = mad, tot.worst = what;
    tot.glyphs++;
  }
  FT_Done_Face(f);
}

TEST(TtfFreeType, AdvancesBoxesCoverageAndTheOneBitStripAgree) {
  uint16_t l1[256], l2[256];
  ttf_map_latin1(l1);
  ttf_map_latin2(l2);
  for (const char* name : k_faces)
    for (int px : {10, 13, 16, 24, 48}) {
      Totals tot;
      compare(name, l1, "latin1", px, tot);
      compare(name, l2, "latin2", px, tot);
      EXPECT_GT(tot.glyphs, 300) << name << " " << px;
      // The one-bit strip sets as many pixels as FreeType covers more than 0.45, within 3 %.
      EXPECT_LE(std::abs(tot.bit_ours - tot.bit_ink), tot.bit_ink * 3 / 100) << name << " " << px << " px";
      printf("%-16s %2d px: %d glyphs, worst coverage difference %.3f (%s), one-bit %d set for %d (%d pixels differ)\n", name, px,
             tot.glyphs, tot.worst_mad, tot.worst.c_str(), tot.bit_ours, tot.bit_ink, tot.bit_diff);
    }
}

// Odd fonts made by fontTools at test time.
class TtfOdd : public ::testing::Test {
 protected:
  static std::string dir;
  static void SetUpTestSuite() {
    dir = kvt::tmpdir("odd");
    ASSERT_EQ(kvt::run({kvt::python(), kvt::src("tests/fixtures/render/odd_fonts.py"), dir}), 0);
  }
  static std::string at(const char* name) { return dir + "/" + name; }
};
std::string TtfOdd::dir;

// The columns of a slot's image that hold coverage, as a string of '#' and '.' from pixel column `from`.
std::string columns(const TtfStrike* t, int slot, int from, int to) {
  std::string s;
  for (int x = from; x < to; x++) {
    const int gx = x - t->kern[slot], w = int(t->loc[slot] & 0xffff), off = int(t->loc[slot] >> 16);
    bool ink = false;
    for (int y = 0; gx >= 0 && gx < w && y < t->height; y++) ink |= t->cov[size_t(y) * t->strip_w + off + gx] > 0;
    s += ink ? '#' : '.';
  }
  return s;
}

TEST_F(TtfOdd, FontsWithoutAFormat4CmapOrWithTablesPastTheEndAreRefused) {
  for (const char* name : {"fmt12.ttf", "badhead.ttf"}) {
    Face f(at(name));
    ASSERT_FALSE(f.data.empty()) << name;
    EXPECT_EQ(f.face, nullptr) << name;
  }
  Face ok(at("odd.ttf"));
  EXPECT_NE(ok.face, nullptr);
  // Every shorter prefix of a good font is refused or read without reading past its end (ASan watches).
  uint16_t map[256];
  ttf_map_latin1(map);
  for (size_t n = 0; n < ok.data.size(); n += 97) {
    std::vector<uint8_t> cut(ok.data.begin(), ok.data.begin() + long(n));
    if (TtfFace* f = ttf_open(cut.data(), cut.size())) {
      ttf_free_bitmap(ttf_render2(f, 12, map, 1));
      ttf_close(f);
    }
  }
}

TEST_F(TtfOdd, CompositesPointsEmptyGlyphsAndBadOffsets) {
  Face f(at("odd.ttf"));
  ASSERT_NE(f.face, nullptr);
  uint16_t map[256];
  ttf_map_latin1(map);
  Strike t(ttf_render2(f.face, 40, map, 1));  // 25 units a pixel: the squares are 4 pixels, 6 apart
  ASSERT_NE(t.s, nullptr);
  auto slot = [](char c) { return uint8_t(c) - 32; };
  auto adv = [&](char c) { return t->kern[slot(c)] + t->space[slot(c)]; };
  // Six levels deep: the squares of levels 0 to 3 are drawn, those reached from level 4 on are not.
  EXPECT_EQ(columns(t.s, slot('a'), 0, 36), "####..####..####..####..............");
  // A composite that contains itself draws what it reaches within the depth limit.
  EXPECT_EQ(columns(t.s, slot('b'), 0, 12), "####........");
  // 4000 points are drawn, 4001 are not; both keep their advance.
  EXPECT_GT(t->loc[slot('c')] & 0xffff, 20u);
  EXPECT_EQ(t->loc[slot('d')] & 0xffff, 0u);
  EXPECT_EQ(adv('d'), 24);
  // An empty glyph and one whose loca entry points past the file have no image and their own advance.
  for (char c : {'e', 'f', ' '}) {
    EXPECT_EQ(t->loc[slot(c)] & 0xffff, 0u) << c;
    EXPECT_EQ(adv(c), 24) << c;
    EXPECT_EQ(t->kern[slot(c)], 0) << c;
  }
  // The cmap's idRangeOffset array.
  EXPECT_EQ(columns(t.s, slot('g'), 0, 30), "............############......");
  // A mirroring 2 x 2 matrix: the square at 300..600 lands at -200..100.
  EXPECT_EQ(t->kern[slot('h')], -8);
  EXPECT_EQ(t->loc[slot('h')] & 0xffff, 12u);
  // A character the font lacks: no image, the fallback's advance; the fallback is glyph 0.
  EXPECT_EQ(t->loc[slot('z')] & 0xffff, 0u);
  EXPECT_EQ(adv('z'), 24);
  EXPECT_EQ(t->kern[TTF_FALLBACK] + t->space[TTF_FALLBACK], 24);
  EXPECT_EQ(columns(t.s, TTF_FALLBACK, 0, 24), "..####################..");
  EXPECT_EQ(ttf_text_width(t.s, "az", 2), 48);
  EXPECT_EQ(ttf_text_width(t.s, "\x01", 1), 24);
  EXPECT_EQ(ttf_text_width(t.s, "az", 0), 0);
  // A font cut short in its glyphs: what lies past the end has no image.
  Face cut(at("cut.ttf"));
  ASSERT_NE(cut.face, nullptr);
  Strike c(ttf_render2(cut.face, 40, map, 1));
  ASSERT_NE(c.s, nullptr);
  EXPECT_EQ(c->loc[slot('h')] & 0xffff, 0u);
}

TEST_F(TtfOdd, HalfCoveredPixelsAreSetInTheOneBitStrip) {
  Face f(at("half.ttf"));
  ASSERT_NE(f.face, nullptr);
  uint16_t map[256];
  ttf_map_latin1(map);
  Strike t(ttf_render2(f.face, 64, map, 1));
  ASSERT_NE(t.s, nullptr);
  ASSERT_EQ(t->baseline, 49);
  for (const auto& [c, cov, bit] : {std::tuple{'a', 32, 1}, {'c', 30, 1}, {'b', 28, 0}}) {
    const int k = c - 32, off = int(t->loc[k] >> 16);
    ASSERT_EQ(t->loc[k] & 0xffff, 1u) << c;
    EXPECT_EQ(t->cov[size_t(t->baseline) * t->strip_w + off], cov) << c;
    EXPECT_EQ((t->strip[size_t(t->baseline) * t->modulo + off / 8] >> (7 - off % 8)) & 1, bit) << c;
  }
}

TEST(Ttf, PixelSizesAreClampedAndTheStrikeLaidOutAsABitmapFont) {
  Face f(font_path("KVSans-Regular"));
  ASSERT_NE(f.face, nullptr);
  uint16_t map[256];
  ttf_map_latin1(map);
  Strike s3(ttf_render(f.face, 3, map)), s4(ttf_render(f.face, 4, map));
  Strike s96(ttf_render(f.face, 96, map)), s200(ttf_render(f.face, 200, map));
  ASSERT_TRUE(s3.s && s4.s && s96.s && s200.s);
  EXPECT_EQ(s3->height, s4->height);
  EXPECT_EQ(s200->height, s96->height);
  EXPECT_EQ(s200->strip_w, s96->strip_w);
  EXPECT_EQ(s96->cov, nullptr);
  for (const TtfStrike* t : {s4.s, s96.s}) {
    EXPECT_EQ(t->lo, 32);
    EXPECT_EQ(t->hi, 255);
    EXPECT_EQ(t->modulo, std::max(2, 2 * ((t->strip_w + 15) / 16)));
    // Glyphs follow one another in slot order and fill the strip.
    int at = 0;
    for (int i = 0; i < TTF_SLOTS; i++) {
      EXPECT_EQ(int(t->loc[i] >> 16), at) << i;
      at += int(t->loc[i] & 0xffff);
    }
    EXPECT_EQ(at, t->strip_w);
    EXPECT_EQ(t->n_w, t->kern['n' - 32] + t->space['n' - 32]);
  }
  // DejaVu Sans at 16 px: ascent 1901, descent 483, no gap, 2048 units.
  Strike s16(ttf_render(f.face, 16, map));
  EXPECT_EQ(s16->height, 19);
  EXPECT_EQ(s16->baseline, 14);
  EXPECT_EQ(s16->line_h, 19);
}

TEST(Ttf, CharsetMaps) {
  uint16_t l1[256], l2[256];
  ttf_map_latin1(l1);
  ttf_map_latin2(l2);
  EXPECT_EQ(l1[31], 0);
  EXPECT_EQ(l1[127], 0);
  EXPECT_EQ(l1[159], 0);
  EXPECT_EQ(l1[0xE9], 0xE9);
  EXPECT_EQ(l2[0xA1], 0x0104);
  EXPECT_EQ(l2[0xB9], 0x0161);
  EXPECT_EQ(l2[0xFF], 0x02D9);
  // The whole Latin-2 half against the charset module's decoder.
  for (int c = 160; c < 256; c++) {
    const char b = char(c);
    const char* p = &b;
    EXPECT_EQ(l2[c], cs_next(CS_LATIN2, &p, &b + 1)) << c;
  }
}


}  // namespace
