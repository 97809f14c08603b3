// cybergraphics.library: pixel arrays on RTG bitmaps (on other bitmaps these calls do nothing and answer 0),
// clipped like every graphics call.
#pragma once
#include <cybergraphx/cybergraphics.h>
#include <graphics/rastport.h>

extern "C" {

// Pixels written or read. srcMod/destMod: bytes from one row of the array to the next.
ULONG WritePixelArray(const APTR srcRect, UWORD srcX, UWORD srcY, UWORD srcMod, struct RastPort* rp, LONG destX,
                      LONG destY, LONG sizeX, LONG sizeY, UBYTE srcFormat);
ULONG ReadPixelArray(APTR destRect, UWORD destX, UWORD destY, UWORD destMod, struct RastPort* rp, LONG srcX,
                     LONG srcY, LONG sizeX, LONG sizeY, UBYTE destFormat);
ULONG FillPixelArray(struct RastPort* rp, LONG destX, LONG destY, LONG sizeX, LONG sizeY, ULONG argb);
ULONG GetCyberMapAttr(const struct BitMap* bm, ULONG attribute);
BOOL IsCyberModeID(ULONG displayID);

}  // extern "C"
