// datatypes.library: objects made from files, picture class tags and methods.
#pragma once
#include <exec/types.h>
#include <utility/tagitem.h>

// The object types of the platform's object system; the window system's headers share this guard.
#ifndef KV_BOOPSI_TYPES
#define KV_BOOPSI_TYPES
typedef ULONG Object;
struct KvMsg {
  ULONG MethodID;
};
typedef struct KvMsg* Msg;
#endif

#define DATATYPESNAME "datatypes.library"

#define DTA_Dummy (TAG_USER + 0x1000)
#define DTA_Name (DTA_Dummy + 100)
#define DTA_SourceType (DTA_Dummy + 101)
#define DTA_Handle (DTA_Dummy + 102)
#define DTA_GroupID (DTA_Dummy + 119)

#define DTST_FILE 2

#define MAKE_ID(a, b, c, d) ((ULONG)(a) << 24 | (ULONG)(b) << 16 | (ULONG)(c) << 8 | (ULONG)(d))
#define GID_PICTURE MAKE_ID('p', 'i', 'c', 't')

// Errors left in IoErr
#define DTERROR_UNKNOWN_DATATYPE 2000
#define DTERROR_COULDNT_OPEN 2002
#define DTERROR_INVALID_DATA 2004
#define DTERROR_NOT_ENOUGH_DATA 2003

// Methods
#define DTM_Dummy 0x600
#define DTM_PROCLAYOUT (DTM_Dummy + 0x02)

struct GadgetInfo;
struct gpLayout {
  ULONG MethodID;
  struct GadgetInfo* gpl_GInfo;
  ULONG gpl_Initial;
};
