// The built-in script's document: the tree builder's rules, the node model's primitives and their failures,
// mutation records, the tag index, and the page output with the markers the browser reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "addon/jsrun.h"
#include "support/kvtest.h"

namespace {

int g_duris;  // data URIs handed over

bool dom_net(JsRequest*, const char* method, const char*, const char*, uint64_t, const char*, int* status, char* ctype,
             int ctype_size, char** body_out, uint64_t* len_out) {
  snprintf(ctype, size_t(ctype_size), "text/plain");
  *body_out = strdup("");
  *len_out = 0;
  *status = 404;
  if (!strcmp(method, "KV-DATAURI")) {
    g_duris++;
    *status = 200;
  }
  return true;
}

// Fixture around one script session at a time. run() loads a page and leaves the load's output and
// alerts in r; eval() builds on run() and hands back the alert text; fire() sends an event into
// the session that run() left in s and keeps its result apart from r. So fire() needs a run()
// before it, and html() keeps showing the load's output after events.
class Dom : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    // GoogleTest builds a new fixture object for each test, but this counter is a global and would
    // carry its count over from the test before.
    g_duris = 0;
    // cfg has no initializer, unlike r and s, so it is zeroed before the fields below are set;
    // fields not named here stay zero.
    memset(&cfg, 0, sizeof cfg);
    cfg.mem_limit = 256 << 20;
    cfg.time_limit = 60000;
    cfg.net = dom_net;
  }
  // Frees what the last run() left. If a test never got a session, s is still null and r still
  // zeroed here.
  void TearDown() override {
    js_session_free(s);
    js_result_free(&r);
  }
  // Replaces the former session and result, so that a loop over cases can call it again and again;
  // the first call in a test passes the null s and the zeroed r to the free functions. It returns
  // void because ASSERT_NE needs that, and a failed assertion leaves this function, not the test
  // that called it.
  void run(const std::string& page) {
    js_session_free(s);
    js_result_free(&r);
    s = js_session(page.data(), page.size(), "http://127.0.0.1/p/index.html", nullptr, 0, &cfg, &r);
    ASSERT_NE(s, nullptr);
  }
  // The value of a script expression, evaluated at load over the page's tree.
  std::string eval(const std::string& body, const std::string& expr) {
    // The script comes first, in head, so that the body is the page's own.
    run("<script>addEventListener('load', function () { try { alert(String(" + expr +
        ")) } catch (e) { alert('threw ' + e.name) } })</script>" + body);
    // The load handler has run by the time js_session returns, so the alert text is already here.
    // A thrown exception arrives as "threw " and its name, which shows up as a readable mismatch.
    // As the helper's script sits first in head, cases about head look at lastChild, not
    // firstChild.
    return r.alerts;
  }
  std::string html() const { return r.html ? std::string(r.html, r.html_len) : std::string("(null)"); }
  // One event; its output, or "(null)" when nothing changed.
  std::string fire(int id, int kind = JS_KIND_CLICK) {
    // A result of its own, so that r keeps the load's output for later comparisons.
    JsResult ev{};
    // The kind travels in the shared cfg and stays there until the next fire() sets it again.
    cfg.event_kind = kind;
    // The id is the number that the page output wrote into the element's markers, such as 1 for
    // data-kvev="1".
    js_event(s, id, nullptr, 0, &cfg, &ev);
    // Both the output and the alerts are copied into strings before js_result_free releases the
    // result they came from.
    std::string out = ev.html ? std::string(ev.html, ev.html_len) : std::string("(null)");
    last_message = ev.alerts;
    js_result_free(&ev);
    return out;
  }
  // Cuts out what lies between the body tags; 6 is the length of "<body>". For "<body>ab</body>" a
  // is 0 and b is 8, so substr(6, 2) gives "ab". A body tag with attributes does not match, and
  // then the whole text comes back. Searching for the end tag from the back keeps an earlier
  // "</body>" in the content from cutting the result short.
  static std::string body_of(const std::string& h) {
    const size_t a = h.find("<body>"), b = h.rfind("</body>");
    return a == std::string::npos || b == std::string::npos ? h : h.substr(a + 6, b - a - 6);
  }
  // Passed by pointer to both the load and the events, so that a session sees the same limits and
  // network function throughout.
  JsConfig cfg;
  JsResult r{};
  // Owned by the fixture: run() frees it before making the next one, TearDown() frees the last.
  JsSession* s = nullptr;
  // Alerts of the latest fire(); those of the load are in r.alerts.
  std::string last_message;
};

