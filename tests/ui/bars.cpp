// The chrome's bars drawn on a headless window: bands, tabs and their titles, the navigation bar and the address
// field, the progress line, the bookmark bar, the status and find bars, themes and palette screens.
#include "shell_fixture.h"

#include "base/crypto.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "ui/theme.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace {

using kvui::Shell;

const char* k_page =
    "<html><head><title>Tytul strony</title></head><body style='background:rgb(255,255,255)'>"
    "<h1>Naglowek</h1><p>Akapit tekstu</p></body></html>";

// The first and last column in the rectangle holding a colour, or -1.
int32_t first_x(const Shell& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c, bool last = false) {
  int32_t found = -1;
  for (int32_t x = x0; x <= x1; x++)
    for (int32_t y = y0; y <= y1; y++)
      if (s.at(x, y) == c) {
        if (!last) return x;
        found = x;
      }
  return found;
}

TEST(Bars, AFullRepaintShowsEveryBandInItsColour) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(k_page);
  ASSERT_NE(t, nullptr);
  ASSERT_GT(t->layout.nfrags, 0);
  snprintf(status_msg, sizeof status_msg, "Gotowe");
  draw_all();
  s.save("ui_bars_rtg32.png");
  // The saved file, read back by PIL, holds exactly the window's pixels.
  std::string digest;
  ASSERT_EQ(kvt::run({kvt::python(), "-c",
                      "import sys, hashlib; from PIL import Image\n"
                      "im = Image.open(sys.argv[1]).convert('RGB')\n"
                      "print(im.size[0], im.size[1], hashlib.sha256(im.tobytes()).hexdigest())",
                      kvt::bin("ui_bars_rtg32.png")},
                     &digest),
            0);
  const auto whole = s.pixels(0, 0, win->Width - 1, win->Height - 1);
  uint8_t sum[32];
  sha256(whole.data(), whole.size(), sum);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
  EXPECT_EQ(digest, std::to_string(win->Width) + " " + std::to_string(win->Height) + " " + hex + "\n");

  // Tab strip, navigation bar, separator, content, scroll bar and status bar, top to bottom.
  EXPECT_EQ(s.at(R - 3, tab_y0 + 1), s.slot(0));
  EXPECT_EQ(s.at(btn_x(0) + 1, nav_y0 + 1), s.slot(2));
  EXPECT_EQ(s.at(L + 100, nav_y1 + 1), s.slot(7));
  EXPECT_EQ(s.at(cnt_x1 - 5, cnt_y1 - 5), 0xFFFFFFu);  // the page's background
  EXPECT_EQ(s.at(R - 1, cnt_y1 - 1), s.slot(9));        // the page is short: track only
  EXPECT_EQ(s.at(L + 100, st_y0), s.slot(7));
  EXPECT_EQ(s.at(R - 2, B - 1), s.slot(2));

  // The current tab: a selected-tab body with its title in the text colour, the close cross in it too.
  const int32_t tx = L + 6, tw = tab_width();
  EXPECT_EQ(s.at(tx + tw - 24, tab_y0 + 5), s.slot(12));
  EXPECT_GT(s.count(tx + 8, tab_y0 + 3, tx + tw - 20, tab_y1 - 1, s.slot(4)), 20);
  EXPECT_EQ(s.at(tx + tw - 10, (tab_y0 + 3 + tab_y1) / 2), s.slot(4));

  // The address field: its background, the address in field text, the site button and star at its ends.
  EXPECT_EQ(s.at((url_x0 + url_x1) / 2 + 100, nav_y0 + 5), s.slot(3));
  EXPECT_GT(s.count(url_x0 + 30, nav_y0 + 6, url_x0 + 200, nav_y1 - 6, s.slot(13)), 30);
  EXPECT_EQ(site_x1, 0);  // a data: address has no site button
  EXPECT_GT(star_x0, url_x1 - 40);

  // Back and forward have nowhere to go: muted; reload in the text colour; the menu's three lines.
  const int32_t cy = (nav_y0 + nav_y1) / 2;
  EXPECT_GT(s.count(btn_x(0), nav_y0, btn_x(0) + btn_w - 1, nav_y1 - 2, s.slot(10)), 10);
  EXPECT_EQ(s.count(btn_x(0), nav_y0, btn_x(0) + btn_w - 1, nav_y1 - 2, s.slot(4)), 0);
  EXPECT_GT(s.count(btn_x(2), nav_y0, btn_x(2) + btn_w - 1, nav_y1 - 2, s.slot(4)), 10);
  const int32_t mx = nav_btn_x(12);
  for (int k = -1; k <= 1; k++) EXPECT_EQ(s.at(mx + btn_w / 2, cy + 4 * k), s.slot(4)) << k;

  // The status text in the dim colour at the left; the window's title names the page.
  EXPECT_GT(s.count(L + 6, st_y0 + 1, L + 80, B, s.slot(5)), 10);
  EXPECT_STREQ(reinterpret_cast<const char*>(win->Title), "Tytul strony - Korvane by Vardek");
}

