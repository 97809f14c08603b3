// The add-on program as the browser sees it: started by Run, requests on its public port, network requests on
// the browser's service port, sessions kept between requests.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <atomic>
#include <cstring>
#include <string>

#include "host/src/dos_internal.h"
#include "host/src/internal.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"

namespace {

using kvt::addon_free;
using kvt::addon_request;

// Each test gets a freshly started add-on and ends it again, so no session is carried from one
// test to the next. Some tests end the add-on themselves, by a quit request or by Ctrl-C;
// addon_quit must then still return true in TearDown.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can take a running
    // add-on for granted.
    ASSERT_NE(kvt::addon_start(), nullptr);
  }
  void TearDown() override { EXPECT_TRUE(kvt::addon_quit()); }
};

// A run request for a page; the page text must outlive the request.
JsRequest* run_rq(std::string&& html, const char* url) = delete;
// The request stores pointers and copies nothing: html and url must both live until it has been
// answered. The deleted overload above turns a temporary page, such as a plain literal, into a
// compile error; url has no such guard. The limits are 16 MiB of memory and ten minutes, far more
// than these pages need, so a test that wants to hit one sets its own.
JsRequest* run_rq(const std::string& html, const char* url) {
  JsRequest* rq = addon_request(JS_CMD_RUN);
  rq->html = html.c_str();
  rq->html_len = html.size();
  rq->url = url;
  rq->config.mem_limit = 16 << 20;
  rq->config.time_limit = 600000;
  rq->config.user_agent = "KorvaneTest/1";
  rq->config.vw = 800;
  return rq;
}

// The id is a number that the produced page carries in its data-kvev and data-kvch attributes.
// With event_kind left unset the handlers see a click, also on the input; a test that wants a
// change event sets the kind. The field array is referenced, not copied, so it must outlive the
// request.
JsRequest* event_rq(uint64_t session, int id, const JsEventField* f = nullptr, int n = 0) {
  JsRequest* rq = addon_request(JS_CMD_EVENT);
  rq->session = session;
  rq->event_id = id;
  rq->fields = f;
  rq->field_count = n;
  rq->config.time_limit = 30000;
  return rq;
}

// A page that counts its events and names its own address in every answer.
const std::string kCounter =
    "<html><body><button>b</button><input id=q><script>var n = 0; alert(navigator.userAgent);"
    "function on(e) { n++; document.body.appendChild(document.createElement('i')).textContent = n;"
    "  alert('n=' + n + ' ' + e.type + ' ' + document.getElementById('q').value + ' ' + location.href); }"
    "addEventListener('click', on); addEventListener('change', on);"
    "</script></body></html>";
// What a run of kCounter gives back: the script is gone, the missing head is added, and attribute
// values are quoted. The button is numbered 0 and the input 1, the ids that the events below use.
const std::string kCounterOut =
    "<html><head></head><body><button data-kvev=\"0\">b</button><input id=\"q\" data-kvch=\"1\" data-kvid=\"1\">"
    "</body></html>";

TEST_F(Server, SecondStartEndsAtOnceWithZeroAndLeavesTheFirst) {
  struct MsgPort* first = kvt::addon_start();  // the Run of a second copy
  ASSERT_NE(first, nullptr);
  // Starts at -1, so the check for 0 also fails if no exit code was ever stored.
  LONG rc = -1;
  ASSERT_EQ(kvh_module_start((std::string(KV_PROGDIR) + "/Plugins/Brimlox").c_str(), "", 0, 0, 0, 0, &rc), 0);
  EXPECT_EQ(rc, 0);
  // A port found by name can go away as soon as another task runs, so exec requires task switching
  // to be off around FindPort and the use of its result.
  Forbid();
  EXPECT_EQ(FindPort(JS_PORT_NAME), first);
  Permit();
}

