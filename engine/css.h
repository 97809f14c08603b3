// The style engine: name hash, colours, lengths and calc(), style sheets with their rule store, media queries,
// @supports, selector compiling and matching, nesting and @scope, declarations and the cascade into computed style.
//
// Single task, not re-entrant: the parser, the matcher and the value readers keep module state.
// Memory comes only from zones (zone_alloc and friends) and the C library, so the script add-on can build the
// same engine over its heap zone stub.
#pragma once
#include <cstddef>
#include <cstdint>

struct Zone;

// ---------------------------------------------------------------------------------------------------------------
// Globals shared with the browser core, the interface and the HTML parser.

extern int css_quirks;          // quirks mode: unitless lengths count as px
extern int css_rem_px;          // root font size in px (16 until a root rule sets it)
extern int css_prefers_dark;    // 1 when the dark colour scheme is preferred
extern int css_hover_on;        // non-zero: :hover compiles
extern int css_hover_cnt;       // compiled :hover compounds
extern int css_grad_on;         // gradients as "korvane-grad:" pseudo-URLs
extern int css_grid_on;         // line-pattern gradients as "korvane-grid:" pseudo-URLs
extern int css_filter_disabled; // non-zero: no name ever enters a sheet's name filter
extern int css_vh;              // page view height in px, at least 100 (560 until the first layout)

extern int g_alpha;             // alpha (percent) of the colour last parsed by css_color
extern int g_vw;                // viewport width of the sheet whose declarations are parsed (640 when < 1)
extern int64_t g_calc_px;       // px part left by a mixed % calc()
extern int g_calc_hp;           // the last calc_value length had a percentage part
extern int g_calc_em;           // while set, calc() counts em as 32 px (line-height probe)
extern int g_calc_em_px;        // the em size calc() uses when the cascade knows it (0: 16 px)
extern int g_calc_em_seen;      // set when calc() read an em length
extern int g_calc_pct_ref;      // the width a margin's or padding's mixed % calc() refers to (0: the viewport's)
extern int g_calc_pct_seen;     // set when that width was used

extern uint64_t css_dbg_budget, css_dbg_bytes, css_dbg_n;
extern uint64_t css_dbg_bfull, css_dbg_zfail, css_dbg_rules;
// Work counters the tests bound: var() expansions made, attribute text bytes parsed into the attribute cache,
// substring (*=) searches run and attribute bytes lowered for case-insensitive ones.
extern uint64_t css_dbg_var_steps, css_dbg_attr_bytes, css_dbg_substr_calls, css_dbg_lowered;

// ---------------------------------------------------------------------------------------------------------------
// Compiled declaration (16 bytes). kind: 0 number/keyword, 1 length, 2 colour, 3 raw text resolved at cascade
// time, 4 raw custom-property definition, 5 a CSS-wide keyword for the fields of `op` (value 1 inherit,
// 2 initial, 3 unset, 4 revert; for op 134 the unit byte names the edge). Kinds 3 and 4 point `value` at
// "name" NUL "value" NUL. Op 5 (font-weight) keeps the weight / 5 in its unit byte (201 bolder, 202 lighter;
// 0: the value alone, 0 normal or 1 bold), its value staying the bold flag.

struct CssDecl {
  uint8_t op;
  uint8_t important;
  uint8_t kind;
  uint8_t unit;     // 0 px, 1 em, 2 rem, 3 %, 4 pt, 5 auto, 6 em + px (line height)
  uint8_t pad[4];
  int64_t value;
};
static_assert(sizeof(CssDecl) == 16, "CssDecl is 16 bytes");
// The most records one declaration compiles to (the largest shorthands); every caller's buffer holds this many,
// and a declaration that would need more is dropped whole.
constexpr int CSS_DECL_OUT_MAX = 32;

// A stored declaration block: count, flags (bit 0 some !important, bit 1 font-size, bit 2 custom property),
// then `count` CssDecl.
struct CssDeclBlock {
  uint16_t count;
  uint8_t flags;
  uint8_t pad[5];
  CssDecl d[1];
};
enum { CSS_DB_IMPORTANT = 1, CSS_DB_FONT_SIZE = 2, CSS_DB_CUSTOM = 4 };

// ---------------------------------------------------------------------------------------------------------------
// Compiled selectors.

