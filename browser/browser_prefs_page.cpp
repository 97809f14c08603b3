// The settings page and the add-on pages. They only read: every choice is a link or a form leading to an
// "about:set?" command, which the navigation applies before it shows the page again.
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "ui/theme.h"
#include "ui/theme_install.h"

namespace {

// Writes the pages as table rows into the caller's StrBuf, from top to bottom. about_preferences
// opens the table, runs seven section functions and closes it; about_addon shows one add-on with
// its options and falls back to the list of about_addons for an unknown id. A Choice pairs the
// number that goes into a link with its label, and choices marks the one equal to the current
// setting. Each row opened by pf_row or text_row has to be closed by pf_rowend before the next.
// Drawing also touches shared state: the theme message is cleared and lang_pf is switched on for a
// moment.
struct Choice {
  int value;
  const char* label;
};

// Key "theme" with value 1 becomes "about:set?theme=1". The match is by value, not by position, so
// a current value missing from the list leaves every choice unmarked; callers pass -1 to get that
// on purpose.
void choices(StrBuf* sb, const char* key, int current, const Choice* list, int n) {
  for (int i = 0; i < n; i++) {
    char link[120];
    snprintf(link, sizeof link, "about:set?%s=%d", key, list[i].value);
    pf_ch(sb, current == list[i].value, link, list[i].label);
  }
}

// N comes from the array itself, so the count cannot drift from the list. Rows that need more than
// one list of choices open pf_row themselves and call choices directly.
template <int N>
void row(StrBuf* sb, const char* label, const char* key, int current, const Choice (&list)[N]) {
  pf_row(sb, label);
  choices(sb, key, current, list, N);
  pf_rowend(sb);
}

// href goes out as it is, so an argument inside it must be encoded by the caller, as addon_js does
// with url_enc.
void link(StrBuf* sb, const char* href, const char* label, bool bold = false) {
  sb_raw(sb, "<a href=\"");
  sb_raw(sb, href);
  sb_raw(sb, "\">");
  if (bold) sb_raw(sb, "<b>");
  sb_add(sb, label);
  if (bold) sb_raw(sb, "</b>");
  sb_raw(sb, "</a>");
}

void small_grey(StrBuf* sb, const char* text) {
  sb_raw(sb, "<font color=#5B5B66><small>");
  sb_add(sb, text);
  sb_raw(sb, "</small></font>");
}

// A row whose label is outside text (a theme's or a file's name): escaped, never translated.
void text_row(StrBuf* sb, const char* label) {
  sb_raw(sb, "<tr><td valign=top>");
  sb_esc_cs(sb, label, 0);
  sb_raw(sb, "</td><td valign=top>");
}

// A form without a method is sent as a query, so the field arrives as "about:set?name=value", the
// same shape as the links. name goes into the markup unescaped and must be a plain word; value is
// escaped because it may be a path the user typed.
void form_field(StrBuf* sb, const char* name, int size, const char* value, const char* button) {
  char t[200];
  snprintf(t, sizeof t, "<form action=\"about:set\"><input type=text name=%s size=%d value=\"", name, size);
  sb_raw(sb, t);
  sb_esc(sb, value);
  sb_raw(sb, "\"> <input type=submit value=\"");
  sb_esc(sb, TR(button));
  sb_raw(sb, "\"></form>");
}

// fmt must hold exactly one %ld. It may carry markup, since the result is written raw, and
// anything beyond 63 characters is cut.
void num(StrBuf* sb, const char* fmt, long v) {
  char t[64];
  snprintf(t, sizeof t, fmt, v);
  sb_raw(sb, t);
}

// The link of a command with an argument, encoded whole; false (nothing written) when it does not fit.
bool arg_link(StrBuf* sb, const char* prefix, const char* arg, const char* suffix, const char* label) {
  char enc[400];
  url_enc(arg, enc, sizeof enc);
  // Works out how long the complete encoding must be: "my theme.xpi" has 11 plain characters and a
  // space, so 11 + 3 = 14. If enc is shorter, url_enc ran out of room, and a cut name in a
  // "theme_del" link would point at some other theme. The characters counted as 1 must be the ones
  // url_enc leaves alone, or good names are refused as well.
  size_t need = 0;
  for (const unsigned char* p = (const unsigned char*)arg; *p; p++)
    need += ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '-' ||
             *p == '.' || *p == '_' || *p == '~')
                ? 1
                : 3;
  if (strlen(enc) != need) return false;
  sb_raw(sb, "<a href=\"");
  sb_raw(sb, prefix);
  sb_raw(sb, enc);
  sb_raw(sb, suffix);
  sb_raw(sb, "\">");
  sb_add(sb, label);
  sb_raw(sb, "</a>");
  return true;
}

// Puts BR_VERSION behind sub, so both page titles change with that one constant.
void title(StrBuf* sb, const char* text, const char* sub) {
  char s[120];
  snprintf(s, sizeof s, "%s %s", sub, BR_VERSION);
  pf_title(sb, text, s);
}

