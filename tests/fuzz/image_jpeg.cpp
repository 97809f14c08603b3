// The JPEG decoder on arbitrary input, at full size and at each DCT scale. Frames above a million pixels only
// go through jpeg_ok: decoding them is correct but too slow for a bounded run.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/jpeg.h"

static uint64_t frame_pixels(const uint8_t* d, size_t n) {
  uint64_t most = 0;
  for (size_t i = 0; i + 8 < n; i++)
    if (d[i] == 0xff && d[i + 1] >= 0xc0 && d[i + 1] <= 0xc2) {
      uint64_t px = (uint64_t)((d[i + 5] << 8) | d[i + 6]) * (uint64_t)((d[i + 7] << 8) | d[i + 8]);
      if (px > most) most = px;
    }
  return most;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = zone_create("fuzz jpeg", 256u << 20);
  jpeg_ok(data, size);
  if (frame_pixels(data, size) > (1u << 20)) return 0;
  int w = 0, h = 0;
  int ww = size > 8 ? data[size - 1] % 48 : 0, wh = size > 8 ? data[size - 2] % 48 : 0;
  if (uint8_t* p = jpeg_decode(z, data, size, ww, wh, &w, &h)) zone_free(p);
  if (zone_used(z) != 0) __builtin_trap();
  return 0;
}
