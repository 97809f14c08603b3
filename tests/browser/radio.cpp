// The radio control page and its commands against a recording radio player, station texts for display, and the
// station cells of the radio directory.
#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "browser/browser.h"
#include "features/openfm.h"
#include "features/plugin.h"
#include "net/http.h"
#include "support/peers.h"
#include "pelvaron/pelvaron.h"
#include "tests/browser/page_reader.h"
#include "tests/browser/user_pages.h"

namespace {

// The radio player as the shell's callback reaches it: every command recorded, a scripted status answered.
struct FakeRadio {
  struct Call {
    int cmd;
    std::string url;
    RadioOpts opts;
    int paula;
  };
  std::vector<Call> calls;
  RadioStatus next{};
  int answer = 1;
};
FakeRadio* g_radio = nullptr;

int fake_radio(Browser*, int cmd, const char* url, const RadioOpts* opts, int paula, RadioStatus* out) {
  FakeRadio::Call c{cmd, url ? url : "", opts ? *opts : RadioOpts{}, paula};
  g_radio->calls.push_back(c);
  if (out && g_radio->answer) *out = g_radio->next;
  return g_radio->answer;
}

class Radio : public up::BrowserTest {
 protected:
  void SetUp() override {
    up::BrowserTest::SetUp();
    lang_set("pl");
    g_radio = &fake_;
    b_.hooks.radio = fake_radio;
    plug_reset();
    plug_opt_set("radio", "vol", 8);
  }
  void TearDown() override {
    up::BrowserTest::TearDown();
    g_radio = nullptr;
  }
  std::vector<int> cmds() const {
    std::vector<int> v;
    for (const auto& c : fake_.calls) v.push_back(c.cmd);
    return v;
  }
  static std::string find_href(const pr::Page& p, const std::string& prefix) {
    for (const std::string& l : p.links)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  FakeRadio fake_;
};

// A stream address holding "&", "%2F" and markup comes back to the player exactly through the page's own link.
TEST_F(Radio, PlayLinkRoundTripsTheExactAddress) {
  const std::string addr = "http://h.example/s?a=1&b=%2F&c=\"<x>'+ y";
  snprintf(fake_.next.url, sizeof fake_.next.url, "%s", addr.c_str());
  Tab* t = br_new_tab(&b_, "about:radio");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cmds(), std::vector<int>{RADIO_CMD_STATUS});
  const pr::Page p = pr::html5(page("about:radio"));
  ASSERT_EQ(p.error, "");
  const std::string href = find_href(p, "about:radio?play=");
  ASSERT_FALSE(href.empty());
  EXPECT_TRUE(p.has_text(addr)) << "the stream line shows the address";
  // Our parser gives the tab the same link; following it is the page's own, trusted navigation.
  const std::vector<std::string> links = pr::doc_links(t->doc);
  EXPECT_NE(std::find(links.begin(), links.end(), href), links.end());
  fake_.calls.clear();
  br_follow_link(&b_, t, href.c_str());
  ASSERT_FALSE(fake_.calls.empty());
  EXPECT_EQ(fake_.calls[0].cmd, RADIO_CMD_PLAY);
  EXPECT_EQ(fake_.calls[0].url, addr);
  EXPECT_STREQ(t->url, "about:radio");
}

// Only the browser's own pages may play, tune or change the volume: anything else just shows the status.
TEST_F(Radio, UntrustedCommandsOnlyShowTheStatus) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  for (const char* u : {"about:radio?play=http%3A%2F%2Fevil%2Fs", "about:radio?openfm=x", "about:radio?vol=+"}) {
    fake_.calls.clear();
    b_.trusted = 0;
    br_navigate(&b_, t, u, 1);
    EXPECT_EQ(cmds(), std::vector<int>{RADIO_CMD_STATUS}) << u;
    EXPECT_STREQ(t->url, "about:radio") << u;
  }
  EXPECT_EQ(plug_opt("radio", "vol"), 8);
  fake_.calls.clear();
  b_.trusted = 1;
  br_navigate(&b_, t, "about:radio?play=http%3A%2F%2Fok%2Fs", 1);
  ASSERT_FALSE(fake_.calls.empty());
  EXPECT_EQ(fake_.calls[0].cmd, RADIO_CMD_PLAY);
  EXPECT_EQ(fake_.calls[0].url, "http://ok/s");
}

