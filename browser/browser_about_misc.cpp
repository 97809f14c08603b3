// The small built-in pages: the empty page, the private-tab notice, help, the version and change list, the radio
// directory, the image diagnostics and the memory of the tabs.
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/openfm.h"
#include "features/plugin.h"
#include "features/update.h"
#include "net/http.h"
#include "net/net_amiga.h"

namespace {

// Writes the small built-in pages, reached through about_misc_page, which compares the whole
// address and reports whether it built a page. Each page appends to the caller's StrBuf, partly
// through the shared pf_ form routines. The update and station pages do their network work in a
// zone created for the call and destroyed before returning, with a status text shown meanwhile.
// The image and memory pages walk the open tabs in Browser and show what those hold at that
// moment.
struct Shortcut {
  const char* keys;
  const char* meaning;
};
constexpr Shortcut kShortcuts[] = {
    {"Amiga+T / Amiga+W", "nowa karta / zamknij karte"},
    {"Amiga+Tab", "nastepna karta"},
    {"Amiga+Shift+P", "nowa karta prywatna"},
    {"Amiga+L", "pasek adresu (adres albo szukana fraza)"},
    {"Amiga+R", "odswiez strone"},
    {"Backspace", "wstecz"},
    {"Shift+Backspace", "w pasku adresu i w polu: usun caly tekst"},
    {"Strzalki, spacja, kolko myszy", "przewijanie"},
    {"Page Up/Down, Shift+strzalka", "o strone"},
    {"Strzalka w lewo/prawo, Shift+kolko", "strona szersza niz okno: przewijanie w bok"},
    {"Home/End, Amiga+strzalka", "poczatek / koniec strony"},
    {"Shift+klik na linku", "otworz w nowej karcie"},
    {"Amiga+H", "historia"},
    {"Amiga+D", "dodaj zakladke"},
    {"Prawy przycisk myszy", "menu (link, obrazek, strona)"},
    {"Help", "ta strona"},
    {"Amiga+Q", "zakoncz"},
};

// Why a page image failed, by its reason number.
constexpr const char* kImgWhy[11] = {
    "",                                  // none
    "blad HTTP",                         // 1
    "brak polaczenia",                   // 2
    "nieznany format",                   // 3
    "brak datatypu",                     // 4
    "datatype nie otworzyl obrazka",     // 5
    "datatype nie dal bitmapy",          // 6
    "za duzy (limit w Ustawieniach)",    // 7
    "za malo pamieci karty",             // 8
    "zablokowany",                       // 9
    "nie moge zapisac pliku w T:",       // 10
};

// Indexed by the image's state, 0 to 4, so the order is fixed. images_page shows any higher state
// as an error.
constexpr const char* kImgState[] = {"czeka", "pobrany", "wyswietlony", "BLAD", "za duzy"};

// Bytes of the change list that are shown. The fetch asks for one more, so the download limit and
// the display limit differ on purpose.
constexpr uint64_t kChangesMax = 40000;
// Bytes that images_page leaves free at the end of the page buffer. Without them a long list would
// use up the room and put would drop the closing explanation.
constexpr uint64_t kImgReserve = 400;

// The version goes in as the subtitle, which pf_title leaves untranslated.
void version_title(StrBuf* sb, const char* title) {
  char s[64];
  snprintf(s, sizeof s, "Korvane %s", BR_VERSION);
  pf_title(sb, title, s);
}

// A display-charset text cut to max characters, "..." added when it was longer, as escaped UTF-8.
void cut_text(StrBuf* sb, const char* text, size_t max, int latin2) {
  // The cut is made on the one-byte text, where bytes and characters are the same, and conversion
  // follows; cutting afterwards could split an entity or a UTF-8 sequence. The array limits max to
  // 199. With max 48, a title of 60 characters shows 48 and the dots, one of exactly 48 shows no
  // dots.
  char t[200];
  const size_t n = strlen(text);
  snprintf(t, sizeof t, "%.*s", int(n > max ? max : n), text);
  sb_esc_cs(sb, t, latin2);
  if (n > max) sb_raw(sb, "...");
}

// Sections with running text open a row spanning both columns by hand, because pf_row would force
// the text into the label and value columns.
void help_page(StrBuf* sb) {
  version_title(sb, "Pomoc");
  pf_begin(sb);
  pf_sec(sb, "start", "Jak zaczac");
  sb_raw(sb, "<tr><td colspan=2>");
  sb_add(sb,
         "Wpisz adres albo szukana fraze w pasku adresu u gory (Amiga+L) i nacisnij Return. Strona startowa ma "
         "kafelki ulubionych stron - dodasz je przez \"Edytuj skroty\". Menu (trzy kreski po prawej) otwiera "
         "historie, zakladki, hasla, dodatki, motywy i ustawienia.");
  sb_raw(sb, "</td></tr>");
  pf_sec(sb, "skroty", "Skroty klawiszowe");
  for (const Shortcut& s : kShortcuts) {
    sb_raw(sb, "<tr><td valign=top><b>");
    // The key names pass through translation as well as their meanings, since some of them are
    // words and not just key labels.
    sb_add(sb, s.keys);
    sb_raw(sb, "</b></td><td valign=top>");
    sb_add(sb, s.meaning);
    sb_raw(sb, "</td></tr>");
  }
  pf_hint(sb, "Opcjonalnie dziala tez Ctrl+klawisz (np. Ctrl+T zamiast Amiga+T).");
  pf_sec(sb, "szybkosc", "Szybkosc na wolnej Amidze");
  sb_raw(sb, "<tr><td colspan=2>");
  sb_add(sb,
         "Wylacz obrazki albo zewnetrzne arkusze CSS w Ustawieniach (grupa Szybkosc), ustaw mniejszy limit "
         "obrazkow i wlacz pamiec podreczna.");
  sb_raw(sb, "</td></tr><tr><td colspan=2><a href=\"about:preferences\">");
  sb_add(sb, "Ustawienia");
  sb_raw(sb, "</a> &nbsp; <a href=\"about:addons\">");
  sb_add(sb, "Dodatki");
  sb_raw(sb, "</a> &nbsp; <a href=\"about:home\">");
  sb_add(sb, "Strona startowa");
  sb_raw(sb, "</a></td></tr>");
  pf_sec(sb, "bledy", "Bledy i opinie");
  sb_raw(sb, "<tr><td colspan=2>");
  sb_add(sb, "Bledy, pytania i pomysly zglaszaj w watku Korvane na forum uzytkownikow.");
  const char* forum = svc_url(Svc::forum);
  // With no forum address the sentence above stands alone, without a link that leads nowhere.
  if (forum[0]) {
    sb_raw(sb, " <a href=\"");
    sb_esc(sb, forum);
    sb_raw(sb, "\">");
    sb_add(sb, "Watek na forum");
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</td></tr>");
  pf_close(sb);
}

// The change list: whole when it fit, else up to its last complete line and a link to the whole file.
void change_list(Browser* br, Zone* zone, StrBuf* sb) {
  (void)br;
  sb_raw(sb, "<h3>");
  sb_add(sb, "Lista zmian");
  sb_raw(sb, "</h3>");
  char url[400];
  const int n = snprintf(url, sizeof url, "%s/korvane/changelog.txt", svc_url(Svc::update));
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(zone, 1, sizeof(FetchResult)));
  // Both an empty host and an address cut by snprintf count as no address. snprintf returns the
  // length it wanted to write, so a result of 400 or more means the text did not fit.
  const bool addr = svc_url(Svc::update)[0] && n > 0 && size_t(n) < sizeof url;
  // One byte over the limit tells a list of exactly the limit from a longer one.
  if (!fr || !addr || !http_get(zone, url, fr, kChangesMax + 1, nullptr, nullptr) || fr->status != 200 ||
      !fr->body) {
    // No address, no memory, a failed transfer, a status other than 200 and a missing body all end
    // in this one message. The rest of the update page has been written by now and stays.
    sb_add(sb, "<p>Nie moge pobrac listy zmian z serwera.</p>");
    if (fr) zone_free(fr->body);
    zone_free(fr);
    return;
  }
  // Whole means that the fetch was not cut short and the text is within the limit: 40000 bytes are
  // shown complete, 40001 are not.
  const bool whole = !fr->truncated && fr->length <= kChangesMax;
  if (!whole) {
    // Walks back from the limit to just after the last newline, so no half line is shown. If the
    // part holds no newline at all, len reaches 0 and the list is empty, leaving only the link to
    // the full file.
    uint64_t len = fr->length > kChangesMax ? kChangesMax : fr->length;
    while (len > 0 && fr->body[len - 1] != '\n') len--;
    // sb_esc reads the body as a C string, so this terminator is what ends the shortened list.
    fr->body[len] = 0;
  }
  sb_raw(sb, "<pre>");
  sb_esc(sb, fr->body);
  sb_raw(sb, "</pre>");
  if (!whole) {
    sb_raw(sb, "<p><a href=\"");
    sb_esc(sb, url);
    sb_raw(sb, "\">");
    sb_add(sb, "Pelna lista zmian");
    sb_raw(sb, "</a></p>");
  }
  zone_free(fr->body);
  zone_free(fr);
}

// Shows the running version first, so that much appears even without a network or memory. The
// check and the change list are independent: the list is still tried when the check fails.
void update_page(Browser* br, StrBuf* sb) {
  char t[400];
  snprintf(t, sizeof t, "<title>%s</title>", TR("Aktualizacja"));
  sb_raw(sb, t);
  snprintf(t, sizeof t, TR("<p>Twoja wersja: <b>%s</b></p>"), BR_VERSION);
  sb_raw(sb, t);
  // A positive answer is kept in the Browser and not asked for again; a negative one is asked for
  // anew each time the page is built, so a network started later is noticed.
  if (!br->net_ready) br->net_ready = net_ready();
  if (!br->net_ready) {
    sb_add(sb, "<p><b>Brak stosu TCP/IP - nie moge sprawdzic aktualizacji.</b></p>");
    return;
  }
  Zone* zone = zone_create("aktualizacja", 0);
  if (!zone) return;
  status(br, "Sprawdzam aktualizacje...", nullptr);
  UpdateInfo* info = static_cast<UpdateInfo*>(zone_calloc(zone, 1, sizeof(UpdateInfo)));
  char err[128] = "";
  int newer = 0;
  char vurl[400];
  const int n = snprintf(vurl, sizeof vurl, "%s/korvane/version-aros-rpi64", svc_url(Svc::update));
  if (!info) {
    // A filled err is what leads to the failure branch below. Each case that skips upd_check has
    // to set it, or the page would claim that the version is current.
    snprintf(err, sizeof err, "%s", TR("za malo pamieci"));
  } else if (!svc_url(Svc::update)[0] || n <= 0 || size_t(n) >= sizeof vurl) {
    // The build names no update host.
    snprintf(err, sizeof err, "%s", TR("brak adresu serwera aktualizacji"));
  } else {
    newer = upd_check(zone, vurl, BR_VERSION, info, err, sizeof err);
  }
  if (newer) {
    // The server's version is outside text: escaped into the translated sentence.
    char v[200];
    // A StrBuf over a local array lets sb_esc produce a plain string for snprintf, with put
    // keeping it within 200 bytes.
    StrBuf vs{v, 0, sizeof v};
    v[0] = 0;
    sb_esc(&vs, info->version);
    snprintf(t, sizeof t,
             TR("<p>Dostepna nowa wersja: <b>%s</b> &nbsp; <a href=\"about:set?update_now=1\"><b>Aktualizuj "
                "teraz</b></a></p>"),
             v);
    sb_raw(sb, t);
    if (info->notes[0]) {
      sb_raw(sb, "<pre>");
      sb_esc(sb, info->notes);
      sb_raw(sb, "</pre>");
    }
  } else if (!err[0]) {
    char v[200];
    StrBuf vs{v, 0, sizeof v};
    v[0] = 0;
    // An empty server version falls back to the running one, so the sentence is not left with a
    // gap.
    sb_esc(&vs, info && info->version[0] ? info->version : BR_VERSION);
    snprintf(t, sizeof t, TR("<p>Masz najnowsza wersje (na serwerze: %s).</p>"), v);
    sb_raw(sb, t);
  } else {
    sb_raw(sb, "<p><b>");
    sb_add(sb, "Nie moge sprawdzic aktualizacji:");
    sb_raw(sb, "</b> ");
    sb_esc(sb, err);
    sb_raw(sb, "</p>");
  }
  zone_free(info);
  change_list(br, zone, sb);
  // Clears the progress text only after the change list, because that is a second network fetch.
  status(br, "", nullptr);
  zone_destroy(zone);
}

// The opening table cell is written before the checks, so every way out has to write the closing
// tags itself.
void openfm_page(Browser* br, StrBuf* sb) {
  sb_raw(sb, "<title>");
  sb_add(sb, "Open FM - stacje");
  sb_raw(sb, "</title><table width=100% cellpadding=12 cellspacing=0><tr><td><h2>Open FM</h2>");
  if (!plug_on("openfm") || !plug_on("radio")) {
    sb_raw(sb, "<p>");
    sb_add(sb, "Dodatki Radio i Open FM musza byc wlaczone.");
    sb_raw(sb, "</p><p><a href=\"about:addons\">");
    sb_add(sb, "Dodatki");
    sb_raw(sb, "</a></p></td></tr></table>");
    return;
  }
  Zone* zone = zone_create("openfm", 0);
  OfmRows rows{};
  if (zone) {
    // Two buffers let the radio group be printed before the music group, whatever order the
    // stations arrive in. Both belong to the zone, so the text must be copied into the page before
    // zone_destroy.
    rows.music = {static_cast<char*>(zone_alloc(zone, 24576)), 0, 24576};
    rows.radio = {static_cast<char*>(zone_alloc(zone, 8192)), 0, 8192};
  }
  if (!zone || !rows.music.buf || !rows.radio.buf) {
    sb_raw(sb, "<p>");
    sb_add(sb, "Za malo pamieci");
    sb_raw(sb, "</p></td></tr></table>");
    zone_destroy(zone);
    return;
  }
  // Makes both buffers valid empty strings before anything is appended.
  rows.music.buf[0] = rows.radio.buf[0] = 0;
  status(br, "Open FM: pobieram liste stacji...", nullptr);
  char err[160] = "";
  // A positive result leads to the station lists; zero or less leads to the text in err.
  const int n = ofm_list(zone, ofm_one, &rows, err, sizeof err);
  status(br, "", nullptr);
  if (n > 0) {
    sb_raw(sb, "<p>");
    sb_add(sb, "Kliknij stacje - zagra w Pelvaron (strumien prosto z serwera Open FM, bez odtwarzacza strony).");
    sb_raw(sb, "</p>");
    const struct {
      const char* heading;
      const StrBuf* rows;
      int count;
    } groups[] = {{"Stacje radiowe", &rows.radio, rows.n_radio}, {"Stacje muzyczne", &rows.music, rows.n_music}};
    for (const auto& g : groups) {
      // A group with no stations gets neither a heading nor an empty table.
      if (!g.count) continue;
      sb_raw(sb, "<h3>");
      sb_add(sb, g.heading);
      sb_raw(sb, "</h3><table width=100% cellpadding=3 cellspacing=0>");
      // The text goes in raw because it is finished table markup. The loop opens the table but no
      // row, so the rows have to come from the buffer; the last one is closed on the next line.
      sb_raw(sb, g.rows->buf);
      sb_raw(sb, "</tr></table>");
    }
  } else {
    sb_raw(sb, "<p><b><font color=#C00000>");
    sb_esc(sb, err);
    sb_raw(sb, "</font></b></p>");
  }
  sb_raw(sb, "</td></tr></table>");
  zone_destroy(zone);
}

void images_page(Browser* br, StrBuf* sb) {
  sb_add(sb, "<title>Obrazki</title><h1>about:images</h1><p>Obrazki ze wszystkich otwartych kart:</p><ul>");
  int listed = 0;
  for (int i = 0; i < br->tab_count; i++) {
    const Tab* tab = br->tabs[i];
    if (!tab || !tab->doc) continue;
    // Both this test and the one before appending use the reserve: this one stops when 400 bytes
    // or fewer are free, the later one also counts the item. With 500 bytes free an item of 99
    // goes in and one of 100 does not.
    for (const PageImage* im = tab->doc->images; im && sb->cap - sb->len > kImgReserve; im = im->next) {
      const char* url = im->url ? im->url : "";
      const char* slash = strrchr(url, '/');
      char name[200], ioerr[40] = "", why[120];
      StrBuf ns{name, 0, sizeof name};
      name[0] = 0;
      // The file name comes from the page's address: escaped.
      sb_esc(&ns, slash ? slash + 1 : url);
      if (im->sys_err) snprintf(ioerr, sizeof ioerr, " (IoErr %ld)", long(im->sys_err));
      // Reason numbers above 10 fall back to entry 0, the empty text, so an unknown number cannot
      // read past the table.
      const char* reason = kImgWhy[im->err <= 10 ? im->err : 0];
      snprintf(why, sizeof why, "%s", reason[0] ? TR(reason) : "");
      char t[700];
      // The sentence is a translated format, so a translation must keep the conversions, their
      // types and their order.
      snprintf(t, sizeof t, TR("<li><b>%s</b> %dx%d, %lu B, typ %d: %s %s%s %s</li>"),
               TR(im->state <= 4 ? kImgState[im->state] : "BLAD"), int(im->w), int(im->h),
               (unsigned long)im->data_len, int(im->type), name, why, ioerr,
               im->http_status != 0 && im->http_status != 200 ? "(HTTP)" : "");
      // A long item must not crowd out the closing text.
      if (strlen(t) + kImgReserve >= sb->cap - sb->len) break;
      // Reached only when the item fits. The break above leaves just the current tab's list; the
      // next tab is still tried, and a shorter item of its own may fit.
      sb_raw(sb, t);
      listed++;
    }
  }
  if (!listed) sb_add(sb, "<li>Brak obrazkow w innych kartach. Otworz strone, potem about:images w nowej karcie.</li>");
  sb_add(sb,
         "</ul><p>Typy: 1 GIF, 2 PNG, 3 JPEG, 4 BMP, 5 ILBM, 6 WebP, 7 SVG. Blad 'brak datatypu' = zainstaluj "
         "datatype PNG/JPEG (np. z Aminetu albo OS 3.2).</p>");
}

// here is the tab the page is built for. It is listed without figures and left out of the script
// totals.
void memory_page(Browser* br, StrBuf* sb, const Tab* here) {
  version_title(sb, "Pamiec");
  pf_begin(sb);
  pf_sec(sb, "system", "System");
  pf_row(sb, "Wolny RAM");
  char t[200];
  snprintf(t, sizeof t, "<b>%lu KB</b>", (unsigned long)(plat_avail_mem() >> 10));
  sb_raw(sb, t);
  pf_rowend(sb);
  pf_sec(sb, "karty", "Karty");
  uint64_t js_total = 0;
  int js_tabs = 0;
  for (int i = 0; i < br->tab_count; i++) {
    const Tab* tab = br->tabs[i];
    if (!tab) continue;
    // Numbers come from the tab's index plus one, so an empty slot is skipped but the tabs after
    // it keep their position number.
    snprintf(t, sizeof t, "<tr><td valign=top><b>%d.</b> ", i + 1);
    sb_raw(sb, t);
    if (tab == here) {
      sb_add(sb, "ta strona (about:memory)");
      sb_raw(sb, "</td><td valign=top></td></tr>");
      continue;
    }
    // A tab without a title is named by its address. Both are taken as text in the display
    // character set given by latin2.
    cut_text(sb, tab->title[0] ? tab->title : tab->url, 48, br->latin2);
    sb_raw(sb, "</td><td valign=top>");
    if (!tab->page_zone) {
      sb_raw(sb, "<font color=#5B5B66>");
      sb_add(sb, "pusta");
      sb_raw(sb, "</font>");
    } else {
      ZoneStats zs{};
      zone_stats(tab->page_zone, &zs);
      mem_cell(sb, &zs);
    }
    // Independent of the page zone test above, so a tab shown as empty can still report script
    // memory.
    if (tab->script_mem) {
      snprintf(t, sizeof t, "<br><small>JavaScript: <b>%lu KB</b>%s</small>",
               (unsigned long)(tab->script_mem >> 10), tab->live ? TR(" (strona na zywo)") : "");
      sb_raw(sb, t);
      // Adds bytes, not the rounded KB shown per tab. Three tabs of 1536 bytes show 1 KB each,
      // while the total of 4608 bytes shows 4 KB, so the rows need not add up to the sum.
      js_total += tab->script_mem;
      js_tabs++;
    }
    pf_rowend(sb);
  }
  pf_sec(sb, "inne", "Program");
  pf_row(sb, "Interfejs (karty, historia, pobierania)");
  // Without a zone the value cell stays empty, but the row is still closed below.
  if (br->zone) {
    ZoneStats zs{};
    zone_stats(br->zone, &zs);
    mem_cell(sb, &zs);
  }
  pf_rowend(sb);
  pf_row(sb, "JavaScript razem");
  if (!js_tabs) {
    sb_raw(sb, "<font color=#5B5B66>");
    sb_add(sb, "brak stron ze skryptami");
    sb_raw(sb, "</font>");
  } else {
    snprintf(t, sizeof t, TR("<b>%lu KB</b> (stron ze skryptami: %d)"), (unsigned long)(js_total >> 10), js_tabs);
    sb_raw(sb, t);
  }
  pf_rowend(sb);
  pf_hint(sb, "Karty w tle sa usypiane od najstarszej, gdy brakuje RAM-u. Po powrocie strona wczytuje sie ponownie.");
  pf_close(sb);
}

}  // namespace

