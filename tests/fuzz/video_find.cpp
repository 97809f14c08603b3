// The page scan for an embedded MP4 on arbitrary bytes: key search, JSON unescaping, resolution, short outputs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char kKey[] = "\"format\":\"mp4\",\"videoUrl\":\"";
  // Half the inputs get the key in front, so the value reader is reached often.
  char page[4096 + sizeof kKey];
  size_t n = 0;
  if (data[0] & 1) {
    memcpy(page, kKey, sizeof kKey - 1);
    n = sizeof kKey - 1;
  }
  const size_t take = size - 1 < 4096 ? size - 1 : 4096;
  memcpy(page + n, data + 1, take);
  n += take;
  char out[1600];
  const size_t outsize = 1 + (data[0] >> 1) * 12;
  const int ok = vid_find(page, n, "https://site.example/dir/page?q=1", out, outsize);
  return ok && strlen(out) >= outsize ? 1 : 0;
}
