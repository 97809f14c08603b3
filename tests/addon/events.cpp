// The event model of the built-in script: dispatch, handlers and default actions against jsdom's logs of the
// same fixture pages, and the sequence of events a browser click, submit or field change becomes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/events";

const auto read = kvt::read_fixture;

// The page as both sides run it: the logging helpers first, the log written out last.
std::string page(const std::string& body) {
  // The helpers stand in the head so that scripts in the body can already call them, and W()
  // stands behind the out element it needs.
  return "<!DOCTYPE html><html><head><script>" + read(kDir + "/prelude.js") + "</script></head><body>" + body +
         "<pre id=out></pre><script>W()</script></body></html>";
}

std::string expected(const std::string& name) {
  // The fixture files may end in newlines, which the text taken from the page does not have, so
  // they are cut before the comparison.
  std::string s = read(kDir + "/expected/" + name + ".txt");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Returns the names without ".html", sorted because readdir gives no fixed order. A directory that
// cannot be opened gives an empty list, which the count in the fixture test turns into a failure.
std::vector<std::string> pages() {
  std::vector<std::string> names;
  DIR* d = opendir((kDir + "/pages").c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The length test comes first, as it keeps the subtraction from wrapping for short names; a
    // file called just ".html" is left out too.
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(n.substr(0, n.size() - 5));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string run_fixture(const std::string& name) {
  // A fresh session for each fixture, so neither listeners nor numbers carry over from one page to
  // the next.
  kvt::PageSession p;
  EXPECT_TRUE(p.run(page(read(kDir + "/pages/" + name + ".html"))));
  return p.out();
}

TEST(Events, FixturePagesLogAsJsdomDoes) {
  // Phases, once, stopping, handler objects, handler property against attribute against listener, a false
  // result, load kept from the window, and the default actions of boxes, radios, labels, links and submits.
  int n = 0;
  for (const std::string& name : pages()) {
    // Pages with this prefix are meant to disagree with jsdom and are compared in the next test
    // against logs of our own.
    if (name.rfind("differ-", 0) == 0) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(run_fixture(name), expected(name));
    n++;
  }
  // Guards against a missing or nearly empty fixture directory, with which the loop would pass
  // without checking anything.
  EXPECT_GE(n, 5);
}

TEST(Events, NamedCasesDifferFromJsdomByDesign) {
  // Listeners removed during a dispatch still run in it; at the target every listener runs in the order it
  // was added, after the handler. jsdom follows today's DOM order in both; each expected log is jsdom's.
  const struct {
    const char* name;
    // The log expected from this event model, while the file under expected/ holds the one from
    // jsdom. Both are compared, the first for equality and the second for difference.
    const char* ours;
  } cases[] = {
      {"differ-removal",
       "first removes second | second:click:t:2:t | third adds fourth | first removes second | third adds fourth | "
       "fourth:click:t:2:t"},
      {"differ-order", "handler-third:click:t:2:t | bubble-first:click:t:2:t | capture-second:click:t:2:t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = run_fixture(c.name);
    EXPECT_EQ(got, c.ours);
    EXPECT_NE(got, expected(c.name)) << "jsdom agrees now: the case can join the common fixtures";
  }
}

// A page that logs every event of the browser's sequences with its trust and its target.
const std::string kLogger =
    "<form id=f><input id=q name=q value=a><input type=checkbox id=c name=c><select id=s name=s><option>x"
    "<option>y</select><button id=b>b</button></form><a id=l href=\"/next?x=1\">l</a><pre id=out></pre><script>"
    "var log = [];"
    "['pointerdown','mousedown','focus','blur','focusin','focusout','pointerup','mouseup','click','input','change',"
    " 'keydown','keypress','keyup','submit'].forEach(function (t) {"
    "  document.addEventListener(t, function (e) { log.push(t + ':' + (e.target.id || e.target.localName) +"
    "   (e.isTrusted ? '' : ':untrusted') + (t === 'keypress' || t === 'keydown' ? ':' + e.key + e.charCode : '') +"
    "   (t === 'click' && e.clientX ? ':' + e.clientX + ',' + e.clientY + ',' + e.detail : ''));"
    "   if (!pending) { pending = 1; setTimeout(flush, 0); } }, true);"
    "});"
    "var pending = 0;"
    "function flush() { pending = 0; document.getElementById('out').textContent = log.splice(0).join(' ') }"
    "document.addEventListener('click', function () {}); addEventListener('change', function () {});"
    "document.getElementById('l').addEventListener('click', function () {});"
    "</script>";

// Reads the number that the serialised page gives an element: with id="b" data-kvev="7" the result
// is 7, as atoi stops at the quote. A key starting with "#", such as "#kvev-", is searched for as
// it stands, since links carry their number inside the address. The element must have the key
// after its id, because the search does not stop at the end of the tag. Returns -1 if the id or
// the key is not found.
int number_of(const std::string& html, const std::string& id, const char* attr = "data-kvev") {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return -1;
  const std::string key = attr[0] == '#' ? std::string(attr) : std::string(attr) + "=\"";
  const size_t a = html.find(key, at);
  return a == std::string::npos ? -1 : atoi(html.c_str() + a + key.size());
}

TEST(Events, BrowserEventsBecomeTheSequenceOfARealBrowser) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run(kLogger));
  // Taken after the page's scripts have run, because the numbers are read from the page as the
  // session writes it out.
  const std::string h = p.html();
  // Two kinds of numbers are in play: these name the target of an event, while data-kvid names the
  // field whose value is sent along.
  const int b = number_of(h, "b"), c = number_of(h, "c"), f = number_of(h, "f"), l = number_of(h, "l", "#kvev-");
  const int q = number_of(h, "q", "data-kvid"), s = number_of(h, "s", "data-kvid");
  // A missing number would be -1, and the calls below would then address nothing and fail in a
  // less obvious way.
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_GE(f, 0);
  ASSERT_GE(q, 0);

  // A click with a point: pointer and mouse buttons, the focus between them, then the click itself.
  p.event(b, {{nullptr, "__kvxy", "15,25", -1, 0}});
  // Nothing had the focus before, so no blur comes first. The click carries the point from
  // "__kvxy" and a detail of 1.
  EXPECT_EQ(p.out(), "pointerdown:b mousedown:b focus:b focusin:b pointerup:b mouseup:b click:b:15,25,1 submit:f");
  // The submit field holds the form's event number plus one.
  EXPECT_EQ(p.ev.submit, f + 1) << "the button submits its form";

  // The browser toggled the box itself: click, input and change once, and the box stays as sent.
  p.event(c, {{"c", "c", "on", 1, c + 1}});
  // Without a "__kvxy" point there are no pointer events, and the logger leaves out the
  // coordinates. The button from the step before loses the focus first.
  EXPECT_EQ(p.out(), "mousedown:c blur:b focusout:b focus:c focusin:c mouseup:c click:c input:c change:c");
  // The html pointer can be null, and building a std::string from null is undefined, hence the
  // fallback to an empty text.
  EXPECT_NE(std::string(p.ev.html ? p.ev.html : "").find("name=\"c\" checked"), std::string::npos);

  // A field typed into, then Enter: the field's input and change, then keydown, keypress, submit and keyup.
  p.event(f, {{"q", "q", "typed", -1, q + 1}}, JS_KIND_SUBMIT);
  // The focus moves from the box to the field before the value changes. The number after "Enter"
  // is charCode: 0 for keydown and 13 for keypress. The keyup arrives only after submit.
  EXPECT_EQ(p.out(),
            "blur:c focusout:c focus:q focusin:q input:q change:q keydown:q:Enter0 keypress:q:Enter13 submit:f"
            " keyup:q");
  EXPECT_EQ(p.ev.default_prevented, 0);

  // A select's change: its value and one input and change; an unknown option value is skipped.
  p.event(s, {{"s", "s", "y", -1, s + 1}}, JS_KIND_CHANGE);
  // In contrast to a click or a typed field, a select's change moves no focus, so neither blur nor
  // focus is logged.
  EXPECT_EQ(p.out(), "input:s change:s");
  p.event(s, {{"s", "s", "nie ma", -1, s + 1}}, JS_KIND_CHANGE);
  EXPECT_EQ(p.out(), "input:s change:s") << "the change itself still comes";

  // A link: its absolute address is the navigation.
  ASSERT_GE(l, 0);
  p.event(l);
  // The page holds the relative "/next?x=1"; what the browser gets is already resolved against the
  // page's address.
  EXPECT_STREQ(p.ev.nav, "http://127.0.0.1/next?x=1");

  // Unknown event numbers change nothing.
  p.event(9999);
  EXPECT_EQ(p.ev.message[0], '\0');
  // Being empty here also shows that the address of the link before is not carried over into the
  // next event.
  EXPECT_STREQ(p.ev.nav, "");
}

TEST(Events, PreventedDefaultsReachTheBrowserAndRestoreTheBox) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run(
      "<input type=checkbox id=c><a id=l href='http://127.0.0.1/x' onclick='return false'>l</a>"
      "<form id=f><input id=q><input type=checkbox id=k></form><pre id=out></pre><script>"
      "document.getElementById('c').addEventListener('click', function (e) { e.preventDefault() });"
      "document.getElementById('f').addEventListener('keydown', function (e) { e.preventDefault() });"
      "document.getElementById('k').addEventListener('click', function (e) { e.preventDefault() });"
      "addEventListener('change', function () { document.getElementById('out').textContent = 'changed' });"
      "</script>"));
  const std::string h = p.html();
  // All three elements have a number because each has a handler or listener of its own.
  const int c = number_of(h, "c"), l = number_of(h, "l", "#kvev-"), f = number_of(h, "f");
  // A script's click on the box is undone by its own listener.
  p.event(c, {{"c", nullptr, "on", 1, number_of(h, "c", "data-kvid") + 1}});
  EXPECT_EQ(p.ev.default_prevented, 1);
  // The browser sent the box as checked, with state 1, and the prevented click has to take that
  // back. Searching the whole page works because the word occurs nowhere else in it, neither in
  // the markup nor in the script.
  EXPECT_EQ(std::string(p.ev.html ? p.ev.html : "").find("checked"), std::string::npos) << "the box is restored";
  p.event(l, {{nullptr, "__kvxy", "1,1", -1, 0}});
  EXPECT_EQ(p.ev.default_prevented, 1) << "onclick returning false";
  // The link has an absolute address, so an empty navigation can only come from the prevented
  // default.
  EXPECT_STREQ(p.ev.nav, "");
  // No fields are sent. The form's keydown listener prevents the Enter key, and that alone must be
  // enough to hold back the submission.
  p.event(f, {}, JS_KIND_SUBMIT);
  EXPECT_EQ(p.ev.default_prevented, 1) << "a prevented Enter stops the submission";
  // The page's change listener would have written "changed" into the element.
  EXPECT_EQ(p.out(), "") << "no change came of any of them";
}

