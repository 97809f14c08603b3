// The element, form, table and document interfaces of the built-in script against jsdom's results of the same
// fixture pages (made by tests/fixtures/addon/elements/gen.js), jQuery 3.7.1 pages among them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/elements";

const auto read = kvt::read_fixture;

// The page as both sides run it (keep in step with page() in gen.js).
std::string page(const std::string& name) {
  // Searching backwards from position 0 can match just at the start, so this is a prefix test:
  // jq-forms would pass, my-jq- would not.
  const bool jq = name.rfind("jq-", 0) == 0;
  const std::string body = read(kDir + "/pages/" + name + ".html");
  // The order matters: jQuery and the dump helper load before the prelude, and the out element is
  // parsed before W() runs and before anything looks it up. For a jq- page the last script
  // replaces the text of out with the dump. The dump is finished in kvT before that assignment, so
  // it shows the tree as W() left it and does not contain itself.
  return "<!DOCTYPE html><html><head>" +
         (jq ? "<script>" + read(kDir + "/jquery-3.7.1.min.js") + "</script><script>" +
                   read(KV_SOURCE_DIR "/tests/fixtures/addon/dom/dump.js") + "</script>"
             : std::string()) +
         "<script>" + read(kDir + "/prelude.js") + "</script></head><body>" + body +
         "<pre id=out></pre><script>W()</script>" +
         (jq ? "<script>var kvT = kvDump(document); document.getElementById(\"out\").textContent = kvT;</script>"
             : "") +
         "</body></html>";
}

std::vector<std::string> lines(const std::string& s) { return kvt::text_lines(s); }

