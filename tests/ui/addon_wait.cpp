// The wait for the add-on's reply against a stand-in program, on the host's virtual clock: the browser's time
// limit, a hung add-on taken out of play, Esc and a closed window during the wait, an add-on left from an earlier
// run, an old generation on the disk, and network requests served on loopback while the browser waits.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "addon/js_plugin_amiga.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "ui/shell_fixture.h"
#include "ui/ui_int.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

std::string progdir() { return kvt::root() + "/Progdir"; }
std::string fake_log() { return kvt::root() + "/fake.log"; }
std::string read(const std::string& p) {
  std::string s;
  kvt::read_file(p, s);
  return s;
}
// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
int count(const std::string& s, const std::string& part) {
  int n = 0;
  for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) n++;
  return n;
}

// The stand-in's log once it holds part (it writes from its own task), waiting up to 30 s of real time.
std::string fake_log_with(const std::string& part) {
  std::string s;
  for (int i = 0; i < 3000; i++) {
    s = read(fake_log());
    if (s.find(part) != std::string::npos) break;
    usleep(10000);
  }
  // On a timeout this is the last text read, so the caller's own check fails and prints what the
  // log did hold.
  return s;
}

class AddonWait : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvh_clock_set_virtual(1);
    kvt::root();
    mkdir((progdir() + "/Plugins").c_str(), 0755);
    mkdir((progdir() + "/Log").c_str(), 0755);
    symlink((std::string(KV_PROGDIR) + "/Libs").c_str(), (progdir() + "/Libs").c_str());
    // symlink() fails when the name already exists, so a link from an earlier run is removed
    // first; otherwise it would go on pointing at the old target.
    unlink((progdir() + "/Plugins/Brimlox").c_str());
    symlink((std::string(KV_BINARY_DIR) + "/fakes/fake_addon").c_str(), (progdir() + "/Plugins/Brimlox").c_str());
    setenv("KV_FAKE_LOG", fake_log().c_str(), 1);
  }
  void SetUp() override {
    shell_ = new kvui::Shell(32);
    ASSERT_TRUE(shell_->ok);
    lang_set("pl");
    plug_reset();
    plug_find("js")->on = 1;
    plug_opt_set("js", "log", 1);
    plat_fdelete("PROGDIR:Log/Korvane-js.log");
    br_js_log_path("PROGDIR:Log/Korvane-js.log");
    js_hooks_install(&br);
    unlink(fake_log().c_str());
    js_hung = js_started = 0;
    js_told = 1;
    quit_req = 0;
    char port[32];
    // Passes the address of the window's message port as hex text; 16 digits and the terminator
    // fit in port. The shell must be open by now, since win comes from it.
    snprintf(port, sizeof port, "%llx", (unsigned long long)uintptr_t(win->UserPort));
    setenv("KV_FAKE_WINPORT", port, 1);
  }
  void TearDown() override {
    // Whatever still owns a port ends on Ctrl-C.
    for (const char* name : {JS_PORT_NAME, "KORVANE.JS.3.ARM64"}) {
      // Task switching stays off from the lookup to the signal, so the port and its owner cannot
      // vanish in between.
      Forbid();
      struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(name));
      if (p && p->mp_SigTask) Signal(static_cast<struct Task*>(p->mp_SigTask), SIGBREAKF_CTRL_C);
      Permit();
      // Gives the owner up to 500 x 2 ticks, 20 s at 50 ticks a second, to remove its port.
      for (int i = 0; i < 500; i++) {
        Forbid();
        const bool there = FindPort(reinterpret_cast<CONST_STRPTR>(name)) != nullptr;
        Permit();
        if (!there) break;
        Delay(2);
      }
    }
    js_hung = js_started = 0;
    quit_req = 0;
    br_js_log_path(nullptr);
    delete shell_;
  }
  // The host path of the same file that SetUp names as PROGDIR:Log/Korvane-js.log.
  static std::string jslog() { return read(progdir() + "/Log/Korvane-js.log"); }
  // Sends one page through the whole exchange and returns js_exec_amiga's result. The HTML and the
  // message are copied into the fixture first, because js_free_amiga then releases the result.
  int run(const char* page = "<p>x</p><script>1</script>") {
    JsResult res;
    memset(&res, 0, sizeof res);
    JsSession* s = nullptr;
    const int ok = js_exec_amiga(&br, page, strlen(page), "http://127.0.0.1/p", nullptr, 0, &res, &s);
    html_ = res.html ? res.html : "";
    message_ = res.message;
    js_free_amiga(&br, &res);
    return ok;
  }
  kvui::Shell* shell_ = nullptr;
  std::string html_, message_;
};

