// The shell's private state and drawing primitives, shared by the files of ui/.
#pragma once
#include <exec/types.h>
#include <graphics/rastport.h>
#include <intuition/intuition.h>

#include <cstddef>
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

// The chrome's shape follows the settings of the browser record `br` (bmbar, qr, bmbtn, round).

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

// ==== Chrome drawing, bars and the page viewport (ui/chrome.cpp, ui/bars.cpp, ui/urlbar.cpp, ui/viewport.cpp) ===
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
// One line into the start-up log (the entry's am_slog, which the renderer writes through too).
void am_slog(const char* text);
void ui_logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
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
// Bookmark bar: the entries it shows, how many there are and how many fit.
enum { BMB_MAX = 40 };
struct BmbEntry {
  char title[128];
  char url[256];
};
extern BmbEntry bmb[BMB_MAX];
extern uint64_t bmb_ver;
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
extern APTR hand_ptr;
extern struct BitMap* hand_bm;
extern int hand_built;  // the pointer design the hand was built for, -1 none

void relayout(Tab* tab);
void scr_mark(Tab* tab);
void draw_content_frame();
// The off-screen frame pages are rendered into (null until first used or when it cannot be made).
struct BitMap* fr_bitmap();
struct RastPort* fr_rastport();
void fr_free();  // before the window's screen goes away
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

// ==== Program entry, main loop and the browser core's callbacks (ui/amiga_main.cpp, ui/main_*.cpp) ============
struct MsgPort;
struct Screen;
struct IntuiMessage;
struct RadioOpts;
struct RadioStatus;
struct JsResult;
struct JsSession;
struct JsEventField;
struct ScriptRef;

// Start-up, shutdown and the program's life (ui/main_start.cpp).
extern char exe_path[256];
extern BPTR boot_console;
extern bool slog_on;  // while set the start-up log stays silent
extern struct Screen* own_scr;
extern struct Library* workbench_base;  // open when the Workbench can open files and hold icons
extern struct Screen* pub_scr;  // the locked default public screen while it is in use
extern char scr_title[120];
extern int quit_req;
extern struct MsgPort* rs_port;
extern const char version_text[];

// The whole program: start-up, the main loop, shutdown. 0, or 20 on an early failure.
int korvane_main(int argc, char** argv);
void slog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void aros_boot_stage(const char* text);
void move_user_files();
int pick_screen_mode(struct Screen* screen);
struct Screen* open_own_screen();
struct Window* open_main_win(struct Screen* screen, int32_t left, int32_t top, int32_t width, int32_t height);
int start_arg_url(const char* arg, char* out);  // out holds 1,536 bytes; -1 nothing, 0 text, 1 address
void open_start_arg(const char* arg, int* count);
void iconify();
int restart_launch();
void open_file(const char* path);
void open_dir(const char* path);
int confirm_quit();
void crash_marker_delete();

// The main loop (ui/main_loop.cpp).
extern uint64_t ui_last_input, ui_last_click;
extern uint32_t ev_sec, ev_mic;
extern int32_t wheel_pend;
extern uint64_t wheel_ms;
extern uint64_t sug_due;
extern int32_t sb_hold;
extern uint64_t sb_hold_t;
enum { MV_MAX = 16 };
extern int mv_n;
extern int32_t mv_pt[MV_MAX][2];
extern uint64_t mv_t0;
extern uint64_t live_last, live_cost;
extern uint64_t last_dl_draw;
extern int last_ndl;
extern int nav_done_drawn;
extern int radio_used;
extern struct MsgPort* radio_rport;
extern int js_started;
extern int idle_report;  // something changed since the window was last reported quiet

void main_loop();
void busy(int on);
APTR busy_get();
void after_load();
void wheel_flush();
// The geometry of the window (with the viewport width the browser core lays pages out for).
void geo();

// The browser core's callbacks (ui/main_hooks.cpp).
void set_status(Browser* browser, const char* text);
void ui_video_frame(Browser* browser, Tab* tab, PageImage* frame, const uint8_t* rgb, int w, int h);
void js_alert(Browser* browser, const char* text);
void progress_ui(Browser* browser);
int poll_stop_ui(Browser* browser);
void ui_action(Browser* browser, const char* command);
int take_resize_seen();
void resize_note();  // a new size came while a modal wait took the window's messages
void reload_bracketed(Tab* tab);  // the tab reloaded with the busy pointer and the after-load step  // a new size arrived while poll_stop_ui drained the port (cleared by reading)
void hooks_install_first(Browser* browser);   // set_status, video_frame, js_alert, progress
void hooks_install_rest(Browser* browser);    // the other ten
// A message box with one text shown as it is (never as a format).
void msg_box(const char* title, const char* text, const char* buttons);

