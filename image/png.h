// PNG pictures held in memory, and the two engines other decoders share: inflate (raw DEFLATE and zlib
// streams into a caller's buffer) and the RGB24 box scaler.
#pragma once
#include <cstdint>

struct Zone;

// Decodes a raw DEFLATE stream into out. Returns the bytes written (at most cap; a full buffer ends decoding
// with success) or -1 for a malformed stream. Truncated input reads as zero bytes: callers compare the result
// with the size they expect. Not re-entrant (module-level code tables).
int64_t inflate_raw(const uint8_t* in, uint64_t in_len, uint8_t* out, uint64_t cap);

// The same for a zlib-wrapped stream (header checked, Adler-32 trailer ignored).
int64_t png_inflate(const uint8_t* in, uint64_t in_len, uint8_t* out, uint64_t cap);

// DEFLATE's length and distance codes: base values and extra bits, shared by inflate and the PNG writer.
inline constexpr uint16_t png_len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t png_len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t png_dist_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513,  769,
                                               1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
inline constexpr uint8_t png_dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The CRC-32 of PNG chunks and gzip trailers, continued from crc (0 to start).
uint32_t png_crc32(const uint8_t* p, uint64_t n, uint32_t crc);

// Scales packed RGB24 src (sw x sh) into dst (dw x dh, rows of rgb_scale_width(dw) pixels): reduction averages
// whole source boxes, enlargement repeats pixels. Writes nothing for empty sizes or a source wider than 65,535.
constexpr int32_t RGB_SCALE_MAX_W = 4096;
inline int32_t rgb_scale_width(int32_t dw) { return dw < RGB_SCALE_MAX_W ? dw : RGB_SCALE_MAX_W; }
void rgb_scale(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh);

// RGB24 composited over bg (0xRRGGBB); scaled to want_w x want_h when both are positive and differ from the
// image. *out_w and *out_h receive the size of the result, a zone block the caller frees; null on refusal.
uint8_t* png_decode(Zone* z, const uint8_t* data, uint64_t len, uint32_t bg, int want_w, int want_h,
                    int* out_w, int* out_h);

// RGBA at the image's own size.
uint8_t* png_decode_rgba(Zone* z, const uint8_t* data, uint64_t len, int* out_w, int* out_h);
