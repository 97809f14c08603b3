// The start page: its tiles (shortcuts to sites kept in "PROGDIR:User/Tiles.txt"), the page itself and the
// scheduler that refreshes its message, weather and feeds one network job per main-loop turn.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/net_amiga.h"

// The tile table is loaded on demand: ntiles stays at -1 until tiles_load fills it, and from then
// on it counts the used entries at the front of the array. Code that walks or edits the table runs
// tiles_load first.
Tile tiles[TILE_MAX];
int32_t ntiles = -1;
// A bit mask of refresh jobs still to run: 1 is the author's message, 2 the weather, 4 the feeds.
// br_home_step takes the lowest set bit first, and home_fi is the index of the next feed to fetch.
uint32_t home_due = 0;
int32_t home_fi = 0;
int32_t feeds_boot = 0;

namespace {

constexpr const char* kTileFile = "PROGDIR:User/Tiles.txt";
constexpr const char* kIcons = "PROGDIR:Icons";
constexpr int64_t kTileRead = 6799;
// A file whose first line differs counts as the older format and is rewritten. The line holds no
// tab, so the parser in tiles_load passes over it without making a tile.
constexpr const char* kHeader = "#tiles 2";
// The host of the platform's site index, the last default tile, which files of the older format gain once.
constexpr const char* kIndexHost = "amigasites.org";

struct DefTile {
  const char* url;
  const char* name;
};
// The index site must stay last, because tiles_load picks it by position when it upgrades an old
// file. The list must not outgrow TILE_MAX, as defaults() copies it without a check.
constexpr DefTile kDefTiles[] = {
    {"https://aminet.net/", "Aminet"},
    {"https://www.amibay.com/", "AmiBay"},
    {"https://www.ppa.pl/", "PPA"},
    {"https://lite.duckduckgo.com/lite/", "DuckDuckGo Lite"},
    {"https://pl.wikipedia.org/wiki/Amiga", "Wikipedia: Amiga"},
    {"https://www.vardeklabs.pl/", "VARDEK LABS"},
    {"https://www.amigasites.org/", "Amiga Sites"},
};

// tile_color reduces its hash modulo 8, so the size of this table and that divisor have to change
// together.
constexpr uint32_t kPalette[8] = {0xD70022, 0x0060DF, 0x058B00, 0x8000D7, 0xD76E00, 0x008EA4, 0xB5007F, 0x5B5B66};

// The tile file exists but could not be read whole: it is never written over in this run.
bool g_bad = false;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

void defaults() {
  ntiles = 0;
  for (const DefTile& d : kDefTiles) tile_set(&tiles[ntiles++], d.url, d.name);
}

// Commands call this before they touch the table. True means the tile file could not be read: the
// tiles in memory are then only the defaults, and the command must stop with the message shown.
bool refuse(Browser* br) {
  if (tiles_load()) return false;
  status(br, "Kafelki: nie moge przeczytac pliku %s", kTileFile);
  return true;
}

void save_said(Browser* br) {
  if (!tiles_save()) status(br, "Kafelki: nie moge zapisac pliku %s", kTileFile);
}

void banner_open(StrBuf* sb) {
  sb_raw(sb, "<table width=100% cellpadding=8 cellspacing=0><tr><td bgcolor=#fff4d6>");
}
void banner_close(StrBuf* sb) { sb_raw(sb, "</td></tr></table>"); }

// Leaves the anchor open, so the caller writes the content and the closing tag. The address is
// escaped because it stands inside a quoted attribute.
void tile_link(StrBuf* sb, const Tile& t) {
  sb_raw(sb, "<a href=\"");
  sb_esc(sb, t.url);
  sb_raw(sb, "\">");
}

// Draws the site's icon, or without one a coloured square with the name's first letter. In edit
// mode the cell also gets links that carry its index, so they are right only for the table order
// the page was built from.
void tile_cell(StrBuf* sb, const Tile& t, int index, int edit) {
  char b[200];
  sb_raw(sb, "<td width=96 align=center valign=top><table cellpadding=8 cellspacing=0><tr><td bgcolor=#F0F0F4 "
             "align=center>");
  if (t.icon[0]) {
    tile_link(sb, t);
    sb_raw(sb, "<img src=\"korvane-icon:");
    sb_esc(sb, t.icon);
    sb_raw(sb, "\" width=32 height=32 border=0 alt=\"\"></a>");
  } else {
    snprintf(b, sizeof b, "<table cellpadding=0 cellspacing=0><tr><td width=32 height=32 align=center bgcolor=#%06lX>",
             (unsigned long)tile_color(t.name));
    sb_raw(sb, b);
    tile_link(sb, t);
    // Only ASCII small letters are raised, so "aminet" shows "A" (97 - 32 = 65); other bytes stay
    // as they are, and an empty name gives an empty string.
    const char letter[2] = {char(t.name[0] >= 'a' && t.name[0] <= 'z' ? t.name[0] - 32 : t.name[0]), 0};
    sb_raw(sb, "<font color=#FFFFFF size=+2><b>");
    sb_esc(sb, letter);
    sb_raw(sb, "</b></font></a></td></tr></table>");
  }
  sb_raw(sb, "</td></tr></table><small>");
  tile_link(sb, t);
  sb_esc(sb, t.name);
  sb_raw(sb, "</a>");
  if (edit) {
    snprintf(b, sizeof b,
             "<br><a href=\"about:set?tile_left=%d\">&lt;</a> <a href=\"about:set?tile_del=%d\">x</a> "
             "<a href=\"about:set?tile_right=%d\">&gt;</a>",
             index, index, index);
    sb_raw(sb, b);
  }
  sb_raw(sb, "</small></td>");
}

// At most one banner appears. The language comes first, and the question about the machine waits
// until a language is chosen, is skipped once answered or dismissed, and does not show in safe
// mode.
void page_banners(Browser* br, StrBuf* sb) {
  if (!lang_chosen()) {
    banner_open(sb);
    sb_raw(sb, "<b>Language / Jezyk / Sprache / Idioma / Langue / Lingua / Jazyk:</b> ");
    lang_pf = 0;
    lang_opt(sb, "en", "English", "langh", 0);
    sb_raw(sb, " &nbsp; | &nbsp; ");
    lang_opt(sb, "pl", "Polski", "langh", 0);
    lang_list_extra(sb);
    banner_close(sb);
  } else if (!br->preset_asked && !br->safe_mode) {
    static const char* const kPresets[][2] = {
        {"pistorm", "PiStorm / Emu68"}, {"060", "68060"}, {"040", "68040"}, {"030", "68030"}, {"aga", "A1200 / 68020"}};
    banner_open(sb);
    sb_raw(sb, "<b>");
    sb_add(sb, "Jaka masz Amige? Korvane dobierze opcje do jej szybkosci:");
    sb_raw(sb, "</b><br>");
    for (size_t i = 0; i < sizeof kPresets / sizeof kPresets[0]; i++) {
      char b[160];
      snprintf(b, sizeof b, "%s<a href=\"about:set?preset_ask=%s\">%s</a>", i ? " &nbsp; | &nbsp; " : "",
               kPresets[i][0], kPresets[i][1]);
      sb_raw(sb, b);
    }
    sb_raw(sb, " &nbsp; | &nbsp; <a href=\"about:set?preset_skip=1\">");
    sb_add(sb, "Pomin");
    sb_raw(sb, "</a><br><small>");
    sb_add(sb, "Pozniej mozna to zmienic w Ustawieniach (Gotowe zestawy).");
    sb_raw(sb, "</small>");
    banner_close(sb);
  }
}

// A safe_mode of 2 means the previous run crashed; another non-zero value means it was asked for
// with SAFEMODE. The two texts differ in how to get back to normal.
void page_safe(Browser* br, StrBuf* sb) {
  if (!br->safe_mode) return;
  banner_open(sb);
  sb_raw(sb, "<b>");
  if (br->safe_mode == 2) {
    sb_add(sb, "Poprzednie uruchomienie Korvane zakonczylo sie awaria - wlaczono tryb bezpieczny.");
    sb_raw(sb, "</b><br>");
    sb_add(sb, "Tymczasowo wszystko zostalo wylaczone (wlasny ekran, motyw, ikonki stron, JavaScript) - uruchom "
               "przegladarke ponownie, zeby wszystko wrocilo do normy.");
  } else {
    sb_add(sb, "Tryb bezpieczny (SAFEMODE).");
    sb_raw(sb, "</b><br>");
    sb_add(sb, "Tymczasowo wszystko zostalo wylaczone (wlasny ekran, motyw, ikonki stron, JavaScript) - uruchom "
               "Korvane bez SAFEMODE, zeby wszystko wrocilo do normy.");
  }
  banner_close(sb);
}

void page_logo(Browser* br, StrBuf* sb) {
  char b[300];
  sb_raw(sb, "<title>Korvane</title><center><h1 style=\"font-size:44px;margin:12px 0 0 0\"><font "
             "color=#15141A>Kor</font><font color=#E3001B>vane</font></h1><font color=#5B5B66><small>");
  snprintf(b, sizeof b, TR("wersja %s Beta - stale aktualizowana"), BR_VERSION);
  sb_raw(sb, b);
  sb_raw(sb, "</small></font>");
  if (!br->update) {
    sb_raw(sb, " <a href=\"about:update\"><font color=#0060DF><b>");
    sb_add(sb, "AKTUALIZACJA");
    sb_raw(sb, "</b></font></a>");
  }
  sb_raw(sb, "<form method=get action=\"");
  sb_esc(sb, plug_ddg_url());
  sb_raw(sb, "\"><input type=text name=q size=36> <input type=submit value=\"");
  sb_esc(sb, TR("Szukaj"));
  sb_raw(sb, "\"></form><font color=#5B5B66><small>");
  sb_raw(sb, plug_ddg_html ? "DuckDuckGo" : "DuckDuckGo Lite");
  sb_raw(sb, "</small></font></center>");
}

void page_tiles(StrBuf* sb, int edit) {
  sb_raw(sb, "<center><table cellpadding=4 cellspacing=4><tr>");
  for (int i = 0; i < ntiles; i++) {
    // A row ends after every fifth tile, before indexes 5, 10 and so on. The test for a non-zero i
    // keeps an empty row from opening the table, since 0 % 5 is 0 too.
    if (i && i % 5 == 0) sb_raw(sb, "</tr><tr>");
    tile_cell(sb, tiles[i], i, edit);
  }
  sb_raw(sb, "</tr></table></center>");
}

// The form and links here return as about:set commands. The tile_add field has to stand before
// tile_name, because tile_set_cmd recognises the command by its start and looks for the name after
// it.
void page_edit(Browser* br, StrBuf* sb) {
  sb_raw(sb, "<center><form method=get action=\"about:set\">");
  sb_add(sb, "Adres strony");
  sb_raw(sb, " <input type=text name=tile_add size=30> ");
  sb_add(sb, "Nazwa (mozna pominac)");
  sb_raw(sb, " <input type=text name=tile_name size=16> <input type=submit value=\"");
  sb_esc(sb, TR("Dodaj"));
  sb_raw(sb, "\"></form><small>");
  sb_add(sb, "Ikonka strony pobiera sie przy dodawaniu. &lt; &gt; przesuwa kafelek, x usuwa.");
  sb_raw(sb, "</small><br><a href=\"about:set?tile_icons=1\">");
  sb_add(sb, "Pobierz brakujace ikonki");
  sb_raw(sb, "</a> &nbsp; <a href=\"about:home\"><b>");
  sb_add(sb, "Gotowe");
  sb_raw(sb, "</b></a></center>");
  home_weather(sb, 1);
  char b[120];
  sb_raw(sb, "<p align=center>");
  sb_add(sb, "Wiadomosci od autora Korvane");
  // The link carries the value to switch to, the opposite of the present one, while its text shows
  // the present one.
  snprintf(b, sizeof b, ": <a href=\"about:set?motd_on=%d\">", br->motd ? 0 : 1);
  sb_raw(sb, b);
  sb_add(sb, br->motd ? "[x] tak" : "[ ] nie");
  sb_raw(sb, "</a></p>");
  home_feeds(br, sb, 1);
}

}  // namespace

