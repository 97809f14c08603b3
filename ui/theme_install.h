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
