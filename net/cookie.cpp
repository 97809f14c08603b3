// Cookie jars. Slot order is not age order: removing a slot moves the last one into its place.
#include "net/cookie.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "net/psl.h"

// Keeps two cookie jars in memory and picks one through a global index, so lookups, stores and
// counts outside the file functions work on the current jar. A Set-Cookie value is split into
// attributes, checked against the host and the public suffix list, given an absolute expiry and
// handed to one insertion routine, which the file loader uses too. Request headers are built by
// scanning the jar, and expired cookies met on the way are removed then. Saving and loading use
// the first jar whichever is current, and a failed load blocks saves to that file until the next
// load.
uint64_t cookie_server_date;

namespace {

CookieJar g_jar[2];
int g_cur;
int g_on = 1;
// The file whose load failed: saving over it would lose the cookies it still holds.
char g_failed_load[256];

// Seconds from 1 January 1970 to the Amiga epoch, 1 January 1978: 2922 days of 86400 seconds.
constexpr uint64_t kUnixFrom1978 = 252460800;
constexpr size_t kMaxNameValue = 4200;

uint64_t now_unix() { return uint64_t(plat_time()) + kUnixFrom1978; }

CookieJar& jar() { return g_jar[g_cur]; }

// Frees the one block behind all four strings, then fills the gap with the last slot. The count
// goes down first so that it indexes that last slot, and the reset clears the pointers left behind
// there. A caller that scans upwards must look at index i again.
void drop(CookieJar& j, int i) {
  free(j.slot[i].name);
  j.count--;
  j.slot[i] = j.slot[j.count];
  j.slot[j.count] = Cookie{};
}

void clear_jar(CookieJar& j) {
  while (j.count > 0) drop(j, j.count - 1);
}

// Copies s[0..n) without white space at both ends into out (size cap); returns the length.
size_t trim(const char* s, size_t n, char* out, size_t cap) {
  while (n && isspace(static_cast<unsigned char>(*s))) s++, n--;
  while (n && isspace(static_cast<unsigned char>(s[n - 1]))) n--;
  // Text longer than the buffer is cut, not refused: a cap of 300 keeps 299 characters.
  if (n >= cap) n = cap - 1;
  memcpy(out, s, n);
  out[n] = 0;
  return n;
}

// Tabs and line breaks separate fields and lines in the cookie file, so a name or value holding
// one would tear its saved line apart. Bytes from 0x80 up pass, thanks to the unsigned cast.
bool has_ctl(const char* s) {
  for (; *s; s++)
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) return true;
  return false;
}

int domain_match(const char* host, const char* domain, int host_only) {
  const size_t hl = strlen(host), dl = strlen(domain);
  if (hl == dl) return strcasecmp(host, domain) == 0;
  if (host_only || hl < dl + 1) return 0;
  return host[hl - dl - 1] == '.' && strcasecmp(host + hl - dl, domain) == 0;
}

// A prefix counts only at a segment boundary: cookie path /shop matches /shop, /shop/cart and
// /shop?x=1 but not /shopping. A cookie path ending in a slash brings its own boundary.
int path_match(const char* req, const char* cpath) {
  const size_t n = strlen(cpath);
  if (strncmp(req, cpath, n) != 0) return 0;
  const char c = req[n];
  return c == 0 || c == '/' || c == '?' || (n && cpath[n - 1] == '/');
}

// Matches in both directions: shop.example.org belongs to the site example.org, and a cookie of
// example.org also counts for the site shop.example.org. The second direction needs a dot in the
// domain, so a bare label such as org does not match the sites under it.
int site_dom(const char* dom, const char* site) {
  if (*dom == '.') dom++;
  const size_t dl = strlen(dom), sl = strlen(site);
  if (strcasecmp(dom, site) == 0) return 1;
  if (dl > sl && dom[dl - sl - 1] == '.' && strcasecmp(dom + dl - sl, site) == 0) return 1;
  if (sl > dl && site[sl - dl - 1] == '.' && strcasecmp(site + sl - dl, dom) == 0 && strchr(dom, '.')) return 1;
  return 0;
}

// Borrowed strings only: add copies them into the jar's own block, so they may point at stack
// buffers or into the file text the loader splits in place.
struct NewCookie {
  const char* name;
  const char* value;
  const char* domain;
  const char* path;
  uint64_t expires;
  int host_only;
  int secure;
  int http_only;
};

