// Theme files (header, colours, layers in place) and the interface colours derived from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/plat_amiga.h"
#include "support/kvtest.h"
#include "ui/theme.h"

namespace {

void put(const char* id, const std::string& data) {
  kvt::root();
  plat_mkdir("RAM:Themes");
  std::string path = std::string("RAM:Themes/") + id + ".theme";
  PlatFile f = plat_fopen_w(path.c_str());
  ASSERT_TRUE(f);
  ASSERT_EQ(plat_fwrite(f, data.data(), int64_t(data.size())), int64_t(data.size()));
  plat_fclose(f);
}

std::string pixels(int n, int seed) {
  std::string s(size_t(n) * 4, '\0');
  for (size_t i = 0; i < s.size(); i++) s[i] = char(seed + i * 7);
  return s;
}

const std::string kHead =
    "KorvaneTheme 1\nname=Ciemny\ndark=1\nscale=70\nc=frame 102030FF\nc=toolbar_text aabbccff\n"
    "c=this_name_is_far_too_long_xx 11223344\nc=nospace\nunknown=1\n"
    "l=2048 2 2 0 0\nl=2048 1 2 0 1\nl=3 2 1 2 3 0\nl=0 5 0 0 0 0\ndata\n";

TEST(ThemeFile, LoadsHeaderAndLayersInPlace) {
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
  EXPECT_EQ(t.layer[1].extend, 0);
  EXPECT_EQ(t.layer[2].ax, 1);
  EXPECT_EQ(t.layer[2].ay, 2);
  EXPECT_EQ(t.layer[2].tile, 3);
  EXPECT_EQ(memcmp(t.layer[0].px, px.data(), 2048 * 2 * 4), 0);
  EXPECT_EQ(memcmp(t.layer[2].px, px.data() + 2048 * 3 * 4, 24), 0);
  EXPECT_TRUE(theme_has_image(&t));
  theme_free(&t);
  EXPECT_FALSE(theme_has_image(&t));

  // One byte of pixels short: the colours stay, the layers go.
  put("short", kHead + px.substr(0, px.size() - 1));
  ASSERT_EQ(theme_load("RAM:Themes", "short", &t), 1);
  EXPECT_EQ(t.ncol, 2);
  EXPECT_EQ(t.nlayer, 0);
  EXPECT_EQ(t.file, nullptr);
  theme_free(&t);
}

TEST(ThemeFile, HeaderEdgeCases) {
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
  EXPECT_EQ(theme_path("PROGDIR:Themes", "dark-blue-2", p), 1);
  EXPECT_STREQ(p, "PROGDIR:Themes/dark-blue-2.theme");
  EXPECT_EQ(theme_path("RAM:", "x", p), 1);
  EXPECT_STREQ(p, "RAM:x.theme");
  for (const char* bad : {"../x", "a/b", "DH0:x", ".."}) EXPECT_EQ(theme_path("RAM:", bad, p), 0) << bad;
  EXPECT_EQ(theme_path("RAM:", std::string(400, 'a').c_str(), p), 0);
}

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
  EXPECT_EQ(lum(0x102030), (16 * 299 + 32 * 587 + 48 * 114) / 1000);
  EXPECT_EQ(blend(0xFF000080, 0x0000FF), 0x80007F);
  EXPECT_EQ(readable(0x777777, 0x808080, 90), 0x000000);
  EXPECT_EQ(readable(0x777777, 0x101010, 90), 0x777777);

  UiColors u;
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

  Theme light = with_colours({{"popup", 0x202020FF}, {"toolbar_text", 0x101010FF}});
  theme_ui_colors(&light, &u);
  EXPECT_EQ(u.c[4], 0x101010u);
  EXPECT_EQ(u.c[1], 0xFFFFFFu);  // the popup would hide the text
  EXPECT_EQ(u.c[6], 0x0060DFu);

  Theme tabs = with_colours({{"tab_line", 0xFF000040}});
  EXPECT_FALSE(theme_has_tabline(&tabs));
  tabs.col[0] = 0xFF000041;
  EXPECT_TRUE(theme_has_tabline(&tabs));
}

}  // namespace
