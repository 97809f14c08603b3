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

// Scales packed RGB24 src (sw x sh) into dst (dw x dh, rows of min(dw, 4096) pixels): reduction averages whole
// source boxes, enlargement repeats pixels. Writes nothing for empty sizes or a source wider than 65,535.
void rgb_scale(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh);

// RGB24 composited over bg (0xRRGGBB); scaled to want_w x want_h when both are positive and differ from the
// image. *out_w and *out_h receive the size of the result, a zone block the caller frees; null on refusal.
uint8_t* png_decode(Zone* z, const uint8_t* data, uint64_t len, uint32_t bg, int want_w, int want_h,
                    int* out_w, int* out_h);

// RGBA at the image's own size.
uint8_t* png_decode_rgba(Zone* z, const uint8_t* data, uint64_t len, int* out_w, int* out_h);
