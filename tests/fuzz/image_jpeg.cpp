// The JPEG decoder on arbitrary input, at full size and at each DCT scale.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = zone_create("fuzz jpeg", 256u << 20);
  jpeg_ok(data, size);
  int w = 0, h = 0;
  int ww = size > 8 ? data[size - 1] % 48 : 0, wh = size > 8 ? data[size - 2] % 48 : 0;
  if (uint8_t* p = jpeg_decode(z, data, size, ww, wh, &w, &h)) zone_free(p);
  if (zone_used(z) != 0) __builtin_trap();
  return 0;
}
