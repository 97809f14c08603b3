// Eight-bit sound for the video player: one Paula channel, a ring of six chip-memory buffers, each played by
// its own CMD_WRITE and freed again when the device returns it.
#include "base/plat_amiga.h"

#include <cstring>

#include <devices/audio.h>
#include <exec/memory.h>
#include <graphics/gfxbase.h>
#include <proto/dos.h>
#include <proto/exec.h>

namespace {

constexpr int kBufs = 6;
constexpr int kBufSize = 8192;

bool g_open;
struct MsgPort* g_port;
UBYTE* g_chip;
struct IOAudio g_tmpl;
struct IOAudio g_io[kBufs];
bool g_busy[kBufs];
UWORD g_period;

// Left 0, right 3, right 1, left 2: whichever is free first.
UBYTE g_map[4] = {1, 8, 2, 4};

long colour_clock() {
  struct GfxBase* gfx = reinterpret_cast<struct GfxBase*>(OpenLibrary(GRAPHICSNAME, 0));
  const bool pal = gfx && (gfx->DisplayFlags & PAL);
  if (gfx) CloseLibrary(&gfx->LibNode);
  return pal ? 3546895L : 3579545L;
}

void snd_reap() {
  if (!g_port) return;
  while (struct Message* m = GetMsg(g_port))
    for (int i = 0; i < kBufs; i++)
      if (m == &g_io[i].ioa_Request.io_Message) g_busy[i] = false;
}

int busy_count() {
  int n = 0;
  for (bool b : g_busy) n += b;
  return n;
}

}  // namespace

int plat_snd_open(int rate) {
  const long clock = colour_clock();
  if (g_open) plat_snd_close();
  if (rate < 4000) rate = 11025;
  g_port = CreateMsgPort();
  g_chip = g_port ? static_cast<UBYTE*>(AllocVec(kBufs * kBufSize, MEMF_CHIP | MEMF_CLEAR)) : nullptr;
  if (g_chip) {
    memset(&g_tmpl, 0, sizeof g_tmpl);
    g_tmpl.ioa_Request.io_Message.mn_ReplyPort = g_port;
    g_tmpl.ioa_Request.io_Message.mn_Node.ln_Pri = 0;
    g_tmpl.ioa_Request.io_Message.mn_Length = sizeof g_tmpl;
    g_tmpl.ioa_Data = g_map;
    g_tmpl.ioa_Length = sizeof g_map;
  }
  if (!g_chip || OpenDevice(AUDIONAME, 0, &g_tmpl.ioa_Request, 0) != 0) {
    if (g_chip) FreeVec(g_chip);
    if (g_port) DeleteMsgPort(g_port);
    g_chip = nullptr;
    g_port = nullptr;
    return 0;
  }
  // The nearest period, so the rate played is as close to the one asked for as the clock allows.
  long period = (clock + rate / 2) / rate;
  if (period < 124) period = 124;
  if (period > 65535) period = 65535;
  g_period = UWORD(period);
  for (bool& b : g_busy) b = false;
  g_open = true;
  return int(clock / period);
}

int plat_snd_room() {
  if (!g_open) return 0;
  snd_reap();
  return kBufs - busy_count();
}

int plat_snd_queue(const signed char* samples, int n) {
  if (!g_open || !samples || n < 2 || n > kBufSize) return 0;
  snd_reap();
  int i = 0;
  while (i < kBufs && g_busy[i]) i++;
  if (i == kBufs) return 0;
  const int len = n & ~1;
  UBYTE* buf = g_chip + i * kBufSize;
  memcpy(buf, samples, size_t(len));
  struct IOAudio* io = &g_io[i];
  *io = g_tmpl;
  io->ioa_Request.io_Command = CMD_WRITE;
  io->ioa_Request.io_Flags = ADIOF_PERVOL;
  io->ioa_Data = buf;
  io->ioa_Length = ULONG(len);
  io->ioa_Period = g_period;
  io->ioa_Volume = 64;
  io->ioa_Cycles = 1;
  io->ioa_Request.io_Message.mn_Node.ln_Type = NT_MESSAGE;
  g_busy[i] = true;
  BeginIO(&io->ioa_Request);
  return 1;
}

void plat_snd_stop() {
  if (!g_open) return;
  snd_reap();
  for (int i = 0; i < kBufs; i++)
    if (g_busy[i]) AbortIO(&g_io[i].ioa_Request);
  for (int k = 0; k < 50; k++) {
    snd_reap();
    if (!busy_count()) return;
    Delay(1);
  }
}

void plat_snd_close() {
  if (!g_open) return;
  plat_snd_stop();
  CloseDevice(&g_tmpl.ioa_Request);
  // A buffer the device still holds may still be read by the hardware, and its reply still comes to the
  // port: both stay allocated.
  if (!busy_count()) {
    FreeVec(g_chip);
    while (GetMsg(g_port)) {
    }
    DeleteMsgPort(g_port);
  }
  g_chip = nullptr;
  g_port = nullptr;
  g_open = false;
}