TEST_F(AddonWait, TimeLimitAbortsThenSilenceMeansHung) {
  setenv("KV_FAKE_ADDON", "hang", 1);
  // The value is a choice, not seconds: 2 gives the 60 s limit seen in the log below.
  plug_opt_set("js", "timeout", 2);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(js_hung, 1);
  const std::string fl = fake_log_with("ctrl-c"), jl = jslog();
  EXPECT_NE(fl.find("abort 60"), std::string::npos) << fl;
  // 60 s of running plus 15 s of silence after the abort makes 75.
  EXPECT_NE(fl.find("ctrl-c 75 pri -120"), std::string::npos) << fl;
  EXPECT_NE(jl.find("LIMIT CZASU 60 s - przerywam skrypty"), std::string::npos) << jl;
  EXPECT_NE(jl.find("dodatek JS NIE ODPOWIADA 15 s po przerwaniu"), std::string::npos) << jl;
  EXPECT_NE(std::string(status_msg).find("dodatek nie odpowiada"), std::string::npos) << status_msg;
  // Scripts stay off: nothing more is sent.
  EXPECT_EQ(run(), 0);
  // The log is cleared only in SetUp, so a count of 1 covers both runs: the second returned 0
  // without sending a request.
  EXPECT_EQ(count(read(fake_log()), "run "), 1);
}

TEST_F(AddonWait, DefaultLimitIsFifteenSeconds) {
  setenv("KV_FAKE_ADDON", "hang", 1);
  EXPECT_EQ(run(), 0);
  const std::string fl = fake_log_with("ctrl-c");
  EXPECT_NE(fl.find("abort 15"), std::string::npos) << fl;
  // The limit of 15 s plus the same 15 s of silence.
  EXPECT_NE(fl.find("ctrl-c 30 pri -120"), std::string::npos) << fl;
}

TEST_F(AddonWait, ClosedWindowGivesHungAfterThreeSecondsAndQuits) {
  setenv("KV_FAKE_ADDON", "closewin hang", 1);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(quit_req, 1);
  EXPECT_EQ(js_hung, 1);
  const std::string fl = fake_log_with("ctrl-c");
  EXPECT_NE(fl.find("abort 0"), std::string::npos) << fl;
  // The abort goes out at second 0 and the grace is 3 s here, not the 15 s that follows a time
  // limit.
  EXPECT_NE(fl.find("ctrl-c 3 pri -120"), std::string::npos) << fl;
  EXPECT_NE(jslog().find("zamkniecie okna w czasie skryptow - przerywam"), std::string::npos);
}

TEST_F(AddonWait, EscTwiceAbortsOnceWithOneLine) {
  setenv("KV_FAKE_ADDON", "esc:2", 1);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(js_hung, 0);
  EXPECT_NE(read(fake_log()).find("abort seen"), std::string::npos);
  EXPECT_EQ(count(jslog(), "STOP/Esc - przerywam skrypty"), 1) << jslog();
  EXPECT_STREQ(status_msg, "Przerywam JavaScript...");
}

TEST_F(AddonWait, StartedAtLowPriorityAndGivenTheRequest) {
  setenv("KV_FAKE_ADDON", "", 1);
  plug_opt_set("js", "canvas", 0);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(html_, "<p>x</p><script>1</script><!--fake-->");
  const std::string fl = read(fake_log());
  char want[200];
  // cnt_y0 and cnt_y1 are both rows of the content area, hence the + 1 in the height.
  snprintf(want, sizeof want, "run vw %d vh %d", int(br.metrics.view_w), int(cnt_y1 - cnt_y0 + 1));
  EXPECT_NE(fl.find(want), std::string::npos) << fl;
  EXPECT_NE(fl.find("time 90000 canvas 1 kind 0 version 0.9.598 ua set event 0 fields 0 pri -1"), std::string::npos)
      << fl;
  EXPECT_NE(jslog().find("dodatek: dziala (po "), std::string::npos);
  // An event goes to the same session with the event's limit.
  JsResult res;
  // The session is the number 7 cast to a pointer, not an object, so this works only while the
  // handle is passed on without being dereferenced.
  ASSERT_EQ(js_event_amiga(&br, reinterpret_cast<JsSession*>(uintptr_t(7)), 12, 2, nullptr, 0, &res), 1);
  js_free_amiga(&br, &res);
  EXPECT_NE(read(fake_log()).find("event vw"), std::string::npos);
  EXPECT_NE(read(fake_log()).find("time 30000 canvas 1 kind 2"), std::string::npos) << read(fake_log());
  EXPECT_NE(read(fake_log()).find("event 12"), std::string::npos);
}

