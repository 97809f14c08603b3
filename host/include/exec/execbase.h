// The exec library base.
#pragma once
#include <exec/libraries.h>

struct ExecBase {
  struct Library LibNode;
  UWORD SoftVer;
  UWORD AttnFlags;
  UBYTE VBlankFrequency;
  UBYTE PowerSupplyFrequency;
};
