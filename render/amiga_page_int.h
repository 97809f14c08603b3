// What the renderer's files share: its state, the screen it paints for, and what it asks of its neighbours.
#pragma once
#include <cstdint>

#include "render/amiga_page.h"

struct ColorMap;
struct TextAttr;
struct Library;

// The renderer (one instance).
struct PgRender {
  Screen* scr;
  RastPort* rp;
  int32_t depth;        // bits per pixel of the screen bitmap
  TextFont* pf[4];      // the four bitmap page fonts
  TextFont* mono;
  int32_t smear[5];     // bold smear of pf[0..3] and of mono
  Library* dt;          // datatypes.library
  Library* cgx;         // cybergraphics.library: an RTG screen
  RastPort* seen[8];    // RastPorts drawn into, for pg_font_forget
  int32_t nseen;
};
extern PgRender pgr;

// Painted on RTG pixels (a screen deeper than 8 planes with cybergraphics.library).
inline int pg_rtg() { return pgr.depth > 8 && pgr.cgx; }

constexpr int st_si_cls[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3};
constexpr uint8_t dither4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The renderer's own log line writer (a no-op while the log is closed).
void dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The screen record's parts the renderer reads: its bitmap, colour map and font.
BitMap* scr_bitmap(Screen* s);
ColorMap* scr_cmap(Screen* s);
const TextAttr* scr_font(Screen* s);

// Pens: releases every cached and cube pen (pg_close).
void pg_pens_free();
// Painter: frees the blending scratch buffer (pg_close).
void pg_draw_free();
// Pens: the chunky buffer of video frames (pg_close).
void pg_video_free();

// Background tile and sprite geometry of an image (the image records' rules), and the RastPort's soft styles.
void pg_sprite_geom(const PageImage* im, int32_t* sw, int32_t* sh, int32_t* sx, int32_t* sy);
void pg_bg_geom(const PageImage* im, int32_t bw, int32_t bh, int32_t* tw, int32_t* th, int32_t* ox, int32_t* oy);

// ---------------------------------------------------------------------------------------------------------------
// TrueType strikes (amiga_page_tt.cpp).

extern int tt_on;  // TrueType page fonts active
extern int tt_aa;  // anti-aliased drawing active
TextFont* tt_get(uint16_t flags);
// Strike metrics for set_lp: line height, strike height and baseline row.
int tt_strike_metrics(const TextFont* f, int32_t* line_h, int32_t* height, int32_t* baseline);
int tt_text_aa(TextFont* font, int32_t x, int32_t y, const char* text, int32_t len, int32_t spacing,
               uint32_t colour, int italic);
void tt_close();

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
