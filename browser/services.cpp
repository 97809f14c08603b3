// The outside services of the browser core: one table of build defaults, replaced at start by the lines of
// "ENV:Korvane/services", so that a site, a mirror or a test can point any of them elsewhere without a rebuild.
#include <cstdio>
#include <cstring>

#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "ui/theme_install.h"

namespace {

// Counts the closing NUL, so the longest address accepted is 255 bytes.
constexpr int kUrlMax = 256;
constexpr int64_t kFileMax = 8192;

struct Row {
  Svc id;
  const char* name;
  const char* def;  // empty: the build names no such service, which is then off
  bool https_only;
  bool base;        // callers append paths: no trailing "/"
};

// The order follows Svc.
constexpr Row kRows[] = {
    {Svc::search, "search", "https://www.google.com", false, true},
    {Svc::search_alt, "search_alt", "https://duckduckgo.com", false, true},
    {Svc::themes, "themes", "https://addons.mozilla.org", true, true},
    {Svc::flt_pl, "filter_l_pl", "https://easylist-downloads.adblockplus.org/easylistpolish.txt", false, false},
    {Svc::flt_kad, "filter_l_kad",
     "https://raw.githubusercontent.com/MajkiIT/polish-ads-filter/master/polish-adblock-filters/adblock.txt", false,
     false},
    {Svc::flt_easy, "filter_l_easy", "https://easylist.to/easylist/easylist.txt", false, false},
    {Svc::flt_de, "filter_l_de", "https://easylist.to/easylistgermany/easylistgermany.txt", false, false},
    {Svc::flt_en, "filter_l_en",
     "https://pgl.yoyo.org/adservers/serverlist.php?hostformat=adblock&showintro=0&mimetype=plaintext", false,
     false},
    {Svc::wx_geo, "weather_geo", "https://geocoding-api.open-meteo.com", true, true},
    {Svc::wx, "weather", "https://api.open-meteo.com", true, true},
    {Svc::update, "update", "", true, true},
    {Svc::update_http, "update_http", "", false, true},
    {Svc::paste1, "paste1", "https://dpaste.com/api/v2/", false, false},
    {Svc::paste2, "paste2", "", false, false},
    {Svc::paste3, "paste3", "", false, false},
    {Svc::paste4, "paste4", "https://paste.rs/", false, false},
    {Svc::selftest_https, "selftest_https", "https://www.wikipedia.org", true, true},
    {Svc::selftest_css, "selftest_css", "", false, false},
    {Svc::forum, "forum", "", false, false},
};
static_assert(sizeof kRows / sizeof kRows[0] == size_t(Svc::count), "one row per service");

// The functions below index kRows by the Svc value, so a swapped pair of rows would give one
// service the name and rules of another. The row count alone would not notice a swap; this check
// stops the build.
constexpr bool rows_in_order() {
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; i++)
    if (kRows[i].id != Svc(i)) return false;
  return true;
}
static_assert(rows_in_order(), "rows follow the enum");

// svc_url returns pointers into this table, so a held pointer sees later changes. Copy the text if
// it has to outlast a svc_set or svc_reset.
char g_url[size_t(Svc::count)][kUrlMax];
bool g_init = false;

void init() {
  if (g_init) return;
  for (const Row& r : kRows) snprintf(g_url[size_t(r.id)], kUrlMax, "%s", r.def);
  g_init = true;
}

bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

// The modules that keep an endpoint of their own get the table's.
void hand_out() {
  br_search_base = g_url[size_t(Svc::search)];
  plug_search_alt_base = g_url[size_t(Svc::search_alt)];
  char host[kUrlMax];
  // The result needs no check: svc_host empties the buffer before it can fail, so a switched-off
  // service is handed on as an empty host.
  svc_host(Svc::themes, host, sizeof host);
  theme_amo_host(host);
}

}  // namespace

const char* svc_url(Svc s) {
  init();
  if (size_t(s) >= size_t(Svc::count)) return "";
  return g_url[size_t(s)];
}

