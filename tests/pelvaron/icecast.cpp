// The radio player against icecast2 on loopback, fed by ffmpeg with MP3 and ADTS AAC: the ring holds exactly
// what a client without ICY metadata receives, titles set through the admin interface (UTF-8 and Latin-1)
// reach the status once each, and the mount's .m3u playlist leads to the mount.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/kvtest.h"
#include "support/peers.h"
#include "tests/pelvaron/capture.h"
#include "tests/pelvaron/player.h"

namespace {

class Icecast : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pvt::start();
    ASSERT_TRUE(kvt::have("icecast2") && kvt::have("ffmpeg") && kvt::have("curl"));
    ice_ = new kvt::Icecast();
    ASSERT_TRUE(ice_->start());
    dir_ = &ice_->dir;
    // Pink noise, so that no two stretches of the stream look alike.
    const std::string noise = "anoisesrc=d=120:c=pink:r=44100:a=0.8:seed=7";
    ASSERT_EQ(kvt::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", noise, "-c:a",
                        "libmp3lame", "-b:a", "128k", *dir_ + "/x.mp3"}),
              0);
    ASSERT_TRUE(ice_->feed(*dir_ + "/x.mp3", "/t.mp3", {"-c", "copy", "-f", "mp3"}, "audio/mpeg", "Test FM"));
    ASSERT_TRUE(ice_->feed(*dir_ + "/x.mp3", "/t.aac", {"-c:a", "aac", "-b:a", "96k", "-f", "adts"}, "audio/aac",
                           "Test AAC"));
  }
  static void TearDownTestSuite() {
    stream_close();
    delete ice_;
    ice_ = nullptr;
  }
  static std::string url(const std::string& path) { return ice_->url(path); }

  static void set_title(const std::string& song_query) { EXPECT_TRUE(ice_->set_title("/t.mp3", song_query)); }

  // Plays mount while a plain client (no Icy-MetaData) receives it for the same seconds; then the ring's bytes
  // must be, from a common offset on, exactly the plain client's.
  static void same_as_plain_client(const std::string& mount, const std::function<void(int)>& each_pump = nullptr) {
    const std::string plain_file = *dir_ + "/plain" + mount.substr(3);
    std::atomic<bool> done{false};
    std::thread plain([&] {
      kvt::run({"curl", "-s", "--max-time", "9", url(mount), "-o", plain_file});
      done = true;
    });
    std::string got;
    ASSERT_EQ(pvt::open(url(mount)), 1) << st.message;
    int n = 0;
    pvt::drain(&got, 400, [&] {
      if (each_pump) each_pump(n);
      n++;
      return done.load();
    });
    plain.join();
    stream_close();
    std::string ref;
    ASSERT_TRUE(kvt::read_file(plain_file, ref));
    ASSERT_GT(got.size(), 100000u);
    ASSERT_GT(ref.size(), 100000u);
    // Where our stream's bytes at 64 KiB lie in the plain client's, and how far both agree from there.
    const std::string probe = got.substr(65536, 4096);
    const size_t at = ref.find(probe);
    ASSERT_NE(at, std::string::npos) << "no common stretch";
    ASSERT_GE(at, size_t(0));
    const size_t from_got = 65536 > at ? 65536 - at : 0;
    const size_t from_ref = at > 65536 ? at - 65536 : 0;
    const size_t len = std::min(got.size() - from_got, ref.size() - from_ref);
    EXPECT_GT(len, 100000u);
    EXPECT_TRUE(got.compare(from_got, len, ref, from_ref, len) == 0) << "streams differ";
  }

  static kvt::Icecast* ice_;
  static std::string* dir_;
};
kvt::Icecast* Icecast::ice_;
std::string* Icecast::dir_;

TEST_F(Icecast, Mp3RingHoldsTheStrippedStreamAndTitlesUpdate) {
  std::vector<std::string> titles;
  bool second = false;
  same_as_plain_client("/t.mp3", [&](int n) {
    if (n == 0) {
      EXPECT_STREQ(st.station, "Test FM");
      EXPECT_EQ(icy.interval, 16000);
      EXPECT_EQ(g_aac, 0);
    }
    if (n == 15) set_title("Za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85");  // UTF-8
    if (st.title[0] && (titles.empty() || titles.back() != st.title)) titles.push_back(st.title);
    // The next title once the first has come through, so that no metadata block carries both changes.
    if (titles.size() == 1 && !second) {
      set_title("Caf%E9%20cr%E8me&charset=ISO-8859-1");  // Latin-1 bytes
      second = true;
    }
  });
  EXPECT_EQ(titles, (std::vector<std::string>{"Zażółć gęślą", "Caf\xE9 cr\xE8me"}));
}

