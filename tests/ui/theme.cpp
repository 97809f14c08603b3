// Theme files (header, colours, layers in place) and the interface colours derived from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/plat_amiga.h"
#include "support/kvtest.h"
#include "ui/theme.h"

namespace {

// Tests theme files from the bytes on disk to the finished picture. Small files written to
// RAM:Themes go through the loader, the header reader and the path builder; themes built in memory
// go through the colour rules and the drawing of layers. Drawn results are compared with
// hand-worked values, with a slow pixel-by-pixel model, and with ImageMagick. Layers hold bare
// pointers to their pixels, so in each test the buffer behind them has to outlive the theme's use.
void put(const char* id, const std::string& data) {
  kvt::root();
  plat_mkdir("RAM:Themes");
  std::string path = std::string("RAM:Themes/") + id + ".theme";
  PlatFile f = plat_fopen_w(path.c_str());
  ASSERT_TRUE(f);
  ASSERT_EQ(plat_fwrite(f, data.data(), int64_t(data.size())), int64_t(data.size()));
  plat_fclose(f);
}

// n RGBA pixels whose bytes climb by 7 and wrap at 256: seed 1 gives 1, 8, 15. Neighbouring bytes
// differ, so a layer read from a wrong offset doesn't match.
std::string pixels(int n, int seed) {
  std::string s(size_t(n) * 4, '\0');
  for (size_t i = 0; i < s.size(); i++) s[i] = char(seed + i * 7);
  return s;
}

// Mixes valid lines with ones to be skipped: a colour name that is too long, a colour without a
// value, an unknown key and a layer of zero width. Two colours and three layers remain. A layer
// line reads width, height, horizontal and vertical alignment, tiling, and optionally extension.
const std::string kHead =
    "KorvaneTheme 1\nname=Ciemny\ndark=1\nscale=70\nc=frame 102030FF\nc=toolbar_text aabbccff\n"
    "c=this_name_is_far_too_long_xx 11223344\nc=nospace\nunknown=1\n"
    "l=2048 2 2 0 0\nl=2048 1 2 0 1\nl=3 2 1 2 3 0\nl=0 5 0 0 0 0\ndata\n";

TEST(ThemeFile, LoadsHeaderAndLayersInPlace) {
  // The pixels follow the header in layer order: 4,096, 2,048 and 6 of them, 24,600 bytes in all.
  // The zero-width layer takes none.
  std::string px = pixels(2048 * 2, 1) + pixels(2048, 2) + pixels(6, 3);
  put("full", kHead + px);
  Theme t;
  ASSERT_EQ(theme_load("RAM:Themes", "full", &t), 1);
  EXPECT_STREQ(t.name, "Ciemny");
  EXPECT_EQ(t.dark, 1);
  EXPECT_EQ(t.scale, 70);
  ASSERT_EQ(t.ncol, 2);
  uint64_t v = 0;
  EXPECT_EQ(find_col(&t, "toolbar_text", &v), 1);
  EXPECT_EQ(v, 0xAABBCCFFu);
  EXPECT_EQ(find_col(&t, "nospace", &v), 0);
  ASSERT_EQ(t.nlayer, 3);
  EXPECT_EQ(t.layer[0].extend, 1);  // no sixth number, 2,048 wide, not repeating across
  // This line has no sixth number either, but its tiling value 1 repeats the layer across, so
  // extension isn't switched on.
  EXPECT_EQ(t.layer[1].extend, 0);
  EXPECT_EQ(t.layer[2].ax, 1);
  EXPECT_EQ(t.layer[2].ay, 2);
  EXPECT_EQ(t.layer[2].tile, 3);
  EXPECT_EQ(memcmp(t.layer[0].px, px.data(), 2048 * 2 * 4), 0);
  // The third layer starts after three rows of 2,048 pixels, at byte 24,576, and is 3 x 2 x 4 = 24
  // bytes long.
  EXPECT_EQ(memcmp(t.layer[2].px, px.data() + 2048 * 3 * 4, 24), 0);
  EXPECT_TRUE(theme_has_image(&t));
  theme_free(&t);
  EXPECT_FALSE(theme_has_image(&t));

  // One byte of pixels short: the colours stay, the layers go.
  put("short", kHead + px.substr(0, px.size() - 1));
  // Missing pixels don't fail the load. No layer may be left pointing into a short buffer, so the
  // layers and the file buffer are dropped together.
  ASSERT_EQ(theme_load("RAM:Themes", "short", &t), 1);
  EXPECT_EQ(t.ncol, 2);
  EXPECT_EQ(t.nlayer, 0);
  EXPECT_EQ(t.file, nullptr);
  theme_free(&t);
}

TEST(ThemeFile, HeaderEdgeCases) {
  // info is the result of theme_info, which can differ from loads: without a data line the theme
  // isn't loaded, yet its header can still be listed. Scales of 5 and 150 fall back to 100, while
  // 10 is accepted.
  struct Case {
    const char* id;
    std::string data;
    int loads, info;
    int scale;
  } cases[] = {
      {"s5", "KorvaneTheme 1\nscale=5\ndata\n", 1, 1, 100},
      {"s150", "KorvaneTheme 1\nscale=150\ndata\n", 1, 1, 100},
      {"s10", "KorvaneTheme 1\nscale=10\ndata\n", 1, 1, 10},
      {"nodata", "KorvaneTheme 1\nname=Bez danych\n", 0, 1, 0},
      {"magic", "KorvaneTheme 2\ndata\n", 0, 0, 0},
      {"tiny", "KorvaneTheme", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    put(c.id, c.data);
    Theme t;
    EXPECT_EQ(theme_load("RAM:Themes", c.id, &t), c.loads);
    if (c.loads) {
      EXPECT_EQ(t.scale, c.scale);
    }
    // Runs after failed loads as well, so theme_load has to leave t fit to be freed in each case.
    theme_free(&t);
    char name[64];
    int dark = -1;
    EXPECT_EQ(theme_info("RAM:Themes", c.id, name, sizeof name, &dark), c.info);
  }
  char name[64];
  int dark = -1;
  ASSERT_EQ(theme_info("RAM:Themes", "s5", name, sizeof name, &dark), 1);
  EXPECT_STREQ(name, "s5");  // no name: the id
  put("named", kHead);
  ASSERT_EQ(theme_info("RAM:Themes", "named", name, sizeof name, &dark), 1);
  EXPECT_STREQ(name, "Ciemny");
  EXPECT_EQ(dark, 1);
  EXPECT_EQ(theme_info("RAM:Themes", "missing", name, sizeof name, &dark), 0);
}

TEST(ThemeFile, Paths) {
  char p[300];
  // A slash is put between directory and id, but not after a device name ending in a colon. Ids
  // that could lead out of the directory are refused, and so is one too long for the 300-byte
  // buffer.
  EXPECT_EQ(theme_path("PROGDIR:Themes", "dark-blue-2", p), 1);
  EXPECT_STREQ(p, "PROGDIR:Themes/dark-blue-2.theme");
  EXPECT_EQ(theme_path("RAM:", "x", p), 1);
  EXPECT_STREQ(p, "RAM:x.theme");
  for (const char* bad : {"../x", "a/b", "DH0:x", ".."}) EXPECT_EQ(theme_path("RAM:", bad, p), 0) << bad;
  EXPECT_EQ(theme_path("RAM:", std::string(400, 'a').c_str(), p), 0);
}

// Builds a theme with colours only, each given as 0xRRGGBBAA. Zeroing it first leaves no layers,
// no file and dark at 0; scale 100 means layers are drawn at their stored size.
Theme with_colours(std::initializer_list<std::pair<const char*, uint64_t>> cols) {
  Theme t;
  memset(&t, 0, sizeof t);
  t.scale = 100;
  for (auto& c : cols) {
    snprintf(t.col_name[t.ncol], THEME_COL_NAME, "%s", c.first);
    t.col[t.ncol++] = c.second;
  }
  return t;
}

TEST(ThemeColours, DerivedSlots) {
  EXPECT_EQ(lum(0xFFFFFF), 255);
  // Worked out: 4,784 + 18,784 + 5,472 = 29,040, so the brightness is 29.
  EXPECT_EQ(lum(0x102030), (16 * 299 + 32 * 587 + 48 * 114) / 1000);
  // The low byte is alpha. At 128, red becomes 255 * 128 / 255 = 0x80 and the blue below keeps 127
  // parts, 0x7F.
  EXPECT_EQ(blend(0xFF000080, 0x0000FF), 0x80007F);
  // Brightness 119 on 128 is only 9 apart, less than the 90 asked for, so black replaces the
  // colour. On 0x101010 the distance is 103 and the colour is kept.
  EXPECT_EQ(readable(0x777777, 0x808080, 90), 0x000000);
  EXPECT_EQ(readable(0x777777, 0x101010, 90), 0x777777);

  UiColors u;
  // Only the frame is given, and dark stays 0, so the light text and dark surfaces expected below
  // have to follow from the black frame itself.
  Theme black = with_colours({{"frame", 0x000000FF}});
  theme_ui_colors(&black, &u);
  EXPECT_EQ(u.c[0], 0x000000u);
  EXPECT_EQ(u.c[4], 0xFBFBFEu);
  EXPECT_EQ(u.c[3], 0x1C1B22u);
  EXPECT_EQ(u.c[6], 0x00DDFFu);
  EXPECT_EQ(u.c[8], 0x00DDFFu);
  EXPECT_EQ(u.c[9], 0x2B2A33u);
  EXPECT_EQ(u.c[1], 0x42414Du);
  EXPECT_EQ(u.c[2], blend(0xFFFFFF1A, 0));
  EXPECT_EQ(u.c[12], u.c[2]);

  // Popup and text have brightness 32 and 16, too close to read, so the text colour wins and the
  // popup is replaced.
  Theme light = with_colours({{"popup", 0x202020FF}, {"toolbar_text", 0x101010FF}});
  theme_ui_colors(&light, &u);
  EXPECT_EQ(u.c[4], 0x101010u);
  EXPECT_EQ(u.c[1], 0xFFFFFFu);  // the popup would hide the text
  EXPECT_EQ(u.c[6], 0x0060DFu);

  // Checks both sides of the limit: a line with alpha 0x40 is too faint to count, and 0x41 counts.
  Theme tabs = with_colours({{"tab_line", 0xFF000040}});
  EXPECT_FALSE(theme_has_tabline(&tabs));
  tabs.col[0] = 0xFF000041;
  EXPECT_TRUE(theme_has_tabline(&tabs));
}

}  // namespace

namespace {

// l.px points into px, so the string must not be resized afterwards, and a copy of a Layer would
// still point at the first one's pixels.
struct Layer {
  ThemeLayer l;
  std::string px;
};

Layer layer_of(int w, int h, int ax, int ay, int tile, int ext, int seed) {
  Layer L;
  L.px.resize(size_t(w) * h * 4);
  for (int i = 0; i < w * h; i++) {
    // The multiplication wraps on purpose and scatters the colours, so a shifted or swapped pixel
    // is noticed.
    unsigned s = unsigned(i * 2654435761u + seed * 97u);
    L.px[i * 4] = char(s >> 8);
    L.px[i * 4 + 1] = char(s >> 16);
    L.px[i * 4 + 2] = char(s >> 24);
    // Alpha cycles through 0, 255, 200, 90 and 255: clear, opaque, and partial values on both
    // sides of the 128 at which an edge is extended.
    int a = (i + seed) % 5;
    L.px[i * 4 + 3] = char(a == 0 ? 0 : a == 1 ? 255 : a == 2 ? 200 : a == 3 ? 90 : 255);
  }
  L.l = ThemeLayer{w, h, uint8_t(ax), uint8_t(ay), uint8_t(tile), uint8_t(ext),
                   reinterpret_cast<const uint8_t*>(L.px.data())};
  return L;
}

// A pixel-by-pixel model: which layer pixel (if any) covers buffer pixel (X, Y).
std::vector<uint8_t> model(int W, int H, const ThemeLayer& l, int ref, uint8_t fill) {
  std::vector<uint8_t> out(size_t(W) * H * 3, fill);
  int ax = l.ax > 2 ? 0 : l.ax, ay = l.ay > 2 ? 0 : l.ay;
  // A negative start cuts the layer's left part: width 10, right-aligned in 6, starts at -4.
  // Centring divides towards zero, so 11 in 6 starts at -2, not -3, and put_layer has to round the
  // same way.
  int x0 = ax == 0 ? 0 : ax == 1 ? (W - l.w) / 2 : W - l.w;
  // Vertical alignment uses ref, not the buffer height. With ref 20 and a height of 9 the layer
  // starts at row 11, so a buffer of 2 rows stays untouched.
  int y0 = ay == 0 ? 0 : ay == 1 ? (ref - l.h) / 2 : ref - l.h;
  for (int Y = 0; Y < H; Y++)
    for (int X = 0; X < W; X++) {
      int u = X - x0, v = Y - y0;
      // The remainder of a negative number is negative, hence the second step: for width 3, -5
      // gives -2, then 1.
      if (l.tile & 1) u = ((u % l.w) + l.w) % l.w;
      if (l.tile & 2) v = ((v % l.h) + l.h) % l.h;
      uint8_t* o = &out[(size_t(Y) * W + X) * 3];
      if (v < 0 || v >= l.h) continue;
      if (u < 0 || u >= l.w) {
        // Only the side facing away from the anchored edge is extended: a right-aligned layer
        // repeats its first column leftwards, a left-aligned one its last column rightwards.
        bool left_of = u < 0 && ax == 2, right_of = u >= l.w && ax == 0;
        if (!(l.tile & 1) && l.extend && (left_of || right_of)) {
          const uint8_t* p = l.px + (size_t(v) * l.w + (left_of ? 0 : l.w - 1)) * 4;
          // An extended pixel is copied as if opaque or not drawn at all, without blending.
          if (p[3] >= 128) memcpy(o, p, 3);
        }
        continue;
      }
      const uint8_t* p = l.px + (size_t(v) * l.w + u) * 4;
      // Fractions are dropped: 200 at alpha 90 over 40 is 24,600 / 255 = 96. The test asks for
      // exact equality, so put_layer needs this same rounding.
      for (int k = 0; k < 3; k++) o[k] = p[3] == 255 ? p[k] : uint8_t((p[k] * p[3] + o[k] * (255 - p[3])) / 255);
    }
  return out;
}

}  // namespace

TEST(ThemeCompose, PutLayerMatchesModelAndClips) {
  struct Case {
    int W, H, w, h, ax, ay, tile, ext, ref;
  } cases[] = {
      {6, 4, 10, 4, 2, 0, 0, 0, 4},   // right-aligned, wider than the buffer
      {6, 4, 11, 7, 1, 1, 0, 0, 4},   // centred both ways, larger
      {8, 5, 3, 2, 2, 2, 3, 0, 9},    // tiled from the right and the bottom
      {9, 3, 2, 3, 2, 0, 0, 1, 3},    // right edge extended leftwards
      {9, 3, 2, 3, 0, 0, 0, 1, 3},    // left edge extended rightwards
      {9, 3, 2, 3, 1, 0, 0, 1, 3},    // centred: no extension
      {5, 5, 3, 3, 7, 9, 0, 0, 5},    // alignment bytes above 2 read as 0
      {4, 2, 3, 9, 0, 2, 0, 0, 20},   // bottom-aligned against a taller reference: off the buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " layer " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + " align " + std::to_string(c.ax) + std::to_string(c.ay));
    Layer L = layer_of(c.w, c.h, c.ax, c.ay, c.tile, c.ext, c.W + c.w);
    std::vector<uint8_t> buf(size_t(c.W) * c.H * 3, 40);
    put_layer(buf.data(), c.W, c.H, &L.l, c.ref);
    EXPECT_EQ(buf, model(c.W, c.H, L.l, c.ref, 40));
  }
}

TEST(ThemeCompose, ScaleTintAndBase) {
  Layer L = layer_of(4, 1, 0, 0, 0, 0, 0);
  const uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 0, 10, 20, 30, 100, 50, 60, 70, 100};
  L.l.px = px;
  uint8_t* s = scale_rgba(&L.l, 2, 1);
  ASSERT_TRUE(s);
  // Colours are weighted by alpha when pixels merge. Opaque red with a fully clear blue stays pure
  // red at alpha 127; a plain mean would turn it purple. The second pair has equal alpha and gives
  // the plain mean.
  const uint8_t want[] = {255, 0, 0, 127, 30, 40, 50, 100};
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s), 8), std::string(reinterpret_cast<const char*>(want), 8));
  free(s);

  // Black frame, no text colour: base lum below 128, so the navigation rows get white at 0x1A.
  Theme t = with_colours({{"frame", 0x000000FF}});
  uint8_t* rgb = theme_compose(&t, 3, 4, 2, 0, 0);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb[0], 0);
  // Row 2 is the first below the two tab rows. White at 0x1A over black is 26; the next check
  // reads the last byte of the picture.
  EXPECT_EQ(rgb[3 * 3 * 2], 26);
  EXPECT_EQ(rgb[3 * 3 * 4 - 1], 26);
  free(rgb);
  Theme sel = with_colours({{"frame", 0x000000FF}, {"tab_selected", 0x0000FFFF}});
  rgb = theme_compose(&sel, 3, 4, 2, 1, 0);
  ASSERT_TRUE(rgb);
  // With the fifth argument set, the opaque tab_selected colour covers the tab rows, so the first
  // pixel is blue instead of black.
  EXPECT_EQ(rgb[2], 255);
  EXPECT_EQ(rgb[0], 0);
  free(rgb);
  EXPECT_EQ(theme_compose(&t, 0, 4, 0, 0, 0), nullptr);
  EXPECT_EQ(theme_compose(&t, 4097, 4, 0, 0, 0), nullptr);
  EXPECT_EQ(theme_compose(&t, 10, 1025, 0, 0, 0), nullptr);

  // A left-aligned opaque layer narrower than the picture: its last column's mean becomes the base colour.
  Theme lt = with_colours({{"toolbar", 0}});
  std::string px2(2 * 2 * 4, '\0');
  for (int r = 0; r < 2; r++) {
    px2[(r * 2 + 1) * 4] = char(r ? 100 : 50);
    px2[(r * 2 + 1) * 4 + 3] = char(255);
  }
  lt.nlayer = 1;
  lt.layer[0] = ThemeLayer{2, 2, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px2.data())};
  rgb = theme_compose(&lt, 5, 2, 0, 0, 0);
  ASSERT_TRUE(rgb);
  // Pixel 4 lies beyond the two-column layer and shows the bare base: the mean of 50 and 100.
  EXPECT_EQ(rgb[4 * 3], 75);
  EXPECT_EQ(rgb[4 * 3 + 1], 0);
  free(rgb);

  // scale=10 asks for ten times the stored size: beyond the format's limits the layer is drawn as stored.
  Layer big = layer_of(1000, 200, 2, 0, 0, 0, 1);
  Theme tb = with_colours({});
  // Scaled up, the 1000x200 layer would be 10000x2000. The check here is only that a picture still
  // comes back.
  tb.scale = 10;
  tb.nlayer = 1;
  tb.layer[0] = big.l;
  rgb = theme_compose(&tb, 300, 60, 30, 0, 100);
  ASSERT_TRUE(rgb);
  free(rgb);
}

