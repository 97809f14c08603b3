// The shell's modal exchanges: the requester, the password and login windows, the choice list of a select
// control and the about box, each loop fed by a script that runs whenever it is about to wait for input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/lang.h"
#include "engine/css.h"
#include "engine/html.h"
#include "shell_fixture.h"
#include <proto/icon.h>
#include "modal_script.h"
#include "ui_golden.h"

namespace {

using namespace kvmodal;

// Raw key codes, which kvi_key sends as key presses; text goes in through type or kvi_char
// instead.
constexpr UWORD kReturn = 0x44, kEsc = 0x45, kBackspace = 0x41, kTab = 0x42;

// The rows of the two buttons of the password and login windows, inner coordinates.
int32_t btn_y(int32_t inner_h) { return inner_h - 11 - (ui_fh + 10) / 2; }

// Looks at all n bytes and not just up to the terminator: a buffer that starts with 0 but still
// holds password letters behind it fails.
bool zeroed(const char* buf, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (buf[i]) return false;
  return true;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected titles, texts and buttons below are the Polish ones, so the language is fixed
    // before anything is opened.
    lang_set("pl");
    kvi_reset_requests();
    open_shell(32, 0);
  }
  void TearDown() override {
    kvi_set_script(nullptr, nullptr);
    // Clears a window failure a test may have left armed, which would otherwise hit the window of
    // the next test's shell.
    kvi_fail_windows(0);
    kvi_reset_requests();
    shell_.reset();
    br.theme = 0;
  }
  void open_shell(int depth, int theme) {
    // The old shell has to go first. Assigning the new one directly would construct it while the
    // old one still exists, and both work on the same globals, such as win and br.
    shell_.reset();
    shell_ = std::make_unique<kvui::Shell>(depth);
    ASSERT_TRUE(shell_->ok);
    br.theme = theme;
    apply_theme();
  }
  std::unique_ptr<kvui::Shell> shell_;
};

TEST_F(Dialogs, AskShowsItsValueThroughTheFormatAndNumbersTheButtonsLastZero) {
  // The answers are used up in order, one for each requester. Buttons count from 1 at the left and
  // the last is 0, so for "Tak|Moze|Nie" 1 is Tak, 2 is Moze and 0 is Nie.
  const LONG answers[] = {1, 2, 0};
  kvi_answer_requests(answers, 3);
  // Text from a page with conversions in it reaches the requester as it is.
  EXPECT_EQ(ask("Korvane", "%s", "Tak|Moze|Nie", "%n%s 100%"), 1);
  EXPECT_STREQ(kvi_last_request(), "%n%s 100%");
  EXPECT_STREQ(kvi_last_request_title(), "Korvane");
  EXPECT_STREQ(kvi_last_request_buttons(), "Tak|Moze|Nie");
  EXPECT_EQ(ask("Korvane", "Plik: %s?", "Tak|Moze|Nie", "a.txt"), 2);
  EXPECT_STREQ(kvi_last_request(), "Plik: a.txt?");
  // msg_box takes finished text and no values, so a "%s" in it must come out as two characters and
  // not fetch an argument.
  msg_box("Pobrane pliki", "%s%s", "OK");
  EXPECT_STREQ(kvi_last_request(), "%s%s");
  EXPECT_EQ(kvi_request_count(), 3);
}

TEST_F(Dialogs, TheSaveQuestionCarriesSiteAndUserAsTextWithItsButtons) {
  struct {
    const char* site;
    const char* user;
    int update;
    LONG answer;
    const char* body;
    const char* buttons;
  } cases[] = {
      {"%n%s.example", "", 0, 2, "Zapisac haslo dla\n%n%s.example (bez nazwy uzytkownika)?",
       "Zapisz|Nigdy dla tej strony|Nie teraz"},
      {"poczta.example", "%x%x", 1, 1, "Zaktualizowac zapisane haslo dla\npoczta.example (%x%x)?", "Aktualizuj|Nie"},
      {"poczta.example", "ala", 0, 0, "Zapisac haslo dla\npoczta.example (ala)?",
       "Zapisz|Nigdy dla tej strony|Nie teraz"},
  };
  for (const auto& c : cases) {
    kvi_answer_requests(&c.answer, 1);
    // The button number comes back unchanged. When saving, 1 saves, 2 means never for this site
    // and 0 not now; an update has two buttons, so just 1 and 0. An empty user name is replaced by
    // words in the text.
    EXPECT_EQ(pw_ask_save_ui(&br, c.site, c.user, c.update), c.answer) << c.body;
    EXPECT_STREQ(kvi_last_request(), c.body);
    EXPECT_STREQ(kvi_last_request_title(), "Menadzer hasel");
    EXPECT_STREQ(kvi_last_request_buttons(), c.buttons);
  }
}

