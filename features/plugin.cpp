// The site-feature table and its dispatchers.
#include "features/plugin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/lang.h"
#include "base/url.h"
#include "features/filter.h"
#include "features/openfm.h"
#include "net/cookie.h"

const char* plug_search_alt_base = "https://duckduckgo.com";
const char* plug_yt_host = "www.youtube.com";
const char* plug_yt_nocookie = "www.youtube-nocookie.com";
const char* plug_yt_img = "i.ytimg.com";
int32_t plug_ddg_html = 0;

namespace {

// In these option tables a text with "|" lists the choices and the number is the zero-based index
// of the default, while a null text makes a 0/1 switch: bcmb starts at 2, which is "32 MB". The
// keys are looked up as literal strings, as in plug_opt("js", "where"), and a key that is not
// found reads as 0. This table fills the eight slots of Defaults exactly; a ninth option would be
// neither recorded nor reset.
FeatureOption o_js[] = {
    {"where", "Zezwalaj tylko na strony z bialej listy",
     "nie - wszystkie strony (bez czarnej listy)|tak - tylko biala lista", 0},
    {"ext", "Pobieraj skrypty z osobnych plikow (script src)", nullptr, 1},
    {"maxkb", "Limit wielkosci skryptow", "auto|512 KB|2 MB|bez limitu", 0},
    {"timeout", "Limit czasu skryptow", "15 s|30 s|1 minuta", 0},
    {"bcmb", "Pamiec skompilowanych skryptow (szybsze ponowne wejscia)", "8 MB|16 MB|32 MB|64 MB", 2},
    {"canvas", "Canvas 2D (gry, wykresy) - rysowanie skryptow na stronie", nullptr, 1},
    {"fpu2", "Koprocesor FPU (szybsze skrypty na 68030+FPU, 68040, 68060)", "automatycznie|wylaczony", 1},
    {"log", "Dziennik JS do zglaszania bledow (Log/Korvane-js.log, wolniej)", nullptr, 0},
};
FeatureOption o_google[] = {{"ddg", "Od razu DuckDuckGo Lite (bez proby z Google - szybciej)", nullptr, 0}};
// The list table declared in filter.h refers to these switches by option key, so an l_ key has to
// be the same in both places. "trackers" is read by ads_block on each request and needs no reload
// of the lists.
FeatureOption o_adblock[] = {
    {"trackers", "Blokuj tez liczniki i statystyki (Analytics, Gemius...)", nullptr, 1},
    {"l_pl", "Lista: EasyList Polish (ok. 200 KB)", nullptr, 1},
    {"l_kad", "Lista: Polskie Filtry Reklamowe (ok. 350 KB)", nullptr, 0},
    {"l_easy", "Lista: EasyList swiatowa (2 MB, ok. 1,5 MB RAM)", nullptr, 0},
    {"l_de", "Lista: EasyList Germany - niemiecka (ok. 280 KB)", nullptr, 0},
    {"l_en", "Lista: angielska lista serwerow reklam i licznikow (ok. 70 KB)", nullptr, 0},
    {"upd", "Aktualizacja list", "recznie|co tydzien|co miesiac", 1},
};
FeatureOption o_pw[] = {{"ask", "Proponuj zapisanie hasla po zalogowaniu", nullptr, 1}};
FeatureOption o_lite[] = {
    {"reddit", "Reddit: posty i komentarze z kanalu RSS (bez logowania)", nullptr, 1},
    {"cnn", "CNN: tekstowe wydanie wiadomosci (CNN Lite)", nullptr, 1},
    {"npr", "NPR: tekstowa wersja serwisu radia (NPR Text)", nullptr, 1},
    {"ddg", "DuckDuckGo: wersja Lite", nullptr, 1},
    {"github", "GitHub: pliki z repozytoriow jako tekst (raw)", nullptr, 1},
};
FeatureOption o_yt[] = {{"thumbs", "Miniatury filmow", nullptr, 1}, {"related", "Podobne filmy pod opisem", nullptr, 1}};
FeatureOption o_tr[] = {
    {"lang", "Tlumacz na", "jezyk programu|polski|angielski|niemiecki|francuski|wloski|czeski", 0}};
// The volume shows how the index works: 8 stands for the ninth choice, "80%". Inserting a choice
// in the middle shifts the meaning of the numbers after it, including values already set through
// plug_opt_set.
FeatureOption o_radio[] = {
    {"out", "Wyjscie dzwieku", "AHI (bez AHI: Paula)|Paula (audio.device, 8 bit)", 0},
    {"unit", "Jednostka AHI (tryb karty i czestotliwosc miksowania: Prefs/AHI)", "0|1|2|3", 0},
    {"fdiv", "Czestotliwosc dekodowania", "pelna (44,1 kHz)|polowa (22 kHz)|cwierc (11 kHz)", 0},
    {"mono", "Mono (mniej pracy dla procesora - 68030)", nullptr, 0},
    {"quality", "Jakosc dekodowania", "niska (najszybciej)|srednia|wysoka", 2},
    {"buf", "Bufor przed startem", "2 s|4 s|8 s", 1},
    {"vol", "Glosnosc", "0%|10%|20%|30%|40%|50%|60%|70%|80%|90%|100%", 8},
};
FeatureOption o_video[] = {
    {"quality", "Jakosc filmu", "240p (najszybciej)|480p", 0},
    {"picture", "Obraz",
     "pelny, powiekszony|bez klatek B (szybciej)|rozmiar pliku, bez klatek B (najszybciej)", 2},
    {"sound", "Dzwiek", "wylaczony|11 kHz (szybciej)|22 kHz", 1},
};
FeatureOption o_shot[] = {{"tab", "Pokaz zrzut w nowej karcie", nullptr, 1}};
FeatureOption o_anubis[] = {
    {"maxd", "Najwieksza trudnosc wyzwania (wieksza - dluzej liczy)",
     "2 (68020, 68030)|4 (68040, 68060)|6 (szybkie 68060, Vampire)|bez limitu (PiStorm, Emu68)", 2}};

// Yields two initialisers at once, the table and its length, for the last two fields of a row. It
// needs a real array, since sizeof on a pointer would give a wrong count; rows without options
// write "nullptr, 0" themselves.
#define OPTS(t) t, int32_t(sizeof t / sizeof t[0])

}  // namespace

