// ahi.device and the E-clock on the virtual clock: opening, gapless linked writes, writes that mix, aborts,
// the busy and failing switches and the WAV capture with its request log.
#include <gtest/gtest.h>
#include <devices/ahi.h>
#include <dos/dos.h>
#include <exec/memory.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/timer.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

// Plays generated samples through ahi.device and judges the result by return codes, elapsed
// virtual time and the captured WAV file. Static setup chooses the capture path and clock before a
// test can open the device. Each test then drives two requests through an Ahi object, and the
// playback test reads the growing capture back with wav_samples after WaitIO has returned the
// requests.
std::string g_wav;

// Initialised after g_wav because it is defined below it in the same file; swapping the two would
// assign to a string not yet constructed.
const int g_setup = [] {
  kvt::root();
  kvh_clock_set_virtual(1);
  g_wav = kvt::tmpdir("ahi") + "/out.wav";
  setenv("KVHOST_AHI", ("wav:" + g_wav).c_str(), 1);
  return 0;
}();

// Two requests that share one reply port and one opening of the device. The destructor closes the
// device once, through r[0], and frees each request the way it was allocated.
struct Ahi {
  struct MsgPort* port = CreateMsgPort();
  struct AHIRequest* r[2] = {};
  BYTE open(IPTR unit, UWORD version = 4) {
    r[0] = reinterpret_cast<struct AHIRequest*>(CreateIORequest(port, sizeof(struct AHIRequest)));
    r[0]->ahir_Version = version;
    const BYTE e = OpenDevice(AHINAME, unit, reinterpret_cast<struct IORequest*>(r[0]), 0);
    // Copied after OpenDevice so that r[1] inherits the device, unit and reply port. It comes from
    // AllocVec, hence FreeVec rather than DeleteIORequest at the end.
    r[1] = static_cast<struct AHIRequest*>(AllocVec(sizeof(struct AHIRequest), MEMF_PUBLIC));
    *r[1] = *r[0];
    return e;
  }
  // The request points into the caller's vector, so the samples must stay alive and unchanged
  // until WaitIO returns it. Volume is 16.16 fixed point: 0x10000 is full, 0x8000 half.
  void write(int i, const std::vector<int16_t>& s, bool stereo, struct AHIRequest* link, Fixed vol = 0x10000) {
    struct AHIRequest* q = r[i];
    q->ahir_Std.io_Command = CMD_WRITE;
    q->ahir_Std.io_Data = const_cast<int16_t*>(s.data());
    // Length is in bytes: one second of stereo at 8000 Hz is 16000 samples, or 32000 bytes.
    q->ahir_Std.io_Length = ULONG(s.size() * 2);
    q->ahir_Std.io_Offset = 0;
    q->ahir_Type = stereo ? AHIST_S16S : AHIST_M16S;
    q->ahir_Frequency = 8000;
    q->ahir_Volume = vol;
    q->ahir_Position = 0x8000;
    q->ahir_Link = link;
    SendIO(io(i));
  }
  struct IORequest* io(int i) { return reinterpret_cast<struct IORequest*>(r[i]); }
  ~Ahi() {
    if (r[0]) {
      if (r[0]->ahir_Std.io_Device) CloseDevice(io(0));
      DeleteIORequest(r[0]);
    }
    FreeVec(r[1]);
    DeleteMsgPort(port);
  }
};

// Rises by 3 per element and starts over every 4000, so values stay within 11997 of the start:
// from -9000 the peak is 2997, well inside 16 bits.
std::vector<int16_t> ramp(size_t n, int from) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = int16_t(from + int(i % 4000) * 3);
  return v;
}

// Skips the 44-byte header and joins little-endian byte pairs; an odd last byte is dropped.
std::vector<int16_t> wav_samples() {
  std::string s;
  kvt::read_file(g_wav, s);
  std::vector<int16_t> v;
  for (size_t i = 44; i + 1 < s.size(); i += 2) v.push_back(int16_t(uint8_t(s[i]) | uint8_t(s[i + 1]) << 8));
  return v;
}

TEST(AhiDevice, OpensUnitsZeroToThreeOfVersionFour) {
  for (IPTR unit : {0, 3}) {
    Ahi a;
    EXPECT_EQ(a.open(unit), 0) << unit;
  }
  Ahi high;
  EXPECT_EQ(high.open(4), IOERR_OPENFAIL);
  Ahi newer;
  EXPECT_EQ(newer.open(0, 5), IOERR_OPENFAIL);
  // Set for this one open and removed afterwards, since the environment is shared with the later
  // tests.
  setenv("KVHOST_AHI_BUSY", "1", 1);
  Ahi busy;
  EXPECT_EQ(busy.open(0), IOERR_OPENFAIL);
  unsetenv("KVHOST_AHI_BUSY");
}

