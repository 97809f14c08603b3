// The host's display: screens are framebuffers the host owns. The window system opens its screens here and
// builds its own records on what these calls give (bitmap, colour map, view port, layer info).
//
// Kinds: RTG (depth 15, 16, 24 or 32; pixels are RGB, cybergraphics works), palette (depth 1-8; pixels are pens
// of a colour map of 2^depth entries, pens 0-3 and, from depth 3, the last four are the system's), grey (a palette
// screen whose every pen is grey, pen i at level i x 255 / (2^depth - 1), and stays so: all are the system's,
// shared out as they are).
// The Workbench screen is made on first use from KVHOST_SCREEN=WxHxD (default 1024x768x32), grey with
// KVHOST_SCREEN_GREY=1. KVHOST_CHIPBM=1 puts every bitmap's planes in chip memory. KVHOST_CHARSET=ISO-8859-2
// makes the fonts' 8-bit codes Latin-2. KVHOST_FONTDIR (directories separated by ':') replaces the X11 font
// folders. KVHOST_SCREENFONT=name/size sets the screens' font (default topaz.font/8).
#pragma once
#include <exec/types.h>
#include <graphics/gfx.h>
#include <graphics/layers.h>
#include <graphics/rastport.h>
#include <graphics/text.h>
#include <graphics/view.h>

extern "C" {

enum { KVD_RTG = 0, KVD_PALETTE = 1, KVD_GREY = 2 };

struct KvdScreen;

// Flags of kvd_open
#define KVD_NOSHAREDPENS 1UL  // a colour map without shared pens (ObtainBestPenA answers -1)
#define KVD_NORESERVED 2UL    // no system pens: every pen is free

// A new screen, or null for a bad kind, size or depth, or without memory. Sizes 1..16384.
struct KvdScreen* kvd_open(int kind, LONG width, LONG height, LONG depth, ULONG flags);
void kvd_close(struct KvdScreen* s);
// The Workbench screen (made on first call); never closed.
struct KvdScreen* kvd_workbench(void);

int kvd_kind(const struct KvdScreen* s);
LONG kvd_width(const struct KvdScreen* s);
LONG kvd_height(const struct KvdScreen* s);
LONG kvd_depth(const struct KvdScreen* s);
ULONG kvd_modeid(const struct KvdScreen* s);
struct BitMap* kvd_bitmap(struct KvdScreen* s);
struct ColorMap* kvd_colormap(struct KvdScreen* s);
struct ViewPort* kvd_viewport(struct KvdScreen* s);
struct RastPort* kvd_rastport(struct KvdScreen* s);  // the whole screen, no layer
struct Layer_Info* kvd_layerinfo(struct KvdScreen* s);
const struct TextAttr* kvd_font(const struct KvdScreen* s);

// The window system ties its screen record to the host screen, so that calls given that record (datatypes'
// PDTA_Screen) find it. kvd_of answers the host screen of such a record or of a host screen itself, kvd_of_bitmap
// that of a bitmap on a screen or a friend of one; null when none.
void kvd_set_owner(struct KvdScreen* s, APTR owner);
struct KvdScreen* kvd_of(const void* owner_or_screen);
struct KvdScreen* kvd_of_bitmap(const struct BitMap* bm);

// Saves as an RGB PNG (palette bitmaps through their colour map, else the Workbench's): a whole bitmap, a
// rectangle of it (clipped to it), or what a RastPort shows (its layer's bounds, or the whole bitmap).
// The file is written whole, then renamed into place. 0 on success, -1 on failure.
int kvd_save_png(const struct BitMap* bm, const char* host_path);
int kvd_save_png_rect(const struct BitMap* bm, LONG x, LONG y, LONG w, LONG h, const char* host_path);
int kvd_save_rastport_png(const struct RastPort* rp, const char* host_path);
// The RGB24 pixels of a rectangle (clipped), for tests: w x h x 3 bytes, or empty outside.
int kvd_read_rgb(const struct BitMap* bm, LONG x, LONG y, LONG w, LONG h, UBYTE* out);

// The PCF file a font from OpenDiskFont/OpenFont was read from, or null for any other font.
const char* kvd_font_file(const struct TextFont* font);

// Switches for tests: chip planes for new bitmaps, the fonts' charset (0 Latin-1, 1 Latin-2).
void kvd_set_chip_bitmaps(int on);
void kvd_set_font_charset(int latin2);
int kvd_font_charset(void);

}  // extern "C"