struct CssCondition {
  uint8_t op;          // 0 [name], 1 =, 2 ~=, 3 |=, 4 ^=, 5 $=, 6 *=
  uint8_t icase;
  uint8_t name_len;    // at most 23
  uint8_t value_len;   // at most 47
  uint8_t name_long;   // the name had more than 23 bytes
  char name[24];       // lower case
  char value[48];      // escapes resolved
  uint64_t name_hash;  // css_hash of the name as written
};

struct CssCompound {
  uint64_t tag;        // 0 none or *
  uint64_t id;
  uint64_t classes[3];
  uint8_t n_classes;
  uint8_t comb;        // how entry k+1 relates: 1 descendant, 2 child, 3 adjacent, 4 general sibling; 0 last
  uint8_t link;        // 1 :link, 2 :visited, 3 :any-link
  uint8_t flags;       // CSS_CF_*
  uint8_t n_conds;
  uint8_t nth_kind;    // CSS_NTH_*
  int16_t nth_a, nth_b;
  CssCondition* conds;
  CssCompound* sub;    // :not() or :has() argument
  uint8_t n_sub;
};
enum {
  CSS_CF_HOVER = 0x01,
  CSS_CF_HAS_CHILD = 0x02,   // :has(> x)
  CSS_CF_HAS = 0x04,         // sub is a :has() argument
  CSS_CF_HAS_NOT = 0x08,     // :not(:has(x))
  CSS_CF_HAS_NEXT = 0x10,    // :has(+ x)
  CSS_CF_HAS_SUBNOT = 0x20,  // the :has() compound carries a :not() of this compound in its own sub
  CSS_CF_NOT_LIST = 0x40,    // sub is a list of n_sub :not() arguments
};
enum {
  CSS_NTH_NONE = 0, CSS_NTH_CHILD = 1, CSS_NTH_TYPE = 2, CSS_NTH_LAST_CHILD = 3, CSS_NTH_ONLY_CHILD = 4,
  CSS_NTH_LAST_TYPE = 5, CSS_NTH_EMPTY = 6, CSS_NTH_LAST = 7, CSS_NTH_FIRST_LAST = 8,
};

struct CssSelector {
  uint8_t n_compounds; // 1..8
  uint8_t pseudo;      // 0 none, 1 ::before, 2 ::after
  uint8_t pad[6];
  CssCompound compounds[1]; // [n_compounds], entry 0 the subject (rightmost)
};

struct CssRule {
  CssRule* next;
  CssSelector* selector;
  CssDeclBlock* decls;     // shared by all rules made from one selector list
  uint16_t specificity;    // ids bits 10-13, classes 5-9, types 0-4
  uint16_t order;
  uint8_t layer;           // 0 outside any @layer
  uint8_t cq_static;
  uint16_t cq_len;
  uint64_t cq_name;
  const char* cq_text;     // @container condition, null outside @container
  uint64_t attr_key;
};

// ---------------------------------------------------------------------------------------------------------------
// The compiled form of all style sheets of one origin.

struct CssVarSlot;

struct CssSheet {
  Zone* zone;
  uint8_t has_checked;
  uint64_t bytes_used;
  uint64_t byte_budget;
  int32_t viewport_w;
  uint32_t order_next;
  int32_t rule_count;
  int32_t full;
  uint16_t breakpoints[64];
  int32_t n_breakpoints;
  CssRule* by_id[128];
  CssRule* by_class[512];
  CssRule* by_tag[64];
  CssRule* by_attr[64];
  CssRule* universal;
  CssVarSlot* vars;
  int32_t parse_seq;
  int32_t seq_last;
  int32_t n_vars;
  int32_t in_root_rule;
  int32_t prescan;
  int32_t raw_values;
  int32_t layer_depth, layer_cur;
  uint64_t layer_names[64];
  int32_t n_layers, n_anon_layers;
  const char* cq_text;
  uint16_t cq_len;
  uint8_t cq_static;
  uint64_t cq_name;
  uint8_t var_used[256];
  uint8_t var_defined[256];
  uint8_t name_filter[2048];
  uint8_t* dropped;
  int32_t filter_on;
  int32_t n_pseudo_rules;
  uint64_t feature_class;
  int32_t n_feature_rules;
};

