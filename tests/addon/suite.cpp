// The library suite: small pages of jQuery, preact with htm, lit, chart.js, d3, Alpine, Vue, htmx and React,
// their files served from the fixture directory, give jsdom's trees after their scripts and after a scripted
// click, with no script error (expected trees made by tests/fixtures/addon/suite/gen.js).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/script_cases.h"
#include "addon/suite_run.h"

namespace {

const auto read = kvt::read_fixture;
const std::string& kDir = kvt::kSuiteDir;
using kvt::SuiteRun;

class SuitePage : public ::testing::TestWithParam<const char*> {};

TEST_P(SuitePage, EqualsJsdomWithoutScriptErrors) {
  const std::string name = GetParam();
  SuiteRun p;
  ASSERT_TRUE(p.run(name));
  const std::string want = read(kDir + "/expected/" + name + ".txt");
  EXPECT_STREQ(p.r.message, "");
  const std::vector<std::string> got = kvt::text_lines(p.out()), exp = kvt::text_lines(want, kvt::Blank::trim_end);
  ASSERT_EQ(got.size(), exp.size()) << p.out();
  for (size_t i = 0; i < exp.size(); i++) EXPECT_EQ(got[i], exp[i]) << "line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Libraries, SuitePage,
                         ::testing::Values("alpine", "chart", "d3", "htmx", "jquery", "lit", "preact", "react", "vue"));

}  // namespace
