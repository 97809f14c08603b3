// Charset detection, decoding in every charset and display conversion of arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "base/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* d = reinterpret_cast<const char*>(data);
  const int cs = cs_detect(nullptr, d, size);
  if (cs != CS_UTF8 && cs != CS_LATIN1 && cs != CS_LATIN2 && cs != CS_CP1250) abort();
  valid_utf8(d, size);
  // Each charset walks the whole input from the start, whatever cs_detect() answered.
  for (int charset : {0, 2, 3, 4, 9}) {
    const char* p = d;
    const char* end = d + size;
    while (p < end) {
      const char* before = p;
      const uint32_t cp = cs_next(charset, &p, end);
      // Every call must advance, or this loop would never end, and by four bytes at most without
      // passing end.
      if (p <= before || p > end || p - before > 4) abort();
      // The other charsets are single-byte, so each step takes exactly one.
      if (charset != CS_UTF8 && p - before != 1) abort();
      char out[4];
      for (int latin2 = 0; latin2 < 2; latin2++) {
        // The count may be zero, but never more than out holds.
        const int n = cs_out(cp, latin2, out);
        if (n < 0 || n > 4) abort();
      }
    }
  }
  return 0;
}
