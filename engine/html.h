// The HTML parser and the document model: one streaming pass from a page's source to a Document, a flat list of
// layout items with interned block and text styles, forms, fields, images, page menus and the page-wide values.
//
// Everything of a Document lives in the zone handed to html_parse or doc_from_text and dies with it; nothing in
// it points into the source or into a style sheet's zone. Single task, one parse at a time (module state).
#pragma once
#include <cstddef>
#include <cstdint>

struct Zone;
struct CssSheet;
struct ComputedStyle;

// ---------------------------------------------------------------------------------------------------------------
// Parse options (filled by the browser core for each parse).

using HtmlFetchCssFn = void (*)(void* ctx, const char* absolute_url, CssSheet* sheet);
// The average colour of a background image, or 0xff000000 when none is known; *band gets an edge line colour
// in its low 24 bits and the line width in its top byte.
using HtmlBgColorFn = uint64_t (*)(void* ctx, const char* url, uint32_t rows, uint64_t under, uint64_t* band);
using HtmlHideCssFn = void (*)(void* ctx, CssSheet* sheet);

struct HtmlParseOpts {
  const char* charset;       // charset name from the response, or null to detect
  uint32_t latin2;           // 1: the display charset is Latin-2, else Latin-1
  const char* page_url;      // base for relative URLs; null for generated pages
  CssSheet* ua_sheet;        // the built-in user-agent sheet (may be null)
  int32_t viewport_w;        // 640 is used when not positive
  uint64_t style_budget;     // bytes the author sheets may use; 0 = page styles off
  HtmlFetchCssFn fetch_css;  // linked style sheets, or null
  void* cb_ctx;              // handed back to all three callbacks
  int32_t max_sheets;        // linked style sheets per page (96)
  int32_t xml;               // the source came from an XHTML or XML response
  HtmlBgColorFn bg_color_cb;
  HtmlHideCssFn hide_css_cb;
  int32_t adblock;           // make ElementPaths for user filter rules
  int32_t css_keep;          // keep the page's sheet for a re-parse of the same page
  const char* video;         // the video description for the site features' video-link query, or null
  int32_t own_page;          // one of the browser's own generated pages: its command links are kept
};

// ---------------------------------------------------------------------------------------------------------------
// Records of the Document.

struct PageImage;
struct FormField;
struct Form;
struct BoxAttrs;

enum ItemKind : uint8_t {
  IT_TEXT = 0, IT_GAP = 1, IT_BREAK = 2, IT_RULE = 3, IT_IMAGE = 4, IT_BLOCK = 5, IT_BLOCK_END = 6,
  IT_CONTAINER = 7, IT_CONTAINER_END = 8, IT_ROW = 9, IT_ROW_END = 10, IT_CELL = 11, IT_CELL_END = 12,
  IT_BOX = 13, IT_BOX_END = 14, IT_CLEAR = 15, IT_IBLOCK = 16, IT_IBLOCK_END = 17, IT_FIELD = 18,
  IT_ANCHOR = 19, IT_FOLD = 20, IT_FOLD_END = 21,
};
constexpr int IT_KINDS = 22;

// Text flags of a text or image item.
enum : uint16_t {
  TF_BOLD = 1u << 0, TF_ITALIC = 1u << 1, TF_UNDERLINE = 1u << 2, TF_LINK = 1u << 3, TF_PRE = 1u << 4,
  TF_MONO = 1u << 5, TF_FIELD = 1u << 11, TF_NOWRAP = 1u << 12, TF_HIDDEN = 1u << 13, TF_SERIF = 1u << 14,
};
// The text-size class (0..15) of a flag word, and the flag bits of a class.
inline int tf_size_class(uint16_t f) { return ((f >> 12) & 8) | ((f >> 8) & 7); }
inline uint16_t tf_class_bits(int c) { return uint16_t(((c & 7) << 8) | ((c & 8) << 12)); }

// The element an item came from, for user filter rules made from a click.
struct ElementPath {
  const char* sel;       // tag name, then "#id" or up to three ".class" parts
  ElementPath* parent;
};