void section_themes(Browser* br, StrBuf* sb) {
  static const Choice kTheme[] = {{0, "JASNY"}, {1, "CIEMNY"}, {2, "SZARY"}};
  pf_row(sb, "Motyw");
  // A theme from a file overrides the built-in three, so -1 is passed and none of them is marked
  // while theme_file is set.
  choices(sb, "theme", br->theme_file[0] ? -1 : br->theme, kTheme, 3);
  pf_rowend(sb);

  ThemeScan scan;
  // Both counts must start at 0: the callback gets the struct only by pointer, and when it is not
  // called the loops below have to find nothing.
  memset(&scan, 0, sizeof scan);
  plat_dir_scan("PROGDIR:Themes", theme_dir_cb, &scan);
  for (int i = 0; i < scan.n_themes; i++) {
    char name[64];
    int dark = 0;
    // A theme whose info cannot be read gets no row at all, not even a link to delete it.
    if (!theme_info("PROGDIR:Themes", scan.themes[i], name, sizeof name, &dark)) continue;
    text_row(sb, name);
    // The comparison uses the scanned name, not the display name in the row, because theme_file
    // and the links use the scanned one. The theme in use shows a mark in place of the "Uzyj" link
    // but keeps its delete link.
    if (strcmp(scan.themes[i], br->theme_file) == 0) {
      sb_raw(sb, "<b>");
      sb_add(sb, "[ wlaczony ]");
      sb_raw(sb, "</b> &nbsp; ");
    } else if (arg_link(sb, "about:set?themex=", scan.themes[i], "", "Uzyj")) {
      sb_raw(sb, " &nbsp; ");
    }
    arg_link(sb, "about:set?theme_del=", scan.themes[i], "", "usun");
    pf_rowend(sb);
  }
  for (int i = 0; i < scan.n_archives; i++) {
    // An archive whose theme is already installed would otherwise appear twice, once as a theme
    // and once as a file.
    if (br_theme_installed(&scan, scan.archives[i])) continue;
    text_row(sb, scan.archives[i]);
    // When the name is too long for a link, the row still shows the file, only without the link
    // and its spacing.
    if (arg_link(sb, "about:set?theme_url=", scan.archives[i], "", "Uzyj")) sb_raw(sb, " &nbsp; ");
    small_grey(sb, "plik w Themes");
    pf_rowend(sb);
  }
  pf_row(sb, "Motywy z Firefoksa");
  sb_add(sb, "<a href=\"about:themes\"><b>Galeria motywow</b></a> (about:themes)");
  pf_rowend(sb);
  if (br->theme_msg[0]) {
    sb_raw(sb, "<tr><td colspan=2><b>");
    sb_esc(sb, br->theme_msg);
    sb_raw(sb, "</b></td></tr>");
    br->theme_msg[0] = 0;  // shown once
  }
  pf_row(sb, "Zainstaluj motyw (adres AMO, .xpi albo plik)");
  form_field(sb, "theme_url", 20, "", "Zainstaluj");
  pf_rowend(sb);
  pf_hint(sb,
          "Motywy z Firefoksa: kolory i grafika w naglowku (bez animacji; obrazki PNG, GIF i SVG, JPEG jeszcze nie). "
          "Pliki z PROGDIR:Themes wystarczy podac z nazwy, np. neko.xpi.");
}

