// audio.device: four channels handed out through allocation maps; CMD_WRITE plays length x cycles samples at
// clock / period and replies when that time has passed on the one clock (a timer.device request at the end
// time, collected by a service process, so virtual time jumps over the play time too). The samples go to
// SDL2 audio, or with KVHOST_AUDIO=wav:PATH into an 8-bit mono WAV file as they finish playing; "none" drops them.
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

#ifdef KVHOST_HAVE_SDL
#include <SDL.h>
#endif

#include "internal.h"

namespace {

constexpr int64_t kPal = 3546895;
constexpr int64_t kNtsc = 3579545;

struct Pending {
  struct IOAudio* ioa;
  int channel;
  int64_t end_us;  // on the Amiga clock
  UWORD period;
  UWORD volume;
  ULONG cycles;
  bool aborted;
};

std::mutex g_mx;
std::condition_variable g_ready_cv;
struct MsgPort* g_port;  // the service process's port for timer replies
bool g_started;
unsigned g_alloc;        // allocated channels, bit n = channel n
WORD g_key;
int64_t g_chan_end[4];
UWORD g_chan_period[4] = {428, 428, 428, 428};
UWORD g_chan_volume[4] = {64, 64, 64, 64};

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

// ---- Output -----------------------------------------------------------------------------------------------

enum Sink { kUnset, kNone, kWav, kSdl };
Sink g_sink = kUnset;
std::string g_wav_path;
FILE* g_wav;
uint32_t g_wav_bytes;
#ifdef KVHOST_HAVE_SDL
SDL_AudioDeviceID g_sdl;
int g_sdl_rate;
#endif

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void choose_sink() {
  if (g_sink != kUnset) return;
  const char* e = getenv("KVHOST_AUDIO");
  if (e && strncmp(e, "wav:", 4) == 0 && e[4]) {
    g_sink = kWav;
    g_wav_path = e + 4;
  } else if (e && strcmp(e, "none") == 0) {
    g_sink = kNone;
  } else {
#ifdef KVHOST_HAVE_SDL
    g_sink = kSdl;
#else
    g_sink = kNone;
#endif
  }
}

// The samples as the channel's DAC sees them: signed, scaled by the volume (64 = as they are).
std::vector<unsigned char> unsigned_samples(const struct IOAudio* a, UWORD volume) {
  std::vector<unsigned char> out(a->ioa_Length);
  const signed char* s = reinterpret_cast<const signed char*>(a->ioa_Data);
  for (ULONG i = 0; i < a->ioa_Length; i++) {
    const int v = volume >= 64 ? s[i] : s[i] * int(volume) / 64;
    out[i] = static_cast<unsigned char>(v + 128);
  }
  return out;
}

void wav_write(const std::vector<unsigned char>& data, ULONG cycles, uint32_t rate) {
  if (!g_wav) {
    g_wav = fopen(g_wav_path.c_str(), "wb");
    if (!g_wav) return;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                           1, 0, 1, 0};
    put32(h + 24, rate);
    put32(h + 28, rate);
    h[32] = 1;
    h[34] = 8;
    memcpy(h + 36, "data", 4);
    fwrite(h, 1, sizeof h, g_wav);
    g_wav_bytes = 0;
  }
  for (ULONG c = 0; c < cycles; c++) fwrite(data.data(), 1, data.size(), g_wav);
  g_wav_bytes += uint32_t(data.size() * cycles);
  unsigned char n[4];
  put32(n, g_wav_bytes + 36);
  fseek(g_wav, 4, SEEK_SET);
  fwrite(n, 1, 4, g_wav);
  put32(n, g_wav_bytes);
  fseek(g_wav, 40, SEEK_SET);
  fwrite(n, 1, 4, g_wav);
  fseek(g_wav, 0, SEEK_END);
  fflush(g_wav);
}

void sdl_play(const std::vector<unsigned char>& data, ULONG cycles, int rate) {
#ifdef KVHOST_HAVE_SDL
  if (g_sdl && g_sdl_rate != rate) {
    SDL_CloseAudioDevice(g_sdl);
    g_sdl = 0;
  }
  if (!g_sdl) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      g_sink = kNone;
      return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 1024;
    g_sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_sdl) {
      g_sink = kNone;
      return;
    }
    g_sdl_rate = rate;
    SDL_PauseAudioDevice(g_sdl, 0);
  }
  for (ULONG c = 0; c < cycles; c++) SDL_QueueAudio(g_sdl, data.data(), Uint32(data.size()));
#else
  (void)data;
  (void)cycles;
  (void)rate;
