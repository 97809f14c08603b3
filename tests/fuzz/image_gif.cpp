// Both GIF decoders on arbitrary input, the animation with and without a frame callback.
#include <cstddef>
#include <cstdint>

#include "base/zone.h"
#include "image/gif.h"

// Runs the still decoder, then the animation decoder twice, on one zone kept across inputs, and
// frees what comes back so that the zone must end each input empty.
static int take(void* d, int, const uint8_t* rgba, int w, int h, int) {
  uint32_t* sum = (uint32_t*)d;
  for (int i = 0; i < w * h * 4; i += 97) *sum += rgba[i];
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = zone_create("fuzz gif", 256u << 20);
  int w = 0, h = 0;
  if (uint8_t* p = gif_decode_rgba(z, data, size, &w, &h)) zone_free(p);
  GifAnim an;
  int n = gif_decode_frames(z, data, size, 64, 1u << 22, nullptr, nullptr, &an);
  for (int i = 0; i < n; i++) zone_free(an.frames[i]);
  uint32_t sum = 0;
  // With the callback no frame is freed here, so one left behind trips the check below.
  gif_decode_frames(z, data, size, 64, 1u << 22, take, &sum, &an);
  if (zone_used(z) != 0) __builtin_trap();
  return 0;
}
