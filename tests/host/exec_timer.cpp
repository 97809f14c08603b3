// timer.device and the one clock, in real time and in the virtual test time that jumps when all tasks wait.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/timer.h>

#include <atomic>
#include <chrono>
#include <unistd.h>

#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

using steady = std::chrono::steady_clock;

double real_s(steady::time_point since) {
  return std::chrono::duration<double>(steady::now() - since).count();
}

struct Timer {
  struct MsgPort* port = nullptr;
  struct timerequest* tr = nullptr;
  explicit Timer(ULONG unit = UNIT_MICROHZ) {
    port = CreateMsgPort();
    tr = reinterpret_cast<struct timerequest*>(CreateIORequest(port, sizeof(struct timerequest)));
    if (tr && OpenDevice(TIMERNAME, unit, &tr->tr_node, 0) != 0) {
      DeleteIORequest(tr);
      tr = nullptr;
    }
  }
  ~Timer() {
    if (tr) {
      CloseDevice(&tr->tr_node);
      DeleteIORequest(tr);
    }
    DeleteMsgPort(port);
  }
  void set(long secs, long micro) {
    tr->tr_node.io_Command = TR_ADDREQUEST;
    tr->tr_time.tv_secs = secs;
    tr->tr_time.tv_micro = micro;
  }
};


TEST(ExecTimer, RealTimeRequestWaitsItsTime) {
  kvh_clock_set_virtual(0);
  Timer t;
  ASSERT_NE(t.tr, nullptr);
  const int64_t c0 = kvh_clock_us();
  const auto s0 = steady::now();
  t.set(0, 60000);
  EXPECT_EQ(DoIO(&t.tr->tr_node), 0);
  EXPECT_GE(real_s(s0), 0.059);
  EXPECT_GE(kvh_clock_us() - c0, 59000);
  // The system time counts from 1978 in local time and moves with the clock.
  struct timeval a, b;
  GetSysTime(&a);
  t.tr->tr_node.io_Command = TR_GETSYSTIME;
  EXPECT_EQ(DoIO(&t.tr->tr_node), 0);
  b = t.tr->tr_time;
  EXPECT_GT(a.tv_secs, 1500000000L - 252460800L);
  EXPECT_LE(CmpTime(&b, &a), 0);
  EXPECT_EQ(OpenDevice("nosuch.device", 0, &t.tr->tr_node, 0) == 0, false);
}

TEST(ExecTimer, AbortedRequestCompletesWithAborted) {
  kvh_clock_set_virtual(0);
  Timer t;
  ASSERT_NE(t.tr, nullptr);
  t.set(30, 0);
  SendIO(&t.tr->tr_node);
  EXPECT_EQ(CheckIO(&t.tr->tr_node), nullptr);
  const auto s0 = steady::now();
  EXPECT_EQ(AbortIO(&t.tr->tr_node), 0);
  EXPECT_EQ(WaitIO(&t.tr->tr_node), IOERR_ABORTED);
  EXPECT_LT(real_s(s0), 20.0);  // not the thirty seconds asked for; a loaded machine may stall a while
  EXPECT_NE(CheckIO(&t.tr->tr_node), nullptr);
  EXPECT_EQ(GetMsg(t.port), nullptr);  // WaitIO took it off the reply port
  EXPECT_EQ(AbortIO(&t.tr->tr_node), -1);

  // A finished request collected with GetMsg first: WaitIO still answers it.
  t.set(0, 1000);
  SendIO(&t.tr->tr_node);
  WaitPort(t.port);
  EXPECT_EQ(GetMsg(t.port), &t.tr->tr_node.io_Message);
  EXPECT_EQ(WaitIO(&t.tr->tr_node), 0);
}

