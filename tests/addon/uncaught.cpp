// Uncaught errors reach the page: the window's error listeners get a trusted, cancelable ErrorEvent and its
// onerror the five values, from page scripts (thrown, syntax and reference errors, thrown values that are no
// errors), listeners, microtasks, timers, string timers, reportError and dynamic scripts; caught errors and
// rejected promises give none, and an error of an error listener is not reported again. The log equals jsdom's
// (tests/fixtures/addon/uncaught, made by its gen.js) except where jsdom departs from browsers, named below.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/uncaught";

struct Departure {
  const char* jsdom;
  const char* ours;
  const char* why;
};
const Departure kDepartures[] = {
    {"at other line true col number error SyntaxError", "at page line true col number error SyntaxError",
     "a syntax error is placed in the page (jsdom names Node's script runner)"},
    {"error ReferenceError onerror had the same true\nthen prevented false\n-- click",
     "error TypeError reported onerror had the same true\nthen prevented false\nafter reportError\n-- click",
     "reportError reports its value as an uncaught error and returns (jsdom has no reportError)"},
};

TEST(Uncaught, ErrorEventsAndOnerrorEqualJsdom) {
  std::string want = kvt::read_fixture(kDir + "/expected.txt");
  ASSERT_EQ(want.compare(0, 13, "jsdom 27.4.0\n"), 0);
  want.erase(0, 13);
  for (const Departure& d : kDepartures) {
    const size_t at = want.find(d.jsdom);
    ASSERT_NE(at, std::string::npos) << d.why;
    want.replace(at, strlen(d.jsdom), d.ours);
  }
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                        kvt::read_fixture(kDir + "/page.html") + "<pre id=out></pre></body></html>",
                    "http://127.0.0.1/p/index.html"));
  EXPECT_EQ(p.out() + "\n", want);
  // The browser is still told of the first error.
  EXPECT_STREQ(p.r.message, "JS: Error: inline");
}

// The values themselves: the message as browsers word it, the place of the page's frame (never the built-in
// script's; columns are the engine's), and ErrorEvent made by a page.
TEST(Uncaught, MessagesAndPlaces) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<script>var got = []; addEventListener('error', function (e) {"
                    " got.push([e.message, e.filename, e.lineno, e.colno].join(' ')); });</script>"
                    "<script>\n  throw new TypeError('two');</script>"
                    "<script>document.createElement('a b');</script>"
                    "<script>throw {message: 'plain'};</script>"
                    "<script>throw null;</script>"
                    "<script>var ee = new ErrorEvent('error', {message: 'm', filename: 'f', lineno: 3, colno: 4});"
                    " got.push([ee.message, ee.filename, ee.lineno, ee.colno, ee.error].join(' '));"
                    " setTimeout(function () { document.getElementById('out').textContent = got.join('\\n'); }, 5);"
                    "</script><pre id=out></pre>",
                    "http://127.0.0.1/p/index.html"));
  EXPECT_EQ(p.out(),
            "Uncaught TypeError: two http://127.0.0.1/p/index.html 2 22\n"
            "Uncaught InvalidCharacterError: a b http://127.0.0.1/p/index.html 1 23\n"
            "Uncaught [object Object] http://127.0.0.1/p/index.html 0 0\n"
            "Uncaught null http://127.0.0.1/p/index.html 0 0\n"
            "m f 3 4 ");
}

}  // namespace
