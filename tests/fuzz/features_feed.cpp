// The feed scanner over any bytes: every tag of the page it builds is one the page or the content cleaner
// writes, with no attribute but href, src, alt and title, and the text lines stay within their buffer.
#include <cstdint>
#include <cstring>

#include "base/zone.h"
#include "features/feed.h"
#include "features_page_check.h"

namespace {

const char* const kTags[] = {"html", "head", "title", "body", "h2", "h3", "hr", "p", "i", "small", "div", "a", "br",
                             "b", "em", "strong", "ul", "ol", "li", "dl", "dt", "dd", "blockquote", "pre", "code",
                             "img", "h1", "h4", "h5", "h6", "table", "thead", "tbody", "tfoot", "tr", "td", "th",
                             "caption", "span", nullptr};
const char* const kAttrs[] = {"href", "src", "alt", "title", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Zone* z = zone_create("kanal", 0);
  const char* body = reinterpret_cast<const char*>(data);
  size_t n = 0;
  char cs[24];
  if (char* p = feed_html(z, body, size, "application/rss+xml", &n, cs, sizeof cs)) {
    if (strlen(p) != n || n > feed_page_cap) FAIL();
    check_page(p, n, kTags, kAttrs);
  }
  char out[600];
  memset(out, 0x55, sizeof out);
  const int k = feed_items(z, body, size, "application/atom+xml", out, 512, 5);
  if (k > 5 || (k >= 0 && (strlen(out) >= 512 || out[512] != 0x55))) FAIL();
  char link[300];
  if (feed_find_link(body, size, link, sizeof link) && strlen(link) >= sizeof link) FAIL();
  zone_destroy(z);
  return 0;
}
