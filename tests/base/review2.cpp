// The platform layer when another handle holds a file or folder: what still counts as there.
#include <gtest/gtest.h>

#include <proto/dos.h>
#include <proto/exec.h>

#include "base/plat_amiga.h"
#include "support/kvtest.h"

namespace {

const int g_setup = (kvt::root(), 0);

// A file being written (a download still running) holds its lock alone; a second download of the same name
// must see it and pick another name instead of failing to open it.
TEST(PlatReview, ObjectsHeldAloneStillExist) {
  (void)g_setup;
  ASSERT_EQ(plat_mkdir("RAM:held"), 1);
  PlatFile f = plat_fopen_w("RAM:held/video.mp4");
  ASSERT_NE(f, 0);
  EXPECT_EQ(plat_exists("RAM:held/video.mp4"), 1);
  plat_fclose(f);

  BPTR dir = CreateDir("RAM:held/Sub");  // handed back locked alone
  ASSERT_NE(dir, 0u);
  EXPECT_EQ(plat_exists("RAM:held/Sub"), 1);
  EXPECT_EQ(plat_mkdir("RAM:held/Sub"), 1);  // there already
  UnLock(dir);
  EXPECT_EQ(plat_exists("RAM:held/none"), 0);
}

}  // namespace
