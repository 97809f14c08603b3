// MPEG audio frames against ffprobe's packets and ffmpeg's samples, on streams from ffmpeg's encoders (libmp3lame
// and mp2), clean and damaged.
#include "pelvaron/mp3dec.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <map>
#include <sstream>

#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

const std::string& dir() {
  static std::string d = kvt::tmpdir("mp3");
  return d;
}

Bytes slurp(const std::string& p) {
  std::string s;
  kvt::read_file(p, s);
  return Bytes(s.begin(), s.end());
}

// An MPEG audio file of ffmpeg's: 3 s of a tone with clicks and a little noise at the rate and channel count.
std::string encode(int rate, int ch, const std::vector<std::string>& flags, const char* ext = ".mp3") {
  static int n = 0;
  std::string out = dir() + "/m" + std::to_string(n++) + ext;
  std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "aevalsrc=exprs='0.35*sin(2*PI*440*t)+if(lt(mod(t,0.3),0.003),0.25,0)|"
                                "0.35*sin(2*PI*660*t)':s=48000:d=3",
                                "-f", "lavfi", "-i", "anoisesrc=d=3:a=0.02:r=48000:seed=5", "-filter_complex",
                                "[0][1]amix=inputs=2:normalize=0", "-ar", std::to_string(rate), "-ac",
                                std::to_string(ch)};
  a.insert(a.end(), flags.begin(), flags.end());
  a.push_back(out);
  return kvt::run(a) == 0 ? out : "";
}

const std::vector<std::string> kLame = {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"};

std::vector<std::string> lame(const std::vector<std::string>& more) {
  std::vector<std::string> v = kLame;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

struct Probe {
  std::vector<int> sizes;
  int rate = 0, channels = 0;
};

Probe probe(const std::string& path) {
  Probe p;
  std::string out;
  kvt::run({"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", path}, &out);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) p.sizes.push_back(std::stoi(line));
  kvt::run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", path}, &out);
  sscanf(out.c_str(), "%d,%d", &p.rate, &p.channels);
  return p;
}

// ffmpeg's floating-point decoders (its default for Layer II is a fixed-point one).
Pcm ffmpeg_pcm(const std::string& path, int layer) {
  std::string out;
  kvt::run({"ffmpeg", "-v", "error", "-c:a", layer == 2 ? "mp2float" : "mp3float", "-i", path, "-f", "s16le", "-"},
           &out);
  Pcm p(out.size() / 2);
  memcpy(p.data(), out.data(), p.size() * 2);
  return p;
}

// libmpg123 given the whole file at once, without our frame finder in between.
Pcm mpg123_whole(const std::string& path) {
  Bytes d = slurp(path);
  Pcm out;
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(mh);
  const long* rates;
  size_t n;
  mpg123_rates(&rates, &n);
  for (size_t i = 0; i < n; i++) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  mpg123_feed(mh, d.data(), d.size());
  int rc;
  off_t num;
  unsigned char* audio;
  size_t bytes;
  while ((rc = mpg123_decode_frame(mh, &num, &audio, &bytes)) == MPG123_OK || rc == MPG123_NEW_FORMAT) {
    const int16_t* p = (const int16_t*)audio;
    out.insert(out.end(), p, p + bytes / 2);
  }
  mpg123_delete(mh);
  return out;
}

struct Decoded {
  std::vector<int> sizes;  // frames found
  std::vector<int> samples;
  int rate = 0, channels = 0, layer = 0, kbps = 0;
  long junk = 0;
  Pcm pcm;
};

// Feeds the data through a 16 KB window the way the player does.
Decoded decode_all(const Bytes& s, size_t window = 16384) {
  Decoded r;
  mp3dec_t dec{};
  mp3dec_init(&dec);
  static int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME * 2];
  size_t pos = 0;
  while (pos < s.size()) {
    int have = (int)std::min(window, s.size() - pos);
    mp3dec_frame_info_t info;
    int n = mp3dec_decode_frame(&dec, s.data() + pos, have, pcm, &info);
    if (info.frame_bytes == 0) {
      if (pos + have >= s.size()) break;  // the end: what is left is no whole frame
      ADD_FAILURE() << "asked for more with " << have << " bytes at " << pos;
      break;
    }
    pos += info.frame_bytes;
    if (!info.hz) {
      r.junk += info.frame_bytes;
      EXPECT_EQ(n, 0);
      continue;
    }
    r.sizes.push_back(info.frame_bytes);
    r.samples.push_back(n);
    r.rate = info.hz;
    r.channels = info.channels;
    r.layer = info.layer;
    r.kbps = info.bitrate_kbps;
    r.pcm.insert(r.pcm.end(), pcm, pcm + n * info.channels);
  }
  mp3dec_free(&dec);
  return r;
}

struct Cmp {
  double snr = 0;
  int max_err = 0;
};

