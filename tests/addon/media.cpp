// Media elements through the add-on program, on the host's virtual clock, probing real files of nginx and a
// Python stream without a length: what a page may play before and after the user's click, what the browser is
// asked to play or stop, short clips that end by themselves, formats the radio cannot play, the load events,
// canPlayType, and Web Animations.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "browser/browser.h"
#include "net/http.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"
#include "support/peers.h"

// Drives web pages through the add-on and checks two outputs of each step: the text the page
// alerted, and the navigation it asked of the browser. One nginx and one streaming script serve
// the whole suite, while each test starts the add-on and a driver of its own. The driver's
// callback plays the browser: it answers the autoplay question from a variable and passes other
// requests to the real network code. A test runs a page first, which stores the session, and then
// sends clicks, scrolls or live ticks to that session. Virtual time moves by Delay, so a
// ten-second clip needs no real wait.
extern "C" void kvh_clock_set_virtual(int on);

namespace {

using kvt::addon_free;
using kvt::addon_request;

// An MP3 stream that never ends and names no length.
const char* k_stream = R"PY(
import sys, time
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_head
def handler(c):
    try:
        if read_head(c) is None: return
        c.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: test\r\n\r\n')
        while True:
            c.sendall(b'\xff\xfb\x90\x64' + b'\0' * 413)
            time.sleep(0.05)
    except OSError:
        pass
serve_forever(int(sys.argv[1]), handler)
)PY";

// Script text to be pasted after a page has declared el and name, because the listeners use both.
// Each event then alerts as name:event, so with name 's' a pause shows up as "s:pause". Pages that
// leave this text out report just their own alerts.
const char* const kEvents =
    "['loadstart', 'durationchange', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'play',"
    " 'playing', 'timeupdate', 'pause', 'ended', 'error', 'volumechange'].forEach(function (t) {"
    " el.addEventListener(t, function () { alert(name + ':' + t); }); });";

