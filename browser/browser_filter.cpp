// The browser core's side of the ad-block filters and of a site's data: loading the filter tables on first need,
// downloading the public lists and keeping them fresh, hiding an element for good, and clearing a site's cache
// entries and cookies.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/filter.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"

uint8_t flt_ready = 0;

namespace {

const char* const kDir = "PROGDIR:Filters";
const char* const kNew = "PROGDIR:Filters/lista.new";
constexpr int kLine = 2048;
constexpr int kBuf = 8192;
constexpr int kMinRules = 50;
constexpr int64_t kWeek = 604800, kMonth = 2592000;

struct FileDate {
  const char* name;
  uint64_t mtime;
  int64_t size;
};

// Buffered writes of the new list; a failed write is remembered, so a list that did not reach the disk whole is
// never put in place.
struct Out {
  PlatFile f;
  char* buf;
  int n;
  bool failed;
  void flush() {
    if (n && !failed && plat_fwrite(f, buf, n) != n) failed = true;
    n = 0;
  }
  void put(const char* p, int k) {
    while (k > 0) {
      const int room = kBuf - n;
      const int m = k < room ? k : room;
      memcpy(buf + n, p, size_t(m));
      n += m, p += m, k -= m;
      if (n == kBuf) flush();
    }
  }
};

bool page_site(const Tab* tab, char* out, size_t size) {
  out[0] = 0;
  return tab && url_site(tab->url, out, size) && out[0];
}

}  // namespace

void fdate_cb(const char* name, int64_t size, uint64_t mtime, void* data) {
  FileDate* d = static_cast<FileDate*>(data);
  // Names on the platform's volumes match whatever their letter case.
  if (strcasecmp(name, d->name) != 0) return;
  d->mtime = mtime;
  d->size = size;
}

int flt_list_idx(const char* key) {
  for (int i = 0; i < FLT_LISTS; i++)
    if (key && strcmp(flists[i].option, key) == 0) return i;
  return -1;
}

void flt_file_info(int i, uint64_t* mtime, int64_t* size) {
  FileDate d{i >= 0 && i < FLT_LISTS ? flists[i].file : "", 0, -1};
  if (d.name[0]) plat_dir_scan(kDir, fdate_cb, &d);
  if (mtime) *mtime = d.mtime;
  if (size) *size = d.size;
}

int flt_list_drop(int i) {
  if (i < 0 || i >= FLT_LISTS) return 0;
  char path[200];
  plat_join(path, sizeof path, kDir, flists[i].file);
  return plat_fdelete(path);
}

void br_filters_reload() {
  if (!plug_on("adblock")) {
    flt_free();
    flt_ready = 0;
    return;
  }
  const char* skip[FLT_LISTS];
  int n = 0;
  for (int i = 0; i < FLT_LISTS; i++)
    if (!plug_opt("adblock", flists[i].option)) skip[n++] = flists[i].file;
  flt_skip(skip, n);
  flt_load(kDir);
  flt_ready = 1;
}

void flt_update(Browser* br) {
  const int upd = plug_opt("adblock", "upd");
  const int64_t interval = upd == 1 ? kWeek : upd == 2 ? kMonth : 0;
  const int64_t now = plat_time();
  for (int i = 0; i < FLT_LISTS; i++) {
    if (!plug_opt("adblock", flists[i].option)) continue;
    uint64_t mtime = 0;
    int64_t size = -1;
    flt_file_info(i, &mtime, &size);
    const bool missing = size < 0;
    const bool old = interval && mtime && int64_t(mtime) <= now && now - int64_t(mtime) > interval;
    if (missing || old) flt_fetch(br, i);
  }
}

void flt_need(Browser* br) {
  if (flt_ready || !plug_on("adblock")) return;
  if (br) flt_update(br);
  br_filters_reload();
}