// ---------------------------------------------------------------------------------------------------------------
// What the matcher knows of one open element (the HTML parser fills it; the test tree builder plays its part).
//
// Cache markers. A record starts zeroed and then goes through css_el_init, which sets last_c to -1:
//   last_c     -1 not asked yet, 0 not last, 1 last (is_last)
//   last_t      0 not asked yet, 1 last of its type, 2 not (is_last_type)
//   n_after_c   0 not asked yet, else following element siblings + 1 (n_after), i.e. the position from the end
// A record copied into the parent's sibling ring keeps the markers it had when copied; the matcher only ever
// fills a marker that still says "not asked", so a copy answers the same as the original.
//
// The sibling ring. The parent keeps copies of its last 8 element children, slot = children written modulo 8.
// `prev` of a record points at the ring slot of its previous element sibling (null for the first child). A new
// child is written into the ring only after it has been styled, so while an element is matched the ring holds
// exactly its 8 nearest previous siblings and never the element itself. Because slots are reused, an old
// record's `prev` may later point at a newer sibling; the matcher therefore follows `prev` only while the child
// index `nth` strictly falls, and walks at most 8 steps for `~`. `~` thus reaches the 8 previous siblings,
// `+` only the one right before, and neither can reach the element itself or a following sibling.
//
// Cost. The matcher asks is_last, is_last_type and n_after of every element a :last-child, :last-of-type,
// :only-child or :nth-last-* compound reaches, so the look-ahead counts a parent's element children (in all and
// per tag) once, on the first question about any of them, and answers from nth, nth_type and those counts;
// scanning the following siblings for each question costs the square of the number of children.
//
// :has(). The callback order is (element, tag, class, id, mode): the parser's look-ahead routine
// elem_has_sub(record, tag hash, class hash, id hash, mode) is stored directly in css_has_sub; hashes are 0 for
// "any"; mode 0 descendant, 1 child, 2 the next sibling.

struct ElementRecord;
using CssElFn = int (*)(ElementRecord* el);
using CssHasSubFn = int (*)(ElementRecord* el, uint64_t tag, uint64_t cls, uint64_t id, int mode);

struct ElementRecord {
  uint64_t tag;
  uint64_t id;
  uint64_t cls[24];
  int32_t n_cls;
  int32_t link;            // 0 not a link, 1 link, 2 visited
  const char* attr;        // raw attribute text of the start tag
  const char* attr_end;
  int16_t nth;             // 1-based among the parent's element children
  int16_t nth_type;        // 1-based among same-tag siblings
  ElementRecord* prev;     // previous element sibling in the parent's ring
  int8_t last_c;
  uint8_t last_t;
  CssElFn is_last;
  CssElFn is_last_type;
  CssElFn n_after;
  int16_t n_after_c;
  const char* src;         // first byte after the start tag
  const char* src_end;
  char name[12];           // tag name, at most 11 characters
};

// Zeroes a record and sets its cache markers to "not asked".
void css_el_init(ElementRecord* el);

// 256-bit ancestor filter (8 words of 32 bits).
struct CssAbl { uint32_t w[8]; };

// One recorded match: origin in bits 48+, layer 40-47 (255 outside layers), specificity 16-29, order 0-15.
struct CssMatch {
  CssRule* rule;
  uint64_t key;
};
enum { CSS_MAX_MATCH = 48 };

extern int want_pseudo;                  // 0 plain rules, 1 ::before, 2 ::after
extern uint64_t g_hit_over;              // collections cut at CSS_MAX_MATCH
extern ElementRecord* css_hover_el;
extern CssHasSubFn css_has_sub;
extern int css_cq_n;                     // enclosing query containers, entry 0 first
extern uint64_t css_cq_nm[16], css_cq_nm2[16];
extern int16_t css_cq_wd[16];

// ---------------------------------------------------------------------------------------------------------------
// Name hash and colours.

uint64_t css_hash(const char* text, size_t len);
int css_color(const char* text, int len, uint64_t* out);
const char* num100(const char* p, const char* end, int64_t* out);
int hexv(int ch);
int ieq(const char* text, int len, const char* word);

// ---------------------------------------------------------------------------------------------------------------
// Lengths, calc() and other values.

// A grid track list (338 bytes).
struct CssTracks {
  uint16_t n_tracks;
  uint16_t min_px[24];
  uint16_t fixed[24];
  uint16_t fr[24];
  uint16_t line_name[12];
  uint16_t line_pos[12];     // 0: unused entry
  uint16_t max_px[24];
  uint16_t pct[24];
  uint16_t track_kind[24];
};
static_assert(sizeof(CssTracks) == 338, "track list record");

