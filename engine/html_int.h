// The HTML parser's private records and routines, shared by its source files and its tests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/url.h"
#include "engine/css.h"
#include "engine/html.h"

#include <string>

constexpr int HTML_LEVELS = 49;  // level 0 is html, then 46 below it, with room for the synthetic ones
constexpr int HTML_TEXT_BUF = 512;

// One tag as the tokenizer read it, with the attribute index built on the first lookup.
struct HtmlToken {
  char name[64];
  uint32_t end_tag;
  uint32_t self_close;   // void element written with "/>"
  const char* attr;      // from after the name to before the closing ">"
  const char* attr_end;
  uint8_t n_idx;         // 0 not built; 1 + count when built; 255 overflow
  uint8_t name_len[HTML_MAX_ATTRS];
  const char* name_at[HTML_MAX_ATTRS];
  const char* val_at[HTML_MAX_ATTRS];
  const char* val_end[HTML_MAX_ATTRS];
};

// The decoration of the nearest decorated inline ancestor.
struct InlineDec {
  uint64_t bg;           // 0xff000000 none
  uint64_t bc[4];
  uint8_t bw[4];
  uint8_t pad[4];        // left, right, top, bottom
};

// Box kinds of a level.
enum : uint8_t { BK_NONE = 0, BK_TABLE = 1, BK_ROW = 2, BK_CELL = 3, BK_FLEX = 4 };

// One tag among a parent's element children: how many have been opened so far and, once the look-ahead has
// counted them, how many there are in all.
struct KidTag {
  uint64_t tag;
  int16_t seen;
  int16_t total;
};

struct ParseLevel {
  char tag[64];
  ComputedStyle cs;
  const char* link;
  uint16_t indent;
  // What the close acts on.
  uint8_t closes_block, has_block, box_kind, wrap_cell_end, anon_cell, fold1, float_box, grid_item, clear_after,
      iblock, bottom_gap, form_owner, label_owner;
  uint8_t from_block;    // an inline-block made from a block for a flex row
  uint8_t grid_in_row;   // a grid child of a flex row: an inline-block holding its grid
  uint8_t iblock_table;  // a table wrapped in an inline-block
  uint8_t nowrap_kids;   // a clipping nowrap block whose source holds blocks: layout keeps its first line
  uint8_t grid_cols, grid_uniform, grid_rebuild, grid_explicit;
  int16_t grid_cursor;    // cells placed in a grid container so far, counting spans
  LayoutItem* container_item;
  LayoutItem* before_block;
  uint16_t kvbx;
  uint8_t kvbx_item;     // an item of the element's own carries its kvbx number
  uint16_t inline_kvbx;  // the kvbx number of the innermost measured inline element around, for its texts and images
  LayoutItem* block_item;
  uint16_t visible_kids;
  ElementPath* path;
  uint8_t details_closed;
  uint8_t menu_owner;
  LayoutItem* menu_item;
  const char* after_text;
  ComputedStyle* after_cs;
  uint8_t saved_line_start;
  int16_t n_kids;
  uint16_t ring_n;
  int16_t n_images_open;
  // Per-tag counts of the element children; past the inline table they move to a larger one in the page zone.
  KidTag kid_in[8];
  KidTag* kid_more;
  int16_t n_kid_tags, kid_cap;
  int16_t kids_total;     // element children in all, 0 until the look-ahead has counted them
  ElementRecord ring[8];
  // Order tracking of flex containers.
  LayoutItem* order_before;
  uint16_t order_first;
  uint8_t order_on, order_nonzero, order_overflow;
  int16_t order_running;
  uint8_t stray_text;
  int16_t content_w;     // estimate of the content width, 0 unknown
  uint8_t kid_bg_on;
  uint64_t kid_bg;
  uint8_t fills_vh;
  uint8_t centre_mark;   // align centring: 1 centre, 2 right
  uint8_t float_inside;
  uint8_t table_like;     // an element other than table shown as a table
  uint8_t icon_drawn;     // the element's background or mask was drawn as an icon
  uint8_t slider;
  int16_t slider_off, slider_x;
  uint8_t flex_kids;
  uint8_t pos_imgs;
  int32_t list_no;        // items numbered so far in this list
  int16_t indent_neg;     // how far a negative left margin reaches past the indent (0..399)
  uint8_t h_pct_d;        // derived height percentage inside an absolute box stretched by its offsets
  uint8_t stack_first;    // a one-column grid: its first child placed at row 1, column 1 has opened
  uint8_t contents_of;    // display contents holding its parent's container role
  uint8_t flex_sized;     // the width comes from the flex container
};

struct FloatRec {
  int16_t depth;
  uint8_t side;
};

