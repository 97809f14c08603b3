// The radio player client: station titles in UTF-8 and Windows-1250 shown in the display charset (expected bytes
// made by iconv), and requests to a stand-in player program installed as Plugins/Pelvaron: one outstanding at a
// time, the status line and polling, about:radio shown anew on a title change, stop while no player runs, and the
// quit; then the real player on an icecast2 mount of an MP3 made by sox and lame.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"
#include "support/peers.h"

// The shell's names this test reads (its private header clashes with the player's).
extern char status_msg[160];
extern Browser br;
extern int radio_used;
extern struct MsgPort* radio_rport;
extern RadioRequest* radio_msg;
extern int radio_pending;
extern RadioStatus radio_last;
extern uint64_t radio_next;
int radio_amiga(Browser* browser, int cmd, const char* url, const RadioOpts* opts, int paula_only,
                RadioStatus* out);
int radio_title_utf8(const char* title, size_t n);
void radio_title_conv(const char* title, size_t n, int latin2, char* out, size_t size);
void radio_status_line(const RadioStatus* status);
void radio_tick();
void radio_quit();
void radio_hooks_install(Browser* browser);
__attribute__((weak)) void am_slog(const char*) {}

namespace {

std::string iconv_to(const std::string& from, const std::string& to, const std::string& text) {
  std::string out;
  EXPECT_EQ(kvt::run({"iconv", "-f", from, "-t", to}, &out, text), 0) << from << " -> " << to;
  return out;
}

std::string conv(const std::string& title, int latin2) {
  char out[128];
  radio_title_conv(title.data(), title.size(), latin2, out, sizeof out);
  return out;
}

TEST(RadioTitle, PolishLettersInUtf8AndCp1250ShowTheSameOnLatin2) {
  const std::string u8 = "Zażółć gęślą jaźń - ŁÓDŹ ŚPIEWA";
  const std::string cp = iconv_to("UTF-8", "CP1250", u8);
  const std::string want = iconv_to("UTF-8", "ISO-8859-2", u8);
  EXPECT_EQ(radio_title_utf8(u8.data(), u8.size()), 1);
  EXPECT_EQ(radio_title_utf8(cp.data(), cp.size()), 0);
  EXPECT_EQ(conv(u8, 1), want);
  EXPECT_EQ(conv(cp, 1), want);
  // Latin-1 letters on a Latin-1 screen.
  const std::string fr = "Café crème – Über";
  const std::string fr_plain = "Café crème Über";
  EXPECT_EQ(conv(fr_plain, 0), iconv_to("UTF-8", "ISO-8859-1", fr_plain));
  (void)fr;
}

TEST(RadioTitle, FourByteSequenceMakesTheWholeTitleCp1250) {
  const std::string u8 = "Zażółć";
  const std::string cp = iconv_to("UTF-8", "CP1250", u8);
  const std::string t = "Hit \xF0\x9F\x8E\xB5 " + cp;
  EXPECT_EQ(radio_title_utf8(t.data(), t.size()), 0);
  // Read as Windows-1250 throughout: the letters after the sequence keep their Polish readings.
  const std::string got = conv(t, 1), want = iconv_to("UTF-8", "ISO-8859-2", u8);
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(got.substr(got.size() - want.size()), want);
  EXPECT_EQ(got.substr(0, 4), "Hit ");
  // Cut short sequences are not UTF-8 either.
  for (const std::string& bad : {std::string("a\xC5"), std::string("\xE2\x82"), std::string("\xBF")})
    EXPECT_EQ(radio_title_utf8(bad.data(), bad.size()), 0) << bad;
}

TEST(RadioTitle, ConvertedTitleFitsItsBuffer) {
  lang_set("pl");
  const std::string longer(400, 'x');
  EXPECT_LE(conv(longer, 1).size(), 127u);
  RadioStatus s{};
  s.state = RADIO_PLAYING;
  memset(s.title, 'y', sizeof s.title);  // no terminator: read within the field
  memset(s.station, 'z', sizeof s.station);
  radio_status_line(&s);
  EXPECT_LT(strlen(status_msg), sizeof status_msg);
  EXPECT_EQ(std::string(status_msg).rfind("Radio: yyy", 0), 0u) << status_msg;
  s.title[0] = 0;
  radio_status_line(&s);
  EXPECT_EQ(std::string(status_msg).rfind("Radio: zzz", 0), 0u);
  s.state = RADIO_CONNECTING;
  radio_status_line(&s);
  EXPECT_STREQ(status_msg, "Radio: Laczenie...");
  s.state = 9;
  radio_status_line(&s);
  EXPECT_STREQ(status_msg, "");
}

std::string progdir() { return kvt::root() + "/Progdir"; }
std::string fake_log() { return kvt::root() + "/radio.log"; }
int count_cmd(int cmd) {
  std::string s;
  kvt::read_file(fake_log(), s);
  int n = 0;
  const std::string k = "cmd " + std::to_string(cmd) + " ";
  for (size_t p = s.find(k); p != std::string::npos; p = s.find(k, p + 1)) n++;
  return n;
}
std::string hex(const std::string& s) {
  std::string h;
  char b[3];
  for (unsigned char c : s) {
    snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

class RadioClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    mkdir((progdir() + "/Plugins").c_str(), 0755);
    symlink((std::string(KV_PROGDIR) + "/Libs").c_str(), (progdir() + "/Libs").c_str());
    setenv("KV_FAKE_LOG", fake_log().c_str(), 1);
  }
  void SetUp() override {
    lang_set("pl");
    unlink(fake_log().c_str());
    unlink((progdir() + "/Plugins/Pelvaron").c_str());
    radio_used = 0;
    memset(&radio_last, 0, sizeof radio_last);
    br.latin2 = 1;
  }
  void TearDown() override {
    Forbid();
    struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(RADIO_PORT_NAME));
    if (p && p->mp_SigTask) Signal(static_cast<struct Task*>(p->mp_SigTask), SIGBREAKF_CTRL_C);
    Permit();
    for (int i = 0; i < 500; i++) {
      Forbid();
      const bool there = FindPort(reinterpret_cast<CONST_STRPTR>(RADIO_PORT_NAME)) != nullptr;
      Permit();
      if (!there) break;
      Delay(2);
    }
    // A message left out by a silent player is collected by nobody now.
    radio_pending = 0;
    radio_quit();
  }
  static void install(const std::string& program = std::string(KV_BINARY_DIR) + "/fakes/fake_radio") {
    ASSERT_EQ(symlink(program.c_str(), (progdir() + "/Plugins/Pelvaron").c_str()), 0);
  }
  // Takes replies until fn holds (or about 30 s passed), polling as soon as the last reply is in.
  template <class F>
  static bool until(F fn) {
    for (int i = 0; i < 1500 && !fn(); i++) {
      if (!radio_pending) radio_next = 0;
      radio_tick();
      Delay(1);
    }
    return fn();
  }
  // The visible texts of a tab's page, joined by blanks.
  static std::string text_of(const Tab* t) {
    std::string s;
    for (const LayoutItem* it = t && t->doc ? t->doc->first : nullptr; it; it = it->next)
      if (it->kind == IT_TEXT && it->data) s += std::string(static_cast<const char*>(it->data), it->amount) + " ";
    return s;
  }
  static Tab* radio_tab() {
    static const bool up = [] {
      if (!br_init(&br, 0)) return false;
      radio_hooks_install(&br);
      return true;
    }();
    if (!up) return nullptr;
    Tab* t = br_new_tab(&br, "about:radio");
    if (t) br_activate(&br, br.tab_count - 1);
    return t;
  }
};

