// Computed style, the cascade over <style> elements, style sheets and media queries of the built-in script:
// getComputedStyle against headless Chromium on a fixture styled only by <style> rules (expected values made by
// tests/fixtures/addon/style/gen_computed.py), and the edge cases of the cascade, sheets and queries.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

// Checks computed style in two ways. A parameterised test loads a fixture page at a given viewport
// width, lets a script in the page dump its properties as tab-separated lines, and compares them
// with a table of Chromium values; a mismatch passes only as a known default or a named exception.
// The other tests give small pages and script expressions to a case runner that compares results
// as text. The cases of one call share a page and run in order, so a case sees the edits made
// before it.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/style";

const auto read = kvt::read_fixture;

// Keeps empty fields, so positions hold when a property has no value: "a\t\tb" gives three parts,
// the middle one empty. Empty input gives one empty string, and a trailing separator gives an
// empty last part.
std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> r;
  size_t a = 0;
  for (;;) {
    const size_t e = s.find(c, a);
    r.push_back(s.substr(a, e == std::string::npos ? std::string::npos : e - a));
    if (e == std::string::npos) return r;
    a = e + 1;
  }
}

// For every element with an id and every listed property: the value, and whether a rule (of the element, or of
// an ancestor for an inherited property or an inherit value) gave it.
const char* const kDump =
    "var kvInh = {color: 1, 'font-size': 1, 'font-style': 1, 'line-height': 1, 'text-transform': 1, 'white-space': 1,"
    " cursor: 1, visibility: 1, direction: 1};"
    "var kvProps = document.getElementById('kvprops').textContent.trim().split(/\\s+/), kvL = [];"
    "document.querySelectorAll('[id]').forEach(function (e) {"
    "  if (e.id === 'kvprops') return;"
    "  var cs = getComputedStyle(e);"
    "  kvProps.forEach(function (p) {"
    "    var ruled = false;"
    "    for (var x = e; x && x.nodeType === 1; x = x.parentNode) {"
    "      var v = __cssCascade(x, p);"
    "      if (v !== '' && v !== 'inherit') { ruled = true; break; }"
    "      if (v !== 'inherit' && !kvInh[p]) break;"
    "    }"
    "    kvL.push(e.id + '\\t' + p + '\\t' + cs.getPropertyValue(p) + '\\t' + (ruled ? 1 : 0));"
    "  });"
    "});"
    "var kvO = document.createElement('pre'); kvO.id = 'out'; kvO.textContent = kvL.join('\\n');"
    "document.body.appendChild(kvO);";

// Where the script's defaults differ from a browser that lays the page out: no user-agent sheet and no layout.
bool default_differs(const std::string& id, const std::string& prop, const std::string& ours,
                     const std::string& chromium) {
  // For width and height Chromium's value is not looked at, only the form of ours. "16px" passes
  // because its first non-digit is at index 2, which is 4 - 2; "16.5px" and "auto" fail.
  static const std::set<std::string> layout = {"width", "height"};
  static const std::set<std::string> offsets = {"top", "left", "right", "bottom"};
  // The measured box: with no layout here, the estimate made before the first one, in whole pixels.
  if (layout.count(prop)) return ours.find_first_not_of("0123456789") == ours.size() - 2 && ours.ends_with("px");
  if (offsets.count(prop)) return ours == "0px";  // auto, or where layout put a positioned box
  // Chromium writes out the line, style and colour, so only the start of its value is matched,
  // whatever the colour is.
  if (prop == "text-decoration") return ours == "none" && chromium.rfind("none solid ", 0) == 0;
  if (prop == "transition-property") return ours == "none" && chromium == "all";
  // The user-agent sheet's margins, paddings and borders of body, p, ul, li, td, table, form controls.
  static const std::set<std::string> ua = {"p1", "tb", "tr1", "td1", "in1", "bt1", "se1", "ta1", "l1", "l2", "l3",
                                           "l4", "img1"};
  // Both parts must hold: one of the listed ids and a property that a user-agent sheet may set.
  // The values themselves are not compared, so margin-top on p1 may differ freely, while display
  // on p1 falls through and counts as a mismatch.
  if (ua.count(id) && (prop.rfind("margin-", 0) == 0 || prop.rfind("padding-", 0) == 0 ||
                       prop.rfind("border-", 0) == 0 || prop == "box-sizing" || prop == "font-size" ||
                       prop == "line-height" || prop == "color" || prop == "background-color" ||
                       prop == "cursor" || prop == "white-space" || prop == "overflow-x" || prop == "overflow-y"))
    return true;
  // A difference not listed above is a real one, and the caller reports it.
  return false;
}

