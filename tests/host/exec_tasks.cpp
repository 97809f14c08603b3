// Tasks as threads: signals across threads, public ports found under Forbid, stack bounds, descriptor waits.
#include <gtest/gtest.h>
#include <proto/exec.h>
#include <dos/dosextens.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "host/src/internal.h"

namespace {

// Until the task sleeps in Wait (or a descriptor wait), 60 s at most.
bool asleep(struct Task* t) {
  for (int i = 0; i < 60000; i++) {
    // The state is written by another thread, hence the atomic load.
    if (__atomic_load_n(&t->tc_State, __ATOMIC_ACQUIRE) == TS_WAIT) return true;
    usleep(1000);
  }
  return false;
}

// Shared by a test and its child task. It lives on the test's stack, so the child must not touch
// it after its last Signal, which lets the test return.
struct Handshake {
  struct Task* parent;
  std::atomic<struct Task*> child{nullptr};
  std::atomic<int> bit{-1};
  std::atomic<ULONG> got{0};
  std::atomic<int> forbid_ok{0};
};

void wait_for_signal(void* arg) {
  Handshake* h = static_cast<Handshake*>(arg);
  const BYTE b = AllocSignal(-1);
  h->bit = b;
  h->child = FindTask(nullptr);
  // The bit and the task pointer are stored before this signal, so the parent can rely on both
  // once its Wait returns.
  Signal(h->parent, SIGF_SINGLE);
  h->got = Wait((1UL << b) | SIGBREAKF_CTRL_C);
  Signal(h->parent, SIGF_SINGLE);
}

TEST(ExecTasks, SignalWakesATaskWaitingInAnotherThread) {
  Handshake h;
  h.parent = FindTask(nullptr);
  // A SIGF_SINGLE left pending by earlier work would end the Wait below before the child has run.
  SetSignal(0, SIGF_SINGLE);
  ASSERT_NE(kvh_create_process("signal child", 0, 65536, wait_for_signal, &h), nullptr);
  Wait(SIGF_SINGLE);
  // Bits 0 to 15 are reserved for the system, so an allocated signal is 16 or higher.
  ASSERT_GE(h.bit.load(), 16);
  EXPECT_EQ(h.got.load(), 0u);
  // Signalling only once the child sleeps makes this a test of waking it. An earlier signal would
  // merely be found pending.
  ASSERT_TRUE(asleep(h.child));
  Signal(h.child, 1UL << h.bit);
  Wait(SIGF_SINGLE);
  EXPECT_EQ(h.got.load(), 1UL << h.bit);
}

TEST(ExecTasks, BreakBitsAndSetSignal) {
  EXPECT_EQ(SIGBREAKF_CTRL_C, 1UL << 12);
  EXPECT_EQ(SIGBREAKF_CTRL_D, 1UL << 13);
  EXPECT_EQ(SIGBREAKF_CTRL_E, 1UL << 14);
  EXPECT_EQ(SIGBREAKF_CTRL_F, 1UL << 15);
  struct Task* me = FindTask(nullptr);
  SetSignal(0, 0xFFFFFFFFu);
  Signal(me, SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_E);
  EXPECT_EQ(SetSignal(0, 0) & (SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_E), SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_E);
  EXPECT_EQ(SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);  // answers, then clears
  EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_C, 0u);
  EXPECT_EQ(Wait(SIGBREAKF_CTRL_E), SIGBREAKF_CTRL_E);  // already pending: no sleep
  // Sixteen user signals, then none.
  BYTE bits[16];
  for (BYTE& b : bits) {
    b = AllocSignal(-1);
    EXPECT_GE(b, 16);
  }
  EXPECT_EQ(AllocSignal(-1), -1);
  // Asking for one particular bit fails while it is taken and succeeds after FreeSignal, as the
  // next two calls show.
  EXPECT_EQ(AllocSignal(bits[3]), -1);
  FreeSignal(bits[3]);
  EXPECT_EQ(AllocSignal(bits[3]), bits[3]);
  for (BYTE b : bits) FreeSignal(b);
}

struct Server {
  std::atomic<int> ready{0};
  struct Task* parent;
};

// The Message must stay the first member: the port functions pass a struct Message pointer, and
// the server casts it back to the whole TestMsg.
struct TestMsg {
  struct Message msg;
  LONG command;
  char text[64];
};