// The volume moves one step within 0..10, the player gets the new figure and the saved settings keep it.
TEST_F(Radio, VolumeStepsStayInRangeAndAreSaved) {
  struct Case {
    int from;
    const char* cmd;
    int to;
  } cases[] = {{10, "vol=+", 10}, {0, "vol=-", 0}, {5, "vol=+", 6}, {5, "vol=-", 4}, {9, "vol=x", 10}};
  for (const Case& c : cases) {
    plug_opt_set("radio", "vol", c.from);
    fake_.calls.clear();
    const std::string p = page(("about:radio?" + std::string(c.cmd)).c_str());
    EXPECT_EQ(plug_opt("radio", "vol"), c.to) << c.from << c.cmd;
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].cmd, RADIO_CMD_VOLUME);
    EXPECT_EQ(fake_.calls[0].opts.volume, c.to * 10);
    EXPECT_NE(p.find(" &nbsp; " + std::string(TR("Glosnosc")) + " " + std::to_string(c.to * 10) + "% &nbsp; "),
              std::string::npos)
        << p;
  }
  plug_opt_set("radio", "vol", 3);
  page("about:radio?vol=+");
  restart();
  plug_opt_set("radio", "vol", 0);
  br_prefs_load(&b_);
  EXPECT_EQ(plug_opt("radio", "vol"), 4);
}

TEST_F(Radio, OptionsTranslation) {
  struct Case {
    int unit, fdiv, mono, quality, buf, vol, out;
    RadioOpts want;
    int paula;
  } cases[] = {
      {0, 0, 0, 2, 1, 8, 0, {0, 1, 0, 2, 4, 80}, 0},
      {3, 2, 1, 0, 2, 10, 1, {3, 4, 1, 0, 8, 100}, 1},
      {1, 1, 0, 1, 0, 0, 0, {1, 2, 0, 1, 2, 0}, 0},
  };
  for (const Case& c : cases) {
    plug_opt_set("radio", "unit", c.unit);
    plug_opt_set("radio", "fdiv", c.fdiv);
    plug_opt_set("radio", "mono", c.mono);
    plug_opt_set("radio", "quality", c.quality);
    plug_opt_set("radio", "buf", c.buf);
    plug_opt_set("radio", "vol", c.vol);
    plug_opt_set("radio", "out", c.out);
    RadioOpts o;
    int paula = -1;
    radio_opts(&o, &paula);
    EXPECT_EQ(memcmp(&o, &c.want, sizeof o), 0) << c.unit;
    EXPECT_EQ(paula, c.paula);
  }
}

// The state line of every state, the figures of a playing stream and the controls each state offers.
TEST_F(Radio, StatesFiguresAndControls) {
  struct Case {
    int state, layer;
    const char* message;
    const char* name;
    const char* figures;  // null: no figures line
    bool stop;
  } cases[] = {
      {0, 1, "", "Zatrzymane", nullptr, false},
      {1, 1, "", "Laczenie...", nullptr, true},
      {2, 1, "Czekam", "Buforowanie...", "MP3, 128 kb/s, 44100 Hz, stereo, bufor 40%, 2:05", true},
      {3, 0, "", "Odtwarzanie", "AAC, 128 kb/s, 44100 Hz, stereo, bufor 40%, 2:05, przerw: 3, odebrano 77 KB", true},
      {4, 1, "Zly adres strumienia", "Blad", nullptr, false},
      {7, 1, "", "Zatrzymane", nullptr, false},
  };
  for (const Case& c : cases) {
    RadioStatus& s = fake_.next;
    memset(&s, 0, sizeof s);
    s.state = c.state;
    s.layer = c.layer;
    s.bitrate = 128;
    s.out_rate = 44100;
    s.out_channels = 2;
    s.buffer_fill = 40;
    s.played_s = 125;
    s.rebuffers = c.layer == 0 ? 3 : 0;
    s.received_kb = 77;
    snprintf(s.message, sizeof s.message, "%s", c.message);
    snprintf(s.station, sizeof s.station, "Stacja");
    snprintf(s.url, sizeof s.url, "http://h/s");
    const std::string p = page("about:radio");
    EXPECT_NE(p.find("<p><b>" + std::string(TR(c.name)) + "</b>"), std::string::npos) << c.state << p;
    if (c.figures) EXPECT_NE(p.find(c.figures), std::string::npos) << c.state << p;
    else EXPECT_EQ(p.find("kb/s"), std::string::npos) << c.state;
    if (c.state == 4) EXPECT_NE(p.find("<br><font color=#C00000>Zly adres strumienia</font>"), std::string::npos);
    if (c.state == 2) EXPECT_NE(p.find("<br><small><font color=#8A6100>Czekam</font></small>"), std::string::npos);
    EXPECT_EQ(p.find("about:radio?stop") != std::string::npos, c.stop) << c.state;
    EXPECT_EQ(p.find("about:radio?play=") != std::string::npos, !c.stop) << c.state;
  }
  // A player that does not answer counts as idle: no station table, no figures.
  fake_.answer = 0;
  const std::string p = page("about:radio");
  EXPECT_NE(p.find("<p><b>" + std::string(TR("Zatrzymane")) + "</b></p>"), std::string::npos);
  EXPECT_EQ(p.find(TR("Stacja:")), std::string::npos);
}

