// The video player's AAC decoder on arbitrary access units. The first byte picks the configuration (rate index
// and channel count); the rest is a run of units, each behind a two-byte big-endian length.
#include <cstddef>
#include <cstdint>

#include "video/aac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const int sfi = data[0] % 13, ch = 1 + ((data[0] >> 4) & 1);
  const uint8_t asc[2] = {(uint8_t)(0x10 | (sfi >> 1)), (uint8_t)(((sfi & 1) << 7) | (ch << 3))};
  AacDecoder* d = aac_open(asc, 2);
  if (!d) __builtin_trap();
  int16_t pcm[1024];
  size_t p = 1;
  while (p + 2 <= size) {
    size_t n = (size_t)data[p] << 8 | data[p + 1];
    p += 2;
    if (n > size - p) n = size - p;
    int r = aac_decode(d, data + p, (int)n, pcm);
    if (r != 1024 && r != -1) __builtin_trap();
    p += n;
  }
  aac_close(d);
  return 0;
}