TEST_F(Dialogs, ThePasswordWindowShowsStarsAndConfirmsWithReturnOrOk) {
  const int h = ui_fh;
  // The golden in each palette and on an 8-bit screen.
  const struct {
    int depth, theme;
    const char* golden;
  } looks[] = {{32, 0, "pw_dialog_t0"}, {32, 1, "pw_dialog_t1"}, {32, 2, "pw_dialog_t2"}, {8, 0, "pw_dialog_pal8"}};
  for (const auto& l : looks) {
    open_shell(l.depth, l.theme);
    Script s;
    s.then([](struct Window* w) {
       // The backspace removes the c, so the field holds "abd" and shows three stars when the
       // picture is compared.
       type(w, "abc");
       kvi_key(w, kBackspace, 0);
       type(w, "d");
     })
        .then([&](struct Window* w) {
          // A step of its own: the script gets its next turn when the loop waits again, and by
          // then the typed keys have been handled and drawn.
          EXPECT_STREQ(reinterpret_cast<const char*>(w->Title), "Menadzer hasel");
          EXPECT_EQ(w->Width, 400 + w->BorderLeft + w->BorderRight);
          EXPECT_EQ(w->Height, 4 * h + 70 + w->BorderTop + w->BorderBottom);
          EXPECT_EQ(kvi_active(), w);
          kvgold::ui_check(w, l.golden);
          kvi_key(w, kReturn, 0);
        });
    s.start();
    char buf[64];
    EXPECT_TRUE(pw_master_ui(&br, 0, 1, buf, sizeof buf));
    EXPECT_STREQ(buf, "abd");
    EXPECT_EQ(s.overrun, 0);
  }
  // The OK button confirms too; a right click and a press without release do nothing.
  Script s;
  // Inner x 250 lies on OK, and btn_y gives the middle of the button row: with a 13-pixel font the
  // window is 122 high inside and the row is at 122 - 11 - 11 = 100.
  s.then([&](struct Window* w) {
    type(w, "x");
    kvi_button(w, IECODE_RBUTTON, TRUE, 0);
    kvi_move(w, WORD(w->BorderLeft + 250), WORD(w->BorderTop + btn_y(4 * h + 70)));
    kvi_button(w, IECODE_LBUTTON, TRUE, 0);
  });
  // The release is held back for a second step, so the loop has to take the press and wait again
  // before the button counts as clicked.
  s.then([&](struct Window* w) { kvi_button(w, IECODE_LBUTTON, FALSE, 0); });
  s.start();
  char buf[16];
  EXPECT_TRUE(pw_dialog("Haslo", "Podaj:", nullptr, buf, sizeof buf));
  EXPECT_STREQ(buf, "x");
  EXPECT_EQ(s.overrun, 0);
}

// Each way out except the last types "tajne" first, so there is a password to wipe. Return on an
// empty field counts as a cancel: the letter t is typed and taken back before it.
TEST_F(Dialogs, ACancelledOrEmptyPasswordLeavesTheWholeBufferZeroed) {
  const int ih = 4 * ui_fh + 70;
  const struct {
    const char* how;
    std::function<void(struct Window*)> act;
  } cases[] = {
      {"Esc", [](struct Window* w) { type(w, "tajne"), kvi_key(w, kEsc, 0); }},
      {"close gadget", [](struct Window* w) { type(w, "tajne"), kvi_close_gadget(w); }},
      {"Anuluj", [&](struct Window* w) { type(w, "tajne"), click(w, 340, btn_y(ih)); }},
      {"Return on nothing", [](struct Window* w) { type(w, "t"), kvi_key(w, kBackspace, 0), kvi_key(w, kReturn, 0); }},
  };
  for (const auto& c : cases) {
    Script s;
    s.then(c.act);
    s.start();
    char buf[40];
    // Filled with x so that the zeros must come from the dialog. Without this, stack memory that
    // happened to be zero would pass.
    memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(pw_dialog("Haslo", "Podaj:", "", buf, sizeof buf)) << c.how;
    EXPECT_TRUE(zeroed(buf, sizeof buf)) << c.how;
    EXPECT_EQ(s.overrun, 0) << c.how;
  }
  // A window that cannot open counts as cancelled.
  kvi_fail_windows(1);
  char buf[40];
  memset(buf, 'x', sizeof buf);
  // The window does not open, so no loop runs and no script is needed; the buffer must be wiped on
  // this path as well.
  EXPECT_EQ(pw_master_ui(&br, 0, 0, buf, sizeof buf), 0);
  EXPECT_TRUE(zeroed(buf, sizeof buf));
}

