// Gradient pseudo-URLs, their colour approximations, and the repeat, position and url() readers.
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Returns the encoded text, or "fail" when grad_spec returns zero, so a refusal and an encoding
// can be compared with the same kind of assertion.
std::string spec(const char* t) {
  char out[256];
  return grad_spec(t, (int)strlen(t), out) ? out : "fail";
}
std::string grid(const char* t) {
  char out[64];
  return grad_grid(t, (int)strlen(t), out) ? out : "fail";
}

TEST(CssGrad, Encodings) {
  // Without a direction the angle is 180. Each stop is written as hex colour, alpha in thousandths
  // and position in percent, so opaque red at the start becomes ff0000,1000,0.
  EXPECT_EQ(spec("linear-gradient(red, blue)"), "korvane-grad:L180;ff0000,1000,0;0000ff,1000,100");
  EXPECT_EQ(spec("linear-gradient(to right, rgba(0,0,0,0.5) 10%, transparent 90%)"),
            "korvane-grad:L90;000000,500,10;000000,0,90");
  // A stop with two positions becomes two records of the same colour, which puts a hard edge at 50
  // here.
  EXPECT_EQ(spec("linear-gradient(45deg, red 0 50%, blue 50% 100%)"),
            "korvane-grad:L45;ff0000,1000,0;ff0000,1000,50;0000ff,1000,50;0000ff,1000,100");
  EXPECT_EQ(spec("radial-gradient(circle, red, blue)"), "korvane-grad:R1;ff0000,1000,0;0000ff,1000,100");
  // A stop without a position is spaced evenly between its neighbours: the middle one of three
  // lands at 50.
  EXPECT_EQ(spec("linear-gradient(red, green, blue)"),
            "korvane-grad:L180;ff0000,1000,0;008000,1000,50;0000ff,1000,100");
  // Only the head is compared: the 13 characters of "korvane-grad:" plus "L" and three digits make
  // 17.
  EXPECT_EQ(spec("linear-gradient(to top left, red, blue)").substr(0, 17), "korvane-grad:L315");
  EXPECT_EQ(spec("linear-gradient(-90deg, red, blue)").substr(0, 17), "korvane-grad:L270");
  // Positions never run backwards: blue's 20 is raised to the 50 of the stop before it.
  EXPECT_EQ(spec("linear-gradient(red 50%, blue 20%)"), "korvane-grad:L180;ff0000,1000,50;0000ff,1000,50");
  // Each of these must be refused as a whole, not encoded in part: a placed circle, a repeating
  // gradient, a pixel stop, a turn unit, a single stop, two layers, an image as a stop, a missing
  // parenthesis and nine stops.
  for (const char* bad : {"radial-gradient(circle at 20% 20%, red, blue)", "repeating-linear-gradient(red, blue)",
                          "linear-gradient(red 10px, blue)", "linear-gradient(1turn, red, blue)",
                          "linear-gradient(red)", "linear-gradient(red, blue), linear-gradient(red, blue)",
                          "linear-gradient(url(a.png), red)", "linear-gradient(red, blue",
                          "linear-gradient(red, orange, gold, green, navy, blue, purple, pink, black)"})
    EXPECT_EQ(spec(bad), "fail") << bad;
  // The first number is the line width from the top-to-bottom layer, the second from the
  // left-to-right layer, with 0 for an absent one. Colour and alpha in thousandths follow, shared
  // by both layers, which is why two different colours fail below.
  EXPECT_EQ(grid("linear-gradient(to right, #ccc 1px, transparent 1px), linear-gradient(#ccc 1px, transparent 1px)"),
            "korvane-grid:1,1,cccccc,1000");
  EXPECT_EQ(grid("linear-gradient(90deg, rgba(0,0,0,.1) 2px, rgba(0,0,0,0) 2px)"), "korvane-grid:0,2,000000,100");
  EXPECT_EQ(grid("linear-gradient(#ccc 5px, transparent 5px)"), "fail");
  EXPECT_EQ(grid("linear-gradient(#ccc 1px, transparent 1px), linear-gradient(90deg, #ddd 1px, transparent 1px)"),
            "fail");
  EXPECT_EQ(grid("linear-gradient(rgba(0,0,0,0.001) 1px, transparent 1px)"), "fail");
  EXPECT_EQ(grid("none"), "fail");
}