// A hidden element's content, for the page menus that buttons open.
struct HiddenRange {
  const char* start;
  const char* end;
  int16_t depth;
};

struct ParseState {
  Zone* zone;
  Document* doc;
  const HtmlParseOpts* opts;
  int charset;
  int latin2;
  CssSheet* sheet;
  UrlParts page;
  int page_ok;
  ParseLevel lv[HTML_LEVELS];
  ElementRecord el[HTML_LEVELS];
  CssAbl* abl;
  int32_t depth;
  int32_t overflow_depth;  // start tags beyond the nesting limit, still open
  uint32_t ovf_names[64];  // their name hashes, innermost last
  // Text buffer and line state.
  char buf[HTML_TEXT_BUF];
  int32_t blen;
  uint8_t space_pending, line_start;
  uint8_t blank_kept;  // a blank was written before a horizontal space: the next one collapses into it
  // Margin state.
  uint8_t m_pending;
  int32_t m_pos, m_neg;
  uint8_t m_content, m_top, m_separate;
  int32_t n_containers;
  // Flags of the driver.
  uint8_t doctype_seen, body_seen, has_kvbx;
  uint64_t target_hash;
  const char* src;
  const char* src_end;
  const char* raw_s[64];
  const char* raw_e[64];
  int32_t n_raw;
  uint8_t raw_script[64];  // the range is a script's
  uint8_t sheet_reused;
  uint8_t oom;
  ParseLevel root_box;
  uint8_t root_box_open;
  uint8_t root_taken;      // the html tag has been read
  // Start-tag handler state.
  Form* cur_form;
  ComputedStyle* pseudo_cs;
  ElementPath* pending_path;
  uint8_t root_bg_set;
  uint8_t hover_sprite;
  int16_t hover_x, hover_y;
  int8_t row_align;
  uint64_t link_color;
  uint8_t link_color_set;
  ComputedStyle* before_cs;
  const char* before_text;
  FloatRec floats[16];
  int32_t n_floats;
  const char* anchor;      // pending anchor name
  uint8_t anchor_target;
  int32_t label_no, n_labels;
  int32_t menu_pending;
  int32_t n_grads;
  LayoutItem* last_bg_item;
  uint16_t last_bg_bsid_old;
  const char* last_bg_url;
  uint8_t paint_flag;
  // Order list shared by open flex containers.
  LayoutItem* order_last[256];
  int16_t order_key[256];
  int32_t n_order;
  // Video bars.
  uint8_t vbar_done, vbar_prepared;
  const char* vbar_label[2];
  const char* vbar_url[2];
  int32_t n_vbar;
  // The chosen picture source.
  const char* pic_src;
  int32_t pic_depth;
  int16_t pic_w, pic_h;
  // Form fields.
  FormField* last_field;
  int32_t n_fields;
  uint8_t range_shown;
  // End items kept for closing a Document whose allocations failed.
  LayoutItem* reserve;
  int32_t n_reserve;
  int32_t n_sheets;
  uint64_t sheet_hash[96];
  // Hidden content feeding page menus and folds.
  HiddenRange hidden[6];
  int32_t n_hidden;
  uint64_t ctl_hash[6];     // ids named by aria-controls, waiting for their element
  int16_t ctl_menu[6];      // the page menu (1-based) each fills
  uint64_t toc_hash;        // id of the element a fold toggle controls
  FormField* toc_field;
  int32_t fold_cur;         // fold number + 1 of the fold just started, for the new level
  const char* btn_link;     // the link a button gives its element when its content is parsed as inline content
  // Symbols and identified svg elements of the source, for svg use elements that name them.
  const char** syms;
  int32_t n_syms;
  uint8_t sym_built;
  int32_t n_id_anchors;
};

// Module state shared across the parser's files.
extern uint8_t g_dyn_px[3];
extern uint8_t g_dyn_set[3];
void dyn_reset();

// Document model (interning, items, size classes).
Document* doc_new(Zone* zone);
uint16_t bsid_full(ParseState* ps, const BlockStyle* b);
uint16_t bsid(ParseState* ps, uint64_t bg, int align, int valign, int no_bg);
uint16_t bsid_s(ParseState* ps, uint64_t bg, int align, int valign, int fx);
uint16_t tsid_d(ParseState* ps, const ComputedStyle* cs, const InlineDec* dec);
uint16_t tsid(ParseState* ps, const ComputedStyle* cs);
void inline_dec(ParseState* ps, InlineDec* out);
int size_class(int px);
uint16_t style_bits(const ComputedStyle* cs, const char* link);
LayoutItem* add(ParseState* ps, int kind);
void set_oom(ParseState* ps);
void balance(ParseState* ps);
void line_height_of(const ComputedStyle* cs, int* lh, int* lh16, int fallback);