// The servers, ports and browser answers are static because the suite setup and the captureless
// driver callback use them without a test object. The session, page text and driver belong to one
// test.
class Media : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    dir_ = kvt::tmpdir("addon_media");
    const std::string www = dir_ + "/www";
    mkdir(www.c_str(), 0755);
    // A 10-second jingle at 128 kbit/s, cut to exactly 160,000 bytes; an Ogg tune.
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=11 -c:a libmp3lame -b:a 128k "
                      "-ar 44100 " + www + "/full.mp3 && head -c 160000 " + www + "/full.mp3 > " + www +
                      "/jingle.mp3 && ffmpeg -loglevel error -y -f lavfi -i sine=duration=1 -c:a libvorbis " + www +
                      "/tune.ogg").c_str()),
              0);
    // The size fixes the clip's length: 160,000 bytes * 8 / 128,000 bit/s = 10 seconds. The clip
    // test expects that duration and an end at that time, so a different size would break it. The
    // 11-second source leaves enough bytes to cut from.
    struct stat st{};
    ASSERT_EQ(stat((www + "/jingle.mp3").c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 160000);
    // Both ports are chosen before the servers start, since the nginx configuration and the
    // script's argument contain them and the pages' addresses are built from them later.
    web_ = kvt::free_port();
    live_ = kvt::free_port();
    nginx_ = new kvt::Proc;
    stream_ = new kvt::Proc;
    // The types block decides the content type of each file. The refused-format test expects
    // exactly the audio/ogg given here for tune.ogg.
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, dir_,
                                 "types { audio/mpeg mp3; audio/ogg ogg; }\nserver { listen 127.0.0.1:" +
                                     std::to_string(web_) + "; root " + www + "; } }\n",
                                 web_));
    ASSERT_TRUE(kvt::spawn_script(*stream_, dir_, "stream.py", k_stream, live_));
  }
  static void TearDownTestSuite() {
    // Pooled connections are dropped before the servers they lead to are deleted.
    http_pool_flush();
    delete nginx_;
    delete stream_;
  }
  void SetUp() override {
    kvh_clock_set_virtual(1);
    // The static answers outlive a test, so they go back to "no autoplay" and zero probes here. A
    // test that wants autoplay sets it after this point and before it runs its page.
    autoplay_ = "0";
    probes_ = 0;
    ASSERT_NE(kvt::addon_start(), nullptr);
    // The lambda captures nothing and reaches static members alone; an instance member used here
    // would need a capture.
    driver_ = new kvt::AddonDriver([](JsNetRequest& nr) {
      char* out = nullptr;
      uint64_t n = 0;
      if (!strcmp(nr.method, "KV-AUTOPLAY")) {
        autoplay_asked_ = nr.url;
        nr.ok = 1;
        nr.status = 200;
        // Two bytes hold the one-character answer and its terminator, while the reported length of
        // 1 leaves the terminator out. autoplay_ must therefore stay a one-character string.
        out = static_cast<char*>(AllocVec(2, MEMF_ANY));
        memcpy(out, autoplay_, 2);
        n = 1;
      } else {
        // Counts the media probes so that tests can tell a repeated probe from a reused result.
        // The request is still answered by the code below.
        if (!strcmp(nr.method, "KV-MEDIA")) probes_++;
        // The browser's own answer, without a Browser: what http_open finds at the address.
        nr.ok = br_js_net(nullptr, nr.method, nr.url, nr.body, nr.body_len, "", &nr.status, nr.ctype,
                          int(sizeof nr.ctype), &out, &n);
      }
      nr.reply_body = out;
      nr.reply_len = n;
    });
  }
  void TearDown() override {
    // A session exists only once a page has run. It is closed through the driver, so this comes
    // before the driver is deleted, and the add-on quits last.
    if (session_) {
      JsRequest* close = addon_request(JS_CMD_CLOSE);
      close->session = session_;
      driver_->send(close);
      addon_free(close);
    }
    delete driver_;
    EXPECT_TRUE(kvt::addon_quit());
  }
  static std::string web(const std::string& p) { return "http://127.0.0.1:" + std::to_string(web_) + p; }
  static std::string live() { return "http://127.0.0.1:" + std::to_string(live_) + "/live"; }

  struct Step {
    std::string alerts, nav;
  };
  Step take(JsRequest* rq) {
    // The texts are copied into strings before the request that holds them is freed.
    Step s{rq->result.alerts, rq->result.nav};
    addon_free(rq);
    return s;
  }
  // Runs a page with a button (event 0) that calls the page's next().
  Step run(const std::string& script) {
    // The request points into this text instead of owning a copy, so it is kept in a member. The
    // three addresses are declared ahead of the test's script, which can use them from its first
    // statement.
    page_ = "<button onclick='next()'>next</button><script>var STREAM = '" + live() + "', JINGLE = '" +
            web("/jingle.mp3") + "', OGG = '" + web("/tune.ogg") + "';\n" + script + "</script>";
    JsRequest* rq = addon_request(JS_CMD_RUN);
    rq->html = page_.c_str();
    rq->html_len = page_.size();
    rq->url = url_;
    rq->config.time_limit = 20000;
    EXPECT_TRUE(driver_->send(rq));
    // Read before take() frees the request; every later event and the close in TearDown need it.
    session_ = rq->session;
    return take(rq);
  }
  Step event(int id, const std::vector<JsEventField>& fields = {}) {
    JsRequest* rq = addon_request(JS_CMD_EVENT);
    rq->session = session_;
    rq->event_id = id;
    // Points into the caller's vector, which lives until this call returns and so covers the send.
    rq->fields = fields.data();
    rq->field_count = int(fields.size());
    rq->config.time_limit = 20000;
    EXPECT_TRUE(driver_->send(rq));
    return take(rq);
  }
  Step click() { return event(0); }
  Step tick() { return event(JS_EVENT_LIVE); }

  static inline std::string dir_;
  static inline int web_ = 0, live_ = 0;
  static inline kvt::Proc *nginx_ = nullptr, *stream_ = nullptr;
  static inline const char* autoplay_ = "0";
  static inline std::string autoplay_asked_;
  static inline int probes_ = 0;
  kvt::AddonDriver* driver_ = nullptr;
  uint64_t session_ = 0;
  std::string page_;
  const char* url_ = "http://127.0.0.1/radio/index.html";
};

