// Grids whose items do not follow the source: cells placed by explicit lines, spanning rows or flowing by
// columns are put on an occupancy map when the grid closes, and the finished part of the item list is rebuilt as
// rows of cells, with nested containers where cells span rows, so that layout can render it like a table.
#include <cstring>

#include "base/zone.h"
#include "engine/html_int.h"

namespace {

constexpr int kRows = 48, kCols = 24, kCells = 96;
constexpr uint64_t kNoBg = 0xff000000ull;

struct GCell {
  LayoutItem *start, *end;        // the cell's own start and end items
  LayoutItem *stray0, *stray1;    // items found before it outside any cell, kept in front of it
  int row, col, rspan, cspan;     // 0-based once placed
  int old_col;                    // the column it was written at
  bool explicit_row, stretch, out_of_flow;
};

struct Grid {
  ParseState* ps;
  ParseLevel* lv;
  int cols;
  int n;
  GCell cell[kCells];
  uint8_t occ[kRows][kCols];  // 0 free, else cell number + 1
  int last_row;                // rows 0..last_row are used
};

Grid g_grid;
bool g_cols_changed;  // column auto-flow gave the grid another column count than its cells were written for

bool opens(int k) {
  return k == IT_BLOCK || k == IT_CONTAINER || k == IT_ROW || k == IT_CELL || k == IT_BOX || k == IT_IBLOCK ||
         k == IT_FOLD;
}
bool closes(int k) {
  return k == IT_BLOCK_END || k == IT_CONTAINER_END || k == IT_ROW_END || k == IT_CELL_END || k == IT_BOX_END ||
         k == IT_IBLOCK_END || k == IT_FOLD_END;
}

// The top-level cells after the container's start; false when they cannot be rebuilt.
bool collect(Grid& g, LayoutItem* from) {
  LayoutItem *stray0 = nullptr, *stray1 = nullptr;
  int col_in_row = 0;
  for (LayoutItem* it = from; it;) {
    const int k = it->kind;
    if (k == IT_ROW || k == IT_ROW_END) {
      if (stray0) return false;  // stray content would take the row items along
      if (k == IT_ROW) col_in_row = 0;
      it = it->next;
      continue;
    }
    if (closes(k)) return false;  // unbalanced
    if (k != IT_CELL) {
      // Stray content at the grid's own level (anchors, gaps, clears, a whole box): kept before the next cell.
      LayoutItem* last = it;
      if (opens(k)) {
        int depth = 0;
        for (; last; last = last->next) {
          if (opens(last->kind)) depth++;
          else if (closes(last->kind) && --depth == 0) break;
        }
        if (!last) return false;
      }
      if (!stray0) stray0 = it;
      stray1 = last;
      it = last->next;
      continue;
    }
    if (g.n == kCells) return false;
    int depth = 0;
    LayoutItem* end = it;
    for (; end; end = end->next) {
      if (opens(end->kind)) depth++;
      else if (closes(end->kind) && --depth == 0) break;
    }
    if (!end || end->kind != IT_CELL_END) return false;
    GCell& c = g.cell[g.n++];
    memset(&c, 0, sizeof c);
    c.start = it, c.end = end;
    c.stray0 = stray0, c.stray1 = stray1;
    stray0 = stray1 = nullptr;
    const BoxAttrs* b = (const BoxAttrs*)it->data;
    c.cspan = it->amount < 1 ? 1 : it->amount > g.cols ? g.cols : it->amount;
    c.old_col = col_in_row;
    col_in_row += c.cspan;
    c.row = b && b->g_row ? b->g_row : 0;
    c.col = b && b->g_col ? b->g_col : 0;
    c.rspan = b && b->g_rspan >= 2 ? b->g_rspan : 1;
    if (c.rspan == 61) c.rspan = 1, c.stretch = true;
    c.out_of_flow = b && b->out_of_flow && !c.row && !c.col;
    if (c.col > g.cols) c.col = 0;
    if (c.col && c.col - 1 + c.cspan > g.cols) c.cspan = g.cols - c.col + 1;
    c.explicit_row = c.row > 0;
    it = end->next;
  }
  // Content after the last cell has no cell to stand in front of: such a grid stays as it was written.
  return !stray0;
}

bool area_free(const Grid& g, int r, int c, int rs, int cs) {
  if (r < 0 || c < 0 || r + rs > kRows || c + cs > g.cols) return false;
  for (int y = r; y < r + rs; y++)
    for (int x = c; x < c + cs; x++)
      if (g.occ[y][x]) return false;
  return true;
}

void take(Grid& g, int i, int r, int c) {
  GCell& k = g.cell[i];
  k.row = r, k.col = c;
  for (int y = r; y < r + k.rspan; y++)
    for (int x = c; x < c + k.cspan; x++) g.occ[y][x] = (uint8_t)(i + 1);
  if (r + k.rspan - 1 > g.last_row) g.last_row = r + k.rspan - 1;
}

// The first free area of the cell's size from (row, col) on in row-major order; false when none is left.
bool search(Grid& g, int i, int row, int col, int only_row, int only_col) {
  GCell& k = g.cell[i];
  for (int r = row; r + k.rspan <= kRows; r++) {
    if (only_row >= 0 && r != only_row) {
      if (r > only_row) only_row = -1;  // that row is full: the rows after it
      else continue;
    }
    for (int c = r == row ? col : 0; c + k.cspan <= g.cols; c++) {
      if (only_col >= 0 && c != only_col) continue;
      if (area_free(g, r, c, k.rspan, k.cspan)) {
        take(g, i, r, c);
        return true;
      }
    }
  }
  return false;
}

bool place(Grid& g) {
  memset(g.occ, 0, sizeof g.occ);
  g.last_row = -1;
  // Cells with a row first, then the others in source order, then the ones out of the flow below all.
  for (int pass = 0; pass < 2; pass++) {
    int cur_r = 0, cur_c = 0;
    for (int i = 0; i < g.n; i++) {
      GCell& k = g.cell[i];
      if (k.out_of_flow || (pass == 0) != k.explicit_row) continue;
      const int want_r = k.row - 1, want_c = k.col - 1;  // -1: automatic
      bool ok;
      if (want_r >= 0 && want_c >= 0 && area_free(g, want_r, want_c, k.rspan, k.cspan)) {
        take(g, i, want_r, want_c);
        ok = true;
      } else if (want_r >= 0) {
        // Only its row (or its area is taken): that row's free columns, then the rows below.
        ok = search(g, i, want_r, 0, want_r, -1) || search(g, i, want_r, 0, -1, -1);
      } else if (want_c >= 0) {
        ok = search(g, i, cur_r, 0, -1, want_c) || search(g, i, cur_r, 0, -1, -1);
        if (ok) cur_r = k.row;
      } else {
        ok = search(g, i, cur_r, cur_c, -1, -1);
        if (ok) {
          cur_r = k.row, cur_c = k.col + k.cspan;
          if (cur_c >= g.cols) cur_r++, cur_c = 0;
        }
      }
      if (!ok) return false;
    }
  }
  for (int i = 0; i < g.n; i++) {
    GCell& k = g.cell[i];
    if (!k.out_of_flow) continue;
    k.cspan = g.cols;
    if (g.last_row + 1 >= kRows) return false;
    take(g, i, g.last_row + 1, 0);
  }
  // Cells that stretch to the last row grow down over free slots.
  for (int i = 0; i < g.n; i++) {
    GCell& k = g.cell[i];
    if (!k.stretch) continue;
    while (k.row + k.rspan <= g.last_row && area_free(g, k.row + k.rspan, k.col, 1, k.cspan)) {
      for (int x = k.col; x < k.col + k.cspan; x++) g.occ[k.row + k.rspan][x] = (uint8_t)(i + 1);
      k.rspan++;
    }
  }
  return true;
}

// Output: items appended at the Document's tail.
void append_chain(Grid& g, LayoutItem* first, LayoutItem* last) {
  Document* d = g.ps->doc;
  d->last->next = first;
  d->last = last;
  last->next = nullptr;
}

void put_cell(Grid& g, int i, int first, int span, int of_cols) {
  GCell& k = g.cell[i];
  if (k.stray0) append_chain(g, k.stray0, k.stray1);
  k.start->amount = (uint16_t)span;
  BoxAttrs* b = (BoxAttrs*)k.start->data;
  if (b) b->g_row = b->g_col = b->g_rspan = 0;  // placed: layout reads the rows as written
  if (first != k.old_col || of_cols != g.cols || g_cols_changed) {
    // Widths that came from the columns it was written at are taken again from where it stands now.
    // (A grid cell's percentage and growth only ever come from its columns.)
    if (b) {
      if (b->trk_fixed) b->w = b->min_w = 0, b->trk_fixed = 0;
      b->w_pct = b->w_pct_h = 0, b->w_from_trk = 0, b->trk_max = b->trk_fr = 0;
      b->grow = !g.lv->grid_uniform && gcol_fr(&g.lv->cs, first);
    }
    cell_width_at(g.ps, k.start, g.lv, first, span, of_cols);
  }
  append_chain(g, k.start, k.end);
}

void rows_of(Grid& g, int r0, int r1, int c0, int c1, int depth, int of_cols);

// True when no cell crosses the boundary between rows b - 1 and b within the columns.
bool row_cut(const Grid& g, int b, int c0, int c1) {
  for (int x = c0; x < c1; x++) {
    const int a = g.occ[b - 1][x], c = g.occ[b][x];
    if (a && a == c) return false;
  }
  return true;
}

bool col_cut(const Grid& g, int b, int r0, int r1) {
  for (int y = r0; y < r1; y++) {
    const int a = g.occ[y][b - 1], c = g.occ[y][b];
    if (a && a == c) return false;
  }
  return true;
}

// The cells that start inside the range, in row-major order.
int cells_in(const Grid& g, int r0, int r1, int c0, int c1, int* out) {
  int n = 0;
  for (int y = r0; y < r1; y++)
    for (int x = c0; x < c1; x++) {
      const int v = g.occ[y][x];
      if (v && g.cell[v - 1].row == y && g.cell[v - 1].col == x) out[n++] = v - 1;
    }
  return n;
}

// A piece of a band: the columns c0..c1 - 1 of rows r0..r1 - 1, in a container of of_cols columns.
void piece(Grid& g, int r0, int r1, int c0, int c1, int depth, int of_cols) {
  int in[kCells];
  const int n = cells_in(g, r0, r1, c0, c1, in);
  ParseState* ps = g.ps;
  if (n == 1 && g.cell[in[0]].rspan == r1 - r0 && g.cell[in[0]].cspan == c1 - c0) {
    put_cell(g, in[0], c0, c1 - c0, of_cols);
    return;
  }
  // An empty stretch of columns, or several cells: an anonymous cell, holding a nested grid for the cells.
  LayoutItem* c = add(ps, IT_CELL);
  if (!c) return;
  c->amount = (uint16_t)(c1 - c0);
  c->style = bsid(ps, kNoBg, 0, 0, 1);
  cell_width_at(ps, c, g.lv, c0, c1 - c0, of_cols);
  if (n > 0) {
    LayoutItem* cont = add(ps, IT_CONTAINER);
    const LayoutItem* own = g.lv->container_item;
    if (cont && own) {
      cont->style = bsid(ps, kNoBg, 0, 0, 1);  // the grid's own box has the background
      if (own->data) {
        BoxAttrs* b = (BoxAttrs*)zone_alloc(ps->zone, sizeof(BoxAttrs));
        if (b) {
          *b = *(const BoxAttrs*)own->data;
          b->w = 0;
          b->w_pct = 100;
          cont->data = b;
        } else {
          set_oom(ps);
        }
      }
    }
    if (depth < 8) {
      rows_of(g, r0, r1, c0, c1, depth + 1, c1 - c0);
    } else {
      for (int i = 0; i < n; i++) {
        add(ps, IT_ROW);
        put_cell(g, in[i], c0, c1 - c0, c1 - c0);
        add(ps, IT_ROW_END);
      }
    }
    add(ps, IT_CONTAINER_END);
  }
  add(ps, IT_CELL_END);
}

void rows_of(Grid& g, int r0, int r1, int c0, int c1, int depth, int of_cols) {
  int in[kCells];
  int b0 = r0;
  const bool single = [&] {
    for (int b = r0 + 1; b < r1; b++)
      if (row_cut(g, b, c0, c1)) return false;
    return true;
  }();
  bool col_free = false;
  for (int b = c0 + 1; b < c1 && !col_free; b++) col_free = col_cut(g, b, r0, r1);
  if (single && depth > 0 && !col_free) {
    // Nothing divides the range: each cell in a row of its own.
    const int n = cells_in(g, r0, r1, c0, c1, in);
    for (int i = 0; i < n; i++) {
      add(g.ps, IT_ROW);
      put_cell(g, in[i], c0, c1 - c0, of_cols);
      add(g.ps, IT_ROW_END);
    }
    return;
  }
  for (int b = r0 + 1; b <= r1; b++) {
    if (b < r1 && !row_cut(g, b, c0, c1)) continue;
    // A band of rows b0..b - 1 that no cell crosses out of.
    if (cells_in(g, b0, b, c0, c1, in) > 0) {
      add(g.ps, IT_ROW);
      int p0 = c0;
      for (int x = c0 + 1; x <= c1; x++) {
        if (x < c1 && !col_cut(g, x, b0, b)) continue;
        // A piece of several cells takes in the next ones while its rows still divide across them, so that
        // cells side by side keep their rows in one nested grid.
        int in_piece[kCells];
        while (x < c1 && depth <= 5 && cells_in(g, b0, b, p0, x, in_piece) >= 2) {
          int next = x + 1;
          while (next < c1 && !col_cut(g, next, b0, b)) next++;
          bool cut = false;
          for (int r = b0 + 1; r < b && !cut; r++) cut = row_cut(g, r, p0, next);
          if (!cut) break;
          x = next;
        }
        piece(g, b0, b, p0, x, depth, of_cols);
        p0 = x;
      }
      add(g.ps, IT_ROW_END);
    }
    b0 = b;
  }
}

}  // namespace