TEST_F(Server, RunEventAndCloseReachTheirSession) {
  kvt::AddonDriver d;
  JsRequest* run = run_rq(kCounter, "http://127.0.0.1/p?q=1");
  ASSERT_TRUE(d.send(run));
  EXPECT_EQ(run->ok, 1);
  ASSERT_NE(run->session, 0u);
  ASSERT_NE(run->result.html, nullptr);
  EXPECT_EQ(run->result.html_len, kCounterOut.size());
  // One byte more than html_len is compared, because the page must end in a NUL that the length
  // doesn't count.
  EXPECT_EQ(std::string(run->result.html, run->result.html_len + 1), kCounterOut + '\0');
  EXPECT_STREQ(run->result.alerts, "KorvaneTest/1");
  EXPECT_EQ(run->result.scripts, 1);
  EXPECT_EQ(run->result.aborted, 0);
  EXPECT_GT(run->result.memory, 0u);

  JsEventField f[2] = {{"q", nullptr, "szukaj", -1, 2}, {nullptr, "__kvxy", "10,20", -1, 0}};
  for (int i = 1; i <= 2; i++) {
    f[0].value = i == 1 ? "szukaj" : "dalej";
    JsRequest* ev = event_rq(run->session, 1, f, 2);
    ev->config.event_kind = JS_KIND_CHANGE;
    ASSERT_TRUE(d.send(ev));
    EXPECT_EQ(ev->ok, 1);
    EXPECT_EQ(std::string(ev->result.alerts),
              "n=" + std::to_string(i) + " change " + f[0].value + " http://127.0.0.1/p?q=1");
    ASSERT_NE(ev->result.html, nullptr);
    EXPECT_NE(strstr(ev->result.html, ("<i>" + std::to_string(i) + "</i>").c_str()), nullptr);
    EXPECT_EQ(ev->result.html[ev->result.html_len], '\0');
    addon_free(ev);
  }

  JsRequest* close = addon_request(JS_CMD_CLOSE);
  close->session = run->session;
  ASSERT_TRUE(d.send(close));
  EXPECT_EQ(close->ok, 1);
  ASSERT_TRUE(d.send(close));  // unknown now: still ok
  EXPECT_EQ(close->ok, 1);
  close->session = 0;
  ASSERT_TRUE(d.send(close));
  EXPECT_EQ(close->ok, 1);

  JsRequest* ev = event_rq(run->session, 7);
  // The result is filled with junk first. Zeros found afterwards must then have been written by
  // the add-on and can't be left over from a fresh request.
  memset(&ev->result, 0x5a, sizeof ev->result);
  ASSERT_TRUE(d.send(ev));
  EXPECT_EQ(ev->ok, 0);
  const JsResult zero{};
  EXPECT_EQ(memcmp(&ev->result, &zero, sizeof zero), 0) << "a gone session gets an all-zero result";

  // A page without scripts is a success that leaves nothing behind: ok is 1, but there is no
  // session to send events to and no produced page.
  const std::string no_script = "<html><body><p>bez skryptow</p></body></html>";
  JsRequest* plain = run_rq(no_script, "http://127.0.0.1/");
  ASSERT_TRUE(d.send(plain));
  EXPECT_EQ(plain->ok, 1);
  EXPECT_EQ(plain->session, 0u);
  EXPECT_EQ(plain->result.html, nullptr);

  // An unknown command must be answered too, or send would have nothing to return with.
  JsRequest* bad = addon_request(99);
  ASSERT_TRUE(d.send(bad));
  EXPECT_EQ(bad->ok, 0);
  for (JsRequest* r : {run, close, ev, plain, bad}) addon_free(r);
}