TEST_F(Dialogs, A128ByteBufferTakesAt127CharactersAndNoControlCharacters) {
  Script s;
  s.then([](struct Window* w) {
    // The buffer has room for 127 letters and the terminator, so the last three of the 130 are
    // dropped and nothing is written past the end.
    type(w, std::string(130, 'a'));
    kvi_char(w, 127, 0);
    kvi_char(w, 1, 0);
    kvi_key(w, kReturn, 0);
  });
  s.start();
  char buf[128];
  EXPECT_TRUE(pw_dialog("Haslo", "Podaj:", nullptr, buf, sizeof buf));
  EXPECT_EQ(strlen(buf), 127u);
  EXPECT_EQ(std::string(buf), std::string(127, 'a'));
}

TEST_F(Dialogs, ANewVaultAsksTwiceRetriesOnADifferenceAndWipesBothOnCancel) {
  // Makes a script step that enters one password. The step keeps the pointer and not a copy of the
  // text, so it has to be given a string that outlives the script, such as a literal.
  auto enter = [](const char* text) {
    return [text](struct Window* w) {
      type(w, text);
      kvi_key(w, kReturn, 0);
    };
  };
  // Four entries for one call: kot1 and kot2 differ, which brings up the message and starts over,
  // then kot3 twice is accepted. The one request counted afterwards is that message.
  Script s;
  s.then([](struct Window* w) {
     EXPECT_STREQ(reinterpret_cast<const char*>(w->Title), "Menadzer hasel - nowy sejf");
     type(w, "kot1");
     kvi_key(w, kReturn, 0);
   })
      .then(enter("kot2"))
      .then(enter("kot3"))
      .then(enter("kot3"));
  s.start();
  char buf[64];
  EXPECT_EQ(pw_master_ui(&br, 1, 0, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "kot3");
  EXPECT_EQ(kvi_request_count(), 1);
  EXPECT_STREQ(kvi_last_request(), "Hasla sie roznia - sprobuj jeszcze raz.");
  EXPECT_STREQ(kvi_last_request_buttons(), "OK");
  EXPECT_EQ(s.overrun, 0);

  Script c;
  // The first password has already been accepted when Esc ends the repeat, so this checks that the
  // earlier entry does not survive in the caller's buffer.
  c.then(enter("kot1")).then([](struct Window* w) {
    type(w, "ko");
    kvi_key(w, kEsc, 0);
  });
  c.start();
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(pw_master_ui(&br, 1, 0, buf, sizeof buf), 0);
  EXPECT_TRUE(zeroed(buf, sizeof buf));
  EXPECT_EQ(c.overrun, 0);
}

TEST_F(Dialogs, TheLoginWindowStartsInThePasswordFieldForAKnownUser) {
  const int h = ui_fh;
  Script s;
  // No Tab is sent. The letters reach the password because the user name is already filled in; in
  // an empty window the same keys would go into the user field.
  s.then([](struct Window* w) { type(w, "kot"); })
      .then([&](struct Window* w) {
        EXPECT_STREQ(reinterpret_cast<const char*>(w->Title), "Logowanie FTP");
        EXPECT_EQ(w->Height, 7 * h + 80 + w->BorderTop + w->BorderBottom);
        kvgold::ui_check(w, "login_t0");
        kvi_key(w, kReturn, 0);
      });
  s.start();
  char user[32] = "ala", pass[32];
  memset(pass, 'x', sizeof pass);
  EXPECT_EQ(login_ui(&br, "ftp.example", "530 Login incorrect.", user, sizeof user, pass, sizeof pass), 1);
  EXPECT_STREQ(user, "ala");
  EXPECT_STREQ(pass, "kot");
  EXPECT_EQ(s.overrun, 0);
}

TEST_F(Dialogs, TheLoginWindowMovesBetweenFieldsAndNeedsAUserName) {
  const int h = ui_fh;
  // Inner rows of the two fields. With a 13-pixel font the window is 171 high inside, the user
  // field is clicked at 54 and the password field at 83.
  const int32_t ih = 7 * h + 80, user_y = 2 * h + 28, pass_y = 3 * h + 44;
  const struct {
    const char* how;
    std::function<void(struct Window*)> act;
    int result;
    const char* user;
    const char* pass;
  } cases[] = {
      {"Return moves on", [](struct Window* w) { type(w, "ala"), kvi_key(w, kReturn, 0), type(w, "kot"),
                                                 kvi_key(w, kReturn, 0); }, 1, "ala", "kot"},
      {"Tab and back", [](struct Window* w) { type(w, "al"), kvi_key(w, kTab, 0), type(w, "ko"), kvi_key(w, kTab, 0),
                                              type(w, "a"), kvi_key(w, kTab, 0), type(w, "tt"),
                                              kvi_key(w, kBackspace, 0), kvi_key(w, kReturn, 0); }, 1, "ala", "kot"},
      {"clicks on fields and Zaloguj", [&](struct Window* w) { click(w, 300, pass_y), type(w, "kot"),
                                                               click(w, 300, user_y), type(w, "ola"),
                                                               click(w, 260, btn_y(ih)); }, 1, "ola", "kot"},
      {"Zaloguj without a user", [&](struct Window* w) { kvi_key(w, kTab, 0), type(w, "kot"),
                                                         click(w, 260, btn_y(ih)); }, 0, "", ""},
      {"Anuluj", [&](struct Window* w) { type(w, "ala"), kvi_key(w, kTab, 0), type(w, "kot"),
                                         click(w, 360, btn_y(ih)); }, 0, "ala", ""},
      {"Esc", [](struct Window* w) { type(w, "ala"), kvi_key(w, kTab, 0), type(w, "kot"), kvi_key(w, kEsc, 0); },
       0, "ala", ""},
  };
  // Tab goes round between the two fields and typing continues at the end of the text: "al", "ko",
  // "a", "tt" less one t gives ala and kot. Inner x 260 hits Zaloguj and 360 Anuluj. Zaloguj with
  // an empty user name returns 0.
  for (const auto& c : cases) {
    Script s;
    s.then(c.act);
    s.start();
    char user[32] = "", pass[32];
    memset(pass, 'x', sizeof pass);
    EXPECT_EQ(login_ui(&br, "ftp.example", "", user, sizeof user, pass, sizeof pass), c.result) << c.how;
    EXPECT_STREQ(user, c.user) << c.how;
    EXPECT_STREQ(pass, c.pass) << c.how;
    // After a cancel the user name stays as typed, "ala" in two of the cases, while the password
    // must be gone to the last byte.
    if (!c.result) {
      EXPECT_TRUE(zeroed(pass, sizeof pass)) << c.how;
    }
    EXPECT_EQ(s.overrun, 0) << c.how;
  }
  kvi_fail_windows(1);
  char user[32] = "ala", pass[32];
  memset(pass, 'x', sizeof pass);
  // The failed window must wipe pass too, although no password was typed; the x filling makes that
  // visible.
  EXPECT_EQ(login_ui(&br, "ftp.example", "", user, sizeof user, pass, sizeof pass), 0);
  EXPECT_TRUE(zeroed(pass, sizeof pass));
}

}  // namespace