TEST(Bars, TabsKeepTheirMinimumWidthAndTitlesFit) {
  Shell s(32, 520, 400);
  ASSERT_TRUE(s.ok);
  for (int i = 0; i < 8; i++) {
    char page[200];
    snprintf(page, sizeof page, "<title>Bardzo dlugi tytul karty numer %d ktory sie nie miesci</title><p>%d", i, i);
    ASSERT_NE(s.open(page), nullptr);
  }
  br_activate(&br, 0);
  draw_tabs();
  s.save("ui_bars_tabs8.png");
  const int32_t w = tab_width();
  EXPECT_GE(w, 60);
  // Tabs stand from L + 6, w + 2 apart, while they end left of the new-tab button's room.
  int drawn = 0;
  for (int i = 0; i < 8; i++)
    if (L + 6 + i * (w + 2) + w <= R - ui_fh - 13) drawn++;
  ASSERT_LT(drawn, 8);
  for (int i = 0; i < 8; i++) {
    const int32_t x = L + 6 + i * (w + 2);
    const uint32_t title = i == 0 ? s.slot(4) : s.slot(5);
    const int32_t right = std::min<int32_t>(x + w - 1, R);
    if (i < drawn) {
      // Fitted: title ink, then a gap before the close cross (which is in the title's colour too).
      EXPECT_GT(s.count(x + 8, tab_y0 + 3, x + w - 20, tab_y1 - 2, title), 20) << i;
      EXPECT_EQ(s.count(x + w - 19, tab_y0 + 3, x + w - 14, tab_y1 - 2, title), 0) << i;
      EXPECT_EQ(s.at(x + w - 10, (tab_y0 + 3 + tab_y1) / 2), title) << i;
    } else if (x <= R) {
      EXPECT_EQ(s.count(x, tab_y0 + 3, right, tab_y1 - 2, s.slot(5)), 0) << i;
    }
  }
  // The new-tab plus follows the last tab drawn.
  const int32_t bx = L + 6 + drawn * (w + 2) + ui_fh / 2, bcy = (tab_y0 + tab_y1 + 3) / 2;
  EXPECT_EQ(s.at(bx + 4, bcy), s.slot(4));
  EXPECT_EQ(s.at(bx + 4, bcy - 4), s.slot(4));

  // Buffered drawing gives the same strip.
  const auto direct = s.pixels(L, tab_y0, R, tab_y1);
  box(6, L, tab_y0, R, tab_y1);
  draw_tabs_buffered();
  EXPECT_EQ(s.pixels(L, tab_y0, R, tab_y1), direct);
}

TEST(Bars, TheAddressFieldShowsAddressPlaceholderOrTheEditedText) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(k_page);
  ASSERT_NE(t, nullptr);
  const int32_t y0 = nav_y0 + 5, y1 = nav_y1 - 5;
  // A data: address: no site button, the star at the right; the address in the field-text colour.
  EXPECT_EQ(site_x1, 0);
  EXPECT_GT(star_x0, 0);
  EXPECT_GT(s.count(url_x0 + 8, y0, url_x0 + 150, y1, s.slot(13)), 30);

  snprintf(t->url, sizeof t->url, "about:home");
  draw_url();
  EXPECT_EQ(star_x0, 0);  // about: pages have no star
  EXPECT_EQ(s.count(url_x0 + 8, y0, url_x1 - 8, y1, s.slot(13)), 0);
  EXPECT_GT(s.count(url_x0 + 8, y0, url_x0 + 150, y1, s.slot(5)), 30);  // "Wpisz adres lub szukaj"

  // Focused: an accent border, the edited text with everything selected, no buttons.
  url_focus = 1;
  snprintf(url_edit, sizeof url_edit, "example.org/a/long/path");
  url_cur = int32_t(strlen(url_edit));
  url_sa = -1;
  url_selall = 1;
  draw_url();
  s.save("ui_bars_url_focus.png");
  EXPECT_EQ(s.at(url_x0 - 1, (nav_y0 + nav_y1) / 2), s.slot(8));
  EXPECT_EQ(s.at(url_x0, (nav_y0 + nav_y1) / 2), s.slot(8));
  EXPECT_GT(s.count(url_x0 + 8, nav_y0 + 7, url_x0 + 60, nav_y1 - 7, s.slot(11)), 30);
  EXPECT_EQ(s.at(url_x1 - 20, (nav_y0 + nav_y1) / 2), s.slot(14));
  // A caret only: no selection colour at all.
  url_selall = 0;
  draw_url();
  EXPECT_EQ(s.count(url_x0, nav_y0 + 4, url_x1, nav_y1 - 4, s.slot(11)), 0);
  EXPECT_GT(s.count(url_x0 + 8, nav_y0 + 7, url_x1 - 8, nav_y1 - 7, s.slot(13)), 30);
  // The caret at the start of a text far wider than the field: the start of the text shows.
  snprintf(url_edit, sizeof url_edit, "%s", std::string(400, 'W').c_str());
  url_cur = 400;
  url_off = 0;
  draw_url();
  EXPECT_GT(url_off, 300);  // scrolled so that the caret shows
  url_cur = 0;
  draw_url();
  EXPECT_EQ(url_off, 0);
}

