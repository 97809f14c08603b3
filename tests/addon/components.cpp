// Custom elements and shadow roots of the built-in script: lit 3.3.3 and preact 10.29.8 with htm 3.1.1 component
// pages and a page of plain custom elements give jsdom's trees (shadow trees included) and lifecycle logs
// (expected files made by tests/fixtures/addon/components/gen.js), the page output writes shadow trees in
// place of their hosts' children, and the edge cases of the registry.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

// Fixtures are found through the source directory set at build time, so the test does not depend
// on the directory it is started from.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/components";

const auto read = kvt::read_fixture;

// The page as both sides run it (keep in step with page() in gen.js): the bundles inlined.
std::string page(const std::string& name) {
  // Holds the part of the page not yet searched; it shrinks with each tag replaced.
  std::string body = read(kDir + "/pages/" + name + ".html");
  // Matches only a script tag whose sole attribute is a double-quoted src and whose body is empty.
  // A tag written in another way stays in the page as it is, so its file would not be inlined.
  const std::regex src("<script src=\"([^\"]+)\"></script>");
  std::smatch m;
  std::string out;
  // Each pass moves the text before the tag and the inlined file to out, then cuts body down to
  // what follows the tag. Inlined text is therefore never searched again, and a bundle that itself
  // contains such a tag in a string is left alone.
  while (std::regex_search(body, m, src)) {
    // The captured path is taken relative to the fixture directory, not to the pages directory the
    // page was read from.
    out += m.prefix().str() + "<script>" + read(kDir + "/" + m[1].str()) + "</script>";
    // The match refers into body, so the suffix is copied out before body is replaced, and m must
    // not be used again until the next search fills it.
    body = m.suffix().str();
  }
  // What is left after the last tag, or the whole page if it had none.
  out += body;
  // The prelude stands in the head, ahead of the inlined bundles and of the page's own scripts, so
  // that they can rely on what it sets up.
  return "<!DOCTYPE html><html><head><script>" + read(kDir + "/prelude.js") + "</script></head><body>" + out +
         "<pre id=out></pre></body></html>";
}

// Both our output and the expected file go through this one function, so the two sides are split
// and trimmed alike and blanks at line ends cannot make them differ.
std::vector<std::string> lines(const std::string& s) { return kvt::text_lines(s, kvt::Blank::trim_end); }

// Lines where the built-in rules differ from jsdom; each must still be found on our side and not on jsdom's.
struct Differ {
  // The page this row applies to, spelled as the test parameter; rows of other pages are skipped.
  const char* page;
  // The whole line the built-in script prints; a line that merely contains this text does not
  // match.
  const char* ours;
  // The whole line in the expected file at that place.
  const char* jsdom;
  // Shown as the failure text when either line is no longer found.
  const char* rule;
};
// On the vanilla page our output has "bad true" where the expected file has "bad false". Add a row
// only for a difference that is meant to stay, since the row hides it from the line by line
// comparison.
const Differ kDiffer[] = {
    {"vanilla", "bad true", "bad false",
     "a constructor that throws leaves the element with the class's prototype (an upgrade), not a plain element"},
};

// Needs no set-up of its own. The parameter is the page's name, so each page is reported as a test
// of its own and one failing page does not keep the others from running.
class ComponentPage : public ::testing::TestWithParam<const char*> {};

