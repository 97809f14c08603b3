// Range, NodeIterator and TreeWalker of the built-in script: operation tables run by both jsdom and the add-on
// (expected logs made by tests/fixtures/addon/ranges/gen.js), with the cases that differ by the add-on's own
// rules named, and the clamping of Ranges that are no longer updated.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

// Runs each fixture page in a PageSession and compares the log it leaves in the out element, line
// by line, with a stored one from jsdom. Lines named in kDiffer must differ from that log and the
// others must be equal, so both new and vanished differences fail. A second group of cases has its
// expected values written in place and checks Ranges that have dropped out of updating, along with
// the error for a bad boundary.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/ranges";

const auto read = kvt::read_fixture;

// Blank lines are kept so that the line numbers of both logs stay in step.
std::vector<std::string> lines(const std::string& s) { return kvt::text_lines(s, kvt::Blank::keep); }

// The page as both sides run it (keep in step with page() in gen.js).
std::string page(const std::string& name) {
  // The out element stands before the script that calls W(), so it already exists when that call
  // runs.
  return "<!DOCTYPE html><html><head><script>" + read(kDir + "/prelude.js") + "</script></head><body>" +
         read(kDir + "/pages/" + name + ".html") + "<pre id=out></pre><script>W()</script></body></html>";
}

// Cases whose logs follow the add-on's rules; each must still differ from jsdom's.
struct Differ {
  // Both page and name must match: name is the text before the first colon and space of a log
  // line, and rule only appears in the failure message.
  const char* page;
  const char* name;
  const char* rule;
};
const Differ kDiffer[] = {
    {"ranges", "the 65th range", "only the newest 64 Ranges are updated: the first one stays where it was"},
    {"ranges", "rects", "a Range has getBoundingClientRect and getClientRects (all zero, empty)"},
    {"ranges", "contextual fragment", "the tree builder keeps table cells met outside a table"},
    {"iterators", "missing root", "a missing root is a NotSupportedError"},
    {"iterators", "iterator filter removes the candidate",
     "a candidate the filter takes out of the root's subtree is passed over: traversal goes on from the corrected "
     "reference instead of inside the removed subtree"},
};

class RangeTable : public ::testing::TestWithParam<const char*> {};

TEST_P(RangeTable, EqualsJsdom) {
  const std::string name = GetParam();
  kvt::PageSession p;
  ASSERT_TRUE(p.run(page(name)));
  // A script error would leave a short or empty log, so its message is shown before the logs are
  // compared.
  ASSERT_STREQ(p.r.message, "");
  std::vector<std::string> want = lines(read(kDir + "/expected/" + name + ".txt"));
  while (!want.empty() && want.back().empty()) want.pop_back();
  const std::vector<std::string> got = lines(p.out());
  // Fatal on purpose: the loop below indexes got by the positions in want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    // A line starting "rects: " gives the key "rects"; a line without that separator is its own
    // key as a whole.
    const std::string key = want[i].substr(0, want[i].find(": "));
    bool listed = false;
    for (const Differ& d : kDiffer)
      if (name == d.page && key == d.name) {
        listed = true;
        // A listed case that has come to equal jsdom fails too, which keeps outdated entries from
        // staying in the table.
        EXPECT_NE(got[i], want[i]) << "jsdom now agrees on " << key << " (" << d.rule << ")";
      }
    if (!listed) {
      EXPECT_EQ(got[i], want[i]);
    }
  }
}

// Each value names a page under pages and a log under expected, and is what Differ::page is
// matched against.
INSTANTIATE_TEST_SUITE_P(Pages, RangeTable, ::testing::Values("ranges", "iterators"));

// In the first three cases 64 newer Ranges push the first one out of updating. An insert of two
// characters at 0 then leaves its offset at 2, where an updated Range would move to 4. Stored
// offsets are still cut to the container's present length: 4 and 6 in a text now 2 long both read
// as 2, and 1 and 3 in a paragraph left with one child read as 1 and 1, so extracting takes
// nothing.
TEST(Ranges, OwnRules) {
  const std::string body = "<div id=t><p id=a>abcdef</p><p id=b>x<b>y</b>z</p></div>";
  kvt::expect_cases(body, {
      {"65th range", "{ var a = document.getElementById('a'), r = document.createRange(); r.setStart(a.firstChild, 2);"
                     " for (var i = 0; i < 64; i++) document.createRange(); a.firstChild.insertData(0, 'XY');"
                     " return [r.startOffset, r.startContainer === a.firstChild]; }", "[2,true]"},
      {"clamped after a text change", "{ var a = document.getElementById('a'), r = document.createRange();"
                                      " r.setStart(a.firstChild, 4); r.setEnd(a.firstChild, 6);"
                                      " for (var i = 0; i < 64; i++) document.createRange(); a.firstChild.data = 'ab';"
                                      " return [r.startOffset, r.endOffset, r.toString(), r.collapsed,"
                                      " r.cloneContents().textContent]; }", "[2,2,\"\",true,\"\"]"},
      {"clamped after removals", "{ var b = document.getElementById('b'), r = document.createRange(); r.setStart(b, 1);"
                                 " r.setEnd(b, 3); for (var i = 0; i < 64; i++) document.createRange();"
                                 " b.removeChild(b.lastChild); b.removeChild(b.lastChild);"
                                 " var f = r.extractContents(); return [r.startOffset, r.endOffset, f.childNodes.length,"
                                 " b.childNodes.length]; }", "[1,1,0,1]"},
      {"boundary errors named", "{ var r = document.createRange(); try { r.setStart(null, 0); } catch (e) { return [e.name,"
                                " e.message, e instanceof DOMException]; } }",
       "[\"InvalidNodeTypeError\",\"InvalidNodeTypeError\",true]"},
  });
}

}  // namespace
