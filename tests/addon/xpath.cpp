// XPath: the table of expressions in tests/fixtures/addon/xpath (axes, node tests, predicates, the function
// library, operators, unions, result types and errors) gives what jsdom gives (expected.txt, made by its gen.js),
// except where jsdom departs from XPath 1.0 as browsers evaluate it; those lines are named with the reason.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

// A page runs the table's cases in one script and hands back a line for each, and these lines are
// compared by index with the stored ones. Before the compare, a stored line whose case is listed
// as a departure gets the listed result in place of its own. The list is held to the table as
// well: an entry that matches no line fails the test. A second test gives its cases inline, for
// what a line of text cannot express.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/xpath";

// Both fields are compared as exact text. ours replaces all that follows " => ", so it starts with
// the result type's number, or with "threw" for an error.
struct Departure {
  const char* when;  // the case, as the line gives it before " => "
  const char* ours;
};
// The test does not read why; it tells the reader what the lines below it have in common.
struct Rule {
  const char* why;
  std::vector<Departure> lines;
};
// Some results worked out: substring("12345", 0, 3) takes the positions from 0 up to but not
// including 3, of which 1 and 2 exist, so "12". Starting at minus infinity with an infinite length
// makes the end NaN, and no position is below NaN. 1000000 three times and 1000 multiply to 10 to
// the 21st, where JavaScript's own conversion would switch to "1e+21". An empty node set is "7 "
// with its trailing space.
const std::vector<Rule> kJsdomDepartures = {
    {"jsdom fails on functions of the context node (no argument, or of the top-level context)",
     {{"last() | 1 @li2", "1 1"},
      {"position() | 1 @li2", "1 1"},
      {"local-name() | 2 @b2", "2 \"b\""},
      {"name(//nothing) | 2", "2 \"\""},
      {"//*[local-name() = \"circle\"] | 7", "7 circle#dot"},
      {"//*[name() = \"svg\"]/@width | 7", "7 @width=\"10\""},
      {"name(//li) | 0", "2 \"li\""},
      {"namespace-uri(//p) | 2", "2 \"http://www.w3.org/1999/xhtml\""},
      {"namespace-uri(//*[local-name() = \"svg\"]) | 2", "2 \"http://www.w3.org/2000/svg\""},
      {"namespace-uri(//p/@class) | 2", "2 \"\""},
      {"lang(\"en\") | 3 @li4", "3 true"},
      {"lang(\"en\") | 3 @li1", "3 false"},
      {"count(1) | 1", "threw TypeError"}}},
    {"the namespace axis is empty in browsers (jsdom throws)", {{"namespace::* | 7 @list", "7 "}}},
    {"an unprefixed name test matches no SVG element in an HTML document", {{"//svg | 7", "7 "}}},
    {"an XHTML prefix from the resolver matches the HTML elements", {{"//h:li[1] | 7 ns", "7 li#li1"}}},
    {"substring() counts positions from 1 with rounding, NaN and infinities as XPath 1.0 says",
     {{"substring(\"12345\", 0, 3) | 2", "2 \"12\""},
      {"substring(\"12345\", 0 div 0, 3) | 2", "2 \"\""},
      {"substring(\"12345\", -1 div 0, 1 div 0) | 2", "2 \"\""}}},
    {"number() reads XPath's numbers, which have no exponent", {{"number(\"1e3\") | 1", "1 NaN"}}},
    {"!= of two node sets holds when any two of their values differ", {{"//li != //li | 3", "3 true"}}},
    {"numbers become text without an exponent",
     {{"string(1000000 * 1000000 * 1000000 * 1000) | 2", "2 \"1000000000000000000000\""},
      {"string(0.0000001) | 2", "2 \"0.0000001\""}}},
    {"a mutation of the document invalidates an iterator", {{"//li | 5 mutate", "threw InvalidStateError"}}},
    {"a result type the caller cannot have is a TypeError, an unknown one NotSupportedError",
     {{"count(//li) | 7", "threw TypeError"},
      {"\"x\" | 4", "threw TypeError"},
      {"//li | 7 number", "threw TypeError"},
      {"//li | 11", "threw NotSupportedError"}}},
    {"what is not an expression throws SyntaxError (jsdom takes some, and names the others variously)",
     {{"string(1e3) | 2", "threw SyntaxError"},
      {"//li[ | 7", "threw SyntaxError"},
      {"//li] | 7", "threw SyntaxError"},
      {"1 + | 1", "threw SyntaxError"},
      {"//@ | 7", "threw SyntaxError"},
      {"nosuch(1) | 1", "threw SyntaxError"},
      {"concat(\"a\") | 2", "threw SyntaxError"},
      {"//li[1] 2 | 1", "threw SyntaxError"},
      {"//li/(b) | 7", "threw SyntaxError"},
      {"\"a | 2", "threw SyntaxError"},
      {"1 ! 2 | 3", "threw SyntaxError"}}},
    {"unprefixed names and variables the evaluator cannot resolve throw NamespaceError",
     {{"//x:li | 7", "threw NamespaceError"}, {"$x | 1", "threw NamespaceError"}}},
};

// The page as both sides hold it: the cases run from a script that first takes itself out of the tree.
std::string xpath_page() {
  // The output element is made and attached only after xpathRun has returned, so no case can count
  // or match it. The fixture script sits inside a script element, so it must not contain that
  // element's end tag, not even in a string.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + kvt::read_fixture(kDir + "/page.html") +
         "<script>document.currentScript.remove();\n" + kvt::read_fixture(kDir + "/cases.js") +
         "\nvar kvL = xpathRun(document), kvO = document.createElement('pre'); kvO.id = 'out';"
         " kvO.textContent = kvL.join('\\n'); document.body.appendChild(kvO);</script></body></html>";
}

