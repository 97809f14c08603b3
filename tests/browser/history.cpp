// History: visits recorded newest first, the 500-line and size limits, expiry on the virtual clock, the dates
// against Python's calendar, and a file on a damaged or full disk that keeps what the user had.
#include <proto/dos.h>

#include <cstring>
#include <string>

#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "kvhost/dos_fault.h"
#include "tests/browser/user_pages.h"

// Drives the hist_ functions through a real history file and checks each result twice where it
// matters: in memory with hist_count and hist_get, and on disk by reading the file back. Every
// test starts by deleting the file, then configuring and enabling the module, so it begins with no
// entries. Calling hist_config again stands in for a new run, because it reads the file anew. Disk
// faults and the virtual clock are process-wide switches, so they are put back after each test.
extern "C" void kvh_clock_set_virtual(int on);

namespace {

const char* kFile = "PROGDIR:User/History.txt";

class History : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kvt::root(); }
  void SetUp() override {
    plat_mkdir("PROGDIR:User");
    plat_fdelete(kFile);
    // Must follow the delete: hist_config reads the file, so entries left by the previous test
    // would come back.
    hist_config(kFile);
    hist_enable(1);
  }
  void TearDown() override {
    // Done here and not only in the tests, because a failed ASSERT leaves a test before its own
    // reset.
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    kvh_clock_set_virtual(0);
  }
  // Reads by the host path, and the result of the read is not reported. A test that relies on
  // content must check that the text is not empty.
  static std::string file() {
    std::string s;
    kvt::read_file(up::user_host("History.txt"), s);
    return s;
  }
  static std::string url(int i) { return "http://h/" + std::to_string(i); }
};

TEST_F(History, RecordsVisitsNewestFirst) {
  hist_add("http://a/", "A");
  // TAB separates the fields of a line and a line end closes it, so each such character becomes
  // one space: TAB gives one, CR LF gives two.
  hist_add("http://b/", "B\tC\r\nD");
  // A repeated address adds no entry: it moves to the front, counts a second visit and takes the
  // newer title.
  hist_add("http://a/", "A again");
  ASSERT_EQ(hist_count(), 2);
  HistoryEntry e{};
  ASSERT_EQ(hist_get(0, &e), 1);
  EXPECT_STREQ(e.url, "http://a/");
  EXPECT_EQ(e.visits, 2u);
  EXPECT_STREQ(e.title, "A again");
  ASSERT_EQ(hist_get(1, &e), 1);
  EXPECT_STREQ(e.title, "B C  D");
  EXPECT_EQ(hist_get(2, &e), 0);
  // A page address that is only the beginning of another is its own entry.
  hist_add("http://a", "");
  EXPECT_EQ(hist_count(), 3);
}

TEST_F(History, AddressesNotRecorded) {
  const std::string long_url = "http://h/" + std::string(1015, 'x');  // 1,024 characters
  for (const char* u : {"ftp://h/", "about:blank", "file:///x", "javascript:1", "http://h/\x01x", "http://h/\nx",
                        long_url.c_str()})
    hist_add(u, "t");
  EXPECT_EQ(hist_count(), 0);
  hist_enable(0);
  hist_add("http://h/", "t");
  EXPECT_EQ(hist_count(), 0);
  hist_enable(1);
  const std::string longest = "http://h/" + std::string(1014, 'x');
  hist_add(longest.c_str(), "t");
  EXPECT_EQ(hist_count(), 1);  // 1,023 characters are recorded
}

