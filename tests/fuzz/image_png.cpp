// The PNG decoder on arbitrary input: RGBA, RGB at the own size, shrunk and enlarged. Headers of more than a
// million pixels are skipped: decoding them is correct but too slow for a bounded run.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = zone_create("fuzz png", 256u << 20);
  for (size_t i = 0; i + 12 <= size; i++)
    if (data[i] == 'I' && data[i + 1] == 'H' && data[i + 2] == 'D' && data[i + 3] == 'R') {
      const uint8_t* d = data + i + 4;
      uint64_t w = ((uint64_t)d[0] << 24) | ((uint64_t)d[1] << 16) | ((uint64_t)d[2] << 8) | d[3];
      uint64_t h = ((uint64_t)d[4] << 24) | ((uint64_t)d[5] << 16) | ((uint64_t)d[6] << 8) | d[7];
      if (w * h > (1u << 20)) return 0;
    }
  int w = 0, h = 0;
  if (uint8_t* p = png_decode_rgba(z, data, size, &w, &h)) zone_free(p);
  int ww = size > 40 ? data[size - 1] % 64 : 0, wh = size > 40 ? data[size - 2] % 64 : 0;
  if (uint8_t* p = png_decode(z, data, size, 0x808080, ww, wh, &w, &h)) zone_free(p);
  if (zone_used(z) != 0) __builtin_trap();
  return 0;
}