namespace {

// Layers composed over the base colour against ImageMagick's "over" operator, layer by layer.
TEST(ThemeCompose, LayersEqualImageMagicksOverWithinOneLevel) {
  ASSERT_TRUE(kvt::have("convert"));
  const std::string d = kvt::tmpdir("compose");
  const int W = 320, H = 40;
  struct L {
    int w, h, ax, ay, x, y;
  } ls[] = {{200, 30, 2, 0, W - 200, 0}, {60, 16, 1, 2, (W - 60) / 2, H - 16}};
  // Declared outside the loop because both layers point into these strings until theme_compose has
  // run.
  std::string px[2];
  Theme t = with_colours({{"frame", 0x204060FF}});
  t.nlayer = 2;
  std::vector<std::string> cmd = {"convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#204060"};
  // ImageMagick draws in the given order; the theme draws its last layer first.
  for (int i = 1; i >= 0; i--) {
    const L& l = ls[i];
    px[i].resize(size_t(l.w) * l.h * 4);
    for (int y = 0; y < l.h; y++)
      for (int x = 0; x < l.w; x++) {
        uint8_t* p = reinterpret_cast<uint8_t*>(&px[i][(size_t(y) * l.w + x) * 4]);
        p[0] = uint8_t(x * 255 / l.w), p[1] = uint8_t(y * 255 / l.h), p[2] = uint8_t(i * 200);
        p[3] = uint8_t((x * 37 + y * 11 + i * 90) % 256);
      }
    const std::string raw = d + "/l" + std::to_string(i) + ".rgba";
    ASSERT_TRUE(kvt::write_file(raw, px[i]));
    // Raw RGBA files have no header, so size and depth are given before each one. The offsets
    // repeat by hand what alignment gives the theme: x 120 for the right-aligned layer, 130 and y
    // 24 for the centred one at the bottom.
    cmd.insert(cmd.end(), {"(", "-size", std::to_string(l.w) + "x" + std::to_string(l.h), "-depth", "8",
                           "rgba:" + raw, ")", "-geometry", "+" + std::to_string(l.x) + "+" + std::to_string(l.y),
                           "-compose", "over", "-composite"});
    t.layer[i] = ThemeLayer{l.w, l.h, uint8_t(l.ax), uint8_t(l.ay), 0, 0,
                            reinterpret_cast<const uint8_t*>(px[i].data())};
  }
  cmd.insert(cmd.end(), {"-depth", "8", "rgb:" + d + "/want.rgb"});
  ASSERT_EQ(kvt::run(cmd), 0);
  std::string want;
  ASSERT_TRUE(kvt::read_file(d + "/want.rgb", want));
  ASSERT_EQ(want.size(), size_t(W) * H * 3);
  uint8_t* rgb = theme_compose(&t, W, H, H, 0, 0);  // every row is a tab row: no tint
  ASSERT_TRUE(rgb);
  int worst = 0;
  for (size_t i = 0; i < want.size(); i++) worst = std::max(worst, std::abs(int(uint8_t(want[i])) - rgb[i]));
  // One level of difference is allowed because the two programs may round a blended value
  // differently.
  EXPECT_LE(worst, 1);
  free(rgb);
}

}  // namespace