int flt_fetch(Browser* br, int i) {
  if (i < 0 || i >= FLT_LISTS) return 0;
  const char* file = flists[i].file;
  const char* src = svc_url(Svc(int(Svc::flt_pl) + i));
  Zone* zone = zone_create("fltdl", 0x18000);
  if (!zone) return 0;
  char* in = static_cast<char*>(zone_alloc(zone, kBuf));
  char* wbuf = static_cast<char*>(zone_alloc(zone, kBuf));
  char* line = static_cast<char*>(zone_alloc(zone, kLine));
  HttpInfo* info = static_cast<HttpInfo*>(zone_calloc(zone, 1, sizeof(HttpInfo)));
  if (!in || !wbuf || !line || !info) {
    zone_destroy(zone);
    return 0;
  }
  status(br, "Blokada reklam: pobieranie listy %s...", file);
  HttpRequest* r = nullptr;
  if (src[0]) {
    http_no_gzip = 1;
    r = http_open(zone, src, info);
    http_no_gzip = 0;
  }
  if (!r || info->status != 200) {
    if (r) http_close(r);
    status(br, "Blokada reklam: nie moge pobrac listy %s", file);
    zone_destroy(zone);
    return 0;
  }
  plat_mkdir(kDir);
  Out out{plat_fopen_w(kNew), wbuf, 0, false};
  if (!out.f) {
    http_close(r);
    status(br, "Blokada reklam: nie moge pobrac listy %s", file);
    zone_destroy(zone);
    return 0;
  }
  char head[1700];
  const int hn = snprintf(head, sizeof head, "! Korvane: %s (tylko reguly, ktore Korvane rozumie)\n", src);
  out.put(head, hn < int(sizeof head) ? hn : int(sizeof head) - 1);
  long rules = 0;
  int len = 0;
  uint64_t got = 0, next_note = 65536;
  auto end_line = [&]() {
    while (len && (line[len - 1] == ' ' || line[len - 1] == '\r')) len--;
    if (len && flt_line_ok(line, size_t(len))) {
      out.put(line, len);
      out.put("\n", 1);
      rules++;
    }
    len = 0;
  };
  bool cut = false;  // the rest of an overlong line is dropped
  for (;;) {
    const int k = http_read(r, in, kBuf);
    if (k <= 0) break;
    for (int j = 0; j < k; j++) {
      const char c = in[j];
      if (c == '\n') {
        if (!cut) end_line();
        len = 0;
        cut = false;
      } else if (!cut) {
        line[len++] = c;
        if (len == kLine - 1) {
          end_line();
          cut = true;
        }
      }
    }
    got += uint64_t(k);
    if (got >= next_note) {
      char t[120];
      snprintf(t, sizeof t, "%s %ld KB", file, long(got >> 10));
      status(br, "Blokada reklam: pobieranie listy %s...", t);
      next_note += 65536;
    }
  }
  if (!cut) end_line();
  const bool whole = http_complete(r) != 0;
  http_close(r);
  out.flush();
  plat_fclose(out.f);
  char path[200];
  plat_join(path, sizeof path, kDir, file);
  // A cut body or an answer with hardly any rules (an error page) keeps the list that is there; the new one takes
  // its place in one step, so a crash leaves one list or the other.
  const bool ok = whole && !out.failed && rules > kMinRules && plat_replace(kNew, path);
  if (!ok) plat_fdelete(kNew);
  zone_destroy(zone);
  if (!ok) {
    status(br, "Blokada reklam: nie moge pobrac listy %s", file);
    return 0;
  }
  char t[120];
  snprintf(t, sizeof t, "%s: %ld", file, rules);
  status(br, "Blokada reklam: lista pobrana (%s regul)", t);
  return 1;
}

void url_host(const char* url, char* out) {
  out[0] = 0;
  const char* p = url ? strstr(url, "://") : nullptr;
  if (!p) return;
  p += 3;
  // User information before the host ("http://user:pw@host/") names no host.
  const size_t auth = strcspn(p, "#/?");
  for (size_t i = auth; i > 0; i--)
    if (p[i - 1] == '@') {
      p += i;
      break;
    }
  size_t n = strcspn(p, "#/:?");
  if (n > 255) n = 255;
  for (size_t i = 0; i < n; i++) out[i] = char(tolower((unsigned char)p[i]));
  out[n] = 0;
  if (n > 4 && strncmp(out, "www.", 4) == 0) memmove(out, out + 4, n - 3);
}

