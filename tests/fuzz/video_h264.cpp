// The H.264 decoder on arbitrary streams. Input: a 16-bit big-endian avcC length, the avcC record, then
// samples, each a 16-bit big-endian length and its bytes (length-prefixed NAL units inside, as in MP4).
#include <cstddef>
#include <cstdint>

#include "video/h264.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t n = (size_t)data[0] << 8 | data[1];
  if (n > size - 2) return 0;
  H264Decoder* d = h264_open(data + 2, (int)n);
  if (!d) return 0;
  h264_skip_nonref(d, data[2] == 0x55);
  size_t at = 2 + n;
  uint32_t sum = 0;
  H264Frame f;
  auto drain = [&] {
    while (h264_frame(d, &f)) {
      for (int y = 0; y < f.height; y += 7) sum += f.y[(size_t)y * f.ystride + (size_t)(f.width - 1)];
      sum += f.cb[0] + f.cr[(size_t)((f.height + 1) / 2 - 1) * f.cstride];
    }
  };
  while (at + 2 <= size) {
    size_t m = (size_t)data[at] << 8 | data[at + 1];
    at += 2;
    if (m > size - at) m = size - at;
    h264_decode(d, data + at, (int)m);
    drain();
    at += m;
  }
  h264_flush(d);
  drain();
  h264_info(d);
  h264_close(d);
  return sum == 0xdeadbeef ? 0 : 0;
}
