// Playing on the virtual clock: every picture against ffmpeg's own decode (Baseline, Main, High) and the box
// geometry, the show / hold / drop rules at their edges, seek, pause, decoding too slow for the film, and the
// sound as the audio.device capture recorded it against ffmpeg's decode, with the gain control.
#include "tests/video/player_env.h"
#include "video/vplay_conv.h"

#include <cmath>
#include <cstring>

namespace {

using vpt::env;

VideoPlayer* open_film(const std::string& name, int w, int h, int rate = 0, int drop_nonref = 0) {
  char err[128];
  VideoPlayer* p = vp_open(vpt::http_url(name).c_str(), vpt::temp_name().c_str(), "", w, h, drop_nonref, rate, err,
                           sizeof err);
  EXPECT_NE(p, nullptr) << err;
  return p;
}

// ffmpeg's RGB of every picture at the film's own size.
std::string reference_rgb(const std::string& file) {
  const std::string out = file + ".rgb";
  if (access(out.c_str(), R_OK) != 0) {
    EXPECT_EQ(kvt::run({"ffmpeg", "-v", "error", "-y", "-i", file, "-vf",
                        "scale=flags=neighbor+accurate_rnd+full_chroma_int:in_range=tv:in_color_matrix=bt601,"
                        "format=rgb24",
                        "-f", "rawvideo", out}),
              0);
  }
  std::string s;
  kvt::read_file(out, s);
  return s;
}

// Steps until the first picture is shown (the clock then starts at it).
bool first_picture(VideoPlayer* p) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!p->ended && std::chrono::steady_clock::now() < until) {
    if (vp_step(p)) return true;
    vpt::sleep_ms(vp_next_ms(p));
  }
  return false;
}

TEST(VideoPictures, EveryPictureIsShownOnceAndMatchesFfmpegsDecode) {
  VPT_NEED_PEERS();
  for (const char* profile : {"baseline", "main", "high"}) {
    const std::string name = std::string("pic_") + profile + ".mp4";
    const std::string f = vpt::film(name, vpt::synth(profile, "640x360", 25, 2, false));
    const std::string ref = reference_rgb(f);
    const size_t fb = 640 * 360 * 3;
    const int frames = vpt::probe_frames(f);
    ASSERT_EQ(ref.size(), fb * size_t(frames));
    VideoPlayer* p = open_film(name, 640, 360);
    ASSERT_NE(p, nullptr);
    int worst = 0;
    double sum = 0;
    int64_t last_pos = -1;
    int n = 0;
    const vpt::Played r = vpt::play(p, [&](VideoPlayer* vp) {
      int w, h;
      const uint8_t* rgb = vp_rgb(vp, &w, &h);
      ASSERT_LT(n, frames);
      EXPECT_GT(vp->position, last_pos);  // display order
      last_pos = vp->position;
      EXPECT_EQ(vp->position, int64_t(n) * 40);
      const uint8_t* want = reinterpret_cast<const uint8_t*>(ref.data()) + fb * size_t(n);
      for (size_t i = 0; i < fb; i++) {
        const int d = std::abs(int(rgb[i]) - int(want[i]));
        worst = std::max(worst, d);
        sum += d;
      }
      n++;
    });
    EXPECT_EQ(r.shown, frames) << profile;
    EXPECT_LE(worst, 1) << profile;
    EXPECT_LE(sum / (double(fb) * frames), 0.12) << profile;  // about 0.1: rounding of the fixed point
    EXPECT_EQ(r.statuses.back(), vpt::koniec(frames)) << profile;
    EXPECT_EQ(vp_next_ms(p), 1000);
    vp_close(p);
  }
}

