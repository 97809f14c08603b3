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

// ==== Chrome drawing, bars and the page viewport (ui/chrome.cpp, ui/bars.cpp, ui/viewport.cpp) =================
struct Browser;
struct Tab;
struct Theme;
struct PageImage;
struct Layer;
struct Layer_Info;
struct BitMap;
struct Frag;
struct Layout;

// The one browser record and the window's state that the drawing reads; defined in ui/chrome.cpp.
extern Browser br;
extern int loading;  // 1 while the busy pointer shows (a page loads)
// The custom pointers hand_free disposes: busy (main loop), cross (screenshots); hand pointer below.
extern APTR busy_ptr, cross_ptr;
extern struct BitMap *busy_bm, *cross_bm;
extern int busy_built;

// Palette state of the last theme applied.
extern int cur_theme;     // built-in palette index, -1 before the first
extern char cur_tfile[32];
extern int hdr_img, hdr_tabline;

void draw_all();
void apply_theme();
void hdr_check(const Theme* theme);  // null: the theme the settings name, loaded when needed
void hdr_free();
void draw_progress();
void hand_free();
// Title of the window for the current tab, kept for SetWindowTitles.
void draw_title();

// ---- Bars (ui/bars.cpp) ----
// Hover and pressed states the chrome's mouse input sets; -1 none.
extern int tab_hov, tabx_hov, nav_hover, bmb_hover, press_k;
extern int dtab, dtab_fx;
extern int panel;  // 0 none, 1 menu, 2 downloads, 3 add-ons, 4 themes, 5 QR
// Status and find bar.
extern char status_msg[160];
extern char hover_href[1536];  // the link under the pointer; empty: none
extern int find_on;
extern char find_q[64];
extern int find_n, find_tot;
extern int32_t find_x0, find_x1, find_ux, find_dx, find_cx;
// Bookmark bar.
enum { BMB_MAX = 40 };
extern int nbmb, nbmb_vis;
extern int32_t bmb_x0[BMB_MAX], bmb_x1[BMB_MAX], bmb_more_x;
// Tab preview; prev_tab -1 while none is shown.
extern int prev_tab;
extern int32_t prev_x0, prev_y0, prev_x1, prev_y1;

int32_t tab_width();
void draw_tabs();
void draw_tabs_buffered();
void draw_tab_at(int i, int32_t x, int32_t w, int floating);
int32_t icon_px();
struct BitMap* tab_icon_bm(Tab* tab, uint32_t background);
void fetch_tab_icons();
void ticons_free();
void draw_nav();
int32_t nav_btn_x(int index);
void nav_icon(int index);
void nav_btn_redraw(int index);
void draw_arrow(int slot, int32_t cx, int32_t cy, int direction);
void draw_reload(int32_t cx, int32_t cy);
void hover_circle(int32_t cx, int32_t cy);
int32_t qr_btn_x();
int32_t bml_btn_x();
void draw_bmbar();
void bmb_reload();
int32_t bmb_isz();
int bmb_fit(const char* title, int* ellipsis);
void bmb_item(int i);
struct BitMap* bmb_icon_bm(int i);
void bmb_free_icons();
void fetch_bm_icons();
void draw_status();
void draw_find();
void thumb_capture();
void thumb_drop(Tab* tab);
void preview_show(int i);
void preview_hide();

// The address field as the navigation bar shows it, and the star of the bookmark buttons.
extern int url_focus;
extern char url_edit[1536];
extern int32_t url_cur, url_off, url_sa;
extern int url_selall;
extern int32_t star_x0, site_x1;
extern char go_url[512];
void draw_url();
void draw_star(int slot, int32_t cx, int32_t cy, int32_t r, int filled);

// ---- Page viewport (ui/viewport.cpp) ----
// Overlays every direct paint is clipped around: the open panel, the context menu, the suggestion list.
extern int32_t px0, py0, px1, py1;
extern int px_kind;  // the panel the rectangle belongs to (valid while equal to `panel`)
extern int32_t cx0, cy0, cx1, cy1;
extern int ctx_open;
extern int nsug;  // suggestion rows shown; 0: the list is closed
extern int fr_panel;
extern int sb_hold_k;  // arrow button shown pressed: -1 up, 1 down, 0 none
extern Tab* scr_tab;
extern uint64_t scr_gen;
extern int32_t scr_y;
extern int hand_on;

void relayout(Tab* tab);
void scr_mark(Tab* tab);
void draw_content_frame();
void draw_content_rows(int32_t y0, int32_t y1);
int fr_render(int32_t y0, int32_t y1);
void fr_blit(int32_t y0, int32_t y1);
struct Region* band_region(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t pgx0();
void scroll_by(int32_t dy);
void hscroll_by(int32_t dx);
int32_t max_scroll(Tab* tab);
int32_t max_hscroll(Tab* tab);
void draw_scrollbar();
int32_t sb_bh();
void sb_geom(int32_t* top, int32_t* bottom, int32_t* up_y, int32_t* down_y);
void sb_button(int32_t y, int direction, int32_t top_limit);
void thumb(Tab* tab, int32_t* y0, int32_t* y1);
void draw_page_change();
void draw_img_update(Tab* tab, PageImage* image);
int img_overlaid(const Layout* layout, int32_t frag);
int anim_tick(Tab* tab);
void hover_frag_set(Tab* tab, int32_t frag);  // -1: none
void draw_frag_hover(Tab* tab, int32_t frag, int on);
void hand_set(int on);
// Builds a pointer from 16 rows of 16 characters ("." clear, "+" colour 1, "#" colour 2, "o" colour 3); the
// busy pointer uses it too. Null on failure, with *bitmap_out null.
APTR ptr_make(const char* const rows[16], int x_offset, int y_offset, struct BitMap** bitmap_out);
// The panel's and the context menu's drawing over the content (frames only until their contents exist).
void draw_overlays();
// ==== end of chrome drawing, bars and viewport =====================================================================