TEST(Events, FieldsFindTheirElementsByNumberIdOrTheirNamesInOrder) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<form id=f><input name=a><input name=a><input id=x></form><pre id=out></pre><script>"
                    "addEventListener('change', function (e) {});"
                    "document.getElementById('f').addEventListener('submit', function (e) {"
                    "  var i = document.getElementsByTagName('input');"
                    "  document.getElementById('out').textContent = i[0].value + ',' + i[1].value + ',' + i[2].value;"
                    "});</script>"));
  const int f = number_of(p.html(), "f");
  // A last value of 0 means that no number is known. The two fields called "a" then go to the
  // inputs of that name in order, "one" to the first and "two" to the second, and the third field
  // is found by its id "x". The submit listener reads the values, so they have to be in place
  // before submit is dispatched.
  p.event(f, {{"", "a", "one", -1, 0}, {"", "a", "two", -1, 0}, {"x", "", "three", -1, 0}}, JS_KIND_SUBMIT);
  EXPECT_EQ(p.out(), "one,two,three");
}

TEST(Events, APreventedRadioClickGivesTheGroupBackItsCheckedButton) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<input type=radio name=r id=a checked><input type=radio name=r id=b><pre id=out></pre><script>"
                    "var b = document.getElementById('b'), seen;"
                    "b.addEventListener('click', function (e) { seen = [a.checked, b.checked].join();"
                    " e.preventDefault() });"
                    "var a = document.getElementById('a'); b.click();"
                    "document.getElementById('out').textContent = seen + ' ' + [a.checked,"
                    " b.checked].join()</script>"));
  // The first pair is what the listener sees: b is already checked and a is not. The second pair
  // is read after the click, when preventDefault has given the check back to a.
  EXPECT_EQ(p.out(), "false,true true,false");
}