namespace {

// ---- The choice list of a select control ----

constexpr const char* kNames[40] = {
    "Alfa",   "Bravo",   "Charlie", "Delta",   "Echo",    "Foxtrot", "Golf",    "Hotel",  "India",  "Juliett",
    "Kilo",   "Lima",    "Mike",    "November", "Oscar",  "Papa",    "Quebec",  "Romeo",  "Sierra", "Tango",
    "Uniform", "Victor", "Whiskey", "Xray",    "Yankee",  "Zulu",    "mango",   "Mleko",  "agrest", "brzoza",
    "cis",    "dab",     "erika",   "figa",    "grab",    "hiacynt", "irys",    "jodla",  "klon",   "lipa"};

// The text in before is placed ahead of the form, so a test can push the control down the page or
// add a box to measure.
std::string select_page(int n, const std::string& before = "") {
  std::string html = before + "<form><select name=s>";
  for (int i = 0; i < n; i++) html += std::string("<option>") + kNames[i];  // short enough for a data: address
  return html + "</select></form>";
}

class Select : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    take_input();
  }
  // The main window takes what the list reads, as the program's window does.
  static void take_input() {
    // Called again after each open_shell in these tests, since a new shell brings a new window
    // with its own flags.
    win->IDCMPFlags |= IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_CLOSEWINDOW;
    // Pointer moves are reported just for windows with REPORTMOUSE, and RMBTRAP delivers the right
    // button as a message instead of opening the menus. The hover and right button cases depend on
    // them.
    win->Flags |= WFLG_REPORTMOUSE | WFLG_RMBTRAP;
  }
  // The page's select and its fragment's window rectangle.
  FormField* field(Tab* t, int32_t* x = nullptr, int32_t* y = nullptr, int32_t* w = nullptr, int32_t* h = nullptr) {
    if (!t || !t->doc) return nullptr;
    // Takes the first field of the document. If the layout has no fragment for it, the field is
    // still returned and the four outputs keep their old values.
    FormField* f = t->doc->fields;
    const Layout* l = br_tab_layout(t);
    for (int32_t i = 0; f && l && i < l->nfrags; i++)
      if ((l->frags[i].flags & FR_FIELD) && l->frags[i].field == f) {
        if (x) *x = pgx0() + l->frags[i].x;
        // Layout positions count from the top of the page, so scrolling is taken off: a fragment
        // at 2000 with the page scrolled by 1500 is 500 below cnt_y0.
        if (y) *y = cnt_y0 + l->frags[i].y - t->scroll_y;
        if (w) *w = l->frags[i].w;
        if (h) *h = l->frags[i].h;
        break;
      }
    return f;
  }
};

