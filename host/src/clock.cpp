// The one clock: real time, or in test mode a virtual time that moves only by jumps to the next deadline.
#define KVHOST_EXEC_PRIVATE
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "internal.h"

namespace kvexec {
namespace {

int64_t real_us() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::atomic<int> g_mode{-1};  // -1 not yet read, 0 real, 1 virtual
std::atomic<int64_t> g_vtime{0};

int mode() {
  int m = g_mode.load(std::memory_order_acquire);
  if (m >= 0) return m;
  const char* e = getenv("KVHOST_CLOCK");
  const int want = (e && strcmp(e, "virtual") == 0) ? 1 : 0;
  if (want) g_vtime.store(real_us());
  int expect = -1;
  g_mode.compare_exchange_strong(expect, want);
  return g_mode.load();
}

}  // namespace

bool clock_virtual() { return mode() == 1; }

int64_t clock_now() { return clock_virtual() ? g_vtime.load(std::memory_order_acquire) : real_us(); }

void clock_set_locked(int64_t t) {
  if (t > g_vtime.load()) g_vtime.store(t, std::memory_order_release);
  timer_kick_locked();
}

}  // namespace kvexec

extern "C" {

int64_t kvh_clock_us(void) { return kvexec::clock_now(); }

void kvh_clock_set_virtual(int on) {
  std::lock_guard<std::mutex> g(kvexec::g_exec);
  const int cur = kvexec::mode();
  if (on && cur != 1) {
    kvexec::g_vtime.store(kvexec::real_us());
    kvexec::g_mode.store(1);
  } else if (!on && cur != 0) {
    kvexec::g_mode.store(0);
  }
  kvexec::timer_kick_locked();
}

void kvh_clock_set_us(int64_t unix_us) {
  std::lock_guard<std::mutex> g(kvexec::g_exec);
  kvexec::mode();
  kvexec::g_vtime.store(unix_us, std::memory_order_release);
  kvexec::g_mode.store(1);
  kvexec::timer_kick_locked();
}

int kvh_clock_is_virtual(void) { return kvexec::clock_virtual() ? 1 : 0; }

int64_t kvh_clock_mono_us(void) {
  // The virtual time, else the host's monotonic clock, each shifted so that a switch of the test mode goes on
  // from the last answer instead of going back or standing still.
  static std::mutex m;
  static int64_t last = 0, shift[2] = {0, 0};
  const int v = kvexec::clock_virtual() ? 1 : 0;
  int64_t t;
  if (v) {
    t = kvexec::clock_now();
  } else {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    t = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  std::lock_guard<std::mutex> g(m);
  t += shift[v];
  if (t < last) {
    shift[v] += last - t;
    t = last;
  }
  last = t;
  return t;
}

int64_t kvh_clock_amiga_us(void) {
  const int64_t now = kvexec::clock_now();
  time_t secs = time_t(now / 1000000);
  struct tm tm;
  localtime_r(&secs, &tm);
  // 2922 days lie between the Unix epoch and 1978-01-01.
  return now + int64_t(tm.tm_gmtoff) * 1000000 - int64_t(2922) * 86400 * 1000000;
}

}  // extern "C"
