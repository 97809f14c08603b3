// The Document model: creation, the item allocator, interning of text and block styles, text flags and the
// text-size classes.
#include <cstring>

#include "base/zone.h"
#include "engine/html_int.h"

// Builds a document's item list and turns styles into small numbers that items can carry. add
// appends items to the Document's linked list; once an allocation fails, the oom mark stops
// further items and balance repairs the nesting. Block and text styles go through bsid_full and
// tsid_d, which look for an equal entry in the document's tables and append one if there is none.
// style_bits packs a run's flags with a class from size_class, which may give one of three shared
// dynamic slots to an unusual size. st_si_doc loads a document's sizes into this table of pixels
// by class.
int st_si_px[16] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 48, 24, 28, 32, 40};
uint32_t st_si_gen = 0;

namespace {
// Dynamic slot i stands for size class kDynClass[i] and has kDynBuiltin[i] pixels while free;
// st_si_px starts with the same 32, 40 and 48 at 14, 15 and 11.
constexpr int kDynClass[3] = {14, 15, 11};
constexpr int kDynBuiltin[3] = {32, 40, 48};
constexpr uint64_t kNoBg = 0xff000000ull;
}  // namespace

// A byte is enough because size_class limits a size to 128 before taking a slot.
uint8_t g_dyn_px[3] = {32, 40, 48};
uint8_t g_dyn_set[3] = {0, 0, 0};

void dyn_reset() {
  for (int i = 0; i < 3; i++) {
    g_dyn_px[i] = (uint8_t)kDynBuiltin[i];
    g_dyn_set[i] = 0;
  }
}

// A null document or a stored 0 selects the built-in size: dyn_sizes {36, 0, 60} gives classes 14,
// 15 and 11 the sizes 36, 40 and 60. The generation moves only if a size really differs.
void st_si_doc(const Document* doc) {
  bool changed = false;
  for (int i = 0; i < 3; i++) {
    int px = doc && doc->dyn_sizes[i] ? doc->dyn_sizes[i] : kDynBuiltin[i];
    if (st_si_px[kDynClass[i]] != px) {
      st_si_px[kDynClass[i]] = px;
      changed = true;
    }
  }
  if (changed) st_si_gen++;
}

void set_oom(ParseState* ps) {
  ps->oom = 1;
  if (ps->doc) ps->doc->oom = 1;
}

Document* doc_new(Zone* zone) {
  Document* d = (Document*)zone_calloc(zone, 1, sizeof(Document));
  if (!d) return nullptr;
  d->page_bg = 0xffffff;
  return d;
}

// ---------------------------------------------------------------------------------------------------------------
// Items.

LayoutItem* add(ParseState* ps, int kind) {
  // Nothing is appended after the first failure, even if memory is available again, so the list
  // ends there and balance can close it.
  if (ps->oom) return nullptr;
  LayoutItem* it = (LayoutItem*)zone_calloc(ps->zone, 1, sizeof(LayoutItem));
  if (!it) {
    set_oom(ps);
    return nullptr;
  }
  it->kind = (uint8_t)kind;
  ps->blank_kept = 0;
  const ParseLevel* lv = &ps->lv[ps->depth];
  it->indent = lv->indent;
  it->path = ps->pending_path ? ps->pending_path : lv->path;
  if (kind == IT_TEXT || kind == IT_IMAGE) it->box_id = lv->inline_kvbx;
  Document* d = ps->doc;
  if (d->last)
    d->last->next = it;
  else
    d->first = it;
  d->last = it;
  d->n_items++;
  return it;
}

