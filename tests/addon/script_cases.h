// Tables of script expressions run on one page: each case's value (JSON, or "threw " + the error's name and
// message) against the value the table expects.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/page_session.h"
#include "support/kvtest.h"

namespace kvt {

// A fixture file's text (a failed read fails the test).
inline std::string read_fixture(const std::string& path) {
  std::string s;
  EXPECT_TRUE(read_file(path, s)) << path;
  return s;
}

enum class Blank { keep, drop, trim_end };

// The lines of a text without their line feeds: empty lines kept, dropped, or dropped only at the end.
inline std::vector<std::string> text_lines(const std::string& s, Blank blank = Blank::keep) {
  std::vector<std::string> r;
  size_t a = 0;
  while (a < s.size()) {
    size_t e = s.find('\n', a);
    if (e == std::string::npos) e = s.size();
    if (e > a || blank != Blank::drop) r.push_back(s.substr(a, e - a));
    a = e + 1;
  }
  if (blank == Blank::trim_end)
    while (!r.empty() && r.back().empty()) r.pop_back();
  return r;
}

struct ScriptCase {
  const char* name;
  const char* expr;  // an expression, or statements ending in a return when it starts with "{"
  const char* want;
};

// Each case runs in order after the page's own scripts, at the end of the body; the values come back through
// the element #out.
inline std::vector<std::string> script_values(const std::string& body, const std::vector<ScriptCase>& cases,
                                              const std::string& head = "", PageSession* keep = nullptr,
                                              const std::string& message = "") {
  std::string code = "var kvV = [];\n";
  for (const ScriptCase& c : cases) {
    const std::string e = c.expr;
    const std::string fn = !e.empty() && e[0] == '{' ? "function () " + e : "function () { return (" + e + "); }";
    code += "try { var kvR = (" + fn + ")(); kvV.push(kvR === undefined ? 'undefined' : JSON.stringify(kvR)); }"
            " catch (e) { kvV.push('threw ' + e.name + (e.message && e.message !== e.name ? ': ' + e.message : '')); }\n";
  }
  code += "var kvO = document.createElement('pre'); kvO.id = 'out'; kvO.textContent = kvV.join('\\n');"
          " (document.body || document.documentElement).appendChild(kvO);";
  PageSession own;
  PageSession& p = keep ? *keep : own;
  EXPECT_TRUE(p.run("<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "<script>" + code +
                    "</script></body></html>"));
  EXPECT_EQ(std::string(p.r.message), message);  // errors the cases report
  std::vector<std::string> r;
  const std::string out = p.out();
  size_t a = 0;
  while (a <= out.size() && r.size() < cases.size()) {
    size_t e = out.find('\n', a);
    if (e == std::string::npos) e = out.size();
    r.push_back(out.substr(a, e - a));
    a = e + 1;
  }
  return r;
}

inline void expect_cases(const std::string& body, const std::vector<ScriptCase>& cases, const std::string& head = "",
                         const std::string& message = "") {
  const std::vector<std::string> got = script_values(body, cases, head, nullptr, message);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(got[i], cases[i].want) << cases[i].name << ": " << cases[i].expr;
}

// The scenarios of dir/cases.js run by the shared runner on a page, line for line against the log Node made of
// them (dir/expected.txt, whose first line names the Node).
inline void expect_node_scenarios(PageSession& p, const std::string& dir) {
  const std::string runner = read_fixture(KV_SOURCE_DIR "/tests/fixtures/addon/scenarios.js");
  const std::string cases = read_fixture(dir + "/cases.js");
  const std::vector<std::string> want = text_lines(read_fixture(dir + "/expected.txt"), Blank::trim_end);
  ASSERT_GT(want.size(), 2u);
  ASSERT_TRUE(p.run("<pre id=out></pre><script>" + runner + "\n" + cases +
                    "\nrunScenarios(SCENARIOS, function (lines) {"
                    " document.getElementById('out').textContent = lines.join('\\n'); });</script>"));
  const std::vector<std::string> got = text_lines(p.out());
  for (size_t i = 0; i < got.size() && i + 1 < want.size(); i++) EXPECT_EQ(got[i], want[i + 1]) << "line " << i + 1;
  EXPECT_EQ(got.size() + 1, want.size()) << p.out();
  EXPECT_STREQ(p.r.message, "");
}

}  // namespace kvt