// One row of a table test: the page's markup, the script expression to evaluate over it, and the
// expected value as a string, since eval() passes the value through String().
struct Case {
  const char* page;
  const char* expr;
  const char* want;
};

TEST_F(Dom, TheTreeBuilderAppliesItsImpliedCloses) {
  // Rows pair markup that leaves tags out or misplaces them with the tree it must give. An end tag
  // p with nothing open makes an empty p, and an end tag br makes a br. A trailing slash closes an
  // element inside svg but not a div, so "tekst" lands within the div. A second a or button closes
  // the first, which makes it a child of body and not of its predecessor.
  const Case cases[] = {
      {"<p>a<div>b</div>", "document.body.innerHTML", "<p>a</p><div>b</div>"},
      {"<div></p></div>", "document.body.firstChild.innerHTML", "<p></p>"},
      {"<ul><li>a<li>b</ul>", "document.body.firstChild.innerHTML", "<li>a</li><li>b</li>"},
      {"<table><tr><td>1<td>2</table>", "document.body.firstChild.innerHTML",
       "<tbody><tr><td>1</td><td>2</td></tr></tbody>"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "document.body.firstChild.children.length", "3"},
      {"<select><option>a<option>b<optgroup><option>c</select>", "document.body.firstChild.innerHTML",
       "<option>a</option><option>b</option><optgroup><option>c</option></optgroup>"},
      {"<a href=x>1<a href=y>2</a>", "document.getElementsByTagName('a').length + ':' + "
       "document.getElementsByTagName('a')[1].parentNode.nodeName", "2:BODY"},
      {"<table><tr><td><div>x</td><td>y</td></tr></table>", "document.getElementsByTagName('td').length", "2"},
      {"<div><span>x</div>y", "document.body.firstChild.nextSibling.data", "y"},
      {"<p>a</br>b", "document.body.firstChild.innerHTML", "a<br>b"},
      {"<svg><path d=1 /><circle r=2 /></svg>", "document.getElementsByTagName('svg')[0].innerHTML",
       "<path d=\"1\"></path><circle r=\"2\"></circle>"},
      {"<div/>tekst", "document.body.firstChild.innerHTML", "tekst"},
      {"<svg><p>a</svg><p>b", "document.getElementsByTagName('p').length", "2"},
      {"<button>a<button>b", "document.getElementsByTagName('button')[1].parentNode.nodeName", "BODY"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.page, c.expr), c.want) << c.page;
}

TEST_F(Dom, AttributesEntitiesAndRawText) {
  // Of the attributes a=1 and A=2 the first wins. Names are reported in lower case, yet outerHTML
  // keeps the HREF spelling. A quote that is never closed becomes part of an unquoted value. Code
  // point 0, values above 0x10FFFF and surrogates (0xD800 is 55296) each turn into U+FFFD. Raw
  // text ends at its own tag name in either case, so "xmpa" does not end an xmp.
  const Case cases[] = {
      {"<i a=1 A=2 HREF='x' b=\"q\" c d=>", "(function (e) { return e.getAttributeNames().join() + '|' + "
       "e.getAttribute('a') + '|' + e.outerHTML })(document.body.firstChild)",
       "a,href,b,c,d|1|<i a=\"1\" HREF=\"x\" b=\"q\" c d></i>"},
      {"<i title=\"&quot;&amp;&copy&#65;&#x42;&bogus;\">", "document.body.firstChild.getAttribute('title')",
       "\"&\u00a9AB&bogus;"},
      {"<i t='a\"b' u=it's>", "document.body.firstChild.getAttribute('t') + '|' + "
       "document.body.firstChild.getAttribute('u')", "a\"b|it's"},
      {"<i v=\"unclosed>x", "document.body.firstChild.getAttribute('v')", "\"unclosed"},
      {"<textarea>&lt;b&gt;</textarea>", "document.body.firstChild.firstChild.data", "<b>"},
      {"<style>&lt;</style>", "document.head.lastChild.firstChild.data", "&lt;"},
      {"<p>&#0;&#x110000;&#xD800;&#55296;&zwnj;x</p>",
       "escape(document.body.firstChild.textContent)", "%uFFFD%uFFFD%uFFFD%uFFFD%u200Cx"},
      {"<p>a&copy;b&copyc&notin;</p>", "document.body.firstChild.textContent", "a\u00a9b&copyc&notin;"},
      {"<title>a</TITLE >b", "document.head.lastChild.textContent + '|' + document.body.firstChild.data", "a|b"},
      {"<xmp></xmpa></xmp>", "document.body.firstChild.firstChild.data", "</xmpa>"},
      // "<?...>" and "<!x>" are comments, as browsers read them.
      {"<p>a<!-- c -->b<![CDATA[<x>]]><?pi?><!x>c", "document.body.firstChild.innerHTML",
       "a<!-- c -->b&lt;x&gt;<!--?pi?--><!--x-->c"},
      {"<p>a < b <3</p>", "document.body.firstChild.textContent", "a < b <3"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.page, c.expr), c.want) << c.page;
}

