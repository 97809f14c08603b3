// Layout boxes of the built-in script on given box tables: estimates before the first layout, the fetched boxes,
// number reclaim at the browser's limit, scroll positions, intersection and resize observers and the rectangle
// types. (tests/addon/layout_boxes.cpp answers the fetch with the browser's own layout instead.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "addon/page_session.h"

namespace {

// A test sets these globals and box_net reads them, since the callback is a plain function with no
// parameter that carries test data. They outlive a page, so the BoxPage constructor resets them,
// and two pages in use at once would share one table.
std::string g_boxes;  // the browser's answer to the next box fetch
int g_fetches = 0;
// Status of the box fetch alone; requests with another method are answered with 200 whatever it
// holds.
int g_status = 200;

// Stands in for the network of the page session. The reply is a heap copy made by strdup, because
// the local string is gone once the function returns.
bool box_net(JsRequest*, const char* method, const char*, const char*, uint64_t, const char*, int* status, char* ctype,
             int ctype_size, char** body_out, uint64_t* len_out) {
  snprintf(ctype, size_t(ctype_size), "text/plain");
  std::string body;
  *status = 200;
  // Only the box fetch gets the table; other requests get an empty text reply, so a page can load
  // without any of them failing.
  if (!strcmp(method, "KV-BOXES")) {
    g_fetches++;
    body = g_boxes;
    *status = g_status;
  }
  *body_out = strdup(body.c_str());
  *len_out = body.size();
  return true;
}

// A page session whose fetches get g_boxes, with a button (event 0) that runs the page's show() into #out.
struct BoxPage : kvt::PageSession {
  // The window is 640 x 400, and many expected numbers rest on it: 400 is the root height the
  // intersection observers report, and the estimated block width of 620 is 20 less than 640.
  // Changing either value means working out the expectations again.
  BoxPage() {
    g_boxes.clear();
    g_fetches = 0;
    g_status = 200;
    cfg.net = box_net;
    cfg.vw = 640;
    cfg.vh = 400;
  }
  // The button stands before the test's markup, which keeps it event 0 whatever the body holds.
  // The script comes last so that its elements exist when it runs, with out and $() already
  // declared for it. The script has to define show(), because the button calls it by name.
  bool page(const std::string& body, const std::string& script) {
    return run("<button onclick='show()'>show</button><pre id=out></pre>" + body + "<script>var out ="
               " document.getElementById('out'); function $(i) { return document.getElementById(i); }\n" +
               script + "</script>");
  }
  // A step of the browser: the boxes fetched, then the scroll offset, then show().
  std::string step(const std::string& boxes, int scroll = -1) {
    // The table has to be in place before the event, since the fetch happens while the event is
    // handled.
    g_boxes = boxes;
    // A negative scroll sends no offset field at all, which is different from sending 0. The
    // temporary string behind c_str() lives until the whole call has ended, so the pointer stays
    // valid for the event.
    if (scroll >= 0)
      event(0, {{nullptr, "__kvsy", std::to_string(scroll).c_str(), -1, 0}});
    else
      event(0);
    return out();
  }
};

// Gives "left,top widthxheight", the form of the expected strings in the tests that use it.
const char* const kMeasure =
    "function m(e) { return e.offsetLeft + ',' + e.offsetTop + ' ' + e.offsetWidth + 'x' + e.offsetHeight; }\n";

// The inline widths follow from the font size. At 20px, ten digits give 10 x 20 x 0.5 + 8 = 108;
// 12pt is 16px and gives 88 again; 50% of 2em is back at 16px; 0.5rem is 8px whatever the parent's
// 3em, so 40 + 8 = 48. Text too long for the line stops at the block width of 620.
TEST(Boxes, EstimatesBeforeTheFirstLayout) {
  struct Case {
    const char* html;  // the element with id t
    const char* want;  // offsetLeft,offsetTop widthxheight
  } cases[] = {
      {"<div id=t>a plain div</div>", "0,100 620x18"},
      {"<span id=t>0123456789</span>", "0,100 88x18"},  // ceil(10 x 16 x 0.5) + 8
      {"<b id=t>0123456789</b>", "0,100 98x18"},        // bold: x 0.56
      {"<span id=t style='font-weight:700'>0123456789</span>", "0,100 98x18"},
      {"<div style='font-size:20px'><span id=t>0123456789</span></div>", "0,100 108x18"},
      {"<div style='font-size:12pt'><span id=t>0123456789</span></div>", "0,100 88x18"},
      {"<div style='font-size:2em'><span id=t style='font-size:50%'>0123456789</span></div>", "0,100 88x18"},
      {"<div style='font-size:3em'><span id=t style='font-size:0.5rem'>0123456789</span></div>", "0,100 48x18"},
      {"<small id=t>0123456789</small>", "0,100 75x18"},  // ceil(66.4) + 8
      {"<span id=t>ab <img width=30 height=10></span>", "0,100 58x18"},
      {"<span id=t><img></span>", "0,100 620x18"},  // an image of unknown width
      {"<span id=t>text<div>block</div></span>", "0,100 620x18"},
      {"<span id=t>" "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
       "</span>", "0,100 620x18"},
      {"<span id=t style='display:block'>0123456789</span>", "0,100 620x18"},
      {"<div id=t style='float:left'>0123456789</div>", "0,100 88x18"},
      {"<div id=t style='width:300px;height:40px'>sized</div>", "0,100 300x40"},
      {"<img id=t width=50 height=20>", "0,100 50x20"},
      {"<div id=t style='position:absolute;left:30px;top:40px'>x</div>", "30,40 620x18"},
      {"<div id=t style='position:fixed;left:5px;top:6px'><img width=100 height=50></div>", "5,6 120x90"},
      {"<div id=t style='position:absolute;left:5px;top:6px;height:10px'><img width=100></div>", "5,6 120x10"},
      {"<div style='display:none'><p id=t>hidden</p></div>", "0,0 0x0"},
      {"<p id=t hidden>hidden</p>", "0,0 0x0"},
      {"<template><p>x</p></template><div id=t></div>", "0,100 620x18"},
  };
  for (const Case& c : cases) {
    // A fresh page for each case, so that no box number or estimate carries over from the one
    // before.
    BoxPage p;
    ASSERT_TRUE(p.page(c.html, std::string(kMeasure) + "function show() { out.textContent = m($('t')); }"));
    // The empty table names no element, so the values read are still estimates after the fetch.
    EXPECT_EQ(p.step(""), c.want) << c.html;
  }
  BoxPage p;
  // The div d is created but never inserted, which is why its width and top are expected to be 0.
  ASSERT_TRUE(p.page("", "var d = document.createElement('div');"
                         "function show() { var r = document.documentElement;"
                         " out.textContent = [r.clientWidth, r.clientHeight, d.offsetWidth, d.offsetTop].join(); }"));
  EXPECT_EQ(p.step(""), "620,400,0,0") << "the root is the window; a detached element has no size";
}

// A table line is number, left, top, width, height and, optionally, the scroll height. The numbers
// 1 to 5 belong to a to e because the script reads offsetWidth in that order while it loads.
TEST(Boxes, FetchedBoxesReplaceTheEstimates) {
  BoxPage p;
  ASSERT_TRUE(p.page(
      "<div id=a>a</div><span id=b>two lines</span><div id=c>hidden</div><div id=d style='height:50px'>pane</div>"
      "<div id=e style='position:absolute;left:70px;top:80px'>moved</div>",
      std::string(kMeasure) +
          "var resizes = 0; addEventListener('resize', function () { resizes++; });"
          "['a', 'b', 'c', 'd', 'e'].forEach(function (i) { $(i).offsetWidth; });"
          "function show() { var r = $('a').getBoundingClientRect(), q = $('c').getClientRects();"
          " out.textContent = ['a', 'b', 'c', 'd', 'e'].map(function (i) { return m($(i)); }).join(' | ') + ' | ' +"
          " $('d').scrollHeight + ' ' + $('d').clientHeight + ' | ' + [r.x, r.y, r.width, r.height, r.top,"
          " r.bottom].join() + ' | ' + q.length + ' | resizes ' + resizes + ' | ' +"
          " getComputedStyle($('a')).width; }"));
  // The numbers must already be in the markup after loading, before any step, because the table
  // refers to elements by them.
  const std::string html = p.html();
  for (const char* n : {"data-kvbx=\"1\"", "data-kvbx=\"5\""}) EXPECT_NE(html.find(n), std::string::npos) << html;

  // Two lines for number 2 are joined: left 8, top 40, right 100 + 50 = 150, bottom 56 + 16 = 72,
  // hence 142x32. The -99999 line means no box, so c has size 0 and no client rects. Scrolling by
  // 30 moves the client rect of a from top 20 to -10 but leaves its offsetTop alone. The malformed
  // line and the unknown number 9999 are skipped without spoiling the rest.
  EXPECT_EQ(p.step("1 8 20 600 18\n2 100 40 50 16\n2 8 56 30 16 16\n3 -99999 -99999 0 0 0\n4 8 80 600 50 300\n"
                   "5 9 9 100 18\nbad line\n9999 1 1 1 1\n",
                   30),
            "8,20 600x18 | 8,40 142x32 | 0,0 0x0 | 8,80 600x50 | 70,80 100x18 | 300 50 | 8,-10,600,18,-10,8 | 0 |"
            " resizes 1 | 600px");
  // An unchanged width is no resize; a changed one is.
  EXPECT_EQ(p.step("1 8 30 600 18\n").substr(0, 12), "8,30 600x18 ");
  EXPECT_NE(p.out().find("resizes 1"), std::string::npos) << p.out();
  p.step("1 8 30 500 18\n");
  // The count is already 2 in the text that show() wrote in this step, so the resize event has to
  // run before the click handler.
  EXPECT_NE(p.out().find("resizes 2"), std::string::npos) << p.out();
  // A refused fetch changes nothing.
  g_status = 500;
  // The reply still carries a well-formed box of 1x1; only the status keeps it from being used,
  // and a keeps the 500 of the step before.
  EXPECT_EQ(p.step("1 0 0 1 1\n").substr(0, 12), "8,30 500x18 ");
}

// The 2000 divs are measured in order, so els[i] gets number i + 1, and removing els[100] to
// els[109] frees 101 to 110. The page does its work in two steps: window.stage is unset in the
// first and set in the second.
TEST(Boxes, NumbersAreReclaimedAtTheLimit) {
  BoxPage p;
  ASSERT_TRUE(p.page("<div id=host></div>",
                     "var els = [];"
                     "for (var i = 0; i < 2000; i++) { var d = document.createElement('div'); $('host').appendChild(d);"
                     " d.offsetWidth; els.push(d); }"
                     "function show() {"
                     " if (!window.stage) { for (var i = 0; i < 10; i++) els[100 + i].remove();"
                     "  var n = document.createElement('p'); n.id = 'new'; $('host').appendChild(n); n.offsetWidth;"
                     "  window.stage = 1; out.textContent = 'detached'; return; }"
                     " for (var i = 0; i < 64; i++) { var q = document.createElement('p'); $('host').appendChild(q);"
                     "  q.offsetWidth; q.className = 'late'; }"
                     " out.textContent = 'late'; }"));
  EXPECT_EQ(p.step(""), "detached");
  std::string html = p.html();
  // The page written out by the step is newer than the one from loading, so it is preferred when
  // there is one. It is copied by its length.
  if (p.ev.html) html.assign(p.ev.html, p.ev.html_len);
  // The new element took the number of one of the ten detached ones.
  const size_t at = html.find("id=\"new\"");
  ASSERT_NE(at, std::string::npos);
  // Cutting out just the opening tag around the id makes sure that the number found belongs to
  // this element and not to a neighbour.
  const size_t s = html.rfind('<', at), e = html.find('>', at);
  const std::string tag = html.substr(s, e - s);
  const size_t k = tag.find("data-kvbx=\"");
  ASSERT_NE(k, std::string::npos) << tag;
  // 11 is the length of the text data-kvbx=" that precedes the number; atoi stops at the closing
  // quote.
  const int n = atoi(tag.c_str() + k + 11);
  EXPECT_GE(n, 101) << tag;
  EXPECT_LE(n, 110) << tag;
  // With every number in use on connected elements, the least recently measured ones give theirs up.
  EXPECT_EQ(p.step(""), "late");
  // Here the step must have written a page: the 64 new elements exist only in that output.
  html.assign(p.ev.html, p.ev.html_len);
  int late = 0;
  // The i++ steps past the start of the last match, without which find would return the same place
  // for ever.
  for (size_t i = 0; (i = html.find("class=\"late\"", i)) != std::string::npos; i++) {
    const size_t te = html.find('>', i), ts = html.rfind('<', i);
    late += html.substr(ts, te - ts).find("data-kvbx=") != std::string::npos;
  }
  // 64 is more than the ten detached numbers could supply, so the rest must come from elements
  // still in the page.
  EXPECT_EQ(late, 64);
}

// Element c is 100 high with 500 of content, so scrollTop ranges from 0 to 400: -5 becomes 0 and
// 1e9 becomes 400. 350 is kept, but 398, two short of the end, becomes 400. Element f has no
// content beyond its box and stays at 0. Both are written out with -1 in place of an offset.
TEST(Boxes, ScrollTopPinsAndIsWrittenOut) {
  BoxPage p;
  ASSERT_TRUE(p.page("<div id=c style='height:100px;overflow:auto'>chat</div><div id=f>flat</div>",
                     "var seen = [];"
                     "addEventListener('scroll', function (e) { seen.push(scrollY + ':' + e.isTrusted); });"
                     "$('c').offsetWidth; $('f').offsetWidth;"
                     "function show() { var c = $('c'), f = $('f'), r = [];"
                     " [50, -5, 1e9, 350, 398].forEach(function (v) { c.scrollTop = v; r.push(c.scrollTop); });"
                     " f.scrollTop = 20;"
                     " out.textContent = r.join() + ' ' + f.scrollTop + ' ' + document.documentElement.scrollTop +"
                     " ' ' + document.body.scrollTop + ' ' + pageYOffset + ' ' + seen.join(); }"));
  const std::string first = "50,0,400,350,400 0 120 120 120 120:true";
  EXPECT_EQ(p.step("1 8 8 600 100 500\n2 8 108 600 18\n", 120), first);
  const std::string html(p.ev.html, p.ev.html_len);
  EXPECT_NE(html.find("data-kvst=\"-1\" data-kvbx=\"1\""), std::string::npos) << html;
  EXPECT_NE(html.find("data-kvst=\"-1\" data-kvbx=\"2\""), std::string::npos) << "no room to scroll pins\n" << html;
  // The same offset again is no scroll.
  EXPECT_EQ(p.step("", 120), first);
}

// The thresholds are given unsorted and read back as 0/0.5/1, and observing t twice yields one
// entry. The timer runs show() after the first callbacks, so their entries are in the output
// before any step.
TEST(Boxes, IntersectionObserverReportsStatesAndThresholdCrossings) {
  BoxPage p;
  ASSERT_TRUE(p.page(
      "<div id=t style='height:100px'>target</div><div id=g>gone</div>",
      "var log = [];"
      "function show() { out.textContent = log.join(' '); }"
      "var io = new IntersectionObserver(function (es, o) { es.forEach(function (e) {"
      " log.push(e.target.id + ':' + e.isIntersecting + ':' + Math.round(e.intersectionRatio * 100) + ':' +"
      "  e.boundingClientRect.top + ':' + e.intersectionRect.height + ':' + e.rootBounds.height); });"
      " log.push(o === io ? 'cb' : 'other'); }, {threshold: [1, 0, 0.5]});"
      "io.observe($('t')); io.observe($('t')); io.observe($('g'));"
      "log.push(io.thresholds.join('/') + ' ' + io.rootMargin); setTimeout(show, 0);"));
  // Before the first layout the targets count as fully visible.
  EXPECT_EQ(p.out(), "0/0.5/1 0px 0px 0px 0px t:true:100:100:100:400 cb g:true:100:100:18:400 cb");
  // The target spans 1000 to 1100 and the window is 400 high. At scroll 610 the window ends at
  // 1010, so 10 of 100 pixels show; at 670 it is 70 percent, which crosses no threshold after 50.
  // At 1100 the edges only touch and the target counts as out, while at 1099 one pixel is enough
  // to count as in.
  struct Step {
    const char* boxes;
    int scroll;
    const char* add;  // what the step adds to the log
  } steps[] = {
      {"1 0 1000 600 100\n2 -99999 -99999 0 0 0\n", 0, " t:false:0:1000:0:400 g:false:0:0:0:400 cb"},
      {"", 550, ""},                             // the target is still below the window
      {"", 550, ""},                             // nothing changed
      {"", 610, " t:true:10:390:100:400 cb"},    // a tenth in view
      {"", 650, " t:true:50:350:100:400 cb"},    // half
      {"", 670, ""},                             // still between half and whole
      {"", 700, " t:true:100:300:100:400 cb"},   // whole
      {"", 1100, " t:false:0:-100:0:400 cb"},    // gone past the top: its bottom meets the window's top
      {"1 0 1000 600 100\n", 1099, " t:true:1:-99:100:400 cb"},
  };
  // The page never clears its log, so the expected text grows with each step. An empty add
  // therefore proves that no callback ran at all.
  std::string want = p.out();
  for (const Step& s : steps) {
    want += s.add;
    EXPECT_EQ(p.step(s.boxes, s.scroll), want) << s.scroll;
  }
  // Unobserved targets and disconnected observers report nothing.
  ASSERT_TRUE(p.page("<div id=t>t</div>",
                     "var n = 0, io = new IntersectionObserver(function (es) { n += es.length; });"
                     "io.observe($('t')); io.unobserve($('t'));"
                     "var io2 = new IntersectionObserver(function (es) { n += es.length; }, {rootMargin: '-50%'});"
                     "io2.observe($('t')); io2.disconnect();"
                     "function show() {"
                     " out.textContent = n + ' ' + io2.rootMargin + ' ' + io.takeRecords().length; }"));
  // Both targets are dropped before the script ends, so neither first report is delivered and n
  // stays 0. The margin reads back as it was given.
  EXPECT_EQ(p.step("1 0 0 10 10\n", 500), "0 -50% 0");
}

TEST(Boxes, IntersectionObserverMarginsRootsAndWaitingTargets) {
  BoxPage p;
  // Numbers go out in the order of first use: pane is 1 through offsetWidth, then far is 2 and in
  // is 3 through observe().
  ASSERT_TRUE(p.page(
      "<div id=pane><div id=in>in</div></div><div id=late>late</div><div id=far>far</div>",
      "var log = [];"
      "function show() { out.textContent = log.join(' '); }"
      "function cb(es) { es.forEach(function (e) { log.push(e.target.id + ':' + e.isIntersecting); }); }"
      "var m = new IntersectionObserver(cb, {rootMargin: '100px 0px 25%'});"
      "var r = new IntersectionObserver(cb, {root: $('pane')});"
      "$('pane').offsetWidth; m.observe($('far')); r.observe($('in')); setTimeout(show, 0);"));
  EXPECT_EQ(p.out(), "far:true in:true");
  // The band reaches 100 px below the window (bottom margin 25% of 400): far at 470 is in; in at 300 is outside
  // the pane that is its root.
  EXPECT_EQ(p.step("1 0 0 600 200\n3 0 300 600 18\n2 0 470 600 18\n"), "far:true in:true in:false");
  // Observed after the first layout, with no box of its own: it waits two fetches, then its parent stands in.
  ASSERT_TRUE(p.page(
      "<div id=box><span id=late>late</span></div>",
      "var log = [];"
      "function show() { if (!window.on) { window.on = 1; io.observe($('late')); } out.textContent = log.join(' ');"
      " }"
      "var io = new IntersectionObserver(function (es) { es.forEach(function (e) {"
      " log.push(e.target.id + ':' + e.isIntersecting + ':' + e.boundingClientRect.top); }); });"
      "$('box').offsetWidth;"));
  // The observe() call runs in this step's show(), after its fetch, so the two fetches waited for
  // are those of the next two steps.
  EXPECT_EQ(p.step("1 0 50 600 18\n"), "");
  EXPECT_EQ(p.step("1 0 50 600 18\n"), "");
  // The top of 60 is the box from this fetch, not the 50 of the earlier ones, so the parent's
  // current position is what gets reported.
  EXPECT_EQ(p.step("1 0 60 600 18\n"), "late:true:60");
}

// The counter n takes in every entry, while log keeps only the first three so that the output
// stays short.
TEST(Boxes, ResizeObserverReportsSizeChangesUpToFifty) {
  BoxPage p;
  ASSERT_TRUE(p.page("<div id=t>t</div><div id=z style='display:none'>z</div>",
                     "var log = [], n = 0;"
                     "function show() { out.textContent = n + ' ' + log.join(' '); }"
                     "var ro = new ResizeObserver(function (es, o) { es.forEach(function (e) { n++;"
                     " if (log.length < 3) log.push(e.target.id + ':' + e.contentRect.width + 'x' +"
                     "  e.contentRect.height + ':' + e.borderBoxSize[0].inlineSize + ':' +"
                     "  (e instanceof ResizeObserverEntry) + ':' + (o === ro));"
                     " }); });"
                     "ro.observe($('t')); ro.observe($('z')); setTimeout(show, 0);"));
  EXPECT_EQ(p.out(), "0 ") << "no size before the first layout; a first 0 x 0 is kept quiet";
  EXPECT_EQ(p.step("1 8 8 300 18\n"), "1 t:300x18:300:true:true");
  // The same size again must not be reported, so the count stays at 1.
  EXPECT_EQ(p.step("1 8 8 300 18\n"), "1 t:300x18:300:true:true");
  // One report has been made, and 60 further widths would bring the count to 61; it has to stop at
  // 50.
  for (int w = 301; w <= 360; w++) p.step("1 8 8 " + std::to_string(w) + " 18\n");
  // The space after 50 is part of the comparison, so that a count such as 500 would fail.
  EXPECT_EQ(p.out().substr(0, 3), "50 ") << p.out();
}

// With negative sizes the edges swap: x 10 and width -4 give left 6 and right 10. The JSON is
// taken before r.x becomes 11, so it shows 6 and 10 where the live values are 7 and 11. Writing
// q.x is ignored without an error because q is the read-only type, and fields left out of
// fromRect() are 0.
TEST(Boxes, RectanglesAndPoints) {
  BoxPage p;
  ASSERT_TRUE(p.page("",
                     "function show() {}"
                     "var r = new DOMRect(10, 20, -4, -6), q = DOMRectReadOnly.fromRect({x: 1, width: 2}),"
                     " pt = new DOMPoint(1, 2), j = JSON.stringify(r), ie = 'none';"
                     "try { new IntersectionObserverEntry(); }"
                     " catch (e) { ie = e.constructor.name + ' ' + e.message; }"
                     "r.x = 11; q.x = 5;"
                     "out.textContent = [r.left, r.right, r.top, r.bottom, r.x, q.x, q.y, q.width, q.height, pt.w,"
                     " pt.z,"
                     " r instanceof DOMRectReadOnly, j, ie, 'isIntersecting' in IntersectionObserverEntry.prototype,"
                     " typeof new ReportingObserver(function () {}).takeRecords].join(' ');"));
  // No step is needed, since the script writes its result while the page loads; show() is empty
  // and exists only for the button.
  EXPECT_EQ(p.out(),
            "7 11 14 20 11 1 0 2 0 1 0 true {\"x\":10,\"y\":20,\"width\":-4,\"height\":-6,\"top\":14,\"right\":10,"
            "\"bottom\":20,\"left\":6} TypeError Illegal constructor true function");
}

}  // namespace
