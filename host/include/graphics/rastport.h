// graphics.library RastPorts: the drawing state (pens, mode, pattern, position, font) on a bitmap, clipped by its
// layer when it has one.
#pragma once
#include <exec/types.h>
#include <graphics/gfx.h>

struct Layer;
struct TextFont;

// DrawMode
#define JAM1 0
#define JAM2 1
#define COMPLEMENT 2
#define INVERSVID 4

struct RastPort {
  struct Layer* Layer;
  struct BitMap* BitMap;
  const UWORD* AreaPtrn;  // 2^AreaPtSz rows of 16 bits, indexed by (y, x) in RastPort coordinates
  APTR TmpRas;
  APTR AreaInfo;
  APTR GelsInfo;
  UBYTE Mask;      // planes written (palette bitmaps)
  LONG FgPen;
  LONG BgPen;
  LONG AOlPen;
  UBYTE DrawMode;
  BYTE AreaPtSz;
  UBYTE linpatcnt;
  UBYTE dummy;
  UWORD Flags;
  UWORD LinePtrn;
  LONG cp_x, cp_y;  // the current position (Move, Draw, Text)
  struct TextFont* Font;
  UBYTE AlgoStyle;  // soft styles Text applies (FSF_BOLD, FSF_ITALIC, FSF_UNDERLINED)
  UBYTE TxFlags;
  UWORD TxHeight;
  UWORD TxWidth;
  UWORD TxBaseline;
  WORD TxSpacing;
  APTR RP_User;
};
