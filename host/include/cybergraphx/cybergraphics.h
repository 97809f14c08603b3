// cybergraphics.library: pixel formats and pixel-array formats of RTG bitmaps.
#pragma once
#include <exec/types.h>

// Names the library and gives the numbers its callers pass: attribute selectors for
// GetCyberMapAttr, the pixel formats of a bitmap, and the layouts of a caller's own pixel array.
#define CYBERGFXNAME "cybergraphics.library"

// GetCyberMapAttr
#define CYBRMATR_XMOD 0x80000001UL
#define CYBRMATR_BPPIX 0x80000002UL
#define CYBRMATR_DISPADR 0x80000003UL
#define CYBRMATR_PIXFMT 0x80000004UL
#define CYBRMATR_WIDTH 0x80000005UL
#define CYBRMATR_HEIGHT 0x80000006UL
#define CYBRMATR_DEPTH 0x80000007UL
#define CYBRMATR_ISCYBERGFX 0x80000008UL
#define CYBRMATR_ISLINEARMEM 0x80000009UL

// Pixel formats (byte order in memory)
#define PIXFMT_LUT8 0UL
#define PIXFMT_RGB15 1UL
#define PIXFMT_BGR15 2UL
#define PIXFMT_RGB15PC 3UL
#define PIXFMT_BGR15PC 4UL
#define PIXFMT_RGB16 5UL
#define PIXFMT_BGR16 6UL
#define PIXFMT_RGB16PC 7UL
#define PIXFMT_BGR16PC 8UL
#define PIXFMT_RGB24 9UL
#define PIXFMT_BGR24 10UL
#define PIXFMT_ARGB32 11UL
#define PIXFMT_BGRA32 12UL
#define PIXFMT_RGBA32 13UL

// WritePixelArray/ReadPixelArray formats
#define RECTFMT_RGB 0UL
#define RECTFMT_RGBA 1UL
#define RECTFMT_ARGB 2UL
// Array layouts are numbered apart from bitmap formats: LUT8 is 3 here but 0 as a PIXFMT, so the
// two sets can't be exchanged.
#define RECTFMT_LUT8 3UL
#define RECTFMT_GREY8 4UL