TEST(VideoPictures, PicturesKeepTheirAspectCentredInTheBox) {
  VPT_NEED_PEERS();
  struct Case {
    const char* size;
    int bw, bh;
    int ow, oh;
  };
  const Case cases[] = {
      {"640x480", 640, 360, 480, 360},
      {"1280x720", 640, 360, 640, 360},
      {"320x240", 640, 360, 480, 360},
      {"640x360", 320, 240, 320, 180},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("geo_") + c.size + ".mp4";
    const std::string f = vpt::film(name, vpt::synth("high", c.size, 25, 1, false));
    const std::string ref = reference_rgb(f);
    int pw = 0, ph = 0;
    sscanf(c.size, "%dx%d", &pw, &ph);
    VideoPlayer* p = open_film(name, c.bw, c.bh);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(first_picture(p));
    int w, h;
    const uint8_t* rgb = vp_rgb(p, &w, &h);
    ASSERT_EQ(w, c.bw);
    ASSERT_EQ(h, c.bh);
    const int ox = (c.bw - c.ow) / 2, oy = (c.bh - c.oh) / 2;
    int worst = 0;
    int64_t outside = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* o = rgb + (size_t(y) * w + x) * 3;
        if (x < ox || x >= ox + c.ow || y < oy || y >= oy + c.oh) {
          outside += o[0] + o[1] + o[2];
          continue;
        }
        const int sx = (x - ox) * pw / c.ow, sy = (y - oy) * ph / c.oh;
        const uint8_t* want = reinterpret_cast<const uint8_t*>(ref.data()) + (size_t(sy) * pw + sx) * 3;
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(int(o[k]) - int(want[k])));
      }
    EXPECT_EQ(outside, 0) << c.size;  // black bars
    EXPECT_LE(worst, 1) << c.size;
    vp_close(p);
  }
}

// The vector rows against the scalar ones, byte for byte: every luma and chroma triple, then rows of every
// length around the vector width (and the widest box) with guard bytes that must stay untouched.
TEST(VideoPictures, VectorRowsGiveTheScalarRowsBytes) {
  const int n = 65536;
  std::vector<uint8_t> y(n), u(n), v(n), a(size_t(n) * 3), b(size_t(n) * 3);
  for (int e = 0; e < 256; e++) {
    for (int i = 0; i < n; i++) y[i] = uint8_t(i), u[i] = uint8_t(i >> 8), v[i] = uint8_t(e);
    vconv_row1(y.data(), u.data(), v.data(), a.data(), n);
    vconv_row1_scalar(y.data(), u.data(), v.data(), b.data(), n);
    ASSERT_EQ(a, b) << "V " << e;
  }
  // Fixed points of the studio range: black, white, grey and a clipped saturated red.
  struct Px {
    uint8_t y, u, v, r, g, b;
  };
  for (const Px& c : {Px{16, 128, 128, 0, 0, 0}, Px{235, 128, 128, 255, 255, 255}, Px{126, 128, 128, 128, 128, 128},
                      Px{81, 90, 255, 255, 0, 0}}) {
    uint8_t o[3];
    vconv_row1_scalar(&c.y, &c.u, &c.v, o, 1);
    EXPECT_EQ(o[0], c.r) << int(c.y);
    EXPECT_EQ(o[1], c.g) << int(c.y);
    EXPECT_EQ(o[2], c.b) << int(c.y);
  }
  uint32_t seed = 12345;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245 + 12345;
    y[i] = uint8_t(seed >> 24), u[i] = uint8_t(seed >> 16), v[i] = uint8_t(seed >> 8);
  }
  for (const int len : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 639, 640, 641, 1280}) {
    for (const int off : {0, 7}) {  // the vector loads and stores need no alignment
      for (const bool pairs : {true, false}) {
        std::vector<uint8_t> va(size_t(len) * 3 + 16, 0xa5), sa(va.size(), 0xa5);
        const uint8_t *yy = y.data() + off, *uu = u.data() + off, *vv = v.data() + off;
        (pairs ? vconv_row2 : vconv_row1)(yy, uu, vv, va.data() + 8, len);
        (pairs ? vconv_row2_scalar : vconv_row1_scalar)(yy, uu, vv, sa.data() + 8, len);
        EXPECT_EQ(va, sa) << len << " pixels at " << off << (pairs ? ", chroma for two" : ", chroma each");
      }
      // Two rows on one chroma row.
      std::vector<uint8_t> v0(size_t(len) * 3 + 16, 0xa5), v1(v0), s0(v0), s1(v0);
      const uint8_t *y0 = y.data() + off, *y1 = y0 + 1300, *uu = u.data() + off, *vv = v.data() + off;
      vconv_rows2(y0, y1, uu, vv, v0.data() + 8, v1.data() + 8, len);
      vconv_row2_scalar(y0, uu, vv, s0.data() + 8, len);
      vconv_row2_scalar(y1, uu, vv, s1.data() + 8, len);
      EXPECT_EQ(v0, s0) << len << " pixels at " << off << ", first of two rows";
      EXPECT_EQ(v1, s1) << len << " pixels at " << off << ", second of two rows";
    }
  }
}

