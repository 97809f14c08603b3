// Themes, the browser-core side: the list of built-in and installed themes, choosing one, installing an archive
// from a file, a direct address or a catalogue page, and the gallery page that searches the catalogue.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "net/http.h"
#include "ui/theme.h"
#include "ui/theme_install.h"

namespace {

// PROGDIR: is the AmigaDOS name for the directory the program was started from. Scanning, header
// reads, installs and local lookups all use this one folder.
const char* const kDir = "PROGDIR:Themes";
// 8 MiB, applied alike to archives read from disk and to downloaded ones.
constexpr int64_t kArchiveMax = 8 << 20;
// Cap for the reply about a single theme; the search list has its own, larger one below.
constexpr uint64_t kApiMax = 512 << 10;
constexpr uint64_t kListMax = 1 << 20;
constexpr int kPageSize = 12;
// A higher page number in the address falls back to page 1, and page 50 offers no "next" link.
constexpr int kLastPage = 50;

// Takes an explicit length so that callers can test a piece of a longer string, as is_xpi does
// with an address that carries a query. The comparison is case-sensitive.
bool ends_with(const char* s, size_t n, const char* tail) {
  const size_t t = strlen(tail);
  return n >= t && memcmp(s + n - t, tail, t) == 0;
}

bool web_url(const char* u) { return strncmp(u, "http://", 7) == 0 || strncmp(u, "https://", 8) == 0; }

// Leaves the pending message for about_themes to show. The format is translated first, null
// arguments become empty text, and a format with fewer %s ignores the rest.
void message(Browser* br, const char* format, const char* a, const char* b = nullptr) {
  snprintf(br->theme_msg, sizeof br->theme_msg, TR(format), a ? a : "", b ? b : "");
}

// The installed theme's dark flag, 0 when its header cannot be read.
int dark_of(const char* id) {
  char name[64];
  int dark = 0;
  if (!theme_info(kDir, id, name, sizeof name, &dark)) return 0;
  return dark;
}

// Installs archive bytes; the outcome is the pending message. 1 when the theme is now in use.
int install(Browser* br, Zone* zone, const uint8_t* data, uint64_t len, const char* hint) {
  status(br, "Motyw: instalowanie...", nullptr);
  plat_mkdir(kDir);
  char id[32], name[64], note[160];
  // note and name are read after the call, so they start as empty strings in case the installer
  // writes nothing to them.
  id[0] = name[0] = note[0] = 0;
  if (!theme_install(zone, data, len, kDir, hint, id, sizeof id, name, sizeof name, note, sizeof note)) {
    message(br, "Motyw: %s", note[0] ? note : TR("blad instalacji"));
    return 0;
  }
  // A non-empty theme_file is what makes an installed theme the current one, ahead of the built-in
  // number in br->theme.
  snprintf(br->theme_file, sizeof br->theme_file, "%s", id);
  br->theme_dark = dark_of(id);
  char shown[200];
  snprintf(shown, sizeof shown, TR("Zainstalowano motyw: %s"), name);
  if (note[0]) snprintf(br->theme_msg, sizeof br->theme_msg, "%.150s (%.40s)", shown, note);
  else snprintf(br->theme_msg, sizeof br->theme_msg, "%s", shown);
  return 1;
}

// What the scan of the themes folder found.
void scan_dir(ThemeScan* s) {
  // The callback appends at the counters held in this structure, so they must be zero before the
  // scan starts.
  memset(s, 0, sizeof *s);
  plat_dir_scan(kDir, theme_dir_cb, s);
}

bool installed(const ThemeScan* s, const char* id) {
  for (int i = 0; i < s->n_themes; i++)
    if (strcmp(s->themes[i], id) == 0) return true;
  return false;
}

// The id an archive would install as: its name without the extension, as the installer makes ids.
void archive_id(const char* file, char* out, int size) {
  char stem[40];
  snprintf(stem, sizeof stem, "%s", file);
  char* dot = strrchr(stem, '.');
  if (dot) *dot = 0;
  theme_make_id(stem, out, size);
}

// url_enc of the whole text; false when it does not fit (out then holds a cut copy that must not be used).
bool enc_whole(const char* text, char* out, size_t size) {
  // Predicts the encoded length: one byte for a plain character and three for any other, so "a/b"
  // needs 5. A shorter result from url_enc means the copy was cut.
  size_t need = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    const bool plain = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                       *p == '-' || *p == '.' || *p == '_' || *p == '~';
    need += plain ? 1 : 3;
  }
  url_enc(text, out, size);
  return strlen(out) == need;
}

