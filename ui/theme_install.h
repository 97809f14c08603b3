// Browser-theme archives (.xpi) turned into theme files: the ZIP reader.
#pragma once
#include <cstdint>

// The uncompressed bytes of an archive member (malloc'd, one NUL byte after the data, size in *size_out), or null
// when it is missing, damaged (CRC-32 included), larger than 8 MiB or compressed other than stored or deflated.
// Member names are only compared ("./" and "/" prefixes ignored), never used as paths.
uint8_t* zip_get(const uint8_t* zip, uint64_t len, const char* name, uint64_t* size_out);

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The file id of a theme name: lower-case ASCII letters and digits, other runs as one "-", 24 characters at most.
void theme_make_id(const char* name, char* out, int size);
// Alignments from a CSS-like position text ("right top", "center bottom"): 0 left/top, 1 centre, 2 right/bottom.
void word_pos(const char* text, int* ax, int* ay);
// Cuts an RGBA image to the maximum size as its layer is aligned and tiled: the same buffer when nothing was cut,
// else a new one (malloc'd; the caller still owns and frees the old one) with *w and *h updated; null when short
// of memory.
uint8_t* crop(uint8_t* rgba, int* w, int* h, int ax, int ay, int tile, int max_w, int max_h);
// A manifest colour (#RRGGBBAA, rgba(...), or any CSS colour) as 0xRRGGBBAA; 0 when it is not a colour.
int parse_color(const char* text, uint64_t* out);

// JSON over a text range: each reader stops at end and returns null when the value is absent or cut.
const char* ws(const char* p, const char* end);
const char* skip_str(const char* p, const char* end);
const char* skip_val(const char* p, const char* end);
const char* jget(const char* obj, const char* end, const char* key);
const char* jitem(const char* arr, const char* end, int i);
// 1 when the value is a string, decoded as Latin-1 into at most size - 1 bytes.
int jstr(const char* v, const char* end, char* out, int size);