void section_fonts(Browser* br, StrBuf* sb) {
  pf_row(sb, "Czcionka interfejsu (karty, pasek adresu, menu)");
  const bool sans = strcmp(br->ui_font, "Korvane Sans") == 0;
  const bool topaz = strcmp(br->ui_font, "topaz.font") == 0 && br->ui_font_size == 8;
  static const Choice kUi[] = {{0, "Systemowa"}, {1, "topaz 8"}, {2, "Korvane Sans 12"}, {3, "Korvane Sans 14"},
                               {4, "Korvane Sans 16"}};
  // Turns name and size into a place in kUi: an empty name is 0, topaz at size 8 is 1, and the
  // Sans font at 12, 14 or 16 becomes 2, 3 or 4, for example 2 + (14 - 12) / 2 = 3. Other fonts
  // and sizes stay at -1, which marks nothing.
  int cur = -1;
  if (!br->ui_font[0]) cur = 0;
  else if (topaz) cur = 1;
  else if (sans && (br->ui_font_size == 12 || br->ui_font_size == 14 || br->ui_font_size == 16))
    cur = 2 + (br->ui_font_size - 12) / 2;
  choices(sb, "ui_font", cur, kUi, 5);
  // A font picked outside the list is shown by name and size, so the row still tells what is set.
  // topaz at a size other than 8 comes here too, while the Sans font at an unlisted size does not.
  if (cur < 0 && !sans) {
    char t[48];
    snprintf(t, sizeof t, "%.40s", br->ui_font);
    sb_raw(sb, "<b>[ ");
    // The name is escaped separately, because num writes its format raw and that format closes the
    // bold tag opened here.
    sb_esc(sb, t);
    num(sb, " %ld ]</b> ", br->ui_font_size);
  }
  sb_add(sb, "&nbsp; <a href=\"about:set?ui_font_pick=1\">Wybierz...</a>");
  pf_rowend(sb);
  pf_hint(sb,
          "Korvane Sans: czcionka TrueType z PROGDIR:Fonts, wygladzana na ekranach RTG. Zmiana dziala po ponownym "
          "uruchomieniu Korvane. Jesli Korvane wywraca sie przy starcie z czcionka systemowa (np. z latka "
          "wygladzania AfA), wybierz topaz albo inna czcionke bitmapowa.");

  static const Choice kTt[] = {{0, "Jedna czcionka (szybsza)"}, {1, "Wiele czcionek TrueType (jak na stronie)"}};
  row(sb, "Czcionki stron", "page_tt", br->page_tt ? 1 : 0, kTt);
  pf_row(sb, "Czcionka stron (tryb \"Jedna czcionka\")");
  sb_raw(sb, "<b>[ ");
  if (br->page_font[0]) {
    sb_esc(sb, br->page_font);
    num(sb, " %ld", br->page_font_size);
  } else {
    sb_raw(sb, "helvetica.font 13");
  }
  sb_raw(sb, " ]</b> &nbsp; ");
  link(sb, "about:set?page_font_pick=1", "Wybierz...");
  // The link back to the default is offered only when there is a chosen font to drop.
  if (br->page_font[0]) {
    sb_raw(sb, " &nbsp; ");
    link(sb, "about:set?page_font_def=1", "Domyslna");
  }
  pf_rowend(sb);
  pf_hint(sb,
          "Dowolna czcionka Amigi (bitmapowa) dla tekstu stron, gdy wybrana jest \"Jedna czcionka\". Rozmiary "
          "naglowkow liczone od niej. Zmiana dziala po ponownym uruchomieniu Korvane.");
  pf_hint(sb,
          "Wiele czcionek: bezszeryfowa, szeryfowa i staloszerokosciowa z PROGDIR:Fonts, pogrubienie prawdziwe, "
          "szerokosci liter jak Arial/Times/Courier. Kazdy rozmiar przygotowywany raz, potem rysowany tak szybko jak "
          "zwykla czcionka. Polskie znaki: wlacz ponizej.");
  // Smoothing applies to TrueType text only, so the row appears only in the mode with many fonts.
  if (br->page_tt) pf_yn(sb, "Wygladzanie czcionek TrueType (ekrany RTG, 15/16/24 bit)", "page_aa", br->page_aa);
  // Only the value 1 shows as yes; other values of latin2 show as no.
  pf_yn(sb, "Polskie znaki (fonty ISO-8859-2)", "latin2", br->latin2 == 1);
}

// Opens the section before the theme and font rows, which have no heading of their own and so fall
// under this one.
void section_look(Browser* br, StrBuf* sb) {
  pf_sec(sb, "wyglad", "Wyglad");
  section_themes(br, sb);
  section_fonts(br, sb);
  pf_yn(sb, "Kolorowanie skladni w zrodle strony (HTML, CSS, JavaScript)", "src_hl", br->src_hl);
  // The key in the link and the field read need not share a name: "favicons" is read from
  // favicons2, and further down "hover", "drag" and "hist_days" are read from hover2, drag2 and
  // hist_days2.
  pf_yn(sb, "Ikonki stron na kartach", "favicons", br->favicons2);
  pf_yn(sb, "Zaokraglone rogi kart i paska adresu", "round", br->round);
  pf_yn(sb, "Pasek zakladek pod paskiem adresu", "bmbar", br->bmbar);
  pf_yn(sb, "Przycisk kodu QR strony (otwarcie adresu na telefonie)", "qr", br->qr);
  pf_yn(sb, "Przycisk gwiazdki obok kodu QR (lista zakladek)", "bmbtn", br->bmbtn);
  pf_yn(sb, "Podglad strony pod karta po najechaniu mysza", "tab_prev", br->tab_prev);
  pf_yn(sb,
        "Przewijanie zgrane z odswiezaniem ekranu (mniej rozdarc obrazu na AGA/ECS; na kartach RTG zwykle bez "
        "zmian)",
        "scroll_sync", br->scroll_sync);
  pf_yn(sb, "Zapamietaj pozycje i rozmiar okna (Workbench)", "win_mem", br->win_mem);
  pf_yn(sb, "Tryb bezpieczny po nieudanym zamknieciu (reset, zawieszenie)", "auto_safe", br->auto_safe);
  static const Choice kSb[] = {{0, "Brak"}, {1, "Windows (gora i dol)"}, {2, "Amiga (oba na dole)"},
                               {3, "Oba na gorze"}};
  row(sb, "Przyciski paska przewijania", "sb_btn", br->sb_btn, kSb);
  static const Choice kIcons[] = {{0, "Domyslne"}, {1, "Trojkaty"}, {2, "Grube"}};
  row(sb, "Ikony paska (wstecz, dalej, odswiez)", "icon_set", br->icon_set, kIcons);
  static const Choice kCur[] = {{0, "Domyslne"}, {1, "Klasyczne"}, {2, "Kontrastowe"}};
  row(sb, "Kursory (raczka nad linkiem, zegarek)", "cur_set", br->cur_set, kCur);
  pf_hint(sb, "Ikonka to jeszcze jedno male pobranie na strone - na wolnej Amidze mozna wylaczyc.");
}

