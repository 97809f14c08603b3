// The dos test switch: files under a prefix that cannot be read, or a disk that fills after some bytes.
#include <gtest/gtest.h>
#include <proto/dos.h>

#include <string>

#include "kvhost/dos_fault.h"
#include "support/kvtest.h"

namespace {

class DosFault : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    CreateDir("RAM:F");
    put("RAM:F/a", "old contents");
    put("RAM:b", "other");
  }
  void TearDown() override { kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0); }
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

}  // namespace
