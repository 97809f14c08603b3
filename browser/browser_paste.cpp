// The paste service: files gathered into one text (the tail of a growing log, the head of a saved page) and the
// text sent to up to four paste services in turn until one answers with a link.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "net/http.h"

char paste_link[300];

namespace {

struct PasteSvc {
  Svc svc;
  const char* prefix;  // null: the text is sent as it is
  const char* header;
};
constexpr PasteSvc kServices[4] = {
    {Svc::paste1, "format=url&expires=2592000&content=", nullptr},
    {Svc::paste2, "expiry=1month&raw=", nullptr},
    {Svc::paste3, "paste=", nullptr},
    {Svc::paste4, nullptr, "Content-Type: text/plain; charset=utf-8"},
};

// Keeps letters, digits and "-._~"; every other byte as "%XX".
size_t pct_body(char* out, const char* text, size_t len) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    const unsigned char c = (unsigned char)text[i];
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out[o++] = char(c);
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = 0;
  return o;
}

// The answer's text without tags, runs of control characters as one space, at most 44 characters.
void answer_text(const char* body, size_t len, char* out, size_t size) {
  size_t o = 0;
  bool tag = false, gap = false;
  for (size_t i = 0; i < len && o + 1 < size && o < 44; i++) {
    const unsigned char c = (unsigned char)body[i];
    if (c == '<') tag = true;
    if (tag) {
      if (c == '>') tag = false;
      continue;
    }
    if (c < 32 || c == 127) {
      gap = true;
      continue;
    }
    if (gap && o) out[o++] = ' ';
    gap = false;
    if (o + 1 < size && o < 44) out[o++] = char(c);
  }
  out[o] = 0;
}

// The first https:// (else http://) address of the answer, to a space, a control character, '"' or '<'.
bool find_link(const char* body, size_t len, char* out, size_t size, const char** after) {
  const char* s = nullptr;
  for (const char* scheme : {"https://", "http://"}) {
    const size_t n = strlen(scheme);
    for (size_t i = 0; !s && i + n <= len; i++)
      if (!memcmp(body + i, scheme, n)) s = body + i;
    if (s) break;
  }
  if (!s) return false;
  const char* e = s;
  while (e < body + len && (unsigned char)*e > 32 && *e != 127 && *e != '"' && *e != '<') e++;
  const size_t n = size_t(e - s);
  if (n < 13 || n > 299) return false;
  if (!strncmp(s, "http://", 7))
    snprintf(out, size, "https://%.*s", int(n - 7), s + 7);
  else
    snprintf(out, size, "%.*s", int(n), s);
  *after = e;
  return true;
}

bool has_word(const char* p, const char* e, const char* word) {
  const size_t n = strlen(word);
  for (; p + n <= e; p++)
    if (!memcmp(p, word, n)) return true;
  return false;
}

}  // namespace

int paste_file(char* buf, size_t* len, size_t cap_total, const char* path, size_t cap, int head) {
  if (!cap) return 0;
  PlatFile f = plat_fopen_r(path);
  if (!f) return 0;
  char* block = static_cast<char*>(malloc(cap));
  if (!block) {
    plat_fclose(f);
    return 0;
  }
  // Tail mode keeps a ring of the last cap bytes; head mode keeps the first cap and only counts the rest.
  int64_t total = 0;
  size_t ring = 0;
  char chunk[8192];
  int64_t got;
  while ((got = plat_fread(f, chunk, sizeof chunk)) > 0) {
    for (int64_t i = 0; i < got;) {
      if (head) {
        if (uint64_t(total + i) >= cap) break;
        const size_t n = size_t(got - i) < cap - size_t(total + i) ? size_t(got - i) : cap - size_t(total + i);
        memcpy(block + total + i, chunk + i, n);
        i += int64_t(n);
      } else {
        const size_t n = size_t(got - i) < cap - ring ? size_t(got - i) : cap - ring;
        memcpy(block + ring, chunk + i, n);
        ring = (ring + n) % cap;
        i += int64_t(n);
      }
    }
    total += got;
  }
  plat_fclose(f);
  const bool over = uint64_t(total) > cap;
  const size_t taken = over ? cap : size_t(total);
  char hdr[400];
  const int hn = snprintf(hdr, sizeof hdr, "\n===== %s (%ld B%s) =====\n", path, long(total),
                          over ? (head ? ", poczatek" : ", koniec") : "");
  if (hn < 0 || *len + size_t(hn) + taken + 1 > cap_total) {
    free(block);
    return 0;
  }
  memcpy(buf + *len, hdr, size_t(hn));
  *len += size_t(hn);
  if (head || !over) {
    memcpy(buf + *len, block, taken);
  } else {
    memcpy(buf + *len, block + ring, cap - ring);
    memcpy(buf + *len + (cap - ring), block, ring);
  }
  *len += taken;
  buf[*len] = 0;
  free(block);
  return 1;
}

