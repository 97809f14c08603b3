// The constant data of AAC-LC (ISO/IEC 14496-3) that both AAC decoders read: the Huffman codebooks, the
// scale-factor band offsets, the sampling rates and the TNS band limits. Everything computed (windows, powers,
// twiddles) belongs to each decoder.
#pragma once
#include <cstdint>

// One codeword: its bits (most significant first in the stream), its length and the value it stands for. For
// the spectral books the value is the standard's index, from which the quad or pair follows.
struct AacCode {
  uint32_t code;
  uint8_t len;
  uint16_t value;
};

// A codebook: books[0] is the scale-factor book (values 0-120, delta = value - 60), books[1..11] the spectral
// books with their dimension (4 or 2), signedness and largest absolute value (16 in book 11 is the escape).
struct AacBook {
  const AacCode* codes;
  uint16_t count;
  uint8_t dim;
  uint8_t is_signed;
  uint8_t lav;
};

extern const AacBook aac_books[12];

// Per sampling-frequency index 0-12 (96000 down to 7350 Hz).
extern const uint32_t aac_rates[13];
extern const uint8_t aac_num_swb_long[13];
extern const uint8_t aac_num_swb_short[13];
extern const uint8_t aac_tns_max_long[13];
extern const uint8_t aac_tns_max_short[13];
// Band start offsets, num_swb + 1 entries each, ending at 1024 (long) or 128 (short).
extern const uint16_t* const aac_swb_long[13];
extern const uint16_t* const aac_swb_short[13];