// Returns the names without their extension. A directory that cannot be opened gives an empty list
// instead of a failure here; the callers notice it through their minimum page counts.
std::vector<std::string> pages(const char* prefix) {
  std::vector<std::string> names;
  DIR* d = opendir((kDir + "/pages").c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The length test comes before the suffix comparison because size() - 5 would wrap around for
    // a shorter name and compare would throw. It also refuses a name that is nothing but the
    // extension.
    if (n.rfind(prefix, 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0)
      names.push_back(n.substr(0, n.size() - 5));
  }
  closedir(d);
  // readdir promises no order, so sorting keeps the sequence of runs and failure traces the same
  // on each machine.
  std::sort(names.begin(), names.end());
  return names;
}

// Each page gets a new session, so no script state passes from one page to the next. A message
// left by the run, such as a script error, is a failure even when the output text would match.
// Both checks are non-fatal, so the text is still returned and compared.
std::string run_page(const std::string& name) {
  kvt::PageSession p;
  EXPECT_TRUE(p.run(page(name)));
  EXPECT_STREQ(p.r.message, "");
  return p.out();
}

// A logged line's case: the text before its first ": ", or the tag a tag line starts with.
std::string key_of(const std::string& line) {
  const size_t c = line.find(": ");
  // "relList: [2,true,true]" gives relList, and "li [object HTMLLIElement] true true LI | value"
  // gives li. The colon needs a following space to count, so a name such as svg:rect is not cut. A
  // line with neither separator is its own key, since substr accepts npos as the length.
  return line.substr(0, c != std::string::npos ? c : line.find(' '));
}

// Keying the lines makes the comparison independent of their order, and one differing line does
// not shift the rest. When two lines share a key the later one replaces the earlier, so a page has
// to give each case a distinct label.
std::map<std::string, std::string> keyed(const std::string& text) {
  std::map<std::string, std::string> m;
  for (const std::string& l : lines(text)) m[key_of(l)] = l;
  return m;
}

// Cases where the built-in script differs from jsdom by its own rules; each line is ours.
struct Differ {
  // The page name without directory or extension, as pages() returns it.
  const char* page;
  // The complete line expected from the built-in script. Its key, taken by key_of, also finds the
  // jsdom line it is held against, so the label must be spelled as in the page's log.
  const char* line;
  // Printed when our line is not the listed one; it plays no part in the comparison.
  const char* rule;
};
// An entry is a checked claim, not a skipped case: our output must equal the line and jsdom's must
// not. Entries are matched by page and key, and their order has no effect.
const Differ kDiffer[] = {
    {"t-attrs", "tabindex and sizes: [-1,-1,10,0,0]", "tabIndex is the attribute or -1, links included"},
    {"t-attrs", "relList: [2,true,true]", "relList is a new list each time"},
    {"t-attrs", "style read: [\"red\",\"1px\",2,\"color\",\"width\",\"color: red; width:1px\",\"red\"]",
     "cssText is the attribute as written; names are looked up lower-cased"},
    {"t-attrs",
     "style write: [\"width: 10px; opacity: 0.5; z-index: 3; margin-top: 2em; background-color: blue;\",\"red\",\"\","
     "\"red\",\"width: 10px; opacity: 0.5; z-index: 3; margin-top: 2em; background-color: blue;\",false,\"left\","
     "\"1\",2,\"float: right; --my-x: 1;\"]",
     "numbers get px outside the unitless properties; a trailing !important is dropped from the value"},
    {"t-document",
     "create in namespaces: [\"svg:rect\",\"svg\",\"rect\",\"http://www.w3.org/2000/svg\",\"DIV\",\"div\",true,"
     "\"Foo\",\"Foo\",\"urn:x\",null,\"NamespaceError\",\"NamespaceError\",\"NamespaceError\",\"NamespaceError\","
     "\"NamespaceError\",\"NamespaceError\",\"xml:a\",\"NamespaceError\",\"NamespaceError\",\"xmlns\","
     "\"NamespaceError\",\"InvalidCharacterError\"]",
     "an XHTML element is an ordinary lower-cased HTML element; a misplaced colon is a NamespaceError"},
    {"t-document",
     "doctype: [10,\"html\",\"p\",\"s\",\"NamespaceError\",\"NamespaceError\",\"InvalidCharacterError\",\"root\",1,"
     "true]",
     "a misplaced colon in a doctype name is a NamespaceError"},
    {"t-document", "aux write: [\"<p id=\\\"w\\\">written</p>\",\"written\"]",
     "text written into a made document between open and close is parsed as a page"},
    {"t-document", "serializer: <a href=\"/x\" id=\"l1\">x</a>", "the serialiser writes plain HTML"},
    {"t-forms",
     "value and defaultValue: [\"start\",\"start\",\"attr\",\"typed\",\"attr\",\"attr\",\"def\",\"def\"]",
     "only the user's typing keeps the value from following the attribute"},
    {"t-forms",
     "select one: [\"a\",0,\"select-one\",3,3,\"two words\",\"two\\n  words\",2,\"b\",1,true,false,\"two words\",1,0,"
     "false,0,\"a\"]",
     "an option's text is its text content; a select with nothing selected reports its first option"},
    {"t-forms", "select multiple: [\"y\",1,\"select-multiple\",2,3,-1,\"\",0,-1,\"\"]",
     "selectedOptions follows selectedIndex -1 at once"},
    {"t-forms", "form data: t=def&c2=yes&r=2&s=a&ta=new&h=hid&inner=i&outside=o",
     "the select reports its first option; file inputs give no pair"},
    {"t-tags", "body [object HTMLBodyElement] true true Body | ", "members follow the tag table"},
    {"t-tags", "button [object HTMLButtonElement] true true Button | value,name,type,disabled,form,required,labels",
     "members follow the tag table"},
    {"t-tags", "datalist - true true DataList | ", "members follow the tag table"},
    {"t-tags", "fieldset - true true FieldSet | name,type,disabled,form", "members follow the tag table"},
    {"t-tags", "form [object HTMLFormElement] true true Form | name,length,elements,action,rel,target",
     "members follow the tag table"},
    {"t-tags", "li [object HTMLLIElement] true true LI | value", "members follow the tag table"},
    {"t-tags", "link [object HTMLLinkElement] true true Link | href,type,disabled,rel", "members follow the tag table"},
    {"t-tags", "script [object HTMLScriptElement] true true Script | src,type,text,async",
     "members follow the tag table"},
    {"t-tags", "style [object HTMLStyleElement] true true Style | type,disabled", "members follow the tag table"},
    {"t-tags", "ul [object HTMLUListElement] true true UList | ", "members follow the tag table"},
    {"t-tags", "svg: [\"[object SVGElement]\",true,\"http://www.w3.org/2000/svg\",\"svg\"]",
     "every SVG element's string tag is SVGElement"},
    {"t-tags", "unknown: [false,false]", "no element is an HTMLUnknownElement"},
};

// For each page the listed differences are checked and taken out of both maps first, and what
// remains must agree in both directions. A difference that is not listed therefore fails, whether
// it is a changed, a lost or an additional line.
TEST(Elements, TablePagesLogAsJsdomDoes) {
  int n = 0;
  for (const std::string& name : pages("t-")) {
    SCOPED_TRACE(name);
    // The maps are not const because the lookups below use operator[], which adds an empty line
    // for a key that is not there. A case absent from our log so shows up as a mismatch with an
    // empty string.
    std::map<std::string, std::string> got = keyed(run_page(name));
    std::map<std::string, std::string> want = keyed(read(kDir + "/expected/" + name + ".txt"));
    for (const Differ& d : kDiffer) {
      if (name != d.page) continue;
      const std::string k = key_of(d.line);
      EXPECT_EQ(got[k], d.line) << d.rule;
      // Once jsdom's line equals ours the entry has no purpose, and this makes the test fail until
      // it is taken out of the list.
      EXPECT_NE(want[k], d.line) << "jsdom agrees now: " << k;
      // Erasing the key from both sides keeps the general comparison from reporting the accepted
      // difference. A second entry for the same page and key would then read an empty line and
      // fail.
      got.erase(k);
      want.erase(k);
    }
    for (const auto& w : want) EXPECT_EQ(got[w.first], w.second);
    // The loop above may have added empty entries to got, but their keys all come from want, so
    // they are not reported here a second time.
    for (const auto& g : got) EXPECT_TRUE(want.count(g.first)) << "only ours: " << g.second;
    n++;
  }
  // Without a minimum, an unreadable or empty directory would let the test pass with nothing
  // compared. Four is also the number of different pages that kDiffer names.
  EXPECT_GE(n, 4);
}

TEST(Elements, JqueryPagesLeaveJsdomsTree) {
  // attr, prop, css, data, classes and traversal; append, wrap, html and tables; val, serialize and handlers.
  int n = 0;
  for (const std::string& name : pages("jq-")) {
    SCOPED_TRACE(name);
    std::string want = read(kDir + "/expected/" + name + ".txt");
    while (!want.empty() && want.back() == '\n') want.pop_back();
    // For these pages the returned text is the tree dump and not the log, because the last script
    // in page() overwrote it.
    const std::string got = run_page(name);
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
    // The dumps are long, so the message shows 200 characters of each from shortly before the
    // parting point: a difference at 100 is shown from 20, one at 50 from the start. The index
    // never exceeds either length, which keeps both substr calls in range.
    EXPECT_EQ(got, want) << "parting at " << i << "\n  ours:  ..." << got.substr(i > 80 ? i - 80 : 0, 200)
                         << "\n  jsdom: ..." << want.substr(i > 80 ? i - 80 : 0, 200);
    n++;
  }
  EXPECT_GE(n, 3);
}


// Expressions evaluated in order on one page, each giving its value as text (or the name of what it threw).
std::vector<std::string> evaluate(kvt::PageSession& p, const std::string& body, const std::vector<std::string>& exprs) {
  // The results come back one per line and are matched to the expressions by position. A value
  // that itself contains a newline would shift the results after it, so an expression has to give
  // single-line text.
  std::string js = "var kvR = [];";
  for (const std::string& e : exprs) {
    std::string q;
    // The expression becomes a single-quoted script string, so its backslashes and single quotes
    // get a backslash in front: f('a') is sent as f(\'a\'). Raw newlines are not escaped and would
    // end the string early, and a closing script tag would end the whole script element.
    for (char c : e) q += c == '\\' || c == '\'' ? std::string("\\") + c : std::string(1, c);
    // Each expression has a try of its own, so one that throws still adds its line and the
    // following ones run. The conversion by String is inside the try too. Using eval means a
    // syntax error in one expression is caught like any other exception instead of stopping the
    // whole script.
    js += "try { kvR.push(String(eval('" + q + "'))) } catch (e) { kvR.push('threw ' + e.name) }";
  }
  js += "document.getElementById('out').textContent = kvR.join('\\n');";
  // The out element stands before the script, since the script looks it up while the page is still
  // being parsed. It also counts among the page's elements for expressions that look at the whole
  // document.
  EXPECT_TRUE(p.run("<!DOCTYPE html><html><head></head><body>" + body + "<pre id=out></pre><script>" + js +
                    "</script></body></html>"));
  return lines(p.out());
}

// One expression and the text it must give; for an expression expected to throw, that text is
// "threw" and the exception's name.
struct Eval {
  const char* expr;
  const char* want;
};

// All cases of a call share one page and run in list order, so a change one of them makes to the
// document is visible to those after it.
void expect_all(const std::string& body, const std::vector<Eval>& cases) {
  kvt::PageSession p;
  std::vector<std::string> exprs;
  for (const Eval& c : cases) exprs.push_back(c.expr);
  const std::vector<std::string> got = evaluate(p, body, exprs);
  // The loop runs over the cases, not the results: if the script stopped early, the expressions
  // without a line are reported as (none) rather than read past the end of the vector.
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", cases[i].want) << cases[i].expr;
}

TEST(Elements, EdgeCasesOfTheElementInterface) {
  // The elements are made inside the expressions and stay out of the page, so these cases do not
  // depend on each other. In the style cases the number 10 becomes 10px while opacity stays 0.5,
  // and clearing both properties removes the attribute itself. A style object obtained before
  // setAttribute reads the new text, hence 1px twice and an empty color. The relative a.png is
  // resolved against the page's address.
  expect_all("", {
      {"document.createElement('ytd-app') instanceof HTMLElement", "true"},
      {"Object.getPrototypeOf(document.createElement('ytd-app')) === HTMLElement.prototype", "true"},
      {"'value' in Object.getPrototypeOf(document.createElement('ytd-app'))", "false"},
      {"'value' in Object.getPrototypeOf(document.createElement('input'))", "true"},
      {"['object', 'div'].map(function (t) { return 'data' in document.createElement(t) }).join()", "true,false"},
      {"Object.getPrototypeOf(document.createElement('h2')) === Object.getPrototypeOf(document.createElement('h5'))",
       "false"},
      {"Object.getPrototypeOf(Object.getPrototypeOf(document.createElement('h2'))) === "
       "HTMLHeadingElement.prototype && document.createElement('h3') instanceof HTMLHeadingElement", "true"},
      {"Object.getPrototypeOf(document.createElementNS('http://www.w3.org/2000/svg', 'rect')) === "
       "SVGElement.prototype", "true"},
      {"(function (e) { e.setAttribute('DATA-X', 1); return [e.getAttributeNames(), e.getAttribute('data-x'), "
       "e.attributes[0].name, e.attributes[0].localName, e.dataset.x, typeof e.getAttribute('data-x')].join('|') })"
       "(document.createElement('p'))", "DATA-X|1|DATA-X|data-x|1|string"},
      {"(function (e) { e.style.width = 10; e.style.opacity = 0.5; var a = e.getAttribute('style'); "
       "e.style.opacity = ''; e.style.width = ''; return a + '|' + e.hasAttribute('style') })"
       "(document.createElement('p'))", "width: 10px; opacity: 0.5;|false"},
      {"(function (e) { e.style.cssText = 'color: red'; var s = e.style; e.setAttribute('style', 'top: 1px'); "
       "return s.top + '|' + (e.style.top) + '|' + s.color })(document.createElement('p'))", "1px|1px|"},
      {"(function (e) { e.style.webkitTransform = 'none'; e.style['--x'] = '1'; delete e.style.color; "
       "return e.getAttribute('style') })(document.createElement('p'))", "-webkit-transform: none; --x: 1;"},
      {"(function (e) { e.classList.add('a', 'a'); return e.className })(document.createElement('p'))", "a"},
      {"(function (e) { e.classList.remove('a'); e.classList.toggle('b', false); return e.hasAttribute('class') })"
       "(document.createElement('p'))", "false"},
      {"(function (e) { e.dataset.fooBar = 'x'; return e.getAttributeNames().join() + '|' + "
       "('fooBar' in e.dataset) })(document.createElement('p'))", "data-foo-bar|true"},
      {"(function (e) { e.label = 'own'; return e.label + '|' + e.hasOwnProperty('label') + '|' + "
       "('label' in Object.getPrototypeOf(e)) })(document.createElement('div'))", "own|true|false"},
      {"(function (e) { e.innerText = 'a<b>'; return e.innerHTML + '|' + e.innerText + '|' + e.outerText })"
       "(document.createElement('p'))", "a&lt;b&gt;|a<b>|a<b>"},
      {"(function (g) { g.showModal(); var a = g.open; g.close(); return a + '|' + g.open })"
       "(document.createElement('dialog'))", "true|false"},
      {"(function (e) { e.setAttribute('contenteditable', ''); e.spellcheck = false; "
       "return [e.isContentEditable, e.spellcheck, e.contentEditable].join() })(document.createElement('p'))",
       "true,true,"},
      {"HTMLIframeElement === HTMLIFrameElement && document.createElement('iframe') instanceof HTMLIframeElement",
       "true"},
      {"new Element()", "threw TypeError"},
      {"document.createElement('p').setAttribute('a=b', 1)", "threw InvalidCharacterError"},
      {"document.createElement('p').insertAdjacentHTML('middle', 'x')", "threw SyntaxError"},
      {"(function (i) { i.src = 'a.png'; return i.src })(new Image())", "http://127.0.0.1/p/a.png"},
  });
}

TEST(Elements, EdgeCasesOfTheDocumentInterface) {
  // The paragraph has both an id and a name, so document.all finds the same element by either. In
  // the entity case the declared &a; stays as written, while the numeric references give A and B
  // and number zero gives U+FFFD. Joining 50001 empty items puts 50000 start tags in a row, and
  // walking down the first children must count them all, so deep nesting neither fails nor is cut.
  // The frameset case keeps two children under the root because the new body takes the old one's
  // place.
  expect_all("<p id=a name=n>a</p><form name=f></form>", {
      {"document.all == undefined && document.all !== undefined", "true"},
      {"typeof document.all", "undefined"},
      {"document.all.length === document.getElementsByTagName('*').length && document.all.length > 4", "true"},
      {"['length', 'item', 'namedItem', 0, 'a', 'n', 999, 'nope'].map(function (k) { return k in document.all })"
       ".join()", "true,true,true,true,true,true,false,false"},
      {"document.all('a') === document.all.n && document.all.item('1') === document.all[1]", "true"},
      {"Array.from(document.all).length === document.all.length", "true"},
      {"[document.domain, document.hidden, document.visibilityState, document.referrer].join()",
       "127.0.0.1,false,visible,"},
      {"[document.execCommand('bold'), document.queryCommandSupported('copy'), document.hasFocus(), "
       "document.elementFromPoint(1, 1) === document.body, document.exitFullscreen() instanceof Promise].join()",
       "false,false,true,true,true"},
      {"document.currentScript.localName", "script"},
      {"document.forms.f.localName + document.forms.length", "form1"},
      {"document.createElement('9a')", "threw InvalidCharacterError"},
      {"document.createElement('_x').localName", "_x"},
      {"document.createElementNS(null, 'a:b')", "threw NamespaceError"},
      {"(function (d) { return d.documentElement.localName + ',' + Array.from(d.documentElement.children)"
       ".map(function (c) { return c.localName }).join() })(new DOMParser().parseFromString("
       "'<?xml version=\"1.0\"?><Root><ItemA/><itemB at=\"1\">x</itemB></Root>', 'application/xml'))",
       "root,itema,itemb"},
      {"new DOMParser().parseFromString('<1a/>', 'text/xml')", "threw InvalidCharacterError"},
      {"new DOMParser().parseFromString('<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;&lt;&#65;&#x42;&#0;</r>', "
       "'text/xml').documentElement.textContent", "&a;<AB\ufffd"},
      {"(function (d) { var n = 0; for (var e = d.documentElement; e; e = e.firstElementChild) n++; return n })"
       "(new DOMParser().parseFromString(Array(50001).join('<a>'), 'text/xml'))", "50000"},
      {"new DOMParser().parseFromString('<p>x</p>', 'application/xhtml+xml').body.innerHTML", "<p>x</p>"},
      {"[document, document.createTextNode(''), document.createComment(''), document.createDocumentFragment()]"
       ".map(function (n) { return Object.prototype.toString.call(n) }).join()",
       "[object HTMLDocument],[object Text],[object Comment],[object DocumentFragment]"},
      {"document.createElement('section').toString() + document.createElement('div')", "[object HTMLSectionElement]"
       "[object HTMLDivElement]"},
      {"(function (h) { h.body = h.createElement('frameset'); var r = h.body.localName + h.documentElement.children"
       ".length; try { h.body = h.createElement('p') } catch (e) { r += e.name } return r })"
       "(document.implementation.createHTMLDocument(''))", "frameset2HierarchyRequestError"},
      {"document.getElementsByName('n').length + document.getElementsByName('f')[0].localName", "1form"},
  });
}

TEST(Elements, WritesOutsideScriptsAreDroppedAndSubmitFiresNoEvent) {
  kvt::PageSession p;
  // The timer callback runs after the page has been parsed and its script has ended, which is what
  // puts the write outside any running script. The callback reports the count after calling
  // submit(), so a listener called by it would have shown as 1.
  ASSERT_TRUE(p.run("<form id=f><input name=q></form><pre id=out></pre><script>"
                    "var fired = 0; document.getElementById('f').addEventListener('submit', function () { fired++ });"
                    "setTimeout(function () { document.write('<b id=late>late</b>');"
                    " document.getElementById('f').submit();"
                    " document.getElementById('out').textContent = 'fired ' + fired }, 0);"
                    "</script>"));
  EXPECT_EQ(p.out(), "fired 0");
  // The word also stands in the page's own script, so this holds because the output carries
  // neither the written element nor the script text.
  EXPECT_EQ(p.html().find("late"), std::string::npos);
  const std::string h = p.html();
  // The search starts at the form's tag so that the number found is not one of an earlier element.
  // The offset 11 used below is the length of the attribute name with its equals sign and opening
  // quote, and atoi stops at the closing quote.
  const size_t at = h.find("data-kvev=\"", h.find("<form"));
  ASSERT_NE(at, std::string::npos) << h;
  // The result holds the form's number plus one: a form marked 4 is reported as 5.
  EXPECT_EQ(p.r.submit, atoi(h.c_str() + at + 11) + 1) << "the browser submits the form";
}

TEST(Elements, ATypedValueNoLongerFollowsTheAttribute) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<input id=q name=q value=a><button id=b>b</button><pre id=out></pre><script>"
                    "var q = document.getElementById('q'), log = [];"
                    "q.setAttribute('value', 'b'); log.push(q.value);"
                    "document.getElementById('b').onclick = function () {"
                    " q.setAttribute('value', 'c'); log.push(q.value, q.defaultValue);"
                    " document.getElementById('out').textContent = log.join(' ') };"
                    "</script>"));
  const std::string h = p.html();
  // The input is the first field on the page, so the first field marker belongs to it; the
  // button's event marker is looked for after its id.
  const size_t qa = h.find("data-kvid=\""), ba = h.find("data-kvev=\"", h.find("id=\"b\""));
  ASSERT_TRUE(qa != std::string::npos && ba != std::string::npos) << h;
  const int q = atoi(h.c_str() + qa + 11), b = atoi(h.c_str() + ba + 11);
  // The field entry carries the field's number plus one, while the button's event number is passed
  // as it stands in the output.
  p.event(b, {{"q", "q", "typed", -1, q + 1}});
  // The first word was logged during page load, when the value still followed the attribute, so
  // the script's variables have survived until the event. After the typing, setting the attribute
  // to c changes defaultValue alone.
  EXPECT_EQ(p.out(), "b typed c");
}