TEST_F(Radio, PageWithoutFeatureOrPlayer) {
  plug_opt_set("radio", "vol", 8);
  SiteFeature* f = plug_find("radio");
  ASSERT_NE(f, nullptr);
  f->on = 0;
  std::string p = page("about:radio?play=http%3A%2F%2Fh%2F");
  EXPECT_NE(p.find("Dodatek Radio jest wylaczony."), std::string::npos);
  EXPECT_TRUE(fake_.calls.empty());
  f->on = 1;
  b_.hooks.radio = nullptr;
  p = page("about:radio");
  EXPECT_NE(p.find("Radio gra tylko na Amidze"), std::string::npos);
  b_.hooks.radio = fake_radio;
  fake_.answer = 0;
  p = page("about:radio?play=http%3A%2F%2Fh%2F");
  EXPECT_NE(p.find("Nie moge uruchomic programu Plugins/Pelvaron."), std::string::npos);
}

// Station texts from the player are outside text: whatever they hold stays text on the page.
TEST_F(Radio, HostileStationTextsStayText) {
  RadioStatus& s = fake_.next;
  s.state = 3;
  snprintf(s.station, sizeof s.station, "<injected evil=1>\"");
  snprintf(s.title, sizeof s.title, "\"><injected onmouseover=x>");
  snprintf(s.message, sizeof s.message, "<injected evil=2>");
  snprintf(s.url, sizeof s.url, "http://h/\"><injected evil=3>");
  const std::string p = page("about:radio");
  const pr::Page r = pr::html5(p);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.bad.empty()) << p;
  for (const char* v : {"<injected evil=1>\"", "\"><injected onmouseover=x>", "<injected evil=2>",
                        "http://h/\"><injected evil=3>"})
    EXPECT_TRUE(r.has_text(v)) << v;
}

