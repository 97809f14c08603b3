// SVG documents on arbitrary input: the size probe, then rendering at a small size chosen by the first byte.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/svg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static Zone* z = zone_create("fuzz-svg", 64u << 20);
  int side = 1 + (data[0] & 63);
  const char* doc = (const char*)data + 1;
  uint32_t len = (uint32_t)size - 1;
  int w = 0, h = 0;
  int r = svg_size(doc, len, &w, &h);
  if (r < 0 || r > 2 || (r && (w < 1 || w > 4096 || h < 1 || h > 4096))) __builtin_trap();
  uint8_t* px = svg_render(z, doc, len, 0xffffff, side, side + (data[0] >> 6));
  zone_free(px);
  return 0;
}