TEST(Bars, TheProgressLineFillsItsShareAndRestoresTheRest) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  struct Case {
    int load;
    int32_t filled;  // columns from L in the accent colour
  } cases[] = {{0, 0}, {1, (R - L) / 100 + 1}, {50, (R - L) / 2 + 1}, {100, R - L + 1}, {-1, 0}};
  for (const Case& c : cases) {
    br.load = c.load;
    draw_progress();
    for (int32_t y : {nav_y1 - 1, nav_y1}) {
      EXPECT_EQ(s.count(L, y, R, y, s.slot(8)), c.filled) << c.load;
      if (c.filled < R - L + 1) {
        EXPECT_EQ(s.at(R, y), s.slot(2)) << c.load;
      }
    }
    EXPECT_NE(s.at(L + 5, nav_y1 - 2), s.slot(8)) << c.load;  // two rows only
  }
  // A tab preview over the rows is left alone.
  prev_tab = 0;
  prev_x0 = L + 100;
  prev_x1 = L + 300;
  prev_y0 = tab_y1 + 2;
  prev_y1 = cnt_y0 + 40;
  box(12, prev_x0, nav_y1 - 1, prev_x1, nav_y1);
  br.load = 100;
  draw_progress();
  EXPECT_EQ(s.count(prev_x0, nav_y1, prev_x1, nav_y1, s.slot(12)), prev_x1 - prev_x0 + 1);
  EXPECT_EQ(s.at(prev_x0 - 1, nav_y1), s.slot(8));
  EXPECT_EQ(s.at(prev_x1 + 1, nav_y1), s.slot(8));
}

TEST(Bars, StatusTextLinkFormsAndMemory) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  const int32_t x0 = L + 6, x1 = L + 300;
  auto shape = [&](uint32_t colour) {
    std::vector<bool> m;
    for (int32_t y = st_y0 + 1; y <= B; y++)
      for (int32_t x = x0; x <= x1; x++) m.push_back(s.at(x, y) == colour);
    return m;
  };
  // What a link shows, against the same text given as the status message (link: accent colour, else dim).
  struct Case {
    const char* href;
    const char* shown;
  } cases[] = {
      {"korvane-js:12 Pokaz wiecej", "Pokaz wiecej"},
      {"korvane-js:12", "JavaScript"},
      {"korvane-menu:3", TR("Rozwin menu (kliknij)")},
      {"korvane-submit:1", TR("Wyslij formularz (kliknij)")},
      {"http://example.org/%s%n%d", "http://example.org/%s%n%d"},  // page text, never a format
  };
  for (const Case& c : cases) {
    hover_href[0] = 0;
    snprintf(status_msg, sizeof status_msg, "%s", c.shown);
    draw_status();
    const auto want = shape(s.slot(5));
    snprintf(hover_href, sizeof hover_href, "%s", c.href);
    status_msg[0] = 0;
    draw_status();
    EXPECT_EQ(shape(s.slot(6)), want) << c.href;
    EXPECT_EQ(shape(s.slot(5)), std::vector<bool>(want.size(), false)) << c.href;
  }
  // The tab has a page zone: the memory figure stands at the right, ending 6 pixels before R.
  hover_href[0] = 0;
  draw_status();
  const int32_t last = first_x(s, R - 300, st_y0 + 1, R, B, s.slot(5), true);
  EXPECT_GT(last, R - 12);
  EXPECT_LE(last, R - 6);
}

