// The MPEG audio frame finder and libmpg123 on arbitrary bytes, read through a window as the player reads them.
// The first byte sets the window size.
#include <cstddef>
#include <cstdint>

#include "pelvaron/mp3dec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static mp3dec_t dec;
  mp3dec_init(&dec);
  const size_t window = 64 + (size_t)data[0] * 64;
  data++;
  size--;
  static int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME * 2];
  size_t p = 0;
  while (p < size) {
    size_t have = size - p < window ? size - p : window;
    mp3dec_frame_info_t info;
    int n = mp3dec_decode_frame(&dec, data + p, (int)have, pcm, &info);
    if (n < 0 || n > MP3_MAX_SAMPLES_PER_FRAME || info.frame_bytes < 0 || (size_t)info.frame_bytes > have)
      __builtin_trap();
    if (n && (info.channels < 1 || info.channels > 2)) __builtin_trap();
    if (info.frame_bytes == 0) {
      if (have < window) break;
      p += window / 2;  // a full window without a frame: drop half, as the player does
      continue;
    }
    p += (size_t)info.frame_bytes;
  }
  return 0;
}