void port_server(void* arg) {
  Server* s = static_cast<Server*>(arg);
  struct MsgPort* port = CreateMsgPort();
  // The name has to be set before AddPort, because FindPort searches the public list by name.
  port->mp_Node.ln_Name = const_cast<char*>("KVTEST.PORT");
  Forbid();
  AddPort(port);
  Permit();
  s->ready = 1;
  Signal(s->parent, SIGF_SINGLE);
  bool quit = false;
  while (!quit) {
    WaitPort(port);
    // WaitPort leaves the message queued, and one wake-up may stand for several messages, so the
    // port is drained until GetMsg returns null.
    while (struct Message* m = GetMsg(port)) {
      TestMsg* tm = reinterpret_cast<TestMsg*>(m);
      if (tm->command == 2) quit = true;
      // The answer is written into the sender's own message before ReplyMsg. After the reply the
      // message belongs to the sender again, and its stack slot may be gone.
      snprintf(tm->text, sizeof tm->text, "done %d", int(tm->command));
      ReplyMsg(m);
    }
  }
  // The port leaves the public list before it is deleted. Forbid keeps this from falling between a
  // client's FindPort and its PutMsg.
  Forbid();
  RemPort(port);
  Permit();
  DeleteMsgPort(port);
  Signal(s->parent, SIGF_SINGLE);
}

TEST(ExecTasks, PublicPortFoundUnderForbidRepliesInPlace) {
  Server s;
  s.parent = FindTask(nullptr);
  SetSignal(0, SIGF_SINGLE);
  ASSERT_NE(kvh_create_process("port server", 0, 65536, port_server, &s), nullptr);
  Wait(SIGF_SINGLE);
  struct MsgPort* reply = CreateMsgPort();
  ASSERT_NE(reply, nullptr);
  // Command 1 is answered with "done 1" and leaves the server running; command 2 is answered with
  // "done 2" and also ends its loop.
  for (LONG cmd : {1, 2}) {
    TestMsg tm{};
    tm.msg.mn_Node.ln_Type = NT_MESSAGE;
    tm.msg.mn_ReplyPort = reply;
    tm.msg.mn_Length = sizeof tm;
    tm.command = cmd;
    // Forbid covers both the search and the PutMsg, as the port found could otherwise be removed
    // before the message reaches it.
    Forbid();
    struct MsgPort* p = FindPort("KVTEST.PORT");
    ASSERT_NE(p, nullptr);
    PutMsg(p, &tm.msg);
    Permit();
    // WaitPort only shows the first message, so the GetMsg after it must return the same one and
    // take it off the port.
    struct Message* back = WaitPort(reply);
    EXPECT_EQ(back, &tm.msg);
    EXPECT_EQ(GetMsg(reply), &tm.msg);
    EXPECT_EQ(tm.msg.mn_Node.ln_Type, NT_REPLYMSG);
    EXPECT_STREQ(tm.text, cmd == 1 ? "done 1" : "done 2");
  }
  Wait(SIGF_SINGLE);  // the server has removed its port
  Forbid();
  EXPECT_EQ(FindPort("KVTEST.PORT"), nullptr);
  Permit();
  DeleteMsgPort(reply);
}

void forbid_then_signal(void* arg) {
  Handshake* h = static_cast<Handshake*>(arg);
  Forbid();  // can only get here while the parent sleeps in Wait
  h->forbid_ok = 1;
  Permit();
  Signal(h->parent, SIGF_SINGLE);
}

TEST(ExecTasks, ForbidIsLetGoDuringWaitAndTakenAgain) {
  Handshake h;
  h.parent = FindTask(nullptr);
  SetSignal(0, SIGF_SINGLE);
  // Forbid nests. Wait has to let go of both levels, since releasing just one would keep the child
  // locked out for good, and it takes both again before returning. The two Permits at the end
  // balance them.
  Forbid();
  Forbid();
  ASSERT_NE(kvh_create_process("forbidder", 0, 65536, forbid_then_signal, &h), nullptr);
  // This gives the child time to reach its Forbid. A slow start cannot make the check fail,
  // because the child is held off either way.
  usleep(20000);
  EXPECT_EQ(h.forbid_ok.load(), 0);  // held off while we hold the lock
  Wait(SIGF_SINGLE);
  EXPECT_EQ(h.forbid_ok.load(), 1);
  Permit();
  Permit();
}

