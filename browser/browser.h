// The browser core: the one browser record `br`, its tabs and their back lists, the settings, navigation and the
// page-load road, page parsing and installation, and address input. Every browser-core call takes the record
// first. Results are 0 (failure or nothing done) and 1 (success); navigation also answers 2 for a request
// handled without a new page.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine/layout.h"
#include "net/download.h"

struct Zone;
struct Download;
struct Document;
struct CssSheet;
struct HttpRequest;
struct PageImage;
struct RadioOpts;
struct RadioStatus;
struct ScriptRef;
struct JsResult;
struct JsSession;
struct JsEventField;
struct VideoPlayer;
struct Browser;
struct Tab;

// The shell's callbacks, in slot order. An empty slot behaves as if it answered 0.
struct BrowserHooks {
  int (*radio)(Browser* br, int cmd, const char* url, const RadioOpts* opts, int paula_only, RadioStatus* out);
  int (*poll_stop)(Browser* br);
  int (*js_exec)(Browser* br, const char* html, size_t len, const char* url, const ScriptRef* scripts, int n,
                 JsResult* out, JsSession** session);
  void (*js_free)(Browser* br, JsResult* res);
  int (*js_event)(Browser* br, JsSession* s, int element, int kind, const JsEventField* fields, int n,
                  JsResult* out);
  void (*js_close)(Browser* br, JsSession* s);
  void (*ui_action)(Browser* br, const char* command);
  int (*pw_master)(Browser* br, int new_vault, int retry, char* buf, size_t size);
  int (*pw_ask_save)(Browser* br, const char* site, const char* user, int update);
  int (*login)(Browser* br, const char* host, const char* message, char* user, size_t user_size, char* pass,
               size_t pass_size);
  void (*set_status)(Browser* br, const char* text);
  void (*video_frame)(Browser* br, Tab* tab, PageImage* frame, const uint8_t* rgb, int w, int h);
  void (*js_alert)(Browser* br, const char* text);
  void (*progress)(Browser* br);
};

constexpr int BR_TABS = 8;
constexpr int BR_BACK = 32;
constexpr int BR_URL = 1536;

struct Tab {
  Zone* page_zone;          // owns the Document, the Layout's memory and the page's images; null: no page
  Document* doc;            // null while the tab sleeps
  Layout layout;
  char url[BR_URL];
  char title[128];
  int32_t scroll_y, scroll_x;
  int32_t scroll_hint;
  int32_t frag_pending;     // the next layout scrolls to the URL's anchor
  int32_t sleeping;         // the page zone was unloaded for lack of memory
  int32_t images_done, images_total;
  int32_t error_page;
  char* back[BR_BACK];      // visited URLs, oldest first (interface zone)
  int32_t back_count;
  int32_t back_index;       // -1 when empty
  int32_t id;               // unique, never reused
  JsSession* session;
  uint64_t script_mem;
  int32_t live;
  int32_t wants_moves;
  int32_t changed_by_event;
  int32_t scroll_at_change;
  uint64_t timer_due;
  int32_t priv;             // own cookie jar, no disk-cache writes, no history
  char icon_url[256];
  int32_t icon_state;       // 0 none, 1 known and not fetched, 2 decoded, 3 failed
  void* icon;
  int32_t icon_size;
  int32_t images_stopped;
  Document* translated;
  int32_t sel[5];           // active, start fragment, start offset, end fragment, end offset
  int16_t pane_scroll[LAYOUT_PANES];
  VideoPlayer* video;
};

struct Browser {
  Tab* tabs[BR_TABS];
  int32_t tab_count;
  int32_t current;          // -1 when no tab is open
  int32_t latin2;
  FontMetrics metrics;
  int32_t net_ready;
  Zone* zone;               // the interface zone "interfejs": tabs, back lists, request records; dl.zone is it too
  CssSheet* ua_sheet;
  int32_t css, images, css_ext, prefetch, img_max, theme;
  char theme_file[32];
  int32_t theme_dark;
  char theme_msg[200];
  int32_t ua, src_hl, page_aa, page_tt, cache, cache_mb, png_own, hist_days2, win_mem, icon_set, cur_set,
      auto_safe, win_x, win_y, win_w, win_h, drag2, hover2, debug, update, preset_asked, search, screen,
      screen_ask;
  int32_t safe_mode;        // nonzero: the settings file is never written
  int32_t url_sug, blank_tab, screen_oscan, screen_gray, gif_anim;
  BrowserHooks hooks;
  int32_t stop;             // Stop was reported during the current load
  int32_t round, bg_grad, bg_grid, feeds_auto, motd;
  uint64_t motd_hide;
  int32_t favicons2, bmbar, bmbtn, qr, tab_prev, sb_btn, scroll_sync;
  uint64_t screen_id;
  int32_t screen_w, screen_h, screen_d;
  char screen_name[64];
  char ui_font[48];
  int32_t ui_font_size;
  char page_font[48];
  int32_t page_font_size;
  char cookie_text[2048];
  char* local_storage;      // heap
  int32_t event_kind;
  int32_t script_owner;
  int32_t click_x, click_y;
  uint8_t click_valid;
  const char* mouse_path;
  uint64_t script_mem;
  int32_t script_live;
  int32_t script_timer;
  int32_t quiet;
  char cache_dir[200];
  DownloadTable dl;         // the download table, its folder (setting dl_dir) and the video player (video_player)
  char* post_body;          // urlencoded body the next page fetch sends as POST (interface zone)
  int32_t next_tab_id;
  char video_referrer[1536];
  int32_t load;             // load progress 0..100, -1 none
  // The next navigation comes from the user (typed address, menu, start argument, the browser's own pages):
  // it may open file: URLs and run command addresses. Cleared by every navigation.
  int32_t trusted;
  int32_t fast_cpu;
  int64_t expected_len;
  int32_t settings_unreadable;  // the settings file exists but could not be read whole: never saved over
};