// Runs the page, rewrites the lines listed in kDiffer to jsdom's form, then compares line by line.
// Each run gets a new session, so elements defined by one page are not registered for the next.
TEST_P(ComponentPage, EqualsJsdom) {
  const std::string name = GetParam();
  kvt::PageSession p;
  ASSERT_TRUE(p.run(page(name)));
  // The failing constructor of the plain page is reported, as jsdom does.
  EXPECT_EQ(std::string(p.r.message), name == "vanilla" ? "JS: bad" : "");
  // The result is kept in a variable that can be changed because the loop below rewrites the
  // listed lines in place.
  std::vector<std::string> got = lines(p.out()), want = lines(read(kDir + "/expected/" + name + ".txt"));
  // For the vanilla page "bad true" in got becomes "bad false", which want also holds, so the
  // comparison below passes. If the script one day prints "bad false" itself, ours stays false and
  // the expectation fails, which shows that the row is out of date.
  for (const Differ& d : kDiffer) {
    if (name != d.page) continue;
    bool ours = false, theirs = false;
    // Every equal line is rewritten, not just the first, so one row covers a line that is printed
    // several times.
    for (std::string& l : got)
      if (l == d.ours) { l = d.jsdom; ours = true; }
    // Looks for the line anywhere in the expected file; whether it stands at the same place is
    // left to the comparison below.
    for (const std::string& l : want) theirs = theirs || l == d.jsdom;
    EXPECT_TRUE(ours && theirs) << d.rule;
  }
  // Must come before the loop, which indexes got with the length of want. The whole output is
  // printed because a missing line would otherwise be hard to place.
  ASSERT_EQ(got.size(), want.size()) << p.out();
  // Does not stop at the first difference, so a failing run lists each differing line, counted
  // from one as editors do.
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// Each value names both a page and its expected file; a new page needs an entry here and both
// files.
INSTANTIATE_TEST_SUITE_P(Pages, ComponentPage, ::testing::Values("lit", "preact", "vanilla"));

}  // namespace

