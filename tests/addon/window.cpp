// The window of the built-in script: timers on the virtual clock and the live step, URL and URLSearchParams
// against Node's, and navigations that a page asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

const std::string kUrlDir = KV_SOURCE_DIR "/tests/fixtures/addon/url";

const auto read = kvt::read_fixture;

// ---- URL

// The same rows as the generator, made by the page's URL and URLSearchParams.
const char* const kUrlScript = R"JS(
var FIELDS = ['href', 'protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin'];
function parts(input, base) {
  try {
    var u = base === undefined ? new URL(input) : new URL(input, base);
    return FIELDS.map(function (f) { return u[f]; }).join('|');
  } catch (e) {
    return e instanceof TypeError && /^Invalid URL: /.test(e.message) ? 'TypeError' : 'other ' + e;
  }
}
function query(q) {
  var p = new URLSearchParams(q), names = [];
  p.forEach(function (v, n) { if (names.indexOf(n) < 0) names.push(n); });
  return names.map(function (n) { return n + '=[' + p.getAll(n).join(',') + ']'; }).join(' ') + ' -> ' + p.toString();
}
var rows = [];
CASES.relative.forEach(function (r) { rows.push(['rel ' + r, parts(r, CASES.base)]); });
CASES.absolute.forEach(function (a) { rows.push(['abs ' + a, parts(a)]); });
CASES.queries.forEach(function (q) { rows.push(['qs ' + q, query(q)]); });
CASES.ops.forEach(function (o) {
  var v;
  try { v = String(new Function(o)()); } catch (e) { v = 'threw ' + e; }
  rows.push(['op ' + o, v]);
});
document.getElementById('out').textContent = rows.map(function (r) { return r[0] + '\n' + r[1]; }).join('\n');
)JS";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t a = 0; a < text.size();) {
    size_t e = text.find('\n', a);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(a, e - a));
    a = e + 1;
  }
  return out;
}

// The committed table: a line naming the Node that made it, then a line per case and one with its value.
std::vector<std::pair<std::string, std::string>> node_rows() {
  std::vector<std::pair<std::string, std::string>> rows;
  const auto l = lines(read(kUrlDir + "/expected.txt"));
  for (size_t i = 1; i + 1 < l.size(); i += 2) rows.emplace_back(l[i], l[i + 1]);
  return rows;
}

TEST(Url, TheTableAgreesWithNodesUrlSaveTheListedSimplifications) {
  const std::string cases = read(kUrlDir + "/cases.json");
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<pre id=out></pre><script>var CASES = " + cases + ";" + kUrlScript + "</script>"));
  const auto want = node_rows();
  ASSERT_GT(want.size(), 70u);
  const std::string out = p.out();
  const auto got = lines(out);
  ASSERT_EQ(got.size(), want.size() * 2) << out.substr(0, 300);
  // Where the page's URL is simpler than the URL standard, with what it gives instead.
  const struct {
    const char* row;
    const char* ours;
  } simpler[] = {
      // IPv6 literals are kept as written, not compressed.
      {"abs http://[0:0::1]/", "http://[0:0::1]/|http:|||[0:0::1]||/|||http://[0:0::1]"},
      // A file: address has an authority, so its origin is its scheme and host.
      {"abs file:///etc/passwd", "file:///etc/passwd|file:|||||/etc/passwd|||file://"},
      // Nothing is percent-encoded and host names are not converted to their ASCII form.
      {"abs http://example.com/a b?c d#e f", "http://example.com/a b?c d#e f|http:|||example.com||/a b|?c d|#e f|"
                                             "http://example.com"},
      {"abs http://ex\xc3\xa4mple.com/", "http://ex\xc3\xa4mple.com/|http:|||ex\xc3\xa4mple.com||/|||"
                                        "http://ex\xc3\xa4mple.com"},
      // The error names the text that failed.
      {"op try { new URL('/x'); return 'no' } catch (e) { return e.name + ': ' + e.message }",
       "TypeError: Invalid URL: /x"},
      // A lone "?" or "#" is an empty search or hash, and the address is written without it.
      {"abs http://example.com?", "http://example.com/|http:|||example.com||/|||http://example.com"},
      {"abs http://example.com/#", "http://example.com/|http:|||example.com||/|||http://example.com"},
  };
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(got[2 * i], want[i].first);
    const char* ours = nullptr;
    for (const auto& s : simpler)
      if (want[i].first == s.row) ours = s.ours;
    if (ours) {
      EXPECT_EQ(got[2 * i + 1], ours);
      EXPECT_NE(got[2 * i + 1], want[i].second) << "Node agrees now: drop the row from the list";
    } else {
      EXPECT_EQ(got[2 * i + 1], want[i].second);
    }
  }
}

}  // namespace