// Copies up to size - 1 bytes, stops at a zero byte and turns control characters into spaces. Tabs
// and line ends separate the fields and records of the tile file, so this is what keeps a name
// such as "A<tab>B" from splitting its line.
void home_field(char* out, size_t size, const char* text, size_t length) {
  if (!size) return;
  size_t n = 0;
  for (size_t i = 0; i < length && text[i] && n + 1 < size; i++) {
    const unsigned char c = (unsigned char)text[i];
    out[n++] = c < 32 || c == 127 ? ' ' : char(c);
  }
  out[n] = 0;
}

// Null strings become empty ones, and the icon is cleared because it belonged to whatever the
// entry held before.
void tile_set(Tile* t, const char* url, const char* name) {
  home_field(t->url, sizeof t->url, url ? url : "", strlen(url ? url : ""));
  home_field(t->name, sizeof t->name, name ? name : "", strlen(name ? name : ""));
  t->icon[0] = 0;
}

// The colour depends on the name alone, so a tile keeps it between runs. For "PPA" the hash goes
// 80, 2560, 79425, and 79425 % 8 = 1 picks the second colour. A null or empty name picks the
// first.
uint32_t tile_color(const char* name) {
  uint64_t h = 0;
  for (const unsigned char* p = (const unsigned char*)(name ? name : ""); *p; p++) h = h * 31 + *p;
  return kPalette[h % 8];
}