TEST_F(Server, AQuitBehindARunIsServedAfterItAndARunBehindTheQuitGetsOkZero) {
  kvt::AddonDriver d;
  JsRequest* run = run_rq(kCounter, "http://127.0.0.1/a");
  JsRequest* quit = addon_request(JS_CMD_QUIT);
  JsRequest* late = run_rq(kCounter, "http://127.0.0.1/b");
  // 1 << 8 | 1 is 257, which has the shape of a handle: the low byte names the slot, and the part
  // above it tells apart the sessions that used that slot.
  JsRequest* late_event = event_rq(1 << 8 | 1, 1);
  JsRequest* late_close = addon_request(JS_CMD_CLOSE);
  snprintf(late->result.message, sizeof late->result.message, "od przegladarki");
  // The five go out in one call so that the last three are already queued behind the quit. The
  // late run and event are refused, while the late close is still answered with 1, as closing an
  // unknown session is.
  ASSERT_TRUE(d.send({run, quit, late, late_event, late_close}));
  EXPECT_EQ(run->ok, 1);
  EXPECT_NE(run->session, 0u);
  EXPECT_EQ(quit->ok, 1);
  EXPECT_EQ(late->ok, 0);
  EXPECT_STREQ(late->result.message, "od przegladarki") << "the result stays as the browser sent it";
  EXPECT_EQ(late->session, 0u);
  EXPECT_EQ(late_event->ok, 0);
  EXPECT_EQ(late_close->ok, 1);
  EXPECT_TRUE(kvt::addon_gone());
  for (JsRequest* r : {run, quit, late, late_event, late_close}) addon_free(r);
}

TEST_F(Server, TheSeventeenthRunDropsTheLeastRecentlyUsedSession) {
  kvt::AddonDriver d;
  std::string urls[17];
  uint64_t h[17];
  // Sends one click to session i and returns its ok, leaving it to the caller which outcome is
  // right. Each such event also counts as a use of that session, so calling it changes which one
  // is the oldest.
  auto event_ok = [&](int i) {
    JsRequest* ev = event_rq(h[i], 1);
    EXPECT_TRUE(d.send(ev));
    const int ok = ev->ok;
    if (ok) {
      const std::string m = ev->result.alerts;
      // The text is cut at " click" because n differs between sessions: the first one gets two
      // events, the others at most one. The two spaces enclose the input's empty value.
      EXPECT_EQ(m.substr(m.find(" click")), " click  " + urls[i]) << i;
    }
    addon_free(ev);
    return ok;
  };
  for (int i = 0; i < 17; i++) {
    // Kept in the array because the request holds just a pointer, and because event_ok compares
    // the address again later.
    urls[i] = "http://127.0.0.1/" + std::to_string(i);
    JsRequest* run = run_rq(kCounter, urls[i].c_str());
    ASSERT_TRUE(d.send(run));
    ASSERT_EQ(run->ok, 1);
    h[i] = run->session;
    addon_free(run);
    if (i == 15) {
      EXPECT_EQ(event_ok(0), 1);  // the first session was used last: the second one goes
    }
  }
  // Sixteen sessions fit. The event after the sixteenth run made session 0 the most recently used,
  // so the seventeenth run had to drop session 1, and the other sixteen still answer.
  EXPECT_EQ(event_ok(1), 0);
  EXPECT_EQ(event_ok(0), 1);
  for (int i = 2; i < 17; i++) EXPECT_EQ(event_ok(i), 1) << i;
  EXPECT_EQ(h[16] & 0xff, h[1] & 0xff) << "the new session took the dropped one's slot";
}