// The fields are not atomic: the child fills them before its Signal, and the test reads them only
// after its Wait.
struct StackProbe {
  struct Task* parent;
  IPTR lower = 0, upper = 0, local = 0;
  char name[64] = {};
  struct Process* self = nullptr;
};

void probe_stack(void* arg) {
  StackProbe* p = static_cast<StackProbe*>(arg);
  struct Task* t = FindTask(nullptr);
  int here = 0;
  p->lower = IPTR(t->tc_SPLower);
  p->upper = IPTR(t->tc_SPUpper);
  p->local = IPTR(&here);
  // The name is copied so that the test does not depend on the process still existing when it
  // compares.
  snprintf(p->name, sizeof p->name, "%s", t->tc_Node.ln_Name);
  p->self = reinterpret_cast<struct Process*>(t);
  Signal(p->parent, SIGF_SINGLE);
}

TEST(ExecTasks, ProcessesHaveTheirNameAndRealStackBounds) {
  StackProbe p;
  p.parent = FindTask(nullptr);
  SetSignal(0, SIGF_SINGLE);
  struct Process* pr = kvh_create_process("Prober", 3, 512 * 1024, probe_stack, &p);
  ASSERT_NE(pr, nullptr);
  Wait(SIGF_SINGLE);
  EXPECT_EQ(p.self, pr);
  EXPECT_STREQ(p.name, "Prober");
  EXPECT_LT(p.lower, p.local);
  EXPECT_LT(p.local, p.upper);
  // 512 KiB were asked for; the limits of 500 and 520 KiB allow for rounding and for space the
  // thread itself takes.
  EXPECT_GE(p.upper - p.lower, 500u * 1024);
  EXPECT_LE(p.upper - p.lower, 520u * 1024);
  // The main thread too.
  struct Task* me = FindTask(nullptr);
  int here = 0;
  EXPECT_LT(IPTR(me->tc_SPLower), IPTR(&here));
  EXPECT_LT(IPTR(&here), IPTR(me->tc_SPUpper));
  EXPECT_EQ(me->tc_Node.ln_Type, NT_PROCESS);
  EXPECT_NE(reinterpret_cast<struct Process*>(me)->pr_Arguments, nullptr);
}

// A descriptor of zero or more is woken by writing a byte to it; a negative one means that the
// target gets CTRL_C instead.
struct PipeWaker {
  struct Task* target;
  int fd;
};

void write_later(void* arg) {
  PipeWaker* w = static_cast<PipeWaker*>(arg);
  // Holding back until the target sleeps makes the event arrive during its wait and not before it.
  asleep(w->target);
  if (w->fd >= 0) {
    ssize_t r = write(w->fd, "x", 1);
    (void)r;
  } else {
    Signal(w->target, SIGBREAKF_CTRL_C);
  }
}

TEST(ExecTasks, WaitFdsWakesOnDescriptorSignalOrTimeOut) {
  int pfd[2];
  ASSERT_EQ(pipe(pfd), 0);
  SetSignal(0, SIGBREAKF_CTRL_C);
  struct pollfd fds[1] = {{pfd[0], POLLIN, 0}};
  int n = -1;
  // The time-out is in microseconds, so this waits 20 ms.
  EXPECT_EQ(kvh_wait_fds(SIGBREAKF_CTRL_C, fds, 1, 20000, &n), 0u);  // nothing: time-out
  EXPECT_EQ(n, 0);

  PipeWaker w{FindTask(nullptr), pfd[1]};
  ASSERT_NE(kvh_create_process("writer", 0, 65536, write_later, &w), nullptr);
  EXPECT_EQ(kvh_wait_fds(SIGBREAKF_CTRL_C, fds, 1, 60000000, &n), 0u);  // ends at the write, however late
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(fds[0].revents & POLLIN);

  // The byte has to be read out, or the pipe would still be readable and the next wait would end
  // on the descriptor instead of the signal.
  char c;
  ASSERT_EQ(read(pfd[0], &c, 1), 1);
  PipeWaker s{FindTask(nullptr), -1};
  ASSERT_NE(kvh_create_process("signaller", 0, 65536, write_later, &s), nullptr);
  EXPECT_EQ(kvh_wait_fds(SIGBREAKF_CTRL_C, fds, 1, -1, &n), SIGBREAKF_CTRL_C);
  EXPECT_EQ(n, 0);
  close(pfd[0]);
  close(pfd[1]);
}