Cmp compare(const Pcm& a, size_t a_off, const Pcm& b, size_t b_off) {
  Cmp c;
  double se = 0, sr = 0;
  size_t n = std::min(a.size() - a_off, b.size() - b_off);
  for (size_t i = 0; i < n; i++) {
    double e = a[a_off + i] - b[b_off + i];
    se += e * e;
    sr += (double)b[b_off + i] * b[b_off + i];
    c.max_err = std::max(c.max_err, (int)std::fabs(e));
  }
  c.snr = se > 0 ? 10 * std::log10(sr / se) : 200;
  return c;
}

// Frames and format as ffprobe gives them; samples exactly libmpg123's own over the whole file, and within one
// step of ffmpeg's (at least 95 dB) in every frame where libmpg123 and ffmpeg agree. The two libraries disagree
// on frames around the clicks of MPEG-2 at 24 kHz (about 8 % of that stream's frames); at most 10 % are allowed
// to be such frames.
void expect_matches_peers(const std::string& path, int layer) {
  ASSERT_FALSE(path.empty());
  Probe p = probe(path);
  Decoded d = decode_all(slurp(path));
  EXPECT_EQ(d.sizes, p.sizes);
  EXPECT_EQ(d.rate, p.rate);
  EXPECT_EQ(d.channels, p.channels);
  EXPECT_EQ(d.layer, layer);
  EXPECT_EQ(d.junk, 0);
  Pcm whole = mpg123_whole(path);
  EXPECT_TRUE(d.pcm == whole);
  Pcm ref = ffmpeg_pcm(path, layer);
  ASSERT_EQ(d.pcm.size(), ref.size());
  Pcm own_ok, ref_ok;
  size_t pos = 0, disagree = 0;
  for (size_t f = 0; f < d.samples.size(); f++) {
    size_t n = (size_t)d.samples[f] * (size_t)d.channels;
    bool agree = true;
    for (size_t i = pos; i < pos + n && i < whole.size(); i++)
      if (std::abs(whole[i] - ref[i]) > 1) agree = false;
    if (agree) {
      own_ok.insert(own_ok.end(), d.pcm.begin() + (long)pos, d.pcm.begin() + (long)(pos + n));
      ref_ok.insert(ref_ok.end(), ref.begin() + (long)pos, ref.begin() + (long)(pos + n));
    } else {
      disagree++;
    }
    pos += n;
  }
  EXPECT_LE(disagree * 10, d.samples.size());
  Cmp c = compare(own_ok, 0, ref_ok, 0);
  EXPECT_GE(c.snr, 95);
  EXPECT_LE(c.max_err, 1);
}

TEST(Mp3Dec, EveryMpegRateMatchesFfprobeAndFfmpeg) {
  for (int rate : {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000}) {
    SCOPED_TRACE(rate);
    expect_matches_peers(encode(rate, 2, lame({"-b:a", rate >= 32000 ? "128k" : "48k"})), 3);
  }
}

TEST(Mp3Dec, BitRateModesAndChannelModes) {
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {1, lame({"-b:a", "64k"})},                          // mono
      {2, lame({"-q:a", "2"})},                            // VBR
      {2, lame({"-b:a", "160k", "-joint_stereo", "1"})},   // joint stereo
      {2, lame({"-b:a", "160k", "-joint_stereo", "0"})},   // plain stereo
      {2, lame({"-abr", "1", "-b:a", "96k"})},             // average bit rate
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.second[c.second.size() - 1]);
    expect_matches_peers(encode(44100, c.first, c.second), 3);
  }
  Decoded vbr = decode_all(slurp(encode(44100, 2, lame({"-q:a", "2"}))));
  std::map<int, int> rates;
  for (size_t i = 0; i < vbr.sizes.size(); i++) rates[vbr.sizes[i]]++;
  EXPECT_GT(rates.size(), 3u) << "the VBR stream should vary its frame sizes";
}

TEST(Mp3Dec, LayerTwo) {
  for (int rate : {48000, 44100, 32000, 24000, 22050, 16000}) {
    for (int ch : {1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + "/" + std::to_string(ch));
      expect_matches_peers(encode(rate, ch, {"-c:a", "mp2", "-b:a", rate >= 32000 ? "192k" : "64k"}, ".mp2"), 2);
    }
  }
}

// The frames of a damaged stream from the first one found on, against ffprobe's frames of the clean stream.
void expect_tail(const Decoded& d, const Probe& clean, size_t from_clean, size_t from_ours = 0) {
  ASSERT_GT(d.sizes.size(), from_ours);
  std::vector<int> a(d.sizes.begin() + (long)from_ours, d.sizes.end());
  std::vector<int> b(clean.sizes.begin() + (long)from_clean, clean.sizes.end());
  EXPECT_EQ(a, b);
}

