// Resident modules (the ROM's and those made resident): the record FindResident answers.
#pragma once
#include <exec/types.h>

#define RTC_MATCHWORD 0x4AFC

struct Resident {
  UWORD rt_MatchWord;
  struct Resident* rt_MatchTag;
  APTR rt_EndSkip;
  UBYTE rt_Flags;
  UBYTE rt_Version;
  UBYTE rt_Type;
  BYTE rt_Pri;
  char* rt_Name;
  char* rt_IdString;
  APTR rt_Init;
};
