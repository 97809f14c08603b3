// The page renderer: fonts and the FontMetrics layout measures with, pens on every kind of screen, RGB pictures
// into screen bitmaps, painting a tab's display list and its form controls, screen grabs, and the page debug log.
//
// Main task only: the renderer's state (the RastPort it draws into, its fonts, the pen cache) is module-level, and
// `measure` changes the RastPort's font, so layout and painting never interleave on different tasks.
#pragma once
#include <cstdint>

#include "engine/layout.h"

struct Screen;
struct RastPort;
struct TextFont;
struct BitMap;
struct Library;
struct Zone;
struct Tab;
struct Document;
struct PageImage;
struct FormField;
struct Browser;

// ---------------------------------------------------------------------------------------------------------------
// Page debug log: "PROGDIR:Log/Korvane.log", else "T:Korvane.log"; unbuffered, one line per Write.

void pg_debug_open();
void pg_debug_close();
int pg_debug_on();
void pg_logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void pg_log_key(uint32_t raw, uint32_t qualifiers);
void pg_log_field(const char* name, int type, int menu, int event, int page_menu);
// Set by the shell while a dialog whose keys are secrets (the password vault) has the focus: no key is logged.
extern int pg_log_secret;

// ---------------------------------------------------------------------------------------------------------------
// Renderer set-up, bitmap fonts and FontMetrics.

// diskfont.library as the shell opened it (null: fonts come from graphics.library's OpenFont).
extern Library* pg_diskfont;

int pg_open(Screen* screen, RastPort* rastport, const char* font_name, int32_t base_size, FontMetrics* fm);
void pg_close();
void set_lp(FontMetrics* fm);
int32_t measure(const char* text, int32_t len, uint16_t flags, void* ud);
TextFont* font_for(uint16_t flags);
TextFont* open_font(const char* name, int32_t size);
RastPort* pg_set_rp(RastPort* rastport);
int32_t pg_line_h();
int32_t pg_depth();
int pg_has_cgx();
// Replaces a font about to be freed by bitmap font 1 in every RastPort the renderer has drawn into.
void pg_font_forget(TextFont* font);

// ---------------------------------------------------------------------------------------------------------------
// Pens, palettes and RGB to bitmaps.

inline uint32_t glum(uint32_t c) {
  return (77u * ((c >> 16) & 255) + 150u * ((c >> 8) & 255) + 29u * (c & 255)) >> 8;
}
uint32_t dark_rgb(uint32_t c);

extern int pg_gray;         // grey mode: pens come from the palette's grey ramp
extern int pg_gray_levels;  // distinct grey levels found
extern uint64_t g_key;      // the background under an image being converted, 0xff000000 none
extern int dk_skip;         // the page being painted has a dark background of its own
extern uint64_t pc_tick, pc_frame;

int32_t pg_pen(uint32_t colour);
int32_t pg_bg_pen(Tab* tab);
void pg_gray_init();
void cube_alloc();
BitMap* rgb_to_bitmap(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone);
BitMap* rgb_to_bitmap_pal(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone, int reuse);
BitMap* pg_rgb_bitmap(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone);
BitMap* pg_rgb_bitmap2(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone);
BitMap* pg_rgb_bitmap_ui(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone);
void pg_hdr_pens_free();
int pg_video_frame(PageImage* image, const uint8_t* rgb, int32_t w, int32_t h);
int pg_scale_rtg(RastPort* src_rp, BitMap* src_bm, int32_t x, int32_t y, int32_t sw, int32_t sh, BitMap* dst_bm,
                 int32_t dw, int32_t dh);

// ---------------------------------------------------------------------------------------------------------------
// The screen part of a decoded PageImage (its `plat`), allocated with AllocVec and freed only by pg_img_free.

struct PlatImage {
  void* dt;              // datatypes object owning bm, or null
  BitMap* bm;            // the bitmap shown now (an animation's current frame)
  int32_t own;           // bm was allocated here and is freed with FreeBitMap
  int32_t w, h;          // displayed size
  char tmp[44];          // temporary file handed to the datatype, empty when none is left
  BitMap** frames;       // 64 frames of an animation, or null
  uint16_t* delays;      // 64 frame durations in ms
  int32_t n_frames, cur;
  uint64_t next_ms;
  uint8_t* alpha;        // RGBA of the current frame when it has transparency, or null
  uint64_t alpha_len;
  uint8_t** frame_alpha; // 64 RGBA images, or null
};

void pg_img_free(PageImage* image);
// An animated GIF's next frame once it is due (1 when the frame changed); 1 for a decoded image of several frames.
int pg_img_anim_step(PageImage* image, uint64_t now_ms);
int pg_img_animated(const PageImage* image);

// One piece of a tab's image work for the page rows top..bottom: decodes the first image of the band whose data
// has arrived (the whole page too with prefetch 2), else a background image of the band, else has the browser
// core fetch the next image. 1 when something was done, 0 when nothing is left; *relayout is what the fetch
// answered (nonzero: lay the page out again), pg_decoded the image decoded (null after a fetch).
int pg_img_step(Browser* br, Tab* tab, int32_t top, int32_t bottom, int* relayout);
// 1 when pg_img_step would find work, without doing any.
int pg_img_work(Browser* br, Tab* tab, int32_t top, int32_t bottom);
extern PageImage* pg_decoded;
// The shell's switches: the own PNG and JPEG decoders (else the system's datatypes), GIF animation.
extern int pg_png_own;
extern int pg_gif_anim;

// ---------------------------------------------------------------------------------------------------------------
// Painting the display list.

void pg_draw(Tab* tab, int32_t ox, int32_t oy, int32_t top, int32_t bottom);
void pg_draw0(Tab* tab, const Layout* lay, const Document* doc, int32_t ox, int32_t oy, int32_t top, int32_t bottom,
              int lo, int hi, int mode);
void pg_draw_frag(Tab* tab, int32_t index, int32_t ox, int32_t oy);
int pg_frag_covered(const Layout* lay, int32_t index);
int pg_img_alpha(const PageImage* image);
int32_t pill_in(int32_t h, int32_t dy);

// ---------------------------------------------------------------------------------------------------------------
// Form controls, with the focus and editing state the shell shares.

extern FormField* pg_focus;
extern int32_t pg_focus_cur;
extern int32_t pg_focus_sa;  // selection anchor; -1 none, -2 take it from the next click
extern int32_t pg_ta_click_x, pg_ta_click_y;  // pending click in screen coordinates, y -1 none
constexpr int PG_TA_LINES = 2048;
extern int32_t pg_ta_line[PG_TA_LINES];
extern int32_t pg_ta_lines, pg_ta_top, pg_ta_vis;
extern FormField* pg_ta_field;
extern int pg_ta_free;

void draw_field(const Frag* frag, int32_t x, int32_t y);
void fld_frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void fld_text(int32_t x, int32_t y, const char* text, int32_t len, uint32_t colour, uint64_t background);

// ---------------------------------------------------------------------------------------------------------------
// Screen grabs.

// w x h x 3 bytes of RGB (rows top to bottom) from the zone, or null; the caller frees it with zone_free.
uint8_t* pg_grab_rgb(RastPort* rastport, Screen* screen, int32_t x, int32_t y, int32_t w, int32_t h, Zone* zone);
// The same rectangle as a PNG file, written whole beside the path and renamed into place. 1 done, 0 failed.
int pg_grab_png(RastPort* rastport, Screen* screen, int32_t x, int32_t y, int32_t w, int32_t h, Zone* zone,
                const char* path);
