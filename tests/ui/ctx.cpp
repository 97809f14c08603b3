// Context menus on a headless window: each kind drawn against its golden, what rows can be chosen and what they say,
// placement at the window's edges, page menus and hidden bookmarks, and the actions that reach the browser core.
#include "rect_golden.h"

#include "modal_script.h"

#include <proto/intuition.h>

#include <cstdio>
#include <string>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/download.h"
#include "support/peers.h"

namespace {

using kvui::Shell;
using kvmodal::Script;

const char* k_page = "<html><body style='background:rgb(255,255,255)'><p>Tekst strony</p></body></html>";

int row_of(int action) {
  int n = 0;
  const CtxRow* r = ctx_items(&n);
  for (int i = 0; i < n; i++)
    if (r[i].action == action) return i;
  return -1;
}

std::string label_of(int action) {
  int n = 0;
  const CtxRow* r = ctx_items(&n);
  const int i = row_of(action);
  return i >= 0 ? ctx_label(r[i]) : "?";
}

void golden_ctx(const Shell& s, const std::string& name) { kvui::golden(s, name, cx0, cy0, cx1, cy1); }

// The first enabled row, hovered and drawn again, so that the goldens show the hover too.
void hover_first() {
  int n = 0;
  ctx_items(&n);
  for (int i = 0; i < n; i++)
    if (ctx_enabled(i)) {
      ctx_hover = i;
      draw_ctx_row(i);
      return;
    }
}

// A download record made from memory (finished), then put into the state a case needs.
Download* add_download(const char* name, int state) {
  const std::string url = std::string("http://127.0.0.1:9/") + name;
  Download* d = dl_save_mem(&br.dl, url.c_str(), "abc", 3, "http://127.0.0.1:9/page.html");
  if (d) d->state = state;
  return d;
}

}  // namespace

TEST(Ctx, GoldenEveryKindWithItsDisabledRows) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(k_page);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(add_download("plik.zip", 1), nullptr);
  nbmb = 1;
  snprintf(bmb[0].title, sizeof bmb[0].title, "Zakladka");
  snprintf(bmb[0].url, sizeof bmb[0].url, "http://127.0.0.1:9/");
  snprintf(ctx_url, sizeof ctx_url, "http://127.0.0.1:9/a.png");
  const struct {
    int kind, debug;
    const char* name;
  } cases[] = {{1, 0, "ctx_image"}, {2, 0, "ctx_link"},  {3, 0, "ctx_page"},     {3, 1, "ctx_page_debug"},
               {4, 0, "ctx_urlbar"}, {5, 0, "ctx_tab"},  {7, 0, "ctx_strip"},    {8, 0, "ctx_bookmark"},
               {9, 0, "ctx_site"},   {0, 0, "ctx_download"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    br.debug = c.debug;
    draw_all();
    open_ctx(c.kind, 0, cnt_x0 + 40, cnt_y0 + 20);
    ASSERT_TRUE(ctx_open);
    hover_first();
    golden_ctx(s, c.name);
    ctx_open = 0;
  }
  br.debug = 0;
  // A page menu: its own labels, untranslated.
  ASSERT_NE(s.open("<span aria-haspopup=true>Menu</span><ul class=menu style='display:none'>"
                   "<li><a href='http://127.0.0.1:9/a'>Pierwsza</a><li><a href='http://127.0.0.1:9/b'>Druga pozycja</a>"
                   "</ul>"),
            nullptr);
  ASSERT_GE(br_cur(&br)->doc->n_menus, 1u);
  last_mx = cnt_x0 + 40;
  last_my = cnt_y0 + 16;
  open_docmenu(0, 0, 0);
  ASSERT_TRUE(ctx_open);
  EXPECT_EQ(ctx_kind, 6);
  EXPECT_EQ(cy0, cnt_y0 + 20);
  hover_first();
  golden_ctx(s, "ctx_page_menu");
  ctx_open = 0;
  nbmb = 0;
  dl_clear(&br.dl);
}

