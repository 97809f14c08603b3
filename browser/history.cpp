// History: the visited pages as the text of their own file, newest first, one line "time TAB visits TAB url TAB
// title" per page, kept in one heap block for the run and written whole now and then. Also the date and time
// formatting the pages share, and the whole-file reads and writes of the user files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/plat_amiga.h"
#include "browser/about_int.h"
#include "browser/browser.h"

namespace {

constexpr size_t kBuf = 104096;
constexpr int64_t kRead = 104095;
constexpr size_t kLineMax = 1300;

char g_path[256] = "history.txt";
bool g_loaded = false;
bool g_unreadable = false;
char* g_buf = nullptr;
size_t g_len = 0;
int g_dirty = 0;
int g_on = 1;
// Where the last hist_get found its line, so that walking the list is not quadratic.
int g_hint_index = -1;
size_t g_hint_off = 0;

void touched() { g_hint_index = -1; }

bool load() {
  if (!g_buf) {
    g_buf = static_cast<char*>(malloc(kBuf));
    if (!g_buf) return false;
    g_buf[0] = 0;
    g_len = 0;
  }
  if (g_loaded) return true;
  g_loaded = true;
  touched();
  int64_t got = 0;
  const int r = uf_read(g_path, g_buf, kRead, &got);
  g_unreadable = r < 0;
  g_len = r > 0 ? size_t(got) : 0;
  g_buf[g_len] = 0;
  return true;
}

// The start of the line after the one at off, or the end of the text.
size_t next(size_t off) {
  const char* nl = static_cast<const char*>(memchr(g_buf + off, '\n', g_len - off));
  return nl ? size_t(nl - g_buf) + 1 : g_len;
}

// Field n (0-based) of the line at off, up to a TAB, LF or the end.
void field(size_t off, int n, char* out, size_t size) {
  const char* p = g_buf + off;
  for (int i = 0; i < n; i++) {
    while (*p && *p != '\t' && *p != '\n') p++;
    if (*p != '\t') {
      out[0] = 0;
      return;
    }
    p++;
  }
  size_t k = 0;
  while (p[k] && p[k] != '\t' && p[k] != '\n') k++;
  if (k >= size) k = size - 1;
  memcpy(out, p, k);
  out[k] = 0;
}

// The offset of the line whose URL field is exactly url, or -1.
long find(const char* url) {
  const size_t n = strlen(url);
  for (size_t off = 0; off < g_len; off = next(off)) {
    const char* p = g_buf + off;
    int tabs = 0;
    while (*p && *p != '\n' && tabs < 2)
      if (*p++ == '\t') tabs++;
    if (tabs == 2 && strncmp(p, url, n) == 0 && (p[n] == '\t' || p[n] == '\n')) return long(off);
  }
  return -1;
}

void cut(size_t off) {
  const size_t end = next(off);
  memmove(g_buf + off, g_buf + end, g_len - end + 1);
  g_len -= end - off;
  touched();
}

void trim() {
  size_t off = 0;
  for (int i = 0; i < HIST_MAX && off < g_len; i++) off = next(off);
  g_len = off;
  g_buf[g_len] = 0;
  touched();
}

// The title as stored: at most 127 characters, without TAB, LF and CR.
void clean_title(const char* title, char* out) {
  size_t k = 0;
  for (const char* p = title ? title : ""; *p && k < 127; p++) out[k++] = (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
  out[k] = 0;
}

bool has_control(const char* s) {
  for (const unsigned char* p = (const unsigned char*)s; *p; p++)
    if (*p < 32 || *p == 127) return true;
  return false;
}

}  // namespace

int uf_read(const char* path, char* buf, int64_t max, int64_t* got) {
  *got = 0;
  char from[300];
  if (!plat_replaced_name(path, from, sizeof from)) {
    if (plat_exists(path)) return -1;
    return 0;
  }
  const int64_t size = plat_file_size(from);
  if (size < 0) return plat_exists(from) ? -1 : 0;
  if (size > max) return -1;
  const int64_t n = size ? plat_read_file(from, buf, size) : 0;
  if (n != size) return -1;
  *got = n;
  return 1;
}

int uf_write(const char* path, const char* data, size_t n) {
  char tmp[300];
  if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= int(sizeof tmp)) return 0;
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return 0;
  const int64_t w = n ? plat_fwrite(f, data, int64_t(n)) : 0;
  plat_fclose(f);
  if (w != int64_t(n) || !plat_replace(tmp, path)) {
    plat_fdelete(tmp);
    return 0;
  }
  return 1;
}

void hist_config(const char* path) {
  snprintf(g_path, sizeof g_path, "%s", path ? path : "history.txt");
  g_loaded = false;
  g_unreadable = false;
  g_dirty = 0;
  touched();
}

void hist_enable(int on) { g_on = on != 0; }
int hist_enabled() { return g_on; }
int hist_unreadable() { return load() && g_unreadable; }

