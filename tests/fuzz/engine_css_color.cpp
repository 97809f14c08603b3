// Colour texts: every result is a 24-bit colour or the transparent marker, with an alpha in 0..100.
#include "engine/css.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  uint64_t v = 0;
  css_prefers_dark = size & 1;
  if (css_color((const char*)data, (int)size, &v)) {
    if (v != 0xff000000u && v > 0xffffffu) abort();
    if (g_alpha < 0 || g_alpha > 100) abort();
  }
  CssDecl d{};
  parse_len((const char*)data, (int)size, &d);
  parse_lh((const char*)data, (int)size, &d);
  CssTracks t;
  tracks((const char*)data, (int)size, &t);
  return 0;
}
