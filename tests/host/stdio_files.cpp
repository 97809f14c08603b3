// C stdio on AmigaDOS names: the name resolves as dos resolves it, 64-bit positions, removal.
#include <gtest/gtest.h>
#include <proto/dos.h>

#include <cerrno>
#include <string>

#include "support/kvtest.h"

#include <kvhost/stdio.h>

namespace {

TEST(StdioFiles, AmigaNamesOpenTheFilesDosSees) {
  kvt::root();
  FILE* f = fopen("T:video1.mp4", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite("moov", 1, 4, f), 4u);
  // Beyond 4 GiB: the offsets of long films.
  const off_t far = (off_t(5) << 30) + 3;
  ASSERT_EQ(fseeko(f, far, SEEK_SET), 0);
  ASSERT_EQ(fwrite("x", 1, 1, f), 1u);
  EXPECT_EQ(ftello(f), far + 1);
  ASSERT_EQ(fflush(f), 0);
  ASSERT_EQ(fseeko(f, 0, SEEK_SET), 0);
  char b[4];
  ASSERT_EQ(fread(b, 1, 4, f), 4u);
  EXPECT_EQ(std::string(b, 4), "moov");
  fclose(f);

  // dos finds the same file, in any letter case.
  BPTR fh = Open("T:Video1.MP4", MODE_OLDFILE);
  ASSERT_NE(fh, BPTR(0));
  char d[4];
  EXPECT_EQ(Read(fh, d, 4), 4);
  EXPECT_EQ(std::string(d, 4), "moov");
  Close(fh);

  EXPECT_EQ(remove("T:video1.mp4"), 0);
  EXPECT_EQ(Open("T:video1.mp4", MODE_OLDFILE), BPTR(0));
  EXPECT_NE(remove("T:video1.mp4"), 0);
  errno = 0;
  EXPECT_EQ(fopen("NoSuchVolume:x", "w+b"), nullptr);
  EXPECT_NE(errno, 0);
}

}  // namespace