// After an allocation failed, the start items still open get their end items from the reserve made before
// the pass; without one (or when it is too small) the list is cut before the first start that stays open.
void balance(ParseState* ps) {
  Document* d = ps->doc;
  if (!d->first) return;
  constexpr int kMax = 4096;
  // Being static, this array is shared by all calls, so two must not run at once.
  static LayoutItem* stack[kMax];
  int n = 0;
  LayoutItem* prev_of_first_open = nullptr;
  LayoutItem* prev = nullptr;
  bool overflow = false;
  for (LayoutItem* it = d->first; it; prev = it, it = it->next) {
    const int k = it->kind;
    if (k == IT_BLOCK || k == IT_CONTAINER || k == IT_ROW || k == IT_CELL || k == IT_BOX || k == IT_IBLOCK ||
        k == IT_FOLD) {
      if (n < kMax) stack[n++] = it;
      else overflow = true;
    } else if (k == IT_BLOCK_END || k == IT_CONTAINER_END || k == IT_ROW_END || k == IT_CELL_END ||
               k == IT_BOX_END || k == IT_IBLOCK_END || k == IT_FOLD_END) {
      // Relies on each end kind being its start kind plus one; an end that does not match the
      // innermost open start is passed over.
      if (n > 0 && stack[n - 1]->kind + 1 == k) n--;
    }
  }
  (void)prev;
  if (!n && !overflow) return;
  // The reserve must cover all open starts, or none is closed. Ends go innermost first: an open
  // row holding an open cell gets the cell's end, then the row's.
  if (!overflow && n <= ps->n_reserve) {
    for (int i = n - 1; i >= 0; i--) {
      LayoutItem* e = &ps->reserve[--ps->n_reserve];
      memset(e, 0, sizeof *e);
      e->kind = (uint8_t)(stack[i]->kind + 1);
      e->indent = stack[i]->indent;
      if (stack[i]->kind == IT_FOLD) e->amount = stack[i]->amount;
      d->last->next = e;
      d->last = e;
      d->n_items++;
    }
    return;
  }
  // Cut before the first start item that stays open.
  LayoutItem* first_open = stack[0];
  // For BLOCK, TEXT, BLOCK_END, ROW, CELL the row is the first open start, so the list is cut
  // after BLOCK_END and n_items becomes 3.
  uint64_t count = 0;
  for (LayoutItem* it = d->first; it && it != first_open; prev_of_first_open = it, it = it->next) count++;
  if (prev_of_first_open) {
    prev_of_first_open->next = nullptr;
    d->last = prev_of_first_open;
  } else {
    d->first = d->last = nullptr;
  }
  d->n_items = count;
}

// ---------------------------------------------------------------------------------------------------------------
// Interning. A full table or a failed growth gives entry 0: the look degrades, the content stays.

namespace {

// Returns 1 when there is room for one more entry. Capacity doubles from `first` up to
// HTML_STYLES_MAX, and the old array is freed only after the copy, so a failure leaves the table
// as it was.
template <typename T>
int grow_table(Zone* zone, T** arr, uint32_t* used, uint32_t* cap, uint32_t first) {
  if (*used < *cap) return 1;
  uint32_t n = *cap ? *cap * 2 : first;
  if (*used >= (uint32_t)HTML_STYLES_MAX) return 0;
  if (n > (uint32_t)HTML_STYLES_MAX) n = HTML_STYLES_MAX;
  T* p = (T*)zone_calloc(zone, n, sizeof(T));
  if (!p) return 0;
  if (*arr) {
    memcpy(p, *arr, sizeof(T) * *used);
    zone_free(*arr);
  }
  *arr = p;
  *cap = n;
  return 1;
}

// Each field that tsid_d fills must be compared here, or two different looks would share one
// entry.
bool ts_equal(const TextStyle& a, const TextStyle& b) {
  if (a.color != b.color || a.bg != b.bg || a.lh != b.lh || a.ls != b.ls || a.sh_x != b.sh_x || a.sh_y != b.sh_y ||
      a.sh_color != b.sh_color || a.pre_wrap != b.pre_wrap || a.lh16 != b.lh16 || a.ibg != b.ibg)
    return false;
  for (int i = 0; i < 4; i++)
    if (a.ibc[i] != b.ibc[i] || a.ibw[i] != b.ibw[i] || a.ipad[i] != b.ipad[i]) return false;
  return true;
}

}  // namespace

// Compares raw bytes, padding included, so callers must clear the whole struct before filling it,
// as bsid and bsid_s do.
uint16_t bsid_full(ParseState* ps, const BlockStyle* b) {
  Document* d = ps->doc;
  for (uint32_t i = 0; i < d->n_bs; i++)
    if (!memcmp(&d->bs[i], b, sizeof *b)) return (uint16_t)i;
  if (!grow_table(ps->zone, &d->bs, &d->n_bs, &d->bs_cap, 8)) return 0;
  d->bs[d->n_bs] = *b;
  return (uint16_t)d->n_bs++;
}

uint16_t bsid(ParseState* ps, uint64_t bg, int align, int valign, int no_bg) {
  BlockStyle b;
  memset(&b, 0, sizeof b);
  b.bg = no_bg ? kNoBg : bg;
  b.align = (uint8_t)align;
  b.valign = (uint8_t)valign;
  return bsid_full(ps, &b);
}

uint16_t bsid_s(ParseState* ps, uint64_t bg, int align, int valign, int fx) {
  BlockStyle b;
  memset(&b, 0, sizeof b);
  b.bg = bg;
  b.align = (uint8_t)align;
  b.valign = (uint8_t)valign;
  b.fx = (uint8_t)fx;
  return bsid_full(ps, &b);
}

