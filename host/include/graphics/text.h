// graphics.library text: font requests, fonts and text extents.
//
// A TextFont's glyphs are one 1-bit strip (tf_CharData) of tf_YSize rows, tf_Modulo bytes a row, most significant
// bit leftmost. tf_CharLoc holds one 32-bit entry per character from tf_LoChar to tf_HiChar plus one for the
// default glyph drawn for codes outside that range: bit offset in the strip << 16 | width in pixels.
// tf_CharSpace (advance after the kern) and tf_CharKern (left offset) are WORD arrays of the same count, or null
// (then every advance is tf_XSize and there is no kern). Row tf_Baseline is the baseline: Text draws with the
// current position on it.
#pragma once
#include <exec/ports.h>
#include <exec/types.h>
#include <graphics/gfx.h>

// ta_Style and tf_Style
#define FS_NORMAL 0
#define FSB_UNDERLINED 0
#define FSF_UNDERLINED 0x01
#define FSB_BOLD 1
#define FSF_BOLD 0x02
#define FSB_ITALIC 2
#define FSF_ITALIC 0x04
#define FSB_EXTENDED 3
#define FSF_EXTENDED 0x08
#define FSF_COLORFONT 0x40
#define FSF_TAGGED 0x80

// ta_Flags and tf_Flags
#define FPB_ROMFONT 0
#define FPF_ROMFONT 0x01
#define FPB_DISKFONT 1
#define FPF_DISKFONT 0x02
#define FPB_REVPATH 2
#define FPF_REVPATH 0x04
#define FPB_TALLDOT 3
#define FPF_TALLDOT 0x08
#define FPB_WIDEDOT 4
#define FPF_WIDEDOT 0x10
#define FPB_PROPORTIONAL 5
#define FPF_PROPORTIONAL 0x20
#define FPB_DESIGNED 6
#define FPF_DESIGNED 0x40
#define FPB_REMOVED 7
#define FPF_REMOVED 0x80

struct TextAttr {
  STRPTR ta_Name;  // "helvetica.font"
  UWORD ta_YSize;
  UBYTE ta_Style;
  UBYTE ta_Flags;
};

struct TextFont {
  struct Message tf_Message;  // tf_Message.mn_Node.ln_Name is the font's name, ln_Type NT_FONT
  UWORD tf_YSize;
  UBYTE tf_Style;
  UBYTE tf_Flags;
  UWORD tf_XSize;
  UWORD tf_Baseline;
  UWORD tf_BoldSmear;
  UWORD tf_Accessors;
  UBYTE tf_LoChar;
  UBYTE tf_HiChar;
  APTR tf_CharData;
  UWORD tf_Modulo;
  APTR tf_CharLoc;    // ULONG entries
  APTR tf_CharSpace;  // WORD entries or null
  APTR tf_CharKern;   // WORD entries or null
};

struct TextExtent {
  UWORD te_Width;   // the advance
  UWORD te_Height;  // the font's height
  struct Rectangle te_Extent;  // the ink box relative to the start position on the baseline
};
