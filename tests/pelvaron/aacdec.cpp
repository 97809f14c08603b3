// The radio player's ADTS AAC-LC decoder against ffmpeg's and faad's decodings of ffmpeg-encoded streams, and on
// hand-made frames for framing, refusals and failures.
#include "pelvaron/aacdec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/video/aac_ref.h"
#include "video/aac.h"

namespace {

using aact::Bytes;
using aact::Pcm;

struct Decoded {
  Pcm pcm;
  int channels = 0, rate = 0, frames = 0, empty = 0;
  std::vector<int> samples;  // per frame
};

struct Closer {
  void operator()(AdtsDecoder* d) const { aac_close(d); }
};
using Dec = std::unique_ptr<AdtsDecoder, Closer>;

// Decodes a whole stream the way the player does: sync, decode, skip a byte on a bad header.
Decoded decode_all(const Bytes& s) {
  Decoded r;
  Dec d(aac_open());
  if (!d) return r;
  static int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  size_t p = 0;
  while (p < s.size()) {
    int at = aac_sync(s.data() + p, (int)(s.size() - p));
    if (at < 0) break;
    p += at;
    int n = 0, ch = 0, rate = 0;
    int used = aac_decode(d.get(), s.data() + p, (int)(s.size() - p), pcm, &n, &ch, &rate);
    if (used == 0) break;
    if (used < 0) {
      p++;
      continue;
    }
    p += used;
    r.frames++;
    r.samples.push_back(n);
    if (!n) {
      r.empty++;
      continue;
    }
    r.channels = ch;
    r.rate = rate;
    r.pcm.insert(r.pcm.end(), pcm, pcm + n * ch);
  }
  return r;
}

Decoded decode_file(const std::string& path) { return decode_all(aact::slurp(path)); }

// Against both peers: ffmpeg from the first frame, faad one frame later. faad takes streams at 24 kHz and below
// for HE-AAC without signalling and doubles their rate, so there ffmpeg alone is the reference.
void expect_peers(const std::string& path, int ch, int max_err = 1) {
  ASSERT_FALSE(path.empty());
  Decoded own = decode_file(path);
  Pcm ff = aact::ffmpeg_pcm(path), fa = aact::faad_pcm(path, ch);
  ASSERT_EQ(own.channels, ch);
  ASSERT_EQ(own.empty, 0);
  ASSERT_EQ(own.pcm.size(), ff.size());
  aact::Cmp a = aact::compare(own.pcm, 0, ff, 0);
  EXPECT_LE(a.max_err, max_err) << path << " against ffmpeg, " << a.snr << " dB";
  if (own.rate <= 24000) return;
  aact::Cmp b = aact::compare(own.pcm, 1024 * ch, fa, 0);
  EXPECT_LE(b.max_err, max_err) << path << " against faad, " << b.snr << " dB";
  EXPECT_GT(b.n, own.pcm.size() - 2048 * ch);
}

const std::vector<std::string> kNoPns = {"-aac_pns", "0", "-aac_is", "0"};

TEST(AdtsAac, EveryRateMonoAndStereoWithinOneStepOfBothPeers) {
  for (int i = 0; i < 13; i++) {
    for (int ch = 1; ch <= 2; ch++) {
      SCOPED_TRACE(std::to_string(aac_rates[i]) + " Hz, " + std::to_string(ch) + " channels");
      std::string s = aact::encode("clicks", (int)aac_rates[i], ch, kNoPns);
      expect_peers(s, ch);
      Decoded own = decode_file(s);
      EXPECT_EQ(own.rate, (int)aac_rates[i]);
    }
  }
}

TEST(AdtsAac, StereoToolsAloneWithinOneStepOfBothPeers) {
  const std::vector<std::vector<std::string>> tools = {
      {"-aac_pns", "0", "-aac_is", "0", "-aac_ms", "1"},   // M/S, all bands
      {"-aac_pns", "0", "-aac_is", "1", "-aac_ms", "0"},   // intensity, signs through the mask's flags
      {"-aac_pns", "0", "-aac_is", "0", "-aac_ms", "0", "-aac_tns", "1", "-b:a", "64k"},
  };
  for (auto& t : tools) {
    for (const char* kind : {"clicks", "bursts"}) {
      SCOPED_TRACE(std::string(kind) + " " + t[3] + t[5]);
      expect_peers(aact::encode(kind, 44100, 2, t), 2);
    }
  }
}

// Intensity bands inside a mask of 2 ("M/S in all bands"): the sign of an intensity band is inverted only by a
// mask of 1 with the band's flag set. faad reads it so, ffmpeg inverts under mask 2 as well; the decoder follows
// faad, and the same stream with mask 2 written as mask 1 with every flag set follows ffmpeg's reading.
TEST(AdtsAac, IntensityUnderFullMaskFollowsTheSignRule) {
  std::string s = aact::encode("bursts", 44100, 2, {"-aac_pns", "0", "-aac_is", "1", "-aac_ms", "1", "-b:a", "64k"});
  ASSERT_FALSE(s.empty());
  Decoded own = decode_file(s);
  Pcm ff = aact::ffmpeg_pcm(s), fa = aact::faad_pcm(s);
  EXPECT_LE(aact::compare(own.pcm, 2048, fa, 0).max_err, 1);
  EXPECT_GT(aact::compare(own.pcm, 0, ff, 0).max_err, 100) << "the stream no longer shows the difference";

  int changed = 0;
  std::string flags = aact::write_stream("flags.aac", aact::mask_all_as_flags(aact::slurp(s), &changed));
  ASSERT_GT(changed, 10);
  Decoded own2 = decode_file(flags);
  ASSERT_EQ(own2.empty, 0);
  EXPECT_LE(aact::compare(own2.pcm, 0, ff, 0).max_err, 1);
  EXPECT_LE(aact::compare(own2.pcm, 0, aact::ffmpeg_pcm(flags), 0).max_err, 1);
}

// Noise bands are random in every decoder: each 2048-sample block of each channel (long enough that the random
// overlap of neighbouring frames averages out) carries the energy ffmpeg's carries, within 1 dB.
TEST(AdtsAac, NoiseSubstitutionKeepsTheEnergy) {
  for (const char* kind : {"noise", "bursts"}) {
    SCOPED_TRACE(kind);
    std::string s = aact::encode(kind, 44100, 2, {"-aac_pns", "1", "-b:a", "48k"});
    Decoded own = decode_file(s);
    Pcm ff = aact::ffmpeg_pcm(s);
    ASSERT_EQ(own.pcm.size(), ff.size());
    EXPECT_GT(aact::compare(own.pcm, 0, ff, 0).max_err, 100) << "no noise bands in the stream";
    double worst = 0;
    for (size_t b = 2048; b + 4096 <= ff.size(); b += 4096) {
      for (int c = 0; c < 2; c++) {
        double e1 = 1, e2 = 1;
        for (size_t i = b + c; i < b + 4096; i += 2) {
          e1 += (double)own.pcm[i] * own.pcm[i];
          e2 += (double)ff[i] * ff[i];
        }
        if (e2 < 1e6) continue;  // silence between bursts
        worst = std::fmax(worst, std::fabs(10 * std::log10(e1 / e2)));
      }
    }
    EXPECT_LT(worst, 1.0);
  }
}

TEST(AdtsAac, FramesOfSeveralBlocksGiveTheSameSamples) {
  std::string s = aact::encode("clicks", 44100, 2, kNoPns);
  Bytes single = aact::slurp(s);
  Decoded ref = decode_file(s);
  for (int k = 2; k <= 4; k++) {
    for (bool crc : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (crc ? " blocks with CRC" : " blocks"));
      Decoded j = decode_all(aact::join_blocks(single, k, crc));
      EXPECT_EQ(j.frames, (ref.frames + k - 1) / k);
      EXPECT_EQ(j.samples[0], 1024 * k);
      EXPECT_EQ(j.pcm, ref.pcm);
    }
  }
}

