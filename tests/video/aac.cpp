// The video player's fixed-point AAC-LC decoder: ffmpeg-encoded streams taken apart into access units and an
// AudioSpecificConfig, measured against the peers' (L + R) / 2, and hand-made access units for the edge cases.
#include "video/aac.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/video/aac_ref.h"

namespace {

using aact::Bytes;
using aact::Pcm;

struct Closer {
  void operator()(AacDecoder* d) const { aac_close(d); }
};
using Dec = std::unique_ptr<AacDecoder, Closer>;

Bytes asc_lc(int sfi, int ch) {
  aact::BitWriter w;
  w.put(2, 5);
  w.put(sfi, 4);
  w.put(ch, 4);
  w.put(0, 3);
  return w.out;
}

// The access units of an ADTS stream and the configuration its first header describes.
struct Track {
  Bytes asc;
  int sfi = 0, ch = 0;
  std::vector<Bytes> units;
};

Track track(const Bytes& s) {
  Track t;
  for (const aact::Frame& f : aact::adts_frames(s)) {
    const uint8_t* h = s.data() + f.off;
    if (t.units.empty()) {
      t.sfi = (h[2] >> 2) & 15;
      t.ch = ((h[2] & 1) << 2) | (h[3] >> 6);
      t.asc = asc_lc(t.sfi, t.ch);
    }
    int hl = aact::adts_header_len(h);
    t.units.emplace_back(h + hl, h + f.len);
  }
  return t;
}

// Decodes every unit; failed units count in *failed and leave their 1024 samples out.
Pcm decode(const Track& t, const Bytes& asc, int* failed = nullptr) {
  Pcm out;
  Dec d(aac_open(asc.data(), (int)asc.size()));
  if (!d) return out;
  int16_t pcm[1024];
  for (const Bytes& u : t.units) {
    if (aac_decode(d.get(), u.data(), (int)u.size(), pcm) != 1024) {
      if (failed) ++*failed;
      continue;
    }
    out.insert(out.end(), pcm, pcm + 1024);
  }
  return out;
}

// At least 60 dB against the reference's (L + R) / 2, and the same polarity.
void expect_close(const Pcm& own, const Pcm& ref, int ch, size_t ref_skip_frames = 0, double min_db = 60) {
  std::vector<double> m = aact::downmix(ref, ch);
  ASSERT_GT(m.size(), 4096u);
  m.erase(m.begin(), m.begin() + (long)ref_skip_frames);
  size_t off = ref_skip_frames;
  aact::Cmp c = aact::compare(own.data() + off, own.size() - off, m.data(), m.size());
  EXPECT_GE(c.snr, min_db) << "max error " << c.max_err;
  EXPECT_GT(c.corr, 0.999);
  EXPECT_GT(c.n, m.size() - 1024);
}

const std::vector<std::string> kNoPns = {"-aac_pns", "0", "-aac_is", "0"};

TEST(VideoAac, EveryRateMonoAndStereoAgainstFfmpeg) {
  for (int i = 0; i < 13; i++) {
    for (int ch = 1; ch <= 2; ch++) {
      SCOPED_TRACE(std::to_string(aac_rates[i]) + " Hz, " + std::to_string(ch) + " channels");
      std::string s = aact::encode("clicks", (int)aac_rates[i], ch, kNoPns);
      Track t = track(aact::slurp(s));
      ASSERT_EQ(t.ch, ch);
      Dec d(aac_open(t.asc.data(), (int)t.asc.size()));
      ASSERT_TRUE(d);
      EXPECT_EQ(aac_rate(d.get()), (int)aac_rates[i]);
      EXPECT_EQ(aac_channels(d.get()), ch);
      int failed = 0;
      Pcm own = decode(t, t.asc, &failed);
      EXPECT_EQ(failed, 0);
      expect_close(own, aact::ffmpeg_pcm(s), ch);
    }
  }
}

TEST(VideoAac, StereoToolsAgainstFfmpeg) {
  const std::vector<std::vector<std::string>> tools = {
      {"-aac_pns", "0", "-aac_is", "0", "-aac_ms", "1"},
      {"-aac_pns", "0", "-aac_is", "1", "-aac_ms", "0"},
      {"-aac_pns", "0", "-aac_is", "0", "-aac_ms", "0", "-aac_tns", "1", "-b:a", "64k"},
  };
  for (auto& tl : tools) {
    for (const char* kind : {"clicks", "bursts"}) {
      SCOPED_TRACE(std::string(kind) + " " + tl[3] + tl[5]);
      std::string s = aact::encode(kind, 44100, 2, tl);
      Track t = track(aact::slurp(s));
      expect_close(decode(t, t.asc), aact::ffmpeg_pcm(s), 2);
    }
  }
}

// Intensity under an M/S mask of 2: the decoder reads it as faad does (no sign inversion); the same stream with
// the mask written as flags, where both peers invert, matches ffmpeg.
TEST(VideoAac, IntensityUnderFullMaskFollowsTheSignRule) {
  std::string s = aact::encode("bursts", 44100, 2, {"-aac_pns", "0", "-aac_is", "1", "-aac_ms", "1", "-b:a", "64k"});
  Bytes raw = aact::slurp(s);
  Track t = track(raw);
  Pcm own = decode(t, t.asc);
  {
    SCOPED_TRACE("mask 2 against faad");
    Pcm fa = aact::faad_pcm(s);
    // faad starts one frame later.
    Pcm shifted(own.begin() + 1024, own.end());
    expect_close(shifted, fa, 2);
  }
  int changed = 0;
  std::string flags = aact::write_stream("vflags.aac", aact::mask_all_as_flags(raw, &changed));
  ASSERT_GT(changed, 10);
  Track t2 = track(aact::slurp(flags));
  Pcm own2 = decode(t2, t2.asc);
  {
    SCOPED_TRACE("mask as flags against ffmpeg");
    expect_close(own2, aact::ffmpeg_pcm(s), 2);
  }
  aact::Cmp diff = aact::compare(own, 0, own2, 0);
  EXPECT_LT(diff.snr, 40) << "the mask's two forms should read differently here";
}

// Noise bands: ffmpeg draws the same generator from the same seed, so its samples are matched; faad draws
// another, and there each 2048-sample block keeps the energy within 1 dB.
TEST(VideoAac, NoiseSubstitution) {
  for (int ch = 1; ch <= 2; ch++) {
    SCOPED_TRACE(ch);
    std::string s = aact::encode("noise", 44100, ch, {"-aac_pns", "1", "-b:a", "48k"});
    Track t = track(aact::slurp(s));
    Pcm own = decode(t, t.asc);
    expect_close(own, aact::ffmpeg_pcm(s), ch);
    own.erase(own.begin(), own.begin() + 1024);
    std::vector<double> ref = aact::downmix(aact::faad_pcm(s, ch), ch);
    ASSERT_GE(ref.size(), own.size());
    double worst = 0;
    for (size_t b = 1024; b + 2048 <= own.size(); b += 2048) {
      double e1 = 1, e2 = 1;
      for (size_t i = b; i < b + 2048; i++) {
        e1 += (double)own[i] * own[i];
        e2 += ref[i] * ref[i];
      }
      worst = std::fmax(worst, std::fabs(10 * std::log10(e1 / e2)));
    }
    EXPECT_LT(worst, 1.0);
    EXPECT_LT(aact::compare(own.data(), own.size(), ref.data(), ref.size()).snr, 10) << "no noise bands";
  }
}

TEST(VideoAac, ConfigurationsOpenOrAreRefused) {
  std::string s = aact::encode("clicks", 44100, 2, kNoPns);
  Track t = track(aact::slurp(s));
  Pcm core = decode(t, t.asc);
  ASSERT_FALSE(core.empty());
  // HE-AAC and HE-AAC v2 around the LC core: the core is played at its own rate.
  for (int aot : {5, 29}) {
    for (int ext : {1, 15}) {
      aact::BitWriter w;
      w.put(aot, 5);
      w.put(4, 4);
      w.put(2, 4);
      w.put(ext, 4);
      if (ext == 15) w.put(88200, 24);
      w.put(2, 5);
      w.put(0, 3);
      SCOPED_TRACE(std::to_string(aot) + "/" + std::to_string(ext));
      Dec d(aac_open(w.out.data(), (int)w.out.size()));
      ASSERT_TRUE(d);
      EXPECT_EQ(aac_rate(d.get()), 44100);
      EXPECT_EQ(decode(t, w.out), core);
    }
  }
  auto refused = [](int aot, int sfi, int ch, int inner = 2) {
    aact::BitWriter w;
    w.put(aot, 5);
    w.put(sfi, 4);
    w.put(ch, 4);
    if (aot == 5) {
      w.put(3, 4);
      w.put(inner, 5);
    }
    w.put(0, 3);
    AacDecoder* d = aac_open(w.out.data(), (int)w.out.size());
    aac_close(d);
    return d == nullptr;
  };
  EXPECT_FALSE(refused(2, 4, 1));
  EXPECT_TRUE(refused(1, 4, 2));   // Main
  EXPECT_TRUE(refused(4, 4, 2));   // LTP
  EXPECT_TRUE(refused(2, 4, 6));   // 5.1
  EXPECT_TRUE(refused(2, 4, 0));   // channels from a program config
  EXPECT_TRUE(refused(2, 13, 2));  // reserved rate index
  EXPECT_TRUE(refused(2, 15, 2));  // explicit rate
  EXPECT_TRUE(refused(5, 4, 2, 1));
  const uint8_t one = 0x12;
  EXPECT_EQ(aac_open(&one, 1), nullptr);
  EXPECT_EQ(aac_rate(nullptr), 0);
}

TEST(VideoAac, UnitsWithoutSoundAndFailingUnits) {
  Bytes asc = asc_lc(4, 2);
  Dec d(aac_open(asc.data(), (int)asc.size()));
  int16_t pcm[1024];
  auto zeros = [&](const Bytes& u) {
    for (int16_t& v : pcm) v = 77;
    if (aac_decode(d.get(), u.data(), (int)u.size(), pcm) != 1024) return false;
    for (int16_t v : pcm)
      if (v) return false;
    return true;
  };
  EXPECT_TRUE(zeros({0xE0}));  // end element only
  aact::BitWriter dse;
  dse.put(4, 3), dse.put(0, 4), dse.put(1, 1), dse.put(3, 8), dse.align();
  dse.put(0xABCDEF, 24), dse.put(6, 3), dse.put(15, 4), dse.put(2, 8);  // fill of 16 bytes
  for (int i = 0; i < 16; i++) dse.put(0xA5, 8);
  dse.put(7, 3);
  EXPECT_TRUE(zeros(dse.out));
  EXPECT_EQ(aac_decode(d.get(), nullptr, 0, pcm), -1);
  const uint8_t empty = 0;
  EXPECT_EQ(aac_decode(d.get(), &empty, 0, pcm), -1);
  const uint8_t pce = 0xA0;  // a program config element before any sound
  EXPECT_EQ(aac_decode(d.get(), &pce, 1, pcm), -1);

  // A truncated unit fails; the decoder goes on and is back in step two units later.
  std::string s = aact::encode("clicks", 44100, 2, kNoPns);
  Track t = track(aact::slurp(s));
  Pcm ref = decode(t, t.asc);
  Dec d2(aac_open(t.asc.data(), (int)t.asc.size()));
  Pcm out;
  for (size_t i = 0; i < t.units.size(); i++) {
    const Bytes& u = t.units[i];
    int len = i == 20 ? (int)u.size() / 2 : (int)u.size();
    int r = aac_decode(d2.get(), u.data(), len, pcm);
    if (i == 20) {
      EXPECT_EQ(r, -1);
      std::fill(pcm, pcm + 1024, 0);
    } else {
      ASSERT_EQ(r, 1024);
    }
    out.insert(out.end(), pcm, pcm + 1024);
  }
  ASSERT_EQ(out.size(), ref.size());
  aact::Cmp before = aact::compare(Pcm(out.begin(), out.begin() + 20 * 1024), 0, ref, 0);
  aact::Cmp after = aact::compare(Pcm(out.begin() + 22 * 1024, out.end()), 0, Pcm(ref.begin() + 22 * 1024, ref.end()), 0);
  EXPECT_EQ(before.max_err, 0);
  EXPECT_EQ(after.max_err, 0);
}

TEST(VideoAac, ChannelStreamRules) {
  Bytes asc = asc_lc(4, 1);
  int16_t pcm[1024], ref[1024];
  const int v[4] = {30, -12, 0, 7};
  aact::IcsOpts plain;
  plain.gain = 140;
  Dec d(aac_open(asc.data(), (int)asc.size()));
  Bytes u = aact::sce_block(v, plain);
  ASSERT_EQ(aac_decode(d.get(), u.data(), (int)u.size(), ref), 1024);

  // Pulses whose position runs past 1023 are left out: the same samples as without them.
  aact::IcsOpts far = plain;
  far.pulse_start = 48;
  for (int i = 0; i < 4; i++) far.pulse_off[i] = 31, far.pulse_amp[i] = 3;
  Dec d2(aac_open(asc.data(), (int)asc.size()));
  Bytes uf = aact::sce_block(v, far);
  ASSERT_EQ(aac_decode(d2.get(), uf.data(), (int)uf.size(), pcm), 1024);
  EXPECT_EQ(0, memcmp(pcm, ref, sizeof pcm));

  aact::IcsOpts tns12 = plain, tns13 = plain, pred = plain, gc = plain;
  tns12.tns_order = 12;
  tns13.tns_order = 13;
  pred.predictor = 1;
  gc.gain_control = 1;
  for (auto* o : {&tns13, &pred, &gc}) {
    Bytes b = aact::sce_block(v, *o);
    EXPECT_EQ(aac_decode(d.get(), b.data(), (int)b.size(), pcm), -1);
  }
  Bytes b12 = aact::sce_block(v, tns12);
  EXPECT_EQ(aac_decode(d.get(), b12.data(), (int)b12.size(), pcm), 1024);
}

// A pair comes out as (L + R) / 2: the right channel as the negated left gives silence, as the left itself gives
// what the left alone gives, and full scale in both stays full scale.
TEST(VideoAac, PairsAverageIntoMono) {
  Bytes asc1 = asc_lc(4, 1), asc2 = asc_lc(4, 2);
  int16_t mono[1024], pcm[1024];
  const int v[4] = {30, -12, 0, 7};
  aact::IcsOpts o;
  o.gain = 140;
  Dec dm(aac_open(asc1.data(), (int)asc1.size()));
  Bytes u = aact::sce_block(v, o);
  ASSERT_EQ(aac_decode(dm.get(), u.data(), (int)u.size(), mono), 1024);
  int nonzero = 0;
  for (int16_t x : mono) nonzero += x != 0;
  ASSERT_GT(nonzero, 500);

  Dec d15(aac_open(asc2.data(), (int)asc2.size()));
  Bytes p15 = aact::cpe_block(v, 15, 0, 140);
  ASSERT_EQ(aac_decode(d15.get(), p15.data(), (int)p15.size(), pcm), 1024);
  EXPECT_EQ(0, memcmp(pcm, mono, sizeof pcm));

  Dec d14(aac_open(asc2.data(), (int)asc2.size()));
  Bytes p14 = aact::cpe_block(v, 14, 0, 140);
  ASSERT_EQ(aac_decode(d14.get(), p14.data(), (int)p14.size(), pcm), 1024);
  for (int16_t x : pcm) ASSERT_EQ(x, 0);
  // Mask 1 with the band's flag clear leaves the sign; mask 3 is reserved.
  Bytes p14m = aact::cpe_block(v, 14, 1, 140);
  ASSERT_EQ(aac_decode(d14.get(), p14m.data(), (int)p14m.size(), pcm), 1024);
  Bytes p3 = aact::cpe_block(v, 15, 3, 140);
  EXPECT_EQ(aac_decode(d14.get(), p3.data(), (int)p3.size(), pcm), -1);

  const int loud[4] = {0, 0, 0, 8191};  // line 3: nearly two periods a frame
  Dec dl(aac_open(asc2.data(), (int)asc2.size()));
  Bytes pl = aact::cpe_block(loud, 15, 0, 180);
  int top = 0, bottom = 0;
  for (int rep = 0; rep < 2; rep++) {
    ASSERT_EQ(aac_decode(dl.get(), pl.data(), (int)pl.size(), pcm), 1024);
    for (int16_t x : pcm) top += x == 32767, bottom += x == -32768;
  }
  EXPECT_GT(top, 100);
  EXPECT_GT(bottom, 100);
}

}  // namespace