TEST(Events, LoadingEndsWithReadyStatesContentLoadedAndTheWindowsLoad) {
  kvt::PageSession p;
  // The log is written from a timeout set in the last load listener, because the body's onload
  // still has to run after it and would otherwise be lost.
  ASSERT_TRUE(p.run(
      "<body onload=\"log.push('body onload ' + (this === window) + ' ' + event.type)\"><pre id=out></pre><script>"
      "var log = [document.readyState];"
      "document.addEventListener('readystatechange', function () { log.push('rs ' + document.readyState) });"
      "document.addEventListener('DOMContentLoaded', function (e) { log.push('dcl ' + e.bubbles) });"
      "document.addEventListener('load', function () { log.push('doc load') });"
      "addEventListener('load', function (e) { log.push('win load ' + (e.target === document) + ' ' + e.eventPhase) });"
      "addEventListener('load', function () { setTimeout(function () {"
      " document.getElementById('out').textContent = log.join(' | ') }, 0) });"
      "</script></body>"));
  // "doc load" is missing on purpose: the window's load has the document as its target, yet
  // listeners on the document do not get it. Phase 2 means at target, and the body's onload runs
  // with the window as "this".
  EXPECT_EQ(p.out(), "loading | rs interactive | dcl true | rs complete | win load true 2 | body onload true load");
  // A page that made readyState a getter of its own still ends complete.
  ASSERT_TRUE(p.run("<pre id=out></pre><script>Object.defineProperty(document, 'readyState', {get: function () {"
                    " return 'mine' }, configurable: true});"
                    "onload = function () { document.getElementById('out').textContent = document.readyState"
                    " }</script>"));
  EXPECT_EQ(p.out(), "complete");
}