TEST(AdtsAac, ProfilesOtherThanLowComplexityAreRefused) {
  for (const char* prof : {"aac_main", "aac_ltp"}) {
    SCOPED_TRACE(prof);
    Bytes s = aact::slurp(aact::encode("clicks", 44100, 2, {"-strict", "-2", "-profile:a", prof}));
    ASSERT_GT(s.size(), 7u);
    Dec d(aac_open());
    int16_t pcm[AAC_MAX_FRAME_SAMPLES];
    int n, ch, rate;
    EXPECT_EQ(aac_decode(d.get(), s.data(), (int)s.size(), pcm, &n, &ch, &rate), -1);
  }
  const int v[4] = {1, 0, 0, 0};
  Bytes f = aact::adts(1, 4, 1, aact::sce_block(v));
  Dec d(aac_open());
  int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  int n, ch, rate;
  EXPECT_EQ(aac_decode(d.get(), f.data(), (int)f.size(), pcm, &n, &ch, &rate), (int)f.size());
  Bytes ssr = f;
  ssr[2] = (uint8_t)((ssr[2] & 0x3F) | (2 << 6));
  EXPECT_EQ(aac_decode(d.get(), ssr.data(), (int)ssr.size(), pcm, &n, &ch, &rate), -1);
  Bytes idx13 = f;
  idx13[2] = (uint8_t)((idx13[2] & 0xC3) | (13 << 2));
  EXPECT_EQ(aac_decode(d.get(), idx13.data(), (int)idx13.size(), pcm, &n, &ch, &rate), -1);
  EXPECT_EQ(aac_sync(idx13.data(), (int)idx13.size()), -1);
}

