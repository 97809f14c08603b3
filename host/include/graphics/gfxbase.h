// graphics.library's base: only the display flags the sound clock reads.
#pragma once
#include <exec/libraries.h>

#define GRAPHICSNAME "graphics.library"

// DisplayFlags
#define NTSC 1
#define GENLOC 2
#define PAL 4

struct GfxBase {
  struct Library LibNode;
  UWORD DisplayFlags;
};