void hist_add(const char* url, const char* title) {
  if (!url || !g_on || strncmp(url, "http", 4) != 0 || !load() || strlen(url) >= 1024 || has_control(url)) return;
  uint64_t visits = 1;
  const long at = find(url);
  if (at >= 0) {
    char v[24];
    field(size_t(at), 1, v, sizeof v);
    visits = strtoull(v, nullptr, 10) + 1;
    cut(size_t(at));
  }
  char t[128];
  clean_title(title, t);
  char line[kLineMax + 8];
  const int n = snprintf(line, sizeof line, "%llu\t%llu\t%s\t%s\n", (unsigned long long)hist_now(),
                         (unsigned long long)visits, url, t);
  if (n < 0 || size_t(n) >= kLineMax) return;
  if (g_len + size_t(n) > HIST_TEXT) {
    trim();
    while (g_len && g_len + size_t(n) > HIST_TEXT) {
      // Drop the last line.
      size_t last = g_len - 1;
      while (last > 0 && g_buf[last - 1] != '\n') last--;
      g_len = last;
      g_buf[g_len] = 0;
    }
  }
  memmove(g_buf + n, g_buf, g_len + 1);
  memcpy(g_buf, line, size_t(n));
  g_len += size_t(n);
  trim();
  if (++g_dirty >= 5) hist_save();
}

void hist_set_title(const char* url, const char* title) {
  if (!url || !g_on || !load()) return;
  const long at = find(url);
  if (at < 0) return;
  char tm[24], v[24], u[1024], t[128];
  field(size_t(at), 0, tm, sizeof tm);
  field(size_t(at), 1, v, sizeof v);
  field(size_t(at), 2, u, sizeof u);
  clean_title(title, t);
  char line[kLineMax + 8];
  const int n = snprintf(line, sizeof line, "%s\t%s\t%s\t%s\n", tm, v, u, t);
  if (n < 0 || size_t(n) >= sizeof line) return;
  const size_t end = next(size_t(at)), old = end - size_t(at);
  if (g_len - old + size_t(n) > HIST_TEXT) return;
  memmove(g_buf + at + n, g_buf + end, g_len - end + 1);
  memcpy(g_buf + at, line, size_t(n));
  g_len = g_len - old + size_t(n);
  touched();
  g_dirty++;
}

int hist_get(int index, HistoryEntry* out) {
  if (index < 0 || !out || !load()) return 0;
  size_t off = 0;
  int i = 0;
  if (g_hint_index >= 0 && g_hint_index <= index) {
    i = g_hint_index;
    off = g_hint_off;
  }
  for (; i < index && off < g_len; i++) off = next(off);
  if (off >= g_len) return 0;
  g_hint_index = index;
  g_hint_off = off;
  char n[24];
  field(off, 0, n, sizeof n);
  out->time = strtoull(n, nullptr, 10);
  field(off, 1, n, sizeof n);
  out->visits = strtoull(n, nullptr, 10);
  field(off, 2, out->url, sizeof out->url);
  field(off, 3, out->title, sizeof out->title);
  return 1;
}

int hist_count() {
  if (!load()) return 0;
  int n = 0;
  for (size_t off = 0; off < g_len; off = next(off)) n++;
  return n;
}

int hist_del(const char* url) {
  if (!url || !load() || g_unreadable) return 0;
  const long at = find(url);
  if (at < 0) return 0;
  cut(size_t(at));
  hist_save();
  return 1;
}

void hist_expire(int days) {
  if (days < 1 || !load() || g_unreadable) return;
  const uint64_t now = hist_now(), span = uint64_t(days) * 86400;
  if (span > now) return;
  const uint64_t cutoff = now - span;
  for (size_t off = 0; off < g_len; off = next(off)) {
    if (strtoull(g_buf + off, nullptr, 10) < cutoff) {
      g_len = off;
      g_buf[g_len] = 0;
      touched();
      hist_save();
      return;
    }
  }
}

int hist_clear() {
  if (!load() || g_unreadable) return 0;
  if (plat_exists(g_path) && !plat_fdelete(g_path)) return 0;
  g_len = 0;
  g_buf[0] = 0;
  g_dirty = 0;
  touched();
  return 1;
}

int hist_save() {
  if (!g_buf || !g_loaded) return 1;
  // A file this run could not read holds what the user had: it is never written over.
  if (g_unreadable) return 0;
  int ok;
  if (g_len == 0) ok = !plat_exists(g_path) || plat_fdelete(g_path);
  else ok = uf_write(g_path, g_buf, g_len);
  if (ok) g_dirty = 0;
  return ok;
}

int64_t hist_day(uint64_t t) { return int64_t(t / 86400); }

void hist_date(uint64_t t, char* out, size_t size) {
  // Days to the proleptic Gregorian calendar, counted in 400-year eras from 0000-03-01.
  const int64_t z = int64_t(t / 86400) + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const long d = long(doy - (153 * mp + 2) / 5 + 1);
  const long m = long(mp < 10 ? mp + 3 : mp - 9);
  const long y = long(yoe + era * 400 + (m <= 2 ? 1 : 0));
  snprintf(out, size, "%02ld.%02ld.%04ld", d, m, y);
}

void hist_hm(uint64_t t, char* out, size_t size) {
  const unsigned long s = (unsigned long)(t % 86400);
  snprintf(out, size, "%02lu:%02lu", s / 3600, s / 60 % 60);
}