TEST(AhiDevice, LinkedWritesPlayGaplesslyOthersMixAndAbortsLeaveNoSound) {
  Ahi a;
  ASSERT_EQ(a.open(1), 0);
  const std::vector<int16_t> one = ramp(8000 * 2, -9000), two = ramp(4000 * 2, 100);  // 1 s and 0.5 s stereo
  const int64_t t0 = kvh_clock_us();
  a.write(0, one, true, nullptr);
  // The link makes this write wait for the first to end, so it finishes at 1.5 s; mixed, it would
  // finish at 0.5 s.
  a.write(1, two, true, a.r[0]);
  EXPECT_EQ(WaitIO(a.io(0)), 0);
  const int64_t t1 = kvh_clock_us();
  EXPECT_EQ(WaitIO(a.io(1)), 0);
  const int64_t t2 = kvh_clock_us();
  EXPECT_NEAR(double(t1 - t0), 1e6, 2e4);
  EXPECT_NEAR(double(t2 - t0), 1.5e6, 2e4);
  std::vector<int16_t> want = one;
  want.insert(want.end(), two.begin(), two.end());
  std::vector<int16_t> got = wav_samples();
  ASSERT_GE(got.size(), want.size());
  // Compared from the very first sample, so no earlier test may write sound to the capture.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));

  // Unlinked, a mono write plays at once beside a stereo one, in both channels, at half volume.
  const size_t base = got.size() / 2;
  const std::vector<int16_t> mono = ramp(8000, 1000);
  a.write(0, one, true, nullptr);
  a.write(1, mono, false, nullptr, 0x8000);
  EXPECT_EQ(WaitIO(a.io(1)), 0);
  EXPECT_EQ(WaitIO(a.io(0)), 0);
  got = wav_samples();
  ASSERT_GE(got.size() / 2, base + 8000);
  // Both writes last 8000 frames, so counting back from the end finds their start whatever silence
  // precedes it.
  const size_t at = got.size() / 2 - 8000;  // where the second pair began, relative to the file
  for (size_t i = 0; i < 8000; i += 397)
    for (int c = 0; c < 2; c++)
      EXPECT_EQ(got[(at + i) * 2 + size_t(c)], one[i * 2 + size_t(c)] + mono[i] / 2) << i;

  // An aborted write comes back aborted at once and leaves nothing in the capture.
  const size_t before = wav_samples().size();
  a.write(0, one, true, nullptr);
  const int64_t t3 = kvh_clock_us();
  EXPECT_EQ(AbortIO(a.io(0)), 0);
  EXPECT_EQ(WaitIO(a.io(0)), IOERR_ABORTED);
  EXPECT_LT(kvh_clock_us() - t3, 100000);
  a.write(1, two, true, a.r[0]);  // its link is gone: it plays at once
  EXPECT_EQ(WaitIO(a.io(1)), 0);
  got = wav_samples();
  // Everything between the old end and the last 8000 samples, which belong to the second write,
  // must be silence; a piece of the aborted ramp would show as nonzero values.
  for (size_t i = before; i + two.size() < got.size(); i++) EXPECT_EQ(got[i], 0) << i;

  std::string log;
  ASSERT_TRUE(kvt::read_file(g_wav + ".log", log));
  EXPECT_NE(log.find("write type=S16S rate=8000 volume=0x10000 position=0x8000 linked=0 bytes=32000\n"
                     "write type=S16S rate=8000 volume=0x10000 position=0x8000 linked=1 bytes=16000\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("write type=M16S rate=8000 volume=0x8000"), std::string::npos);
}

TEST(AhiDevice, TheNthWriteFailsWhenAsked) {
  setenv("KVHOST_AHI_FAIL", "2", 1);
  Ahi a;
  ASSERT_EQ(a.open(0), 0);
  // Removed before the writes, so the device must have taken the setting by the time it was
  // opened.
  unsetenv("KVHOST_AHI_FAIL");
  const std::vector<int16_t> s = ramp(800, 0);
  a.write(0, s, true, nullptr);
  a.write(1, s, true, a.r[0]);
  // The second write fails although it is linked to a good one, and the first must still complete
  // normally.
  EXPECT_EQ(WaitIO(a.io(1)), AHIE_UNKNOWN);
  EXPECT_EQ(WaitIO(a.io(0)), 0);
  a.r[1]->ahir_Type = 7;
  a.r[1]->ahir_Std.io_Command = CMD_WRITE;
  EXPECT_EQ(DoIO(a.io(1)), AHIE_BADSAMPLETYPE);
}

TEST(EClock, FrequencyIsATenthOfTheColourClockAndCountsOnTheOneClock) {
  struct EClockVal a, b;
  const ULONG hz = ReadEClock(&a);
  EXPECT_EQ(hz, 709379u);
  EXPECT_EQ(hz * 5, 3546895u);
  Delay(100);  // 2 s
  ReadEClock(&b);
  // The counter comes as two 32-bit halves; joining them keeps the difference right when the low
  // half wraps between the readings.
  const uint64_t ta = uint64_t(a.ev_hi) << 32 | a.ev_lo, tb = uint64_t(b.ev_hi) << 32 | b.ev_lo;
  // Two seconds are 1418758 ticks, with about 14188 allowed either way.
  EXPECT_NEAR(double(tb - ta), 2.0 * hz, hz * 0.02);
}

}  // namespace
