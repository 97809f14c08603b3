// Screenshots of the page view: the selection's overlay and rubber band, the PNG saved as a download (checked by
// pngcheck and read back by PIL against the window's own pixels), its name from the clock, and a resize during the
// selection handed to the main loop.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "engine/css.h"
#include "features/plugin.h"
#include "modal_script.h"
#include "shell_fixture.h"
#include "ui_golden.h"

// Drives the screenshot selection the way a user would and checks what it leaves behind: the file,
// the status text, the pointer and the window's pixels. The fixture opens a shell on a small test
// page. A test queues mouse and key events in a Script, starts it, and then calls shot_select,
// which takes those events while it runs. Saved files are copied to the host and decoded there, so
// the comparison doesn't rest on the program's own reading of PNG. The window, the browser record
// and the view's edges are globals, replaced whenever a shell is opened.
extern "C" void kvh_clock_set_us(int64_t unix_us);
extern "C" void kvh_clock_set_virtual(int on);

namespace {

using namespace kvmodal;

constexpr const char* kPage =
    "<body style='margin:0;background:#ffffff'><div style='height:40px;background:#3366cc'></div>"
    "<p style='color:#aa0000;font-size:20px'>Zrzut ekranu: czerwony tekst na bialym tle</p>"
    "<div style='width:120px;height:60px;background:#22aa44'></div></body>";

class Shot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected names and messages ("zrzut-", "Zrzut ... zapisany") are Polish, so the language
    // is fixed before anything is drawn.
    lang_set("pl");
    plug_opt_set("shot", "tab", 0);
    open_shell(32, 0);
  }
  void TearDown() override {
    // The script goes before the shell, because its steps receive the window that the shell's
    // destructor closes.
    kvi_set_script(nullptr, nullptr);
    plug_opt_set("shot", "tab", 0);
    shell_.reset();
  }
  void open_shell(int depth, int theme) {
    // The old shell must be gone before the new one is built. Both use the same globals, so a
    // plain assignment would build the new shell first and then let the old destructor close the
    // new window and clear its state.
    shell_.reset();
    shell_ = std::make_unique<kvui::Shell>(depth);
    ASSERT_TRUE(shell_->ok);
    br.theme = theme;
    apply_theme();
    // The shell opens its window with only size and refresh events. The selection also needs keys,
    // buttons and moves; WFLG_RMBTRAP makes the right button arrive as an event instead of opening
    // menus.
    win->IDCMPFlags |= IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_CLOSEWINDOW;
    win->Flags |= WFLG_REPORTMOUSE | WFLG_RMBTRAP;
    tab_ = shell_->open(kPage);
    ASSERT_TRUE(tab_);
  }
  // A press at one point, moves to the other, the release there.
  static void drag(Script& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    s.then([=](struct Window* w) {
      kvi_move(w, WORD(x0), WORD(y0));
      kvi_button(w, IECODE_LBUTTON, TRUE, 0);
      kvi_move(w, WORD((x0 + x1) / 2), WORD((y0 + y1) / 2));
      kvi_move(w, WORD(x1), WORD(y1));
      kvi_button(w, IECODE_LBUTTON, FALSE, 0);
    });
  }
  // The newest download's file, copied to the host, and its path there.
  std::string saved(const std::string& name) {
    if (br.dl.dl_count <= 0) return "";
    const Download* d = br.dl.downloads[br.dl.dl_count - 1];
    // Room for 4 MiB, then cut to the bytes read. Even the whole 800x600 window as raw RGB is
    // 1,440,000 bytes. A failed read and an empty file both give an empty path.
    std::string data(4 << 20, '\0');
    const int64_t n = plat_read_file(d->path, data.data(), int64_t(data.size()));
    if (n <= 0) return "";
    data.resize(size_t(n));
    const std::string out = kvt::bin(name);
    return kvt::write_file(out, data) ? out : "";
  }
  // Owns the window and the browser record that tab_ points into, so tab_ is valid only until the
  // next open_shell or reset.
  std::unique_ptr<kvui::Shell> shell_;
  Tab* tab_ = nullptr;
};

