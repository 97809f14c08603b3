// The entry's pieces in the test process: the start-up log, start arguments, the user-file move, Stop while
// blocking code runs, the status callback, the shell commands of the settings pages and the quit question.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/intuition.h>
#include <proto/wb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/governor.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "net/download.h"
#include "support/kvtest.h"
#include "ui/ui_int.h"

namespace {

// Runs during static initialization, ahead of main, so the test root and the screen size are set
// before the first test body. The value is unused; the lambda is there for its side effects.
const int g_env = [] {
  kvt::root();
  setenv("KVHOST_SCREEN", "1024x768x32", 1);
  return 0;
}();

// The format must take exactly one string; results are cut at 399 characters. Tests pass it the
// same TR() text as the program, so they hold in whichever language is active.
std::string fmt(const char* format, const char* arg) {
  char out[400];
  snprintf(out, sizeof out, format, arg);
  return out;
}

std::string read_log() {
  std::string s;
  kvt::read_file(kvt::root() + "/Progdir/Log/Korvane-start.log", s);
  return s;
}

TEST(StartLog, LinesAreCutAt197CharactersAndSilentWhileSlogOnIsSet) {
  move_user_files();
  // Opening for writing and closing at once leaves an empty log, which the comparison of the whole
  // file below needs.
  plat_fclose(plat_fopen_w("PROGDIR:Log/Korvane-start.log"));
  slog_on = false;
  slog("eins %d", 1);
  am_slog("100% literal %s");
  slog("%s", std::string(300, 'x').c_str());
  // The flag works as a mute here: while it is true, neither slog nor aros_boot_stage may add a
  // line. It is global, so it goes back to false before the test ends.
  slog_on = true;
  slog("not written");
  aros_boot_stage("not written either");
  slog_on = false;
  EXPECT_EQ(read_log(), "eins 1\n100% literal %s\n" + std::string(197, 'x') + "\n");
}

TEST(UserFiles, OldFilesMoveOnlyWhenTheNewPathIsFree) {
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Cookies.txt", "old cookies"));
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Tiles.txt", "old tiles"));
  // The result is not checked, because the folder may already exist.
  mkdir((kvt::root() + "/Progdir/User").c_str(), 0755);
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/User/Tiles.txt", "new tiles"));
  move_user_files();
  std::string s;
  EXPECT_TRUE(kvt::read_file(kvt::root() + "/Progdir/User/Cookies.txt", s));
  EXPECT_EQ(s, "old cookies");
  // Reading doubles as a test for existence: the old path must be gone, so a copy would not be
  // enough.
  EXPECT_FALSE(kvt::read_file(kvt::root() + "/Progdir/Cookies.txt", s));
  EXPECT_TRUE(kvt::read_file(kvt::root() + "/Progdir/User/Tiles.txt", s));
  EXPECT_EQ(s, "new tiles");
  EXPECT_TRUE(kvt::read_file(kvt::root() + "/Progdir/Tiles.txt", s));  // kept where it was
}

TEST(StartArguments, AddressesFilesAndWords) {
  PlatFile f = plat_fopen_w("RAM:page.html");
  ASSERT_TRUE(f);
  plat_fclose(f);
  struct Case {
    const char* arg;
    int kind;
    const char* out;
  } cases[] = {
      {"", -1, nullptr},
      {"http://example.org/a", 1, "http://example.org/a"},
      {"about:history", 1, "about:history"},
      {"data:,x", 1, "data:,x"},
      {"file:///RAM:x", 1, "file:///RAM:x"},
      {"RAM:page.html", 1, "file:///RAM:page.html"},
      {"RAM:", 0, "RAM:"},  // a folder is not a page
      {"amiga", 0, "amiga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // Refilled for each case, so the text left by the previous one cannot make a comparison pass.
    char out[BR_URL] = "untouched";
    EXPECT_EQ(start_arg_url(c.arg, out), c.kind);
    if (c.out) {
      EXPECT_STREQ(out, c.out);
    }
  }
  // Without an argument the output must not be written at all; here it is null.
  EXPECT_EQ(start_arg_url(nullptr, nullptr), -1);
}

// The main window on the Workbench, with the geometry of a 13-pixel interface font and no page.
class Window : public ::testing::Test {
 protected:
  // gov_init runs once per process through the local static, the rest before each test. Pending
  // messages are answered at the end, so that tests can count exactly what they queue.
  void SetUp() override {
    static const bool gov = [] {
      gov_init(nullptr);
      return true;
    }();
    (void)gov;
    scr_ = LockPubScreen(nullptr);
    ASSERT_NE(scr_, nullptr);
    ASSERT_TRUE(br_init(&br, 0));
    win = open_main_win(scr_, 0, 20, 800, 600);
    ASSERT_NE(win, nullptr);
    rp = win->RPort;
    // Both font values must be set before geo(), so that the layout is worked out from them.
    ui_fh = 13;
    ui_base = 10;
    geo();
    while (struct Message* m = GetMsg(win->UserPort)) ReplyMsg(m);
  }
  // Also runs when an ASSERT in SetUp failed, hence the check of win. The globals are cleared for
  // the next test, and take_resize_seen() is called to drop a size change still noted.
  void TearDown() override {
    br_shutdown(&br);
    if (win) CloseWindow(win);
    win = nullptr;
    rp = nullptr;
    UnlockPubScreen(nullptr, scr_);
    take_resize_seen();
  }
  struct Screen* scr_ = nullptr;
};

TEST_F(Window, TheMainWindowAsksForTheInputItHandles) {
  const ULONG want = IDCMP_NEWSIZE | IDCMP_REFRESHWINDOW | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE |
                     IDCMP_CLOSEWINDOW | IDCMP_RAWKEY | IDCMP_VANILLAKEY | IDCMP_EXTENDEDMOUSE;
  EXPECT_EQ(win->IDCMPFlags, want);
  EXPECT_EQ(win->MinWidth, 320);
  EXPECT_EQ(win->MinHeight, 160);
  // With RMBTRAP the right button arrives as ordinary button input instead of opening the menus.
  // REPORTMOUSE is needed besides IDCMP_MOUSEMOVE for move messages to be sent.
  EXPECT_TRUE(win->Flags & WFLG_RMBTRAP);
  EXPECT_TRUE(win->Flags & WFLG_REPORTMOUSE);
  EXPECT_STREQ(reinterpret_cast<const char*>(win->Title), "Korvane by Vardek");
}

TEST_F(Window, StopIsEscOrTheStopButtonAndWhatFollowsStaysQueued) {
  // Input before the stop is dropped; what comes after it waits for the loop.
  kvi_move(win, 400, 300);
  kvi_key(win, 0x20, 0);  // "a"
  kvi_key(win, RAWKEY_ESC, 0);
  kvi_key(win, 0x35, 0);  // "b"
  // The poll takes the move, "a" and Esc, then stops reading at once, which leaves exactly one
  // message, the "b".
  EXPECT_EQ(poll_stop_ui(&br), 1);
  ASSERT_EQ(kvi_pending(win), 1);
  auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort));
  EXPECT_EQ(m->Class, IDCMP_VANILLAKEY);
  EXPECT_EQ(m->Code, 'b');
  ReplyMsg(&m->ExecMessage);