// ---- Record and tabs -------------------------------------------------------------------------------------------
int br_init(Browser* br, int latin2);
void br_shutdown(Browser* br);
Tab* new_tab(Browser* br, const char* url, int priv);
Tab* br_new_tab(Browser* br, const char* url);
Tab* br_new_private_tab(Browser* br, const char* url);
void br_close_tab(Browser* br, int index);
// Puts a new page (its zone and Document) into the tab in place of the old one, whose images and zone go; the layout
// starts again.
void tab_set_page(Tab* tab, Zone* zone, Document* doc);
void br_activate(Browser* br, int index);
Tab* br_cur(Browser* br);
void br_net_for(Browser* br, const Tab* tab);
int br_private_count(Browser* br);
void br_tab_move(Browser* br, int from, int to);
int br_check_viewport(Browser* br, Tab* tab);
void status(Browser* br, const char* format, const char* arg);
void hist_push(Browser* br, Tab* tab, const char* url);
void on_unload(Zone* zone, void* tab);
void radio_page_gone(Browser* br, Tab* tab);
void du_clear(int32_t owner);
// A new page zone "karta %d" for the tab with its unloader, purgers and state; null when it cannot be made.
Zone* br_page_zone(Browser* br, Tab* tab);
extern int32_t g_net_priv;
extern int32_t radio_page_tab;

// ---- Settings --------------------------------------------------------------------------------------------------
void br_prefs_load(Browser* br);
int br_prefs_save(Browser* br);
void apply_set(Browser* br, const char* command);
int br_preset_apply(Browser* br, const char* id);
int br_preset_text(Browser* br, const char* id, char* out, size_t size);
int preset_find(const char* id);
void preset_val(const char* key, int v, char* out);
void apply_ua(Browser* br);

// ---- Navigation ------------------------------------------------------------------------------------------------
int br_navigate(Browser* br, Tab* tab, const char* url, int push);
int progress(uint64_t bytes, void* br);
int net_stop_cb(void* br);
void br_set_load(Browser* br, int v);
Document* error_doc(Browser* br, Zone* zone, const char* url, const char* reason);
int doc_content(const Document* doc, int limit);
// The payload of a data: address (Base64 when ";base64" precedes the comma, else percent escapes), NUL-ended in
// the zone; null when it has no comma or memory ran out.
char* br_data_payload(Zone* zone, const char* url, size_t* len);
// The page load that receives nothing this long ends with the time-out error.
constexpr int32_t BR_LOAD_IDLE_S = 120;

// ---- Parsing and installation ----------------------------------------------------------------------------------
Document* parse_html(Browser* br, Zone* zone, const char* html, size_t len, const char* charset, const char* url,
                     int network);
void br_relayout(Browser* br, Tab* tab);
struct FormField;
// 1 when the page was re-rendered from its kept source because its style sheets test the field's state.
int br_cssh_changed(Browser* br, Tab* tab, const FormField* field);
int label_reparse(Browser* br, Tab* tab);
extern int g_doc_xml;
extern int g_css_keep;
extern uint64_t br_ms_parse, br_ms_net, br_ms_css, br_ms_bg, br_ms_log, br_ms_layout, br_n_layout;
extern int br_ms_new;
// What the renderer reads of a tab.
Document* br_tab_doc(Tab* tab);
Layout* br_tab_layout(Tab* tab);
int32_t br_tab_scroll(Tab* tab);
// The selection in page order; 1 when a non-empty one exists.
int br_sel_range(Tab* tab, int32_t* f0, int32_t* o0, int32_t* f1, int32_t* o1);

