// The update check and the update window: the progress arithmetic on large packages, the release-notes lines
// shown, the statuses of a shown and a quiet check against a loopback address nothing answers, the window's own
// loop driven by keys and clicks from another task, a signed package from nginx installed through it with the
// restart script it leaves, and a server that stalls mid-body giving "Pobierz" back after 30 s.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/intuition.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/lang.h"
#include "browser/browser.h"
#include "features/update.h"
#include "host/src/internal.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"
#include "ui/shell_fixture.h"
#include "ui/ui_int.h"
#include "ui/ui_golden.h"

namespace {

TEST(UpdateBar, FillAndPercentStayExactOnLargePackages) {
  const int64_t G = int64_t(1) << 30;
  struct Case {
    int32_t inner;
    int64_t value, total;
    int32_t width;
    int pct;
  } cases[] = {
      {420, 0, 1000, 0, 0},         {420, 500, 1000, 210, 50},      {420, 1000, 1000, 420, 100},
      {420, 1500, 1000, 420, 100},  {420, 10, 0, 0, 0},             {420, 10, -5, 0, 0},
      {420, 5 * G, 6 * G, 350, 83}, {420, 6 * G - 1, 6 * G, 419, 99}, {420, int64_t(1) << 61, int64_t(1) << 62, 210, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updbar_width(c.inner, c.value, c.total), c.width) << c.value << "/" << c.total;
    EXPECT_EQ(upd_pct(c.value, c.total), c.pct) << c.value << "/" << c.total;
  }
}

TEST(UpdateNotes, TenLinesShowSixWithoutCarriageReturns) {
  const char* starts[6];
  int lens[6];
  std::string ten;
  for (int i = 1; i <= 10; i++) ten += "line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(upd_note_lines(ten.c_str(), starts, lens), 6);
  EXPECT_EQ(std::string(starts[0], size_t(lens[0])), "line 1");
  EXPECT_EQ(std::string(starts[5], size_t(lens[5])), "line 6");
  EXPECT_EQ(upd_note_lines("", nullptr, nullptr), 0);
  EXPECT_EQ(upd_note_lines("one", starts, lens), 1);
  EXPECT_EQ(lens[0], 3);
  UpdateInfo info{};
  EXPECT_EQ(upd_inner_h(&info, 10), 152);
  snprintf(info.notes, sizeof info.notes, "%s", ten.c_str());
  EXPECT_EQ(upd_inner_h(&info, 10), 5 * 10 + 108 + 6 * 12);
}

class UpdateWin : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = new kvui::Shell(32);
    ASSERT_TRUE(shell_->ok);
    lang_set("pl");
    status_msg[0] = 0;
    dead_ = "https://localhost:" + std::to_string(kvt::free_port());
  }
  void TearDown() override {
    svc_reset();
    http_pool_flush();
    delete shell_;
  }
  kvui::Shell* shell_ = nullptr;
  std::string dead_;
};

TEST_F(UpdateWin, ShownCheckSaysWhyQuietCheckSaysNothing) {
  ASSERT_EQ(svc_set(Svc::update, dead_.c_str()), 1);
  char url[600];
  upd_version_addr(url, sizeof url);
  EXPECT_EQ(std::string(url), dead_ + "/korvane/version-aros-rpi64");
  check_update(1);
  EXPECT_EQ(std::string(status_msg).rfind("Aktualizacja: ", 0), 0u) << status_msg;
  EXPECT_GT(strlen(status_msg), strlen("Aktualizacja: "));
  check_update(0);
  EXPECT_STREQ(status_msg, "");
  EXPECT_EQ(upd_win, nullptr);
}

// Keys typed into the update window from another task once it is open.
struct Keys {
  std::atomic<int> step{0};
  std::string png;
  std::atomic<bool> saw_window{false};
};
Keys g_keys;

void typist(void*) {
  for (int i = 0; i < 3000 && !upd_win; i++) Delay(1);
  if (!upd_win) return;
  g_keys.saw_window = true;
  Delay(5);
  kvi_save_png(upd_win, g_keys.png.c_str());
  // Return starts the download, which cannot connect; Esc then closes the window.
  kvi_key(upd_win, 0x44, 0);
  Delay(25);
  g_keys.step = 1;
  if (upd_win) kvi_key(upd_win, 0x45, 0);
}