TEST(ExecTimer, VirtualClockPassesSixtySecondsAtOnce) {
  kvh_clock_set_virtual(1);
  ASSERT_TRUE(kvh_clock_is_virtual());
  Timer t;
  ASSERT_NE(t.tr, nullptr);
  const auto s0 = steady::now();
  int64_t c0 = kvh_clock_us();
  t.set(60, 0);
  EXPECT_EQ(DoIO(&t.tr->tr_node), 0);
  EXPECT_GE(kvh_clock_us() - c0, 60000000);
  EXPECT_LT(kvh_clock_us() - c0, 60100000);

  c0 = kvh_clock_us();
  kvh_sleep_until_us(c0 + 60000000);
  EXPECT_EQ(kvh_clock_us(), c0 + 60000000);

  // dos's Delay and DateStamp run on the same clock.
  struct DateStamp d0, d1;
  DateStamp(&d0);
  Delay(60 * 50);
  DateStamp(&d1);
  const long ticks0 = (long(d0.ds_Days) * 1440 + d0.ds_Minute) * 3000 + d0.ds_Tick;
  const long ticks1 = (long(d1.ds_Days) * 1440 + d1.ds_Minute) * 3000 + d1.ds_Tick;
  EXPECT_EQ(ticks1 - ticks0, 3000);

  // A wait with a time-out and no signal.
  c0 = kvh_clock_us();
  EXPECT_EQ(kvh_wait_fds(SIGBREAKF_CTRL_C, nullptr, 0, 15000000, nullptr), 0u);
  EXPECT_EQ(kvh_clock_us(), c0 + 15000000);
  EXPECT_LT(real_s(s0), 30.0);  // far less than one of the minutes in real time
  kvh_clock_set_virtual(0);
}

struct Busy {
  struct Task* parent;
  std::atomic<int> done{0};
  int64_t slept_from = 0, slept_to = 0;
};

void busy_then_sleep(void* arg) {
  Busy* b = static_cast<Busy*>(arg);
  usleep(100000);  // working, outside exec: the clock must wait for us
  b->done = 1;
  b->slept_from = kvh_clock_us();
  kvh_sleep_until_us(b->slept_from + 4000000);
  b->slept_to = kvh_clock_us();
  Signal(b->parent, SIGF_SINGLE);
}

TEST(ExecTimer, VirtualClockJumpsOnlyWhenEveryTaskWaits) {
  kvh_clock_set_virtual(1);
  Busy b;
  b.parent = FindTask(nullptr);
  SetSignal(0, SIGF_SINGLE);
  const auto s0 = steady::now();
  const int64_t c0 = kvh_clock_us();
  ASSERT_NE(kvh_create_process("busy", 0, 65536, busy_then_sleep, &b), nullptr);
  // Ten seconds on the clock cannot pass while the other task is still busy.
  kvh_sleep_until_us(c0 + 10000000);
  EXPECT_EQ(b.done.load(), 1);
  EXPECT_EQ(kvh_clock_us(), c0 + 10000000);
  Wait(SIGF_SINGLE);
  EXPECT_EQ(b.slept_to - b.slept_from, 4000000);
  EXPECT_LT(real_s(s0), 8.0);  // less than the ten seconds in real time
  kvh_clock_set_virtual(0);
}

TEST(ExecTimer, VblankRequestStartedWithBeginIOCompletesOnTheVirtualClock) {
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

}  // namespace

namespace {

uint64_t eclock() {
  struct EClockVal v;
  ReadEClock(&v);
  return uint64_t(v.ev_hi) << 32 | v.ev_lo;
}

TEST(ExecTimer, TheEClockOnlyGoesForwardAcrossTheTestMode) {
  kvh_clock_set_virtual(1);
  const uint64_t a = eclock();
  Delay(50);  // a virtual second
  const uint64_t b = eclock();
  EXPECT_NEAR(double(b - a), 709379.0, 709379 * 0.001);
  kvh_clock_set_virtual(0);  // real time may lie behind the virtual time reached
  const uint64_t c = eclock();
  EXPECT_GE(c, b);
  usleep(20000);
  EXPECT_GT(eclock(), c);
}

}  // namespace
