// The add-on's script log: line form, and the 4 MB cap on a file the browser appends to as well.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "addon/jsrun.h"
#include "host/src/dos_internal.h"
#include "support/kvtest.h"

namespace {

const char kFull[] = "--- dziennik pelny (4 MB): dalsze wpisy pominiete ---";

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    host = kvt::tmpdir("log") + "/Korvane-js.log";
    ASSERT_TRUE(kvh_dos_amiga_name(host.c_str(), name, sizeof name));
  }
  void TearDown() override { js_log_set(nullptr, nullptr); }
  std::string text() {
    std::string t;
    kvt::read_file(host, t);
    return t;
  }
  std::string host;
  char name[4096];
};

uint64_t clock_a() { return 3 * 86400000ull + 23 * 3600000ull + 59 * 60000ull + 58 * 1000ull + 7; }
uint64_t clock_b() { return 1; }

TEST_F(Log, LinesCarryTheTimeOfDayAndTheTagAndStayOnOneLine) {
  js_logf("przed wlaczeniem");
  EXPECT_FALSE(js_log_on());
  js_log_set(name, clock_a);
  EXPECT_TRUE(js_log_on());
  js_logf("silnik: %s, %d", "start", 7);
  js_logf("pierwsza\ndruga\r\ntrzecia  \n\r ");
  js_log_set(name, nullptr);  // a null clock keeps the one set before
  js_logf("%s", std::string(3000, 'x').c_str());
  js_log_set(name, clock_b);
  js_logf("nowy zegar");
  js_log_set("", clock_a);
  js_logf("wylaczony");
  EXPECT_EQ(text(), "23:59:58.007 JS silnik: start, 7\n"
                    "23:59:58.007 JS pierwsza|druga||trzecia\n"
                    "23:59:58.007 JS " + std::string(1199, 'x') + "\n"
                    "00:00:00.001 JS nowy zegar\n");
}

TEST_F(Log, AddressesLoseQueryAndFragment) {
  char buf[64];
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"https://a.example/p?token=1", "https://a.example/p"},
               {"https://a.example/p#frag", "https://a.example/p"},
               {"https://a.example/p/", "https://a.example/p/"},
               {nullptr, ""},
               {"https://a.example/a-very-long-path-that-does-not-fit-into-the-buffer?q", nullptr}};
  for (const Case& c : cases) {
    const char* got = js_log_url(c.in, buf, sizeof buf);
    if (c.out) {
      EXPECT_STREQ(got, c.out);
    } else {
      EXPECT_EQ(strlen(got), sizeof buf - 1);
    }
  }
}

// The browser's way of adding a line: open, seek to the end, write below the cap, mark the cap once crossed.
void browser_line(const char* path, int n) {
  BPTR fh = Open(path, MODE_READWRITE);
  if (!fh) return;
  Seek(fh, 0, OFFSET_END);
  const LONG at = Seek(fh, 0, OFFSET_CURRENT);
  if (at < kJsLogCap) {
    std::string line = "12:00:00.000 KV przegladarka " + std::to_string(n) + "\n";
    if (at + LONG(line.size()) >= kJsLogCap) line += std::string(kFull) + "\n";
    Write(fh, line.data(), LONG(line.size()));
  }
  Close(fh);
}

TEST_F(Log, TheCapAddsExactlyOneFullLineWithASecondWriter) {
  // Most of the 4 MB at once, then both writers race to the cap and past it.
  ASSERT_TRUE(kvt::write_file(host, std::string(kJsLogCap - 20000, '.') + "\n"));
  js_log_set(name, clock_a);
  // Each line is one open-write-close. The two writers take turns in a scrambled order, one whole line at a
  // time, as the file system takes one writer's line at a time.
  std::mutex mx;
  std::condition_variable cv;
  uint32_t turn_seed = 12345;
  int turn = 0, left[2] = {3000, 3000};
  auto next_turn = [&] {
    turn_seed = turn_seed * 1103515245u + 12345u;
    turn = left[0] && (!left[1] || (turn_seed >> 16) % 3) ? 0 : 1;
  };
  auto writer = [&](int me) {
    for (int i = 0; i < 3000; i++) {
      std::unique_lock<std::mutex> g(mx);
      cv.wait(g, [&] { return turn == me; });
      if (me == 0) js_logf("dodatek %d", i);
      else browser_line(name, i);
      left[me]--;
      next_turn();
      cv.notify_all();
    }
  };
  next_turn();
  std::thread browser(writer, 1);
  writer(0);
  browser.join();
  const std::string t = text();
  size_t marks = 0;
  for (size_t at = t.find(kFull); at != std::string::npos; at = t.find(kFull, at + 1)) marks++;
  EXPECT_EQ(marks, 1u);
  const size_t mark = t.find(kFull);
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(t.size(), mark + sizeof kFull) << "nothing follows the full-log line";
  EXPECT_LT(mark, size_t(kJsLogCap) + 100);
  EXPECT_GE(t.size(), size_t(kJsLogCap));
  EXPECT_NE(t.find(" JS dodatek "), std::string::npos);
  EXPECT_NE(t.find(" KV przegladarka "), std::string::npos);

  // At the cap the add-on adds nothing more.
  js_logf("po limicie");
  EXPECT_EQ(text(), t);
}

TEST_F(Log, TheAddOnsOwnLineCanCrossTheCap) {
  ASSERT_TRUE(kvt::write_file(host, std::string(kJsLogCap - 10, '.')));
  js_log_set(name, clock_a);
  js_logf("ostatnia");
  js_logf("pominieta");
  const std::string t = text();
  EXPECT_EQ(t.substr(kJsLogCap - 10), "23:59:58.007 JS ostatnia\n" + std::string(kFull) + "\n");
}

}  // namespace
