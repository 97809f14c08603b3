// The PNG decoder on arbitrary input: RGBA, RGB at the own size, shrunk and enlarged.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = zone_create("fuzz png", 256u << 20);
  int w = 0, h = 0;
  if (uint8_t* p = png_decode_rgba(z, data, size, &w, &h)) zone_free(p);
  int ww = size > 40 ? data[size - 1] % 64 : 0, wh = size > 40 ? data[size - 2] % 64 : 0;
  if (uint8_t* p = png_decode(z, data, size, 0x808080, ww, wh, &w, &h)) zone_free(p);
  if (zone_used(z) != 0) __builtin_trap();
  return 0;
}
