// The radio player client: station titles in UTF-8 and Windows-1250 shown in the display charset (expected bytes
// made by iconv), and requests to a stand-in player program installed as Plugins/Pelvaron: one outstanding at a
// time, the status line and polling, stop while no player runs, and the quit.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/lang.h"
#include "browser/browser.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"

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
  static void install() {
    ASSERT_EQ(symlink((std::string(KV_BINARY_DIR) + "/fakes/fake_radio").c_str(),
                      (progdir() + "/Plugins/Pelvaron").c_str()),
              0);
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

}  // namespace
