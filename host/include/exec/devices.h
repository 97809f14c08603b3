// Devices and their units.
#pragma once
#include <exec/libraries.h>
#include <exec/ports.h>

// A device is a library base, and each unit begins with its own message port.
struct Device {
  struct Library dd_Library;
};

struct Unit {
  struct MsgPort unit_MsgPort;
  UBYTE unit_flags;
  UBYTE unit_pad;
  UWORD unit_OpenCnt;
};

#define UNITF_ACTIVE (1 << 0)
#define UNITF_INTASK (1 << 1)
