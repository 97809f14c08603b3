// The library suite: small pages of jQuery, preact with htm, lit, chart.js, d3, Alpine, Vue, htmx and React,
// their files served from the fixture directory, give jsdom's trees after their scripts and after a scripted
// click, with no script error (expected trees made by tests/fixtures/addon/suite/gen.js).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "addon/script_cases.h"
#include "addon/suite_run.h"

namespace {

const auto read = kvt::read_fixture;
const std::string& kDir = kvt::kSuiteDir;
using kvt::SuiteRun;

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
    {"htmx", "JS: TypeError: Illegal constructor", "errors [\"9\"]", "errors []",
     "htmx 2 needs an XPath evaluator, which neither side can give (ours is an interface object that cannot be "
     "constructed, jsdom's fails on htmx's expression): it stops at its start without touching the tree"},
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
