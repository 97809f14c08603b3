// Reworking what a block has laid out: scrolling panes and their bars, multi-column balancing, the ellipsis at
// a right edge.
#include "engine/layout_int.h"
#include "base/zone.h"
#include <algorithm>

namespace lyi {

namespace {

constexpr uint64_t BAR_TRACK = 0xe4e4e4, BAR_THUMB = 0x9a9a9a;

// Clips a Box to rows top..bottom; a diamond cut at its top keeps count of the rows cut in p1.
void clip_rows(Box& b, int32_t top, int32_t bottom) {
  if (b.y0 < top) {
    if (b.shape == BS_DIAMOND) b.p1 = sat16((int64_t)b.p1 + (top - b.y0));
    b.y0 = top;
  }
  if (b.y1 > bottom) b.y1 = bottom;
  // A Box wholly outside the rows ends up with zero height instead of a negative one. For rows 10
  // to 50, a Box at 60 to 80 gets y1 50 and then 60.
  if (b.y1 < b.y0) b.y1 = b.y0;
}

}  // namespace

// Tells whether the floats added since index from all end at or above y. With no such floats it is
// true.
bool fl_inside(const Ctx* c, int32_t from, int32_t y) {
  for (int32_t i = imax(from, 0); i < c->nfloats; i++)
    if (c->floats[i].bottom > y) return false;
  return true;
}

// Works on content that is already laid out, from Frag f0 and Box b0 to the ends of their lists.
// Content taller than the pane is shifted by the scroll position and clipped, and may get a bar;
// content that fits stays where it is.
void pane_clip(Ctx* c, int32_t f0, int32_t b0, int32_t x0, int32_t x1, int32_t top, int32_t bottom,
               int32_t content_h, int32_t scroll_top, bool no_bar) {
  Layout* lay = c->lay;
  // Once all pane records are used, the content is still clipped, but no clip Box or record is
  // made and the scroll comes from scroll_top alone.
  const int32_t pane = lay->npanes < LAYOUT_PANES ? lay->npanes : -1;
  const int32_t visible = bottom - top;
  const int32_t max_s = imax(0, content_h - visible);
  // The unsigned comparison sends a negative scroll_top to max_s, just like one past the end. A
  // nonnegative entry in pane_scroll then takes precedence, itself limited to max_s.
  int32_t s = (uint32_t)scroll_top < (uint32_t)max_s ? scroll_top : max_s;
  if (pane >= 0 && c->fm.pane_scroll && pane < c->fm.pane_scroll_n && c->fm.pane_scroll[pane] >= 0)
    s = imin(max_s, c->fm.pane_scroll[pane]);
  int32_t own = -1;
  if (pane >= 0) {
    // The clip Box comes after the content in the list, so the loops over Boxes from b0 reach it
    // too and must skip it: it is already in its final place.
    own = push_box(c, x0, top, x1, BOX_CLIP);
    if (own >= 0) {
      lay->boxes[own].y1 = bottom;
      PaneRecord& p = lay->panes[lay->npanes++];
      memset(&p, 0, sizeof p);
      p.box = own, p.content_h = content_h, p.scroll = s;
    }
  }
  if (content_h > visible) {
    // Kept Frags are moved down over dropped ones within the same array, so their order stays but
    // their indices can change.
    int32_t n = imax(f0, 0);
    for (int32_t i = imax(f0, 0); i < lay->nfrags; i++) {
      Frag f = lay->frags[i];
      f.y = sat_y((int64_t)f.y - s);
      // Two rows of overhang are tolerated. In a pane from 100 to 200, text at 190 with height 20
      // ends at 210 and is dropped whole. An image at 150 with height 100 is shortened to 50
      // instead.
      bool keep = f.y >= top - 2 && f.y + f.h <= bottom + 2;
      if (!keep && (f.flags & FR_IMAGE) && f.y >= top - 2 && f.y < bottom - 8 && f.y + f.h > bottom + 2) {
        f.h = sat16(bottom - f.y);
        if (f.img) f.img->partly_shown = 1;
        keep = true;
      }
      if (keep) lay->frags[n++] = f;
    }
    if (n != lay->nfrags) {
      lay->nfrags = n;
      // Waiting positioned boxes lose the Frags the pane held.
      for (int32_t i = 0; i < napend; i++)
        if (apend[i].f0 >= f0) apend[i].f0 = apend[i].f1 = 0;
      // Indices held elsewhere must not point past the shortened list.
      c->line_f0 = imin(c->line_f0, n);
      for (int32_t i = 0; i < c->nib; i++) c->ib[i].f0 = imin(c->ib[i].f0, n), c->ib[i].f1 = imin(c->ib[i].f1, n);
    }
    for (int32_t i = imax(b0, 0); i < lay->nboxes; i++) {
      if (i == own) continue;
      Box& b = lay->boxes[i];
      b.y0 = sat_y((int64_t)b.y0 - s), b.y1 = sat_y((int64_t)b.y1 - s);
      clip_rows(b, top, bottom);
    }
    // The bar is pushed after the content has been shifted, so it does not scroll along. Panes too
    // small for it go without.
    if (x1 - x0 > 40 && visible > 24 && !no_bar) {
      const int32_t track = push_box(c, x1 - 5, top, x1, BAR_TRACK);
      if (track >= 0) lay->boxes[track].y1 = bottom;
      // The thumb's share of the track equals the visible share of the content. With 100 of 400
      // rows visible it is 25 high, and at the full scroll of 300 it sits 75 below the top and
      // ends at the bottom.
      int32_t t = (int32_t)((int64_t)visible * visible / imax(1, content_h));
      if (t < 13) t = 12;
      const int32_t ty = sat_y(top + (int64_t)(visible - t) * s / imax(1, max_s));
      const int32_t thumb = push_box(c, x1 - 5, ty, x1, BAR_THUMB);
      if (thumb >= 0) lay->boxes[thumb].y1 = sat_y((int64_t)ty + t);
    }
    return;
  }
  // Here nothing is shifted and Frags are untouched. Diamonds are always cut to the rows, other
  // Boxes only when no_bar is set, and then to the columns as well.
  for (int32_t i = imax(b0, 0); i < lay->nboxes; i++) {
    if (i == own) continue;
    Box& b = lay->boxes[i];
    if (b.shape == BS_DIAMOND) {
      clip_rows(b, top, bottom);
    } else if (no_bar) {
      clip_rows(b, top, bottom);
      b.x0 = imax(b.x0, x0), b.x1 = imin(b.x1, x1);
      if (b.x1 < b.x0) b.x1 = b.x0;
    }
  }
}

// Takes content laid out as one tall column, finds the smallest height at which it fits the given
// number of columns, and moves the pieces there. If memory runs out, the single column stays
// unchanged.
void multicol(Ctx* c, Level* L) {
  Layout* lay = c->lay;
  const int32_t n = L->cols, cw = L->col_w, g = L->col_gap;
  const int32_t nf = lay->nfrags - L->f0, nb = lay->nboxes - L->col_b0;
  if (n < 2 || nf < 0 || nb < 0 || nf + nb < 2) return;
  struct Span {
    int32_t top, bottom, index;  // index: Frags from 0, Boxes after them
  };
  const int32_t total = nf + nb;
  Span* sp = (Span*)zone_alloc(c->zone, (uint64_t)total * sizeof(Span));
  int32_t* band_of = (int32_t*)zone_alloc(c->zone, (uint64_t)total * sizeof(int32_t));
  struct Band {
    int32_t start, end;
  };
  Band* bands = (Band*)zone_alloc(c->zone, (uint64_t)total * sizeof(Band));
  if (!sp || !band_of || !bands) {
    if (sp) zone_free(sp);
    if (band_of) zone_free(band_of);
    if (bands) zone_free(bands);
    return;
  }
  for (int32_t i = 0; i < nf; i++) {
    const Frag& f = lay->frags[L->f0 + i];
    // At least one row is counted, so an item without height still shares a band with whatever
    // starts on its row.
    sp[i] = Span{f.y, imax(f.y + f.h, f.y + 1), i};
  }
  for (int32_t i = 0; i < nb; i++) {
    const Box& b = lay->boxes[L->col_b0 + i];
    sp[nf + i] = Span{b.y0, imax(b.y1, b.y0 + 1), nf + i};
  }
  // With the tops in order, an item can only overlap the latest band, so one pass is enough.
  std::stable_sort(sp, sp + total, [](const Span& a, const Span& b) { return a.top < b.top; });
  int32_t nbands = 0;
  for (int32_t i = 0; i < total; i++) {
    // Overlapping items form a band that is never split between columns. Items at 0 to 20 and 15
    // to 30 make one band of 0 to 30, while one starting at 30 opens the next.
    if (nbands > 0 && sp[i].top < bands[nbands - 1].end) {
      bands[nbands - 1].end = imax(bands[nbands - 1].end, sp[i].bottom);
    } else {
      bands[nbands++] = Band{sp[i].top, sp[i].bottom};
    }
    band_of[sp[i].index] = nbands - 1;
  }
  int32_t tallest = 1;
  for (int32_t i = 0; i < nbands; i++) tallest = imax(tallest, bands[i].end - bands[i].start);
  const int32_t first = bands[0].start, last_end = bands[nbands - 1].end;
  auto columns_for = [&](int32_t H) {
    int32_t cols = 1, start = first;
    for (int32_t i = 0; i < nbands; i++)
      if (bands[i].end - start > H) cols++, start = bands[i].start;
    return cols;
  };
  // No column can be lower than the tallest band, and the full height always fits in one column.
  // For four touching bands of 30 and two columns, the search between 30 and 120 ends at 60.
  int32_t lo = tallest, hi = imax(tallest, last_end - first);
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (columns_for(mid) <= n)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int32_t H = lo;
  // Each band's column and the start of that column.
  int32_t* col_of = (int32_t*)zone_alloc(c->zone, (uint64_t)nbands * sizeof(int32_t) * 2);
  if (!col_of) {
    zone_free(sp), zone_free(band_of), zone_free(bands);
    return;
  }
  // Second half of the same allocation, so freeing col_of releases both.
  int32_t* col_start = col_of + nbands;
  int32_t col = 0, start = first, tallest_col = 0;
  for (int32_t i = 0; i < nbands; i++) {
    if (bands[i].end - start > H && col < n - 1) col++, start = bands[i].start;
    col_of[i] = col, col_start[i] = start;
    tallest_col = imax(tallest_col, bands[i].end - start);
  }
  for (int32_t i = 0; i < total; i++) {
    const int32_t b = band_of[i];
    // A band moves right by whole columns and up by its column's start, which keeps the gaps
    // within a column. With cw 200, g 20 and two columns of 60, the band at 60 moves by 220 and
    // -60.
    const int32_t dx = sat_y((int64_t)(cw + g) * col_of[b]), dy = first - col_start[b];
    if (dx == 0 && dy == 0) continue;
    if (i < nf)
      move_range(c, L->f0 + i, L->f0 + i + 1, 0, 0, dx, dy);
    else
      move_range(c, 0, 0, L->col_b0 + i - nf, L->col_b0 + i - nf + 1, dx, dy);
  }
  // Space left under the last band is kept below the tallest column.
  const int32_t below = imax(0, c->y - last_end);
  c->y = sat_y((int64_t)first + tallest_col + below);
  zone_free(col_of);
  zone_free(sp), zone_free(band_of), zone_free(bands);
}

// Cuts what passes the right edge, from Frag f0 on. The first loop undoes ellipses that no longer
// fit, and the second shortens text, so the order matters.
void clip_right(Ctx* c, int32_t f0, int32_t right) {
  Layout* lay = c->lay;
  static const char ell[] = "...";
  auto width = [&](const char* t, int32_t len, uint16_t flags) {
    return c->fm.measure ? c->fm.measure(t, len, flags, c->fm.measure_ud) : 0;
  };
  auto is_ell = [&](const Frag& f) {
    return !(f.flags & (FR_IMAGE | FR_FIELD | FR_RULE)) && f.len == 3 && f.text && memcmp(f.text, ell, 3) == 0;
  };
  for (int32_t i = imax(f0, 0); i < lay->nfrags; i++) {
    Frag& e = lay->frags[i];
    if (!is_ell(e) || e.x + e.w <= right) continue;
    e.w = 0, e.len = 0;
    for (int32_t j = imax(f0, 0); j < lay->nfrags; j++) {
      Frag& t = lay->frags[j];
      if (j != i && t.y == e.y && t.len && t.x + t.w == e.x && !(t.flags & (FR_IMAGE | FR_FIELD | FR_RULE)))
        t.w = sat16((int64_t)right + 1 - t.x);
    }
  }
  for (int32_t i = imax(f0, 0); i < lay->nfrags; i++) {
    Frag& f = lay->frags[i];
    if (f.w <= 0 || is_ell(f)) continue;
    if (f.x >= right) {
      f.w = 0, f.len = 0;
      continue;
    }
    if (f.x + f.w <= right) continue;
    if (f.flags & (FR_IMAGE | FR_FIELD | FR_RULE)) {
      f.w = sat16(right - f.x);
      continue;
    }
    const int32_t ew = width(ell, 3, f.flags);
    int32_t n = 0, nw = 0;
    // Finds the longest beginning that leaves room for the dots. The full length is not tried, as
    // it is already known to be too wide.
    for (int32_t k = 1; k < f.len; k++) {
      const int32_t w = width(f.text, k, f.flags);
      if ((int64_t)f.x + ew + w > right) break;
      n = k, nw = w;
    }
    if (n == 0) {
      f.w = 0, f.len = 0;
      continue;
    }
    // Room for n characters, three dots and the closing zero, which len leaves out. Without memory
    // the text is cut but gets no dots.
    char* copy = (char*)zone_alloc(c->zone, (uint64_t)n + 4);
    if (!copy) {
      f.len = (uint16_t)n, f.w = sat16(nw);
      continue;
    }
    memcpy(copy, f.text, (size_t)n);
    memcpy(copy + n, ell, 4);
    f.text = copy;
    f.len = (uint16_t)(n + 3);
    f.w = sat16((int64_t)nw + ew);
  }
}

}  // namespace lyi