struct LayoutItem {
  LayoutItem* next;
  uint8_t kind;          // ItemKind
  uint16_t box_id;       // data-kvbx number of the element a box item stands for (of a text or image: of the
                         // measured inline element around it), 0 none
  uint16_t indent;       // list or quotation indent
  uint16_t flags;        // text flags (text, image); the negative margin (gap)
  uint16_t amount;       // text length, gap pixels, image flags, column span, box kind, clear side, fold number
  uint16_t style;        // text-style index (text, image), block-style index (boxes) or subtype (gap, anchor)
  void* data;            // text bytes, PageImage, BoxAttrs, FormField or anchor name
  const char* link;      // the enclosing link's target, or null
  ElementPath* path;
};

struct TextStyle {
  uint64_t color;
  uint64_t bg;           // 0xfe000000 none
  int16_t lh;            // line height px, 0 normal
  int8_t ls;             // letter spacing px
  int8_t sh_x, sh_y;     // text-shadow offsets
  uint64_t sh_color;
  uint8_t pre_wrap;
  uint8_t lh16;          // sixteenths of a pixel added to the line height
  uint64_t ibg;          // background of the nearest decorated inline box, 0xff000000 none
  uint64_t ibc[4];       // its border colours top, right, bottom, left
  uint8_t ibw[4];        // its border widths top, right, bottom, left (1..8, 0 none)
  uint8_t ipad[4];       // its paddings left, right, top, bottom (1..39, 0 none)
};

// The look of a box: interned whole, byte for byte (candidates always start zeroed).
struct BlockStyle {
  uint64_t bg;           // 0xff000000 none
  PageImage* bg_img;
  uint8_t align, valign, sized;
  int16_t right, w;
  uint8_t w_zero;
  int16_t max_w, min_w, pad_l, pad_r, h;
  uint16_t max_h;
  uint8_t h_fixed;
  uint8_t bw[4];
  uint64_t bc[4];
  int16_t rel[4];
  uint8_t pos_ctx;
  uint16_t z;
  uint8_t aspect, h_pct_d, h_zero;
  uint16_t pad_t, pad_b;
  uint8_t kids;          // set at the element's close: 1 one visible child, 2 more, 0 not counted
  uint8_t flex_col;
  int16_t grow;
  uint8_t grow_col, h_pct;
  int16_t lh;
  uint8_t font_px, inline_flex, lh16, clip, caption, scroll_ctx, nowrap_kids, nowrap, clamp, col_align, row_end,
      in_col, col_end;
  int16_t neg_ml, neg_mr, neg_ind;
  uint8_t w_pct, w_pct_h;
  int16_t w_px;
  uint8_t max_w_pct, cols;
  int16_t col_w, col_gap;
  uint8_t radius_kind, radius_px, fx, bg_band;
};
static_assert(sizeof(BlockStyle) == 144, "BlockStyle is 144 bytes");

struct PageImage {
  PageImage* next;
  const char* url;       // resolved, a zone copy
  const char* alt;
  int16_t w, h;          // requested size, 0 = not given
  uint8_t w_pct;
  int16_t paired_h;      // with w_pct: > 0 px, < 0 minus percent of the width, 0 intrinsic ratio
  uint8_t max_w_pct;
  int16_t max_w, max_h;
  int16_t iw, ih;        // intrinsic size (image side)
  uint8_t state;         // 0 nothing, 1 data loaded, 2 decoded, 3 and 4 failed
  uint8_t type;
  uint8_t* data;
  uint64_t data_len;
  void* plat;
  uint64_t charged;
  uint64_t last_use;
  Zone* zone;
  uint8_t err;
  int16_t err_detail;
  int16_t left_extra, right_extra;
  uint8_t aspect_mode;   // 0 none, 1 width follows height, 2 height follows width
  int16_t top_margin;
  uint8_t lbw, rbw, shadow_w;
  uint64_t shadow_color, lbc, rbc;  // 0xfe000000 none
  uint8_t partly_shown;
  uint8_t purged, purge_count, view_box;
  uint8_t round;
  uint64_t painter_value;
  uint64_t tint;
  uint8_t bg_flag;       // a CSS background sprite with its own geometry
  uint8_t pos_pct_bits;
  uint8_t fit;           // 0 none, 1 contain, 2 cover, 3 stretch
  int16_t pos_x, pos_y;
  uint8_t box_known;
  int16_t box_w, box_h;
  int16_t bg_w, bg_h;
  uint8_t painted;       // a generated gradient or grid picture
  uint8_t repeat;
  uint8_t canvas;
  uint64_t grad_bg;
  // Read by the browser core.
  int16_t http_status;
  int32_t sys_err;
  uint8_t hover;         // a :hover sprite offset exists
  int16_t hover_x, hover_y;
  uint64_t mask_color;   // mask colour with bit 24 set, 0 none
};

