// What the image decoders share: the size limits every decoder applies to its own frame header.
#pragma once
#include <cstdint>

struct Zone;

// Intrinsic sizes of a page's images are kept in 16-bit fields: a side above this does not fit.
constexpr int32_t img_max_side = 32767;

// The largest picture any decoder here produces (pixels of the decoded result), checked against the decoder's
// own frame header, not a size read ahead by a probe.
constexpr uint64_t img_max_pixels = 16000000;

// 1 when a frame of w x h pixels fits the records and the pixel limit.
inline int img_size_ok(uint64_t w, uint64_t h) {
  return w >= 1 && h >= 1 && w <= (uint64_t)img_max_side && h <= (uint64_t)img_max_side &&
         w * h <= img_max_pixels;
}

// For probes: the side as it may be stored (saturated at img_max_side); returns 0 when it had to saturate, so
// the caller can refuse the image as too large instead of keeping a wrapped size.
inline int img_side_fit(uint64_t v, int32_t* out) {
  if (v > (uint64_t)img_max_side) {
    *out = img_max_side;
    return 0;
  }
  *out = (int32_t)v;
  return 1;
}
