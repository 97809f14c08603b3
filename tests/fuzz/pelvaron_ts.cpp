// Transport-stream bytes of any shape: the audio never outgrows the input, and reads of any split give the
// same audio as one read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pelvaron/hls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 200;
  data++;
  size--;
  TsDemux a, b;
  ts_init(&a);
  ts_init(&b);
  std::vector<uint8_t> whole(size + TS_PACKET), part(size + TS_PACKET), buf(step + TS_PACKET);
  const size_t na = ts_feed(&a, data, size, whole.data());
  if (na > size) abort();
  size_t nb = 0;
  for (size_t i = 0; i < size; i += step) {
    const size_t n = step < size - i ? step : size - i;
    const size_t got = ts_feed(&b, data + i, n, buf.data());
    if (got > n + 184) abort();
    memcpy(part.data() + nb, buf.data(), got);
    nb += got;
    if (nb > i + n) abort();  // never more than was taken in so far
  }
  if (na != nb || memcmp(whole.data(), part.data(), na) || a.audio_pid != b.audio_pid || a.kind != b.kind) abort();
  return 0;
}