// ---- Dialogs (ui/amiga_dialogs.cpp) ----
// The system's requester on the main window (the default public screen without one): buttons separated by "|",
// the body made from format and its one value. Answers 1 for the first button, 2 for the second, ..., 0 for the
// last. Text from outside (a page, a site, a user name, anything already formatted) goes as the value of "%s",
// never as the format.
int ask(const char* title, const char* format, const char* buttons, const char* value);
// A button of the own-drawn dialogs, rastport coordinates inclusive: face colour 3, frame 7, label 4 centred.
void btn_draw(struct RastPort* rp, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* label);
// The vault's password in a window of its own: true when confirmed with a non-empty entry; otherwise the whole
// buffer is zeroed.
bool pw_dialog(const char* title, const char* line1, const char* line2, char* buf, size_t size);
// The browser core's pw_master, pw_ask_save and login callbacks.
int pw_master_ui(Browser* browser, int new_vault, int retry, char* buf, size_t size);
int pw_ask_save_ui(Browser* browser, const char* site, const char* user, int update);
int login_ui(Browser* browser, const char* host, const char* message, char* user, size_t user_size, char* pass,
             size_t pass_size);
// Where a select control's choice list goes (window coordinates, inclusive), how many rows it shows and the first
// option shown; false for a control without options.
struct SelBox {
  int32_t x0, y0, x1, y1;
  int rows, first;
};
bool select_place(struct FormField* field, int32_t x, int32_t y, SelBox* out);
// The about box: returns when it is closed (a click on the maker's address then opens it in a new tab). The build
// stamp it shows.
void about_box();
extern const char* about_build_date;
extern const char* about_build_time;
// A modal loop that took the window's messages leaves the rest to the main loop: its port's signal is set again
// when messages are left.
void port_resignal(struct Window* window);

// ---- Screenshots (ui/amiga_shot.cpp) ----
void shot_select();  // the modal selection and the save; the outcome is in the status line
void shot_overlay();
void shot_band(int32_t x0, int32_t y0, int32_t x1, int32_t y1);  // drawn twice, the picture is as it was
void shot_name(char* out);  // 64 bytes: "zrzut-YYYYMMDD-HHMMSS.png" of the local time now

// ---- Input (ui/amiga_keys.cpp, ui/amiga_mouse.cpp, ui/amiga_edit.cpp): handlers answer 1 go on, 0 quit ----
struct FormField;
int handle_vanilla(UWORD code, UWORD qualifier);
int handle_rawkey(UWORD code, UWORD qualifier);
// release: the left button went up (a held chrome button acts, else the drags end).
int handle_click(int32_t x, int32_t y, UWORD qualifier, int release);
int handle_rclick(int32_t x, int32_t y, UWORD qualifier);
int handle_move(int32_t x, int32_t y, UWORD qualifier);
void scroll_key(int kind);
void find_go(int direction);
void new_tab();
int close_tab(int index);
void switch_tab(int index);
void open_help();
void copy_sel();
void sel_all();
void sel_clear(Tab* tab);
void sel_rows(Tab* tab, int32_t a, int32_t b);
// Everything that may load or change a page: busy pointer, the call, the interface font, the after-load step.
template <class F>
void bracketed(F f) {
  busy(1);
  f();
  uifont();
  busy(0);
  after_load();
}

// Chrome mouse state.
extern int press_id, press_rel;
extern int32_t last_mx, last_my;
extern int dtab_moved, dbm;
extern int drag_thumb, sel_drag, url_drag, fld_drag, ta_sb;
int btn_at(int32_t x, int32_t y);  // the pressable button under a window point, 0 none
void press_show(int id, int pressed);
void drag_end();
int hit_tab(int32_t x, int32_t y, int* close_box, int* new_tab_button);
int tab_index_at(int32_t x);
int last_shown_tab();  // the last tab slot the strip shows, -1 without tabs
int bmb_hit(int32_t x, int32_t y);
// Page clicks.
void page_click(Tab* tab, int32_t x, int32_t y, UWORD qualifier);
void page_move(Tab* tab, int32_t x, int32_t y);
void field_click(Tab* tab, FormField* field);
void open_link(const char* link, int new_tab);
int href_blank(Tab* tab, const char* link);
const struct ElementPath* el_at_box(const Layout* layout, int32_t x, int32_t y);
int el_has(const struct ElementPath* a, const struct ElementPath* b);
extern int32_t range_fx, range_fw;
extern uint32_t sel_csec, sel_cmic;
extern int32_t sel_cx, sel_cy;