void section_general(Browser* br, StrBuf* sb) {
  pf_sec(sb, "zestawy", "Gotowe zestawy");
  pf_row(sb, "Ustaw opcje pod moja Amige");
  static const Choice kPresets[] = {{0, "PiStorm / Emu68"}, {1, "68060"}, {2, "68040"}, {3, "68030"},
                                    {4, "A1200 / 68020"}};
  // Runs in parallel with kPresets: index 3 joins the label "68030" to the id "030". An entry must
  // be added at the same place in both, and the loop's 5 raised with them.
  static const char* const kPresetIds[] = {"pistorm", "060", "040", "030", "aga"};
  for (int i = 0; i < 5; i++) {
    char l[60];
    snprintf(l, sizeof l, "about:set?preset_ask=%s", kPresetIds[i]);
    // The 0 keeps each preset unmarked, because it is an action to start and not a setting with a
    // current value.
    pf_ch(sb, 0, l, kPresets[i].label);
  }
  pf_rowend(sb);
  pf_hint(sb,
          "Klikniecie pokaze liste zmian (animowane GIF-y, najwiekszy obrazek, obrazki z wyprzedzeniem, pamiec "
          "podreczna na dysku, czcionki TrueType i wygladzanie) - po potwierdzeniu Korvane uruchomi sie ponownie. "
          "Pozniej mozna zmienic kazda opcje osobno.");

  pf_sec(sb, "ogolne", "Ogolne");
  pf_row(sb, "Jezyk / Language");
  lang_opt(sb, "en", "English", "lang", 1);
  lang_opt(sb, "pl", "Polski", "lang", 1);
  // lang_list_extra takes no such argument, so the flag reaches it through this global. It must go
  // back to 0 right after, or a later call from elsewhere would still find it set.
  lang_pf = 1;
  lang_list_extra(sb);
  lang_pf = 0;
  pf_rowend(sb);
  pf_yn(sb, "Podpowiedzi adresow z historii przy wpisywaniu", "url_sug", br->url_sug);
  static const Choice kSearch[] = {{0, "Google"}, {1, "DuckDuckGo"}};
  // Any value other than 0 is folded to 1, so that one of the two choices is always marked.
  row(sb, "Wyszukiwarka w pasku adresu", "search", br->search ? 1 : 0, kSearch);
  static const Choice kDdg[] = {{0, "Lite (najlzejsza)"}, {1, "HTML (ladniejsza)"}};
  row(sb, "Wersja DuckDuckGo", "ddg_html", plug_ddg_html ? 1 : 0, kDdg);
  static const Choice kUa[] = {{0, "Firefox"}, {1, "Korvane"}};
  // Unlike the two rows above, only exactly 1 selects the second choice; any other value shows as
  // the first.
  row(sb, "Przedstawiaj sie jako (User-Agent)", "ua", br->ua == 1 ? 1 : 0, kUa);
  pf_hint(sb,
          "Jako Firefox serwery oddaja zwykle pelne strony. Jako Korvane niektore pokaza wersje uproszczona (lzejsza "
          "i szybsza), inne moga odmowic.");
  pf_row(sb, "Dodatki");
  link(sb, "about:addons", "Zarzadzaj dodatkami");
  num(sb, " (%ld)", nplugins);
  pf_rowend(sb);
  pf_row(sb, "Zakladki");
  sb_add(sb, "<a href=\"about:bookmarks\">Pokaz zakladki</a>");
  pf_rowend(sb);
  pf_row(sb, "Katalog pobierania");
  form_field(sb, "dl_dir", 30, br->dl.dl_dir, "Zapisz");
  sb_add(sb, "<a href=\"about:set?dl_dir_pick=1\">Wybierz...</a> &nbsp; <a href=\"about:set?dl_dir_def=1\">Domyslny</a>");
  sb_raw(sb, " <small>(PROGDIR:Downloads)</small>");
  pf_rowend(sb);
  pf_hint(sb, "Tu trafiaja pobrane pliki. Mozna wpisac sciezke (np. Work:Downloads) albo wybrac katalog.");
}