TEST_F(Server, AStaleHandleAfterCloseAndSlotReuseGetsOkZero) {
  kvt::AddonDriver d;
  JsRequest* a = run_rq(kCounter, "http://127.0.0.1/a");
  ASSERT_TRUE(d.send(a));
  JsRequest* close = addon_request(JS_CMD_CLOSE);
  close->session = a->session;
  ASSERT_TRUE(d.send(close));
  JsRequest* b = run_rq(kCounter, "http://127.0.0.1/b");
  ASSERT_TRUE(d.send(b));
  ASSERT_NE(b->session, 0u);
  EXPECT_EQ(a->session & 0xff, b->session & 0xff);
  EXPECT_NE(a->session, b->session);
  JsRequest* stale = event_rq(a->session, 1);
  ASSERT_TRUE(d.send(stale));
  EXPECT_EQ(stale->ok, 0);
  JsRequest* fresh = event_rq(b->session, 1);
  ASSERT_TRUE(d.send(fresh));
  EXPECT_EQ(fresh->ok, 1);
  EXPECT_STREQ(fresh->result.alerts, "n=1 click  http://127.0.0.1/b");
  // Handles that name no slot are refused too.
  for (uint64_t h : {uint64_t(0), uint64_t(17), b->session + 1, b->session & ~uint64_t(0xff)}) {
    // One session is open here. 0 is empty, 17 is one past the sixteen slots, the handle plus one
    // points at the neighbouring slot, and the last one has its low byte cleared while the upper
    // part is still right.
    JsRequest* ev = event_rq(h, 1);
    ASSERT_TRUE(d.send(ev));
    EXPECT_EQ(ev->ok, 0) << h;
    addon_free(ev);
  }
  for (JsRequest* r : {a, close, b, stale, fresh}) addon_free(r);
}

TEST_F(Server, NetworkRequestsCrossToTheServicePortAndBack) {
  std::string seen;
  kvt::AddonDriver d([&](JsNetRequest& nr) {
    // Overwritten by each request, so the text checked below is that of the second one, the GET.
    // The number at its end is the length in the message header; a request sent with another
    // length fails there.
    seen = std::string(nr.method) + " " + nr.url + " [" + std::string(nr.body, nr.body_len) + "] [" + nr.headers +
           "] " + std::to_string(nr.msg.mn_Length);
    nr.ok = 1;
    // The status is left as it came, and the page reads it as 0 although the request itself
    // succeeded.
    if (!strcmp(nr.url, "http://127.0.0.1/empty")) return;  // served without a body
    nr.status = 201;
    snprintf(nr.ctype, sizeof nr.ctype, "text/plain; charset=utf-8");
    static const char body[] = "witaj";
    // The body leaves with the request and is not freed here, so it can't be a local array. The
    // copy is 6 bytes with its NUL, and the length given below is 5.
    nr.reply_body = static_cast<char*>(AllocVec(sizeof body, MEMF_ANY));
    memcpy(nr.reply_body, body, sizeof body);
    nr.reply_len = sizeof body - 1;
  });
  const std::string page =
      "<script>var x = new XMLHttpRequest(); x.open('POST', 'http://127.0.0.1/api', false); x.setRequestHeader('X-Test', 1);"
      "x.send('a=1'); var r = [x.status, x.getResponseHeader('Content-Type'), x.responseText];"
      "var y = new XMLHttpRequest(); y.open('GET', 'http://127.0.0.1/empty', false); y.send(); var e = y.status;"
      "addEventListener('click', function () { alert(r.join('|') + ' ' + e); });</script><button>b</button>";
  JsRequest* run = run_rq(page, "http://127.0.0.1/");
  ASSERT_TRUE(d.send(run));
  EXPECT_EQ(run->ok, 1);
  EXPECT_EQ(d.served(), 2);
  EXPECT_EQ(seen, "GET http://127.0.0.1/empty [] [] 240");
  JsRequest* ev = event_rq(run->session, 0);
  ASSERT_TRUE(d.send(ev));
  EXPECT_STREQ(ev->result.alerts, "201|text/plain; charset=utf-8|witaj 0");

  // Without a service port nothing is sent and the page sees a failed request.
  JsRequest* ev2 = event_rq(run->session, 1);
  ASSERT_TRUE(d.send(ev2, false));
  EXPECT_EQ(d.served(), 2);
  for (JsRequest* r : {run, ev, ev2}) addon_free(r);
}

