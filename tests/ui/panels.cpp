// The panels on a headless window: the main menu, downloads, add-ons, themes and the QR code drawn against their
// goldens, what a click in each does, and the QR code read back by zbarimg from the window's pixels.
#include "rect_golden.h"

#include "modal_script.h"

#include <proto/intuition.h>

#include <cstdio>
#include <string>

#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/icon.h>
#include <proto/wb.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "features/plugin.h"
#include "net/download.h"
#include "render/amiga_page.h"
#include "image/pngw.h"
#include "support/peers.h"
#include "ui/qr.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

using kvui::Shell;
using kvmodal::Script;

const char* k_page = "<html><body style='background:rgb(255,255,255)'><p>Tekst strony</p></body></html>";

void golden_panel(const Shell& s, const std::string& name) { kvui::golden(s, name, px0, py0, px1, py1); }

void open_panel(int which) {
  panel = which;
  draw_all();
}

Download* add_download(const std::string& name, int state) {
  const std::string url = "http://127.0.0.1:9/" + name;
  Download* d = dl_save_mem(&br.dl, url.c_str(), "abc", 3, "http://127.0.0.1:9/page.html");
  if (d) d->state = state;
  return d;
}

// The three download states a row can show besides finished: running with a known size, failed (resumable).
void three_downloads() {
  add_download("wynik.pdf", 1);
  if (Download* d = add_download("obraz.iso", 0)) {
    d->total = 1 << 20;
    d->received = 300 << 10;
    d->retry_at = 0;
  }
  if (Download* d = add_download("archiwum.zip", 2)) snprintf(d->message, sizeof d->message, "timeout");
}

std::string tab_url() { return br_cur(&br) ? br_cur(&br)->url : ""; }

// The current tab's address set to a text of n bytes (the page stays as it is).
void set_addr(Tab* t, size_t n) {
  std::string a = "http://q.pl/";
  while (a.size() < n) a += char('a' + a.size() % 26);
  a.resize(n);
  snprintf(t->url, sizeof t->url, "%s", a.c_str());
}

// The QR panel's pixels grabbed from the window and read by zbarimg; its text, or empty.
std::string scan_qr(const Shell& s, const std::string& name) {
  Zone* z = zone_create("qr grab", 0);
  uint8_t* rgb = pg_grab_rgb(win->RPort, s.scr, px0, py0, px1 - px0 + 1, py1 - py0 + 1, z);
  EXPECT_NE(rgb, nullptr);
  std::string out;
  if (rgb) {
    uint64_t len = 0;
    uint8_t* png = png_encode_rgb(z, rgb, int(px1 - px0 + 1), int(py1 - py0 + 1), &len);
    const std::string path = kvt::bin(name + ".png");
    if (png && kvt::write_file(path, std::string(reinterpret_cast<char*>(png), len)))
      kvt::run({"/usr/bin/zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
  }
  zone_destroy(z);
  return out;
}

}  // namespace

// ---- Goldens ------------------------------------------------------------------------------------------------------

TEST(Panels, GoldenMainMenuInANarrowWindowAndInEveryPalette) {
  {
    Shell s(32, 220, 560);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.open(k_page), nullptr);
    menu_hover = 3;
    open_panel(1);
    EXPECT_EQ(px1 - px0, R - L - 8);
    golden_panel(s, "menu_narrow");
  }
  for (int depth : {32, 8}) {
    Shell s(depth);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.open(k_page), nullptr);
    for (int theme = 0; theme < (depth == 8 ? 1 : 3); theme++) {
      br.theme = theme;
      menu_hover = 0;
      open_panel(1);
      EXPECT_EQ(px1 - px0, 230);
      golden_panel(s, "menu_d" + std::to_string(depth) + "_p" + std::to_string(theme));
    }
    br.theme = 0;
  }
  menu_hover = -1;
}

TEST(Panels, GoldenDownloadsWithNoneThreeAndSeven) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  dl_clear(&br.dl);
  open_panel(2);
  golden_panel(s, "downloads_0");
  three_downloads();
  dl_hover = 1;
  open_panel(2);
  golden_panel(s, "downloads_3");
  for (int i = 0; i < 4; i++) add_download("plik" + std::to_string(i) + ".txt", 1);
  dl_hover = 101;
  open_panel(2);
  golden_panel(s, "downloads_7");
  // Only the first five rows: the panel is as tall as for five.
  EXPECT_EQ(py1, nav_y1 + 2 * ui_fh + (2 * ui_fh + 14) * 5 + 31);
  dl_hover = -1;
  for (int i = br.dl.dl_count - 1; i >= 0; i--) dl_remove(&br.dl, i);
}

