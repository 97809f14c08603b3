// Workers as scopes of the page's own engine, message channels and broadcast channels against Node's, the
// interface objects pages test for, and the diagnostic that names what a page asked for and did not find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"
#include "host/src/dos_internal.h"

namespace {

// Feeds small pages to the engine, lets their scripts record what happened, and compares the
// record with fixed text, so the order of the lines is tested as much as their content. The worker
// tests and one channel test go through page_log, which gathers entries in one page-wide array;
// the other channel test hands its session and the fixture directory to a shared helper. The
// interface tests are rows of expression and result. The diagnostic tests work outside the page:
// an environment variable switches the report on before the page runs, and the script log is read
// back from disk afterwards.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/channels";

// Runs a page whose script pushes onto log; the log comes back one entry a line once the timers are over.
std::string page_log(const std::string& script, kvt::PageSession& p) {
  // The entries are written out by a timer at 2,000 ms, so whatever is logged later is lost; the
  // time has to stay inside the 3,000 ms loading window, or the element stays empty. EXPECT_TRUE
  // stands here because the ASSERT macros return without a value and do not compile in a function
  // that returns a string.
  EXPECT_TRUE(p.run("<pre id=out></pre><script>var log = [];\n" + script +
                    "\nsetTimeout(function () { document.getElementById('out').textContent = log.join('\\n'); },"
                    " 2000);</script>"));
  // The session belongs to the caller, so a test can still look at p.r.message after it has the
  // log.
  return p.out();
}

// ---- workers

TEST(Worker, ABlobWorkerRunsLaterInItsOwnScopeAndItsMessagesArriveAsCopies) {
  kvt::PageSession p;
  // Worker and page push onto the same log, because a worker finds the window's globals where its
  // own scope has none. Writing is different: the worker's counter = 5 leaves the page's counter
  // at 1. The worker changes sent right after posting it, so the page sees n 1 and list [1] only
  // if the value was copied at the call. The page answers objects only; without that check each
  // echo would bring another ping, without end.
  const std::string out = page_log(R"JS(
var code = [
  "log.push('worker runs: self ' + (self === globalThis) + ', name [' + name + '], origin ' + location.origin);",
  "log.push('scope href is the worker address ' +",
  "  (location.href === String(location) && /^blob:/.test(location.href)));",
  "counter = 5; var kept = 'scope';",
  "log.push('window title read through ' + document.title);",
  "var sent = {n: 1, list: [1]};",
  "postMessage(sent); sent.n = 2; sent.list.push(2);",
  "onmessage = function (e) { log.push('worker got ' + JSON.stringify(e.data)); postMessage('echo ' + e.data.q); };",
  "setTimeout(function () { postMessage('from a timer, counter ' + counter); }, 10);"
].join('\n');
var counter = 1;
document.title = 'strona';
var w = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})));
w.onmessage = function (e) {
  log.push('page got ' + JSON.stringify(e.data) + ' trusted ' + e.isTrusted + ' type ' + e.type);
  if (typeof e.data !== 'object') return;
  w.postMessage({q: 'ping'});
  log.push('window counter ' + counter + ', kept ' + typeof kept);
};
log.push('constructed, tag ' + Object.prototype.toString.call(w));
Promise.resolve().then(function () { log.push('microtask'); });
)JS",
                                   p);
  // The constructor returns and the microtasks run before the first line of worker code. The
  // page's handler also finishes before the worker gets the ping, so "window counter" stands ahead
  // of "worker got". The worker's 10 ms timer comes last.
  EXPECT_EQ(out,
            "constructed, tag [object Worker]\n"
            "microtask\n"
            "worker runs: self true, name [], origin http://127.0.0.1\n"
            "scope href is the worker address true\n"
            "window title read through strona\n"
            "page got {\"n\":1,\"list\":[1]} trusted true type message\n"
            "window counter 1, kept undefined\n"
            "worker got {\"q\":\"ping\"}\n"
            "page got \"echo ping\" trusted true type message\n"
            "page got \"from a timer, counter 5\" trusted true type message");
  // An error in worker code would show here too, so the empty message covers both scopes.
  EXPECT_STREQ(p.r.message, "");
}

