// Private to layout's source files: the run context, the module state and the routines the files share.
#pragma once
#include "engine/layout.h"
#include "engine/html.h"
#include "image/img.h"
#include "engine/css.h"
#include <cstring>

namespace lyi {

constexpr int LEVELS = 32;
constexpr int FLOATS = 32;
constexpr int LINE_IBLOCKS = 48;
constexpr int VGR_MAX = 64;
constexpr uint64_t STACK_NEED = 0x3000;
constexpr uint64_t NO_COLOR = 0xff000000ull;

struct CbRec {
  int32_t left, right, top, inner_h;
  uint8_t min_only;
  int32_t cbid;
};

struct Level {
  int32_t box;             // background Box, -1 none
  uint8_t align;
  int32_t save_right, save_left, save_base;
  int32_t y0;
  int32_t def_h;           // definite content height, 0 none
  int32_t nfloats;
  int32_t bx0, bx1;
  int32_t f0, b0;          // Frag and Box counts at the start
  int32_t border_ix;       // reserved border Boxes, -1 none
  int32_t b_content;       // the first Box of the content (after the background and border Boxes)
  uint8_t layer;
  const LayoutItem* item;
  const BlockStyle* bs;
  int32_t cols, col_w, col_gap, col_b0;
  CbRec cb;
};

struct FloatRec {
  uint8_t side;            // 0 left, 1 right
  int32_t x0, x1, bottom, edge;
};

struct IBlockRec {
  int32_t f0, f1, b0, b1;
  uint8_t auto_m;
  int32_t align_ascent, inner_base, height, voff;
  uint8_t middle, stretch;
  int32_t bg_box, border_box, x0, x1, y0, bottom_extra, stretch_f, stretch_b;
  const BoxAttrs* attrs;
};

struct Vgr {
  int32_t level, nf, nb, box, weight;
  void* owner;
};

struct Ctx {
  Zone* zone;
  FontMetrics fm;
  const Document* doc;
  Layout* lay;
  // pen and edges
  int32_t x, y;
  int32_t line_left, line_right;
  int32_t right, left, base;   // block content right and left edges, indentation base
  int32_t run_y0;              // y when the current run began
  uint8_t top_level;           // the whole-document walk
  uint8_t in_float;            // the walk is the content of a float or positioned box
  // floats
  FloatRec floats[FLOATS];
  int32_t nfloats;
  int32_t clear_bottom;
  // current line
  int32_t line_f0;
  int32_t asc, desc;
  uint8_t neg_desc, desc_nonneg;
  int32_t most_neg;
  uint8_t empty;
  int32_t coll_pos, coll_neg;
  IBlockRec ib[LINE_IBLOCKS];
  int32_t nib;
  uint8_t strut, lh_text, real_text, img_table, space_pending, align_override;
  int32_t tall_lh, tall_lh16, lh_rem;
  // block stack
  Level lv[LEVELS + 1];
  int32_t depth;
  CbRec cb;
  // the row of wrapping flex items being filled: widths, count, next, grown
  int32_t fl_w[32];
  int32_t fl_n, fl_i;
  uint8_t fl_grown;
  // containers
  int32_t table_depth;
  uint8_t in_cell;
  // A stretching cell's blocks at its first level: how many (a block of its own height counts 101) and the
  // last one, whose background reaches the row's bottom when it is the only one.
  uint8_t st_on, st_dep;
  int32_t st_amount;       // the second pass's height for the block, its paddings and borders included
  int32_t st_count, st_box, st_border, st_x0, st_x1, st_y0, st_y1;
  const BlockStyle* st_bs;
  // misc
  uint8_t layer;
  uint8_t at_top;
  int32_t last_clear;
};

// Module state (layout is not re-entrant).
struct TmcEntry {
  const char* text;
  int32_t len;
  uint16_t flags;
  int32_t w;
};
extern TmcEntry tmc[2048];
extern Vgr vgr[VGR_MAX];
extern int32_t nvgr;
extern int32_t napend, cbid_next, pos_run, pos_runz, nfixr, canvas_bx;

// Saturating pixel arithmetic: coordinates never pass LAYOUT_MAX_Y, sizes never pass a 16-bit field.
inline int32_t sat_y(int64_t v) {
  return v > LAYOUT_MAX_Y ? LAYOUT_MAX_Y : v < -LAYOUT_MAX_Y ? -LAYOUT_MAX_Y : (int32_t)v;
}
inline int16_t sat16(int64_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : (int16_t)v; }
inline int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }

