// Asynchronous requests of page scripts. A request is written at once; its answer is read a bounded piece at
// a time whenever the main loop finds the socket readable. Chunked bodies are decoded as they arrive, so the
// end of every body is known exactly and only a connection whose body ended where it should goes back to the
// pool. Cookies are set into the jar the request started with, even when the current jar changed meanwhile.
#include "net/areq.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/ws.h"

int areq_with_credentials;

namespace {

constexpr int kSlots = 8;
constexpr int64_t kKeepMax = 4194304;  // body bytes kept; the rest is counted and dropped
constexpr int64_t kHeadMax = 4194304;

struct AsyncRequest {
  int32_t used;
  int32_t id;
  int32_t owner;
  int32_t done;
  int32_t status;
  NetConn* conn;
  char host[128];
  char path[1536];
  int32_t https;
  char* buf;  // the header while it arrives, then header and body as kept
  int64_t len;
  int64_t cap;
  char ctype[96];
  int64_t prog_ms;
  int64_t skipped;
  int64_t prog_got;
  int32_t discard;
  int32_t port;
  int32_t reused;
  char* req;  // the text of the exchange under way, kept for one resend on a pooled connection
  size_t req_len;

  char method[24];
  char* main_req;  // the actual request while its preflight runs
  size_t main_len;
  int32_t preflight;  // 1 while the preflight exchange runs
  char pre_method[24];
  char pre_headers[512];  // the names a preflight must see allowed, lower case, comma-separated
  int32_t cross;          // not of the page's origin
  char origin[200];       // the page's origin when the request started ("null" for none)
  int32_t creds;          // the script asked for credentials
  int32_t priv;           // the private jar was in use when the request started
  int64_t hdr_len;        // 0 until the header is complete
  int64_t clen;           // -1 none
  int32_t chunked, nobody, http11, conn_close;
  int32_t body_done;      // the body ended where the header said it would
  int32_t extra;          // bytes came after the end of the body
  int32_t refused;        // the answer may not reach the page
  HttpChunks chunks;
};

AsyncRequest g_req[kSlots];
HttpPool g_idle;
int32_t g_next_id = 1;
char g_scratch[8192];

AsyncRequest* find(int id) {
  if (id <= 0) return nullptr;
  for (AsyncRequest& r : g_req)
    if (r.used && r.id == id) return &r;
  return nullptr;
}

bool mine(const AsyncRequest& r, int owner) { return r.used && (owner < 0 || r.owner == owner); }

// ---- Checks of what a script may send ---------------------------------------------------------------------

bool tchar(unsigned char c) { return isalnum(c) || strchr("!#$%&'*+-.^_`|~", c) != nullptr; }

bool token(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++)
    if (!tchar(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

bool forbidden_header(const char* name, size_t n) {
  static const char* const kNames[] = {
      "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
      "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host", "keep-alive",
      "origin", "referer", "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via"};
  for (const char* f : kNames)
    if (strlen(f) == n && strncasecmp(name, f, n) == 0) return true;
  return (n >= 6 && strncasecmp(name, "proxy-", 6) == 0) || (n >= 4 && strncasecmp(name, "sec-", 4) == 0);
}

// A header the page may send to another origin without asking the server first.
bool safelisted(const char* name, size_t n, const char* value, size_t vn) {
  auto is = [&](const char* s) { return strlen(s) == n && strncasecmp(name, s, n) == 0; };
  if (vn > 128) return false;
  if (is("accept") || is("accept-language") || is("content-language")) {
    for (size_t i = 0; i < vn; i++)
      if (strchr("\"():<>?@[\\]{}", value[i]) || value[i] == 0x7f) return false;
    return true;
  }
  if (is("content-type")) {
    size_t e = 0;
    while (e < vn && value[e] != ';') e++;
    while (e > 0 && (value[e - 1] == ' ' || value[e - 1] == '\t')) e--;
    static const char* const kTypes[] = {"application/x-www-form-urlencoded", "multipart/form-data", "text/plain"};
    for (const char* t : kTypes)
      if (strlen(t) == e && strncasecmp(value, t, e) == 0) return true;
  }
  return false;
}

bool simple_method(const char* m) { return !strcmp(m, "GET") || !strcmp(m, "HEAD") || !strcmp(m, "POST"); }

// Adds a lower-case name to a sorted comma-separated list; false when the list cannot hold it whole, since the
// preflight must name every header the actual request carries.
bool add_name(char* list, size_t size, const char* name, size_t n) {
  char low[128];
  if (n >= sizeof low) return false;
  for (size_t i = 0; i < n; i++) low[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  low[n] = 0;
  char* names[32];
  int count = 0;
  static char copy[512];
  snprintf(copy, sizeof copy, "%s", list);
  for (char* p = strtok(copy, ","); p; p = strtok(nullptr, ","))
    if (strcmp(p, low) != 0) {
      if (count >= 31) return false;
      names[count++] = p;
    }
  names[count++] = low;
  std::sort(names, names + count, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
  char out[512];
  size_t o = 0;
  out[0] = 0;
  for (int i = 0; i < count; i++) {
    const int k = snprintf(out + o, sizeof out - o, "%s%s", i ? "," : "", names[i]);
    if (k < 0 || size_t(k) >= sizeof out - o) return false;
    o += size_t(k);
  }
  if (o >= size) return false;
  snprintf(list, size, "%s", out);
  return true;
}

// ---- Jars -------------------------------------------------------------------------------------------------

int jar_private() {
  const CookieJar* now = cookie_jar();
  cookie_private(1);
  const int priv = cookie_jar() == now;
  cookie_private(priv);
  return priv;
}

// ---- Sending ----------------------------------------------------------------------------------------------

int write_all(NetConn* c, const char* p, size_t n) {
  while (n > 0) {
    const int k = net_write(c, p, n > 65536 ? 65536 : int(n));
    if (k <= 0) return 0;
    p += k;
    n -= size_t(k);
  }
  return 1;
}

// Sends r->req on a pooled connection, else a new one; a pooled connection that fails the write is replaced once.
int send_req(AsyncRequest* r, char* err, size_t size) {
  r->conn = http_pool_take(&g_idle, r->host, r->port, r->https);
  r->reused = r->conn != nullptr;
  if (!r->conn) r->conn = net_open(r->host, r->port, r->https, err, size);
  if (!r->conn) return 0;
  if (write_all(r->conn, r->req, r->req_len)) {
    if (!r->reused) {
      free(r->req);
      r->req = nullptr;
    }
    return 1;
  }
  net_close(r->conn);
  r->conn = nullptr;
  if (r->reused) {
    r->reused = 0;
    r->conn = net_open(r->host, r->port, r->https, err, size);
    if (r->conn && write_all(r->conn, r->req, r->req_len)) {
      free(r->req);
      r->req = nullptr;
      return 1;
    }
    if (r->conn) net_close(r->conn);
    r->conn = nullptr;
  }
  if (err && size && !err[0]) snprintf(err, size, "blad zapisu");
  return 0;
}

void reset_answer(AsyncRequest* r) {
  r->len = 0;
  r->status = 0;
  r->ctype[0] = 0;
  r->skipped = 0;
  r->discard = 0;
  r->hdr_len = 0;
  r->clen = -1;
  r->chunked = r->nobody = r->http11 = r->conn_close = 0;
  r->body_done = r->extra = r->refused = 0;
  r->chunks = HttpChunks{};
}

// ---- Receiving --------------------------------------------------------------------------------------------

// Whether the answer's CORS headers let the page see it.
bool cors_allows(const AsyncRequest* r) {
  char v[256];
  if (!http_hdr_value(r->buf, size_t(r->hdr_len), "access-control-allow-origin", v, sizeof v)) return false;
  // The origin the request went out with: the current page may have changed since.
  const char* origin = r->origin;
  if (r->creds) {
    if (strcmp(v, origin) != 0) return false;
    char c[16];
    return http_hdr_value(r->buf, size_t(r->hdr_len), "access-control-allow-credentials", c, sizeof c) &&
           strcmp(c, "true") == 0;
  }
  return strcmp(v, "*") == 0 || strcmp(v, origin) == 0;
}

bool preflight_allows(const AsyncRequest* r) {
  if (r->status < 200 || r->status > 299 || !cors_allows(r)) return false;
  char v[1024];
  const char* m = r->pre_method;
  if (!simple_method(m)) {
    if (!http_hdr_value(r->buf, size_t(r->hdr_len), "access-control-allow-methods", v, sizeof v)) return false;
    if (!http_list_has(v, m, 1) && !(!r->creds && http_list_has(v, "*", 0))) return false;
  }
  if (r->pre_headers[0]) {
    if (!http_hdr_value(r->buf, size_t(r->hdr_len), "access-control-allow-headers", v, sizeof v)) v[0] = 0;
    const bool star = !r->creds && http_list_has(v, "*", 0);
    char names[512];
    snprintf(names, sizeof names, "%s", r->pre_headers);
    for (char* p = strtok(names, ","); p; p = strtok(nullptr, ","))
      if (!http_list_has(v, p, 0) && !(star && strcmp(p, "authorization") != 0)) return false;
  }
  return true;
}

void on_head(AsyncRequest* r) {
  const char* b = r->buf;
  r->http11 = r->hdr_len >= 8 && strncmp(b, "HTTP/1.1", 8) == 0;
  const char* sp = static_cast<const char*>(memchr(b, ' ', size_t(r->hdr_len)));
  r->status = sp ? atoi(sp + 1) : 0;
  char v[256];
  if (http_hdr_value(b, size_t(r->hdr_len), "content-length", v, sizeof v) &&
      isdigit(static_cast<unsigned char>(v[0]))) {
    char* e = nullptr;
    const long long n = strtoll(v, &e, 10);
    if (e && *e == 0 && n >= 0) r->clen = n;
  }
  if (http_hdr_value(b, size_t(r->hdr_len), "transfer-encoding", v, sizeof v) && strcasestr(v, "chunked"))
    r->chunked = 1;
  if (http_hdr_value(b, size_t(r->hdr_len), "connection", v, sizeof v) && strcasestr(v, "close")) r->conn_close = 1;
  // What follows the colon, leading space included.
  for (const char* l = b; l < b + r->hdr_len;) {
    const char* e = static_cast<const char*>(memchr(l, '\n', size_t(b + r->hdr_len - l)));
    if (!e) break;
    if (e - l > 13 && strncasecmp(l, "content-type:", 13) == 0) {
      size_t n = size_t(e - l - 13);
      if (n && l[13 + n - 1] == '\r') n--;
      snprintf(r->ctype, sizeof r->ctype, "%.*s", int(n > 95 ? 95 : n), l + 13);
      break;
    }
    l = e + 1;
  }
  const bool head = strcmp(r->preflight ? "OPTIONS" : r->method, "HEAD") == 0;
  r->nobody = head || r->status == 204 || r->status == 304 || (r->status >= 100 && r->status < 200);
  if (r->nobody) r->body_done = 1;
  else if (r->chunked) r->clen = -1;
  else if (r->clen == 0) r->body_done = 1;
  if (!r->preflight && r->cross && !cors_allows(r)) r->refused = 1;
}

void keep(AsyncRequest* r, const char* p, int64_t n) {
  if (n <= 0) return;
  int64_t room = r->discard ? 0 : kKeepMax - (r->len - r->hdr_len);
  if (room < 0) room = 0;
  const int64_t k = n < room ? n : room;
  if (k > 0) {
    if (r->len + k + 1 > r->cap) {
      int64_t nc = r->cap;
      while (r->len + k + 1 > nc) nc += 65536;
      char* nb = static_cast<char*>(realloc(r->buf, size_t(nc)));
      if (!nb) {
        r->discard = 1;
        r->skipped += n;
        return;
      }
      r->buf = nb;
      r->cap = nc;
    }
    memcpy(r->buf + r->len, p, size_t(k));
    r->len += k;
  }
  if (k < n) {
    r->discard = 1;
    r->skipped += n - k;
  }
}

int64_t body_got(const AsyncRequest* r) { return r->hdr_len ? r->len - r->hdr_len + r->skipped : 0; }

// Body bytes after the header: kept (or counted), de-chunked; bytes beyond the body's end only mark it.
// Returns 0 when a chunked body is malformed.
int body(AsyncRequest* r, const char* p, int64_t n) {
  if (r->body_done) {
    if (n > 0) r->extra = 1;
    return 1;
  }
  if (!r->chunked) {
    if (r->clen >= 0) {
      const int64_t left = r->clen - body_got(r);
      if (n > left) {
        r->extra = 1;
        n = left;
      }
      keep(r, p, n);
      if (body_got(r) >= r->clen) r->body_done = 1;
    } else {
      keep(r, p, n);
    }
    return 1;
  }
  for (int64_t i = 0; i < n;) {
    if (r->chunks.left > 0) {
      const int64_t k = std::min(n - i, r->chunks.left);
      keep(r, p + i, k);
      http_chunks_took(&r->chunks, k);
      i += k;
      continue;
    }
    int64_t used = 0;
    const int step = http_chunks_scan(&r->chunks, p + i, n - i, &used);
    i += used;
    if (step == HTTP_CHUNK_END) {
      r->body_done = 1;
      if (i < n) r->extra = 1;
      return 1;
    }
    if (step != HTTP_CHUNK_MORE && step != HTTP_CHUNK_DATA) return 0;
  }
  return 1;
}

void finish(AsyncRequest* r, bool poolable);
void begin_main(AsyncRequest* r);

// Bytes as read from the connection.
void feed(AsyncRequest* r, const char* p, int64_t n) {
  while (!r->hdr_len) {
    if (r->len + n + 1 > r->cap) {
      const int64_t nc = r->cap + 65536 > r->len + n + 1 ? r->cap + 65536 : r->len + n + 1;
      char* nb = nc <= kHeadMax + 65536 ? static_cast<char*>(realloc(r->buf, size_t(nc))) : nullptr;
      if (!nb) {
        finish(r, false);
        return;
      }
      r->buf = nb;
      r->cap = nc;
    }
    const int64_t from = r->len > 3 ? r->len - 3 : 0;
    memcpy(r->buf + r->len, p, size_t(n));
    r->len += n;
    r->buf[r->len] = 0;
    const char* e = nullptr;
    for (int64_t i = from; i + 3 < r->len; i++)
      if (!memcmp(r->buf + i, "\r\n\r\n", 4)) {
        e = r->buf + i;
        break;
      }
    if (!e) {
      if (r->len > kHeadMax) finish(r, false);
      return;
    }
    r->hdr_len = e + 4 - r->buf;
    const int64_t rest = r->len - r->hdr_len;
    static char tail[8192 + 4];
    memcpy(tail, r->buf + r->hdr_len, size_t(rest));
    r->len = r->hdr_len;
    on_head(r);
    // An informational answer (100 Continue, 103 Early Hints) comes ahead of the real one, which follows it.
    if (r->status >= 100 && r->status < 200 && r->status != 101) {
      reset_answer(r);
      free(r->req);  // the server has answered: the request is never sent again
      r->req = nullptr;
      if (rest == 0) return;
      p = tail;
      n = rest;
      continue;
    }
    if (r->refused) {
      finish(r, false);
      return;
    }
    p = tail;
    n = rest;
  }
  if (!body(r, p, n)) {
    finish(r, false);
    return;
  }
  if (r->body_done) {
    if (r->preflight) begin_main(r);
    else finish(r, !r->extra);
  }
}

void pump(AsyncRequest* r) {
  for (int round = 0; round < 128 && r->used && !r->done && r->conn && net_readable(r->conn); round++) {
    const int k = net_read(r->conn, g_scratch, sizeof g_scratch);
    if (k <= 0) {
      if (r->reused && r->len == 0 && r->req) {
        // The server closed the pooled connection before answering: once more on a new one.
        net_close(r->conn);
        r->conn = nullptr;
        r->reused = 0;
        char err[128];
        r->conn = net_open(r->host, r->port, r->https, err, sizeof err);
        if (r->conn && write_all(r->conn, r->req, r->req_len)) {
          free(r->req);
          r->req = nullptr;
          continue;
        }
        finish(r, false);
        return;
      }
      // The server's close ends a body that runs until it; a failed read (a reset, TLS without its close) cut it.
      if (k == 0 && r->hdr_len && !r->chunked && r->clen < 0 && !r->body_done) r->body_done = 1;
      if (r->preflight && r->hdr_len && r->body_done) {
        net_close(r->conn);
        r->conn = nullptr;
        begin_main(r);
        continue;
      }
      finish(r, false);
      return;
    }
    feed(r, g_scratch, k);
  }
}

// The preflight's answer is in: the actual request goes out when it allowed it.
void begin_main(AsyncRequest* r) {
  const bool ok = preflight_allows(r);
  const bool poolable = r->conn && !r->extra && r->http11 && !r->conn_close;
  if (r->conn) {
    if (poolable) http_pool_put(&g_idle, r->conn, r->host, r->port, r->https);
    else net_close(r->conn);
    r->conn = nullptr;
  }
  free(r->req);
  r->req = r->main_req;
  r->req_len = r->main_len;
  r->main_req = nullptr;
  r->preflight = 0;
  reset_answer(r);
  if (!ok) {
    finish(r, false);
    return;
  }
  char err[128] = "";
  if (!send_req(r, err, sizeof err)) finish(r, false);
}

// What a request that got no usable answer reports: status 0, no type, no body.
void no_answer(AsyncRequest* r) {
  r->status = 0;
  r->ctype[0] = 0;
  r->len = 0;
  r->skipped = 0;
  r->hdr_len = 0;
}

void finish(AsyncRequest* r, bool poolable) {
  if (r->done) return;
  if (r->conn) {
    if (poolable && r->hdr_len && r->body_done && !r->extra && r->http11 && !r->conn_close && !r->refused)
      http_pool_put(&g_idle, r->conn, r->host, r->port, r->https);
    else
      net_close(r->conn);
    r->conn = nullptr;
  }
  free(r->req);
  r->req = nullptr;
  free(r->main_req);
  r->main_req = nullptr;
  r->done = 1;
  if (!r->hdr_len || r->refused || r->preflight) {
    no_answer(r);
    return;
  }
  // The page's cookies travel only with its own requests or where the other origin allowed credentials.
  if (!r->cross || r->creds) {
    char date[64];
    cookie_server_date =
        http_hdr_value(r->buf, size_t(r->hdr_len), "date", date, sizeof date) ? cookie_parse_date(date) : 0;
    const int now = jar_private();
    cookie_private(r->priv);
    static char line[4000];
    for (const char* l = r->buf; l < r->buf + r->hdr_len;) {
      const char* e = static_cast<const char*>(memchr(l, '\n', size_t(r->buf + r->hdr_len - l)));
      if (!e) break;
      size_t n = size_t(e - l);
      if (n && l[n - 1] == '\r') n--;
      if (n >= 12 && n <= 3999 && strncasecmp(l, "set-cookie:", 11) == 0) {
        const char* v = l + 11;
        while (*v == ' ' || *v == '\t') v++;
        snprintf(line, sizeof line, "%.*s", int(l + n - v), v);
        // The server's own cookies, HttpOnly ones too: the script never sees this header.
        cookie_set(r->host, r->path, r->https, line);
      }
      l = e + 1;
    }
    cookie_private(now);
    cookie_server_date = 0;
  }
  // A body that stopped short of its end, or was framed wrongly, is no answer the page may take as whole.
  if (!r->body_done) {
    no_answer(r);
    return;
  }
  const int64_t body_len = r->len - r->hdr_len;
  memmove(r->buf, r->buf + r->hdr_len, size_t(body_len));
  r->len = body_len;
}

void release(AsyncRequest* r) {
  if (r->conn) net_close(r->conn);
  free(r->buf);
  free(r->req);
  free(r->main_req);
  memset(r, 0, sizeof *r);
}

bool grow(char** out, size_t* cap, size_t need) {
  if (need <= *cap) return true;
  size_t nc = *cap;
  while (nc < need) nc *= 2;
  char* no = static_cast<char*>(realloc(*out, nc));
  if (!no) return false;
  *out = no;
  *cap = nc;
  return true;
}

}  // namespace

int areq_start(const char* method, const char* url, const void* body, size_t body_len, const char* extra_headers,
               int owner, char* err, size_t err_size) {
  char dummy[4];
  if (!err || !err_size) {
    err = dummy;
    err_size = sizeof dummy;
  }
  err[0] = 0;
  const int creds = areq_with_credentials;
  areq_with_credentials = 0;
  UrlParts u;
  if (!url || !url_parse(url, &u) || (strcmp(u.scheme, "http") != 0 && strcmp(u.scheme, "https") != 0)) {
    snprintf(err, err_size, "zly adres");
    return 0;
  }
  // The method: a token, the standard ones in upper case; methods that would turn the connection are refused.
  char m[24];
  if (!method || !*method) method = "GET";
  const size_t ml = strlen(method);
  if (ml >= sizeof m || !token(method, ml)) {
    snprintf(err, err_size, "zla metoda");
    return 0;
  }
  snprintf(m, sizeof m, "%s", method);
  static const char* const kStd[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"};
  for (const char* s : kStd)
    if (strcasecmp(m, s) == 0) snprintf(m, sizeof m, "%s", s);
  if (!strcasecmp(m, "CONNECT") || !strcasecmp(m, "TRACE") || !strcasecmp(m, "TRACK")) {
    snprintf(err, err_size, "zla metoda");
    return 0;
  }

  AsyncRequest* r = nullptr;
  for (AsyncRequest& s : g_req)
    if (!s.used) {
      r = &s;
      break;
    }
  if (!r) {
    snprintf(err, err_size, "za duzo zapytan");
    return 0;
  }
  memset(r, 0, sizeof *r);
  reset_answer(r);
  snprintf(r->host, sizeof r->host, "%s", u.host);
  snprintf(r->path, sizeof r->path, "%s", u.path);
  r->https = strcmp(u.scheme, "https") == 0;
  r->port = u.port;
  snprintf(r->method, sizeof r->method, "%s", m);
  r->creds = creds;
  r->priv = jar_private();
  char hostport[160];
  url_hostport(&u, hostport, sizeof hostport);
  char target[200];
  snprintf(target, sizeof target, "%s://%s", u.scheme, hostport);
  r->cross = !ws_origin[0] || strcmp(target, ws_origin) != 0;
  snprintf(r->origin, sizeof r->origin, "%s", ws_origin[0] ? ws_origin : "null");
  const char* origin = r->origin;

  const bool send_body = body && strcmp(m, "GET") != 0 && strcmp(m, "HEAD") != 0;
  const size_t xlen = extra_headers ? strlen(extra_headers) : 0;
  const size_t cap = 6144 + strlen(u.path) + 2 * xlen + (send_body ? body_len : 0);
  char* q = static_cast<char*>(malloc(cap));
  if (!q) {
    snprintf(err, err_size, "brak pamieci");
    r->used = 0;
    return 0;
  }
  // The script's own header lines: refused when malformed, dropped when forbidden.
  char* xh = static_cast<char*>(malloc(2 * xlen + 16));
  if (!xh) {
    free(q);
    snprintf(err, err_size, "brak pamieci");
    return 0;
  }
  size_t xo = 0;
  bool own_accept = false, unsafe = !simple_method(m);
  for (const char* l = extra_headers; l && *l;) {
    const char* e = strchr(l, '\n');
    size_t n = e ? size_t(e - l) : strlen(l);
    const char* next = e ? e + 1 : l + n;
    if (n && l[n - 1] == '\r') n--;
    const char* colon = static_cast<const char*>(memchr(l, ':', n));
    if (n >= 1 && n <= 399 && colon) {
      const size_t nn = size_t(colon - l);
      const char* v = colon + 1;
      const char* ve = l + n;
      while (v < ve && (*v == ' ' || *v == '\t')) v++;
      while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) ve--;
      bool bad = !token(l, nn);
      for (const char* c = v; c < ve; c++)
        if ((static_cast<unsigned char>(*c) < 0x20 && *c != '\t') || *c == 0x7f) bad = true;
      if (bad) {
        free(q);
        free(xh);
        snprintf(err, err_size, "zly naglowek");
        return 0;
      }
      if (!forbidden_header(l, nn)) {
        if (nn == 6 && strncasecmp(l, "accept", 6) == 0) own_accept = true;
        if (!safelisted(l, nn, v, size_t(ve - v))) {
          unsafe = true;
          if (!add_name(r->pre_headers, sizeof r->pre_headers, l, nn) && r->cross) {
            free(q);
            free(xh);
            snprintf(err, err_size, "zly naglowek");
            return 0;
          }
        }
        xo += size_t(snprintf(xh + xo, 2 * xlen + 16 - xo, "%.*s: %.*s\r\n", int(nn), l, int(ve - v), v)) ;
      }
    }
    l = next;
  }
  xh[xo] = 0;

  size_t o = size_t(snprintf(q, cap, "%s %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\n%sConnection: keep-alive\r\n", m,
                             u.path, hostport, http_user_agent ? http_user_agent : "",
                             own_accept ? "" : "Accept: */*\r\n"));
  if (!r->cross || creds) {
    static char cookies[4096];
    // HttpOnly cookies go too: only reading them is kept from scripts.
    if (cookie_header(u.host, u.path, r->https, cookies, sizeof cookies) && cookies[0] && o < cap)
      o += size_t(snprintf(q + o, cap - o, "Cookie: %s\r\n", cookies));
  }
  if ((ws_origin[0] || r->cross) && o < cap) o += size_t(snprintf(q + o, cap - o, "Origin: %s\r\n", origin));
  if (o + xo < cap) {
    memcpy(q + o, xh, xo);
    o += xo;
  }
  free(xh);
  if (send_body && o < cap) o += size_t(snprintf(q + o, cap - o, "Content-Length: %lu\r\n", (unsigned long)body_len));
  if (o + 2 < cap) {
    memcpy(q + o, "\r\n", 2);
    o += 2;
  }
  if (send_body && body_len && o + body_len <= cap) {
    memcpy(q + o, body, body_len);
    o += body_len;
  }
  if (o >= cap) {
    free(q);
    snprintf(err, err_size, "brak pamieci");
    return 0;
  }

  if (r->cross && unsafe) {
    // Asks the other origin first, without cookies, whether this method and these headers are welcome.
    r->main_req = q;
    r->main_len = o;
    r->preflight = 1;
    snprintf(r->pre_method, sizeof r->pre_method, "%s", m);
    char* p = static_cast<char*>(malloc(2048 + strlen(u.path)));
    if (!p) {
      free(q);
      r->main_req = nullptr;
      snprintf(err, err_size, "brak pamieci");
      return 0;
    }
    int pn = snprintf(p, 2048 + strlen(u.path),
                      "OPTIONS %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nAccept: */*\r\nConnection: keep-alive\r\n"
                      "Origin: %s\r\nAccess-Control-Request-Method: %s\r\n",
                      u.path, hostport, http_user_agent ? http_user_agent : "", origin, m);
    if (r->pre_headers[0])
      pn += snprintf(p + pn, 2048 + strlen(u.path) - size_t(pn), "Access-Control-Request-Headers: %s\r\n",
                     r->pre_headers);
    pn += snprintf(p + pn, 2048 + strlen(u.path) - size_t(pn), "\r\n");
    r->req = p;
    r->req_len = size_t(pn);
  } else {
    r->req = q;
    r->req_len = o;
  }
  if (!send_req(r, err, err_size)) {
    free(r->req);
    free(r->main_req);
    memset(r, 0, sizeof *r);
    return 0;
  }
  r->used = 1;
  r->id = g_next_id++;
  if (g_next_id <= 0) g_next_id = 1;
  r->owner = owner;
  r->prog_got = 0;
  return r->id;
}

int areq_pending(int owner) {
  const int64_t now = plat_ms();
  for (AsyncRequest& r : g_req) {
    if (!mine(r, owner)) continue;
    pump(&r);
    if (r.done) return 1;
    if (r.hdr_len && !r.preflight && body_got(&r) + 1 != r.prog_got && (r.prog_got == 0 || now - r.prog_ms >= 250))
      return 1;
  }
  return 0;
}

int areq_wait(int id, int ms) {
  const int64_t until = plat_ms() + ms;
  for (;;) {
    AsyncRequest* r = find(id);
    if (!r) return 0;
    pump(r);
    if (r->done) return 1;
    const int64_t left = until - plat_ms();
    if (left <= 0 || !r->conn) return 0;
    NetConn* c = r->conn;
    net_wait(&c, 1, 0, int32_t(left > 50 ? 50 : left));
  }
}

char* areq_poll(int owner, size_t* len_out) {
  if (len_out) *len_out = 0;
  size_t cap = 256, len = 0;
  char* out = static_cast<char*>(malloc(cap));
  if (!out) return nullptr;
  out[0] = 0;
  for (AsyncRequest& r : g_req) {
    if (!mine(r, owner)) continue;
    pump(&r);
    if (!r.done) {
      const int64_t got = body_got(&r);
      if (r.hdr_len && !r.preflight && got + 1 != r.prog_got) {
        if (!grow(&out, &cap, len + 96)) break;
        len += size_t(snprintf(out + len, cap - len, "%d P %ld %ld %ld\n", r.id, long(r.status), long(got),
                               long(r.clen > 0 ? r.clen : 0)));
        r.prog_got = got + 1;
        r.prog_ms = plat_ms();
      }
      continue;
    }
    const size_t tl = strlen(r.ctype);
    const size_t need = len + 64 + 4 * ((tl + 2) / 3) + 4 * ((size_t(r.len) + 2) / 3);
    if (!grow(&out, &cap, need)) break;
    len += size_t(snprintf(out + len, cap - len, "%d %d ", r.id, int(r.status)));
    len += ws_b64enc(r.ctype, tl, out + len);
    out[len++] = ' ';
    len += ws_b64enc(r.buf ? r.buf : "", size_t(r.len), out + len);
    len += size_t(snprintf(out + len, cap - len, " %ld\n", long(r.len + r.skipped)));
    release(&r);
  }
  if (len_out) *len_out = len;
  return out;
}

void areq_abort(int id) {
  AsyncRequest* r = find(id);
  if (r) release(r);
}

void areq_close_owner(int owner) {
  for (AsyncRequest& r : g_req)
    if (r.used && r.owner == owner) release(&r);
}

int areq_conns(int owner, NetConn** out, int max) {
  int n = 0;
  for (AsyncRequest& r : g_req)
    if (n < max && mine(r, owner) && !r.done && r.conn) out[n++] = r.conn;
  return n;
}

int areq_count(int owner) {
  int n = 0;
  for (AsyncRequest& r : g_req)
    if (mine(r, owner)) n++;
  return n;
}