TEST(Bars, FindBarReplacesTheStatusBar) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(k_page), nullptr);
  find_on = 1;
  find_q[0] = 0;
  draw_status();
  EXPECT_EQ(find_x0, L + 6);
  EXPECT_EQ(find_x1, L + 226);
  EXPECT_EQ(find_ux, find_x1 + 8);
  EXPECT_EQ(find_dx, find_x1 + 30);
  EXPECT_EQ(find_cx, find_x1 + 52);
  EXPECT_EQ(s.at(L + 5, (st_y0 + B) / 2), s.slot(8));  // the accent ring
  EXPECT_GT(s.count(find_x0 + 6, st_y0 + 2, find_x1 - 6, B - 2, s.slot(5)), 20);  // placeholder
  const int32_t rx0 = find_cx + 26, rx1 = std::min<int32_t>(R, rx0 + 200);
  EXPECT_EQ(s.count(rx0, st_y0 + 1, rx1, B, s.slot(4)), 0);  // no result without a search text
  snprintf(find_q, sizeof find_q, "xyz");
  find_tot = 0;
  draw_status();
  EXPECT_GT(s.count(rx0, st_y0 + 1, rx1, B, s.slot(4)), 20);  // "Nie znaleziono"
  EXPECT_GT(s.count(find_x0 + 6, st_y0 + 2, find_x1 - 6, B - 2, s.slot(13)), 10);
  find_n = 2;
  find_tot = 7;
  draw_status();
  EXPECT_EQ(s.count(rx0, st_y0 + 1, rx1, B, s.slot(4)), 0);
  EXPECT_GT(s.count(rx0, st_y0 + 1, rx1, B, s.slot(5)), 10);  // "2 z 7"
  s.save("ui_bars_find.png");
}

TEST(Bars, BookmarkBarFitsTitlesAndOverflows) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  br.bmbar = 1;
  geometry();
  ASSERT_NE(s.open(k_page), nullptr);
  // No bookmarks: the hint.
  EXPECT_GT(s.count(L + 8, bm_y0 + 1, L + 200, bm_y1 - 1, s.slot(5)), 20);
  EXPECT_EQ(s.at(L + 50, bm_y1 + 1), s.slot(7));

  auto tw = [](const char* t) {
    uifont();
    return int32_t(TextLength(rp, reinterpret_cast<CONST_STRPTR>(t), ULONG(strlen(t))));
  };
  snprintf(bmb[0].title, sizeof bmb[0].title, "Krotki");
  snprintf(bmb[1].title, sizeof bmb[1].title, "Bardzo dlugi tytul zakladki, ktory na pewno nie zmiesci sie");
  nbmb = 2;
  draw_bmbar();
  s.save("ui_bars_bookmarks.png");
  ASSERT_EQ(nbmb_vis, 2);
  EXPECT_EQ(bmb_more_x, -1);
  int ell = -1;
  const int n = bmb_fit(bmb[1].title, &ell);
  EXPECT_EQ(ell, 1);
  EXPECT_LE(tw(std::string(bmb[1].title, size_t(n)).c_str()) + tw(".."), 140);
  EXPECT_GT(tw(std::string(bmb[1].title, size_t(n) + 1).c_str()) + tw(".."), 140);
  EXPECT_EQ(bmb_fit(bmb[0].title, &ell), 6);
  EXPECT_EQ(ell, 0);
  // Items: 6 pixels of margin, the text, then the next 8 pixels further (icons off at this bar height or not).
  EXPECT_EQ(bmb_x0[0], L + 6);
  EXPECT_EQ(bmb_x0[1], bmb_x1[0] + 3);
  // The ".." is drawn after the shortened title, inside the item.
  const int32_t ink_end = first_x(s, bmb_x0[1], bm_y0 + 1, bmb_x1[1], bm_y1 - 1, s.slot(4), true);
  EXPECT_GT(ink_end, bmb_x1[1] - 12);

  // Forty bookmarks: the row ends where the overflow button needs its room.
  for (int i = 0; i < BMB_MAX; i++) snprintf(bmb[i].title, sizeof bmb[i].title, "Zakladka %d", i);
  nbmb = BMB_MAX;
  draw_bmbar();
  ASSERT_GT(nbmb_vis, 0);
  ASSERT_LT(nbmb_vis, BMB_MAX);
  const int32_t more = tw("\xbb");
  EXPECT_EQ(bmb_more_x, R - more - 22);
  EXPECT_LE(bmb_x1[nbmb_vis - 1], R - 6 - (more + 16));
  EXPECT_GT(s.count(bmb_more_x + 8, bm_y0 + 1, bmb_more_x + 8 + more, bm_y1 - 1, s.slot(4)), 3);
  // Hovering the overflow button.
  bmb_hover = BMB_MAX;
  bmb_item(BMB_MAX);
  EXPECT_EQ(s.at(R - 8, (bm_y0 + bm_y1) / 2), s.slot(11));
}

