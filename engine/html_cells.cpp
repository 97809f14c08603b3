// Items of flex and grid containers: what an item becomes in its container, its cell with the cell's look and
// box record, explicit grid lines, and the cell's width from the container's tracks; the column count of a
// container.
#include <cstdlib>
#include <cstring>

#include "base/zone.h"
#include "engine/html_int.h"

namespace {

constexpr uint64_t kNoBg = 0xff000000ull;
constexpr int kAuto = -32000;

bool opaque(uint64_t c) { return c != kNoBg && !(c >> 24); }

bool bordered(const ComputedStyle* cs) { return cs->border_w[0] || cs->border_w[1] || cs->border_w[2] || cs->border_w[3]; }

BoxAttrs* new_attrs(ParseState* ps) {
  BoxAttrs* b = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
  if (!b) set_oom(ps);
  else b->left = b->top = b->right = b->bottom = kAuto;
  return b;
}

const CssTracks* tracks_of(const ComputedStyle* cs) { return (const CssTracks*)cs->track_list; }

int gap_of(const ComputedStyle* cs) { return cs->gap_col > 0 ? cs->gap_col : 0; }

// Sums over the spanned tracks: maxima with the gaps between them (0 when one has none), fr values.
int span_max(const ComputedStyle* cs, int first, int span) {
  const CssTracks* tr = tracks_of(cs);
  if (!tr || first < 0 || first + span > tr->n_tracks || first + span > 24) return 0;
  long sum = (long)gap_of(cs) * (span - 1);
  for (int k = first; k < first + span; k++) {
    if (!tr->max_px[k]) return 0;
    sum += tr->max_px[k];
  }
  return (int)(sum > 32000 ? 32000 : sum);
}

int span_fr(const ComputedStyle* cs, int first, int span) {
  const CssTracks* tr = tracks_of(cs);
  if (!tr || first < 0) return 0;
  long sum = 0;
  for (int k = first; k < first + span && k < tr->n_tracks && k < 24; k++) sum += tr->fr[k];
  return (int)(sum > 32000 ? 32000 : sum);
}

// The span's share of the width in percent: by fr values when every track has one, else by count.
int span_share(const ParseLevel* lv, int first, int span) {
  const CssTracks* tr = tracks_of(&lv->cs);
  const int cols = lv->grid_cols;
  if (tr && tr->n_tracks == cols && cols <= 24) {
    int total = 0, part = 0;
    bool all = true;
    for (int k = 0; k < cols; k++) {
      if (tr->fr[k] < 1) all = false;
      total += tr->fr[k];
      if (k >= first && k < first + span) part += tr->fr[k];
    }
    if (all && total > 0) return part * 100 / total;
  }
  return cols ? span * 100 / cols : 0;
}

bool tracks_equal(const CssTracks* tr) {
  for (int k = 1; k < tr->n_tracks && k < 24; k++)
    if (tr->fixed[k] != tr->fixed[0] || tr->fr[k] != tr->fr[0] || tr->min_px[k] != tr->min_px[0] ||
        tr->max_px[k] != tr->max_px[0] || tr->pct[k] != tr->pct[0])
      return false;
  return true;
}

}  // namespace

int gcol_fr(const ComputedStyle* cs, int column) {
  if (column < 0) return 0;
  const CssTracks* tr = tracks_of(cs);
  if (column < 16 && (!tr || column >= tr->n_tracks)) return 0;
  return tr && column < tr->n_tracks && column < 24 && tr->fr[column] > 0;
}

void cell_width(ParseState* ps, LayoutItem* cell, ParseLevel* lv, int span) {
  const int cols = lv->grid_cols;
  if (!cols || !cell) return;
  cell_width_at(ps, cell, lv, ((lv->grid_cursor - span) % cols + cols) % cols, span, cols);
}