// The line height of a style in pixels and sixteenths; with `fallback`, a large font without one gets 115 %.
void line_height_of(const ComputedStyle* cs, int* lh, int* lh16, int fallback) {
  int font = cs->font_px;
  if (cs->line_pct) {
    // Works in sixteenths to keep the fraction: 150 % of 15 px gives t = 360, so 22 px and 8
    // sixteenths.
    int64_t t = (int64_t)cs->line_pct * font * 16 / 100;
    *lh = (int)((int64_t)cs->line_pct * font / 100);
    *lh16 = (int)(t % 16);
  } else {
    *lh = cs->line_px > 0 ? cs->line_px : 0;
    *lh16 = 0;
  }
  if (fallback && *lh == 0 && font >= 41) *lh = font * 115 / 100;
}

uint16_t tsid_d(ParseState* ps, const ComputedStyle* cs, const InlineDec* dec) {
  int lh, lh16;
  line_height_of(cs, &lh, &lh16, 1);
  // The strut of the enclosing block: a run never gets a smaller line than its block's.
  for (int i = ps->depth; i >= 0; i--) {
    const ParseLevel* lv = &ps->lv[i];
    // Levels with display 0 do not set a strut; the first other level decides and ends the search.
    if (lv->cs.display == 0) continue;
    // Compared by address: the block's own style needs no strut from itself.
    if (&lv->cs == cs || lv->cs.font_px < 1) break;
    int blh, blh16;
    line_height_of(&lv->cs, &blh, &blh16, 0);
    // A run without a line height is judged by 115 % of its font: 16 px counts as 18, so a block
    // height of 24 is taken over, but one of 17 is not.
    if (lh < blh && (lh > 0 || cs->font_px * 115 / 100 < blh)) {
      lh = blh;
      lh16 = blh16;
    }
    break;
  }
  TextStyle t;
  memset(&t, 0, sizeof t);
  t.color = cs->color;
  // Over a drawn picture the run has no colour of its own under it: the painter must take what is on screen.
  t.bg = cs->bg == kNoBg || cs->paint_flag ? 0xfe000000ull : cs->bg_eff;
  t.lh = (int16_t)(lh > 32767 ? 32767 : lh);
  t.ls = cs->letter_px;
  t.sh_x = cs->tshadow_x;
  t.sh_y = cs->tshadow_y;
  t.sh_color = cs->tshadow_color;
  t.pre_wrap = cs->white_space == 3;
  t.lh16 = (uint8_t)lh16;
  if (dec) {
    t.ibg = dec->bg;
    for (int i = 0; i < 4; i++) {
      t.ibc[i] = dec->bc[i];
      t.ibw[i] = dec->bw[i];
      t.ipad[i] = dec->pad[i];
    }
  } else {
    t.ibg = kNoBg;
  }
  Document* d = ps->doc;
  for (uint32_t i = 0; i < d->n_ts; i++)
    if (ts_equal(d->ts[i], t)) return (uint16_t)i;
  if (!grow_table(ps->zone, &d->ts, &d->n_ts, &d->ts_cap, 16)) return 0;
  d->ts[d->n_ts] = t;
  return (uint16_t)d->n_ts++;
}

uint16_t tsid(ParseState* ps, const ComputedStyle* cs) { return tsid_d(ps, cs, nullptr); }

