// Live steps through the add-on program, on the host's virtual clock: the test waits whole seconds of virtual
// time between the browser's live ticks, pointer paths and scroll reports.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>
#include <string>

#include "support/addon_driver.h"
#include "support/kvtest.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

using kvt::addon_free;
using kvt::addon_request;

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    kvh_clock_set_virtual(1);
    kvt::root();
    ASSERT_NE(kvt::addon_start(), nullptr);
  }
  void TearDown() override { EXPECT_TRUE(kvt::addon_quit()); }
};

JsRequest* event_rq(uint64_t session, int id, const JsEventField* f = nullptr, int n = 0) {
  JsRequest* rq = addon_request(JS_CMD_EVENT);
  rq->session = session;
  rq->event_id = id;
  rq->fields = f;
  rq->field_count = n;
  rq->config.time_limit = 8000;
  return rq;
}

TEST_F(Live, TicksAdvanceThePagesTimeWithTheClockAndMovesReachItsListeners) {
  kvt::AddonDriver d;
  const std::string page =
      "<script>var t0 = performance.now(); setTimeout(function () { alert('late ' + (performance.now() - t0)) }, 5000);"
      "var moves = 0; document.addEventListener('mousemove', function () { moves++ });"
      "setTimeout(function () { alert('moves ' + moves) }, 5500)</script>";
  JsRequest* run = addon_request(JS_CMD_RUN);
  run->html = page.c_str();
  run->html_len = page.size();
  run->url = "http://127.0.0.1/live";
  run->config.time_limit = 8000;
  ASSERT_TRUE(d.send(run));
  ASSERT_EQ(run->ok, 1);
  EXPECT_STREQ(run->result.alerts, "");
  EXPECT_EQ(run->result.live, 0);

  JsEventField path[1] = {{nullptr, "__kvmv", "5,5,0;6,6,20;7,7,20", -1, 0}};
  JsEventField scroll[1] = {{nullptr, "__kvsy", "120", -1, 0}};
  std::string seen;
  for (int second = 1; second <= 6; second++) {
    Delay(50);  // one second of virtual time
    if (second == 2) {
      JsRequest* mv = event_rq(run->session, 999998, path, 1);
      ASSERT_TRUE(d.send(mv));
      EXPECT_EQ(mv->ok, 1);
      addon_free(mv);
      JsRequest* sc = event_rq(run->session, 999999, scroll, 1);
      ASSERT_TRUE(d.send(sc));
      EXPECT_EQ(sc->ok, 1);
      EXPECT_STREQ(sc->result.message, "") << "a scroll report names no element";
      addon_free(sc);
    }
    JsRequest* tick = event_rq(run->session, JS_EVENT_LIVE);
    ASSERT_TRUE(d.send(tick));
    EXPECT_EQ(tick->ok, 1);
    if (tick->result.alerts[0]) seen += std::to_string(second) + ":" + tick->result.alerts + " ";
    addon_free(tick);
  }
  // The first tick starts the live clock; each step may run up to a second ahead of it.
  EXPECT_EQ(seen, "5:late 5000 6:moves 3 ");
  addon_free(run);
}

}  // namespace