// Reads the file once; later calls only repeat the verdict. Zero means the file could not be read,
// yet the table still holds the defaults, so a page can be drawn from it but must not be saved.
int tiles_load() {
  if (ntiles >= 0) return g_bad ? 0 : 1;
  static char buf[kTileRead + 1];
  int64_t got = 0;
  const int r = uf_read(kTileFile, buf, kTileRead, &got);
  // A result of zero gives the defaults and counts as success, so they may be saved later. A
  // negative one gives the same tiles but sets g_bad, which blocks saving.
  if (r <= 0) {
    g_bad = r < 0;
    defaults();
    return g_bad ? 0 : 1;
  }
  g_bad = false;
  buf[got] = 0;
  ntiles = 0;
  // The header is 8 characters long, so buf[8] is what follows it. Requiring a line end there
  // keeps a longer number such as "#tiles 20" from passing as this format.
  const bool current = starts(buf, kHeader) && (buf[8] == '\n' || buf[8] == 0 || buf[8] == '\r');
  // Lines are cut in place into address, name and optional icon. A line without a tab, or with
  // nothing before it, is skipped, and reading stops when the table is full.
  for (char* line = buf; line && *line && ntiles < TILE_MAX;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    char* next = end ? end + 1 : nullptr;
    char* tab = strchr(line, '\t');
    if (tab && tab != line) {
      *tab = 0;
      char* name = tab + 1;
      char* tab2 = strchr(name, '\t');
      const char* icon = "";
      if (tab2) {
        *tab2 = 0;
        icon = tab2 + 1;
      }
      Tile& t = tiles[ntiles++];
      home_field(t.url, sizeof t.url, line, strlen(line));
      home_field(t.name, sizeof t.name, name, strlen(name));
      // Stopping at a tab or carriage return drops further columns and keeps a CR LF line end out
      // of the icon name.
      home_field(t.icon, sizeof t.icon, icon, strcspn(icon, "\t\r"));
    }
    line = next;
  }
  // The index tile is added only if no address contains its host and there is room. The save then
  // writes the current header, so a user who later deletes the tile does not get it back.
  if (!current) {
    bool has = false;
    for (int i = 0; i < ntiles; i++) has = has || strstr(tiles[i].url, kIndexHost);
    if (ntiles < TILE_MAX && !has) {
      const DefTile& d = kDefTiles[sizeof kDefTiles / sizeof kDefTiles[0] - 1];
      tile_set(&tiles[ntiles++], d.url, d.name);
    }
    tiles_save();
  }
  return 1;
}

