// Master and media playlists of arbitrary bytes, loaded twice into one queue as a reload would.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pelvaron/hls.h"

// Resolves a master playlist against a usable and an unusable base URL, then feeds the same body
// twice to one queue. Each hls_media result must equal the growth of count, with one hls_next call
// between the rounds, and draining the queue must bring count to zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* body = reinterpret_cast<const char*>(data);
  char out[1024], tiny[6];
  if (hls_master(body, size, "http://h/a/m.m3u8", out, sizeof out) && strnlen(out, sizeof out) >= sizeof out) abort();
  hls_master(body, size, "not a url", tiny, sizeof tiny);
  static HlsList h;
  memset(&h, 0, sizeof h);
  h.last_seq = -1;
  for (int round = 0; round < 2; round++) {
    const int before = h.count;
    const int n = hls_media(&h, body, size, "https://h:8443/live/list.m3u8");
    if (n < 0 || h.count != before + n || h.count > HLS_QUEUE) abort();
    if (round == 0) hls_next(&h, tiny, sizeof tiny);
  }
  while (hls_next(&h, out, sizeof out))
    if (strnlen(out, sizeof out) >= sizeof out) abort();
  if (h.count != 0) abort();
  return 0;
}
