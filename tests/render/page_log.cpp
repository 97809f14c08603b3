// The page debug log: the file and its header, line limits, the key and field lines, secrets kept out.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "page_doubles.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

std::string log_text() {
  std::string s;
  kvt::read_file(kvt::root() + "/Progdir/Log/Korvane.log", s);
  return s;
}

struct PageLog : ::testing::Test {
  void SetUp() override {
    mkdir((kvt::root() + "/Progdir/Log").c_str(), 0755);
    pg_debug_open();
    ASSERT_TRUE(pg_debug_on());
  }
  void TearDown() override {
    pg_debug_close();
    pg_focus = nullptr;
    pg_log_secret = 0;
  }
};

TEST_F(PageLog, OpenWritesOneHeaderAndTwiceKeepsTheFile) {
  pg_debug_open();
  EXPECT_EQ(log_text(), "Korvane 0.9.598 - dziennik\n");
  pg_debug_close();
  EXPECT_FALSE(pg_debug_on());
  pg_logf("after %d", 1);  // closed: nothing
  EXPECT_EQ(log_text(), "Korvane 0.9.598 - dziennik\n");
}

TEST_F(PageLog, LinesAreCut) {
  pg_log_field(std::string(400, 'a').c_str(), 1, 2, 3, 4);
  pg_logf("%s", std::string(300, 'b').c_str());
  const std::string s = log_text();
  const size_t l1 = s.find('\n') + 1, l2 = s.find('\n', l1) + 1, l3 = s.find('\n', l2) + 1;
  EXPECT_EQ(l2 - l1, 298u);  // 297 characters and the newline
  EXPECT_EQ(s.substr(l2, l3 - l2), std::string(239, 'b') + "\n");
}

TEST_F(PageLog, KeyAndFieldLines) {
  pg_log_key(0x45, 0x8001);
  pg_log_field(nullptr, 0, 1, -1, 0);
  const std::string s = log_text();
  EXPECT_NE(s.find("klawisz: raw 0x45, kwalifikatory 0x8001\n"), std::string::npos);
  EXPECT_NE(s.find("pole: '' typ 0 menu 1 ev -1 (menu strony: 0)\n"), std::string::npos);
}

TEST_F(PageLog, NoKeyOfAPasswordFieldOrTheVaultAndNoQueryStrings) {
  FormField pw{};
  pw.type = FT_PASSWORD;
  pg_focus = &pw;
  pg_log_key(0x20, 0);
  pg_focus = nullptr;
  pg_log_secret = 1;
  pg_log_key(0x21, 0);
  pg_log_secret = 0;
  pg_log_key(0x22, 0);
  pg_logf("decode %s typ=%d", "https://example.com/a.png?token=s3cret&x=1", 2);
  pg_logf("zapytanie http://h/p?a=b \"http://h/q?z\" koniec");
  const std::string s = log_text();
  EXPECT_EQ(s.find("raw 0x20"), std::string::npos);
  EXPECT_EQ(s.find("raw 0x21"), std::string::npos);
  EXPECT_NE(s.find("raw 0x22"), std::string::npos);
  EXPECT_EQ(s.find("s3cret"), std::string::npos);
  EXPECT_NE(s.find("decode https://example.com/a.png typ=2\n"), std::string::npos);
  EXPECT_NE(s.find("zapytanie http://h/p \"http://h/q\" koniec\n"), std::string::npos);
}

TEST(PageLogFallback, TempWhenProgdirLogIsMissing) {
  // No Log folder under PROGDIR (the fixture above makes one; this program's first test may not have run).
  std::string dummy;
  kvt::run({"/bin/rm", "-rf", kvt::root() + "/Progdir/Log"});
  pg_debug_open();
  ASSERT_TRUE(pg_debug_on());
  pg_debug_close();
  EXPECT_FALSE(kvt::read_file(kvt::root() + "/Progdir/Log/Korvane.log", dummy));
}

}  // namespace