struct Form {
  Form* next;
  const char* action;    // resolved action, the page URL, or ""
  uint32_t post;
  int16_t ev;            // submit script event number + 1
};

enum FieldType : uint8_t {
  FT_TEXT = 0, FT_PASSWORD = 1, FT_HIDDEN = 2, FT_SUBMIT = 3, FT_BUTTON = 4, FT_CHECKBOX = 5, FT_RADIO = 6,
  FT_SELECT = 7, FT_TEXTAREA = 8, FT_RANGE = 9,
};

struct FormField {
  FormField* next;
  Form* form;
  uint8_t type;          // FieldType
  uint8_t checked;
  int16_t size;
  int16_t css_w;
  const char* name;
  char* value;           // always allocated and NUL-terminated
  int32_t cap;
  const char* label;
  const char* placeholder;
  const char* initial;
  const char** opt_values;
  const char** opt_labels;
  int32_t n_opts;
  int32_t sel;
  const char* id;
  int16_t ev, ch, el;    // data-kvev, data-kvch, data-kvid numbers + 1
  int16_t label_no;
  int16_t menu;
  int16_t rows;
  int16_t css_h;
  uint8_t w_pct;
  uint8_t fill;
  int16_t max_w;
  int16_t fold;
  uint8_t styled;
  uint8_t bw;
  uint8_t radius_kind;
  uint8_t noframe;
  uint64_t bg, fg, bc;
  int16_t rmin, rmax;
  uint8_t hidden_ctl;
  uint8_t checked_css;   // checked, and the page's :checked rules style it (a label's or an id's box)
};

constexpr int PAGE_MENU_MAX = 24;
struct PageMenu {
  int32_t n;
  const char* label[PAGE_MENU_MAX];
  const char* href[PAGE_MENU_MAX];
};

// The attribute record of container, cell, float, positioned and inline-block items.
struct BoxAttrs {
  int16_t w;
  uint8_t w_pct;
  int16_t ml, mr, min_w, max_w, trk_max, max_w_outer, trk_fr;
  uint8_t max_w_pct, max_w_pct_h;
  int16_t max_w_px;
  uint8_t fixed, row, align, grow, auto_m, auto_mr, clear_bg, h_content, centre;
  int16_t h, gap, row_gap;
  int16_t pad[4];        // left, right, top, bottom
  int16_t mt, mb;
  uint8_t bw[4];         // top, right, bottom, left
  uint8_t border_box, edges;
  int16_t valign_px;
  uint8_t shrink;
  uint64_t bc[4];
  uint8_t pos_pct_bits, rel, fixed_pos, in_flow;
  int16_t max_h;
  uint8_t h_zero, p_centre_any, p_row_centre, cell_pad;
  int16_t spacing1;
  uint8_t cellpadding, own_pad, stretch, vcentre, h_pct, scroll, ln_kind, ln_n, transformed, scroll_x, from_block,
      pct_only, grow_basis, sizing, in_wrap_row, fill_h;
  int16_t ib_grow;
  uint8_t in_nowrap;
  int16_t scroll_top, box_min_h;
  uint8_t shrink_kw, radius_kind, radius_px, ovf_hidden, clip_h, h_from_min;
  int16_t left, top, right, bottom;  // -32000 auto
  int16_t pos_calc[4];
  uint8_t pos_frac[4];
  int16_t shift_tx, shift_ty;
  uint8_t shift_tx_pct, shift_ty_pct;
  int16_t rel_off[3];
  int16_t pad_pct, w_px;
  uint8_t w_pct_h, basis_pct, basis_pct_h;
  int16_t basis_px;
  uint8_t w_from_trk, g_row, g_col, g_rspan, g_auto;
  int16_t rgap, min_h;
  uint16_t* rows_h;
  uint8_t n_rows_h;
  int16_t z;
  uint8_t trk_mixed;
  int16_t flex_grow, flex_shrink1;
  uint8_t basis_kw;
  int16_t outer;
  uint8_t min_w_pct, aspect, clip_mode, grid, table_like, trk_fixed;
  const void* tracks;    // copy of the grid template track list (CssTracks)
  uint8_t out_of_flow;   // positioned grid child without a grid position
};