TEST(Mp3Dec, JunkTagsAndDamageResynchronise) {
  std::string path = encode(44100, 2, lame({"-b:a", "128k"}));
  Bytes clean = slurp(path);
  Probe p = probe(path);
  Decoded ref = decode_all(clean);
  ASSERT_EQ(ref.sizes, p.sizes);

  {
    SCOPED_TRACE("junk before the stream");
    Bytes s;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; i++) {
      x = x * 1103515245 + 12345;
      s.push_back((uint8_t)(x >> 23));
    }
    s.insert(s.end(), clean.begin(), clean.end());
    Decoded d = decode_all(s);
    expect_tail(d, p, 0);
    EXPECT_EQ(d.junk, 5000);
    EXPECT_EQ(d.pcm, ref.pcm);
  }
  {
    SCOPED_TRACE("an ID3v2 tag holding false frame headers");
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0};  // 4096 bytes of frames follow
    for (int i = 0; i < 4096; i += 4) tag.insert(tag.end(), {0xFF, 0xFB, 0x90, 0x44});
    Bytes s = tag;
    s.insert(s.end(), clean.begin(), clean.end());
    Decoded d = decode_all(s, 3000);  // the tag is longer than the window
    expect_tail(d, p, 0);
    EXPECT_EQ(d.junk, (long)tag.size());
    EXPECT_EQ(d.pcm, ref.pcm);
  }
  {
    SCOPED_TRACE("a start in the middle of a frame");
    Bytes s(clean.begin() + 100, clean.end());
    Decoded d = decode_all(s);
    expect_tail(d, p, 1);
    EXPECT_EQ(d.junk, (long)p.sizes[0] - 100);
  }
  {
    SCOPED_TRACE("a frame cut short");
    size_t off = 0;
    for (int i = 0; i < 10; i++) off += (size_t)p.sizes[i];
    Bytes s(clean.begin(), clean.begin() + (long)(off + 150));
    s.insert(s.end(), clean.begin() + (long)(off + (size_t)p.sizes[10]), clean.end());
    Decoded d = decode_all(s);
    // The cut frame swallows the start of the next; the one after is found again, and its sound is whole again
    // once the bit reservoir holds no more of the lost frame.
    ASSERT_GT(d.sizes.size(), 12u);
    EXPECT_EQ(std::vector<int>(d.sizes.begin(), d.sizes.begin() + 10), std::vector<int>(p.sizes.begin(), p.sizes.begin() + 10));
    size_t back = d.sizes.size() - (p.sizes.size() - 12);
    expect_tail(d, p, 12, back);
    Cmp c = compare(d.pcm, d.pcm.size() - (ref.pcm.size() - 16 * 1152 * 2), ref.pcm, 16 * 1152 * 2);
    EXPECT_GE(c.snr, 95);
  }
}

TEST(Mp3Dec, AskForMoreOnlyWithoutAWholeFrame) {
  std::string path = encode(44100, 2, lame({"-b:a", "128k"}));
  Bytes s = slurp(path);
  mp3dec_t dec{};
  mp3dec_init(&dec);
  int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME * 2];
  mp3dec_frame_info_t info;
  EXPECT_EQ(mp3dec_decode_frame(&dec, s.data(), 3, pcm, &info), 0);
  EXPECT_EQ(info.frame_bytes, 0);
  EXPECT_EQ(mp3dec_decode_frame(&dec, s.data(), 300, pcm, &info), 0);
  EXPECT_EQ(info.frame_bytes, 0);
  // The first frame counts once the header after it is seen.
  int n = mp3dec_decode_frame(&dec, s.data(), (int)s.size(), pcm, &info);
  EXPECT_EQ(n, 1152);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.hz, 44100);
  EXPECT_EQ(info.layer, 3);
  EXPECT_EQ(info.bitrate_kbps, 128);
  // In step, a whole frame decodes without the next header; a part of one asks for more.
  int used = info.frame_bytes;
  n = mp3dec_decode_frame(&dec, s.data() + used, 300, pcm, &info);
  EXPECT_EQ(info.frame_bytes, 0);
  Bytes none(20000, 0x55);
  mp3dec_init(&dec);
  n = mp3dec_decode_frame(&dec, none.data(), (int)none.size(), pcm, &info);
  EXPECT_EQ(n, 0);
  EXPECT_GT(info.frame_bytes, 19000);
  mp3dec_free(&dec);
}

// A LAME information frame leads the stream ffmpeg writes by default: it holds no sound.
TEST(Mp3Dec, InformationFrameGivesNoSamples) {
  std::string path = encode(44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"});
  Probe p = probe(path);
  Decoded d = decode_all(slurp(path));
  ASSERT_EQ(d.sizes.size(), p.sizes.size() + 1);
  EXPECT_EQ(d.samples[0], 0);
  EXPECT_EQ(std::vector<int>(d.sizes.begin() + 1, d.sizes.end()), p.sizes);
}

}  // namespace