// The bar shows what the bookmarks file holds, read again after every save, with the stored site icons.
TEST(Bars, TheBookmarkBarReadsTheFileAgainAfterASaveWithItsSiteIcons) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  const std::string dir = kvt::root() + "/Progdir/User", icons = kvt::root() + "/Progdir/BmbIcons";
  ASSERT_EQ(kvt::run({"mkdir", "-p", dir, icons}), 0);
  bm_config("PROGDIR:User/bmbar-test.txt", "PROGDIR:BmbIcons");
  ASSERT_TRUE(kvt::write_file(dir + "/bmbar-test.txt", "http://a.example/\tPierwsza\nhttps://b.example/x\tDruga\n"));
  char id[12];
  icon_id("http://a.example/", id);
  ASSERT_EQ(kvt::run({"convert", "-size", "32x32", "xc:#c03020", "PNG32:" + icons + "/" + id + ".png"}), 0);
  br.bmbar = 1;
  br.favicons2 = 1;
  geometry();
  ASSERT_NE(s.open("<p>x</p>"), nullptr);
  br_bm_ver++;  // as a save of the file does
  draw_bmbar();
  ASSERT_EQ(nbmb, 2);
  EXPECT_STREQ(bmb[0].title, "Pierwsza");
  EXPECT_STREQ(bmb[1].url, "https://b.example/x");
  EXPECT_EQ(nbmb_vis, 2);
  ASSERT_GE(bmb_isz(), 8);
  EXPECT_NE(bmb_icon_bm(0), nullptr);
  EXPECT_EQ(bmb_icon_bm(1), nullptr);
  // Unchanged version: the list is not read again; a save is.
  ASSERT_TRUE(kvt::write_file(dir + "/bmbar-test.txt", "http://c.example/\tTrzecia\n"));
  draw_bmbar();
  EXPECT_EQ(nbmb, 2);
  br_bm_ver++;
  draw_bmbar();
  ASSERT_EQ(nbmb, 1);
  EXPECT_STREQ(bmb[0].title, "Trzecia");
  bm_config("PROGDIR:User/Bookmarks.txt", "PROGDIR:Icons");
  br_bm_ver++;
  br.bmbar = 0;
}

TEST(Bars, PressedHoveredAndOpenButtonsShowDiscs) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  br.theme = 1;  // its hover, pressed and toolbar colours stay apart on the screen's shared pens
  ASSERT_NE(s.open(k_page), nullptr);
  ASSERT_NE(s.slot(15), s.slot(2));
  ASSERT_NE(s.slot(11), s.slot(2));
  const int32_t cy = (nav_y0 + nav_y1) / 2;
  auto disc_at = [&](int index, int slot_n) {
    const int32_t cx = nav_btn_x(index) + btn_w / 2;
    return s.at(cx - 4, cy - 4 + 1) == s.slot(slot_n) || s.at(cx + 5, cy - 5) == s.slot(slot_n);
  };
  nav_hover = 12;
  nav_btn_redraw(12);
  EXPECT_TRUE(disc_at(12, 11));
  nav_hover = -1;
  panel = 1;  // the main menu is open
  nav_btn_redraw(12);
  EXPECT_TRUE(disc_at(12, 15));
  panel = 0;
  nav_btn_redraw(12);
  EXPECT_FALSE(disc_at(12, 15));
  EXPECT_FALSE(disc_at(12, 11));
  // Pressed back: disc and the arrow one pixel right and down.
  press_k = 10;
  nav_btn_redraw(0);
  EXPECT_TRUE(disc_at(0, 15));
  // Optional buttons follow their settings.
  br.qr = br.bmbtn = 0;
  EXPECT_EQ(nav_btn_x(14), -1);
  EXPECT_EQ(nav_btn_x(16), -1);
  br.bmbtn = 1;
  EXPECT_EQ(nav_btn_x(16), R - 4 * btn_w - 8);
  br.qr = 1;
  EXPECT_EQ(nav_btn_x(14), R - 4 * btn_w - 8);
  EXPECT_EQ(nav_btn_x(16), R - 5 * btn_w - 10);
  for (int i : {3, 9, 13, 15, 17, -1}) EXPECT_EQ(nav_btn_x(i), -1) << i;
  // While a page loads the reload button is the stop cross.
  loading = 1;
  nav_btn_redraw(2);
  const int32_t cx = btn_x(2) + btn_w / 2, r = ui_fh / 3 + 1;
  EXPECT_EQ(s.at(cx - r, cy - r), s.slot(4));
  EXPECT_EQ(s.at(cx + r, cy + r), s.slot(4));
  EXPECT_EQ(s.at(cx + r, cy - r), s.slot(4));
}