TEST_F(Icecast, AacMountIsAac) {
  same_as_plain_client("/t.aac", [](int n) {
    if (n == 0) {
      EXPECT_EQ(g_aac, 1);
    }
  });
}

// Plays the MP3 mount until the capture holds bytes, then asks the player to stop through its port.
void play_until(const std::string& wav, size_t bytes) {
  std::thread stopper([&] {
    for (int i = 0; i < 1200; i++) {
      std::string w;
      kvt::read_file(wav, w);
      if (w.size() > bytes) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    static RadioRequest rq;
    memset(&rq, 0, sizeof rq);
    struct MsgPort* reply = CreateMsgPort();
    rq.msg.mn_ReplyPort = reply;
    rq.msg.mn_Length = sizeof rq;
    rq.command = RADIO_CMD_STOP;
    PutMsg(port, &rq.msg);
    WaitPort(reply);
    GetMsg(reply);
    DeleteMsgPort(reply);
  });
  play();
  stopper.join();
}

// The MP3 mount played through AHI until a stop request comes: the capture is ffmpeg's decode of the file the
// source sends, from wherever the player joined (its first frames lack the bit reservoir and are left out).
TEST_F(Icecast, Mp3PlaysThroughAhiAsFfmpegDecodesIt) {
  const std::string wav = *dir_ + "/ahi.wav";
  setenv("KVHOST_AHI", ("wav:" + wav).c_str(), 1);
  snprintf(g_url, sizeof g_url, "%s", url("/t.mp3").c_str());
  g_opts = RadioOpts{0, 1, 0, 2, 4, 100};
  g_paula_only = 0;
  play_until(wav, 44 + 8 * 44100 * 4);
  setenv("KVHOST_AHI", "none", 1);
  EXPECT_EQ(st.state, RADIO_IDLE) << st.message;
  EXPECT_STREQ(st.station, "Test FM");
  pvc::Wav w = pvc::read_wav(wav);
  ASSERT_EQ(w.rate, 44100u);
  pvc::Match m = pvc::align_stretches(w.pcm, pvc::ffmpeg_pcm(*dir_ + "/x.mp3", {"-c:a", "mp3float"}), 4096);
  EXPECT_GE(m.snr, 95);
  EXPECT_LE(m.max_err, 1);
  EXPECT_GT(m.frames, 44100u * 7);
}

// The same mount through Paula alone: 8-bit pairs at clock / 161, each the high byte of two of ffmpeg's frames
// averaged, within one step.
TEST_F(Icecast, Mp3PlaysThroughPaulaAtHalfRate) {
  const std::string wav = *dir_ + "/paula.wav";
  setenv("KVHOST_AUDIO", ("wav:" + wav).c_str(), 1);
  snprintf(g_url, sizeof g_url, "%s", url("/t.mp3").c_str());
  g_opts = RadioOpts{0, 1, 0, 2, 4, 100};
  g_paula_only = 1;
  play_until(wav, 44 + 8 * 22050 * 2);
  g_paula_only = 0;
  setenv("KVHOST_AUDIO", "none", 1);
  EXPECT_EQ(st.state, RADIO_IDLE) << st.message;
  pvc::Wav w = pvc::read_wav(wav);
  ASSERT_EQ(w.rate, 3546895u / 161);
  ASSERT_EQ(w.bits, 8);
  const pvc::Pcm ref = pvc::ffmpeg_pcm(*dir_ + "/x.mp3", {"-c:a", "mp3float"});
  pvc::Match best;
  for (int phase = 0; phase < 2; phase++) {
    pvc::Match m = pvc::align_stretches(w.pcm, pvc::reduce(ref, 2, phase, false, true), 2048);
    if (m.frames && m.max_err < best.max_err) best = m;
  }
  EXPECT_LE(best.max_err, 1);
  EXPECT_GT(best.frames, 22050u * 7);
}

TEST_F(Icecast, MountPlaylistLeadsToTheMount) {
  ASSERT_EQ(pvt::open(url("/t.mp3.m3u")), 1) << st.message;
  EXPECT_STREQ(st.url, url("/t.mp3").c_str());
  EXPECT_STREQ(st.station, "Test FM");
  std::string got;
  pvt::drain(&got, 50, [&] { return got.size() > 20000; });
  EXPECT_GT(got.size(), 20000u);
  stream_close();
}

}  // namespace