TEST_F(AddonWait, LeftoverThatIgnoresQuitIsReused) {
  setenv("KV_FAKE_ADDON", "ignorequit", 1);
  char path[512];
  BPTR lock = GetProgramDir();
  ASSERT_TRUE(NameFromLock(lock, reinterpret_cast<STRPTR>(path), sizeof path));
  ASSERT_TRUE(AddPart(reinterpret_cast<STRPTR>(path), "Plugins/Brimlox", sizeof path));
  // Started directly, not through js_ensure(), so the browser meets a running add-on that it did
  // not launch.
  ASSERT_TRUE(run_program(path));
  for (int i = 0; i < 500 && read(fake_log()).find("start") == std::string::npos; i++) Delay(2);
  const int64_t t0 = plat_ms();
  EXPECT_TRUE(js_ensure());
  // js_ensure() sends one quit and waits at least 1.6 s for the leftover to go before it settles
  // for using it.
  EXPECT_GE(plat_ms() - t0, 1600);
  EXPECT_EQ(js_started, 1);
  EXPECT_EQ(count(read(fake_log()), "quit"), 1);
  ASSERT_EQ(run(), 1);
  EXPECT_NE(html_.find("<!--fake-->"), std::string::npos);
}

TEST_F(AddonWait, OldGenerationOnTheDiskIsToldToQuit) {
  setenv("KV_FAKE_ADDON", "old", 1);
  EXPECT_EQ(run(), 0);
  EXPECT_NE(std::string(status_msg).find("stara wersja dodatku"), std::string::npos) << status_msg;
  EXPECT_NE(jslog().find("na dysku STARA wersja"), std::string::npos);
  // It got the quit and went.
  const std::string fl = fake_log_with("end");
  EXPECT_NE(fl.find("quit"), std::string::npos) << fl;
  EXPECT_NE(fl.find("end"), std::string::npos) << fl;
}

TEST_F(AddonWait, NetworkRequestsServedOnLoopbackWhileWaiting) {
  const std::string dir = kvt::tmpdir("www");
  // UTF-8 letters, a CRLF and control bytes show that the body arrives byte for byte. The space
  // after \x7f also ends the escape, since the e of "end" is a hex digit.
  const std::string body = "zażółć gęślą jaźń\r\n\x01\x7f end";
  kvt::write_file(dir + "/data.txt", body);
  const int port = kvt::free_port();
  kvt::Proc server;
  ASSERT_TRUE(kvt::spawn_server(server, {kvt::python(), "-m", "http.server", std::to_string(port), "--bind",
                                          "127.0.0.1", "--directory", dir},
                                port));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/data.txt?secret=1#frag";
  // The request comes from a page of the same origin.
  Tab* t = br_new_tab(&br, ("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
  ASSERT_NE(t, nullptr);
  // Makes the new tab the one the script's requests belong to; its address has the same host and
  // port as url.
  br.script_owner = t->id;
  setenv("KV_FAKE_ADDON", ("net:" + url).c_str(), 1);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(message_, "200 " + body);
  const std::string jl = jslog();
  // The newline straight after data.txt proves that the query and the fragment are left out of the
  // log.
  EXPECT_NE(jl.find("siec dla skryptu: GET http://127.0.0.1:" + std::to_string(port) + "/data.txt\n"),
            std::string::npos)
      << jl;
  EXPECT_EQ(jl.find("secret"), std::string::npos);
  // Polls of the page's sockets and requests are served without a line each.
  for (const char* poll : {"WS-POLL", "AX-POLL"}) {
    setenv("KV_FAKE_ADDON", (std::string("net:") + url + " method:" + poll).c_str(), 1);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(jslog().find(std::string("siec dla skryptu: ") + poll), std::string::npos) << poll;
  }
  EXPECT_EQ(count(read(fake_log()), "net "), 3);
}

}  // namespace
