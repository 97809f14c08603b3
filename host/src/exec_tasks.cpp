// Tasks as threads, signals, Forbid/Permit, and the waits that every blocking call goes through.
#define KVHOST_EXEC_PRIVATE
#include <proto/exec.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

#include "internal.h"

extern "C" {
// Runs in the creating thread, before the new task is registered or its thread exists.
void (*kvh_process_init_hook)(struct Process* child, struct Process* parent) = nullptr;
// Runs on the ending thread while the record is still valid, or in the creator when the thread
// could not be started.
void (*kvh_process_exit_hook)(struct Process* pr) = nullptr;
// Called before a wait when none of the wanted signals is pending, with g_exec free and Forbid let
// go, so the hook may call functions that take either lock.
void (*kvh_wait_hook)(ULONG sigmask) = nullptr;
}

namespace kvexec {

// Guards the task list, the signal fields, the blocked counts and the ports. It is not recursive:
// functions ending in _locked expect it held, and the public calls that take it must not be made
// while holding it.
std::mutex g_exec;

namespace {

std::mutex g_forbid;
// Nesting depth of this thread; g_forbid is held exactly while it is above zero, apart from the
// moments of locking and unlocking.
thread_local int t_forbid = 0;
// Null on a thread not started here until self() adopts it.
thread_local KvTask* t_self = nullptr;

// Never destroyed: detached threads may still use it while the program ends.
std::vector<KvTask*>& tasks() {
  static auto* v = new std::vector<KvTask*>;
  return *v;
}
int g_live = 0;     // tasks alive
// When this reaches g_live, nothing can run any more and the virtual clock may jump.
int g_blocked = 0;  // of them, blocked in an exec wait and not yet woken

// Does nothing if the state is unchanged, so the sender and the woken task can both clear the flag
// without counting it twice.
void set_blocked_locked(KvTask* t, bool b) {
  if (t->blocked == b) return;
  t->blocked = b;
  g_blocked += b ? 1 : -1;
}

// The eventfd keeps its count until it is read, so a wake sent before the sleeper reaches ppoll is
// not lost.
void wake(KvTask* t) {
  uint64_t one = 1;
  ssize_t r = write(t->efd, &one, sizeof one);
  (void)r;
}

// The descriptor is non-blocking: the first read resets the count, the next one fails and ends the
// loop.
void drain(int fd) {
  uint64_t v;
  while (read(fd, &v, sizeof v) > 0) {
  }
}

void exe_path(char* out, size_t n) {
  // readlink adds no terminator, hence n - 1 and the explicit zero. On failure the path is empty.
  ssize_t k = readlink("/proc/self/exe", out, n - 1);
  out[k > 0 ? k : 0] = 0;
}

// The main program's argument line, as a shell of this system would pass it: quoted where needed, ending in
// a line feed.
char* main_args() {
  // The kernel separates arguments with zero bytes. Inside quotes, * is the escape sign: the
  // arguments a b and x"y become "a b" "x*"y" plus the line feed. The result comes from strdup and
  // is released by free_task.
  std::vector<char> buf;
  FILE* f = fopen("/proc/self/cmdline", "rb");
  if (f) {
    char tmp[4096];
    size_t k;
    while ((k = fread(tmp, 1, sizeof tmp, f)) > 0) buf.insert(buf.end(), tmp, tmp + k);
    fclose(f);
  }
  std::string line;
  size_t i = 0;
  while (i < buf.size() && buf[i]) i++;  // skip the program name
  i++;
  while (i < buf.size()) {
    std::string a;
    while (i < buf.size() && buf[i]) a += buf[i++];
    i++;
    if (!line.empty()) line += ' ';
    if (a.empty() || a.find_first_of(" \t\"*=") != std::string::npos) {
      line += '"';
      for (char c : a) {
        if (c == '\n') {
          line += "*N";
          continue;
        }
        if (c == '"' || c == '*') line += '*';
        line += c;
      }
      line += '"';
    } else {
      line += a;
    }
  }
  line += '\n';
  return strdup(line.c_str());
}

KvTask* new_task(const char* name, LONG pri) {
  KvTask* t = new KvTask{};
  t->magic = kTaskMagic;
  t->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  t->deadline = kNoDeadline;
  snprintf(t->name, sizeof t->name, "%s", name ? name : "");
  struct Task* tc = &t->pr.pr_Task;
  tc->tc_Node.ln_Type = NT_PROCESS;
  // Clamped first because the field is a signed byte: 200 becomes 127 instead of wrapping to -56.
  tc->tc_Node.ln_Pri = BYTE(std::clamp<LONG>(pri, -128, 127));
  tc->tc_Node.ln_Name = t->name;
  tc->tc_SigAlloc = SYS_SIGALLOC;
  tc->tc_TrapAlloc = SYS_TRAPALLOC;
  tc->tc_State = TS_READY;
  NEWLIST(&tc->tc_MemEntry);
  struct MsgPort* mp = &t->pr.pr_MsgPort;
  mp->mp_Node.ln_Type = NT_MSGPORT;
  mp->mp_Flags = PA_SIGNAL;
  mp->mp_SigBit = SIGB_DOS;
  mp->mp_SigTask = tc;
  NEWLIST(&mp->mp_MsgList);
  return t;
}

void register_task(KvTask* t) {
  std::lock_guard<std::mutex> g(g_exec);
  tasks().push_back(t);
  g_live++;
}

// Leaving may mean that all remaining tasks are blocked, and none of them would notice, so the
// clock check is made here. The descriptor is closed after the record has left the list, so
// signal_locked can no longer write to it.
void free_task(KvTask* t) {
  {
    std::lock_guard<std::mutex> g(g_exec);
    auto& v = tasks();
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) {
      v.erase(it);
      g_live--;
    }
    set_blocked_locked(t, false);
    t->magic = 0;
    maybe_jump_locked();
  }
  close(t->efd);
  free(t->args);
  delete t;
}

// The stack the thread really runs on, past its guard area.
void init_stack(KvTask* t) {
  pthread_attr_t a;
  if (pthread_getattr_np(pthread_self(), &a) != 0) return;
  void* addr = nullptr;
  size_t size = 0, guard = 0;
  pthread_attr_getstack(&a, &addr, &size);
  pthread_attr_getguardsize(&a, &guard);
  pthread_attr_destroy(&a);
  char* lo = static_cast<char*>(addr);
  // The stack grows downwards, so the guard area lies at its low end and the usable part starts
  // above it.
  t->pr.pr_Task.tc_SPLower = lo + guard;
  t->pr.pr_Task.tc_SPUpper = lo + size;
}

// An adopted thread's record goes with the thread; the main thread's stays for the life of the process,
// since other threads may still refer to it while the program ends.
struct AdoptGuard {
  KvTask* t = nullptr;
  ~AdoptGuard() {
    if (!t) return;
    if (kvh_process_exit_hook) kvh_process_exit_hook(&t->pr);
    t_self = nullptr;
    free_task(t);
  }
};
// Its destructor runs when the thread exits. It stays empty for the main thread and for threads
// started by kvh_create_process, which free their own record in thread_main.
thread_local AdoptGuard t_adopt;

void* thread_main(void* p) {
  KvTask* t = static_cast<KvTask*>(p);
  t_self = t;
  t->thread = pthread_self();
  init_stack(t);
  t->pr.pr_Task.tc_State = TS_RUN;
  t->entry(t->arg);
  if (kvh_process_exit_hook) kvh_process_exit_hook(&t->pr);
  t_self = nullptr;
  free_task(t);
  return nullptr;
}

}  // namespace

