// WebP pictures held in memory: the RIFF container, lossy VP8 key frames with their ALPH alpha plane,
// the first frame of animations, and the lossless VP8L format.
#pragma once
#include <cstdint>

struct Zone;

// Set only during webp_decode when the picture will be shown at half size or less: the VP8 decoder then
// skips the loop filter and the conversion takes chroma without interpolation.
extern int g_quick;

// Nonzero when the first chunk gives a size.
int webp_info(const uint8_t* data, uint32_t len, int* w, int* h);

// RGBA at the picture's own size (4 bytes per pixel, rows packed), a zone block; null on refusal.
uint8_t* webp_decode_rgba(Zone* z, const uint8_t* data, uint32_t len, int* w, int* h);

// RGB24 composited over bg (0xRRGGBB) and scaled to want_w x want_h when both are positive.
uint8_t* webp_decode(Zone* z, const uint8_t* data, uint32_t len, uint32_t bg, int want_w, int want_h,
                     int* out_w, int* out_h);

// The planes of a decoded VP8 key frame, padded to whole macroblocks; one zone block holds all three.
struct Vp8Frame {
  int width, height;   // picture size
  int mbw, mbh;        // macroblocks across and down
  int ystride, cstride;
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

// Decodes one VP8 key frame (the payload of a "VP8 " chunk). Returns 1 and fills f, whose f->y the
// caller frees with zone_free; 0 on refusal.
int vp8_decode(Zone* z, const uint8_t* data, uint32_t len, Vp8Frame* f);

// The lossless bit reader, shared by the VP8L chunk and ALPH chunks compressed as lossless streams.
struct Vp8lReader {
  const uint8_t* p;
  const uint8_t* end;
  uint64_t acc;
  int nbits;
  int eos;
  Zone* zone;
};

// ARGB words (0xAARRGGBB) of a "VP8L" chunk, a zone block; null on refusal.
uint32_t* vp8l_decode(Zone* z, const uint8_t* data, uint32_t len, int* w, int* h);

// Decodes an image or a sub-image from the reader; top-level streams carry transforms and meta codes.
uint32_t* decode_stream(Vp8lReader* r, int w, int h, int top);