// PIL's reading of a PNG file: "W H" and the RGB bytes.
std::string pil_rgb(const std::string& path, int* w, int* h) {
  std::string out;
  if (kvt::run({kvt::python(), "-c",
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())",
                path},
               &out) != 0)
    return "";
  // Only the first newline ends the size line; later bytes of value 10 are pixel data. On failure
  // the result is empty, and callers set w and h to 0 beforehand.
  const size_t nl = out.find('\n');
  if (nl == std::string::npos || sscanf(out.c_str(), "%d %d", w, h) != 2) return "";
  return out.substr(nl + 1);
}

TEST_F(Shot, TheNameIsTheLocalDateAndTimeOfTheClock) {
  const struct {
    int y, mo, d, h, mi, s;
    const char* name;
  } cases[] = {
      {2026, 12, 20, 15, 4, 5, "zrzut-20261220-150405.png"},
      {2024, 2, 29, 23, 59, 59, "zrzut-20240229-235959.png"},
      {2000, 1, 1, 0, 0, 0, "zrzut-20000101-000000.png"},
      {2100, 3, 1, 12, 30, 0, "zrzut-21000301-123000.png"},
  };
  for (const auto& c : cases) {
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so December 2026 is 126 and 11. With
    // tm_isdst at -1, mktime itself decides on summer time, and the local time comes back
    // unchanged in the name.
    tm.tm_year = c.y - 1900;
    tm.tm_mon = c.mo - 1;
    tm.tm_mday = c.d;
    tm.tm_hour = c.h;
    tm.tm_min = c.mi;
    tm.tm_sec = c.s;
    tm.tm_isdst = -1;
    // The quarter second on top must not show in the name or round it up, which 23:59:59 would
    // reveal as a change of day.
    kvh_clock_set_us(int64_t(mktime(&tm)) * 1000000 + 250000);
    char name[64];
    shot_name(name);
    EXPECT_STREQ(name, c.name);
  }
  kvh_clock_set_virtual(0);
}

