// ADTS-framed AAC Low Complexity in floating point: the radio player's decoder of AAC stations.
#pragma once
#include <cstdint>

struct AdtsDecoder;

// Most samples one ADTS frame gives: four raw blocks of 1024 stereo frames.
constexpr int AAC_MAX_FRAME_SAMPLES = 4 * 1024 * 2;

// A new decoder, or null when memory runs out or a codebook does not build.
AdtsDecoder* aac_open();
void aac_close(AdtsDecoder* d);
// Starts a new stream: nothing of the last one's overlap carries into the first frame.
void aac_reset(AdtsDecoder* d);

// Offset of the first ADTS header candidate with at least 7 bytes from it; -1 when there is none.
int aac_sync(const uint8_t* data, int len);

// Decodes the ADTS frame at the start of data into pcm (interleaved, room for AAC_MAX_FRAME_SAMPLES). Returns the
// frame's length when it was consumed (*samples, per channel, is 0 when its content did not decode), 0 when more
// data is needed, -1 when the header is not acceptable.
int aac_decode(AdtsDecoder* d, const uint8_t* data, int len, int16_t* pcm, int* samples, int* channels, int* rate);
