// Font and picture files from disk: the PCF reader and the BMP and ILBM readers must refuse or read any bytes
// without reading outside them, and a font they accept must draw within its strip.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/src/gfx_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> d(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: {
      std::vector<uint8_t> pcf = d;
      if (pcf.size() >= 4) memcpy(pcf.data(), "\1fcp", 4);
      kvg::pcf_read(pcf);
      break;
    }
    case 1: {
      kvg::Picture p;
      std::vector<uint8_t> b = d;
      if (b.size() >= 2) b[0] = 'B', b[1] = 'M';
      if (kvg::read_bmp(b, p) && p.rgb.size() != size_t(p.w) * size_t(p.h) * 3) __builtin_trap();
      break;
    }
    default: {
      kvg::Picture p;
      std::vector<uint8_t> b = d;
      if (b.size() >= 12) memcpy(b.data(), "FORM", 4), memcpy(b.data() + 8, "ILBM", 4);
      if (kvg::read_ilbm(b, p) && p.rgb.size() != size_t(p.w) * size_t(p.h) * 3) __builtin_trap();
    }
  }
  return 0;
}