TEST(VideoTiming, PicturesAreShownHeldOrDroppedByTheClock) {
  VPT_NEED_PEERS();
  vpt::film("tim.mp4", vpt::synth("baseline", "320x240", 25, 2, false));
  VideoPlayer* p = open_film("tim.mp4", 320, 240);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(first_picture(p));  // picture 0 at clock time t0
  const int64_t t0 = plat_mono_ms();
  struct Act {
    int64_t at;  // clock time of the step after t0
    int shown;   // vp_step's answer
    int dropped, next_ms;
    int64_t position;
  };
  const Act acts[] = {
      {10, 0, 0, 30, 0},     // picture 1 (due at 40) is held, 30 ms to wait
      {37, 1, 0, -1, 40},    // 3 ms before it is due: shown
      {180, 1, 0, -1, 80},   // picture 2, 100 ms late: shown
      {280, 0, 1, -1, 80},   // picture 3, 160 ms late, 100 ms after the last shown: dropped
      {280, 1, 1, -1, 160},  // picture 4, 120 ms late: shown
      {530, 1, 1, -1, 200},  // picture 5, 330 ms late but 250 ms after the last shown: shown
  };
  for (const Act& a : acts) {
    vpt::sleep_ms(t0 + a.at - plat_mono_ms());
    ASSERT_EQ(plat_mono_ms(), t0 + a.at);
    EXPECT_EQ(vp_step(p), a.shown) << a.at;
    EXPECT_EQ(p->dropped, a.dropped) << a.at;
    EXPECT_EQ(p->position, a.position) << a.at;
    if (a.next_ms >= 0) {
      EXPECT_EQ(vp_next_ms(p), a.next_ms) << a.at;
    }
  }
  // Held far ahead: at most 100 ms.
  p->held_cts = p->first_cts + p->tracks[0].timescale * 5;
  p->held = 1;
  EXPECT_EQ(vp_next_ms(p), 100);
  p->held = 0;
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(r.statuses.back().compare(0, 15, "Wideo: koniec ("), 0);
  EXPECT_NE(r.statuses.back().find("komputer za wolny na pelne tempo"), std::string::npos);
  vp_close(p);
}

TEST(VideoTiming, DecodingTooSlowSkipsAndDropsAndSaysSo) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("slow.mp4", vpt::synth("main", "320x240", 25, 4, false));
  VideoPlayer* p = open_film("slow.mp4", 320, 240);
  ASSERT_NE(p, nullptr);
  int64_t last = -1, gap = 0;
  const vpt::Played r = vpt::play(
      p,
      [&](VideoPlayer*) {
        const int64_t now = plat_mono_ms();
        if (last >= 0) gap = std::max(gap, now - last);
        last = now;
      },
      70);
  EXPECT_GT(p->skipped, 0);
  EXPECT_GT(p->dropped, 0);
  EXPECT_LT(r.shown, vpt::probe_frames(f));
  EXPECT_LE(gap, 200 + 70 + 40);  // never long without a picture
  bool said = false;
  for (const std::string& s : r.statuses) said |= s.find("(za wolno: pominieto ") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(r.statuses.back(),
            "Wideo: koniec (" + std::to_string(r.shown) + " klatek, komputer za wolny na pelne tempo)");
  vp_close(p);

  // The user's own choice to pass over non-reference pictures is not slowness.
  p = open_film("slow.mp4", 320, 240, 0, 1);
  ASSERT_NE(p, nullptr);
  const vpt::Played r2 = vpt::play(p);
  EXPECT_EQ(p->skipped, 0);
  EXPECT_LT(r2.shown, vpt::probe_frames(f));
  EXPECT_EQ(r2.statuses.back(), vpt::koniec(r2.shown));
  vp_close(p);
}

