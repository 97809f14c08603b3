// SVG icon text and generated-picture descriptions come from pages: the tint rewrite and the gradient reader
// take any bytes without reading or writing out of bounds, and a tinted copy is whole and NUL-terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = zone_create("fuzz", 0);
  static Tab* tab = static_cast<Tab*>(calloc(1, sizeof(Tab)));
  tab->page_zone = z;
  char* text = static_cast<char*>(zone_alloc(z, size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = 0;
  uint64_t len = 0;
  zone_free(grad_png(z, text, &len));
  PageImage im{};
  im.tint = 0x123456;
  im.data = reinterpret_cast<uint8_t*>(text);
  im.data_len = size;
  svg_tint(tab, &im);
  // A rewrite replaces (and frees) the text it was given.
  if (im.data[im.data_len] != 0) __builtin_trap();
  zone_free(im.data);
  return 0;
}
