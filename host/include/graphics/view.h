// graphics.library view ports and colour maps, with the shared-pen calls' tags.
//
// A ColorMap holds Count colours of three 32-bit components (ColorTable, r g b per pen). Pens of a colour map with
// PalExtra are shared out by ObtainBestPenA/ObtainPen and handed back by ReleasePen.
#pragma once
#include <exec/types.h>
#include <utility/tagitem.h>

struct ViewPort;
struct PaletteExtra;  // host-private: reference counts and exclusive marks of the pens

struct ColorMap {
  UBYTE Flags;
  UBYTE Type;
  UWORD Count;
  ULONG* ColorTable;  // Count x {r, g, b}, each left-justified 32 bits
  struct ViewPort* cm_vp;
  struct PaletteExtra* PalExtra;  // null: no shared pens (ObtainBestPenA answers -1)
};

struct ViewPort {
  struct ViewPort* Next;
  struct ColorMap* ColorMap;
  WORD DWidth, DHeight;
  WORD DxOffset, DyOffset;
  UWORD Modes;
  UWORD SpritePriorities;
  UWORD ExtendedModes;
  ULONG kv_ModeID;  // the display mode (GetVPModeID)
};

// ObtainBestPenA tags
#define OBP_Precision 0x84000000UL
#define OBP_FailIfBad 0x84000001UL

// OBP_Precision values: how far (largest channel difference in 8-bit steps) a shared pen may be from the colour
// asked for before a free pen is taken instead; any other value >= 0 is such a distance itself. PRECISION_EXACT
// shares only a pen of the very same 32-bit components.
#define PRECISION_EXACT (-1)
#define PRECISION_IMAGE 0
#define PRECISION_ICON 16
#define PRECISION_GUI 32

// ObtainPen flags
#define PENB_EXCLUSIVE 0
#define PENF_EXCLUSIVE (1UL << 0)
#define PENB_NO_SETCOLOR 1
#define PENF_NO_SETCOLOR (1UL << 1)
#define PEN_EXCLUSIVE PENF_EXCLUSIVE
#define PEN_NO_SETCOLOR PENF_NO_SETCOLOR