// Refuses when the table was never loaded or the file was unreadable, since either would replace
// the user's tiles with something else. Returns zero on failure.
int tiles_save() {
  if (g_bad || ntiles < 0) return 0;
  // The 320 bytes per tile must cover its three fields, two tabs and the line end: o adds the
  // length snprintf wanted, not the length it wrote.
  static char out[TILE_MAX * 320 + 16];
  size_t o = size_t(snprintf(out, sizeof out, "%s\n", kHeader));
  for (int i = 0; i < ntiles; i++)
    o += size_t(snprintf(out + o, sizeof out - o, "%s\t%s\t%s\n", tiles[i].url, tiles[i].name, tiles[i].icon));
  if (!plat_exists("PROGDIR:User")) plat_mkdir("PROGDIR:User");
  return uf_write(kTileFile, out, o);
}

// Runs one tile command and then saves. Early returns skip the save: an unknown command, an
// unreadable file, an empty address or a full table.
void tile_set_cmd(Browser* br, const char* cmd) {
  if (!cmd || !starts(cmd, "tile_")) return;
  const char* eq = strchr(cmd, '=');
  // A missing number becomes -1, which the range tests for deleting and moving reject.
  const int n = eq && eq[1] ? atoi(eq + 1) : -1;
  if (starts(cmd, "tile_add=")) {
    if (refuse(br)) return;
    char url[300], name[64] = "";
    br_cmd_value(cmd + 9, 299, url, sizeof url);
    const char* nm = strstr(cmd + 9, "&tile_name=");
    if (nm) br_cmd_value(nm + 11, 63, name, sizeof name);
    if (!url[0] || ntiles >= TILE_MAX) return;
    char full[300];
    if (strstr(url, "://")) snprintf(full, sizeof full, "%s", url);
    else snprintf(full, sizeof full, "https://%.280s", url);
    if (!name[0]) {
      char host[256];
      url_host(full, host);
      snprintf(name, sizeof name, "%.60s", host);
    }
    Tile& t = tiles[ntiles];
    tile_set(&t, full, name);
    ntiles++;
    // The tile's own icon field is handed over before the save below, so an icon name stored there
    // reaches the file as well.
    favicon_fetch(br, t.url, t.icon);
  } else if (starts(cmd, "tile_del=")) {
    if (refuse(br)) return;
    if (n >= 0 && n < ntiles) {
      // Closes the gap by moving the tiles after n down by one: with 7 tiles and n = 2, four move.
      // For the last tile the length is zero.
      memmove(&tiles[n], &tiles[n + 1], sizeof(Tile) * size_t(ntiles - n - 1));
      ntiles--;
    }
  } else if (starts(cmd, "tile_left=") || starts(cmd, "tile_right=")) {
    if (refuse(br)) return;
    // The sixth character tells left from right, so tile_left=3 swaps tiles 3 and 2. A move past
    // either end changes nothing.
    const int m = cmd[5] == 'l' ? n - 1 : n + 1;
    if (n >= 0 && n < ntiles && m >= 0 && m < ntiles) {
      const Tile t = tiles[n];
      tiles[n] = tiles[m];
      tiles[m] = t;
    }
  } else if (starts(cmd, "tile_icons=")) {
    if (refuse(br)) return;
    // The flag is shared, so it is raised for this loop only and dropped before other icon fetches
    // can see it.
    fav_force = 1;
    for (int i = 0; i < ntiles; i++)
      if (!tiles[i].icon[0]) favicon_fetch(br, tiles[i].url, tiles[i].icon);
    fav_force = 0;
  } else {
    return;
  }
  save_said(br);
}

