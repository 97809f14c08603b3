// timer.device on the one clock. Pending requests sit in a deadline queue; in real time a service thread
// completes them, in virtual time the clock's jumps do.
#define KVHOST_EXEC_PRIVATE
#include <proto/exec.h>
#include <graphics/gfxbase.h>
#include <proto/timer.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "internal.h"

using namespace kvexec;

namespace {

// Keyed by deadline in clock_now() microseconds; requests with equal deadlines keep the order they
// were added in. Guarded by g_exec and, like cv(), never destroyed.
std::multimap<int64_t, struct timerequest*>& pending() {
  static auto* m = new std::multimap<int64_t, struct timerequest*>;
  return *m;
}

// Made once and never destroyed: the service thread may still wait on it while the program ends.
std::condition_variable& cv() {
  static auto* c = new std::condition_variable;
  return *c;
}

std::once_flag g_thread_once;

// Holds g_exec except while it waits. Each wakeup, even a spurious one, fires what is due and
// looks up the earliest deadline afresh, so a new earlier request needs only a notify.
void service() {
  std::unique_lock<std::mutex> lk(g_exec);
  for (;;) {
    timer_fire_locked(clock_now());
    const int64_t next = timer_next_locked();
    // In virtual time the host's clock says nothing about deadlines, so there is no timeout to
    // wait for.
    if (clock_virtual() || next == kNoDeadline)
      cv().wait(lk);
    else
      cv().wait_until(lk, std::chrono::system_clock::time_point(std::chrono::microseconds(next)));
  }
}

struct Unit g_units[5];

BYTE timer_open(struct IORequest* ior, IPTR unit, ULONG) {
  if (unit > UNIT_WAITECLOCK) return IOERR_OPENFAIL;
  // The unit pointer is the only record of the unit number; unit_of() gets it back as an index
  // into g_units.
  ior->io_Unit = &g_units[unit];
  return 0;
}

void timer_close(struct IORequest*) {}

IPTR unit_of(struct IORequest* ior) { return IPTR(ior->io_Unit - g_units); }

void timer_begin(struct IORequest* ior) {
  struct timerequest* tr = reinterpret_cast<struct timerequest*>(ior);
  ior->io_Error = 0;
  switch (ior->io_Command) {
    case TR_GETSYSTIME:
      GetSysTime(&tr->tr_time);
      kvh_io_done(ior);
      return;
    case TR_SETSYSTIME:  // the host's time is not ours to set
      kvh_io_done(ior);
      return;
    case TR_ADDREQUEST: {
      const int64_t now = clock_now();
      int64_t span = int64_t(tr->tr_time.tv_secs) * 1000000 + int64_t(tr->tr_time.tv_micro);
      // UNIT_WAITUNTIL gives a moment in Amiga time, turned here into a distance from now. With
      // the Amiga clock at 5000000 us, a request for 5 s and 250000 us has span 250000. A moment
      // already past gives a negative span and completes at once below.
      if (unit_of(ior) == UNIT_WAITUNTIL) span -= kvh_clock_amiga_us();
      else if (span < 0) span = 0;
      const int64_t deadline = now + span;
      std::lock_guard<std::mutex> g(g_exec);
      // The clock is read again because it may have moved on while this thread waited for the
      // lock.
      if (deadline <= clock_now()) {
        if (ior->io_Flags & IOF_QUICK)
          ior->io_Message.mn_Node.ln_Type = NT_REPLYMSG;
        else
          reply_msg_locked(&ior->io_Message);
        return;
      }
      // In flight until the reply, also when the caller started it with BeginIO itself.
      ior->io_Flags &= ~IOF_QUICK;
      // A reused request may still carry NT_REPLYMSG from its last round and would look finished.
      ior->io_Message.mn_Node.ln_Type = NT_MESSAGE;
      pending().emplace(deadline, tr);
      timer_kick_locked();
      return;
    }
    default:
      ior->io_Error = IOERR_NOCMD;
      kvh_io_done(ior);
  }
}

// Finds only requests still queued; one that has fired or was completed at once gives -1 and is
// left untouched.
LONG timer_abort(struct IORequest* ior) {
  std::lock_guard<std::mutex> g(g_exec);
  auto& m = pending();
  for (auto it = m.begin(); it != m.end(); ++it)
    if (it->second == reinterpret_cast<struct timerequest*>(ior)) {
      m.erase(it);
      ior->io_Error = IOERR_ABORTED;
      reply_msg_locked(&ior->io_Message);
      return 0;
    }
  return -1;
}

const struct KvDeviceOps g_timer_ops = {"timer.device", timer_open, timer_close, timer_begin, timer_abort};

struct Register {
  Register() { kvh_register_device(&g_timer_ops); }
} g_register;

}  // namespace

