// Type probing on arbitrary input: any type code, and sizes always within the records.
#include <cstddef>
#include <cstdint>

#include "image/img.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  int32_t w = -1, h = -1;
  const int t = img_probe(data, size, &w, &h);
  if (t < 0 || t > IMG_SVG || w < 0 || h < 0 || w > img_max_side || h > img_max_side) __builtin_trap();
  if (t == IMG_NONE && (w || h)) __builtin_trap();
  return 0;
}