TEST(Bars, ThemeSettingsOutOfRangeAreTheLightPalette) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  for (int theme : {0, 3, 7, -1, -100}) {
    br.theme = theme;
    apply_theme();
    EXPECT_EQ(cur_theme, 0) << theme;
    for (int i = 0; i < 15; i++) EXPECT_EQ(rgb[i], themes[0][i]) << theme << " slot " << i;
  }
  br.theme = 1;
  apply_theme();
  EXPECT_EQ(cur_theme, 1);
  EXPECT_EQ(rgb[4], themes[1][4]);
  // Unchanged settings: the pens stay as they are.
  LONG before[UI_SLOTS];
  memcpy(before, pen, sizeof before);
  apply_theme();
  EXPECT_EQ(memcmp(before, pen, sizeof before), 0);
  // A theme file that is not there keeps the built-in palette.
  snprintf(br.theme_file, sizeof br.theme_file, "nie-ma-takiego");
  apply_theme();
  EXPECT_EQ(rgb[4], themes[1][4]);
  EXPECT_EQ(hdr_bm, nullptr);
}

TEST(Bars, PaletteScreenKeepsTheChromePensAfterAColourfulPage) {
  Shell s(8);
  ASSERT_TRUE(s.ok);
  uint32_t before[UI_SLOTS];
  for (int i = 0; i < UI_SLOTS; i++) before[i] = s.slot(i);
  std::string page = "<title>Kolory</title><body style='background:rgb(250,240,200)'>";
  for (int i = 0; i < 120; i++) {
    char p[160];
    snprintf(p, sizeof p, "<p style='color:rgb(%d,%d,%d);background:rgb(%d,%d,%d)'>kolor %d</p>", (i * 37) % 256,
             (i * 91) % 256, (i * 53) % 256, 255 - (i * 29) % 256, (i * 17) % 256, (i * 71) % 256, i);
    page += p;
  }
  Tab* t = s.open(page);
  ASSERT_NE(t, nullptr);
  ASSERT_STREQ(t->title, "Kolory");
  draw_all();
  s.save("ui_bars_pal8.png");
  // The page took pens of its own, but none of the chrome's changed colour; each stays near its slot's colour.
  auto near = [](uint32_t a, uint32_t b) {
    for (int sh = 0; sh <= 16; sh += 8)
      if (std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)) > 32) return false;
    return true;
  };
  for (int i = 0; i < UI_SLOTS; i++) {
    EXPECT_EQ(s.slot(i), before[i]) << i;
    EXPECT_TRUE(near(s.slot(i), rgb[i])) << i << " " << std::hex << s.slot(i) << " " << rgb[i];
  }
  EXPECT_EQ(s.at(R - 3, tab_y0 + 1), before[0]);
  EXPECT_EQ(s.at(btn_x(0) + 1, nav_y0 + 1), before[2]);
  EXPECT_EQ(s.at(L + 100, nav_y1 + 1), before[7]);
  EXPECT_EQ(s.at(R - 2, B - 1), before[2]);
  EXPECT_EQ(s.at(R - 1, cnt_y0), before[9]);
}

}  // namespace

