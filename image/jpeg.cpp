// JPEG decoder: markers, Huffman entropy decoding, sequential and progressive scans, integer inverse DCT with
// shrinking by 2, 4 or 8, and YCbCr to RGB.
#include "image/jpeg.h"

#include <array>
#include <atomic>
#include <cstring>

#include "base/zone.h"
#include "image/img.h"
#include "image/png.h"
#include "image/simd.h"


#define KV_JPEG_NS jpeg_base
#include "image/jpeg_dec.inc"
#undef KV_JPEG_NS

// On x86-64 the same code again for processors with AVX2, chosen at run time: the baseline (SSE2) has no 32-bit
// vector multiply, which the inverse DCT lives on. The Arm target's NEON has it, so it needs only the one copy.
#if defined(__x86_64__)
#define KV_JPEG_WIDE 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define KV_JPEG_NS jpeg_avx2
#include "image/jpeg_dec.inc"
#undef KV_JPEG_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

int wide_present() {
#if defined(KV_JPEG_WIDE)
  return __builtin_cpu_supports("avx2") ? 1 : 0;
#else
  return 0;
#endif
}

std::atomic<int> g_wide{wide_present()};

}  // namespace

int jpeg_wide(int allow) {
  g_wide.store(allow ? wide_present() : 0, std::memory_order_relaxed);
  return g_wide.load(std::memory_order_relaxed);
}

int jpeg_ok(const uint8_t* data, uint64_t len) { return jpeg_base::ok(data, len); }

int jpeg_scale(int w, int h, int want_w, int want_h) {
  if (want_w <= 0 || want_h <= 0) return 1;
  int f = 1;
  for (int t = 2; t <= 8; t *= 2) {
    if ((w + t - 1) / t >= want_w && (h + t - 1) / t >= want_h)
      f = t;
    else
      break;
  }
  return f;
}

uint8_t* jpeg_decode(Zone* z, const uint8_t* data, uint64_t len, int want_w, int want_h, int* out_w, int* out_h) {
#if defined(KV_JPEG_WIDE)
  if (g_wide.load(std::memory_order_relaxed)) return jpeg_avx2::decode(z, data, len, want_w, want_h, out_w, out_h);
#endif
  return jpeg_base::decode(z, data, len, want_w, want_h, out_w, out_h);
}