// Covers where nodes land when the page leaves out its head and body tags, and what the tree holds
// for scripts. Script elements keep their attributes but read as empty: the inline script with id
// i has the textContent "" although it has source text. The count of 3 scripts includes the one
// that eval() adds.
TEST_F(Dom, ThePageBuildSplitsHeadAndBodyAndRestoresItsScripts) {
  EXPECT_EQ(eval("\n <meta charset=utf-8><p>x</p>", "document.head.childNodes.length + ':' + "
                 "document.head.lastChild.nodeName + ':' + document.body.firstChild.nodeName"),
            "3:META:P") << "the test's script, the white space and the meta";
  run(" <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/x.dtd\">"
      "<html lang=pl><head><title>t</title></head><body class=k><p>x<script>addEventListener('load', function () {"
      " alert([document.doctype.name, document.doctype.publicId, document.doctype.systemId,"
      " document.documentElement.getAttribute('lang'), document.body.className,"
      " document.childNodes.length].join('|')) })</script>");
  // The final 2 counts the doctype and the html element; the space before the doctype made no
  // node.
  EXPECT_STREQ(r.alerts, "html|-//W3C//DTD XHTML 1.0 Strict//EN|http://www.w3.org/TR/x.dtd|pl|k|2");
  // rfind with position 0 can match only at the start, so this is a prefix check: the doctype
  // comes back with both identifiers and a line break after it.
  EXPECT_EQ(html().rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/x.dtd\">\n"
                          "<html lang=\"pl\">", 0), 0u);
  // A script after the body's start goes to the body; its element comes back with its attributes and text.
  EXPECT_EQ(eval("<body><script async src=x.js></script><script id=i>var q = 1</script>",
                 "(function (s) { return s.length + ':' + s[1].getAttributeNames() + ':' + s[1].childNodes.length +"
                 " ':' + s[2].id + ':' + s[2].textContent + ':' + s[1].parentNode.nodeName })"
                 "(document.getElementsByTagName('script'))"),
            "3:async,src:0:i::BODY");
  // The page's own bytes 1 and 2 survive next to the markers.
  EXPECT_EQ(eval("<p title='\x01' x=1>\x02</p>", "escape(document.body.firstChild.getAttribute('title') + "
                 "document.body.firstChild.textContent)"),
            "%01%02");
}

