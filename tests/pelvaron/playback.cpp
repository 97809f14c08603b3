// Pelvaron as the browser drives it, on the virtual clock: the program module on its own process, requests
// through its public port, streams from nginx (an MP3 file, an ffmpeg HLS list of ADTS AAC) and Python servers.
// What AHI and Paula captured is compared with ffmpeg's decode of the same bytes, aligned by search.
#include <gtest/gtest.h>

#include <devices/audio.h>
#include <exec/memory.h>
#include <proto/exec.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/src/internal.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"
#include "support/peers.h"
#include "tests/pelvaron/capture.h"

namespace {

using namespace pvc;

const std::string kPelvaron = std::string(KV_PROGDIR) + "/Plugins/Pelvaron";

// The server appends each path to requests.log before it answers, so a test can count the
// connections the player made. It sends no Content-Length: closing the connection is what ends a
// stream. short.mp3 is read once when the script starts, so the file has to exist by then. The
// random bytes come from a fixed seed and are the same in each run. An OSError means that the
// player hung up early, which is expected for the junk streams.
const char* k_server = R"PY(import sys, time, random
from peerlib import serve_forever, read_head
port, d = int(sys.argv[1]), sys.argv[2]
short = open(d + '/short.mp3', 'rb').read()
junk = random.Random(5).randbytes(4 << 20)

def handler(c):
    got = read_head(c, step=1)
    if got is None:
        c.close()
        return
    path = got[0].decode('latin-1').split(' ')[1]
    with open(d + '/requests.log', 'a') as f:
        f.write(path + '\n')
    try:
        if path == '/short.mp3':
            c.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n' + short)
        elif path in ('/junk.mp3', '/junk.aac'):
            c.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: %s\r\n\r\n' %
                      (b'audio/mpeg' if path.endswith('mp3') else b'audio/aac'))
            for i in range(0, len(junk), 8192):
                c.sendall(junk[i:i + 8192])
    except OSError:
        pass
    c.close()

serve_forever(port, handler)
)PY";

// True when ffmpeg exits with 0. The -y lets it overwrite a file without asking, and -nostdin
// keeps it off the test's input.
bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  a.insert(a.end(), args.begin(), args.end());
  return kvt::run(a) == 0;
}

// The list of public ports may change under another task, so FindPort runs between Forbid and
// Permit. After Permit the port may be gone: use the result only to test for null, and send
// through ask, which looks the port up again.
struct MsgPort* find_port() {
  Forbid();
  struct MsgPort* p = FindPort(RADIO_PORT_NAME);
  Permit();
  return p;
}

