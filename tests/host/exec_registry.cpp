// Libraries, devices and resources the stand-in provides, and only those.
#include <gtest/gtest.h>
#include <proto/entropy.h>
#include <proto/exec.h>

#include <cstring>

#include "host/src/internal.h"

namespace {

TEST(ExecRegistry, LibrariesOpenWhenProvidedAndRecentEnough) {
  struct Library* exec = OpenLibrary("exec.library", 39);
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec, &SysBase->LibNode);
  // A path in front of the name is ignored, so this is a second successful open of the same base.
  EXPECT_EQ(OpenLibrary("LIBS:exec.library", 0), exec);
  EXPECT_EQ(OpenLibrary("nosuch.library", 0), nullptr);
  EXPECT_EQ(OpenLibrary("exec.library", 9999), nullptr);
  struct Library* mine = kvh_add_library("kvtest.library", 7);
  EXPECT_EQ(OpenLibrary("kvtest.library", 7), mine);
  EXPECT_EQ(mine->lib_OpenCnt, 1);
  CloseLibrary(mine);
  EXPECT_EQ(mine->lib_OpenCnt, 0);
  // Two closes balance the two successful opens above, one by plain name and one with the LIBS:
  // prefix.
  CloseLibrary(exec);
  CloseLibrary(exec);
  CloseLibrary(nullptr);
}

TEST(ExecRegistry, EntropyResourceDeliversRandomBytes) {
  ASSERT_NE(OpenResource(ENTROPYNAME), nullptr);
  EXPECT_EQ(OpenResource("nosuch.resource"), nullptr);
  unsigned char a[600], b[600];
  memset(a, 0, sizeof a);
  memset(b, 0, sizeof b);
  EXPECT_EQ(ReadEntropy(a, sizeof a), sizeof a);
  EXPECT_EQ(ReadEntropy(b, sizeof b), sizeof b);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  int zeros = 0;
  for (unsigned char c : a) zeros += c == 0;
  // About 600 / 256, or two to three, zero bytes are expected by chance. Both buffers were cleared
  // first, so a stretch of 20 or more bytes left unwritten would fail here.
  EXPECT_LT(zeros, 20);
}

TEST(ExecRegistry, UnknownDeviceRefusesToOpen) {
  struct MsgPort* port = CreateMsgPort();
  struct IORequest* io = CreateIORequest(port, sizeof(struct IOStdReq));
  ASSERT_NE(io, nullptr);
  // Eight bytes cannot hold even a struct IORequest, so the size is refused.
  EXPECT_EQ(CreateIORequest(port, 8), nullptr);
  EXPECT_EQ(CreateIORequest(nullptr, sizeof(struct IOStdReq)), nullptr);
  EXPECT_EQ(OpenDevice("nosuch.device", 0, io, 0), IOERR_OPENFAIL);
  EXPECT_EQ(io->io_Error, IOERR_OPENFAIL);
  EXPECT_EQ(io->io_Device, nullptr);
  EXPECT_EQ(OpenDevice("timer.device", 9, io, 0), IOERR_OPENFAIL);  // no such unit
  EXPECT_EQ(OpenDevice("timer.device", 0, io, 0), 0);
  io->io_Command = 0x7777;
  EXPECT_EQ(DoIO(io), IOERR_NOCMD);
  // The order matters: the device is closed while the request still exists, and the port goes last
  // because the request names it as its reply port.
  CloseDevice(io);
  DeleteIORequest(io);
  DeleteMsgPort(port);
}

}  // namespace
