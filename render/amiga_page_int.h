// Private to the page renderer's source files: the renderer state they share, and the TrueType strike fonts and
// anti-aliased text.
#pragma once
#include <exec/types.h>
#include <graphics/rastport.h>
#include <graphics/text.h>

#include <cstdint>

#include "engine/html.h"  // st_si_px: the pixel size of each text-size class
#include "engine/layout.h"
#include "render/ttf.h"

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

// TrueType state (amiga_page_tt.cpp).
extern int tt_on;             // TrueType page fonts active
extern int tt_aa;             // anti-aliased drawing active
extern uint64_t aa_bg;        // the colour known under the next anti-aliased text, 0xff000000 unknown
extern uint8_t* aa_buf;       // RGB scratch of anti-aliased drawing (shared with image blending)
extern uint32_t aa_cap;
extern const uint8_t aa_g[65];  // coverage 0..64 to blending strength 0..255

}  // namespace pg

// Page fonts.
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