TEST(XPath, TableEqualsJsdomWhereItFollowsXPath) {
  std::map<std::string, std::string> ours;
  // Flattens the rules into one lookup by case. A case listed twice would keep only its last
  // result, so each belongs under one rule.
  for (const Rule& r : kJsdomDepartures)
    for (const Departure& d : r.lines) ours[d.when] = d.ours;
  std::vector<std::string> want = kvt::text_lines(kvt::read_fixture(kDir + "/expected.txt"), kvt::Blank::trim_end);
  // Keeps an empty or cut-off table from passing with hardly anything compared.
  ASSERT_GT(want.size(), 100u);
  // The stored results hold for this jsdom, and so do the departures from it; a table made by
  // another one stops here.
  ASSERT_EQ(want[0], "jsdom 27.4.0");
  // With the heading gone, want[i] and got[i] are the same case.
  want.erase(want.begin());
  kvt::PageSession p;
  ASSERT_TRUE(p.run(xpath_page()));
  // An error message from the page is reported by itself, ahead of the line differences it would
  // cause.
  EXPECT_STREQ(p.r.message, "");
  const std::vector<std::string> got = kvt::text_lines(p.out());
  size_t used = 0;
  for (size_t i = 0; i < want.size(); i++) {
    std::string w = want[i];
    // Splits at the first " => ", so a case must not contain that text. A line without it is
    // compared as it stands, and the test for npos keeps the substr calls from using a bad
    // position.
    const size_t at = w.find(" => ");
    auto it = at == std::string::npos ? ours.end() : ours.find(w.substr(0, at));
    if (it != ours.end()) {
      // The 4 is the length of " => ": the case and the separator stay, and "//svg | 7 => " is
      // followed by "7 ".
      w = w.substr(0, at + 4) + it->second;
      used++;
    }
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", w) << "line " << i + 2;
  }
  // The loop ends with want, so extra lines from the page show up only here.
  EXPECT_EQ(got.size(), want.size());
  // Counts matched lines, so each departure has to occur in the table exactly once: a renamed case
  // makes the count too low, a repeated one too high.
  EXPECT_EQ(used, ours.size()) << "a departure names a case the table no longer has";
}

// What the table cannot show: identities, the default result type, contexts that are not a document's nodes.
TEST(XPath, IdentitiesContextsAndDefaults) {
  // Holds the error's name and message together, so a change of wording fails as well.
  static const char kNotNode[] = "threw TypeError: The context of an XPath expression must be a node.";
  // Each case is a label, a script and the expected text; a script in braces is a body with its
  // own return. "expression kept" starts with two li and adds one, so 3 shows that a kept
  // expression is evaluated anew. "detached tree" starts from the i inside the first p: // begins
  // at the root of that node's own tree, the div, and so finds both p. In "listeners change no
  // tree", adding a listener must leave the iterator valid, so its next step still gives b.
  kvt::expect_cases(
      "<ul id=l><li id=a class=x>1</li><li id=b>2</li></ul>",
      {
          {"resolver is the node", "document.createNSResolver(document.body) === document.body", "true"},
          {"type left out", "document.createExpression('//li').evaluate(document).resultType", "4"},
          {"expression kept", "{ var e = document.createExpression('count(//li)'); e.evaluate(document, 1);"
                              " document.getElementById('l').append(document.createElement('li'));"
                              " return e.evaluate(document, 1).numberValue; }", "3"},
          {"one attribute node", "document.evaluate('//li/@id', document, null, 7, null).snapshotItem(0) ==="
                                 " document.evaluate('//*[@class]/@id', document, null, 9, null).singleNodeValue",
           "true"},
          {"attribute as context", "{ var a = document.evaluate('//@class', document, null, 9, null).singleNodeValue;"
                                   " return [a.value, a.ownerElement.id, document.evaluate('../@id', a, null, 2,"
                                   " null).stringValue, document.evaluate('name(.)', document.getElementById('b')"
                                   ".getAttributeNode('id'), null, 2, null).stringValue]; }",
           "[\"x\",\"a\",\"a\",\"id\"]"},
          {"detached tree", "{ var d = document.createElement('div'); d.innerHTML = '<p><i>x</i></p><p>y</p>';"
                            " var r = document.evaluate('//p', d.firstChild.firstChild, null, 7, null);"
                            " return [r.snapshotLength, document.evaluate('/', d.firstChild, null, 9, null)"
                            ".singleNodeValue === d]; }", "[2,true]"},
          {"iterator before a change", "document.evaluate('//li', document, null, 5, null).invalidIteratorState",
           "false"},
          {"listeners change no tree", "{ var r = document.evaluate('//li', document, null, 4, null);"
                                       " r.iterateNext().addEventListener('click', function () {});"
                                       " return [r.invalidIteratorState, r.iterateNext().id]; }", "[false,\"b\"]"},
          {"no context", "document.evaluate('//li', null, null, 7, null)", kNotNode},
          {"object context", "document.evaluate('//li', {nodeType: 1}, null, 7, null)", kNotNode},
          {"evaluator instance", "new XPathEvaluator() instanceof XPathEvaluator && !!document.evaluate"
                                 "('//li', document, null, 9, null)", "true"},
          {"result not made", "new XPathResult()", "threw TypeError: Illegal constructor"},
      });
}

}  // namespace