TEST_F(UpdateWin, ReturnStartsTheDownloadEscCloses) {
  UpdateInfo info{};
  snprintf(info.version, sizeof info.version, "0.9.600");
  snprintf(info.url, sizeof info.url, "%s/Korvane.zip", dead_.c_str());
  std::string ten;
  for (int i = 1; i <= 10; i++) ten += "zmiana " + std::to_string(i) + "\n";
  snprintf(info.notes, sizeof info.notes, "%s", ten.c_str());
  g_keys.png = std::string(KV_BINARY_DIR) + "/update_ready.png";
  ASSERT_NE(kvh_create_process("typist", 0, 64 * 1024, typist, nullptr), nullptr);
  update_box(&info);
  EXPECT_TRUE(g_keys.saw_window);
  EXPECT_EQ(g_keys.step.load(), 1);
  EXPECT_EQ(upd_win, nullptr);
  // Nothing of the package is left behind.
  EXPECT_FALSE(plat_exists("PROGDIR:Korvane.pobrane"));
}

// The window's first button ("Pobierz", later "Restartuj") clicked from another task.
void click_first(struct Window* w) {
  const int32_t ih = w->Height - w->BorderTop - w->BorderBottom;
  const int32_t y = w->BorderTop + ih - 12 - 4, x = w->BorderLeft + 300;
  kvi_move(w, WORD(x), WORD(y));
  kvi_button(w, IECODE_LBUTTON, TRUE, 0);
  kvi_button(w, IECODE_LBUTTON, FALSE, 0);
}

struct Road {
  std::string dir, installed;  // the host folder of the program, a file that exists once it is installed
  std::string shots[3];        // grabs of the window ready, downloading (stall only), finished or given back
  std::string want[3];         // their goldens' pixels, none while goldens are written
  int want_w[3] = {}, want_h[3] = {};
  std::atomic<int> step{0};
  bool stall = false;
};
Road g_road;

void load_goldens() {
  for (int i = 0; i < 3; i++)
    g_road.want[i] = kvgold::ui_golden_writing()
                         ? ""
                         : kvgold::ui_png_rgb(kvt::src("tests/fixtures/ui/" + g_road.shots[i] + ".png"),
                                              &g_road.want_w[i], &g_road.want_h[i]);
}

// Saves grab i once the window shows its golden (at most 10 s on): a loaded machine draws it later.
void grab(int i) {
  const std::string& want = g_road.want[i];
  for (int k = 0; k < 500 && !want.empty(); k++) {
    const struct Window* w = upd_win;
    if (w->Width == g_road.want_w[i] && w->Height == g_road.want_h[i]) {
      std::string rgb(size_t(w->Width) * size_t(w->Height) * 3, '\0');
      if (kvd_read_rgb(w->WScreen->RastPort.BitMap, w->LeftEdge, w->TopEdge, w->Width, w->Height,
                       reinterpret_cast<UBYTE*>(rgb.data())) == 0 &&
          rgb == want)
        break;
    }
    Delay(1);
  }
  kvi_save_png(upd_win, kvt::bin(g_road.shots[i] + ".png").c_str());
}

bool host_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void driver(void*) {
  for (int i = 0; i < 3000 && !upd_win; i++) Delay(1);
  if (!upd_win) return;
  Delay(5);
  grab(0);
  g_road.step = 1;
  click_first(upd_win);  // Pobierz
  if (g_road.stall) {
    // On the virtual clock: 5 s in, half the package has come and the bar shows it; 35 s in, the stalled
    // download has been given up and the button is back.
    Delay(50 * 5);
    if (!upd_win) return;
    grab(1);
    Delay(50 * 30);
    if (!upd_win) return;
    grab(2);
    g_road.step = 2;
    kvi_key(upd_win, 0x45, 0);  // Esc
    return;
  }
  for (int i = 0; i < 6000 && !host_exists(g_road.installed); i++) Delay(1);
  Delay(10);
  if (!upd_win) return;
  grab(2);
  g_road.step = 2;
  click_first(upd_win);  // Restartuj
}