// The challenge feature's hook is added by that feature; until then its row takes part in nothing.
SiteFeature plugins[nplugins] = {
    {"js", "JavaScript", "Skrypty na stronach (Brimlox)", 1, 0, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_js)},
    {"google", "Wyszukiwarki bez JavaScriptu",
     "Google w wersji podstawowej (bez JS), gdy odmowi - DuckDuckGo Lite; linki z wynikow prosto do celu.", 1, 0,
     google_rewrite, nullptr, google_fallback, nullptr, 0, OPTS(o_google)},
    {"adblock", "Blokada reklam",
     "Nie pobiera reklam i licznikow, ukrywa reklamy na stronach (listy EasyList w PROGDIR:Filters). Prawy "
     "przycisk na elemencie: Zablokuj element.",
     1, 0, nullptr, ads_block, nullptr, nullptr, 0, OPTS(o_adblock)},
    {"passwords", "Menadzer hasel",
     "Zapamietuje loginy i hasla (sejf szyfrowany haslem glownym) i wypelnia je przy logowaniu. Lista: "
     "about:passwords.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_pw)},
    {"cookies", "Bez okienek o ciasteczkach",
     "Ukrywa okienka i paski zgody na ciasteczka (RODO), nie pobiera ich skryptow; YouTube i Google bez strony "
     "zgody (odmowa sledzenia).",
     1, 0, cookies_rewrite, cookies_block, nullptr, cookies_css, 0, nullptr, 0},
    {"lite", "Lekkie wersje stron",
     "Otwiera wersje tekstowe ciezkich stron: Reddit (z kanalu RSS), CNN Lite, NPR Text, DuckDuckGo Lite, pliki "
     "GitHuba jako tekst. Szybciej i bez JavaScriptu.",
     1, 0, lite_rewrite, nullptr, nullptr, nullptr, 0, OPTS(o_lite)},
    {"youtube", "YouTube bez JavaScriptu",
     "Wyszukiwanie, kanaly i strony filmow YouTube jako lekka strona: tytul, opis, kanal, wyswietlenia, "
     "miniatury, podobne filmy. Filmy osadzone na stronach - miniatura z odnosnikiem. Z dodatkiem Wideo: "
     "ogladanie filmow w Korvane (Ogladaj).",
     1, 1, yt_rewrite, nullptr, nullptr, nullptr, 0, OPTS(o_yt)},
    {"translate", "Tlumacz strone",
     "Prawy przycisk na stronie: Przetlumacz strone - tekst trafia do darmowej uslugi tlumaczenia maszynowego i "
     "wraca na swoje miejsce; uklad, obrazki i odnosniki zostaja. Strone bez tlumaczenia przywraca Odswiez.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_tr)},
    {"dark", "Ciemny tryb stron",
     "Kazda strona w ciemnych barwach: jasne tla ciemnieja, ciemny tekst jasnieje (odcien koloru zostaje), "
     "strony juz ciemne prawie bez zmian. Obrazki bez zmian. Bez kosztu dla szybkosci renderu.",
     1, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0},
    {"radio", "Radio (Pelvaron)",
     "Radio internetowe: strumienie MP3 (Icecast/Shoutcast, playlisty .pls/.m3u) z odnosnikow i odtwarzaczy na "
     "stronach. Gra osobny program Plugins/Pelvaron przez AHI albo Paule; potrzebna mpega.library. Stan i "
     "glosnosc: about:radio.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_radio)},
    {"openfm", "Open FM",
     "Stacje serwisu Open FM w Pelvaronie: na kazdej stronie serwisu niebieski pasek Sluchaj radia (lista "
     "wszystkich stacji: about:openfm); strumien prosto z serwera serwisu, bez ciezkiego odtwarzacza strony i "
     "reklam przed startem; strony serwisu bez skryptow (szybko). Stacje AAC wymagaja FPU.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0},
    {"video", "Wideo",
     "Strony serwisow z filmami MP4 dostaja niebieski pasek Wideo - pobierz film w wybranej jakosci do katalogu "
     "pobierania albo odtworz go w nowej karcie (wlasny dekoder H.264, dzwiek AAC przez Paule).",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_video)},
    {"shot", "Zrzut fragmentu",
     "Prawy przycisk na stronie: Zrzut fragmentu... - zaznacz mysza prostokat (klik: caly widok strony), obrazek "
     "PNG trafia do katalogu pobierania (zrzut-data-godzina.png).",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_shot)},
    {"anubis", "Anubis (weryfikacja stron)",
     "Strony chronione przez Anubis (np. forum EAB) wymagaja od przegladarki obliczen (proof of work) w "
     "JavaScripcie z web workers. Dodatek liczy je natywnie (SHA-256, ulamek sekundy na 68k) i od razu wpuszcza "
     "na strone.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_anubis)},
    {"paste", "Wklejka (logi jako link)",
     "Menu z kolem zebatym, strona about:paste - wklej tekst albo zaznacz logi Korvane (startowy, JavaScript, "
     "diagnostyczny) i dostaniesz krotki link do wyslania autorowi albo na forum; tekst trafia do publicznej "
     "uslugi wklejek.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0},
};

namespace {

// The start values of one row, so that plug_reset can return to them without a second copy of the
// table's numbers. The loops that fill and read opt stop at eight.
struct Defaults {
  int32_t on;
  int32_t opt[8];
};
Defaults g_def[nplugins];
bool g_def_taken = false;

// Copies the table's initial values once, on the first call that gets here. The dispatchers and
// plug_find call it before they hand out or use a row, so settings applied through them come too
// late to be taken for defaults. Code that wrote to plugins directly before that first call would
// have its values recorded as the defaults.
void take_defaults() {
  if (g_def_taken) return;
  g_def_taken = true;
  for (int i = 0; i < nplugins; i++) {
    g_def[i].on = plugins[i].on;
    for (int k = 0; k < plugins[i].nopts && k < 8; k++) g_def[i].opt[k] = plugins[i].opts[k].value;
  }
}

// Both flags must be set: a row that is switched on but not ready takes part in no dispatch, and
// plug_on reports it as off.
bool is_on(const SiteFeature& f) { return f.ready && f.on; }

// The host of an address: after "://" up to the end, '#', '/', ':' or '?'.
bool host_of(const char* url, const char** host, size_t* len) {
  const char* p = url ? strstr(url, "://") : nullptr;
  if (!p) return false;
  p += 3;
  size_t n = strcspn(p, "#/:?");
  if (!n) return false;
  *host = p;
  *len = n;
  return true;
}

const char* path_of(const char* url) {
  const char* h;
  size_t n;
  if (!host_of(url, &h, &n)) return "/";
  const char* p = h + n;
  if (*p == ':')
    while (*p && *p != '/' && *p != '?' && *p != '#') p++;
  return *p ? p : "/";
}

// The length is compared first because h is not terminated at n; strncasecmp alone would accept a
// longer host with the same beginning.
bool host_eq(const char* h, size_t n, const char* domain) {
  return strlen(domain) == n && strncasecmp(h, domain, n) == 0;
}

}  // namespace

// Restores values in place, so row pointers handed out by plug_find stay valid. The defaults have
// to be taken first, or a reset as the very first call would write zeros over the table. The
// per-site script list is left as it is.
void plug_reset() {
  take_defaults();
  for (int i = 0; i < nplugins; i++) {
    plugins[i].on = g_def[i].on;
    plugins[i].hits = 0;
    for (int k = 0; k < plugins[i].nopts && k < 8; k++) plugins[i].opts[k].value = g_def[i].opt[k];
  }
  plug_ddg_html = 0;
}

// The match is exact, case included. The result points into the live table, so a change made
// through it is seen by the next dispatch.
SiteFeature* plug_find(const char* id) {
  take_defaults();
  if (!id) return nullptr;
  for (SiteFeature& f : plugins)
    if (strcmp(f.id, id) == 0) return &f;
  return nullptr;
}

int plug_on(const char* name) {
  const SiteFeature* f = plug_find(name);
  return f && is_on(*f) ? 1 : 0;
}

// The row is searched for once and its pointer kept, which saves the string comparisons on later
// calls. The flags are still read each time, so switching the feature takes effect at once.
int plug_dark_on() {
  static SiteFeature* dark = plug_find("dark");
  return dark && is_on(*dark) ? 1 : 0;
}

// An unknown feature or key gives 0, the same as an option set to 0, and the feature's own switch
// is not looked at. Callers that care about the switch ask plug_on as well, as plug_js_allowed
// does.
int plug_opt(const char* id, const char* key) {
  const SiteFeature* f = plug_find(id);
  if (!f || !key) return 0;
  for (int k = 0; k < f->nopts; k++)
    if (strcmp(f->opts[k].key, key) == 0) return f->opts[k].value;
  return 0;
}

// The value is stored as given, so the caller has to pass an index within the option's choices.
// The result tells whether the option exists, not whether its value changed.
int plug_opt_set(const char* id, const char* key, int value) {
  SiteFeature* f = plug_find(id);
  if (!f || !key) return 0;
  for (int k = 0; k < f->nopts; k++)
    if (strcmp(f->opts[k].key, key) == 0) {
      f->opts[k].value = value;
      return 1;
    }
  return 0;
}

// Goes through the rows in table order and stops at the first hook that answers 1, so the order of
// the table is part of the behaviour: google comes before cookies, lite and youtube. Only that
// row's hits count grows. The text in out is meaningful only when 1 is returned, since a hook may
// leave out untouched or emptied on 0.
int plug_rewrite(const char* url, char* out, size_t size) {
  take_defaults();
  if (!url || !out || !size) return 0;
  for (SiteFeature& f : plugins)
    if (is_on(f) && f.rewrite && f.rewrite(url, out, size)) {
      f.hits++;
      return 1;
    }
  return 0;
}

// As in plug_rewrite the first hit ends the walk, so an address that both the ad and the consent
// hosts cover is counted for adblock, which stands earlier in the table.
int plug_block(const char* url) {
  take_defaults();
  if (!url) return 0;
  for (SiteFeature& f : plugins)
    if (is_on(f) && f.block && f.block(url)) {
      f.hits++;
      return 1;
    }
  return 0;
}

// post is emptied before the arguments are checked, so that the caller finds no stale form data
// there whatever the result. An empty post together with 1 means that the new address in out is a
// plain request.
int plug_fallback(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                  size_t post_size) {
  take_defaults();
  if (post && post_size) post[0] = 0;
  if (!url || !out || !size) return 0;
  for (SiteFeature& f : plugins)
    if (is_on(f) && f.fallback && f.fallback(url, body, len, out, size, post, post_size)) {
      f.hits++;
      return 1;
    }
  return 0;
}

// Unlike the other dispatchers this one collects from all active rows: each hook writes where the
// last sheet ended, over its NUL. After the consent sheet of 1,211 bytes, the next one would start
// at out + 1211. used stays below size throughout, so the terminator written after a hook is
// within the buffer, and the result is the joined length.
int plug_css(const char* url, char* out, size_t size) {
  take_defaults();
  if (!out || !size) return 0;
  size_t used = 0;
  out[0] = 0;
  for (SiteFeature& f : plugins) {
    if (!is_on(f) || !f.css || size - used < 2) continue;
    int n = f.css(url, out + used, size - used);
    // A hook that claims more than it had room for is not trusted with the buffer's end.
    if (n > 0 && size_t(n) < size - used) used += size_t(n);
    out[used] = 0;
  }
  return int(used);
}

// Looks only for an active hook and does not run it, so 1 means that plug_css may give something,
// not that it will.
int plug_any_css() {
  take_defaults();
  for (const SiteFeature& f : plugins)
    if (is_on(f) && f.css) return 1;
  return 0;
}

// The text is built anew on each call, so it follows changes to the base and to plug_ddg_html. It
// lives in one static buffer that the next call overwrites; use or copy it before then.
const char* plug_ddg_url() {
  static char u[160];
  snprintf(u, sizeof u, "%s%s", plug_search_alt_base, plug_ddg_html ? "/html/" : "/lite/");
  return u;
}

// Takes the exact main host only; yt_rewrite brings the other hosts and short links there first.
// The entries are prefixes, so "/c/" covers every channel below it, and "/?" is the front page
// with a query. plug_js_skip relies on this answer to leave scripts out.
int plug_yt_page(const char* url) {
  if (!plug_on("youtube")) return 0;
  const char* h;
  size_t n;
  if (!host_of(url, &h, &n) || !host_eq(h, n, plug_yt_host)) return 0;
  const char* p = path_of(url);
  if (strcmp(p, "/") == 0) return 1;
  static const char* const kPre[] = {"/watch", "/results", "/@", "/channel/", "/c/", "/user/", "/playlist", "/?"};
  for (const char* k : kPre)
    if (strncmp(p, k, strlen(k)) == 0) return 1;
  return 0;
}

// Turns an embedded player's address into a thumbnail and a watch link. The identifier is the
// first 11 characters after "/embed/", and what follows them, such as "?autoplay=1", is dropped.
// With fewer than 11 valid characters the result is 0, and the loop has then stopped at the bad
// byte or the NUL, so nothing past the end is read.
int plug_embed(const char* src, char* thumb, size_t thumb_size, char* link, size_t link_size) {
  if (!src || !plug_on("youtube")) return 0;
  const char* h;
  size_t n;
  if (!host_of(src, &h, &n) || !(host_eq(h, n, plug_yt_host) || host_eq(h, n, plug_yt_nocookie))) return 0;
  const char* p = path_of(src);
  if (strncmp(p, "/embed/", 7) != 0) return 0;
  p += 7;
  char id[12];
  int k = 0;
  while (k < 11 && (isalnum((unsigned char)p[k]) || p[k] == '_' || p[k] == '-')) {
    id[k] = p[k];
    k++;
  }
  if (k < 11) return 0;
  id[11] = 0;
  snprintf(thumb, thumb_size, "https://%s/vi/%s/mqdefault.jpg", plug_yt_img, id);
  snprintf(link, link_size, "https://%s/watch?v=%s", plug_yt_host, id);
  return 1;
}

// Needs both the radio and the openfm feature, because the link opens the station in the player. A
// station page gets a label made from its slug; other pages of the service get the link to the
// full list.
int plug_radio_link(const char* page_url, char* name, size_t name_size, char* link, size_t link_size) {
  if (!page_url || !plug_on("radio") || !plug_on("openfm") || !ofm_site(page_url)) return 0;
  char slug[128];
  if (ofm_page(page_url, slug, sizeof slug) && slug[0]) {
    char label[128];
    size_t o = 0;
    bool start = true;
    // Builds a readable name without fetching the station list: "-" and "_" become spaces and the
    // letter after a space is raised, so "disco-polo" becomes "Disco Polo". The bound keeps one
    // byte free for the NUL.
    for (const char* s = slug; *s && o + 1 < sizeof label; s++) {
      char c = (*s == '-' || *s == '_') ? ' ' : *s;
      if (start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      start = c == ' ';
      label[o++] = c;
    }
    label[o] = 0;
    snprintf(name, name_size, "Open FM: %s", label);
    snprintf(link, link_size, "about:radio?openfm=%s", slug);
  } else {
    snprintf(name, name_size, "%s", TR("Open FM: wszystkie stacje - kliknij i sluchaj w Pelvaron"));
    snprintf(link, link_size, "about:openfm");
  }
  return 1;
}

int plug_video_link(const char* page_url, const char* src, size_t src_len, const char* video, int mode, char* label,
                    size_t label_size, char* url, size_t url_size) {
  (void)page_url;
  (void)src;
  (void)src_len;
  if (!plug_on("video")) return 0;
  // Finding a video in the page's source belongs to the video service, which is not built yet: only a
  // given address makes a bar.
  if (!video || !video[0]) return 0;
  // The option is a choice index, not a height: 1 is 480p, and other values fall back to 240p. The
  // translated label is itself the format string, so each translation must keep exactly one %d.
  const int q = plug_opt("video", "quality") == 1 ? 480 : 240;
  snprintf(label, label_size, mode ? TR("[ Wideo %dp ] Odtworz w nowej karcie") : TR("[ Wideo %dp ] Pobierz plik MP4"),
           q);
  char enc[1400];
  size_t o = 0;
  // Encodes the address so that it stays one value of "u": "&", "=", "?" and "%" are escaped,
  // while ":" and "/" stay readable. An ampersand, for example, becomes "%26". The bound leaves
  // room for a whole three-byte escape and the NUL, so an escape is not split. The strchr test
  // cannot match its own terminator, because the loop ends at a zero byte.
  for (const unsigned char* s = (const unsigned char*)video; *s && o + 5 <= sizeof enc; s++) {
    if (isalnum(*s) || strchr("-./:_~", *s)) {
      enc[o++] = char(*s);
    } else {
      static const char hx[] = "0123456789ABCDEF";
      enc[o++] = '%';
      enc[o++] = hx[*s >> 4];
      enc[o++] = hx[*s & 15];
    }
  }
  enc[o] = 0;
  snprintf(url, url_size, "about:video?a=%s&q=%d&u=%s", mode ? "play" : "dl", q, enc);
  return 1;
}

// ---- Page hooks of the search, ad-block, consent, light-page and video-service features ----

char g_last_q[512];

namespace {

// The outside sites the hooks recognise and point at.
constexpr const char* kSearchName = "google";  // hosts "google.<tld>" and "www.google.<tld>"
constexpr const char* kAltDomain = "duckduckgo.com";
constexpr const char* kAltLite = "lite.duckduckgo.com";
constexpr const char* kAltHtml = "html.duckduckgo.com";
constexpr const char* kYtDomain = "youtube.com";
constexpr const char* kYtShort = "youtu.be";
constexpr const char* kYtPrivacy = "youtube-nocookie.com";
constexpr const char* kNewsDomain = "cnn.com";
constexpr const char* kNewsText = "lite.cnn.com";
constexpr const char* kCodeDomain = "github.com";
constexpr const char* kCodeRaw = "raw.githubusercontent.com";
constexpr const char* kCodeSnippets = "gist.github.com";
constexpr const char* kRadioDomain = "npr.org";
constexpr const char* kRadioText = "text.npr.org";
constexpr const char* kForumDomain = "reddit.com";
constexpr const char* kForumWww = "www.reddit.com";
constexpr const char* kForumStatic = "redditstatic";

// Advertising servers, ad exchanges, recommendation widgets, tag managers and audience measurement; the last
// seven also stand in the tracker list and count only while the "trackers" option is on.
constexpr const char* ad_hosts[] = {
    "doubleclick.net", "googlesyndication.com", "googleadservices.com", "adnxs.com", "adsrvr.org",
    "rubiconproject.com", "pubmatic.com", "openx.net", "criteo.com", "criteo.net", "taboola.com", "outbrain.com",
    "amazon-adsystem.com", "adform.net", "smartadserver.com", "casalemedia.com", "moatads.com", "teads.tv",
    "2mdn.net", "adocean.pl", "revcontent.com", "mgid.com", "advertising.com", "google-analytics.com",
    "googletagmanager.com", "googletagservices.com", "gemius.pl", "scorecardresearch.com", "quantserve.com",
    "chartbeat.com",
};
// The first seven entries repeat the last seven of ad_hosts on purpose: ads_block skips those
// there while "trackers" is off, and finds hosts such as hotjar.com only through this list.
constexpr const char* track_hosts[] = {
    "google-analytics.com", "googletagmanager.com", "googletagservices.com", "gemius.pl", "scorecardresearch.com",
    "quantserve.com", "chartbeat.com", "hotjar.com", "clarity.ms", "mouseflow.com", "fullstory.com",
    "nr-data.net", "mixpanel.com",
};
// Consent-management platforms.
constexpr const char* cmp_hosts[] = {
    "cookielaw.org", "onetrust.com", "cookiebot.com", "consensu.org", "didomi.io", "privacy-center.org",
    "usercentrics.eu", "trustarc.com", "truste.com", "iubenda.com", "osano.com", "consentmanager.net",
    "cookieyes.com", "cdn-cookieyes.com", "termly.io", "cookie-script.com", "civiccomputing.com",
    "privacymanager.io", "cookiepro.com", "cookiehub.net", "sp-prod.net",
};
// Ties the lists to their expected sizes, so adding or dropping an entry by accident stops the
// build. A deliberate change has to adjust the number too.
static_assert(sizeof ad_hosts / sizeof *ad_hosts == 30 && sizeof track_hosts / sizeof *track_hosts == 13 &&
              sizeof cmp_hosts / sizeof *cmp_hosts == 21);

// This is one single rule: a long selector list with its declaration at the very end. New
// selectors go before the brace with a comma, and each must be one the style parser accepts,
// because under CSS rules one invalid selector drops the whole list.
constexpr char kConsentCss[] =
    "#onetrust-consent-sdk,#onetrust-banner-sdk,#CybotCookiebotDialog,#CybotCookiebotDialogBodyUnderlay,"
    ".qc-cmp2-container,#qc-cmp2-container,#didomi-host,#didomi-popup,.didomi-popup-backdrop,"
    "#usercentrics-root,#cmpbox,#cmpbox2,.cmpboxBG,.fc-consent-root,.fc-dialog-overlay,"
    "#cookie-law-info-bar,.cli-modal-backdrop,.cc-window,.cc-banner,.cky-consent-container,.cky-overlay,"
    "#iubenda-cs-banner,.osano-cm-window,#truste-consent-track,.truste_overlay,.truste_box_overlay,"
    "#gdpr-cookie-message,#cookie-notice,#cookieConsent,#cookie-consent,.cookie-consent,#CookieConsent,"
    ".cookie-banner,#cookie-banner,.cookies-banner,#cookies-banner,.cookie-bar,#cookie-bar,#cookiebanner,"
    ".js-cookie-consent,[id^=\"sp_message_container\"],.rodo-popup,#rodo-popup,.gdpr-modal,.gdpr-banner,"
    "#gdpr-banner,#consent-banner,.consent-banner,#cmp-app-container,.cmp-app_gdpr,"
    "#ez-cookie-dialog-wrapper,#sd-cmp,.cookie-popup,#cookie-popup,.cookies-popup,#cookies-popup,"
    ".cookie-modal,#cookie-modal,.cookiealert,#cookiealert,#cookie-information-template-wrapper,"
    "#coiOverlay,.cookie-overlay,#BorlabsCookieBox,#moove_gdpr_cookie_info_bar,#cn-notice-text,"
    "#cookie-law-info-again,#catapult-cookie-bar,.cookie-law-banner,.notice--cookie{display:none!important}\n";
// The count includes the closing NUL, so the text is 1,211 bytes long. It has to be changed
// together with the sheet.
static_assert(sizeof kConsentCss == 1212);

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The host equals the lower-case domain or ends with "." and it.
bool host_is(const char* h, size_t n, const char* domain) {
  // The byte in front of the matching tail must be a dot, or an unrelated name with the same
  // ending would match. For "ads.gemius.pl" against "gemius.pl", 13 - 9 - 1 gives index 3, a dot,
  // so it matches; "notgemius.pl" has a "t" at index 2 and does not.
  const size_t d = strlen(domain);
  if (n < d || strncasecmp(h + n - d, domain, d) != 0) return false;
  return n == d || h[n - d - 1] == '.';
}

// The URL's host as the parser reads it (user information dropped, lower case), without trailing dots.
bool url_host(const char* url, char* out, size_t size) {
  UrlParts u;
  if (!url || !strstr(url, "://") || !url_parse(url, &u) || !u.host[0]) return false;
  snprintf(out, size, "%s", u.host);
  // A host may be written with a final dot and still name the same server; "gemius.pl." would
  // otherwise slip past the comparison in host_is. A host made of dots alone ends up empty and is
  // refused.
  for (size_t n = strlen(out); n && out[n - 1] == '.'; n--) out[n - 1] = 0;
  return out[0] != 0;
}

// Takes in the subdomains, while url_host_eq wants one exact host. The hooks combine the two: the
// whole domain except the text edition itself, so that an address already rewritten is left alone.
bool url_host_is(const char* url, const char* domain) {
  const char* h;
  size_t n;
  return host_of(url, &h, &n) && host_is(h, n, domain);
}

bool url_host_eq(const char* url, const char* domain) {
  const char* h;
  size_t n;
  return host_of(url, &h, &n) && host_eq(h, n, domain);
}

// The value after "name=" in the query (the first "?" starts it, "&" separates), or null.
const char* param(const char* url, const char* name) {
  const char* q = strchr(url, '?');
  if (!q) return nullptr;
  const size_t n = strlen(name);
  // The name is compared only right after "?" or "&", so "q" is not found inside "aq=". The result
  // points into the address and runs on to its end; callers cut it at "&" or "#" themselves.
  for (const char* p = q + 1;;) {
    if (strncmp(p, name, n) == 0 && p[n] == '=') return p + n + 1;
    p = strchr(p, '&');
    if (!p) return nullptr;
    p++;
  }
}

bool has(const char* buf, size_t len, const char* text) {
  const size_t n = strlen(text);
  if (!buf || n > len) return false;
  // Works by length and not by NUL, since a page body is handed over as a pointer and a size.
  // Comparing the first byte beforehand saves most memcmp calls on a long page.
  for (size_t i = 0; i + n <= len; i++)
    if (buf[i] == text[0] && memcmp(buf + i, text, n) == 0) return true;
  return false;
}

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// snprintf that reports whether the whole text fitted; a cut text is not left behind.
template <typename... A>
int put(char* out, size_t size, const char* fmt, A... a) {
  // size must be at least 1, because the failure path writes out[0]. A result equal to size
  // already counts as cut, as the NUL would not fit.
  const int n = snprintf(out, size, fmt, a...);
  if (n >= 0 && size_t(n) < size) return 1;
  out[0] = 0;
  return 0;
}

bool is_search_host(const char* url) {
  const char* h;
  size_t n;
  if (!host_of(url, &h, &n)) return false;
  if (n > 4 && strncasecmp(h, "www.", 4) == 0) h += 4, n -= 4;
  const size_t k = strlen(kSearchName);
  return n > k + 1 && strncasecmp(h, kSearchName, k) == 0 && h[k] == '.';
}

bool id_char(char c) { return isalnum((unsigned char)c) || c == '_' || c == '-'; }

// An 11-character video identifier at p (nothing of one may follow it).
bool video_id(const char* p, char id[12]) {
  // The loop leaves at the first unfit character, the NUL included, so a short text is not read
  // past its end; p[11] is reached only after eleven valid characters.
  for (int k = 0; k < 11; k++) {
    if (!id_char(p[k])) return false;
    id[k] = p[k];
  }
  id[11] = 0;
  return !id_char(p[11]);
}

int watch_page(const char* id, char* out, size_t size) {
  return put(out, size, "https://%s/watch?v=%s", plug_yt_host, id);
}

// The path without query and fragment, at most 1,023 bytes.
void bare_path(const char* url, char* out) {
  // The caller's buffer must hold 1,024 bytes, as path in lite_rewrite does; no size is passed to
  // check it.
  const char* p = path_of(url);
  size_t n = strcspn(p, "?#");
  if (n > 1023) n = 1023;
  memcpy(out, p, n);
  out[n] = 0;
}

bool ends(const char* s, const char* tail) {
  const size_t n = strlen(s), t = strlen(tail);
  return n >= t && strcmp(s + n - t, tail) == 0;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// Does two separate jobs. A result link of the other search service ("/l/?uddg=...") is replaced
// by the target it carries, and a search address is either sent to that service or asked for in
// its script-free form. It also remembers the query in g_last_q, which google_fallback needs
// later.
int google_rewrite(const char* url, char* out, size_t size) {
  if (!url || !out || size < 2) return 0;
  if (url_host_is(url, kAltDomain) && starts(path_of(url), "/l/")) {
    const char* v = param(url, "uddg");
    if (!v) return 0;
    size_t o = 0;
    for (const char* p = v; *p && *p != '&'; p++) {
      if (o + 1 >= size) {  // the target does not fit whole
        out[0] = 0;
        return 0;
      }
      // Decodes one byte of the target: "%3A" gives 3 * 16 + 10 = 58, a colon. The second digit is
      // looked at only when the first is valid, so a "%" at the very end does not lead past the
      // NUL. A "%" without two hex digits is copied as it is.
      char c = *p;
      if (c == '+') {
        c = ' ';
      } else if (c == '%' && hex(p[1]) >= 0 && hex(p[2]) >= 0) {
        c = char(hex(p[1]) * 16 + hex(p[2]));
        p += 2;
      }
      // A target with control bytes or spaces is no address to follow.
      if ((unsigned char)c <= 0x20 || c == 0x7f) {
        out[0] = 0;
        return 0;
      }
      out[o++] = c;
    }
    out[o] = 0;
    if (o > 8 && (starts(out, "http://") || starts(out, "https://"))) return 1;
    out[0] = 0;
    return 0;
  }
  if (is_search_host(url) && starts(path_of(url), "/search")) {
    const char* q = param(url, "q");
    // The query is kept in its encoded form, which is why it can later be placed in another
    // address without encoding. It is cut at 511 bytes. Without a "q" the length is 0 and the old
    // text is cleared, so that the fallback cannot repeat an earlier search.
    size_t n = q ? strcspn(q, "&#") : 0;
    if (n > sizeof g_last_q - 1) n = sizeof g_last_q - 1;
    if (q) memcpy(g_last_q, q, n);
    g_last_q[n] = 0;
    // When the user goes straight to the other service there is nothing left to fall back from, so
    // the remembered query is cleared once the address is built.
    if (plug_opt("google", "ddg") && g_last_q[0]) {
      const int ok = put(out, size, "%s?q=%s", plug_ddg_url(), g_last_q);
      g_last_q[0] = 0;
      return ok;
    }
    // An address that already has "gbv" is left alone, which keeps the parameter from being
    // appended again and again. The test comes after the query was stored, so such a search can
    // still use the fallback.
    if (param(url, "gbv")) return 0;
    return put(out, size, "%s%cgbv=1", url, strchr(url, '?') ? '&' : '?');
  }
  return 0;
}

int google_fallback(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                    size_t post_size) {
  // Works only after google_rewrite has stored a query. The two refusal paths are enough by
  // themselves; a "/search" page is refused only if its body holds one of the listed texts.
  if (!url || !out || !size || !g_last_q[0] || !is_search_host(url)) return 0;
  const char* p = path_of(url);
  bool refused = starts(p, "/httpservice/retry/enablejs") || starts(p, "/sorry/");
  if (!refused && starts(p, "/search"))
    for (const char* t : {"/httpservice/retry/enablejs", "Zaktualizuj przegl", "update your browser",
                          "Update your browser"})
      if (has(body, len, t)) refused = true;
  if (!refused) return 0;
  const int ok = put(out, size, "%s?q=%s", plug_ddg_url(), g_last_q);
  if (post && post_size) post[0] = 0;
  // The query serves for one fallback and is then forgotten, so a further refusal without a new
  // search does not redirect again. This happens even if the address did not fit into out.
  g_last_q[0] = 0;
  return ok;
}

int ads_block(const char* url) {
  if (!url) return 0;
  // The loaded lists are asked first. A 0 from them does not say whether the host was allowed or
  // just not listed, so the built-in hosts below still apply in both cases.
  if (flt_block_url(url)) return 1;
  // The host as it is connected to, so that user information in front of it changes nothing.
  char h[128];
  if (!url_host(url, h, sizeof h)) return 0;
  const size_t n = strlen(h);
  const bool trackers = plug_opt("adblock", "trackers") != 0;
  for (const char* d : ad_hosts) {
    // With "trackers" off, hosts that stand in both lists are passed over here: gemius.pl is then
    // let through by this table, while doubleclick.net is still blocked.
    if (!trackers) {
      bool tracker = false;
      for (const char* t : track_hosts) tracker = tracker || strcmp(t, d) == 0;
      if (tracker) continue;
    }
    if (host_is(h, n, d)) return 1;
  }
  if (trackers)
    for (const char* d : track_hosts)
      if (host_is(h, n, d)) return 1;
  return 0;
}

// Returns 0 on every path: it sits among the rewrite hooks for its side effect, a consent cookie
// stored before the request, and plug_rewrite then goes on to the later rows. It stands before
// youtube in the table, so the cookie is set even when yt_rewrite goes on to change the address.
// An address that the google row rewrites does not get here in the same call.
int cookies_rewrite(const char* url, char* out, size_t size) {
  (void)out;
  (void)size;
  const char* h;
  size_t n;
  if (!url || !host_of(url, &h, &n) || n > 129) return 0;
  char host[130];
  for (size_t i = 0; i < n; i++) host[i] = lower(h[i]);
  host[n] = 0;
  char cookie[200];
  if (host_is(host, n, kYtDomain) || host_is(host, n, kYtShort)) {
    snprintf(cookie, sizeof cookie, "SOCS=CAI; Domain=.%s; Path=/; Secure", kYtDomain);
    cookie_set(plug_yt_host, "/", 1, cookie);
    return 0;
  }
  const size_t k = strlen(kSearchName);
  for (size_t i = 0; i + k < n; i++)
    if ((i == 0 || host[i - 1] == '.') && strncmp(host + i, kSearchName, k) == 0 && host[i + k] == '.') {
      snprintf(cookie, sizeof cookie, "SOCS=CAI; Domain=.%s; Path=/; Secure", host + i);
      cookie_set(host, "/", 1, cookie);
      break;
    }
  return 0;
}

int cookies_block(const char* url) {
  char h[128];
  if (!url_host(url, h, sizeof h)) return 0;
  const size_t n = strlen(h);
  for (const char* d : cmp_hosts)
    if (host_is(h, n, d)) return 1;
  return 0;
}

int cookies_css(const char* url, char* out, size_t size) {
  (void)url;
  // The sheet is copied whole or not at all. Its declaration stands at the end, so a shortened
  // copy would hide nothing. The copy includes the NUL, the returned length does not.
  if (!out || size < sizeof kConsentCss) return 0;
  memcpy(out, kConsentCss, sizeof kConsentCss);
  return int(sizeof kConsentCss - 1);
}

int lite_rewrite(const char* url, char* out, size_t size) {
  if (!url || !out || !size) return 0;
  char path[1024];
  if (plug_opt("lite", "cnn") && url_host_is(url, kNewsDomain) && !url_host_eq(url, kNewsText)) {
    bare_path(url, path);
    const size_t n = strlen(path);
    // "/index.html" is 11 bytes, so "/a/index.html" becomes "/a". A path that is nothing else
    // becomes empty, and the line below puts "/" in its place.
    if (n > 10 && ends(path, "/index.html")) path[n - 11] = 0;
    return put(out, size, "https://%s%s", kNewsText, path[0] ? path : "/");
  }
  if (plug_opt("lite", "github") && url_host_is(url, kCodeDomain) && !url_host_eq(url, kCodeSnippets)) {
    const char* p = path_of(url);
    const char* owner = p + 1;
    const char* repo = strchr(owner, '/');
    if (repo && repo > owner && *owner != '?' && *owner != '#') {
      const char* blob = strchr(repo + 1, '/');
      if (blob && blob > repo + 1 && starts(blob, "/blob/")) {
        // blob + 6 steps over "/blob/", and own_n covers owner and repository together:
        // "/a/b/blob/main/x.c" gives "a/b" and "main/x.c", joined as "/a/b/main/x.c" on the raw
        // host. Query and fragment are dropped.
        const char* rest = blob + 6;
        if (*rest && *rest != '?' && *rest != '#') {
          const int own_n = int(blob - owner);
          const int rest_n = int(strcspn(rest, "?#"));
          return put(out, size, "https://%s/%.*s/%.*s", kCodeRaw, own_n, owner, rest_n, rest);
        }
      }
    }
  }
  if (plug_opt("lite", "npr") && url_host_is(url, kRadioDomain) && !url_host_eq(url, kRadioText)) {
    const char* p = path_of(url);
    const char* seg[16];
    size_t len[16];
    int ns = 0;
    // Splits the path at slashes into at most 16 pieces that point into the address and are not
    // terminated, hence the separate lengths. The last piece may still carry a query.
    for (const char* s = p + (*p == '/'); ns < 16;) {
      const char* e = strchr(s, '/');
      seg[ns] = s;
      len[ns++] = e ? size_t(e - s) : strlen(s);
      if (!e) break;
      s = e + 1;
    }
    // Looks for a date, pieces of 4, 2 and 2 characters, and takes the piece after it as the
    // article number: "/2024/05/12/1250/title" gives "/1250" on the text site. Apart from articles
    // only the front page is redirected; other pages of the domain keep their address.
    for (int i = 0; i + 3 < ns; i++)
      if (len[i] == 4 && len[i + 1] == 2 && len[i + 2] == 2 && isdigit((unsigned char)seg[i][0]) &&
          isdigit((unsigned char)seg[i + 1][0])) {
        const int idn = int(strcspn(seg[i + 3], "/?#"));
        if (idn == 0) break;
        return put(out, size, "https://%s/%.*s", kRadioText, idn, seg[i + 3]);
      }
    if (strcmp(p, "/") == 0 || starts(p, "/?")) return put(out, size, "https://%s/", kRadioText);
    return 0;
  }
  if (plug_opt("lite", "ddg") && url_host_is(url, kAltDomain) && !url_host_eq(url, kAltLite) &&
      !url_host_eq(url, kAltHtml)) {
    const char* p = path_of(url);
    // Only the front page is moved, with or without a search. The query is copied still encoded,
    // and parameters after it are dropped.
    if (strcmp(p, "/") == 0 || starts(p, "/?")) {
      const char* q = param(url, "q");
      if (q) return put(out, size, "https://%s/lite/?q=%.*s", kAltLite, int(strcspn(q, "&#")), q);
      return put(out, size, "https://%s/lite/", kAltLite);
    }
  }
  if (plug_opt("lite", "reddit") && url_host_is(url, kForumDomain)) {
    const char* h = "";
    size_t n = 0;
    host_of(url, &h, &n);
    if (n >= strlen(kForumStatic) && strncasecmp(h, kForumStatic, strlen(kForumStatic)) == 0) return 0;
    bare_path(url, path);
    // Addresses that end in ".rss" must be left alone, since this block itself produces them and
    // would otherwise lengthen them on a second pass.
    if (ends(path, ".rss") || ends(path, ".json") || starts(path, "/media") || starts(path, "/gallery") ||
        starts(path, "/login"))
      return 0;
    const size_t k = strlen(path);
    // Removing the last slash avoids a doubled one: "/r/amiga/" becomes "/r/amiga/.rss", and the
    // front page becomes "/.rss".
    if (k && path[k - 1] == '/') path[k - 1] = 0;
    return put(out, size, "https://%s%s/.rss", kForumWww, path);
  }
  return 0;
}

// Brings short links, embeds, shorts and the other hosts to one form of address on plug_yt_host,
// the only host plug_yt_page accepts.
int yt_rewrite(const char* url, char* out, size_t size) {
  if (!url || !out || !size) return 0;
  const char* p = path_of(url);
  char id[12];
  if (url_host_is(url, kYtShort) && video_id(p + 1, id)) return watch_page(id, out, size);
  const bool main = url_host_eq(url, plug_yt_host);
  if (url_host_is(url, kYtDomain) || url_host_is(url, kYtPrivacy)) {
    for (const char* pre : {"/shorts/", "/embed/", "/live/"})
      if (starts(p, pre) && video_id(p + strlen(pre), id)) return watch_page(id, out, size);
    if (starts(p, "/watch")) {
      const char* v = param(url, "v");
      if (v && video_id(v, id)) {
        // A watch address on the main host without "&" is already in its final form. With further
        // parameters it is rebuilt from the identifier alone; the new address has no "&", so a
        // second pass stops here.
        if (main && !strchr(url, '&')) return 0;
        return watch_page(id, out, size);
      }
    }
  }
  if (main || !(url_host_is(url, kYtDomain) || url_host_is(url, kYtPrivacy) || url_host_is(url, kYtShort)))
    return 0;
  return put(out, size, "https://%s%s", plug_yt_host, p);
}

// ---- The per-site script list ----

namespace {

// Two arrays run in parallel, with entries valid from 0 to js_site_n - 1. The mode is 1 for allow
// and -1 for deny, and 0 is not stored since it means "no rule". The type is signed char because
// plain char is unsigned on some platforms, where -1 would read as 255.
char js_site_h[JS_SITE_MAX][JS_SITE_KEY];
signed char js_site_m[JS_SITE_MAX];
int js_site_n;

int site_find(const char* key) {
  for (int i = 0; i < js_site_n; i++)
    if (strcmp(js_site_h[i], key) == 0) return i;
  return -1;
}

}  // namespace

int plug_js_site_host(const char* text, char* out, size_t size) {
  if (!text || !out || size < JS_SITE_KEY) return 0;
  out[0] = 0;
  if (const char* s = strstr(text, "://")) text = s + 3;
  while (*text == ' ' || *text == '\t') text++;
  const char* h = text;
  const char* e = h;
  for (; *e && !strchr(" #/:?", *e); e++)
    if (*e == '@') h = e + 1;
  if (e - h >= 2 && h[0] == '*' && h[1] == '.') h += 2;
  if (e - h >= 4 && (strncmp(h, "www.", 4) == 0 || strncmp(h, "WWW.", 4) == 0)) h += 4;
  if (e - h > JS_SITE_KEY - 1) return 0;
  size_t n = 0;
  for (const char* p = h; p < e; p++) {
    const char c = lower(*p);
    // Only letters, digits, hyphens and dots pass, which also keeps the space, comma and signs of
    // the saved form out of the keys. The test below then asks for a dot inside, so a single word
    // such as "localhost" is refused.
    if (!isalnum((unsigned char)c) && c != '-' && c != '.') return 0;
    out[n++] = c;
  }
  while (n && out[n - 1] == '.') n--;
  out[n] = 0;
  if (!n || out[0] == '.' || !strchr(out, '.')) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int plug_js_site_set(const char* text, int mode) {
  char key[JS_SITE_KEY];
  if (!plug_js_site_host(text, key, sizeof key)) return 0;
  const int i = site_find(key);
  if (i >= 0) {
    if (mode == 0) {
      // Closes the gap and keeps the order: with 5 entries, removing index 1 moves 3. Both arrays
      // must move together. Indices used with plug_js_site_get shift after this.
      memmove(js_site_h[i], js_site_h[i + 1], size_t(js_site_n - i - 1) * JS_SITE_KEY);
      memmove(js_site_m + i, js_site_m + i + 1, size_t(js_site_n - i - 1));
      js_site_n--;
    } else {
      js_site_m[i] = mode > 0 ? 1 : -1;
    }
    return 1;
  }
  // Reached when the host is not in the list yet: there is nothing to remove, and a full list
  // takes no new entry. An existing entry can still be changed when the list is full.
  if (mode == 0 || js_site_n >= JS_SITE_MAX) return 0;
  memcpy(js_site_h[js_site_n], key, sizeof key);
  js_site_m[js_site_n++] = mode > 0 ? 1 : -1;
  return 1;
}

int plug_js_site(const char* url) {
  char host[128];
  if (!url_host(url, host, sizeof host)) return 0;
  const size_t n = strlen(host);
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < js_site_n; i++) {
    const size_t k = strlen(js_site_h[i]);
    // The longest matching key wins, whatever its place in the list. With "-example.pl" and
    // "+forum.example.pl", a page on forum.example.pl is allowed and the rest of the domain
    // denied. Keys are unique, so two matches cannot have the same length.
    if (k > best_len && host_is(host, n, js_site_h[i])) {
      best = i;
      best_len = k;
    }
  }
  return best < 0 ? 0 : js_site_m[best];
}

int plug_js_site_count() { return js_site_n; }

// A null for an index outside the list lets callers loop until the end. The text belongs to the
// list and changes when entries are removed or parsed anew.
const char* plug_js_site_get(int i, int* mode) {
  if (i < 0 || i >= js_site_n) return nullptr;
  if (mode) *mode = js_site_m[i];
  return js_site_h[i];
}

int plug_js_sites_fmt(char* buf, size_t size) {
  if (!buf || !size) return 0;
  size_t o = 0;
  buf[0] = 0;
  for (int i = 0; i < js_site_n; i++) {
    const size_t k = strlen(js_site_h[i]);
    // An entry needs its length plus a separator, the sign and the NUL. The first one that does
    // not fit ends the output, so no host is written half, and snprintf's result is the exact
    // length added to o.
    if (k + 3 >= size - o) break;
    o += size_t(snprintf(buf + o, size - o, "%s%c%s", o ? " " : "", js_site_m[i] > 0 ? '+' : '-', js_site_h[i]));
  }
  return int(o);
}

void plug_js_sites_parse(const char* text) {
  // The list is replaced, not extended, and a null text leaves it empty. If a host occurs twice,
  // the later sign wins, because plug_js_site_set overwrites the mode.
  js_site_n = 0;
  if (!text) return;
  for (const char* p = text; *p && *p != '\r';) {
    if (*p == ' ' || *p == ',') {
      p++;
      continue;
    }
    // Takes one entry such as "+example.pl" up to the next separator. Entries without a sign are
    // passed over. n is at least 1 here, as separators and the end were handled above, so the loop
    // moves forward each time.
    const size_t n = strcspn(p, " ,\r");
    if (n >= 2 && (*p == '+' || *p == '-')) {
      // Every key goes through the same check as the settings page's, so none can overrun its field.
      char tok[JS_SITE_KEY + 8];
      if (n - 1 < sizeof tok) {
        memcpy(tok, p + 1, n - 1);
        tok[n - 1] = 0;
        plug_js_site_set(tok, *p == '+' ? 1 : -1);
      }
    }
    p += n;
  }
}

int plug_js_allowed(const char* url) {
  if (!plug_on("js")) return 0;
  // Three levels decide in turn: the feature's switch, a rule for the site, then the "where"
  // option, whose index 0 admits pages without a rule and whose 1 admits only listed ones.
  const int m = plug_js_site(url);
  if (m) return m > 0 ? 1 : 0;
  return plug_opt("js", "where") == 0 ? 1 : 0;
}

int plug_js_skip(const char* url) {
  // An explicit allow rule beats the exceptions below. Search pages are skipped whether or not the
  // google feature is on, while the other two cases depend on their own feature's switch.
  if (!url || plug_js_site(url) > 0) return 0;
  if (is_search_host(url) || plug_yt_page(url)) return 1;
  if (plug_on("openfm") && ofm_site(url)) return 1;
  return 0;
}