// Bits that tell add where a cookie comes from. The loader passes 0, so neither protection hinders
// restoring Secure or HttpOnly cookies.
enum : unsigned { FROM_PLAIN = 1, FROM_SCRIPT = 2 };

// Stores c, replacing the cookie of the same name, domain and path; an expired c only deletes it.
int add(CookieJar& j, const NewCookie& c, unsigned from) {
  if (!*c.name || strlen(c.name) > 255 || strlen(c.path) > 255 || has_ctl(c.name) || has_ctl(c.value) ||
      has_ctl(c.path) || has_ctl(c.domain))
    return 0;
  // All refusals based on existing cookies are settled in this pass, before the next loop deletes
  // anything.
  for (int i = 0; i < j.count; i++) {
    const Cookie& o = j.slot[i];
    if (strcmp(o.name, c.name) != 0) continue;
    // A plain connection could otherwise overwrite (or shadow) what a secure site set.
    if ((from & FROM_PLAIN) && o.secure &&
        (domain_match(c.domain, o.domain, 0) || domain_match(o.domain, c.domain, 0)) && path_match(c.path, o.path))
      return 0;
    // Protects just the cookie that the loop below would delete.
    if ((from & FROM_SCRIPT) && o.http_only && strcmp(o.domain, c.domain) == 0 && strcmp(o.path, c.path) == 0)
      return 0;
  }
  // At most one slot can match, since each insertion removes its equal first.
  for (int i = 0; i < j.count; i++) {
    const Cookie& o = j.slot[i];
    if (strcmp(o.name, c.name) == 0 && strcmp(o.domain, c.domain) == 0 && strcmp(o.path, c.path) == 0) {
      drop(j, i);
      break;
    }
  }
  // The old cookie is already gone here, which is how a server deletes one: it sends the same
  // name, domain and path with a past expiry. Zero means a session cookie and does not expire.
  if (c.expires != 0 && c.expires <= now_unix()) return 0;
  const size_t nl = strlen(c.name), vl = strlen(c.value), dl = strlen(c.domain), pl = strlen(c.path);
  if (nl + 1 + vl + 1 > kMaxNameValue) return 0;
  // A full jar gives up its first session cookie in slot order, or slot 0 if it holds none.
  if (j.count >= COOKIE_JAR_MAX) {
    int victim = 0;
    for (int i = 0; i < j.count; i++)
      if (j.slot[i].expires == 0) {
        victim = i;
        break;
      }
    drop(j, victim);
  }
  // One block takes the four strings and their four terminators. Name points at its start, so
  // freeing name releases them all.
  char* block = static_cast<char*>(malloc(nl + vl + dl + pl + 4));
  if (!block) return 0;
  Cookie& s = j.slot[j.count];
  s.name = block;
  memcpy(s.name, c.name, nl + 1);
  s.value = s.name + nl + 1;
  memcpy(s.value, c.value, vl + 1);
  s.domain = s.value + vl + 1;
  memcpy(s.domain, c.domain, dl + 1);
  s.path = s.domain + dl + 1;
  memcpy(s.path, c.path, pl + 1);
  s.expires = c.expires;
  s.host_only = uint8_t(c.host_only ? 1 : 0);
  s.secure = uint8_t(c.secure ? 1 : 0);
  s.http_only = uint8_t(c.http_only ? 1 : 0);
  j.count++;
  return 1;
}