// Cells where a rule of the fixture gives the script's simplified answer; each must still differ from Chromium.
struct Named {
  const char* id;
  const char* prop;
  // The reason for the difference, kept for the reader; the comparison uses only id and prop.
  const char* rule;
};
// An entry covers one exact pair of id and property, at every width tested. The left border width
// of b1 is not listed, for example, so it has to equal Chromium's.
const Named kNamed[] = {
    {"c1", "color", "@supports blocks are skipped: only @media counts"},
    {"b1", "border-top-width", "shorthands are not expanded"},
    {"b1", "border-right-width", "shorthands are not expanded"},
    {"b1", "border-bottom-width", "shorthands are not expanded"},
    {"cur2", "cursor", "values are given as written, URLs unresolved"},
    {"unset", "display", "initial and unset give the script's default, the tag's display"},
};

// The parameter is the viewport width in pixels.
class ComputedStyle : public ::testing::TestWithParam<int> {};

TEST_P(ComputedStyle, EqualsChromium) {
  const int width = GetParam();
  // Maps id, tab, property to Chromium's value at this width. The dump's lines give the same key
  // from their first two fields.
  std::map<std::string, std::string> want;
  for (const std::string& l : split(read(kDir + "/computed.tsv"), '\n')) {
    const std::vector<std::string> f = split(l, '\t');
    // Rows are width, id, property and value. The size check also drops the empty last line that a
    // trailing newline leaves.
    if (f.size() == 4 && f[0] == std::to_string(width)) want[f[1] + "\t" + f[2]] = f[3];
  }
  std::string html = read(kDir + "/computed.html");
  // Inserted before the last closing body tag, so the fixture's elements are already parsed when
  // the dump runs. The property list is text/plain, so it is not executed, and the dump skips it
  // by its id. The fixture must contain that tag: without it rfind gives npos and insert throws.
  html.insert(html.rfind("</body>"), "<script type=text/plain id=kvprops>" + read(kDir + "/props.txt") +
                                         "</script><script>" + kDump + "</script>");
  kvt::PageSession p;
  // The size has to be set before run, because the dump is taken by a script of the page itself.
  p.cfg.vw = width;
  p.cfg.vh = 480;
  ASSERT_TRUE(p.run(html));
  ASSERT_STREQ(p.r.message, "");
  int cells = 0, bad = 0;
  for (const std::string& l : split(p.out(), '\n')) {
    const std::vector<std::string> f = split(l, '\t');
    // Fields are id, property, our value and the flag telling whether a rule gave it. A value
    // holding a tab or newline would break this layout and stops the test here.
    ASSERT_EQ(f.size(), 4u) << l;
    const std::string key = f[0] + "\t" + f[1];
    // Must come before want[key] below: operator[] would add an empty entry for an unknown key,
    // and so also change the size compared at the end.
    ASSERT_TRUE(want.count(key)) << key;
    cells++;
    const std::string& chromium = want[key];
    bool named = false;
    for (const Named& n : kNamed) named = named || (f[0] == n.id && f[1] == n.prop);
    // Looked at before equality, so an exception that no longer applies fails the test instead of
    // passing unnoticed. Such a cell still counts in cells but not in bad.
    if (named) {
      EXPECT_NE(f[2], chromium) << "Chromium now agrees on " << key;
      continue;
    }
    if (f[2] == chromium) continue;
    // Excuses hold only for values no rule gave. If a rule sets padding-left on in1, the value
    // must equal Chromium's even though in1 is on the user-agent list.
    if (f[3] == "0" && default_differs(f[0], f[1], f[2], chromium)) continue;
    bad++;
    ADD_FAILURE() << width << " " << f[0] << " " << f[1] << ": ours '" << f[2] << "' ("
                  << (f[3] == "1" ? "rule" : "default") << "), Chromium '" << chromium << "'";
  }
  // Each dumped key was found in the table, so with unique ids an equal count means the dump left
  // out no row.
  EXPECT_EQ(cells, int(want.size()));
  EXPECT_EQ(bad, 0);
}

