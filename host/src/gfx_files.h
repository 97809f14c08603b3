// The readers of font and picture files (diskfont, datatypes), for their fuzz target too.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvg {

// A PCF font's glyphs, as far as a TextFont needs them.
struct PcfGlyph {
  int lsb, rsb, width, ascent, descent;
  std::vector<uint8_t> bits;  // rows of (rsb - lsb) pixels, one byte a pixel
};
struct PcfFont {
  int ascent = 0, descent = 0;
  int default_char = -1;
  int min1 = 0, max1 = 0, min2 = 0, max2 = 0;
  std::vector<uint16_t> enc;
  std::vector<PcfGlyph> glyphs;
  int glyph_of(uint32_t u) const;  // the glyph of a Unicode code point, -1 when the font has none
};
// Reads a PCF file (already decompressed); null for anything damaged or out of bounds.
std::unique_ptr<PcfFont> pcf_read(const std::vector<uint8_t>& d);
bool gunzip_file(const std::string& path, std::vector<uint8_t>& out);

// A decoded picture: RGB24 rows.
struct Picture {
  int w = 0, h = 0, depth = 0;
  std::vector<uint8_t> rgb;
};
bool read_bmp(const std::vector<uint8_t>& d, Picture& pic);
bool read_ilbm(const std::vector<uint8_t>& d, Picture& pic);

}  // namespace kvg
