// graphics.library: rectangles, points and bitmaps.
//
// A bitmap is planar (Planes[] are bit planes of BytesPerRow x Rows bytes, the layout InitBitMap describes and
// AllocBitMap makes without a friend), or, for bitmaps the host makes for screens and their friends, chunky: 8-bit
// pens (depth 1-8) or RTG pixels (depth 15, 16, 24, 32). A chunky bitmap has BMF_KVCHUNKY in Flags, Planes[0] is its
// first row and BytesPerRow the bytes from one row to the next; GetBitMapAttr and GetCyberMapAttr tell the rest.
#pragma once
#include <exec/types.h>

typedef UBYTE* PLANEPTR;

struct Rectangle {
  WORD MinX, MinY, MaxX, MaxY;  // inclusive
};

struct Rect32 {
  LONG MinX, MinY, MaxX, MaxY;
};

struct tPoint {
  WORD x, y;
};
typedef struct tPoint Point;

struct BitMap {
  UWORD BytesPerRow;
  UWORD Rows;
  UBYTE Flags;
  UBYTE Depth;
  UWORD pad;
  PLANEPTR Planes[8];
};

// AllocBitMap flags
#define BMB_CLEAR 0
#define BMF_CLEAR (1UL << 0)
#define BMB_DISPLAYABLE 1
#define BMF_DISPLAYABLE (1UL << 1)
#define BMB_INTERLEAVED 2
#define BMF_INTERLEAVED (1UL << 2)
#define BMB_STANDARD 3
#define BMF_STANDARD (1UL << 3)
#define BMB_MINPLANES 4
#define BMF_MINPLANES (1UL << 4)
#define BMF_SPECIALFMT 0x80UL

// BitMap.Flags of a host-made chunky bitmap.
#define BMF_KVCHUNKY 0x40

// GetBitMapAttr
#define BMA_HEIGHT 0
#define BMA_DEPTH 4
#define BMA_WIDTH 8
#define BMA_FLAGS 12

#define RASSIZE(w, h) ((ULONG)(h) * (((ULONG)(w) + 15) >> 3 & 0xFFFE))