// Shared scanners.
const char* skip_to_gt(const char* p, const char* end);
const char* find_close(const char* p, const char* end, const char* name);
const char* skip_comment(const char* p, const char* end);  // p at "<!--"
int ci_ncmp(const char* a, const char* b, size_t n);
int ieq_n(const char* a, size_t alen, const char* b);
int is(const char* a, const char* b);
int in_list(const char* word, const char* list);
int text_nonspace(const char* p, const char* end);
const char* find_ci(const char* p, const char* end, const char* needle);
int tag_kind(const char* name);
uint32_t name_hash(const char* name);  // djb2 of a tag name
inline bool html_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool html_alpha(unsigned char c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }
inline bool html_alnum(unsigned char c) { return html_alpha(c) || (c >= '0' && c <= '9'); }

// Attributes, character references and links.
int get_attr(ParseState* ps, HtmlToken* t, const char* name, char* out, size_t size, int mode);
char* get_attr_dup(ParseState* ps, HtmlToken* t, const char* name);
int attr_decode(const char* v, size_t len, char* out, size_t size, ParseState* ps, int mode);
uint32_t entity(const char* p, const char* end, size_t* consumed);
// The ASCII text that a reference stands for in text mode, where the display has no glyph.
void resolve(ParseState* ps, const char* url, char* out, size_t size);
int link_again(const char* p, const char* end, const char* href);
const char* url_noscheme(const char* text, size_t* len);
void attr_index(HtmlToken* t);

// Element stack, element records and look-ahead.
void elem_of(ParseState* ps, HtmlToken* t, ElementRecord* el, char* id_out, size_t id_size, char* cls_out,
             size_t cls_size);
ElementPath* make_el(ParseState* ps, const char* tag, const char* id, const char* cls);
void implicit_close(ParseState* ps, const char* tag);
void pres_hints(ParseState* ps, HtmlToken* t, char* out);
KidTag* kid_tag(ParseState* ps, ParseLevel* lv, uint64_t tag, bool add);
extern ParseState* g_la_ps;  // the parse whose records the look-ahead callbacks answer from its levels
int elem_is_last(ElementRecord* el);
int elem_is_last_type(ElementRecord* el);
int elem_n_after(ElementRecord* el);
int elem_has_sub(ElementRecord* el, uint64_t tag, uint64_t cls, uint64_t id, int mode);
int elem_has_sub_scan(ElementRecord* el, uint64_t tag, uint64_t cls, uint64_t id, int mode);
void hasm_clear();
const char* skip_element(const char* p, const char* end, const char* name);
int subtree_content(const char* p, const char* end);
bool bg_paint_ok(const ComputedStyle* cs);
int is_void_name(const char* name);
int find_open(ParseState* ps, const char* tag, const char* stop);

// Emission and closing.
void flush(ParseState* ps);
void put_char(ParseState* ps, uint32_t cp);
void put_utf8(ParseState* ps, const char* text);
void put_str(ParseState* ps, const char* text);
void raw_byte(ParseState* ps, uint8_t b);
void pending_break(ParseState* ps);
void block_end(ParseState* ps, ParseLevel* lv);
void handle_close(ParseState* ps, const char* name);
void close_to(ParseState* ps, int depth);
void close_top(ParseState* ps);
void put_before(ParseState* ps);
void pseudo_elem(ParseState* ps, ComputedStyle* cs, const char* content);
void text_run(ParseState* ps, const char* s, const char* e);
void hspace(ParseState* ps, int width);
void hspace_inline(ParseState* ps, int width);
void put_anchor(ParseState* ps);
void cell_tail_gap(ParseState* ps);
int grid_cell(ParseState* ps, ParseLevel* lv, int span);
// html_order.cpp: CSS order in flex and grid containers.
bool flex_box(const ParseLevel* lv);
// At a child's start: the level begins noting its children when it is a flex box.
void order_open(ParseState* ps, ParseLevel* lv);
// At a child's close: notes the Document's last item as the end of the child's stretch, with its order.
void order_close(ParseState* ps, ParseLevel* parent, int order);
// At the container's close: its children's stretches in order.
void order_apply(ParseState* ps, ParseLevel* lv);
// At a block's end: an empty placeholder box is dropped with what it holds (true when it was).
bool empty_slot(ParseState* ps, ParseLevel* lv);
// An encoded gradient ("korvane-grad:") with a colour stop that is not opaque.
bool grad_translucent(const char* v);

// Driver helpers.
int safe_target(ParseState* ps, const char* url);
void html_root_bg(ParseState* ps, ComputedStyle* root);
void root_box_start(ParseState* ps);
void root_box_end(ParseState* ps);
void vbar_emit(ParseState* ps);

