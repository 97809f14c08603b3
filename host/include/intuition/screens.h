// OpenScreenTags' tags.
#pragma once
#include <intuition/intuition.h>

// Callers describe a new screen as a list of tag and value pairs, each tag a fixed offset from
// SA_Dummy; the later groups name values that go with three of these tags.
#define SA_Dummy (TAG_USER + 32)
#define SA_Left (SA_Dummy + 0x0001)
#define SA_Top (SA_Dummy + 0x0002)
#define SA_Width (SA_Dummy + 0x0003)
#define SA_Height (SA_Dummy + 0x0004)
#define SA_Depth (SA_Dummy + 0x0005)
#define SA_DetailPen (SA_Dummy + 0x0006)
#define SA_BlockPen (SA_Dummy + 0x0007)
#define SA_Title (SA_Dummy + 0x0008)
#define SA_Colors (SA_Dummy + 0x0009)
// The value is a pointer to a ULONG; a failed open stores one of the OSERR codes there.
#define SA_ErrorCode (SA_Dummy + 0x000A)
#define SA_Font (SA_Dummy + 0x000B)
#define SA_SysFont (SA_Dummy + 0x000C)
#define SA_Type (SA_Dummy + 0x000D)
#define SA_BitMap (SA_Dummy + 0x000E)
#define SA_PubName (SA_Dummy + 0x000F)
#define SA_PubSig (SA_Dummy + 0x0010)
#define SA_PubTask (SA_Dummy + 0x0011)
#define SA_DisplayID (SA_Dummy + 0x0012)
#define SA_DClip (SA_Dummy + 0x0013)
#define SA_Overscan (SA_Dummy + 0x0014)
// Offset 0x0015 has no name here, so numbering the list in sequence would shift this tag and those
// after it.
#define SA_ShowTitle (SA_Dummy + 0x0016)
#define SA_Behind (SA_Dummy + 0x0017)
#define SA_Quiet (SA_Dummy + 0x0018)
#define SA_AutoScroll (SA_Dummy + 0x0019)
#define SA_Pens (SA_Dummy + 0x001A)
#define SA_FullPalette (SA_Dummy + 0x001B)
#define SA_ColorMapEntries (SA_Dummy + 0x001C)
#define SA_Parent (SA_Dummy + 0x001D)
#define SA_Draggable (SA_Dummy + 0x001E)
#define SA_Exclusive (SA_Dummy + 0x001F)
#define SA_SharePens (SA_Dummy + 0x0020)
#define SA_BackFill (SA_Dummy + 0x0021)
#define SA_Interleaved (SA_Dummy + 0x0022)
#define SA_Colors32 (SA_Dummy + 0x0023)
// Offsets 0x0024 to 0x0026 are skipped too, which makes this tag TAG_USER + 32 + 39, or TAG_USER +
// 71.
#define SA_LikeWorkbench (SA_Dummy + 0x0027)

// SA_Overscan
#define OSCAN_TEXT 1
#define OSCAN_STANDARD 2
#define OSCAN_MAX 3
#define OSCAN_VIDEO 4

// SA_ErrorCode
#define OSERR_NOMONITOR 1
#define OSERR_NOCHIPS 2
#define OSERR_NOMEM 3
#define OSERR_NOCHIPMEM 4
#define OSERR_PUBNOTUNIQUE 5
#define OSERR_UNKNOWNMODE 6
#define OSERR_TOODEEP 7
#define OSERR_ATTACHFAIL 8
#define OSERR_NOTAVAILABLE 9

// SA_Type
#define PUBLICSCREEN_TYPE PUBLICSCREEN