TEST(Ctx, GoldenPalettesAndAPaletteScreen) {
  for (int depth : {32, 8}) {
    Shell s(depth);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.open(k_page), nullptr);
    for (int theme = 0; theme < (depth == 8 ? 1 : 3); theme++) {
      br.theme = theme;
      draw_all();
      open_ctx(3, 0, cnt_x0 + 40, cnt_y0 + 20);
      hover_first();
      golden_ctx(s, "ctx_page_d" + std::to_string(depth) + "_p" + std::to_string(theme));
      ctx_open = 0;
    }
    br.theme = 0;
  }
}

TEST(Ctx, RowsThatCannotBeUsedAreMutedAndCannotBeHoveredOrChosen) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  br.debug = 0;
  open_ctx(3, 0, cnt_x0 + 40, cnt_y0 + 20);
  int n = 0;
  const CtxRow* rows = ctx_items(&n);
  EXPECT_EQ(n, 16);
  EXPECT_EQ(row_of(39), -1);  // the problem report only with the debug setting
  // Back has nowhere to go (disabled), reload always works, separators never count.
  const int back = row_of(11), reload = row_of(13);
  const int32_t yb = ctx_row_y(back) + 3, yr = ctx_row_y(reload) + 3;
  EXPECT_EQ(ctx_enabled(back), 0);
  EXPECT_EQ(ctx_row_at(cx0 + 20, yb), -1);
  EXPECT_EQ(ctx_row_at(cx0 + 20, yr), reload);
  EXPECT_EQ(ctx_row_at(cx0 + 20, ctx_row_y(2) + 3), -1);
  EXPECT_EQ(rows[2].action, 27);
  EXPECT_EQ(ctx_row_at(cx1 + 1, yr), -1);
  // A muted label: its text pixels are in slot 10, never slot 4.
  EXPECT_GT(s.count(cx0 + 12, ctx_row_y(back), cx1 - 4, ctx_row_y(back) + ui_fh + 7, s.slot(10)), 5);
  EXPECT_EQ(s.count(cx0 + 12, ctx_row_y(back), cx1 - 4, ctx_row_y(back) + ui_fh + 7, s.slot(4)), 0);
  EXPECT_GT(s.count(cx0 + 12, ctx_row_y(reload), cx1 - 4, ctx_row_y(reload) + ui_fh + 7, s.slot(4)), 5);
  // The pointer highlights enabled rows only.
  handle_move(cx0 + 20, yr, 0);
  EXPECT_EQ(ctx_hover, reload);
  EXPECT_EQ(s.at(cx0 + 5, yr), s.slot(11));
  handle_move(cx0 + 20, yb, 0);
  EXPECT_EQ(ctx_hover, -1);
  EXPECT_EQ(s.at(cx0 + 5, yr), s.slot(1));
  // A left click on a muted row only closes the menu.
  const int tabs = br.tab_count;
  EXPECT_EQ(handle_click(cx0 + 20, yb, 0, 0), 1);
  EXPECT_EQ(ctx_open, 0);
  EXPECT_EQ(br.tab_count, tabs);
  // The labels that flip count with their wider text: the menu is as wide for either.
  br.debug = 1;
  open_ctx(3, 0, cnt_x0 + 40, cnt_y0 + 20);
  EXPECT_EQ(label_of(39), TR("Zglos problem ze strona"));
  br.debug = 0;
  ctx_open = 0;
}

TEST(Ctx, AMenuNearTheCornerStaysTwoPixelsInsideTheWindow) {
  for (auto [w, h] : {std::pair{800, 600}, std::pair{180, 200}}) {
    Shell s(32, w, h);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.open(k_page), nullptr);
    open_ctx(3, 0, R, B);
    EXPECT_GE(cx0, L);
    EXPECT_GE(cy0, tab_y0);
    EXPECT_LE(cx1, R - 2);
    EXPECT_LE(cy1, B - 2);
    if (w == 800) {
      EXPECT_EQ(cx1, R - 2);
      EXPECT_EQ(cy1, B - 2);
    } else {
      // Taller than the window: cut at its bottom; the rows past it are neither drawn nor chosen.
      int n = 0;
      ctx_items(&n);
      EXPECT_GT(ctx_row_y(n - 1), cy1);
      EXPECT_EQ(ctx_row_at(cx0 + 20, cy1 - 1), -1);
      EXPECT_EQ(ctx_row_at(cx0 + 20, ctx_row_y(n - 1) + 3), -1);
    }
    ctx_open = 0;
  }
}