namespace {

// ---- timers

TEST(Timers, TheLoadingWindowRunsDueTimersInOrder) {
  const struct {
    const char* script;
    const char* alerts;
    int live;
  } cases[] = {
      // Equal due times run in id order.
      {"setTimeout(function () { alert('b') }, 10); setTimeout(function () { alert('a') }, 5);"
       " setTimeout(function () { alert('c') }, 10)",
       "a\nb\nc", 0},
      // A zero interval has a 10 ms period and, without connections, runs four times.
      {"var n = 0; setInterval(function () { alert(n++ + '@' + performance.now()) }, 0)", "0@0\n1@10\n2@20\n3@30", 0},
      // 5,000 ms lies beyond the 3,000 ms loading window.
      {"setTimeout(function () { alert('late') }, 5000); setTimeout(function () { alert('early') }, 2999)", "early", 0},
      // A refresh a minute away keeps nothing live.
      {"setTimeout(function () { location.reload() }, 60000)", "", 0},
      // Extra arguments, clearing (an unknown id does nothing), code given as text, setImmediate, idle callbacks.
      {"setTimeout(function (a, b) { alert(a + b) }, 1, 'x', 'y'); var t = setTimeout(function () { alert('no') }, 2);"
       " clearTimeout(t); clearTimeout(12345); setTimeout(\"alert('code')\", 3); setImmediate(function (v) {"
       " alert(v) }, 'now');"
       " requestIdleCallback(function (d) { alert('idle ' + d.didTimeout + ' ' + d.timeRemaining()) })",
       "now\nxy\nidle false 10\ncode", 0},
      // An animation loop runs four frames while the page loads, and the page stays live.
      {"var n = 0; function f() { n++; requestAnimationFrame(f) } requestAnimationFrame(f);"
       " setTimeout(function () { alert(n) }, 2999)",
       "4", 1},
      // Microtasks run before the next timer, through the engine's own promise even when the page replaced it.
      {"Promise = null; setTimeout(function () { alert('timer') }, 0); queueMicrotask(function () { alert('micro') })",
       "micro\ntimer", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    kvt::PageSession p;
    ASSERT_TRUE(p.run(std::string("<script>") + c.script + "</script>"));
    EXPECT_STREQ(p.r.alerts, c.alerts);
    EXPECT_EQ(p.r.live, c.live);
    EXPECT_STREQ(p.r.nav, "");
  }
}

TEST(Timers, AWindowRunsAtMost300AndAnOverdueTimerWantsTheNextStepAtOnce) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<script>var n = 0; for (var i = 0; i < 400; i++)"
                    " setTimeout(function () { document.body.setAttribute('data-n', ++n) }, 0)</script>"));
  EXPECT_NE(p.html().find("data-n=\"300\""), std::string::npos);
  EXPECT_EQ(p.r.live, 1) << "timers below 1,000 ms change the page";
  EXPECT_EQ(p.r.next_timer, 0) << "overdue gives 0, not -1";
  // A syntax error in code given as text is reported and does not stop the timers after it.
  ASSERT_TRUE(p.run("<script>setTimeout('(', 1); setTimeout(function () { alert('after') }, 2)</script>"));
  EXPECT_STREQ(p.r.alerts, "after");
  EXPECT_EQ(std::string(p.r.message).rfind("JS: ", 0), 0u) << p.r.message;
  // So is a throwing timer of a later event, after the event's own messages.
  ASSERT_TRUE(p.run("<button id=b onclick=\"setTimeout(function () { throw new Error('late') }, 0)\">b</button>"
                    "<script></script>"));
  p.event(0);
  EXPECT_STREQ(p.ev.message, "JS: late");
}

