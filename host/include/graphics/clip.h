// graphics.library layer records (layers.library makes and clips them).
#pragma once
#include <exec/types.h>
#include <graphics/gfx.h>

struct RastPort;
struct Region;
struct Layer_Info;

struct ClipRect {
  struct ClipRect* Next;
  struct ClipRect* prev;
  struct Layer* lobs;
  struct BitMap* BitMap;
  struct Rectangle bounds;
};

struct Layer {
  struct Layer* front;
  struct Layer* back;
  struct ClipRect* ClipRect;
  struct RastPort* rp;
  struct Rectangle bounds;  // in the bitmap, inclusive
  UBYTE reserved[4];
  UWORD priority;
  UWORD Flags;
  struct BitMap* SuperBitMap;
  struct Layer_Info* LayerInfo;
  WORD Scroll_X, Scroll_Y;
  struct Region* ClipRegion;  // in layer coordinates; null: the whole layer
  struct Region* DamageList;
  APTR Window;  // free for the window system
  WORD Width, Height;
};

// Layer.Flags
#define LAYERSIMPLE 1
#define LAYERSMART 2
#define LAYERSUPER 4
#define LAYERUPDATING 0x10
#define LAYERBACKDROP 0x40
#define LAYERREFRESH 0x80
#define LAYER_CLIPRECTS_LOST 0x100
#define LAYERIREFRESH 0x200
#define LAYERIREFRESH2 0x400