// First forgets icons whose files have gone, so those tiles fall back to the letter and the edit
// page's command for missing icons will fetch them again. The result of tiles_load is ignored
// because the defaults can be shown in any case.
int home_page(Browser* br, StrBuf* sb, int edit) {
  tiles_load();
  bool cleared = false;
  for (int i = 0; i < ntiles; i++) {
    if (!tiles[i].icon[0]) continue;
    char name[24], path[300];
    snprintf(name, sizeof name, "%.12s.png", tiles[i].icon);
    plat_join(path, sizeof path, kIcons, name);
    if (!plat_exists(path)) {
      tiles[i].icon[0] = 0;
      cleared = true;
    }
  }
  // One save after the loop covers all the cleared icons; tiles_save itself declines if the file
  // was unreadable.
  if (cleared) tiles_save();

  page_banners(br, sb);
  if (!edit && !br->safe_mode) home_motd(br, sb);
  page_safe(br, sb);
  page_logo(br, sb);
  page_tiles(sb, edit);
  if (!edit) {
    home_weather(sb, 0);
    home_feeds(br, sb, 0);
    sb_raw(sb, "<p align=center><small><a href=\"about:home?edit\">");
    sb_add(sb, "Edytuj skroty");
    sb_raw(sb, "</a> &nbsp; <a href=\"about:help\">");
    sb_add(sb, "Pomoc");
    sb_raw(sb, "</a></small></p>");
  } else {
    page_edit(br, sb);
  }
  if (net_start_failed()) {
    sb_raw(sb, "<p><small>AROSTCP / HTTPS: ");
    sb_esc(sb, net_tls_info());
    sb_raw(sb, "</small></p>");
  }
  return 1;
}

