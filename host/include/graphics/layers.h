// layers.library: the set of layers on one bitmap.
#pragma once
#include <graphics/clip.h>

struct Layer_Info {
  struct Layer* top_layer;
  APTR kv_priv;  // host-private
  UWORD Flags;
};

#define NEWLAYERINFO_CALLED 1
