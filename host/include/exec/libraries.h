// Library bases.
#pragma once
#include <exec/nodes.h>

// The base record of a library, which starts with a list node so that bases can be linked and
// found by name.
struct Library {
  struct Node lib_Node;
  UBYTE lib_Flags;
  UBYTE lib_pad;
  UWORD lib_NegSize;
  UWORD lib_PosSize;
  UWORD lib_Version;
  UWORD lib_Revision;
  APTR lib_IdString;
  ULONG lib_Sum;
  UWORD lib_OpenCnt;
};

#define LIBF_SUMMING (1 << 0)
#define LIBF_CHANGED (1 << 1)
#define LIBF_SUMUSED (1 << 2)
#define LIBF_DELEXP (1 << 3)