// A link to a stream plays it in the player and shows the control page; a directory station that cannot be
// resolved ends the page with the directory's message.
TEST_F(Radio, StreamAddressesAndDirectoryStations) {
  const std::string dir = kvt::tmpdir("radiowww");
  kvt::write_file(dir + "/live.mp3", std::string(4096, '\xff'));
  const int port = kvt::free_port();
  kvt::Proc server;
  ASSERT_TRUE(kvt::spawn_nginx(server, kvt::tmpdir("radionginx"),
                               "types { audio/mpeg mp3; }\n server { listen 127.0.0.1:" + std::to_string(port) +
                                   "; root " + dir + "; } }\n",
                               port));
  const std::string stream = "http://127.0.0.1:" + std::to_string(port) + "/live.mp3";
  fake_.next.state = RADIO_CONNECTING;
  Tab* t = br_new_tab(&b_, stream.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_FALSE(fake_.calls.empty());
  EXPECT_EQ(fake_.calls[0].cmd, RADIO_CMD_PLAY);
  EXPECT_EQ(fake_.calls[0].url, stream);
  EXPECT_EQ(fake_.calls[0].opts.volume, 80);
  EXPECT_STREQ(t->url, "about:radio");
  EXPECT_NE(text_of(t).find("Laczenie..."), std::string::npos) << text_of(t);
  http_pool_flush();

  const char* saved = ofm_api;
  const std::string dead = "https://127.0.0.1:" + std::to_string(kvt::free_port());
  ofm_api = dead.c_str();
  fake_.calls.clear();
  const std::string p = page("about:radio?openfm=rock%26roll");
  ofm_api = saved;
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_NE(p.find("<p><b><font color=#C00000>"), std::string::npos) << p;
  ASSERT_FALSE(up::g_status.empty());
  bool asked = false;
  for (const std::string& s : up::g_status) asked |= s == "Open FM: szukam strumienia stacji rock&roll...";
  EXPECT_TRUE(asked);
}

// Windows-1250 titles read as iconv reads them, good UTF-8 unchanged, and malformed UTF-8 (an overlong "<", a
// surrogate, a code point past U+10FFFF, a cut sequence) read as Windows-1250 too.
TEST(RadioText, Utf8OrWindows1250) {
  const std::vector<std::string> cp1250 = {
      "Zaż\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1",  // mixed: a UTF-8 letter beside cp1250 bytes
      "\xa3\xf3\x64\x9f \xaf\xf3\xb3w",
      "\xc0\xbc",              // overlong "<"
      "a\xed\xa0\x80z",        // a surrogate
      "\xf7\xbf\xbf\xbf",      // above U+10FFFF
      "\xc5",                  // a cut sequence
      "\xe0\x80\xaf",          // overlong "/"
  };
  for (const std::string& in : cp1250) {
    std::string want;
    ASSERT_EQ(kvt::run({"iconv", "-f", "CP1250", "-t", "UTF-8"}, &want, in), 0) << in;
    char out[480];
    radio_utf8(in.c_str(), out);
    EXPECT_EQ(std::string(out), want) << in;
    EXPECT_EQ(std::string(out).find('<'), std::string::npos);
  }
  for (const char* good : {"Zażółć gęślą jaźń", "plain <b>", "\xf0\x9f\x8e\xb5 \xe2\x82\xac", ""}) {
    char out[480];
    radio_utf8(good, out);
    EXPECT_STREQ(out, good);
  }
  // Long texts: a UTF-8 copy is cut at a character boundary, a converted one while 4 bytes remain.
  std::string longu;
  for (int i = 0; i < 300; i++) longu += "\xc5\xbc";
  char out[480];
  radio_utf8(longu.c_str(), out);
  EXPECT_EQ(strlen(out), 478u);
  std::string longc(400, '\xbf');
  radio_utf8(longc.c_str(), out);
  EXPECT_EQ(strlen(out), 476u);
}

// Three stations to a row; the slug goes through the link encoded and escaped, the name escaped.
TEST(RadioDirectory, StationCells) {
  char mem[4096], rmem[4096];
  OfmRows rows{{mem, 0, sizeof mem}, {rmem, 0, sizeof rmem}, 0, 0};
  mem[0] = rmem[0] = 0;
  for (int i = 1; i <= 7; i++) ofm_one(&rows, ("s" + std::to_string(i)).c_str(), ("S" + std::to_string(i)).c_str(), 0);
  ofm_one(&rows, "a&b%2F\"", "<injected evil=1>", 1);
  EXPECT_EQ(rows.n_music, 7);
  EXPECT_EQ(rows.n_radio, 1);
  const std::string m(mem);
  EXPECT_EQ(m.rfind("<tr><td width=33%>", 0), 0u);
  // The fourth and the seventh station begin rows.
  EXPECT_NE(m.find("</tr><tr><td width=33%><a href=\"about:radio?openfm=s4\">S4</a></td>"), std::string::npos);
  EXPECT_NE(m.find("</tr><tr><td width=33%><a href=\"about:radio?openfm=s7\">S7</a></td>"), std::string::npos);
  EXPECT_NE(m.find("<td width=33%><a href=\"about:radio?openfm=s5\">"), std::string::npos);
  const pr::Page p = pr::html5(std::string("<table>") + rmem + "</tr></table>");
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_EQ(p.links[0], "about:radio?openfm=a%26b%252F%22");
  char back[64];
  snprintf(back, sizeof back, "%s", p.links[0].c_str() + 19);
  pct_decode(back);
  EXPECT_STREQ(back, "a&b%2F\"");
  EXPECT_TRUE(p.bad.empty());
  // Fewer than 300 bytes free: nothing is written.
  char small[320];
  OfmRows tight{{small, 0, sizeof small}, {rmem, 0, sizeof rmem}, 0, 0};
  small[0] = 0;
  sb_raw(&tight.music, std::string(30, 'x').c_str());
  ofm_one(&tight, "x", "y", 0);
  EXPECT_EQ(tight.n_music, 0);
  EXPECT_EQ(tight.music.len, 30u);
}

}  // namespace