namespace kvexec {

int64_t timer_next_locked() {
  auto& m = pending();
  return m.empty() ? kNoDeadline : m.begin()->first;
}

// The caller holds g_exec. Each request leaves the queue before its reply, since its owner may
// reuse or free it once replied.
void timer_fire_locked(int64_t now) {
  auto& m = pending();
  while (!m.empty() && m.begin()->first <= now) {
    struct timerequest* tr = m.begin()->second;
    m.erase(m.begin());
    tr->tr_node.io_Error = 0;
    reply_msg_locked(&tr->tr_node.io_Message);
  }
}

// The caller holds g_exec, so the service thread, started by the first request, sees the queue
// only after the lock is released.
void timer_kick_locked() {
  std::call_once(g_thread_once, [] { std::thread(service).detach(); });
  cv().notify_all();
}

}  // namespace kvexec

extern "C" {

void GetSysTime(struct timeval* dest) {
  const int64_t t = kvh_clock_amiga_us();
  dest->tv_secs = t / 1000000;
  dest->tv_micro = t % 1000000;
}

// One carry is enough as long as both tv_micro values are below 1000000: 1.7 s plus 0.6 s gives
// 1300000 us, stored as 2 s and 300000 us.
void AddTime(struct timeval* dest, const struct timeval* src) {
  dest->tv_secs += src->tv_secs;
  dest->tv_micro += src->tv_micro;
  if (dest->tv_micro >= 1000000) {
    dest->tv_micro -= 1000000;
    dest->tv_secs++;
  }
}

void SubTime(struct timeval* dest, const struct timeval* src) {
  // Borrows a second first: 2.2 s minus 0.5 s becomes 1 s and 1200000 us, then 1 s and 700000 us.
  if (dest->tv_micro < src->tv_micro) {
    dest->tv_micro += 1000000;
    dest->tv_secs--;
  }
  dest->tv_micro -= src->tv_micro;
  dest->tv_secs -= src->tv_secs;
}

ULONG ReadEClock(struct EClockVal* dest) {
  struct GfxBase* g = reinterpret_cast<struct GfxBase*>(OpenLibrary(GRAPHICSNAME, 0));
  const uint64_t hz = g && (g->DisplayFlags & PAL) ? 709379 : 715909;
  if (g) CloseLibrary(&g->LibNode);
  if (dest) {
    const int64_t us = kvh_clock_mono_us();
    // Whole seconds and the rest are scaled apart so the product does not overflow on long
    // uptimes. At 709379 Hz, 2500000 us gives 1418758 + 354689 = 1773447 ticks.
    const uint64_t ticks = uint64_t(us / 1000000) * hz + uint64_t(us % 1000000) * hz / 1000000;
    dest->ev_hi = ULONG(ticks >> 32);
    dest->ev_lo = ULONG(ticks);
  }
  return ULONG(hz);
}

// 1 when dest is earlier than src, -1 when later, 0 when equal.
LONG CmpTime(const struct timeval* dest, const struct timeval* src) {
  if (dest->tv_secs != src->tv_secs) return dest->tv_secs < src->tv_secs ? 1 : -1;
  if (dest->tv_micro != src->tv_micro) return dest->tv_micro < src->tv_micro ? 1 : -1;
  return 0;
}

}  // extern "C"