void section_screen(Browser* br, StrBuf* sb) {
  pf_sec(sb, "ekran", "Ekran");
  static const Choice kScreen[] = {{0, "WORKBENCH"}, {1, "WLASNY EKRAN"}};
  row(sb, "Otwieraj na", "screen", br->screen ? 1 : 0, kScreen);
  pf_row(sb, "Tryb wlasnego ekranu");
  // A screen_id of 0 means no mode was chosen, and the stored name and size are then not shown.
  if (!br->screen_id) {
    sb_add(sb, "nie wybrano");
    sb_raw(sb, " &nbsp; ");
  } else {
    char name[64];
    // A mode without a name gets the general word instead, so the bold part is not empty. The name
    // is escaped before it enters the page.
    snprintf(name, sizeof name, "%.60s", br->screen_name[0] ? br->screen_name : TR("tryb"));
    sb_raw(sb, "<b>");
    sb_esc(sb, name);
    char t[80];
    // This text begins with the closing tag of the bold opened above, so both belong to the same
    // branch.
    snprintf(t, sizeof t, "</b> %dx%d, %d bit &nbsp; ", int(br->screen_w), int(br->screen_h), int(br->screen_d));
    sb_raw(sb, t);
  }
  sb_add(sb, "<a href=\"about:set?screen_pick=1\">Wybierz tryb...</a>");
  pf_rowend(sb);
  pf_yn(sb, "Pytaj o tryb przy starcie", "screen_ask", br->screen_ask);
  static const Choice kOscan[] = {{1, "Tekst"}, {2, "Standard"}, {3, "Maksymalny"}, {4, "Extreme (Video)"}};
  // The list starts at 1, so values below 2 are shown as 1; a setting of 0 would otherwise leave
  // the row without a mark.
  row(sb, "Overscan wlasnego ekranu", "screen_oscan", br->screen_oscan < 2 ? 1 : br->screen_oscan, kOscan);
  pf_hint(sb,
          "Overscan Extreme: ekran do ok. 736x566 (PAL hires) bez przewijania - wybierz potem taki rozmiar w trybie "
          "ekranu.");
  pf_yn(sb, "Strony w odcieniach szarosci (ekran 16 kolorow: szybsze przewijanie na AGA)", "screen_gray",
        br->screen_gray);
  pf_hint(sb,
          "Wlasny ekran: np. 16/24 bit na karcie RTG (obrazki w pelnych kolorach) albo nizsza rozdzielczosc na "
          "wolniejszej Amidze. Zmiana ekranu dziala po ponownym uruchomieniu Korvane.");
}

// Simple switches use pf_yn with a label, a key and the current value; settings with more than two
// states use row with a list.
void section_speed(Browser* br, StrBuf* sb) {
  pf_sec(sb, "strony", "Szybkosc");
  pf_yn(sb, "Ladowanie obrazkow", "images", br->images);
  pf_yn(sb, "Style CSS (wyglad stron)", "css", br->css);
  pf_yn(sb, "Zewnetrzne arkusze CSS (wiecej polaczen)", "css_ext", br->css_ext);
  static const Choice kPre[] = {{0, "Tylko widoczne"}, {1, "Ekran nad i pod widokiem"}, {2, "Cala strona od razu"}};
  row(sb, "Obrazki z wyprzedzeniem", "prefetch", br->prefetch, kPre);
  pf_hint(sb,
          "Cala strona od razu: po wczytaniu wszystkie obrazki strony sa pobierane i rozpakowywane do pamieci - "
          "przewijanie bez czekania, ale potrzeba duzo wiecej pamieci Fast (limit pamieci karty nadal obowiazuje).");
  pf_yn(sb, "Wbudowane dekodery PNG i JPEG (NIE = datatype systemu)", "png_own", br->png_own);
  pf_yn(sb, "Efekty po najechaniu mysza (:hover) na ikony menu", "hover", br->hover2);
  pf_yn(sb, "Tlo w kratke z gradientow CSS (wolniejsze malowanie)", "bg_grid", br->bg_grid);
  pf_yn(sb, "Gradienty w tle (NIE = jeden sredni kolor; wiecej pamieci)", "bg_grad", br->bg_grad);
  // Listed from the highest value down: the number in the link is the stored setting, so the order
  // on the page can change freely while the numbers cannot.
  static const Choice kDrag[] = {{2, "Ekskluzywnie (karta jedzie z kursorem)"}, {1, "Prosto"}, {0, "Wylaczone"}};
  row(sb, "Przeciaganie kart i zakladek z paska mysza", "drag", br->drag2, kDrag);
  pf_yn(sb, "Animowane GIF-y (NIE = tylko pierwsza klatka)", "gif_anim", br->gif_anim);
  pf_yn(sb, "Linki target=_blank w nowej karcie", "blank_tab", br->blank_tab);
  // The values count kilobytes, so 1024 is labelled 1 MB. 0 stands for no limit and therefore
  // comes last instead of first.
  static const Choice kImg[] = {{128, "128 KB"}, {256, "256 KB"}, {512, "512 KB"},
                                {1024, "1 MB"},  {2048, "2 MB"},   {0, "Bez limitu"}};
  row(sb, "Najwiekszy pobierany obrazek", "img_max", br->img_max, kImg);
  pf_hint(sb,
          "Wylaczenie obrazkow i zewnetrznych CSS najbardziej przyspiesza wczytywanie na wolnym laczu i oszczedza "
          "RAM. Zmiany dzialaja od nastepnej strony.");
}

