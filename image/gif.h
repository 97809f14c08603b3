// GIF87a and GIF89a pictures held in memory: the first image composed on the logical screen, or every frame of
// an animation composed with its disposal and delay.
#pragma once
#include <cstdint>

struct Zone;

// The frames of a decoded animation.
struct GifAnim {
  int32_t width, height;  // logical screen
  int32_t count;          // frames delivered, 0-64
  uint8_t* frames[64];    // RGBA screens (zone blocks the caller frees); null when a callback took the frames
  int16_t delays[64];     // hundredths of a second
};

// Receives each composed RGBA screen (valid only during the call); 0 stops decoding.
typedef int (*GifFrameFn)(void* data, int index, const uint8_t* rgba, int w, int h, int delay);

// RGBA of the logical screen with the first image drawn at its place, transparent elsewhere; null on refusal.
uint8_t* gif_decode_rgba(Zone* z, const uint8_t* data, uint64_t len, int* out_w, int* out_h);

// Composes up to max_frames (at most 64) frames while (frames + 1) x screen pixels stays within the budget, handing
// each to fn or, without one, storing a copy in anim. Returns the frames delivered (0 on failure).
int gif_decode_frames(Zone* z, const uint8_t* data, uint64_t len, int max_frames, uint64_t budget, GifFrameFn fn,
                      void* fn_data, GifAnim* anim);