// The editors: the address field, its suggestions, the page's text fields, the clipboard.
extern char sug_url[8][256];
extern char sug_title[8][80];
extern int sug_sel;
extern int32_t sug_y0, sug_y1;
void url_focus_on();
void url_focus_off();
int url_key(int key);
void url_click(int32_t x, int shift);
int32_t url_pos(int32_t x);
int url_wch(int c);
int url_rng(int32_t* a, int32_t* b);
int url_cut();
void insert_text(char* buffer, int32_t capacity, int32_t* caret, const char* text);
void go(const char* text);
void sug_update();
void sug_draw();
void sug_draw_k(int keep);
void sug_row(int i, int keep);
void sug_open(int i);
void sug_close();
int ci_has(const char* haystack, const char* needle);
void field_focus(FormField* field);
void field_unfocus();
int field_key(int key);
void field_point(int32_t x, int32_t y);  // the editor places the caret at this window point
int fsel(int32_t* a, int32_t* b);
int fsel_del();
void redraw_field(FormField* field);
void copy_clip(const char* text);
int paste_clip(char* buffer, int32_t size);

int br_js_event(Browser* browser, Tab* tab, int event);
int select_popup(FormField* field, int32_t x, int32_t y);  // the chosen option, -1 cancelled
void mv_add(int32_t x, int32_t y);
extern int mv_added;  // pointer moves the page script was offered
void bmbar_switch();  // the bookmark bar on or off, saved, the window laid out again
// ==== end of program entry, main loop and callbacks ==============================================================

// ==== Context menus (ui/amiga_ctx.cpp) ===========================================================================
struct CtxRow {
  const char* label;  // translated when drawn, except page-defined rows
  int32_t action;     // 27 a separator; 1000 + k page-defined entry k
};
enum { CTX_DOC_MAX = 24 };
extern int ctx_kind, ctx_idx, ctx_hover, ctx_bm, ctx_js;
extern const struct ElementPath* ctx_el;
extern struct PageImage* ctx_imgp;
extern char ctx_url[1536];
extern CtxRow ctx_doc[CTX_DOC_MAX];
extern int nctx_doc;
extern int ctx_doc_user;  // the kind-6 rows are hidden bookmarks (typed addresses), not a page's links
extern char ctx_doc_url[CTX_DOC_MAX][1536];
void open_ctx(int kind, int index, int32_t x, int32_t y);
void open_docmenu(int menu, int32_t x, int32_t y);  // menu 0.. of the current tab's page, at the last pointer
void open_bm_more(int first, int32_t x, int32_t y);  // the bookmarks the bar has no room for
const CtxRow* ctx_items(int* count);
void draw_ctx();
void draw_ctx_row(int i);
int32_t ctx_row_y(int i);
int ctx_row_at(int32_t x, int32_t y);  // the open menu's enabled row under a point, -1 none
int ctx_enabled(int i);
const char* ctx_label(const CtxRow& row);
Tab* ctx_tabp();
int ctx_action(int row);  // 0 when the program is to end
void ctx_hover_move(int32_t x, int32_t y);  // the row under the pointer highlighted, old and new rows repainted
// ==== end of context menus =======================================================================================

// ==== Main menu and panels (ui/amiga_panels.cpp) ==================================================================
extern int menu_hover, dl_hover, pan_hover;
extern int th_n;  // entries of the themes list read when the panel opened
void draw_panel();
void panel_frame();
void draw_menu();
int32_t menu_row_y(int i);
void draw_menu_row(int i);
int menu_row_at(int32_t y);
void draw_downloads();
void dl_row(int i);
void dl_foot(int id);  // 100 the download folder row, 101 every download
void draw_file_icon(int32_t x, int32_t y, int slot);
void draw_folder_icon(int32_t cx, int32_t cy);
void draw_resume_icon(int32_t cx, int32_t cy);
void draw_addons();
int32_t add_row_h();
void draw_add_row(int i);
void draw_switch(int32_t x, int32_t y, int on, int installed);
void draw_gear(int32_t x, int32_t y, int slot);
void draw_themes();
void draw_theme_row(int i);
void theme_more_row();
void draw_qr();
int panel_click(int32_t x, int32_t y);  // 0 when the program is to end
void panel_hover_move(int32_t x, int32_t y);  // the open panel's row under the pointer, old and new rows repainted
// The progress bar's filled width of a bar w pixels wide (received / 1,024 over total / 1,024 + 1).
int32_t dl_bar_fill(int32_t w, int64_t received, int64_t total);
// 1 when the file begins as a program does (ELF, hunk) or carries the script bit: asked before it is opened.
int file_runnable(const char* path);
void open_download(const char* path);  // open_file, after asking when the file is a program