int br_block_element(Tab* tab, const char* selector) {
  if (!tab || !selector || !*selector) return 0;
  // The selector becomes a line of the user's rule file and a rule of every page's hiding sheet.
  for (const unsigned char* p = (const unsigned char*)selector; *p; p++)
    if (*p == '{' || *p == '}' || *p < 0x20 || *p == 0x7F) return 0;
  char host[256];
  url_host(tab->url, host);
  if (!host[0]) return 0;
  flt_need(nullptr);
  return flt_add_user(kDir, host, selector);
}

int br_site_base(const char* url, char* out, size_t size) { return url_site(url, out, size) && out[0] ? 1 : 0; }

int br_site_cookies(Tab* tab) {
  char site[256];
  if (!page_site(tab, site, sizeof site)) return 0;
  cookie_private(tab->priv ? 1 : 0);
  return cookie_count_site(site);
}

int br_site_clear_cookies(Tab* tab) {
  char site[256];
  if (!tab || tab->priv || !page_site(tab, site, sizeof site)) return 0;
  cookie_private(0);
  const int n = cookie_drop_site(site);
  if (n > 0 && cookie_enabled()) cookie_save("PROGDIR:User/Cookies.txt");
  return n;
}

int br_site_clear_cache(Tab* tab) {
  char site[256];
  if (!page_site(tab, site, sizeof site)) return 0;
  int n = cache_drop_site(site);
  if (!tab->doc) return n;
  for (PageImage* im = tab->doc->images; im; im = im->next) {
    if (!im->url || !im->url[0]) continue;
    char s[256];
    if (!url_site(im->url, s, sizeof s) || strcmp(s, site) != 0) n += cache_drop(im->url);
  }
  return n;
}

namespace {

void unhide_cb(int n, const char* rule, void* sb) { unhide_row(n, rule, static_cast<StrBuf*>(sb)); }

}  // namespace

void addon_filter_rows(Browser* br, StrBuf* sb) {
  pf_sec(sb, "listy", "Listy filtrow");
  for (int i = 0; i < FLT_LISTS; i++) {
    uint64_t mtime = 0;
    int64_t size = -1;
    flt_file_info(i, &mtime, &size);
    pf_row(sb, flists[i].file);
    if (size < 0) {
      sb_add(sb, plug_opt("adblock", flists[i].option) ? "jeszcze nie pobrana" : "wylaczona");
    } else {
      // The scan dates files from 1978; the calendar takes the Unix count.
      char date[32], t[120];
      hist_date(mtime + 252460800u, date, sizeof date);
      snprintf(t, sizeof t, TR("%ld KB, pobrana %s"), long((size + 1023) / 1024), date);
      sb_raw(sb, t);
    }
    char l[80];
    snprintf(l, sizeof l, "about:set?popt_adblock_get=%d#listy", i);
    sb_raw(sb, " &nbsp; <a href=\"");
    sb_raw(sb, l);
    sb_raw(sb, "\">");
    sb_add(sb, "Pobierz teraz");
    sb_raw(sb, "</a>");
    pf_rowend(sb);
  }
  pf_sec(sb, "ukryte", "Ukryte elementy");
  // Listing the user's rules loads the tables: with the feature on they load with the lists switched off left
  // out, and with it off they go again, as the hint says.
  const bool on = plug_on("adblock") != 0;
  const bool loaded = flt_loaded() != 0;
  if (on) flt_need(br);
  if (!flt_user_list(kDir, unhide_cb, sb)) pf_hint(sb, "Brak. Prawy przycisk na elemencie strony: Zablokuj element...");
  if (!on) {
    if (!loaded) flt_free();
    pf_hint(sb, "Dodatek wylaczony - listy nie sa wczytane (0 KB RAM).");
    return;
  }
  int network = 0, hiding = 0;
  flt_counts(&network, &hiding);
  char t[200];
  snprintf(t, sizeof t, TR("Wczytane reguly (Filters): %d adresow, %d ukrywania, %lu KB RAM."), network, hiding,
           (unsigned long)(flt_mem() >> 10));
  sb_raw(sb, "<tr><td colspan=2><font color=#5B5B66><small>");
  sb_esc(sb, t);
  sb_raw(sb, "</small></font></td></tr>");
}
