// Media queries, breakpoints and @supports, against Chromium's matchMedia and css-mediaquery.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

// Evaluates media queries and feature conditions one string at a time, checking both the yes-or-no
// answer and the widths an evaluation leaves behind as breakpoints. ok() builds a new sheet of a
// given width in the fixture's zone and evaluates the query on it; bps() then reads back what that
// sheet recorded. View height and the dark preference are globals rather than sheet state, so a
// test that changes them puts them back. Expected values are written by hand, read from a fixture
// table, or derived by sweeping the width.
struct Media : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_prefers_dark = 0;
  }
  void TearDown() override { zone_destroy(zone); }
  // A new sheet per call keeps the breakpoints of one query from mixing with another's. The sheet
  // handed out through `out` lives in the zone and is gone once the zone is destroyed.
  int ok(const std::string& q, int vw, CssSheet** out = nullptr) {
    CssSheet* s = css_new(zone, vw, 1u << 20);
    if (out) *out = s;
    return media_ok(s, q.data(), (int)q.size());
  }
  // The result is a copy, so it stays usable after the sheet's zone is destroyed.
  std::vector<uint16_t> bps(CssSheet* s) {
    uint16_t b[64];
    int n = css_breakpoints(s, b, 64);
    return std::vector<uint16_t>(b, b + n);
  }
};

// Height, aspect-ratio and orientation against the page view's height (the width is the sheet's).
TEST_F(Media, HeightAndAspectRatio) {
  int saved = css_vh;
  css_vh = 560;
  // 35em is 35 * 16 = 560 px, exactly the view height, so the inclusive max-height holds. For the
  // ratios, 800/560 is about 1.43, between 1/1 and 16/9, and 700/560 = 1.25 is under 4/3.
  struct {
    const char* q;
    int vw, want;
  } rows[] = {{"(min-height: 600px)", 800, 0}, {"(max-height: 500px)", 800, 0}, {"(min-height: 500px)", 800, 1},
              {"(max-height: 35em)", 800, 1},  {"(height > 559px)", 800, 1},    {"(height >= 561px)", 800, 0},
              {"(300px < height < 600px)", 800, 1}, {"(600px < height)", 800, 0},
              {"(min-aspect-ratio: 16/9)", 800, 0}, {"(min-aspect-ratio: 1/1)", 800, 1},
              {"(max-aspect-ratio: 4 / 3)", 700, 1}, {"(aspect-ratio > 1)", 500, 0},
              {"(orientation: portrait)", 500, 1}, {"(orientation: landscape)", 500, 0},
              {"(orientation: landscape)", 800, 1}, {"screen and (min-width: 700px) and (max-height: 600px)", 800, 1}};
  for (auto& r : rows) EXPECT_EQ(ok(r.q, r.vw), r.want) << r.q << " at " << r.vw << "x560";
  css_vh = saved;
}