// Some cases are tested by silence: the terminated worker and the second message to the closing
// one must leave no line in the expected text.
TEST(Worker, ImportsLoadingFailuresThrowsTerminationAndClosing) {
  kvt::PageSession p;
  // The two imports must run in order, in one scope and before importScripts returns: the first
  // sets fromImport to 42, the second reads it and makes 43. File names are cut to 20 characters,
  // exactly the length of "data:text/javascript", which keeps the encoded worker code out of the
  // log.
  const std::string out = page_log(R"JS(
function worker(label, code) {
  var w = new Worker('data:text/javascript,' + encodeURIComponent(code));
  w.onmessage = function (e) { log.push(label + ': ' + e.data); };
  w.onerror = function (e) {
    log.push(label + ' error: ' + e.type + ' [' + (e.message || '') + '] ' +
      (e.filename ? e.filename.slice(0, 20) : '-') + (e.error ? ' ' + e.error.name : ''));
  };
  return w;
}
worker('import', "importScripts('data:text/javascript,var fromImport%20%3D%2042%3B', " +
  "'data:text/javascript;base64,' + btoa('var second = fromImport + 1;')); postMessage(fromImport + ' ' + second);" +
  "try { importScripts('http://127.0.0.1/missing.js'); }" +
  "catch (e) { postMessage(e.name + ' ' + (e instanceof DOMException)); }" +
  "try { importScripts('relative.js'); } catch (e) { postMessage('against a data: address ' + e.name); }");
worker('throws', "postMessage('before'); null.x;");
worker('syntax', "this is not javascript");
var gone = new Worker('blob:http://127.0.0.1/no-such-blob');
gone.onerror = function (e) { log.push('unloadable: ' + e.type + ' ' + (e instanceof ErrorEvent)); };
gone.onmessage = function () { log.push('unloadable sent something'); };
var t = worker('terminated', "postMessage('ran')");
t.terminate();
var c = worker('closing', "onmessage = function (e) { postMessage('got ' + e.data); close(); };");
c.postMessage(1);
c.postMessage(2);
try { new Worker('http://[::1'); } catch (e) { log.push('bad address: ' + e.name + ' ' + (e instanceof DOMException)); }
log.push('shared worker ' + typeof SharedWorker);
)JS",
                                   p);
  // A malformed address throws from the constructor, so its line comes before any event. A script
  // that cannot be loaded gives a plain error event, hence "false" for ErrorEvent, while errors
  // thrown or found in worker code carry a message, a file name and the error itself.
  EXPECT_EQ(out,
            "bad address: SyntaxError true\n"
            "shared worker undefined\n"
            "unloadable: error false\n"
            "import: 42 43\n"
            "import: NetworkError true\n"
            "import: against a data: address SyntaxError\n"
            "throws: before\n"
            "throws error: error [cannot read property 'x' of null] data:text/javascript TypeError\n"
            "syntax error: error [expecting ';'] data:text/javascript SyntaxError\n"
            "closing: got 1");
  // Uncaught errors of worker code are the page's script errors too.
  EXPECT_STREQ(p.r.message, "JS: cannot read property 'x' of null | JS: expecting ';'");
}

// ---- channels

TEST(Channels, DeliveryOrderEqualsNodes) {
  kvt::PageSession p;
  kvt::expect_node_scenarios(p, kDir);
}

TEST(Channels, MessagesAreTimerTasks) {
  kvt::PageSession p;
  // The message is posted between two zero timers and must arrive between them, so it takes its
  // turn in the timers' queue and neither overtakes nor waits for all of them. Assigning onmessage
  // also starts port2; a listener added with addEventListener would need start() first.
  const std::string out = page_log(R"JS(
var c = new MessageChannel();
c.port2.onmessage = function (e) { log.push('message ' + e.data + ' ' + (e.target === c.port2)); };
setTimeout(function () { log.push('earlier timer'); }, 0);
c.port1.postMessage('m');
setTimeout(function () { log.push('later timer'); }, 0);
log.push('ports ' + (c.port1 instanceof MessagePort) + ' ' + Object.prototype.toString.call(c.port2));
try { new MessagePort(); } catch (e) { log.push(e.name + ': ' + e.message); }
)JS",
                                   p);
  EXPECT_EQ(out,
            "ports true [object MessagePort]\nTypeError: Illegal constructor\nearlier timer\nmessage m true\n"
            "later timer");
}