TEST_F(Dom, TreeChangesAndTheirFailures) {
  // Failures must leave the tree as it was, so several rows read it back after the catch. In the
  // splitText row "xyz" splits into "x" and "yz", offset 9 is out of range and throws, and the
  // count 99 is clamped to the one character left, giving "Qyz" for the parent. The position bits
  // add up: 20 is 16 (contained by) plus 4 (following), 10 is 8 (contains) plus 2 (preceding), and
  // 1 alone means disconnected.
  const Case cases[] = {
      {"<div id=a></div>", "(function (d, f) { f.appendChild(document.createElement('i'));"
       " f.appendChild(document.createTextNode('t')); d.appendChild(f);"
       " return f.childNodes.length + ':' + d.innerHTML })(document.getElementById('a'),"
       " document.createDocumentFragment())", "0:<i></i>t"},
      {"<div id=a><i></i></div>", "(function (d) { var i = d.firstChild; return (d.insertBefore(i, i) === i) +"
       " ':' + d.innerHTML })(document.getElementById('a'))", "true:<i></i>"},
      {"<div id=a><p><b id=b></b></p></div>", "(function (a, b) { try { b.appendChild(a) } catch (e) {"
       " return e.name + ':' + e.code + ':' + (e instanceof DOMException) + ':' + a.parentNode.nodeName + ':' +"
       " b.parentNode.nodeName } })(document.getElementById('a'), document.getElementById('b'))",
       "HierarchyRequestError:3:true:BODY:P"},
      {"", "(function () { var r = []; try { document.appendChild(document.createElement('x')) } catch (e) {"
       " r.push(e.name) } try { document.appendChild(document.createTextNode('x')) } catch (e) { r.push(e.name) }"
       " return r.join() + ':' + document.childNodes.length })()", "HierarchyRequestError,HierarchyRequestError:1"},
      {"<div id=a></div>", "(function (d) { var c = d.childNodes; d.appendChild(document.createElement('i'));"
       " d.appendChild(document.createElement('b')); return c.length + c[1].nodeName })"
       "(document.getElementById('a'))", "2B"},
      {"<div id=a><i></i></div>", "(function (d) { try { d.removeChild(document.body) } catch (e) {"
       " return e.name + ':' + e.message } })(document.getElementById('a'))", "NotFoundError:NotFoundError"},
      {"<div id=a><i></i><b></b><u></u></div>", "(function (d) { d.insertBefore(d.firstChild, d.lastChild);"
       " return d.innerHTML })(document.getElementById('a'))", "<b></b><i></i><u></u>"},
      {"<div id=a>xyz</div>", "(function (t) { var n = t.splitText(1); var r = []; try { t.splitText(9) }"
       " catch (e) { r.push(e.name) } t.replaceData(0, 99, 'Q'); return [t.parentNode.innerHTML, n.data, r]"
       ".join('|') })(document.getElementById('a').firstChild)", "Qyz|yz|IndexSizeError"},
      {"<div id=a><i>1</i><!--c--><b>2</b></div>", "(function (d) { var c = d.cloneNode(true); d.textContent = "
       "'n'; return c.innerHTML + '|' + d.innerHTML + '|' + d.textContent + '|' + c.textContent })"
       "(document.getElementById('a'))", "<i>1</i><!--c--><b>2</b>|n|n|12"},
      {"<div id=a><i id=x></i></div><b id=y></b>", "(function (x, y) { return [x.compareDocumentPosition(y),"
       " y.compareDocumentPosition(x), x.parentNode.compareDocumentPosition(x), x.compareDocumentPosition("
       "x.parentNode), x.compareDocumentPosition(document.createElement('q'))].join() })"
       "(document.getElementById('x'), document.getElementById('y'))", "4,2,20,10,1"},
      {"<i></i>", "DOMException.NOT_FOUND_ERR + ':' + new DOMException('m', 'DataCloneError').code + ':' +"
       " new DOMException().name + ':' + new DOMException('m', 'Other').code", "8:25:Error:0"},
      {"<i id=a></i>", "(function (a) { a.label = 'x'; return a.label + ':' + a.ownerDocument.nodeName + ':' +"
       " a.isConnected + ':' + document.createElement('q').isConnected })(document.getElementById('a'))",
       "x:#document:true:false"},
  };
  // Several rows share the same markup, so the expression is what tells a failing row apart.
  for (const Case& c : cases) EXPECT_EQ(eval(c.page, c.expr), c.want) << c.expr;
}

TEST_F(Dom, MutationRecordsFollowTheirOptions) {
  // Each line: the records the observer got, as type:target:added:removed:previous:next:attribute:old.
  const std::string fmt =
      "function fmt(rs) { return rs.map(function (m) { function n(x) { return x ? (x.id || x.nodeName) : '-' }"
      " return [m.type, n(m.target), m.addedNodes.map(n).join('+'), m.removedNodes.map(n).join('+'),"
      " n(m.previousSibling), n(m.nextSibling), m.attributeName, m.oldValue].join(':') }).join(' ') }";
  // Two observers watch the same element with different options: A wants its children and its
  // class attribute with old values, S wants children and text changes in the whole subtree. Each
  // gets its records in one call, so out ends up with two entries.
  run("<div id=a><p id=p><b id=g></b></p><i id=i></i></div><script>" + fmt +
      "var out = []; var a = document.getElementById('a'), p = document.getElementById('p');"
      "new MutationObserver(function (rs) { out.push('A ' + fmt(rs)) }).observe(a, {childList: true,"
      " attributeFilter: ['class'], attributeOldValue: true});"
      "new MutationObserver(function (rs) { out.push('S ' + fmt(rs)) }).observe(a, {subtree: true,"
      " characterData: true, characterDataOldValue: true, childList: true});"
      "a.className = 'k'; a.id = 'a'; a.className = 'm'; document.getElementById('g').appendChild("
      "document.createTextNode('t')); document.getElementById('g').firstChild.data = 'u';"
      "var q = document.createElement('q'); q.id = 'q'; a.insertBefore(q, document.getElementById('i'));"
      "a.removeChild(p);"
      "addEventListener('load', function () { alert(out.join(' / ')) })</script>");
  // The first class record has no old value, as join() writes null as an empty string; the second
  // has "k". Setting a.id is missing because of the filter, and A does not see the text added
  // under g, having no subtree option. In "childList:a:q::p:i::" q was added to a between p and i
  // and nothing was removed. Setting q.id leaves no trace: neither observer has that attribute
  // among its options.
  EXPECT_STREQ(r.alerts,
               "A attributes:a:::-:-:class: attributes:a:::-:-:class:k childList:a:q::p:i:: childList:a::p:-:q:: / "
               "S childList:g:#text::-:-:: characterData:#text:::-:-::t childList:a:q::p:i:: childList:a::p:-:q::");
  // Options that select nothing and a callback that is no function fail with the texts pages check.
  EXPECT_EQ(eval("", "(function () { try { new MutationObserver(1) } catch (e) { var a = e.message }"
                     " try { new MutationObserver(function () {}).observe(document.body, {subtree: true}) }"
                     " catch (e) { return a + '|' + e.message } })()"),
            "Failed to construct 'MutationObserver': parameter 1 is not of type 'Function'.|Failed to execute "
            "'observe' on 'MutationObserver': The options object must set at least one of 'attributes', "
            "'characterData', or 'childList' to true.");
}

