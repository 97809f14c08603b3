// graphics.library regions: sets of pixels made of rectangles. RegionRectangle bounds are relative to the
// region's bounds' top-left corner; the list is rebuilt by every region call.
#pragma once
#include <graphics/gfx.h>

struct RegionRectangle {
  struct RegionRectangle* Next;
  struct RegionRectangle* Prev;
  struct Rectangle bounds;
};

struct Region {
  struct Rectangle bounds;
  struct RegionRectangle* RegionRectangle;
};