// Each width is a test of its own and needs rows in computed.tsv. Without them the map stays empty
// and the first dumped key already fails.
INSTANTIATE_TEST_SUITE_P(Viewports, ComputedStyle, ::testing::Values(640, 600));

}  // namespace

namespace {

TEST(StyleCascade, EdgeCases) {
  // The invalid keyword flexy must not displace the earlier block. The negated query names an
  // unknown feature, and must not match despite the not. An @import after other rules is skipped
  // up to its semicolon, so the rule behind it still applies. The comma inside :is() does not
  // split the selector list, which therefore has three selectors.
  const std::string head =
      "<style>#r { color: red } .lo { display: block } .lo { display: flexy } .c.imp { color: lime !important }"
      " #r2 { color: blue } @media (max-width: 600px) { #mq { color: red } }"
      " @media not all and (foo-bar) { #mq { display: flex } } @media (min-width: 40em) { #em { color: navy } }"
      " @import url(x.css); .after-import { color: teal } :is(#k, .nope), .a,b { color: white }</style>";
  // The elements k, k2 and k3 each match a different selector of that last list. The span s has no
  // colour rule and can only inherit from r, while r2 carries both the id and the important
  // classes.
  const std::string body =
      "<div id=r><span id=s>x</span></div><div id=lo class=lo></div><div id=r2 class='c imp'></div><div id=mq></div>"
      "<div id=em></div><i id=ai class=after-import></i><p id=k></p><p class=a id=k2></p><b id=k3></b>";
  // Cases that change innerWidth put 640 back for those after them. 40em is 40 * 16 = 640 pixels,
  // so the em rule applies at 640 and not at 639. One declaration object must follow later edits:
  // the appended b rule ties with the earlier b selector in specificity and wins by order, giving
  // #abc, which is 170, 187, 204. A detached element matches no rule, even with the id r.
  kvt::expect_cases(body, {
      {"inherited colour", "{ var g = function (i, p) { return getComputedStyle(document.getElementById(i))"
                           ".getPropertyValue(p); }; return [g('r', 'color'), g('s', 'color'), g('s', 'display')]; }",
       "[\"rgb(255, 0, 0)\",\"rgb(255, 0, 0)\",\"inline\"]"},
      {"bad keyword dropped", "getComputedStyle(document.getElementById('lo')).display", "\"block\""},
      {"important class over id", "getComputedStyle(document.getElementById('r2')).color", "\"rgb(0, 255, 0)\""},
      {"viewport change", "{ var e = document.getElementById('mq'), a = getComputedStyle(e).color; innerWidth = 600;"
                          " var b = getComputedStyle(e).color; innerWidth = 640; return [a, b, getComputedStyle(e).color,"
                          " getComputedStyle(e).display]; }",
       "[\"rgb(0, 0, 0)\",\"rgb(255, 0, 0)\",\"rgb(0, 0, 0)\",\"block\"]"},
      {"em queries", "{ var e = document.getElementById('em'), a = getComputedStyle(e).color; innerWidth = 639;"
                     " var b = getComputedStyle(e).color; innerWidth = 640; return [a, b]; }",
       "[\"rgb(0, 0, 128)\",\"rgb(0, 0, 0)\"]"},
      {"statement at-rules", "getComputedStyle(document.getElementById('ai')).color", "\"rgb(0, 128, 128)\""},
      {"selector lists", "['k', 'k2', 'k3'].map(function (i) { return getComputedStyle(document.getElementById(i)).color; })",
       "[\"rgb(255, 255, 255)\",\"rgb(255, 255, 255)\",\"rgb(255, 255, 255)\"]"},
      {"changes seen", "{ var e = document.getElementById('k3'), cs = getComputedStyle(e), a = cs.color;"
                       " document.querySelector('style').textContent += ' b { color: #abc }';"
                       " var b = cs.color; e.style.color = 'Inherit'; var c = cs.color; e.removeAttribute('style');"
                       " e.id = 'x'; return [a, b, c, cs.color]; }",
       "[\"rgb(255, 255, 255)\",\"rgb(170, 187, 204)\",\"Inherit\",\"rgb(170, 187, 204)\"]"},
      {"detached", "{ var d = document.createElement('div'); d.id = 'r'; return [getComputedStyle(d).color, "
                   "__cssCascade(d, 'color')]; }", "[\"rgb(0, 0, 0)\",\"\"]"},
      {"declaration object", "{ var cs = getComputedStyle(document.getElementById('s'));"
                             " return [cs.length, cs.item(0), cs[40], cs.item(41), cs.cssFloat, cs.backgroundColor,"
                             " cs.getPropertyPriority('color'), cs.zIndex, cs.marginTop, cs.width,"
                             " 'prototype' in getComputedStyle, getComputedStyle.name, cs instanceof CSSStyleDeclaration]; }",
       // the width: the one-letter span's estimate before the first layout
       "[41,\"display\",\"transition-property\",\"\",\"none\",\"rgba(0, 0, 0, 0)\",\"\",\"auto\",\"0px\",\"16px\",false,"
       "\"getComputedStyle\",true]"},
      {"not an element", "getComputedStyle(document)", "threw TypeError: Failed to execute 'getComputedStyle' on "
                                                      "'Window': parameter 1 is not of type 'Element'."},
      {"hidden", "{ var e = document.createElement('p'); e.hidden = true; document.body.appendChild(e);"
                 " return getComputedStyle(e).display; }", "\"none\""},
  }, head);
}

// Rank is compared part by part, so neither the count of rules nor a hundred classes outweigh specificity.
TEST(StyleCascade, TwentyThousandRules) {
  // The rules that should lose come later in the sheet, so going by order alone would give blue.
  // 'div p' has two type selectors against one for p, #t beats the 120 repeated classes that also
  // match the element, and .c1.c2 beats p for display. The rule count is 3 + 20000 + 1 + 1 =
  // 20005.
  kvt::expect_cases("<div id=a class=c><p id=t class='c1 c2'>x</p></div>", {
      {"by specificity",
       "{ var s = ['div p { color: red; }', '#t { background-color: red }', '.c1.c2 { display: table }'];"
       " for (var i = 0; i < 20000; i++) s.push('.n' + i + ' { color: blue }');"
       " var cl = ''; for (i = 0; i < 120; i++) cl += '.c1'; s.push(cl + ' { background-color: blue }');"
       " s.push('p { color: blue; display: block }');"
       " var st = document.createElement('style'); st.textContent = s.join('\\n'); document.head.appendChild(st);"
       " var cs = getComputedStyle(document.getElementById('t'));"
       " return [cs.color, cs.backgroundColor, cs.display, document.styleSheets[0].cssRules.length]; }",
       "[\"rgb(255, 0, 0)\",\"rgb(255, 0, 0)\",\"table\",20005]"},
  });
}

TEST(StyleSheets, RulesAndEdits) {
  // The two vendor-prefixed selectors are dropped while parsing, which leaves three rules: p, the
  // @media block and .x. The alternate style sheet link still gets a sheet object, the icon link
  // does not.
  const std::string head =
      "<style id=s1 media=screen title=T>/* c */ p { color: red } @media print { p { color: blue } }"
      " ::-moz-selection { color: red } input:-ms-input-placeholder { color: red } .x{ margin : 1px ; }</style>"
      "<link rel='alternate stylesheet' href='a.css' id=l1><link rel=icon href=i.png>";
  // The cases on s2 build on one another. After two inserts it holds '#p' and 'p', so inserting at
  // 3 and deleting at 2 are out of range, whereas inserting at 2 would be allowed. Deleting rule 0
  // leaves 'p', whose blue beats the red of s1 because s2 comes later in the document. addRule
  // then appends, and removing rule 0 leaves only the aqua rule. Inserting a case between these
  // shifts the indexes and counts expected after it.
  kvt::expect_cases("<p id=p>x</p><style id=s2></style>", {
      {"rules", "Array.prototype.map.call(document.getElementById('s1').sheet.cssRules, function (r) {"
                " return [r.type, r.selectorText, r.style.cssText, r.cssText]; })",
       "[[1,\"p\",\"color: red\",\"p { color: red }\"],[4,\"@media print\",\"p { color: blue }\","
       "\"@media print { p { color: blue } }\"],[1,\".x\",\"margin : 1px ;\",\".x { margin : 1px ; }\"]]"},
      {"style of a rule", "document.getElementById('s1').sheet.rules[2].style.getPropertyValue('MARGIN')", "\"1px\""},
      {"sheet fields", "{ var s = document.getElementById('s1').sheet; return [s.ownerNode.id, s.type, s.disabled,"
                       " s.media.mediaText, s.parentStyleSheet, s.href, s.title, s === document.getElementById('s1').sheet,"
                       " s.cssRules === s.cssRules, s instanceof CSSStyleSheet]; }",
       "[\"s1\",\"text/css\",false,\"screen\",null,null,\"T\",true,true,true]"},
      {"link sheet", "{ var s = document.getElementById('l1').sheet; return [s.href, s.cssRules.length, s.title,"
                     " document.querySelector('link[rel=icon]').sheet, document.createElement('div').sheet]; }",
       "[\"http://127.0.0.1/p/a.css\",0,null,null,null]"},
      {"styleSheets in order", "Array.prototype.map.call(document.styleSheets, function (s) { return s.ownerNode.id; })"
                               ".concat([document.styleSheets.length, document.styleSheets.item(2).ownerNode.id])",
       "[\"s1\",\"l1\",\"s2\",3,\"s2\"]"},
      {"insertRule first", "{ var s = document.getElementById('s2').sheet, p = document.getElementById('p');"
                           " var a = getComputedStyle(p).color, i = s.insertRule('#p { color: lime }');"
                           " var j = s.insertRule('p { color: blue }', 1);"
                           " return [a, i, j, getComputedStyle(p).color, document.getElementById('s2').textContent]; }",
       "[\"rgb(255, 0, 0)\",0,1,\"rgb(0, 255, 0)\",\"#p { color: lime }\\np { color: blue }\"]"},
      {"index checks", "{ var s = document.getElementById('s2').sheet, r = [];"
                       " try { s.insertRule('a {}', 3); } catch (e) { r.push(e.name); }"
                       " try { s.deleteRule(2); } catch (e) { r.push(e.name); } return r.concat(s.cssRules.length); }",
       "[\"IndexSizeError\",\"IndexSizeError\",2]"},
      {"deleteRule", "{ var s = document.getElementById('s2').sheet; s.deleteRule(0);"
                     " return [s.cssRules.length, getComputedStyle(document.getElementById('p')).color]; }",
       "[1,\"rgb(0, 0, 255)\"]"},
      {"addRule and removeRule", "{ var s = document.getElementById('s2').sheet; s.addRule('#p', 'color: aqua');"
                                 " var a = [s.cssRules.length, s.cssRules[1].cssText]; s.removeRule(0);"
                                 " return a.concat([s.cssRules.length, getComputedStyle(document.getElementById('p')).color]); }",
       "[2,\"#p { color: aqua }\",1,\"rgb(0, 255, 255)\"]"},
      {"constructed", "{ var s = new CSSStyleSheet(); return [s.cssRules.length, s.insertRule('a { color: red }'),"
                      " s.cssRules.length, s.replace('a {}') instanceof Promise]; }", "[0,0,0,true]"},
  }, head);
}

// matchMedia's own reading of a query against the window width, at 640 and 639 pixels.
TEST(MatchMedia, Queries) {
  struct Q {
    const char* query;
    bool at640, at639;
  };
  // Em and rem count as 16 pixels, so 40em is exactly 640 and stops matching one pixel lower,
  // while 2rem is 32 and matches at both widths. The two bounds at 639 and 640 show that min-width
  // and max-width include their own value.
  const Q qs[] = {
      {"(min-width: 40em)", true, false}, {"(max-width: 639px)", false, true}, {"(min-width: 640px)", true, false},
      {"screen and (min-width: 600px) and (max-width: 700px)", true, true}, {"(prefers-color-scheme: dark)", false, false},
      {"(prefers-reduced-motion: reduce)", true, true}, {"print", false, false}, {"(hover: none)", false, false},
      {"(pointer: coarse)", false, false}, {"(orientation: portrait)", false, false},
      {"(display-mode: standalone)", false, false}, {"(min-width: 2rem)", true, true}, {"all", true, true},
  };
  for (int w : {640, 639}) {
    std::vector<kvt::ScriptCase> cases;
    std::vector<std::string> exprs;
    // exprs owns the text behind the c_str() pointers taken below. It is filled completely first,
    // since growing it later could move the strings and leave earlier pointers dangling, and it
    // lives as long as cases does.
    for (const Q& q : qs) exprs.push_back(std::string("matchMedia('") + q.query + "').matches");
    for (size_t i = 0; i < exprs.size(); i++)
      cases.push_back({qs[i].query, exprs[i].c_str(), (w == 640 ? qs[i].at640 : qs[i].at639) ? "true" : "false"});
    // Added after the query cases, because those find their expected value in qs by the same
    // index. An unknown feature still gives a usable object that keeps the query text.
    cases.push_back({"object", "{ var m = matchMedia('(x)'); return [m.media, m.onchange, typeof m.addListener,"
                               " m.dispatchEvent({})]; }", "[\"(x)\",null,\"function\",true]"});
    // A new session for each width, with the width set before the page runs.
    kvt::PageSession p;
    p.cfg.vw = w;
    const std::vector<std::string> got = kvt::script_values("", cases, "", &p);
    // Stops before the loop below could index past the end of a shorter result.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(got[i], cases[i].want) << w << " " << cases[i].name;
  }
}

TEST(CssObject, SupportsAndEscape) {
  // Property names match without regard to case, so DISPLAY is supported and the misspelt colour
  // is not. With one argument the text is read as a condition: a bare 'color' is refused, while
  // 'display:block' passes even without parentheses. In the escape case the script puts one
  // backslash before the space, # and ., which JSON doubles.
  kvt::expect_cases("", {
      {"pairs", "[CSS.supports('display', 'flex'), CSS.supports('colour', 'red'), CSS.supports('DISPLAY', 'grid'),"
                " CSS.supports('no-such-thing', '1'), CSS.supports('position', 'sticky'), CSS.supports('color')]",
       "[true,false,true,false,true,false]"},
      {"conditions", "[CSS.supports('(display: flex)'), CSS.supports('display:block'), CSS.supports('selector(a > b)'),"
                     " CSS.supports('selector(:has(a))'), CSS.supports('selector(:is(a))'), CSS.supports('garbage')]",
       "[true,true,true,false,false,false]"},
      {"escape", "CSS.escape('a b#c.1-_\\u00e9')", "\"a\\\\ b\\\\#c\\\\.1-_\\\\\xc3\xa9\""},
  });
}

}  // namespace