// Polls until the port exists (want true) or is gone (want false), at most 6000 times 10 ms, or 60
// s of the clock. The wait has no descriptors and only lets time pass, so that the player's
// process can run.
bool await_port(bool want) {
  for (int i = 0; i < 6000; i++) {
    if ((find_port() != nullptr) == want) return true;
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  return false;
}

class Playback : public ::testing::Test {
 protected:
  // The order matters: the streams are made before the servers start, because the Python script
  // opens short.mp3 as it loads, and the environment is in place before SetUp starts the player.
  static void SetUpTestSuite() {
    kvt::root();
    kvh_clock_set_virtual(1);
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    www_ = new std::string(kvt::tmpdir("play"));
    const std::string& w = *www_;
    mkdir((w + "/vod").c_str(), 0755);
    // Noise does not repeat, so a search finds one offset where capture and reference agree, while
    // a steady tone would fit at many. The fixed seed gives the same sound each run; the length in
    // seconds is appended.
    const std::string noise = "anoisesrc=c=pink:r=44100:a=0.8:seed=11:d=";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", noise + "12", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                        "-write_xing", "0", "-id3v2_version", "0", w + "/x.mp3"}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", noise + "2", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                        "-write_xing", "0", "-id3v2_version", "0", w + "/short.mp3"}));
    // Perceptual noise substitution is off because a decoder fills such bands with random values
    // of its own, and two decoders could then not be compared sample by sample. A list of type vod
    // keeps all its segments and is closed at the end, so the play is finite.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", noise + "12", "-ac", "2", "-c:a", "aac", "-b:a", "96k", "-aac_pns", "0",
                        "-aac_is", "0", "-f", "hls",
                        "-hls_time", "2", "-hls_playlist_type", "vod", w + "/vod/index.m3u8"}));
    port_ = kvt::free_port();
    nginx_ = new kvt::Proc();
    // The last brace closes a block that this text does not open, so it relies on what spawn_nginx
    // puts before it. The types give the list, its segments and the MP3 file their content types.
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, w,
                                 "types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; audio/mpeg mp3; }\n"
                                 "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + w + "; } }\n",
                                 port_));
    py_port_ = kvt::free_port();
    py_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*py_, w, "srv.py", k_server, py_port_, {w}));
    kvt::run({"mkdir", "-p", kvt::root() + "/ENV"});
    // RAM: is the directory RAM under the root, so the tests read the dump back as RAM/dump.raw
    // and the player's diagnostic lines as RAM/dump.raw.log.
    kvt::write_file(kvt::root() + "/ENV/PelvaronDump", "RAM:dump.raw");
    // With none as the resting value of both variables, nothing is captured unless a test asks for
    // it through capture.
    setenv("KVHOST_AUDIO", "none", 1);
    setenv("KVHOST_AHI", "none", 1);
    // One request serves the whole suite. It is public memory because another process reads and
    // writes it, and it may be filled again only after its reply has come.
    rq_ = static_cast<RadioRequest*>(AllocVec(sizeof(RadioRequest), MEMF_PUBLIC | MEMF_CLEAR));
  }
  // The player has to be gone before its request is freed and its servers are stopped.
  static void TearDownTestSuite() {
    if (find_port()) {
      ask(RADIO_CMD_QUIT);
      await_port(false);
    }
    FreeVec(rq_);
    delete nginx_;
    delete py_;
  }
  // The player is started only if its port is missing, so successive tests normally share one
  // process and whatever state it keeps. A test that needs a new one sends QUIT, waits for the
  // port to go and calls this itself, or leaves the start to the next test.
  void SetUp() override {
    if (!find_port()) {
      ASSERT_EQ(kvh_module_start(kPelvaron.c_str(), "", 0, 0, 0, 1, nullptr), 0);
      ASSERT_TRUE(await_port(true));
    }
  }

  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  static std::string py(const std::string& path) { return "http://127.0.0.1:" + std::to_string(py_port_) + path; }

  // Sends one request and blocks until it is answered. Of the options, the second is the rate
  // divisor, the third mono and the last the volume. Without a port nothing is sent, and the
  // status of the previous reply comes back unchanged.
  static RadioStatus ask(int command, const std::string& u = "", RadioOpts o = RadioOpts{0, 1, 0, 2, 4, 100},
                         int paula = 0) {
    struct MsgPort* reply = CreateMsgPort();
    rq_->msg.mn_Node.ln_Type = NT_MESSAGE;
    rq_->msg.mn_ReplyPort = reply;
    rq_->msg.mn_Length = sizeof *rq_;
    rq_->command = command;
    snprintf(rq_->url, sizeof rq_->url, "%s", u.c_str());
    rq_->opts = o;
    rq_->paula_only = paula;
    // Finding the port and putting the message share one Forbid, so the player cannot remove its
    // port between the two.
    Forbid();
    struct MsgPort* p = FindPort(RADIO_PORT_NAME);
    if (p) PutMsg(p, &rq_->msg);
    Permit();
    if (p) {
      WaitPort(reply);
      GetMsg(reply);
    }
    DeleteMsgPort(reply);
    return rq_->status;
  }

  // Plays to the end (state 0 or 4), polling every 100 ms of the clock; the last status, and every one seen.
  static RadioStatus play_through(const std::string& u, RadioOpts o, int paula = 0,
                                  std::vector<RadioStatus>* seen = nullptr) {
    RadioStatus s = ask(RADIO_CMD_PLAY, u, o, paula);
    EXPECT_EQ(s.state, RADIO_CONNECTING);
    // The limit is 20000 polls of 100 ms, or 2000 s of the clock. If it runs out, the last status
    // is returned as it is, and the caller's check of the state fails.
    for (int i = 0; i < 20000; i++) {
      kvh_wait_fds(0, nullptr, 0, 100000, nullptr);
      s = ask(RADIO_CMD_STATUS);
      if (seen) seen->push_back(s);
      if (s.state == RADIO_IDLE || s.state == RADIO_ERROR) break;
    }
    return s;
  }

  // Directs the output named by env into a WAV file and returns its path; the log of device calls
  // lies beside it with .log appended. The player is already running by then, so the variable
  // counts for the plays that follow. The caller sets it back to none afterwards, or later plays
  // would write to the same file.
  static std::string capture(const char* env, const std::string& name) {
    const std::string p = *www_ + "/" + name + ".wav";
    setenv(env, ("wav:" + p).c_str(), 1);
    return p;
  }

  static std::string* www_;
  static int port_, py_port_;
  static kvt::Proc *nginx_, *py_;
  static RadioRequest* rq_;
};
std::string* Playback::www_;
int Playback::port_, Playback::py_port_;
kvt::Proc* Playback::nginx_;
kvt::Proc* Playback::py_;
RadioRequest* Playback::rq_;