TEST(AdtsAac, FramingNeedsTheWholeFrameAndSyncSkipsJunk) {
  const int v[4] = {3, -2, 0, 1};
  Bytes f = aact::adts(1, 4, 1, aact::sce_block(v));
  Dec d(aac_open());
  int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  int n, ch, rate;
  EXPECT_EQ(aac_decode(d.get(), f.data(), 6, pcm, &n, &ch, &rate), 0);
  EXPECT_EQ(aac_decode(d.get(), f.data(), (int)f.size() - 1, pcm, &n, &ch, &rate), 0);
  EXPECT_EQ(aac_decode(d.get(), f.data(), (int)f.size(), pcm, &n, &ch, &rate), (int)f.size());
  EXPECT_EQ(n, 1024);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(rate, 44100);

  Bytes junk = {0x00, 0xFF, 0x12, 0xFF, 0xF1, 0x3C};  // a bad second byte, then a header with index 15
  junk.insert(junk.end(), f.begin(), f.end());
  EXPECT_EQ(aac_sync(junk.data(), (int)junk.size()), 6);
  EXPECT_EQ(aac_sync(junk.data(), 12), -1);  // fewer than 7 bytes from the header on
  Bytes none(100, 0xAB);
  EXPECT_EQ(aac_sync(none.data(), (int)none.size()), -1);
}

// A failing channel stream consumes its frame and gives no samples; the decoder goes on with the next frame.
TEST(AdtsAac, BadChannelStreamsConsumeTheFrameSilently) {
  const int v[4] = {5, 0, 0, 0};
  aact::IcsOpts pred, gc, far_pulse, tns21, tns20;
  pred.predictor = 1;
  gc.gain_control = 1;
  far_pulse.pulse_start = 48;  // band 48 starts at 960; four offsets of 31 end past 1023
  for (int i = 0; i < 4; i++) far_pulse.pulse_off[i] = 31, far_pulse.pulse_amp[i] = 1;
  tns20.tns_order = 20;
  tns21.tns_order = 21;
  Dec d(aac_open());
  int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  int n, ch, rate;
  for (const aact::IcsOpts* o : {&pred, &gc, &far_pulse, &tns21}) {
    Bytes f = aact::adts(1, 4, 1, aact::sce_block(v, *o));
    EXPECT_EQ(aac_decode(d.get(), f.data(), (int)f.size(), pcm, &n, &ch, &rate), (int)f.size());
    EXPECT_EQ(n, 0);
  }
  Bytes ok = aact::adts(1, 4, 1, aact::sce_block(v, tns20));
  EXPECT_EQ(aac_decode(d.get(), ok.data(), (int)ok.size(), pcm, &n, &ch, &rate), (int)ok.size());
  EXPECT_EQ(n, 1024);
}

