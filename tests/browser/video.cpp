// The video links of pages and the player page: films made by ffmpeg at test time, served by nginx on loopback,
// played by the real player while the test stands for the main loop's video step.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "tests/browser/user_pages.h"
#include "tests/video/player_env.h"

namespace {

struct Painted {
  Tab* tab;
  PageImage* frame;
  int w, h;
};
std::vector<Painted> g_painted;

void record_frame(Browser*, Tab* tab, PageImage* frame, const uint8_t* rgb, int w, int h) {
  if (rgb) g_painted.push_back({tab, frame, w, h});
}

class Video : public up::BrowserTest {
 protected:
  void SetUp() override {
    if (!vpt::tools()) GTEST_SKIP() << "ffmpeg, nginx or openssl missing";
    ASSERT_TRUE(vpt::env().ok);
    up::BrowserTest::SetUp();
    lang_set("pl");
    plug_reset();
    g_painted.clear();
    b_.hooks.video_frame = record_frame;
    vpt::film("clip.mp4", vpt::synth("baseline", "320x180", 10, 2, false));
    kvt::write_file(vpt::env().www + "/list.json",
                    R"([{"quality":240,"videoUrl":")" + vpt::http_url("clip.mp4") + R"("}])");
    kvt::write_file(vpt::env().www + "/page.html", "<title>Strona z filmem</title><p>film</p>");
  }
  static std::string link(const std::string& params) {
    char enc[1024];
    url_enc(vpt::http_url("list.json").c_str(), enc, sizeof enc);
    return "about:video?" + params + "u=" + enc;
  }
  // Runs the main loop's video step until n pictures were painted (or the film ends).
  int step_until(size_t n) {
    for (int i = 0; i < 4000 && g_painted.size() < n; i++) {
      const int ms = br_video_step(&b_);
      if (ms >= 100000) break;
      vpt::sleep_ms(ms);
    }
    return int(g_painted.size());
  }
};

// A play link opens a player tab; the player fetches the film with the clicked page as Referer and its pictures
// reach the window in the page's frame image.
TEST_F(Video, PlayLinkOpensAPlayerTabWithTheRefererAndPaints) {
  Tab* page = br_new_tab(&b_, vpt::http_url("page.html").c_str());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(br_navigate(&b_, page, link("a=play&q=480&").c_str(), 1), 1);
  ASSERT_EQ(b_.tab_count, 2);
  Tab* v = b_.tabs[1];
  EXPECT_EQ(std::string(v->url), "video://" + vpt::http_url("clip.mp4"));
  EXPECT_STREQ(v->title, "Wideo clip.mp4");
  ASSERT_NE(v->video, nullptr);
  EXPECT_EQ(b_.video_referrer[0], 0);
  EXPECT_STREQ(page->url, vpt::http_url("page.html").c_str());
  br_activate(&b_, 1);
  ASSERT_GE(step_until(3), 3);
  for (const Painted& p : g_painted) {
    EXPECT_EQ(p.tab, v);
    ASSERT_NE(p.frame, nullptr);
    EXPECT_STREQ(p.frame->url, "about:vframe");
    EXPECT_EQ(p.w, 426);  // the feature's default picture option: file size, 240 lines
    EXPECT_EQ(p.h, 240);
  }
  bool referred = false;
  for (const std::string& l : vpt::access_lines("/clip.mp4")) {
    const auto f = vpt::split(l, '|');
    if (f.size() > 3 && f[3] == vpt::http_url("page.html")) referred = true;
  }
  EXPECT_TRUE(referred);
  // The page's own controls reach the player.
  br_navigate(&b_, v, "korvane-video:pause", 1);
  EXPECT_EQ(vp_paused(v->video), 1);
  ASSERT_FALSE(up::g_status.empty());
  // Any other address closes the player.
  br_navigate(&b_, v, "about:blank", 1);
  EXPECT_EQ(v->video, nullptr);
}

// The video feature's options give the player's box, picture dropping and sound rate.
TEST_F(Video, OptionsGiveSizesAndRates) {
  struct Case {
    int quality, picture, sound;
    int w, h, drop, rate;
  } cases[] = {
      {0, 0, 0, 640, 360, 0, 0},   {0, 2, 1, 426, 240, 1, 11025}, {1, 0, 2, 853, 480, 0, 22050},
      {0, 1, 2, 640, 360, 1, 22050}, {1, 2, 0, 853, 480, 1, 0},
  };
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  for (const Case& c : cases) {
    plug_opt_set("video", "quality", c.quality);
    plug_opt_set("video", "picture", c.picture);
    plug_opt_set("video", "sound", c.sound);
    const std::string url = "video://" + vpt::http_url("clip.mp4");
    ASSERT_EQ(br_navigate(&b_, t, url.c_str(), 1), 1);
    ASSERT_NE(t->video, nullptr);
    int w = 0, h = 0;
    vp_rgb(t->video, &w, &h);
    EXPECT_EQ(w, c.w) << c.quality << c.picture;
    EXPECT_EQ(h, c.h) << c.quality << c.picture;
    EXPECT_EQ(t->video->drop_nonref, c.drop);
    EXPECT_EQ(t->video->snd_want, c.rate);
    bool box = false;
    for (PageImage* im = t->doc->images; im; im = im->next)
      if (!strcmp(im->url, "about:vframe") && im->w == c.w && im->h == c.h) box = true;
    EXPECT_TRUE(box);
  }
}

// A download link fetches the picked file; links without a list or with the feature off are not handled here.
TEST_F(Video, DownloadAndUnhandledLinks) {
  Tab* t = br_new_tab(&b_, vpt::http_url("page.html").c_str());
  ASSERT_NE(t, nullptr);
  up::g_status.clear();
  EXPECT_EQ(br_navigate(&b_, t, link("q=360&").c_str(), 1), 2);
  EXPECT_EQ(b_.tab_count, 1);
  ASSERT_FALSE(up::g_status.empty());
  EXPECT_EQ(up::g_status.back(), "Wideo 240p: pobieranie clip.mp4");
  ASSERT_GE(b_.dl.dl_count, 1);
  EXPECT_STREQ(b_.dl.downloads[0]->name, "clip.mp4");
  EXPECT_EQ(video_go(&b_, t, "a=play&q=480"), 0);
  plug_find("video")->on = 0;
  EXPECT_EQ(video_go(&b_, t, (link("a=play&").c_str() + 12)), 0);
  plug_find("video")->on = 1;
  // A list that is not there: the picker's message, the page stays.
  EXPECT_EQ(video_go(&b_, t, "a=play&u=http%3A%2F%2Flocalhost%3A1%2Fnone.json"), 2);
  EXPECT_EQ(up::g_status.back().rfind("Wideo: lista plikow niedostepna", 0), 0u) << up::g_status.back();
  EXPECT_EQ(b_.tab_count, 1);
}

// Only the current tab's player is stepped and painted.
TEST_F(Video, OnlyTheCurrentTabIsStepped) {
  const std::string url = "video://" + vpt::http_url("clip.mp4");
  Tab* a = br_new_tab(&b_, url.c_str());
  Tab* other = br_new_tab(&b_, "about:blank");
  ASSERT_TRUE(a && other && a->video);
  br_activate(&b_, 1);
  EXPECT_EQ(br_video_step(&b_), 100000);
  EXPECT_TRUE(g_painted.empty());
  br_activate(&b_, 0);
  ASSERT_GE(step_until(2), 2);
  for (const Painted& p : g_painted) EXPECT_EQ(p.tab, a);
  // The player page lives in the tab's own zone: short of memory, the governor puts it to sleep in the
  // background like any page, and showing the tab again opens the film anew.
  br_activate(&b_, 1);
  EXPECT_EQ(gov_ensure(plat_avail_mem(), nullptr), 0);
  EXPECT_EQ(a->sleeping, 1);
  EXPECT_EQ(a->doc, nullptr);
  for (int i = 0; i < 5; i++) br_video_step(&b_);
  br_activate(&b_, 0);
  ASSERT_NE(a->doc, nullptr);
  ASSERT_NE(a->video, nullptr);
  EXPECT_EQ(a->sleeping, 0);
  g_painted.clear();
  ASSERT_GE(step_until(1), 1);
  for (const Painted& p : g_painted) EXPECT_EQ(p.tab, a);
  // A page zone put to sleep under the current tab's running player: it steps on without a frame to paint.
  zone_unload(a->page_zone);
  g_painted.clear();
  for (int i = 0; i < 20; i++) vpt::sleep_ms(br_video_step(&b_));
  EXPECT_TRUE(g_painted.empty());
}

// A film address with markup and a player that cannot open: the page carries both as text and the reason also
// goes to the status line.
TEST_F(Video, HostileNamesAndPlayerErrorsStayText) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  up::g_status.clear();
  ASSERT_EQ(br_navigate(&b_, t, "video://gopher://h/<injected evil=1>.mp4?x", 1), 1);
  EXPECT_EQ(t->video, nullptr);
  const std::string text = text_of(t);
  EXPECT_NE(text.find("<injected evil=1>.mp4"), std::string::npos) << text;
  EXPECT_STREQ(t->title, "Wideo <injected evil=1>.mp4");
  ASSERT_FALSE(up::g_status.empty());
  EXPECT_NE(text.find(up::g_status.back()), std::string::npos) << text << " / " << up::g_status.back();
}

