// The MP4 demuxer on arbitrary files: the header walk, every top-level moof appended to both tracks, sidx.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/mp4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mp4Track t[2];
  int64_t len = (int64_t)size;
  mp4_parse_ext(data, len, len, t);
  int64_t at = 0;
  uint64_t sum = 0;  // only keeps the reads alive; wraps freely
  while (at + 8 <= len) {
    int64_t n = (int64_t)data[at] << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (n < 8 || n > len - at) break;
    for (int k = 0; k < 2; k++) mp4_moof(data + at, len - at, at, &t[k]);
    sum += uint64_t(mp4_sidx_dur(data + at, len - at, 90000));
    at += n;
  }
  for (int k = 0; k < 2; k++)
    for (int64_t i = 0; i < t[k].count; i++) sum += uint64_t(t[k].samples[i].offset) + uint64_t(t[k].samples[i].size);
  for (int k = 0; k < 2; k++)
    for (int64_t i = 0; i < t[k].config_len; i++) sum += t[k].config[i];
  mp4_free(t);
  return sum == 42 ? 0 : 0;
}