bool grid_flow_col(ParseState* ps, ParseLevel* lv) {
  const ComputedStyle& cs = lv->cs;
  // Without two declared rows the cells after the first row's columns go on in the same row, in implicit
  // columns (none is dropped); more than the grid holds keep their source order.
  const bool one_row = cs.grid_rows_n < 2;
  const int r = one_row ? 1 : cs.grid_rows_n;
  if (!cs.is_grid || !cs.auto_flow_column || (one_row && lv->grid_cols < 2) || !lv->container_item || ps->oom)
    return false;
  int n = 0;
  int depth = 0;
  for (LayoutItem* it = lv->container_item->next; it; it = it->next) {
    if (it->kind == IT_CELL && depth == 1) n++;
    if (opens(it->kind)) depth++;
    else if (closes(it->kind)) depth--;
  }
  if (n < 2 || (one_row && n <= lv->grid_cols)) return false;
  int cols = (n + r - 1) / r;
  if (cols < 2) cols = 2;
  if (cols > kCols) return false;
  int i = 0;
  depth = 0;
  for (LayoutItem* it = lv->container_item->next; it; it = it->next) {
    if (it->kind == IT_CELL && depth == 1) {
      BoxAttrs* b = (BoxAttrs*)it->data;
      if (!b || (!b->g_row && !b->g_col)) {
        if (!b) {
          b = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
          if (!b) {
            set_oom(ps);
            return false;
          }
          b->left = b->top = b->right = b->bottom = -32000;
          it->data = b;
        }
        b->g_row = (uint8_t)(i % r + 1);
        b->g_col = (uint8_t)(i / r + 1);
      }
      i++;
    }
    if (opens(it->kind)) depth++;
    else if (closes(it->kind)) depth--;
  }
  g_cols_changed = cols != lv->grid_cols;
  lv->grid_cols = (uint8_t)cols;
  lv->grid_explicit = 1;
  return true;
}

bool grid_rebuild(ParseState* ps, ParseLevel* lv) {
  if (!lv->grid_explicit || lv->grid_cols < 2 || lv->grid_cols > kCols || !lv->container_item || ps->oom)
    return false;
  Grid& g = g_grid;
  g.ps = ps, g.lv = lv, g.cols = lv->grid_cols, g.n = 0;
  LayoutItem* head = lv->container_item;
  const bool ok = collect(g, head->next) && g.n > 0 && place(g);
  if (!ok) {
    g_cols_changed = false;
    return false;
  }
  // The rows and row ends written while the source was read give way to the rebuilt rows.
  Document* d = ps->doc;
  uint64_t dropped = 0;
  for (LayoutItem* it = head->next; it;) {
    LayoutItem* next = it->next;
    if (it->kind == IT_ROW || it->kind == IT_ROW_END) dropped++;
    it = next;
  }
  head->next = nullptr;
  d->last = head;
  d->n_items -= dropped;
  rows_of(g, 0, g.last_row + 1, 0, g.cols, 0, g.cols);
  g_cols_changed = false;
  return true;
}
