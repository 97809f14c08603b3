// The site-feature table and its dispatchers.
#include "features/plugin.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "features/openfm.h"

const char* plug_search_alt_base = "https://duckduckgo.com";
const char* plug_yt_host = "www.youtube.com";
const char* plug_yt_nocookie = "www.youtube-nocookie.com";
const char* plug_yt_img = "i.ytimg.com";
int32_t plug_ddg_html = 0;

namespace {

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

#define OPTS(t) t, int32_t(sizeof t / sizeof t[0])

}  // namespace

// The hooks of the search, consent, light-page, video-service and challenge features are added by those
// features; until then their rows take part in nothing.
SiteFeature plugins[nplugins] = {
    {"js", "JavaScript", "Skrypty na stronach (Brimlox)", 1, 0, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_js)},
    {"google", "Wyszukiwarki bez JavaScriptu",
     "Google w wersji podstawowej (bez JS), gdy odmowi - DuckDuckGo Lite; linki z wynikow prosto do celu.", 1, 0,
     nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_google)},
    {"adblock", "Blokada reklam",
     "Nie pobiera reklam i licznikow, ukrywa reklamy na stronach (listy EasyList w PROGDIR:Filters). Prawy "
     "przycisk na elemencie: Zablokuj element.",
     1, 0, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_adblock)},
    {"passwords", "Menadzer hasel",
     "Zapamietuje loginy i hasla (sejf szyfrowany haslem glownym) i wypelnia je przy logowaniu. Lista: "
     "about:passwords.",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_pw)},
    {"cookies", "Bez okienek o ciasteczkach",
     "Ukrywa okienka i paski zgody na ciasteczka (RODO), nie pobiera ich skryptow; YouTube i Google bez strony "
     "zgody (odmowa sledzenia).",
     1, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0},
    {"lite", "Lekkie wersje stron",
     "Otwiera wersje tekstowe ciezkich stron: Reddit (z kanalu RSS), CNN Lite, NPR Text, DuckDuckGo Lite, pliki "
     "GitHuba jako tekst. Szybciej i bez JavaScriptu.",
     1, 0, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_lite)},
    {"youtube", "YouTube bez JavaScriptu",
     "Wyszukiwanie, kanaly i strony filmow YouTube jako lekka strona: tytul, opis, kanal, wyswietlenia, "
     "miniatury, podobne filmy. Filmy osadzone na stronach - miniatura z odnosnikiem. Z dodatkiem Wideo: "
     "ogladanie filmow w Korvane (Ogladaj).",
     1, 1, nullptr, nullptr, nullptr, nullptr, 0, OPTS(o_yt)},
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

struct Defaults {
  int32_t on;
  int32_t opt[8];
};
Defaults g_def[nplugins];
bool g_def_taken = false;

void take_defaults() {
  if (g_def_taken) return;
  g_def_taken = true;
  for (int i = 0; i < nplugins; i++) {
    g_def[i].on = plugins[i].on;
    for (int k = 0; k < plugins[i].nopts && k < 8; k++) g_def[i].opt[k] = plugins[i].opts[k].value;
  }
}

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

bool host_eq(const char* h, size_t n, const char* domain) {
  return strlen(domain) == n && strncasecmp(h, domain, n) == 0;
}

}  // namespace

void plug_reset() {
  take_defaults();
  for (int i = 0; i < nplugins; i++) {
    plugins[i].on = g_def[i].on;
    plugins[i].hits = 0;
    for (int k = 0; k < plugins[i].nopts && k < 8; k++) plugins[i].opts[k].value = g_def[i].opt[k];
  }
  plug_ddg_html = 0;
}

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

int plug_dark_on() {
  static SiteFeature* dark = plug_find("dark");
  return dark && is_on(*dark) ? 1 : 0;
}

int plug_opt(const char* id, const char* key) {
  const SiteFeature* f = plug_find(id);
  if (!f || !key) return 0;
  for (int k = 0; k < f->nopts; k++)
    if (strcmp(f->opts[k].key, key) == 0) return f->opts[k].value;
  return 0;
}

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

int plug_any_css() {
  take_defaults();
  for (const SiteFeature& f : plugins)
    if (is_on(f) && f.css) return 1;
  return 0;
}

const char* plug_ddg_url() {
  static char u[160];
  snprintf(u, sizeof u, "%s%s", plug_search_alt_base, plug_ddg_html ? "/html/" : "/lite/");
  return u;
}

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

int plug_radio_link(const char* page_url, char* name, size_t name_size, char* link, size_t link_size) {
  if (!page_url || !plug_on("radio") || !plug_on("openfm") || !ofm_site(page_url)) return 0;
  char slug[128];
  if (ofm_page(page_url, slug, sizeof slug) && slug[0]) {
    char label[128];
    size_t o = 0;
    bool start = true;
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
  const int q = plug_opt("video", "quality") == 1 ? 480 : 240;
  snprintf(label, label_size, mode ? TR("[ Wideo %dp ] Odtworz w nowej karcie") : TR("[ Wideo %dp ] Pobierz plik MP4"),
           q);
  char enc[1400];
  size_t o = 0;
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
