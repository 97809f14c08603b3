// TrueType fonts held in memory: a face's metrics and Unicode cmap, and strikes of the 8-bit display charset at one
// pixel size. A strike is a one-bit glyph strip laid out as a bitmap font's (most significant bit leftmost) plus, on
// request, an 8-bit coverage plane for anti-aliased drawing. Outlines are unhinted and kerning pairs are not read.
// Pure computation on the general heap; no state between calls.
#pragma once
#include <cstdint>

constexpr int TTF_SLOTS = 225;     // codes 32 to 255, then the fallback glyph
constexpr int TTF_FALLBACK = 224;  // drawn for codes outside 32..255 and for characters the font lacks

// One parsed font. The file data stays the caller's and must outlive the face.
struct TtfFace {
  const uint8_t* data;
  uint64_t len;
  int64_t glyf, loca, hmtx;  // table offsets in the file
  int64_t cmap4;             // the format-4 cmap subtable, -1 none
  int32_t upem;
  int32_t ascent, descent, gap;  // descent is positive below the baseline
  int32_t n_hmetrics, n_glyphs;
  int32_t loca_long;  // 0 short offsets, else long
};

// One font at one pixel size; one heap block holding the record, its tables, the strip and the coverage plane.
struct TtfStrike {
  int32_t height;    // rows of the strip
  int32_t baseline;  // the baseline row
  int32_t lo, hi;    // 32 and 255
  int32_t modulo;    // bytes per strip row, even, at least 2
  uint8_t* strip;    // height x modulo
  uint32_t* loc;     // TTF_SLOTS entries: bit offset in the strip << 16 | width in pixels
  int16_t* space;    // advance after the glyph, minus its kern
  int16_t* kern;     // left edge relative to the pen
  int32_t n_w;       // advance of "n"
  uint8_t* cov;      // height x strip_w coverage values 0 (empty) to 64 (full), same columns as the strip; or null
  int32_t strip_w;   // strip width in pixels (sum of the glyph widths)
  int32_t line_h;    // line height in pixels
};

// Null when a needed table is missing or unreadable, or the font has no format-4 Unicode cmap.
TtfFace* ttf_open(const uint8_t* data, uint64_t len);
void ttf_close(TtfFace* face);

// A strike at px pixels (clamped to 4..96) for the characters of map: 256 Unicode values, one per 8-bit code,
// 0 for none. aa adds the coverage plane. Null without memory, when the strip would be wider than 65,535 pixels or
// when the font's line metrics ask for more than four times px rows.
TtfStrike* ttf_render2(const TtfFace* face, int32_t px, const uint16_t* map, int aa);
TtfStrike* ttf_render(const TtfFace* face, int32_t px, const uint16_t* map);
void ttf_free_bitmap(TtfStrike* strike);

// Sum of kern + space over the bytes (codes outside lo..hi count as the fallback); 0 for len <= 0.
int32_t ttf_text_width(const TtfStrike* strike, const char* text, int32_t len);

// ISO-8859-1 and ISO-8859-2: 32-126 map to themselves, 0-31 and 127-159 to 0, 160-255 to the charset's values.
void ttf_map_latin1(uint16_t* map);
void ttf_map_latin2(uint16_t* map);