bool br_home_pending() { return home_due != 0; }

// Does one job per call. Returns 0 when nothing was done, 1 after a step and 2 when the feed
// refresh has just finished.
int br_home_step(Browser* br) {
  if (!home_due) return 0;
  Tab* cur = br_cur(br);
  const char* url = cur ? cur->url : "";
  // Leaving the start page drops the remaining jobs. The comparison is exact, so the edit address
  // "about:home?edit" drops them too.
  if (strcmp(url, "about:home") != 0 && strcmp(url, "about:newtab") != 0) {
    if (home_due & 4) feeds_boot = 0;
    home_due = 0;
    return 0;
  }
  // The background jobs use the normal cookie jar and cache even when the start page is in a private tab.
  br_net_for(br, nullptr);
  int r = 1;
  if (home_due & 1) {
    // The bit goes before the fetch, so a failed fetch is not tried again on every turn.
    home_due &= ~1u;
    motd_fetch(br);
  } else if (home_due & 2) {
    home_due &= ~2u;
    weather_load();
    if (wx.city[0]) weather_fetch(br);
  } else if (home_due & 4) {
    feeds_load();
    // One feed is fetched per call and bit 4 stays set meanwhile. With 3 feeds, three calls fetch
    // and a fourth saves, clears the status line and returns 2.
    if (home_fi < nfeeds) {
      char n[24];
      snprintf(n, sizeof n, "%d/%d", int(home_fi + 1), int(nfeeds));
      status(br, "Odswiezanie wiadomosci... %s", n);
      feed_fetch(br, &feeds[home_fi]);
      feed_icon_fetch(br, &feeds[home_fi]);
      home_fi++;
    } else {
      home_due &= ~4u;
      feeds_save();
      status(br, "", nullptr);
      r = 2;
    }
  }
  // Gives the network settings back to the current tab. A new path through the jobs above must not
  // return before this.
  br_net_for(br, cur);
  return r;
}

// Puts the page's state back to not loaded. With ntiles at -1 the next tiles_load reads the file
// again, and clearing g_bad lets that read decide anew whether saving is allowed.
void home_reset() {
  ntiles = -1;
  g_bad = false;
  home_due = 0;
  home_fi = 0;
  feeds_boot = 0;
  nfeeds = -1;
  memset(&wx, 0, sizeof wx);
  memset(&motd, 0, sizeof motd);
}