TEST(Panels, GoldenAddOnRowsTallAndShortAndTheThemesPanel) {
  for (int h : {768, 560}) {
    Shell s(32, 800, h);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.open(k_page), nullptr);
    pan_hover = 1;
    press_k = 302;
    open_panel(3);
    EXPECT_EQ(add_row_h(), h == 768 ? 2 * ui_fh + 16 : ui_fh + 12);
    golden_panel(s, h == 768 ? "addons_tall" : "addons_short");
    press_k = -1;
    pan_hover = -1;
  }
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  // An archive in the themes folder is listed as not installed yet.
  plat_mkdir("PROGDIR:Themes");
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Themes/Ocean.xpi", "PK"));
  open_panel(1);
  ASSERT_EQ(panel_click(px0 + 20, menu_row_y(7) + 3), 1);
  ASSERT_EQ(panel, 4);
  ASSERT_EQ(th_n, 4);
  pan_hover = 2;
  draw_all();
  golden_panel(s, "themes");
  pan_hover = -1;
  plat_fdelete("PROGDIR:Themes/Ocean.xpi");
}

TEST(Panels, GoldenQrPanels) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(k_page);
  ASSERT_NE(t, nullptr);
  const struct {
    size_t n;
    const char* name;
    int size;
  } cases[] = {{14, "qr_v1", 21}, {666, "qr_v20", 97}, {667, "qr_too_long", 0}};
  for (const auto& c : cases) {
    set_addr(t, c.n);
    open_panel(5);
    EXPECT_EQ(qr_size, c.size) << c.name;
    golden_panel(s, c.name);
  }
  snprintf(t->url, sizeof t->url, "about:home");
  open_panel(5);
  golden_panel(s, "qr_home");
}

TEST(Panels, PanelsTallerThanTheWindowStayInsideIt) {
  Shell s(32, 420, 190);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  for (int i = 0; i < 7; i++) add_download("d" + std::to_string(i) + ".txt", 1);
  last_ndl = br.dl.dl_count;
  open_panel(1);
  panel_click(px0 + 20, menu_row_y(7) + 3);  // the themes panel through the menu, as the list is read then
  for (int p : {1, 2, 3, 4}) {
    SCOPED_TRACE(p);
    open_panel(p);
    EXPECT_GE(px0, L);
    EXPECT_LE(py1, B - 2);
    EXPECT_GT(py1, py0);
  }
  // The main menu's rows below the edge are neither drawn nor chosen.
  open_panel(1);
  EXPECT_GT(menu_row_y(16), py1);
  EXPECT_EQ(menu_row_at(menu_row_y(16) + 3), -1);
  // The downloads panel shows the rows that fit, its footer still at its bottom.
  open_panel(2);
  EXPECT_EQ(panel_click(px0 + 20, py1 - ui_fh - 4), 1);
  EXPECT_EQ(tab_url(), "about:downloads");
  for (int i = br.dl.dl_count - 1; i >= 0; i--) dl_remove(&br.dl, i);
}

// ---- Main menu ----------------------------------------------------------------------------------------------------

