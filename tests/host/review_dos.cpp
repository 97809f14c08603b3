// dos under unusual or hostile use: volume roots, variables written by several tasks at once, argument words
// and long counts of the interpreter, error codes, and dates across daylight-saving changes.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

const int g_virtual = (kvh_clock_set_virtual(1), 0);

class ReviewDos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)g_virtual;
    mkdir((kvt::root() + "/Work").c_str(), 0755);
  }
  static bool exists(const std::string& rel) {
    struct stat st;
    return stat((kvt::root() + "/" + rel).c_str(), &st) == 0;
  }
  static std::string file(const char* rel) {
    std::string s;
    return kvt::read_file(kvt::root() + "/" + rel, s) ? s : std::string("<none>");
  }
};

TEST_F(ReviewDos, VolumeRootsAreNeitherDeletedNorMoved) {
  mkdir((kvt::root() + "/Empty").c_str(), 0755);
  EXPECT_FALSE(DeleteFile("Empty:"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE);
  EXPECT_FALSE(Rename("Empty:", "Work:Moved"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE);
  EXPECT_TRUE(exists("Empty"));
  EXPECT_FALSE(exists("Work/Moved"));
  // Folders inside a volume still go.
  BPTR l = CreateDir("Empty:Sub");
  ASSERT_NE(l, 0u);
  UnLock(l);
  EXPECT_TRUE(DeleteFile("Empty:Sub"));
}

TEST_F(ReviewDos, GlobalVariablesSetByManyTasksAtOnce) {
  std::atomic<int> fails{0};
  std::vector<std::string> values;
  for (int t = 0; t < 4; t++) values.emplace_back(size_t(10 + t * 50), char('a' + t));
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; t++)
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 100; i++)
        if (!SetVar("Race", values[size_t(t)].c_str(), -1, GVF_GLOBAL_ONLY)) fails++;
    });
  for (std::thread& t : tasks) t.join();
  EXPECT_EQ(fails.load(), 0);
  char buf[256];
  ASSERT_GT(GetVar("Race", buf, sizeof buf, GVF_GLOBAL_ONLY), 0);
  bool whole = false;
  for (const std::string& v : values) whole = whole || v == buf;
  EXPECT_TRUE(whole) << buf;
}

TEST_F(ReviewDos, InterpreterWordsAndCounts) {
  ASSERT_TRUE(kvt::have("printf"));
  // Each quoted word reaches the host program as one argument, an empty one included.
  EXPECT_EQ(SystemTagList("printf >Work:argv.txt %s| \"a b\" \"c*Nd\" \"\" \"*\"q*\"\" e", nullptr), 0);
  EXPECT_EQ(file("Work/argv.txt"), "a b|c\nd||\"q\"|e|");
  // An executable file that is no program is never handed to a host shell.
  kvt::write_file(kvt::root() + "/Work/noshebang", "touch " + kvt::root() + "/Work/shell-ran\n");
  chmod((kvt::root() + "/Work/noshebang").c_str(), 0755);
  EXPECT_EQ(SystemTagList("Work:noshebang", nullptr), -1);
  EXPECT_FALSE(exists("Work/shell-ran"));
  // A count too large for any clock is a bad number, not a wait that wraps around.
  for (const char* l : {"Wait 9223372036854775807", "Wait 99999999999999 MINS", "Wait 153722867280913 MINS"}) {
    EXPECT_EQ(SystemTagList(l, nullptr), RETURN_ERROR) << l;
    EXPECT_EQ(IoErr(), ERROR_BAD_NUMBER) << l;
  }
}

TEST_F(ReviewDos, WritingAFileOpenedReadOnlyIsWriteProtected) {
  BPTR fh = Open("Work:ro", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  Close(fh);
  chmod((kvt::root() + "/Work/ro").c_str(), 0444);
  fh = Open("Work:ro", MODE_OLDFILE);
  ASSERT_NE(fh, 0u);
  EXPECT_EQ(Write(fh, "x", 1), -1);
  EXPECT_EQ(IoErr(), ERROR_WRITE_PROTECTED);
  Close(fh);
}

// The zone a test asks for, and the one it was run in again afterwards, however the test ends.
struct ZoneFor {
  std::string old;
  bool had;
  explicit ZoneFor(const char* tz) {
    const char* e = getenv("TZ");
    had = e != nullptr;
    if (had) old = e;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneFor() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

// File dates in local time on both sides of the spring and autumn changes, and back again.
TEST_F(ReviewDos, DatesAcrossDaylightSavingChanges) {
  ZoneFor berlin("Europe/Berlin");
  BPTR fh = Open("Work:dst", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  Close(fh);
  const std::string h = kvt::root() + "/Work/dst";
  struct Case {
    time_t t;
    LONG days, minute;
  } cases[] = {
      {1774744200, 17619, 90},           // 2026-03-29 01:30 CET
      {1774747800, 17619, 210},          // an hour later: 03:30 CEST
      {1792881000 - 3600, 17828, 1410},  // 2026-10-24 23:30 CEST
      {1792881000, 17829, 30},           // an hour later, past midnight: 00:30 CEST
  };
  for (const Case& c : cases) {
    struct timespec ts[2] = {{c.t, 0}, {c.t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, h.c_str(), ts, 0), 0);
    struct FileInfoBlock fib;
    BPTR l = Lock("Work:dst", SHARED_LOCK);
    ASSERT_TRUE(Examine(l, &fib));
    UnLock(l);
    EXPECT_EQ(fib.fib_Date.ds_Days, c.days) << c.t;
    EXPECT_EQ(fib.fib_Date.ds_Minute, c.minute) << c.t;
    EXPECT_TRUE(SetFileDate("Work:dst", &fib.fib_Date));
    struct stat st;
    ASSERT_EQ(stat(h.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.t);
  }
}

}  // namespace
