// SVG pictures: a small renderer for the static drawing subset of icons and logos (shapes, paths, strokes,
// transforms, use, styles, flat colours; gradients as the mean of their stops), scanned in place without a tree.
#pragma once
#include <cstdint>

struct Zone;

// 0 without an svg start tag; 1 when the size came from width/height (or defaults), 2 from the viewBox alone.
// Sizes are rounded and limited to 1..4096.
int svg_size(const char* data, uint32_t len, int* w, int* h);

// RGB24 of w x h with the drawing over bg (0xRRGGBB), a zone block; null for a size not above 0, a document
// without an svg element, or short memory.
uint8_t* svg_render(Zone* z, const char* data, uint32_t len, uint32_t bg, int w, int h);