// ---- Forms and submission --------------------------------------------------------------------------------------
struct Form;
// A urlencoded query being built; text stays NUL-terminated.
struct QueryBuf {
  char* text;
  uint64_t len;
  uint64_t cap;
};
// Submits the form of field (Enter pressed in it; the form's first submit button is the submitter) or of
// submitter (the button pressed), letting the page's scripts see the submit first.
int br_submit(Browser* br, Tab* tab, FormField* field, FormField* submitter);
// Sends the form by GET or POST: the result of the navigation, 0 when nothing was sent.
int submit_plain(Browser* br, Tab* tab, Form* form, FormField* submitter);
// A control's change for the page's scripts: 1 delivered (or the submit it asked for), 0 no script for it.
int br_field_changed(Browser* br, Tab* tab, FormField* field);
Form* form_by_ev(Tab* tab, int number);
// A "korvane-label:" link's reference: "#" and an id, or "@" and a label number.
int br_label_click(Browser* br, Tab* tab, const char* reference);
// Rewrites the kept source so that a re-parse shows the control checked or not.
void src_set_checked(char* src, uint64_t* len, uint64_t cap, const FormField* field, int checked);
// The decoded value of name in a urlencoded query, on the heap (the caller frees it), or null.
char* form_val(const char* query, const char* name);
// The urlencoded form of HTML forms; with utf8 the display charset's 8-bit characters go as UTF-8.
void q_pair(QueryBuf* q, const char* name, const char* value, int utf8, int latin2);
void q_text(QueryBuf* q, const char* text, int utf8, int latin2);
void q_byte(QueryBuf* q, uint8_t b);
// The text itself, or a UTF-8 copy in the interface zone when it holds 8-bit characters.
char* js_val_u8(Browser* br, const char* text, int latin2);
void br_field_set(FormField* field, const char* text);
// The page scripts' event entry points: js_fire answers 0 not delivered, 1 delivered, 2 delivered and the page
// navigated; default-prevented and the requested form's element number come back through the pointers.
int js_fire(Browser* br, Tab* tab, int id, int kind, int* prevented, int* submit);
int br_js_event(Browser* br, Tab* tab, int n);

// ---- Password manager ------------------------------------------------------------------------------------------
// The entry of about:passwords whose password is shown, -1 none.
extern int32_t pw_show;
int pw_open(Browser* br);
void pw_fill_doc(Browser* br, Tab* tab);
// A click on an empty password field: 1 when the vault was opened for it and the page filled.
int br_pw_fill(Browser* br, Tab* tab);
void pw_after_load(Browser* br, Tab* tab);
void br_pw_lock(Browser* br);
// Puts a submitted login aside before the page is left: 1 when one was.
int pw_capture(Tab* tab, Form* form);
void pw_after_submit(Browser* br);
// The commands of "about:passwords?" links.
void pw_action(Browser* br, const char* arg);
// The origin a login is kept under ("https://host", "http://host:8080"); 0 for pages that have none.
int pw_site(const char* url, char* out, size_t size);

// ---- Address input, links and history moves --------------------------------------------------------------------
int br_open_input(Browser* br, Tab* tab, const char* text);
// The address typed text becomes (out holds BR_URL bytes); 0 for empty input or an address that does not fit.
int br_input_url(Browser* br, const char* text, char* out, size_t size);
// Follows a link of the tab's page: trusted only when the page is one of the browser's own about: pages.
int br_follow_link(Browser* br, Tab* tab, const char* href);
int nav_enc(char* url, size_t size);
void pct_decode(char* text);
// A command argument as form data: the text up to the next "&", at most max bytes, '+' as a blank, percent-decoded.
void br_cmd_value(const char* v, size_t max, char* out, size_t size);
int br_resolve(const Tab* tab, const char* href, char* out, size_t size);
int br_back(Browser* br, Tab* tab);
int br_forward(Browser* br, Tab* tab);
int br_reload(Browser* br, Tab* tab);
// The host of the default search engine's results page ("https://" and the host).
extern const char* br_search_base;