// The first call on a foreign thread adopts it by building and registering a record. This takes
// g_exec, so callers must fetch self() before locking it.
KvTask* self() {
  if (t_self) return t_self;
  char path[4096];
  exe_path(path, sizeof path);
  const char* base = strrchr(path, '/');
  KvTask* t = new_task(base ? base + 1 : path, 0);
  t->adopted = true;
  t->thread = pthread_self();
  snprintf(t->program, sizeof t->program, "%s", path);
  // On Linux the main thread is the one whose thread id equals the process id.
  const bool is_main = getpid() == gettid();
  t->args = is_main ? main_args() : strdup("\n");
  t->pr.pr_Arguments = t->args;
  t->pr.pr_Task.tc_State = TS_RUN;
  init_stack(t);
  t_self = t;
  register_task(t);
  if (!is_main) t_adopt.t = t;
  return t;
}

// A task that has ended may still be named by a stale pointer; only live records are touched.
bool live_locked(struct Task* tc) {
  auto& v = tasks();
  return tc && std::find(v.begin(), v.end(), task_of(tc)) != v.end();
}

// The bits are stored even if the task is not waiting, so a later Wait sees them. The blocked mark
// is cleared here by the sender rather than by the woken thread; otherwise the clock could jump in
// between although that task has work to do.
void signal_locked(struct Task* tc, ULONG sigs) {
  if (!live_locked(tc)) return;
  KvTask* t = task_of(tc);
  tc->tc_SigRecvd |= sigs;
  if (tc->tc_SigRecvd & tc->tc_SigWait) {
    set_blocked_locked(t, false);
    wake(t);
  }
}