TEST_F(RadioClient, StopWithoutPlayerGivesIdleWithTheLastUrl) {
  snprintf(radio_last.url, sizeof radio_last.url, "http://radio.example/stream");
  radio_last.state = RADIO_PLAYING;
  RadioStatus out;
  memset(&out, 0x55, sizeof out);
  EXPECT_EQ(radio_amiga(&br, RADIO_CMD_STOP, nullptr, nullptr, 0, &out), 1);
  EXPECT_EQ(out.state, RADIO_IDLE);
  EXPECT_STREQ(out.url, "http://radio.example/stream");
  EXPECT_STREQ(out.title, "");
  // Playing without a player program fails.
  EXPECT_EQ(radio_amiga(&br, RADIO_CMD_PLAY, "http://radio.example/s", nullptr, 0, &out), 0);
  EXPECT_EQ(radio_used, 0);
}

TEST_F(RadioClient, PlayTwiceWhileSilentSendsOnce) {
  install();
  setenv("KV_FAKE_RADIO", "silent", 1);
  RadioStatus out;
  ASSERT_EQ(radio_amiga(&br, RADIO_CMD_PLAY, "http://radio.example/a", nullptr, 0, &out), 1);
  EXPECT_EQ(out.state, RADIO_CONNECTING);
  EXPECT_STREQ(out.url, "http://radio.example/a");
  EXPECT_EQ(radio_used, 1);
  // The first is still out: the second waits 2 s for it and is not sent.
  EXPECT_EQ(radio_amiga(&br, RADIO_CMD_PLAY, "http://radio.example/b", nullptr, 0, &out), 0);
  for (int i = 0; i < 100 && count_cmd(1) < 1; i++) Delay(2);
  Delay(10);
  EXPECT_EQ(count_cmd(1), 1);
}