namespace {

// The page output writes a shadow tree in place of its host's children, slots filled with those children and
// the tree's styles scoped to the host.
TEST(ShadowOutput, HostsSlotsAndScopedStyles) {
  kvt::PageSession p;
  // The first root is closed, so the script has to keep what attachShadow returns; the host's
  // shadowRoot property would give null. The two hosts cover a slot that has children to show and
  // one that has none.
  ASSERT_TRUE(p.run("<div id=h><i>light</i> text</div><div id=e></div><script>"
                    "var r = document.getElementById('h').attachShadow({mode: 'closed'});"
                    "r.innerHTML = '<style>:host { color: red } body p, html>b { x: 1 }</style><b>in</b><slot>fallback</slot>';"
                    "var q = document.getElementById('e').attachShadow({mode: 'open'});"
                    "q.innerHTML = '<p>empty host <slot>own</slot></p><template><p>no</p></template>';"
                    "document.getElementById('h').shadowRoot;</script>"));
  // Checked first, since a script error would leave the trees half built and make the searches
  // below fail for a misleading reason.
  ASSERT_STREQ(p.r.message, "");
  const std::string h = p.html();
  // In the scoped style :host becomes :scope, and the leading body and html become :scope too,
  // because the shadow tree's top is now the host. The slot holds the host's own children, so the
  // word fallback is gone.
  EXPECT_NE(h.find("<div id=\"h\" data-kvsr=\"1\"><style>@scope ([data-kvsr=\"1\"]) {:scope { color: red } :scope p, "
                   ":scope>b { x: 1 }}</style><b>in</b><slot><i>light</i> text</slot></div>"),
            std::string::npos)
      << h;
  // This host has no children, so its slot keeps its own content. The template is left out of the
  // output, and without a style in the tree there is no @scope rule.
  EXPECT_NE(h.find("<div id=\"e\" data-kvsr=\"2\"><p>empty host <slot>own</slot></p></div>"), std::string::npos) << h;
}

// The cases share one page and depend on their order: the first defines x-a, and later ones create
// x-a elements without defining it again. Since L.splice(0) returns the log and empties it, a case
// that reads the log also clears it for the next.
TEST(CustomElements, EdgeCases) {
  // The class is only declared here, not registered, so the x-a elements in the markup start out
  // plain and the first case can watch them being upgraded in document order.
  const std::string head =
      "<script>var L = [];"
      "class XA extends HTMLElement { connectedCallback() { L.push('c ' + this.id); }"
      " disconnectedCallback() { L.push('d ' + this.id); } }</script>";
  // The error thrown in x-e's callback must not stop the x-a inserted after it, hence one log
  // entry; the error turns up in the message expected at the end. The x-o constructor's foreign
  // object is also reported there, yet createElement still returns an x-o element. In the deep
  // case the 20000 tags are never closed, so they nest in one another, and each must be connected
  // exactly once.
  kvt::expect_cases("<x-a id=p1></x-a><div id=box><x-a id=p2></x-a><x-a id=p3></x-a></div>", {
      {"define upgrades the page", "{ customElements.define('x-a', XA); return L.splice(0); }",
       "[\"c p1\",\"c p2\",\"c p3\"]"},
      {"removal of a subtree", "{ document.getElementById('box').remove(); return L.splice(0); }", "[\"d p2\",\"d p3\"]"},
      {"innerHTML replaced", "{ var b = document.createElement('div'); document.body.appendChild(b);"
                             " b.innerHTML = '<x-a id=q1></x-a>'; b.innerHTML = ''; return L.splice(0); }",
       "[\"c q1\",\"d q1\"]"},
      {"closed root hidden", "{ var e = document.createElement('div'), r = e.attachShadow({mode: 'closed'});"
                             " r.innerHTML = '<span class=z></span>'; document.body.appendChild(e);"
                             " return [e.shadowRoot, r.mode, r.host === e, document.querySelectorAll('.z').length,"
                             " r.querySelectorAll('.z').length, r.getElementById('x'), Object.prototype.toString.call(r)]; }",
       "[null,\"closed\",true,0,1,null,\"[object ShadowRoot]\"]"},
      {"template contents inert", "{ var t = document.createElement('template'); t.innerHTML = '<x-a id=t1></x-a>';"
                                  " document.body.appendChild(t); var c = t.content;"
                                  " return [t.childNodes.length, c.firstChild instanceof XA, c.ownerDocument === document,"
                                  " L.splice(0), t.innerHTML]; }",
       "[0,false,false,[],\"<x-a id=\\\"t1\\\"></x-a>\"]"},
      {"callback errors isolated", "{ customElements.define('x-e', class extends HTMLElement { connectedCallback() {"
                                   " throw new Error('cb'); } }); var e = document.createElement('x-e');"
                                   " document.body.appendChild(e); document.body.appendChild(document.createElement('x-a'));"
                                   " return L.splice(0).length; }", "1"},
      {"upgrade of a detached tree", "{ var d = document.createElement('div'); d.innerHTML = '<x-u></x-u>';"
                                     " customElements.define('x-u', class XU extends HTMLElement {});"
                                     " var a = d.firstChild.constructor.name; customElements.upgrade(d);"
                                     " return [a, d.firstChild.constructor.name]; }", "[\"HTMLElement\",\"XU\"]"},
      {"names", "['a-b', 'a-', 'x-\\u00e9', 'a-B', '-a', '1-a', 'a.b-c'].map(function (n) { try {"
                " customElements.define(n, class extends HTMLElement {}); return 'ok'; } catch (e) { return e.name; } })",
       "[\"ok\",\"ok\",\"ok\",\"SyntaxError\",\"SyntaxError\",\"SyntaxError\",\"ok\"]"},
      {"constructor returning another object", "{ class XO extends HTMLElement { constructor() { super(); return {}; } }"
                                               " customElements.define('x-o', XO); var e = document.createElement('x-o');"
                                               " return e.localName; }", "\"x-o\""},
      {"deep upgrade", "{ var d = document.createElement('div'); d.innerHTML = '<x-deep>'.repeat(20000);"
                       " document.body.appendChild(d); var n = 0; customElements.define('x-deep', class extends HTMLElement { connectedCallback() { n++; } });"
                       " return n; }", "20000"},
  }, head, "JS: cb | JS: x-o: the constructor gave another object than the upgraded element");
}

}  // namespace