// ==== The script add-on client (ui/amiga_js.cpp) ================================================================
struct JsRequest;
struct JsNetRequest;
extern int js_hung;   // the add-on stopped answering: scripts stay off for the rest of the run
extern int js_told;   // the old-version warning was shown as a message box
extern int js_live_steps;
extern uint16_t mv_dt[MV_MAX];  // ms since the previous queued move (0 for the first and for long gaps)
extern uint64_t mv_tl;          // time of the last queued move
int js_exec_amiga(Browser* browser, const char* html, size_t len, const char* url, const ScriptRef* scripts, int n,
                  JsResult* out, JsSession** session);
int js_event_amiga(Browser* browser, JsSession* session, int element, int kind, const JsEventField* fields, int n,
                   JsResult* out);
void js_close_amiga(Browser* browser, JsSession* session);
void js_free_amiga(Browser* browser, JsResult* result);
void js_hooks_install(Browser* browser);
bool js_ensure();
bool js_send(JsRequest* request);
void js_net_serve(JsNetRequest* request);
void js_stop();
const char* js_bcdir_abs();
void live_step(Tab* tab);
void mv_flush();
// The request with copies of everything it points to in one AllocVec block (null when it cannot be made).
JsRequest* js_pack(const JsRequest* request);
// A ".new" program file passes the installer's check; js_promote completes the update of file (1 done, 0 failed,
// -1 nothing to do).
int js_new_ok(const char* fresh);
int js_promote(const char* file);
// "Run >NIL: <NIL: "path"" with the path escaped; false when it does not fit.
bool run_command(const char* path, char* out, size_t size);
bool run_program(const char* path);
// An address for the script log: no query, fragment or user info.
void js_log_addr(const char* url, char* out, size_t size);
// ==== end of the script add-on client ===========================================================================

// ==== The update check and the update window (ui/amiga_update.cpp) ===============================================
struct UpdateInfo;
// A button of the update window (inner coordinates, inclusive); a null label hides it.
struct UpdButton {
  int32_t x0, y0, x1, y1;
  const char* label;
};
// The progress bar: its rastport, left x, width, top, the message line's y and the filled width last painted.
struct UpdBar {
  struct RastPort* rp;
  int32_t x, w, y, msg_y, filled;
};
extern struct Window* upd_win;  // the update window while it is open
void check_update(int shown);
void update_box(const UpdateInfo* info);
void utext(struct RastPort* rp, int slot, int32_t x, int32_t y, int32_t width, const char* text, int len);
void ubtn_draw(struct RastPort* rp, const UpdButton* button);
bool ubtn_hit(const UpdButton* button, int32_t x, int32_t y);
void updbar_fill(UpdBar* bar, int64_t value, int64_t total);
void updbar_msg(UpdBar* bar, const char* text, int slot);
void upd_inst_prog(void* ctx, int64_t done, int64_t total, const char* name);
void busy_win(struct Window* window, int on);
// The filled width of a bar whose inside is inner pixels wide, and a percentage, both without overflow.
int32_t updbar_width(int32_t inner, int64_t value, int64_t total);
int upd_pct(int64_t done, int64_t total);
// The release-notes lines shown (at most six), their starts and lengths without a carriage return.
int upd_note_lines(const char* notes, const char** starts, int* lens);
int32_t upd_inner_h(const UpdateInfo* info, int font_h);
// The version file's address: the path on the update host of the services table, else the build's own.
void upd_version_addr(char* out, size_t size);
// ==== end of the update window ===================================================================================

// ==== The radio player client (ui/amiga_radio.cpp) =============================================================
struct RadioRequest;
extern RadioRequest* radio_msg;  // the one request message (AllocVec'd), reused for every request
extern int radio_pending;        // radio_msg is out and its reply not taken yet
extern uint64_t radio_next;      // when the next status poll is due
int radio_amiga(Browser* browser, int cmd, const char* url, const RadioOpts* opts, int paula_only,
                RadioStatus* out);
void radio_hooks_install(Browser* browser);
int radio_launch();
struct MsgPort* radio_port();
// 0 not sent, 1 sent and answered, 2 sent and still pending.
int radio_put(int cmd, const char* url, const RadioOpts* opts, int arg, int wait_ms);
int radio_collect(int ms);  // 1 no reply outstanding any more
void radio_tick();
void radio_quit();
void radio_status_line(const RadioStatus* status);
// The title's charset (1 UTF-8, 0 Windows-1250) and its conversion to the display charset (at most 127 bytes).
int radio_title_utf8(const char* title, size_t n);
void radio_title_conv(const char* title, size_t n, int latin2, char* out, size_t size);
// ==== end of the radio player client ============================================================================