TEST_F(Server, CtrlCDuringARunStopsTheScriptAndStillAnswers) {
  std::atomic<bool> signalled{false};
  kvt::AddonDriver d([&](JsNetRequest& nr) {
    // The page is running now: the browser's hung-add-on path sends Ctrl-C.
    Signal(kvt::addon_task(), SIGBREAKF_CTRL_C);
    signalled = true;
    nr.ok = 0;
  });
  const std::string page = "<script>var x = new XMLHttpRequest(); x.open('GET', '/', false); x.send(); for (;;) {}</script>"
                           "<script>never = 1</script>";
  JsRequest* run = run_rq(page, "http://127.0.0.1/");
  JsRequest* behind = run_rq(kCounter, "http://127.0.0.1/b");
  ASSERT_TRUE(d.send({run, behind}));
  EXPECT_TRUE(signalled);
  EXPECT_EQ(run->ok, 0);
  EXPECT_EQ(run->result.aborted, 1);
  EXPECT_NE(run->session, 0u) << "an aborted run still returns its session";
  EXPECT_EQ(behind->ok, 0) << "no run after Ctrl-C";
  EXPECT_TRUE(kvt::addon_gone()) << "Ctrl-C ends the add-on once its queue is empty";
  for (JsRequest* r : {run, behind}) addon_free(r);
}

TEST_F(Server, SessionsCountAgainstFreeMemoryAndGiveWayToANewRun) {
  kvt::AddonDriver d;
  const std::string big =
      "<script>var keep = []; for (var i = 0; i < 200000; i++) keep.push({i: i, s: 'x' + i});"
      "</script>";
  const ULONG before = AvailMem(MEMF_ANY);
  JsRequest* a = run_rq(big, "http://127.0.0.1/a");
  // Raised from the 16 MiB of run_rq to leave room for the 200,000 objects the page keeps.
  a->config.mem_limit = 64 << 20;
  ASSERT_TRUE(d.send(a));
  ASSERT_EQ(a->ok, 1);
  const ULONG with_a = AvailMem(MEMF_ANY);
  EXPECT_LT(with_a + (8u << 20), before) << "the session's pool is taken from the machine's memory";

  // A run that may use more than is free makes room by dropping the least recently used session.
  JsRequest* b = run_rq(kCounter, "http://127.0.0.1/b");
  // The limit is 1 MiB above what is free now, so it can't be met while the first session lives.
  // After the run at least 8 MiB more must be free than before it, although the new session holds
  // memory of its own.
  b->config.mem_limit = with_a + (1u << 20);
  ASSERT_TRUE(d.send(b));
  EXPECT_EQ(b->ok, 1);
  JsRequest* ev = event_rq(a->session, 1);
  ASSERT_TRUE(d.send(ev));
  EXPECT_EQ(ev->ok, 0);
  EXPECT_GT(AvailMem(MEMF_ANY), with_a + (8u << 20));
  for (JsRequest* r : {a, b, ev}) addon_free(r);
}

TEST_F(Server, TheRunLineLogsTheAddressWithoutQueryOrFragment) {
  const std::string dir = kvt::tmpdir("jslog");
  char log[4096];
  // The add-on writes the log by its Amiga name, and the test reads the same file back by its host
  // path.
  ASSERT_TRUE(kvh_dos_amiga_name((dir + "/Korvane-js.log").c_str(), log, sizeof log));
  kvt::AddonDriver d;
  // The query and the fragment hold one word each that stands nowhere else in the request, so
  // finding either in the log means that part of the address was written. The size logged is that
  // of the page as sent.
  JsRequest* run = run_rq(kCounter, "https://example.org/login?token=sekret#konto");
  run->config.log_path = log;
  ASSERT_TRUE(d.send(run));
  std::string text;
  ASSERT_TRUE(kvt::read_file(dir + "/Korvane-js.log", text));
  EXPECT_NE(text.find(" JS dodatek: RUN https://example.org/login (HTML " + std::to_string(kCounter.size()) +
                      " B, wolna pamiec "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" JS dodatek: odpowiedz wyslana (wolna pamiec "), std::string::npos);
  EXPECT_EQ(text.find("sekret"), std::string::npos);
  EXPECT_EQ(text.find("konto"), std::string::npos);
  addon_free(run);
}

}  // namespace
