// The panels that drop down from the navigation bar: the main menu, downloads, add-ons, themes and the page's QR
// code; how each is laid out and drawn, and what a click inside one does.
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/download.h"
#include "ui/qr.h"
#include "ui/ui_int.h"

// Paints the open drop-down panel and turns pointer moves and clicks inside it into actions.
// draw_panel calls the painter that matches panel; the painter sets px0, py0, px1 and py1, and the
// row painters, hover code and click code then work from that frame, so a panel has to be drawn
// before it is hit-tested. Row offsets are written out again in the drawing, hover and click
// functions and have to change together. A move repaints just the rows that gain or lose the
// highlight, while most clicks change some state and redraw more. Hover values are row indexes,
// with -1 for no row.
int menu_hover = -1, dl_hover = -1, pan_hover = -1;
ThemeListEntry th_list[24];
int th_n;

namespace {

// label is the key handed to TR when the row is drawn, and id is what menu_click switches on.
// Separators carry empty strings, and their id has no case there.
struct MenuRow {
  const char* label;
  const char* shortcut;
  int id;
  int kind;  // 0 separator, 1 entry
};

constexpr MenuRow menu[] = {
    {"Nowa karta", "Ctrl+T", 0, 1},  {"Nowa karta prywatna", "Ctrl+Shift+P", 1, 1},
    {"", "", 14, 0},                 {"Historia", "Ctrl+H", 2, 1},
    {"Zakladki", "Ctrl+D", 3, 1},    {"Hasla", "", 4, 1},
    {"Dodatki", "", 5, 1},           {"Motywy", "", 6, 1},
    {"Pobrane", "", 7, 1},           {"", "", 14, 0},
    {"Ustawienia", "", 8, 1},        {"", "", 14, 0},
    {"Pomoc", "Help", 9, 1},         {"O programie", "", 10, 1},
    {"", "", 14, 0},                 {"Minimalizuj", "", 12, 1},
    {"Zakoncz", "Ctrl+Q", 13, 1},
};
constexpr int kMenuRows = int(sizeof menu / sizeof menu[0]);

// A 13 by 13 bitmap in which '#' is a painted pixel. draw_gear reads 13 characters from each of
// the 13 rows, so all strings must keep that length.
constexpr const char* gear_rows[13] = {
    ".....###.....", "..#..###..#..", ".###########.", "..#########..", "..###...###..", "####.....####",
    "####.....####", "####.....####", "..###...###..", "..#########..", ".###########.", "..#..###..#..",
    ".....###.....",
};

Tab* cur() { return br_cur(&br); }

// uifont runs first because TextLength measures in whatever font is set on rp at that moment.
int32_t text_w(const char* s) {
  uifont();
  return int32_t(TextLength(rp, reinterpret_cast<CONST_STRPTR>(s), ULONG(strlen(s))));
}

void text_fit(int slot, int32_t x, int32_t baseline, const char* s, int32_t width) {
  const int len = int(strlen(s));
  text_at(slot, x, baseline, s, fit(s, len, width));
}

// Draws at once rather than at the next repaint, so a text set before a long job, such as a theme
// installation, is on the screen while the job runs.
void status_set(const char* text) {
  snprintf(status_msg, sizeof status_msg, "%s", text);
  hover_href[0] = 0;
  draw_status();
}

// What a panel may cover: down to just above the window's bottom edge.
int32_t bottom_limit() { return B - 2; }

// With a font height of 8 an entry is 16 pixels high and a separator 7, so the 13 entries and 4
// separators together take 236.
int32_t menu_h(int i) { return menu[i].kind ? ui_fh + 8 : 7; }

void new_tab_on(const char* url) {
  bracketed([&] { br_new_tab(&br, url); });
}

// Rows of the downloads panel: the first five downloads, fewer when the window is too low for them.
int dl_rows_shown() {
  const int32_t fh = ui_fh;
  // The loop below tests the same bottom edge that draw_downloads gives the panel. With a font
  // height of 8, three rows end at nav_y1 + 16 + 90 + 31 = nav_y1 + 137. Shrinking stops at one
  // row, and the result is 0 only for an empty list.
  int n = std::min(5, int(br.dl.dl_count));
  while (n > 1 && nav_y1 + 2 * fh + (2 * fh + 14) * n + 31 > bottom_limit()) n--;
  return n;
}

// The weights add up to 1000, so results run from 0 to 255000. They are left undivided because
// they are only compared with each other.
int32_t lum(uint32_t c) {
  return 299 * int32_t((c >> 16) & 255) + 587 * int32_t((c >> 8) & 255) + 114 * int32_t(c & 255);
}

// The colour a pen shows on the screen.
uint32_t pen_rgb(struct ColorMap* cm, LONG p) {
  ULONG c[3] = {};
  if (!cm || p < 0) return 0;
  // GetRGB32 returns each component left-justified in 32 bits, so the shift by 24 keeps its top 8
  // bits.
  GetRGB32(cm, ULONG(p), 1, c);
  return (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
}

}  // namespace

// Gives the width in pixels of the filled part of a progress bar, from 0 to w. An unknown or zero
// total gives 0.
int32_t dl_bar_fill(int32_t w, int64_t received, int64_t total) {
  if (w <= 0 || received <= 0 || total <= 0) return 0;
  // Sizes are counted in KB, and the product is 128 bits wide so that it cannot overflow. The + 1
  // keeps the divisor above zero for totals under 1 KB. For w 200, 512 KB of 1 MB gives 512 * 200
  // / 1025 = 99.
  const unsigned __int128 f = static_cast<unsigned __int128>(uint64_t(received) / 1024) * uint64_t(w) /
                              (uint64_t(total) / 1024 + 1);
  // The cap matters when more has been received than the total announced.
  return f > uint64_t(w) ? w : int32_t(f);
}

// Looks at the content first: the opening bytes of an ELF file or of an AmigaOS hunk executable
// give 1. Otherwise the script protection bit decides, also when the file could not be opened for
// reading. A path that cannot be locked or examined gives 0.
int file_runnable(const char* path) {
  if (!path || !*path) return 0;
  if (PlatFile f = plat_fopen_r(path)) {
    unsigned char h[4] = {};
    const int64_t n = plat_fread(f, h, 4);
    plat_fclose(f);
    if (n == 4 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F') return 1;
    if (n == 4 && h[0] == 0 && h[1] == 0 && h[2] == 0x03 && h[3] == 0xF3) return 1;
  }
  int script = 0;
  if (BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>(path), ACCESS_READ)) {
    // dos.library allocates the block because Examine needs it longword-aligned, which a plain
    // local variable would not guarantee.
    if (struct FileInfoBlock* fib = static_cast<struct FileInfoBlock*>(AllocDosObject(DOS_FIB, nullptr))) {
      if (Examine(lock, fib)) script = (fib->fib_Protection & FIBF_SCRIPT) != 0;
      FreeDosObject(DOS_FIB, fib);
    }
    UnLock(lock);
  }
  return script;
}

void open_download(const char* path) {
  if (file_runnable(path)) {
    char text[400];
    snprintf(text, sizeof text, TR("Ten plik jest programem:\n%s\n\nUruchomic go?"), path);
    // Only the answer 1 goes on to open_file; any other answer leaves the file unopened. Files
    // that are not programs skip the question.
    if (ask(TR("Pobrane pliki"), "%s", TR("Otworz|Anuluj"), text) != 1) return;
  }
  open_file(path);
}

// Fills the whole frame before drawing its border, which wipes earlier content. The caller must
// therefore have set px0 to py1 already and must draw the rows afterwards.
void panel_frame() {
  box(1, px0, py0, px1, py1);
  line(7, px0, py0, px1, py0);
  line(7, px0, py1, px1, py1);
  line(7, px0, py0, px0, py1);
  line(7, px1, py0, px1, py1);
}

// ---- Main menu ----------------------------------------------------------------------------------------------------

int32_t menu_row_y(int i) {
  // Adds up the heights of the rows above i, so py0 must be set first. With a font height of 8,
  // row 3 starts at py0 + 6 + 16 + 16 + 7 = py0 + 45. Passing kMenuRows gives the first y below
  // the last row, from which draw_menu takes the panel's height.
  int32_t y = py0 + 6;
  for (int k = 0; k < i && k < kMenuRows; k++) y += menu_h(k);
  return y;
}

void draw_menu_row(int i) {
  if (i < 0 || i >= kMenuRows) return;
  const int32_t top = menu_row_y(i), bottom = top + menu_h(i) - 1;
  if (bottom >= py1) return;  // below the window's edge
  if (!menu[i].kind) {
    line(7, px0 + 8, top + 3, px1 - 8, top + 3);
    return;
  }
  // The row is cleared before the highlight is drawn, so that repainting a row the pointer has
  // left removes its old highlight.
  box(1, px0 + 1, top, px1 - 1, bottom);
  if (i == menu_hover) rbox(11, 1, px0 + 4, top, px1 - 4, bottom);
  const int32_t base = top + ui_base + 4;
  const char* sc = menu[i].shortcut;
  const int32_t scw = *sc ? text_w(sc) : 0;
  // The label gives up the shortcut's width plus a gap of 8, so a long translation is cut short
  // instead of running into the shortcut.
  text_fit(4, px0 + 14, base, TR(menu[i].label), px1 - px0 - 28 - (scw ? scw + 8 : 0));
  if (*sc) text_at(5, px1 - 14 - scw, base, sc, int(strlen(sc)));
}

void draw_menu() {
  int32_t w = 230;
  // The widest translated row sets the width, with 64 pixels added for margins and the gap before
  // the shortcut. The width starts at 230 and is finally held to what the window can take.
  for (const MenuRow& m : menu)
    if (m.kind) w = std::max(w, text_w(TR(m.label)) + (*m.shortcut ? text_w(m.shortcut) : 0) + 64);
  w = std::min(w, R - L - 8);
  px1 = R - 4;
  px0 = px1 - w;
  // py0 has to be set before the next line, because menu_row_y counts from it.
  py0 = nav_y1 + 1;
  py1 = std::min(menu_row_y(kMenuRows) + 6, bottom_limit());
  panel_frame();
  for (int i = 0; i < kMenuRows; i++) draw_menu_row(i);
}

int menu_row_at(int32_t y) {
  for (int i = 0; i < kMenuRows; i++) {
    const int32_t top = menu_row_y(i), bottom = top + menu_h(i) - 1;
    // Separators give -1, and so do rows that reach py1. The latter is the same test by which
    // draw_menu_row leaves a row out, so an undrawn row can be neither highlighted nor clicked.
    if (y >= top && y <= bottom) return menu[i].kind && bottom < py1 ? i : -1;
  }
  return -1;
}

// ---- Downloads ------------------------------------------------------------------------------------------------------

void draw_file_icon(int32_t x, int32_t y, int slot) {
  line(slot, x, y, x + 8, y);
  line(slot, x + 8, y, x + 12, y + 4);
  line(slot, x + 12, y + 4, x + 12, y + 16);
  line(slot, x + 12, y + 16, x, y + 16);
  line(slot, x, y + 16, x, y);
  line(slot, x + 8, y, x + 8, y + 4);
  line(slot, x + 8, y + 4, x + 12, y + 4);
}

void draw_folder_icon(int32_t cx, int32_t cy) {
  line(4, cx - 7, cy - 4, cx - 2, cy - 4);
  line(4, cx - 2, cy - 4, cx, cy - 2);
  line(4, cx, cy - 2, cx + 7, cy - 2);
  line(4, cx + 7, cy - 2, cx + 7, cy + 5);
  line(4, cx + 7, cy + 5, cx - 7, cy + 5);
  line(4, cx - 7, cy + 5, cx - 7, cy - 4);
  line(4, cx - 7, cy, cx + 7, cy);
}

void draw_resume_icon(int32_t cx, int32_t cy) {
  // Nine points make the eight segments of an open arc. The two lines after the loop put the
  // arrowhead on its last point, (-1, -5).
  static const int8_t pts[9][2] = {{-5, -2}, {-5, 1}, {-3, 4}, {0, 5}, {3, 4}, {5, 1}, {5, -2}, {3, -5}, {-1, -5}};
  for (int i = 0; i < 8; i++) line(4, cx + pts[i][0], cy + pts[i][1], cx + pts[i + 1][0], cy + pts[i + 1][1]);
  line(4, cx - 1, cy - 5, cx + 1, cy - 7);
  line(4, cx - 1, cy - 5, cx + 1, cy - 3);
}

// The two rows at the panel's bottom: 100 the download folder, 101 every download.
void dl_foot(int id) {
  // Both rows are measured up from py1, and their boxes meet without overlapping, so either can be
  // repainted alone. With a font height of 8 they cover py1 - 36 to py1 - 21 and py1 - 20 to py1 -
  // 5.
  const int32_t fh = ui_fh, top = id == 100 ? py1 - 2 * fh - 16 : py1 - fh - 8;
  box(1, px0 + 1, top - 4, px1 - 1, top + fh + 3);
  if (dl_hover == id) rbox(11, 1, px0 + 4, top - 4, px1 - 4, top + fh + 3);
  text_fit(4, px0 + 14, top + ui_base, TR(id == 100 ? "Otworz katalog pobierania" : "Pokaz wszystkie pobrane"),
           px1 - px0 - 28);
}

void dl_row(int i) {
  const int32_t fh = ui_fh, rh = 2 * fh + 14;
  const int n = dl_rows_shown();
  // The count is worked out anew on each call, so a hover index left over from a longer list is
  // ignored here.
  if (i < 0 || i >= n) return;
  Download* d = br.dl.downloads[i];
  if (!d) return;
  const int32_t t = py0 + rh * i, m = t + 6 + rh / 2;
  // The box ends one pixel above the separator at t + 2 * fh + 19, and the next row's box starts
  // one pixel below it. A row repainted for a hover change thus leaves the separators intact.
  box(1, px0 + 1, t + 6, px1 - 1, t + 2 * fh + 18);
  if (i == dl_hover) rbox(11, 1, px0 + 4, t + 7, px1 - 4, t + 2 * fh + 18);
  const bool failed = d->state == 2, cancelled = d->state == 3;
  draw_file_icon(px0 + 12, t + 12, failed || cancelled ? 10 : 5);
  const int32_t tw = px1 - px0 - 70;
  text_fit(cancelled ? 5 : 4, px0 + 34, t + 10 + ui_base, d->name, tw);
  char st[96];
  dl_status_text(d, st, sizeof st);
  text_fit(failed ? 8 : 5, px0 + 34, t + fh + 12 + ui_base, st, tw);
  const int32_t ax = px1 - 20;
  // The icon shows what downloads_click does at the right edge of the row: open the folder in
  // state 1, cancel in state 0, resume in other states if dl_can_resume agrees. A new state needs
  // a branch in both places.
  if (d->state == 1) {
    draw_folder_icon(ax, m);
  } else if (d->state == 0) {
    draw_x(4, ax, m, 4);
    // Without a known total there is no fraction to show, so the bar and its track are both left
    // out.
    if (d->total > 0) {
      box(7, px0 + 34, t + 2 * fh + 15, px0 + 34 + tw - 1, t + 2 * fh + 16);
      const int32_t f = dl_bar_fill(tw, d->received, d->total);
      if (f > 0) box(8, px0 + 34, t + 2 * fh + 15, px0 + 34 + f - 1, t + 2 * fh + 16);
    }
  } else if (dl_can_resume(d)) {
    draw_resume_icon(ax, m);
  }
  if (i < n - 1) line(7, px0 + 8, t + 2 * fh + 19, px1 - 8, t + 2 * fh + 19);
}

void draw_downloads() {
  const int32_t fh = ui_fh;
  const int n = dl_rows_shown();
  px1 = R - 4;
  px0 = std::max(L + 4, R - 364);
  py0 = nav_y1 + 1;
  // An empty list still gets the height of one row, which holds the message. The formula is
  // repeated in dl_rows_shown, which picks a row count to fit it, so the two must stay in step.
  py1 = nav_y1 + 2 * fh + (2 * fh + 14) * std::max(n, 1) + 31;
  panel_frame();
  if (!n) text_at(5, px0 + 14, py0 + ui_base + 10, TR("Brak pobranych plikow"),
                  fit(TR("Brak pobranych plikow"), int(strlen(TR("Brak pobranych plikow"))), px1 - px0 - 28));
  for (int i = 0; i < n; i++) dl_row(i);
  line(7, px0, py1 - 2 * fh - 22, px1, py1 - 2 * fh - 22);
  dl_foot(100);
  dl_foot(101);
}

// ---- Add-ons --------------------------------------------------------------------------------------------------------

int32_t add_row_h() {
  const int32_t fh = ui_fh;
  // Rows have two lines if all add-ons fit above the window's bottom edge that way, and one line
  // otherwise. With a font height of 8 and 10 add-ons, the tall form needs nav_y1 + 8 + 320 + 23
  // to stay below B; if it does not, rows shrink from 32 to 20 pixels.
  return nav_y1 + fh + nplugins * (2 * fh + 16) + 23 < B ? 2 * fh + 16 : fh + 12;
}

void draw_switch(int32_t x, int32_t y, int on, int installed) {
  // An add-on that is switched on but not ready gets a track colour of its own, slot 10 instead of
  // 8. The knob moves 16 pixels to the right when on.
  const int track = !on ? 7 : installed ? 8 : 10;
  rbox(track, 1, x, y, x + 30, y + 14);
  const int32_t k = on ? x + 16 : x;
  rbox(3, track, k + 2, y + 2, k + 12, y + 12);
}

void draw_gear(int32_t x, int32_t y, int slot) {
  for (int r = 0; r < 13; r++)
    for (int c = 0; c < 13;) {
      if (gear_rows[r][c] != '#') {
        c++;
        continue;
      }
      // Neighbouring '#' cells are joined into one box to save drawing calls. The top row, for
      // instance, is a single box from x + 5 to x + 7.
      int e = c;
      while (e + 1 < 13 && gear_rows[r][e + 1] == '#') e++;
      box(slot, x + c, y + r, x + e, y + r);
      c = e + 1;
    }
}

void draw_add_row(int i) {
  if (i < 0 || i >= nplugins) return;
  const int32_t fh = ui_fh, h = add_row_h();
  const int32_t t = py0 + fh + h * i;
  if (t + h + 12 >= py1) return;  // below the window's edge
  const SiteFeature& f = plugins[i];
  const bool hov = i == pan_hover;
  box(1, px0 + 1, t + 14, px1 - 1, t + h + 12);
  if (hov) rbox(11, 1, px0 + 4, t + 14, px1 - 4, t + h + 12);
  char label[80];
  snprintf(label, sizeof label, "%s%s", TR(f.title), f.ready ? "" : TR("  (w przygotowaniu)"));
  // The 94 pixels taken off are the left margin of 14 and 80 on the right, which keeps the text
  // clear of the gear starting at px1 - 74.
  text_fit(f.on ? 4 : 5, px0 + 14, t + 18 + ui_base, label, px1 - px0 - 94);
  // The description appears only in the two-line form of the row.
  if (h == 2 * fh + 16 && f.desc) text_fit(hov ? 4 : 5, px0 + 14, t + 20 + fh + ui_base, TR(f.desc), px1 - px0 - 94);
  const int32_t c = t + 16 + (h - 14) / 2;
  // press_k holds 200 plus the row for a gear held down and 300 plus the row for a switch. The
  // flags are also added to the coordinates below, which moves the pressed control one pixel right
  // and down.
  const bool gear_down = press_k == 200 + i, sw_down = press_k == 300 + i;
  if (gear_down) rbox(11, hov ? 11 : 1, px1 - 74, c - 5, px1 - 53, c + 14);
  if (sw_down) rbox(11, hov ? 11 : 1, px1 - 50, c - 5, px1 - 8, c + 14);
  draw_switch(px1 - 46 + sw_down, c - 2 + sw_down, f.on, f.ready);
  draw_gear(px1 - 70 + gear_down, c - 2 + gear_down, hov || gear_down ? 4 : 5);
  if (i < nplugins - 1) line(7, px0 + 8, t + h + 13, px1 - 8, t + h + 13);
}

void draw_addons() {
  const int32_t fh = ui_fh, h = add_row_h();
  px1 = R - 4;
  px0 = std::max(L + 4, R - 404);
  py0 = nav_y1 + 1;
  // When the window cuts the panel short, draw_add_row leaves out the rows that would cross py1.
  py1 = std::min(nav_y1 + fh + nplugins * h + 23, bottom_limit());
  panel_frame();
  text_fit(4, px0 + 14, py0 + ui_base + 8, TR("Dodatki"), px1 - px0 - 28);
  line(7, px0 + 8, py0 + fh + 12, px1 - 8, py0 + fh + 12);
  for (int i = 0; i < nplugins; i++) draw_add_row(i);
}

// ---- Themes ---------------------------------------------------------------------------------------------------------

void draw_theme_row(int i) {
  const int32_t r = ui_fh + 8;
  if (i < 0 || i >= th_n) return;
  // The i + 1 leaves room for the heading above the first row.
  const int32_t t = py0 + r * (i + 1) + 8;
  if (t + r - 1 >= py1) return;
  const ThemeListEntry& e = th_list[i];
  box(1, px0 + 1, t, px1 - 1, t + r - 1);
  if (e.current || i == pan_hover) rbox(11, 1, px0 + 4, t, px1 - 4, t + r - 1);
  if (e.current) {
    line(8, px0 + 12, t + r / 2, px0 + 15, t + r / 2 + 3);
    line(8, px0 + 15, t + r / 2 + 3, px0 + 21, t + r / 2 - 4);
  }
  char label[120];
  if (e.archive) snprintf(label, sizeof label, "%s  %s", e.name, TR("(plik .xpi)"));
  else snprintf(label, sizeof label, "%s", e.name);
  text_fit(e.archive ? 5 : 4, px0 + 28, t + ui_base + 4, label, px1 - px0 - 40);
  // The divider after the third theme is two pixels thick. Row 2 draws the upper line and row 3
  // the lower, each inside its own box, so the divider survives a repaint of either row.
  if (th_n > 3 && i == 2) line(7, px0 + 8, t + r - 1, px1 - 8, t + r - 1);
  if (th_n > 3 && i == 3) line(7, px0 + 8, t, px1 - 8, t);
}

// The row under the list that opens the theme catalogue.
void theme_more_row() {
  // This row uses th_n as its hover index, one past the last theme. Its top, last + 15, is also
  // the limit used in panel_hover_move and themes_click.
  const int32_t fh = ui_fh, last = py0 + (fh + 8) * (th_n + 1);
  if (last + fh + 22 >= py1) return;
  box(1, px0 + 1, last + 15, px1 - 1, last + fh + 22);
  if (pan_hover == th_n) rbox(11, 1, px0 + 4, last + 15, px1 - 4, last + fh + 22);
  text_fit(6, px0 + 28, last + 19 + ui_base, TR("Pobierz motywy..."), px1 - px0 - 40);
}

void draw_themes() {
  const int32_t fh = ui_fh, r = fh + 8;
  px1 = R - 4;
  px0 = std::max(L + 4, R - 324);
  py0 = nav_y1 + 1;
  py1 = std::min(nav_y1 + (th_n + 2) * r + 22, bottom_limit());
  panel_frame();
  text_fit(4, px0 + 14, py0 + ui_base + 8, TR("Motywy"), px1 - px0 - 28);
  line(7, px0 + 8, py0 + fh + 12, px1 - 8, py0 + fh + 12);
  const int32_t end = py0 + r + th_n * r + 11;
  if (end < py1) line(7, px0 + 8, end, px1 - 8, end);
  for (int i = 0; i < th_n; i++) draw_theme_row(i);
  theme_more_row();
}

// ---- QR code --------------------------------------------------------------------------------------------------------

void draw_qr() {
  const int32_t fh = ui_fh;
  Tab* t = cur();
  const char* addr = t ? t->url : "";
  // Internal about: pages and an empty address are not encoded and get a message instead of a
  // code.
  const bool eligible = addr[0] && strncmp(addr, "about:", 6) != 0;
  const bool ok = eligible && qr_encode(addr);
  const int size = ok ? qr_size : 0;
  // The pixels per module go down as the code grows, to hold the panel's size in check.
  const int32_t m = size < 34 ? 5 : size < 58 ? 4 : 3;
  // The 8 extra modules are the blank margin of 4 on each side that the QR standard asks for. A
  // code of 25 modules takes (25 + 8) * 5 = 165 pixels.
  const int32_t S = ok ? (size + 8) * m : 160;
  const int32_t W = std::max<int32_t>(S, 236);
  // The panel is lined up with its button on the right. If that would push it past the window's
  // left edge, it starts at L + 4 and extends to the right instead.
  px1 = std::min(R - 4, qr_btn_x() + btn_w + 4);
  px0 = px1 - (W + 24);
  if (px0 < L + 4) {
    px0 = L + 4;
    px1 = px0 + W + 24;
  }
  py0 = nav_y1 + 1;
  py1 = nav_y1 + S + 2 * fh + 37;
  panel_frame();
  text_fit(4, px0 + 12, py0 + ui_base + 8, TR("Kod QR tej strony"), W);
  if (!ok) {
    text_fit(5, px0 + 12, py0 + fh + 36 + ui_base, TR(eligible ? "Adres za dlugi na kod QR" : "Brak adresu strony"),
             W);
    return;
  }
  const int32_t x = px0 + (W + 24 - S) / 2, y = py0 + fh + 16;
  struct ColorMap* cm = win && win->WScreen ? win->WScreen->ViewPort.ColorMap : nullptr;
  struct TagItem tags[] = {{OBP_Precision, static_cast<IPTR>(PRECISION_IMAGE)}, {TAG_DONE, 0}};
  // Colour components are 32 bits wide here, so white is all ones. A negative result means that no
  // pen was obtained.
  const LONG wp = cm ? ObtainBestPenA(cm, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, tags) : -1;
  const LONG bp = cm ? ObtainBestPenA(cm, 0, 0, 0, tags) : -1;
  // Without a free pen: the lightest and darkest of the interface's pens, so the code is never inverted.
  LONG white = wp, black = bp;
  if (wp < 0 || bp < 0) {
    // Both searches start from slot 0 and move on only for a strictly lighter or darker pen, so
    // the first of equals wins.
    int light = 0, dark = 0;
    for (int s = 1; s < UI_SLOTS; s++) {
      if (lum(pen_rgb(cm, pen[s])) > lum(pen_rgb(cm, pen[light]))) light = s;
      if (lum(pen_rgb(cm, pen[s])) < lum(pen_rgb(cm, pen[dark]))) dark = s;
    }
    if (wp < 0) white = pen[light];
    if (bp < 0) black = pen[dark];
  }
  SetAPen(rp, ULONG(white));
  // Fills the whole square, margin included, so only the dark modules are left to draw.
  RectFill(rp, x, y, x + S - 1, y + S - 1);
  SetAPen(rp, ULONG(black));
  for (int r = 0; r < size; r++)
    for (int c = 0; c < size;) {
      // Rows in qr_mod lie QR_MAX_SIZE apart whatever the size of the current code.
      if (!qr_mod[r * QR_MAX_SIZE + c]) {
        c++;
        continue;
      }
      int e = c;
      while (e + 1 < size && qr_mod[r * QR_MAX_SIZE + e + 1]) e++;
      // Draws a run of dark modules from c to e as one rectangle, offset by the 4-module margin.
      // With m 5, modules 0 to 6 cover x + 20 to x + 54, which is 35 pixels.
      RectFill(rp, x + (c + 4) * m, y + (r + 4) * m, x + (e + 5) * m - 1, y + (r + 5) * m - 1);
      c = e + 1;
    }
  // The tests are on wp and bp, not on white and black, because a fallback pen belongs to the
  // interface and must not be released here.
  if (wp >= 0) ReleasePen(cm, ULONG(wp));
  if (bp >= 0) ReleasePen(cm, ULONG(bp));
  text_fit(5, px0 + 12, y + S + 6 + ui_base, TR("Zeskanuj telefonem, aby otworzyc te strone"), W);
}

// ---- Drawing and clicks ---------------------------------------------------------------------------------------------

void draw_panel() {
  if (!panel) {
    if (ctx_open) draw_ctx();
    return;
  }
  struct TextFont* old = rp->Font;
  if (ui_font) SetFont(rp, ui_font);
  SetDrMd(rp, JAM1);
  switch (panel) {
    case 1: draw_menu(); break;
    case 2: draw_downloads(); break;
    case 3: draw_addons(); break;
    case 4: draw_themes(); break;
    case 5: draw_qr(); break;
    default: break;
  }
  // Records which panel the px0 to py1 frame now belongs to. panel_hover_move ignores the frame
  // until this matches panel.
  px_kind = panel;
  // The context menu is painted last so that it lies on top of the panel.
  if (ctx_open) draw_ctx();
  if (old && old != rp->Font) SetFont(rp, old);
}

void panel_hover_move(int32_t x, int32_t y) {
  const bool inside = panel && px_kind == panel && x >= px0 && x <= px1 && y >= py0 && y <= py1;
  const int32_t fh = ui_fh;
  // Add-ons and themes share pan_hover, which is why menu_click resets it when it opens either.
  // The QR panel has no rows and ends here.
  int* hover = panel == 1 ? &menu_hover : panel == 2 ? &dl_hover : panel == 3 || panel == 4 ? &pan_hover : nullptr;
  if (!hover) return;
  int now = -1;
  if (inside && panel == 1) {
    now = menu_row_at(y);
  } else if (inside && panel == 2) {
    // The two bottom rows are tested first, from the lowest up, so that they win over the list.
    // For the list with a font height of 8, y = py0 + 70 gives (70 - 6) / 30 = row 2.
    if (y >= py1 - fh - 14) now = 101;
    else if (y >= py1 - 2 * fh - 22) now = 100;
    else if (y >= py0 + 6 && (y - py0 - 6) / (2 * fh + 14) < dl_rows_shown()) now = int((y - py0 - 6) / (2 * fh + 14));
  } else if (inside && panel == 3) {
    const int32_t h = add_row_h();
    // The lower bound is needed because integer division rounds towards zero and would turn a
    // point just above the list into row 0.
    if (y >= py0 + fh + 16 && (y - py0 - fh - 16) / h < nplugins) now = int((y - py0 - fh - 16) / h);
  } else if (inside && panel == 4) {
    const int32_t r = fh + 8, first = py0 + r + 8, extra = py0 + r * (th_n + 1) + 15;
    if (y >= first && (y - first) / r < th_n) now = int((y - first) / r);
    else if (y >= extra) now = th_n;
  }
  if (now == *hover) return;
  const int old = *hover;
  *hover = now;
  struct TextFont* font = rp->Font;
  uifont();
  SetDrMd(rp, JAM1);
  // The hover variable already holds the new value, so the old row is painted plain and the new
  // one highlighted. An index of -1, as when the pointer leaves the panel, is skipped.
  for (int row : {old, now}) {
    if (row < 0) continue;
    if (panel == 1) draw_menu_row(row);
    else if (panel == 2 && row >= 100) dl_foot(row);
    else if (panel == 2) dl_row(row);
    else if (panel == 3) draw_add_row(row);
    else if (row == th_n) theme_more_row();
    else draw_theme_row(row);
  }
  if (font && font != rp->Font) SetFont(rp, font);
}

namespace {

// Returns 0 when iconify leaves no window or the quit is confirmed, and 1 in all other cases.
int menu_click(int32_t y) {
  const int row = menu_row_at(y);
  if (row < 0) return 1;
  // The menu is closed and the screen redrawn before the command runs, so commands that open
  // another panel set panel again and redraw.
  panel = 0;
  draw_all();
  switch (menu[row].id) {
    case 0: new_tab(); break;
    case 1: bracketed([] { br_new_private_tab(&br, nullptr); }); break;
    case 2: new_tab_on("about:history"); break;
    case 3: new_tab_on("about:bookmarks"); break;
    case 4: new_tab_on("about:passwords"); break;
    case 5:
      panel = 3;
      pan_hover = -1;
      draw_all();
      break;
    case 6:
      // The list is read anew each time the panel opens. The clamp keeps th_n within th_list and
      // turns a negative result into an empty list.
      th_n = std::clamp(br_theme_list(&br, th_list, 24), 0, 24);
      pan_hover = -1;
      panel = 4;
      draw_all();
      break;
    case 7:
      panel = 2;
      dl_hover = -1;
      draw_all();
      break;
    case 8: new_tab_on("about:preferences"); break;
    case 9: open_help(); break;
    case 10: about_box(); break;
    case 12:
      iconify();
      // After iconify the window may be gone, and everything below draws into it.
      if (!win) return 0;
      geo();
      if (Tab* t = cur(); t && t->doc) relayout(t);
      draw_all();
      break;
    case 13:
      if (confirm_quit()) return 0;
      break;
    default: break;
  }
  return 1;
}

int downloads_click(int32_t x, int32_t y) {
  const int32_t fh = ui_fh, rh = 2 * fh + 14;
  if (y >= py1 - fh - 14) {
    panel = 0;
    draw_all();
    new_tab_on("about:downloads");
    return 1;
  }
  if (y >= py1 - 2 * fh - 22) {
    open_dir(br.dl.dl_dir);
    return 1;
  }
  if (y < py0 + 6) return 1;
  const int i = int((y - py0 - 6) / rh);
  if (i < 0 || i >= dl_rows_shown()) return 1;
  Download* d = br.dl.downloads[i];
  if (!d) return 1;
  char msg[160];
  // The rightmost 34 pixels act as the row's icon. The rest of the row responds only for a
  // download in state 1, which it opens.
  if (x < px1 - 34) {
    if (d->state == 1) open_download(d->path);
  } else if (d->state == 1) {
    // A download with no folder of its own falls back to the general download folder.
    open_dir(d->dir[0] ? d->dir : br.dl.dl_dir);
  } else if (d->state == 0) {
    // The message is built before dl_cancel, so it does not depend on what the download record
    // holds afterwards.
    snprintf(msg, sizeof msg, TR("Anulowano: %s"), d->name);
    dl_cancel(&br.dl, i);
    snprintf(status_msg, sizeof status_msg, "%s", msg);
  } else if (dl_can_resume(d)) {
    busy(1);
    const int ok = dl_resume(&br.dl, i);
    uifont();
    busy(0);
    if (!ok) {
      snprintf(msg, sizeof msg, TR("Nie powiodlo sie: %s"), d->message);
      snprintf(status_msg, sizeof status_msg, "%s", msg);
    }
  }
  draw_all();
  return 1;
}

void addons_click(int32_t x, int32_t y) {
  const int32_t fh = ui_fh, h = add_row_h();
  if (y < py0 + fh + 16) return;
  const int i = int((y - py0 - fh - 16) / h);
  if (i < 0 || i >= nplugins) return;
  SiteFeature& f = plugins[i];
  // The gear's columns are the ones draw_add_row highlights when it is pressed. A click anywhere
  // else on the row flips the switch.
  if (x >= px1 - 74 && x <= px1 - 53) {
    panel = 0;
    char url[64];
    if (!strcmp(f.id, "paste")) snprintf(url, sizeof url, "about:paste");
    else snprintf(url, sizeof url, "about:addon?id=%s", f.id);
    new_tab_on(url);  // repaints as every load does
    return;
  }
  f.on = !f.on;
  if (!f.on && !strcmp(f.id, "adblock")) br_filters_reload();
  br_prefs_save(&br);
  char msg[160];
  if (!f.ready && f.on) snprintf(msg, sizeof msg, TR("%s: wlaczony - zacznie dzialac w kolejnej wersji"), TR(f.title));
  else
    snprintf(msg, sizeof msg, TR("%s: %s (od nastepnej strony)"), TR(f.title), TR(f.on ? "wlaczony" : "wylaczony"));
  snprintf(status_msg, sizeof status_msg, "%s", msg);
  hover_href[0] = 0;
  // Switching "dark" repaints the whole window; for other add-ons the panel and the status line
  // are enough.
  if (!strcmp(f.id, "dark")) {
    draw_all();
  } else {
    draw_panel();
    draw_status();
  }
}

void themes_click(int32_t y) {
  const int32_t r = ui_fh + 8, first = py0 + r + 8;
  // Points above the first row are caught before the division, which would round them to row 0.
  const int i = y >= first ? int((y - first) / r) : -1;
  if (i >= 0 && i < th_n) {
    char id[40];
    // The id is copied and the archive flag read before br_theme_use runs, so neither depends on
    // th_list during or after the change.
    snprintf(id, sizeof id, "%s", th_list[i].id);
    const bool archive = th_list[i].archive != 0;
    if (archive) {
      busy(1);
      status_set(TR("Motyw: instalowanie..."));
    }
    const int ok = br_theme_use(&br, id);
    // A message left by the theme code takes precedence over the general one. It is cleared
    // afterwards so that it cannot turn up again for the next theme.
    if (br.theme_msg[0]) snprintf(status_msg, sizeof status_msg, "%.*s", int(sizeof status_msg - 1), br.theme_msg);
    else snprintf(status_msg, sizeof status_msg, "%s", TR(ok ? "Motyw zmieniony" : "Motyw: blad instalacji"));
    br.theme_msg[0] = 0;
    if (archive) busy(0);
    panel = 0;
    draw_all();
    return;
  }
  if (y >= py0 + r * (th_n + 1) + 15 && y <= py1) {
    panel = 0;
    draw_all();
    new_tab_on("about:themes");
  }
}

}  // namespace

// Coordinates are not checked against the frame's outer edges here. A click in the QR panel does
// nothing and returns 1.
int panel_click(int32_t x, int32_t y) {
  switch (panel) {
    case 1: return menu_click(y);
    case 2: return downloads_click(x, y);
    case 3: addons_click(x, y); break;
    case 4: themes_click(y); break;
    default: break;
  }
  return 1;
}