TEST_F(Dom, AnObserverThatChangesTheTreeOnEveryCallIsCutAfter5000Flushes) {
  // The callback changes the attribute it observes, so each call causes the next and the loop
  // would not end by itself. n counts the calls and is also written to the title, which makes the
  // count visible in both the output and the alert.
  run("<div id=a></div><button>b</button><script>var n = 0, a = document.getElementById('a');"
      "new MutationObserver(function () { n++; a.setAttribute('title', n) }).observe(a, {attributes: true});"
      "a.setAttribute('title', 0); addEventListener('click', function () { alert(String(n)) });"
      "addEventListener('change', function () { a.setAttribute('title', 'x') })</script>");
  // The load still finishes with an output, and the title holds the value written by the last
  // call.
  EXPECT_NE(html().find("<div id=\"a\" title=\"5000\">"), std::string::npos) << html().substr(0, 200);
  // This click reads n without touching the tree, which shows that the record left over from the
  // cut did not restart the observer.
  fire(0);
  EXPECT_EQ(last_message, "5000");
  // Once the tree was quiet, a new change starts a new run of at most 5,000.
  fire(0, JS_KIND_CHANGE);
  // The change event set the title once, which began a second run of 5,000 calls: 5,000 + 5,000 =
  // 10,000.
  fire(0);
  EXPECT_EQ(last_message, "10000");
}

// The lists are compared by length and then element by element, so order and identity count, not
// just the number. For ids the first match in tree order must win: the innerHTML step creates a
// second element with id p1 while the paragraph p1 stands earlier in r. The other steps cover
// moves, fragments, detached subtrees, an id changed and changed back, and clearing. The strict
// comparison also requires null for an id that is not in the tree.
TEST_F(Dom, TheTagIndexAndTheIdMapAnswerAsAFreshWalk) {
  // After each step of the table the index's lists must equal a fresh walk of the tree for every tag.
  run("<div id=r><p id=p1><b>1</b></p><p id=p2><i>2</i><b>3</b></p></div><script>"
      "function walk(n, t, out) { for (var c = n.firstChild; c; c = c.nextSibling) { if (c.nodeType === 1) {"
      " if (c.localName === t) out.push(c); walk(c, t, out) } } return out }"
      "var tags = ['p', 'b', 'i', 'div', 'u'], bad = [];"
      "function check(step) { tags.forEach(function (t) { var a = document.getElementsByTagName(t),"
      " w = walk(document, t, []); if (a.length !== w.length || a.some(function (e, k) { return e !== w[k] }))"
      " bad.push(step + ':' + t) });"
      " ['p1', 'p2', 'n1', 'n2', 'r'].forEach(function (id) { var e = document.getElementById(id),"
      " w = walk(document, '*', []); var f = null; (function f2(n) { for (var c = n.firstChild; c && !f;"
      " c = c.nextSibling) { if (c.nodeType === 1 && c.id === id) f = c; else f2(c) } })(document);"
      " if (e !== f) bad.push(step + ':#' + id) }) }"
      "var r = document.getElementById('r'), p1 = document.getElementById('p1'),"
      " p2 = document.getElementById('p2');"
      "var steps = ["
      " function () { var b = document.createElement('b'); b.id = 'n1'; r.insertBefore(b, p2) },"
      " function () { p2.appendChild(p1) },"
      " function () { var f = document.createDocumentFragment(); f.appendChild(document.createElement('u'));"
      "   var b = f.appendChild(document.createElement('b')); b.id = 'n2'; r.insertBefore(f, r.firstChild) },"
      " function () { r.removeChild(p2) },"
      " function () { r.appendChild(p2); p2.id = 'p3'; p2.id = 'p2' },"
      " function () { r.replaceChild(p1, r.firstChild) },"
      " function () { p2.innerHTML = '<b><b id=p1></b></b><i>'; },"
      " function () { r.textContent = ''; },"
      " function () { document.body.appendChild(p2); p2.remove(); document.body.appendChild(r) }"
      "];"
      "check('start'); steps.forEach(function (f, k) { f(); check(k) });"
      "addEventListener('load', function () { alert(bad.join() || 'ok') })</script>");
  // On a failure the text lists the step and the tag or id that differed, such as "3:b" or
  // "3:#p2".
  EXPECT_STREQ(r.alerts, "ok");
}