TEST_F(UpdateWin, ASignedPackageFromNginxInstallsThroughTheWindowAndRestartLeavesItsScript) {
  kvt::UpdateSite site;
  ASSERT_TRUE(site.start());
  upd_test_key(site.sign_pub.c_str());
  const std::string prog = std::string(getenv("KVHOST_PROGDIR")) + "/updwin";
  mkdir(prog.c_str(), 0755);
  const std::string old_exe = ("\x7f" "ELFold" + std::string(5000, '-')).substr(0, 5000);
  ASSERT_TRUE(kvt::write_file(prog + "/Korvane", old_exe));
  snprintf(exe_path, sizeof exe_path, "PROGDIR:updwin/Korvane");
  site.zip("pkg.zip", "s\tKorvane-0.9.600/\t\nd\tKorvane-0.9.600/Korvane\texe:6000\n"
                      "d\tKorvane-0.9.600/Docs/readme.txt\tnew readme\n");
  ASSERT_TRUE(site.sign("pkg.zip"));
  mkdir((site.dir + "/www/korvane").c_str(), 0755);
  site.version_file("korvane/version-aros-rpi64", "0.9.600", site.base + "/pkg.zip");
  ASSERT_EQ(svc_set(Svc::update, site.base.c_str()), 1);
  g_road.stall = false;
  g_road.step = 0;
  g_road.installed = prog + "/Korvane.old";
  for (int i = 0; i < 3; i++) g_road.shots[i] = "update_state" + std::to_string(i);
  load_goldens();
  quit_req = 0;
  ASSERT_NE(kvh_create_process("driver", 0, 64 * 1024, driver, nullptr), nullptr);
  check_update(1);
  EXPECT_EQ(g_road.step.load(), 2);
  EXPECT_EQ(upd_win, nullptr);
  EXPECT_EQ(quit_req, 1);
  kvgold::ui_check_saved(g_road.shots[0]);
  kvgold::ui_check_saved(g_road.shots[2]);
  std::string got;
  ASSERT_TRUE(kvt::read_file(prog + "/Korvane", got));
  EXPECT_EQ(got.size(), 6000u);
  EXPECT_EQ(got.substr(0, 11), "\x7f" "ELFKorvane");
  ASSERT_TRUE(kvt::read_file(prog + "/Korvane.old", got));
  EXPECT_EQ(got, old_exe);
  ASSERT_TRUE(kvt::read_file(prog + "/Docs/readme.txt", got));
  EXPECT_EQ(got, "new readme");
  EXPECT_FALSE(plat_exists("PROGDIR:updwin/Korvane.pobrane"));
  // The restart script waits for this run to end, then starts the program by its full name.
  char full[300];
  BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>("PROGDIR:updwin/Korvane"), ACCESS_READ);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(NameFromLock(lock, reinterpret_cast<STRPTR>(full), sizeof full));
  UnLock(lock);
  std::string script;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/RAM/T/Korvane_restart", script));
  EXPECT_EQ(script, std::string("Wait 3\nRun >NIL: <NIL: \"") + full + "\"\n");
  quit_req = 0;
  snprintf(exe_path, sizeof exe_path, "PROGDIR:Korvane");
}

// Sends the head and half of a package, then nothing; manifests and signatures whole from the site's folder.
const char* k_staller = R"PY(import sys, ssl, time
from peerlib import serve_forever, tls_get
port, d = int(sys.argv[1]), sys.argv[2]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/svc.crt', d + '/svc.key')
def handler(c):
    got = tls_get(ctx, c)
    if got is None:
        return
    s, path = got
    body = open(d + '/www' + path, 'rb').read()
    head = b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)
    if not path.endswith('.zip'):
        s.sendall(head + body); s.close(); return
    s.sendall(head + body[:len(body) // 2])
    time.sleep(3600)
serve_forever(port, handler)
)PY";

TEST_F(UpdateWin, AStalledDownloadGivesTheDownloadButtonBackAfterThirtySeconds) {
  kvt::UpdateSite site;
  ASSERT_TRUE(site.start());
  upd_test_key(site.sign_pub.c_str());
  const int port = kvt::free_port();
  kvt::Proc staller;
  ASSERT_TRUE(kvt::spawn_script(staller, site.dir, "staller.py", k_staller, port, {site.dir}));
  const std::string base = "https://localhost:" + std::to_string(port);
  site.zip("big.zip", "s\tKorvane-0.9.600/\t\ns\tKorvane-0.9.600/Korvane\texe:400000\n");
  ASSERT_TRUE(site.sign("big.zip", "0.9.600", "sign", base + "/big.zip"));
  // The check offers the package (only a package the check found may be downloaded); the staller serves it.
  mkdir((site.dir + "/www/korvane").c_str(), 0755);
  site.version_file("korvane/version-aros-rpi64", "0.9.600", base + "/big.zip");
  ASSERT_EQ(svc_set(Svc::update, site.base.c_str()), 1);
  g_road.stall = true;
  g_road.step = 0;
  g_road.shots[0] = "update_state0";  // the ready window is the same on both roads
  for (int i = 1; i < 3; i++) g_road.shots[i] = "update_stall" + std::to_string(i);
  load_goldens();
  kvh_clock_set_virtual(1);
  ASSERT_NE(kvh_create_process("driver", 0, 64 * 1024, driver, nullptr), nullptr);
  check_update(1);
  kvh_clock_set_virtual(0);
  EXPECT_EQ(g_road.step.load(), 2);
  EXPECT_EQ(upd_win, nullptr);
  for (const std::string& shot : g_road.shots) kvgold::ui_check_saved(shot);
  EXPECT_FALSE(plat_exists("PROGDIR:Korvane.pobrane"));
  g_road.stall = false;
}

}  // namespace