// ---- interface objects

TEST(Interfaces, ObjectsAreInstancesAndConstructorsRefuse) {
  // Each row is a label, an expression and its result written as JSON, so strings keep their
  // quotes and arrays have no spaces; an exception reads "threw" with its name and message. In
  // "parents" the last value is false on purpose, which shows that instanceof does not simply
  // accept everything. "classes only" collects the names that are not functions, so an empty array
  // is the pass.
  kvt::expect_cases("", {
      {"navigator", "navigator instanceof Navigator && Object.prototype.toString.call(navigator)",
       "\"[object Navigator]\""},
      {"navigator ctor", "new Navigator()", "threw TypeError: Illegal constructor"},
      {"called", "Navigator()", "threw TypeError: Illegal constructor"},
      {"objects", "[screen instanceof Screen, history instanceof History, performance instanceof Performance,"
                  " crypto instanceof Crypto, crypto.subtle instanceof SubtleCrypto, visualViewport instanceof"
                  " VisualViewport, performance.timing instanceof PerformanceTiming, performance.navigation instanceof"
                  " PerformanceNavigation, screen.orientation instanceof ScreenOrientation, navigator.permissions"
                  " instanceof Permissions, navigator.connection instanceof NetworkInformation,"
                  " customElements instanceof CustomElementRegistry]",
       "[true,true,true,true,true,true,true,true,true,true,true,true]"},
      {"plugins", "[navigator.plugins instanceof PluginArray, navigator.plugins.length, navigator.plugins.item(0),"
                  " typeof navigator.plugins.refresh, navigator.mimeTypes instanceof MimeTypeArray,"
                  " navigator.mimeTypes.namedItem('x')]", "[true,0,null,\"function\",true,null]"},
      {"members kept", "typeof navigator.userAgent + ' ' + typeof performance.now() + ' ' + screen.width",
       "\"string number 640\""},
      {"webgl", "typeof WebGLRenderingContext + ' ' + document.createElement('canvas').getContext('webgl')",
       "\"function null\""},
      {"no indexedDB", "typeof indexedDB + ' ' + typeof IDBFactory", "\"undefined function\""},
      {"parents", "[CSSKeyframesRule.prototype instanceof CSSRule, IDBOpenDBRequest.prototype instanceof IDBRequest,"
                  " WebGLTexture.prototype instanceof WebGLObject, WebGLActiveInfo.prototype instanceof WebGLObject]",
       "[true,true,true,false]"},
      {"name and tag", "SVGPathElement.name + ' ' +"
                       " Object.prototype.toString.call(Object.create(SVGPathElement.prototype)) +"
                       " ' ' + (SVGPathElement.prototype.constructor === SVGPathElement)",
       "\"SVGPathElement [object SVGPathElement] true\""},
      {"classes only", "['DOMMatrix', 'XPathResult', 'VTTCue', 'TouchList', 'CDATASection', 'HTMLMarqueeElement',"
                       " 'WebGL2RenderingContext', 'AbortSignal', 'Location', 'StaticRange',"
                       " 'TransformStreamDefaultController']"
                       ".filter(function (n) { return typeof window[n] !== 'function'; })", "[]"},
      {"existing kept", "[typeof TreeWalker.prototype.nextNode, typeof CSSStyleDeclaration.prototype.getPropertyValue]",
       "[\"function\",\"function\"]"},
      {"class ctor", "new SVGLength()", "threw TypeError: Illegal constructor"},
  });
}

// ---- the missing-API diagnostic