int parse_len(const char* text, int len, CssDecl* out);
int calc_value(const char* text, int len, int64_t* out, int* unit);
int len_expr(const char** cur, const char* end, double* out, int depth);
int num_expr(const char** cur, const char* end, double* out, int depth);
void pct_px_adj(CssDecl* d);
int parse_lh(const char* text, int len, CssDecl* out);
int fam_serif(const char* text, int len);
int tracks(const char* text, int len, CssTracks* out);
void row_track_min(const char** text, int* len);
uint16_t grid_line(int a, int a_span, int b, int b_span);
const char* content_str(const char* text, int len);
int words(const char* text, int len, const char** starts, int* lens, int max);
int has_word(const char* text, int len, const char* word);
const char* nstr(const char* text, int len, const char* word);

// ---------------------------------------------------------------------------------------------------------------
// Gradients and background values.

extern int g_gmin;  // while set, grad_avg accepts stops down to 70 % alpha
int grad_spec(const char* text, int len, char* out);   // 256-byte out: "korvane-grad:..."
int grad_grid(const char* text, int len, char* out);   // 64-byte out: "korvane-grid:..."
int grad_avg(const char* text, int len, uint64_t* out_rgb);
int grad_band(const char* text, int len, uint64_t* out_rgb, int* out_pos);
int bimg_grad(const char* text, int len, uint64_t* out_rgb, int* out_fades, int* out_axis);
uint64_t with_alpha(uint64_t colour);
int grid_color(const char* text, int len, uint64_t* out_rgb, int* out_alpha);
int bg_rep(const char* text, int len);
int bg_pos(const char* const* words, const int* lens, int n, int important, CssDecl* out);
int css_abs_url(const char* url, int len, char* out, int cap);

// ---------------------------------------------------------------------------------------------------------------
// Style sheets and the rule store.

using CssImportFn = void (*)(void* ud, const char* absolute_url, CssSheet* sheet);

CssSheet* css_new(Zone* zone, int viewport_w, uint64_t byte_budget);
int css_parse(CssSheet* sheet, const char* text, size_t len);
void css_parse_all(CssSheet* sheet, const char* text, size_t len);
void css_prescan_vars(CssSheet* sheet, const char* text, size_t len);
size_t css_safe_cut(const char* text, size_t len);
const char* css_set_base(const char* url);
void css_set_import(CssImportFn fn, void* ud, const char* page_url);
uint64_t css_bytes(const CssSheet* sheet);
int css_rules(const CssSheet* sheet);
void* salloc(CssSheet* sheet, size_t n);
void add_rule(CssSheet* sheet, CssSelector* sel, CssDeclBlock* decls, uint16_t specificity);
void parse_block(CssSheet* sheet, const char* text, size_t len);

// ---------------------------------------------------------------------------------------------------------------
// Declaration blocks, custom properties, var() and attr().

// One custom-property definition of an element's list (the head is the highest-priority definition).
struct CssVarNode {
  CssVarNode* next;
  uint64_t hash;
  const char* value;
  uint32_t seq;
};

// One declaration into compiled records (at most 16; 0 = dropped).
int compile_decl(const char* name, int name_len, const char* value, int value_len, int important, CssDecl* out);

int parse_decls(CssSheet* sheet, const char* text, int len, CssDecl* out, int max);
int parse_decls0(CssSheet* sheet, const char* text, int len, CssDecl* out, int max);
void var_set(CssSheet* sheet, const char* name, int name_len, const char* value, int value_len);
int var_subst(CssSheet* sheet, const char* text, int len, char* out, int cap, int depth);
int attr_subst(const char* text, int len, char* out);
int uses_vover(CssSheet* sheet, const char* text, int len);
void* rawtmp_alloc(CssSheet* sheet, size_t n);

// ---------------------------------------------------------------------------------------------------------------
// Media queries, breakpoints and @supports.

int media_ok(CssSheet* sheet, const char* text, int len);
int css_media(CssSheet* sheet, const char* text);
int css_breakpoints(const CssSheet* sheet, uint16_t* out, int max);
int supports_not(const char* text, int len);

// ---------------------------------------------------------------------------------------------------------------
// Selector compiling.

enum { CSS_SEL_MAX = 319, CSS_EXP_MAX = 32 };
int sel_expand(const char* text, int len);
// The results of the last sel_expand: text, length and specificity adjustment (ids, classes, types) of each.
int css_exp_get(int i, const char** text, int* len, uint16_t* adj);
CssSelector* compile_sel(CssSheet* sheet, const char* text, int len, uint16_t* specificity);
uint16_t sel_spec_est(const char* text, int len);
int not_list(const char* text, int len, char* out);
int parse_nth(const char* text, int len, int* a, int* b);
int feat_name(const char* text, int len);