namespace {

// An installed theme with one tiled picture layer of four colours.
void install_picture_theme() {
  plat_mkdir("PROGDIR:Themes");
  std::string px;
  const uint8_t c[4][4] = {{200, 60, 20, 255}, {20, 160, 60, 255}, {30, 60, 200, 255}, {220, 200, 40, 255}};
  for (int i = 0; i < 4; i++) px.append(reinterpret_cast<const char*>(c[i]), 4);
  const std::string file = "KorvaneTheme 1\nname=Obraz\nl=2 2 0 0 3\ndata\n" + px;
  PlatFile f = plat_fopen_w("PROGDIR:Themes/obraz.theme");
  ASSERT_TRUE(f);
  ASSERT_EQ(plat_fwrite(f, file.data(), int64_t(file.size())), int64_t(file.size()));
  plat_fclose(f);
}

TEST(Bars, AnImageThemePaintsTheHeaderPictureBehindTabsAndNavigation) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  install_picture_theme();
  snprintf(br.theme_file, sizeof br.theme_file, "obraz");
  ASSERT_NE(s.open(k_page), nullptr);
  ASSERT_EQ(hdr_img, 1);
  ASSERT_NE(hdr_bm, nullptr);
  ASSERT_NE(hdr_sel, nullptr);
  EXPECT_EQ(hdr_w, R - L + 1);
  EXPECT_EQ(hdr_h, nav_y1 - tab_y0 + 1);
  EXPECT_EQ(hdr_tabh, tab_y1 - tab_y0 + 2);
  s.save("ui_bars_image_theme.png");
  // Where nothing stands on it the strip and the bar show the composed picture itself.
  Theme th;
  ASSERT_EQ(theme_load("PROGDIR:Themes", "obraz", &th), 1);
  uint8_t* want = theme_compose(&th, hdr_w, hdr_h, tab_y1 - tab_y0 + 1, 0, hdr_h);
  theme_free(&th);
  ASSERT_NE(want, nullptr);
  int checked = 0;
  for (int32_t y : {tab_y0, tab_y0 + 1, nav_y0 + 1, nav_y1 - 3})
    for (int32_t x : {R - 3, R - 2, url_x1 + 6, btn_x(3) + 2}) {
      const uint8_t* p = want + (size_t(y - tab_y0) * size_t(hdr_w) + size_t(x - L)) * 3;
      EXPECT_EQ(s.at(x, y), uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << x << "," << y;
      checked++;
    }
  free(want);
  EXPECT_EQ(checked, 16);
  // A new window size makes a new picture; the theme off drops it.
  kvi_resize(win, 700, 500);
  geometry();
  draw_all();
  EXPECT_EQ(hdr_w, R - L + 1);
  br.theme_file[0] = 0;
  apply_theme();
  EXPECT_EQ(hdr_bm, nullptr);
  EXPECT_EQ(hdr_img, 0);
}

TEST(Bars, ScreensOfFewerThanThreePlanesGetNoHeaderPicture) {
  Shell s(2);
  ASSERT_TRUE(s.ok);
  install_picture_theme();
  snprintf(br.theme_file, sizeof br.theme_file, "obraz");
  apply_theme();
  EXPECT_EQ(hdr_img, 1);
  EXPECT_EQ(hdr_bm, nullptr);
  draw_all();  // flat colours
  EXPECT_EQ(s.at(R - 3, tab_y0 + 1), s.slot(0));
}

}  // namespace

namespace {

TEST(Bars, StarPointsAndFill) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  const int32_t cx = 400, cy = 300, r = 20;
  box(2, cx - 30, cy - 30, cx + 30, cy + 30);
  draw_star(8, cx, cy, r, 1);
  const uint32_t on = s.slot(8), off = s.slot(2);
  // The top point, the centre and the inner corners (45 % of r) are inside; between two arms is outside.
  EXPECT_EQ(s.at(cx, cy - r), on);
  EXPECT_EQ(s.at(cx, cy), on);
  EXPECT_EQ(s.at(cx, cy - r - 1), off);
  EXPECT_EQ(s.at(cx + 12, cy - 12), off);  // between the top and the upper right arm
  EXPECT_EQ(s.at(cx + 19, cy - 6), on);    // the upper right point: (951, 309) x r / 1000 -> (19, -6)
  EXPECT_EQ(s.at(cx, cy + 12), off);       // between the two lower arms
  // The outline joins the same ten points and leaves the middle empty.
  box(2, cx - 30, cy - 30, cx + 30, cy + 30);
  draw_star(13, cx, cy, r, 0);
  EXPECT_EQ(s.at(cx, cy - r), s.slot(13));
  EXPECT_EQ(s.at(cx + 19, cy - 6), s.slot(13));
  EXPECT_EQ(s.at(cx - 19, cy - 6), s.slot(13));
  EXPECT_EQ(s.at(cx + 12, cy + 16), s.slot(13));  // lower right point: (588, -809) -> (12, 16)
  EXPECT_EQ(s.at(cx, cy), off);
}

}  // namespace

