// The shell's private state and drawing primitives, shared by the files of ui/.
#pragma once
#include <exec/types.h>
#include <graphics/rastport.h>
#include <intuition/intuition.h>

#include <cstdint>

struct Region;
struct TextFont;

// Window and font state of the one main window.
extern struct Window* win;
extern struct RastPort* rp;  // where the chrome draws: the window's, or an off-screen frame for a while
extern struct TextFont* ui_font;
extern int ui_fh, ui_base;
extern struct Region* clip;  // always the content rectangle

// The chrome's bands, window coordinates, inclusive.
extern int32_t L, R, B;
extern int32_t tab_y0, tab_y1, nav_y0, nav_y1, bm_y0, bm_y1;
extern int geo_bmbar;
extern int32_t cnt_x0, cnt_x1, cnt_y0, cnt_y1, sb_x0, st_y0;
extern int32_t btn_w, url_x0, url_x1;
extern int32_t vp_w;  // the page viewport's width the geometry gives

// The settings the chrome's shape follows.
struct UiLayout {
  int bmbar;  // bookmark bar
  int qr;     // QR button
  int bmbtn;  // bookmark-list button
  int round;  // rounded corners
};
extern UiLayout ui_layout;

// Colours: slots of the interface palette and the pens obtained for them.
enum { UI_SLOTS = 16 };
extern uint32_t rgb[UI_SLOTS];
extern LONG pen[UI_SLOTS];
extern bool pen_owned[UI_SLOTS];
extern const uint32_t themes[3][UI_SLOTS];

// Header picture of an image theme (null: flat colours), its copy for the selected tab, their sizes.
extern struct BitMap* hdr_bm;
extern struct BitMap* hdr_sel;
extern int32_t hdr_w, hdr_h, hdr_tabh;

void geometry();
void press_col();
void alloc_pens(struct Screen* screen);
void free_pens(struct Screen* screen);

void apen(int slot);
void box(int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void line(int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void rbox(int slot, int bg, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void round_corners(int slot, struct BitMap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int size,
                   int which);
void hdr_fill(struct BitMap* bitmap, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void tab_outline(int32_t x0, int32_t x1);
void circle_c(int slot, int32_t cx, int32_t cy);
void draw_x(int slot, int32_t cx, int32_t cy, int32_t r);
int32_t btn_x(int k);
void uifont();
int fit(const char* text, int len, int32_t width);
void text_at(int slot, int32_t x, int32_t baseline, const char* text, int len);