// Only the process being watched is noted: a task of an earlier test may still be ending on its own thread.
struct HookSeen {
  std::atomic<struct Process*> watch{nullptr};
  std::atomic<struct Process*> init_child{nullptr}, init_parent{nullptr}, exit_pr{nullptr}, exit_self{nullptr};
};
// The hooks have no argument for user data, so what they see goes into a global.
HookSeen g_seen;
void (*g_prev_init)(struct Process*, struct Process*);
void (*g_prev_exit)(struct Process*);

void note_init(struct Process* child, struct Process* parent) {
  if (strcmp(child->pr_Task.tc_Node.ln_Name, "hooked") == 0) {  // before its thread runs
    g_seen.watch = child;
    g_seen.init_child = child;
    g_seen.init_parent = parent;
  }
  // A hook that was installed before still gets its call, so replacing it takes nothing away from
  // the host.
  if (g_prev_init) g_prev_init(child, parent);
}

void note_exit(struct Process* pr) {
  if (pr == g_seen.watch.load()) {
    g_seen.exit_self = reinterpret_cast<struct Process*>(FindTask(nullptr));
    // exit_pr is stored last because the test polls it: once it matches, exit_self is already set.
    g_seen.exit_pr = pr;
  }
  if (g_prev_exit) g_prev_exit(pr);
}

void just_signal(void* arg) { Signal(static_cast<struct Task*>(arg), SIGF_SINGLE); }

TEST(ExecTasks, HooksSeeEveryProcessStartAndEnd) {
  g_prev_init = kvh_process_init_hook;
  g_prev_exit = kvh_process_exit_hook;
  kvh_process_init_hook = note_init;
  kvh_process_exit_hook = note_exit;
  struct Task* me = FindTask(nullptr);
  SetSignal(0, SIGF_SINGLE);
  // A stack size of 0 must still give a process that runs.
  struct Process* pr = kvh_create_process("hooked", 0, 0, just_signal, me);
  ASSERT_NE(pr, nullptr);
  Wait(SIGF_SINGLE);
  EXPECT_EQ(g_seen.init_child.load(), pr);
  EXPECT_EQ(g_seen.init_parent.load(), reinterpret_cast<struct Process*>(me));
  // The end comes on the child's thread after its signal; a loaded machine may hold that thread a while.
  for (int i = 0; i < 30000 && g_seen.exit_pr.load() != pr; i++) usleep(2000);
  EXPECT_EQ(g_seen.exit_pr.load(), pr);
  EXPECT_EQ(g_seen.exit_self.load(), pr);  // runs on the ending process itself
  // A thread that was not started by the host becomes a process at its first call and ends as one.
  std::atomic<struct Process*> adopted{nullptr};
  // No polling is needed here, since join returns only after the thread has ended and its exit
  // hook has to have run by then. The process pointer is only compared afterwards, not followed.
  std::thread([&] {
    adopted = reinterpret_cast<struct Process*>(FindTask(nullptr));
    g_seen.watch = adopted.load();
  }).join();
  EXPECT_NE(adopted.load(), nullptr);
  EXPECT_EQ(g_seen.exit_pr.load(), adopted.load());
  // The hooks are global to the program, so later tests must find the earlier ones in place.
  kvh_process_init_hook = g_prev_init;
  kvh_process_exit_hook = g_prev_exit;
}

TEST(ExecTasks, SetTaskPriReturnsTheOldPriorityAndClamps) {
  struct Task* me = FindTask(nullptr);
  const BYTE start = me->tc_Node.ln_Pri;
  EXPECT_EQ(SetTaskPri(me, 5), start);
  EXPECT_EQ(me->tc_Node.ln_Pri, 5);
  // The priority is kept in a signed byte. Without the clamp to 127, a plain conversion of 1000
  // would give -24.
  EXPECT_EQ(SetTaskPri(me, 1000), 5);
  EXPECT_EQ(me->tc_Node.ln_Pri, 127);
  EXPECT_EQ(SetTaskPri(me, start), 127);
  EXPECT_EQ(me->tc_Node.ln_Pri, start);
}

}  // namespace
