// graphics.library: bitmaps, RastPort drawing, text and fonts in memory, colour maps and pens, regions, blits,
// the display database and beam waits. Coordinates are RastPort coordinates (the layer's, when the RastPort has
// one); every call that writes pixels is clipped to the layer's visible part and to the bitmap, whatever the
// coordinates, so far-off and negative positions draw nothing outside.
#pragma once
#include <exec/types.h>
#include <graphics/clip.h>
#include <graphics/displayinfo.h>
#include <graphics/gfx.h>
#include <graphics/gfxbase.h>
#include <graphics/gfxmacros.h>
#include <graphics/rastport.h>
#include <graphics/regions.h>
#include <graphics/scale.h>
#include <graphics/text.h>
#include <graphics/view.h>
#include <utility/tagitem.h>

extern "C" {

// Bitmaps. AllocBitMap with a chunky friend makes a bitmap of the friend's kind (its pixel format, or 8-bit pens
// at the asked depth); without one, depth 1-8 is planar and 15/16/24/32 an RTG bitmap of that format. The pixels
// are cleared. Planes are chip memory when the host's chip switch is on (kvhost/display.h).
struct BitMap* AllocBitMap(ULONG sizex, ULONG sizey, ULONG depth, ULONG flags, const struct BitMap* friend_bitmap);
void FreeBitMap(struct BitMap* bm);
void InitBitMap(struct BitMap* bm, BYTE depth, UWORD width, UWORD height);
// BMA_WIDTH (the row length in pixels), BMA_HEIGHT, BMA_DEPTH (bits per pixel for RTG), BMA_FLAGS.
IPTR GetBitMapAttr(const struct BitMap* bm, ULONG attribute);

// RastPorts.
void InitRastPort(struct RastPort* rp);
void SetAPen(struct RastPort* rp, ULONG pen);
void SetBPen(struct RastPort* rp, ULONG pen);
void SetOutlinePen(struct RastPort* rp, ULONG pen);
void SetDrMd(struct RastPort* rp, ULONG drawMode);
ULONG GetAPen(const struct RastPort* rp);
ULONG GetBPen(const struct RastPort* rp);
ULONG GetDrMd(const struct RastPort* rp);
void SetWriteMask(struct RastPort* rp, ULONG mask);

// Drawing. Draw runs from the current position to (x, y), both ends included; RectFill fills both corners
// included (nothing when xMax < xMin or yMax < yMin) through the area pattern; WritePixel gives 0, or -1 for a
// pixel outside; ReadPixel gives the pen (on RTG the pen of that exact colour), -1 outside or for no such pen.
void Move(struct RastPort* rp, LONG x, LONG y);
void Draw(struct RastPort* rp, LONG x, LONG y);
LONG WritePixel(struct RastPort* rp, LONG x, LONG y);
LONG ReadPixel(struct RastPort* rp, LONG x, LONG y);
void RectFill(struct RastPort* rp, LONG xMin, LONG yMin, LONG xMax, LONG yMax);
void SetRast(struct RastPort* rp, ULONG pen);
void DrawEllipse(struct RastPort* rp, LONG xCenter, LONG yCenter, LONG a, LONG b);
// Moves the rectangle's pixels by (-dx, -dy) and fills what is left open with the background pen.
void ScrollRaster(struct RastPort* rp, LONG dx, LONG dy, LONG xMin, LONG yMin, LONG xMax, LONG yMax);
void ScrollRasterBF(struct RastPort* rp, LONG dx, LONG dy, LONG xMin, LONG yMin, LONG xMax, LONG yMax);

// Text, at the current position on the baseline, in the draw mode and soft styles of the RastPort.
void SetFont(struct RastPort* rp, struct TextFont* font);
struct TextFont* OpenFont(const struct TextAttr* textAttr);
void CloseFont(struct TextFont* font);
void AskFont(struct RastPort* rp, struct TextAttr* textAttr);
ULONG SetSoftStyle(struct RastPort* rp, ULONG style, ULONG enable);
ULONG AskSoftStyle(struct RastPort* rp);
LONG Text(struct RastPort* rp, CONST_STRPTR string, ULONG count);
WORD TextLength(struct RastPort* rp, CONST_STRPTR string, ULONG count);
void TextExtent(struct RastPort* rp, CONST_STRPTR string, LONG count, struct TextExtent* textExtent);
ULONG TextFit(struct RastPort* rp, CONST_STRPTR string, ULONG strLen, struct TextExtent* textExtent,
              const struct TextExtent* constrainingExtent, LONG strDirection, ULONG constrainingBitWidth,
              ULONG constrainingBitHeight);

// Blits. The minterm combines source (B) and destination (C) as the blitter does: 0xC0 copies, 0x30 copies
// inverted, 0x50 inverts the destination. BltBitMap answers the planes worked on (0 for an empty rectangle).
LONG BltBitMap(const struct BitMap* srcBitMap, LONG xSrc, LONG ySrc, struct BitMap* destBitMap, LONG xDest,
               LONG yDest, LONG xSize, LONG ySize, ULONG minterm, ULONG mask, PLANEPTR tempA);
void BltBitMapRastPort(const struct BitMap* srcBitMap, LONG xSrc, LONG ySrc, struct RastPort* destRP, LONG xDest,
                       LONG yDest, LONG xSize, LONG ySize, ULONG minterm);
void ClipBlit(struct RastPort* srcRP, LONG xSrc, LONG ySrc, struct RastPort* destRP, LONG xDest, LONG yDest,
              LONG xSize, LONG ySize, ULONG minterm);
void BltTemplate(const UBYTE* source, LONG xSrc, LONG srcMod, struct RastPort* destRP, LONG xDest, LONG yDest,
                 LONG xSize, LONG ySize);
// Nearest-pixel scaling by XDestFactor/XSrcFactor and YDestFactor/YSrcFactor; sets bsa_DestWidth/Height.
void BitMapScale(struct BitScaleArgs* bitScaleArgs);
ULONG ScalerDiv(ULONG factor, ULONG numerator, ULONG denominator);
void WaitBlit(void);

// Chunky pens in and out (palette bitmaps; on RTG through the colour map).
void WriteChunkyPixels(struct RastPort* rp, LONG xstart, LONG ystart, LONG xstop, LONG ystop, const UBYTE* array,
                       LONG bytesperrow);
LONG ReadPixelLine8(struct RastPort* rp, LONG xstart, LONG ystart, ULONG width, UBYTE* array,
                    struct RastPort* tempRP);
LONG WritePixelLine8(struct RastPort* rp, LONG xstart, LONG ystart, ULONG width, const UBYTE* array,
                     struct RastPort* tempRP);

// Colour maps and pens. Colours are three left-justified 32-bit components.
struct ColorMap* GetColorMap(LONG entries);
void FreeColorMap(struct ColorMap* colorMap);
void GetRGB32(const struct ColorMap* cm, ULONG firstcolor, ULONG ncolors, ULONG* table);
void SetRGB32(struct ViewPort* vp, ULONG n, ULONG r, ULONG g, ULONG b);
void SetRGB32CM(struct ColorMap* cm, ULONG n, ULONG r, ULONG g, ULONG b);
// table: {count << 16 | first, count x (r, g, b)}... ended by a zero count.
void LoadRGB32(struct ViewPort* vp, const ULONG* table);
// A shared pen of that colour: an existing shared pen within the precision, else a free pen set to the colour,
// else (unless OBP_FailIfBad) the nearest shared pen; -1 when none of these can be had.
LONG ObtainBestPenA(struct ColorMap* cm, ULONG r, ULONG g, ULONG b, const struct TagItem* tags);
LONG ObtainBestPen(struct ColorMap* cm, ULONG r, ULONG g, ULONG b, ...);
// Pen n (or any free pen for n = -1), shared unless PEN_EXCLUSIVE; -1 when it is not to be had.
LONG ObtainPen(struct ColorMap* cm, LONG n, ULONG r, ULONG g, ULONG b, ULONG flags);
void ReleasePen(struct ColorMap* cm, LONG n);
LONG FindColor(struct ColorMap* cm, ULONG r, ULONG g, ULONG b, LONG maxpen);

// Regions (rectangles inclusive). The calls that can run out of memory answer FALSE then.
struct Region* NewRegion(void);
void DisposeRegion(struct Region* region);
void ClearRegion(struct Region* region);
BOOL OrRectRegion(struct Region* region, const struct Rectangle* rectangle);
BOOL AndRectRegion(struct Region* region, const struct Rectangle* rectangle);
BOOL ClearRectRegion(struct Region* region, const struct Rectangle* rectangle);
BOOL XorRectRegion(struct Region* region, const struct Rectangle* rectangle);
BOOL OrRegionRegion(const struct Region* srcRegion, struct Region* destRegion);
BOOL AndRegionRegion(const struct Region* srcRegion, struct Region* destRegion);

// Display database and beam waits.
ULONG NextDisplayInfo(ULONG lastID);
DisplayInfoHandle FindDisplayInfo(ULONG displayID);
ULONG GetDisplayInfoData(DisplayInfoHandle handle, APTR buf, ULONG size, ULONG tagID, ULONG displayID);
ULONG GetVPModeID(const struct ViewPort* vp);
ULONG ModeNotAvailable(ULONG modeID);
// Wait for the next display frame (1/50 s on the host's clock).
void WaitTOF(void);
void WaitBOVP(struct ViewPort* vp);

}  // extern "C"
