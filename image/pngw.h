// Writes RGB24 pictures as PNG files in memory, compressed with a fast single-probe deflate.
#pragma once
#include <cstdint>

struct Zone;

// A zone block holding the PNG file (colour type 2, 8 bits, Sub filter, one fixed-code deflate block) and its
// length in *out_len; null when a size is not positive or memory is short.
uint8_t* png_encode_rgb(Zone* z, const uint8_t* rgb, int w, int h, uint64_t* out_len);