TEST_F(Select, FortyOptionsShowSixteenRowsWithAKnobAndALetterJumpsToTheNextMatch) {
  const struct {
    int depth, theme;
    const char* golden;
  } looks[] = {{32, 0, "select40_t0"}, {32, 1, "select40_t1"}, {32, 2, "select40_t2"}, {8, 0, "select40_pal8"}};
  for (const auto& l : looks) {
    open_shell(l.depth, l.theme);
    take_input();
    const std::string page = select_page(40);
    ASSERT_LT(page.size(), 900u);  // the address bar shows the same address in every run
    Tab* t = shell_->open(page);
    int32_t fx, fy, fw, fh;
    FormField* f = field(t, &fx, &fy, &fw, &fh);
    ASSERT_TRUE(f && f->n_opts == 40);
    SelBox b;
    // The point is 3 pixels inside the control, yet the list lines up with the control itself:
    // same left edge, and one free row beneath it.
    ASSERT_TRUE(select_place(f, fx + 3, fy + 3, &b));
    EXPECT_EQ(b.rows, 16);
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(b.x0, fx);
    EXPECT_EQ(b.y0, fy + fh + 1);
    // Sixteen rows of ui_fh + 4 and 4 pixels for the frame; a 13-pixel font gives 16 * 17 + 4 =
    // 276.
    EXPECT_EQ(b.y1 - b.y0 + 1, 16 * (ui_fh + 4) + 4);
    EXPECT_GE(b.x1 - b.x0 + 1, std::max<int32_t>(fw, 120));
    Script s;
    // "m" twice: Mike, then mango; the list as it stands is the golden.
    s.then([](struct Window* w) {
       // Case does not matter and the search begins after the highlighted row: from Alfa at 0 the
       // first m finds Mike at 12, the second mango at 26. Two more go to Mleko at 27 and round to
       // Mike, hence the result 12.
       kvi_char(w, 'm', 0);
       kvi_char(w, 'M', 0);
     })
        .then([&](struct Window* w) {
          kvgold::ui_check(w, l.golden, cnt_x0, cnt_y0, cnt_x1, cnt_y1);  // the status line's figures vary
          kvi_char(w, 'm', 0);  // Mleko
          kvi_char(w, 'm', 0);  // round to Mike
          kvi_key(w, 0x43, 0);  // keypad Enter
        });
    s.start();
    EXPECT_EQ(select_popup(f, fx + 3, fy + 3), 12);
    EXPECT_EQ(s.overrun, 0);
  }
}