TEST_F(Shot, ADraggedRectangleIsSavedAsAPngOfWhatTheWindowShowsEitherWay) {
  // Both corners belong to the rectangle: 209 - 10 + 1 = 200 wide and 119 - 20 + 1 = 100 high, the
  // size expected in the message and the PNG.
  const int32_t x0 = cnt_x0 + 10, y0 = cnt_y0 + 20, x1 = cnt_x0 + 209, y1 = cnt_y0 + 119;
  // Read before any selection starts, so a trace of the band or the overlay in the saved picture
  // makes the comparison fail.
  const std::vector<uint8_t> shown = shell_->pixels(x0, y0, x1, y1);
  std::string first;
  const struct {
    const char* how;
    int32_t ax, ay, bx, by;
  } drags[] = {{"down right", x0, y0, x1, y1}, {"up left", x1, y1, x0, y0}, {"up right", x0, y1, x1, y0}};
  for (const auto& d : drags) {
    const int before = br.dl.dl_count;
    Script s;
    drag(s, d.ax, d.ay, d.bx, d.by);
    s.start();
    shot_select();
    EXPECT_EQ(s.overrun, 0) << d.how;
    ASSERT_EQ(br.dl.dl_count, before + 1) << d.how;
    const Download* dl = br.dl.downloads[br.dl.dl_count - 1];
    EXPECT_EQ(dl->state, 1) << d.how;
    EXPECT_EQ(std::string(status_msg).rfind("Zrzut 200x100 zapisany: ", 0), 0u) << status_msg;
    EXPECT_NE(std::string(dl->path).find("zrzut-"), std::string::npos) << dl->path;
    EXPECT_EQ(kvi_pointer(win), nullptr) << d.how;
    EXPECT_FALSE(kvi_busy_pointer(win)) << d.how;
    // The letter comes from the direction's text: "down right" starts with d and gives a, "up
    // left" has l at index 3 and gives b, "up right" gives c. Each direction keeps its own file.
    const std::string file = saved(std::string("shot_") + (d.how[0] == 'd' ? "a" : d.how[3] == 'l' ? "b" : "c") +
                                   ".png");
    ASSERT_FALSE(file.empty()) << d.how;
    std::string report;
    EXPECT_EQ(kvt::run({"/usr/bin/pngcheck", file}, &report), 0) << report;
    int w = 0, h = 0;
    const std::string rgb = pil_rgb(file, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    ASSERT_EQ(rgb.size(), shown.size()) << d.how;
    EXPECT_TRUE(memcmp(rgb.data(), shown.data(), shown.size()) == 0) << d.how;
    if (first.empty()) first = rgb;
    EXPECT_EQ(rgb, first) << d.how;
  }
}

TEST_F(Shot, AClickSavesTheWholeViewAndEscOrTheRightButtonLeaveThePageAsItWas) {
  const int cw = int(cnt_x1 - cnt_x0 + 1), ch = int(cnt_y1 - cnt_y0 + 1);
  const std::vector<uint8_t> view = shell_->content();
  {
    Script s;
    drag(s, cnt_x0 + 50, cnt_y0 + 50, cnt_x0 + 51, cnt_y0 + 51);  // two pixels: a click
    s.start();
    shot_select();
    char want[64];
    snprintf(want, sizeof want, "Zrzut %dx%d zapisany: ", cw, ch);
    EXPECT_EQ(std::string(status_msg).rfind(want, 0), 0u) << status_msg;
    int w = 0, h = 0;
    const std::string rgb = pil_rgb(saved("shot_view.png"), &w, &h);
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);
    // The sizes are compared first, so memcmp doesn't run past a shorter buffer.
    EXPECT_TRUE(rgb.size() == view.size() && memcmp(rgb.data(), view.data(), view.size()) == 0);
  }
  const struct {
    const char* how;
    std::function<void(struct Window*)> end;
  } cancels[] = {
      {"Esc", [](struct Window* w) { kvi_key(w, 0x45, 0); }},
      {"the right button", [](struct Window* w) { kvi_button(w, IECODE_RBUTTON, TRUE, 0); }},
      {"the close gadget", [](struct Window* w) { kvi_close_gadget(w); }},
  };
  for (const auto& c : cancels) {
    const int before = br.dl.dl_count;
    // Old text is put in the status line so that the empty string expected later proves the cancel
    // cleared it.
    snprintf(status_msg, sizeof status_msg, "stary tekst");
    Script s;
    // The button stays down here, so the cancel in the next step arrives with a band on the screen
    // that has to be removed.
    s.then([](struct Window* w) {
      kvi_move(w, WORD(cnt_x0 + 30), WORD(cnt_y0 + 40));
      kvi_button(w, IECODE_LBUTTON, TRUE, 0);
      kvi_move(w, WORD(cnt_x0 + 300), WORD(cnt_y0 + 200));
    });
    s.then([&](struct Window* w) {
      EXPECT_EQ(kvi_pointer(w), cross_ptr) << c.how;
      c.end(w);
    });
    s.start();
    shot_select();
    EXPECT_EQ(s.overrun, 0) << c.how;
    EXPECT_EQ(br.dl.dl_count, before) << c.how;
    EXPECT_STREQ(status_msg, "") << c.how;
    {
      const std::vector<uint8_t> now = shell_->content();
      // Finds the first differing byte for the failure message. In a view 790 pixels wide a row is
      // 2,370 bytes, so byte 2,375 is reported as pixel 1,1.
      size_t i = 0;
      while (i < now.size() && now[i] == view[i]) i++;
      const int32_t cw3 = (cnt_x1 - cnt_x0 + 1) * 3;
      EXPECT_TRUE(now == view) << c.how << " at " << (i % cw3) / 3 << "," << i / cw3 << " " << int(now[i]) << " vs " << int(view[i]) << " size " << now.size() << " " << view.size();
    }
    EXPECT_EQ(kvi_pointer(win), nullptr) << c.how;
  }
}

TEST_F(Shot, TheBandTouchesEachOutlinePixelOnceSoDrawingItTwiceRestores) {
  const std::vector<uint8_t> view = shell_->content();
  const int32_t x = cnt_x0 + 40, y = cnt_y0 + 30;
  const struct {
    int32_t w, h;
  } sizes[] = {{1, 1}, {5, 1}, {1, 6}, {7, 2}, {2, 7}, {30, 20}};
  for (const auto& s : sizes) {
    // The corners are given in reverse here and in order for the second call, so both orders must
    // touch the same pixels.
    shot_band(x + s.w - 1, y + s.h - 1, x, y);
    int changed = 0;
    const std::vector<uint8_t> now = shell_->content();
    for (size_t i = 0; i < now.size(); i += 3) changed += memcmp(&now[i], &view[i], 3) != 0;
    // A corner touched twice would be restored by the second touch and missing from the count.
    // 30x20 gives 60 + 40 - 4 = 96. For a single row or column that formula counts pixels twice
    // (1x6 would give 10), so the area is used.
    const int outline = s.w == 1 || s.h == 1 ? s.w * s.h : 2 * s.w + 2 * s.h - 4;
    EXPECT_EQ(changed, outline) << s.w << "x" << s.h;
    shot_band(x, y, x + s.w - 1, y + s.h - 1);
    EXPECT_TRUE(shell_->content() == view) << s.w << "x" << s.h;
  }
}

