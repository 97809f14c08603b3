// The Open FM directory: its station list is one JSON document of flat station objects, read here with a small
// string-value scanner rather than a JSON parser, and a station's stream address is traded for a tokened one.
#include "features/openfm.h"

#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/zone.h"
#include "net/http.h"

const char* ofm_host = "open.fm";
const char* ofm_api = "https://open.fm";

namespace {

const char* const kStationPrefixes[] = {"/stacje-muzyczne/", "/stacje-radiowe/"};
constexpr const char* kName = "Open FM: ";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool starts_nocase(const char* s, const char* prefix) {
  for (; *prefix; s++, prefix++)
    if (lower(*s) != lower(*prefix)) return false;
  return true;
}

// After "http://" or "https://" and the service's host (with or without "www."): the rest, or null.
const char* after_host(const char* url) {
  if (!url) return nullptr;
  const char* p;
  if (starts_nocase(url, "https://")) p = url + 8;
  else if (starts_nocase(url, "http://")) p = url + 7;
  else return nullptr;
  if (starts_nocase(p, "www.")) p += 4;
  if (!starts_nocase(p, ofm_host)) return nullptr;
  return p + strlen(ofm_host);
}

bool slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

const char* find(const char* s, const char* e, const char* needle, size_t n) {
  for (; s && size_t(e - s) >= n; s++)
    if (!memcmp(s, needle, n)) return s;
  return nullptr;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;  // an invalid digit counts as 0
}

// The JSON string value of a key within [s, e), \u escapes as UTF-8 and other escapes as written; 1 when it is
// not empty. An occurrence of the quoted key that is not followed by a colon and a string is passed over.
int jstr(const char* s, const char* e, const char* key, char* out, size_t size) {
  if (!size) return 0;
  out[0] = 0;
  char q[80];
  const int qn = snprintf(q, sizeof q, "\"%s\"", key);
  if (qn <= 0 || qn >= int(sizeof q)) return 0;
  for (const char* k = find(s, e, q, size_t(qn)); k; k = find(k + 1, e, q, size_t(qn))) {
    const char* p = k + qn;
    while (p < e && (*p == ':' || *p == ' ')) p++;
    if (p >= e || *p != '"') continue;
    p++;
    size_t n = 0;
    while (p < e && *p != '"') {
      char utf[4];
      size_t un = 0;
      if (*p == '\\' && p + 1 < e && p[1] == 'u') {
        unsigned cp = 0;
        int i = 2;
        for (; i < 6 && p + i < e; i++) cp = cp * 16 + unsigned(hexval(p[i]));
        p += i;
        if (cp < 0x80) {
          utf[un++] = char(cp);
        } else if (cp < 0x800) {
          utf[un++] = char(0xC0 | (cp >> 6));
          utf[un++] = char(0x80 | (cp & 0x3F));
        } else {
          utf[un++] = char(0xE0 | (cp >> 12));
          utf[un++] = char(0x80 | ((cp >> 6) & 0x3F));
          utf[un++] = char(0x80 | (cp & 0x3F));
        }
        if (cp == 0) un = 0;  // a NUL would end the text
      } else if (*p == '\\' && p + 1 < e) {
        // Escaped slashes, quotes and backslashes are common in addresses and names; other escapes stay as written.
        if (p[1] == '/' || p[1] == '"' || p[1] == '\\') {
          utf[un++] = p[1];
        } else {
          utf[un++] = p[0];
          utf[un++] = p[1];
        }
        p += 2;
      } else {
        utf[un++] = *p++;
      }
      if (n + un > size - 1) break;
      memcpy(out + n, utf, un);
      n += un;
    }
    out[n] = 0;
    return n > 0 ? 1 : 0;
  }
  return 0;
}

// Messages name the service first; fmt is translated and takes one text argument.
void fail(char* err, size_t size, const char* fmt, const char* arg) {
  if (!err || !size) return;
  char msg[200];
  snprintf(msg, sizeof msg, TR(fmt), arg);
  snprintf(err, size, "%s%s", kName, msg);
}

void fail(char* err, size_t size, const char* text) {
  if (err && size) snprintf(err, size, "%s%s", kName, TR(text));
}

// The station list, or null with the message.
char* fetch_list(Zone* zone, FetchResult* r, char* err, size_t err_size) {
  char url[512];
  snprintf(url, sizeof url, "%s/api/radio/stations", ofm_api);
  if (!http_get(zone, url, r, 1 << 20, nullptr, nullptr) || r->status != 200 || !r->body) {
    fail(err, err_size, "lista stacji niedostepna (%s)", r->error[0] ? r->error : "HTTP");
    if (r->body) zone_free(r->body);
    return nullptr;
  }
  return r->body;
}

// The slug as a string value of the key "slug": where its quoted form starts, or null.
const char* find_slug(const char* s, const char* e, const char* slug) {
  char q[96];
  const int qn = snprintf(q, sizeof q, "\"%s\"", slug);
  if (qn <= 2 || qn >= int(sizeof q)) return nullptr;
  for (const char* v = find(s, e, q, size_t(qn)); v; v = find(v + 1, e, q, size_t(qn))) {
    const char* p = v;
    while (p > s && p[-1] == ' ') p--;
    if (p == s || p[-1] != ':') continue;
    p--;
    while (p > s && p[-1] == ' ') p--;
    if (p - s >= 6 && !memcmp(p - 6, "\"slug\"", 6)) return v;
  }
  return nullptr;
}

// Percent-encodes every byte but the unreserved ones, so that the address stays one query value.
void pct_encode(const char* s, char* out, size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  size_t n = 0;
  for (; *s && n + 4 <= size; s++) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (slug_char(char(c)) || c == '.' || c == '~') {
      out[n++] = char(c);
    } else {
      out[n++] = '%';
      out[n++] = hex[c >> 4];
      out[n++] = hex[c & 15];
    }
  }
  out[n] = 0;
}

}  // namespace

