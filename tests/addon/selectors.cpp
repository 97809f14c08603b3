// Selectors of the built-in script: querySelectorAll, querySelector, matches and closest against nwsapi's answers on
// the same documents (expected lines made by tests/fixtures/addon/selectors/gen.js), the cases where the built-in
// rules differ from nwsapi, and the edge cases of the matcher itself.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

// KV_SOURCE_DIR has to expand to a string literal, because it is pasted to the tail at compile
// time. Below this directory the test reads docs/ (the pages), expected/ (nwsapi's answers) and
// the two scripts cases.js and run.js.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/selectors";

// A read that fails marks the test as failed but does not stop it, so the caller carries on with
// whatever text it got and usually trips over the next size check.
const auto read = kvt::read_fixture;

// Blank lines are dropped from the expected file and from the page's output alike. The table test
// pairs the two by index, so a stray empty line on one side must not shift the lines after it.
std::vector<std::string> lines(const std::string& s) { return kvt::text_lines(s, kvt::Blank::drop); }

// The selector of an expected line: its first JSON string.
std::string selector_of(const std::string& line) {
  // Index 2 is the first character after the string's opening quote, so an expected line has to
  // begin with one character and then that quote. The copy ends at the first quote that has no
  // backslash before it.
  std::string s;
  for (size_t i = 2; i < line.size() && line[i] != '"'; i++) {
    if (line[i] == '\\') i++;
    s += line[i];
  }
  return s;
}

// Runs the fixture document with the case table; the harness scripts remove themselves first so that the
// element order is the document's own.
std::string run_doc(const std::string& doc, const std::string& body_code) {
  std::string html = read(kDir + "/docs/" + doc + ".html");
  // The order of the four scripts matters. The empty module object must exist before cases.js
  // runs, since its result is picked up from module.exports into kvCases; run.js follows, and
  // body_code comes last because it calls kvRun with those cases.
  const std::string harness = "<script data-kv-harness>var module = {};</script><script data-kv-harness>" +
                              read(kDir + "/cases.js") + "\nvar kvCases = module.exports;</script>"
                              "<script data-kv-harness>" + read(kDir + "/run.js") + "</script>"
                              "<script data-kv-harness>" + body_code + "</script>";
  // The last closing tag is taken, so the harness runs when the document's own elements are
  // already parsed. Without that tag the check fails, and insert then throws std::out_of_range
  // because the position is npos.
  const size_t at = html.rfind("</body>");
  EXPECT_NE(at, std::string::npos);
  html.insert(at, harness);
  kvt::PageSession p;
  EXPECT_TRUE(p.run(html));
  EXPECT_STREQ(p.r.message, "");
  return p.out();
}

// The collection of script elements is live: removing one shifts those behind it, so the loop goes
// from the end to the start. Scripts without the marker attribute belong to the document and stay.
// The pre for the results is added after kvRun has returned; added earlier, it would be one more
// element for the selectors to find.
const char* const kHarness =
    "var hs = document.getElementsByTagName('script');"
    "for (var i = hs.length - 1; i >= 0; i--) if (hs[i].hasAttribute('data-kv-harness')) hs[i].remove();"
    "var kvLines = kvRun(document, kvCases, {all: function (c, s) { return c.querySelectorAll(s); },"
    "  first: function (c, s) { return c.querySelector(s); }, matches: function (e, s) { return e.matches(s); },"
    "  closest: function (e, s) { return e.closest(s); }});"
    "var o = document.createElement('pre'); o.id = 'out'; o.textContent = kvLines.join('\\n');"
    "document.body.appendChild(o);";