// Days since 1 January 1970. The year is counted from March so that the leap day comes last, in
// eras of 400 years or 146097 days. For 1 January 1970 y becomes 1969, era 4, yoe 369, doy 306 and
// doe 135080; 584388 + 135080 - 719468 gives 0.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void set_cookie(const char* host, const char* path, int secure_request, const char* value, unsigned from) {
  if (!g_on || !host || !value) return;
  const char* semi = strchr(value, ';');
  const size_t first = semi ? size_t(semi - value) : strlen(value);
  // Oversized input is refused rather than cut, because a shortened value would be a different
  // cookie.
  if (first >= 4300) return;
  const char* eq = static_cast<const char*>(memchr(value, '=', first));
  if (!eq) return;
  char name[256], val[4300];
  const size_t raw_name = size_t(eq - value);
  if (raw_name > 4299) return;
  char tmp[4300];
  if (trim(value, raw_name, tmp, sizeof tmp) < 1 || strlen(tmp) > 255) return;
  snprintf(name, sizeof name, "%s", tmp);
  trim(eq + 1, first - raw_name - 1, val, sizeof val);
  if (strlen(host) >= 256) return;
  char domain[256];
  snprintf(domain, sizeof domain, "%s", host);
  int host_only = 1;

  // The default path is the request path up to its last slash, without the query:
  // /shop/cart/view?x=1 gives /shop/cart and /index gives /. A directory longer than 255
  // characters also falls back to /.
  char cpath[256] = "/";
  if (path && path[0] == '/') {
    size_t plen = strcspn(path, "?");
    const char* last = nullptr;
    for (size_t i = 0; i < plen; i++)
      if (path[i] == '/') last = path + i;
    const size_t keep = size_t(last - path);
    if (keep > 0 && keep <= 255) {
      memcpy(cpath, path, keep);
      cpath[keep] = 0;
    }
  }

  bool has_max_age = false, secure = false, http_only = false;
  int64_t max_age = 0;
  uint64_t expires = 0;
  const char* p = semi;
  while (p && *p == ';') {
    const char* start = p + 1;
    const char* end = strchr(start, ';');
    const size_t len = end ? size_t(end - start) : strlen(start);
    // Advanced before any continue below, or the loop would read the same attribute for ever.
    p = end;
    if (len >= 300) continue;
    char part[300];
    trim(start, len, part, sizeof part);
    char* av = strchr(part, '=');
    if (av) {
      *av++ = 0;
      while (*av == ' ') av++;
    }
    // Cutting at the equals sign can leave a space behind the key, as in "Path = /a".
    char key[300];
    trim(part, strlen(part), key, sizeof key);
    if (strcasecmp(key, "domain") == 0 && av && *av) {
      if (*av == '.') av++;
      const size_t al = strlen(av), hl = strlen(host);
      const bool suffix = al == hl ? strcasecmp(av, host) == 0
                                   : (al < hl && host[hl - al - 1] == '.' && strcasecmp(host + hl - al, av) == 0);
      if (!suffix) return;
      // A public suffix (com, co.uk, ne.jp, github.io) would reach every site under it; one that is the host
      // itself only makes the cookie the host's own.
      if (psl_is_suffix(av)) {
        if (al != hl) return;
        continue;
      }
      if (!strchr(av, '.')) return;
      char url[300], site[256];
      snprintf(url, sizeof url, "http://%s/", host);
      // The domain is known to be a tail of the host by now, so comparing lengths is enough to see
      // that it reaches wider than the host's site.
      if (url_site(url, site, sizeof site) && al < strlen(site)) return;
      snprintf(domain, sizeof domain, "%s", av);
      // add compares domains with strcmp, so Example.org and example.org must be stored alike to
      // replace each other.
      for (char* d = domain; *d; d++) *d = char(tolower(static_cast<unsigned char>(*d)));
      host_only = 0;
    } else if (strcasecmp(key, "path") == 0 && av && *av == '/') {
      snprintf(cpath, sizeof cpath, "%s", av);
    } else if (strcasecmp(key, "max-age") == 0 && av && *av) {
      has_max_age = true;
      max_age = strtoll(av, nullptr, 10);
    } else if (strcasecmp(key, "expires") == 0 && av && *av) {
      expires = cookie_parse_date(av);
    } else if (strcasecmp(key, "secure") == 0) {
      secure = true;
    } else if (strcasecmp(key, "httponly") == 0) {
      http_only = true;
    }
  }
  // A Secure cookie from a plain request is dropped whole, not stored without its flag.
  if (secure && !secure_request) return;
  if ((from & FROM_SCRIPT) && http_only) return;
  const uint64_t now = now_unix();
  uint64_t exp = 0;
  // Max-Age wins over Expires. The value 1 means long past: not 0, which would be a session
  // cookie, so add only deletes. A Max-Age without digits reads as 0 and ends there too, while an
  // unreadable Expires gives 0 and leaves a session cookie.
  if (has_max_age) {
    exp = max_age < 1 ? 1 : now + uint64_t(max_age);
  } else if (expires > 1) {
    // The lifetime is measured on the server's clock and added to the local one: Expires 5000 with
    // Date 4000 gives now + 1000, however wrong the local clock is.
    if (cookie_server_date)
      exp = expires > cookie_server_date ? now + (expires - cookie_server_date) : 1;
    else
      exp = expires;
  }
  NewCookie c{name, val, domain, cpath, exp, host_only, secure, http_only};
  add(jar(), c, from | (secure_request ? 0u : unsigned(FROM_PLAIN)));
}

