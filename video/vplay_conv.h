// Rows of a decoded picture into the screen's RGB (3 bytes a pixel): BT.601 studio range in 8-bit fixed point,
// C = 298 Y - 4640, R = (C + 409 E) >> 8, G = (C - 100 D - 208 E) >> 8, B = (C + 516 D) >> 8, each clipped to 0..255
// (D = U - 128, E = V - 128). The vector forms give exactly the scalar ones' bytes.
#pragma once
#include <cstdint>

// n pixels, one chroma sample for each two (u and v hold (n + 1) / 2).
void vconv_row2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n);
void vconv_row2_scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n);
// Two rows of n pixels sharing one chroma row: as vconv_row2 on each, its chroma work done once.
void vconv_rows2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* rgb0, uint8_t* rgb1,
                 int n);
// n pixels, each with its own chroma sample.
void vconv_row1(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n);
void vconv_row1_scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int n);
