// The radio player against icecast2 on loopback, fed by ffmpeg with MP3 and ADTS AAC: the ring holds exactly
// what a client without ICY metadata receives, titles set through the admin interface (UTF-8 and Latin-1)
// reach the status once each, and the mount's .m3u playlist leads to the mount.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/kvtest.h"
#include "tests/pelvaron/capture.h"
#include "tests/pelvaron/player.h"

extern char** environ;

namespace {

bool spawn(kvt::Proc& p, const std::vector<std::string>& argv) {
  std::vector<char*> av;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  return posix_spawnp(&p.pid, av[0], nullptr, nullptr, av.data(), environ) == 0;
}

std::string secret() {
  std::string s;
  EXPECT_TRUE(kvt::read_file("/proc/sys/kernel/random/uuid", s));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(0, 8) + s.substr(9, 4);
}

class Icecast : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pvt::start();
    ASSERT_TRUE(kvt::have("icecast2") && kvt::have("ffmpeg") && kvt::have("curl"));
    dir_ = new std::string(kvt::tmpdir("icecast"));
    // icecast2 refuses to run as root unless it changes owner; its log folder must then be the new owner's too.
    char tmpl[] = "/tmp/kv-icecast-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    logdir_ = new std::string(tmpl);
    chmod(tmpl, 0777);
    src_pw_ = new std::string(secret());
    admin_pw_ = new std::string(secret());
    // A port can be taken between its choice and icecast2's bind: such a start is tried again on another.
    server_ = new kvt::Proc();
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; attempt++) {
      port_ = kvt::free_port();
      ASSERT_TRUE(kvt::write_file(*dir_ + "/icecast.xml", config()));
      up = kvt::spawn_server(*server_, {"icecast2", "-c", *dir_ + "/icecast.xml"}, port_);
      if (!up) {
        std::string log;
        kvt::read_file(*logdir_ + "/error.log", log);
        fprintf(stderr, "icecast2 did not start on %d:\n%s\n", port_, log.c_str());
      }
    }
    ASSERT_TRUE(up);

    // Pink noise, so that no two stretches of the stream look alike.
    const std::string noise = "anoisesrc=d=120:c=pink:r=44100:a=0.8:seed=7";
    ASSERT_EQ(kvt::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", noise, "-c:a",
                        "libmp3lame", "-b:a", "128k", *dir_ + "/x.mp3"}),
              0);
    mp3_ = new kvt::Proc();
    aac_ = new kvt::Proc();
    const std::string ice = "icecast://source:" + *src_pw_ + "@127.0.0.1:" + std::to_string(port_);
    ASSERT_TRUE(spawn(*mp3_, {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", *dir_ + "/x.mp3", "-c",
                              "copy", "-content_type", "audio/mpeg", "-ice_name", "Test FM", "-f", "mp3",
                              ice + "/t.mp3"}));
    ASSERT_TRUE(spawn(*aac_, {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", *dir_ + "/x.mp3", "-c:a",
                              "aac", "-b:a", "96k", "-content_type", "audio/aac", "-ice_name", "Test AAC", "-f",
                              "adts", ice + "/t.aac"}));
    // Both mounts are up once icecast lists them.
    for (int i = 0; i < 600; i++) {
      std::string status;
      kvt::run({"curl", "-s", url("/status-json.xsl")}, &status);
      if (status.find("/t.mp3") != std::string::npos && status.find("/t.aac") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "icecast2 never listed the mounts";
  }
  static void TearDownTestSuite() {
    stream_close();
    delete mp3_;
    delete aac_;
    delete server_;
    if (logdir_) kvt::run({"rm", "-rf", *logdir_});
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static std::string config() {
    const bool root = getuid() == 0;
    return "<icecast><limits><clients>20</clients><sources>4</sources><burst-size>65535</burst-size></limits>"
           "<authentication><source-password>" + *src_pw_ + "</source-password><admin-user>admin</admin-user>"
           "<admin-password>" + *admin_pw_ + "</admin-password></authentication><hostname>localhost</hostname>"
           "<listen-socket><port>" + std::to_string(port_) + "</port><bind-address>127.0.0.1</bind-address>"
           "</listen-socket><paths><basedir>/usr/share/icecast2</basedir><logdir>" + *logdir_ + "</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel>"
           "</logging><security><chroot>0</chroot>" +
           std::string(root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "") +
           "</security></icecast>\n";
  }

  static void set_title(const std::string& song_query) {
    std::string out;
    kvt::run({"curl", "-s", "-u", "admin:" + *admin_pw_,
              url("/admin/metadata?mount=/t.mp3&mode=updinfo&song=" + song_query)},
             &out);
    EXPECT_NE(out.find("successful"), std::string::npos) << out;
  }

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

  static std::string* dir_;
  static std::string* logdir_;
  static std::string *src_pw_, *admin_pw_;
  static int port_;
  static kvt::Proc *server_, *mp3_, *aac_;
};
std::string* Icecast::dir_;
std::string* Icecast::logdir_;
std::string* Icecast::src_pw_;
std::string* Icecast::admin_pw_;
int Icecast::port_;
kvt::Proc* Icecast::server_;
kvt::Proc* Icecast::mp3_;
kvt::Proc* Icecast::aac_;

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