TEST_F(Media, DocumentedCases) {
  // Without a sheet, an empty, blank or null media text counts as matching.
  EXPECT_EQ(css_media(nullptr, ""), 1);
  EXPECT_EQ(css_media(nullptr, "   "), 1);
  EXPECT_EQ(css_media(nullptr, nullptr), 1);
  EXPECT_EQ(css_media(nullptr, "print"), 0);
  EXPECT_EQ(css_media(nullptr, "screen"), 1);
  EXPECT_EQ(ok("all", 800), 1);
  EXPECT_EQ(ok("print", 800), 0);
  EXPECT_EQ(ok("screen, print", 800), 1);
  EXPECT_EQ(ok("not print", 800), 1);
  EXPECT_EQ(ok("only screen and (max-width: 600px)", 600), 1);
  EXPECT_EQ(ok("only screen and (max-width: 600px)", 601), 0);
  CssSheet* s;
  // 40em is 640 px, and that width is recorded even though the query is false at 639.
  EXPECT_EQ(ok("(min-width: 40em)", 639, &s), 0);
  EXPECT_EQ(bps(s), std::vector<uint16_t>{640});
  EXPECT_EQ(ok("(min-width: 40em)", 640), 1);
  // max-width is inclusive: 600 still matches, so the recorded breakpoint is 601, the first width
  // with the other answer.
  ok("(max-width: 600px)", 700, &s);
  EXPECT_EQ(bps(s), std::vector<uint16_t>{601});
  EXPECT_EQ(ok("(400px <= width <= 800px)", 400, &s), 1);
  EXPECT_EQ(bps(s), (std::vector<uint16_t>{400, 801}));  // where the answer changes
  EXPECT_EQ(ok("(400px <= width <= 800px)", 800), 1);
  EXPECT_EQ(ok("(400px <= width <= 800px)", 801), 0);
  EXPECT_EQ(ok("(hover: hover)", 800), 0);
  EXPECT_EQ(ok("(any-pointer: fine)", 800), 0);
  EXPECT_EQ(ok("(-webkit-min-device-pixel-ratio: 2)", 800), 0);
  EXPECT_EQ(ok("(color)", 800), 1);
  EXPECT_EQ(ok("(height > 100px)", 800), 1);
  EXPECT_EQ(ok("(prefers-color-scheme: light)", 800), 1);
  css_prefers_dark = 1;
  EXPECT_EQ(ok("(prefers-color-scheme: light)", 800), 0);
  EXPECT_EQ(ok("(prefers-color-scheme: dark)", 800), 1);
  css_prefers_dark = 0;
  EXPECT_EQ(ok("(prefers-reduced-motion: reduce)", 800), 0);
  EXPECT_EQ(ok("(prefers-reduced-motion: no-preference)", 800), 1);
  EXPECT_EQ(ok("(width > 500px) and (width < 300px)", 800), 0);
  // Strictly left to right: ((a) or (b)) and (c).
  EXPECT_EQ(ok("(min-width: 100px) or (min-width: 5000px) and (max-width: 50px)", 800), 0);
  // Grouped from the left this is (0 and 0) or 1 = 1; grouping the `or` first would give 0 and (0
  // or 1) = 0.
  EXPECT_EQ(ok("(max-width: 10px) and (max-width: 20px) or (min-width: 1px)", 800), 1);
  // A print query still records its widths; a list stops at its first true query.
  ok("print and (min-width: 700px)", 800, &s);
  EXPECT_EQ(bps(s), std::vector<uint16_t>{700});
  ok("screen, (min-width: 900px)", 800, &s);
  EXPECT_TRUE(bps(s).empty());
  EXPECT_EQ(ok("(min-width: 40rem)", 640), 1);  // rem counts 16 px here whatever the root says
}

TEST_F(Media, BreakpointsKeepTheFirst64) {
  std::string q;
  for (int i = 1; i <= 70; i++) q += (i > 1 ? " and " : "") + std::string("(min-width: ") + std::to_string(i * 10) + "px)";
  CssSheet* s;
  // At 5000 px every one of the 70 conditions is true, so no false term can cut the `and` chain
  // short.
  ok(q, 5000, &s);
  auto b = bps(s);
  ASSERT_EQ(b.size(), 64u);
  // The conditions run from 10 to 700 in steps of 10; the first 64 end at 640, and 650 to 700 are
  // dropped.
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[63], 640);
  uint16_t one[1];
  EXPECT_EQ(css_breakpoints(s, one, 0), 0);
  EXPECT_EQ(css_breakpoints(nullptr, one, 1), 0);
}

TEST_F(Media, Supports) {
  // supports_not() answers the inverse question, so zero means the condition holds.
  auto sup = [](const char* c) { return supports_not(c, (int)strlen(c)) == 0; };
  EXPECT_TRUE(sup("(display: grid)"));
  EXPECT_TRUE(sup("selector(:has(a))"));
  EXPECT_FALSE(sup("(color: oklch(0 0 0))"));
  EXPECT_FALSE(sup("not (display: grid)"));
  EXPECT_FALSE(sup("(background: color-mix(in srgb, red, blue))"));
  EXPECT_FALSE(sup("(color: rgb(from red r g b))"));
}

