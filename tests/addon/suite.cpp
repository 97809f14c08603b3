// The library suite: small pages of jQuery, preact with htm, lit, chart.js, d3, Alpine, Vue, htmx and React,
// their files served from the fixture directory, give jsdom's trees after their scripts and after a scripted
// click, with no script error (expected trees made by tests/fixtures/addon/suite/gen.js).
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "addon/file_bridge.h"
#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/suite";
const auto read = kvt::read_fixture;

// The page as both sides run it (keep in step with page() in gen.js).
std::string page(const std::string& name) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>" + read(kDir + "/prelude.js") +
         "</script></head><body>" + read(kDir + "/pages/" + name + ".html") + "<pre id=out></pre></body></html>";
}

// A page run as the browser runs it: its external scripts fetched beforehand and handed over in page order.
struct SuiteRun {
  JsConfig cfg{};
  JsResult r{};
  JsSession* s = nullptr;
  std::vector<std::string> urls, texts;
  std::vector<ScriptRef> refs;
  ~SuiteRun() {
    js_session_free(s);
    js_result_free(&r);
  }
  std::string out() const {
    if (!r.html) return "";
    const std::string h(r.html, r.html_len);
    const size_t a = h.find(" id=\"out\""), g = a == std::string::npos ? a : h.find('>', a);
    return g == std::string::npos ? "" : kvt::page_detail::unescape(h.substr(g + 1, h.find("</pre>", g) - g - 1));
  }
  bool run(const std::string& name, const char* bcdir = nullptr) {
    kvt::FileBridge::dir = kDir;
    cfg.mem_limit = 256 << 20;
    cfg.time_limit = 60000;
    cfg.clock = kvt::page_detail::test_clock;
    cfg.net = kvt::FileBridge::serve;
    cfg.bcdir = bcdir;
    const std::string html = page(name);
    const std::regex src("<script src=\"\\.\\./([^\"]+)\"></script>");
    for (std::sregex_iterator it(html.begin(), html.end(), src), end; it != end; ++it) {
      urls.push_back("../" + (*it)[1].str());
      texts.push_back(read(kDir + "/" + (*it)[1].str()));
    }
    for (size_t i = 0; i < urls.size(); i++) refs.push_back({urls[i].c_str(), texts[i].c_str(), int64_t(texts[i].size())});
    const std::string url = "http://127.0.0.1/pages/" + name + ".html";
    s = js_session(html.data(), html.size(), url.c_str(), refs.data(), int(refs.size()), &cfg, &r);
    return s != nullptr;
  }
};

// Pages that do not run whole yet on either side: the error our run reports and jsdom's text that stands for
// ours (a page script's uncaught error reaches the browser's message, not the page's error listeners).
struct Known {
  const char* page;
  const char* message;
  const char* jsdom;
  const char* ours;
  const char* rule;
};
const Known kKnown[] = {
    {"chart", "JS: cannot set property 'font' of null", "errors [\"Cannot set properties of null (setting 'font')\"]",
     "errors []", "no 2D context yet on either side (jsdom without its canvas package), so Chart stops where jsdom's does"},
    {"htmx", "JS: ReferenceError: 'XPathEvaluator' is not defined", "errors [\"9\"]", "errors []",
     "htmx 2 needs an XPath evaluator, which neither side offers: it stops at its start without touching the tree"},
};

class SuitePage : public ::testing::TestWithParam<const char*> {};

TEST_P(SuitePage, EqualsJsdomWithoutScriptErrors) {
  const std::string name = GetParam();
  SuiteRun p;
  ASSERT_TRUE(p.run(name));
  std::string want = read(kDir + "/expected/" + name + ".txt"), message;
  for (const Known& k : kKnown) {
    if (name != k.page) continue;
    const size_t at = want.find(k.jsdom);
    ASSERT_NE(at, std::string::npos) << k.rule;
    want.replace(at, strlen(k.jsdom), k.ours);
    message = k.message;
  }
  EXPECT_EQ(p.r.message, message);
  const std::vector<std::string> got = kvt::text_lines(p.out()), exp = kvt::text_lines(want, kvt::Blank::trim_end);
  ASSERT_EQ(got.size(), exp.size()) << p.out();
  for (size_t i = 0; i < exp.size(); i++) EXPECT_EQ(got[i], exp[i]) << "line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Libraries, SuitePage,
                         ::testing::Values("alpine", "chart", "d3", "htmx", "jquery", "lit", "preact", "react", "vue"));

}  // namespace
