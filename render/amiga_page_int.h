// What the page renderer's files share: the renderer state, the screen it paints for, the TrueType strike fonts
// and anti-aliased text, and what it asks of its neighbours.
#pragma once
#include <exec/types.h>
#include <graphics/rastport.h>
#include <graphics/text.h>

#include <cstdint>

#include "image/img.h"  // img_bg_geom, img_sprite_geom
#include "engine/html.h"  // st_si_px: the pixel size of each text-size class
#include "render/amiga_page.h"
#include "render/ttf.h"

struct ColorMap;
struct TextAttr;
struct Library;

namespace pg {

// Set up when the renderer opens.
inline struct RastPort* rp = nullptr;  // where page text is drawn and measured
inline int32_t scr_depth = 0;          // bits per pixel of the screen
inline struct Library* cgx = nullptr;  // cybergraphics.library, open on RTG screens only
inline struct TextFont* pf[4] = {};    // the bitmap page fonts
inline int32_t tt_base = 13;           // the base point size
inline int32_t tt_chip = 0;            // the screen bitmap is in chip memory
// Refills a FontMetrics from the fonts in use; the renderer's set-up installs it.
inline void (*set_lp)(FontMetrics* fm) = nullptr;
// The page debug log's line writer, when there is one.
inline void (*dbg)(const char* fmt, ...) = nullptr;
// Puts bitmap font 1 in place of a font about to be freed in every RastPort drawn into (installed with set_lp).
inline void (*font_forget)(struct TextFont* font) = nullptr;

// TrueType state (amiga_page_tt.cpp).
extern int tt_on;             // TrueType page fonts active
extern int tt_aa;             // anti-aliased drawing active
extern uint64_t aa_bg;        // the colour known under the next anti-aliased text, 0xff000000 unknown
extern uint8_t* aa_buf;       // RGB scratch of anti-aliased drawing (shared with image blending)
extern uint32_t aa_cap;
extern const uint8_t aa_g[65];  // coverage 0..64 to blending strength 0..255

}  // namespace pg

// The rest of the renderer (one instance).
struct PgRender {
  Screen* scr;
  TextFont* mono;
  int32_t smear[5];     // bold smear of pf[0..3] and of mono
  Library* dt;          // datatypes.library
  RastPort* seen[8];    // RastPorts drawn into, for pg_font_forget
  int32_t nseen;
};
extern PgRender pgr;

// Painted on RTG pixels (a screen deeper than 8 planes with cybergraphics.library).
inline int pg_rtg() { return pg::scr_depth > 8 && pg::cgx; }

constexpr int st_si_cls[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3};
constexpr uint8_t dither4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The renderer's own log line writer (a no-op while the log is closed).
void dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The screen record's parts the renderer reads: its bitmap, colour map and font.
BitMap* scr_bitmap(Screen* s);
ColorMap* scr_cmap(Screen* s);
const TextAttr* scr_font(Screen* s);

// Pens: releases every cached and header pen (pg_close).
void pg_pens_free();
// Painter: forgets the last Document and frees the blending scratch (pg_close).
void pg_draw_free();
// Pens: the chunky buffer of video frames and the cube's pens (pg_close).
void pg_video_free();

// ---------------------------------------------------------------------------------------------------------------
// Page fonts (amiga_page_tt.cpp).

int pg_tt_enable(int on, int latin2, FontMetrics* fm);
void pg_tt_sync(int latin2, FontMetrics* fm);
void pg_tt_aa(int on);
struct TextFont* tt_get(uint16_t flags);
struct TextFont* tt_make(int family, int weight, int cls);
int32_t tt_px(int cls);
struct TextFont* tt_build(TtfStrike* strike, int bold, int chip);
void tt_font_free(struct TextFont* font);
void tt_free_fonts();
void tt_close();
uint8_t* load_file(const char* path, uint32_t* len);
// The strike behind one of the renderer's TrueType fonts, or null for any other font.
TtfStrike* tt_strike_of(const struct TextFont* font);

// Anti-aliased text at the pen position (x, y on the baseline) in the renderer's RastPort; 1 drawn, 0 when the
// caller must draw plain Text.
int tt_text_aa(struct TextFont* font, LONG x, LONG y, const char* text, LONG len, LONG spacing, uint32_t colour,
               int italic);
int tt_text_aa_core(struct TextFont* font, LONG x, LONG y, const char* text, LONG len, LONG spacing,
                    uint32_t colour, int italic);

// The interface font: one anti-aliased sans strike for the screen whose bitmap is given.
struct TextFont* pg_tt_ui_font(const struct BitMap* screen_bm, int size, int latin2);
int pg_is_tt_font(const struct TextFont* font);
int pg_ui_text(struct TextFont* font, LONG x, LONG y, const char* text, LONG len, uint32_t colour);
void pg_tt_ui_free();

// ---------------------------------------------------------------------------------------------------------------
// Neighbours: the browser core, the shell and the site features.

// The browser core's tab: the Document, the embedded Layout and the vertical scroll offset.
Document* br_tab_doc(Tab* tab);
Layout* br_tab_layout(Tab* tab);
int32_t br_tab_scroll(Tab* tab);
int br_sel_range(Tab* tab, int32_t* f0, int32_t* o0, int32_t* f1, int32_t* o1);
extern uint64_t br_ms_parse, br_ms_net, br_ms_css, br_ms_bg, br_ms_log, br_ms_layout, br_n_layout;
extern int br_ms_new;
void am_slog(const char* text);
int plug_dark_on();

// ---------------------------------------------------------------------------------------------------------------
// The image pipeline (amiga_page_img*.cpp).

struct Browser;
struct GifAnim;

namespace pg {
inline uint64_t max_pixels = 1500000;  // the decode limit the current step set
inline uint32_t tmp_seq = 0;           // temporary files handed to the datatypes
}  // namespace pg

// Decodes one image at w x h over the background colour (0xRRGGBB) into its PlatImage, charging the tab's zone.
// Leaves the image in state 2, or 3 or 4 with an error code and nothing charged; unchanged when the stack is short.
void decode(Tab* tab, PageImage* image, int32_t w, int32_t h, uint32_t background);
// The own JPEG decoder takes this image (1 sequential, 2 progressive, 0 not).
int own_jpeg(const PageImage* image);
// The first GIF frame composited over the background, scaled to w x h when both are positive; a zone block.
uint8_t* gif_to_rgb(Zone* zone, const uint8_t* data, uint64_t len, uint32_t background, int32_t w, int32_t h,
                    int32_t* ow, int32_t* oh);
// 1 when the image became an animation of several frames (then decoded, state 2).
int gif_anim_decode(Tab* tab, PageImage* image, uint32_t background, int32_t w, int32_t h);
// RGB24 of the bitmap's top-left w x h (RTG only, a bitmap at least that large), a zone block; null otherwise.
uint8_t* bm_read_rgb(struct BitMap* bitmap, int32_t w, int32_t h, Zone* zone);

// The browser core's image fetching.
void br_net_for(Browser* br, const Tab* tab);
PageImage* br_img_next(Browser* br, Tab* tab, int32_t top, int32_t bottom);
int br_img_fetch(Browser* br, Tab* tab, PageImage* image);
