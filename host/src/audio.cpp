// audio.device: four channels handed out through allocation maps (a left-right pair from {3, 5, 10, 12}, say);
// CMD_WRITE plays length x cycles samples from chip memory at clock / period and replies when that time has
// passed on the one clock (a timer.device request at the end time, collected by a service process, so virtual
// time jumps over the play time too). CMD_STOP holds a unit's channels: writes queued meanwhile start together
// at CMD_START. What plays goes to SDL2 audio, or with KVHOST_AUDIO=wav:PATH into an 8-bit stereo WAV file
// (channels 0 and 3 left, 1 and 2 right) with a log line per command in PATH.log; "none" drops it.
#include <devices/audio.h>
#include <devices/timer.h>
#include <exec/memory.h>
#include <graphics/gfxbase.h>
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

constexpr int64_t kPal = 3546895;
constexpr int64_t kNtsc = 3579545;

struct Pending {
  struct IOAudio* ioa;
  int channel;
  int64_t end_us;  // on the Amiga clock
  int64_t pos;     // first frame on the capture's timeline
  std::vector<int16_t> laid;  // what went onto the timeline, to take back when aborted
  bool aborted;
};

std::mutex g_mx;
std::condition_variable g_ready_cv;
struct MsgPort* g_port;  // the service process's port for timer replies
bool g_started;
unsigned g_alloc;        // allocated channels, bit n = channel n
WORD g_key;
WORD g_chan_key[4];
int64_t g_chan_end[4];
int64_t g_chan_pos[4];   // where the channel's queued sound ends on the capture's timeline
UWORD g_chan_period[4] = {428, 428, 428, 428};
UWORD g_chan_volume[4] = {64, 64, 64, 64};
bool g_stopped[4];
std::vector<struct IOAudio*> g_held[4];  // writes waiting for CMD_START
kvsound::Capture g_cap;

std::map<struct timerequest*, Pending>& pending() {
  static auto* m = new std::map<struct timerequest*, Pending>;
  return *m;
}

int64_t clock_hz() {
  struct GfxBase* g = reinterpret_cast<struct GfxBase*>(OpenLibrary(GRAPHICSNAME, 0));
  const int64_t hz = g && (g->DisplayFlags & PAL) ? kPal : kNtsc;
  if (g) CloseLibrary(&g->LibNode);
  return hz;
}

int side_of(int channel) { return channel == 0 || channel == 3 ? 0 : 1; }


// ---- The service process ----------------------------------------------------------------------------------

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
      struct IOAudio* done = nullptr;
      {
        std::lock_guard<std::mutex> g(g_mx);
        auto it = pending().find(tr);
        if (it != pending().end()) {
          Pending& p = it->second;
          done = p.ioa;
          if (tr->tr_node.io_Error == 0) g_cap.flush_to(p.pos + int64_t(p.laid.size()));
          pending().erase(it);
        }
      }
      if (done) {
        done->ioa_Request.io_Error = tr->tr_node.io_Error ? IOERR_ABORTED : 0;
        kvh_io_done(&done->ioa_Request);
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
    if (!kvh_create_process("audio.device", 20, 64 * 1024, service, nullptr)) return nullptr;
    lk.lock();
  }
  g_ready_cv.wait(lk, [] { return g_port != nullptr; });
  return g_port;
}

// ---- Device operations ------------------------------------------------------------------------------------

int channel_of(struct IORequest* ior) {
  const unsigned mask = unsigned(reinterpret_cast<IPTR>(ior->io_Unit)) & 15u;
  for (int c = 0; c < 4; c++)
    if (mask & (1u << c)) return c;
  return -1;
}

BYTE audio_open(struct IORequest* ior, IPTR, ULONG) {
  struct IOAudio* a = reinterpret_cast<struct IOAudio*>(ior);
  std::lock_guard<std::mutex> g(g_mx);
  ior->io_Unit = nullptr;
  if (a->ioa_Length == 0 || !a->ioa_Data) return 0;  // opened without channels
  for (ULONG i = 0; i < a->ioa_Length; i++) {
    const unsigned want = a->ioa_Data[i] & 15u;
    if (want && !(want & g_alloc)) {
      g_alloc |= want;
      a->ioa_AllocKey = ++g_key;
      for (int c = 0; c < 4; c++)
        if (want & (1u << c)) {
          g_chan_key[c] = g_key;
          g_stopped[c] = false;
        }
      ior->io_Unit = reinterpret_cast<struct Unit*>(IPTR(want));
      return 0;
    }
  }
  return ADIOERR_ALLOCFAILED;
}