inline const BlockStyle* bstyle(const Ctx* c, const LayoutItem* it) {
  return c->doc && it->style < c->doc->n_bs ? &c->doc->bs[it->style] : nullptr;
}
inline const TextStyle* tstyle(const Ctx* c, uint16_t tsid) {
  return c->doc && c->doc->ts && tsid < c->doc->n_ts ? &c->doc->ts[tsid] : nullptr;
}
// The innermost open block level (0 = none).
inline Level* cur_level(Ctx* c) { return c->depth >= 1 ? &c->lv[c->depth > LEVELS ? LEVELS : c->depth] : nullptr; }

// layout.cpp
Frag* push(Ctx* c);
int32_t push_box(Ctx* c, int32_t x0, int32_t y0, int32_t x1, uint64_t color);
void hit_add(Ctx* c, int32_t box, const char* href, uint16_t box_id, int32_t extent);
void move_range(Ctx* c, int32_t f0, int32_t f1, int32_t b0, int32_t b1, int32_t dx, int32_t dy);
// move_range for the shifts and vertical alignment of enclosing boxes: the content of fixed boxes stays put.
void move_flow(Ctx* c, int32_t f0, int32_t f1, int32_t b0, int32_t b1, int32_t dx, int32_t dy);
void tmc_clear();
// The final passes of a run: Frag order, open blocks, clip panes, pane and link rectangles, box shapes and
// heights, layer order, height and width.
void finish(Ctx* c, int32_t bottom);
// Lays out containers, floats, positioned boxes and inline blocks; returns the item to continue with.
const LayoutItem* dispatch_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop);

// layout_float.cpp
// Prepares the context for the nested walk of a box's content (the caller saves and restores the context).
void nest(Ctx* c, const LayoutItem* it, const BlockStyle* B, int32_t left, int32_t right, int32_t y, CbRec cb);
// Closes the nested walk's line and open levels; returns the content bottom, floats inside included.
// Waiting positioned boxes of the walk's containing block are settled against that bottom unless `settle` is
// false (the caller settles them itself).
int32_t unnest(Ctx* c, bool settle = true);
// base × (pct + hundredths / 100) / 100 + px.
int32_t pct_of(int32_t base, int32_t pct, int32_t hundredths, int32_t px);
const LayoutItem* float_end(const LayoutItem* it, const LayoutItem* stop);
// Lays out a float up to its end item; returns the end item, its start's next item when the content stays in
// the flow, or null to stop the walk.
const LayoutItem* float_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop);
const LayoutItem* iblock_end(const LayoutItem* it, const LayoutItem* stop);
// The width of an inline block on a line of `avail` pixels.
int32_t ib_base(Ctx* c, const LayoutItem* it, const LayoutItem* end, int32_t avail);
// The widths of the next row of wrapping flex items from `it` on (into the context's row state).
void flex_line(Ctx* c, const LayoutItem* it, const LayoutItem* stop);
// Lays out an inline block on the current line, like float_box.
const LayoutItem* iblock_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop);