// ---- Page images, icons, selection, find, folds, panes and translation ------------------------------------------
// The next image of the band top..bottom the painter should load (then the band the prefetch setting widens it
// to), or null; no side effect.
PageImage* br_img_next(Browser* br, Tab* tab, int32_t top, int32_t bottom);
// Loads an image's bytes into the page zone (state 1) or records why not (state 3 with an error code: 1 HTTP
// status, 2 no connection, 3 not an image, 7 larger than the limit, 9 blocked). 1 when the page must be laid out
// again. An image's tint colour is present when nonzero.
int br_img_fetch(Browser* br, Tab* tab, PageImage* image);
// A 96 x 96 PNG of a "korvane-grad:" gradient (the text after the prefix), or null for fewer than two stops.
uint8_t* grad_png(Zone* zone, const char* spec, uint64_t* length);
// sin(degrees) x 1024, by Bhaskara's approximation.
int32_t isin1024(int32_t degrees);
// SVG rewrites in place: a use of an external sprite's symbol inlined, and fills and strokes set to the tint.
void svg_use_resolve(Browser* br, Tab* tab, PageImage* image);
void svg_tint(Tab* tab, PageImage* image);
// Data addresses handed over by a tab's page scripts ("kvdu:" n), on the heap.
const char* du_get(int32_t owner, int32_t number);
int du_put(int32_t owner, int32_t number, const void* data, size_t length);
// The page's icon address (out holds 256 bytes), or 0 when site icons are off or the page is not http(s).
int icon_from_page(Browser* br, const char* html, size_t length, const char* url, char* out);
// 1 when the tab's known icon was fetched and decoded now into size x size RGBA.
int br_tab_icon(Browser* br, Tab* tab, int size);
// The first occurrence of needle in text[0..length), byte for byte, or null.
const char* find_ci(const char* text, size_t length, const char* needle);

int br_sel_point(Browser* br, Tab* tab, int32_t x, int32_t y, int32_t* fragment, int32_t* offset);
int32_t sel_char_at(Browser* br, const Frag* fragment, int32_t dx);
int br_sel_word(Browser* br, Tab* tab, int32_t fragment, int32_t offset);
int br_sel_all(Tab* tab);
// Selects the match chosen by direction (< 0 previous, 0 as typed, > 0 next); its number from 1, 0 for none.
int br_find(Tab* tab, const char* text, int direction, int32_t* count);
int br_sel_text(Tab* tab, char* out, int32_t size);
int br_fold(Browser* br, Tab* tab, int32_t id);
int br_pane_wheel(Browser* br, Tab* tab, int32_t x, int32_t y, int32_t delta);

struct LayoutItem;
using TrWantFn = int (*)(const LayoutItem* item, void* ctx);
using TrProgressFn = int (*)(int done, int total, void* ctx);
using TrDocFn = int (*)(Zone* zone, Document* doc, int latin2, const char* lang, TrWantFn want,
                        TrProgressFn progress, void* ctx, char* err, size_t err_size);
// The page translator (the translation service; tests put a stand-in here).
extern TrDocFn br_tr_doc;
int br_translate(Browser* br, Tab* tab, const char* lang);
int br_translate_sel(Browser* br, Tab* tab, const char* lang);
int translate_doc(Browser* br, Tab* tab, const char* lang, int selection);
int br_translated(const Tab* tab);
int tr_want_sel(const LayoutItem* item, void* ctx);
int tr_progress(int done, int total, void* ctx);

// ---- Generated pages, history, bookmarks and the list pages -----------------------------------------------------
struct ZoneStats;

// A string builder over a caller's buffer: the text stays NUL-terminated and length < capacity; what does not fit
// is dropped.
struct StrBuf {
  char* buf;
  uint64_t len;
  uint64_t cap;
};
void sb_raw(StrBuf* sb, const char* text);
void sb_add(StrBuf* sb, const char* text);  // the interface translation of a Polish text
void sb_esc(StrBuf* sb, const char* text);  // escaped for HTML text and quoted attribute values
void sb_esc_cs(StrBuf* sb, const char* text, int latin2);  // display-charset text as escaped UTF-8
void sb_pct(StrBuf* sb, const char* text);  // percent-encoded for an about: command's argument
void url_enc(const char* text, char* out, size_t size);  // percent-encoded query value

extern uint8_t pf_first, lang_pf;
void pf_title(StrBuf* sb, const char* title, const char* subtitle);
void pf_begin(StrBuf* sb);
void pf_sec(StrBuf* sb, const char* anchor, const char* title);
void pf_row(StrBuf* sb, const char* label);
void pf_rowend(StrBuf* sb);
void pf_hint(StrBuf* sb, const char* text);
void pf_close(StrBuf* sb);
void pf_chn(StrBuf* sb, int selected, const char* link, const char* label);
void pf_ch(StrBuf* sb, int selected, const char* link, const char* label);
void pf_yn(StrBuf* sb, const char* label, const char* key, int value);
void pf_toc(StrBuf* sb);
void mem_cell(StrBuf* sb, const ZoneStats* zs);
void lang_opt(StrBuf* sb, const char* code, const char* name, const char* key, int mark);
void lang_list_extra(StrBuf* sb);
void lang_dir_cb(const char* name, int64_t size, uint64_t mtime, void* sb);
void unhide_row(int index, const char* rule, StrBuf* sb);

// The buffer size a generated page of the address is built in.
uint64_t about_capacity(const char* url);
// Builds the page of an about: address (cut at "#"); 0 for an unknown address, the buffer then untouched.
int about_page(Browser* br, const char* url, StrBuf* sb, Tab* cur);