// Carried through the catalogue parser to theme_gal_cb. rows counts the rows written, and zero
// makes the page say that nothing was found.
struct Gallery {
  StrBuf* sb;
  Browser* br;
  int rows;
};

// Values beyond 100000 either way become -1 and text without digits becomes 0. The caller turns
// both into page 1.
int dec_num(const char* v) {
  char* e;
  const long n = strtol(v, &e, 10);
  return n < -100000 || n > 100000 ? -1 : int(n);
}

}  // namespace

// Sorts one directory entry into archives or installed themes. The length limits match the slots:
// 39 characters and a terminator fill 40 bytes, and 37 less ".theme" leaves 31 plus a terminator
// for 32. Entries beyond the array sizes are dropped.
void theme_dir_cb(const char* name, int64_t, uint64_t, void* data) {
  ThemeScan* s = static_cast<ThemeScan*>(data);
  const size_t n = strlen(name);
  if (n >= 5 && n <= 39 && (ends_with(name, n, ".xpi") || ends_with(name, n, ".XPI"))) {
    if (s->n_archives < THEME_SCAN_ARCHIVES) snprintf(s->archives[s->n_archives++], 40, "%s", name);
  } else if (n >= 7 && n <= 37 && ends_with(name, n, ".theme")) {
    if (s->n_themes < THEME_SCAN_THEMES) snprintf(s->themes[s->n_themes++], 32, "%.*s", int(n - 6), name);
  }
}

// Works from the file name alone, without opening the archive. A name that yields an empty id
// counts as not installed.
int br_theme_installed(const ThemeScan* scan, const char* archive) {
  char id[40];
  archive_id(archive, id, sizeof id);
  return id[0] && installed(scan, id) ? 1 : 0;
}

// Fills out with the built-in themes, then the installed ones, then archives not yet installed,
// stopping at max. Each id is a key that br_theme_use understands: a digit, a theme id or an
// archive file name.
int br_theme_list(Browser* br, ThemeListEntry* out, int max) {
  static const char* const kBuiltIn[] = {"Jasny", "Ciemny", "Szary"};
  int n = 0;
  for (int i = 0; i < 3 && n < max; i++, n++) {
    ThemeListEntry& e = out[n];
    memset(&e, 0, sizeof e);
    snprintf(e.name, sizeof e.name, "%s", TR(kBuiltIn[i]));
    snprintf(e.id, sizeof e.id, "%d", i);
    // br->theme keeps its old number while an installed theme is in use, so the number alone does
    // not decide what is current.
    e.current = !br->theme_file[0] && br->theme == i;
  }
  ThemeScan scan;
  scan_dir(&scan);
  for (int i = 0; i < scan.n_themes && n < max; i++) {
    char name[64];
    int dark = 0;
    // A theme whose header cannot be read is left out of the list.
    if (!theme_info(kDir, scan.themes[i], name, sizeof name, &dark)) continue;
    ThemeListEntry& e = out[n++];
    memset(&e, 0, sizeof e);
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.id, sizeof e.id, "%s", scan.themes[i]);
    e.current = strcmp(scan.themes[i], br->theme_file) == 0;
  }
  for (int i = 0; i < scan.n_archives && n < max; i++) {
    // An archive whose theme is already listed would otherwise show up as a second entry.
    if (br_theme_installed(&scan, scan.archives[i])) continue;
    ThemeListEntry& e = out[n++];
    memset(&e, 0, sizeof e);
    snprintf(e.name, sizeof e.name, "%s", scan.archives[i]);
    snprintf(e.id, sizeof e.id, "%s", scan.archives[i]);
    e.archive = 1;
  }
  return n;
}

