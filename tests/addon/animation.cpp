// The pace of the page output on live steps: a page animating through animation frames is written out every
// 10 ms, where the browser sets the pace; other pages that change often, and animation pages that also talk over
// a WebSocket, once a second.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "addon/page_session.h"

namespace {

bool quiet_net(JsRequest*, const char* method, const char*, const char*, uint64_t, const char*, int* status,
               char* ctype, int ctype_size, char** body_out, uint64_t* len_out) {
  snprintf(ctype, size_t(ctype_size), "text/plain");
  // A socket opens (its number) and never has news.
  const char* body = !strcmp(method, "WS-OPEN") ? "1" : "";
  *body_out = strdup(body);
  *len_out = strlen(body);
  *status = 200;
  return true;
}

// How many of 20 live steps, 40 ms of the browser's time apart, gave a new page.
int outputs(const std::string& script) {
  kvt::PageSession p;
  p.cfg.net = quiet_net;
  EXPECT_TRUE(p.run("<p id=out>0</p><script>var n = 0, out = document.getElementById('out');" + script +
                    "</script>"));
  p.event(JS_EVENT_LIVE);  // starts the live clock
  // Past the frames held back while the page loaded, and past the first second's output.
  kvt::PageSession::clock_ms += 3200;
  p.event(JS_EVENT_LIVE);
  int pages = 0;
  for (int i = 0; i < 20; i++) {
    kvt::PageSession::clock_ms += 40;
    p.event(JS_EVENT_LIVE);
    pages += p.ev.html != nullptr;
  }
  return pages;
}

TEST(OutputPace, AnimationFramePagesAreWrittenOutEveryStep) {
  const char* const frames =
      "function f() { out.textContent = ++n; requestAnimationFrame(f); } requestAnimationFrame(f);";
  EXPECT_EQ(outputs(frames), 20);
  // Fast timers that change the page: once a second, so none of these 800 ms has a page.
  EXPECT_EQ(outputs("setInterval(function () { out.textContent = ++n; }, 16);"), 0);
  // A page that tried a WebSocket is paced by its messages, not by its frames.
  EXPECT_EQ(outputs(std::string("var ws = new WebSocket('ws://127.0.0.1:9/');") + frames), 0);
}

}  // namespace
