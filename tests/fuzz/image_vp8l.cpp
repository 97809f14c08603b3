// Lossless WebP streams on arbitrary input: a VP8L chunk (first byte even), or a headerless stream as an
// ALPH chunk carries it, decoded at a size taken from the next two bytes (first byte odd).
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/webp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static Zone* z = zone_create("fuzz-vp8l", 8u << 20);
  uint8_t mode = data[0];
  data++;
  size--;
  if (!(mode & 1)) {
    int w = 0, h = 0;
    uint32_t* px = vp8l_decode(z, data, (uint32_t)size, &w, &h);
    if (px && (w < 1 || h < 1)) __builtin_trap();
    zone_free(px);
    return 0;
  }
  if (size < 2) return 0;
  int w = 1 + data[0], h = 1 + data[1];
  Vp8lReader r = {data + 2, data + size, 0, 0, 0, z};
  uint32_t* px = decode_stream(&r, w, h, 1);
  if (px) {
    volatile uint32_t sink = px[(size_t)w * h - 1];
    (void)sink;
  }
  zone_free(px);
  return 0;
}