TEST_F(Media, AStreamPlaysOnlyAfterAClickAndPauseStopsIt) {
  // Three ways to call play() are compared: during load, from a scroll listener and from a click.
  // The stage counter makes the first click play and each later one pause.
  const std::string script = std::string("var el = new Audio(STREAM), name = 's';") + kEvents +
                             "el.play().then(function () { alert('early resolved'); }, function (e) {"
                             " alert('early ' + e.name + ' ' + e.message + ' ' + el.paused); });"
                             "addEventListener('scroll', function () { el.play().catch(function (e) {"
                             " alert('on scroll ' + e.name); }); });"
                             "var stage = 0; function next() {"
                             " if (++stage === 1) el.play().then(function () { alert('resolved ' + el.paused + ' ' +"
                             "  el.duration + ' ' + el.readyState + ' ' + (el.currentSrc === STREAM)); });"
                             " else { el.pause(); alert('paused ' + el.paused); } }";
  Step s = run(script);
  EXPECT_EQ(s.alerts,
            "early NotAllowedError play() failed because the user didn't interact with the document first. true\n"
            "s:loadstart\ns:durationchange\ns:loadedmetadata\ns:loadeddata\ns:canplay\ns:canplaythrough")
      << "the load events come once, in order";
  EXPECT_EQ(s.nav, "");
  // The autoplay question names the page's address, not the stream's.
  EXPECT_EQ(autoplay_asked_, url_);
  // Scrolling is no interaction that may start playback.
  Step sc = event(JS_EVENT_SCROLL, {{nullptr, "__kvsy", "100", -1, 0}});
  EXPECT_EQ(sc.alerts, "on scroll NotAllowedError");
  EXPECT_EQ(sc.nav, "");
  Step c = click();
  EXPECT_EQ(c.nav, "korvane-radio:" + live());
  // No load events appear here, as they already came with the page. The duration is Infinity
  // because the stream states no length.
  EXPECT_EQ(c.alerts, "s:play\ns:playing\nresolved false Infinity 4 true");
  // One probe serves the load, the refused scroll attempt and the click.
  EXPECT_EQ(probes_, 1);
  Step p = click();
  EXPECT_EQ(p.nav, "korvane-radio:stop");
  EXPECT_EQ(p.alerts, "s:pause\npaused true");
  EXPECT_EQ(click().nav, "") << "pausing a paused element asks nothing";
}

TEST_F(Media, TheBrowsersAutoplayAnswerLetsThePagePlayOnLoad) {
  // Must precede run(), because the page asks during its load. The same unclicked play() that is
  // refused under "0" now resolves and starts the radio.
  autoplay_ = "1";
  Step s = run("var el = document.createElement('audio'), name = 's'; el.src = STREAM;"
               "el.play().then(function () { alert('resolved'); }); function next() {}");
  EXPECT_EQ(s.nav, "korvane-radio:" + live());
  EXPECT_EQ(s.alerts, "resolved");
}

TEST_F(Media, AShortClipEndsAfterItsTimeWithoutTheBrowser) {
  // The source is set inside the click, so loading and playing fall into one step. That is why the
  // play events and the resolved promise come ahead of the load events below.
  Step s = run(std::string("var el = new Audio(), name = 'j';") + kEvents +
               "function next() { el.src = JINGLE; el.play().then(function () { alert('resolved ' + el.duration); }); }"
               "addEventListener('load', function () {});");
  EXPECT_EQ(s.alerts, "");
  Step c = click();
  EXPECT_EQ(c.nav, "") << "a clip is no radio";
  EXPECT_EQ(c.alerts, "j:play\nj:playing\nresolved 10\nj:loadstart\nj:durationchange\nj:loadedmetadata\nj:loadeddata\n"
                      "j:canplay\nj:canplaythrough");
  std::string later;
  tick();  // the first live step starts the page's live clock
  for (int second = 1; second <= 12; second++) {
    // Delay counts fiftieths of a second, so 50 is one second of virtual time.
    Delay(50);
    Step t = tick();
    // Silent seconds add nothing, so the comparison after the loop checks both when the clip ends
    // and that it ends once. The loop runs past the end to catch a late event.
    if (!t.alerts.empty()) later += std::to_string(second) + ": " + t.alerts + "\n";
    EXPECT_EQ(t.nav, "");
  }
  // A live step runs up to a second ahead of the clock: the clip's end at 10 s comes with the step at 9 s.
  EXPECT_EQ(later, "9: j:timeupdate\nj:pause\nj:ended\n");
}

TEST_F(Media, FormatsTheRadioCannotPlayAreRefused) {
  Step s = run(std::string("var el = document.createElement('audio'), name = 'o';") + kEvents +
               "var src = document.createElement('source'); src.src = OGG; el.appendChild(src);"
               "function next() { el.play().then(function () { alert('resolved'); }, function (e) {"
               " alert(e.name + ' ' + e.message + ' ' + el.paused); }); }");
  EXPECT_EQ(s.alerts, "");  // a source added after its element has no src of its own
  Step c = click();
  // The refusal reaches the browser as a navigation too, with the served content type after nofmt.
  // The page gets an error event and a rejected promise, with no play event before them.
  EXPECT_EQ(c.nav, "korvane-radio:nofmt:audio/ogg");
  EXPECT_EQ(c.alerts, "o:error\nNotSupportedError The element has no supported sources. true");
}