// Each request of the page moves the session's clock by a second.
bool slow_net(JsRequest*, const char*, const char*, const char*, uint64_t, const char*, int* status, char* ctype,
              int ctype_size, char** body_out, uint64_t* len_out) {
  kvt::PageSession::clock_ms += 1000;
  snprintf(ctype, size_t(ctype_size), "text/plain");
  *body_out = strdup("");
  *len_out = 0;
  *status = 200;
  return true;
}

TEST(Timers, TimersStopAtTwoThirdsOfTheTimeLimit) {
  kvt::PageSession p;
  p.cfg.time_limit = 8000;
  p.cfg.net = slow_net;
  ASSERT_TRUE(p.run("<script>for (var i = 1; i <= 10; i++) setTimeout(function (k) {"
                    " var x = new XMLHttpRequest(); x.open('GET', 'http://127.0.0.1/t', false); x.send(); alert(k) }, i, i)"
                    "</script>"));
  EXPECT_STREQ(p.r.alerts, "1\n2\n3\n4\n5\n6") << "5,000 ms is within 5,332 ms of 8,000, 6,000 is not";
  EXPECT_EQ(p.r.aborted, 0);
}

// Each request of the page moves the session's clock by a tenth of a second.
bool tenth_net(JsRequest*, const char*, const char*, const char*, uint64_t, const char*, int* status, char* ctype,
               int ctype_size, char** body_out, uint64_t* len_out) {
  kvt::PageSession::clock_ms += 100;
  snprintf(ctype, size_t(ctype_size), "text/plain");
  *body_out = strdup("");
  *len_out = 0;
  *status = 200;
  return true;
}

TEST(Timers, ALiveStepStopsTimerWorkAfter250Ms) {
  kvt::PageSession p;
  p.cfg.net = tenth_net;
  ASSERT_TRUE(p.run("<script>for (var i = 1; i <= 8; i++) setTimeout(function (k) {"
                    " var x = new XMLHttpRequest(); x.open('GET', 'http://127.0.0.1/t', false); x.send(); alert(k) },"
                    " 3500 + i, i)</script>"));
  p.event(JS_EVENT_LIVE);  // starts the live clock
  kvt::PageSession::clock_ms += 3000;
  // Every timer is due; after 100, 200 and 300 ms of work the step is over budget and the rest wait.
  p.event(JS_EVENT_LIVE);
  EXPECT_STREQ(p.ev.alerts, "1\n2\n3");
  p.event(JS_EVENT_LIVE);
  EXPECT_STREQ(p.ev.alerts, "4\n5\n6");
  // An event runs its first due timer however late it is, and leaves the rest to the next step.
  ASSERT_TRUE(p.run("<button onclick=''>b</button><script>for (var i = 1; i <= 4; i++) setTimeout(function (k) {"
                    " var x = new XMLHttpRequest(); x.open('GET', 'http://127.0.0.1/t', false); x.send(); x.send(); x.send();"
                    " alert(k) }, 3500 + i, i)</script>"));
  p.event(JS_EVENT_LIVE);
  kvt::PageSession::clock_ms += 3000;
  p.event(JS_EVENT_LIVE);
  EXPECT_STREQ(p.ev.alerts, "1");
  p.event(0);
  EXPECT_STREQ(p.ev.alerts, "2");
}

TEST(Timers, LiveStepsAdvanceVirtualTimeWithRealTime) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<script>setTimeout(function () { alert('late ' + performance.now()) }, 5000)</script>"));
  EXPECT_STREQ(p.r.alerts, "");
  // Each step may run up to one second ahead of the live clock: the timer comes in the fifth second's step.
  for (int step = 1; step <= 5; step++) {
    kvt::PageSession::clock_ms += 1000;
    p.event(JS_EVENT_LIVE);
    EXPECT_STREQ(p.ev.alerts, step == 5 ? "late 5000" : "") << step;
  }
}

