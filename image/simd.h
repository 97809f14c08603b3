// 16-byte vectors of the compilers' vector extensions, which become NEON on the target and SSE2 here; the
// decoders write their inner loops on them once for both.
#pragma once
#include <cstdint>

typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef uint8_t u8x4 __attribute__((vector_size(4)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));

// Rows a, b, c, d of a 4 x 4 block of 32-bit lanes become its columns.
inline void simd_transpose4(u32x4& a, u32x4& b, u32x4& c, u32x4& d) {
  u32x4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  u32x4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  u32x4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  u32x4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}
