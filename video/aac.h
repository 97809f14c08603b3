// AAC Low Complexity sound of MP4 videos in integer fixed point: raw access units configured by the track's
// AudioSpecificConfig, always decoded to one mono block of 1024 samples.
#pragma once
#include <cstdint>

struct AacDecoder;

// A decoder for the AudioSpecificConfig bytes (AAC-LC, or the LC core of HE-AAC and HE-AAC v2, one or two
// channels), or null when the configuration is refused or memory runs out.
AacDecoder* aac_open(const uint8_t* asc, int len);

// Decodes one access unit into 1024 mono samples: 1024 on success, -1 on failure (the decoder stays usable).
int aac_decode(AacDecoder* d, const uint8_t* au, int len, int16_t* out);

int aac_rate(const AacDecoder* d);      // Hz, 0 for none
int aac_channels(const AacDecoder* d);  // the configured channel count
void aac_close(AacDecoder* d);