TEST(CssGrad, Approximations) {
  uint64_t c;
  const char* t = "linear-gradient(#ff0000, #0000ff)";
  // The channels are averaged with truncation: (255 + 0) / 2 gives 127, or 7f. The call also
  // leaves the resulting opacity, in percent, in the global g_alpha.
  ASSERT_EQ(grad_avg(t, (int)strlen(t), &c), 1);
  EXPECT_EQ(c, 0x7f007fu);
  EXPECT_EQ(g_alpha, 100);
  t = "linear-gradient(red, rgba(0,0,255,0.8))";
  EXPECT_EQ(grad_avg(t, (int)strlen(t), &c), 0);
  // With g_gmin set, the gradient refused just above for its translucent stop is accepted. The
  // flag is global, so it must go back to 0 before the calls that follow.
  g_gmin = 1;
  EXPECT_EQ(grad_avg(t, (int)strlen(t), &c), 1);
  g_gmin = 0;
  int pos;
  // The band ends halfway between the last solid stop and the transparent one: (40 + 60) / 2 = 50.
  // A sideways gradient is refused.
  t = "linear-gradient(to bottom, #fff 0, #fff 40%, transparent 60%)";
  ASSERT_EQ(grad_band(t, (int)strlen(t), &c, &pos), 1);
  EXPECT_EQ(c, 0xffffffu);
  EXPECT_EQ(pos, 50);
  t = "linear-gradient(to right, #fff, transparent)";
  EXPECT_EQ(grad_band(t, (int)strlen(t), &c, &pos), 0);
  int fades, axis;
  t = "linear-gradient(90deg, transparent, #f00, transparent)";
  ASSERT_EQ(bimg_grad(t, (int)strlen(t), &c, &fades, &axis), 1);
  EXPECT_EQ(c, 0xff0000u);
  EXPECT_EQ(fades, 1);
  EXPECT_EQ(axis, 1);
  // with_alpha takes its opacity from g_alpha, not from an argument: 50 percent of 255 is 127, the
  // 7f in the top byte. At 98 no alpha byte is added, so the colour counts as opaque.
  g_alpha = 50;
  EXPECT_EQ(with_alpha(0x123456), 0x7f123456u);
  g_alpha = 98;
  EXPECT_EQ(with_alpha(0x123456), 0x123456u);
  EXPECT_EQ(with_alpha(0xff000000u), 0xff000000u);
  int a;
  // An oversized channel is clamped (300 to 255), a percentage is scaled to 255 and truncated (50%
  // to 7f), and alpha comes back in thousandths (25% to 250).
  ASSERT_EQ(grid_color("rgba(300, 50%, 0, 25%)", 22, &c, &a), 1);
  EXPECT_EQ(c, 0xff7f00u);
  EXPECT_EQ(a, 250);
  EXPECT_EQ(grid_color("transparent", 11, &c, &a), 0);
}

TEST(CssGrad, RepeatPositionUrl) {
  // The result works as two bits: 1 stops horizontal repetition and 2 stops vertical, so no-repeat
  // is 3 and repeat-x is 2. Text without a repeat word gives 0.
  auto rep = [](const char* t) { return bg_rep(t, (int)strlen(t)); };
  EXPECT_EQ(rep("no-repeat"), 3);
  EXPECT_EQ(rep("repeat no-repeat"), 2);
  EXPECT_EQ(rep("repeat-x"), 2);
  EXPECT_EQ(rep("repeat-y"), 1);
  EXPECT_EQ(rep("url(a) center"), 0);
  auto pos = [](std::initializer_list<const char*> w, CssDecl* out) {
    // Room for four words, so a longer list would overrun both arrays.
    const char* ws[4];
    int ls[4];
    int n = 0;
    for (const char* s : w) ws[n] = s, ls[n] = (int)strlen(s), n++;
    return bg_pos(ws, ls, n, 0, out);
  };
  CssDecl d[2];
  // A lone vertical keyword centres the other axis. Percentages are stored in hundredths, so 50%
  // is 5000 and 100% is 10000.
  ASSERT_EQ(pos({"bottom"}, d), 2);
  EXPECT_EQ(d[0].op, OP_BG_POS_X);
  EXPECT_EQ(d[0].value, 5000);
  EXPECT_EQ(d[1].value, 10000);
  // The unit tells the two scales apart: 3 marks a percentage, 0 marks pixels, also in hundredths
  // (10px is 1000).
  ASSERT_EQ(pos({"left", "10px"}, d), 2);
  EXPECT_EQ(d[0].value, 0);
  EXPECT_EQ(d[0].unit, 3);
  EXPECT_EQ(d[1].value, 1000);
  EXPECT_EQ(d[1].unit, 0);
  ASSERT_EQ(pos({"top", "left"}, d), 2);
  EXPECT_EQ(d[0].value, 0);
  EXPECT_EQ(d[1].value, 0);
  EXPECT_EQ(pos({"auto"}, d), 0);
  char out[1024];
  // The base address is global state; css_set_base hands back the previous one so that it can be
  // restored at the end.
  const char* prev = css_set_base("http://example.com/css/site.css");
  EXPECT_GT(css_abs_url("img/a.png", 9, out, sizeof out), 0);
  EXPECT_STREQ(out, "http://example.com/css/img/a.png");
  // Zero means no address was written: data URLs, fragments and addresses that are already
  // absolute are not resolved against the base.
  EXPECT_EQ(css_abs_url("data:image/png;base64,AA", 24, out, sizeof out), 0);
  EXPECT_EQ(css_abs_url("#x", 2, out, sizeof out), 0);
  EXPECT_EQ(css_abs_url("https://other.org/b.png", 23, out, sizeof out), 0);
  css_set_base(prev);
}

