// datatypes.library picture class.
#pragma once
#include <datatypes/datatypes.h>
#include <graphics/gfx.h>

// Tags and header record for picture objects; the tags are offsets on the general datatypes base,
// so PDTA_BitMap is TAG_USER + 0x1000 + 203.
#define PDTA_Dummy (DTA_Dummy + 200)
#define PDTA_ModeID (PDTA_Dummy + 1)
#define PDTA_BitMapHeader (PDTA_Dummy + 2)
#define PDTA_BitMap (PDTA_Dummy + 3)
#define PDTA_ColorRegisters (PDTA_Dummy + 4)
#define PDTA_NumColors (PDTA_Dummy + 10)
#define PDTA_Remap (PDTA_Dummy + 12)
#define PDTA_Screen (PDTA_Dummy + 13)
#define PDTA_FreeSourceBitMap (PDTA_Dummy + 14)
#define PDTA_DestBitMap (PDTA_Dummy + 16)
#define PDTA_SourceMode (PDTA_Dummy + 250)
#define PDTA_DestMode (PDTA_Dummy + 251)

// These are values for PDTA_SourceMode and PDTA_DestMode, not tags, so they go in a tag item's
// data.
#define PMODE_V42 0
#define PMODE_V43 1

struct BitMapHeader {
  UWORD bmh_Width, bmh_Height;
  WORD bmh_Left, bmh_Top;
  UBYTE bmh_Depth;
  UBYTE bmh_Masking;
  UBYTE bmh_Compression;
  UBYTE bmh_Pad;
  UWORD bmh_Transparent;
  UBYTE bmh_XAspect, bmh_YAspect;
  WORD bmh_PageWidth, bmh_PageHeight;
};