// Joins the matching cookies in slot order and returns how many were written. Out becomes an empty
// string first, so a caller can use it even when cookies are off.
int header(const char* host, const char* path, int secure_request, char* out, size_t size, bool scripts) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  CookieJar& j = jar();
  if (!g_on || j.count == 0 || !host) return 0;
  if (!path || !*path) path = "/";
  const uint64_t now = now_unix();
  size_t len = 0;
  int n = 0;
  for (int i = 0; i < j.count;) {
    const Cookie& c = j.slot[i];
    if (c.expires && c.expires <= now) {
      // The index stays: drop moved the last cookie into this slot, and it is still unchecked.
      drop(j, i);
      continue;
    }
    if ((!c.secure || secure_request) && !(scripts && c.http_only) && domain_match(host, c.domain, c.host_only) &&
        path_match(path, c.path)) {
      const size_t nl = strlen(c.name), vl = strlen(c.value);
      // The 4 covers the separator, the equals sign and the terminator, so snprintf cannot cut and
      // len stays exact. The first cookie that does not fit ends the header.
      if (len + nl + vl + 4 > size) break;
      len += size_t(snprintf(out + len, size - len, "%s%s=%s", n ? "; " : "", c.name, c.value));
      n++;
    }
    i++;
  }
  return n;
}

}  // namespace

void cookie_enable(int on) { g_on = on ? 1 : 0; }
int cookie_enabled() { return g_on; }
// Only moves the index. The private jar keeps its cookies until cookie_private_clear is called.
void cookie_private(int on) { g_cur = on ? 1 : 0; }
void cookie_private_clear() { clear_jar(g_jar[1]); }
int cookie_count() { return jar().count; }
void cookie_clear() { clear_jar(jar()); }
const CookieJar* cookie_jar() { return &jar(); }

int cookie_count_site(const char* site) {
  if (!site || !*site) return 0;
  int n = 0;
  for (int i = 0; i < jar().count; i++)
    if (site_dom(jar().slot[i].domain, site)) n++;
  return n;
}

int cookie_drop_site(const char* site) {
  if (!site || !*site) return 0;
  CookieJar& j = jar();
  int n = 0;
  // Runs downwards, so the cookie that drop moves into slot i has been checked already.
  for (int i = j.count - 1; i >= 0; i--)
    if (site_dom(j.slot[i].domain, site)) {
      drop(j, i);
      n++;
    }
  return n;
}

void cookie_set(const char* host, const char* path, int secure_request, const char* value) {
  set_cookie(host, path, secure_request, value, 0);
}

void cookie_script_set(const char* host, const char* path, int secure_request, const char* value) {
  set_cookie(host, path, secure_request, value, FROM_SCRIPT);
}

int cookie_header(const char* host, const char* path, int secure_request, char* out, size_t size) {
  return header(host, path, secure_request, out, size, false);
}

int cookie_script_header(const char* host, const char* path, int secure_request, char* out, size_t size) {
  return header(host, path, secure_request, out, size, true);
}

// Knows each token by its look, not its place, so "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT" and "Sun Nov 6 08:49:37 1994" give the same Unix time. Returns 0 when
// day, month or year is missing; a zone name is ignored.
uint64_t cookie_parse_date(const char* text) {
  if (!text) return 0;
  static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  int day = -1, month = -1, year = -1, hh = 0, mm = 0, ss = 0;
  const char* p = text;
  while (*p) {
    while (*p && !isalnum(static_cast<unsigned char>(*p)) && *p != ':') p++;
    if (!*p) break;
    char tok[16];
    size_t n = 0;
    while (*p && (isalnum(static_cast<unsigned char>(*p)) || *p == ':') && n < 15) tok[n++] = *p++;
    tok[n] = 0;
    if (strchr(tok, ':')) {
      int h = 0, m = 0, s = 0;
      if (sscanf(tok, "%d:%d:%d", &h, &m, &s) >= 1) hh = h, mm = m, ss = s;
    } else if (isalpha(static_cast<unsigned char>(tok[0]))) {
      if (n >= 3)
        for (int i = 0; i < 12; i++)
          if (strncasecmp(tok, kMonths + 3 * i, 3) == 0) {
            month = i + 1;
            break;
          }
    } else if (isdigit(static_cast<unsigned char>(tok[0]))) {
      const int v = atoi(tok);
      // Three digits or more are a year. Shorter numbers are the day first and then the year:
      // 06-Nov-94 gives day 6 and year 94.
      if (n >= 3)
        year = v;
      else if (day < 0)
        day = v;
      else
        year = v;
    }
  }
  if (year >= 0 && year < 70) year += 2000;
  else if (year >= 70 && year <= 99) year += 1900;
  if (day < 0 || month < 0 || year < 1970) return 0;
  // Seconds in 2105 still fit in 32 unsigned bits, which may be all that strtoul can return when
  // the cookie file is read back.
  if (year > 2104) year = 2105;
  const int64_t days = days_from_civil(year, 1, 1) + [&] {
    static const int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kCum[month - 1] + (leap && month > 2 ? 1 : 0);
  }() + (day - 1);
  const int64_t t = days * 86400 + int64_t(hh) * 3600 + int64_t(mm) * 60 + ss;
  return t > 0 ? uint64_t(t) : 0;
}

