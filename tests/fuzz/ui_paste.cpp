// Mangled clipboard files pasted: the text read never passes the chunk or the buffer.
#include <proto/iffparse.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ui/ui_int.h"

// The entry's start-up log writer, which the interface's library leaves to the program.
__attribute__((weak)) void am_slog(const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The clipboard file lives in a host root of the fuzzer's own.
  static char dir[] = "/tmp/kv-fuzz-paste-XXXXXX";
  if (mkdtemp(dir)) setenv("KVHOST_ROOT", dir, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(kvh_clip_path(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  for (int32_t cap : {1, 7, 512}) {
    char buf[512];
    memset(buf, 'z', sizeof buf);
    const int n = paste_clip(buf, cap);
    if (n < 0 || n >= cap || strlen(buf) != size_t(n)) __builtin_trap();
  }
  return 0;
}