void cell_width_at(ParseState* ps, LayoutItem* cell, ParseLevel* lv, int first, int span, int of_cols) {
  const int cols = lv->grid_cols;
  if (!cols || !cell || of_cols < 1) return;
  BoxAttrs* b = (BoxAttrs*)cell->data;
  const CssTracks* tr = tracks_of(&lv->cs);
  if (!lv->grid_uniform && tr && first + span <= tr->n_tracks && first + span <= 24) {
    bool all_pct = true, all_fixed = true;
    long pct = 0, px = 0;
    for (int k = first; k < first + span; k++) {
      if (!tr->pct[k]) all_pct = false;
      if (!tr->fixed[k]) all_fixed = false;
      pct += tr->pct[k];
      px += tr->min_px[k];
    }
    px += (long)gap_of(&lv->cs) * (span - 1);
    if (px > 32000) px = 32000;
    if (!b && (all_pct || px > 0)) {
      b = new_attrs(ps);
      if (!b) return;
      cell->data = b;
    }
    if (all_pct && pct >= 1 && pct <= 10000) {
      if (!b->w && !b->w_pct) {
        b->w_pct = (uint8_t)(pct / 100);
        b->w_pct_h = (uint8_t)(pct % 100);
        b->w_from_trk = 1;
      }
      if (b->min_w < px) b->min_w = (int16_t)px;
      if (b->w_from_trk) b->trk_max = (int16_t)span_max(&lv->cs, first, span);
    } else if (px > 0) {
      if (all_fixed) {
        if (!b->w && !b->w_pct) {
          b->w = b->min_w = (int16_t)px;
          b->trk_fixed = 1;
        }
      } else {
        if (b->min_w < px) b->min_w = (int16_t)px;
        const int mx = span_max(&lv->cs, first, span), fr = span_fr(&lv->cs, first, span);
        if (mx > 0 || fr > 0) {
          b->trk_max = (int16_t)mx;
          b->trk_fr = (int16_t)fr;
        }
      }
    }
    return;
  }
  if (lv->grid_uniform && !(b && (b->w_pct || b->w || b->grow))) {
    // Inside a part of the grid the share is of that part's columns.
    const int share = of_cols == cols ? span_share(lv, first, span) : span * 100 / of_cols;
    if (share <= 0) return;
    if (!b) {
      b = new_attrs(ps);
      if (!b) return;
      cell->data = b;
    }
    b->w_pct = (uint8_t)(share > 100 ? 100 : share);
  }
}

// The column count of a flex or grid container that has just opened, and its width when its columns are
// auto-filled.
void container_cols(ParseState* ps, ParseLevel* lv, BoxAttrs* b, bool in_box) {
  const ComputedStyle* cs = &lv->cs;
  if (!cs->is_grid) {
    lv->grid_cols = 0;
    if (b && !cs->flex_column) {
      const int h = cs->height_px > (int)cs->min_height ? cs->height_px : (int)cs->min_height;
      if (h >= 1 && h <= 1999) b->min_h = (int16_t)h;
      // A row that scrolls sideways cuts its content; one inside a clipping box is noted for its shrinking items.
      const ComputedStyle& p = ps->lv[ps->depth > 0 ? ps->depth - 1 : 0].cs;
      if (cs->scroll_x) b->clip_mode = 1;
      else if (!cs->flex_wrap && p.overflow_hidden &&
               (p.display == 1 || (p.display == 8 && p.is_grid && !p.flex_column)))
        b->clip_mode = 2;
    }
    return;
  }
  int cols = cs->grid_cols > 24 ? 24 : cs->grid_cols;
  const CssTracks* tr = tracks_of(cs);
  lv->grid_uniform = !tr || tracks_equal(tr);
  const int gap = gap_of(cs), cw = lv->content_w > 0 ? lv->content_w : 640;
  if (cs->col_width >= 40 && cs->grid_rows_n <= 1) {
    int n = (cw + gap) / (cs->col_width + gap);
    if (cs->col_count_max && n > cs->col_count_max) n = cs->col_count_max;
    const bool fits = n >= 2 && n <= 24;
    cols = n < 2 ? 2 : n > 24 ? 24 : n;
    lv->grid_uniform = 1;
    if (fits && !in_box && b) {
      b->w = (int16_t)((cols - 1) * gap + cols * cs->col_width);
      b->w_pct = 0;
    }
  } else if (cs->col_width > 0) {
    int n = (cw + gap) / (cs->col_width + gap);
    if (cs->col_count_max && n > cs->col_count_max) n = cs->col_count_max;
    cols = n < 1 ? 1 : n > 24 ? 24 : n;
  }
  lv->grid_cols = (uint8_t)cols;
  if (b && tr && tr->n_tracks >= 2) {
    CssTracks* copy = (CssTracks*)zone_alloc(ps->zone, sizeof(CssTracks));
    if (copy) {
      *copy = *tr;
      b->tracks = copy;
    } else {
      set_oom(ps);
    }
    b->trk_mixed = cs->col_flags == 1 && !tracks_equal(tr);
  }
  if (b) {
    if (cs->col_flags == 2 || b->trk_mixed) b->fixed = 1;
    if (cs->gap_row > 0) b->rgap = (int16_t)(cs->gap_row + 1);
    b->min_h = (int16_t)cs->auto_rows_px;
    bool any = false;
    for (int k = 0; k < 4; k++) any |= cs->row_px[k] != 0;
    const int n = cs->grid_rows_n > 4 ? 4 : cs->grid_rows_n;
    if (any && n > 0) {
      uint16_t* rows = (uint16_t*)zone_calloc(ps->zone, (uint64_t)n, sizeof(uint16_t));
      if (rows) {
        memcpy(rows, cs->row_px, sizeof(uint16_t) * (size_t)n);
        b->rows_h = rows;
        b->n_rows_h = (uint8_t)n;
      } else {
        set_oom(ps);
      }
    }
  }
}

