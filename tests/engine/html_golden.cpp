// Golden Documents: each tests/fixtures/html/golden/*.html (and *.xhtml, parsed as XML) against its .dump.
// KV_HTML_GOLDEN=update rewrites the expected dumps after a reviewed change.
#include <dirent.h>

#include <algorithm>

#include "engine/html_test.h"

namespace {

std::vector<std::string> bg_calls;

// Background colours of images: a fixed grey for page images, so that background pictures are made.
uint64_t bg_colour(void*, const char* url, uint32_t rows, uint64_t, uint64_t* band) {
  bg_calls.push_back(std::string(url) + " " + std::to_string(rows));
  *band = 0;
  return strncmp(url, "http", 4) ? 0xff000000ull : 0x808080;
}

TEST(HtmlGolden, Documents) {
  const std::string dir = kvt::src("tests/fixtures/html/golden");
  DIR* d = opendir(dir.c_str());
  ASSERT_TRUE(d);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 5 && (n.substr(n.size() - 5) == ".html" || n.substr(n.size() - 6) == ".xhtml")) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 10u);
  const bool update = getenv("KV_HTML_GOLDEN") && !strcmp(getenv("KV_HTML_GOLDEN"), "update");
  for (const std::string& n : names) {
    std::string src;
    ASSERT_TRUE(kvt::read_file(dir + "/" + n, src));
    css_grad_on = css_grid_on = 1;
    kvhtml::Page p;
    p.o.page_url = "http://example.org/dir/page.html#target";
    p.o.xml = n.find(".xhtml") != std::string::npos;
    p.o.bg_color_cb = bg_colour;
    p.parse(src);
    css_grad_on = css_grid_on = 0;
    ASSERT_TRUE(p.doc) << n;
    EXPECT_EQ(p.check(), "") << n;
    const std::string got = p.dump();
    const std::string golden = dir + "/" + n.substr(0, n.rfind('.')) + ".dump";
    if (update) {
      kvt::write_file(golden, got);
      continue;
    }
    std::string want;
    ASSERT_TRUE(kvt::read_file(golden, want)) << golden;
    EXPECT_EQ(got, want) << n;
  }
}

}  // namespace