int paste_upload(Browser* br, const char* text, size_t len, char* err, size_t err_size) {
  if (err_size) err[0] = 0;
  char* body = static_cast<char*>(malloc(len * 3 + 64));
  if (!body) {
    snprintf(err, err_size, "%s", TR("Za malo pamieci"));
    return 0;
  }
  size_t eo = 0;
  int ok = 0;
  for (const PasteSvc& s : kServices) {
    const char* url = svc_url(s.svc);
    if (!url[0]) continue;  // a service the build or the settings leave out
    char host[40] = "";
    {
      const char* h = strstr(url, "://");
      h = h ? h + 3 : url;
      snprintf(host, sizeof host, "%.*s", int(strcspn(h, "/:?#")), h);
    }
    status(br, "Wklejka: wysylanie (%s)...", host);
    size_t blen;
    if (s.prefix) {
      const size_t pl = strlen(s.prefix);
      memcpy(body, s.prefix, pl);
      blen = pl + pct_body(body + pl, text, len);
    } else {
      memcpy(body, text, len);
      body[len] = 0;
      blen = len;
    }
    Zone* z = zone_create("paste", 1u << 20);
    HttpInfo* info = z ? static_cast<HttpInfo*>(zone_calloc(z, 1, sizeof(HttpInfo))) : nullptr;
    char reason[200];
    snprintf(reason, sizeof reason, "%s", TR("Za malo pamieci"));
    if (info) {
      const char* ua = http_user_agent;
      http_user_agent = "Korvane/0.9.598 (AmigaOS; paste)";
      http_xhdr = s.header;
      http_post_len = int64_t(blen);
      HttpRequest* r = http_open_post(z, url, info, body);
      http_post_len = -1;
      http_xhdr = nullptr;
      http_user_agent = ua;
      if (!r) {
        snprintf(reason, sizeof reason, "%s", info->error[0] ? info->error : TR("brak polaczenia"));
      } else {
        FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
        const int read = fr && http_read_all(z, r, fr, 4096, nullptr, nullptr);
        const int st = info->status;
        http_close(r);
        const char* a = read && fr->body ? fr->body : "";
        const size_t al = read && fr->body ? size_t(fr->length) : 0;
        char link[300];
        const char* after = nullptr;
        if (!al) {
          snprintf(reason, sizeof reason, "HTTP %d", st);
        } else if (st < 400 && find_link(a, al, link, sizeof link, &after) && !has_word(after, a + al, "EmptyPaste")) {
          snprintf(paste_link, sizeof paste_link, "%s", link);
          ok = 1;
        } else {
          char t[48];
          answer_text(a, al, t, sizeof t);
          snprintf(reason, sizeof reason, "HTTP %d %s", st, t);
        }
      }
    }
    if (z) zone_destroy(z);
    if (ok) break;
    if (eo + 1 < err_size) {
      const int n = snprintf(err + eo, err_size - eo, "%s%s: %s", eo ? "; " : "", host, reason);
      if (n > 0) eo = eo + size_t(n) < err_size ? eo + size_t(n) : err_size - 1;
    }
  }
  free(body);
  return ok;
}