class MissingApi : public ::testing::Test {
 protected:
  // Runs before each test of the fixture; a failed ASSERT here makes gtest skip the test's body.
  void SetUp() override {
    log_ = kvt::tmpdir("missapi") + "/js.log";
    // One file has two names: the engine is given the Amiga form in name_, and the test reads the
    // same log by its host path in log_.
    ASSERT_TRUE(kvh_dos_amiga_name(log_.c_str(), name_, sizeof name_));
    setenv("KVJSDBG", "1", 1);
  }
  // The variable belongs to the whole process, so it is removed to keep the diagnostic out of
  // later tests. Removing it twice, as after the test that unsets it itself, does no harm.
  void TearDown() override { unsetenv("KVJSDBG"); }
  // The diagnostic's lines of the script log after a page.
  std::vector<std::string> brak(const std::string& page) {
    kvt::PageSession p;
    // The configuration keeps a pointer to the fixture's buffer, which outlives the session, and
    // it must be set before the page runs.
    p.cfg.log_path = name_;
    EXPECT_TRUE(p.run(page));
    std::string text;
    kvt::read_file(log_, text);
    std::vector<std::string> r;
    // Lines are cut to start at BRAK, so whatever the log puts in front of it does not enter the
    // comparison.
    for (const std::string& l : kvt::text_lines(text))
      if (l.find("BRAK") != std::string::npos) r.push_back(l.substr(l.find("BRAK")));
    return r;
  }
  std::string log_;
  char name_[4096];
};

// The built-in script's own reads of absent fields are listed too; the test looks at the page's names only.
TEST_F(MissingApi, NamesEachAbsentPropertyOnceByOwner) {
  const auto got = brak(R"(<p id=out></p><script>
    for (var i = 0; i < 3; i++) { var a = navigator.noSuchThing; }
    var b = window.notHere, c = document.missingMember, d = screen.nothing;
    var t = typeof window.absentByTypeof, u = 'absentByIn' in navigator, v = 'alsoMissing' in window;
    var ok = navigator.userAgent + document.title + location.href, s = window[Symbol.iterator], e = navigator['1x'];
    var ev = new Event('x').noField;
    document.getElementById('out').textContent = String(a) + b + c + d + u + v;
  </script>)");
  // "1x" is looked for although the expected list lacks it: a line for that name would be picked
  // up and fail the test.
  const std::vector<std::string> names = {"noSuchThing", "notHere", "missingMember", "nothing", "absentByTypeof",
                                          "absentByIn", "alsoMissing", "noField", "1x"};
  std::vector<std::string> page;
  // Keeps the lines that end in a dot and one of the names. For "BRAK window.notHere", 19
  // characters, and the 7 of "notHere", the comparison starts at 19 - 7 - 1 = 11, the dot. The
  // size check comes first because the subtraction is unsigned and would wrap on a shorter line.
  for (const std::string& l : got)
    for (const std::string& n : names)
      if (l.size() > n.size() && l.compare(l.size() - n.size() - 1, std::string::npos, "." + n) == 0) page.push_back(l);
  // In the order of the page's reads. noSuchThing is read three times and listed once. The typeof
  // of window.absentByTypeof has no (typeof/in) mark, since the member is read like any other
  // before typeof sees its value; the two "in" tests have it.
  const std::vector<std::string> want = {
      "BRAK Navigator.noSuchThing",  "BRAK window.notHere",         "BRAK Document.missingMember",
      "BRAK Screen.nothing",         "BRAK window.absentByTypeof",  "BRAK (typeof/in) Navigator.absentByIn",
      "BRAK (typeof/in) window.alsoMissing", "BRAK Event.noField"};
  EXPECT_EQ(page, want);
}

TEST_F(MissingApi, IsOffWithoutDiagnostics) {
  // SetUp has already switched the diagnostic on, so it is taken away again before brak opens its
  // session.
  unsetenv("KVJSDBG");
  // No names are filtered here, so the built-in script's own reads must leave no line either.
  EXPECT_TRUE(brak("<script>var a = navigator.noSuchThing;</script>").empty());
}

}  // namespace
