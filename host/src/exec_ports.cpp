// Message ports, messages and the public port list.
#define KVHOST_EXEC_PRIVATE
#include <proto/exec.h>

#include "internal.h"

namespace kvexec {
namespace {

// Used under g_exec only. The sentinels point into the list itself, so it is set up in place on first use.
struct List* public_ports() {
  static struct List l;
  static bool ready = false;
  if (!ready) {
    NEWLIST(&l);
    ready = true;
  }
  return &l;
}

}  // namespace

// The caller holds g_exec. The message is queued before the signal is raised, so a woken task
// finds it in the list. A port whose action is not PA_SIGNAL gets the message without any signal.
void put_msg_locked(struct MsgPort* port, struct Message* msg) {
  msg->mn_Node.ln_Type = NT_MESSAGE;
  AddTail(&port->mp_MsgList, &msg->mn_Node);
  if ((port->mp_Flags & PF_ACTION) == PA_SIGNAL && port->mp_SigTask)
    signal_locked(static_cast<struct Task*>(port->mp_SigTask), 1UL << port->mp_SigBit);
}

void reply_msg_locked(struct Message* msg) {
  struct MsgPort* port = msg->mn_ReplyPort;
  if (!port) {
    msg->mn_Node.ln_Type = NT_FREEMSG;
    return;
  }
  put_msg_locked(port, msg);
  // Set after the call because put_msg_locked stamps NT_MESSAGE. The lock is still held, so a
  // receiver using GetMsg cannot see the earlier type.
  msg->mn_Node.ln_Type = NT_REPLYMSG;
}

}  // namespace kvexec

using namespace kvexec;

extern "C" {

// The port signals the calling task, which is therefore the one to wait on it. If no signal bit is
// free, the memory is released and the result is null.
struct MsgPort* CreateMsgPort(void) {
  struct MsgPort* p = static_cast<struct MsgPort*>(AllocVec(sizeof(struct MsgPort), MEMF_PUBLIC | MEMF_CLEAR));
  if (!p) return nullptr;
  const BYTE sig = AllocSignal(-1);
  if (sig < 0) {
    FreeVec(p);
    return nullptr;
  }
  p->mp_Node.ln_Type = NT_MSGPORT;
  p->mp_Flags = PA_SIGNAL;
  p->mp_SigBit = UBYTE(sig);
  p->mp_SigTask = FindTask(nullptr);
  NEWLIST(&p->mp_MsgList);
  return p;
}

// Messages still queued are neither replied to nor freed, so empty the port first.
void DeleteMsgPort(struct MsgPort* port) {
  if (!port) return;
  // The signal belongs to the port's task; only that task can give it back safely.
  if (port->mp_SigTask == FindTask(nullptr) && (port->mp_Flags & PF_ACTION) == PA_SIGNAL)
    FreeSignal(port->mp_SigBit);
  port->mp_Node.ln_Type = 0xff;
  FreeVec(port);
}

void AddPort(struct MsgPort* port) {
  std::lock_guard<std::mutex> g(g_exec);
  port->mp_Node.ln_Type = NT_MSGPORT;
  Enqueue(public_ports(), &port->mp_Node);
}

void RemPort(struct MsgPort* port) {
  std::lock_guard<std::mutex> g(g_exec);
  Remove(&port->mp_Node);
}

struct MsgPort* FindPort(CONST_STRPTR name) {
  std::lock_guard<std::mutex> g(g_exec);
  return reinterpret_cast<struct MsgPort*>(FindName(public_ports(), name));
}

void PutMsg(struct MsgPort* port, struct Message* message) {
  std::lock_guard<std::mutex> g(g_exec);
  put_msg_locked(port, message);
}

struct Message* GetMsg(struct MsgPort* port) {
  std::lock_guard<std::mutex> g(g_exec);
  return reinterpret_cast<struct Message*>(RemHead(&port->mp_MsgList));
}

void ReplyMsg(struct Message* message) {
  std::lock_guard<std::mutex> g(g_exec);
  reply_msg_locked(message);
}

// Returns the first message but leaves it queued; GetMsg takes it off. The loop is needed because
// the signal bit may be left over from a message already fetched. A message that arrives between
// the list check and Wait leaves its bit set, so Wait returns at once.
struct Message* WaitPort(struct MsgPort* port) {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_exec);
      if (!IsListEmpty(&port->mp_MsgList)) return reinterpret_cast<struct Message*>(port->mp_MsgList.lh_Head);
    }
    Wait(1UL << port->mp_SigBit);
  }
}

}  // extern "C"