#endif
}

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
      Pending p{};
      bool found = false;
      std::vector<unsigned char> played;
      uint32_t rate = 0;
      {
        std::lock_guard<std::mutex> g(g_mx);
        auto it = pending().find(tr);
        if (it != pending().end()) {
          p = it->second;
          found = true;
          pending().erase(it);
          if (tr->tr_node.io_Error == 0 && g_sink == kWav) {
            played = unsigned_samples(p.ioa, p.volume);
            rate = uint32_t(clock_hz() / p.period);
            wav_write(played, p.cycles, rate);
          }
        }
      }
      if (found) {
        p.ioa->ioa_Request.io_Error = tr->tr_node.io_Error ? IOERR_ABORTED : 0;
        kvh_io_done(&p.ioa->ioa_Request);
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
      ior->io_Unit = reinterpret_cast<struct Unit*>(IPTR(want));
      return 0;
    }
  }
  return ADIOERR_ALLOCFAILED;
}

void audio_close(struct IORequest* ior) {
  std::lock_guard<std::mutex> g(g_mx);
  g_alloc &= ~(unsigned(reinterpret_cast<IPTR>(ior->io_Unit)) & 15u);
}

void audio_begin(struct IORequest* ior) {
  struct IOAudio* a = reinterpret_cast<struct IOAudio*>(ior);
  ior->io_Error = 0;
  if (ior->io_Command != CMD_WRITE) {
    ior->io_Error = IOERR_NOCMD;
    kvh_io_done(ior);
    return;
  }
  const int ch = channel_of(ior);
  {
    std::lock_guard<std::mutex> g(g_mx);
    if (ch < 0 || !(g_alloc & (1u << ch))) ior->io_Error = ADIOERR_NOALLOCATION;
  }
  if (!ior->io_Error && (!a->ioa_Data || a->ioa_Length == 0)) ior->io_Error = IOERR_BADLENGTH;
  struct MsgPort* port = ior->io_Error ? nullptr : service_port();
  struct timerequest* tr = nullptr;
  if (!ior->io_Error) {
    tr = static_cast<struct timerequest*>(AllocVec(sizeof *tr, MEMF_PUBLIC | MEMF_CLEAR));
    if (!port || !tr) ior->io_Error = IOERR_NOCMD;
    else {
      tr->tr_node.io_Message.mn_ReplyPort = port;
      tr->tr_node.io_Message.mn_Length = sizeof *tr;
      if (OpenDevice(TIMERNAME, UNIT_WAITUNTIL, &tr->tr_node, 0) != 0) ior->io_Error = IOERR_OPENFAIL;
    }
  }
  if (ior->io_Error) {
    FreeVec(tr);
    kvh_io_done(ior);
    return;
  }
  ior->io_Flags &= ~IOF_QUICK;
  ior->io_Message.mn_Node.ln_Type = NT_MESSAGE;
  const int64_t hz = clock_hz();
  Pending p{};
  {
    std::lock_guard<std::mutex> g(g_mx);
    choose_sink();
    if (a->ioa_Request.io_Flags & ADIOF_PERVOL) {
      g_chan_period[ch] = a->ioa_Period ? a->ioa_Period : 1;
      g_chan_volume[ch] = a->ioa_Volume > 64 ? 64 : a->ioa_Volume;
    }
    p.ioa = a;
    p.channel = ch;
    p.period = g_chan_period[ch];
    p.volume = g_chan_volume[ch];
    p.cycles = a->ioa_Cycles ? a->ioa_Cycles : 1;
    const int64_t now = kvh_clock_amiga_us();
    const int64_t start = g_chan_end[ch] > now ? g_chan_end[ch] : now;
    const int64_t samples = int64_t(a->ioa_Length) * int64_t(p.cycles);
    p.end_us = start + (samples * p.period * 1000000 + hz / 2) / hz;
    g_chan_end[ch] = p.end_us;
    pending()[tr] = p;
    if (g_sink == kSdl) sdl_play(unsigned_samples(a, p.volume), p.cycles, int(hz / p.period));
  }
  tr->tr_node.io_Command = TR_ADDREQUEST;
  tr->tr_node.io_Flags = 0;
  tr->tr_node.io_Message.mn_Node.ln_Type = NT_MESSAGE;
  tr->tr_time.tv_secs = p.end_us / 1000000;
  tr->tr_time.tv_micro = p.end_us % 1000000;
  BeginIO(&tr->tr_node);
}

LONG audio_abort(struct IORequest* ior) {
  struct timerequest* tr = nullptr;
  std::lock_guard<std::mutex> g(g_mx);
  int ch = -1;
  for (auto& [t, p] : pending())
    if (&p.ioa->ioa_Request == ior && !p.aborted) {
      tr = t;
      ch = p.channel;
      p.aborted = true;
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