TEST(Timers, AnAnimationLoopThatChangesNothingStopsBeingLiveAfter31Frames) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<script>var n = 0; function f() { n++; alert(n); requestAnimationFrame(f) }"
                    " requestAnimationFrame(f)</script>"));
  EXPECT_EQ(p.r.live, 1);
  int frames = 4, steps = 0, live = 1, at_end = 0;
  while (live && steps < 1000) {
    kvt::PageSession::clock_ms += 16;
    p.event(JS_EVENT_LIVE);
    steps++;
    const std::string a = p.ev.alerts;
    if (!a.empty()) frames = atoi(a.c_str() + (a.rfind('\n') == std::string::npos ? 0 : a.rfind('\n') + 1));
    if (live && !p.ev.live) at_end = frames;
    live = p.ev.live;
    if (live) {
      EXPECT_LT(frames, 31) << "still live after frame 31";
    }
  }
  EXPECT_EQ(live, 0);
  EXPECT_GE(at_end, 31);
  EXPECT_LE(at_end, 32) << "at most the frame asked for within the same step";
}

TEST(Timers, WrittenTextGoesBeforeItsScriptAndNowhereWithoutAParent) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<p>a<script>document.write('<b>w</b>')</script>z</p>"
                    "<div><script>var me = document.getElementsByTagName('script')[1]; me.remove();"
                    " document.write('<i>lost</i>')</script></div>"));
  const std::string h = p.html();
  EXPECT_NE(h.find("<p>a<b>w</b>z</p><div></div>"), std::string::npos) << h;
}

// ---- navigation

TEST(Navigation, OnlyNetworkAddressesReachTheBrowser) {
  const struct {
    const char* page;
    const char* nav;
    const char* alerts;
  } cases[] = {
      {"<script>location.href = 'about:set?js=0'</script>", "", ""},
      {"<script>location.assign('korvane-radio:http://x/')</script>", "", ""},
      {"<script>location.replace('file:///etc/passwd')</script>", "", ""},
      {"<script>location = 'data:text/html,x'</script>", "", ""},
      {"<script>alert(open('about:home'))</script>", "", "null"},
      {"<script>location.href = 'javascript:alert(1)'</script>", "", ""},
      {"<script>location.href = ' HTTPS://Example.com '</script>", "https://example.com/", ""},
      {"<script>location.href = 'next.html'</script>", "http://127.0.0.1/p/next.html", ""},
      {"<script>alert(open('../up?x=1'))</script>", "http://127.0.0.1/up?x=1", "null"},
      {"<script>location.search = 'q=1'</script>", "http://127.0.0.1/p/index.html?q=1", ""},
      {"<script>location.pathname = '/other'</script>", "http://127.0.0.1/other", ""},
      {"<script>location.reload()</script>", "http://127.0.0.1/p/index.html", ""},
      {"<script>location.href = 'ftp://127.0.0.1/pub/'</script>", "ftp://127.0.0.1/pub/", ""},
      {"<script>try { history.pushState(null, '', 'about:set?a=1') } catch (e) { alert(e.name + ' ' + location.href) }"
       "</script>",
       "", "SecurityError http://127.0.0.1/p/index.html"},
      {"<a id=a href='about:set?x=1'>a</a><script>document.getElementById('a').click()</script>", "", ""},
      {"<a id=a href='KORVANE-JS:1'>a</a><script>document.getElementById('a').click()</script>", "", ""},
      {"<a id=a href='https://example.com/'>a</a><script>document.getElementById('a').click()</script>",
       "https://example.com/", ""},
      {"<a id=a href=\"javascript:alert('ran')\">a</a><script>document.getElementById('a').click()</script>", "",
       "ran"},
      {"<a id=a href=\"javascript:alert(%27dec%27)\">a</a><script>document.getElementById('a').click()</script>", "",
       "dec"},
      {"<a id=a href='#top'>a</a><script>document.getElementById('a').click()</script>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    kvt::PageSession p;
    ASSERT_TRUE(p.run(c.page));
    EXPECT_STREQ(p.r.nav, c.nav);
    EXPECT_STREQ(p.r.alerts, c.alerts);
    if (!c.nav[0] && !c.alerts[0] && !strstr(c.page, "#top")) {
      EXPECT_NE(strstr(p.r.message, "przejscie pominiete"), nullptr) << p.r.message;
    }
  }
}

TEST(Navigation, ALinkTheBrowserClicksNavigatesOnlyToNetworkAddresses) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<a id=x href='about:config' onclick=''>x</a><a id=y href='rel/page' onclick=''>y</a>"
                    "<script></script>"));
  const std::string h = p.html();
  const size_t x = h.find("#kvev-"), y = h.find("#kvev-", x + 1);
  ASSERT_NE(y, std::string::npos) << h;
  p.event(atoi(h.c_str() + x + 6));
  EXPECT_STREQ(p.ev.nav, "");
  p.event(atoi(h.c_str() + y + 6));
  EXPECT_STREQ(p.ev.nav, "http://127.0.0.1/p/rel/page");
}

