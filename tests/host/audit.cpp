// timer.device's vertical-blank unit started with BeginIO on the virtual clock, GetSysTime and TR_GETSYSTIME on
// the one clock, task priorities, and Flush of a buffered file.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/timer.h>

#include <string>

#include "host/src/dos_internal.h"
#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

TEST(TimerUnits, VblankRequestStartedWithBeginIOCompletesOnTheVirtualClock) {
  kvh_clock_set_virtual(1);
  struct MsgPort* port = CreateMsgPort();
  ASSERT_NE(port, nullptr);
  auto* tr = reinterpret_cast<struct timerequest*>(CreateIORequest(port, sizeof(struct timerequest)));
  ASSERT_NE(tr, nullptr);
  ASSERT_EQ(OpenDevice(TIMERNAME, UNIT_VBLANK, &tr->tr_node, 0), 0);

  const int64_t c0 = kvh_clock_us();
  tr->tr_node.io_Command = TR_ADDREQUEST;
  tr->tr_time.tv_secs = 4;
  tr->tr_time.tv_micro = 0;
  BeginIO(&tr->tr_node);
  EXPECT_EQ(CheckIO(&tr->tr_node), nullptr);  // still running
  EXPECT_EQ(WaitIO(&tr->tr_node), 0);
  EXPECT_NE(CheckIO(&tr->tr_node), nullptr);
  EXPECT_GE(kvh_clock_us() - c0, 4000000);
  EXPECT_LT(kvh_clock_us() - c0, 4100000);
  EXPECT_EQ(GetMsg(port), nullptr);  // WaitIO took the reply off the port

  // The device's time and GetSysTime read the one clock.
  tr->tr_node.io_Command = TR_GETSYSTIME;
  ASSERT_EQ(DoIO(&tr->tr_node), 0);
  struct timeval now;
  GetSysTime(&now);
  const int64_t dev = int64_t(tr->tr_time.tv_secs) * 1000000 + tr->tr_time.tv_micro;
  const int64_t sys = int64_t(now.tv_secs) * 1000000 + now.tv_micro;
  EXPECT_LE(dev, sys);
  EXPECT_LT(sys - dev, 1000000);

  CloseDevice(&tr->tr_node);
  DeleteIORequest(&tr->tr_node);
  DeleteMsgPort(port);
  kvh_clock_set_virtual(0);
}

TEST(Tasks, SetTaskPriReturnsTheOldPriorityAndClamps) {
  struct Task* me = FindTask(nullptr);
  const BYTE start = me->tc_Node.ln_Pri;
  EXPECT_EQ(SetTaskPri(me, 5), start);
  EXPECT_EQ(me->tc_Node.ln_Pri, 5);
  EXPECT_EQ(SetTaskPri(me, 1000), 5);
  EXPECT_EQ(me->tc_Node.ln_Pri, 127);
  EXPECT_EQ(SetTaskPri(me, start), 127);
  EXPECT_EQ(me->tc_Node.ln_Pri, start);
}

TEST(Files, FlushPutsBufferedBytesInTheFile) {
  kvt::root();
  BPTR fh = Open("RAM:flushed.txt", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  ASSERT_EQ(FPuts(fh, "first line\n"), 0);
  ASSERT_EQ(FPutC(fh, 'x'), 'x');
  EXPECT_EQ(Flush(fh), DOSTRUE);
  char host[1024];
  ASSERT_EQ(kvh_dos_host_path("RAM:flushed.txt", host, sizeof host), 1);
  std::string seen;
  ASSERT_TRUE(kvt::read_file(host, seen));
  EXPECT_EQ(seen, "first line\nx");  // there before the close
  // Reading on after a Flush starts where the writes ended.
  EXPECT_EQ(Write(fh, "yz", 2), 2);
  Close(fh);
  ASSERT_TRUE(kvt::read_file(host, seen));
  EXPECT_EQ(seen, "first line\nxyz");
}

}  // namespace