TEST_F(Dom, AnUntouchedPageComesBackAsItsSourceWithoutScriptsAndComments) {
  const std::string page =
      "<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\"><title>T &amp; t</title>"
      "<style>a > b { color: red }</style></head><body class=\"x\">\n<h1 id=\"t\">Tytu\xc5\x82</h1>"
      "<!-- uwaga --><p>a &lt; b &copy &#169; &nbsp; <a href=\"/x?a=1&amp;b=2\">l</a><br>"
      "<img src=\"a.png\" alt=\"\"><input type=\"text\" name=\"q\" value=\"\">"
      "<script>var x = 1 < 2;</script><noscript>bez</noscript></p>\n"
      "<table><tbody><tr><td>1</td></tr></tbody></table><pre>  a\n b</pre></body></html>";
  run(page);
  // Text and attribute values keep the spelling of the source: "&copy" without its semicolon and
  // "&#169;" are not rewritten, and alt="" keeps its empty value. The differences are the script,
  // the comment and the noscript, which are gone with their content, a line break after the head
  // tag, and the number on the input.
  EXPECT_EQ(html(),
            "<!DOCTYPE html>\n<html lang=\"pl\"><head>\n<meta charset=\"utf-8\"><title>T &amp; t</title>"
            "<style>a > b { color: red }</style></head><body class=\"x\">\n<h1 id=\"t\">Tytu\xc5\x82</h1>"
            "<p>a &lt; b &copy &#169; &nbsp; <a href=\"/x?a=1&amp;b=2\">l</a><br>"
            "<img src=\"a.png\" alt=\"\"><input type=\"text\" name=\"q\" value=\"\" data-kvid=\"0\">"
            "</p>\n<table><tbody><tr><td>1</td></tr></tbody></table><pre>  a\n b</pre></body></html>");
}

TEST_F(Dom, ClickTargetsLinksAndFieldsGetTheirMarkers) {
  run("<div id=d><button id=b>b</button><a id=h href=#sekcja>h</a><a id=rel href=strona.html>r</a>"
      "<span>s</span></div><a id=own href='inna.html?a=1&amp;b'>o</a><a id=js href='JavaScript:void 0'>j</a>"
      "<input id=t name=q><input type=checkbox id=c onclick=1><input type=hidden name=h value=v>"
      "<form id=f><input type=submit></form>"
      "<script>document.getElementById('d').addEventListener('click', function () {});"
      "document.getElementById('own').addEventListener('mousedown', function () {});"
      "document.getElementById('f').addEventListener('submit', function () {});</script>");
  // Numbers follow document order, and an element has one number shared by its markers, as the
  // checkbox shows with 6 three times. The fragment link and the javascript link get their href
  // replaced by the number. The link with a listener of its own also keeps its real address in
  // data-kvhref. The plain link to strona.html is left alone although its parent div listens, and
  // the hidden field gets no number.
  EXPECT_EQ(body_of(html()),
            "<div id=\"d\" data-kvev=\"0\"><button id=\"b\" data-kvev=\"1\">b</button>"
            "<a id=\"h\" href=\"#kvev-2\">h</a><a id=\"rel\" href=\"strona.html\">r</a><span>s</span></div>"
            "<a id=\"own\" href=\"#kvev-3\" data-kvhref=\"inna.html?a=1&amp;b\">o</a>"
            "<a id=\"js\" href=\"#kvev-4\">j</a><input id=\"t\" name=\"q\" data-kvid=\"5\">"
            "<input type=\"checkbox\" id=\"c\" data-kvev=\"6\" data-kvch=\"6\" data-kvid=\"6\">"
            "<input type=\"hidden\" name=\"h\" value=\"v\">"
            "<form id=\"f\" data-kvev=\"7\"><input type=\"submit\" data-kvev=\"8\"></form>");
  // Number 1 is the button; the click bubbles to the div, whose listener is empty.
  EXPECT_EQ(fire(1), "(null)") << "an event that changed nothing has no output";
}

