// The platform layer when another handle holds a file or folder: what still counts as there; hashing fed in
// pieces of which some are empty.
#include <gtest/gtest.h>

#include <cstring>

#include <proto/dos.h>
#include <proto/exec.h>

#include "base/crypto.h"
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

// An empty piece may come without a buffer (an empty field of a record), also in the middle of a block.
TEST(CryptoReview, EmptyPiecesWithoutABuffer) {
  static const uint8_t kAbc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  Sha256Ctx c;
  sha256_init(&c);
  sha256_update(&c, nullptr, 0);
  sha256_update(&c, "ab", 2);
  sha256_update(&c, nullptr, 0);
  sha256_update(&c, "c", 1);
  uint8_t out[32];
  sha256_final(&c, out);
  EXPECT_EQ(memcmp(out, kAbc, 32), 0);
}

}  // namespace