// Plays until the position reaches at_ms.
void play_to(VideoPlayer* p, int64_t at_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!p->ended && p->position < at_ms && std::chrono::steady_clock::now() < until) {
    vp_step(p);
    vpt::sleep_ms(vp_next_ms(p));
  }
}

TEST(VideoSeek, SeeksGoToTheNearestDownloadedKeyFrame) {
  VPT_NEED_PEERS();
  vpt::film("seek.mp4", vpt::synth("main", "320x240", 25, 8, false));  // key frames every 2 s
  VideoPlayer* p = open_film("seek.mp4", 320, 240);
  ASSERT_NE(p, nullptr);
  vp_seek_rel(p, 1000);  // no header yet: nothing
  EXPECT_EQ(p->seek_target, -1);
  play_to(p, 5000);
  ASSERT_GE(p->position, 5000);
  struct Case {
    int64_t delta, lands;
  };
  const Case cases[] = {
      {-10000, 0},  // clamped to the start
      {5000, 4000},  // 5 s lies between 4 and 6: the earlier
      {3100, 6000},
      {60000, 6000},  // past the end: the last key frame
  };
  for (const Case& c : cases) {
    vp_seek_rel(p, c.delta);
    EXPECT_STREQ(vp_status(p), "Wideo: przewijanie...");
    EXPECT_EQ(p->seek_target, c.lands) << c.delta;
    ASSERT_TRUE(first_picture(p));
    EXPECT_EQ(p->position, c.lands) << c.delta;
    EXPECT_EQ(p->seek_target, -1);
    vpt::sleep_ms(40);
  }
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(p->dropped + p->skipped, 0);
  EXPECT_EQ(r.statuses.back(), vpt::koniec(p->shown));
  vp_close(p);
}

TEST(VideoPause, PausingKeepsThePositionAndWaitsForTheDownload) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("fast.mp4", vpt::synth("baseline", "640x360", 25, 6, false,
                                                        {"-b:v", "2000k", "-movflags", "+faststart"}));
  unlink((env().dir + "/py.log.go").c_str());
  char err[128];
  VideoPlayer* p = vp_open(vpt::py_url("hold", "fast.mp4?at=700000").c_str(), vpt::temp_name().c_str(), "", 640,
                           360, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  play_to(p, 400);
  ASSERT_GE(p->position, 400);
  const int64_t pos = p->position;
  vp_pause(p, 1);
  EXPECT_TRUE(vp_paused(p));
  EXPECT_STREQ(vp_status(p), "Wideo: pauza 0:00 / 0:06");
  EXPECT_EQ(vp_next_ms(p), 20);
  EXPECT_EQ(vp_active(p), 1);
  for (int i = 0; i < 100; i++) {
    EXPECT_EQ(vp_step(p), 0);
    vpt::sleep_ms(20);
  }
  EXPECT_EQ(p->position, pos);
  kvt::write_file(env().dir + "/py.log.go", "");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!p->finished && std::chrono::steady_clock::now() < until) {
    vp_step(p);
    vpt::sleep_ms(20);
  }
  EXPECT_EQ(vp_next_ms(p), 1000);
  EXPECT_EQ(vp_active(p), 0);
  vp_pause(p, -1);
  EXPECT_FALSE(vp_paused(p));
  EXPECT_STREQ(vp_status(p), "Wideo: 0:00 / 0:06");
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(p->dropped + p->skipped, 0);  // the pause made nothing late
  EXPECT_EQ(r.statuses.back(), vpt::koniec(vpt::probe_frames(f)));
  vp_close(p);
}

// ---- Sound -------------------------------------------------------------------------------------------------

std::string new_wav(const std::string& name) {
  const std::string path = env().dir + "/" + name + ".wav";
  setenv("KVHOST_AUDIO", ("wav:" + path).c_str(), 1);
  return path;
}

// Plays to the end and until the sound output has played everything queued; the device rate.
int play_out(VideoPlayer* p) {
  vpt::play(p, nullptr, 0);
  int rate = p->snd_rate;
  for (int i = 0; i < 500 && plat_snd_room() < 6; i++) vpt::sleep_ms(20);
  vp_close(p);
  return rate;
}

