// chart.js bar and line charts drawn in the built-in script, their output parsed, laid out and painted headless
// by the browser's own parser, layout and painter: the screen equals the committed grab
// (tests/fixtures/addon/canvas/NAME.png; KV_RENDER_GOLDEN=1 writes them instead, look at each before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/addon_driver.h"
#include "render/page_doubles.h"
#include "render/page_golden.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/canvas";

std::string fixture(const std::string& path) {
  std::string s;
  EXPECT_TRUE(kvt::read_file(path, s)) << path;
  return s;
}

// The page after its scripts, as the add-on program hands it to the browser.
std::string output(const std::string& name) {
  const std::string page = "<!DOCTYPE html><html><head><script>" + fixture(kDir + "/chart-4.6.4.umd.min.js") +
                           "</script></head><body style=\"margin:8px;background:#fff\">" +
                           fixture(kDir + "/pages/" + name + ".html") + "</body></html>";
  kvt::AddonDriver d;
  JsRequest* rq = kvt::addon_request(JS_CMD_RUN);
  rq->html = page.c_str();
  rq->html_len = page.size();
  rq->url = "http://127.0.0.1/p/index.html";
  rq->config.mem_limit = 256 << 20;
  rq->config.time_limit = 60000;
  EXPECT_TRUE(d.send(rq));
  EXPECT_EQ(rq->ok, 1);
  EXPECT_STREQ(rq->result.message, "");
  std::string h = rq->result.html ? std::string(rq->result.html, rq->result.html_len) : std::string();
  JsRequest* close = kvt::addon_request(JS_CMD_CLOSE);
  close->session = rq->session;
  EXPECT_TRUE(d.send(close));
  kvt::addon_free(close);
  kvt::addon_free(rq);
  return h;
}

void check(kvpg::Canvas& c, const std::string& name) {
  const std::string path = kDir + "/" + name + ".png";
  const int w = kvd_width(c.s), h = kvd_height(c.s);
  const char* write = getenv("KV_RENDER_GOLDEN");
  if (write && write[0] == '1') {
    ASSERT_EQ(kvd_save_png(kvd_bitmap(c.s), path.c_str()), 0);
    return;
  }
  int gw = 0, gh = 0;
  const std::string want = kvgold::png_rgb(path, &gw, &gh);
  ASSERT_FALSE(want.empty()) << "no grab " << path;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  std::string got(size_t(w) * h * 3, '\0');
  kvd_read_rgb(kvd_bitmap(c.s), 0, 0, w, h, reinterpret_cast<uint8_t*>(got.data()));
  int diff = 0, first = -1;
  for (int i = 0; i < w * h; i++)
    if (got.compare(size_t(i) * 3, 3, want, size_t(i) * 3, 3) != 0) {
      if (first < 0) first = i;
      diff++;
    }
  EXPECT_EQ(diff, 0) << name << ": first at " << (first % w) << "," << (first / w);
}

TEST(CanvasPaint, ChartsPaintAsTheirGrabs) {
  kvt::root();
  ASSERT_NE(kvt::addon_start(), nullptr);
  for (const char* name : {"bar", "line"}) {
    SCOPED_TRACE(name);
    kvpg::Canvas c(KVD_RTG, 640, 340, 32);
    ASSERT_NE(c.s, nullptr);
    kvpg::Page p(output(name), c.fm);
    ASSERT_NE(p.tab.doc, nullptr);
    ASSERT_GT(p.tab.lay.nfrags, 10);
    SetAPen(c.rp(), ULONG(pg_bg_pen(&p.tab)));
    RectFill(c.rp(), 0, 0, 639, 339);
    pg_draw(&p.tab, 0, 0, 0, 339);
    check(c, std::string("chart_") + name);
  }
  EXPECT_TRUE(kvt::addon_quit());
}

}  // namespace
