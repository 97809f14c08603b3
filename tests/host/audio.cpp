// audio.device: requests that end while they are being aborted.
#include <gtest/gtest.h>
#include <devices/audio.h>
#include <exec/memory.h>
#include <proto/exec.h>

#include <cstdlib>

#include "host/src/internal.h"

namespace {

// A sound buffer aborted just as its play time runs out: the device's own timer request is being completed and
// freed by its service process at that moment. Every buffer still comes back once, played or aborted. The race
// detector build sees the abort touching a freed timer request; this build gets the many near misses.
TEST(AudioDevice, AbortAsTheBufferEnds) {
  kvh_clock_set_virtual(0);
  setenv("KVHOST_AUDIO", "none", 1);
  struct MsgPort* port = CreateMsgPort();
  ASSERT_NE(port, nullptr);
  struct IOAudio* a = reinterpret_cast<struct IOAudio*>(CreateIORequest(port, sizeof(struct IOAudio)));
  ASSERT_NE(a, nullptr);
  UBYTE channels[] = {1};
  a->ioa_Data = channels;
  a->ioa_Length = 1;
  ASSERT_EQ(OpenDevice(AUDIONAME, 0, &a->ioa_Request, 0), 0);
  signed char* samples = static_cast<signed char*>(AllocVec(8, MEMF_CHIP | MEMF_CLEAR));
  for (int i = 0; i < 3000; i++) {
    a->ioa_Request.io_Command = CMD_WRITE;
    a->ioa_Request.io_Flags = ADIOF_PERVOL;
    a->ioa_Data = reinterpret_cast<UBYTE*>(samples);
    a->ioa_Length = 8;
    a->ioa_Period = 124;  // about 0.28 ms of sound
    a->ioa_Volume = 64;
    a->ioa_Cycles = 1;
    SendIO(&a->ioa_Request);
    const int64_t t0 = kvh_clock_us();
    while (kvh_clock_us() - t0 < (i % 8) * 50) {
    }
    AbortIO(&a->ioa_Request);
    const BYTE err = WaitIO(&a->ioa_Request);
    ASSERT_TRUE(err == 0 || err == IOERR_ABORTED) << int(err);
  }
  CloseDevice(&a->ioa_Request);
  FreeVec(samples);
  DeleteIORequest(a);
  DeleteMsgPort(port);
}

}  // namespace