// Looks only at the part before "?" or "#", so "a.xpi?src=1" qualifies. The extension must be
// wholly lower or wholly upper case, with at least one character before it.
bool is_xpi(const char* text) {
  if (!text) return false;
  const size_t n = strcspn(text, "?#");
  return n >= 5 && (ends_with(text, n, ".xpi") || ends_with(text, n, ".XPI"));
}

// Accepts a built-in digit, an archive name or an installed theme id, in that order of testing.
// Preferences are saved only on success; every refusal returns 0 before reaching the save.
int br_theme_use(Browser* br, const char* key) {
  br->theme_msg[0] = 0;
  if (!key) return 0;
  if ((key[0] == '0' || key[0] == '1' || key[0] == '2') && !key[1]) {
    br->theme = key[0] - '0';
    // Must be emptied, because a remaining file name would take precedence over the number just
    // set.
    br->theme_file[0] = 0;
  } else if (strlen(key) >= 5 && is_xpi(key)) {
    // A successful install has already set theme_file and theme_dark, so only the saving is left
    // to do.
    if (!theme_local(br, key)) return 0;
  } else {
    // A longer key cut to the field would name another theme.
    if (!key[0] || strlen(key) >= sizeof br->theme_file || strchr(key, '/') || strchr(key, ':')) return 0;
    char name[64];
    int dark = 0;
    // The header is read before anything is changed, so an unreadable theme leaves the current
    // choice in place.
    if (!theme_info(kDir, key, name, sizeof name, &dark)) return 0;
    snprintf(br->theme_file, sizeof br->theme_file, "%s", key);
    br->theme_dark = dark;
  }
  br_prefs_save(br);
  return 1;
}

// Returns 0 in two ways that callers tell apart: with theme_msg empty no file was found, and with
// a message set the file was found but could not be installed.
int theme_local(Browser* br, const char* file) {
  br->theme_msg[0] = 0;
  if (!file || !*file) return 0;
  char path[300] = "";
  bool found = false;
  for (int i = 0; i < 4 && !found; i++) {
    char name[300];
    // The four attempts are the name as given, the name with ".xpi", and then the same two inside
    // the themes folder.
    snprintf(name, sizeof name, "%s%s", file, i & 1 ? ".xpi" : "");
    if (i < 2) snprintf(path, sizeof path, "%s", name);
    else plat_join(path, sizeof path, kDir, name);
    // A path cut to the buffer would name another file.
    if (strlen(name) >= sizeof name - 1 || strlen(path) >= sizeof path - 1) continue;
    // An empty file does not count as found, so the search goes on to the next candidate.
    found = plat_file_size(path) >= 1;
  }
  if (!found) return 0;
  const int64_t size = plat_file_size(path);
  if (size > kArchiveMax) {
    message(br, "Motyw: %s", TR("plik za duzy"));
    return 0;
  }
  const char* base = file;
  // Both "/" and ":" end a path prefix on AmigaDOS. "Work:dl/dark.xpi" has the base "dark.xpi",
  // which gives the hint "dark" below.
  for (const char* p = file; *p; p++)
    if (*p == '/' || *p == ':') base = p + 1;
  char hint[64];
  snprintf(hint, sizeof hint, "%.60s", base);
  hint[strcspn(hint, ".")] = 0;
  Zone* zone = zone_create("motyw", 0);
  if (!zone) {
    message(br, "Za malo pamieci", nullptr);
    return 0;
  }
  int ok = 0;
  uint8_t* data = static_cast<uint8_t*>(zone_alloc(zone, uint64_t(size) + 1));
  // A short read is treated as a failure, so a partly read archive never reaches the installer.
  if (!data || plat_read_file(path, data, size) != size) message(br, "nie moge czytac %s", path);
  else ok = install(br, zone, data, uint64_t(size), hint);
  // Frees the archive bytes with the zone; what must outlive them was copied into br by install.
  zone_destroy(zone);
  return ok;
}