// layout_pos.cpp
constexpr int APEND_MAX = 32;
constexpr int FIXR_MAX = 32;
// A positioned box waiting for its containing block's bottom.
struct Apend {
  int32_t cb, f0, f1, b0, b1, boff, top, h;
  uint8_t fixed, centre;
  int32_t cb_top;
  uint8_t top_given;
};
// The content of a fixed box placed at the start of a line: enclosing blocks' shifts leave it alone.
struct Fixr {
  int32_t f0, f1, b0, b1;
};
extern Apend apend[APEND_MAX];
extern Fixr fixr[FIXR_MAX];
// Lays out a positioned box up to its end item; returns the end item, its start's next item when its content
// stays in the flow, or null to stop the walk.
const LayoutItem* abs_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop);
// Places the waiting boxes of containing block `cb` against its bottom; returns how many.
int32_t abs_settle(Ctx* c, int32_t cb, int32_t bottom);
// A positioned offset: -32000 is auto (given false, 0); a percentage p with hundredths of `reference`,
// rounded half away from zero, plus px.
int32_t aoff(int32_t value, bool is_percent, int32_t reference, bool* given, int32_t px, int32_t hundredths);
void shift_range(Layout* lay, int32_t f0, int32_t f1, int32_t b0, int32_t b1, int32_t dy);
int z_layer(int z);
// The layer of positioned content without a positive z-index: above earlier positioned content of its band.
int pos_layer(int layer);
int rel_layer(int layer);
bool in_fixr(int32_t index, int axis);
// Whether a waiting positioned box holds Frags from index f0 on (their order must then stay).
bool apend_refers(int32_t f0);
// Moves Frags f_start..f_end-1 in front of the current line's Frags, renumbering what refers to them.
void lift_frags(Ctx* c, int32_t f_start, int32_t f_end);

// layout_clip.cpp
// Makes the Frags from f0 and Boxes from b0 a scrolling pane of the rectangle; scroll_top -1 scrolls to the end.
void pane_clip(Ctx* c, int32_t f0, int32_t b0, int32_t x0, int32_t x1, int32_t top, int32_t bottom,
               int32_t content_h, int32_t scroll_top, bool no_bar);
// Splits a multi-column block level's content into its columns, balanced.
void multicol(Ctx* c, Level* L);
// Cuts the Frags from f0 at x = right, ending cut text with "...".
void clip_right(Ctx* c, int32_t f0, int32_t right);
// No float recorded at index `from` or later ends below y.
bool fl_inside(const Ctx* c, int32_t from, int32_t y);

// layout_table.cpp
constexpr int TABLE_COLS = 32;
constexpr int TABLE_DEPTH = 12;

// One cell of a container (not of containers nested in it).
struct Cell {
  const LayoutItem *first, *end, *start;
  int32_t row, col, span;
  int32_t mn, mx;                  // content widths with the horizontal paddings
  int32_t px, pct, pct_h, pct_px;  // given width: pixels, percentage with hundredths and pixel part
  int32_t pad[4];                  // left, right, top, bottom
  int32_t h;
  uint8_t full_row;
  uint8_t grow, auto_m, w_trk, basis_kw, ellipsis;
  int32_t fgrow, fshrink;          // flex factors in hundredths
  int32_t outer, trk_max, trk_fr, min_w, min_w_pct, max_outer;
  int32_t s_pct, s_pct_h, s_pct_px;  // the percentage as given, before flex rows turn it into growth
};

// Per-container working state: column sizes and positions, and what justification adds around columns.
struct Work {
  int32_t cmin[TABLE_COLS], cmax[TABLE_COLS], cw[TABLE_COLS], cx[TABLE_COLS + 1];
  int32_t lead, xsp[TABLE_COLS];   // space before the first column and after each one
  uint16_t row_h[256];
  uint8_t spec[TABLE_COLS];
};

// layout_flex.cpp: column widths of flex rows and grids.
bool grid_pct(const Cell* cells, int32_t n, int32_t ncols, int32_t W, const int32_t* min, int32_t* widths);
bool flex_spec(const Cell* cells, int32_t n, int32_t W, int32_t outer_w, const int32_t* min, const int32_t* max,
               int32_t* widths);
bool grid_spec(const CssTracks* tr, const Cell* cells, int32_t n, int32_t ncols, int32_t W, int32_t* widths,
               int32_t* leftover);
void grid_tracks(const CssTracks* tr, const Cell* cells, int32_t n, int32_t ncols, int32_t W, const int32_t* min,
                 int32_t* widths);
