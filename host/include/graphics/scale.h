// graphics.library BitMapScale arguments.
#pragma once
#include <exec/types.h>
#include <graphics/gfx.h>

// Each axis scales by its destination factor over its source factor, so a source 100 wide with
// factors 2 and 3 comes out about 150 wide.
struct BitScaleArgs {
  UWORD bsa_SrcX, bsa_SrcY;
  UWORD bsa_SrcWidth, bsa_SrcHeight;
  UWORD bsa_XSrcFactor, bsa_YSrcFactor;
  UWORD bsa_DestX, bsa_DestY;
  UWORD bsa_DestWidth, bsa_DestHeight;  // set by BitMapScale
  UWORD bsa_XDestFactor, bsa_YDestFactor;
  struct BitMap* bsa_SrcBitMap;
  struct BitMap* bsa_DestBitMap;
  ULONG bsa_Flags;
  UWORD bsa_XDDA, bsa_YDDA;
  LONG bsa_Reserved1;
  LONG bsa_Reserved2;
};