  // A click on the Stop button stops; one beside it, and every other input, is dropped.
  const int32_t x = btn_x(2) + btn_w / 2, y = (nav_y0 + nav_y1) / 2;
  // Six pixels right of the button's edge, at the same height: a near miss that must not count as
  // Stop.
  kvi_move(win, WORD(btn_x(2) + btn_w + 6), WORD(y));
  kvi_button(win, IECODE_LBUTTON, TRUE, 0);
  kvi_button(win, IECODE_LBUTTON, FALSE, 0);
  EXPECT_EQ(poll_stop_ui(&br), 0);
  EXPECT_EQ(kvi_pending(win), 0);
  kvi_move(win, WORD(x), WORD(y));
  // Only the press is sent; Stop does not wait for the release.
  kvi_button(win, IECODE_LBUTTON, TRUE, 0);
  EXPECT_EQ(poll_stop_ui(&br), 1);

  // A new size during a load is not lost: the loop is told about it once.
  EXPECT_EQ(take_resize_seen(), 0);
  ASSERT_GT(kvi_resize(win, 700, 500), 0);
  EXPECT_EQ(poll_stop_ui(&br), 0);
  // Reading the note clears it, so the second call gives 0.
  EXPECT_EQ(take_resize_seen(), 1);
  EXPECT_EQ(take_resize_seen(), 0);
}

TEST_F(Window, StatusTextIsCopiedAsItIsAndCut) {
  hover_href[0] = 'x';
  // Used as a format, this text would make %s and %n work on arguments nobody passed.
  set_status(&br, "100% %s %n done");
  EXPECT_STREQ(status_msg, "100% %s %n done");
  EXPECT_EQ(hover_href[0], 0);
  set_status(&br, std::string(300, 'y').c_str());
  EXPECT_EQ(strlen(status_msg), 159u);
}

TEST_F(Window, AlertsShowThePageTextAsItIs) {
  js_alert(&br, "50% off %s");
  EXPECT_STREQ(kvi_last_request(), "50% off %s");
  EXPECT_STREQ(kvi_last_request_title(), "Korvane - JavaScript");
}