namespace {

TEST(Bars, SiteIconsAndPrivateMasksMoveTheTitle) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open("<title>Ikona</title><p>x");
  ASSERT_NE(t, nullptr);
  const int32_t size = icon_px();
  ASSERT_GE(size, 8);
  // A half-transparent green icon: composed over the selected tab's colour.
  std::vector<uint8_t> icon(size_t(size) * size_t(size) * 4);
  for (size_t i = 0; i < icon.size(); i += 4) icon[i] = 0, icon[i + 1] = 200, icon[i + 2] = 0, icon[i + 3] = 128;
  t->icon = icon.data();
  t->icon_state = 2;
  t->icon_size = size;
  const int32_t x = L + 6, cy = (tab_y0 + 3 + tab_y1) / 2, iy = cy - size / 2 + 1;
  auto title_start = [&] {
    for (int32_t xx = x + 1; xx < x + 60; xx++)
      for (int32_t y = tab_y0 + 4; y < tab_y1 - 1; y++)
        if (s.at(xx, y) == s.slot(4)) return xx;
    return int32_t(-1);
  };
  br.favicons2 = 0;
  draw_tabs();
  const int32_t plain = title_start();
  EXPECT_EQ(s.at(x + 7 + size / 2, iy + size / 2), s.slot(12));  // no icon
  br.favicons2 = 1;
  draw_tabs();
  const uint32_t bg = s.slot(12);
  const uint32_t g = (((bg >> 8) & 255) * 127 + 200 * 128) / 255;
  const uint32_t r = ((bg >> 16) & 255) * 127 / 255, b = (bg & 255) * 127 / 255;
  EXPECT_EQ(s.at(x + 7 + size / 2, iy + size / 2), r << 16 | g << 8 | b);
  EXPECT_EQ(title_start(), plain + size + 5);
  // Cached per icon, background and size.
  struct BitMap* a = tab_icon_bm(t, rgb[12]);
  EXPECT_EQ(tab_icon_bm(t, rgb[12]), a);
  EXPECT_NE(tab_icon_bm(t, rgb[0]), a);
  // An icon of another size is not shown.
  t->icon_size = size + 1;
  draw_tabs();
  EXPECT_EQ(title_start(), plain);
  t->icon_size = size;
  // A private tab: the mask instead of the icon, the title 12 pixels further right.
  t->priv = 1;
  draw_tabs();
  EXPECT_EQ(title_start(), plain + 12);
  EXPECT_EQ(s.at(x + 10, cy + 2), s.slot(1));  // the eye holes
  t->priv = 0;
  t->icon = nullptr;
  t->icon_state = 0;
}

}  // namespace

namespace {

TEST(Bars, ADraggedTabLeavesItsSlotAndFloatsWithoutACloseButton) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  br.theme = 1;  // selected tab and strip colours apart on the screen's shared pens
  for (const char* p : {"<title>Jeden</title><p>1", "<title>Dwa</title><p>2", "<title>Trzy</title><p>3"})
    ASSERT_NE(s.open(p), nullptr);
  br_activate(&br, 0);
  draw_all();
  ASSERT_NE(s.slot(12), s.slot(0));
  const int32_t w = tab_width(), x1 = L + 6 + (w + 2), cy = (tab_y0 + 3 + tab_y1) / 2;
  EXPECT_GT(s.count(x1 + 8, tab_y0 + 3, x1 + w - 20, tab_y1 - 2, s.slot(5)), 10);  // "Dwa", dim
  dtab = 1;
  dtab_fx = R - w - 40;
  draw_tabs_buffered();
  s.save("ui_bars_drag.png");
  // Its slot is empty strip; the floating tab has the selected look and its title in the text colour.
  EXPECT_EQ(s.count(x1 + 1, tab_y0 + 3, x1 + w - 2, tab_y1 - 2, s.slot(5)), 0);
  EXPECT_EQ(s.at(x1 + w / 2, tab_y0 + 5), s.slot(0));
  EXPECT_EQ(s.at(dtab_fx + w / 2, tab_y0 + 5), s.slot(12));
  EXPECT_GT(s.count(dtab_fx + 8, tab_y0 + 3, dtab_fx + w - 20, tab_y1 - 2, s.slot(4)), 10);
  EXPECT_EQ(s.count(dtab_fx + w - 14, cy - 4, dtab_fx + w - 6, cy + 4, s.slot(4)), 0);  // no close cross
  // The row under the strip opens under the current tab and under the dragged one.
  EXPECT_EQ(s.at(L + 6 + w / 2, tab_y1 + 1), s.slot(12));
  EXPECT_EQ(s.at(dtab_fx + w / 2, tab_y1 + 1), s.slot(12));
  EXPECT_EQ(s.at(x1 + w / 2, tab_y1 + 1), s.slot(2));
}

}  // namespace