TEST_F(Select, KeysWheelAndMouseMoveTheHighlightChooseOrCancel) {
  Tab* t = shell_->open(select_page(40));
  int32_t fx, fy;
  FormField* f = field(t, &fx, &fy);
  ASSERT_TRUE(f);
  // Each case starts from 20 again, because select_popup returns the choice and leaves f->sel as
  // it was.
  f->sel = 20;
  SelBox b;
  ASSERT_TRUE(select_place(f, fx, fy, &b));
  // Half of the 16 rows go above the selection: 20 - 8 = 12.
  EXPECT_EQ(b.first, 12);  // the selected option in the middle
  const int32_t rh = ui_fh + 4;
  // The middle of visible row r, past the 2 pixels of the frame. Row 3 is option 12 + 3 = 15, and
  // after one wheel step of three rows option 15 is at row 0.
  auto row_y = [&](int r) { return WORD(b.y0 + 2 + r * rh + rh / 2); };
  const struct {
    const char* how;
    std::function<void(struct Window*)> act;
    int result;
  } cases[] = {
      {"Down twice, Return", [](struct Window* w) { kvi_key(w, 0x4D, 0), kvi_key(w, 0x4D, 0), kvi_key(w, 0x44, 0); },
       22},
      {"Up past the top row keeps it in view", [](struct Window* w) {
         // 25 steps from option 20 are five too many, so the highlight has to stop at 0 and not go
         // round to the end.
         for (int i = 0; i < 25; i++) kvi_key(w, 0x4C, 0);
         kvi_key(w, 0x44, 0);
       }, 0},
      {"the pointer over a row, a press on it", [&](struct Window* w) { kvi_move(w, WORD(b.x0 + 20), row_y(3)),
                                                                       kvi_button(w, IECODE_LBUTTON, TRUE, 0); }, 15},
      {"the wheel scrolls three rows", [&](struct Window* w) { kvi_wheel(w, 1), kvi_move(w, WORD(b.x0 + 20), row_y(0)),
                                                               kvi_button(w, IECODE_LBUTTON, TRUE, 0); }, 15},
      {"a press outside", [&](struct Window* w) { kvi_move(w, WORD(b.x1 + 5), row_y(0)),
                                                  kvi_button(w, IECODE_LBUTTON, TRUE, 0); }, -1},
      {"the right button", [&](struct Window* w) { kvi_move(w, WORD(b.x0 + 20), row_y(3)),
                                                   kvi_button(w, IECODE_RBUTTON, TRUE, 0); }, -1},
      {"Esc", [](struct Window* w) { kvi_key(w, 0x4D, 0), kvi_key(w, 0x45, 0); }, -1},
      {"the close gadget", [](struct Window* w) { kvi_close_gadget(w); }, -1},
  };
  for (const auto& c : cases) {
    Script s;
    s.then(c.act);
    s.start();
    EXPECT_EQ(select_popup(f, fx, fy), c.result) << c.how;
    EXPECT_EQ(s.overrun, 0) << c.how;
    // The list reads the main window's own messages; one left behind would be taken by the main
    // loop as a click or key on the page.
    EXPECT_EQ(kvi_pending(win), 0) << c.how;
  }
  // Without options there is no list at all.
  FormField none{};
  // With n_opts 0 the call returns before it waits, so no script is set.
  none.type = FT_SELECT;
  EXPECT_EQ(select_popup(&none, 100, 100), -1);
}

TEST_F(Select, AListThatWouldRunPastTheBottomOpensAboveStaysInsideAndKeepsAFewRows) {
  const int32_t rh = ui_fh + 4;
  // This field belongs to no page, so the list is placed from the given point: 12 pixels below it
  // or, near the bottom, ending 5 above it.
  FormField f{};
  f.type = FT_SELECT;
  const char* labels[40];
  for (int i = 0; i < 40; i++) labels[i] = kNames[i];
  f.opt_labels = labels;
  f.n_opts = 5;
  const struct {
    const char* how;
    int32_t x, y;
    int rows;
    int32_t top;  // -1: not checked
  } cases[] = {
      {"room below", 100, cnt_y0 + 20, 5, cnt_y0 + 20 + 12},
      {"near the bottom: above", 100, B - 10, 5, B - 10 - 5 * rh - 8},
      {"at the right edge", R - 3, cnt_y0 + 20, 5, cnt_y0 + 32},
  };
  for (const auto& c : cases) {
    SelBox b;
    // Five rows are 5 * rh + 4 high. From B - 10 they would run past the bottom, so the top moves
    // to B - 10 - 5 * rh - 8. At the right edge the list moves left instead.
    ASSERT_TRUE(select_place(&f, c.x, c.y, &b));
    EXPECT_EQ(b.rows, c.rows) << c.how;
    if (c.top >= 0) {
      EXPECT_EQ(b.y0, c.top) << c.how;
    }
    EXPECT_LE(b.x1, R - 2) << c.how;
    EXPECT_GE(b.x0, L + 2) << c.how;
    EXPECT_LE(b.y1, B - 2) << c.how;
  }
  // Sixteen rows fit neither below nor above a point in the middle of a short window: as many as fit below.
  open_shell(32, 0);
  take_input();
  {
    kvi_resize(win, 800, WORD(cnt_y0 + 10 * rh + 60));
    // No event loop is running to notice the resize, so the bands are worked out by hand before B
    // is read.
    geometry();
    f.n_opts = 40;
    const int32_t y = cnt_y0 + 4 * rh;
    SelBox b;
    ASSERT_TRUE(select_place(&f, 100, y, &b));
    EXPECT_EQ(b.y0, y + 12);
    // The room below is 6 * rh + 45 less the bottom border. With rows of 17 and a border of 10
    // that is 137, so 8 rows; 3 is the least shown.
    EXPECT_EQ(b.rows, std::max<int>(3, (B - 2 - y - 12) / rh));
    EXPECT_GE(b.rows, 3);
  }
  // A control near the bottom of the view: the list goes above its fragment.
  open_shell(32, 0);
  take_input();
  Tab* t = shell_->open(select_page(10, "<div style='height:2000px'></div>"));
  int32_t fx, fy, fw, fh;
  ASSERT_TRUE(field(t, &fx, &fy, &fw, &fh));
  // Adding the old scroll turns fy back into a page position. The new scroll puts the control at
  // cnt_y1 - fh - 4, in view but with no room for ten rows beneath it.
  t->scroll_y = fy - cnt_y0 - (cnt_y1 - cnt_y0) + fh + 4 + t->scroll_y;
  // Measured again, because the first fy was taken before the page was scrolled.
  FormField* sel = field(t, &fx, &fy, &fw, &fh);
  ASSERT_GT(fy, cnt_y1 - 2 * fh - 8);
  SelBox b;
  ASSERT_TRUE(select_place(sel, fx + 2, fy + 2, &b));
  EXPECT_EQ(b.rows, 10);
  // Ten rows and the frame take 10 * rh + 4, so the list ends at fy - 2 and leaves one free row
  // above the control.
  EXPECT_EQ(b.y0, fy - 10 * rh - 5);
  EXPECT_EQ(b.x0, fx);
}