// Text without a scheme is tried as a local file first and only then as a web address. A catalogue
// page is resolved to its archive address through the API, while other addresses are downloaded
// directly. The outcome is left in theme_msg and the status line.
void theme_from_url(Browser* br, const char* text_in) {
  if (!text_in) return;
  while (*text_in == ' ') text_in++;
  char text[BR_URL];
  snprintf(text, sizeof text, "%s", text_in);
  if (!text[0]) return;
  char addr[BR_URL + 8];
  if (!strstr(text, "://")) {
    if (theme_local(br, text)) return;
    // A message means the file exists but failed to install, so the same text must not be tried as
    // a host name.
    if (br->theme_msg[0]) return;
    // Without a dot this cannot be a full host name, and a colon suggests an AmigaDOS volume, so
    // the text is reported as a missing file.
    if (!strchr(text, '.') || strchr(text, ':')) {
      message(br, "Nie znaleziono pliku %s (ani w %s)", text, kDir);
      return;
    }
    snprintf(addr, sizeof addr, "https://%s", text);
  } else {
    snprintf(addr, sizeof addr, "%s", text);
  }
  br->theme_msg[0] = 0;
  // Only web addresses are fetched: a typed or linked file:, ftp: or other scheme installs nothing.
  if (!web_url(addr)) {
    message(br, "Motyw: %s", TR("adres musi zaczynac sie od http:// albo https://"));
    return;
  }
  // The slug: the last non-empty path segment, cut at the first "." and "?".
  char slug[128] = "";
  {
    // web_url has already accepted the address, so "://" is certain to be found.
    const char* host = strstr(addr, "://") + 3;
    const char* path = host + strcspn(host, "/?#");
    const char* end = path + strcspn(path, "?#");
    while (end > path && end[-1] == '/') end--;
    const char* seg = end;
    while (seg > path && seg[-1] != '/') seg--;
    // For the path "/get/dark-sky.xpi?src=1" the segment is "dark-sky.xpi", and the cut on the
    // next line leaves "dark-sky".
    snprintf(slug, sizeof slug, "%.*s", int(end - seg < 127 ? end - seg : 127), seg);
    slug[strcspn(slug, ".?")] = 0;
  }
  char archive[BR_URL];
  const size_t alen = strlen(addr);
  if (alen >= sizeof archive) {  // a cut address would fetch another file
    message(br, "Adres za dlugi", nullptr);
    return;
  }
  // The given address is the default download target; the catalogue branch below replaces it with
  // the one found in the reply.
  memcpy(archive, addr, alen + 1);
  Zone* zone = zone_create("motyw", 0);
  if (!zone) {
    message(br, "Za malo pamieci", nullptr);
    return;
  }
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(zone, 1, sizeof(FetchResult)));
  char api[400], api_slug[128];
  bool go = fr != nullptr;
  if (!fr) message(br, "Za malo pamieci", nullptr);
  // True when the address is recognised as a catalogue page. The slug it yields then replaces the
  // one guessed from the path.
  if (go && theme_amo_api(addr, api, sizeof api, api_slug, sizeof api_slug)) {
    snprintf(slug, sizeof slug, "%s", api_slug);
    status(br, "Motyw: pytam katalog o %s...", slug);
    const int ok = http_get(zone, api, fr, kApiMax, nullptr, nullptr);
    // The file address comes from the reply, so it has to pass the same http/https test as a typed
    // one.
    if (!ok || fr->status != 200 || fr->truncated || !fr->body ||
        !theme_amo_file(fr->body, fr->length, archive, sizeof archive) || !web_url(archive)) {
      message(br, "Nie ma motywu %s w katalogu (%s)", slug, fr->error[0] ? fr->error : "API");
      status(br, "Motyw: blad instalacji", nullptr);
      go = false;
    }
    if (fr->body) zone_free(fr->body);
    // The structure is reused for the download, so the status, error and body pointer of the first
    // request must not linger.
    memset(fr, 0, sizeof *fr);
  }
  if (go) {
    status(br, "Motyw: pobieranie %s", archive);
    // One byte more than allowed is requested, so that an oversized file shows up as a length
    // above the limit and gets its own message.
    const int ok = http_get(zone, archive, fr, uint64_t(kArchiveMax) + 1, nullptr, nullptr);
    char reason[160] = "";
    if (!ok || !fr->body) snprintf(reason, sizeof reason, "%s", fr->error[0] ? fr->error : "HTTP 0");
    else if (fr->status != 200) snprintf(reason, sizeof reason, "HTTP %d", int(fr->status));
    else if (fr->length > uint64_t(kArchiveMax)) snprintf(reason, sizeof reason, "%s", TR("plik za duzy"));
    // A body that ended early is a damaged archive, not a theme.
    else if (fr->truncated) snprintf(reason, sizeof reason, "%s", fr->error[0] ? fr->error : TR("przerwane"));
    // An empty reason is the sign that every download check passed.
    if (reason[0]) {
      message(br, "Nie moge pobrac motywu: %s", reason);
      status(br, "Motyw: blad instalacji", nullptr);
    } else if (install(br, zone, reinterpret_cast<const uint8_t*>(fr->body), fr->length, slug)) {
      status(br, "Motyw zainstalowany", nullptr);
    } else {
      status(br, "Motyw: blad instalacji", nullptr);
    }
  }
  zone_destroy(zone);
}

