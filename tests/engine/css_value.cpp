// Lengths, calc() and the other value readers; calc() against @csstools/css-calc at a fixed viewport
// (tests/fixtures/engine/gen_css_calc.cjs).
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace {

// Resets the globals that the value readers consult, so a test that widens g_vw or turns quirks on
// cannot change the next one's results. Tests start from a 640 by 560 viewport with a 16 px rem,
// and the expected numbers below are worked out from those sizes unless a test sets its own. The
// len helper hands back the parsed declaration and, if asked, the reader's success flag.
struct Value : ::testing::Test {
  void SetUp() override {
    g_vw = 640;
    css_vh = 560;
    css_rem_px = 16;
    css_quirks = 0;
    g_calc_px = 0;
    g_calc_em = 0;
  }
  static CssDecl len(const char* s, int* ok = nullptr) {
    CssDecl d{};
    int r = parse_len(s, (int)strlen(s), &d);
    if (ok) *ok = r;
    return d;
  }
};

// Lengths are held in hundredths, so 12px is 1200. Absolute units become px at 96 to the inch and
// the remainder is cut, not rounded: 10mm is 37.795 px and gives 3779. An ex counts as half an em
// and a ch as 0.556 em, while 10vmin comes back in the same unit as a percentage.
TEST_F(Value, Lengths) {
  struct {
    const char* s;
    int unit;
    int64_t v;
  } cases[] = {{"12px", 0, 1200},   {"1.5em", 1, 150},   {"2ex", 1, 100},    {"10ch", 1, 556},   {"1in", 0, 9600},
               {"2.54cm", 0, 9600}, {"4q", 0, 377},      {"10vmin", 3, 1000}, {"0", 0, 0},       {"auto", 5, 0},
               {" AUTO ", 5, 0},    {"3rem", 2, 300},    {"50%", 3, 5000},   {"12pt", 4, 1200},  {"10mm", 0, 3779},
               {"2pc", 0, 3200},    {"10vh", 0, 5600},   {"10DVH", 0, 5600}, {"-4PX", 0, -400},  {".5em", 1, 50}};
  for (auto& c : cases) {
    int ok;
    CssDecl d = len(c.s, &ok);
    ASSERT_EQ(ok, 1) << c.s;
    EXPECT_EQ(d.kind, 1) << c.s;
    EXPECT_EQ(d.unit, c.unit) << c.s;
    EXPECT_EQ(d.value, c.v) << c.s;
  }
  // Viewport units are resolved while parsing, from the current g_vw: half of 800 px is 400 px,
  // stored as 40000.
  g_vw = 800;
  EXPECT_EQ(len("50vw").value, 40000);
  int ok;
  // A bare number other than zero is refused in standard mode; with css_quirks set the same text
  // is read as px.
  len("5", &ok);
  EXPECT_EQ(ok, 0);
  css_quirks = 1;
  EXPECT_EQ(len("5").value, 500);
  css_quirks = 0;
  // calc(1deg) is a sound expression but yields an angle, which a length reader must turn down.
  for (const char* bad : {"px", "12furlong", "", "calc(1deg)", "e5", "--1px"}) {
    len(bad, &ok);
    EXPECT_EQ(ok, 0) << bad;
  }
}

TEST_F(Value, CalcDocumented) {
  int ok;
  // A declaration has room for one unit, so the percentage stays in d.value and the px part waits
  // in g_calc_px.
  CssDecl d = len("calc(100% - 20px)", &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(d.unit, 3);
  EXPECT_EQ(d.value, 10000);
  EXPECT_EQ(g_calc_px, -2000);
  // Folds both parts into px and clears the global: 100% of 640 px is 64000, less 2000 leaves
  // 62000.
  pct_px_adj(&d);
  EXPECT_EQ(d.unit, 0);
  EXPECT_EQ(d.value, 64000 - 2000);
  EXPECT_EQ(g_calc_px, 0);
  EXPECT_EQ(len("calc(10px * 3)").value, 3000);
  // These cover a product of two lengths, division by zero, a length plus a number, a missing
  // parenthesis, an unresolved var(), a missing operator and a clamp() short of one argument.
  for (const char* bad : {"calc(10px * 2px)", "calc(10px / 0)", "calc(1px + 2)", "calc(10px", "calc(1px + var(--x))",
                          "calc(5px 3px)", "clamp(1px, 2px)"}) {
    len(bad, &ok);
    EXPECT_EQ(ok, 0) << bad;
  }
  // A bare zero may be added to a length, unlike the 2 in calc(1px + 2) above.
  EXPECT_EQ(len("calc(0 + 5px)").value, 500);
  EXPECT_EQ(len("min(10px, 5vw)").value, 1000);
  g_vw = 1000;
  // At 1000 px wide, 2vw is 20 px, which lies between 16 px and 48 px and so passes through
  // unclamped.
  EXPECT_EQ(len("clamp(1rem, 2vw, 3rem)").value, 2000);
  int64_t v;
  int unit;
  EXPECT_EQ(calc_value("calc(90deg / 2)", 15, &v, &unit), 1);
  EXPECT_EQ(unit, 'd');
  EXPECT_EQ(v, 4500);
  // calc_value also takes an expression without the calc() wrapper; unit 0 marks a plain number,
  // again in hundredths.
  EXPECT_EQ(calc_value("3 * 4", 5, &v, &unit), 1);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(v, 1200);
  // Nesting is capped at 16 levels; huge products saturate instead of overflowing.
  std::string deep = "calc(";
  for (int i = 0; i < 17; i++) deep += "(";
  deep += "1px";
  for (int i = 0; i < 17; i++) deep += ")";
  deep += ")";
  len(deep.c_str(), &ok);
  EXPECT_EQ(ok, 0);
  // The product is near 10 to the 180th, far beyond 64 bits. Only the sign is checked, since a
  // wrapped result could turn negative.
  std::string big = "calc(1px";
  for (int i = 0; i < 30; i++) big += " * 999999";
  big += ")";
  d = len(big.c_str(), &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_GT(d.value, 0);
}

TEST_F(Value, CalcAgainstCssCalc) {
  std::string data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_calc.tsv"), data));
  g_vw = 1000;
  css_vh = 560;
  // Answered by the documented rules where css-calc calls the text invalid.
  const std::map<std::string, int64_t> deviations = {{"calc(0 + 5px)", 500}, {"calc(- 5px)", -500}};
  std::istringstream in(data);
  std::string line;
  // The first row is a heading, not a case.
  std::getline(in, line);
  int n = 0;
  while (std::getline(in, line)) {
    size_t t = line.find('\t');
    std::string e = line.substr(0, t), want = line.substr(t + 1);
    int64_t v;
    int unit;
    g_calc_px = 0;
    int ok = calc_value(e.data(), (int)e.size(), &v, &unit);
    // Percentages are taken of the 1000 px width and joined with the px part: calc(50% + 10px)
    // gives 5000 * 10 + 1000 = 51000.
    if (unit == '%') v = v * 1000 / 100 + g_calc_px;
    g_calc_px = 0;
    auto dv = deviations.find(e);
    if (dv != deviations.end()) {
      EXPECT_EQ(ok, 1) << e;
      EXPECT_EQ(v, dv->second) << e;
      continue;
    }
    if (want == "fail") {
      EXPECT_EQ(ok, 0) << e;
      continue;
    }
    ASSERT_EQ(ok, 1) << e;
    // Expected values are hundredths too, so the tolerance is a hundredth of a px, enough for cut
    // remainders.
    EXPECT_NEAR((double)v, std::stod(want), 1.0) << e;
    n++;
  }
  // Keeps an empty or shortened fixture from passing; rows marked fail and the two deviations are
  // not counted.
  EXPECT_GE(n, 140);
}

// A multiplier comes back as kind 0 with a negative value, which sets it apart from normal, also
// kind 0 but with value 0. Lengths are kind 1.
TEST_F(Value, LineHeight) {
  auto lh = [](const char* s, int* ok = nullptr) {
    CssDecl d{};
    int r = parse_lh(s, (int)strlen(s), &d);
    if (ok) *ok = r;
    return d;
  };
  int ok;
  CssDecl d = lh("1.5");
  EXPECT_EQ(d.kind, 0);
  EXPECT_EQ(d.value, -150);
  d = lh("1.5em");
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.unit, 1);
  EXPECT_EQ(d.value, 150);
  d = lh("calc(1em + 4px)");
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.unit, 6);
  // Unit 6 packs both parts into one value: em hundredths in the low 12 bits, px hundredths above
  // them.
  EXPECT_EQ(d.value & 4095, 100);
  EXPECT_EQ(d.value >> 12, 400);
  d = lh("calc(2em)");
  EXPECT_EQ(d.unit, 1);
  EXPECT_EQ(d.value, 200);
  d = lh("calc(1.2 * 1)");
  EXPECT_EQ(d.kind, 0);
  EXPECT_EQ(d.value, -120);
  lh("12", &ok);
  EXPECT_EQ(ok, 0);
  lh("auto", &ok);
  EXPECT_EQ(ok, 0);
  d = lh("normal");
  EXPECT_EQ(d.kind, 0);
  EXPECT_EQ(d.value, 0);
  // Zero is read as a length; as a multiplier it would look the same as normal.
  d = lh("0");
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.value, 0);
  d = lh("120%");
  EXPECT_EQ(d.unit, 3);
}