// The volume of 80 and the empty URL belong to a player that has not played yet, so this test has
// to come before the others. The volume is held to 0..100: 150 gives 100 and -5 gives 0.
TEST_F(Playback, RequestsBeforeAndAroundAPlay) {
  RadioStatus s = ask(RADIO_CMD_STATUS);
  EXPECT_EQ(s.state, RADIO_IDLE);
  EXPECT_EQ(s.volume, 80);
  EXPECT_EQ(s.url[0], 0);
  EXPECT_EQ(ask(RADIO_CMD_VOLUME, "", RadioOpts{0, 1, 0, 2, 4, 150}).volume, 100);
  EXPECT_EQ(ask(RADIO_CMD_VOLUME, "", RadioOpts{0, 1, 0, 2, 4, -5}).volume, 0);
  s = ask(RADIO_CMD_PLAY, url("/x.mp3"));
  EXPECT_EQ(s.state, RADIO_CONNECTING);
  EXPECT_STREQ(s.url, url("/x.mp3").c_str());
  for (int i = 0; i < 2000 && s.state != RADIO_PLAYING; i++) {
    kvh_wait_fds(0, nullptr, 0, 100000, nullptr);
    s = ask(RADIO_CMD_STATUS);
  }
  EXPECT_EQ(s.state, RADIO_PLAYING);
  EXPECT_EQ(s.out_rate, 44100u);
  EXPECT_EQ(s.out_channels, 2);
  EXPECT_EQ(s.layer, 3);
  EXPECT_EQ(s.bitrate, 128);
  ask(RADIO_CMD_STOP);
  for (int i = 0; i < 200 && s.state != RADIO_IDLE; i++) {
    kvh_wait_fds(0, nullptr, 0, 100000, nullptr);
    s = ask(RADIO_CMD_STATUS);
  }
  EXPECT_EQ(s.state, RADIO_IDLE);
  // A second start while the first player holds the port ends by itself with 5. The -1 shows that
  // the code was really written. The first player is still there afterwards and takes the QUIT.
  LONG rc = -1;
  ASSERT_EQ(kvh_module_start(kPelvaron.c_str(), "", 0, 0, 0, 0, &rc), 0);
  EXPECT_EQ(rc, 5);
  ask(RADIO_CMD_QUIT);
  EXPECT_TRUE(await_port(false));
}