TEST_F(History, FiveHundredLinesAndReload) {
  // The loop includes HIST_MAX, so it makes one visit more than fits and url(0) is pushed out.
  for (int i = 0; i <= HIST_MAX; i++) hist_add(url(i).c_str(), ("title " + std::to_string(i)).c_str());
  ASSERT_EQ(hist_count(), HIST_MAX);
  HistoryEntry e{};
  ASSERT_EQ(hist_get(0, &e), 1);
  EXPECT_EQ(std::string(e.url), url(HIST_MAX));
  ASSERT_EQ(hist_get(HIST_MAX - 1, &e), 1);
  EXPECT_EQ(std::string(e.url), url(1));  // the first one went
  EXPECT_EQ(hist_get(HIST_MAX, &e), 0);
  ASSERT_EQ(hist_save(), 1);
  std::string list;
  for (int i = 0; hist_get(i, &e); i++) list += std::string(e.url) + "|" + e.title + "\n";
  // Reloading must give the same order, addresses and titles; times and visit counts are not
  // compared here.
  hist_config(kFile);
  std::string again;
  for (int i = 0; hist_get(i, &e); i++) again += std::string(e.url) + "|" + e.title + "\n";
  EXPECT_EQ(again, list);
}

TEST_F(History, SizeLimitDropsOldestLines) {
  const std::string title(127, 't');
  // The number at the end keeps the addresses different, since the letter repeats every 26 visits.
  for (int i = 0; i < 200; i++) hist_add(("http://h/" + std::string(1000, 'a' + i % 26) + std::to_string(i)).c_str(), title.c_str());
  ASSERT_EQ(hist_save(), 1);
  const std::string f = file();
  EXPECT_LE(f.size(), HIST_TEXT);
  // Only as many lines as needed may go. A line is at most 9 + 1000 + 3 characters of address and
  // 127 of title, plus its short fields, so dropping whole lines leaves a gap below 1300.
  EXPECT_GT(f.size(), HIST_TEXT - 1300);
  HistoryEntry e{};
  ASSERT_EQ(hist_get(0, &e), 1);
  EXPECT_NE(std::string(e.url).find("199"), std::string::npos);
}

TEST_F(History, DatesMatchPythonCalendar) {
  // Edges of days and leap years: 29 February 2000 at its first and last second and the second
  // after it, the last seconds of 2000, of 29 February 2024 and of 9999, and 1 March 2100, a year
  // without a leap day.
  const uint64_t times[] = {0, 59, 86399, 86400, 951782400, 951868799, 951868800, 978307199, 1709251199,
                            4102444800ull, 4107542400ull, 253402300799ull, 1234567890};
  std::string script = "import datetime\nfor t in [";
  for (uint64_t t : times) script += std::to_string(t) + ",";
  script += "]:\n  print((datetime.datetime(1970,1,1)+datetime.timedelta(seconds=t)).strftime('%d.%m.') + "
            "'%04d' % (datetime.datetime(1970,1,1)+datetime.timedelta(seconds=t)).year)\n";
  const std::string dir = kvt::tmpdir("dates");
  kvt::write_file(dir + "/d.py", script);
  std::string want;
  ASSERT_EQ(kvt::run({kvt::python(), dir + "/d.py"}, &want), 0);
  std::string got;
  for (uint64_t t : times) {
    char d[24];
    hist_date(t, d, sizeof d);
    got += std::string(d) + "\n";
  }
  EXPECT_EQ(got, want);
  char d[24];
  hist_date(951782400, d, sizeof d);
  EXPECT_STREQ(d, "29.02.2000");
  hist_hm(3661, d, sizeof d);
  EXPECT_STREQ(d, "01:01");
  EXPECT_EQ(hist_day(86399), 0);
  EXPECT_EQ(hist_day(86400), 1);
}

TEST_F(History, ExpiryOnTheVirtualClock) {
  kvh_clock_set_virtual(1);
  hist_add("http://old/", "old");
  // Delay counts ticks, 50 to a second, so 50 * 3600 is one hour.
  Delay(50 * 3600);  // an hour
  hist_expire(1);
  EXPECT_EQ(hist_count(), 1);
  hist_expire(0);
  Delay(50 * 86400);  // a day and an hour after the visit
  hist_add("http://new/", "new");
  // The old visit is 25 hours old by now and still stays: 0 turns expiry off and does not mean
  // zero days.
  hist_expire(0);  // nothing
  EXPECT_EQ(hist_count(), 2);
  hist_expire(1);
  ASSERT_EQ(hist_count(), 1);
  HistoryEntry e{};
  hist_get(0, &e);
  EXPECT_STREQ(e.url, "http://new/");
  EXPECT_EQ(file().find("http://old/"), std::string::npos);  // expiry saves
  EXPECT_NE(file().find("http://new/"), std::string::npos);
}