// What an item of a flex or grid container becomes there, before its cell opens. True when a block became an
// inline block.
bool flex_item_display(ParseState* ps, HtmlToken* t, ComputedStyle* cs, const ParseLevel* parent, bool voidel) {
  const ComputedStyle& p = parent->cs;
  const char* n = t->name;
  // Items of a parent that centres its children shrink to their content.
  const bool centring = (p.align_saved || (p.display == 8 && !p.inline_level && p.flex_column && !p.is_grid &&
                                           p.items_align == 2)) &&
                        !p.is_grid && !p.flex_item_fix;
  if (centring && !voidel && !cs->float_side && !cs->pos_kind && !cs->auto_left && !cs->auto_right &&
      !cs->align_self && cs->width_px <= 0 && !cs->width_pct) {
    const bool own_row = cs->display == 8 && !cs->is_grid && !cs->flex_column;
    bool change = false;
    if (cs->display == 1 && !cs->align_saved && !own_row && !cs->flex_wrap && !cs->is_grid &&
        (!cs->flex_column || p.align_saved)) {
      const bool plain = cs->padding_left <= 0 && cs->padding_right <= 0 && !cs->margin_left && !cs->margin_right &&
                         !cs->border_w[1] && !cs->border_w[3] && !opaque(cs->bg);
      change = (plain && p.align_saved && !in_list(n, "table form ul ol li p h1 h2 h3 h4 h5 h6 hr center")) ||
               ((opaque(cs->bg) || bordered(cs)) && cs->margin_left >= 0 && cs->margin_right >= 0 &&
                !in_list(n, "table form ul ol li hr center"));
      if (change) {
        cs->display = 9;
        if (!cs->align_set && p.align_saved) cs->text_align = (uint8_t)(p.align_saved - 1);
      }
    } else if (own_row && p.align_saved && !cs->inline_level && !cs->flex_wrap && !cs->scroll_x &&
               cs->max_width <= 0 && !cs->flex_grow) {
      cs->display = 9;
      cs->inline_level = 1;
      cs->flex_item_fix = 1;
      change = true;
    }
    if (change) {
      flush(ps);
      ps->line_start = 1;
      return true;
    }
  }
  // A grid item aligned to the centre or the end of its cell: with a width it is centred by its margins, without
  // one it shrinks to its content, which the cell's alignment then places.
  if (p.is_grid && !voidel && !cs->float_side && !cs->pos_kind) {
    const int j = cs->justify_items ? cs->justify_items : p.justify_items;
    if (j == 2 && cs->width_px > 0) {
      cs->margin_auto_both = cs->auto_left = cs->auto_right = 1;
    } else if ((j == 2 || j == 3) && cs->width_px <= 0 && !cs->width_pct && cs->max_width <= 0) {
      const bool row = cs->display == 8 && !cs->is_grid && !cs->flex_column && !cs->inline_level;
      if (cs->display == 1 || row) {
        cs->display = 9;
        if (row) cs->inline_level = cs->flex_item_fix = 1;
        flush(ps);
        ps->line_start = 1;
        return true;
      }
    }
  }
  if (cs->display != 0 || voidel || cs->float_side || cs->pos_kind) return false;
  const bool column = p.flex_column && !p.is_grid;
  const bool row = !p.flex_column && !p.is_grid;
  const bool look = opaque(cs->bg) || bordered(cs);
  if (column && !in_list(n, "textarea select button br wbr")) {
    cs->display = 1;
  } else if (row && !in_list(n, "textarea select button") &&
             (look || cs->width_px > 0 || cs->width_pct || (cs->flex_grow && cs->basis_kw))) {
    cs->display = 9;
  } else if (look) {
    cs->display = 1;
  }
  return false;
}