// Truth tables from headless Chromium at 19 widths, and css-mediaquery where it has answers
// (tests/fixtures/engine/gen_css_media.cjs).
TEST_F(Media, AgainstChromiumAndCssMediaquery) {
  std::string data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_media.tsv"), data));
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  std::vector<int> widths;
  {
    // The header lists the tested widths, comma-separated, after "widths " (7 characters) and up
    // to the next tab.
    size_t p = line.find("widths ") + 7;
    std::istringstream w(line.substr(p, line.find('\t', p) - p));
    std::string t;
    while (std::getline(w, t, ',')) widths.push_back(std::stoi(t));
  }
  // Deliberately answered otherwise: inverted-colors: none is true here as forced-colors: none.
  const std::set<std::string> deviations = {"(inverted-colors: none)"};
  int rows = 0, mq_rows = 0;
  while (std::getline(in, line)) {
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    std::string q = line.substr(0, t1), chrome = line.substr(t1 + 1, t2 - t1 - 1), mq = line.substr(t2 + 1);
    // The loop below indexes this string by width, so a row of another length must stop the test
    // here.
    ASSERT_EQ(chrome.size(), widths.size());
    rows++;
    // Queries using these forms are compared with Chromium only, not with css-mediaquery.
    bool plain = q.find("not ") == std::string::npos && q.find("((") == std::string::npos &&
                 q.find("prefers") == std::string::npos && q.find("colors") == std::string::npos &&
                 q.find("display-mode") == std::string::npos && q.find("scripting") == std::string::npos &&
                 q.find("(color)") == std::string::npos;
    for (size_t i = 0; i < widths.size(); i++) {
      int r = ok(q, widths[i]);
      if (!deviations.count(q)) EXPECT_EQ(r, chrome[i] - '0') << q << " at " << widths[i];
      if (plain && mq != "-") EXPECT_EQ(r, mq[i] - '0') << q << " at " << widths[i] << " (css-mediaquery)";
    }
    if (plain && mq != "-") mq_rows++;
  }
  // Minimum counts keep a truncated fixture from passing with hardly anything compared.
  EXPECT_GE(rows, 60);
  EXPECT_GE(mq_rows, 25);
}

// Answers change only at widths that an evaluation recorded as breakpoints.
TEST_F(Media, WidthSweepChangesOnlyAtBreakpoints) {
  // Fractions and units must still land on whole widths: 767.98px holds at 767 and fails at 768,
  // and calc(500px + 10em) is 660.
  const char* queries[] = {"(min-width: 576px)", "(max-width: 767.98px)", "(400px <= width <= 800px)",
                           "(width > 1000px) or (width < 300px)", "screen and (min-width: 20em) and (max-width: 62em)",
                           "not all and (max-width: 640px)", "(600px < width)", "(1000px > width)",
                           "(max-width: 400px), (min-width: 1300px)", "(min-width: calc(500px + 10em))"};
  for (const char* q : queries) {
    CssSheet* prev_s = nullptr;
    int prev = ok(q, 200, &prev_s);
    auto prev_b = bps(prev_s);
    int changes = 0;
    for (int w = 201; w <= 2000; w++) {
      CssSheet* s;
      int r = ok(q, w, &s);
      auto b = bps(s);
      if (r != prev) {
        changes++;
        // Either side of the change may have recorded it, since an evaluation that stops early can
        // note fewer widths than its neighbour.
        bool noted = std::count(b.begin(), b.end(), w) || std::count(prev_b.begin(), prev_b.end(), w);
        EXPECT_TRUE(noted) << q << " changes at " << w;
      }
      prev = r;
      prev_b = b;
      // Frees the sheet of each of the 1800 steps. Only prev and the copied prev_b carry over; s
      // and prev_s must not be used after this.
      zone_destroy(zone);
      zone = csstree::test_zone();
    }
    // A query whose answer never changed would pass the sweep without testing anything.
    EXPECT_GE(changes, 1) << q;
  }
}

}  // namespace