struct HistoryEntry {
  uint64_t time;    // last visit, Unix seconds
  uint64_t visits;
  char url[1024];
  char title[128];
};
constexpr int HIST_MAX = 500;
constexpr uint64_t HIST_TEXT = 104094;  // the text's limit after an addition
void hist_config(const char* path);
void hist_enable(int on);
int hist_enabled();
void hist_add(const char* url, const char* title);
void hist_set_title(const char* url, const char* title);
int hist_get(int index, HistoryEntry* out);
int hist_count();
int hist_del(const char* url);
void hist_expire(int days);
// 1 when the history could be cleared (the file is gone), 0 when the file was unreadable or stayed.
int hist_clear();
// 1 written (or nothing to write), 0 the file could not be written whole and memory keeps the text.
int hist_save();
int64_t hist_day(uint64_t t);
void hist_date(uint64_t t, char* out, size_t size);
void hist_hm(uint64_t t, char* out, size_t size);
// The file exists but could not be read whole: it is never written over until hist_config.
int hist_unreadable();

struct BookmarkItem {
  char url[256];
  char title[80];
};
constexpr int BM_TEXT = 63935;  // the file text's limit
extern char bm_buf[65536];
extern int32_t br_bm_ver;
extern int32_t fav_force;
void bm_config(const char* path, const char* icons_dir);
int bm_load();
char* bm_line(const char* url);
int bm_save(uint64_t n);
bool br_bookmark_has(const char* url);
int br_bookmark_add(Browser* br, Tab* tab);
int br_bookmark_rename(Browser* br, const char* url, const char* title);
int br_bookmark_del(Browser* br, const char* url);
int br_bookmark_move(int from, int to);
int br_bookmarks(BookmarkItem* items, int max);
int br_bookmarks_import(Browser* br, const char* path);
void icon_id(const char* url, char out[12]);
bool br_bm_icon(Zone* zone, const char* url, uint32_t bg, int size, uint8_t** out);
bool favicon_fetch(Browser* br, const char* url, char id_out[12]);
bool br_bm_icon_fetch(Browser* br, const char* url);

// ---- Page scripts, their network service, local storage and the script log --------------------------------------
struct UrlParts;
// 1 when the HTML holds "<script" in any letter case.
int has_script(const char* html, size_t length);
// Runs a page's scripts before it is parsed: may replace html and length (page zone); a script navigation goes to
// nav (BR_URL bytes, percent-encoded); the replaced body goes to plain when that is given and still empty.
void run_js(Browser* br, Zone* zone, char** html, uint64_t* length, const char* url, char* nav, JsSession** session,
            char** plain, uint64_t* plain_length);
// 0 not delivered, 1 delivered, 2 delivered and the page's navigation already followed.
int js_fire(Browser* br, Tab* tab, int id, int kind, int* prevented, int* submit);
int br_js_event(Browser* br, Tab* tab, int n);
int br_js_live(Browser* br, Tab* tab);
int br_js_live_due(Browser* br, Tab* tab);
int br_js_scrolled(Browser* br, Tab* tab);
// points: count triples of x, y and milliseconds.
int br_js_mouse(Browser* br, Tab* tab, const int16_t* points, int count);
void js_cookies_in(Browser* br, const char* url);
void js_cookies_out(const char* url, const char* lines);
// A radio command of a page script (the text after "korvane-radio:").
void radio_from_page(Browser* br, Tab* tab, const char* command);
extern char radio_host[128];

// One network request of the add-on, charged to the script owner. The reply body is AllocVec'd (length + 1 bytes,
// NUL-terminated) for the add-on to free; 1 when one was produced.
int br_js_net(Browser* br, const char* method, const char* url, const char* body, uint64_t body_length,
              const char* headers, int* status, char* ctype, int ctype_size, char** body_out, uint64_t* length_out);
void url_host_of(const char* url, char* out);  // out holds 128 bytes
int hdr_auth(const char* headers);
// The origin of a URL as scripts see it (out holds 200 bytes); 0 when it has none.
int ws_origin_of(const char* url, char* out, size_t size);
void ls_in(Browser* br, const UrlParts* parts);
void ls_out(Browser* br, const char* url, const char* json);
int ls_origin(const UrlParts* parts, char* out);  // out holds 200 bytes
// The file's text on the heap with its size; null when it is absent or could not be read whole.
char* ls_file(int64_t* size);
const char* ls_find(const char* text, const char* origin, size_t* line_length);
// Private tabs' storage lives in memory until the last private tab goes.
void ls_private_clear();
// Forgets what memory holds and whether the file was found unreadable (a new start).
void ls_reset();
void br_js_log_path(const char* path);
const char* br_js_log();
void br_jslog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void jslog_v(const char* path, int64_t ms, const char* format, va_list args);
// An address as the script log may show it: without query and fragment, and none of a private tab.
void log_url(const char* url, char* out, size_t size);

