// The script scanner on arbitrary page bytes, with text buffers of several sizes: addresses stay inside the
// buffer, each NUL-terminated, and their count agrees with the elements the scan finds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/jsscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* html = reinterpret_cast<const char*>(data);
  JsScanEntry e[JS_SCAN_MAX];
  const int n = scan(html, size, e);
  if (n < 0 || n > JS_SCAN_MAX) abort();
  int ext = 0;
  for (int i = 0; i < n; i++) {
    if (e[i].start >= e[i].cstart || e[i].cstart > e[i].cend || e[i].cend > e[i].end || e[i].end > size) abort();
    if (i && e[i].start < e[i - 1].end) abort();
    ext += e[i].state == JS_EXTERNAL;
  }
  for (size_t cap : {size_t(0), size_t(7), size_t(100), size_t(8192)}) {
    std::vector<char> buf(cap + 1, 'X');
    const char* urls[40];
    const int k = js_scan_external(html, size, cap ? buf.data() : nullptr, cap, urls, 40);
    if (k != (ext < 40 ? ext : 40)) abort();
    for (int i = 0; i < k; i++) {
      if (!urls[i]) continue;
      if (urls[i] < buf.data() || urls[i] >= buf.data() + cap) abort();
      if (!memchr(urls[i], 0, size_t(buf.data() + cap - urls[i]))) abort();
      js_shimmed(urls[i]);
    }
  }
  return 0;
}