TEST(Ctx, TheCookieRowCountsTheSitesCookies) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  const std::string dir = kvt::tmpdir("cookies");
  const int port = kvt::free_port();
  kvt::Proc srv;
  ASSERT_TRUE(kvt::spawn_script(srv, dir, "cookies.py",
                                "import sys\nfrom peerlib import *\n"
                                "def h(c):\n"
                                "  while True:\n"
                                "    r = read_head(c)\n"
                                "    if r is None: return\n"
                                "    head, rest = r\n"
                                "    body = b'<p>ciasteczka</p>'\n"
                                "    cookies = b'' if b'/none' in head.split(b'\\r\\n')[0] else "
                                "b'Set-Cookie: a=1\\r\\nSet-Cookie: b=2\\r\\nSet-Cookie: c=3\\r\\n'\n"
                                "    c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\n' + cookies + "
                                "b'Content-Length: %d\\r\\n\\r\\n' % len(body) + body)\n"
                                "serve_forever(int(sys.argv[1]), h)\n",
                                port));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  Tab* t = br_new_tab(&br, (base + "/set").c_str());
  ASSERT_NE(t, nullptr);
  br_activate(&br, br.tab_count - 1);
  draw_all();
  open_ctx(9, 0, url_x0, nav_y1 + 1);
  EXPECT_EQ(label_of(45), std::string(TR("Usun ciasteczka tej strony")) + " (3)");
  EXPECT_TRUE(ctx_enabled(row_of(45)));
  EXPECT_EQ(ctx_enabled(row_of(43)), 0);  // the heading
  EXPECT_EQ(label_of(43), "127.0.0.1");
  // Deleting them says how many went; then the row is muted and shows no count.
  EXPECT_EQ(ctx_action(row_of(45)), 1);
  char want[160];
  snprintf(want, sizeof want, TR("Usunieto ciasteczka strony: %d"), 3);
  EXPECT_STREQ(status_msg, want);
  open_ctx(9, 0, url_x0, nav_y1 + 1);
  EXPECT_EQ(label_of(45), TR("Usun ciasteczka tej strony"));
  EXPECT_EQ(ctx_enabled(row_of(45)), 0);
  ctx_open = 0;
}

TEST(Ctx, ElementDescriptionsReachTheDialogAsTextNeverAsAFormat) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  SiteFeature* ab = plug_find("adblock");
  ASSERT_NE(ab, nullptr);
  const int32_t was = ab->on;
  ab->on = 1;
  ElementPath outer{"div.outer", nullptr};
  ElementPath inner{"%n%s%x", &outer};
  ctx_el = &inner;
  open_ctx(3, 0, cnt_x0 + 40, cnt_y0 + 20);
  ASSERT_TRUE(ctx_enabled(row_of(26)));
  // "Wyzej" moves to the enclosing element, which has none: two buttons; then cancelled.
  const LONG answers[] = {2, 0};
  kvi_answer_requests(answers, 2);
  EXPECT_EQ(ctx_action(row_of(26)), 1);
  EXPECT_NE(std::string(kvi_last_request()).find("div.outer"), std::string::npos);
  kvi_answer_requests(answers + 1, 1);
  ctx_el = &inner;
  open_ctx(3, 0, cnt_x0 + 40, cnt_y0 + 20);
  ctx_action(row_of(26));
  EXPECT_NE(std::string(kvi_last_request()).find("\n\n%n%s%x\n\n"), std::string::npos) << kvi_last_request();
  EXPECT_STREQ(kvi_last_request_title(), TR("Zablokuj element"));
  // Without the ad-block feature the row is muted.
  ab->on = 0;
  ctx_el = &inner;
  open_ctx(3, 0, cnt_x0 + 40, cnt_y0 + 20);
  EXPECT_EQ(ctx_enabled(row_of(26)), 0);
  ab->on = was;
  ctx_el = nullptr;
  ctx_open = 0;
}

