#include "ui/theme_install.h"

#include <cstdlib>
#include <cstring>

#include "image/png.h"

namespace {

constexpr uint64_t kMaxMember = 8u << 20;

const char* skip_prefixes(const char* s) {
  for (;;) {
    if (s[0] == '.' && s[1] == '/') s += 2;
    else if (s[0] == '/') s++;
    else return s;
  }
}

// Whether the central entry's name, "./" pairs removed, is exactly want.
bool name_is(const uint8_t* n, uint64_t nlen, const char* want) {
  while (nlen >= 2 && n[0] == '.' && n[1] == '/') {
    n += 2;
    nlen -= 2;
  }
  return strlen(want) == nlen && memcmp(n, want, nlen) == 0;
}

uint8_t* read_member(const uint8_t* zip, uint64_t len, const uint8_t* ce, uint64_t* size_out) {
  uint32_t method = le16(ce + 10), crc = le32(ce + 16);
  uint64_t csize = le32(ce + 20), usize = le32(ce + 24), lo = le32(ce + 42);
  if (usize > kMaxMember || lo > len || len - lo < 30 || le32(zip + lo) != 0x04034B50) return nullptr;
  uint64_t data = lo + 30 + le16(zip + lo + 26) + le16(zip + lo + 28);
  if (data > len || csize > len - data) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(malloc(usize + 1));
  if (!out) return nullptr;
  bool ok = false;
  if (method == 0) {
    ok = csize == usize;
    if (ok) memcpy(out, zip + data, usize);
  } else if (method == 8) {
    // One byte of room beyond the declared size shows a stream that runs longer.
    ok = inflate_raw(zip + data, csize, out, usize + 1) == int64_t(usize);
  }
  if (ok) ok = png_crc32(out, usize, 0) == crc;
  if (!ok) {
    free(out);
    return nullptr;
  }
  out[usize] = 0;
  if (size_out) *size_out = usize;
  return out;
}

}  // namespace

uint8_t* zip_get(const uint8_t* zip, uint64_t len, const char* name, uint64_t* size_out) {
  if (!zip || len < 22 || !name) return nullptr;
  const char* want = skip_prefixes(name);
  uint64_t eocd = len - 22;
  if (le32(zip + eocd) != 0x06054B50) {
    uint64_t stop = len > 65557 ? len - 65557 : 0;
    for (;;) {
      if (eocd == stop) return nullptr;
      eocd--;
      if (le32(zip + eocd) == 0x06054B50) break;
    }
  }
  uint32_t count = le16(zip + eocd + 10);
  uint64_t p = le32(zip + eocd + 16);
  for (uint32_t i = 0; i < count; i++) {
    if (p > len || len - p < 46 || le32(zip + p) != 0x02014B50) return nullptr;
    uint64_t nlen = le16(zip + p + 28);
    uint64_t whole = 46 + nlen + le16(zip + p + 30) + le16(zip + p + 32);
    if (len - p < whole) return nullptr;
    if (name_is(zip + p + 46, nlen, want)) return read_member(zip, len, zip + p, size_out);
    p += whole;
  }
  return nullptr;
}