constexpr int BC_SCAN_MAX = 96;
struct BcFile {
  int64_t size;
  uint64_t mtime;
  char name[40];
};
struct BcScan {
  int64_t total;
  int32_t count;
  BcFile files[BC_SCAN_MAX];
};
void bc_scan(const char* name, int64_t size, uint64_t mtime, void* data);
const char* br_js_bcdir();
int br_js_bc_clear();

// The form whose submit event number plus one is ev, and its plain submission (the submitter may be null).
struct Form;
Form* form_by_ev(Tab* tab, int ev);
int submit_plain(Browser* br, Tab* tab, Form* form, FormField* submitter);

// ---- Outside services ------------------------------------------------------------------------------------------
// Every outside endpoint of the browser core has one row: a build default, replaced at start (br_init) by the
// "name=URL" lines of "ENV:Korvane/services" ('#' begins a comment line). An address is "https://" (or "http://"
// where the row allows plain HTTP), a host with an optional port and, for whole addresses, a path and query.
// Base rows carry no trailing "/": callers append their paths. An empty address means the build names no such
// service: callers treat it as off.
enum class Svc : int {
  search,          // "search": the default search engine's base
  search_alt,      // "search_alt": the second search engine's base
  themes,          // "themes": the theme catalogue's base, https only
  flt_pl,          // "filter_l_pl" ... "filter_l_en": the five public filter lists, whole addresses, in list order
  flt_kad,
  flt_easy,
  flt_de,
  flt_en,
  wx_geo,          // "weather_geo": the weather service's geocoding base, https only
  wx,              // "weather": its forecast base, https only
  update,          // "update": the maker's host (version file, change list, message of the day), https only
  update_http,     // "update_http": the same host over plain HTTP, for the self-test
  paste1,          // "paste1" ... "paste4": the paste services' upload addresses, tried in order
  paste2,
  paste3,
  paste4,
  selftest_https,  // "selftest_https": a public https site whose /robots.txt the self-test fetches
  selftest_css,    // "selftest_css": a community site's real-world style sheet, whole address
  forum,           // "forum": the project's discussion thread, whole address
  count
};
constexpr const char* SVC_FILE = "ENV:Korvane/services";
// The current address of a service; never null, empty when off.
const char* svc_url(Svc s);
// The row's name in the services file.
const char* svc_name(Svc s);
// 1 with *out set when the name is a row's.
int svc_find(const char* name, Svc* out);
// 1 when the address may stand in the row (see above); an empty address is valid and switches the row off.
int svc_valid(Svc s, const char* url);
// 1 when taken; a refused address keeps the row's current one. The search engines and the theme catalogue's
// modules are handed the new addresses.
int svc_set(Svc s, const char* url);
// Every row back to its build default.
void svc_reset();
// The host with its port ("127.0.0.1:8443") of a row's address; 0 (out empty) when it has none or does not fit.
int svc_host(Svc s, char* out, size_t size);
// Resets the table, then applies the file's lines; the number of lines taken (unknown names and refused
// addresses are skipped).
int svc_load(const char* path);

// ---- Themes, the settings and add-on pages, filters and site data ---------------------------------------------
struct ThemeListEntry {
  char name[64];
  char id[40];      // "0".."2" for a built-in theme, an installed theme's id, or an archive's file name
  int32_t current;  // the theme in use
  int32_t archive;  // an archive in "PROGDIR:Themes" not installed yet
};
constexpr int THEME_SCAN_THEMES = 24;
constexpr int THEME_SCAN_ARCHIVES = 12;
// What theme_dir_cb collects over "PROGDIR:Themes" (zero it first).
struct ThemeScan {
  int32_t n_themes, n_archives;
  char themes[THEME_SCAN_THEMES][32];      // installed theme ids (file names without ".theme")
  char archives[THEME_SCAN_ARCHIVES][40];  // archive file names
};
void theme_dir_cb(const char* name, int64_t size, uint64_t mtime, void* scan);
// 1 when the archive's theme (the id made from its name without the extension) is among the scanned themes.
int br_theme_installed(const ThemeScan* scan, const char* archive);
int br_theme_list(Browser* br, ThemeListEntry* out, int max);
// Chooses "0".."2", an installed theme id, or installs and chooses a local archive; saves the settings on success.
int br_theme_use(Browser* br, const char* key);
bool is_xpi(const char* text);
// Installs a local archive (as named, with ".xpi", or in "PROGDIR:Themes"); the outcome is the pending message.
int theme_local(Browser* br, const char* file);
// Installs from a typed or linked text: a local archive, a catalogue theme page or an archive's http(s) address.
// Runs only on the user's own command. The outcome is the pending message; the caller saves the settings.
void theme_from_url(Browser* br, const char* text);
// The gallery page (query: the text after "?", or empty). "install=" and an address shows only the
// confirmation of that one archive.
void about_themes(Browser* br, const char* query, StrBuf* sb);
void theme_gal_cb(void* gallery, const char* slug, const char* name, const char* file_url, const char* thumb_url,
                  long users);