TEST(Navigation, HistoryAndHashChangesStayInThePage) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run(
      "<script>var log = [];"
      "addEventListener('hashchange', function (e) { log.push('hash ' + e.oldURL.split('#')[1] + '>' +"
      " e.newURL.split('#')[1]) });"
      "addEventListener('popstate', function (e) { log.push('pop ' + e.state + ' ' + location.hash) });"
      "history.pushState({a: 1}, '', '/q?x=1'); log.push(location.href + ' ' + history.state.a);"
      "try { history.pushState(null, '', 'http://127.0.0.1:8080/') } catch (e) { log.push(e.name + ' ' + e.code) }"
      "try { history.replaceState(null, '', 'https://example.com/') } catch (e) { log.push(e.name) }"
      "location.hash = 'a'; location.hash = '#b'; location.hash = 'b'; log.push('len ' + history.length);"
      "setTimeout(function () { history.back(); log.push('back ' + location.hash + ' ' + history.length) }, 5);"
      "setTimeout(function () { history.back(); history.back(); alert(log.join(' | ')) }, 10);"
      "</script>"));
  EXPECT_STREQ(p.r.nav, "");
  EXPECT_STREQ(p.r.alerts,
               "http://127.0.0.1/q?x=1 1 | SecurityError 18 | SecurityError | len 3 | hash undefined>a | hash a>b | "
               "back #a 2 | pop null #a | hash b>a");
}

TEST(Navigation, TheWindowDescribesTheBrowser) {
  kvt::PageSession p;
  p.cfg.vw = 800;
  p.cfg.vh = 600;
  ASSERT_TRUE(p.run("<script>alert([navigator.userAgent, navigator.platform, navigator.oscpu, navigator.appVersion,"
                    " navigator.language, 'serviceWorker' in navigator, 'onsubmit' in window, window instanceof Window,"
                    " {} instanceof Window, screen.width + 'x' + screen.height, innerWidth, origin, location.origin,"
                    " self === window && top === window && frames === window, confirm('ok?'), prompt('p', 5),"
                    " structuredClone({a: [1]}).a[0], typeof structuredClone(undefined)].join('|'))</script>",
                    "https://Example.com:443/a/b?c#d"));
  EXPECT_STREQ(p.r.alerts,
               "ok?\n"
               "Mozilla/5.0 (Amiga; AmigaOS 3.x; m68k; rv:128.0) Gecko/20100101 Korvane/1 Firefox/128.0|AmigaOS|Amiga|"
               "5.0 (Amiga; AmigaOS 3.x; m68k; rv:128.0) Gecko/20100101 Korvane/1 Firefox/128.0|pl-PL|false|true|"
               "true|false|800x600|800|https://example.com|https://example.com|true|true|5|1|undefined");
}

}  // namespace
