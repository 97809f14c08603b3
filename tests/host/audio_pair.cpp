// audio.device as the radio player uses it: channel pairs from {3, 5, 10, 12}, writes held by CMD_STOP that start
// together at CMD_START, chip memory only, and the stereo capture with its command log.
#include <gtest/gtest.h>
#include <devices/audio.h>
#include <exec/memory.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdlib>
#include <string>

#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

// Opens channel pairs, queues one write per channel while the pair is stopped, and releases both
// with a single CMD_START. The opening request p1 keeps the channels and carries the control
// commands, while copies of it carry the sound. Elapsed virtual time, the captured WAV and its
// command log are then checked against the buffer that was played.
std::string g_wav;

const int g_setup = [] {
  kvt::root();
  kvh_clock_set_virtual(1);
  g_wav = kvt::tmpdir("paula") + "/out.wav";
  setenv("KVHOST_AUDIO", ("wav:" + g_wav).c_str(), 1);
  return 0;
}();

// Bit n stands for channel n, so 3 is channels 0 and 1, and 12 is channels 2 and 3. Each mask
// joins one left channel (0 or 3) with one right (1 or 2).
UBYTE g_pairs[4] = {3, 5, 10, 12};

// The caller owns the returned request; when no pair can be had it is freed here and null
// returned.
struct IOAudio* open_pair(struct MsgPort* port) {
  struct IOAudio* a = reinterpret_cast<struct IOAudio*>(CreateIORequest(port, sizeof(struct IOAudio)));
  a->ioa_Data = g_pairs;
  a->ioa_Length = sizeof g_pairs;
  if (OpenDevice(AUDIONAME, 0, &a->ioa_Request, 0) != 0) {
    DeleteIORequest(a);
    return nullptr;
  }
  return a;
}

TEST(AudioPair, PairsStopStartAndChipMemory) {
  struct MsgPort* port = CreateMsgPort();
  struct IOAudio* p1 = open_pair(port);
  struct IOAudio* p2 = open_pair(port);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(IPTR(p1->ioa_Request.io_Unit), 3u);
  EXPECT_EQ(IPTR(p2->ioa_Request.io_Unit), 12u);  // 5 and 10 share a channel with 3
  // Masks 3 and 12 together hold all four channels, so a third opening must fail.
  EXPECT_EQ(open_pair(port), nullptr);
  CloseDevice(&p2->ioa_Request);
  DeleteIORequest(p2);

  signed char* chip = static_cast<signed char*>(AllocVec(2000, MEMF_CHIP));
  for (int i = 0; i < 1000; i++) {
    chip[i] = static_cast<signed char>(i % 100);        // left
    chip[1000 + i] = static_cast<signed char>(-(i % 50));  // right
  }
  struct IOAudio req[2];
  const UBYTE* data[2] = {reinterpret_cast<UBYTE*>(chip), reinterpret_cast<UBYTE*>(chip + 1000)};
  p1->ioa_Request.io_Command = CMD_STOP;
  EXPECT_EQ(DoIO(&p1->ioa_Request), 0);
  for (int s = 0; s < 2; s++) {
    req[s] = *p1;
    // Narrows the pair to one channel: mask 1 is channel 0, mask 2 is channel 1.
    req[s].ioa_Request.io_Unit = reinterpret_cast<struct Unit*>(IPTR(s ? 2 : 1));
    req[s].ioa_Request.io_Command = CMD_WRITE;
    req[s].ioa_Request.io_Flags = ADIOF_PERVOL;
    req[s].ioa_Data = const_cast<UBYTE*>(data[s]);
    req[s].ioa_Length = 1000;
    // Integer division gives a period of 354.
    req[s].ioa_Period = 3546895 / 10000;  // PAL clock, 10,019 Hz
    req[s].ioa_Volume = 64;
    req[s].ioa_Cycles = 1;
    // The copy comes from a request that has already been through DoIO; a leftover reply type
    // would make CheckIO take it for finished.
    req[s].ioa_Request.io_Message.mn_Node.ln_Type = NT_MESSAGE;
    BeginIO(&req[s].ioa_Request);
  }
  // Held: nothing plays while the pair is stopped.
  Delay(25);
  // The half second just waited is five times the length of the sound, so an unheld write would be
  // done by now.
  EXPECT_EQ(CheckIO(&req[0].ioa_Request), nullptr);
  const int64_t t0 = kvh_clock_us();
  p1->ioa_Request.io_Command = CMD_START;
  EXPECT_EQ(DoIO(&p1->ioa_Request), 0);
  EXPECT_EQ(WaitIO(&req[0].ioa_Request), 0);
  EXPECT_EQ(WaitIO(&req[1].ioa_Request), 0);
  // 1000 samples of 354 clock ticks last about 99.8 ms.
  EXPECT_NEAR(double(kvh_clock_us() - t0), 1000 * 354 * 1e6 / 3546895, 2e4);

  std::string wav;
  ASSERT_TRUE(kvt::read_file(g_wav, wav));
  ASSERT_EQ(wav.size(), 44u + 2000u);
  EXPECT_EQ(uint8_t(wav[22]), 2);
  EXPECT_EQ(uint8_t(wav[24]) | uint8_t(wav[25]) << 8, 3546895 / 354);
  for (int i = 0; i < 1000; i++) {
    // Eight-bit WAV samples are unsigned, so -49 is stored as 79; left and right bytes alternate.
    ASSERT_EQ(uint8_t(wav[44 + 2 * i]), uint8_t(chip[i] + 128)) << i;
    ASSERT_EQ(uint8_t(wav[45 + 2 * i]), uint8_t(chip[1000 + i] + 128)) << i;
  }

  // Fast memory is refused.
  static signed char fast[16];
  req[0].ioa_Data = reinterpret_cast<UBYTE*>(fast);
  req[0].ioa_Length = sizeof fast;
  EXPECT_EQ(DoIO(&req[0].ioa_Request), IOERR_BADADDRESS);

  std::string log;
  ASSERT_TRUE(kvt::read_file(g_wav + ".log", log));
  // Everything before the first start must match exactly, which shows that both writes were queued
  // while stopped.
  EXPECT_EQ(log.substr(0, log.find("start")),
            "stop mask=3\nwrite ch=0 period=354 volume=64 bytes=1000 cycles=1\n"
            "write ch=1 period=354 volume=64 bytes=1000 cycles=1\n");
  EXPECT_NE(log.find("write ch=0 error=-5"), std::string::npos);
  FreeVec(chip);
  CloseDevice(&p1->ioa_Request);
  DeleteIORequest(p1);
  DeleteMsgPort(port);
}

}  // namespace