TEST_F(Shot, TheOverlayAndBandLookTheSameInEveryPalette) {
  const struct {
    int depth, theme;
    const char* golden;
  } looks[] = {{32, 0, "shot_t0"}, {32, 1, "shot_t1"}, {32, 2, "shot_t2"}, {8, 0, "shot_pal8"}};
  for (const auto& l : looks) {
    // Replaces the shell from SetUp, since depth and theme are fixed per look.
    open_shell(l.depth, l.theme);
    Script s;
    s.then([](struct Window* w) {
      kvi_move(w, WORD(cnt_x0 + 60), WORD(cnt_y0 + 50));
      kvi_button(w, IECODE_LBUTTON, TRUE, 0);
      kvi_move(w, WORD(cnt_x0 + 260), WORD(cnt_y0 + 170));
    });
    s.then([&](struct Window* w) {
      // Grabbed while the button is still held, so overlay and band are both in the picture; Esc
      // then ends the selection without a file.
      kvgold::ui_check(w, l.golden, cnt_x0, cnt_y0, cnt_x1, cnt_y1);
      kvi_key(w, 0x45, 0);
    });
    s.start();
    shot_select();
    EXPECT_EQ(s.overrun, 0);
  }
}

TEST_F(Shot, WithTheTabOptionTheShotOpensInANewTab) {
  plug_opt_set("shot", "tab", 1);
  const int tabs = br.tab_count;
  Script s;
  drag(s, cnt_x0 + 10, cnt_y0 + 10, cnt_x0 + 99, cnt_y0 + 59);
  s.start();
  shot_select();
  ASSERT_EQ(br.tab_count, tabs + 1);
  Tab* t = br_cur(&br);
  ASSERT_TRUE(t);
  EXPECT_EQ(std::string(t->url).rfind("file:///", 0), 0u) << t->url;
  EXPECT_NE(std::string(t->url).find("zrzut-"), std::string::npos) << t->url;
  EXPECT_EQ(std::string(status_msg).rfind("Zrzut 90x50 zapisany: ", 0), 0u) << status_msg;
  EXPECT_EQ(last_ndl, br.dl.dl_count);  // the downloads panel stays shut for it
}

// Sent from within main_loop, the close request is what lets that call return to the test.
int close_main(struct Window* w, void*) {
  kvi_close_gadget(w);
  return 0;
}

TEST_F(Shot, AResizeDuringTheSelectionIsLaidOutByTheMainLoop) {
  const int32_t vh0 = css_vh, w0 = vp_w;
  const int before = br.dl.dl_count;
  Script s;
  s.then([](struct Window* w) {
    kvi_move(w, WORD(cnt_x0 + 30), WORD(cnt_y0 + 40));
    kvi_button(w, IECODE_LBUTTON, TRUE, 0);
    // No Esc or release follows: the resize alone has to end the selection, and without saving a
    // file.
    kvi_resize(w, WORD(w->Width - 150), WORD(w->Height - 80));
  });
  s.start();
  shot_select();
  EXPECT_EQ(s.overrun, 0);
  EXPECT_EQ(br.dl.dl_count, before);
  kvi_set_script(close_main, nullptr);
  main_loop();
  EXPECT_EQ(css_vh, vh0 - 80);
  EXPECT_EQ(css_vh, cnt_y1 - cnt_y0 + 1);
  EXPECT_EQ(vp_w, w0 - 150);
  EXPECT_EQ(br.metrics.view_w, vp_w);
  const Layout* l = br_tab_layout(tab_);
  ASSERT_TRUE(l);
  // Stays at -1 if the blue bar has no box, which fails the lower limit. A layout still at the old
  // width would end about 150 pixels too far right and fail the upper one.
  int32_t right = -1;
  for (int32_t i = 0; i < l->nboxes; i++)
    if (l->boxes[i].color == 0x3366cc) right = l->boxes[i].x1;
  EXPECT_GE(right, vp_w - 20);
  EXPECT_LE(right, vp_w);
}

}  // namespace