// Returns 0 without touching sb when nothing matches, which lets about_page go on to its own
// tests. Addresses are compared whole, so about:help with a query is not taken; about_page has
// already removed any fragment.
int about_misc_page(Browser* br, const char* url, StrBuf* sb, Tab* cur) {
  if (strcmp(url, "about:blank") == 0) {
    sb_add(sb, "<title>Pusta strona</title>");
  } else if (strcmp(url, "about:privatebrowsing") == 0) {
    // The whole page is a single string for translation, so a translated version has to carry the
    // markup as well as the words.
    sb_add(sb,
           "<title>Prywatna karta</title><table width=100% cellpadding=12 bgcolor=#25003e><tr><td><font "
           "color=#ffffff><h1>Przegladasz prywatnie</h1><p>Korvane nie zapamieta w tej karcie historii, ciasteczek "
           "ani hasel. Strony nie trafia do cache na dysku. Ciasteczka znikna, gdy zamkniesz ostatnia karte "
           "prywatna.</p><p>Pobrane pliki i zakladki zostaja. Tryb prywatny nie ukrywa Cie przed strona, dostawca "
           "internetu ani siecia.</p></font></td></tr></table>");
  } else if (strcmp(url, "about:help") == 0) {
    help_page(sb);
  } else if (strcmp(url, "about:update") == 0) {
    update_page(br, sb);
  } else if (strcmp(url, "about:openfm") == 0) {
    openfm_page(br, sb);
  } else if (strcmp(url, "about:images") == 0) {
    images_page(br, sb);
  } else if (strcmp(url, "about:memory") == 0) {
    memory_page(br, sb, cur);
  } else {
    return 0;
  }
  return 1;
}