// Compiles one declaration and prints its records as "op:value" in the order they were written, so
// the expected strings also pin that order. Colours (kind 2) print in hex.
std::string bg(const char* name, const char* value) {
  CssDecl d[CSS_DECL_OUT_MAX];
  int n = compile_decl(name, (int)strlen(name), value, (int)strlen(value), 0, d);
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i) s += " ";
    s += std::to_string(d[i].op) + ":";
    // For image records the value is a pointer to text. A zero value means no image and must not
    // be read as a string, so it falls through and prints as 0.
    if ((d[i].op == OP_BG_IMAGE || d[i].op == OP_BG_IMAGE2 || d[i].op == OP_MASK_IMAGE) && d[i].value)
      s += (const char*)(intptr_t)d[i].value;
    else if (d[i].kind == 2) {
      char b[24];
      snprintf(b, sizeof b, "%llx", (unsigned long long)d[i].value);
      s += b;
    } else s += std::to_string(d[i].value);
  }
  return s;
}

TEST(CssGrad, Backgrounds) {
  Zone* z = csstree::test_zone();
  CssSheet* s = css_new(z, 640, 1u << 20);
  // compile_decl takes no sheet argument, so the sheet it works with is set here. It must be
  // cleared before the zone that holds the sheet is destroyed.
  cssi::decl_sheet = s;
  const char* prev = css_set_base("http://example.com/css/site.css");
  EXPECT_EQ(bg("background", "red blue"), "");
  // The shorthand also writes the parts left unsaid, such as the ff000000 record for a missing
  // colour, so it resets earlier values.
  EXPECT_EQ(bg("background", "url(a.png) no-repeat"), "42:http://example.com/css/a.png 136:3 137:0 3:ff000000");
  EXPECT_EQ(bg("background", "#fff url('t.gif') repeat-x"),
            "42:http://example.com/css/t.gif 136:2 137:0 79:http://example.com/css/t.gif 3:ffffff");
  EXPECT_EQ(bg("background", "url(korvane-grad:L0;x) red"), "3:ff0000");  // internal addresses refused
  EXPECT_EQ(bg("background-color", "rgba(0,0,0,.5)"), "3:7f000000");
  EXPECT_EQ(bg("background-color", "currentColor"), "3:fd000000");
  EXPECT_EQ(bg("background", "none"), "79:0 42:0 136:0 137:0 3:ff000000");
  EXPECT_EQ(bg("background-image", "none"), "79:0 42:0");
  EXPECT_EQ(bg("background", "linear-gradient(red, blue)"), "79:0 42:0 136:0 137:0 3:7f007f");
  // With this switch on, the averaged colour is still written, and the exact gradient follows it
  // as an image record. Both switches are global and are turned off again after use.
  css_grad_on = 1;
  EXPECT_EQ(bg("background-image", "linear-gradient(red, blue)"),
            "79:0 42:0 3:7f007f 42:korvane-grad:L180;ff0000,1000,0;0000ff,1000,100 136:0");
  css_grad_on = 0;
  css_grid_on = 1;
  EXPECT_EQ(bg("background-image", "linear-gradient(#ccc 1px, transparent 1px)"),
            "79:0 42:0 42:korvane-grid:1,0,cccccc,1000 136:0");
  css_grid_on = 0;
  // A single "center" sets both axes to 5000; after the slash, 10px becomes 1000 and auto becomes
  // 0.
  EXPECT_EQ(bg("background", "url(x.png) center / 10px auto"),
            "42:http://example.com/css/x.png 136:0 137:0 98:5000 99:5000 100:1000 101:0 3:ff000000");
  // The shorthand's position starts at its first position word, whatever parts come before it.
  struct {
    const char *value, *want;
  } shorthand[] = {
      {"url(dot.png) no-repeat 4px 50%", "42:http://example.com/css/dot.png 136:3 137:0 98:400 99:5000 3:ff000000"},
      {"#fff url(dot.png) fixed no-repeat right top",
       "42:http://example.com/css/dot.png 136:3 137:1 98:10000 99:0 3:ffffff"},
      {"url(dot.png) top repeat-x",
       "42:http://example.com/css/dot.png 136:2 137:0 79:http://example.com/css/dot.png 98:5000 99:0 3:ff000000"},
      {"red url(dot.png) no-repeat left 10px / 8px 6px",
       "42:http://example.com/css/dot.png 136:3 137:0 98:0 99:1000 100:800 101:600 3:ff0000"},
  };
  for (auto& r : shorthand) EXPECT_EQ(bg("background", r.value), r.want) << r.value;
  EXPECT_EQ(bg("background-repeat", "no-repeat"), "136:3 79:0");
  EXPECT_EQ(bg("background-position", "right 20%"), "98:10000 99:2000");
  EXPECT_EQ(bg("mask-image", "url(data:image/svg+xml,abc)"), "43:data:image/svg+xml,abc");
  EXPECT_EQ(bg("mask", "none"), "43:0");
  // The sideways fade colours only records 69 and 71; the other pair gets the marker fe000000
  // instead of a colour.
  EXPECT_EQ(bg("border-image", "linear-gradient(to right, transparent, #f00, transparent) 1"),
            "69:ff0000 70:fe000000 71:ff0000 72:fe000000");
  css_set_base(prev);
  cssi::decl_sheet = nullptr;
  zone_destroy(z);
}

}  // namespace