// Selectors whose answers follow the built-in rules rather than nwsapi's; each must still differ from nwsapi.
struct Differ {
  // Compared character by character with what selector_of decodes from an expected line, so
  // spaces, case and backslashes have to be the same as there.
  const char* selector;
  const char* rule;
};
// Being listed has two effects in the test below: the selector is no longer compared for equality
// on either document, and it must give another answer than nwsapi on at least one of them. An
// entry therefore can't stay here once both agree.
const Differ kDiffer[] = {
    {"html:first-child", "the first-child family needs an element parent: the root element is no first child"},
    {"li:nth-child(ODD)", "odd and even are read in any case, as CSS keywords are"},
    {"p:first-line", "one-colon pseudo-elements are not pseudo-classes of the table: an error"},
    {":before", "one-colon pseudo-elements are not pseudo-classes of the table: an error"},
    {":after", "one-colon pseudo-elements are not pseudo-classes of the table: an error"},
    {",p", "an empty group is an error"},
    {"p,,a", "an empty group is an error"},
    {"p > > a", "two combinators in a row are an error"},
    {".a#b*", "a type selector after other parts of its compound is an error"},
    {":nth-child(2n+)", "an An+B without its B after the sign is an error"},
    {":lang()", "lang needs its argument"},
    {":has()", "an empty selector list is an error"},
    {"[data-n", "an unclosed attribute test is a SyntaxError (nwsapi: a TypeError from select)"},
    {"[data-n=\"2]", "an unclosed string is an error"},
    {"[data-x=\"ab\" s]", "the s flag is accepted"},
    {"[data-x=\"Abc\" I]", "the flag is read in either case"},
    {":first-of-type + [data-n]", "a compound of one pseudo-class may lead a combinator"},
    {"DIV P", "type selectors ignore case in matches and closest too"},
    {"I", "type selectors ignore case in matches and closest too"},
    {"*:not(FOO)", "type selectors ignore case in matches and closest too"},
    {".\\31 x", "escapes are decoded in matches and closest too"},
    {".caf\\e9", "escapes are decoded in matches and closest too"},
    {".caf\\0000e9", "escapes are decoded in matches and closest too"},
    {":scope", "without a scope element :scope is :root, also for closest"},
    {":scope > body", "without a scope element :scope is :root, also for closest"},
    {":link", "only a elements with href are links"},
    {":active", "never matches"},
    {":valid", "always matches"},
    {"input:valid", "always matches"},
    {":invalid", "never matches"},
    {":indeterminate", "never matches"},
    {":defined", "always matches"},
    {":read-only", "only the readonly attribute counts"},
    {"input:read-write", "only the readonly attribute counts"},
    {":placeholder-shown", "a placeholder with a value present is not shown"},
    {"input:placeholder-shown", "a placeholder with a value present is not shown"},
    {":lang(en)", "the nearest lang attribute of the element or an ancestor decides"},
    {"p:lang(fr)", "the nearest lang attribute of the element or an ancestor decides"},
    {"span:lang(en)", "the nearest lang attribute of the element or an ancestor decides"},
};

// Every case on every fixture document; a listed case must differ from nwsapi on at least one of them.
TEST(SelectorTable, EqualsNwsapi) {
  std::map<std::string, std::string> differ;
  // A selector first touched through operator[] starts as false, which the last loop of the test
  // relies on.
  std::map<std::string, bool> differed;
  for (const Differ& d : kDiffer) differ[d.selector] = d.rule;
  int bad = 0;
  for (const char* doc : {"tree", "level3"}) {
    const std::vector<std::string> want = lines(read(kDir + "/expected/" + doc + ".txt"));
    const std::vector<std::string> got = lines(run_doc(doc, kHarness));
    // The lines are paired by index from here on, so different counts must end the test: got[i]
    // would otherwise be read past its end.
    ASSERT_EQ(got.size(), want.size()) << doc;
    for (size_t i = 0; i < want.size(); i++) {
      const std::string sel = selector_of(want[i]);
      if (differ.count(sel)) {
        // The result is gathered over both documents. A selector that differs on tree and agrees
        // on level3 stays true, because the old value is or-ed in rather than replaced.
        differed[sel] = differed[sel] || got[i] != want[i];
        continue;
      }
      // The counter moves on each mismatch, but the text is printed for the first 100 of them.
      // With 130 mismatches there are 100 messages, and the check after the loops still reports
      // 130.
      if (got[i] != want[i] && bad++ < 100) ADD_FAILURE() << doc << "\n  ours: " << got[i] << "\nnwsapi: " << want[i];
    }
  }
  EXPECT_EQ(bad, 0);
  // An entry whose selector stands in neither expected file also fails here: it was never set, so
  // the map gives false. This catches a misspelt selector as well as one that nwsapi now answers
  // alike.
  for (const Differ& d : kDiffer) EXPECT_TRUE(differed[d.selector]) << "nwsapi now agrees on " << d.selector << " (" << d.rule << ")";
}