TEST_F(Playback, Mp3ThroughAhiIsFfmpegsDecode) {
  const std::string wav = capture("KVHOST_AHI", "mp3-ahi");
  std::vector<RadioStatus> seen;
  RadioStatus s = play_through(url("/x.mp3"), RadioOpts{6, 1, 0, 2, 4, 100}, 0, &seen);
  setenv("KVHOST_AHI", "none", 1);
  EXPECT_EQ(s.state, RADIO_IDLE) << s.message;
  Wav w = read_wav(wav);
  ASSERT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 44100u);
  // The player reconnects when a stream ends, so the capture holds the file several times over;
  // first_play_frames gives the length of the first play from the log.
  Match m = align(w.pcm, ffmpeg_pcm(*www_ + "/x.mp3", {"-c:a", "mp3float"}), first_play_frames(wav + ".log"));
  EXPECT_GE(m.snr, 95) << "offset " << m.offset << ", first off at " << m.first_bad << " of " << m.frames;
  EXPECT_LE(m.max_err, 1);
  // Guards against a match over a short stretch: more than 10 of the 12 s must have been compared.
  EXPECT_GT(m.frames, 44100u * 10);
  bool played = false;
  for (const RadioStatus& x : seen) played |= x.state == RADIO_PLAYING && x.played_s >= 5;
  EXPECT_TRUE(played);
  std::string log;
  ASSERT_TRUE(kvt::read_file(wav + ".log", log));
  // AHI counts volume and position in 16.16 fixed point: 0x10000 is full volume and 0x8000 the
  // centre. The first write has no predecessor to link to; a later one must be linked, so that
  // buffers follow each other without a gap.
  EXPECT_NE(log.find("write type=S16S rate=44100 volume=0x10000 position=0x8000 linked=0"), std::string::npos);
  EXPECT_NE(log.find("linked=1"), std::string::npos);
  std::string diag;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/RAM/dump.raw.log", diag));
  EXPECT_NE(diag.find(" AHI unit 2 open\n"), std::string::npos);  // the unit option 6, its two low bits
}

TEST_F(Playback, AacHlsThroughAhiIsFfmpegsDecodeAndTheDumpIsWhatPlayed) {
  ask(RADIO_CMD_QUIT);  // a new start makes a new dump file
  ASSERT_TRUE(await_port(false));
  SetUp();
  const std::string wav = capture("KVHOST_AHI", "aac-ahi");
  RadioStatus s = play_through(url("/vod/index.m3u8"), RadioOpts{0, 1, 0, 2, 4, 100});
  setenv("KVHOST_AHI", "none", 1);
  EXPECT_EQ(s.state, RADIO_IDLE) << s.message;
  Wav w = read_wav(wav);
  Match m = align(w.pcm, ffmpeg_pcm(*www_ + "/vod/index.m3u8"), first_play_frames(wav + ".log"));
  EXPECT_LE(m.max_err, 1) << "offset " << m.offset << ", first off at " << m.first_bad << " of " << m.frames;
  EXPECT_GT(m.frames, 44100u * 10);
  ask(RADIO_CMD_QUIT);  // closes the dump
  ASSERT_TRUE(await_port(false));
  std::string dump;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/RAM/dump.raw", dump));
  // Four plays (three reconnects): the first is the capture's start.
  const size_t first = first_play_frames(wav + ".log") * 4;
  // The length in first is already in bytes, four for a frame of 16-bit stereo; the 4 here counts
  // the plays. The dump must hold all four, but only the first is compared byte by byte.
  ASSERT_GE(dump.size(), first * 4);
  ASSERT_GE(w.data.size(), first);
  EXPECT_TRUE(dump.compare(0, first, w.data, 0, first) == 0);
}

