// The radio player's ADTS decoder on arbitrary bytes, framed as the player frames them.
#include <cstddef>
#include <cstdint>

#include "pelvaron/aacdec.h"

// Jumps to each sync position and decodes from there: a positive count moves past the frame, a
// negative one skips a single byte so the loop still advances, and zero ends the input. One
// decoder is kept across inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  static AdtsDecoder* d = aac_open();
  if (!d) __builtin_trap();
  static int16_t pcm[AAC_MAX_FRAME_SAMPLES];
  size_t p = 0;
  while (p < size) {
    int at = aac_sync(data + p, (int)(size - p));
    if (at < 0) break;
    p += (size_t)at;
    int n = -1, ch = 0, rate = 0;
    int used = aac_decode(d, data + p, (int)(size - p), pcm, &n, &ch, &rate);
    if (used == 0) break;
    if (used < 0) {
      p++;
      continue;
    }
    if ((size_t)used > size - p || n < 0 || n > 4096 || ch < 1 || ch > 2 || n * ch > AAC_MAX_FRAME_SAMPLES)
      __builtin_trap();
    p += (size_t)used;
  }
  return 0;
}