TEST_F(RadioClient, StatusPolledAndShownThenQuit) {
  install();
  const std::string title = "Trójka - Lista Przebojów";
  setenv("KV_FAKE_RADIO", ("title:" + hex(title)).c_str(), 1);
  RadioStatus out;
  ASSERT_EQ(radio_amiga(&br, RADIO_CMD_PLAY, "http://radio.example/a", nullptr, 0, &out), 1);
  EXPECT_EQ(out.state, RADIO_CONNECTING);
  status_msg[0] = 0;
  // The first poll comes 1.5 s after the play; its reply is taken on a later turn.
  radio_next = 0;
  radio_tick();
  for (int i = 0; i < 100 && count_cmd(3) < 1; i++) Delay(2);
  EXPECT_EQ(count_cmd(3), 1);
  for (int i = 0; i < 200 && radio_pending; i++) {
    Delay(1);
    radio_tick();
  }
  EXPECT_EQ(radio_pending, 0);
  EXPECT_EQ(std::string(status_msg), "Radio: " + iconv_to("UTF-8", "ISO-8859-2", title));
  // Nothing is sent before the next poll is due.
  radio_tick();
  EXPECT_EQ(count_cmd(3), 1);
  radio_quit();
  EXPECT_EQ(count_cmd(5), 1);
  EXPECT_EQ(radio_msg, nullptr);
  EXPECT_EQ(radio_rport, nullptr);
}

// The control page follows what the player plays: a new title shows it anew, growing counters alone do not.
TEST_F(RadioClient, AboutRadioIsShownAnewOnATitleChangeNotOnCounters) {
  install();
  const std::string first = "Pierwsza", second = "Druga";
  setenv("KV_FAKE_RADIO", ("count title:" + hex(first)).c_str(), 1);
  RadioStatus out;
  ASSERT_EQ(radio_amiga(&br, RADIO_CMD_PLAY, "http://radio.example/a", nullptr, 0, &out), 1);
  Tab* t = radio_tab();
  ASSERT_TRUE(t);
  ASSERT_TRUE(until([&] { return text_of(t).find(first) != std::string::npos && !radio_pending; })) << text_of(t);
  // The page was made from one status answer; the polls after it only count on.
  const std::string shown = text_of(t);
  const int polls = count_cmd(3);
  ASSERT_TRUE(until([&] { return count_cmd(3) >= polls + 2 && !radio_pending; }));
  EXPECT_EQ(text_of(t), shown);
  setenv("KV_FAKE_RADIO", ("count title:" + hex(second)).c_str(), 1);
  ASSERT_TRUE(until([&] { return text_of(t).find(second) != std::string::npos; })) << text_of(t);
  EXPECT_EQ(text_of(t).find(first), std::string::npos);
  radio_quit();
  br_close_tab(&br, br.tab_count - 1);
}

// The real player on a loopback icecast2 mount: it plays, its station and title reach the status line, a title
// set on the server replaces it, and stop ends the play.
TEST_F(RadioClient, TheRealPlayerPlaysAnIcecastMountAndFollowsItsTitle) {
  for (const char* tool : {"icecast2", "ffmpeg", "curl", "sox", "lame"}) ASSERT_TRUE(kvt::have(tool)) << tool;
  kvt::Icecast ice;
  ASSERT_TRUE(ice.start());
  const std::string wav = ice.dir + "/noise.wav", mp3 = ice.dir + "/noise.mp3";
  ASSERT_EQ(kvt::run({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "120", "pinknoise", "vol", "0.3"}), 0);
  ASSERT_EQ(kvt::run({"lame", "--silent", "-b", "128", wav, mp3}), 0);
  ASSERT_TRUE(ice.feed(mp3, "/r.mp3", {"-c", "copy", "-f", "mp3"}, "audio/mpeg", "Radio Test"));
  ASSERT_TRUE(ice.set_title("/r.mp3", "Pierwsza%20piosenka"));
  setenv("KVHOST_AHI", "none", 1);
  setenv("KVHOST_AUDIO", "none", 1);
  install(std::string(KV_PROGDIR) + "/Plugins/Pelvaron");
  RadioOpts opts;
  int paula = 0;
  radio_opts(&opts, &paula);
  RadioStatus out;
  ASSERT_EQ(radio_amiga(&br, RADIO_CMD_PLAY, ice.url("/r.mp3").c_str(), &opts, paula, &out), 1);
  ASSERT_TRUE(until([] {
    return radio_last.state == RADIO_PLAYING && !strcmp(radio_last.title, "Pierwsza piosenka");
  })) << radio_last.state << " " << radio_last.title << " " << radio_last.message;
  EXPECT_STREQ(radio_last.station, "Radio Test");
  EXPECT_NE(std::string(status_msg).find("Pierwsza piosenka"), std::string::npos) << status_msg;
  ASSERT_TRUE(ice.set_title("/r.mp3", "Druga%20piosenka"));
  EXPECT_TRUE(until([] { return !strcmp(radio_last.title, "Druga piosenka"); })) << radio_last.title;
  EXPECT_NE(std::string(status_msg).find("Druga piosenka"), std::string::npos) << status_msg;
  ASSERT_EQ(radio_amiga(&br, RADIO_CMD_STOP, nullptr, &opts, paula, &out), 1);
  EXPECT_TRUE(until([] { return radio_last.state == RADIO_IDLE; })) << radio_last.state;
  radio_quit();
}

}  // namespace
