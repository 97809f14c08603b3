// Charsets: detection, decoding to code points, and conversion to the 8-bit display charset (Latin-1 or Latin-2).
#pragma once
#include <cstddef>
#include <cstdint>

enum { CS_UTF8 = 0, CS_LATIN1 = 2, CS_LATIN2 = 3, CS_CP1250 = 4, CS_NONE = -1 };

int cs_detect(const char* name, const char* data, size_t len);
int by_name(const char* name);
int valid_utf8(const char* data, size_t len);
uint32_t cs_next(int charset, const char** pos, const char* end);
int cs_out(uint32_t cp, int latin2, char* out);
// A code point of at most U+10FFFF as UTF-8 into out (room for 4 bytes); the number of bytes.
int cs_utf8(uint32_t cp, char* out);