// Called through theme_amo_list for the themes in the reply, appending one table row each. Names
// and addresses come from outside, so they are escaped or URL-encoded before they enter the page.
void theme_gal_cb(void* data, const char* slug, const char* name, const char* file_url, const char* thumb_url,
                  long users) {
  (void)slug;
  Gallery* g = static_cast<Gallery*>(data);
  StrBuf* sb = g->sb;
  // A row is written whole or not at all, and the paging line and the note after the rows keep their room.
  if (!sb || sb->cap - sb->len < 6144) return;
  // A cut address would install another file: such a row gets no link.
  char enc[600];
  const bool fits = enc_whole(file_url, enc, sizeof enc);
  sb_raw(sb, "<tr><td>");
  if (thumb_url && web_url(thumb_url)) {
    sb_raw(sb, "<img src=\"");
    sb_esc(sb, thumb_url);
    sb_raw(sb, "\" width=360 height=48 alt=\"\"><br>");
  }
  sb_raw(sb, "<b>");
  sb_esc_cs(sb, name, 0);
  sb_raw(sb, "</b> <small>");
  char t[80];
  snprintf(t, sizeof t, TR("%ld uzytkownikow"), users);
  sb_esc(sb, t);
  sb_raw(sb, "</small>");
  if (fits && web_url(file_url)) {
    sb_raw(sb, " &nbsp; <a href=\"about:set?theme_get=");
    sb_raw(sb, enc);
    sb_raw(sb, "\">");
    sb_add(sb, "[ Zainstaluj ]");
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</td></tr>");
  // Counted only after the row is written, so rows skipped for lack of room are not included.
  g->rows++;
}

// Parses the query and shows any pending message. It then either asks about one linked theme and
// stops, or draws the search form, the sort links and a page of catalogue results. Links that
// install go through about:set with the theme_get parameter.
void about_themes(Browser* br, const char* query, StrBuf* sb) {
  char q[120] = "", sort[16] = "", install_url[BR_URL] = "";
  int page = 1;
  for (const char* p = query ? query : ""; *p;) {
    const size_t n = strcspn(p, "&");
    char part[BR_URL];
    snprintf(part, sizeof part, "%.*s", int(n < sizeof part ? n : sizeof part - 1), p);
    auto value = [&](char* out, size_t size, const char* v) {
      snprintf(out, size, "%.*s", int(size - 1), v);  // a search text may be cut
      // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a%2Bb+c"
      // turns into "a+b c".
      for (char* c = out; *c; c++)
        if (*c == '+') *c = ' ';
      pct_decode(out);
    };
    if (strncmp(part, "q=", 2) == 0) value(q, sizeof q, part + 2);
    else if (strncmp(part, "sort=", 5) == 0) snprintf(sort, sizeof sort, "%.15s", part + 5);
    else if (strncmp(part, "page=", 5) == 0) page = dec_num(part + 5);
    else if (strncmp(part, "install=", 8) == 0) {
      // Unlike the search text, an address keeps its "+" characters, since there they may be
      // literal.
      snprintf(install_url, sizeof install_url, "%s", part + 8);
      pct_decode(install_url);
    }
    p += n;
    if (*p == '&') p++;
  }
  // Also catches the 0 and -1 that dec_num gives for unusable numbers.
  if (page < 1 || page > kLastPage) page = 1;
  // Anything but the two named orders becomes "users". sort is later written unescaped into the
  // page and the request, so it must be one of these three words.
  if (strcmp(sort, "rating") != 0 && strcmp(sort, "created") != 0) snprintf(sort, sizeof sort, "users");

  sb_add(sb, "<title>Motywy</title><h1>Motywy z Firefoksa</h1>");
  if (br->theme_msg[0]) {
    sb_raw(sb, "<p><b>");
    sb_esc(sb, br->theme_msg);
    sb_raw(sb, "</b> &nbsp; <a href=\"about:preferences\">");
    sb_add(sb, "Ustawienia");
    sb_raw(sb, "</a></p>");
    // Cleared once shown, so that reloading the page does not repeat it.
    br->theme_msg[0] = 0;
  }

  // A theme archive linked from a web page: the user confirms the one install, nothing else happens here.
  if (install_url[0]) {
    char enc[600];
    const bool fits = enc_whole(install_url, enc, sizeof enc);
    sb_raw(sb, "<p>");
    sb_add(sb, "Strona prosi o zainstalowanie motywu:");
    sb_raw(sb, "</p><p><b>");
    sb_esc(sb, install_url);
    sb_raw(sb, "</b></p>");
    // An address that is not http or https, or does not fit when encoded, is still displayed but
    // gets no install link.
    if (web_url(install_url) && fits) {
      sb_raw(sb, "<p><a href=\"about:set?theme_get=");
      sb_raw(sb, enc);
      sb_raw(sb, "\"><b>");
      sb_add(sb, "Zainstaluj");
      sb_raw(sb, "</b></a> &nbsp; <a href=\"about:themes\">");
      sb_add(sb, "Anuluj");
      sb_raw(sb, "</a></p>");
    }
    return;
  }

  sb_raw(sb, "<form action=\"about:themes\">");
  sb_add(sb, "Szukaj:");
  sb_raw(sb, " <input type=text name=q size=30 value=\"");
  sb_esc(sb, q);
  // The hidden field carries the chosen order along when a new search is submitted.
  sb_raw(sb, "\"><input type=hidden name=sort value=\"");
  sb_raw(sb, sort);
  sb_raw(sb, "\"> <input type=submit value=\"");
  sb_esc(sb, TR("Szukaj"));
  sb_raw(sb, "\"></form><p>");
  // q holds at most 119 bytes, which encode to 357 at three each, so the text fits whole.
  char eq[400];
  url_enc(q, eq, sizeof eq);
  static const char* const kSorts[][2] = {
      {"users", "Popularne"}, {"rating", "Najlepiej oceniane"}, {"created", "Najnowsze"}};
  for (const auto& s : kSorts) {
    char t[600];
    if (strcmp(sort, s[0]) == 0) {
      snprintf(t, sizeof t, "<b>[ %s ]</b> &nbsp; ", TR(s[1]));
    } else {
      snprintf(t, sizeof t, "<a href=\"about:themes?q=%s&amp;sort=%s\">%s</a> &nbsp; ", eq, s[0], TR(s[1]));
    }
    sb_raw(sb, t);
  }
  sb_raw(sb, "</p>");

  char base[300];
  snprintf(base, sizeof base, "%s", svc_url(Svc::themes));
  char path[900];  // the base and the encoded query whole
  // The q parameter is left out entirely for an empty search, which then lists themes by the sort
  // order alone.
  snprintf(path, sizeof path, "%s/api/v5/addons/search/?app=firefox&type=statictheme&page_size=%d&sort=%s&page=%d%s%s",
           base, kPageSize, sort, page, q[0] ? "&q=" : "", q[0] ? eq : "");
  // With no service address no zone is made, fr stays null and the page takes the error branch
  // without a request.
  Zone* zone = base[0] ? zone_create("motywy", 0) : nullptr;
  FetchResult* fr = zone ? static_cast<FetchResult*>(zone_calloc(zone, 1, sizeof(FetchResult))) : nullptr;
  bool ok = false;
  if (fr) {
    status(br, "Motywy: pytam katalog...", nullptr);
    // A truncated reply is refused as a whole rather than parsed in part.
    ok = http_get(zone, path, fr, kListMax, nullptr, nullptr) && fr->status == 200 && fr->body && !fr->truncated;
  }
  if (!ok) {
    sb_raw(sb, "<p><b>");
    sb_add(sb, "Nie moge pobrac listy motywow z katalogu.");
    sb_raw(sb, "</b>");
    char why[160] = "";
    // fr can be null here. The transport's own error text is preferred, and the HTTP status is
    // used when there is none.
    if (fr && fr->error[0]) snprintf(why, sizeof why, "%s", fr->error);
    else if (fr && fr->status && fr->status != 200) snprintf(why, sizeof why, "HTTP %d", int(fr->status));
    if (why[0]) {
      sb_raw(sb, " ");
      sb_esc(sb, why);
    }
    sb_raw(sb, "</p>");
  } else {
    Gallery g{sb, br, 0};
    long total = 0;
    sb_raw(sb, "<table cellpadding=6>");
    // Runs theme_gal_cb for the rows and reports the overall number of hits in total, which
    // decides on the "next" link.
    theme_amo_list(fr->body, fr->length, theme_gal_cb, &g, &total);
    sb_raw(sb, "</table>");
    if (!g.rows) sb_add(sb, "<p>Nic nie znaleziono.</p>");
    sb_raw(sb, "<p>");
    char t[700];
    if (page > 1) {
      snprintf(t, sizeof t, "<a href=\"about:themes?q=%s&amp;sort=%s&amp;page=%d\">&lt;&lt; %s</a> &nbsp; ", eq, sort,
               page - 1, TR("Poprzednie"));
      sb_raw(sb, t);
    }
    snprintf(t, sizeof t, TR("Strona %d"), page);
    sb_esc(sb, t);
    // With 30 hits at 12 a page, pages 1 and 2 get a "next" link (12 and 24 are below 30), and
    // page 3 does not, as 36 is past the end.
    if (page < kLastPage && long(page) * kPageSize < total) {
      snprintf(t, sizeof t, " &nbsp; <a href=\"about:themes?q=%s&amp;sort=%s&amp;page=%d\">%s &gt;&gt;</a>", eq, sort,
               page + 1, TR("Nastepne"));
      sb_raw(sb, t);
    }
    sb_raw(sb, "</p>");
  }
  // The reply lives in this zone, so it is released only after the list and any error text have
  // been written.
  if (zone) zone_destroy(zone);
  sb_add(sb, "<p><small>Motywy z katalogu addons.mozilla.org (Mozilla). Grafika bez animacji; tla JPEG jeszcze nie.</small></p>");
  status(br, "", nullptr);
}