const char* svc_name(Svc s) { return size_t(s) < size_t(Svc::count) ? kRows[size_t(s)].name : ""; }

// The match is exact and case-sensitive. On a miss or a null name *out keeps its old value.
int svc_find(const char* name, Svc* out) {
  for (const Row& r : kRows)
    if (name && strcmp(name, r.name) == 0) {
      if (out) *out = r.id;
      return 1;
    }
  return 0;
}

int svc_valid(Svc s, const char* url) {
  if (size_t(s) >= size_t(Svc::count) || !url) return 0;
  const Row& r = kRows[size_t(s)];
  if (!*url) return 1;  // switched off
  const size_t n = strlen(url);
  if (n >= size_t(kUrlMax)) return 0;
  const char* host;
  if (starts(url, "https://")) host = url + 8;
  else if (!r.https_only && starts(url, "http://")) host = url + 7;
  else return 0;
  // The address goes into requests and into pages: printable ASCII without quotes, angle brackets or spaces.
  for (const unsigned char* p = (const unsigned char*)url; *p; p++)
    if (*p <= 0x20 || *p >= 0x7F || *p == '"' || *p == '<' || *p == '>' || *p == '\\' || *p == '`') return 0;
  const size_t hl = strcspn(host, "/?#");
  if (hl == 0 || host[0] == ':' || memchr(host, '@', hl)) return 0;
  return 1;
}

// A refused address leaves the current one in place. An empty one is accepted and switches the
// service off.
int svc_set(Svc s, const char* url) {
  init();
  if (!svc_valid(s, url)) return 0;
  char* out = g_url[size_t(s)];
  snprintf(out, kUrlMax, "%s", url);
  if (kRows[size_t(s)].base) {
    size_t n = strlen(out);
    const char* host = strstr(out, "://");
    const size_t min = host ? size_t(host - out) + 4 : 0;
    while (n > min && out[n - 1] == '/') out[--n] = 0;
  }
  hand_out();
  return 1;
}

void svc_reset() {
  g_init = false;
  init();
  hand_out();
}

// Copies the host with its port, if there is one. A host that does not fit gives 0 and an empty
// string, never a shortened name.
int svc_host(Svc s, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  const char* u = svc_url(s);
  const char* h = strstr(u, "://");
  if (!h) return 0;
  h += 3;
  const size_t n = strcspn(h, "/?#");
  if (n == 0 || n >= size) return 0;
  memcpy(out, h, n);
  out[n] = 0;
  return 1;
}

int svc_load(const char* path) {
  // Defaults come back before the file is looked at, so a missing, empty, oversized or partly read
  // file leaves them in force and nothing from an earlier load survives.
  svc_reset();
  char text[kFileMax + 1];
  const int64_t size = plat_file_size(path);
  if (size <= 0 || size > kFileMax) return 0;
  const int64_t got = plat_read_file(path, text, size);
  if (got != size) return 0;
  text[got] = 0;
  int taken = 0;
  // Lines are cut in place. A blank line still starts with its LF and so does not end the loop;
  // the closing NUL does.
  for (char* line = text; line && *line;) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) line[--n] = 0;
    char* p = line + strspn(line, " \t");
    // The first '=' splits the line, so those in an address's query stay part of the value.
    char* eq = strchr(p, '=');
    if (*p && *p != '#' && eq) {
      char* ne = eq;
      while (ne > p && (ne[-1] == ' ' || ne[-1] == '\t')) ne--;
      *ne = 0;
      const char* v = eq + 1;
      v += strspn(v, " \t");
      Svc s;
      // Unknown names and refused addresses are skipped without stopping the load. When a name is
      // repeated, the last accepted line wins, and each accepted line is counted.
      if (svc_find(p, &s) && svc_set(s, v)) taken++;
    }
    line = nl ? nl + 1 : nullptr;
  }
  return taken;
}