// Writes to a temporary file and puts it in place only when every line went out, so a full disk
// leaves the old file as it was. Returns the number of cookies saved; 0 also stands for failure.
int cookie_save(const char* file) {
  if (!file || !*file) return 0;
  if (g_failed_load[0] && strcmp(g_failed_load, file) == 0) return 0;
  char tmp[300];
  snprintf(tmp, sizeof tmp, "%s.tmp", file);
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return 0;
  const CookieJar& j = g_jar[0];
  const uint64_t now = now_unix();
  int n = 0;
  bool ok = true;
  char line[4800];
  for (int i = 0; i < j.count && ok; i++) {
    const Cookie& c = j.slot[i];
    if (c.expires == 0 || c.expires <= now) continue;
    const int len = snprintf(line, sizeof line, "%s\t%d\t%s\t%d\t%lu\t%s\t%s\n", c.domain, c.host_only, c.path,
                             c.secure | (c.http_only << 1), static_cast<unsigned long>(c.expires), c.name, c.value);
    if (len < 0 || len >= int(sizeof line)) continue;
    if (plat_fwrite(f, line, len) != len) ok = false;
    else n++;
  }
  plat_fclose(f);
  if (!ok) {
    plat_fdelete(tmp);
    return 0;
  }
  if (!plat_replace(tmp, file)) return 0;
  return n;
}

// Feeds each line through add, so expired lines vanish and duplicates replace each other. An empty
// file is no failure; one that is over 2 MiB or cannot be read whole is remembered, and
// cookie_save then leaves it alone.
int cookie_load(const char* file) {
  if (!file || !*file) return 0;
  g_failed_load[0] = 0;
  char from[300];
  if (!plat_replaced_name(file, from, sizeof from)) return 0;
  const int64_t size = plat_file_size(from);
  if (size == 0) return 0;
  auto failed = [&] {
    snprintf(g_failed_load, sizeof g_failed_load, "%s", file);
    return 0;
  };
  if (size < 0 || size > 2 * 1024 * 1024) return failed();
  char* buf = static_cast<char*>(malloc(size_t(size) + 1));
  if (!buf) return failed();
  PlatFile f = plat_fopen_r(from);
  int64_t got = 0;
  if (f) {
    while (got < size) {
      const int64_t k = plat_fread(f, buf + got, size - got);
      if (k <= 0) break;
      got += k;
    }
    plat_fclose(f);
  }
  if (!f || got != size) {
    free(buf);
    return failed();
  }
  buf[size] = 0;
  int n = 0;
  char* line = buf;
  while (line && *line) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    const size_t ll = strlen(line);
    if (ll && line[ll - 1] == '\r') line[ll - 1] = 0;
    char* field[7];
    int nf = 0;
    char* q = line;
    // The seventh field takes the rest of the line; a line with fewer fields is skipped.
    while (nf < 7) {
      field[nf++] = q;
      if (nf == 7) break;
      char* tab = strchr(q, '\t');
      if (!tab) break;
      *tab = 0;
      q = tab + 1;
    }
    if (nf == 7) {
      const int flags = atoi(field[3]);
      NewCookie c{field[5], field[6], field[0], field[2], strtoul(field[4], nullptr, 10), atoi(field[1]),
                  flags & 1, (flags >> 1) & 1};
      n += add(g_jar[0], c, 0);
    }
    line = nl ? nl + 1 : nullptr;
  }
  free(buf);
  return n;
}