// Divisor 2 gives 44100 / 2 = 22050 Hz and 4 gives 11025 Hz. A divisor of 3 is not applied and the
// sound stays at 44100 Hz, which is why the reference is then left unreduced.
TEST_F(Playback, MonoAndDivisorsReduceAsAveraged) {
  struct Case {
    int div, mono;
    uint32_t rate;
  } cases[] = {{2, 0, 22050}, {4, 0, 11025}, {1, 1, 44100}, {3, 0, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.div) + (c.mono ? " mono" : ""));
    const std::string wav = capture("KVHOST_AHI", "reduce" + std::to_string(c.div) + std::to_string(c.mono));
    RadioStatus s = play_through(url("/x.mp3"), RadioOpts{0, c.div, c.mono, 2, 4, c.mono ? 50 : 100});
    setenv("KVHOST_AHI", "none", 1);
    EXPECT_EQ(s.state, RADIO_IDLE) << s.message;
    Wav w = read_wav(wav);
    EXPECT_EQ(w.rate, c.rate);
    std::string log;
    kvt::read_file(wav + ".log", log);
    // Volume 50 reaches AHI as 0x8000, half of 0x10000. Only the log is checked here; the samples
    // of a mono play are compared below at full volume.
    if (c.mono) {
      EXPECT_NE(log.find("type=M16S rate=44100 volume=0x8000"), std::string::npos) << log.substr(0, 200);
      continue;  // at half volume the samples are halved: the channels must still agree
    }
    const int d = c.div == 3 ? 1 : c.div;
    Match m = best_phase(w.pcm, ffmpeg_pcm(*www_ + "/x.mp3", {"-c:a", "mp3float"}), d, false, false,
                         first_play_frames(wav + ".log"));
    EXPECT_LE(m.max_err, 1);
    EXPECT_GT(m.frames, c.rate * 9);
  }
  const std::string wav = capture("KVHOST_AHI", "mono");
  play_through(url("/x.mp3"), RadioOpts{0, 1, 1, 2, 4, 100});
  setenv("KVHOST_AHI", "none", 1);
  Wav w = read_wav(wav);
  Match m = best_phase(w.pcm, ffmpeg_pcm(*www_ + "/x.mp3", {"-c:a", "mp3float"}), 1, true, false,
                       first_play_frames(wav + ".log"));
  EXPECT_LE(m.max_err, 1);
  EXPECT_GT(m.frames, 44100u * 9);
}

// Paula's PAL clock of 3546895 Hz divided by the period 161 gives 22030 Hz, the nearest to half of
// 44100. Volume 50 of 100 becomes 32 of Paula's 64.
TEST_F(Playback, AacThroughPaulaIsTheHighBytesAtHalfRate) {
  const std::string wav = capture("KVHOST_AUDIO", "aac-paula");
  std::vector<RadioStatus> seen;
  RadioStatus s = play_through(url("/vod/index.m3u8"), RadioOpts{0, 1, 0, 2, 4, 50}, 1, &seen);
  setenv("KVHOST_AUDIO", "none", 1);
  EXPECT_EQ(s.state, RADIO_IDLE) << s.message;
  bool rate_ok = false;
  for (const RadioStatus& x : seen) rate_ok |= x.state == RADIO_PLAYING && x.out_rate == 3546895u / 161;
  EXPECT_TRUE(rate_ok);
  Wav w = read_wav(wav);
  EXPECT_EQ(w.rate, 3546895u / 161);
  EXPECT_EQ(w.bits, 8);
  std::string log;
  ASSERT_TRUE(kvt::read_file(wav + ".log", log));
  // The first stop, write and start must come in this order: the channels are held while their
  // buffers are queued and then released by one mask, so that left and right begin together.
  const size_t stop = log.find("stop mask="), write = log.find("write ch="), start = log.find("start mask=");
  EXPECT_LT(stop, write);
  EXPECT_LT(write, start);
  EXPECT_NE(log.find("period=161 volume=32"), std::string::npos);
  EXPECT_EQ(log.find("error="), std::string::npos);

  // At full volume the capture is the reference's high bytes, averaged in pairs.
  const std::string wav2 = capture("KVHOST_AUDIO", "aac-paula-full");
  play_through(url("/vod/index.m3u8"), RadioOpts{0, 1, 0, 2, 4, 100}, 1);
  setenv("KVHOST_AUDIO", "none", 1);
  Wav w2 = read_wav(wav2);
  Match m = best_phase(w2.pcm, ffmpeg_pcm(*www_ + "/vod/index.m3u8"), 2, false, true, paula_first_play(wav2 + ".log"));
  EXPECT_LE(m.max_err, 1) << "offset " << m.offset << ", first off at " << m.first_bad << " of " << m.frames;
  EXPECT_GT(m.frames, 22050u * 9);
}

