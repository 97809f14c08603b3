// The bytecode cache's file check: any file content is refused or accepted without reading out of bounds, and
// only a file whose header matches its source and bytecode reaches the engine's reader.
#include <cstdint>
#include <cstring>

#include "addon/jsrun_int.h"
#include "base/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 32 bytes stand for the source's hash the caller expects; the rest is the file.
  if (size < 32) return 0;
  uint8_t want[32];
  memcpy(want, data, 32);
  size_t bc_len = 0;
  const int at = bc_check(data + 32, size - 32, want, &bc_len);
  if (at) {
    if (size_t(at) + bc_len != size - 32) __builtin_trap();
    uint8_t sha[32];
    sha256(data + 32 + at, bc_len, sha);
    if (memcmp(sha, data + 32 + 112, 32)) __builtin_trap();
  }
  return 0;
}