int ofm_site(const char* url) {
  const char* p = after_host(url);
  return p && (*p == 0 || *p == '/' || *p == '?') ? 1 : 0;
}

int ofm_page(const char* url, char* slug, size_t size) {
  const char* p = after_host(url);
  if (!p || !slug || size < 2) return 0;
  for (const char* prefix : kStationPrefixes) {
    const size_t n = strlen(prefix);
    if (strncmp(p, prefix, n) != 0) continue;
    const char* s = p + n;
    if (!strncmp(s, "kategoria/", 10)) return 0;
    size_t len = 0;
    while (slug_char(s[len])) len++;
    const char end = s[len];
    if (len == 0 || len > size - 1 || !(end == 0 || end == '/' || end == '?' || end == '#')) return 0;
    memcpy(slug, s, len);
    slug[len] = 0;
    return 1;
  }
  return 0;
}

int ofm_stream(Zone* zone, const char* slug, char* name, size_t name_size, char* url, size_t url_size, char* err,
               size_t err_size) {
  if (name && name_size) name[0] = 0;
  if (url && url_size) url[0] = 0;
  if (err && err_size) err[0] = 0;
  if (!slug || !name || !url || !name_size || !url_size) return 0;
  FetchResult r;
  char* body = fetch_list(zone, &r, err, err_size);
  if (!body) return 0;
  const char* end = body + r.length;
  const char* at = find_slug(body, end, slug);
  if (!at) {
    fail(err, err_size, "nie znam stacji %s", slug);
    zone_free(body);
    return 0;
  }
  const char* os = at;
  while (os > body && *os != '{') os--;
  const char* oe = static_cast<const char*>(memchr(at, '}', size_t(end - at)));
  if (!oe) oe = end;
  char stream[512];
  char station[256];
  jstr(os, oe, "name", station, sizeof station);
  const int has_stream = jstr(os, oe, "streamUrl", stream, sizeof stream);
  zone_free(body);
  if (!has_stream) {
    fail(err, err_size, "stacja %s bez strumienia", slug);
    return 0;
  }

  // The token endpoint gives an address that the stream server accepts; without it the plain one still plays.
  char enc[1600], turl[2048];
  pct_encode(stream, enc, sizeof enc);
  snprintf(turl, sizeof turl, "%s/api/user/token?fp=%s", ofm_api, enc);
  FetchResult t;
  char tokened[1024] = "";
  if (http_get(zone, turl, &t, 16 * 1024, nullptr, nullptr) && t.status == 200 && t.body)
    jstr(t.body, t.body + t.length, "url", tokened, sizeof tokened);
  if (t.body) zone_free(t.body);
  snprintf(name, name_size, "%s", station);
  snprintf(url, url_size, "%s", tokened[0] ? tokened : stream);
  return 1;
}

int ofm_list(Zone* zone, OfmStationFn cb, void* ctx, char* err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  FetchResult r;
  char* body = fetch_list(zone, &r, err, err_size);
  if (!body) return 0;
  const char* end = body + r.length;
  int count = 0;
  for (const char* p = body + 1; p < end; p++) {
    if (*p != '{') continue;
    const char* q = p + 1;
    while (q < end && *q != '}' && *q != '{') q++;
    if (q >= end || *q != '}') continue;  // not a flat object: its inner ones come in turn
    char slug[64], name[96], type[16];
    if (jstr(p, q, "slug", slug, sizeof slug) && jstr(p, q, "name", name, sizeof name)) {
      jstr(p, q, "contentType", type, sizeof type);
      if (cb) cb(ctx, slug, name, !strcmp(type, "RADIO"));
      count++;
    }
    p = q;
  }
  zone_free(body);
  if (!count) fail(err, err_size, "lista stacji pusta");
  return count;
}