void section_cache(Browser* br, StrBuf* sb) {
  pf_sec(sb, "cache", "Pamiec podreczna");
  pf_yn(sb, "Zapisuj obrazki i style na dysku", "cache", br->cache);
  pf_row(sb, "Najwiecej miejsca na dysku");
  static const int kMb[] = {8, 16, 32, 64, 128, 256, 512};
  // The number doubles as value and label. A cache_mb that is not one of the seven sizes marks
  // none of them.
  for (int mb : kMb) {
    char l[60], label[20];
    snprintf(l, sizeof l, "about:set?cache_mb=%d", mb);
    snprintf(label, sizeof label, "%d MB", mb);
    pf_chn(sb, br->cache_mb == mb, l, label);
  }
  pf_rowend(sb);
  pf_row(sb, "Zajete");
  uint64_t total = 0, files = 0;
  cache_usage(&total, &files);
  const uint64_t mb = 1048576;
  // The folder goes into the markup escaped, shortened until the escaped text fits the format's 120 characters.
  char dir[200], esc[130];
  snprintf(dir, sizeof dir, "%s", br->cache_dir);
  // Each round cuts one byte off the end of dir and escapes it afresh. Cutting the escaped text
  // instead could split an entity such as "&amp;" in the middle. The test against e.cap also turns
  // down a result that filled the buffer, and an empty dir ends the loop in any case.
  for (size_t n = strlen(dir);; dir[--n] = 0) {
    StrBuf e{esc, 0, sizeof esc};
    esc[0] = 0;
    sb_esc(&e, dir);
    if (strlen(esc) <= 120 && e.len + 1 < e.cap) break;
    if (!n) break;
  }
  char t[600];
  // The decimal is cut, not rounded: 5767168 bytes are 5 whole units with 524288 left, and 524288
  // * 10 / 1048576 = 5 gives "5,5". A translation of the format must keep the same conversions in
  // the same order, because the arguments are matched by position.
  snprintf(t, sizeof t,
           TR("<b>%lu,%lu MB</b> w %lu plikach (%.120s) &nbsp; <a href=\"about:set?cache_clear=1\">Wyczysc</a>"),
           (unsigned long)(total / mb), (unsigned long)(total % mb * 10 / mb), (unsigned long)files, esc);
  sb_raw(sb, t);
  pf_rowend(sb);
  pf_hint(sb,
          "Obrazki i style raz pobrane biora sie z dysku, a nie z sieci. Wazne tyle, ile kaze serwer (inaczej "
          "obrazki 7 dni, style 1 dzien). Po przekroczeniu limitu usuwane sa najdawniej uzywane pliki.");
}

void section_privacy(Browser* br, StrBuf* sb) {
  pf_sec(sb, "prywatnosc", "Prywatnosc");
  // The switches and counts for history and cookies come from functions, not from fields of br as
  // in the other sections.
  pf_yn(sb, "Zapamietuj odwiedzone strony", "history", hist_enabled());
  pf_row(sb, "Historia");
  char t[300];
  // The format passes through TR before it is filled in, so each translation needs its one %d; the
  // same holds for the cookie row.
  snprintf(t, sizeof t,
           TR("<b>%d</b> &nbsp; <a href=\"about:history\">Pokaz</a> &nbsp; <a "
              "href=\"about:set?history_clear=1\">Wyczysc</a>"),
           hist_count());
  sb_raw(sb, t);
  pf_rowend(sb);
  // The number is an age in days; 0 switches the clearing off and is listed last as "Nigdy".
  static const Choice kDays[] = {{1, "1 dzien"}, {7, "Tydzien"}, {30, "30 dni"}, {0, "Nigdy"}};
  row(sb, "Czysc historie starsza niz", "hist_days", br->hist_days2, kDays);
  pf_yn(sb, "Przyjmuj ciasteczka (logowanie, ochrona przed botami)", "cookies", cookie_enabled());
  pf_row(sb, "Ciasteczka");
  snprintf(t, sizeof t, TR("<b>%d</b> &nbsp; <a href=\"about:set?cookies_clear=1\">Wyczysc</a>"), cookie_count());
  sb_raw(sb, t);
  pf_rowend(sb);
  pf_row(sb, "Hasla");
  sb_add(sb, "<a href=\"about:passwords\">Menedzer hasel</a>");
  pf_rowend(sb);
}

void section_system(Browser* br, StrBuf* sb) {
  pf_sec(sb, "system", "System");
  pf_yn(sb, "Sprawdzaj nowa wersje przy starcie", "update", br->update);
  pf_row(sb, "Wersja");
  char t[300];
  snprintf(t, sizeof t,
           TR("<b>%s</b> &nbsp; <a href=\"about:set?update_now=1\">Sprawdz teraz</a> &nbsp; <a "
              "href=\"about:update\">Lista zmian</a>"),
           BR_VERSION);
  sb_raw(sb, t);
  pf_rowend(sb);
  // paste_page reads the same debug flag to choose the wording of its note and link for a reported
  // page that was not saved.
  pf_yn(sb, "Dziennik diagnostyczny (PROGDIR:Log/Korvane.log)", "debug", br->debug);
  pf_hint(sb,
          "Zapisuje kroki dekodowania obrazkow od razu na dysk - po awarii ostatnia linia pokazuje, co sie dzialo; "
          "strona trafia do Korvane.last.html i .last.css. Spowalnia, wlaczaj tylko do szukania bledow.");
  pf_row(sb, "Narzedzia");
  sb_add(sb, "<a href=\"about:images\">Diagnostyka obrazkow</a> &nbsp; <a href=\"about:memory\">Pamiec</a>");
  pf_rowend(sb);
}