TEST(Ctx, PageMenusKeepTwentyFourEntriesAndHiddenBookmarksOpenAsTypedAddresses) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  const std::string target = kvui::served("target.html", "<p>target</p>");
  ASSERT_FALSE(target.empty());
  std::string html = "<span aria-haspopup=true>M</span><ul class=menu style='display:none'>";
  for (int i = 0; i < 30; i++) html += "<li><a href='" + target + "?" + std::to_string(i) + "'>Pozycja " +
                                       std::to_string(i) + "</a>";
  html += "</ul>";
  Tab* t = s.open(html);
  ASSERT_NE(t, nullptr);
  ASSERT_GE(t->doc->n_menus, 1u);
  open_docmenu(0, 0, 0);
  ASSERT_TRUE(ctx_open);
  int n = 0;
  const CtxRow* rows = ctx_items(&n);
  EXPECT_EQ(n, 24);
  EXPECT_STREQ(rows[23].label, "Pozycja 23");
  EXPECT_EQ(rows[23].action, 1023);
  EXPECT_EQ(ctx_action(23), 1);
  EXPECT_EQ(std::string(br_cur(&br)->url), target + "?23");
  // A menu number the page does not have opens nothing.
  ctx_open = 0;
  open_docmenu(5, 0, 0);
  EXPECT_EQ(ctx_open, 0);
  // A hidden bookmark is the user's own address: a command address runs as typed.
  const int32_t css = br.css;
  nbmb = 2;
  nbmb_vis = 1;
  snprintf(bmb[1].title, sizeof bmb[1].title, "Ukryta");
  snprintf(bmb[1].url, sizeof bmb[1].url, "about:set?css=%d", css ? 0 : 1);
  open_bm_more(1, cnt_x0 + 10, cnt_y0 + 10);
  ASSERT_TRUE(ctx_open);
  rows = ctx_items(&n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(rows[0].label, "Ukryta");
  EXPECT_EQ(ctx_action(0), 1);
  EXPECT_EQ(br.css, css ? 0 : 1);
  br.css = css;
  nbmb = nbmb_vis = 0;
  ctx_open = 0;
}