// Moves the virtual clock once all live tasks are blocked, to the earliest task deadline or timer.
// With tasks due at 500 and 900 and a timer at 700 it goes to 500, and just the first task is
// released.
void maybe_jump_locked() {
  if (!clock_virtual() || g_live == 0 || g_blocked < g_live) return;
  int64_t next = timer_next_locked();
  for (KvTask* t : tasks())
    if (t->blocked && t->deadline < next) next = t->deadline;
  // Nothing is due, so the tasks are waiting for an outside event and the clock stays where it is.
  if (next == kNoDeadline) return;
  clock_set_locked(next);
  const int64_t now = clock_now();
  for (KvTask* t : tasks())
    if (t->blocked && t->deadline <= now) {
      set_blocked_locked(t, false);
      wake(t);
    }
  timer_fire_locked(now);
}

// The wait behind Wait, the sleeps and descriptor polling. Returns the wanted signals that were
// pending and clears them; zero means a deadline, a ready descriptor or a poll error ended it.
// Forbid is released for the duration and restored to the same depth.
ULONG wait_until(ULONG sigmask, struct pollfd* fds, int nfds, int64_t deadline, int* nready) {
  KvTask* t = self();
  struct Task* tc = &t->pr.pr_Task;
  if (nready) *nready = 0;
  const int depth = t_forbid;
  if (depth) {
    // The whole nesting is dropped, or a task that needs Forbid before it can signal this one
    // would wait for ever.
    t_forbid = 0;
    g_forbid.unlock();
  }
  if (kvh_wait_hook) {
    bool pending;
    {
      std::lock_guard<std::mutex> g(g_exec);
      pending = (tc->tc_SigRecvd & sigmask) != 0;
    }
    if (!pending) kvh_wait_hook(sigmask);
  }
  if (nfds < 0) nfds = 0;
  std::vector<struct pollfd> pf(size_t(nfds) + 1);
  // Slot 0 is the task's own wake descriptor, so the caller's entry i sits at i + 1.
  pf[0] = {t->efd, POLLIN, 0};
  for (int i = 0; i < nfds; i++) pf[size_t(i) + 1] = fds[i];
  int ready = 0;
  bool quiet = false;  // virtual mode: a descriptor wait counts as blocked once its peers had time to answer
  ULONG got = 0;
  for (;;) {
    int64_t left = -1;
    {
      std::lock_guard<std::mutex> g(g_exec);
      // Signals are tested before the deadline, so one that is already pending wins over a
      // deadline that has passed.
      got = tc->tc_SigRecvd & sigmask;
      if (got) {
        tc->tc_SigRecvd &= ~got;
        break;
      }
      const int64_t now = clock_now();
      if (deadline != kNoDeadline && now >= deadline) break;
      // Published under the same lock as the test above. A sender that comes later sees the mask
      // and writes the eventfd, so ppoll returns even if it had not started yet.
      tc->tc_SigWait = sigmask;
      tc->tc_State = TS_WAIT;
      t->deadline = deadline;
      if (nfds == 0 || quiet) {
        set_blocked_locked(t, true);
        // The jump may release this very task; its eventfd is then already written and ppoll
        // returns at once.
        maybe_jump_locked();
      }
      // Real clock only. In virtual mode a deadline arrives through a clock jump that wakes the
      // task, so ppoll needs no timeout for it.
      if (!clock_virtual() && deadline != kNoDeadline) left = deadline - now;
    }
    struct timespec ts;
    struct timespec* tsp = nullptr;
    if (left >= 0) {
      // Microseconds split in two: 2500000 gives 2 s and 500000000 ns.
      ts.tv_sec = left / 1000000;
      ts.tv_nsec = long(left % 1000000) * 1000;
      tsp = &ts;
    } else if (clock_virtual() && nfds > 0 && !quiet) {
      ts.tv_sec = 0;
      // Gives peers 100 ms of real time to answer. If no descriptor is ready after that pass,
      // quiet is set and the next pass counts this task as blocked.
      ts.tv_nsec = 100 * 1000000L;
      tsp = &ts;
    }
    int r = ppoll(pf.data(), nfds_t(pf.size()), tsp, nullptr);
    {
      std::lock_guard<std::mutex> g(g_exec);
      set_blocked_locked(t, false);
      tc->tc_SigWait = 0;
      tc->tc_State = TS_RUN;
      t->deadline = kNoDeadline;
    }
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (pf[0].revents & POLLIN)) {
      drain(t->efd);
      // Takes out slot 0, leaving the number of the caller's descriptors that are ready.
      r--;
    }
    if (r > 0) {
      for (int i = 0; i < nfds; i++) fds[i].revents = pf[size_t(i) + 1].revents;
      ready = r;
      if (nready) *nready = r;
      std::lock_guard<std::mutex> g(g_exec);
      // Signals that came in meanwhile are collected too, so a call can report both descriptors
      // and signals.
      got = tc->tc_SigRecvd & sigmask;
      tc->tc_SigRecvd &= ~got;
      break;
    }
    if (r == 0 && clock_virtual() && nfds > 0) quiet = true;
  }
  // A wait ended by a signal or the deadline must not leave old revents for the caller to act on.
  if (!ready)
    for (int i = 0; i < nfds; i++) fds[i].revents = 0;
  if (depth) {
    g_forbid.lock();
    t_forbid = depth;
  }
  return got;
}

}  // namespace kvexec