// After a resize inside the list the main loop lays the page out for the new size.
int close_main(struct Window* w, void*) {
  // Closes the window when the main loop comes to wait, so main_loop returns to the test once it
  // has dealt with the new size.
  kvi_close_gadget(w);
  return 0;
}

TEST_F(Select, AResizeCancelsTheListAndTheMainLoopLaysOutAtTheNewSize) {
  Tab* t = shell_->open(select_page(5, "<div style='height:30px;background:#ff0000'></div>"));
  int32_t fx, fy;
  FormField* f = field(t, &fx, &fy);
  ASSERT_TRUE(f);
  // The right edge of the red box shows the width the page was laid out for. The layout is fetched
  // anew on each call, since a resize may have replaced it; -1 means no such box.
  auto red_right = [&] {
    const Layout* l = br_tab_layout(t);
    for (int32_t i = 0; l && i < l->nboxes; i++)
      if (l->boxes[i].color == 0xff0000) return l->boxes[i].x1;
    return int32_t(-1);
  };
  const int32_t right0 = red_right(), vh0 = css_vh;
  // Rules out the -1 of a missing box and leaves enough width to take 200 away.
  ASSERT_GT(right0, 300);
  Script s;
  s.then([](struct Window* w) { kvi_resize(w, WORD(w->Width - 200), WORD(w->Height - 100)); });
  s.start();
  EXPECT_EQ(select_popup(f, fx, fy), -1);
  EXPECT_EQ(s.overrun, 0);
  // The list's script is replaced before the main loop starts, since its single step would shrink
  // the window a second time.
  kvi_set_script(close_main, nullptr);
  main_loop();
  EXPECT_EQ(css_vh, cnt_y1 - cnt_y0 + 1);
  // The bands keep their heights, so the 100 rows lost come entirely out of the content area.
  EXPECT_EQ(css_vh, vh0 - 100);
  EXPECT_EQ(red_right(), right0 - 200);
}

}  // namespace

namespace {

// ---- The about box ----

class About : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    std::string icon;
    ASSERT_TRUE(kvt::read_file(kvt::src("ui/Icons/Korvane.info"), icon));
    // The icon is copied to the program's own directory inside the sandbox, where the pictures
    // with an icon need it to be.
    ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Korvane.info", icon));
    about_build_date = "Dec 20 2026";  // the goldens' stamp
    about_build_time = "15:04:05";
  }
  void TearDown() override {
    // The icon library version is a global setting that the cases change, so it is put back before
    // the shell is taken down.
    kvicon_set_version(44);
    Dialogs::TearDown();
  }
};

