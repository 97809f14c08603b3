// What the host's parts share: processes, the one clock, waits on descriptors, program modules, and the
// registries of libraries, devices and resources.
#pragma once
#include <exec/types.h>
#include <exec/io.h>
#include <exec/libraries.h>
#include <dos/dosextens.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

// ---- Processes -------------------------------------------------------------------------------------------
// Every task the host creates, and every thread that first uses exec (the main thread included, made lazily
// at its first call), is a Process; FindTask(NULL) answers it. The record is the start of a larger private one.

// Starts a thread with a real stack of stack_size bytes (at least 64 KiB) whose FindTask(NULL) is the returned
// Process, or null when no thread could be started. The thread may run before this returns, so fields the new
// process needs at once are best filled by entry itself (it runs on the new process). When entry returns,
// kvh_process_exit_hook runs on the thread, then the thread ends and the record is freed.
struct Process* kvh_create_process(const char* name, LONG pri, size_t stack_size, void (*entry)(void* arg),
                                   void* arg);

// Set by dos. init runs on the creating thread before the new thread starts (parent is the creator's Process),
// so dos can give the child its current directory and streams; exit runs on an ending process's own thread
// (host-made ones and adopted threads alike) before its record is freed, to free pr_HostDos and what the
// process owns. Both may be null.
extern void (*kvh_process_init_hook)(struct Process* child, struct Process* parent);
extern void (*kvh_process_exit_hook)(struct Process* pr);
// Set by intuition: runs on a task about to wait when none of the signals it waits for has come yet (no lock
// held), so that a test's script can feed the window the task waits on. May be null.
extern void (*kvh_wait_hook)(ULONG sigmask);

// Flags of a process, set at its start.
#define KVH_PF_MODULE 1u         // runs the entry of a program module
#define KVH_PF_CLOSE_STREAMS 2u  // started asynchronously: pr_CIS and pr_COS are its own, the exit hook closes them
ULONG kvh_process_flags(const struct Process* pr);
// Host path of the program file the process runs (the module, or the executable for the main thread); never null.
const char* kvh_process_program(const struct Process* pr);

// ---- The one clock ---------------------------------------------------------------------------------------
// Microseconds since 1970-01-01 00:00 UTC. KVHOST_CLOCK=virtual (or kvh_clock_set_virtual(1) before any task
// waits) starts it at the real time and moves it only by jumps: when every task is blocked in an exec wait,
// it jumps to the nearest deadline (a wait's time-out or a timer request). A task busy outside exec (or in a
// host call that blocks without telling exec) holds the clock still.
int64_t kvh_clock_us(void);
void kvh_clock_set_virtual(int on);
int kvh_clock_is_virtual(void);
// The virtual time from now on, set to unix_us, earlier or later than before (tests that need a given date).
void kvh_clock_set_us(int64_t unix_us);
// Blocks the calling task, signals aside, until the clock reaches deadline_us (Delay, timed waits).
void kvh_sleep_until_us(int64_t deadline_us);

// Waits until a signal of sigmask is received (returns those bits and clears them, as Wait does), or a
// descriptor of fds is ready (*nready set to poll's count and revents filled; signals that came too are
// returned as well, else 0), or timeout_us passes on the clock (returns 0 with *nready 0; -1 = no time-out).
// Signal from any thread wakes it. Under Forbid the lock is released for the wait and taken again. nready may
// be null. In virtual time a descriptor wait counts as blocked once 100 ms of real time passed without news,
// so that loopback peers get to answer before a time-out is jumped to.
ULONG kvh_wait_fds(ULONG sigmask, struct pollfd* fds, int nfds, int64_t timeout_us, int* nready);

// ---- Program modules -------------------------------------------------------------------------------------
// 1 when host_path is a loadable program module (an ELF shared object exporting the program entry).
int kvh_is_module(const char* host_path);
// Loads the module (its own copy, RTLD_LOCAL) and runs its entry on a new Process named after the file, with
// max(stack, 2 MiB) of stack, pr_Arguments = argline, pr_CIS = in, pr_COS = out. The module is unloaded when
// the entry returns. async: returns 0 at once and the process owns in and out (KVH_PF_CLOSE_STREAMS); else
// waits, stores the entry's result in *rc_out (may be null) and returns 0; in and out stay the caller's.
// -1 when nothing started (not a module, no entry, no thread).
LONG kvh_module_start(const char* host_path, const char* argline, size_t stack, BPTR in, BPTR out, int async,
                      LONG* rc_out);

