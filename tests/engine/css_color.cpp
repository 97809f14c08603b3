// Name hash, number reader and colour parser, against the documented vectors and culori's table.
#include "engine/css.h"
#include "support/kvtest.h"
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Checks the name hash css_hash, the number reader num100 and the colour parser css_color with
// fixed vectors, hostile sizes and a fixture of reference colours. Colour tests go through col(),
// which returns 0xdeadbeef on failure, a value that matches neither an opaque RGB result nor the
// 0xff000000 used for transparent. Alpha arrives apart from the value, as a percentage in the
// global g_alpha, so it has to be read before the next colour is parsed.
uint64_t col(const char* s, int* ok = nullptr) {
  uint64_t v = 0xdeadbeef;
  int r = css_color(s, (int)strlen(s), &v);
  if (ok) *ok = r;
  return r ? v : 0xdeadbeef;
}

// A separate implementation to compare css_hash with. Reading the text as unsigned char matters,
// since tolower is undefined for negative values other than EOF.
uint32_t fnv1a32_lower(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ (unsigned char)tolower(c)) * 16777619u;
  return h;
}

TEST(CssHash, Vectors) {
  EXPECT_EQ(css_hash("abc", 3), 6851979267275221259ull);
  // This is the number expected for abc, written in hex, so upper and lower case must hash alike.
  // Its low half, 1a47e90b, is the FNV-1a-32 part.
  EXPECT_EQ(css_hash("ABC", 3), 0x5f171ed71a47e90bull);
  EXPECT_EQ(css_hash("html", 4), 14233002223573772240ull);
  EXPECT_EQ(css_hash("", 0), 2166136261ull);
  // The low 32 bits are FNV-1a-32 of the lower-cased text; bytes from 0x80 are not folded.
  for (const char* s : {"div", "Class-Name", "data-x", "\xc3\xa9t\xc3\xa9", "a", "background-color", "Z"})
    EXPECT_EQ((uint32_t)css_hash(s, strlen(s)), fnv1a32_lower(s)) << s;
}

TEST(CssNum100, Reads) {
  struct {
    const char* s;
    int64_t v;
    // Values are hundredths, and used is how far the returned pointer moved. -2.345 gives -234, so
    // extra decimals are cut toward zero, and 1e9 stops at 9999.00. An eighth integer digit is
    // consumed but dropped: 12345678 becomes 1234567.00. In 2em and 1e+2 reading stops before the
    // e, because no digit follows it directly.
    int used;
  } cases[] = {{"1e-3", 0, 4},   {"1e9", 999900, 3}, {".5", 50, 2},   {"-2.345", -234, 6}, {"5.", 500, 2},
               {"2em", 200, 1},  {"+7", 700, 2},     {"1.5e1", 1500, 5}, {"12345678", 123456700, 8},
               {"1e+2", 100, 1}};
  for (auto& c : cases) {
    int64_t v = -1;
    const char* e = c.s + strlen(c.s);
    const char* q = num100(c.s, e, &v);
    EXPECT_EQ(v, c.v) << c.s;
    EXPECT_EQ(q - c.s, c.used) << c.s;
  }
  int64_t v = 7;
  const char* s = ".";
  // With no digit to read, num100 returns its start pointer and leaves v alone, which the check
  // for 7 after both calls confirms.
  EXPECT_EQ(num100(s, s + 1, &v), s);
  s = "-x";
  EXPECT_EQ(num100(s, s + 2, &v), s);
  EXPECT_EQ(v, 7);
}

