// Eight-bit sound through the stand-in's audio.device, captured into a WAV file: the rate played, the exact
// samples, the six-buffer ring, the play time on the virtual clock, stopping and closing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dos/dos.h>
#include <graphics/gfxbase.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include "base/plat_amiga.h"
#include "support/kvtest.h"

extern "C" void kvh_clock_set_virtual(int on);
extern "C" int64_t kvh_clock_us(void);

namespace {

std::string g_wav;

const int g_setup = [] {
  kvt::root();
  g_wav = kvt::tmpdir("sound") + "/out.wav";
  setenv("KVHOST_AUDIO", ("wav:" + g_wav).c_str(), 1);
  kvh_clock_set_virtual(1);
  return 0;
}();

void set_display(UWORD flags) {
  struct GfxBase* g = reinterpret_cast<struct GfxBase*>(OpenLibrary(GRAPHICSNAME, 0));
  ASSERT_NE(g, nullptr);
  g->DisplayFlags = flags;
  CloseLibrary(&g->LibNode);
}

uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// Waits (in ticks of the virtual clock) until every buffer is back; the ticks it took.
int drain() {
  int ticks = 0;
  while (plat_snd_room() < 6 && ticks < 500) {
    Delay(1);
    ticks++;
  }
  return ticks;
}

TEST(Sound, RatesComeFromTheRoundedPeriod) {
  struct Case {
    UWORD display;
    int asked, told;
  };
  const Case cases[] = {
      {PAL, 22050, 3546895 / 161},   // 160.86 rounds up
      {NTSC, 22050, 3579545 / 162},  // 162.34 rounds down
      {PAL, 48000, 3546895 / 124},   // below the shortest period
      {PAL, 1000, 3546895 / 322},    // too low: 11025 Hz
      {PAL, 8000, 3546895 / 443},
  };
  for (const Case& c : cases) {
    set_display(c.display);
    EXPECT_EQ(plat_snd_open(c.asked), c.told) << c.asked;
  }
  plat_snd_close();
  set_display(PAL);
}

TEST(Sound, A22050HzStreamPlaysItsExactBytesAtTheToldRate) {
  set_display(PAL);
  const int rate = plat_snd_open(22050);
  ASSERT_EQ(rate, 22030);
  EXPECT_EQ(plat_snd_room(), 6);

  std::vector<signed char> pcm(6 * 4097);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<signed char>((i * 37 + i / 101) & 0xff);
  EXPECT_EQ(plat_snd_queue(pcm.data(), 8193), 0);
  EXPECT_EQ(plat_snd_queue(pcm.data(), 1), 0);
  const int64_t t0 = kvh_clock_us();
  std::string want;
  for (int b = 0; b < 6; b++) {
    ASSERT_EQ(plat_snd_queue(pcm.data() + b * 4097, 4097), 1);  // plays 4096
    for (int i = 0; i < 4096; i++) want += char(uint8_t(pcm[size_t(b * 4097 + i)]) ^ 0x80);
  }
  EXPECT_EQ(plat_snd_room(), 0);
  EXPECT_EQ(plat_snd_queue(pcm.data(), 100), 0);  // a seventh while six play

  drain();
  // 6 x 4096 samples at period 161 of the PAL clock: 1.1155 s.
  const int64_t played_us = kvh_clock_us() - t0;
  EXPECT_GE(played_us, 6LL * 4096 * 161 * 1000000 / 3546895);
  EXPECT_LT(played_us, 6LL * 4096 * 161 * 1000000 / 3546895 + 40000);
  plat_snd_close();

  std::string wav;
  ASSERT_TRUE(kvt::read_file(g_wav, wav));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 24), uint32_t(rate));
  EXPECT_EQ(uint8_t(wav[34]), 8);  // bits per sample
  EXPECT_EQ(uint8_t(wav[22]), 2);  // the capture is stereo: the one channel is on the left
  ASSERT_EQ(le32(wav, 40), uint32_t(2 * want.size()));
  std::string left, right;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    left += wav[i];
    right += wav[i + 1];
  }
  EXPECT_TRUE(left == want);
  EXPECT_EQ(right, std::string(want.size(), char(0x80)));
}

TEST(Sound, BuffersComeBackAfterTheirPlayTimeAndStopAbortsThem) {
  set_display(PAL);
  ASSERT_EQ(plat_snd_open(22050), 22030);
  std::vector<signed char> pcm(8192, 5);
  ASSERT_EQ(plat_snd_queue(pcm.data(), 8192), 1);  // 8192 x 161 / 3546895 = 0.372 s = 18.6 ticks
  Delay(17);
  EXPECT_EQ(plat_snd_room(), 5);
  Delay(3);
  EXPECT_EQ(plat_snd_room(), 6);

  for (int i = 0; i < 6; i++) ASSERT_EQ(plat_snd_queue(pcm.data(), 8192), 1);
  const int64_t t0 = kvh_clock_us();
  plat_snd_stop();
  EXPECT_EQ(plat_snd_room(), 6);
  EXPECT_LT(kvh_clock_us() - t0, 100000);  // not played out
  // A stopped channel plays the next buffer at once.
  ASSERT_EQ(plat_snd_queue(pcm.data(), 8192), 1);
  EXPECT_LE(drain(), 20);

  plat_snd_close();
  EXPECT_EQ(plat_snd_room(), 0);
  EXPECT_EQ(plat_snd_queue(pcm.data(), 100), 0);
  plat_snd_stop();  // closed: nothing
  plat_snd_close();
}

}  // namespace