TEST(AdtsAac, SilentAndClippingFrames) {
  Dec d(aac_open());
  static int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  int n, ch, rate;
  const int zero[4] = {0, 0, 0, 0};
  Bytes f = aact::adts(1, 4, 1, aact::sce_block(zero));
  ASSERT_EQ(aac_decode(d.get(), f.data(), (int)f.size(), pcm, &n, &ch, &rate), (int)f.size());
  ASSERT_EQ(n, 1024);
  for (int i = 0; i < 1024; i++) ASSERT_EQ(pcm[i], 0);

  // One line at the largest escape value and a high gain: far beyond full scale in both directions.
  const int loud[4] = {8191, 0, 0, 0};
  aact::IcsOpts o;
  o.gain = 180;
  Bytes g = aact::adts(1, 4, 1, aact::sce_block(loud, o));
  int top = 0, bottom = 0;
  for (int rep = 0; rep < 2; rep++) {
    ASSERT_EQ(aac_decode(d.get(), g.data(), (int)g.size(), pcm, &n, &ch, &rate), (int)g.size());
    ASSERT_EQ(n, 1024);
    for (int i = 0; i < 1024; i++) {
      top += pcm[i] == 32767;
      bottom += pcm[i] == -32768;
    }
  }
  EXPECT_GT(top, 100);
  EXPECT_GT(bottom, 100);
}

TEST(AdtsAac, StereoPairsInterleave) {
  static int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  int n, ch, rate;
  const int v[4] = {40, 0, 0, 0};
  // Right channel as the left one (intensity, position 0) and as its negation.
  for (int book : {15, 14}) {
    Dec d(aac_open());
    Bytes f = aact::adts(1, 3, 2, aact::cpe_block(v, book, 0, 140));
    ASSERT_EQ(aac_decode(d.get(), f.data(), (int)f.size(), pcm, &n, &ch, &rate), (int)f.size());
    ASSERT_EQ(ch, 2);
    ASSERT_EQ(rate, 48000);
    int nonzero = 0;
    for (int i = 0; i < 1024; i++) {
      ASSERT_EQ(pcm[2 * i + 1], book == 15 ? pcm[2 * i] : -pcm[2 * i]) << i;
      nonzero += pcm[2 * i] != 0;
    }
    EXPECT_GT(nonzero, 500);
  }
}

// The video player's decoder links beside this one (the browser and the player each carry their own); on the
// same mono stream the two agree to the fixed-point decoder's precision.
TEST(AdtsAac, AgreesWithTheVideoDecoderLinkedBesideIt) {
  std::string s = aact::encode("clicks", 48000, 1, kNoPns);
  Bytes raw = aact::slurp(s);
  Decoded own = decode_all(raw);
  const uint8_t asc[2] = {0x11, 0x88};  // AAC LC, 48000 Hz, one channel
  AacDecoder* v = aac_open(asc, 2);
  ASSERT_TRUE(v);
  std::vector<double> video;
  int16_t pcm[1024];
  for (const aact::Frame& f : aact::adts_frames(raw)) {
    int hl = aact::adts_header_len(raw.data() + f.off);
    ASSERT_EQ(aac_decode(v, raw.data() + f.off + hl, (int)f.len - hl, pcm), 1024);
    video.insert(video.end(), pcm, pcm + 1024);
  }
  aac_close(v);
  aact::Cmp c = aact::compare(own.pcm.data(), own.pcm.size(), video.data(), video.size());
  EXPECT_EQ(c.n, own.pcm.size());
  EXPECT_GE(c.snr, 60);
}

}  // namespace