TEST(Panels, MenuRowsSkipSeparatorsAndEachEntryDoesItsAction) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  open_panel(1);
  EXPECT_EQ(py1, menu_row_y(17) + 6);
  for (int sep : {2, 9, 11, 14}) EXPECT_EQ(menu_row_at(menu_row_y(sep) + 3), -1) << sep;
  EXPECT_EQ(menu_row_at(menu_row_y(3) + 3), 3);
  EXPECT_EQ(menu_row_at(py0 + 2), -1);
  const struct {
    int row;
    const char* url;  // the new current tab's address, or null
    int panel_after;
  } cases[] = {{0, "about:home", 0},       {3, "about:history", 0}, {4, "about:bookmarks", 0},
               {5, "about:passwords", 0},  {6, nullptr, 3},         {7, nullptr, 4},
               {8, nullptr, 2},            {10, "about:preferences", 0}, {12, "about:help", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    while (br.tab_count > 1) br_close_tab(&br, br.tab_count - 1);
    open_panel(1);
    EXPECT_EQ(panel_click(px0 + 20, menu_row_y(c.row) + 3), 1);
    EXPECT_EQ(panel, c.panel_after);
    if (c.url) {
      EXPECT_EQ(br.tab_count, 2);
      EXPECT_EQ(tab_url(), c.url);
    }
  }
  // The pointer highlights the entry under it; separators and the space around the rows highlight nothing.
  open_panel(1);
  const int32_t mid = menu_row_y(3) + ui_fh / 2 + 4;
  EXPECT_NE(s.at(px0 + 6, mid), s.slot(11));
  handle_move(px0 + 30, mid, 0);
  EXPECT_EQ(menu_hover, 3);
  EXPECT_EQ(s.at(px0 + 6, mid), s.slot(11));
  handle_move(px0 + 30, menu_row_y(2) + 3, 0);
  EXPECT_EQ(menu_hover, -1);
  EXPECT_NE(s.at(px0 + 6, mid), s.slot(11));
  // A private tab, the about box (closed with Esc), quitting.
  open_panel(1);
  panel_click(px0 + 20, menu_row_y(1) + 3);
  EXPECT_TRUE(br_cur(&br)->priv);
  std::string about_title;
  Script script;
  script.then([&](struct Window* w) {
    about_title = reinterpret_cast<const char*>(w->Title);
    kvi_key(w, 0x45, 0);
  });
  script.start();
  open_panel(1);
  EXPECT_EQ(panel_click(px0 + 20, menu_row_y(13) + 3), 1);
  kvi_set_script(nullptr, nullptr);
  EXPECT_EQ(script.overrun, 0);
  EXPECT_NE(about_title.find("Korvane"), std::string::npos) << about_title;  // the about box showed
  open_panel(1);
  EXPECT_EQ(panel_click(px0 + 20, menu_row_y(16) + 3), 0);
}

// A panel closed and opened again is drawn again, also over a tab with no laid-out page (which paints only its
// background).
TEST(Panels, APanelOpenedAgainIsDrawnOverAnEmptyTab) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = br_new_tab(&br, "about:blank");
  ASSERT_NE(t, nullptr);
  br_activate(&br, br.tab_count - 1);
  auto drawn = [&] {
    int n = 0;
    const auto bg = s.at(px0 + 2, py1 - 2);
    for (int32_t y = py0; y <= py1; y += 2)
      for (int32_t x = px0; x <= px1; x += 2) n += s.at(x, y) != bg;
    return n;
  };
  open_panel(1);
  const int first = drawn();
  EXPECT_GT(first, 100);
  open_panel(0);
  open_panel(1);
  EXPECT_EQ(drawn(), first);
}

