// iffparse.library: IFF streams on the clipboard. The stand-in keeps clipboard unit 0 as the IFF bytes of a
// file in the host root (written whole, then renamed); under KVHOST_DISPLAY=sdl the text of its first FTXT CHRS
// chunk is mirrored to and from the desktop's clipboard (UTF-8 there, the fonts' 8-bit charset here).
#pragma once
#include <exec/types.h>

#define IFFPARSENAME "iffparse.library"

#define MAKE_ID(a, b, c, d) \
  ((ULONG(UBYTE(a)) << 24) | (ULONG(UBYTE(b)) << 16) | (ULONG(UBYTE(c)) << 8) | ULONG(UBYTE(d)))
#define ID_FORM MAKE_ID('F', 'O', 'R', 'M')
#define ID_FTXT MAKE_ID('F', 'T', 'X', 'T')
#define ID_CHRS MAKE_ID('C', 'H', 'R', 'S')

#define IFFF_READ 0L
#define IFFF_WRITE 1L
#define IFFF_RWBITS (IFFF_READ | IFFF_WRITE)

#define IFFSIZE_UNKNOWN -1L

#define IFFPARSE_SCAN 0L
#define IFFPARSE_STEP 1L
#define IFFPARSE_RAWSTEP 2L

#define IFFERR_EOF -1L
#define IFFERR_EOC -2L
#define IFFERR_NOSCOPE -3L
#define IFFERR_NOMEM -4L
#define IFFERR_READ -5L
#define IFFERR_WRITE -6L
#define IFFERR_SEEK -7L
#define IFFERR_MANGLED -8L
#define IFFERR_SYNTAX -9L
#define IFFERR_NOTIFF -10L

struct ClipboardHandle;

struct IFFHandle {
  IPTR iff_Stream;  // the ClipboardHandle after InitIFFasClip
  ULONG iff_Flags;
  LONG iff_Depth;
};

struct ContextNode {
  LONG cn_ID;
  LONG cn_Type;
  LONG cn_Size;
  LONG cn_Scan;  // bytes of the chunk read or written so far
};
