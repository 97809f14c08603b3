// A real page of the parser's corpus (Debian's Python documentation, with its own style sheets) parsed, laid out
// with the renderer's fonts and painted headless on RTG and on an 8-plane palette. The grabs are kept in the build
// tree (render_real_*.png) to be looked at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "page_doubles.h"
#include "page_golden.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

const std::string kDir = "/usr/share/doc/python3-doc/html/";

void fetch_local(void*, const char* url, CssSheet* sheet) {
  const char* pfx = "http://docs.test/";
  if (strncmp(url, pfx, strlen(pfx))) return;
  std::string rel = url + strlen(pfx);
  rel = rel.substr(0, rel.find_first_of("?#"));
  std::string text;
  if (kvt::read_file(kDir + rel, text)) css_parse_all(sheet, text.data(), text.size());
}

TEST(RealPage, PythonTutorialOnRtgAndPalette) {
  std::string src;
  if (!kvt::read_file(kDir + "tutorial/introduction.html", src)) GTEST_SKIP() << "python3-doc is not installed";
  for (auto [kind, depth, name] : {std::tuple{KVD_RTG, 32, "rtg32"}, std::tuple{KVD_PALETTE, 8, "pal8"}}) {
    kvpg::Canvas c(kind, 800, 600, depth);
    ASSERT_NE(c.s, nullptr);
    Zone* z = kvpg::zone("real");
    Zone* uz = kvpg::zone("ua", 16u << 20);
    CssSheet* ua = css_new(uz, 800, 8u << 20);
    const std::string t = kvcss::ua_sheet();
    css_parse_all(ua, t.data(), t.size());
    HtmlParseOpts o{};
    o.ua_sheet = ua;
    o.viewport_w = 800;
    o.style_budget = 4u << 20;
    o.max_sheets = 96;
    o.fetch_css = fetch_local;
    o.page_url = "http://docs.test/tutorial/introduction.html";
    Tab tab;
    tab.doc = html_parse(z, src.data(), src.size(), &o);
    ASSERT_NE(tab.doc, nullptr);
    ASSERT_TRUE(layout_doc(z, tab.doc, &c.fm, &tab.lay));
    ASSERT_GT(tab.lay.nfrags, 100);
    tab.scroll = 0;
    SetAPen(c.rp(), ULONG(pg_bg_pen(&tab)));
    RectFill(c.rp(), 0, 0, 799, 599);
    pg_draw(&tab, 0, 0, 0, 599);
    // Text is there: dark pixels in many rows.
    int rows = 0;
    for (int y = 0; y < 600; y++) {
      int dark = 0;
      for (int x = 0; x < 800; x += 2) dark += glum(c.at(x, y)) < 100;
      rows += dark > 2;
    }
    EXPECT_GT(rows, 150) << name;
    kvd_save_png(kvd_bitmap(c.s), kvt::bin(std::string("render_real_") + name + ".png").c_str());
    // Scrolled down by 40 pixels the same rows appear 40 higher.
    std::vector<uint8_t> before(800 * 3), after(800 * 3);
    kvd_read_rgb(kvd_bitmap(c.s), 0, 300, 800, 1, before.data());
    tab.scroll = 40;
    SetAPen(c.rp(), ULONG(pg_bg_pen(&tab)));
    RectFill(c.rp(), 0, 0, 799, 599);
    pg_draw(&tab, 0, 0, 40, 639);
    kvd_read_rgb(kvd_bitmap(c.s), 0, 260, 800, 1, after.data());
    EXPECT_EQ(before, after) << name;
    layout_free(&tab.lay);
    zone_destroy(z);
    zone_destroy(uz);
  }
}

}  // namespace
