// Inflate on arbitrary input, raw and zlib-wrapped, into buffers of several sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Exactly cap bytes, so a write past the capacity lands outside the block and is caught.
  uint64_t cap = (uint64_t)1 << (data[0] % 21);
  std::vector<uint8_t> out(cap);
  int64_t r = (data[0] & 0x80) ? png_inflate(data + 1, size - 1, out.data(), cap)
                               : inflate_raw(data + 1, size - 1, out.data(), cap);
  if (r < -1 || r > (int64_t)cap) __builtin_trap();
  return 0;
}