// The video service's player interface refusing the first client profile: the film is asked again with the
// second one, and the player page carries the service's last message.
const char* k_api = R"PY(import json, ssl, sys
from peerlib import serve_forever, read_request
port, cert, key, logpath = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)

def handler(c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
        got = read_request(s, b'')
        if got is None:
            return
        head, raw, _ = got
        req = json.loads(raw[len(head) + 4:].decode())
        client = req["context"]["client"]["clientName"]
        with open(logpath, 'a') as f:
            f.write(client + ' ' + req["videoId"] + '\n')
        out = json.dumps({"playabilityStatus": {"status": "UNPLAYABLE", "reason": "nie dla " + client}}).encode()
        s.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n'
                  b'Connection: close\r\n\r\n' % len(out) + out)
        s.close()
    except (OSError, ValueError, KeyError):
        c.close()

serve_forever(port, handler)
)PY";

TEST_F(Video, ServiceFilmTriesTheSecondClientProfile) {
  const int port = kvt::free_port();
  const std::string log = vpt::env().dir + "/vapi.log";
  unlink(log.c_str());
  kvt::Proc api;
  ASSERT_TRUE(kvt::spawn_script(api, vpt::env().dir, "vapi.py", k_api, port,
                                {vpt::env().dir + "/srv.crt", vpt::env().dir + "/srv.key", log}));
  const std::string host = "www.site.test:" + std::to_string(port);
  const char* old_host = vid_web_host;
  vid_web_host = host.c_str();
  plug_opt_set("video", "quality", 0);
  plug_opt_set("video", "picture", 0);
  Tab* t = br_new_tab(&b_, "video://yt:okvideo0001");
  vid_web_host = old_host;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->video, nullptr);
  EXPECT_STREQ(t->title, "Wideo YouTube");
  std::string asked;
  ASSERT_TRUE(kvt::read_file(log, asked));
  const std::vector<std::string> lines = vpt::split(asked, '\n');
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "IOS okvideo0001");
  EXPECT_NE(lines[1], lines[0]);
  EXPECT_NE(lines[1].find(" okvideo0001"), std::string::npos);
  const std::string text = text_of(t);
  ASSERT_FALSE(up::g_status.empty());
  EXPECT_EQ(up::g_status.back().rfind("YouTube: ", 0), 0u) << up::g_status.back();
  EXPECT_NE(text.find(up::g_status.back()), std::string::npos) << text;
  // Asked at 240 lines, shown in the full picture's 640 by 360 box.
  bool box = false;
  for (PageImage* im = t->doc->images; im; im = im->next)
    if (!strcmp(im->url, "about:vframe") && im->w == 640 && im->h == 360) box = true;
  EXPECT_TRUE(box);
}

}  // namespace