TEST_F(Value, FamiliesTracksLinesContent) {
  auto fam = [](const char* s) { return fam_serif(s, (int)strlen(s)); };
  // The first recognised name decides, so UnknownFace is passed over and Georgia gives 1. The
  // result is -1 for inherit, and 0 when nothing is recognised.
  EXPECT_EQ(fam("UnknownFace, Georgia"), 1);
  EXPECT_EQ(fam("\"Roboto Slab\", sans-serif"), 1);
  EXPECT_EQ(fam("monospace"), 0);
  EXPECT_EQ(fam("inherit"), -1);
  EXPECT_EQ(fam("'Noto Serif JP'"), 1);
  EXPECT_EQ(fam("Fira Sans Condensed, serif"), 0);
  EXPECT_EQ(fam("Wingdings"), 0);

  CssTracks t;
  const char* tl = "[a] 100px repeat(2, 1fr) [b]";
  EXPECT_EQ(tracks(tl, (int)strlen(tl), &t), 3);
  EXPECT_EQ(t.line_pos[2], 0);  // two names
  EXPECT_EQ(t.line_name[0], css_hash("a", 1) & 0x7fff);
  EXPECT_EQ(t.line_pos[0], 1);
  EXPECT_EQ(t.line_pos[1], 4);
  EXPECT_EQ(t.min_px[0], 100);
  EXPECT_EQ(t.fixed[0], 1);
  EXPECT_EQ(t.fr[1], 100);
  EXPECT_EQ(t.track_kind[2], 0x01);
  const char* af = "repeat(auto-fill, 100px)";
  EXPECT_EQ(tracks(af, (int)strlen(af), &t), 0);
  const char* mm = "minmax(200px, 1fr) auto minmax(min-content, 30%) fit-content(300px) 2em";
  EXPECT_EQ(tracks(mm, (int)strlen(mm), &t), 5);
  EXPECT_EQ(t.min_px[0], 200);
  EXPECT_EQ(t.fr[0], 100);
  EXPECT_EQ(t.track_kind[0], 0x10);
  EXPECT_EQ(t.track_kind[1], 0x03);
  EXPECT_EQ(t.track_kind[2], 0x31);
  EXPECT_EQ(t.pct[2], 3000);
  EXPECT_EQ(t.max_px[3], 300);
  EXPECT_EQ(t.track_kind[3], 0x07);
  EXPECT_EQ(t.min_px[4], 32);
  // The outer clamp() bounds land in min_px and max_px as whole px, the middle one in pct as
  // hundredths.
  const char* cl = "clamp(100px, 30%, 400px)";
  EXPECT_EQ(tracks(cl, (int)strlen(cl), &t), 1);
  EXPECT_EQ(t.min_px[0], 100);
  EXPECT_EQ(t.max_px[0], 400);
  EXPECT_EQ(t.pct[0], 3000);
  std::string many = "repeat(30, 1fr)";
  EXPECT_EQ(tracks(many.data(), (int)many.size(), &t), 24);
  const char* rm = "minmax(100px, 1fr)";
  int rl = (int)strlen(rm);
  // Narrows the pointer and length in place to the first minmax() argument.
  row_track_min(&rm, &rl);
  EXPECT_EQ(std::string(rm, rl), "100px");

  EXPECT_EQ(grid_line(2, 0, 4, 0), 2 | 2 << 8);
  EXPECT_EQ(grid_line(1, 0, -1, 0), 1 | 61 << 8);
  EXPECT_EQ(grid_line(3, 1, 0, 0), 0 | 3 << 8);
  EXPECT_EQ(grid_line(4, 0, 2, 0), 2 | 2 << 8);
  EXPECT_EQ(grid_line(-1, 0, 0, 0), 101 | 1 << 8);
  EXPECT_EQ(grid_line(80, 0, 0, 0), 60 | 1 << 8);
  EXPECT_EQ(grid_line(1, 0, 90, 1), 1 | 60 << 8);

  Zone* z = csstree::test_zone();
  CssSheet* s = css_new(z, 640, 1u << 20);
  EXPECT_EQ(content_str("'a'", 3), nullptr);  // only while a sheet's declarations are compiled
  cssi::decl_sheet = s;
  auto cs = [](const char* t) { return content_str(t, (int)strlen(t)); };
  EXPECT_STREQ(cs("'a' \"b\""), "ab");
  // The blank after the hex digits ends the escape and is swallowed.
  EXPECT_STREQ(cs("\"\\2014 x\""), "\xe2\x80\x94x");
  EXPECT_STREQ(cs("none"), "");
  EXPECT_EQ(cs("counter(x)"), nullptr);
  EXPECT_EQ(cs("'a' attr(title)"), nullptr);
  EXPECT_EQ(strlen(cs(("'" + std::string(300, 'z') + "'").c_str())), 127u);
  // Cleared before the zone goes, so the global is not left pointing at a destroyed sheet.
  cssi::decl_sheet = nullptr;
  zone_destroy(z);

  const char* st[4];
  int ln[4];
  const char* wv = "a calc(1px + 2px)  b";
  // Blanks inside parentheses do not split a word, and runs of blanks count as one.
  EXPECT_EQ(words(wv, (int)strlen(wv), st, ln, 4), 3);
  EXPECT_EQ(std::string(st[1], ln[1]), "calc(1px + 2px)");
  EXPECT_TRUE(has_word("Hello WORLD", 11, "world"));
  const char* hay = "abcabc";
  EXPECT_EQ(nstr(hay, 6, "ca"), hay + 2);
  EXPECT_EQ(nstr(hay, 6, "CA"), nullptr);
}

}  // namespace