// Form fields and controls.
FormField* new_field(ParseState* ps, HtmlToken* t, int type, const char* value, int capacity);
void field_item(ParseState* ps, FormField* f, const ComputedStyle* cs, ParseLevel* lv);
void fld_style(ParseState* ps, HtmlToken* t, FormField* f, const ComputedStyle* cs);
int input_hidden(ParseState* ps, HtmlToken* t);
void hidden_input_tag(ParseState* ps, HtmlToken* t);
void hidden_inputs(ParseState* ps, const char* begin, const char* end);
const char* form_control(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* lv, const char* begin);
void handle_input(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* lv);
void menu_links(ParseState* ps, PageMenu* m, const char* begin, const char* end);
int grab_menu(ParseState* ps, HtmlToken* t, const char* begin, const char* end);
void radio_bars(ParseState* ps);
void addon_bar(ParseState* ps, const char* label, const char* text, const char* link);

// Images, frames and audio.
int srcset_pick(const char* set, int need, char* out, size_t cap, bool need_w);
PageImage* add_img(ParseState* ps, HtmlToken* t, const ComputedStyle* cs);
void picture_source(ParseState* ps, HtmlToken* t);
void image_item(ParseState* ps, PageImage* img, const ComputedStyle* cs, const char* link);
int svg_attr_px(const char* v, const ComputedStyle* cs);
PageImage* add_svg(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* tag_end, const char* end);
int svg_ext_syms(ParseState* ps, const char* s, const char* e, const char** starts, int* lens);
void radio_link(ParseState* ps, const char* url, const char* caption);
bool object_image(ParseState* ps, HtmlToken* t, std::string* attrs);
void frame_or_audio(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* body, const char* after);

// Hidden content, the visible path and floated void elements.
BoxAttrs* abs_dim(ParseState* ps, const ComputedStyle* cs);
void mark_float(ParseState* ps);
bool furniture_hidden(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const ParseLevel* parent);
void hidden_range_add(ParseState* ps, const char* begin, const char* after, int depth);
void ctl_menu_add(ParseState* ps, uint64_t hash, int menu);
void folds_and_menus(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* begin);
void visible_prep(ParseState* ps, HtmlToken* t, ComputedStyle* cs, bool voidel);
void floated_void(ParseState* ps, HtmlToken* t, ComputedStyle* cs,
                  void (*emit)(ParseState*, HtmlToken*, ComputedStyle*));
int btn_blockkid(const char* begin, const char* end);
void float_box_attrs(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, BoxAttrs* b, const ParseLevel* lv,
                     const ParseLevel* parent);
bool inline_block_change(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* lv, const ParseLevel* parent);
void iblock_attrs(ParseState* ps, const ComputedStyle* cs, BoxAttrs* b, const ParseLevel* parent);
// A void or inline element among the parts of a table made by CSS opens an anonymous cell to stand in.
void stray_void(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, ParseLevel* parent);
void empty_box_icons(ParseState* ps, HtmlToken* t, ParseLevel* lv, const char* begin);
void svg_item(ParseState* ps, PageImage* img, const ComputedStyle* cs, ParseLevel* parent);
void bg_block_icon(ParseState* ps, const ComputedStyle* cs, const char* link);
bool button_is_field(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* begin);
void button_menu(ParseState* ps, HtmlToken* t, FormField* f);

// Items of flex and grid containers.
int gcol_fr(const ComputedStyle* cs, int column);
void cell_width(ParseState* ps, LayoutItem* cell, ParseLevel* lv, int span);
// The width of a cell standing at column `first` of a container of `of_cols` of the grid's columns.
void cell_width_at(ParseState* ps, LayoutItem* cell, ParseLevel* lv, int first, int span, int of_cols);
// At a grid's close: column auto-flow gives its cells their places; a grid with placed or reordered cells is
// rebuilt as rows (true when it was).
bool grid_flow_col(ParseState* ps, ParseLevel* lv);
// A flex row laid out as lines of inline blocks (its items wrap).
inline bool wrap_row(const ComputedStyle* cs) { return cs->flex_item_fix && !cs->flex_column && !cs->is_grid; }
bool grid_rebuild(ParseState* ps, ParseLevel* lv);
void container_cols(ParseState* ps, ParseLevel* lv, BoxAttrs* b, bool in_box);
bool flex_item_display(ParseState* ps, HtmlToken* t, ComputedStyle* cs, const ParseLevel* parent, bool voidel);
LayoutItem* flex_item_cell(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* parent);

// Start tags.
const char* handle_open(ParseState* ps, HtmlToken* t, const char* attr_begin, const char* attr_end);
void block_start(ParseState* ps, ParseLevel* lv, ParseLevel* parent);
void bg_icon(ParseState* ps, const ComputedStyle* cs, const char* link);