// ---------------------------------------------------------------------------------------------------------------
// Selector matching and the ancestor filter.

void css_abl_from(const ElementRecord* el, const CssAbl* parent_filter, CssAbl* out);
void css_set_abl(ElementRecord* stack, const CssAbl* filters);
void collect(CssRule* list, int kind, uint64_t key, ElementRecord* stack, int index, int origin, CssMatch* out,
             int* count);
int match_from(const CssSelector* sel, int k, ElementRecord* stack, int n, ElementRecord* el);
int match_comp(const CssCompound* c, ElementRecord* el);
int attr_ok(const CssCondition* cond, ElementRecord* el);
int nth_ok(int a, int b, int position);
int elem_empty(ElementRecord* el);
int cq_ok(const CssRule* rule);
void css_attr_cache_clear();

// All candidate lists of one sheet for stack entry `index`, in the cascade's order (id, classes, tag,
// attributes, universal).
void css_collect_all(CssSheet* sheet, ElementRecord* stack, int index, int origin, CssMatch* out, int* count);

// ---------------------------------------------------------------------------------------------------------------
// Name filter, sheet reuse and declaration checks.

extern CssSheet* css_filter_chk;  // while set, css_filter_add checks a document against this kept sheet
extern int css_filter_miss;       // set by that check: the document names something the sheet dropped

void css_filter_add(CssSheet* sheet, const char* name, int len);
int css_filter_has(const CssSheet* sheet, uint64_t hash);
void css_sheet_track(CssSheet* sheet);
void css_sheet_reuse();
int css_has_checked(const CssSheet* sheet);
uint64_t css_feature_class(const CssSheet* sheet);
int css_prop_known(const char* property);
int css_value_sane(const char* value);
// The add-on's declaration check: 1 when the property (with the value, when given) is one the engine takes.
int css_decl_ok(const char* property, const char* value);
// Frees the check's private sheet (the add-on calls it as it ends).
void css_decl_ok_end();

// ---------------------------------------------------------------------------------------------------------------
// The cascade and the computed style. Lengths in px unless said; flags are 0/1.