TEST_F(Media, ElementsWithoutAUsableSourceAndTheOtherMembers) {
  Step s = run(std::string("var el = new Audio('ftp://127.0.0.1/x.mp3'), name = 'x';") + kEvents +
               "var v = document.createElement('video'), r = [];"
               "['audio/mpeg', 'audio/mp3', 'audio/aac', 'audio/aacp', 'audio/x-mp3', 'audio/mpeg; codecs=\"mp3\"',"
               " 'audio/aac; codecs=\"mp4a.40.29\"', 'audio/mp4; codecs=\"mp4a.40.2\"', 'audio/ogg',"
               " 'application/vnd.apple.mpegurl', 'audio/x-mpegURL', 'video/mp4', ''].forEach(function (t) {"
               " r.push(t + '=' + v.canPlayType(t)); });"
               "alert(r.join(' | '));"
               "alert([el.duration, el.readyState, el.networkState, el.currentSrc, el.volume, el.preload,"
               " el.buffered.length, el.playbackRate, v.videoWidth, 'videoWidth' in el, v.duration].join(' '));"
               "el.volume = 0.5; el.volume = 7; el.playbackRate = 2; el.muted = 1; el.currentTime = 3;"
               "el.preload = 'none';"
               "alert([el.volume, el.playbackRate, el.muted, el.currentTime, el.getAttribute('preload')].join(' '));"
               "function next() {"
               " el.play().then(function () { alert('resolved ' + el.duration + ' ' + el.paused); }); }");
  // The double space in the second line is the empty currentSrc. In the third, volume 7 is ignored
  // and 0.5 stays, the playback rate remains 1, and muted turns 1 into true. The whole run of
  // settings gives a single volumechange.
  EXPECT_EQ(s.alerts,
            "audio/mpeg=probably | audio/mp3=probably | audio/aac=probably | audio/aacp=probably | audio/x-mp3=probably"
            " | audio/mpeg; codecs=\"mp3\"=probably | audio/aac; codecs=\"mp4a.40.29\"= | audio/mp4; "
            "codecs=\"mp4a.40.2\"= | audio/ogg= | application/vnd.apple.mpegurl=maybe | audio/x-mpegURL=maybe | "
            "video/mp4= | =\n"
            "NaN 0 0  1 auto 0 1 0 false NaN\n"
            "x:volumechange\n0.5 1 true 3 none\n"
            "x:loadstart\nx:durationchange\nx:loadedmetadata\nx:loadeddata\nx:canplay\nx:canplaythrough");
  // Its src gives no web address: a tenth of a second of "play", then its end.
  Step c = click();
  EXPECT_EQ(c.nav, "");
  // The entire playback, from play to ended, fits into the one click step, so no live tick is
  // needed.
  EXPECT_EQ(c.alerts, "x:play\nx:playing\nresolved 0.1 false\nx:pause\nx:ended");
  EXPECT_EQ(probes_, 0);
}

TEST_F(Media, AnimationsFinishAtOnce) {
  Step s = run("var d = document.createElement('div'), a = d.animate([{opacity: 0}, {opacity: 1}], 300), log = [];"
               "a.addEventListener('finish', function () { log.push('event'); });"
               "a.onfinish = function () { log.push('onfinish'); };"
               "a.finished.then(function (x) { log.push('finished ' + (x === a)); alert(log.join(' ')); });"
               "a.ready.then(function (x) { log.push('ready ' + (x === a)); });"
               "var k = new KeyframeEffect(d, {opacity: 1}, {duration: 5});"
               "alert([a.playState, a.currentTime, a.playbackRate, a.id === '', a instanceof EventTarget,"
               " a.effect.getKeyframes().length, a.effect.getTiming().duration, k.getKeyframes().length,"
               " k.getComputedTiming().duration, d.getAnimations().length, typeof a.cancel].join(' '));"
               "function next() {}");
  // The animation is already finished at the first alert, although it was given 300 ms. The second
  // alert fixes the order of the callbacks: ready, the listener, onfinish, then finished, even
  // though the script registers ready last.
  EXPECT_EQ(s.alerts, "finished 0 1 true true 2 300 0 5 0 function\nready true event onfinish finished true");
}

}  // namespace
