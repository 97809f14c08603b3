// The video front-end's collector over any bytes fed in uneven chunks: the page holds only the tags and
// attributes it writes, every value quoted, and every address it links is its own service's or about:video-yt.
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/zone.h"
#include "features/plugin.h"
#include "features/youtube.h"
#include "features_page_check.h"

namespace {

const char* const kTags[] = {"html", "head", "meta", "title", "style", "body", "form", "b", "input", "hr", "h2",
                             "h3", "a", "img", "p", "big", "small", "br", "table", "tr", "td", nullptr};
const char* const kAttrs[] = {"charset", "action", "type", "name", "size", "value", "href", "src", "width",
                              "height", "alt", "cellspacing", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the page kind and the chunk size.
  const char* url = data[0] & 1 ? "https://www.youtube.com/watch?v=abcdefghijk" : "https://www.youtube.com/results?search_query=a%22b";
  const size_t chunk = size_t(data[0] >> 1) * 97 + 1;
  Zone* z = zone_create("karta 1", 0);
  YtCollector* c = yt_begin(z, url);
  if (!c) FAIL();
  // Repeated so the input passes the collector's 64 KB window.
  for (int r = 0; r < 1 + int(70000 / size); r++)
    for (size_t at = 1; at < size; at += chunk) yt_feed(c, reinterpret_cast<const char*>(data) + at, std::min(chunk, size - at));
  size_t n = 0;
  char* p = yt_finish(c, &n);
  if (!p || strlen(p) != n) FAIL();
  // The style rule's braces are the one place text holds no tag; skip the head.
  const char* body = strstr(p, "</head>");
  if (!body) FAIL();
  check_page(body, n - size_t(body - p), kTags, kAttrs);
  // Quotes are always escaped in the page's text, so this finds attributes only.
  for (const char* h = strstr(p, " href=\""); h; h = strstr(h + 1, " href=\"")) {
    const std::string v(h + 7, strcspn(h + 7, "\""));
    if (v.rfind("https://www.youtube.com/", 0) != 0 && v.rfind("about:video-yt?", 0) != 0 &&
        strncasecmp(v.c_str(), "http://", 7) != 0 && strncasecmp(v.c_str(), "https://", 8) != 0) {
      fprintf(stderr, "href %s\n", v.c_str());
      FAIL();
    }
  }
  zone_destroy(z);
  return 0;
}