struct ComputedStyle {
  // Colours (0xTTRRGGBB, TT the transparency; 0xff000000 none).
  uint64_t color, bg, bg_eff, bg_parent;
  uint8_t paint_flag;
  // Text metrics.
  int16_t font_px, line_px;
  int8_t letter_px;
  uint16_t col_width;
  uint8_t col_count_max;
  int16_t spacing_px1;
  uint8_t collapse;
  int16_t cellpadding;
  int16_t gap_col_inh, gap_row_inh;
  uint16_t display_inh;  // the parent's display bits, which css_inherit clears from display itself
  uint16_t line_pct;
  // Margins.
  int16_t margin_top, margin_bottom, margin_left, padding_left, margin_lr_sum, margin_left_pct, margin_right_pct,
      margin_right;
  int16_t max_width;
  uint16_t min_width;
  uint8_t min_width_pct, min_width_zero, max_width_pct, margin_auto_both;
  // Kind and text.
  uint8_t display, text_align, white_space, text_transform;
  uint8_t bold, italic, underline, list_none, hidden, mono, text_invisible;
  uint8_t border_none_bits, bg_clip_text;
  int8_t tshadow_x, tshadow_y;
  uint64_t tshadow_color;
  uint8_t list_numbered;
  uint16_t mask_w, mask_h;
  uint8_t items_baseline, icon_font, serif, valign;
  int16_t valign_px;
  uint8_t valign_extra, float_side, clear_side, flex_column, inline_level, caption;
  // Width and flex.
  uint8_t width_pct;
  int16_t width_px;
  uint8_t table_fixed, flex_grow_set;
  uint16_t flex_grow, flex_shrink;
  uint8_t basis_kw, flex_shrink_kw, radius_kind, radius_px, bg_band;
  const char* bg_image;
  const char* mask_image;
  uint64_t mask_color;
  int16_t areas_slot[8];
  const void* track_list;
  const void* grid_areas;
  int16_t grid_cols_n, grid_area;
  uint8_t grid_area_flag;
  uint64_t fill;
  uint8_t justify_extra, justify, flex_wrap, scroll_x, flex_item_fix;
  // Height.
  int16_t height_px;
  uint8_t height_pct, auto_left, auto_right, items_center, items_align, wrap_reverse;
  int16_t padding_right;
  uint16_t max_height_px;
  uint8_t max_height_pct;
  uint16_t min_height;
  uint8_t min_height_full, overflow_hidden, overflow_y_hidden, is_grid, grid_cols, col_flags, grid_col_end,
      grid_col_span, grid_row, grid_col;
  uint64_t grid_line_name;
  uint8_t grid_row_span;
  int16_t basis_px;
  // Visibility.
  uint8_t hidden_by_opacity, fade_light, fade_dim, bg_kind;
  const CssVarNode* vars;
  uint8_t border_top_given, basis_pct, max_width_pct_frac, width_pct_frac, basis_pct_frac;
  int16_t width_calc_px, basis_calc_px, min_width_calc_px, max_width_calc_px;
  uint8_t align_saved, align_self, vert_auto_bits, align_saved2, align_set, text_indent_flag;
  int16_t gap_col;
  // Borders: top, right, bottom, left.
  uint8_t border_w[4];
  uint64_t border_color[4];
  // Relative offsets.
  int16_t rel_x, rel_y, rel_x_pct, rel_y_pct, rel_tx_pct;
  uint8_t rel_pct_set;
  int16_t padding_top, padding_bottom, margin_top_copy, margin_bottom_copy;
  uint8_t border_box, clips;
  const char* bg_image2;
  uint8_t bg_image2_repeat_x;
  // Positioning.
  uint8_t pos_kind, rel_kind, pos_pct_bits;
  int16_t pos_left, pos_top, pos_right, pos_bottom;  // -32000 not set
  int16_t pos_calc_px[4];
  uint8_t pos_frac[4];
  int16_t shift_tx, shift_ty;
  uint8_t shift_px_only;
  int16_t shift_tx_px;
  uint8_t shift_tx_pct, shift_ty_pct;
  uint8_t aspect_pct, object_fit, container;
  uint64_t container_name, container_name2;
  uint8_t height_zero, height_from_min, width_zero, width_auto;
  int16_t order;
  uint8_t pinned_top, calc_h_set;
  int16_t calc_h_pct, calc_h_px;
  uint8_t appearance, shadow;
  uint64_t shadow_color;
  uint8_t height_content, width_content, flex_to_block, justify_items, place_kw, content_center;
  int16_t gap_row;  // -1 unset
  uint8_t gap_row_big, auto_flow_column, grid_rows_n;
  uint16_t row_px[4];
  uint16_t auto_rows_px, auto_cols_px;
  uint8_t flex_reverse, vertical_text, transformed, rotated, origin_bottom_left, line_clamp, col_count_css;
  uint16_t col_width_css;
  int16_t z_index;
  int16_t bg_pos_x, bg_pos_y;
  uint8_t bg_pos_pct_bits, bg_pos_set, bg_repeat, bg_fixed;
  uint16_t bg_size_w, bg_size_h;
  uint8_t bg_size_kw, scroll_y, contents, font_zero;
  // Set by the parser when an image's colour replaced the background colour, which bg_before keeps.
  uint8_t bg_from_img;
  uint64_t bg_before;
};

struct ApplyState;

// The root element's starting point, and a child's starting point from its parent's computed style.
void css_root(ComputedStyle* style);
void css_inherit(const ComputedStyle* parent, ComputedStyle* child);
// The computed style of elements[index]: `style` holds the inherited values on entry. hints and inline_style
// may be null.
void css_apply(CssSheet* ua_sheet, CssSheet* author_sheet, ElementRecord* elements, int index, const char* hints,
               const char* inline_style, ComputedStyle* style);
// The content text of the winning ::before (which 1) or ::after (2) rule, or null.
const char* css_pseudo(CssSheet* author_sheet, ElementRecord* elements, int index, int which, int* out_pct);
void css_pseudo_apply(CssSheet* author_sheet, ElementRecord* elements, int index, int which, ComputedStyle* style);

void apply_one(ComputedStyle* style, const CssDecl* decl, int parent_font_px, int viewport_w, ApplyState* state);
void evars_build(ComputedStyle* style, const CssMatch* matches, int n, const CssDecl* inline_decls, int n_inline,
                 CssSheet* author_sheet);
void apply_decls(ComputedStyle* style, const CssDecl* decls, int count, int importance, int font_pass,
                 int parent_font_px, int viewport_w, ApplyState* state);
