// The update check and the update window: the progress arithmetic on large packages, the release-notes lines
// shown, the statuses of a shown and a quiet check against a loopback address nothing answers, and the window's
// own loop driven by keys from another task.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/intuition.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/lang.h"
#include "browser/browser.h"
#include "features/update.h"
#include "host/src/internal.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "ui/shell_fixture.h"
#include "ui/ui_int.h"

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

}  // namespace
