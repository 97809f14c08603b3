// URL records of http, https and ftp.
#include "base/url.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns URL text into fixed-size UrlParts records and back, and joins a reference to a base
// record. Text goes through parse_n, which trims it, splits it into scheme, user info, host, port
// and path, and refuses a scheme that has no default port here. Resolving a reference either
// parses it as a full URL or edits a copy of the base's path, normalizes that and formats the
// result. The site helper works on the raw text and needs no record. Nothing is remembered between
// calls.
constexpr size_t kPathCap = sizeof(UrlParts::path);

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Blanks and control bytes: never part of a host, and encoded when a reference puts them into a path.
bool is_ctl_or_blank(unsigned char c) { return c <= 0x20 || c == 0x7F; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
bool is_delim(char c) { return c == '/' || c == '?' || c == '#'; }

// The prefix must be given in lower case, since only the text is folded. A text shorter than the
// prefix fails at its own null, so nothing behind it is read.
bool starts_nocase(const char* s, const char* prefix) {
  for (; *prefix; s++, prefix++)
    if (lower(*s) != *prefix) return false;
  return true;
}

// Cuts to cap - 1 bytes and terminates, so cap must be at least 1: with 0 the subtraction would
// wrap around.
void copy(char* dst, const char* src, size_t n, size_t cap) {
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Works in place, because three bytes shrink to one and the writer cannot overtake the reader. A
// "%" without two hex digits behind it stays as it is: "a%20b%4" becomes "a b%4".
void pct_dec(char* s) {
  char* w = s;
  for (const char* r = s; *r;) {
    int hi, lo;
    if (r[0] == '%' && (hi = hexval(r[1])) >= 0 && (lo = hexval(r[2])) >= 0) {
      *w++ = char(hi * 16 + lo);
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}

// The 0 for an unknown name doubles as the test for support in parse_n. Names compare exactly, so
// the scheme must be in lower case by then.
int default_port(const char* scheme) {
  if (!strcmp(scheme, "http")) return 80;
  if (!strcmp(scheme, "https")) return 443;
  if (!strcmp(scheme, "ftp")) return 21;
  return 0;
}

// Length of a scheme that ends in "://" before the first "/", "?" or "#", else -1: a "://" further on belongs
// to the path or the query ("/login?next=https://x").
long scheme_len(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && !is_delim(s[i])) i++;
  if (i == 0 || i + 1 >= n || s[i] != '/' || s[i - 1] != ':' || s[i + 1] != '/') return -1;
  return long(i - 1);
}

// atoi's reading of a number, bounded so that long digit runs cannot overflow.
long read_port(const char* s, const char* end) {
  while (s < end && is_space((unsigned char)*s)) s++;
  bool neg = false;
  if (s < end && (*s == '+' || *s == '-')) neg = *s++ == '-';
  long v = 0;
  // Digits past the bound are consumed but not added, so v ends at 9999999 at most, which the
  // caller's range test still refuses.
  for (; s < end && *s >= '0' && *s <= '9'; s++)
    if (v < 1000000) v = v * 10 + (*s - '0');
  return neg ? -v : v;
}

// The password must not linger on the stack.
void wipe_text(char* s, size_t n) {
  // Stores through a volatile pointer are kept by the compiler even though the buffer is not read
  // again.
  volatile char* v = s;
  while (n--) *v++ = 0;
}

int parse_n(const char* s, size_t n, UrlParts* out) {
  // Cleared first, so that user and password are empty when the text has none and nothing of an
  // earlier parse survives a refusal.
  memset(out, 0, sizeof *out);
  while (n && is_space((unsigned char)*s)) s++, n--;
  while (n && is_space((unsigned char)s[n - 1])) n--;
  if (n == 0) return 0;
  const char* end = s + n;
  const char* p = s;
  const long sl = scheme_len(s, n);
  if (sl >= 0) {
    // Seven characters plus the null left by the memset fill the field. A longer scheme is cut,
    // still matches no known name and is refused below.
    size_t k = size_t(sl) < 7 ? size_t(sl) : 7;
    for (size_t i = 0; i < k; i++) out->scheme[i] = lower(s[i]);
    p = s + sl + 3;
  } else {
    strcpy(out->scheme, "http");
  }
  out->port = default_port(out->scheme);
  if (!out->port) return 0;

  const char* auth_end = p;
  while (auth_end < end && !is_delim(*auth_end)) auth_end++;
  const char* host = p;
  for (const char* q = auth_end; q > p; q--)
    if (q[-1] == '@') {
      host = q;
      break;
    }
  if (host > p) {
    const char* ui_end = host - 1;
    const char* colon = static_cast<const char*>(memchr(p, ':', size_t(ui_end - p)));
    const char* user_end = colon ? colon : ui_end;
    // Decoded before they are cut to their fields, so that a written user name reads back the same.
    char tmp[kPathCap];
    copy(tmp, p, size_t(user_end - p), sizeof tmp);
    pct_dec(tmp);
    copy(out->user, tmp, strlen(tmp), sizeof out->user);
    if (colon) {
      copy(tmp, colon + 1, size_t(ui_end - colon - 1), sizeof tmp);
      pct_dec(tmp);
      copy(out->password, tmp, strlen(tmp), sizeof out->password);
    }
    wipe_text(tmp, sizeof tmp);
  }
  const char* host_end = host;
  while (host_end < auth_end && *host_end != ':') host_end++;
  if (host_end == host) return 0;
  for (const char* q = host; q < host_end; q++)
    if (is_ctl_or_blank((unsigned char)*q)) return 0;
  copy(out->host, host, size_t(host_end - host), sizeof out->host);
  for (char* q = out->host; *q; q++) *q = lower(*q);
  if (host_end < auth_end) {
    const long port = read_port(host_end + 1, auth_end);
    if (port < 1 || port > 65535) return 0;
    out->port = int32_t(port);
  }
  const char* path = auth_end;
  // The path stops at a fragment or at white space, so "/a b" would keep only "/a"; url_resolve
  // encodes blanks for this reason.
  const char* path_end = path;
  while (path_end < end && *path_end != '#' && !is_space((unsigned char)*path_end)) path_end++;
  if (path < path_end && *path == '/') {
    copy(out->path, path, size_t(path_end - path), kPathCap);
  } else {
    out->path[0] = '/';
    copy(out->path + 1, path, size_t(path_end - path), kPathCap - 1);
  }
  return 1;
}

// Cuts what does not fit. The early return leaves a full path alone and keeps the remaining
// capacity at 2 or more for copy.
void append(char* path, const char* s, size_t n) {
  const size_t len = strlen(path);
  if (len >= kPathCap - 1) return;
  copy(path + len, s, n, kPathCap - len);
}

// Drops "." segments, ".." with the segment before it, and repeated slashes in one pass. The query
// is set aside first, so that dots and slashes inside it stay: "/a/b/../c//d?x=../y" becomes
// "/a/c/d?x=../y".
void normalize(char* path) {
  char query[kPathCap];
  query[0] = 0;
  if (char* q = strchr(path, '?')) {
    snprintf(query, sizeof query, "%s", q);
    *q = 0;
  }
  char out[kPathCap];
  size_t len = 0;
  // Segment starts of the kept path; enough for the most segments a path of this capacity can have.
  uint16_t stack[kPathCap / 2];
  size_t depth = 0;
  bool trailing = false;
  const char* p = path;
  while (*p) {
    while (*p == '/') p++;
    if (!*p) {
      trailing = true;
      break;
    }
    const char* seg = p;
    while (*p && *p != '/') p++;
    const size_t sn = size_t(p - seg);
    // Also true when only slashes follow. A final "." or ".." names a directory, so "/a/b/.." ends
    // as "/a/" with its slash.
    const bool last = !*p || !p[strspn(p, "/")];
    if (sn == 1 && seg[0] == '.') {
      if (last) trailing = true;
    } else if (sn == 2 && seg[0] == '.' && seg[1] == '.') {
      // Rewinds to where the kept segment began, its slash included. At the root there is nothing
      // to drop and ".." is ignored.
      if (depth > 0) len = stack[--depth];
      if (last) trailing = true;
    } else {
      // Keeps room for a closing slash and the null, which are written after the loop.
      if (len + 1 + sn >= kPathCap - 1) break;
      stack[depth++] = uint16_t(len);
      out[len++] = '/';
      memcpy(out + len, seg, sn);
      len += sn;
      trailing = false;
    }
  }
  if (trailing || len == 0) out[len++] = '/';
  out[len] = 0;
  snprintf(path, kPathCap, "%s%s", out, query);
}

}  // namespace

int url_parse(const char* text, UrlParts* out) {
  if (!out) return 0;
  if (!text) {
    memset(out, 0, sizeof *out);
    return 0;
  }
  return parse_n(text, strlen(text), out);
}

void url_hostport(const UrlParts* u, char* out, size_t size) {
  if (u->port == default_port(u->scheme)) snprintf(out, size, "%s", u->host);
  else snprintf(out, size, "%s:%d", u->host, int(u->port));
}

// The user name is written for ftp only and the password not at all, so formatting and parsing
// again does not give back the full record.
void url_format(const UrlParts* u, char* out, size_t size) {
  if (!out || size == 0) return;
  char user[201] = "";
  if (!strcmp(u->scheme, "ftp") && u->user[0]) {
    size_t k = 0;
    for (const unsigned char* s = (const unsigned char*)u->user; *s; s++) {
      const unsigned char c = *s;
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == '~';
      // Two bytes stay free for "@" and the null. A full name of 63 bytes encodes to at most 189
      // characters, so it fits.
      if (k + (keep ? 1 : 3) > sizeof user - 2) break;
      if (keep) user[k++] = char(c);
      else k += size_t(snprintf(user + k, sizeof user - k, "%%%02X", c));
    }
    user[k++] = '@';
    user[k] = 0;
  }
  if (u->port == default_port(u->scheme))
    snprintf(out, size, "%s://%s%s%s", u->scheme, user, u->host, u->path);
  else
    snprintf(out, size, "%s://%s%s:%d%s", u->scheme, user, u->host, int(u->port), u->path);
}

int url_resolve(const UrlParts* base, const char* ref, char* out, size_t size) {
  if (!base || !out || size == 0) return 0;
  out[0] = 0;
  if (!ref) ref = "";
  // Tabs and line breaks vanish from a reference, blanks and control bytes around it are cut off, and the
  // ones left inside its path are percent-encoded so that the path is not cut short at them.
  char r[kPathCap + 512];
  size_t n = 0;
  for (const char* s = ref; *s && n < sizeof r - 1; s++)
    if (*s != '\t' && *s != '\n' && *s != '\r') r[n++] = *s;
  r[n] = 0;
  size_t a = 0;
  while (a < n && is_ctl_or_blank((unsigned char)r[a])) a++;
  while (n > a && is_ctl_or_blank((unsigned char)r[n - 1])) n--;
  r[n] = 0;
  const char* c = r + a;
  n -= a;

  // An empty reference or a bare fragment means the base itself, and records hold no fragment.
  if (n == 0 || c[0] == '#') {
    url_format(base, out, size);
    return 1;
  }
  // Neither form needs "://", so without this test they would be joined to the base's directory as
  // relative paths.
  if (starts_nocase(c, "javascript:") || starts_nocase(c, "mailto:")) return 0;
  if (!strncmp(c, "about:video-yt?", 15)) {
    snprintf(out, size, "%s", c);
    return 1;
  }
  // Where the path of the reference begins: behind its authority when it has one.
  const long sl = scheme_len(c, n);
  const bool net = sl >= 0 || (c[0] == '/' && c[1] == '/');
  size_t tail = 0;
  // Bytes before tail stay raw, so that a blank in a host reaches parse_n and is refused there. In
  // "//h/a b" tail is 3 and the rest becomes "/a%20b".
  if (net) {
    tail = sl >= 0 ? size_t(sl) + 3 : 2;
    while (tail < n && !is_delim(c[tail])) tail++;
  }
  char e[2 * kPathCap + 512];
  size_t k = 0;
  if (net && sl < 0) k = size_t(snprintf(e, sizeof e, "%s:", base->scheme));  // scheme-relative
  for (size_t i = 0; i < n && k < sizeof e - 4; i++) {
    const unsigned char ch = (unsigned char)c[i];
    if (i >= tail && is_ctl_or_blank(ch)) k += size_t(snprintf(e + k, sizeof e - k, "%%%02X", ch));
    else e[k++] = char(ch);
  }
  e[k] = 0;

  UrlParts u;
  if (net) {
    if (!url_parse(e, &u)) return 0;
    url_format(&u, out, size);
    return 1;
  }
  // A copy carries over scheme, host, port and user while base stays untouched.
  u = *base;
  const size_t rn = strcspn(e, "#");
  if (e[0] == '?') {
    // A bare query keeps the last segment: "/a/b?x" with "?y" gives "/a/b?y".
    if (char* q = strchr(u.path, '?')) *q = 0;
    append(u.path, e, rn);
  } else if (e[0] == '/') {
    copy(u.path, e, rn, kPathCap);
  } else {
    // The query goes first, as a slash inside it would be taken for the end of the directory. Then
    // "/a/b?x" with "../c" becomes "/a/../c", which normalize turns into "/c".
    if (char* q = strchr(u.path, '?')) *q = 0;
    if (char* sl2 = strrchr(u.path, '/')) sl2[1] = 0;
    else u.path[0] = 0;
    append(u.path, e, rn);
  }
  normalize(u.path);
  url_format(&u, out, size);
  return 1;
}

int url_site(const char* url, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!url || strncmp(url, "http", 4) != 0) return 0;
  const char* sep = strstr(url, "://");
  if (!sep) return 0;
  const char* h = sep + 3;
  char host[256];
  size_t n = 0;
  while (h[n] && h[n] != ':' && !is_delim(h[n]) && n < sizeof host - 1) {
    host[n] = lower(h[n]);
    n++;
  }
  host[n] = 0;
  const char* hs = host;
  if (n > 4 && !strncmp(host, "www.", 4)) hs += 4;
  int dots = 0;
  bool ip = true;
  for (const char* q = hs; *q; q++) {
    if (*q == '.') dots++;
    else if (*q < '0' || *q > '9') ip = false;
  }
  // Hosts of one or two labels are already the result, and the numbers of an IPv4 address must not
  // be cut apart.
  if (dots <= 1 || ip) {
    snprintf(out, size, "%s", hs);
    return 1;
  }
  // Labels from the right: the top-level label, then the second-level one.
  const char* end = hs + strlen(hs);
  // At least two dots are left at this point, so strrchr finds one.
  const char* tld = strrchr(hs, '.') + 1;
  const char* sld_end = tld - 1;
  const char* sld = sld_end;
  while (sld > hs && sld[-1] != '.') sld--;
  static const char* const kSecond[] = {"com", "co", "org", "net", "gov", "edu", "ac", "info", "biz"};
  int keep = 2;
  if (end - tld == 2)
    for (const char* s : kSecond)
      if (size_t(sld_end - sld) == strlen(s) && !strncmp(sld, s, strlen(s))) keep = 3;
  const char* start = end;
  for (int i = 0; i < keep && start > hs; i++) {
    start--;
    while (start > hs && start[-1] != '.') start--;
  }
  snprintf(out, size, "%s", start);
  return 1;
}