TEST_F(Dom, PageGlobalsNamedLikeTheModelsFieldsLeaveTheWindowAlone) {
  // A top-level var becomes a property of the window, so these names could be mistaken for the
  // fields in which the model keeps listeners and attributes.
  run("<p>x</p><script>var _l = 7, _on = {click: 1}, _a = {onclick: '1'};"
      "addEventListener('load', function () { alert('ok ' + _l) })</script>");
  EXPECT_STREQ(r.alerts, "ok 7");
  // If _on or _a had been read as the window's own, the paragraph would have become a click target
  // and would have a data-kvev marker.
  EXPECT_EQ(body_of(html()), "<p>x</p>") << "no click listener was made up from the page's globals";
}

TEST_F(Dom, MarkersThePageWroteItselfNeverReachTheBrowser) {
  run("<p data-kvev=5 data-kvid=1 data-kvbx=2 data-kvframe=f1 data-x=1><a href=#kvev-3>a</a>"
      "<img src=kvdu:4><img src=b.png></p><script>"
      "var s = document.createElement('style'); s.textContent = 'a{}</style><i>x</i></STYLE><b>';"
      "document.body.appendChild(s);"
      "var t = document.createElement('p'); t.textContent = '\\ud800<\\u00a0&'; document.body.appendChild(t);"
      "</script>");
  // An href or src that imitates a marker loses the whole attribute, while data-x and b.png stay.
  // Style text is not entity-encoded, so its end tags are written with a backslash; otherwise the
  // first would close the element and the rest would become markup. The lone surrogate has no
  // UTF-8 form and comes out as U+FFFD, the bytes ef bf bd.
  EXPECT_EQ(body_of(html()),
            "<p data-x=\"1\"><a>a</a><img><img src=\"b.png\"></p>"
            "<style>a{}<\\/style><i>x</i><\\/STYLE><b></style><p>\xef\xbf\xbd&lt;&nbsp;&amp;</p>");
}

TEST_F(Dom, FieldsWriteTheirStateAndHiddenBlocksTheirContent) {
  run("<input id=a value=x><input type=checkbox id=c checked><select><option>1<option selected>2"
      "<option selected>3</select><textarea id=t>old</textarea>"
      "<div style='color:red; display : none'>ukryte<b>x</b></div><div style='display:none'><input name=n></div>"
      "<script>addEventListener('click', function () { var a = document.getElementById('a');"
      " a._val = 'y\"'; document.getElementById('c')._chk = false; document.getElementById('t')._val = '<n>';"
      " document.body.appendChild(document.createComment('changed')); })</script>");
  std::string b = body_of(html());
  // The first hidden div loses its content in the output, text and b alike, while the second keeps
  // its content because there is a field in it. The spaces in "display : none" make no difference.
  // Of the two options marked selected, the output keeps the mark on the first.
  EXPECT_EQ(b, "<input id=\"a\" value=\"x\" data-kvid=\"0\"><input type=\"checkbox\" id=\"c\" checked "
               "data-kvev=\"1\" data-kvch=\"1\" data-kvid=\"1\"><select data-kvid=\"2\"><option>1</option><option selected>2</option><option>3"
               "</option></select><textarea id=\"t\" data-kvid=\"3\">old</textarea>"
               "<div style=\"color:red; display : none\"></div><div style=\"display:none\">"
               "<input name=\"n\" data-kvid=\"4\"></div>");
  // The window listens to clicks, so the checkbox is a click target; after the event the current state counts.
  std::string after = body_of(fire(1));
  // The quote in the new value is escaped, as the value is written between double quotes.
  EXPECT_NE(after.find("<input id=\"a\" value=\"y&quot;\" data-kvid=\"0\">"), std::string::npos) << after;
  // The checked attribute from the source is gone, since the current state is false.
  EXPECT_NE(after.find("<input type=\"checkbox\" id=\"c\" data-kvev=\"1\" data-kvch=\"1\" data-kvid=\"1\">"),
            std::string::npos)
      << after;
  // The textarea's content comes from its current value, "<n>", in place of the "old" in the
  // source, and is escaped as text.
  EXPECT_NE(after.find("<textarea id=\"t\" data-kvid=\"3\">&lt;n&gt;</textarea>"), std::string::npos) << after;
}

