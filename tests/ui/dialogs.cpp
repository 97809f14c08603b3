// The shell's modal exchanges: the requester, the password and login windows, the choice list of a select
// control and the about box, each loop fed by a script that runs whenever it is about to wait for input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/lang.h"
#include "shell_fixture.h"
#include "ui_golden.h"

namespace {

// Steps the waits of modal loops run one by one. A loop that waits for more than the script gives is closed
// (close gadget and Esc) and the overrun counted.
struct Script {
  std::vector<std::function<void(struct Window*)>> steps;
  size_t next = 0;
  int overrun = 0;
  std::vector<struct Window*> windows;
  static int run(struct Window* w, void* arg) {
    auto* s = static_cast<Script*>(arg);
    s->windows.push_back(w);
    if (s->next < s->steps.size()) {
      s->steps[s->next++](w);
      return 1;
    }
    s->overrun++;
    kvi_close_gadget(w);
    kvi_key(w, 0x45, 0);
    return s->overrun < 8;
  }
  Script& then(std::function<void(struct Window*)> f) {
    steps.push_back(std::move(f));
    return *this;
  }
  void start() { kvi_set_script(run, this); }
};

void type(struct Window* w, const std::string& text) {
  for (char c : text) kvi_char(w, UBYTE(c), 0);
}
// A left click at a point inside the window's borders.
void click(struct Window* w, int32_t x, int32_t y) {
  kvi_move(w, WORD(x + w->BorderLeft), WORD(y + w->BorderTop));
  kvi_button(w, IECODE_LBUTTON, TRUE, 0);
  kvi_button(w, IECODE_LBUTTON, FALSE, 0);
}
constexpr UWORD kReturn = 0x44, kEsc = 0x45, kBackspace = 0x41, kTab = 0x42;

// The rows of the two buttons of the password and login windows, inner coordinates.
int32_t btn_y(int32_t inner_h) { return inner_h - 11 - (ui_fh + 10) / 2; }

bool zeroed(const char* buf, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (buf[i]) return false;
  return true;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    lang_set("pl");
    kvi_reset_requests();
    open_shell(32, 0);
  }
  void TearDown() override {
    kvi_set_script(nullptr, nullptr);
    kvi_fail_windows(0);
    kvi_reset_requests();
    shell_.reset();
    br.theme = 0;
  }
  void open_shell(int depth, int theme) {
    shell_.reset();
    shell_ = std::make_unique<kvui::Shell>(depth);
    ASSERT_TRUE(shell_->ok);
    br.theme = theme;
    apply_theme();
  }
  std::unique_ptr<kvui::Shell> shell_;
};

TEST_F(Dialogs, AskShowsItsValueThroughTheFormatAndNumbersTheButtonsLastZero) {
  const LONG answers[] = {1, 2, 0};
  kvi_answer_requests(answers, 3);
  // Text from a page with conversions in it reaches the requester as it is.
  EXPECT_EQ(ask("Korvane", "%s", "Tak|Moze|Nie", "%n%s 100%"), 1);
  EXPECT_STREQ(kvi_last_request(), "%n%s 100%");
  EXPECT_STREQ(kvi_last_request_title(), "Korvane");
  EXPECT_STREQ(kvi_last_request_buttons(), "Tak|Moze|Nie");
  EXPECT_EQ(ask("Korvane", "Plik: %s?", "Tak|Moze|Nie", "a.txt"), 2);
  EXPECT_STREQ(kvi_last_request(), "Plik: a.txt?");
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
       type(w, "abc");
       kvi_key(w, kBackspace, 0);
       type(w, "d");
     })
        .then([&](struct Window* w) {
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
  s.then([&](struct Window* w) {
    type(w, "x");
    kvi_button(w, IECODE_RBUTTON, TRUE, 0);
    kvi_move(w, WORD(w->BorderLeft + 250), WORD(w->BorderTop + btn_y(4 * h + 70)));
    kvi_button(w, IECODE_LBUTTON, TRUE, 0);
  });
  s.then([&](struct Window* w) { kvi_button(w, IECODE_LBUTTON, FALSE, 0); });
  s.start();
  char buf[16];
  EXPECT_TRUE(pw_dialog("Haslo", "Podaj:", nullptr, buf, sizeof buf));
  EXPECT_STREQ(buf, "x");
  EXPECT_EQ(s.overrun, 0);
}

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
    memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(pw_dialog("Haslo", "Podaj:", "", buf, sizeof buf)) << c.how;
    EXPECT_TRUE(zeroed(buf, sizeof buf)) << c.how;
    EXPECT_EQ(s.overrun, 0) << c.how;
  }
  // A window that cannot open counts as cancelled.
  kvi_fail_windows(1);
  char buf[40];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(pw_master_ui(&br, 0, 0, buf, sizeof buf), 0);
  EXPECT_TRUE(zeroed(buf, sizeof buf));
}

TEST_F(Dialogs, A128ByteBufferTakesAt127CharactersAndNoControlCharacters) {
  Script s;
  s.then([](struct Window* w) {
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
  auto enter = [](const char* text) {
    return [text](struct Window* w) {
      type(w, text);
      kvi_key(w, kReturn, 0);
    };
  };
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
  for (const auto& c : cases) {
    Script s;
    s.then(c.act);
    s.start();
    char user[32] = "", pass[32];
    memset(pass, 'x', sizeof pass);
    EXPECT_EQ(login_ui(&br, "ftp.example", "", user, sizeof user, pass, sizeof pass), c.result) << c.how;
    EXPECT_STREQ(user, c.user) << c.how;
    EXPECT_STREQ(pass, c.pass) << c.how;
    if (!c.result) EXPECT_TRUE(zeroed(pass, sizeof pass)) << c.how;
    EXPECT_EQ(s.overrun, 0) << c.how;
  }
  kvi_fail_windows(1);
  char user[32] = "ala", pass[32];
  memset(pass, 'x', sizeof pass);
  EXPECT_EQ(login_ui(&br, "ftp.example", "", user, sizeof user, pass, sizeof pass), 0);
  EXPECT_TRUE(zeroed(pass, sizeof pass));
}

}  // namespace
