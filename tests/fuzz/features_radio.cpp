// The stream routines on arbitrary server and page bytes. The first byte picks the ICY interval and the split
// of the input into reads; the rest is fed to every routine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/radio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned sel = data[0];
  data++;
  size--;
  const char* text = reinterpret_cast<const char*>(data);

  RadioHeaders h;
  if (radio_parse_headers(text, size, &h)) {
    if (strnlen(h.content_type, sizeof h.content_type) >= sizeof h.content_type || strchr(h.content_type, ';'))
      abort();
    if (strnlen(h.location, sizeof h.location) >= sizeof h.location) abort();
    if (strnlen(h.name, sizeof h.name) >= sizeof h.name) abort();
    radio_ctype_kind(h.content_type);
  }

  for (size_t cap : {size_t(1), size_t(16), size_t(512)}) {
    std::vector<char> out(cap, 'X');
    const int r = radio_playlist_first(text, size, out.data(), cap);
    if (r < -1 || r > 1 || strnlen(out.data(), cap) >= cap || (r != 1 && out[0])) abort();
    const int f = radio_find_stream(text, size, out.data(), cap);
    if (f < 0 || f > 1 || strnlen(out.data(), cap) >= cap || (f == 1) != (out[0] != 0)) abort();
    if (f == 1 && (radio_url_kind(out.data()) == RADIO_KIND_NONE || radio_url_kind(out.data()) == RADIO_KIND_HLS))
      abort();
  }

  // The stripped stream is the same however it is split into reads.
  const int64_t interval = 1 + (sel & 0x3F);
  IcyState a, b;
  icy_init(&a, interval);
  icy_init(&b, interval);
  std::vector<uint8_t> whole(size + 1), part(size + 1);
  const size_t na = icy_feed(&a, data, size, whole.data());
  if (na > size) abort();
  const size_t step = 1 + (sel >> 6);
  size_t nb = 0;
  for (size_t i = 0; i < size; i += step) {
    const size_t n = step < size - i ? step : size - i;
    const size_t got = icy_feed(&b, data + i, n, part.data() + nb);
    if (got > n) abort();
    nb += got;
  }
  if (na != nb || memcmp(whole.data(), part.data(), na) || strcmp(a.title, b.title)) abort();
  if (strnlen(a.title, sizeof a.title) >= sizeof a.title) abort();
  return 0;
}