TEST(CssColor, DocumentedCases) {
  struct {
    const char* s;
    uint64_t v;
    // Transparent results carry 0xff000000 with alpha 100, and an alpha of 0.03 already counts as
    // transparent. The four-digit hex form keeps no partial alpha: #fff8 expects 100, while
    // #11223380 expects 50 (0x80 of 255). An even mix of red and blue gives 255 * 50 / 100 = 127,
    // or 7f, in both channels.
    int alpha;
  } cases[] = {
      {"#FFF", 0xffffff, 100},         {"#fff0", 0xff000000, 100},     {"#fff8", 0xffffff, 100},
      {"#11223380", 0x112233, 50},     {"rgb(255 0 0 / 50%)", 0xff0000, 50}, {"rgba(0,0,0,0)", 0xff000000, 100},
      {"rgb(100%, 0%, 0%)", 0xff0000, 100}, {"rgb(300,-5,0)", 0xff0000, 100}, {"hsl(120, 100%, 50%)", 0x00ff00, 100},
      {"hsl(120 100 50)", 0x00ff00, 100}, {"color-mix(in srgb, red, blue)", 0x7f007f, 100},
      {"color-mix(in srgb, red, transparent)", 0xff0000, 50}, {"  red  ", 0xff0000, 100},
      {"light-dark(white, black)", 0xffffff, 100}, {"hsl(calc(60 * 2) 100% 50%)", 0x00ff00, 100},
      {"TRANSPARENT", 0xff000000, 100}, {"rgba(0,0,0,0.03)", 0xff000000, 100},
      {"rebeccapurple", 0x663399, 100}, {"Goldenrod", 0xdaa520, 100}, {"darkorange", 0xff8c00, 100},
  };
  for (auto& c : cases) {
    int ok;
    EXPECT_EQ(col(c.s, &ok), c.v) << c.s;
    EXPECT_EQ(g_alpha, c.alpha) << c.s;
  }
  for (const char* s : {"#12345", "#ffg", "rgb(1, 2)", "rgb(none 0 0)", "hsl(120, 100, 50)", "rebeccapurpl",
                        "currentColor", "oklch(0.123456789012345678901234567890123456789 0 0)", "",
                        "light-dark(white)", "color-mix(in srgb, red, blue, green)", "rgb(1px, 2, 3)"}) {
    int ok;
    col(s, &ok);
    EXPECT_EQ(ok, 0) << s;
  }
  uint64_t v = 42;
  EXPECT_EQ(css_color("nope", 4, &v), 0);
  EXPECT_EQ(v, 42u);  // untouched on failure
  css_prefers_dark = 1;
  EXPECT_EQ(col("light-dark(white, black)"), 0u);
  // The flag is global, and the nesting test below needs the light branch to get red from its
  // nested light-dark() calls.
  css_prefers_dark = 0;
  // 30 red, 70 blue, on sRGB channels whatever the space.
  EXPECT_EQ(col("color-mix(in oklab, red 30%, blue)"), (uint64_t)(255 * 30 / 100) << 16 | (255 * 70 / 100));
  // oklch with none hue parses; lab(50% 0 0) is a mid grey.
  int ok;
  col("oklch(0.7 0.1 none)", &ok);
  EXPECT_EQ(ok, 1);
  uint64_t g = col("lab(50% 0 0)");
  EXPECT_EQ(g >> 16, g & 255);
  EXPECT_NEAR((double)(g & 255), 119, 2);
}

TEST(CssColor, NestingIsBounded) {
  std::string s = "red";
  for (int i = 0; i < 40; i++) s = "light-dark(" + s + ", blue)";
  int ok;
  col(s.c_str(), &ok);
  EXPECT_EQ(ok, 0);  // deeper than the nesting cap
  // Ten levels must parse and forty must fail, so the cap can lie anywhere between without
  // breaking this test.
  std::string t = "red";
  for (int i = 0; i < 10; i++) t = "light-dark(" + t + ", blue)";
  EXPECT_EQ(col(t.c_str()), 0xff0000u);
}

TEST(CssColor, NoNaNFromHugeNumbers) {
  for (const char* s : {"oklab(1e300 1e300 -1e300)", "lab(1e38 1e38 1e38)", "oklch(1 1e30 1e30)",
                        "lch(50 50 1e300)", "oklab(-1e300 0 0)", "hsl(1e300, 1e300%, 1e300%)",
                        "rgb(1e300, 1e300, -1e300)"}) {
    uint64_t v = 0;
    // Either outcome is accepted, failure or success, but a parsed value must fit in 24 bits,
    // which also rules out the transparent marker.
    if (css_color(s, (int)strlen(s), &v)) EXPECT_LE(v, 0xffffffu) << s;
  }
}

// Several hundred texts against culori (generated once by tests/fixtures/engine/gen_css_colors.cjs).
TEST(CssColor, AgainstCulori) {
  std::string data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_colors.tsv"), data));
  std::istringstream in(data);
  std::string line;
  int n = 0, compared = 0;
  // Deliberate differences: none is not a number in rgb().
  const char* deviations[] = {"rgb(none 0 0)"};
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string input = line.substr(0, tab);
    std::istringstream f(line.substr(tab + 1));
    std::string first;
    f >> first;
    n++;
    bool dev = false;
    for (const char* d : deviations) dev |= input == d;
    int ok;
    uint64_t v = col(input.c_str(), &ok);
    if (first == "fail") {
      EXPECT_EQ(ok, 0) << input;
      continue;
    }
    if (dev) {
      EXPECT_EQ(ok, 0) << input;
      continue;
    }
    ASSERT_EQ(ok, 1) << input;
    int r = std::stoi(first), g, b;
    double a;
    f >> g >> b >> a;
    // The transparent marker has lost the RGB channels, so there is nothing left to compare with
    // the fixture's r, g and b.
    if (v == 0xff000000u) {
      EXPECT_LT(a, 4.0) << input;  // alpha below 4 % counts as transparent here
      continue;
    }
    EXPECT_NEAR((double)((v >> 16) & 255), r, 1) << input;
    EXPECT_NEAR((double)((v >> 8) & 255), g, 1) << input;
    EXPECT_NEAR((double)(v & 255), b, 1) << input;
    EXPECT_NEAR((double)g_alpha, a, 1.0) << input;
    compared++;
  }
  // An empty or truncated fixture would pass the loop without checking much, so both the lines
  // read and the colours fully compared have a lower bound.
  EXPECT_GT(n, 390);
  EXPECT_GT(compared, 380);
}

}  // namespace