TEST_F(Dom, EventNumbersAreReusedOnlyAfter256NewOnesAndTwoOutputs) {
  // Event 1 removes the numbered button, event 2 numbers 256 new elements, events 3 and 4 only change the tree
  // (each a click on the second button).
  run("<button id=x onclick=1>x</button><button id=y onclick=1>y</button><div id=box></div><script>var step = 0;"
      "addEventListener('click', function () { step++; var box = document.getElementById('box');"
      " if (step === 1) document.getElementById('x').remove();"
      " if (step === 2) for (var i = 0; i < 256; i++) { var b = document.createElement('b');"
      "   b.setAttribute('onclick', '1'); box.appendChild(b) }"
      " if (step === 3 || step === 4) box.setAttribute('title', step);"
      " if (step === 5) { box.textContent = ''; var n = document.createElement('u'); n.addEventListener('click', function () {});"
      "   box.appendChild(n) } })</script>");
  // The starting point: x has number 0 and y has number 1, so the clicks below can go on using 1
  // after x is removed.
  EXPECT_NE(html().find("<button id=\"x\" data-kvev=\"0\">"), std::string::npos) << html();
  fire(1);
  // The new elements take 2 to 257, as 2 + 256 - 1 = 257. Had the 0 of the removed button been
  // reused at once, the last would have been 256.
  EXPECT_NE(fire(1).find("data-kvev=\"257\""), std::string::npos) << "256 numbers from 2 on, none freed yet";
  fire(1);  // the sweep releases number 0: pending
  fire(1);  // free from this output on
  // The fifth click also empties the box, but the numbers 2 to 257 were in use up to this event,
  // so the new element gets the 0 that was freed earlier.
  EXPECT_NE(fire(1).find("<u data-kvev=\"0\"></u>"), std::string::npos);
}

TEST_F(Dom, LargeInlineImagesCrossOnceAndAreNamedByNumber) {
  // The prefix is 22 characters long, so the whole addresses are exactly 2,000 and 800 characters.
  // The test needs one on each side of the size from which an image is replaced by a number.
  const std::string big = "data:image/png;base64," + std::string(2000 - 22, 'A');
  const std::string small = "data:image/png;base64," + std::string(800 - 22, 'A');
  run("<img src='" + big + "'><img src='" + small + "'><img src='" + big + "'><input>"
      "<script>addEventListener('change', function () { document.body.appendChild(document.createComment('x')) })"
      "</script>");
  // The two equal large images share number 1, while the small one stays in the output in full.
  EXPECT_EQ(body_of(html()), "<img src=\"kvdu:1\"><img src=\"" + small +
                                 "\"><img src=\"kvdu:1\"><input data-kvch=\"0\" data-kvid=\"0\">");
  // One handover for two elements: the address is recognized as already sent within the same
  // output.
  EXPECT_EQ(g_duris, 1);
  EXPECT_NE(fire(0, JS_KIND_CHANGE).find("<img src=\"kvdu:1\">"), std::string::npos);
  EXPECT_EQ(g_duris, 1) << "later outputs reuse the number";
}

TEST_F(Dom, APage50000DeepStillProducesItsOutput) {
  std::string page;
  // The div tags are never closed, so each nests in the one before. Code that called itself once
  // per level would need 50,000 nested calls to parse, clone, remove, index or write this tree.
  for (int i = 0; i < 50000; i++) page += "<div>";
  page += "x<script>addEventListener('load', function () { var d = document.body.cloneNode(true);"
          " var n = 0; for (var e = d; e.firstChild; e = e.firstChild) n++;"
          " document.body.firstChild.remove(); document.body.appendChild(d.firstChild);"
          " alert(n + ':' + document.getElementsByTagName('div').length + ':' + document.body.innerHTML.length) })"
          "</script>";
  run(page);
  // From the cloned body it is 50,000 steps down through the divs and one more to the text:
  // 50,001. The tag list has 50,000 because the original was removed before the clone went in. The
  // length is 50,000 * 11 for the tag pairs, 1 for the "x" and 17 for an empty script element:
  // 550,018.
  EXPECT_STREQ(r.alerts, "50001:50000:550018");
  // The page output leaves the script element out, so the 17 characters counted by innerHTML are
  // missing here: 39 + 550,000 + 1 = 550,040.
  EXPECT_EQ(html().size(), std::string("<html><head></head><body></body></html>").size() + 50000 * 11 + 1);
}

}  // namespace
