// The feed scanner over any bytes: every tag of the page it builds is one the page or the content cleaner
// writes, with no attribute but href, src, alt and title, and the text lines stay within their buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/zone.h"
#include "features/feed.h"

namespace {

#define FAIL()                                                   \
  do {                                                           \
    fprintf(stderr, "feed check failed at line %d\n", __LINE__); \
    __builtin_trap();                                            \
  } while (0)

bool allowed(const std::string& name) {
  static const char* const kNames[] = {"html", "head", "title", "body", "h2", "h3", "hr", "p", "i", "small", "div",
                                       "a", "br", "b", "em", "strong", "ul", "ol", "li", "dl", "dt", "dd",
                                       "blockquote", "pre", "code", "img", "h1", "h4", "h5", "h6", "table", "thead",
                                       "tbody", "tfoot", "tr", "td", "th", "caption", "span"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

void check_page(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != '<') continue;
    size_t k = i + 1;
    if (k < n && p[k] == '/') k++;
    size_t e = k;
    while (e < n && ((p[e] >= 'a' && p[e] <= 'z') || (p[e] >= '0' && p[e] <= '9'))) e++;
    if (!allowed(std::string(p + k, e - k))) FAIL();
    // Attributes: name="escaped value" only.
    while (e < n && p[e] == ' ') {
      size_t a = e + 1;
      while (a < n && p[a] >= 'a' && p[a] <= 'z') a++;
      const std::string an(p + e + 1, a - e - 1);
      if (an != "href" && an != "src" && an != "alt" && an != "title") FAIL();
      if (a + 1 >= n || p[a] != '=' || p[a + 1] != '"') FAIL();
      const char* q = static_cast<const char*>(memchr(p + a + 2, '"', n - a - 2));
      if (!q) FAIL();
      for (const char* c = p + a + 2; c < q; c++)
        if (*c == '<' || *c == '>') FAIL();
      e = size_t(q - p) + 1;
    }
    if (e >= n || p[e] != '>') FAIL();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Zone* z = zone_create("kanal", 0);
  const char* body = reinterpret_cast<const char*>(data);
  size_t n = 0;
  char cs[24];
  if (char* p = feed_html(z, body, size, "application/rss+xml", &n, cs, sizeof cs)) {
    if (strlen(p) != n || n > feed_page_cap) FAIL();
    check_page(p, n);
  }
  char out[600];
  memset(out, 0x55, sizeof out);
  const int k = feed_items(z, body, size, "application/atom+xml", out, 512, 5);
  if (k > 5 || (k >= 0 && (strlen(out) >= 512 || out[511 + 1] != 0x55))) FAIL();
  char link[300];
  if (feed_find_link(body, size, link, sizeof link) && strlen(link) >= sizeof link) FAIL();
  zone_destroy(z);
  return 0;
}
