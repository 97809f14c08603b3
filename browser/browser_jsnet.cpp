// The network service of the script add-on: plain fetches with their own cache entries, WebSockets,
// asynchronous requests and the page queries, all charged to the tab whose page the add-on is working on. Also
// the pages' local storage file, the shared script log and the add-on's bytecode cache directory.
#include <proto/exec.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/areq.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/ws.h"

// Answers the script add-on's requests through one entry, br_js_net, which selects the owner tab
// and dispatches on the method name: sockets, background requests, page queries, and a plain HTTP
// fetch for the rest. Replies are handed over as AllocVec'd copies, whatever memory they were
// built in. Origins decide what a request may carry and what the page may see, and ls_origin gives
// them one spelling for requests and storage alike. Local storage is a text file with one line per
// origin, replaced by memory for private tabs or when the file cannot be read. Request settings
// are globals raised around a call and lowered after it, so these paths must not be entered twice
// at once.
extern char g_js_load_url[1536];

namespace {

constexpr const char* kLsFile = "PROGDIR:User/LocalStorage.txt";
// 256 KB for all sites together. ls_file reads no more than this, and ls_out drops the oldest
// lines to stay within it.
constexpr int64_t kLsMax = 262144;
constexpr size_t kLsValueMax = 65536;
constexpr int64_t kLogMax = 4194304;

bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }
bool starts_ci(const char* s, const char* p) { return strncasecmp(s, p, strlen(p)) == 0; }

// Set through br_js_log_path; while it is empty, br_js_log returns null and nothing is logged.
char g_log_path[300];

Tab* owner_tab(Browser* br) {
  for (int i = 0; i < br->tab_count; i++)
    if (br->tabs[i] && br->tabs[i]->id == br->script_owner) return br->tabs[i];
  return nullptr;
}

// The address of the page being served: the page that is loading, else the owner tab's page.
const char* page_url(Browser* br) {
  if (g_js_load_url[0]) return g_js_load_url;
  const Tab* t = owner_tab(br);
  return t ? t->url : "";
}

bool http_url(const char* url) { return starts_ci(url, "http://") || starts_ci(url, "https://"); }

// A reply body the way the add-on frees it: AllocVec'd, NUL-terminated.
bool reply(const void* data, size_t n, char** body, uint64_t* len) {
  // The extra byte holds the terminator and is not counted in len, so a caller may treat a text
  // reply as a C string.
  char* p = static_cast<char*>(AllocVec(ULONG(n + 1), MEMF_ANY));
  if (!p) return false;
  if (n) memcpy(p, data, n);
  p[n] = 0;
  *body = p;
  *len = n;
  return true;
}
bool reply_text(const char* text, char** body, uint64_t* len) { return reply(text, strlen(text), body, len); }

void set_ctype(char* ctype, int size, const char* text) {
  if (ctype && size > 0) snprintf(ctype, size_t(size), "%s", text);
}