// The cell of an item of a flex or grid container: placement, look and box record.
LayoutItem* flex_item_cell(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* parent) {
  (void)t;
  const ComputedStyle& p = parent->cs;
  const int cols = parent->grid_cols;
  // Explicit grid lines: negative lines count from the end, an end line gives the span.
  int start = 0, span = cs->grid_col_span > 1 ? cs->grid_col_span : 1;
  if (cols) {
    if (cs->grid_col >= 1 && cs->grid_col <= 99) start = cs->grid_col;
    else if (cs->grid_col > 100) start = cols >= 2 && cols + 2 - (cs->grid_col - 100) >= 1 ? cols + 2 - (cs->grid_col - 100) : 0;
    if (cs->grid_col_span >= 200) {
      const int s0 = start ? start : 1;
      span = cols + 2 - (cs->grid_col_span - 200) - s0;
      if (span < 1) span = 1;
    }
    int end = 0;
    if (cs->grid_col_end >= 2 && cs->grid_col_end <= 99) end = cs->grid_col_end;
    else if (cs->grid_col_end > 100) end = cols + 2 - (cs->grid_col_end - 100);
    if (end >= 2) {
      if (!start) start = end - 1;
      span = end - start;
      if (span > cols + 1 - start) span = cols + 1 - start;
      if (span < 1) span = 1;
    }
    if (start > cols) start = 0;
  }
  flush(ps);
  span = grid_cell(ps, parent, span);
  LayoutItem* c = add(ps, IT_CELL);
  if (!c) return nullptr;
  c->amount = (uint16_t)span;
  const int column = cols ? (start ? start - 1 : ((parent->grid_cursor - span) % cols + cols) % cols) : -1;
  // The cell's look: horizontal alignment in a grid, vertical alignment from the item and the container.
  int align = cs->text_align;
  if (p.is_grid) {
    const int j = cs->justify_items ? cs->justify_items : p.justify_items;
    align = j == 2 ? 1 : j == 3 ? 2 : 0;
  }
  const bool pcol = p.flex_column && !p.is_grid;
  int valign = 1;
  const bool item_row = cs->display == 8 && !cs->is_grid && !cs->flex_column;
  if (cs->align_self == 2 || (!cs->align_self && !pcol && p.items_center) ||
      (!p.is_grid && item_row && cs->items_center && !opaque(cs->bg) && !cs->border_w[0] && !cs->border_w[2] &&
       cs->height_px <= 0))
    valign = 0;
  else if (cs->align_self == 3 || (!cs->align_self && p.items_align == 1 && !pcol))
    valign = 2;
  else if (!cs->align_self && !pcol && !p.items_align && !p.items_baseline)
    valign = 3;
  c->style = bsid_s(ps, kNoBg, align, valign, 0);
  const bool fr_col = p.is_grid && !parent->grid_uniform && gcol_fr(&p, column);
  const bool grow = fr_col || (!p.is_grid && cs->flex_grow > 0);
  if (cs->width_px > 0 || cs->width_pct || cs->flex_grow || cs->flex_grow_set || cs->auto_left || cs->auto_right ||
      cs->height_px > 0 || fr_col || cs->basis_kw || cs->flex_shrink != 100 || cs->min_width || cs->min_width_pct) {
    BoxAttrs* b = new_attrs(ps);
    if (b) {
      const int hpad = cs->padding_left + cs->padding_right + cs->border_w[1] + cs->border_w[3];
      int w = cs->width_px > 0 ? cs->width_px : 0;
      const bool row = !p.flex_column && !p.is_grid;
      if (w && row && !cs->flex_grow && cs->padding_left <= 0 && cs->padding_right <= 0 && !cs->min_width) {
        if (cs->margin_left >= 1 && cs->margin_left <= 199) w += cs->margin_left;
        if (cs->margin_right >= 1 && cs->margin_right <= 199) w += cs->margin_right;
      }
      if (w && cs->margin_left < 0) w += cs->margin_left;
      if (w && cs->margin_right < 0) w += cs->margin_right;
      if (w < 0) w = 0;
      b->w = (int16_t)w;
      if (!(p.is_grid && cols)) {
        b->w_pct = cs->width_pct > 100 ? 100 : cs->width_pct;
        b->w_pct_h = cs->width_pct_frac;
        b->w_px = cs->width_calc_px;
      }
      // A percentage capped by a max-width narrower than that share of the parent.
      if (b->w_pct && cs->max_width > 0 && parent->content_w > 0 &&
          cs->max_width < parent->content_w * b->w_pct / 100) {
        b->w = cs->max_width;
        b->w_pct = 0;
      }
      b->min_w = (int16_t)cs->min_width;
      if (cs->max_width > 0 && cs->flex_grow)
        b->max_w_outer = (int16_t)(cs->max_width + (cs->border_box ? 0 : hpad) +
                                   (cs->margin_left > 0 ? cs->margin_left : 0) +
                                   (cs->margin_right > 0 ? cs->margin_right : 0));
      b->h = cs->height_px > 0 ? cs->height_px : 0;
      b->grow = grow;
      b->auto_m = cs->auto_left && cs->auto_right ? 2 : cs->auto_left ? 1 : 0;
      b->flex_grow = (int16_t)cs->flex_grow;
      if (cs->flex_shrink != 100) b->flex_shrink1 = (int16_t)(cs->flex_shrink + 1);
      b->basis_kw = cs->basis_kw;
      b->min_w_pct = cs->min_width_pct;
      if (!cs->border_box || !b->w) b->outer = (int16_t)((cs->border_box ? 0 : hpad));
      b->rel = cs->rel_kind;
      if (cs->overflow_hidden && cs->height_px > 0 && !cs->scroll_y) b->clip_h = 1;
      if (cs->overflow_hidden && !cs->min_width) b->sizing = 1;
      else if (!p.is_grid && cs->basis_kw && cs->flex_grow && !cs->width_px && !cs->width_pct) b->sizing = 2;
      if (!cs->grid_col && !cs->grid_row && cols >= 2) b->g_auto = 1;
      c->data = b;
      // The cell carries the widths: the element inside does not apply them again.
      cs->width_px = 0;
      cs->width_pct = 0;
      cs->width_pct_frac = 0;
      cs->width_calc_px = 0;
      cs->min_width = 0;
    }
  }
  cell_width(ps, c, parent, span);
  if (cols && (start || cs->grid_row || cs->grid_row_span > 1)) {
    // An explicitly placed item, or an auto-placed one spanning rows: the grid is rebuilt at its close, which
    // places the item by its lines in an area of its size.
    parent->grid_explicit = 1;
    BoxAttrs* b = (BoxAttrs*)c->data;
    if (!b && (b = new_attrs(ps)) != nullptr) c->data = b;
    if (b) {
      b->g_row = cs->grid_row;
      b->g_col = (uint8_t)start;
      b->g_rspan = cs->grid_row_span;
    }
  }
  ps->line_start = 1;
  return c;
}