// The choice list of an option split at "|", translated first and cut at 159 characters.
void option_choices(StrBuf* sb, const SiteFeature& f, const FeatureOption& o) {
  // A writable copy is needed because the loop below replaces each bar with a zero byte.
  char list[160];
  snprintf(list, sizeof list, "%.159s", TR(o.choices));
  int i = 0;
  // The value of a choice is its place in the list: "A|B|C" gives A = 0, B = 1 and C = 2, and C
  // has no bar behind it, which ends the loop. A translation must therefore keep the number and
  // order of the parts, or a click would store the wrong value.
  for (char* p = list;; i++) {
    char* bar = strchr(p, '|');
    if (bar) *bar = 0;
    char l[120];
    snprintf(l, sizeof l, "about:set?popt_%s_%s=%d", f.id, o.key, i);
    pf_chn(sb, o.value == i, l, p);
    if (!bar) break;
    p = bar + 1;
  }
}

// The command is typed into the field or filled in through the program picker; both concern the
// one setting dl.video_player.
void addon_video(Browser* br, StrBuf* sb) {
  pf_row(sb, "Odtwarzacz (polecenie)");
  form_field(sb, "video_player", 30, br->dl.video_player, "Zapisz");
  link(sb, "about:video-pick", "[ Wybierz program... ]", true);
  pf_rowend(sb);
  pf_hint(sb, "Na koncu polecenia Korvane dopisze plik w cudzyslowie, np. Work:MPlayer/MPlayer -vo cgx_wpa");
}

void addon_js(StrBuf* sb) {
  pf_sec(sb, "pamiecjs", "Pamiec skryptow");
  pf_hint(sb,
          "Korvane zapisuje skompilowane skrypty (bajtkod) w Cache/JS - kolejne wejscie na strone jest szybsze. "
          "Wyczysc, gdy strona z JS dziala dziwnie po aktualizacji albo brakuje miejsca na dysku.");
  pf_row(sb, "Pamiec bajtkodu JS");
  sb_raw(sb, "<a href=\"about:set?jssite_bcclear=1#pamiecjs\"><b>[ ");
  sb_add(sb, "Wyczysc pamiec JS");
  sb_raw(sb, " ]</b></a>");
  pf_rowend(sb);
  pf_sec(sb, "strony", "JavaScript na wybranych stronach");
  pf_hint(sb,
          "Wpis obejmuje tez subdomeny i wygrywa z ustawieniem \"Zezwalaj tylko na strony z bialej listy\". To samo "
          "szybciej: prawy przycisk na stronie - \"JavaScript na tej stronie\".");
  // The count is taken once and serves three places: the loop, the note for an empty list, and the
  // note for a full one.
  const int n = plug_js_site_count();
  for (int i = 0; i < n; i++) {
    int mode = 0;
    const char* site = plug_js_site_get(i, &mode);
    // An index without a name is passed over, so fewer rows than n may appear.
    if (!site) continue;
    char enc[148];
    url_enc(site, enc, sizeof enc);
    sb_raw(sb, "<tr><td valign=top><b>");
    sb_esc(sb, site);
    sb_raw(sb, "</b></td><td valign=top>");
    // The longest link is 21 characters of command, up to 147 of encoded name and 7 of "#strony",
    // 175 in all, so it fits. The fragment is the id of this section, so the links lead back to
    // it.
    char on[200], off[200], del[200];
    snprintf(on, sizeof on, "about:set?jssite_on=%s#strony", enc);
    snprintf(off, sizeof off, "about:set?jssite_off=%s#strony", enc);
    snprintf(del, sizeof del, "about:set?jssite_del=%s#strony", enc);
    // The sign of mode decides: above 0 marks the first choice, below 0 the second, and 0 marks
    // neither.
    pf_ch(sb, mode > 0, on, "zawsze JS");
    pf_ch(sb, mode < 0, off, "nigdy JS");
    link(sb, del, "usun");
    pf_rowend(sb);
  }
  if (!n) pf_hint(sb, "Lista jest pusta.");
  pf_row(sb, "Dodaj strone (zawsze JS)");
  form_field(sb, "jssite_add", 20, "", "Dodaj");
  pf_rowend(sb);
  // The form above stays even when the list is full; this note explains that an entry has to go
  // first.
  if (n >= JS_SITE_MAX) pf_hint(sb, "Lista jest pelna - usun jakis wpis.");
}

}  // namespace

// The order of calls is the layout: title and contents list stand before pf_begin, and every row
// must come between it and pf_close, since a row outside the table would be broken markup. Always
// returns 1.
int about_preferences(Browser* br, StrBuf* sb) {
  title(sb, "Ustawienia", "Korvane");
  pf_toc(sb);
  pf_begin(sb);
  section_general(br, sb);
  section_look(br, sb);
  section_screen(br, sb);
  section_speed(br, sb);
  section_cache(br, sb);
  section_privacy(br, sb);
  section_system(br, sb);
  sb_raw(sb, "<tr><td colspan=2>&nbsp;</td></tr>");
  pf_hint(sb, "Kliknij opcje, zeby ja zmienic. Ustawienia zapisuja sie w ENVARC:Korvane.prefs.");
  pf_close(sb);
  return 1;
}

