// ICO and CUR files, and every icon kind through fav_rgba, on arbitrary input; the first byte picks the
// icon size. The link chooser and the PNG writer run on the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/zone.h"
#include "image/favicon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static Zone* z = zone_create("fuzz-ico", 8u << 20);
  int s = 8 + data[0] % 121;
  data++;
  size--;
  int w = 0, h = 0;
  uint8_t* px = ico_decode_rgba(z, data, (uint32_t)size, &w, &h);
  if (px) {
    if (w < 1 || h < 1 || w > 256 * 256) __builtin_trap();
    static std::vector<uint8_t> out(1 << 20);
    if (w <= 256 && h <= 256) fav_png(px, w, h, out.data(), (uint32_t)out.size());
  }
  zone_free(px);
  uint8_t* f = fav_rgba(z, data, (uint32_t)size, s);
  zone_free(f);
  char href[64];
  fav_link((const char*)data, (int)size, href, sizeof href);
  return 0;
}