std::vector<int> wav_left(const std::string& path, uint32_t* rate) {
  std::string w;
  kvt::read_file(path, w);
  std::vector<int> v;
  if (w.size() < 44) return v;
  *rate = uint32_t(uint8_t(w[24])) | uint32_t(uint8_t(w[25])) << 8 | uint32_t(uint8_t(w[26])) << 16;
  for (size_t i = 44; i + 1 < w.size(); i += 2) v.push_back(int(uint8_t(w[i])) - 128);
  return v;
}

TEST(VideoSound, TheCaptureMatchesFfmpegsDecodeAtTheDevicesRate) {
  VPT_NEED_PEERS();
  const std::string f =
      vpt::film("snd.mp4", vpt::synth("baseline", "320x240", 25, 3, true, {"-b:v", "200k", "-movflags", "+faststart"}));
  ASSERT_LT(vpt::file_size(f), 393216);  // all here before the clock starts
  for (int want : {22050, 11025}) {
    const std::string wav = new_wav("snd" + std::to_string(want));
    VideoPlayer* p = open_film("snd.mp4", 320, 240, want);
    ASSERT_NE(p, nullptr);
    const int rate = play_out(p);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(rate, want, want / 50);
    uint32_t wr = 0;
    const std::vector<int> got = wav_left(wav, &wr);
    EXPECT_EQ(int(wr), rate);
    std::string raw;
    kvt::run({"ffmpeg", "-v", "error", "-i", f, "-ac", "1", "-ar", std::to_string(rate), "-f", "s16le", "-"}, &raw);
    std::vector<double> ref(raw.size() / 2);
    for (size_t i = 0; i < ref.size(); i++) ref[i] = int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
    ASSERT_GT(ref.size(), size_t(rate * 2));
    // Its length is the film's within one chunk of rate / 5 (and the encoder's lead-in).
    int first = 0;
    while (first < int(got.size()) && got[size_t(first)] == 0) first++;
    const int64_t len = int64_t(got.size()) - first;
    EXPECT_LE(std::llabs(len - int64_t(ref.size())), rate / 5 + rate / 20) << want;
    // The best correlation over small shifts.
    double best = 0;
    const int n = int(ref.size()) - rate / 4;
    for (int lag = -rate / 10; lag <= rate / 10; lag++) {
      double sxy = 0, sxx = 0, syy = 0;
      for (int i = rate / 10; i < n; i += 3) {
        const int j = first + i + lag;
        if (j < 0 || j >= int(got.size())) continue;
        const double x = ref[size_t(i)], y = got[size_t(j)];
        sxy += x * y, sxx += x * x, syy += y * y;
      }
      if (sxx > 0 && syy > 0) best = std::max(best, sxy / std::sqrt(sxx * syy));
    }
    EXPECT_GE(best, 0.9) << want;
  }
}

TEST(VideoSound, AQuietFilmIsRaisedGraduallyAndALoudOnsetLowersTheGainAtOnce) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film(
      "quiet.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                    "aevalsrc=if(lt(t\\,2.5)\\,0.008\\,0.9)*sin(2*PI*440*t):s=44100:d=4", "-c:v", "libx264",
                    "-preset", "veryfast", "-b:v", "100k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags",
                    "+faststart"});
  new_wav("quiet");
  VideoPlayer* p = open_film("quiet.mp4", 320, 240, 22050);
  ASSERT_NE(p, nullptr);
  std::vector<int64_t> gains;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!p->ended && std::chrono::steady_clock::now() < until) {
    vp_step(p);
    if (p->snd_running && (gains.empty() || gains.back() != p->agc_gain)) gains.push_back(p->agc_gain);
    vpt::sleep_ms(vp_next_ms(p));
  }
  ASSERT_GE(gains.size(), 3u);
  size_t top = 0;
  while (top < gains.size() && gains[top] < 8192) top++;
  ASSERT_LT(top, gains.size()) << "never reached 32 times";
  EXPECT_GT(top, 0u);  // not at once
  for (size_t i = 1; i <= top; i++) EXPECT_GT(gains[i], gains[i - 1]);
  // Then the loud part: straight down, never rising between.
  size_t k = top;
  while (k < gains.size() && gains[k] == 8192) k++;
  ASSERT_LT(k, gains.size());
  EXPECT_EQ(gains[k], 256);
  vp_close(p);
}

}  // namespace