TEST_F(Window, DownloadCommandsOpenOnlyFinishedFilesAndTheFolderOtherwise) {
  Download running{}, done{};
  snprintf(running.path, sizeof running.path, "RAM:part.bin");
  snprintf(done.path, sizeof done.path, "RAM:done.bin");
  snprintf(done.dir, sizeof done.dir, "RAM:");
  running.state = 0;
  done.state = 1;
  plat_fclose(plat_fopen_w("RAM:done.bin"));
  // The list holds pointers to locals of this test. They are taken out again at the end, before
  // TearDown calls br_shutdown.
  br.dl.downloads[0] = &running;
  br.dl.downloads[1] = &done;
  br.dl.dl_count = 2;
  snprintf(br.dl.dl_dir, sizeof br.dl.dl_dir, "RAM:");

  // Puts a known text in the last request; finding it unchanged later proves that no requester
  // came up in between.
  js_alert(&br, "marker");
  ui_action(&br, "dl_open:0");  // still running: nothing
  EXPECT_STREQ(kvi_last_request(), "marker");
  ui_action(&br, "dl_open:7");  // no such download
  EXPECT_STREQ(kvi_last_request(), "marker");
  // No viewer on this system: the requester tells which file could not be opened.
  ui_action(&br, "dl_open:1");
  EXPECT_EQ(kvi_last_request(), fmt(TR("Nie moge otworzyc pliku:\n%s"), "RAM:done.bin"));
  ui_action(&br, "dl_dir:-1");
  EXPECT_EQ(kvi_last_request(), fmt(TR("Pliki sa zapisane w katalogu:\n%s"), "RAM:"));
  // With the Workbench the file and the folder are opened there; a Workbench that refuses the file leaves
  // MultiView, which this system has not either.
  workbench_base = OpenLibrary("workbench.library", 44);
  ASSERT_NE(workbench_base, nullptr);
  js_alert(&br, "marker");
  ui_action(&br, "dl_open:1");
  EXPECT_STREQ(kvwb_last_opened(), "RAM:done.bin");
  ui_action(&br, "dl_dir:-1");
  EXPECT_STREQ(kvwb_last_opened(), "RAM:");
  EXPECT_STREQ(kvi_last_request(), "marker");
  kvwb_set_refuse(1);
  ui_action(&br, "dl_open:1");
  EXPECT_EQ(kvi_last_request(), fmt(TR("Nie moge otworzyc pliku:\n%s"), "RAM:done.bin"));
  kvwb_set_refuse(0);
  // The pointer is cleared with the close, so that later tests neither use a closed library nor
  // take the Workbench route.
  CloseLibrary(workbench_base);
  workbench_base = nullptr;
  br.dl.dl_count = 0;
  br.dl.downloads[0] = br.dl.downloads[1] = nullptr;
}

TEST_F(Window, ScriptRestartAndUnknownPresets) {
  Tab* t = new_tab(&br, "about:blank", 0);
  ASSERT_NE(t, nullptr);
  t->live = 1;
  t->timer_due = 99;
  ui_action(&br, "js_restart");
  EXPECT_EQ(t->live, 0);
  EXPECT_EQ(t->timer_due, 0u);
  EXPECT_STREQ(status_msg, TR("JavaScript: nowe ustawienie dziala od nastepnej strony (bez restartu Korvane)"));
  js_alert(&br, "marker");
  ui_action(&br, "preset_ask=no-such-preset");  // no description: no question
  ui_action(&br, "no such command");
  EXPECT_STREQ(kvi_last_request(), "marker");
}

TEST_F(Window, ClosingWhileDownloadsRunAsksFirst) {
  // Zeroed entries have state 0, which counts as running, so the question names 2 downloads.
  Download a{}, b{};
  br.dl.downloads[0] = &a;
  br.dl.downloads[1] = &b;
  br.dl.dl_count = 2;
  // 0 is the answer that keeps the program open; confirm_quit passes it on as its result.
  const LONG stay[] = {0};
  kvi_answer_requests(stay, 1);
  EXPECT_EQ(confirm_quit(), 0);
  EXPECT_EQ(kvi_last_request(), fmt(TR("Trwa pobieranie plikow (%s).\nZakonczyc i przerwac pobieranie?"), "2"));
  br.dl.dl_count = 0;
  br.dl.downloads[0] = br.dl.downloads[1] = nullptr;
  EXPECT_EQ(confirm_quit(), 1);  // nothing running: no question
}

TEST_F(Window, RestartWritesTheScriptWithTheAddressEscaped) {
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Korvane", "not a program"));
  Tab* t = new_tab(&br, "about:blank", 0);
  ASSERT_NE(t, nullptr);
  br.current = br.tab_count - 1;
  // The literal is split because "\x01d" would be read as one hex escape. In the script the quote
  // becomes %22, the asterisk %2A, and the control character is dropped, giving a%22b%2Acd. Inside
  // AmigaDOS quotes a bare quote would end the argument, and an asterisk is the escape character.
  snprintf(t->url, sizeof t->url, "http://h/a\"b*c\x01" "d");
  ASSERT_EQ(restart_launch(), 1);
  std::string script;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/RAM/T/Korvane_restart", script));
  EXPECT_EQ(script, "Wait 3\nRun >NIL: <NIL: \"Progdir:Korvane\" \"http://h/a%22b%2Acd\"\n");
  EXPECT_NE(FindPort(reinterpret_cast<CONST_STRPTR>("Korvane.restart")), nullptr);
}

}  // namespace
