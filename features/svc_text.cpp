// Text helpers of the service pages.
#include "base/charset.h"
#include "features/svc_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/zone.h"

// Builds page text in a zone buffer that ends in a NUL after each successful addition. svc_put
// does the growing and copying; svc_puts, svc_printf and svc_esc all end in it, so the cap and the
// failure rule live there alone. svc_init must run first, and it allocates nothing, so p stays
// null until the first piece. The percent-encoder and the UTF-8 writer work on plain caller
// buffers instead.
void svc_init(SvcBuf* b, Zone* zone, size_t limit, int sticky) {
  b->zone = zone;
  b->p = nullptr;
  b->len = 0;
  b->cap = 0;
  b->limit = limit;
  b->fail = 0;
  b->sticky = sticky;
}

int svc_put(SvcBuf* b, const char* s, size_t n) {
  // A sticky buffer refuses every piece after the first failure, so its text has no gap; otherwise
  // a later, shorter piece may still fit.
  if (b->fail && b->sticky) return 0;
  const size_t need = b->len + n + 1;
  if (need > b->cap) {
    size_t want = 2 * need + 2;
    if (b->limit) {
      if (need > b->limit) {
        b->fail = 1;
        return 0;
      }
      // Doubling never passes the cap: with a cap of 1000 a need of 499 asks for 1000, and from
      // 500 on the cap itself is taken.
      if (need >= b->limit / 2) want = b->limit;
    }
    char* q = b->p ? static_cast<char*>(zone_realloc(b->p, want)) : static_cast<char*>(zone_alloc(b->zone, want));
    if (!q) {
      b->fail = 1;
      return 0;
    }
    b->p = q;
    b->cap = want;
  }
  if (n) memcpy(b->p + b->len, s, n);
  b->len += n;
  b->p[b->len] = 0;
  return 1;
}

int svc_puts(SvcBuf* b, const char* s) { return svc_put(b, s, strlen(s)); }

int svc_printf(SvcBuf* b, const char* fmt, ...) {
  char tmp[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  if (n < 0) return 0;
  if (size_t(n) >= sizeof tmp) n = int(sizeof tmp - 1);
  return svc_put(b, tmp, size_t(n));
}

int svc_esc(SvcBuf* b, const char* s, size_t n) {
  size_t run = 0;
  for (size_t i = 0; i < n; i++) {
    const char* e = nullptr;
    switch (s[i]) {
      case '&': e = "&amp;"; break;
      case '<': e = "&lt;"; break;
      case '>': e = "&gt;"; break;
      case '"': e = "&quot;"; break;
      case 0: e = ""; break;  // a page is text: stray NULs go
      default: continue;
    }
    // Ordinary bytes are added as one stretch; run marks where the stretch not yet written begins.
    if (i > run && !svc_put(b, s + run, i - run)) return 0;
    if (!svc_puts(b, e)) return 0;
    run = i + 1;
  }
  return n > run ? svc_put(b, s + run, n - run) : 1;
}

int svc_utf8(uint32_t cp, char* out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  return cs_utf8(cp, out);
}

size_t svc_pct(const char* s, size_t n, char* out, size_t size, int plus_space) {
  static const char hx[] = "0123456789ABCDEF";
  if (!size) return 0;
  size_t o = 0;
  for (size_t i = 0; i < n && o + 5 <= size; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out[o++] = char(c);
    } else if (c == ' ' && plus_space) {
      out[o++] = '+';
    } else {
      out[o++] = '%';
      out[o++] = hx[c >> 4];
      out[o++] = hx[c & 15];
    }
  }
  out[o] = 0;
  return o;
}

int svc_is_http(const char* s, size_t n) {
  return (n >= 7 && strncasecmp(s, "http://", 7) == 0) || (n >= 8 && strncasecmp(s, "https://", 8) == 0);
}
