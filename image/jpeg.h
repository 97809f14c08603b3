// JPEG pictures held in memory: Huffman-coded sequential and progressive files with 8-bit samples, grey or
// three components, decoded straight to RGB24 and shrunk in the DCT domain.
#pragma once
#include <cstdint>

struct Zone;

// 0 when the built-in decoder cannot take the file, 1 sequential, 2 progressive. Parses up to the first scan.
int jpeg_ok(const uint8_t* data, uint64_t len);

// The DCT reduction factor (1, 2, 4 or 8) for showing a w x h picture at want_w x want_h.
int jpeg_scale(int w, int h, int want_w, int want_h);

// RGB24 in the zone: want_w x want_h when both are positive, else ceil(w / f) x ceil(h / f); null on refusal.
uint8_t* jpeg_decode(Zone* z, const uint8_t* data, uint64_t len, int want_w, int want_h, int* out_w, int* out_h);

// Whether the processor's wider vector instructions are used where it has them (allow 0: the baseline code, for
// comparing the two). Returns what is now in use.
int jpeg_wide(int allow);