// ---- Registries ------------------------------------------------------------------------------------------
// Libraries the stand-in provides: OpenLibrary answers a registered base whose version is at least the one
// asked. kvh_add_library makes a plain base; kvh_register_library takes a caller's bigger base record (its
// lib_Node.ln_Name and lib_Version set). Safe to call from static initialisers.
struct Library* kvh_add_library(const char* name, UWORD version);
void kvh_register_library(struct Library* base);

// workbench.library: a double-click at a point of a screen with no window there opens the application icon
// drawn at it (1), else 0.
struct Screen;
int kvwb_click(struct Screen* scr, LONG x, LONG y);
// A window closed: application icons no window covers any longer are drawn again.
void kvwb_backdrop(void);

// A device: open fills ior->io_Unit (and may refuse with an IOERR_ value); begin_io runs a request and calls
// kvh_io_done when it completes, at once or later from any thread; abort_io makes a pending request complete
// with IOERR_ABORTED (returns 0, or -1 when it was not pending).
struct KvDeviceOps {
  const char* name;
  BYTE (*open)(struct IORequest* ior, IPTR unit, ULONG flags);
  void (*close)(struct IORequest* ior);
  void (*begin_io)(struct IORequest* ior);
  LONG (*abort_io)(struct IORequest* ior);
};
void kvh_register_device(const struct KvDeviceOps* ops);
// Completes a request: nothing more when it completed inside BeginIO with IOF_QUICK still set, else replies it.
void kvh_io_done(struct IORequest* ior);

// Resources: OpenResource(name) answers base.
void kvh_register_resource(const char* name, APTR base);

}  // extern "C"

extern "C" {
// Microseconds since 1978-01-01 00:00 local time on the one clock (what DateStamp and GetSysTime count).
int64_t kvh_clock_amiga_us(void);
// Microseconds on a count that only goes forward (the E-clock's): the virtual time in test mode.
int64_t kvh_clock_mono_us(void);
}

// ---- Between exec's own files (exec_*, timer, clock, module) ---------------------------------------------
#ifdef KVHOST_EXEC_PRIVATE
#include <mutex>
#include <pthread.h>

namespace kvexec {

constexpr int64_t kNoDeadline = INT64_MAX;

// The private task record; the Process comes first so the two addresses are one.
struct KvTask {
  struct Process pr;
  uint32_t magic;
  int efd;                 // eventfd that Signal and clock jumps write to wake the task's wait
  ULONG flags;             // KVH_PF_*
  bool adopted;            // a thread that was not started by the host
  bool blocked;            // in an exec wait and not yet woken (counts for the virtual clock)
  int64_t deadline;        // of that wait, on the clock
  int forbid_depth;
  pthread_t thread;
  void (*entry)(void*);
  void* arg;
  size_t stack_size;
  char* args;              // owned text behind pr_Arguments
  char name[128];
  char program[4096];
};
constexpr uint32_t kTaskMagic = 0x4b565431;  // "KVT1"

// Guards signals, message lists, the task and port lists, the virtual clock and timer requests. Never held
// while blocking.
extern std::mutex g_exec;

KvTask* self();  // the calling thread's task, adopting the thread on first use
inline KvTask* task_of(struct Task* t) { return reinterpret_cast<KvTask*>(t); }

void signal_locked(struct Task* t, ULONG sigs);
void put_msg_locked(struct MsgPort* port, struct Message* msg);
void reply_msg_locked(struct Message* msg);

// The clock's test mode: the virtual time and the timer requests waiting on it.
bool clock_virtual();
int64_t clock_now();
void clock_set_locked(int64_t t);      // virtual mode only; time never goes back
int64_t timer_next_locked();           // nearest pending timer deadline, or kNoDeadline
void timer_fire_locked(int64_t now);   // completes every timer request due at now
void timer_kick_locked();              // a request was added or the clock moved
void maybe_jump_locked();              // virtual mode: jumps when every task is blocked

// Waits with an absolute deadline on the clock (kNoDeadline: none).
ULONG wait_until(ULONG sigmask, struct pollfd* fds, int nfds, int64_t deadline, int* nready);

}  // namespace kvexec
#endif