// Ids of the elements a query gives, "-" for one without.
const char* const kIds = "function ids(l) { return Array.prototype.map.call(l, function (e) { return e.id || '-'; }).join(' '); }";

TEST(Selectors, EdgeCases) {
  // The markup has no white space between tags, so firstChild of the list is an element and not a
  // text node. The id dup is given twice, to an i and then to a b, for the cases about repeated
  // ids.
  const std::string body =
      "<div id=a class=c><div id=b class=c><p id=p1>x</p><p id=p2></p></div><p id=p3><span id=s1></span></p></div>"
      "<i id=dup></i><b id=dup></b><ul id=u><li id=l1></li><li id=l2></li><li id=l3></li><li id=l4></li>"
      "<li id=l5></li></ul>";
  // The cases share one page and run from top to bottom, so their order is part of the test.
  // "after changes" removes l3, puts n0 at the front of the list and n1 into p3, which comes
  // before the list; its third li is then l2 (n0, l1, l2). "collections", further down, expects n0
  // at index 1 because n1 is now the first li of the document. A new case that edits the page must
  // undo it, as the svg case does, or go last.
  kvt::expect_cases(body, {
      {"root html", "[':root', ':first-of-type', ':first-child'].map(function (s) { "
                    "return document.documentElement.matches(s); })", "[true,true,false]"},
      {"nth forms", "[':nth-child(2n+1)', ':nth-child(-n+2)', ':nth-child(0)'].map(function (s) { "
                    "return ids(document.getElementById('u').querySelectorAll(s)); })",
       "[\"l1 l3 l5\",\"l1 l2\",\"\"]"},
      {"^= empty", "ids(document.querySelectorAll('[id^=\"\"]'))", "\"\""},
      {"relative from element", "ids(document.getElementById('a').querySelectorAll('> *'))", "\"b p3\""},
      {"relative from document", "ids(document.querySelectorAll('> body'))", "\"-\""},
      {":scope from element", "ids(document.getElementById('a').querySelectorAll(':scope > .c, :scope p > span'))",
       "\"b s1\""},
      {"never itself", "ids(document.getElementById('a').querySelectorAll('.c, div'))", "\"b\""},
      {"closest and itself", "[document.getElementById('p1').closest('.c').id, "
                             "document.getElementById('b').closest('#b').id, document.getElementById('p1').closest('ul')]",
       "[\"b\",\"b\",null]"},
      {"never matching", "[':hover', '::before', 'p::after', ':visited', ':active', ':focus-visible'].map(function (s) { "
                         "return document.querySelectorAll(s).length; })", "[0,0,0,0,0,0]"},
      {"unknown pseudo", "document.querySelector('p:nope')", "threw SyntaxError: 'p:nope' is not a valid selector"},
      {"error from matches", "document.body.matches('a[')", "threw SyntaxError: 'a[' is not a valid selector"},
      {"error from closest", "document.body.closest('')", "threw SyntaxError: '' is not a valid selector"},
      {"error from a fragment", "document.createDocumentFragment().querySelectorAll('p,')",
       "threw SyntaxError: 'p,' is not a valid selector"},
      {"repeated id", "[ids(document.querySelectorAll('#dup')), document.querySelector('#dup').localName, "
                      "document.body.querySelectorAll(' #dup ').length]", "[\"dup dup\",\"i\",2]"},
      {"id inside the query root only", "[document.getElementById('b').querySelector('#p3'), "
                                        "document.getElementById('a').querySelector('#p3').id, "
                                        "document.getElementById('p3').querySelector('#p3')]", "[null,\"p3\",null]"},
      {"id in a detached subtree", "{ var d = document.createElement('div'); d.innerHTML = '<em id=a></em>';"
                                   " return [d.querySelector('#a').localName, d.querySelectorAll('#a').length,"
                                   " document.querySelector('#a').localName]; }", "[\"em\",1,\"div\"]"},
      {"fragment queries", "{ var f = document.createDocumentFragment(); f.appendChild(document.createElement('p'));"
                           " f.firstChild.appendChild(document.createElement('q'));"
                           " return [f.querySelectorAll('p, q').length, f.querySelector('p > q').localName]; }",
       "[2,\"q\"]"},
      {"nested logic", "ids(document.querySelectorAll(':is(p, li):not(:has(*), :nth-child(n+3))'))", "\"p1 p2 l1 l2\""},
      {"after changes", "{ var u = document.getElementById('u'); document.querySelectorAll('li');"
                        " u.insertBefore(document.createElement('li'), u.firstChild).id = 'n0';"
                        " u.removeChild(document.getElementById('l3'));"
                        " document.getElementById('p3').appendChild(document.createElement('li')).id = 'n1';"
                        " return [ids(document.querySelectorAll('li')), ids(document.querySelectorAll('li:nth-child(3)')),"
                        " ids(document.getElementsByTagName('li'))]; }",
       "[\"n1 n0 l1 l2 l4 l5\",\"l2\",\"n1 n0 l1 l2 l4 l5\"]"},
      {"more than the cache holds", "{ for (var i = 0; i < 450; i++) document.querySelectorAll('#x' + i + ', p');"
                                    " return [document.querySelectorAll('p').length, document.body.matches('body')]; }",
       "[3,true]"},
      {"has with a relative list", "ids(document.querySelectorAll('div:has(> p > span), div:has(+ i)'))", "\"a\""},
      {"svg names as written", "{ var d = document.createElement('div'); document.body.appendChild(d);"
                               " d.innerHTML = '<svg><linearGradient id=lg></linearGradient></svg>';"
                               " var r = [document.querySelectorAll('linearGradient').length,"
                               " document.querySelectorAll('svg linearGradient').length, d.querySelectorAll('SVG').length];"
                               " d.remove(); return r; }", "[1,1,1]"},
      {"collections", "[document.getElementsByTagName('LI').item(1).id, document.getElementsByTagName('li').namedItem('l4').id,"
                      " document.getElementsByClassName(' c  ').item(1).id]", "[\"n0\",\"l4\",\"b\"]"},
  }, std::string("<script>") + kIds + "</script>");
}

// Walks without recursion: a 20,000-deep tree is queried, matched and climbed, :has included.
TEST(Selectors, DeepTree) {
  // appendChild returns the node it was given, so each round of the loop goes one level deeper and
  // the span ends up below 20,000 nested divs. From there closest has to climb to the outermost
  // div, and :not(p *) has to look at the whole chain of ancestors to find that none is a p. A
  // matcher that recursed once per level could run out of stack here.
  kvt::expect_cases("", {
      {"deep", "{ var e = document.body; for (var i = 0; i < 20000; i++) e = e.appendChild(document.createElement('div'));"
               " e.appendChild(document.createElement('span')).className = 'z';"
               " return [document.querySelectorAll('body div div span.z').length, document.querySelector('body > div').matches(':has(> div .z)'),"
               " e.firstChild.closest('body > div').parentNode === document.body, e.firstChild.matches('div span:not(p *)')]; }",
       "[1,true,true,true]"},
  });
}

}  // namespace