TEST(Events, EventObjectsTakeOnlyTheirOwnFields) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run(
      "<pre id=out></pre><script>var r = [];"
      "var m = new MouseEvent('click', {clientX: 5, key: 'x', bubbles: true});"
      "r.push([m.clientX, m.key, m.which, m.bubbles, m.cancelable, m.isTrusted, m.detail, m instanceof Event].join());"
      "var pe = new PointerEvent('pointerdown', {pointerId: 3});"
      "r.push([pe.pointerId, pe.pointerType, pe.which, pe instanceof MouseEvent, pe.getCoalescedEvents()[0] === pe,"
      " pe.altitudeAngle.toFixed(4)].join());"
      "var k = new KeyboardEvent('keydown', {key: 'Enter', keyCode: 13}); r.push([k.key, k.keyCode, k.which,"
      " k.repeat].join());"
      "var c = document.createEvent('CustomEvents'); c.initCustomEvent('hey', true, true, 7);"
      "r.push([c instanceof CustomEvent, c.type, c.bubbles, c.detail, document.createEvent('Nope') instanceof"
      " Event].join());"
      "var t = new TouchEvent('touchstart'), t2 = new TouchEvent('touchstart'); r.push(t.touches !== t2.touches);"
      "var e = new Event('x', {cancelable: true}); e.preventDefault(); var f = new Event('x'); f.preventDefault();"
      "r.push([e.defaultPrevented, e.returnValue, f.defaultPrevented, f.returnValue].join());"
      "var fake = new Event('x'); try { fake.isTrusted = true } catch (x) {} r.push(fake.isTrusted);"
      "try { Event('x'); r.push('called') } catch (x) { r.push(x.name + ' ' + (window.type === undefined)) }"
      "class Mine extends CustomEvent { constructor() { super('mine', {detail: 2}) } }"
      "var mine = new Mine(); r.push([mine.type, mine.detail, mine instanceof Event].join());"
      "document.getElementById('out').textContent = r.join(' | ')</script>"));
  // An undefined or null entry prints as nothing between the commas, so "5,,1" says that the key
  // given to a MouseEvent was dropped. The angle 1.5708 is half of pi. An unknown interface name
  // still gives an Event, an event that is not cancelable ignores preventDefault, and calling
  // Event without new throws before it can leave a "type" on the window.
  EXPECT_EQ(p.out(),
            "5,,1,true,false,false,0,true | 3,mouse,,true,true,1.5708 | Enter,13,0,false | true,hey,true,7,true"
            " | true | "
            "true,false,false,true | false | TypeError true | mine,2,true");
}

