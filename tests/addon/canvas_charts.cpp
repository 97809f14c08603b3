// chart.js bar and line charts in the built-in script: every 2D call and member assignment the library makes
// equals what it makes under jsdom on a recording context with the same text metrics
// (tests/fixtures/addon/canvas/gen.js), and its drawing comes out as boxes inside the canvas's span.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/canvas";

const auto read = kvt::read_fixture;

// The page as both sides run it (keep in step with page() in gen.js, which puts its stand-in context first).
std::string page(const std::string& name) {
  return "<!DOCTYPE html><html><head><script>" + read(kDir + "/record.js") + "</script><script>" +
         read(kDir + "/chart-4.6.4.umd.min.js") + "</script></head><body>" + read(kDir + "/pages/" + name + ".html") +
         "<pre id=out></pre><script>W()</script></body></html>";
}

TEST(CanvasCharts, ChartJsMakesTheCallsItMakesUnderJsdom) {
  for (const char* name : {"bar", "line"}) {
    SCOPED_TRACE(name);
    kvt::PageSession p;
    ASSERT_TRUE(p.run(page(name)));
    EXPECT_STREQ(p.r.message, "");
    const std::vector<std::string> got = kvt::text_lines(p.out());
    const std::vector<std::string> want = kvt::text_lines(read(kDir + "/expected/" + name + ".txt"), kvt::Blank::trim_end);
    EXPECT_GT(want.size(), 500u);
    for (size_t i = 0; i < got.size() && i < want.size(); i++) {
      if (got[i] != want[i]) {
        ADD_FAILURE() << "call " << i << ": " << got[i] << " instead of " << want[i];
        break;
      }
    }
    EXPECT_EQ(got.size(), want.size());
    // The drawing is written as the canvas's span of boxes: bars, grid lines and texts.
    const std::string h = p.html();
    if (getenv("KV_DUMP")) kvt::write_file(std::string("/tmp/cv_") + name + ".html", h);
    EXPECT_NE(h.find(std::string(";display:inline-block;position:relative;overflow:hidden;vertical-align:top;") +
                     (name[0] == 'b' ? "width:600px;height:300px;\" id=\"chart\"" : "width:500px;height:250px;\" id=\"chart\"")),
              std::string::npos);
    EXPECT_EQ(h.find("<canvas"), std::string::npos);
    EXPECT_NE(h.find(name[0] == 'b' ? ">Wydania w pierwszym półroczu</a>" : ">Dzień</a>"), std::string::npos);
  }
}

}  // namespace