// Iconify: the window gives way to an application icon on the Workbench and comes back where it was when the icon
// is opened, taking input again; without icon.library only the window goes to the back.
TEST(Panels, IconifyLeavesAnIconAndTheWindowComesBackWhereItWas) {
  Shell s(32, 700, 500);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  const int32_t l = win->LeftEdge, t = win->TopEdge, w = win->Width, h = win->Height;
  std::string text;
  std::thread user([&] {
    for (int i = 0; i < 2000 && kvwb_appicons() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = kvwb_appicon_text();
    kvwb_open_appicon();
  });
  open_panel(1);
  EXPECT_EQ(panel_click(px0 + 20, menu_row_y(15) + 3), 1);
  user.join();
  EXPECT_EQ(text, "Korvane");
  EXPECT_EQ(kvwb_appicons(), 0);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(rp, win->RPort);
  EXPECT_EQ(std::vector<int32_t>({win->LeftEdge, win->TopEdge, win->Width, win->Height}),
            std::vector<int32_t>({l, t, w, h}));
  EXPECT_EQ(panel, 0);
  // The menu button opens the menu again.
  const int32_t mx = nav_btn_x(12) + 3, my = nav_y0 + 3;
  EXPECT_EQ(handle_click(mx, my, 0, 0), 1);
  EXPECT_EQ(handle_click(mx, my, 0, 1), 1);
  EXPECT_EQ(panel, 1);

  // No icon to be had: the window stays open and only goes to the back.
  kvicon_set_version(0);
  struct Window* const same = win;
  open_panel(1);
  EXPECT_EQ(panel_click(px0 + 20, menu_row_y(15) + 3), 1);
  kvicon_set_version(44);
  EXPECT_EQ(win, same);
  EXPECT_EQ(kvwb_appicons(), 0);
}

// ---- Downloads ----------------------------------------------------------------------------------------------------

TEST(Panels, ProgressBarsFillInSixtyFourBits) {
  const struct {
    int32_t w;
    int64_t received, total;
    int32_t want;
  } cases[] = {
      {100, 0, 1 << 20, 0},
      {100, 512 << 10, 1 << 20, 49},  // 512 / 1,025
      {100, 1 << 20, 1 << 20, 99},
      {100, 2 << 20, 1 << 20, 100},   // more than announced: full, never past the bar
      {300, int64_t(1) << 62, int64_t(1) << 62, 299},
      {300, int64_t(3) << 60, int64_t(1) << 62, 224},
      {100, 5, 0, 0},
      {100, -5, 100, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dl_bar_fill(c.w, c.received, c.total), c.want) << c.received;
}

TEST(Panels, DownloadRowsAndFooterActAndProgramsAreAskedAbout) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  for (int i = 0; i < 7; i++) add_download("f" + std::to_string(i) + ".txt", 1);
  last_ndl = br.dl.dl_count;  // seen: the next load does not bring the panel back
  open_panel(2);
  const int32_t rh = 2 * ui_fh + 14;
  // The footer rows work with more than five downloads.
  const LONG none[] = {0};
  kvi_answer_requests(none, 1);
  EXPECT_EQ(panel_click(px0 + 20, py1 - 2 * ui_fh - 12), 1);
  const std::string folder_text = TR("Pliki sa zapisane w katalogu:\n%s");
  EXPECT_EQ(std::string(kvi_last_request()).rfind(folder_text.substr(0, folder_text.find('%')), 0), 0u);
  EXPECT_EQ(panel_click(px0 + 20, py1 - ui_fh - 4), 1);
  EXPECT_EQ(panel, 0);
  EXPECT_EQ(tab_url(), "about:downloads");
  while (br.tab_count > 1) br_close_tab(&br, br.tab_count - 1);
  // Hovering the rows and the footer.
  open_panel(2);
  handle_move(px0 + 40, py0 + rh + 20, 0);
  EXPECT_EQ(dl_hover, 1);
  handle_move(px0 + 40, py1 - ui_fh, 0);
  EXPECT_EQ(dl_hover, 101);
  handle_move(px0 + 40, py1 - 2 * ui_fh - 12, 0);
  EXPECT_EQ(dl_hover, 100);
  EXPECT_EQ(s.at(px0 + 6, py1 - 2 * ui_fh - 12), s.slot(11));
  dl_hover = -1;
  // A running row's cross cancels it.
  Download* d = br.dl.downloads[1];
  d->state = 0;
  open_panel(2);
  panel_click(px1 - 20, py0 + rh + 20);
  EXPECT_EQ(d->state, 3);
  char want[160];
  snprintf(want, sizeof want, TR("Anulowano: %s"), d->name);
  EXPECT_STREQ(status_msg, want);
  // A finished file that is a program is asked about before it is opened; a text file is not.
  const struct {
    const char* bytes;
    size_t n;
    int runnable;
  } files[] = {{"\x7f" "ELF\x02\x01", 6, 1}, {"\0\0\x03\xf3\0\0", 6, 1}, {"plain text", 10, 0}, {"\x7f" "EL", 3, 0}};
  Download* f = br.dl.downloads[0];
  for (const auto& c : files) {
    ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Downloads/" + f->name, std::string(c.bytes, c.n)));
    EXPECT_EQ(file_runnable(f->path), c.runnable) << c.n;
  }
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Downloads/" + f->name, "\x7f" "ELF"));
  kvi_answer_requests(none, 1);
  open_panel(2);
  panel_click(px0 + 40, py0 + 20);
  EXPECT_STREQ(kvi_last_request_title(), TR("Pobrane pliki"));
  char asked[400];
  snprintf(asked, sizeof asked, TR("Ten plik jest programem:\n%s\n\nUruchomic go?"), f->path);
  EXPECT_EQ(std::string(kvi_last_request()), asked);
  // The downloads page's open link asks the same; a text file opens without the question.
  ui_action(&br, "dl_open:0");
  EXPECT_EQ(std::string(kvi_last_request()), asked);
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/Downloads/" + f->name, "text"));
  kvi_answer_requests(none, 1);
  ui_action(&br, "dl_open:0");
  EXPECT_NE(std::string(kvi_last_request()), asked);
  for (int i = br.dl.dl_count - 1; i >= 0; i--) dl_remove(&br.dl, i);
}

// The proxy in front of nginx: the first transfer is cut after 1 MiB of its body, every later request gets 503
// until the marker file exists, then requests pass through.
const char* k_cut_proxy = R"PY(import os, socket, sys
from peerlib import *
port, upstream, marker = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
state = {'n': 0}
def handler(c):
    r = read_request(c, b'')
    if r is None:
        return
    head, raw, rest = r
    state['n'] += 1
    first = state['n'] == 1
    if not first and not os.path.exists(marker):
        c.sendall(b'HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
        c.close()
        return
    u = socket.create_connection(('127.0.0.1', upstream))
    u.sendall(raw)
    got, body = b'', None
    while True:
        d = u.recv(65536)
        if not d:
            break
        if body is None:
            got += d
            if b'\r\n\r\n' not in got:
                continue
            h, _, d = got.partition(b'\r\n\r\n')
            c.sendall(h + b'\r\n\r\n')
            body = 0
        if first and body + len(d) > (1 << 20):
            c.sendall(d[:(1 << 20) - body])
            drained(c)
            break
        c.sendall(d)
        body += len(d)
    u.close()
    c.close()
serve_forever(port, handler)
)PY";

TEST(Panels, AFailedDownloadResumesFromItsIconAndEndsWhole) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  const std::string dir = kvt::tmpdir("cut"), www = dir + "/www";
  ASSERT_EQ(kvt::run({"/bin/mkdir", "-p", www}), 0);
  std::string src(3 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : src) c = char((x = x * 1103515245 + 12345) >> 24);
  ASSERT_TRUE(kvt::write_file(www + "/big.bin", src));
  const int nport = kvt::free_port(), pport = kvt::free_port();
  kvt::Proc nginx, proxy;
  ASSERT_TRUE(kvt::spawn_nginx(nginx, dir, "server { listen 127.0.0.1:" + std::to_string(nport) + "; root " + www +
                                               "; } }\n", nport));
  const std::string marker = dir + "/pass";
  ASSERT_TRUE(kvt::spawn_script(proxy, dir, "proxy.py", k_cut_proxy, pport, {std::to_string(nport), marker}));
  const std::string url = "http://127.0.0.1:" + std::to_string(pport) + "/big.bin";
  Download* d = dl_fetch(&br.dl, url.c_str(), "");
  ASSERT_NE(d, nullptr);
  last_ndl = br.dl.dl_count;
  // Cut, then refused through every retry: the virtual clock takes the waits between them.
  kvh_clock_set_virtual(1);
  for (int i = 0; i < 200000 && d->state == 0; i++) {
    dl_step(&br.dl);
    if (!d->req) Delay(25);
  }
  kvh_clock_set_virtual(0);
  ASSERT_EQ(d->state, 2) << d->message;
  EXPECT_GE(d->received, 1 << 20);
  EXPECT_TRUE(dl_can_resume(d));
  // The row shows the resume icon; a click on it resumes with a range request through the open proxy.
  open_panel(2);
  kvt::write_file(marker, "");
  const int32_t m = py0 + 6 + (2 * ui_fh + 14) / 2;
  EXPECT_EQ(s.at(px1 - 21, m + 5), s.slot(4));  // the circle's bottom stroke
  ASSERT_EQ(panel_click(px1 - 20, m), 1);
  ASSERT_EQ(br.dl.downloads[0], d);
  for (int i = 0; i < 200000 && d->state == 0; i++) dl_step(&br.dl);
  ASSERT_EQ(d->state, 1) << d->message;
  std::string got;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/Progdir/Downloads/big.bin", got));
  uint8_t a[32], b[32];
  sha256(reinterpret_cast<const uint8_t*>(src.data()), src.size(), a);
  sha256(reinterpret_cast<const uint8_t*>(got.data()), got.size(), b);
  EXPECT_EQ(memcmp(a, b, 32), 0) << got.size();
  for (int i = br.dl.dl_count - 1; i >= 0; i--) dl_remove(&br.dl, i);
}