struct Document {
  LayoutItem* first;
  LayoutItem* last;
  char title[128];
  char base_url[1024];
  uint64_t n_items;
  uint32_t oom;          // the list ends where an allocation failed
  uint8_t checked_css;   // a checked control whose state the page's :checked rules test
  uint64_t page_bg;      // 0xRRGGBB
  uint64_t page_fg;
  uint8_t dyn_sizes[3];  // pixel sizes of text-size classes 14, 15 and 11; 0 = built in
  char** nw_links;       // targets the page opens in a new window
  int32_t n_nw_links, nw_links_cap;
  uint16_t page_inset;
  TextStyle* ts;
  uint32_t n_ts, ts_cap;
  BlockStyle* bs;
  uint32_t n_bs, bs_cap;
  PageImage* images;     // newest first
  uint32_t n_images;
  Form* forms;           // newest first
  FormField* fields;     // document order
  uint32_t utf8;
  uint32_t n_rules;
  uint16_t breakpoints[64];
  uint32_t n_breakpoints;
  uint32_t style_w;
  uint64_t style_bytes;
  char refresh_url[1024];
  uint32_t refresh_delay;
  PageMenu* menus[64];
  uint32_t n_menus;
  uint32_t fixed_box;
  uint64_t open_folds;
  uint32_t n_folds;
  uint8_t kvbx_hidden[251];  // bit (id % 8) of byte (id / 8): a data-kvbx box the parser skipped as hidden
  // Kept by the browser core for re-rendering.
  uint8_t keep_src;
  char* src;
  uint64_t src_len;
  char src_charset[24];
};

// Limits the whole parser keeps.
constexpr int HTML_MAX_DEPTH = 46;
constexpr int HTML_MAX_ATTRS = 20;
constexpr int HTML_TAG_MAX = 63;
constexpr int HTML_STYLES_MAX = 1024;
constexpr int HTML_MENUS_MAX = 64;
constexpr int HTML_OPTIONS_MAX = 512;
constexpr int HTML_NW_LINKS_MAX = 4096;

// ---------------------------------------------------------------------------------------------------------------
// Text-size classes shared with layout and painting.

extern int st_si_px[16];
extern uint32_t st_si_gen;
// The Document's adjustable sizes (classes 14, 15, 11) into st_si_px; null restores the built-in sizes.
void st_si_doc(const Document* doc);

// ---------------------------------------------------------------------------------------------------------------
// Entry points.

extern const char* html_src_start_cur;
// Almost-standards mode of the last parse (a transitional or frameset document type with a system identifier).
extern int css_almost;

Document* html_parse(Zone* zone, const char* src, size_t len, const HtmlParseOpts* opts);
Document* doc_from_text(Zone* zone, const char* title, const char* text, int latin2);
void html_scan_names(CssSheet* sheet, const char* start, const char* end);