TEST_F(History, SavedAtEveryFifthVisitAndAfterClear) {
  for (int i = 0; i < 4; i++) hist_add(url(i).c_str(), "");
  EXPECT_FALSE(plat_exists(kFile));
  hist_add(url(4).c_str(), "");
  EXPECT_TRUE(plat_exists(kFile));
  ASSERT_EQ(hist_clear(), 1);
  EXPECT_FALSE(plat_exists(kFile));
  EXPECT_EQ(hist_count(), 0);
  for (int i = 0; i < 4; i++) hist_add(url(i).c_str(), "");
  EXPECT_FALSE(plat_exists(kFile));
  hist_add(url(4).c_str(), "");
  EXPECT_TRUE(plat_exists(kFile));
  EXPECT_EQ(hist_del(url(2).c_str()), 1);
  // The TAB ends the address field, so a longer address with the same beginning would not match.
  EXPECT_EQ(file().find(url(2) + "\t"), std::string::npos);  // deletion saves
  EXPECT_EQ(hist_del(url(2).c_str()), 0);
}

TEST_F(History, FullDiskKeepsTheOldFileAndMemory) {
  // The fifth visit saves by itself, which gives the file that must survive.
  for (int i = 0; i < 5; i++) hist_add(url(i).c_str(), "before");
  const std::string before = file();
  ASSERT_FALSE(before.empty());
  // The file needs about 250 bytes.
  for (long after : {0L, 10L, 100L}) {
    // The fault covers the whole directory, so it also hits the temporary file. All three limits
    // are below what the file needs, so every save breaks off at a different point.
    kvh_dos_fault(up::user_host("").c_str(), KVH_FAULT_FULL, after);
    hist_add(url(1000 + int(after)).c_str(), "lost?");
    EXPECT_EQ(hist_save(), 0) << after;
    EXPECT_EQ(file(), before) << after;
    EXPECT_FALSE(plat_exists("PROGDIR:User/History.txt.tmp")) << after;
  }
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  ASSERT_EQ(hist_save(), 1);
  EXPECT_NE(file().find(url(1010)), std::string::npos);  // memory kept it for the next try
}

TEST_F(History, UnreadableOrOversizedFileIsNeverWrittenOver) {
  struct Case {
    const char* name;
    std::string content;
    bool fault;
  } cases[] = {
      {"read-protected", "1\t1\thttp://kept/\tkept\n", true},
      {"too long", "1\t1\thttp://kept/\tkept\n" + std::string(104095, 'x'), false},
  };
  for (const Case& c : cases) {
    kvt::write_file(up::user_host("History.txt"), c.content);
    // Only reading fails, so a write would succeed. The refusals below must come from the module
    // remembering that it could not read the file.
    if (c.fault) kvh_dos_fault(up::user_host("History.txt").c_str(), KVH_FAULT_READ, 0);
    hist_config(kFile);
    EXPECT_EQ(hist_unreadable(), 1) << c.name;
    // Six visits go past the fifth, where a save would normally happen.
    for (int i = 0; i < 6; i++) hist_add(url(i).c_str(), "");
    EXPECT_EQ(hist_del("http://kept/"), 0) << c.name;
    EXPECT_EQ(hist_clear(), 0) << c.name;
    hist_expire(1);
    EXPECT_EQ(hist_save(), 0) << c.name;
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    EXPECT_EQ(file(), c.content) << c.name;
  }
}

}  // namespace