// Lists each entry of plugins with a link to its own page, the two switch links and its
// description underneath. The row of column headings is written by hand because small_grey goes
// into both cells.
int about_addons(Browser* br, StrBuf* sb) {
  (void)br;
  title(sb, "Dodatki", "Korvane");
  pf_begin(sb);
  pf_sec(sb, "", "Zainstalowane dodatki");
  sb_raw(sb, "<tr><td>");
  small_grey(sb, "Dodatek");
  sb_raw(sb, "</td><td>");
  small_grey(sb, "Wlaczony");
  sb_raw(sb, "</td></tr>");
  for (const SiteFeature& f : plugins) {
    char t[200];
    snprintf(t, sizeof t, "<tr><td valign=top><a href=\"about:addon?id=%s\"><b>", f.id);
    sb_raw(sb, t);
    sb_add(sb, f.title);
    sb_raw(sb, "</b></a></td><td valign=top>");
    char on[80], off[80], cfg[80];
    snprintf(on, sizeof on, "about:set?plugin_%s=1#addons", f.id);
    snprintf(off, sizeof off, "about:set?plugin_%s=0#addons", f.id);
    snprintf(cfg, sizeof cfg, "about:addon?id=%s", f.id);
    // Both links are written in either state and only the mark moves; any value of on other than 0
    // counts as switched on.
    pf_ch(sb, f.on != 0, on, "TAK");
    pf_ch(sb, f.on == 0, off, "NIE");
    link(sb, cfg, "Ustawienia");
    pf_rowend(sb);
    pf_hint(sb, f.desc);
  }
  sb_raw(sb, "<tr><td colspan=2>&nbsp;</td></tr>");
  pf_hint(sb, "Ustawienia dodatku otwiera tez ikonka zebatki obok niego w panelu dodatkow.");
  sb_raw(sb, "<tr><td colspan=2>");
  sb_add(sb, "<a href=\"about:preferences\">Ustawienia przegladarki</a>");
  sb_raw(sb, "</td></tr>");
  pf_close(sb);
  return 1;
}

// Shows one add-on in three parts: description and switch, its options, then extra rows for
// certain ids. The id comes from the link, so a null or unknown one leads to the full list instead
// of an error.
int about_addon(Browser* br, const char* id, StrBuf* sb) {
  SiteFeature* f = id ? plug_find(id) : nullptr;
  if (!f) return about_addons(br, sb);
  pf_title(sb, f->title, TR("Dodatek"));
  pf_begin(sb);
  pf_sec(sb, "", "Ogolne");
  sb_raw(sb, "<tr><td colspan=2>");
  sb_add(sb, f->desc);
  // An add-on that is not ready still gets its switch and options below; only this note is added.
  if (!f->ready) {
    sb_raw(sb, "<br>");
    small_grey(sb, "Dodatek w przygotowaniu - zacznie dzialac w kolejnej wersji.");
  }
  sb_raw(sb, "</td></tr>");
  pf_row(sb, "Dodatek");
  char on[80], off[80];
  snprintf(on, sizeof on, "about:set?plugin_%s=1", f->id);
  snprintf(off, sizeof off, "about:set?plugin_%s=0", f->id);
  pf_ch(sb, f->on != 0, on, "wlaczony");
  pf_ch(sb, f->on == 0, off, "wylaczony");
  pf_rowend(sb);

  pf_sec(sb, "", "Ustawienia");
  for (int i = 0; i < f->nopts; i++) {
    const FeatureOption& o = f->opts[i];
    pf_row(sb, o.label);
    // An option with a choices text becomes a list of numbered values. One without it is a yes/no
    // switch, where any value other than 0 shows as yes and the links store 1 or 0.
    if (o.choices) {
      option_choices(sb, *f, o);
    } else {
      char y[120], n[120];
      snprintf(y, sizeof y, "about:set?popt_%s_%s=1", f->id, o.key);
      snprintf(n, sizeof n, "about:set?popt_%s_%s=0", f->id, o.key);
      pf_ch(sb, o.value != 0, y, "TAK");
      pf_ch(sb, o.value == 0, n, "NIE");
    }
    pf_rowend(sb);
  }
  if (!f->nopts) pf_hint(sb, "Ten dodatek nie ma jeszcze ustawien.");
  // These ids need more than the options table can describe. The calls must stay before pf_close,
  // because each adds rows to the open table; with any other id nothing is added.
  if (strcmp(f->id, "js") == 0) addon_js(sb);
  if (strcmp(f->id, "video") == 0) addon_video(br, sb);
  if (strcmp(f->id, "adblock") == 0) addon_filter_rows(br, sb);

  sb_raw(sb, "<tr><td colspan=2>&nbsp;</td></tr><tr><td colspan=2>");
  sb_add(sb, "<a href=\"about:addons\">Wszystkie dodatki</a>");
  sb_raw(sb, "</td></tr>");
  pf_close(sb);
  return 1;
}
