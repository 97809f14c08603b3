// VP8 key frames and the WebP container on arbitrary input. The first byte picks the entry: raw frame (even)
// or whole file (odd, which also walks ALPH and ANMF chunks), and normal or quick mode.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/webp.h"

// A small zone: frames that claim a huge size fail at their first allocation instead of decoding for seconds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static Zone* z = zone_create("fuzz-vp8", 256u << 10);
  uint8_t mode = data[0];
  data++;
  size--;
  g_quick = (mode >> 1) & 1;
  if (mode & 1) {
    int w = 0, h = 0;
    uint8_t* px = webp_decode_rgba(z, data, (uint32_t)size, &w, &h);
    if (px && (w < 1 || h < 1)) __builtin_trap();
    zone_free(px);
  } else {
    Vp8Frame f;
    if (vp8_decode(z, data, (uint32_t)size, &f)) {
      if (f.width < 1 || f.height < 1 || f.mbw * 16 < f.width) __builtin_trap();
      zone_free(f.y);
    }
  }
  g_quick = 0;
  return 0;
}
