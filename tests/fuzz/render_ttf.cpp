// The TrueType reader on arbitrary files: open, then a strike of a few characters chosen by the input, with and
// without coverage, and its text width.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/ttf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  // The first bytes pick the size and four code points; the rest is the font.
  const int px = 4 + data[0] % 29;
  uint16_t map[256] = {};
  for (int i = 0; i < 4; i++) map['a' + i] = uint16_t(data[1 + 2 * i] << 8 | data[2 + 2 * i]);
  map[0xA0] = 0xA0;
  TtfFace* f = ttf_open(data + 9, size - 9);
  if (!f) return 0;
  for (int aa = 0; aa < 2; aa++) {
    if (TtfStrike* s = ttf_render2(f, px, map, aa)) {
      const char text[] = "abcd\xa0\x01 ";
      if (ttf_text_width(s, text, 7) == INT32_MIN) __builtin_trap();
      uint32_t at = 0;
      for (int i = 0; i < TTF_SLOTS; i++) {
        if ((s->loc[i] >> 16) != at) __builtin_trap();
        at += s->loc[i] & 0xffff;
      }
      if (int32_t(at) != s->strip_w) __builtin_trap();
      ttf_free_bitmap(s);
    }
  }
  ttf_close(f);
  return 0;
}