void inline_dec(ParseState* ps, InlineDec* out) {
  memset(out, 0, sizeof *out);
  out->bg = kNoBg;
  // Searches outwards and uses the nearest level with a border or background of its own;
  // decorations of several levels are not merged.
  for (int i = ps->depth; i >= 1; i--) {
    const ParseLevel* lv = &ps->lv[i];
    const ComputedStyle* cs = &lv->cs;
    if (cs->display != 0 || lv->has_block || lv->float_box || lv->iblock || cs->pos_kind || cs->contents) return;
    bool border = false;
    for (int k = 0; k < 4; k++)
      if (cs->border_w[k] >= 1 && cs->border_w[k] <= 8 && cs->border_color[k] != kNoBg) border = true;
    const uint64_t parent_bg = ps->lv[i - 1].cs.bg_eff;
    // A background equal to what the parent already shows would be invisible, so it does not count
    // as decoration.
    bool own_bg = cs->bg != kNoBg && (cs->bg >> 24) == 0 && cs->bg != parent_bg;
    if (!border && !own_bg) continue;
    if (own_bg) out->bg = cs->bg;
    for (int k = 0; k < 4; k++)
      if (cs->border_w[k] >= 1 && cs->border_w[k] <= 8 && cs->border_color[k] != kNoBg) {
        out->bw[k] = cs->border_w[k];
        out->bc[k] = cs->border_color[k];
      }
    const int pads[4] = {cs->padding_left, cs->padding_right, cs->padding_top, cs->padding_bottom};
    // Padding outside 1 to 39 becomes 0 rather than being limited: 40 gives none.
    for (int k = 0; k < 4; k++) out->pad[k] = (uint8_t)(pads[k] >= 1 && pads[k] <= 39 ? pads[k] : 0);
    return;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Text-size classes.

namespace {

int family(int px) { return px < 12 ? 0 : px < 18 ? 1 : px < 24 ? 2 : 3; }

int dyn_free_count() {
  int n = 0;
  for (int i = 0; i < 3; i++) n += !g_dyn_set[i];
  return n;
}

int dyn_take(int px) {
  for (int i = 0; i < 3; i++)
    if (!g_dyn_set[i]) {
      g_dyn_set[i] = 1;
      g_dyn_px[i] = (uint8_t)px;
      return kDynClass[i];
    }
  return -1;
}

}  // namespace

int size_class(int px) {
  if (px < 31) {
    // Sizes 21 to 27 other than 24 may get an exact slot, but only one such size at a time and
    // only while two slots are free, so one remains for large text.
    if (px >= 21 && px <= 27 && px != 24) {
      for (int i = 0; i < 3; i++)
        if (g_dyn_set[i] && g_dyn_px[i] == px) return kDynClass[i];
      bool small_dyn = false;
      for (int i = 0; i < 3; i++)
        if (g_dyn_set[i] && g_dyn_px[i] <= 30) small_dyn = true;
      if (!small_dyn && dyn_free_count() >= 2) return dyn_take(px);
    }
    if (px == 22 || px == 23) return 12;
    const int fam = family(px);
    int best = -1, best_d = 0;
    for (int c = 0; c <= 13; c++) {
      // Class 11 is skipped because its size is dynamic. On a tie the lower class wins: 26 is 2
      // away from both 24 and 28 and gets class 12.
      if (c == 11 || family(st_si_px[c]) != fam) continue;
      int dd = st_si_px[c] > px ? st_si_px[c] - px : px - st_si_px[c];
      if (best < 0 || dd < best_d) best = c, best_d = dd;
    }
    return best < 0 ? 0 : best;
  }
  if (px > 128) px = 128;
  // Coarser steps let near sizes share a slot: 49 becomes 50, and 65 becomes 66, then 68.
  if (px > 48 && (px & 1)) px++;
  if (px > 64 && (px & 3)) px += 4 - (px & 3);
  const int tol = px < 36 ? 2 : px / 12;
  for (int i = 0; i < 3; i++)
    if (g_dyn_set[i]) {
      int dd = g_dyn_px[i] > px ? g_dyn_px[i] - px : px - g_dyn_px[i];
      if (dd <= tol) return kDynClass[i];
    }
  int c = dyn_take(px);
  if (c >= 0) return c;
  // With all slots taken, the nearest one is used only if it is closer than the 28 px of class 13.
  // For 100 px and slots 32, 40, 48 the distance 52 is below 72, so class 11 wins.
  int best = -1, best_d = 0;
  for (int i = 0; i < 3; i++) {
    int dd = g_dyn_px[i] > px ? g_dyn_px[i] - px : px - g_dyn_px[i];
    if (best < 0 || dd < best_d) best = kDynClass[i], best_d = dd;
  }
  if (best >= 0 && best_d < px - 28) return best;
  return 13;
}

uint16_t style_bits(const ComputedStyle* cs, const char* link) {
  uint16_t f = 0;
  if (cs->bold) f |= TF_BOLD;
  if (cs->italic) f |= TF_ITALIC;
  if (cs->underline) f |= TF_UNDERLINE;
  if (link) f |= TF_LINK;
  if (cs->white_space == 1 || cs->white_space == 3) f |= TF_PRE;
  if (cs->mono) f |= TF_MONO;
  // This call can take a dynamic slot, so the order in which runs are styled affects which sizes
  // get one.
  f |= tf_class_bits(size_class(cs->font_px));
  if (cs->white_space == 2) f |= TF_NOWRAP;
  if (cs->hidden || (cs->text_invisible && !cs->bg_clip_text)) f |= TF_HIDDEN;
  if (cs->serif && !cs->mono) f |= TF_SERIF;
  return f;
}