TEST_F(About, TheBoxShowsTheIconForEitherLibraryAndTheNameWithoutDiskfont) {
  const struct {
    int depth, theme;
    UWORD icon_version;
    bool diskfont;
    const char* golden;
  } looks[] = {
      {32, 0, 44, true, "about_t0"},       {32, 1, 44, true, "about_t1"},       {32, 2, 44, true, "about_t2"},
      {8, 0, 44, true, "about_pal8"},      {32, 0, 37, true, "about_icon37"},   {32, 0, 44, false, "about_nofont"},
      {32, 0, 0, true, "about_noicon"},
  };
  const int h = ui_fh;
  for (const auto& l : looks) {
    open_shell(l.depth, l.theme);
    kvicon_set_version(l.icon_version);
    // Saved and put back after the box has closed: losing this pointer would leave the library
    // without its base for later tests and for closing it.
    struct Library* diskfont = pg_diskfont;
    if (!l.diskfont) pg_diskfont = nullptr;
    Script s;
    s.then([&](struct Window* w) {
      EXPECT_STREQ(reinterpret_cast<const char*>(w->Title), "O programie Korvane");
      EXPECT_EQ(w->Width, 440 + w->BorderLeft + w->BorderRight);
      // With a 13-pixel font the inner height is 26 + 234 = 260.
      EXPECT_EQ(w->Height, 2 * h + 234 + w->BorderTop + w->BorderBottom);
      kvgold::ui_check(w, l.golden);
      kvi_key(w, 0x44, 0);
    });
    s.start();
    about_box();
    pg_diskfont = diskfont;
    EXPECT_EQ(s.overrun, 0) << l.golden;
  }
}

TEST_F(About, SpaceReturnEscOkAndTheCloseGadgetCloseIt) {
  // The middle of the OK button's row: 260 - 13 - 11 = 236 with a 13-pixel font.
  const int32_t ih = 2 * ui_fh + 234, by = ih - 13 - (ui_fh + 10) / 2;
  const struct {
    const char* how;
    std::function<void(struct Window*)> act;
  } cases[] = {
      {"Space", [](struct Window* w) { kvi_key(w, 0x40, 0); }},
      {"Return", [](struct Window* w) { kvi_key(w, 0x44, 0); }},
      {"Esc", [](struct Window* w) { kvi_key(w, 0x45, 0); }},
      {"OK", [&](struct Window* w) { click(w, 380, by); }},
      {"the close gadget", [](struct Window* w) { kvi_close_gadget(w); }},
  };
  for (const auto& c : cases) {
    const int tabs = br.tab_count;
    Script s;
    s.then([](struct Window* w) {
       // Neither the letter nor the click may close the box; if one did, the window would be gone
       // before the key or click under test.
       type(w, "x");
       click(w, 200, 10);  // neither button nor address
     }).then(c.act);
    s.start();
    about_box();
    EXPECT_EQ(s.overrun, 0) << c.how;
    EXPECT_EQ(br.tab_count, tabs) << c.how;
  }
  // A window that cannot open ends the call at once, its icon and font released.
  Script none;
  none.start();
  kvi_fail_windows(1);
  about_box();
  // The script notes the windows it is called for, so an empty list shows that no loop was
  // entered.
  EXPECT_TRUE(none.windows.empty());
}

TEST_F(About, AClickOnTheAddressOpensItInANewTabAfterTheBoxClosed) {
  // The maker's host is this machine, where nothing answers.
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost www.vardeklabs.pl\n"));
  const int h = ui_fh;
  // The address is the lowest text in its colour, underlined: found from the bottom up.
  struct Window* seen = nullptr;
  int32_t ax = -1, ay = -1;
  const uint32_t link = shell_->slot(8);
  Script s;
  s.then([&](struct Window* w) {
    seen = w;
    // The scan starts at the last inner row, 2h + 233, and stops at the first match, which is the
    // left end of the underline. If nothing matches, ax stays -1 and the check after the box
    // reports it.
    for (int32_t y = 2 * h + 233; y >= 0 && ax < 0; y--)
      for (int32_t x = 110; x < 300 && ax < 0; x++) {
        UBYTE c[3];
        kvd_read_rgb(w->WScreen->RastPort.BitMap, w->LeftEdge + w->BorderLeft + x, w->TopEdge + w->BorderTop + y, 1,
                     1, c);
        if ((uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) == link) ax = x, ay = y;
      }
    click(w, ax + 5, ay - 3);  // above the underline, on the text's row
  });
  s.start();
  // Counted before the box opens; exactly one more tab afterwards means the click opened the
  // address once.
  const int tabs = br.tab_count;
  about_box();
  EXPECT_EQ(s.overrun, 0);
  ASSERT_GE(ax, 0);
  EXPECT_NE(seen, nullptr);
  ASSERT_EQ(br.tab_count, tabs + 1);
  Tab* t = br_cur(&br);
  ASSERT_TRUE(t);
  // rfind with position 0 can match just at the start, so this is a prefix test and whatever path
  // follows the host is accepted.
  EXPECT_EQ(std::string(t->url).rfind("https://www.vardeklabs.pl/", 0), 0u) << t->url;
  // The failed load must also have given the main window its normal pointer back.
  EXPECT_FALSE(kvi_busy_pointer(win));
}

}  // namespace
