// The dos test switches: files under a prefix that cannot be read, a disk that fills after some bytes, the n-th
// call of a kind that fails, and a crash right after the n-th call.
#include <gtest/gtest.h>
#include <proto/dos.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "kvhost/dos_fault.h"
#include "support/kvtest.h"

namespace {

// Exercises two kinds of dos failure switch: kvh_dos_fault, which is set by a call and acts on
// names under a prefix, and the environment variables KVHOST_FAIL and KVHOST_KILL, which count
// calls by name. Before a test runs, the fixture writes one file inside RAM:F/ and one outside it,
// so a test can show that a fault stays within its prefix. Teardown clears only the fault set by
// call; a test that sets KVHOST_FAIL has to unset it itself.
class DosFault : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    CreateDir("RAM:F");
    put("RAM:F/a", "old contents");
    put("RAM:b", "other");
  }
  void TearDown() override { kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0); }
  // A failed ASSERT here returns from put only; the calling test runs on.
  static void put(const char* path, const std::string& s) {
    BPTR fh = Open(path, MODE_NEWFILE);
    ASSERT_NE(fh, 0u);
    ASSERT_EQ(Write(fh, s.data(), LONG(s.size())), LONG(s.size()));
    Close(fh);
  }
  static std::string get(const char* path) {
    BPTR fh = Open(path, MODE_OLDFILE);
    if (!fh) return "<none>";
    char buf[64];
    const LONG n = Read(fh, buf, sizeof buf);
    Close(fh);
    // A failed Read gives -1, which is turned into an empty string rather than a huge size.
    return std::string(buf, size_t(n > 0 ? n : 0));
  }
};

TEST_F(DosFault, ReadProtectedUnderThePrefix) {
  kvh_dos_fault("RAM:F/", KVH_FAULT_READ, 0);
  EXPECT_EQ(Open("RAM:F/a", MODE_OLDFILE), 0u);
  EXPECT_EQ(IoErr(), ERROR_READ_PROTECTED);
  EXPECT_EQ(get("RAM:b"), "other");
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(get("RAM:F/a"), "old contents");
}

TEST_F(DosFault, DiskFullAfterSomeBytes) {
  kvh_dos_fault("RAM:F/", KVH_FAULT_FULL, 4);
  BPTR fh = Open("RAM:F/new", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  // With 4 bytes left, the 8-byte write stores "abcd" and reports 4. Only the next write, with no
  // room at all, gives -1.
  EXPECT_EQ(Write(fh, "abcdefgh", 8), 4);
  EXPECT_EQ(IoErr(), ERROR_DISK_FULL);
  EXPECT_EQ(Write(fh, "ij", 2), -1);
  EXPECT_EQ(IoErr(), ERROR_DISK_FULL);
  Close(fh);
  EXPECT_EQ(get("RAM:F/new"), "abcd");
  EXPECT_EQ(get("RAM:F/a"), "old contents");  // reading is not touched
  put("RAM:b", "outside the prefix");
  EXPECT_EQ(get("RAM:b"), "outside the prefix");
}

TEST_F(DosFault, CountedCallFails) {
  // Each case: the switch, then whether Rename r0, Rename r1, Rename r2, DeleteFile d0, DeleteFile d1 and a
  // Write succeed, in that order.
  struct Case {
    // "Rename:2" fails the second Rename only. Names joined by a comma are counted apart:
    // "Rename:1,DeleteFile:2" fails r0 and d1.
    const char* fail;
    bool ok[6];
  } cases[] = {
      {"Rename:2", {true, false, true, true, true, true}},
      {"Rename:1,DeleteFile:2", {false, true, true, true, false, true}},
      {"Write:1", {true, true, true, true, true, false}},
      {"DeleteFile:3", {true, true, true, true, true, true}},
      {"Bogus:1", {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    // The round before moved or deleted these files, so they are made again. This must come before
    // KVHOST_FAIL is set, or the Write and DeleteFile calls of the preparation would be counted
    // too.
    for (const char* f : {"RAM:F/r0", "RAM:F/r1", "RAM:F/r2", "RAM:F/d0", "RAM:F/d1"}) put(f, "x");
    for (const char* f : {"RAM:F/s0", "RAM:F/s1", "RAM:F/s2"}) DeleteFile(f);
    BPTR fh = Open("RAM:F/w", MODE_NEWFILE);
    ASSERT_NE(fh, 0u);
    setenv("KVHOST_FAIL", c.fail, 1);
    bool got[6];
    for (int i = 0; i < 3; i++) {
      const std::string from = "RAM:F/r" + std::to_string(i), to = "RAM:F/s" + std::to_string(i);
      got[i] = Rename(from.c_str(), to.c_str());
      if (!got[i]) EXPECT_EQ(IoErr(), ERROR_OBJECT_IN_USE) << c.fail;
    }
    for (int i = 0; i < 2; i++) {
      got[3 + i] = DeleteFile(i ? "RAM:F/d1" : "RAM:F/d0");
      if (!got[3 + i]) EXPECT_EQ(IoErr(), ERROR_DELETE_PROTECTED) << c.fail;
    }
    got[5] = Write(fh, "abc", 3) == 3;
    unsetenv("KVHOST_FAIL");
    Close(fh);
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], c.ok[i]) << c.fail << " call " << i;
    EXPECT_EQ(get("RAM:F/r1"), c.ok[1] ? "<none>" : "x") << c.fail;  // a failed call changes nothing
  }
  // A changed value counts afresh.
  put("RAM:F/b", "x");
  setenv("KVHOST_FAIL", "Rename:1", 1);
  EXPECT_FALSE(Rename("RAM:F/b", "RAM:F/c"));
  // The added blank makes the text differ but keeps its meaning, so the count restarts: the first
  // Rename fails again and the second goes through.
  setenv("KVHOST_FAIL", "Rename:1 ", 1);
  EXPECT_FALSE(Rename("RAM:F/b", "RAM:F/c"));
  EXPECT_TRUE(Rename("RAM:F/b", "RAM:F/c"));
  unsetenv("KVHOST_FAIL");
}

TEST_F(DosFault, KilledRightAfterTheCountedCall) {
  put("RAM:F/k1", "1");
  put("RAM:F/k2", "2");
  // The kill takes down the whole process, so the counted calls run in a child and the parent
  // inspects what is left on disk.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("KVHOST_KILL", "Rename:2", 1);
    Rename("RAM:F/k1", "RAM:F/k1x");
    Rename("RAM:F/k2", "RAM:F/k2x");
    Rename("RAM:F/k1x", "RAM:F/k1");  // never reached
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(get("RAM:F/k1x"), "1");
  // The second Rename took effect before the kill.
  EXPECT_EQ(get("RAM:F/k2x"), "2");
  EXPECT_EQ(get("RAM:F/k1"), "<none>");
}

}  // namespace