using namespace kvexec;

extern "C" {

struct Process* kvh_create_process(const char* name, LONG pri, size_t stack_size, void (*entry)(void* arg),
                                   void* arg) {
  if (!entry) return nullptr;
  KvTask* parent = self();
  KvTask* t = new_task(name, pri);
  t->entry = entry;
  t->arg = arg;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // At least 64 KiB, rounded up to whole pages: 100000 bytes with 4096-byte pages become 25 pages,
  // 102400 bytes.
  t->stack_size = (std::max<size_t>(stack_size, 64 * 1024) + page - 1) / page * page;
  snprintf(t->program, sizeof t->program, "%s", parent->program);
  t->args = strdup("\n");
  t->pr.pr_Arguments = t->args;
  if (kvh_process_init_hook) kvh_process_init_hook(&t->pr, &parent->pr);
  register_task(t);  // counted from now on, so the clock cannot jump before the thread runs
  pthread_attr_t a;
  pthread_attr_init(&a);
  size_t guard = page;
  pthread_attr_getguardsize(&a, &guard);
  pthread_attr_setstacksize(&a, t->stack_size + guard);  // the guard area comes out of the stack
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  pthread_t th;
  const int rc = pthread_create(&th, &a, thread_main, t);
  pthread_attr_destroy(&a);
  if (rc != 0) {
    // The init hook has already run and the task is registered, so both steps are undone;
    // free_task also rechecks the clock.
    if (kvh_process_exit_hook) kvh_process_exit_hook(&t->pr);
    free_task(t);
    return nullptr;
  }
  return &t->pr;
}

ULONG kvh_process_flags(const struct Process* pr) {
  return pr ? reinterpret_cast<const KvTask*>(pr)->flags : 0;
}

const char* kvh_process_program(const struct Process* pr) {
  return pr ? reinterpret_cast<const KvTask*>(pr)->program : "";
}

ULONG kvh_wait_fds(ULONG sigmask, struct pollfd* fds, int nfds, int64_t timeout_us, int* nready) {
  int64_t deadline = kNoDeadline;
  // A negative timeout leaves kNoDeadline in place, which waits without limit.
  if (timeout_us >= 0) deadline = clock_now() + timeout_us;
  return wait_until(sigmask, fds, nfds, deadline, nready);
}

void kvh_sleep_until_us(int64_t deadline_us) { wait_until(0, nullptr, 0, deadline_us, nullptr); }

// A null name means the calling task, adopting its thread if needed. Among equal names the one
// registered first wins.
struct Task* FindTask(CONST_STRPTR name) {
  if (!name) return &self()->pr.pr_Task;
  std::lock_guard<std::mutex> g(g_exec);
  for (KvTask* t : tasks())
    if (strcmp(t->name, name) == 0) return &t->pr.pr_Task;
  return nullptr;
}

BYTE SetTaskPri(struct Task* task, LONG priority) {
  std::lock_guard<std::mutex> g(g_exec);
  if (!live_locked(task)) return 0;
  BYTE old = task->tc_Node.ln_Pri;
  task->tc_Node.ln_Pri = BYTE(std::clamp<LONG>(priority, -128, 127));
  return old;
}

BYTE AllocSignal(LONG signalNum) {
  struct Task* tc = &self()->pr.pr_Task;
  std::lock_guard<std::mutex> g(g_exec);
  if (signalNum < 0) {
    // A negative number asks for any free bit, searched from 31 downwards. A specific number fails
    // if it is taken or above 31.
    for (signalNum = 31; signalNum >= 0; signalNum--)
      if (!(tc->tc_SigAlloc & (1UL << signalNum))) break;
    if (signalNum < 0) return -1;
  } else if (signalNum > 31 || (tc->tc_SigAlloc & (1UL << signalNum))) {
    return -1;
  }
  const ULONG bit = 1UL << signalNum;
  tc->tc_SigAlloc |= bit;
  // Clears a signal left from the bit's earlier use, which would otherwise end the new owner's
  // first wait too soon.
  tc->tc_SigRecvd &= ~bit;
  return BYTE(signalNum);
}

void FreeSignal(LONG signalNum) {
  if (signalNum < 0 || signalNum > 31) return;
  struct Task* tc = &self()->pr.pr_Task;
  std::lock_guard<std::mutex> g(g_exec);
  tc->tc_SigAlloc &= ~(1UL << signalNum);
}

void Signal(struct Task* task, ULONG signalSet) {
  if (!task) return;
  std::lock_guard<std::mutex> g(g_exec);
  signal_locked(task, signalSet);
}

ULONG Wait(ULONG signalSet) { return wait_until(signalSet, nullptr, 0, kNoDeadline, nullptr); }

ULONG SetSignal(ULONG newSignals, ULONG signalSet) {
  struct Task* tc = &self()->pr.pr_Task;
  std::lock_guard<std::mutex> g(g_exec);
  const ULONG old = tc->tc_SigRecvd;
  // Changes just the bits in signalSet: with old 0110, newSignals 0001 and signalSet 0011 the
  // result is 0101. SetSignal(0, 0) therefore reads the signals without changing them.
  tc->tc_SigRecvd = (old & ~signalSet) | (newSignals & signalSet);
  return old;
}

// One lock for the whole machine, recursive per thread; Wait lets go of it while it sleeps.
void Forbid(void) {
  if (t_forbid++ == 0) g_forbid.lock();
}

void Permit(void) {
  // The depth test makes an unmatched Permit harmless; unlocking a mutex this thread does not hold
  // would be undefined.
  if (t_forbid > 0 && --t_forbid == 0) g_forbid.unlock();
}

void Disable(void) { Forbid(); }
void Enable(void) { Permit(); }

}  // extern "C"