TEST(Elements, CookieTextAndTheStringsScriptsWrite) {
  kvt::PageSession p;
  // The blank piece between two semicolons must vanish, and the script must see the rest joined by
  // a semicolon and one space.
  p.cfg.cookies = "a=1;b=2;  ;c=3";
  ASSERT_TRUE(p.run("<pre id=out></pre><script>var log = [document.cookie];"
                    "document.cookie = 'b=9';"
                    "document.cookie = 'a=; max-age=0';"
                    "document.cookie = 'd=4; expires=' + new Date(Date.now() + 3600e3).toUTCString();"
                    "document.cookie = 'old=1; expires=Thu, 01 Jan 1970 00:00:00 GMT';"
                    "log.push(document.cookie);"
                    "document.cookie = 'x=1; HttpOnly'; document.cookie = 'y=1\\n2';"
                    "document.cookie = 'big1=' + Array(400).join('a');"
                    "document.cookie = 'big2=' + Array(400).join('b');"
                    "document.cookie = 'big3=' + Array(400).join('c'); document.cookie = 'e=5';"
                    "log.push(document.cookie.replace(/a{20,}|b{20,}/g, '*'));"
                    "document.getElementById('out').textContent = log.join('\\n');</script>"));
  // The rewritten b moves behind c, the removed a is gone and the already expired old never
  // appears. The HttpOnly string and the one with a newline have no effect. Each long value has
  // 399 letters, and the replacement shortens runs of a and b but not of c, so big3 would show in
  // full if it had been kept.
  EXPECT_EQ(p.out(), "a=1; b=2; c=3\nc=3; b=9; d=4\nc=3; b=9; d=4; big1=*; big2=*; e=5");
  const std::vector<std::string> l = lines(p.r.cookies);
  // The result lists the accepted writes in order, not the cookies that remain: b, a, d, old,
  // big1, big2 and e make seven.
  ASSERT_EQ(l.size(), 7u) << p.r.cookies;
  EXPECT_EQ(l[0], "b=9");
  EXPECT_EQ(l[1], "a=; max-age=0") << "a removal still reaches the browser";
  // The expiry date reaches the result as seconds from now. toUTCString drops the milliseconds, so
  // an hour ahead can come out as 3599.
  EXPECT_TRUE(l[2] == "d=4; max-age=3600" || l[2] == "d=4; max-age=3599") << l[2];
  // A date in 1970 gives a negative age that grows with the clock, so just the beginning of the
  // line is compared.
  EXPECT_EQ(l[3].rfind("old=1; max-age=-", 0), 0u) << l[3];
  EXPECT_EQ(l[6], "e=5") << "the third long string no longer fit the result and went whole";
}

}  // namespace
