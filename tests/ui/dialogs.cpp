// The shell's modal exchanges: the requester, the password and login windows, the choice list of a select
// control and the about box, driven by a script that feeds each wait of their loops.
#include <gtest/gtest.h>

#include <string>

#include "base/lang.h"
#include "shell_fixture.h"

namespace {

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = new kvui::Shell(32);
    ASSERT_TRUE(shell_->ok);
    lang_set("pl");
    kvi_reset_requests();
  }
  void TearDown() override {
    kvi_set_script(nullptr, nullptr);
    kvi_reset_requests();
    delete shell_;
  }
  kvui::Shell* shell_ = nullptr;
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

}  // namespace
