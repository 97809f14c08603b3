// graphics.library display database: the modes the host's screens can have.
#pragma once
#include <exec/types.h>
#include <graphics/gfx.h>

// Records that describe display modes, one kind for each DTAG_ value. Each starts with a
// QueryHeader, so code can read the kind and the mode's ID before it knows which record it holds.
typedef APTR DisplayInfoHandle;

// Marks the absence of a mode; 0 can't be used as that test.
#define INVALID_ID 0xFFFFFFFFUL

#define DTAG_DISP 0x80000000UL
#define DTAG_DIMS 0x80001000UL
#define DTAG_MNTR 0x80002000UL
#define DTAG_NAME 0x80003000UL

struct QueryHeader {
  ULONG StructID;
  ULONG DisplayID;
  ULONG SkipID;
  ULONG Length;  // in 8-byte units
};

#define DISPLAYNAMELEN 32

struct NameInfo {
  struct QueryHeader Header;
  UBYTE Name[DISPLAYNAMELEN];
  ULONG reserved[2];
};

struct DimensionInfo {
  struct QueryHeader Header;
  UWORD MaxDepth;
  UWORD MinRasterWidth;
  UWORD MinRasterHeight;
  UWORD MaxRasterWidth;
  UWORD MaxRasterHeight;
  struct Rectangle Nominal;
  struct Rectangle MaxOScan;
  struct Rectangle VideoOScan;
  struct Rectangle TxtOScan;
  struct Rectangle StdOScan;
  // Fills the record to 88 bytes, or 11 units of 8: 16 of header, 10 of sizes, 40 of rectangles,
  // 14 here and 8 reserved.
  UBYTE pad[14];
  ULONG reserved[2];
};

struct DisplayInfo {
  struct QueryHeader Header;
  UWORD NotAvailable;
  ULONG PropertyFlags;
  Point Resolution;
  UWORD PixelSpeed;
  UWORD NumStdSprites;
  UWORD PaletteRange;
  Point SpriteResolution;
  UBYTE pad[4];
  UBYTE RedBits;
  UBYTE GreenBits;
  UBYTE BlueBits;
  UBYTE pad2[5];
  ULONG reserved[2];
};

#define DIPF_IS_FOREIGN 0x00800000UL