// The program's version text, as the settings and add-on pages show it.
constexpr const char* BR_VERSION = "0.9.598";
int about_preferences(Browser* br, StrBuf* sb);
int about_addons(Browser* br, StrBuf* sb);
// One add-on's page; an unknown id shows the list.
int about_addon(Browser* br, const char* id, StrBuf* sb);

// The filter tables were loaded for the current switches; cleared when the "adblock" feature is switched on.
extern uint8_t flt_ready;
// Frees the tables with the feature off, else loads "PROGDIR:Filters" leaving out the lists switched off.
void br_filters_reload();
// Loads the tables when not ready and the feature is on; with a Browser the lists are first brought up to date.
void flt_need(Browser* br);
// Downloads each list switched on whose file is missing or older than the update interval.
void flt_update(Browser* br);
// Downloads list i (0..4) from its service address; 1 when the new file is in place. A cut body or 50 usable
// rules or fewer keep the old file.
int flt_fetch(Browser* br, int i);
int flt_list_idx(const char* key);
int flt_list_drop(int i);
// The list file's time (seconds since 1978, 0 when missing) and size (-1 when missing).
void flt_file_info(int i, uint64_t* mtime, int64_t* size);
// DirScanFn: data is a record whose first member names the file looked for, then its time and size.
void fdate_cb(const char* name, int64_t size, uint64_t mtime, void* data);
// The add-on page's filter sections (the lists, the user's hidden elements, the loaded rules).
void addon_filter_rows(Browser* br, StrBuf* sb);
// The host after "://" up to "#", "/", ":" or "?", lower-cased, without a leading "www." (out holds 256 bytes).
void url_host(const char* url, char* out);
// Hides an element of the tab's site for good; 0 when the page has no host or the selector could carry more than
// one selector.
int br_block_element(Tab* tab, const char* selector);
int br_site_base(const char* url, char* out, size_t size);
int br_site_cookies(Tab* tab);
// Removes the site's cookies (never in a private tab) and saves the jar when some went; the number removed.
int br_site_clear_cookies(Tab* tab);
// Drops the site's cache entries and those of the page's images from other sites; the number dropped.
int br_site_clear_cache(Tab* tab);

// ---- Radio and video pages --------------------------------------------------------------------------------------
// The radio feature's options as the radio player takes them; paula_only set when sound goes to Paula.
void radio_opts(RadioOpts* out, int* paula_only);
// Builds "about:radio" and carries out its command: query is the text after "?" (null for none), stream an
// address the navigation found to be a radio stream (null for none).
void radio_page(Browser* br, StrBuf* sb, const char* query, const char* stream);
// A station text for display: unchanged when it is well-formed UTF-8, else read as Windows-1250 (out 480 bytes).
void radio_utf8(const char* text, char* out);
// The station cells of the radio directory page, three to a row.
struct OfmRows {
  StrBuf music, radio;
  int32_t n_music, n_radio;
};
void ofm_one(void* rows, const char* slug, const char* name, int is_radio);

// An "about:video?" link: 0 not handled (navigation goes on), 1 a player tab was opened, 2 handled with a status.
int video_go(Browser* br, Tab* tab, const char* query);
// Installs the player page of a "video://" address in the tab: 1, or 0 when the page could not be built.
int video_tab(Browser* br, Tab* tab, const char* url);
// Steps the current tab's player and hands its pictures to the window; ms until the next step is due.
int br_video_step(Browser* br);
// Closes the tab's player, if any.
void br_video_close(Tab* tab);

// ---- Start page: tiles, news feeds, weather and the message of the day -----------------------------------------
// The user files ("PROGDIR:User/Tiles.txt", "Feeds.txt", "Weather.txt") are read once per run and written whole. A
// file that exists but could not be read whole is never saved over: its commands then refuse with a status text.
struct Tile {
  char url[256];
  char name[40];
  char icon[12];  // icon id of the stored site icon, empty for a letter tile
};
constexpr int TILE_MAX = 20;
extern Tile tiles[TILE_MAX];
extern int32_t ntiles;     // -1 until the tile file was read
extern uint32_t home_due;  // pending refresh jobs: bit 0 the message, bit 1 the weather, bit 2 the feeds
extern int32_t home_fi;    // the next feed of the background refresh
extern int32_t feeds_boot; // the at-start feed refresh was scheduled in this run
// Forgets what the start page keeps in memory (tiles, feeds, weather, message, jobs), as at a new start.
void home_reset();
int home_page(Browser* br, StrBuf* sb, int edit);
// 1 when the tiles may be written back (the file was absent or read whole).
int tiles_load();
int tiles_save();
void tile_set(Tile* t, const char* url, const char* name);
uint32_t tile_color(const char* name);
void tile_set_cmd(Browser* br, const char* command);
bool br_home_pending();
// 0 nothing done, 1 one job done, 2 the last feed of a background refresh done (the start page is to be reloaded).
int br_home_step(Browser* br);
// Stores text into a field of a line format: control bytes become spaces, cut to size - 1 bytes.
void home_field(char* out, size_t size, const char* text, size_t length);