TEST(Ctx, ActionsReachTheBrowserCore) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(k_page);
  ASSERT_NE(t, nullptr);
  // Bookmark editing: the address with every byte but letters and digits as %XX.
  nbmb = 1;
  snprintf(bmb[0].url, sizeof bmb[0].url, "http://a.pl/x y?z=1");
  open_ctx(8, 0, cnt_x0 + 10, cnt_y0 + 10);
  ctx_action(row_of(32));
  EXPECT_STREQ(br_cur(&br)->url, "about:bookmarks?edit=http%3A%2F%2Fa%2Epl%2Fx%20y%3Fz%3D1");
  nbmb = 0;
  // Tabs: duplicate, then close the others from the tab's menu.
  const int before = br.tab_count;
  open_ctx(5, br.current, cnt_x0 + 10, cnt_y0 + 10);
  ctx_action(row_of(20));
  EXPECT_EQ(br.tab_count, before + 1);
  EXPECT_STREQ(br_cur(&br)->url, "about:bookmarks?edit=http%3A%2F%2Fa%2Epl%2Fx%20y%3Fz%3D1");
  open_ctx(5, 0, cnt_x0 + 10, cnt_y0 + 10);
  EXPECT_TRUE(ctx_enabled(row_of(24)));
  ctx_action(row_of(24));
  EXPECT_EQ(br.tab_count, 1);
  // The bookmark bar flips and is saved; its label follows.
  const int32_t bar = br.bmbar;
  open_ctx(7, -1, cnt_x0 + 10, cnt_y0 + 10);
  EXPECT_EQ(label_of(28), TR(bar ? "Ukryj pasek zakladek" : "Pokaz pasek zakladek"));
  ctx_action(row_of(28));
  EXPECT_EQ(br.bmbar, !bar);
  open_ctx(7, -1, cnt_x0 + 10, cnt_y0 + 10);
  EXPECT_EQ(label_of(28), TR(!bar ? "Ukryj pasek zakladek" : "Pokaz pasek zakladek"));
  ctx_action(row_of(28));
  // Address field: paste and go.
  copy_clip("about:blank");
  open_ctx(4, 0, url_x0 + 10, nav_y0 + 5);
  ctx_action(row_of(16));
  EXPECT_STREQ(br_cur(&br)->url, "about:blank");
  EXPECT_EQ(url_focus, 0);
  // The fragment screenshot starts its selection, here left with Esc.
  SiteFeature* shot = plug_find("shot");
  ASSERT_NE(shot, nullptr);
  shot->on = 1;
  ASSERT_NE(s.open(k_page), nullptr);
  open_ctx(3, 0, cnt_x0 + 10, cnt_y0 + 10);
  ASSERT_TRUE(ctx_enabled(row_of(38)));
  win->IDCMPFlags |= IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE;
  Script script;
  script.then([](struct Window* w) { kvi_key(w, 0x45, 0); });
  script.start();
  const int downloads = br.dl.dl_count;
  EXPECT_EQ(ctx_action(row_of(38)), 1);
  kvi_set_script(nullptr, nullptr);
  EXPECT_EQ(script.next, 1u);
  EXPECT_EQ(script.overrun, 0);
  EXPECT_EQ(br.dl.dl_count, downloads);
  ctx_open = 0;
}

TEST(Ctx, DownloadRowsFollowTheDownloadsState) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  Download* d = add_download("a.bin", 1);
  ASSERT_NE(d, nullptr);
  open_ctx(0, 0, cnt_x0 + 10, cnt_y0 + 10);
  const struct {
    int action, done, running;
  } rules[] = {{0, 1, 0}, {2, 1, 0}, {1, 1, 1}, {3, 1, 1}, {4, 1, 0}, {42, 0, 1}};
  for (const auto& r : rules) {
    d->state = 1;
    EXPECT_EQ(ctx_enabled(row_of(r.action)), r.done) << r.action;
    d->state = 0;
    EXPECT_EQ(ctx_enabled(row_of(r.action)), r.running) << r.action;
  }
  d->state = 1;
  // Deleting the file; a file that cannot be deleted (a folder that is not empty) gets a dialog naming it.
  ctx_action(row_of(2));
  EXPECT_EQ(d->state, 4);
  ASSERT_TRUE(plat_mkdir("PROGDIR:kept"));
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/kept/inside", "x"));
  snprintf(d->path, sizeof d->path, "PROGDIR:kept");
  d->state = 1;
  const LONG ok[] = {0};
  kvi_answer_requests(ok, 1);
  ctx_action(row_of(2));
  EXPECT_EQ(d->state, 1);
  char want[160];
  EXPECT_STREQ(kvi_last_request_title(), TR("Pobrane pliki"));
  snprintf(want, sizeof want, TR("Nie moge usunac pliku:\n%s"), "PROGDIR:kept");
  EXPECT_EQ(std::string(kvi_last_request()), want);
  // Removing it empties the list; a row past the list has every download row muted.
  ctx_action(row_of(3));
  EXPECT_EQ(br.dl.dl_count, 0);
  open_ctx(0, 0, cnt_x0 + 10, cnt_y0 + 10);
  for (int a : {0, 1, 2, 3, 41, 42}) EXPECT_EQ(ctx_enabled(row_of(a)), 0) << a;
  ctx_open = 0;
}