// ---- Add-ons and themes -------------------------------------------------------------------------------------------

TEST(Panels, AddOnLabelsToggleLikeTheirSwitchesAndGearsOpenTheirPages) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  open_panel(3);
  const int32_t h = add_row_h();
  int k = -1, paste = -1;
  for (int i = 0; i < nplugins; i++) {
    if (k < 0 && plugins[i].ready && strcmp(plugins[i].id, "dark") && strcmp(plugins[i].id, "adblock")) k = i;
    if (!strcmp(plugins[i].id, "paste")) paste = i;
  }
  ASSERT_GE(k, 0);
  const int32_t row_y = py0 + ui_fh + 16 + h * k + 4;
  const int32_t was = plugins[k].on;
  for (int32_t x : {px0 + 20, px1 - 30}) {  // the label, then the switch
    const int32_t before = plugins[k].on;
    panel_click(x, row_y);
    EXPECT_EQ(plugins[k].on, !before) << x;
    char want[160];
    snprintf(want, sizeof want, TR("%s: %s (od nastepnej strony)"), TR(plugins[k].title),
             TR(plugins[k].on ? "wlaczony" : "wylaczony"));
    EXPECT_STREQ(status_msg, want);
  }
  EXPECT_EQ(plugins[k].on, was);
  EXPECT_EQ(panel, 3);
  // The gear opens the feature's page; the paste feature has its own.
  panel_click(px1 - 64, row_y);
  EXPECT_EQ(panel, 0);
  EXPECT_EQ(tab_url(), std::string("about:addon?id=") + plugins[k].id);
  if (paste >= 0) {
    open_panel(3);
    panel_click(px1 - 64, py0 + ui_fh + 16 + h * paste + 4);
    EXPECT_EQ(tab_url(), "about:paste");
  }
}

