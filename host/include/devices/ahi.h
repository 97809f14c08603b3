// ahi.device: 16-bit sound requests played at their own rate, volume and position on a unit; a request linked to
// one still playing starts right where that one ends.
#pragma once
#include <exec/io.h>

#define AHINAME "ahi.device"
#define AHI_DEVICE_VERSION 4

typedef LONG Fixed;  // 16.16 fixed point: 0x10000 is 1.0

// Sample types of ahir_Type.
#define AHIST_M16S 1UL
#define AHIST_S16S 3UL

// Errors in io_Error besides the IOERR_ ones.
#define AHIE_OK 0
#define AHIE_NOMEM 1
#define AHIE_BADSAMPLETYPE 3
#define AHIE_UNKNOWN 5

struct AHIRequest {
  struct IOStdReq ahir_Std;
  UWORD ahir_Version;  // the device version asked for, at OpenDevice
  UWORD ahir_Pad1;
  ULONG ahir_Private[2];
  ULONG ahir_Type;
  ULONG ahir_Frequency;
  Fixed ahir_Volume;
  Fixed ahir_Position;  // 0 left, 0x8000 centre, 0x10000 right
  struct AHIRequest* ahir_Link;
};