struct FeedItem {
  char title[160];
  char link[256];
  char date[24];
};
struct Feed {
  char url[256];
  char title[48];
  uint64_t fetched;  // seconds since 1978 of the last successful fetch; 0 never
  int32_t count;
  int32_t failed;
  FeedItem items[5];
};
constexpr int FEED_MAX = 6;
extern Feed feeds[FEED_MAX];
extern int32_t nfeeds;  // -1 until the feed file was read
int feeds_load();       // 1 when the feeds may be written back
int feeds_save();
int feed_fetch(Browser* br, Feed* f);
void feed_icon_fetch(Browser* br, const Feed* f);
void feed_root(const char* url, char out[256]);
int feed_icon(const char* url, char id[12]);
void feeds_refresh(Browser* br);
void feed_set_cmd(Browser* br, const char* command);
void home_feeds(Browser* br, StrBuf* sb, int edit);

struct Weather {
  char city[48];
  char latitude[16];
  char longitude[16];
  int32_t have_data;
  int32_t error;  // 0 none, 1 the forecast failed, 2 the city was not found
  uint64_t fetched;
  int32_t temperature;  // tenths of a degree
  int32_t wind;         // km/h
  int32_t code;
  int32_t day_code[3], day_max[3], day_min[3];
  int32_t loaded;
};
struct Motd {
  char text[2048];
  uint64_t fetched;
  uint64_t hash;
  int32_t ok;  // a fetch got an answer (200 or 404)
};
extern Weather wx;
extern Motd motd;
int weather_load();  // 1 when the weather file may be written back
int weather_save();
void weather_fetch(Browser* br);
void weather_set_cmd(Browser* br, const char* command);
int wx_num(const char* json, const char* key, int32_t* out);
int wx_arr(const char* json, const char* key, int index, int32_t* out);
int32_t wx_deg(int32_t tenths);
const char* wx_desc(int32_t code);
void home_weather(StrBuf* sb, int edit);
void motd_fetch(Browser* br);
void motd_pick(const char* text);
uint64_t motd_hash(const char* text);
void motd_set_cmd(Browser* br, const char* command);
void home_motd(Browser* br, StrBuf* sb);

// Diagnostics: the class-name filter's start-up check, the layout dump and the problem report.
// FNV-1a over the bytes in 32-bit arithmetic (no bytes: 0x811C9DC5).
uint32_t st_fnv(const void* data, size_t len);
// 1 when the name filter admitted every name of its test page (or memory was short); else 0 with the missing
// names in out.
int scan_check(char* out, size_t size);
// Switches the class-name filter off when its check fails.
void br_scan_selfcheck();
// True when the address is the page whose source the debug log saved last (compared up to "#").
int last_is(const char* url);
// Writes "PROGDIR:Log/Korvane.layout.tsv" with the debug setting on; never for a private tab or the passwords list.
int dump_layout(Browser* br, Tab* tab);
// The dump, only for the page the debug log saved last.
void br_page_dump(Browser* br, Tab* tab);
// Writes "PROGDIR:Log/Korvane-report.txt" from the saved source, style sheets and the dump; 1 when written.
int br_report(Browser* br, Tab* tab);
// The self-test page: processor, library, memory, style engine and network rows, each OK or ERROR.
void selftest_page(Browser* br, StrBuf* sb);

// The paste service. The address of the last successful paste.
extern char paste_link[300];
// Appends a header and one file to buf (NUL-ended, at most cap_total bytes with the NUL): its last cap bytes, or
// with head its first. 0 (nothing added) when it cannot be read.
int paste_file(char* buf, size_t* len, size_t cap_total, const char* path, size_t cap, int head);
// Sends the text to the paste services in turn; 1 with paste_link set, else 0 with every service's reason in err.
int paste_upload(Browser* br, const char* text, size_t len, char* err, size_t err_size);
// The paste page (query: the text after "about:paste?", or null).
void paste_page(Browser* br, StrBuf* sb, const char* query);
// Sends the posted paste form and shows the result page in the tab.
int paste_send(Browser* br, Tab* tab);