TEST(Panels, ThemeRowsApplyAndTheLastRowOpensTheCatalogue) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  br.theme = 0;
  open_panel(1);
  panel_click(px0 + 20, menu_row_y(7) + 3);
  ASSERT_EQ(panel, 4);
  const int32_t r = ui_fh + 8;
  panel_click(px0 + 40, py0 + r + 8 + r + 3);  // "Ciemny"
  EXPECT_EQ(br.theme, 1);
  EXPECT_EQ(panel, 0);
  EXPECT_STREQ(status_msg, TR("Motyw zmieniony"));
  EXPECT_EQ(cur_theme, 1);
  open_panel(1);
  panel_click(px0 + 20, menu_row_y(7) + 3);
  panel_click(px0 + 40, py0 + r * (th_n + 1) + 20);
  EXPECT_EQ(tab_url(), "about:themes");
  br.theme = 0;
}

// ---- QR code ------------------------------------------------------------------------------------------------------

TEST(Panels, QrSymbolSizesFollowTheAddressLength) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(k_page);
  ASSERT_NE(t, nullptr);
  const struct {
    size_t n;
    int size;
    int32_t module;
  } cases[] = {{14, 21, 5}, {15, 25, 5}, {100, 41, 4}, {666, 97, 3}, {667, 0, 0}};
  for (const auto& c : cases) {
    set_addr(t, c.n);
    open_panel(5);
    EXPECT_EQ(qr_size, c.size) << c.n;
    const int32_t side = c.size ? (c.size + 8) * c.module : 160;
    EXPECT_EQ(py1 - py0, side + 2 * ui_fh + 36) << c.n;
    EXPECT_EQ(px1 - px0, std::max<int32_t>(side, 236) + 24) << c.n;
  }
}

TEST(Panels, TheQrCodeScansOnDeepAndPaletteScreensLightDarkAndWithoutPens) {
  const struct {
    int depth, theme;
    bool share;
    const char* name;
  } cases[] = {{32, 0, true, "qr_scan_rtg_light"},
               {32, 1, true, "qr_scan_rtg_dark"},
               {8, 0, true, "qr_scan_pal8_light"},
               {8, 1, true, "qr_scan_pal8_dark"},
               {8, 1, false, "qr_scan_pal8_nopens"},
               {32, 1, false, "qr_scan_rtg_nopens"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell s(c.depth, 800, 600, c.share);
    ASSERT_TRUE(s.ok);
    Tab* t = s.open(k_page);
    ASSERT_NE(t, nullptr);
    br.theme = c.theme;
    const std::string addr = "https://korvane.example/strona?a=1&b=" + std::string(c.name);
    snprintf(t->url, sizeof t->url, "%s", addr.c_str());
    open_panel(5);
    ASSERT_GT(qr_size, 0);
    EXPECT_EQ(scan_qr(s, c.name), addr);
    // Never inverted: the quiet zone is lighter than the finder's corner module, pens or no pens.
    const int32_t m = qr_size < 34 ? 5 : qr_size < 58 ? 4 : 3, side = (qr_size + 8) * m;
    const int32_t x = px0 + (std::max<int32_t>(side, 236) + 24 - side) / 2, y = py0 + ui_fh + 16;
    auto lum = [](uint32_t c) { return 299 * (c >> 16) + 587 * ((c >> 8) & 255) + 114 * (c & 255); };
    EXPECT_GT(lum(s.at(x + 2, y + 2)), lum(s.at(x + 4 * m + 2, y + 4 * m + 2)) + 100000);
    br.theme = 0;
  }
}