TEST(Events, PointerPathsMoveOverTheBodyAndAskTheBrowserOnce) {
  // The request callback below captures nothing, so its counter has to be static, and it is set to
  // 0 by hand so that a repeated run of the test starts afresh.
  static int wants;
  wants = 0;
  kvt::PageSession p;
  // Set before the page runs, since its script adds the move listeners that cause the request.
  p.cfg.net = [](JsRequest*, const char* method, const char*, const char*, uint64_t, const char*, int* status,
                 char* ctype, int ctype_size, char** body_out, uint64_t* len_out) {
    if (!strcmp(method, "KV-WANTMOVE")) wants++;
    snprintf(ctype, size_t(ctype_size), "text/plain");
    *body_out = strdup("");
    *len_out = 0;
    *status = 200;
    // Any request is answered with status 200 and an empty text, so the page's loading cannot fail
    // on it.
    return true;
  };
  ASSERT_TRUE(p.run("<pre id=out></pre><script>var log = [];"
                    "['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'pointermove', 'mousemove']"
                    ".forEach(function (t) {"
                    " document.addEventListener(t, function (e) { log.push(t + ' ' + e.target.localName + ' ' +"
                    " e.clientX + ','"
                    "  + e.clientY + ' ' + e.screenY + ' ' + e.movementX + ' ' + e.buttons + ' ' + e.isTrusted)"
                    " }, true) });"
                    "addEventListener('mousemove', function () {});"
                    "setInterval(function () { if (log.length) document.getElementById('out').textContent ="
                    " log.splice(0).join(' | ') }, 1000)"
                    "</script>"));
  // The script adds a pointermove and a mousemove listener on the document and another mousemove
  // on the window, and all of them together must cause a single request.
  EXPECT_EQ(wants, 1) << "asked once however many move listeners";
  // The two points are separated by a semicolon. The first enters the body and so brings the over
  // and enter events before the moves; the second stays on the body and brings only moves, with
  // movementX 15 - 10 = 5.
  p.event(999998, {{nullptr, "__kvmv", "10,20,0;15,20,16", -1, 0}});
  EXPECT_EQ(p.out(),
            "pointerover body 10,20 80 0 0 true | pointerenter body 10,20 80 0 0 true | mouseover body 10,20 80"
            " 0 0 true | "
            "mouseenter body 10,20 80 0 0 true | pointermove body 10,20 80 0 0 true | mousemove body 10,20 80 0"
            " 0 true | "
            "pointermove body 15,20 80 5 0 true | mousemove body 15,20 80 5 0 true");
  // Delivering a path must not lead to another request.
  EXPECT_EQ(wants, 1);
}

}  // namespace