// First AHI fails and the play must go on through Paula to its end, with a message saying so. Then
// neither device can be opened and the play must end in an error.
TEST_F(Playback, AhiFailingSwitchesToPaulaAndBusyDevicesSayWhy) {
  setenv("KVHOST_AHI_FAIL", "3", 1);
  const std::string wav = capture("KVHOST_AUDIO", "switch");
  std::vector<RadioStatus> seen;
  RadioStatus s = play_through(url("/x.mp3"), RadioOpts{0, 1, 0, 2, 4, 100}, 0, &seen);
  unsetenv("KVHOST_AHI_FAIL");
  setenv("KVHOST_AUDIO", "none", 1);
  EXPECT_EQ(s.state, RADIO_IDLE);
  bool noted = false;
  for (const RadioStatus& x : seen)
    noted |= x.state == RADIO_PLAYING &&
             std::string(x.message) == "AHI nie gra (sprawdz tryb jednostki w Prefs/AHI) - gram przez Paule";
  EXPECT_TRUE(noted);
  // The samples of both channels are counted, so this asks for at least 8 s at 22030 Hz.
  EXPECT_GT(read_wav(wav).pcm.size(), 22030u * 2 * 8);

  // Both devices taken.
  setenv("KVHOST_AHI_BUSY", "1", 1);
  struct MsgPort* mp = CreateMsgPort();
  struct IOAudio* a = reinterpret_cast<struct IOAudio*>(CreateIORequest(mp, sizeof(struct IOAudio)));
  // The mask 15 = 1 + 2 + 4 + 8 asks for all four Paula channels at once. Opening audio.device
  // with it allocates them, and the player finds none free until CloseDevice gives them back.
  UBYTE all[] = {15};
  a->ioa_Data = all;
  a->ioa_Length = 1;
  ASSERT_EQ(OpenDevice(AUDIONAME, 0, &a->ioa_Request, 0), 0);
  s = play_through(url("/x.mp3"), RadioOpts{0, 1, 0, 2, 4, 100});
  EXPECT_EQ(s.state, RADIO_ERROR);
  EXPECT_STREQ(s.message, "Nie moge otworzyc dzwieku (ahi.device / audio.device zajete?)");
  CloseDevice(&a->ioa_Request);
  DeleteIORequest(a);
  DeleteMsgPort(mp);
  unsetenv("KVHOST_AHI_BUSY");
}

TEST_F(Playback, AnEndedStreamIsReconnectedThreeTimes) {
  const int64_t t0 = kvh_clock_us();
  RadioStatus s = play_through(py("/short.mp3"), RadioOpts{0, 1, 0, 2, 1, 100});
  EXPECT_EQ(s.state, RADIO_IDLE) << s.message;
  std::string log;
  ASSERT_TRUE(kvt::read_file(*www_ + "/requests.log", log));
  size_t n = 0;
  // The log covers the whole suite, but no other test asks for short.mp3, so the count is this
  // test's own: one first request and three reconnects.
  for (size_t p = 0; (p = log.find("/short.mp3", p)) != std::string::npos; p++) n++;
  EXPECT_EQ(n, 4u);
  // Four plays of 2 s and three pauses of 1.5 s.
  EXPECT_GE(kvh_clock_us() - t0, int64_t(4 * 2000 + 3 * 1500) * 1000 - 500000);
}

// For AAC either message is right. Random bytes can contain the short ADTS sync pattern by chance,
// so the player may meet false frames that fail to decode, or give up for want of frames.
TEST_F(Playback, RandomBytesAreNoStream) {
  RadioStatus s = play_through(py("/junk.mp3"), RadioOpts{0, 1, 0, 2, 1, 100});
  EXPECT_EQ(s.state, RADIO_ERROR);
  EXPECT_STREQ(s.message, "To nie jest strumien MP3");
  s = play_through(py("/junk.aac"), RadioOpts{0, 1, 0, 2, 1, 100});
  EXPECT_EQ(s.state, RADIO_ERROR);
  EXPECT_TRUE(std::string(s.message) == "Uszkodzony strumien (bledy dekodowania)" ||
              std::string(s.message) == "To nie jest strumien AAC (brak ramek ADTS)")
      << s.message;
}

}  // namespace