void justify_space(int mode, int32_t ncols, int32_t free, int32_t* extra, int32_t* lead);
int c_mla(const Cell* cells, int32_t n, int32_t col);
// Decides the column widths of a flex or grid container (true), or leaves them to the automatic table layout
// (false); `stacked` is set when a squeezed flex row was turned into one column of rows.
bool flexgrid_widths(const BoxAttrs* ta, Cell* cells, int32_t n, int32_t ncols, int32_t nrows, int32_t W,
                     Work* w);
// The passes that follow the first decision: grid fixed, fr and track-maximum columns, and template tracks.
void grid_after(const BoxAttrs* ta, const Cell* cells, int32_t n, int32_t ncols, int32_t W, Work* w);
// A squeezed single-row flex container becomes one column of rows; true when it did.
bool flex_stack(const BoxAttrs* ta, Cell* cells, int32_t n, int32_t* ncols, int32_t* nrows, int32_t line_w,
                int32_t edge, Work* w);
// Lays out a table (or a container laid out as one) up to its end item; returns the end item, its start's
// next item when its content stays in the flow, or null to stop the walk.
const LayoutItem* table(Ctx* c, const LayoutItem* it, const LayoutItem* stop);
// A container's intrinsic widths; returns its end item (null when it has none).
const LayoutItem* table_minmax(Ctx* c, const LayoutItem* it, const LayoutItem* stop, int32_t* out_min,
                               int32_t* out_max);

// layout_block.cpp
// The bottom of the first n lines of the Frags from f0, or -1 when there are fewer than n.
int32_t lines_bottom(const Layout* lay, int32_t f0, int n);
void run(Ctx* c, const LayoutItem* first, const LayoutItem* stop);
void gap(Ctx* c, int32_t amount);
void gap2(Ctx* c, int32_t amount, int32_t neg);
int32_t rel(const Ctx* c, int32_t indent);
// Closes the innermost open block level.
void close_level(Ctx* c);
const LayoutItem* fold_skip(Ctx* c, const LayoutItem* it, const LayoutItem* stop);

// layout_inline.cpp
int32_t tmeas(Ctx* c, const LayoutItem* it, const char* text, int32_t len, uint16_t flags);
int32_t font_h(const Ctx* c, uint16_t flags);
int32_t font_b(const Ctx* c, uint16_t flags);
void set_left(Ctx* c, int32_t indent);
void bounds(Ctx* c, int32_t y, int32_t left, int32_t* out_l, int32_t* out_r);
int32_t next_float_bottom(const Ctx* c, int32_t y);
Frag* place(Ctx* c, int32_t w, const LayoutItem* it);
void need(Ctx* c, int32_t ascent, int32_t descent);
void text(Ctx* c, const LayoutItem* it);
void image(Ctx* c, const LayoutItem* it);
void field(Ctx* c, const LayoutItem* it);
void finish_line(Ctx* c);
int32_t glue_after(Ctx* c, const LayoutItem* it);
void box_bgim(Ctx* c, int32_t box, PageImage* img, const uint8_t* bw);
void field_box(Ctx* c, const LayoutItem* it, int32_t line_w, int32_t* w, int32_t* h, int32_t* base);

// layout_box.cpp
int32_t bslot(Ctx* c, int32_t* slot, int32_t x0, int32_t y0, int32_t x1, uint64_t color);
int32_t borders_reserve(Ctx* c, int32_t x0, int32_t y0, int32_t x1, const uint8_t* w, const uint64_t* col);
void borders_at(Ctx* c, int32_t index, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t* w,
                const uint64_t* col);
// Uniform rounded borders (the record's radius kind, four equal widths) become one ring in the first reserved
// border Box; the others (up to border_end) become clip rectangles.
void ring_borders(Ctx* c, int32_t border, int32_t border_end, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  const BoxAttrs* a);
inline void borders(Ctx* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t* w, const uint64_t* col) {
  borders_at(c, -1, x0, y0, x1, y1, w, col);
}
void measure(Ctx* c, const LayoutItem* first, const LayoutItem* stop, int32_t base, int32_t* out_min,
             int32_t* out_max);

}  // namespace lyi
