/*
 * Launches the add-on as a background shell command and exchanges exec messages with it from a
 * separate process. The caller's side stores a job under mx_, wakes loop() with a signal and
 * sleeps on cv_ until a flag set by loop() answers it. In between, loop() queues the requests on
 * the add-on's port and answers network requests until the replies are back. The constructor waits
 * for ready_, so task_ is set before the first send().
 */
#include "support/addon_driver.h"

#include <dos/dostags.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>

#include "host/src/dos_internal.h"
#include "host/src/internal.h"

namespace kvt {

namespace {

// The result only tells that the port existed during the lookup. Code that uses the port's fields
// or posts to it repeats FindPort inside its own Forbid.
struct MsgPort* find_addon() {
  Forbid();
  struct MsgPort* p = FindPort(JS_PORT_NAME);
  Permit();
  return p;
}

bool await_port(bool want) {
  for (int i = 0; i < 6000; i++) {
    if ((find_addon() != nullptr) == want) return true;
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  // One last look catches a change that happened during the final sleep.
  return (find_addon() != nullptr) == want;
}

constexpr ULONG kJobSig = SIGBREAKF_CTRL_F;

}  // namespace

struct MsgPort* addon_start() {
  char name[4096];
  const std::string host = std::string(KV_PROGDIR) + "/Plugins/Brimlox";
  if (!kvh_dos_amiga_name(host.c_str(), name, sizeof name)) return nullptr;
  const std::string line = std::string("Run >NIL: <NIL: \"") + name + "\"";
  BPTR in = Open("NIL:", MODE_OLDFILE), out = Open("NIL:", MODE_NEWFILE);
  if (!in || !out) return nullptr;
  // An asynchronous start takes over both handles and closes them when the command ends. Only on
  // -1 do they still belong to this function.
  if (SystemTags(line.c_str(), SYS_Input, in, SYS_Output, out, SYS_Asynch, TRUE, TAG_DONE) == -1) {
    Close(in);
    Close(out);
    return nullptr;
  }
  return await_port(true) ? find_addon() : nullptr;
}

bool addon_gone() { return await_port(false); }

struct Task* addon_task() {
  Forbid();
  struct MsgPort* p = FindPort(JS_PORT_NAME);
  struct Task* t = p ? static_cast<struct Task*>(p->mp_SigTask) : nullptr;
  Permit();
  return t;
}

JsRequest* addon_request(int command) {
  auto* rq = static_cast<JsRequest*>(AllocVec(sizeof(JsRequest), MEMF_PUBLIC | MEMF_CLEAR));
  if (rq) rq->command = command;
  return rq;
}

void addon_free(JsRequest* rq) {
  if (!rq) return;
  FreeVec(rq->result.html);
  FreeVec(rq->result.local_storage);
  FreeVec(rq);
}

AddonDriver::AddonDriver(NetFn net) : net_(std::move(net)) {
  kvh_create_process("Korvane", 0, 256 * 1024, entry, this);
  std::unique_lock<std::mutex> g(mx_);
  cv_.wait(g, [&] { return ready_; });
}

AddonDriver::~AddonDriver() {
  {
    std::lock_guard<std::mutex> g(mx_);
    stop_ = true;
  }
  if (task_) Signal(task_, kJobSig);
  std::unique_lock<std::mutex> g(mx_);
  // loop() uses this object's members until it sets ended_, so destruction must not go on before
  // that.
  cv_.wait(g, [&] { return ended_; });
}

int AddonDriver::served() const {
  std::lock_guard<std::mutex> g(mx_);
  return served_;
}

bool AddonDriver::send(std::initializer_list<JsRequest*> rqs, bool service) {
  std::unique_lock<std::mutex> g(mx_);
  job_.assign(rqs.begin(), rqs.end());
  job_service_ = service;
  // Cleared before the signal, or the wait below would return at once with the previous job's
  // result.
  done_ = false;
  g.unlock();
  Signal(task_, kJobSig);
  g.lock();
  cv_.wait(g, [&] { return done_; });
  return found_;
}

void AddonDriver::entry(void* self) { static_cast<AddonDriver*>(self)->loop(); }

void AddonDriver::loop() {
  // Both ports are created and deleted on this task, because a port's signal bit belongs to the
  // task that allocated it.
  struct MsgPort* reply = CreateMsgPort();
  struct MsgPort* service = CreateMsgPort();
  {
    std::lock_guard<std::mutex> g(mx_);
    task_ = FindTask(nullptr);
    ready_ = true;
  }
  cv_.notify_all();
  for (;;) {
    Wait(kJobSig);
    std::vector<JsRequest*> job;
    bool with_service;
    {
      std::lock_guard<std::mutex> g(mx_);
      if (stop_) break;
      job = job_;
      with_service = job_service_;
    }
    if (job.empty()) continue;
    for (JsRequest* rq : job) {
      rq->msg.mn_Node.ln_Type = NT_MESSAGE;
      rq->msg.mn_ReplyPort = reply;
      rq->msg.mn_Length = sizeof(JsRequest);
      rq->service = with_service ? service : nullptr;
    }
    Forbid();
    struct MsgPort* p = FindPort(JS_PORT_NAME);
    if (p)
      for (JsRequest* rq : job) PutMsg(p, &rq->msg);
    Permit();
    size_t pending = p ? job.size() : 0;
    while (pending) {
      // Both ports are watched because the add-on may need a network answer before it can reply.
      // One signal can stand for several messages, so each port is drained.
      Wait((1UL << reply->mp_SigBit) | (1UL << service->mp_SigBit));
      while (GetMsg(reply)) pending--;
      while (struct Message* m = GetMsg(service)) {
        auto* nr = reinterpret_cast<JsNetRequest*>(m);
        if (net_) net_(*nr);
        // The handler has to finish first: after the reply the message belongs to the add-on
        // again.
        ReplyMsg(m);
        std::lock_guard<std::mutex> g(mx_);
        served_++;
      }
    }
    {
      std::lock_guard<std::mutex> g(mx_);
      found_ = p != nullptr;
      done_ = true;
      job_.clear();
    }
    cv_.notify_all();
  }
  DeleteMsgPort(service);
  DeleteMsgPort(reply);
  {
    std::lock_guard<std::mutex> g(mx_);
    ended_ = true;
  }
  cv_.notify_all();
}

bool addon_quit() {
  if (addon_task()) {
    JsRequest* q = addon_request(JS_CMD_QUIT);
    {
      AddonDriver d;
      d.send(q);
    }
    addon_free(q);
  }
  return addon_gone();
}

}  // namespace kvt