bool token(const char* s) {
  if (!*s) return false;
  for (const char* p = s; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Control characters, spaces, separators and 8-bit bytes are refused. The method is written
    // into the request line, where a space or line break would change the request.
    if (c <= 32 || c >= 127 || strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

// Header lines a page script may never set: the client's own framing, identity and credentials.
bool forbidden_line(const char* line, size_t n) {
  static const char* const kNames[] = {"transfer-encoding", "connection", "upgrade", "host", "cookie",
                                       "content-length", "origin", "referer", "keep-alive", "te", "trailer"};
  const char* colon = static_cast<const char*>(memchr(line, ':', n));
  // A line without a colon is no header at all and is refused with the rest.
  if (!colon) return true;
  size_t k = size_t(colon - line);
  while (k > 0 && (line[k - 1] == ' ' || line[k - 1] == '\t')) k--;
  // Lengths are compared before the text, so "te" does not catch a longer name that starts the
  // same. Blanks before the colon were trimmed above, which makes "Host :" match too.
  for (const char* f : kNames)
    if (strlen(f) == k && strncasecmp(line, f, k) == 0) return true;
  // The sec- prefix also removes the add-on's own Sec-Kv- lines, so they do not reach a server.
  return (k >= 6 && strncasecmp(line, "proxy-", 6) == 0) || (k >= 4 && strncasecmp(line, "sec-", 4) == 0);
}

// A header line another origin receives without asking it first.
bool simple_line(const char* line, size_t n) {
  for (const char* name : {"accept:", "accept-language:", "content-language:"})
    if (n >= strlen(name) && strncasecmp(line, name, strlen(name)) == 0) return true;
  // Content-Type qualifies only with one of the three form and text types; application/json, for
  // instance, makes the line one that fetch drops for another origin.
  if (n >= 13 && strncasecmp(line, "content-type:", 13) == 0) {
    const char* v = line + 13;
    while (*v == ' ' || *v == '\t') v++;
    for (const char* t : {"application/x-www-form-urlencoded", "multipart/form-data", "text/plain"})
      if (strncasecmp(v, t, strlen(t)) == 0) return true;
  }
  return false;
}

bool same_origin(const char* a, const char* b) {
  UrlParts ua{}, ub{};
  // An address that does not parse counts as foreign, which is the stricter answer for the
  // callers.
  if (!url_parse(a, &ua) || !url_parse(b, &ub)) return false;
  char oa[200], ob[200];
  return ls_origin(&ua, oa) && ls_origin(&ub, ob) && strcmp(oa, ob) == 0;
}

// The origin a frame realm's request carries on the add-on's "Sec-Kv-Origin" line: 1 with it in out, 0 when the
// request is the page's own, -1 when the line is not an origin (such a request is refused, never taken for the
// page's).
int realm_origin(const char* hdrs, char* out, size_t size) {
  static const char kRealm[] = "Sec-Kv-Origin:";
  for (const char* p = hdrs ? hdrs : ""; *p;) {
    // The first matching line decides, and later ones are not looked at.
    const size_t n = strcspn(p, "\n");
    if (n >= sizeof kRealm - 1 && !strncasecmp(p, kRealm, sizeof kRealm - 1)) {
      const char* v = p + sizeof kRealm - 1;
      while (*v == ' ') v++;
      size_t vn = size_t(p + n - v);
      while (vn && (v[vn - 1] == '\r' || v[vn - 1] == ' ')) vn--;
      char text[200];
      UrlParts u{};
      // ls_origin writes up to 200 bytes, so a smaller buffer is refused, as is a text too long to
      // be an origin.
      if (vn >= sizeof text || size < 200) return -1;
      memcpy(text, v, vn);
      text[vn] = 0;
      // The origin is rebuilt through ls_origin, not copied, so https with port 443 comes out
      // without a port and compares equal to the page's form.
      if (!http_url(text) || !url_parse(text, &u) || !ls_origin(&u, out)) return -1;
      return 1;
    }
    p += n;
    if (*p == '\n') p++;
  }
  return 0;
}

// The name is matched as a prefix at the start of a line, so it has to be passed with its colon to
// avoid matching longer names.
bool has_line(const char* hdrs, const char* name) {
  const size_t k = strlen(name);
  for (const char* p = hdrs ? hdrs : ""; *p;) {
    const size_t n = strcspn(p, "\n");
    if (n >= k && !strncasecmp(p, name, k)) return true;
    p += n;
    if (*p == '\n') p++;
  }
  return false;
}

// Types no script comes as: another site's answer of such a type is data (a page, a record, a picture) that a
// script element must not turn into something the page can probe.
bool data_type(const char* ctype) {
  char t[128];
  size_t n = 0;
  // Parameters are cut off, blanks removed and letters lowered: "Image/PNG; q=1" is compared as
  // "image/png".
  for (const char* p = ctype ? ctype : ""; *p && *p != ';' && n + 1 < sizeof t; p++)
    if (*p != ' ' && *p != '\t') t[n++] = char(tolower(static_cast<unsigned char>(*p)));
  t[n] = 0;
  static const char* const kExact[] = {"text/html", "application/json", "text/json", "text/xml", "application/xml",
                                       "text/csv", "application/pdf", "application/zip", "text/event-stream"};
  for (const char* e : kExact)
    if (!strcmp(t, e)) return true;
  for (const char* pre : {"image/", "audio/", "video/", "font/"})
    if (starts(t, pre)) return true;
  // Catches the structured types by their ending, such as application/ld+json or image/svg+xml,
  // without listing them.
  return (n >= 5 && !strcmp(t + n - 5, "+json")) || (n >= 4 && !strcmp(t + n - 4, "+xml"));
}

// The origin background requests and sockets go out with: the frame realm's (1), else the page's (0); -1 when the
// request names an origin that is none.
int set_ws_origin(Browser* br, const char* hdrs) {
  // Cleared first, so a refused request does not leave the origin of an earlier one in place.
  ws_origin[0] = 0;
  char realm[200];
  const int framed = realm_origin(hdrs, realm, sizeof realm);
  if (framed < 0) return -1;
  UrlParts u{};
  if (framed) snprintf(ws_origin, sizeof ws_origin, "%s", realm);
  else if (url_parse(page_url(br), &u)) ls_origin(&u, ws_origin);
  return framed;
}

// ---- Service methods ------------------------------------------------------------------------------------------

int ws_method(Browser* br, const char* m, const char* url, const char* body, uint64_t blen, const char* hdrs,
              int* st, char** out, uint64_t* olen) {
  const int owner = br->script_owner;
  char num[200];
  if (!strcmp(m, "WS-OPEN")) {
    // The reply is either a positive socket number or a minus sign followed by the reason, such as
    // "-blokada". The status stays 200 for both, so the add-on has to look at the text.
    const bool origin_ok = set_ws_origin(br, hdrs) >= 0;
    status(br, "WebSocket: %s", url);
    char err[160] = "";
    int id = 0;
    if (origin_ok && !plug_block(url)) {
      id = ws_open(url, owner, err, sizeof err);
      status(br, id > 0 ? "WebSocket: polaczono %s" : "WebSocket: blad %s", id > 0 ? url : err);
    }
    if (id > 0) snprintf(num, sizeof num, "%d", id);
    else snprintf(num, sizeof num, "-%.150s", err[0] ? err : "blokada");
    *st = 200;
    return reply_text(num, out, olen);
  }
  if (!strcmp(m, "WS-SEND") || !strcmp(m, "WS-SENDB")) {
    // For the methods on an open socket the url argument carries the socket number.
    const int id = atoi(url);
    int ok;
    if (!strcmp(m, "WS-SEND")) {
      ok = ws_send(id, 0, body ? body : "", body ? size_t(blen) : 0);
    } else {
      // Base64 turns four characters into three bytes: 8 characters give 6 bytes, and cap is 10.
      const size_t cap = size_t(blen) * 3 / 4 + 4;
      void* bin = malloc(cap);
      if (!bin) return 0;
      // The text may carry no NUL at its length: decode a bounded copy.
      char* text = static_cast<char*>(malloc(size_t(blen) + 1));
      if (!text) {
        free(bin);
        return 0;
      }
      if (blen) memcpy(text, body, size_t(blen));
      text[blen] = 0;
      const size_t n = ws_b64dec(text, bin);
      ok = ws_send(id, 1, bin, n);
      free(text);
      free(bin);
    }
    *st = 200;
    return reply_text(ok > 0 ? "1" : "0", out, olen);
  }
  if (!strcmp(m, "WS-CLOSE")) {
    ws_close(atoi(url));
    *st = 200;
    return reply_text("", out, olen);
  }
  // Collects what has arrived for the owner tab's sockets. ws_poll's text is copied into the reply
  // and then freed; nothing waiting gives an empty reply.
  if (!strcmp(m, "WS-POLL")) {
    size_t n = 0;
    char* text = ws_poll(owner, &n);
    *st = 200;
    const bool ok = reply(text ? text : "", text ? n : 0, out, olen);
    free(text);
    return ok;
  }
  // Unknown method; br_js_net turns this into 0, the same as a failure.
  return -1;
}

int ax_method(Browser* br, const char* m, const char* url, const char* body, uint64_t blen, const char* hdrs,
              int* st, char** out, uint64_t* olen) {
  const int owner = br->script_owner;
  char num[200];
  *st = 200;
  if (!strcmp(m, "AX-START")) {
    char method[16] = "GET";
    const char* h = hdrs ? hdrs : "";
    const size_t first = strcspn(h, "\n");
    // The first header line is the request method. One that is empty or longer than 15 characters
    // leaves the default GET, and a trailing carriage return is removed.
    if (first > 0 && first < sizeof method) {
      memcpy(method, h, first);
      method[first] = 0;
      if (method[first - 1] == '\r') method[first - 1] = 0;
    }
    // The script's credentials wish travels as a header line of its own; it is the browser's flag, never a
    // header a server sees (a page cannot set Sec- headers itself).
    static char extra[8192];
    // Headers are copied line by line into extra, while the credentials and origin lines are taken
    // out. A line that does not fit is left out whole, so no half header goes out.
    int creds = 0;
    size_t en = 0;
    for (const char* l = h[first] == '\n' ? h + first + 1 : ""; *l;) {
      const size_t len = strcspn(l, "\n");
      static const char kCred[] = "Sec-Kv-Credentials:";
      static const char kRealm[] = "Sec-Kv-Origin:";
      if (len >= sizeof kCred - 1 && !strncasecmp(l, kCred, sizeof kCred - 1)) {
        creds = 1;
      } else if (len >= sizeof kRealm - 1 && !strncasecmp(l, kRealm, sizeof kRealm - 1)) {
        // read by set_ws_origin below
      } else if (en + len + 2 < sizeof extra) {
        memcpy(extra + en, l, len);
        en += len;
        extra[en++] = '\n';
      }
      l += len;
      if (*l == '\n') l++;
    }
    if (en) en--;  // no line break after the last line
    extra[en] = 0;
    char err[160] = "";
    int id = 0;
    // Must come before areq_start, because it sets the origin the request goes out with; a
    // negative result means a malformed origin, and the request is not started.
    const int framed = set_ws_origin(br, h);
    if (framed >= 0 && starts(url, "http") && !plug_block(url)) {
      // A frame of another site never sends another site's cookies: only its own site's requests carry any.
      areq_with_credentials = framed ? 0 : creds;
      id = areq_start(method, url, body, size_t(blen), extra, owner, err, sizeof err);
      // The flag is global, so it is lowered at once and a later request does not inherit it.
      areq_with_credentials = 0;
    } else {
      snprintf(err, sizeof err, "blokada");
    }
    if (id <= 0 && !br->quiet) status(br, "JavaScript: %s", err[0] ? err : url);
    if (id > 0) snprintf(num, sizeof num, "%d", id);
    else snprintf(num, sizeof num, "-%.150s", err);
    return reply_text(num, out, olen);
  }
  // Like WS-POLL, this returns an empty reply when nothing is waiting, and frees the polled text
  // once it is copied.
  if (!strcmp(m, "AX-POLL")) {
    size_t n = 0;
    char* text = areq_poll(owner, &n);
    const bool ok = reply(text ? text : "", text ? n : 0, out, olen);
    free(text);
    return ok;
  }
  if (!strcmp(m, "AX-WAIT")) {
    snprintf(num, sizeof num, "%d", areq_wait(atoi(url), 300));
    return reply_text(num, out, olen);
  }
  if (!strcmp(m, "AX-ABORT")) {
    areq_abort(atoi(url));
    return reply_text("", out, olen);
  }
  return -1;
}

// Asks a server about a media address without reading the body. The reply has three lines: content
// type, length and the address from the response. A refused or failed request gives an empty type,
// -1 and an empty address.
int kv_media(const char* url, int* st, char** out, uint64_t* olen) {
  *st = 0;
  char text[400];
  if (!http_url(url) || plug_block(url)) {
    snprintf(text, sizeof text, "\n-1\n");
    return reply_text(text, out, olen);
  }
  // A zone of its own holds the whole exchange, so one zone_destroy cleans up after success and
  // failure alike.
  Zone* z = zone_create("media", 0);
  HttpInfo* info = z ? static_cast<HttpInfo*>(zone_calloc(z, 1, sizeof(HttpInfo))) : nullptr;
  HttpRequest* r = info ? http_open(z, url, info) : nullptr;
  if (r) {
    *st = info->status;
    snprintf(text, sizeof text, "%s\n%ld\n%.150s", info->content_type, long(info->content_length), info->url);
    http_close(r);
  } else {
    snprintf(text, sizeof text, "\n-1\n");
  }
  if (z) zone_destroy(z);
  return reply_text(text, out, olen);
}

// Appends within the buffer; what does not fit is dropped whole.
void put_line(char* buf, size_t cap, size_t* o, const char* line) {
  const size_t n = strlen(line);
  // The terminator is counted in the room needed but not in the offset, so the next line
  // overwrites it.
  if (*o + n + 1 > cap) return;
  memcpy(buf + *o, line, n + 1);
  *o += n;
}

// Describes the owner tab's numbered boxes, one per line: id, left, top, width, height and content
// height. A tab that is gone gives an empty reply, not an error.
int kv_boxes(Browser* br, int* st, char** out, uint64_t* olen) {
  *st = 200;
  const Tab* t = owner_tab(br);
  if (!t) return reply_text("", out, olen);
  const Layout* lay = &t->layout;
  size_t regions = 0, bits = 0;
  // A first pass counts the lines so that the buffer is allocated once; the passes below must use
  // the same conditions, or put_line would drop lines.
  for (int i = 0; i < lay->nlinks; i++) regions += lay->links[i].box_id ? 1 : 0;
  if (t->doc)
    for (int id = 1; id <= 2000; id++) bits += (t->doc->kvbx_hidden[id / 8] >> (id % 8)) & 1;
  // Sized for the widest lines: six numbers of up to eleven characters each, and five-digit ids.
  const size_t cap = 8 + regions * 72 + bits * 28;
  char* buf = static_cast<char*>(malloc(cap));
  if (!buf) return 0;
  buf[0] = 0;
  size_t o = 0;
  char line[96];
  for (int i = 0; i < lay->nlinks; i++) {
    const LinkRegion& r = lay->links[i];
    if (!r.box_id) continue;
    const int64_t h = int64_t(r.y1) - r.y0;
    // The right edge is inclusive and the bottom is not: x0 10 and x1 109 give width 100, y0 20
    // and y1 60 give height 40. An extent of 30 would be reported as 40, never less than the
    // height.
    snprintf(line, sizeof line, "%d %d %d %lld %lld %lld\n", int(r.box_id), int(r.x0), int(r.y0),
             (long long)(int64_t(r.x1) - r.x0 + 1), (long long)h, (long long)(r.extent > h ? r.extent : h));
    put_line(buf, cap, &o, line);
  }
  if (t->doc)
    for (int id = 1; id <= 2000; id++)
      if ((t->doc->kvbx_hidden[id / 8] >> (id % 8)) & 1) {
        // A hidden box has no region, so it gets a position far off the page and no size. The bit
        // for id 10 is bit 2 of byte 1.
        snprintf(line, sizeof line, "%d -99999 -99999 0 0 0\n", id);
        put_line(buf, cap, &o, line);
      }
  const bool ok = reply(buf, o, out, olen);
  free(buf);
  return ok;
}

// ---- Plain fetches ---------------------------------------------------------------------------------------------

// Whether the jar would send cookies with a request to the URL: such answers may be personal and are never kept
// as script cache entries.
bool sends_cookies(const char* url) {
  UrlParts u{};
  // An address that does not parse is treated as if cookies were sent, which keeps its answer out
  // of the cache.
  if (!url_parse(url, &u)) return true;
  char ck[4096];
  return cookie_header(u.host, u.path, !strcmp(u.scheme, "https"), ck, sizeof ck) > 0 && ck[0];
}

bool cacheable_key(const char* url, const char* hdrs, char* key, size_t size) {
  // Requests with an Authorization line are excluded because their answers may belong to one user.
  if (strlen(url) >= 1528 || !cache_enabled() || hdr_auth(hdrs)) return false;
  // The prefix separates these entries from those run_js stores under the bare address; the two
  // differ in layout, as these begin with a content type.
  return snprintf(key, size, "jsnet:%s", url) < int(size);
}

// Performs one blocking request for a script. It returns 1 with a reply when the page may see the
// answer, and 0 for a refusal, a network error, an incomplete body or an answer its origin does
// not share. An HTTP error such as 404 is still a reply, with that status.
int fetch(Browser* br, const char* method, const char* url, const char* body, uint64_t blen, const char* hdrs,
          int* st, char* ctype, int ctype_size, char** out, uint64_t* olen) {
  if (!http_url(url) || plug_block(url)) return 0;
  if (!token(method) || !strcasecmp(method, "CONNECT") || !strcasecmp(method, "TRACE") ||
      !strcasecmp(method, "TRACK"))
    return 0;
  // A frame of another site asks with the origin the add-on bound its realm to: its requests are judged as that
  // origin's, never as the page's (the line itself is dropped with the other Sec- lines below).
  char realm[200];
  const int framed = realm_origin(hdrs, realm, sizeof realm);
  if (framed < 0) return 0;
  // All origin decisions below use this value, so a frame is compared by its own origin and not by
  // that of the page around it.
  const char* page = framed ? realm : page_url(br);
  const bool cross = !same_origin(page, url);
  const bool get = !strcmp(method, "GET"), head = !strcmp(method, "HEAD");
  // A classic script element's own request: another site's script runs without CORS, as browsers load them,
  // with that site's cookies; the add-on runs it and never hands its text to the page.
  const bool script = has_line(hdrs, "Sec-Kv-Script:");
  // A script element can only load, so any other method on such a request is refused.
  if (script && !get) return 0;
  // Another origin gets only what a page may send it unasked.
  if (cross && !get && !head && strcmp(method, "POST") != 0) return 0;
  char key[1600];
  // Same-origin GET answers are cached here, and only when the request has neither credentials nor
  // cookies.
  const bool keyed = get && !cross && cacheable_key(url, hdrs, key, sizeof key) && !sends_cookies(url);
  if (keyed) {
    char* data = nullptr;
    uint64_t n = 0;
    if (cache_get(br->zone, key, &data, &n) && data) {
      // An entry is the content type, a NUL and the body. With "text/css" and 100 body bytes n is
      // 109, tl is 8 and the body length comes to 100. An entry without the NUL fails the test and
      // the request goes to the network.
      const size_t tl = strnlen(data, size_t(n));
      const bool ok = tl < n && reply(data + tl + 1, size_t(n - tl - 1), out, olen);
      if (ok) {
        *st = 200;
        set_ctype(ctype, ctype_size, data);
      }
      zone_free(data);
      if (ok) return 1;
    }
  }
  const bool big = br->fast_cpu || plug_opt("js", "maxkb") == 3;
  // The zone is larger than the body limit set further down: 32 MB against 24 MB, or 12 MB against
  // 8 MB. That leaves room for the rest of the exchange.
  Zone* z = zone_create("js-siec", big ? 33554432u : 12582912u);
  if (!z) return 0;
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
  HttpInfo* info = static_cast<HttpInfo*>(zone_calloc(z, 1, sizeof(HttpInfo)));
  if (!fr || !info) {
    zone_destroy(z);
    return 0;
  }
  status(br, "JavaScript: %s", url);
  // The buffer is static and http_xhdr points into it, so its contents must stay unchanged until
  // the request has been sent.
  static char xh[1024];
  size_t xo = 0;
  xh[0] = 0;
  for (const char* p = hdrs ? hdrs : ""; *p;) {
    size_t n = strcspn(p, "\n");
    const char* line = p;
    p += n;
    if (*p == '\n') p++;
    if (n && line[n - 1] == '\r') n--;
    // Filters run from general to specific: forbidden names, a content type on a request without a
    // body, then for another origin everything but the simple headers. A stray carriage return or
    // lack of room drops the line as well.
    if (!n || forbidden_line(line, n)) continue;
    if ((get || head) && n >= 13 && strncasecmp(line, "content-type:", 13) == 0) continue;
    if (cross && !simple_line(line, n)) continue;
    if (memchr(line, '\r', n) || xo + n + 2 >= sizeof xh) continue;
    memcpy(xh + xo, line, n);
    xo += n;
    xh[xo++] = '\n';
    xh[xo] = 0;
  }
  http_xhdr = xo ? xh : nullptr;
  const char* send = nullptr;
  if (head) {
    http_method = "HEAD";
  } else if (!get) {
    send = body ? body : "";
    if (strcmp(method, "POST") != 0) http_method = method;
  }
  // The body may contain NUL bytes, so its length is passed along; -1 stands for no explicit
  // length.
  http_post_len = send && body ? int64_t(blen) : -1;
  // Another origin's request carries neither the page's cookies nor any set by its answer. A script element's
  // goes with its site's cookies, as browsers send them, except from a frame of another site: a frame never
  // sends another site's cookies.
  const int cookies = cookie_enabled();
  const bool cookieless = cross && (!script || framed);
  char page_origin[200] = "";
  // Cookies are switched off for the whole exchange, reading included. No return may be added
  // between here and the matching call below, or they would stay off for the browser.
  if (cookieless) cookie_enable(0);
  if (cross && !script && ws_origin_of(page, page_origin, sizeof page_origin)) http_origin = page_origin;
  http_own_cookies = 1;
  HttpRequest* r = http_open_post(z, url, info, send);
  // These globals describe a single request and are reset as soon as it is opened, before anything
  // else can send with them.
  http_own_cookies = 0;
  http_post_len = -1;
  http_method = nullptr;
  http_xhdr = nullptr;
  http_origin = nullptr;
  int result = 0;
  if (r) {
    const uint64_t limit = big ? 25165824u : 8388608u;
    const int ok = http_read_all(z, r, fr, limit, nullptr, nullptr);
    char acao[200], origin[200];
    snprintf(acao, sizeof acao, "%s", info->allow_origin);
    http_close(r);
    const bool whole = ok && !fr->truncated;
    // The answer of another origin (also one reached by a redirect) reaches the page only where it allows it.
    const bool other = cross || (fr->url[0] && !same_origin(page, fr->url));
    const bool allowed = !strcmp(acao, "*") || (ws_origin_of(page, origin, sizeof origin) && !strcmp(acao, origin));
    // A script is refused only when it comes from elsewhere with a data type. Any other foreign
    // answer needs an allow-origin header with a star or exactly the page's origin.
    const bool seen = script ? !(other && data_type(fr->content_type)) : !other || allowed;
    if (whole && seen) {
      const size_t n = fr->body ? size_t(fr->length) : 0;
      if (reply(fr->body ? fr->body : "", n, out, olen)) {
        *st = fr->status;
        set_ctype(ctype, ctype_size, fr->content_type);
        result = 1;
        char ck[1600];
        // The answer must also permit storing: status 200, a positive lifetime, under 8 MB and no
        // redirect to another origin.
        if (keyed && !other && fr->status == 200 && fr->max_age > 0 && fr->cache_policy != 2 && n < 8388608 &&
            cacheable_key(url, hdrs, ck, sizeof ck)) {
          const size_t tl = strlen(fr->content_type);
          char* entry = static_cast<char*>(malloc(tl + 1 + n));
          if (entry) {
            memcpy(entry, fr->content_type, tl + 1);
            if (n) memcpy(entry + tl + 1, fr->body, n);
            cache_put(ck, entry, tl + 1 + n, uint64_t(fr->max_age));
            free(entry);
          }
        }
      }
    }
  }
  if (cookieless) cookie_enable(cookies);
  zone_destroy(z);
  return result;
}

}  // namespace

// Gives the origin of an address as text. It returns 0 if there is none or it does not fit, so a
// cut origin is never used for a comparison.
int ws_origin_of(const char* url, char* out, size_t size) {
  UrlParts u{};
  char o[200];
  if (!url || !url_parse(url, &u) || !ls_origin(&u, o)) return 0;
  return snprintf(out, size, "%s", o) < int(size);
}

// Returns 1 when body_out holds a reply the caller must free, and 0 otherwise. body_out and
// len_out must not be null; status_out and ctype may be.
int br_js_net(Browser* br, const char* method, const char* url, const char* body, uint64_t body_len,
              const char* headers, int* status_out, char* ctype, int ctype_size, char** body_out,
              uint64_t* len_out) {
  int dummy = 0;
  int* st = status_out ? status_out : &dummy;
  *st = 0;
  *body_out = nullptr;
  *len_out = 0;
  if (!method || !url) return 0;
  set_ctype(ctype, ctype_size, "text/plain");
  // Without a browser just two queries can be answered, since the rest need the owner tab.
  // Autoplay is then refused.
  if (!br) {
    if (!strcmp(method, "KV-AUTOPLAY")) {
      *st = 200;
      return reply_text("0", body_out, len_out);
    }
    if (!strcmp(method, "KV-MEDIA")) return kv_media(url, st, body_out, len_out);
    return 0;
  }
  // Selects the owner tab's network state before any request, cookie or storage access is made.
  br_net_for(br, owner_tab(br));
  if (starts(method, "WS-")) {
    const int r = ws_method(br, method, url, body, body_len, headers, st, body_out, len_out);
    return r < 0 ? 0 : r;
  }
  if (!strcmp(method, "KV-DATAURI")) {
    *st = du_put(br->script_owner, atoi(url), body ? body : "", body ? size_t(body_len) : 0) ? 200 : 500;
    return reply_text("", body_out, len_out);
  }
  if (!strcmp(method, "KV-AUTOPLAY")) {
    char host[128];
    url_host_of(url, host);
    *st = 200;
    // Agrees with radio_cmd: the site that last started the radio may play without a click,
    // provided there is a player.
    const bool yes = radio_host[0] && !strcmp(host, radio_host) && br->hooks.radio;
    return reply_text(yes ? "1" : "0", body_out, len_out);
  }
  if (!strcmp(method, "KV-MEDIA")) return kv_media(url, st, body_out, len_out);
  if (!strcmp(method, "KV-WANTMOVE")) {
    // Raises the flag br_js_mouse tests, so pages that did not ask get no mouse events.
    if (Tab* t = owner_tab(br)) t->wants_moves = 1;
    *st = 200;
    return reply_text("", body_out, len_out);
  }
  if (!strcmp(method, "KV-BOXES")) return kv_boxes(br, st, body_out, len_out);
  if (starts(method, "AX-")) {
    const int r = ax_method(br, method, url, body, body_len, headers, st, body_out, len_out);
    return r < 0 ? 0 : r;
  }
  return fetch(br, method, url, body, body_len, headers, st, ctype, ctype_size, body_out, len_out);
}

void url_host_of(const char* url, char* out) {
  out[0] = 0;
  const char* p = url ? strstr(url, "://") : nullptr;
  if (!p) return;
  p += 3;
  if (!strncmp(p, "www.", 4)) p += 4;
  size_t n = strcspn(p, "/?#");
  if (n > 127) n = 127;
  memcpy(out, p, n);
  out[n] = 0;
}

int hdr_auth(const char* headers) {
  if (!headers) return 0;
  // The word is looked for at each position, not just at line starts. A chance match in a value
  // costs no more than a cache entry.
  for (const char* p = headers; *p; p++)
    if (strncasecmp(p, "authorization", 13) == 0) return 1;
  return 0;
}

// ---- Local storage ---------------------------------------------------------------------------------------------

namespace {

// Storage that never reaches the file: private tabs' (1), and the normal one's (0) after the file could not be
// read whole, so that it is never saved over.
char* g_ls_mem[2];
int g_ls_unsafe = -1;  // -1 not checked yet

bool ls_file_unsafe() {
  // The first question triggers a trial read, because ls_file is what settles the flag. Later
  // calls use the stored answer.
  if (g_ls_unsafe < 0) {
    int64_t n = 0;
    char* t = ls_file(&n);
    free(t);
  }
  return g_ls_unsafe == 1;
}

// The text the store of the current tab keeps: the file's (heap, may be null) or memory's.
char* ls_text(int mem, int64_t* n) {
  if (mem >= 0) {
    *n = g_ls_mem[mem] ? int64_t(strlen(g_ls_mem[mem])) : 0;
    return g_ls_mem[mem] ? strdup(g_ls_mem[mem]) : nullptr;
  }
  return ls_file(n);
}

int ls_store() {
  // The result doubles as an index into g_ls_mem: 1 for private tabs, 0 for the memory copy, and
  // -1 for the file.
  if (g_net_priv) return 1;
  return ls_file_unsafe() ? 0 : -1;
}

}  // namespace

// Builds the key used for storage and for origin comparison. out must hold 200 bytes and is empty
// on failure. A default port is left out, 443 for https and 80 otherwise, so both ways of writing
// it give the same text.
int ls_origin(const UrlParts* u, char* out) {
  out[0] = 0;
  if (!u || !u->scheme[0] || !u->host[0]) return 0;
  const int def = !strcmp(u->scheme, "https") ? 443 : 80;
  int n;
  if (u->port && u->port != def) n = snprintf(out, 200, "%s://%s:%d", u->scheme, u->host, int(u->port));
  else n = snprintf(out, 200, "%s://%s", u->scheme, u->host);
  if (n < 0 || n >= 200) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

char* ls_file(int64_t* size) {
  *size = 0;
  char* buf = static_cast<char*>(malloc(size_t(kLsMax) + 1));
  if (!buf) return nullptr;
  int64_t got = 0;
  const int r = uf_read(kLsFile, buf, kLsMax, &got);
  // Once the file has failed to read, the flag stays at 1 even if a later read works. Otherwise a
  // partial view could be saved over the user's data; ls_reset clears it.
  if (g_ls_unsafe < 0 || r < 0) {
    if (r < 0 && g_ls_unsafe != 1) br_jslog("LocalStorage.txt: nie do odczytu lub za duzy - zmiany tylko w pamieci");
    g_ls_unsafe = r < 0 ? 1 : 0;
  }
  if (r <= 0) {
    free(buf);
    return nullptr;
  }
  buf[got] = 0;
  *size = got;
  return buf;
}

// Finds the line "origin, tab, JSON" of one site. The returned pointer lies inside text, and
// length includes the line break, so the caller can cut out the whole line.
const char* ls_find(const char* text, const char* origin, size_t* length) {
  if (!text || !origin) return nullptr;
  const size_t ol = strlen(origin);
  for (const char* p = text; *p;) {
    const char* nl = strchr(p, '\n');
    const size_t ll = nl ? size_t(nl - p) : strlen(p);
    // Requiring the tab right after the name keeps an origin ending in .co from matching one that
    // ends in .com.
    if (ll > ol && !strncmp(p, origin, ol) && p[ol] == '\t') {
      if (length) *length = ll + (nl ? 1 : 0);
      return p;
    }
    if (!nl) break;
    p = nl + 1;
  }
  return nullptr;
}

void ls_in(Browser* br, const UrlParts* parts) {
  // The previous page's storage is released first, so with cookies off or no stored line the
  // script sees none instead of another site's.
  free(br->local_storage);
  br->local_storage = nullptr;
  if (!cookie_enabled()) return;
  char origin[200];
  if (!ls_origin(parts, origin)) return;
  int64_t n = 0;
  char* text = ls_text(ls_store(), &n);
  size_t ll = 0;
  if (const char* line = ls_find(text, origin, &ll)) {
    const char* v = line + strlen(origin) + 1;
    size_t vl = size_t(line + ll - v);
    if (vl && v[vl - 1] == '\n') vl--;
    br->local_storage = strndup(v, vl);
  }
  free(text);
}

// Saves one site's storage by removing its old line and appending the new one. Lines are therefore
// ordered by last write, the oldest first. Null json means the script changed nothing to save.
void ls_out(Browser* br, const char* url, const char* json) {
  if (!json || !cookie_enabled() || !url) return;
  UrlParts u{};
  char origin[200];
  if (!url_parse(url, &u) || !ls_origin(&u, origin)) return;
  const size_t jl = strcspn(json, "\n");
  // An oversized value is ignored as a whole and the stored line stays as it was.
  if (jl > kLsValueMax) return;
  const int store = ls_store();
  int64_t n = 0;
  char* text = ls_text(store, &n);
  size_t len = text ? size_t(n) : 0;
  if (text) {
    size_t ll = 0;
    if (const char* line = ls_find(text, origin, &ll)) {
      char* at = text + (line - text);
      // The count includes the terminator, so text remains a valid string for the searches that
      // follow.
      memmove(at, at + ll, len - size_t(at - text) - ll + 1);
      len -= ll;
    }
  }
  // An empty object removes the site's line instead of storing it.
  const bool drop = jl == 2 && !strncmp(json, "{}", 2);
  // The two extra bytes are the tab and the line break: an origin of 20 characters with 30 of JSON
  // needs 52.
  const size_t add = strlen(origin) + jl + 2;
  // Makes room by dropping whole lines from the front, those written longest ago. With 262100
  // bytes stored and 100 to add, the sum passes 262144 and the first line goes.
  while (text && len && len + add > size_t(kLsMax)) {
    const char* nl = strchr(text, '\n');
    const size_t first = nl ? size_t(nl - text) + 1 : len;
    memmove(text, text + first, len - first + 1);
    len -= first;
  }
  char* out = static_cast<char*>(malloc(len + add + 1));
  if (!out) {
    free(text);
    return;
  }
  if (len) memcpy(out, text, len);
  size_t o = len;
  if (!drop) o += size_t(snprintf(out + o, add + 1, "%s\t%.*s\n", origin, int(jl), json));
  out[o] = 0;
  free(text);
  if (store >= 0) {
    free(g_ls_mem[store]);
    // The memory store takes over the buffer, whereas the file branch frees it after writing.
    g_ls_mem[store] = out;
  } else {
    // When no line is left the file is deleted, not written empty.
    if (o ? !uf_write(kLsFile, out, o) : (plat_exists(kLsFile) && !plat_fdelete(kLsFile)))
      br_jslog("LocalStorage.txt: zapis nieudany - poprzedni plik zostaje");
    free(out);
  }
  free(br->local_storage);
  // Keeps the browser's copy in step, cut at the first line break like the saved line.
  br->local_storage = strndup(json, jl);
}

void ls_private_clear() {
  free(g_ls_mem[1]);
  g_ls_mem[1] = nullptr;
}

// Forgets both memory stores and the verdict on the file, so the next access tries to read it
// again.
void ls_reset() {
  for (char*& m : g_ls_mem) {
    free(m);
    m = nullptr;
  }
  g_ls_unsafe = -1;
}

// ---- Script log ------------------------------------------------------------------------------------------------

void br_js_log_path(const char* path) { snprintf(g_log_path, sizeof g_log_path, "%s", path ? path : ""); }

const char* br_js_log() { return g_log_path[0] && plug_opt("js", "log") ? g_log_path : nullptr; }

void br_jslog(const char* format, ...) {
  const char* path = br_js_log();
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  jslog_v(path, plat_ms(), format, ap);
  va_end(ap);
}

void jslog_v(const char* path, int64_t ms, const char* format, va_list args) {
  char text[1200];
  vsnprintf(text, sizeof text, format, args);
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
  // Line breaks inside a message become bars, so that each entry stays on one line whatever a
  // script writes.
  for (char* p = text; *p; p++)
    if (*p == '\r' || *p == '\n') *p = '|';
  const int64_t size = plat_file_size(path);
  if (size >= kLogMax) return;
  PlatFile f = plat_fopen_a(path);
  if (!f) return;
  // Time of day from the milliseconds: 3723004 is written as 01:02:03.004, and the count starts
  // over after each day of 86400000.
  const uint64_t day = uint64_t(ms < 0 ? 0 : ms) % 86400000u;
  char line[1300];
  const int k = snprintf(line, sizeof line, "%02lu:%02lu:%02lu.%03lu KV %s\n", (unsigned long)(day / 3600000),
                         (unsigned long)(day / 60000 % 60), (unsigned long)(day / 1000 % 60),
                         (unsigned long)(day % 1000), text);
  const int64_t w = plat_fwrite(f, line, k);
  // The entry that crosses the limit is followed by a closing note. Later calls find the file full
  // and return above, so the note is not repeated.
  if (size >= 0 && size + w >= kLogMax) {
    static const char kFull[] = "--- dziennik pelny (4 MB): dalsze wpisy pominiete ---\n";
    plat_fwrite(f, kFull, int64_t(sizeof kFull - 1));
  }
  plat_fclose(f);
}

// Prepares an address for the log. Query and fragment are cut off, as they may hold personal data,
// and a private tab's address is not written at all.
void log_url(const char* url, char* out, size_t size) {
  if (g_net_priv) {
    snprintf(out, size, "(karta prywatna)");
    return;
  }
  snprintf(out, size, "%.*s", int(strcspn(url ? url : "", "?#")), url ? url : "");
}

// ---- Bytecode directory ----------------------------------------------------------------------------------------

void bc_scan(const char* name, int64_t size, uint64_t mtime, void* data) {
  BcScan* s = static_cast<BcScan*>(data);
  // The size is added even when the file cannot be listed, so total reflects the whole directory
  // while files holds at most BC_SCAN_MAX entries.
  s->total += size;
  if (s->count >= BC_SCAN_MAX || strlen(name) >= sizeof s->files[0].name) return;
  BcFile& f = s->files[s->count++];
  f.size = size;
  f.mtime = mtime;
  snprintf(f.name, sizeof f.name, "%s", name);
}

// Returns the directory after trimming it to its budget, or null without a cache directory. The
// text is in a static buffer that the next call rewrites.
const char* br_js_bcdir() {
  static char d[220];
  const char* cd = cache_dir();
  if (!cd || !cd[0]) return nullptr;
  plat_join(d, sizeof d, cd, "JS");
  if (!plat_exists(d) && !plat_mkdir(d)) return nullptr;
  const int bc = plug_opt("js", "bcmb");
  // Options 0 to 3 give 8, 16, 32 and 64 MB, and any other value gives 32 MB.
  uint64_t budget = bc >= 0 && bc <= 3 ? (8ull << 20) << bc : 32ull << 20;
  BcScan* s = static_cast<BcScan*>(calloc(1, sizeof(BcScan)));
  if (!s) return d;
  plat_dir_scan(d, bc_scan, s);
  // With fewer than BC_SCAN_MAX files, deleting stops once the total fits the budget. A full list
  // may hide further files, so it is trimmed to three quarters: 6 MB of 8.
  while (s->total > int64_t(budget / 4 * 3) && !(s->total <= int64_t(budget) && s->count < BC_SCAN_MAX)) {
    int oldest = -1;
    for (int i = 0; i < s->count; i++)
      if (s->files[i].name[0] && (oldest < 0 || s->files[i].mtime < s->files[oldest].mtime)) oldest = i;
    if (oldest < 0) break;
    char p[300];
    plat_join(p, sizeof p, d, s->files[oldest].name);
    plat_fdelete(p);
    // Subtracted and marked even if the delete failed, so each turn uses up one entry and the loop
    // ends.
    s->total -= s->files[oldest].size;
    s->files[oldest].name[0] = 0;
  }
  free(s);
  return d;
}

// Empties the directory and returns the number of files deleted here; those that br_js_bcdir trims
// on the way are not counted.
int br_js_bc_clear() {
  const char* d = br_js_bcdir();
  if (!d) return 0;
  BcScan* s = static_cast<BcScan*>(calloc(1, sizeof(BcScan)));
  if (!s) return 0;
  int deleted = 0;
  // One scan lists at most BC_SCAN_MAX files, so larger directories take several rounds. The fixed
  // number of rounds ends the loop when a file cannot be deleted.
  for (int round = 0; round < 64; round++) {
    memset(s, 0, sizeof *s);
    plat_dir_scan(d, bc_scan, s);
    if (!s->count) break;
    for (int i = 0; i < s->count; i++) {
      char p[300];
      plat_join(p, sizeof p, d, s->files[i].name);
      deleted += plat_fdelete(p) ? 1 : 0;
    }
  }
  free(s);
  return deleted;
}