void audio_close(struct IORequest* ior) {
  std::lock_guard<std::mutex> g(g_mx);
  const unsigned mask = unsigned(reinterpret_cast<IPTR>(ior->io_Unit)) & 15u;
  g_alloc &= ~mask;
  for (int c = 0; c < 4; c++)
    if (mask & (1u << c)) g_stopped[c] = false;
}

// Queues a write on its channel from `at` (or now) on, or behind what the channel still plays.
void schedule(struct IOAudio* a, int ch, int64_t at) {
  struct IORequest* ior = &a->ioa_Request;
  struct MsgPort* port = service_port();
  struct timerequest* tr = static_cast<struct timerequest*>(AllocVec(sizeof *tr, MEMF_PUBLIC | MEMF_CLEAR));
  if (!port || !tr) ior->io_Error = IOERR_NOCMD;
  if (!ior->io_Error) {
    tr->tr_node.io_Message.mn_ReplyPort = port;
    tr->tr_node.io_Message.mn_Length = sizeof *tr;
    if (OpenDevice(TIMERNAME, UNIT_WAITUNTIL, &tr->tr_node, 0) != 0) ior->io_Error = IOERR_OPENFAIL;
  }
  if (ior->io_Error) {
    FreeVec(tr);
    kvh_io_done(ior);
    return;
  }
  const int64_t hz = clock_hz();
  int64_t end_us;
  {
    std::lock_guard<std::mutex> g(g_mx);
    Pending p{};
    p.ioa = a;
    p.channel = ch;
    const UWORD period = g_chan_period[ch];
    const UWORD volume = g_chan_volume[ch];
    const ULONG cycles = a->ioa_Cycles ? a->ioa_Cycles : 1;
    const int64_t now = at >= 0 ? at : kvh_clock_amiga_us();
    int64_t start = now;
    if (g_chan_end[ch] > now) {
      start = g_chan_end[ch];
      p.pos = g_chan_pos[ch];
    } else {
      p.pos = g_cap.pos_at(start, uint32_t(hz / period));
    }
    const int64_t samples = int64_t(a->ioa_Length) * int64_t(cycles);
    p.end_us = start + (samples * period * 1000000 + hz / 2) / hz;
    g_chan_end[ch] = p.end_us;
    g_chan_pos[ch] = p.pos + samples;
    if (g_cap.on()) {
      const signed char* s = reinterpret_cast<const signed char*>(a->ioa_Data);
      p.laid.resize(size_t(samples));
      for (int64_t i = 0; i < samples; i++) {
        const int v = s[i % int64_t(a->ioa_Length)];
        p.laid[size_t(i)] = int16_t(volume >= 64 ? v : v * int(volume) / 64);
      }
      g_cap.lay(side_of(ch), p.pos, p.laid.data(), samples, 1, 1);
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

void stop_start(struct IORequest* ior, bool start) {
  const unsigned mask = unsigned(reinterpret_cast<IPTR>(ior->io_Unit)) & 15u;
  std::vector<std::pair<struct IOAudio*, int>> go;
  const int64_t now = kvh_clock_amiga_us();
  {
    std::lock_guard<std::mutex> g(g_mx);
    g_cap.use_env("KVHOST_AUDIO", 8);
    g_cap.logf("%s mask=%u", start ? "start" : "stop", mask);
    for (int c = 0; c < 4; c++) {
      if (!(mask & (1u << c)) || !(g_alloc & (1u << c))) continue;
      if (!start) {
        g_stopped[c] = true;
        continue;
      }
      if (!g_stopped[c]) continue;
      g_stopped[c] = false;
      for (struct IOAudio* a : g_held[c]) go.push_back({a, c});
      g_held[c].clear();
    }
  }
  // Every channel's first held write starts at the same moment, so a pair stays in step to the sample.
  for (auto& [a, c] : go) schedule(a, c, now);
  ior->io_Error = 0;
  kvh_io_done(ior);
}

void audio_begin(struct IORequest* ior) {
  struct IOAudio* a = reinterpret_cast<struct IOAudio*>(ior);
  ior->io_Error = 0;
  if (ior->io_Command == CMD_STOP || ior->io_Command == CMD_START) {
    stop_start(ior, ior->io_Command == CMD_START);
    return;
  }
  if (ior->io_Command != CMD_WRITE) {
    ior->io_Error = IOERR_NOCMD;
    kvh_io_done(ior);
    return;
  }
  const int ch = channel_of(ior);
  bool held = false;
  {
    std::lock_guard<std::mutex> g(g_mx);
    if (ch < 0 || !(g_alloc & (1u << ch)) || a->ioa_AllocKey != g_chan_key[ch]) ior->io_Error = ADIOERR_NOALLOCATION;
    else if (!a->ioa_Data || a->ioa_Length == 0) ior->io_Error = IOERR_BADLENGTH;
    else if (!(TypeOfMem(a->ioa_Data) & MEMF_CHIP)) ior->io_Error = IOERR_BADADDRESS;  // Paula reads chip memory only
    g_cap.use_env("KVHOST_AUDIO", 8);
    if (!ior->io_Error) {
      if (a->ioa_Request.io_Flags & ADIOF_PERVOL) {
        g_chan_period[ch] = a->ioa_Period ? a->ioa_Period : 1;
        g_chan_volume[ch] = a->ioa_Volume > 64 ? 64 : a->ioa_Volume;
      }
      g_cap.logf("write ch=%d period=%u volume=%u bytes=%u cycles=%u", ch, unsigned(g_chan_period[ch]),
                  unsigned(g_chan_volume[ch]), unsigned(a->ioa_Length), unsigned(a->ioa_Cycles ? a->ioa_Cycles : 1));
    } else {
      g_cap.logf("write ch=%d error=%d", ch, int(ior->io_Error));
    }
    if (!ior->io_Error) {
      ior->io_Flags &= ~IOF_QUICK;
      ior->io_Message.mn_Node.ln_Type = NT_MESSAGE;
      if (g_stopped[ch]) {
        g_held[ch].push_back(a);
        held = true;
      }
    }
  }
  if (ior->io_Error) {
    kvh_io_done(ior);
    return;
  }
  if (!held) schedule(a, ch, -1);
}

LONG audio_abort(struct IORequest* ior) {
  struct timerequest* tr = nullptr;
  std::unique_lock<std::mutex> g(g_mx);
  for (auto& held : g_held)
    for (size_t i = 0; i < held.size(); i++)
      if (&held[i]->ioa_Request == ior) {
        held.erase(held.begin() + long(i));
        g.unlock();
        ior->io_Error = IOERR_ABORTED;
        kvh_io_done(ior);
        return 0;
      }
  int ch = -1;
  for (auto& [t, p] : pending())
    if (&p.ioa->ioa_Request == ior && !p.aborted) {
      tr = t;
      ch = p.channel;
      p.aborted = true;
      g_cap.lay(side_of(ch), p.pos, p.laid.data(), int64_t(p.laid.size()), 1, -1);
    }
  if (!tr) return -1;
  // What is left on the channel ends with the requests still queued after this one.
  int64_t end = kvh_clock_amiga_us();
  for (auto& [t, p] : pending())
    if (!p.aborted && p.channel == ch && p.end_us > end) end = p.end_us;
  g_chan_end[ch] = end;
  // Still under the lock: the service process frees a timer request it has taken off the list, and may be
  // completing this one right now.
  return AbortIO(&tr->tr_node) == 0 ? 0 : -1;
}

const struct KvDeviceOps g_audio_ops = {AUDIONAME, audio_open, audio_close, audio_begin, audio_abort};

struct Register {
  Register() { kvh_register_device(&g_audio_ops); }
} g_register;

}  // namespace
