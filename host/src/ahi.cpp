// ahi.device: units 0-3 taking 16-bit mono or stereo CMD_WRITE requests at their own rate and volume. A request
// linked to one still playing starts right where that one ends (gapless double buffering), any other at once;
// each replies when its play time has passed on the one clock (a timer.device request collected by a service
// process, so virtual time jumps over it too). What plays goes to SDL2 audio, or with KVHOST_AHI=wav:PATH into a
// 16-bit stereo WAV file with a line per request in PATH.log; "none" drops it. For tests, KVHOST_AHI_BUSY=1
// makes every open fail and KVHOST_AHI_FAIL=N fails the N-th write after an open.
#include <devices/ahi.h>
#include <devices/timer.h>
#include <exec/memory.h>
#include <proto/exec.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "sound_capture.h"

namespace {

struct Pending {
  struct AHIRequest* req;
  int64_t end_us;  // on the Amiga clock
  int64_t pos;     // first frame on the capture's timeline
  int64_t frames;
  std::vector<int16_t> laid;  // stereo frames laid onto the timeline, to take back when aborted
  bool aborted;
};

std::mutex g_mx;
std::condition_variable g_ready_cv;
struct MsgPort* g_port;
bool g_started;
struct Unit g_units[4];
long g_writes;   // since the last open
long g_fail_at;  // 0: never
kvsound::Capture g_cap;

std::map<struct timerequest*, Pending>& pending() {
  static auto* m = new std::map<struct timerequest*, Pending>;
  return *m;
}


void service(void*) {
  struct MsgPort* port = CreateMsgPort();
  {
    std::lock_guard<std::mutex> g(g_mx);
    g_port = port;
  }
  g_ready_cv.notify_all();
  if (!port) return;
  for (;;) {
    WaitPort(port);
    while (struct Message* m = GetMsg(port)) {
      struct timerequest* tr = reinterpret_cast<struct timerequest*>(m);
      struct AHIRequest* done = nullptr;
      {
        std::lock_guard<std::mutex> g(g_mx);
        auto it = pending().find(tr);
        if (it != pending().end()) {
          done = it->second.req;
          if (tr->tr_node.io_Error == 0) g_cap.flush_to(it->second.pos + it->second.frames);
          pending().erase(it);
        }
      }
      if (done) {
        done->ahir_Std.io_Error = tr->tr_node.io_Error ? IOERR_ABORTED : 0;
        done->ahir_Std.io_Actual = done->ahir_Std.io_Error ? 0 : done->ahir_Std.io_Length;
        kvh_io_done(reinterpret_cast<struct IORequest*>(done));
      }
      CloseDevice(&tr->tr_node);
      FreeVec(tr);
    }
  }
}

struct MsgPort* service_port() {
  std::unique_lock<std::mutex> lk(g_mx);
  if (!g_started) {
    g_started = true;
    lk.unlock();
    if (!kvh_create_process("ahi.device", 20, 64 * 1024, service, nullptr)) return nullptr;
    lk.lock();
  }
  g_ready_cv.wait(lk, [] { return g_port != nullptr; });
  return g_port;
}

bool switch_on(const char* name) {
  const char* e = getenv(name);
  return e && *e && strcmp(e, "0") != 0;
}

BYTE ahi_open(struct IORequest* ior, IPTR unit, ULONG) {
  struct AHIRequest* r = reinterpret_cast<struct AHIRequest*>(ior);
  if (unit > 3 || r->ahir_Version > AHI_DEVICE_VERSION || switch_on("KVHOST_AHI_BUSY")) return IOERR_OPENFAIL;
  std::lock_guard<std::mutex> g(g_mx);
  ior->io_Unit = &g_units[unit];
  g_writes = 0;
  const char* f = getenv("KVHOST_AHI_FAIL");
  g_fail_at = f ? atol(f) : 0;
  g_cap.use_env("KVHOST_AHI", 16);
  return 0;
}

void ahi_close(struct IORequest*) {}

void finish(struct IORequest* ior, BYTE err) {
  ior->io_Error = err;
  kvh_io_done(ior);
}

void ahi_begin(struct IORequest* ior) {
  struct AHIRequest* r = reinterpret_cast<struct AHIRequest*>(ior);
  ior->io_Error = 0;
  if (ior->io_Command != CMD_WRITE) return finish(ior, IOERR_NOCMD);
  const bool stereo = r->ahir_Type == AHIST_S16S;
  if (!stereo && r->ahir_Type != AHIST_M16S) return finish(ior, AHIE_BADSAMPLETYPE);
  const ULONG frame = stereo ? 4 : 2;
  if (!r->ahir_Std.io_Data || r->ahir_Std.io_Length < frame || r->ahir_Std.io_Offset != 0)
    return finish(ior, IOERR_BADLENGTH);
  if (r->ahir_Frequency == 0) return finish(ior, AHIE_UNKNOWN);
  {
    std::lock_guard<std::mutex> g(g_mx);
    ++g_writes;
    g_cap.use_env("KVHOST_AHI", 16);
    g_cap.logf("write type=%s rate=%u volume=0x%x position=0x%x linked=%d bytes=%u", stereo ? "S16S" : "M16S",
                unsigned(r->ahir_Frequency), unsigned(r->ahir_Volume), unsigned(r->ahir_Position),
                r->ahir_Link ? 1 : 0, unsigned(r->ahir_Std.io_Length));
    if (g_fail_at && g_writes == g_fail_at) {
      g_cap.log("failed");
      ior->io_Flags &= ~IOF_QUICK;
      ior->io_Message.mn_Node.ln_Type = NT_MESSAGE;
    }
  }
  if (g_fail_at && g_writes == g_fail_at) return finish(ior, AHIE_UNKNOWN);

  struct MsgPort* port = service_port();
  struct timerequest* tr = static_cast<struct timerequest*>(AllocVec(sizeof *tr, MEMF_PUBLIC | MEMF_CLEAR));
  if (!port || !tr) {
    FreeVec(tr);
    return finish(ior, AHIE_NOMEM);
  }
  tr->tr_node.io_Message.mn_ReplyPort = port;
  tr->tr_node.io_Message.mn_Length = sizeof *tr;
  if (OpenDevice(TIMERNAME, UNIT_WAITUNTIL, &tr->tr_node, 0) != 0) {
    FreeVec(tr);
    return finish(ior, AHIE_UNKNOWN);
  }
  ior->io_Flags &= ~IOF_QUICK;
  ior->io_Message.mn_Node.ln_Type = NT_MESSAGE;
  int64_t end_us;
  {
    std::lock_guard<std::mutex> g(g_mx);
    Pending p{};
    p.req = r;
    p.frames = int64_t(r->ahir_Std.io_Length / frame);
    const int64_t now = kvh_clock_amiga_us();
    const Pending* link = nullptr;
    if (r->ahir_Link)
      for (auto& [t, q] : pending())
        if (q.req == r->ahir_Link && !q.aborted) link = &q;
    int64_t start;
    if (link && link->end_us > now) {
      start = link->end_us;
      p.pos = link->pos + link->frames;
    } else {
      start = now;
      p.pos = g_cap.pos_at(now, r->ahir_Frequency);
    }
    p.end_us = start + (p.frames * 1000000 + int64_t(r->ahir_Frequency) / 2) / int64_t(r->ahir_Frequency);
    if (g_cap.on()) {
      const int16_t* s = static_cast<const int16_t*>(r->ahir_Std.io_Data);
      const int64_t vol = r->ahir_Volume;
      p.laid.resize(size_t(p.frames * 2));
      for (int64_t i = 0; i < p.frames; i++)
        for (int c = 0; c < 2; c++) {
          int64_t v = int64_t(s[stereo ? 2 * i + c : i]) * vol / 65536;
          p.laid[size_t(2 * i + c)] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
      for (int c = 0; c < 2; c++) g_cap.lay(c, p.pos, p.laid.data() + c, p.frames, 2, 1);
    }
    end_us = p.end_us;
    pending()[tr] = std::move(p);
  }
  tr->tr_node.io_Command = TR_ADDREQUEST;
  tr->tr_node.io_Flags = 0;
  tr->tr_node.io_Message.mn_Node.ln_Type = NT_MESSAGE;
  tr->tr_time.tv_secs = end_us / 1000000;
  tr->tr_time.tv_micro = end_us % 1000000;
  BeginIO(&tr->tr_node);
}

LONG ahi_abort(struct IORequest* ior) {
  std::lock_guard<std::mutex> g(g_mx);
  for (auto& [t, p] : pending())
    if (reinterpret_cast<struct IORequest*>(p.req) == ior && !p.aborted) {
      p.aborted = true;
      if (!p.laid.empty())
        for (int c = 0; c < 2; c++) g_cap.lay(c, p.pos, p.laid.data() + c, int64_t(p.laid.size() / 2), 2, -1);
      // Under the lock: the service process frees a timer request it has taken off the list.
      return AbortIO(&t->tr_node) == 0 ? 0 : -1;
    }
  return -1;
}

const struct KvDeviceOps g_ahi_ops = {AHINAME, ahi_open, ahi_close, ahi_begin, ahi_abort};

struct Register {
  Register() { kvh_register_device(&g_ahi_ops); }
} g_register;

}  // namespace
