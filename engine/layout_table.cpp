// Tables: cells gathered into rows and columns, column widths from the cells' intrinsic widths, each cell laid
// out by a nested walk at its column, rows sized and cells aligned in them.
#include "engine/layout_int.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "engine/css.h"
#include <algorithm>

namespace lyi {

namespace {

// Shared attributes for items whose data is null, so the code below can read fields through a
// pointer without testing it each time.
const BoxAttrs kNone{};

// Returns the IT_CONTAINER_END that matches `it`. The walk starts after `it` at depth 0, so a
// nested container raises the depth and its own end lowers it again. The result is null when
// `stop` or the end of the list comes first.
const LayoutItem* table_end(const LayoutItem* it, const LayoutItem* stop) {
  int depth = 0;
  for (const LayoutItem* p = it->next; p && p != stop; p = p->next) {
    if (p->kind == IT_CONTAINER) {
      depth++;
    } else if (p->kind == IT_CONTAINER_END) {
      if (depth-- == 0) return p;
    }
  }
  return nullptr;
}

// Counts the container's own cells and skips those of nested containers. The callers size both
// `cells` and `over` by this count, so it must use the same depth rule as collect, which puts each
// cell into one array or the other.
int32_t count_cells(const LayoutItem* it, const LayoutItem* end) {
  int depth = 0, n = 0;
  for (const LayoutItem* p = it->next; p && p != end; p = p->next) {
    if (p->kind == IT_CONTAINER) depth++;
    else if (p->kind == IT_CONTAINER_END) depth--;
    else if (p->kind == IT_CELL && depth == 0) n++;
  }
  return n;
}

// Fills the cell records of the container's own cells; cells past the last column are left out of `cells`
// and listed in `over`, so that their content can still be laid out.
int32_t collect(const Ctx* c, const LayoutItem* it, const LayoutItem* end, const BoxAttrs* ta, bool flex, Cell* cells,
                const LayoutItem** over, int32_t* nover, Work* w, int32_t* out_rows, int32_t* out_cols) {
  // Row numbers are raised before use, hence the start at -1. A container whose first cell comes
  // without an IT_ROW still begins at row 0.
  int depth = 0, row = -1, col = 0, cols = 0;
  int32_t n = 0;
  bool in_row = false;
  Cell* open = nullptr;
  *nover = 0;
  for (const LayoutItem* p = it->next; p && p != end; p = p->next) {
    if (p->kind == IT_CONTAINER) {
      depth++;
      continue;
    }
    if (p->kind == IT_CONTAINER_END) {
      depth--;
      continue;
    }
    if (depth) continue;
    if (p->kind == IT_ROW) {
      row++, col = 0, in_row = true;
      const BoxAttrs* ra = (const BoxAttrs*)p->data;
      // Declared heights are kept for the first 256 rows only, and the readers of row_h test the
      // same bound.
      if (row < 256 && ra && ra->h > 0) w->row_h[row] = (uint16_t)ra->h;
    } else if (p->kind == IT_ROW_END) {
      in_row = false;
    } else if (p->kind == IT_CELL_END) {
      if (open) open->end = p, open = nullptr;
    } else if (p->kind == IT_CELL) {
      // A cell outside a row gets a row of its own, starting at column 0.
      if (!in_row) row++, col = 0;
      const int32_t span = imax(1, p->amount);
      if (col >= TABLE_COLS) {
        over[(*nover)++] = p;
        // With `open` cleared, the end of this left-out cell is not written into an earlier cell's
        // record.
        open = nullptr;
        continue;
      }
      Cell& k = cells[n++];
      memset(&k, 0, sizeof k);
      // The end is set to the table's end for now, and the cell's own IT_CELL_END replaces it. A
      // cell that is not closed before the next one starts keeps the table's end.
      k.start = p, k.first = p->next, k.end = end;
      // A span is cut at the last column, so col + span never exceeds TABLE_COLS and loops over a
      // cell's columns stay inside the arrays in Work.
      k.row = imax(row, 0), k.col = col, k.span = imin(span, TABLE_COLS - col);
      const BoxAttrs* a = p->data ? (const BoxAttrs*)p->data : &kNone;
      const BlockStyle* B = bstyle(c, p);
      k.px = a->w > 0 ? a->w : 0;
      k.pct = a->w_pct, k.pct_h = a->w_pct_h, k.pct_px = a->w_px;
      k.h = a->h;
      if (flex) {
        k.grow = a->grow;
        // An explicit growth factor wins, and the plain grow flag counts as 100. For shrinking,
        // the stored value is one more than the factor, so 0 can mean unset and gives 100, while a
        // stored 1 gives 0.
        k.fgrow = a->flex_grow ? a->flex_grow : a->grow ? 100 : 0;
        k.fshrink = a->shrink_kw ? 0 : a->flex_shrink1 ? a->flex_shrink1 - 1 : 100;
        k.auto_m = a->auto_m;
        k.w_trk = a->w_from_trk;
        k.basis_kw = a->basis_kw;
        k.outer = a->outer;
        k.trk_max = a->trk_max;
        k.trk_fr = a->trk_fr;
        k.min_w = a->min_w;
        k.min_w_pct = a->min_w_pct;
        k.max_outer = a->max_w_outer;
        k.s_pct = k.pct, k.s_pct_h = k.pct_h, k.s_pct_px = k.pct_px;
        // An item that keeps its text on one line and hides what overflows ends it with an ellipsis.
        const BlockStyle* fb = p->next && p->next->kind == IT_BLOCK ? bstyle(c, p->next) : nullptr;
        k.ellipsis = fb && fb->nowrap;
      }
      // Padding comes from the first source that is set: the cell's own four sides, its single
      // padding value, the table's cellpadding, then a default of 0 for flex and 2 otherwise. The
      // two single values are stored plus one, so a stored 1 means an explicit 0. The border width
      // is added in, so later code treats pad as the full distance from the cell's edge to its
      // content.
      for (int s = 0; s < 4; s++) {
        int32_t v;
        if (a->own_pad)
          v = a->pad[s];
        else if (a->cell_pad)
          v = a->cell_pad - 1;
        else if (ta->cellpadding)
          v = ta->cellpadding - 1;
        else
          v = flex ? 0 : 2;
        // Maps pad's order of left, right, top, bottom to the border order. For example, pad[0] is
        // the left side and takes bw[3].
        static const int side_bw[4] = {3, 1, 0, 2};  // border widths run top, right, bottom, left
        k.pad[s] = v + (B ? B->bw[side_bw[s]] : 0);
      }
      // Outside quirks mode a declared width covers the content only. Adding both sides makes it
      // comparable with the measured widths, which include padding: 100 with 2 on each side
      // becomes 104.
      if (!css_quirks && !flex && !a->border_box && k.px) k.px += k.pad[0] + k.pad[1];
      if (!in_row && p->next && p->next->kind == IT_BLOCK) {
        const BlockStyle* fb = bstyle(c, p->next);
        // A caption's longest line must not widen the table. This flag makes columns() skip the
        // maximum pass for it, while its minimum still counts.
        if (fb && fb->caption && col == 0) k.full_row = 1;
      }
      open = &k;
      col += k.span;
      cols = imax(cols, imin(col, TABLE_COLS));
    }
  }
  *out_rows = row + 1;
  *out_cols = cols;
  return n;
}

// Column intrinsic widths.
void columns(Ctx* c, Cell* cells, int32_t n, int32_t ncols, Work* w, bool auto_layout, int32_t gap) {
  for (int i = 0; i < ncols; i++) w->cmin[i] = w->cmax[i] = 0, w->spec[i] = 0;
  for (int32_t i = 0; i < n; i++) {
    Cell& k = cells[i];
    int32_t mn = 0, mx = 0;
    measure(c, k.first, k.end, k.start->indent, &mn, &mx);
    const BoxAttrs* a = k.start->data ? (const BoxAttrs*)k.start->data : &kNone;
    mn += k.pad[0] + k.pad[1], mx += k.pad[0] + k.pad[1];
    if (a->min_w > 0 && a->min_w <= 3999) mn = imax(mn, a->min_w);
    mx = imax(mx, mn);
    if (k.px > mx) mx = k.px;
    // In automatic layout a declared width also lowers the maximum, but never below the content's
    // minimum. With a minimum of 40 and a maximum of 300, a width of 120 gives 120, while a width
    // of 20 leaves 300.
    if (auto_layout && k.span == 1 && k.px > mn && k.px < mx) mx = imax(mn, k.px);
    k.mn = mn, k.mx = mx;
    if (k.span == 1) {
      w->cmin[k.col] = imax(w->cmin[k.col], mn);
      w->cmax[k.col] = imax(w->cmax[k.col], mx);
      // Marks a column with a pixel width, so that share() grows the unmarked columns first.
      // Percentage cells are marked later, in table(), once the table's width is known.
      if (auto_layout && k.px && !k.pct) w->spec[k.col] = 1;
    }
  }
  // Cells over several columns spread what their widths exceed over them, by the columns' maxima.
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    if (k.span < 2) continue;
    int64_t smin = (int64_t)(k.span - 1) * gap, smax = smin, wsum = 0;
    for (int j = k.col; j < k.col + k.span; j++) smin += w->cmin[j], smax += w->cmax[j], wsum += w->cmax[j];
    // Pass 0 raises the minima and pass 1 the maxima. Each share rounds down and the last spanned
    // column takes the remainder: 50 extra over maxima of 100 and 200 gives 16 and 33, and the
    // last pixel makes the second 34. If all the maxima are 0, the extra is split evenly.
    for (int pass = 0; pass < 2; pass++) {
      const int64_t extra = pass == 0 ? k.mn - smin : k.full_row ? 0 : k.mx - smax;
      if (extra <= 0) continue;
      int64_t given = 0;
      for (int j = k.col; j < k.col + k.span; j++) {
        const int64_t share = wsum > 0 ? extra * w->cmax[j] / wsum : extra / k.span;
        (pass == 0 ? w->cmin : w->cmax)[j] += (int32_t)share;
        given += share;
      }
      (pass == 0 ? w->cmin : w->cmax)[k.col + k.span - 1] += (int32_t)(extra - given);
    }
  }
  // The spreading above can lift a minimum past its maximum. share() relies on cmax >= cmin, as it
  // interpolates between the two.
  for (int i = 0; i < ncols; i++) w->cmax[i] = imax(w->cmax[i], w->cmin[i]);
}

// Shares T among the columns (automatic layout).
void share(Work* w, int32_t ncols, int32_t T) {
  int64_t smin = 0, smax = 0, spec_max = 0, uns_min = 0, d = 0;
  int nspec = 0;
  for (int i = 0; i < ncols; i++) {
    smin += w->cmin[i], smax += w->cmax[i];
    if (w->spec[i])
      nspec++, spec_max += w->cmax[i];
    else
      uns_min += w->cmin[i], d += w->cmax[i] - w->cmin[i];
  }
  const bool some = nspec > 0 && nspec < ncols;
  // Gives each column its minimum plus the same fraction of its range. Minima of 50 and 100 with
  // maxima of 150 and 300 at T = 300 leave 150 of a 300 range, so the columns get 100 and 200.
  auto proportional = [&]() {
    for (int i = 0; i < ncols; i++)
      w->cw[i] = smax == smin ? w->cmin[i]
                              : (int32_t)(w->cmin[i] + (int64_t)(w->cmax[i] - w->cmin[i]) * (T - smin) / (smax - smin));
  };
  // There is room to spare, so marked columns stay at their maximum and the others divide the
  // surplus by their maxima. With a marked 100 beside 200 and 100, T = 700 leaves a surplus of 300
  // and gives 100, 400 and 200.
  if (T >= smax && some && smax - spec_max > 0) {
    const int64_t other = smax - spec_max;
    for (int i = 0; i < ncols; i++)
      w->cw[i] = w->spec[i] ? w->cmax[i] : (int32_t)(w->cmax[i] + (int64_t)w->cmax[i] * (T - smax) / other);
  } else if (T < smax && some) {
    // Marked columns get their full maximum only if the remainder still covers the minima of the
    // others. Otherwise all columns shrink together.
    if (d > 0 && T - spec_max >= uns_min) {
      for (int i = 0; i < ncols; i++)
        w->cw[i] = w->spec[i] ? w->cmax[i]
                              : (int32_t)(w->cmin[i] + (int64_t)(w->cmax[i] - w->cmin[i]) * (T - spec_max - uns_min) / d);
    } else {
      proportional();
    }
  } else if (T < smax) {
    proportional();
  } else {
    for (int i = 0; i < ncols; i++)
      w->cw[i] = smax > 0 ? (int32_t)(w->cmax[i] + (int64_t)w->cmax[i] * (T - smax) / smax) : T / ncols;
  }
}

// Reading order, top to bottom and then left to right. It is used with a stable sort, so fragments
// at the same position keep the order they were added in.
bool by_yx(const Frag& a, const Frag& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// A block that scrolls its content stands in the stretch.
bool holds_scroller(const Ctx* c, const LayoutItem* first, const LayoutItem* stop) {
  for (const LayoutItem* p = first; p && p != stop; p = p->next)
    if (p->kind == IT_BLOCK) {
      const BlockStyle* B = bstyle(c, p);
      if (B && B->scroll_ctx) return true;
    }
  return false;
}

// Flex rows and grids: containers the parser made of a flex or grid element.
bool is_flex(const LayoutItem* it, const BoxAttrs* ta) {
  return it->data && !ta->spacing1 && !ta->table_like && (ta->row || ta->grid || ta->gap > 0);
}

// Yields the distance between columns and the distance from the table's border to its outer cells.
// spacing1 and gap are stored plus one, so 0 means unset. A gap of 11 gives 10 between columns and
// 0 at the edge, while a plain table with neither gets 2 and 2.
void spacing(const BoxAttrs* ta, bool flex, int32_t* gap, int32_t* edge) {
  if (ta->spacing1) {
    *gap = *edge = ta->spacing1 - 1;
  } else {
    *gap = ta->gap ? ta->gap - 1 : flex ? 0 : 2;
    *edge = ta->gap || flex ? 0 : 2;
  }
}

// Cuts the content from Frag f0 and Box b0 at a right edge.
void hard_clip(Ctx* c, int32_t f0, int32_t b0, int32_t right) {
  Layout* lay = c->lay;
  for (int32_t i = imax(f0, 0); i < lay->nfrags; i++) {
    Frag& f = lay->frags[i];
    if (f.w <= 0) continue;
    if (f.x >= right) {
      f.w = 0, f.len = 0;
    } else if (f.x + f.w > right) {
      if (f.flags & (FR_IMAGE | FR_FIELD | FR_RULE)) {
        f.w = sat16(right - f.x);
      } else {
        // Text keeps the longest prefix that fits, found by measuring ever longer prefixes from
        // one unit up. Without a measuring callback, n stays 0 and the fragment ends up empty.
        int32_t n = 0, nw = 0;
        for (int32_t k = 1; k <= f.len && c->fm.measure; k++) {
          const int32_t w = c->fm.measure(f.text, k, f.flags, c->fm.measure_ud);
          if (f.x + w > right) break;
          n = k, nw = w;
        }
        f.len = (uint16_t)n, f.w = sat16(nw);
      }
    }
  }
  for (int32_t i = imax(b0, 0); i < lay->nboxes; i++) {
    Box& b = lay->boxes[i];
    if (b.x0 >= right) {
      b.color = BOX_CLIP, b.bgimg = nullptr, b.x1 = b.x0;
    } else if (b.x1 >= right) {
      b.x1 = right - 1;
    }
  }
}

}  // namespace

// Reports the narrowest and the preferred width of a table without placing anything, using the
// same collect and columns steps as table(). Both widths stay 0 if it is nested too deeply, the
// stack is short or an allocation fails, and the caller still gets the end item to go on from.
const LayoutItem* table_minmax(Ctx* c, const LayoutItem* it, const LayoutItem* stop, int32_t* out_min,
                               int32_t* out_max) {
  const LayoutItem* end = table_end(it, stop);
  *out_min = *out_max = 0;
  const BoxAttrs* ta = it->data ? (const BoxAttrs*)it->data : &kNone;
  const int32_t ncells = count_cells(it, end);
  if (ncells == 0) {
    if (ta->w > 0 && !ta->w_pct) *out_min = *out_max = imax(ta->w, ta->min_w);
    return end;
  }
  if (c->table_depth > TABLE_DEPTH || plat_stack_left() < STACK_NEED) return end;
  Cell* cells = (Cell*)zone_alloc(c->zone, (uint64_t)ncells * sizeof(Cell));
  const LayoutItem** over = (const LayoutItem**)zone_alloc(c->zone, (uint64_t)ncells * sizeof(LayoutItem*));
  Work* w = (Work*)zone_calloc(c->zone, 1, sizeof(Work));
  if (!cells || !over || !w) {
    if (cells) zone_free(cells);
    if (over) zone_free((void*)over);
    if (w) zone_free(w);
    return end;
  }
  const bool flex = is_flex(it, ta);
  int32_t gap, edge;
  spacing(ta, flex, &gap, &edge);
  int32_t nrows = 0, ncols = 0, nover = 0;
  // The cells are measured as one level deeper, which bounds the recursion through nested tables.
  // The matching decrement below must be reached on every path from here.
  c->table_depth++;
  const int32_t n = collect(c, it, end, ta, flex, cells, over, &nover, w, &nrows, &ncols);
  if (n > 0 && ncols > 0) {
    columns(c, cells, n, ncols, w, !flex, gap);
    // Each column adds one gap, which is one too many, so the sum starts a gap short. Three
    // columns with gap 2 and edge 2 give 4 - 2 + 6 = 8, which is two edges and two gaps.
    int64_t mn = 2 * edge - gap, mx = mn;
    int32_t big = 0;
    for (int32_t i = 0; i < ncols; i++) mn += w->cmin[i] + gap, mx += w->cmax[i] + gap, big = imax(big, w->cmin[i]);
    // A single row with a very large minimum reports at most three times its widest column's
    // minimum, so that it does not force its surroundings to the full sum.
    const int64_t capped = 3 * (int64_t)big + 2 * edge;
    if (flex && ta->row && !ta->grid && nrows == 1 && ncols > 2 && mn > 1500 && mn > capped) mn = capped;
    if (ta->clip_mode == 3 && nrows == 1 && mn > capped) mn = capped;
    // In fixed layout the content does not count towards the minimum, only the pixel widths of the
    // first row's single-column cells. With none of these the sum can be negative, which the clamp
    // to 0 further down absorbs.
    if (ta->fixed) {
      int64_t fixed = 2 * edge - gap;
      for (int32_t i = 0; i < n; i++)
        if (cells[i].row == cells[0].row && cells[i].span == 1 && cells[i].px > 0) fixed += gap + cells[i].px;
      mn = fixed, mx = imax((int32_t)imin(mx, LAYOUT_MAX_Y), (int32_t)imin(fixed, LAYOUT_MAX_Y));
    }
    // A minimum width raises both results, while a pixel width raises only the maximum. The 64-bit
    // sums are cut to LAYOUT_MAX_Y before each cast, so they cannot overflow 32 bits.
    if (ta->min_w > 0) mn = imax((int32_t)imin(mn, LAYOUT_MAX_Y), ta->min_w), mx = imax((int32_t)imin(mx, LAYOUT_MAX_Y), ta->min_w);
    if (ta->w > 0 && !ta->w_pct) mx = imax((int32_t)imin(mx, LAYOUT_MAX_Y), ta->w);
    *out_min = imax(0, (int32_t)imin(mn, LAYOUT_MAX_Y));
    *out_max = imax(*out_min, (int32_t)imin(mx, LAYOUT_MAX_Y));
  }
  c->table_depth--;
  zone_free(cells);
  zone_free((void*)over);
  zone_free(w);
  return end;
}

// Lays out the table and returns where the caller's walk goes on: `end` when the table is
// finished, it->next when its content should be walked as ordinary flow, and null on failure.
// Column widths are settled first, then each row is laid out, measured and aligned before the next
// one starts, because a row's top depends on the heights above it.
const LayoutItem* table(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  const LayoutItem* end = table_end(it, stop);
  Layout* lay = c->lay;
  finish_line(c);
  set_left(c, it->indent);
  const BoxAttrs* ta = it->data ? (const BoxAttrs*)it->data : &kNone;
  const BlockStyle* TB = bstyle(c, it);
  // Too deeply nested, or too little stack for the cells' walks: the content stays in the flow.
  if (c->table_depth >= TABLE_DEPTH || plat_stack_left() < STACK_NEED) return it->next;
  // Taken before the positioned children are laid out, so the clipping at the end covers them as
  // well.
  const int32_t f_at = lay->nfrags, b_at = lay->nboxes;
  // Positioned children outside the cells come first.
  {
    int depth = 0;
    bool in_cell = false;
    for (const LayoutItem* p = it->next; p && p != end; p = p->next) {
      if (p->kind == IT_CONTAINER) depth++;
      else if (p->kind == IT_CONTAINER_END) depth--;
      else if (depth == 0 && p->kind == IT_CELL) in_cell = true;
      else if (depth == 0 && p->kind == IT_CELL_END) in_cell = false;
      else if (depth == 0 && !in_cell && p->kind == IT_BOX && p->amount == 3 && p->data) {
        const LayoutItem* e = abs_box(c, p, end);
        if (!e) return nullptr;
        // The box was not consumed, so the walk simply steps into it. Otherwise the walk resumes
        // behind the item that abs_box returned.
        if (e == p->next) continue;
        p = e;
      }
    }
  }
  const int32_t ncells = count_cells(it, end);
  if (ncells == 0) {
    // Without cells, only a box with both dimensions and a background is painted here, and the
    // flow moves down by its height.
    if (ta->w > 0 && ta->h > 0 && TB && (TB->bg != NO_COLOR || TB->bg_img)) {
      const int32_t b = push_box(c, c->line_left, c->y, c->line_left + ta->w - 1, TB->bg != NO_COLOR ? TB->bg : BOX_IMAGE_ONLY);
      if (b >= 0) lay->boxes[b].y1 = sat_y((int64_t)c->y + ta->h), box_bgim(c, b, TB->bg_img, TB->bw);
      c->y = sat_y((int64_t)c->y + ta->h);
      return end;
    }
    // Whatever else it holds stays in the flow.
    return it->next;
  }
  // Nothing but empty, undecorated cells and no height or background: nothing to lay out.
  if (ta->h <= 0 && (!TB || TB->bg == NO_COLOR)) {
    bool bare = true;
    for (const LayoutItem* p = it->next; p && p != end && bare; p = p->next) {
      if (p->kind == IT_GAP || p->kind == IT_ROW || p->kind == IT_ROW_END || p->kind == IT_CELL_END) continue;
      if (p->kind != IT_CELL) {
        bare = false;
        break;
      }
      const BlockStyle* CB = bstyle(c, p);
      const BoxAttrs* ca = p->data ? (const BoxAttrs*)p->data : &kNone;
      // Borders, a background, vertical padding of its own or a box id each make an empty cell
      // count.
      bare = (!CB || (CB->bg == NO_COLOR && !CB->bg_img && !CB->bw[0] && !CB->bw[1] && !CB->bw[2] && !CB->bw[3])) &&
             !(ca->own_pad && (ca->pad[2] || ca->pad[3])) && !p->box_id;
    }
    if (bare) return end;
  }
  Cell* cells = (Cell*)zone_alloc(c->zone, (uint64_t)ncells * sizeof(Cell));
  const LayoutItem** over = (const LayoutItem**)zone_alloc(c->zone, (uint64_t)ncells * sizeof(LayoutItem*));
  Work* w = (Work*)zone_calloc(c->zone, 1, sizeof(Work));
  Ctx* save = (Ctx*)zone_alloc(c->zone, sizeof(Ctx));
  // Each exit after this point must call release(). The null tests let it run after a partly
  // failed allocation.
  auto release = [&]() {
    if (cells) zone_free(cells);
    if (over) zone_free((void*)over);
    if (w) zone_free(w);
    if (save) zone_free(save);
  };
  if (!cells || !over || !w || !save) {
    release();
    lay->oom = 1;
    return nullptr;
  }
  const bool flex = is_flex(it, ta);
  const bool flex_row = flex && ta->row && !ta->grid, grid = flex && ta->grid;
  int32_t gap, edge;
  spacing(ta, flex, &gap, &edge);
  int32_t nrows = 0, ncols = 0, nover = 0;
  const int32_t n = collect(c, it, end, ta, flex, cells, over, &nover, w, &nrows, &ncols);
  if (n == 0 || ncols == 0) {
    release();
    return it->next;
  }
  columns(c, cells, n, ncols, w, !flex, gap);
  // Widths.
  int32_t avail = c->line_right - c->line_left - 2 * edge - (ncols - 1) * gap;
  avail = imax(avail, 8 * ncols);
  int64_t smin = 0, smax = 0;
  for (int i = 0; i < ncols; i++) smin += w->cmin[i], smax += w->cmax[i];
  // The first match decides: a percentage of the available width, a pixel width cut to the line, a
  // minimum width at least as large as the content, or else the content's preferred width cut to
  // the line.
  int32_t W;
  if (ta->w_pct || ta->w_pct_h)
    W = pct_of(avail, ta->w_pct, ta->w_pct_h, 0);
  else if (ta->w > 0)
    W = imin(avail, ta->w - (ncols - 1) * gap - 2 * edge);
  else if (ta->min_w > 0 && ta->min_w - (ncols - 1) * gap - 2 * edge >= smax)
    W = ta->min_w - (ncols - 1) * gap - 2 * edge;
  else {
    W = (int32_t)imin((int32_t)imin(smax, LAYOUT_MAX_Y), avail);
    // A table narrower than the line widens until its percentage columns get their share.
    if (!flex && smax < avail) {
      bool seen[TABLE_COLS] = {};
      int64_t sum = 0, need = 0, other = 0;
      for (int32_t i = 0; i < n; i++) {
        const Cell& k = cells[i];
        if (k.span != 1 || k.pct < 1 || k.pct > 99 || seen[k.col]) continue;
        // Percentages are counted in hundredths, so 10000 is the whole table. A 25 % column with a
        // maximum of 100 needs a table of 400. If the other columns' maxima add up to 450, they
        // need 450 * 10000 / 7500 = 600, and the larger figure wins.
        const int64_t p = 100 * k.pct + k.pct_h;
        seen[k.col] = true, sum += p;
        need = std::max<int64_t>(need, (int64_t)w->cmax[k.col] * 10000 / p);
      }
      for (int32_t i = 0; i < ncols; i++)
        if (!seen[i]) other += w->cmax[i];
      if (sum > 0 && sum < 10000) {
        if (other > 0) need = std::max<int64_t>(need, other * 10000 / (10000 - sum));
        if (need > smax) W = (int32_t)std::min<int64_t>(need, avail);
      }
    }
  }
  if (ta->max_w > 0) W = imin(W, ta->max_w - 2 * edge);
  // Percentage cells ask for their share of the table.
  int64_t pct_sum = 0;
  {
    bool seen[TABLE_COLS] = {};
    // Each column counts once, through its first percentage cell, however many rows repeat the
    // percentage.
    for (int32_t i = 0; i < n; i++)
      if (cells[i].span == 1 && cells[i].pct >= 1 && cells[i].pct <= 99 && !seen[cells[i].col])
        seen[cells[i].col] = true, pct_sum += 100 * cells[i].pct + cells[i].pct_h;
  }
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    if (k.span != 1 || (!k.pct && !k.pct_h) || flex_row) continue;
    if (grid && k.w_trk) {
      // Grid tracks take their percentage of the whole grid, gaps included: with W = 580, three
      // columns and gap 10, the base is 600.
      const int32_t req = pct_of(sat_y((int64_t)W + (int64_t)(ncols - 1) * gap), k.pct, k.pct_h, k.pct_px);
      if (req < 1) continue;
      w->cmax[k.col] = imax(k.trk_max, req);
      w->cmin[k.col] = imax(0, imin(req, k.trk_max));
      w->spec[k.col] = 1;
      continue;
    }
    const int32_t req = pct_of(W, k.pct, k.pct_h, k.pct_px);
    int32_t& mx = w->cmax[k.col];
    // Percentages that fit the table set their column's maximum (a column narrower than its share grows to it,
    // as the widening above made room for); more than 100 % only raise.
    if (pct_sum <= 10000 || mx < req) mx = imax(w->cmin[k.col], req);
    if (!grid) w->spec[k.col] = 1;
  }
  // Applied after max_w, so the minimum width wins where the two conflict.
  if (ta->min_w > 0) W = imax(W, ta->min_w - (ncols + 1) * gap);
  W = imax(W, 0);
  // Fixed layout looks only at the first row: W = 600 with one cell of 200 and two without a width
  // gives 200 each. The division by nfree is reached only for a column that was not given a width,
  // so nfree is at least 1 there. If no column is free, the last one takes the surplus.
  if (ta->fixed) {
    int32_t set = 0, rest = W, nfree = 0;
    bool given[TABLE_COLS] = {};
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.row != cells[0].row || k.span != 1) continue;
      int32_t v = 0;
      if (k.pct || k.pct_h)
        v = pct_of(W, k.pct, k.pct_h, k.pct_px);
      else if (k.px)
        v = k.px;
      else
        continue;
      w->cw[k.col] = v, given[k.col] = true, set++, rest -= v;
    }
    for (int i = 0; i < ncols; i++) nfree += !given[i];
    for (int i = 0; i < ncols; i++)
      if (!given[i]) w->cw[i] = imax(0, rest / nfree);
    if (nfree == 0 && rest > 0) w->cw[ncols - 1] += rest;
    if (grid) grid_after(ta, cells, n, ncols, W, w);
  } else if (flex && flexgrid_widths(ta, cells, n, ncols, nrows, W, w)) {
    grid_after(ta, cells, n, ncols, W, w);
  } else {
    // The table may overflow the line rather than squeeze columns below the minima of their
    // content.
    const int32_t T = imax(W, (int32_t)imin(smin, LAYOUT_MAX_Y));
    share(w, ncols, T);
    // The shares round down: the last column takes the pixels left over.
    int64_t given = 0;
    for (int i = 0; i < ncols; i++) given += w->cw[i];
    // Rounding loses less than one pixel per column, so only a shortfall smaller than ncols is
    // treated as rounding and filled in.
    if (given < T && T - given < ncols) w->cw[ncols - 1] += (int32_t)(T - given);
    if (grid) grid_after(ta, cells, n, ncols, W, w);
  }
  // This may change ncols and nrows, so it has to run before the column positions and the row loop
  // use them.
  if (flex_row) flex_stack(ta, cells, n, &ncols, &nrows, c->line_right - c->line_left, edge, w);
  // Horizontal placement: justification may leave space before the first column and after each one.
  int64_t total = 2 * edge - gap;
  for (int i = 0; i < ncols; i++) total += gap + w->cw[i] + w->xsp[i];
  int32_t x0 = c->line_left;
  const int32_t free_w = c->line_right - c->line_left - (int32_t)imin((int32_t)total, LAYOUT_MAX_Y);
  if (TB && free_w > 0) x0 += TB->align == 2 ? free_w : TB->align == 1 ? free_w / 2 : 0;
  const int32_t top0 = c->y;
  int32_t tbox = -1;
  if (TB && (TB->bg != NO_COLOR || TB->bg_img)) {
    // Pushed before any cell's Box. Its bottom is not known yet and is filled in after the last
    // row.
    tbox = push_box(c, x0, top0, sat_y(x0 + w->lead + total - 1), TB->bg != NO_COLOR ? TB->bg : BOX_IMAGE_ONLY);
    if (tbox >= 0) box_bgim(c, tbox, TB->bg_img, TB->bw);
  }
  w->cx[0] = sat_y((int64_t)x0 + w->lead + edge);
  // cx[i + 1] is the next column's left edge, so a cell's right edge is cx[col + span] less the
  // gap and the last column's extra space. From 12, widths of 100 and 50 with gap 2 give 12, 114
  // and 166: the first cell runs to 112, and one spanning both runs to 164.
  for (int i = 0; i < ncols; i++) w->cx[i + 1] = sat_y((int64_t)w->cx[i] + w->cw[i] + gap + w->xsp[i]);
  int32_t y = sat_y((int64_t)top0 + edge);
  const int32_t th = ta->h > 0 && ta->h <= 3999 ? ta->h : 0;
  *save = *c;
  // Rows.
  int32_t ci = 0;
  // `ci` moves through the cells once, so they must be ordered by row.
  for (int32_t r = 0; r < nrows; r++) {
    const int32_t row_f0 = lay->nfrags;
    const int32_t first = ci;
    int32_t rowh = 0, cell_bottoms_max = 0;
    // What the later steps need to move or stretch a finished cell: its ranges of fragments and
    // Boxes, its background Box or -1, and its height before the row's height is known.
    struct Placed {
      int32_t f0, f1, b0, b1, bg, h;
      // The only block at a stretching cell's first level: its Box and borders grow to the row's bottom.
      struct Single {
        int32_t box, border, x0, x1, y0, y1;
        const BlockStyle* bs;
        uint8_t depends;  // something inside it is placed by its height
      } one;
    };
    Placed placed[64];
    int32_t np = 0;
    // A stretching cell whose only block depends on its height is laid out again with that block as tall as
    // the row: what the Layout held before the row is remembered for that second pass.
    int32_t stretch_to[64] = {};
    const int32_t m_frags = lay->nfrags, m_boxes = lay->nboxes, m_links = lay->nlinks, m_anchors = lay->nanchors,
                  m_clips = lay->nclips, m_panes = lay->npanes;
    const int32_t m_napend = napend, m_pos_run = pos_run, m_pos_runz = pos_runz, m_nvgr = nvgr, m_nfixr = nfixr;
    // The second pass runs only if a cell must be laid out again. It first sets all counters back,
    // which drops the first pass's output, and then repeats the whole row, since later cells'
    // entries follow earlier ones in the same arrays.
    for (int pass = 0; pass < 2; pass++) {
      if (pass == 1) {
        lay->nfrags = m_frags, lay->nboxes = m_boxes, lay->nlinks = m_links, lay->nanchors = m_anchors;
        lay->nclips = m_clips, lay->npanes = m_panes;
        napend = m_napend, pos_run = m_pos_run, pos_runz = m_pos_runz, nvgr = m_nvgr, nfixr = m_nfixr;
        ci = first, rowh = 0, cell_bottoms_max = 0, np = 0;
      }
      for (; ci < n && cells[ci].row == r; ci++) {
        const Cell& k = cells[ci];
        const BlockStyle* CB = bstyle(c, k.start);
        const int32_t cx0 = w->cx[k.col], cx1 = w->cx[k.col + k.span] - gap - w->xsp[k.col + k.span - 1];
        int32_t bg = -1;
        const bool js_link = k.start->link && strncmp(k.start->link, "korvane-js:", 11) == 0;
        if (CB && (CB->bg != NO_COLOR || CB->bg_img || k.start->box_id || js_link)) {
          // A cell with an id or a script link gets a Box even without a background, so that there
          // is an area to register for hits.
          bg = push_box(c, cx0, y, cx1 - 1, CB->bg != NO_COLOR ? CB->bg : CB->bg_img ? BOX_IMAGE_ONLY : BOX_CLIP);
          if (bg >= 0) {
            box_bgim(c, bg, CB->bg_img, CB->bw);
            hit_add(c, bg, k.start->link, k.start->box_id, 0);
          }
        }
        // Taken after the background was pushed, so aligning the content later leaves the
        // background in place.
        const int32_t f0 = lay->nfrags, b0 = lay->nboxes;
        nest(c, k.start, CB, cx0 + k.pad[0], imax(cx0 + k.pad[0], cx1 - k.pad[1]), sat_y((int64_t)y + k.pad[2]),
             CbRec{cx0, cx1, y, 0, 0, 0});
        c->in_cell = 1;
        c->st_on = CB && CB->valign == 3;
        c->st_count = 0, c->st_box = c->st_border = -1, c->st_dep = 0;
        // 0 in the first pass. In the second it is the height that the cell's only block should
        // fill.
        c->st_amount = ci - first < 64 ? stretch_to[ci - first] : 0;
        run(c, k.first, k.end);
        int32_t bottom = unnest(c);
        if (k.ellipsis) {
          const int32_t edge_x = imax(cx0 + k.pad[0], cx1 - k.pad[1]);
          clip_right(c, f0, edge_x);
          for (int32_t i = b0; i < lay->nboxes; i++) {
            Box& b = lay->boxes[i];
            if (b.x0 >= edge_x - 4 && b.x1 > edge_x) b.y1 = b.y0;
          }
        }
        const bool single = c->st_on && c->st_count == 1;
        // The st_ fields must be read here, because restoring *c from save right after this
        // discards them.
        const Placed::Single one{single ? c->st_box : -1, single ? c->st_border : -1, c->st_x0, c->st_x1,
                                 c->st_y0, c->st_y1, c->st_bs, single && c->st_dep};
        *c = *save;
        const BoxAttrs* ca = k.start->data ? (const BoxAttrs*)k.start->data : &kNone;
        // Heights close to the viewport's are left out: at css_vh = 600, a cell of 540 or more
        // does not become a pane.
        if (k.h >= 100 && k.h <= 800 && ca->rel != 2 && !(css_vh > 200 && k.h * 10 >= css_vh * 9) &&
            bottom - y > k.h + 8 && holds_scroller(c, k.first, k.end)) {
          // A cell of a given height around a scrolling block scrolls its content.
          pane_clip(c, f0, b0, cx0, cx1 - 1, y, sat_y((int64_t)y + k.h), bottom - y, 0, false);
          // The bottom padding is taken off here because the height computed below adds it back,
          // so the cell comes out at exactly k.h.
          bottom = sat_y((int64_t)y + k.h - k.pad[3]);
        } else if (ca->clip_h && k.h > 0 && k.h < 4000 && bottom - y > k.h) {
          // Cut at its height: text by its middle, the rest by its top.
          const int32_t at = sat_y((int64_t)y + k.h);
          for (int32_t i = f0; i < lay->nfrags; i++) {
            Frag& f = lay->frags[i];
            const bool text_frag = !(f.flags & (FR_IMAGE | FR_FIELD | FR_RULE));
            if ((text_frag ? (int64_t)f.y + f.h / 2 : f.y) >= at) f.w = 0, f.len = 0;
          }
          for (int32_t i = b0; i < lay->nboxes; i++) {
            Box& b = lay->boxes[i];
            if (b.y0 >= at)
              b.y1 = b.y0;
            else if (b.y1 > at)
              b.y1 = at;
          }
          bottom = sat_y((int64_t)at - k.pad[3]);
        }
        int32_t h = sat_y((int64_t)bottom - y + k.pad[3]);
        // A declared height acts as a minimum here. Taller content still makes the row grow.
        if (k.h > 0 && k.h < 4000) h = imax(h, k.h);
        rowh = imax(rowh, h);
        cell_bottoms_max = imax(cell_bottoms_max, h);
        if (np < 64) placed[np++] = Placed{f0, lay->nfrags, b0, lay->nboxes, bg, h, one};
      }
      if (ci == first) break;
      if (r < 256 && w->row_h[r] < 4000) rowh = imax(rowh, w->row_h[r]);
      // The last row takes up what is missing from the table's height: 200, with the row starting
      // 120 below the top and edge 2, asks for at least 78.
      if (r == nrows - 1 && th > 0) rowh = imax(rowh, th - (y - top0) - edge);
      if (pass == 1) break;
      bool again = false;
      for (int32_t j = 0; j < np; j++) {
        const Cell& k = cells[first + j];
        const Placed& p = placed[j];
        const BoxAttrs* ca = k.start->data ? (const BoxAttrs*)k.start->data : &kNone;
        if (p.one.depends && k.h <= 0 && !ca->clip_h && p.h < rowh) {
          // The block grows by what its cell lacks. A block 50 high in a cell of 60 is laid out
          // again at 90 when the row is 100 high.
          stretch_to[j] = sat_y((int64_t)p.one.y1 - p.one.y0 + rowh - p.h);
          again = true;
        }
      }
      if (!again) break;
    }
    if (ci == first) {
      // A row without cells.
      if (r < 256 && w->row_h[r] >= 1 && w->row_h[r] <= 1999) y = sat_y((int64_t)y + gap + w->row_h[r]);
      continue;
    }
    // Vertical alignment and cell borders.
    for (int32_t j = 0; j < np; j++) {
      const Cell& k = cells[first + j];
      const Placed& p = placed[j];
      const BlockStyle* CB = bstyle(c, k.start);
      const int va = CB ? CB->valign : 0;
      const int32_t room = rowh - p.h;
      // 2 aligns to the bottom and 0, also used without a style, to the middle; other values stay
      // at the top. A cell of 40 in a row of 60 moves down by 20 or by 10.
      const int32_t dy = va == 2 ? room : va == 0 ? room / 2 : 0;
      if (dy > 0) move_flow(c, p.f0, p.f1, p.b0, p.b1, 0, dy);
      if (va == 3 && room > 0 && (p.one.box >= 0 || p.one.border >= 0)) {
        // A stretched cell's content stays where it is. Only its single block's Box and borders
        // are drawn down to the row's bottom.
        const int32_t bottom = sat_y((int64_t)p.one.y1 + room);
        if (p.one.box >= 0 && p.one.box < lay->nboxes) lay->boxes[p.one.box].y1 = bottom;
        if (p.one.border >= 0 && p.one.bs)
          borders_at(c, p.one.border, p.one.x0, p.one.y0, p.one.x1, bottom, p.one.bs->bw, p.one.bs->bc);
      }
      // The background covers the full height of the row, wherever the content was aligned.
      if (p.bg >= 0 && p.bg < lay->nboxes) lay->boxes[p.bg].y1 = sat_y((int64_t)y + rowh);
      // A cell moved by pixel offsets paints above the flow, like positioned content.
      const int32_t ox = CB ? CB->rel[0] : 0, oy = CB ? CB->rel[1] : 0;
      if (ox || oy) {
        const int nl = pos_layer(((c->layer + 4) & ~1) <= 249 ? ((c->layer + 4) & ~1) : c->layer);
        move_flow(c, p.f0, p.f1, p.b0, p.b1, ox, oy);
        // The background lies outside the range b0 to b1, so it needs a move of its own.
        if (p.bg >= 0) move_range(c, 0, 0, p.bg, p.bg + 1, ox, oy);
        // Content already on a higher layer keeps it.
        for (int32_t f = p.f0; f < p.f1 && f < lay->nfrags; f++) lay->frags[f].layer = (uint8_t)imax(lay->frags[f].layer, nl);
        for (int32_t b = p.b0; b < p.b1 && b < lay->nboxes; b++) lay->boxes[b].layer = (uint8_t)imax(lay->boxes[b].layer, nl);
        if (p.bg >= 0 && p.bg < lay->nboxes) lay->boxes[p.bg].layer = (uint8_t)imax(lay->boxes[p.bg].layer, nl);
      }
      if (CB && (CB->bw[0] || CB->bw[1] || CB->bw[2] || CB->bw[3]))
        borders(c, w->cx[k.col] + ox, y + oy, w->cx[k.col + k.span] - gap - w->xsp[k.col + k.span - 1] - 1 + ox,
                sat_y((int64_t)y + rowh + oy), CB->bw, CB->bc);
    }
    // Sorting changes fragment indices, so it is skipped when apend_refers reports that this row's
    // fragments are referred to.
    if (!apend_refers(row_f0)) std::stable_sort(lay->frags + row_f0, lay->frags + lay->nfrags, by_yx);
    int32_t advance = gap;
    // A flex container has no gap after its last row, only the edge. rgap is stored plus one, so 1
    // means an explicit 0.
    if (flex) advance = r == nrows - 1 ? edge : ta->rgap ? ta->rgap - 1 : gap;
    y = sat_y((int64_t)y + rowh + advance);
  }
  if (tbox >= 0 && tbox < lay->nboxes) lay->boxes[tbox].y1 = y;
  if (ta->clip_mode == 1 || ta->clip_mode == 3) hard_clip(c, f_at, b_at, c->line_right);
  *c = *save;
  // The restored state is the one from before the rows, so the position below the table is set
  // again here. A fresh line starts behind the table's fragments, and no margin from before the
  // table collapses with what follows.
  c->y = y;
  c->empty = 1;
  c->x = c->line_left;
  c->line_f0 = lay->nfrags;
  c->coll_pos = c->coll_neg = 0;
  // Cells past the last column keep their content, laid out in the flow below the table.
  for (int32_t i = 0; i < nover; i++) {
    const LayoutItem* e = over[i]->next;
    int depth = 0;
    // Finds the cell's own end by skipping those inside nested containers. If there is none, the
    // content runs to the table's end.
    for (; e && e != end; e = e->next) {
      if (e->kind == IT_CONTAINER) depth++;
      else if (e->kind == IT_CONTAINER_END) depth--;
      else if (e->kind == IT_CELL_END && depth == 0) break;
    }
    run(c, over[i]->next, e ? e : end);
    finish_line(c);
  }
  release();
  return end;
}

}  // namespace lyi
