// Column widths of flex rows and grids: flexible lengths on one line, percentage grids, fixed, fr and
// track-limited columns, template track sizing, and where free space goes (justification, auto margins).
#include "engine/layout_int.h"

namespace lyi {

namespace {

// Stands for a track limit that is not finite yet. It is compared by equality, so non-flexible
// tracks must have it replaced by their base before limits are subtracted from each other in the
// maximize step.
constexpr int32_t UNLIMITED = 0x3fffffff;
// Size of the per-track stack arrays below; grid_spec and grid_tracks return early for templates
// with more tracks, so raising the number only costs stack.
constexpr int GRID_TRACKS = 24;

// Hundredths count on their own, so 0.5% (pct 0, pct_h 50) is still a percentage.
bool has_pct(const Cell& k) { return k.pct || k.pct_h; }

// Free space f after the columns: the first auto margin decides, else the container's justification mode.
void justify(const BoxAttrs* ta, const Cell* cells, int32_t n, int32_t ncols, int32_t f, bool margins, Work* w) {
  // Only a surplus is placed; when the columns overflow, lead and xsp stay as they are.
  if (f <= 0 || ncols <= 0) return;
  if (margins) {
    // One cell takes the whole surplus, whatever the later ones ask for. The space goes in front
    // of its column: into the lead for column 0, else into the spacing after the column before.
    // With f = 90, column 2 and a margin value of 2, xsp[1] grows by 45 and the other 45 stays
    // behind the columns.
    for (int32_t i = 0; i < n; i++) {
      if (!cells[i].auto_m) continue;
      const int32_t col = cells[i].col;
      const int32_t g = c_mla(cells, n, col) == 2 ? f / 2 : f;
      if (col == 0)
        w->lead += g;
      else
        w->xsp[col - 1] += g;
      return;
    }
  }
  // Mode 2 pushes the columns to the far end, mode 1 centres them, and modes from 3 up put space
  // between them. Mode 0 matches no branch and leaves the surplus at the end.
  if (ta->align == 2)
    w->lead += f;
  else if (ta->align == 1)
    w->lead += f / 2;
  else if (ta->align >= 3)
    justify_space(ta->align, ncols, f, w->xsp, &w->lead);
}

// Adds in 64 bits, because the widths may be saturated values whose 32-bit sum would overflow.
int64_t sum(const int32_t* v, int32_t n) {
  int64_t s = 0;
  for (int32_t i = 0; i < n; i++) s += v[i];
  return s;
}

// Adds `amount` to the eligible entries of v in equal steps (1 px at least), none past its cap (cap < 0: no
// cap); what no entry can take goes equally to the eligible entries that are not flexible, the last of them
// taking the rounding rest.
void spread(int64_t amount, int32_t* v, const int32_t* cap, const bool* eligible, const bool* flexible, int32_t n) {
  // Capped entries hand their unused part to the next round. With 10 to give, values 0 and 0 and
  // caps 3 and none, the step is 5: the first takes 3, the second 5, and the second round gives
  // the second the last 2, for 3 and 7. The guard bounds the rounds.
  for (int guard = 0; amount > 0 && guard < 4096; guard++) {
    int32_t m = 0;
    for (int32_t i = 0; i < n; i++)
      if (eligible[i] && (cap[i] < 0 || v[i] < cap[i])) m++;
    if (m == 0) break;
    // With less than one pixel per entry the step becomes 1, and the inner loop stops as soon as
    // the amount is used up, so the earlier entries get the pixels.
    const int64_t step = amount / m > 0 ? amount / m : 1;
    for (int32_t i = 0; i < n && amount > 0; i++) {
      if (!eligible[i] || (cap[i] >= 0 && v[i] >= cap[i])) continue;
      int64_t d = step < amount ? step : amount;
      if (cap[i] >= 0 && d > cap[i] - v[i]) d = cap[i] - v[i];
      v[i] = sat_y(v[i] + d);
      amount -= d;
    }
  }
  if (amount <= 0) return;
  // Reached when the capped rounds leave something over. Caps no longer count here, so a caller
  // that keeps limits has to raise them to the new values, as grid_spec does.
  int32_t m = 0, last = -1;
  for (int32_t i = 0; i < n; i++)
    if (eligible[i] && !flexible[i]) m++, last = i;
  // When flexible entries are the only eligible ones, they must take the rest after all, or the
  // amount would be lost.
  if (m == 0) {
    for (int32_t i = 0; i < n; i++)
      if (eligible[i]) m++, last = i;
    if (m == 0) return;
    for (int32_t i = 0; i < n; i++)
      if (eligible[i]) v[i] = sat_y(v[i] + amount / m);
  } else {
    for (int32_t i = 0; i < n; i++)
      if (eligible[i] && !flexible[i]) v[i] = sat_y(v[i] + amount / m);
  }
  v[last] = sat_y(v[last] + amount % m);
}

}  // namespace

// Returns the auto margin value of the first cell in the column that has one, in cell order, or 0
// when there is none. justify reads 2 as a margin on both sides and halves the space.
int c_mla(const Cell* cells, int32_t n, int32_t col) {
  for (int32_t i = 0; i < n; i++)
    if (cells[i].col == col && cells[i].auto_m) return cells[i].auto_m;
  return 0;
}

// Divides the free space into equal gaps and adds them to what extra and lead already hold. For
// 120 px and 4 columns, mode 3 gives gaps of 40 and no lead, mode 4 gaps of 30 with a lead of 15,
// and other modes gaps of 24 with a lead of 24. Pixels lost in the division stay at the end.
void justify_space(int mode, int32_t ncols, int32_t free, int32_t* extra, int32_t* lead) {
  if (ncols <= 0 || free <= 0) return;
  int32_t each;
  if (mode == 3) {
    // One column has no gap between columns, and the division below would be by zero.
    if (ncols == 1) return;
    each = free / (ncols - 1);
  } else if (mode == 4) {
    each = free / ncols;
    *lead += each / 2;
  } else {
    each = free / (ncols + 1);
    *lead += each;
  }
  // The last column is left out, since its spacing would only widen the end of the row.
  for (int32_t i = 0; i + 1 < ncols; i++) extra[i] += each;
}

// Sets the widths from percentages alone. It works on a local copy and returns false with widths
// untouched unless each column gets a percentage and the total fits.
bool grid_pct(const Cell* cells, int32_t n, int32_t ncols, int32_t W, const int32_t* min, int32_t* widths) {
  if (ncols < 2 || ncols > TABLE_COLS) return false;
  bool set[TABLE_COLS] = {};
  int32_t v[TABLE_COLS] = {};
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    // The first percentage cell of a column decides; later ones in the same column are ignored.
    if (k.span != 1 || !has_pct(k) || set[k.col]) continue;
    v[k.col] = pct_of(W, k.pct, k.pct_h, k.pct_px), set[k.col] = true;
  }
  // Spanning cells come second, so that they fill only columns no single cell has set. A cell of
  // 50% over two columns with W = 600 gives each 150. If one of its columns is already set, the
  // cell is skipped.
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    if (k.span < 2 || !has_pct(k) || k.col + k.span > ncols) continue;
    bool free_all = true;
    for (int32_t c = k.col; c < k.col + k.span; c++) free_all = free_all && !set[c];
    if (!free_all) continue;
    const int32_t each = pct_of(W, k.pct, k.pct_h, k.pct_px) / k.span;
    for (int32_t c = k.col; c < k.col + k.span; c++) v[c] = each, set[c] = true;
  }
  int64_t total = 0;
  for (int32_t c = 0; c < ncols; c++) {
    if (!set[c]) return false;
    total += v[c];
  }
  // Percentages may exceed the width by a fiftieth, which leaves room for rounding and slight
  // excess: with W = 500 a total of 510 passes and 511 does not.
  if (total > (int64_t)W + W / 50) return false;
  // Columns below their minimum are raised; the others give up the deficit by their surplus.
  int64_t deficit = 0, surplus = 0;
  for (int32_t c = 0; c < ncols; c++) {
    if (v[c] < min[c])
      deficit += min[c] - v[c];
    else
      surplus += v[c] - min[c];
  }
  if (deficit > 0) {
    // The amount taken is capped by the surplus, so that no column is pushed below its own
    // minimum. Widths 100, 300, 200 with minima 150, 200, 100 have a deficit of 50 and a surplus
    // of 200: the last two give 25 each, and the result is 150, 275, 175.
    const int64_t take = deficit < surplus ? deficit : surplus;
    for (int32_t c = 0; c < ncols; c++) {
      // Columns below their minimum must be skipped here, since their negative difference would
      // distort the shares; the loop after this one raises them.
      if (v[c] < min[c]) continue;
      if (surplus > 0) v[c] -= (int32_t)((v[c] - min[c]) * take / surplus);
    }
    for (int32_t c = 0; c < ncols; c++) v[c] = imax(v[c], min[c]);
  }
  for (int32_t c = 0; c < ncols; c++) widths[c] = v[c];
  return true;
}

// Resolves flexible lengths for a single line: it picks a base size and a minimum per item,
// decides once whether the line grows or shrinks, then shares the difference in rounds, fixing
// items that hit a limit. W is the room without gaps, while percentages refer to outer_w. It
// returns false with widths untouched when the cells do not form one plain row.
bool flex_spec(const Cell* cells, int32_t n, int32_t W, int32_t outer_w, const int32_t* min, const int32_t* max,
               int32_t* widths) {
  if (n < 1 || n > TABLE_COLS) return false;
  // Cell i has to sit in column i, because min, max and widths are indexed by column and the local
  // arrays by cell.
  for (int32_t i = 0; i < n; i++)
    if (cells[i].col != i || cells[i].span != 1 || cells[i].row != cells[0].row) return false;
  int32_t mn[TABLE_COLS], base[TABLE_COLS], size[TABLE_COLS];
  double fac[TABLE_COLS];
  bool frozen[TABLE_COLS];
  int64_t hyp_sum = 0;
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    const bool spct = k.s_pct || k.s_pct_h;
    // A given minimum replaces the content minimum, with a percentage before pixels.
    if (k.min_w_pct)
      mn[i] = pct_of(outer_w, k.min_w_pct, 0, 0);
    else if (k.min_w > 0)
      mn[i] = k.min_w;
    else
      mn[i] = min[i];
    // An automatic minimum may not exceed a size the item was given: with a content minimum of 120
    // and a width of 80, the minimum becomes 80. The -1 in spec keeps "no size given" apart from a
    // size that works out as 0.
    if (!k.min_w_pct && k.min_w <= 0 && !k.basis_kw) {
      int32_t spec = -1;
      if (k.px > 0)
        spec = k.px;
      else if (spct)
        spec = imax(0, pct_of(outer_w, k.s_pct, k.s_pct_h, k.s_pct_px));
      if (spec >= 0 && spec < mn[i]) mn[i] = spec;
    }
    // Given sizes describe the content, so k.outer is added to them; max[i], the fallback without
    // a given size, is used as it stands.
    if (k.basis_kw)
      base[i] = k.outer;
    else if (k.px > 0)
      base[i] = k.px + k.outer;
    else if (spct)
      base[i] = imax(0, pct_of(outer_w, k.s_pct, k.s_pct_h, k.s_pct_px)) + k.outer;
    else
      base[i] = max[i];
    hyp_sum += imax(mn[i], base[i]);
  }
  // The direction is chosen once, from base sizes already raised to their minima, and is kept for
  // all rounds even when freezing items changes the balance.
  const bool growing = hyp_sum < W;
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    frozen[i] = false;
    if (growing) {
      fac[i] = k.fgrow;
    } else {
      // An item with neither a size nor a shrink weight still gets a weight of 10, so that long
      // content can give way instead of overflowing the line.
      const bool plain = !k.basis_kw && k.px <= 0 && !(k.s_pct || k.s_pct_h);
      const int32_t s = k.fshrink == 0 && plain ? 10 : k.fshrink;
      // Shrinking is weighted by base size, so wide items give up more. With equal weights, bases
      // of 300 and 100 and 40 px too many, they lose 30 and 10.
      fac[i] = (double)s * base[i];
    }
    // Items without a weight, and shrinking items already under their minimum, are fixed before
    // the first round and count with their final size.
    if (fac[i] <= 0) {
      frozen[i] = true, size[i] = imax(mn[i], base[i]);
    } else if (!growing && mn[i] > base[i]) {
      frozen[i] = true, size[i] = mn[i];
    } else {
      size[i] = base[i];
    }
  }
  // A round that continues has frozen at least one more item, so n + 1 rounds are enough. The
  // shares always start again from base, not from the size of the round before.
  for (int32_t round = 0; round <= n; round++) {
    int64_t used = 0;
    double fsum = 0;
    for (int32_t i = 0; i < n; i++) {
      used += frozen[i] ? size[i] : base[i];
      if (!frozen[i]) fsum += fac[i];
    }
    if (fsum <= 0) break;
    double free = (double)W - (double)used;
    // Weights are in hundredths. A total below 100 hands out only that part of the space: a single
    // item with weight 50 and 200 px free grows by 100.
    if (growing && fsum < 100) free = free * fsum / 100;
    bool violated = false;
    bool viol[TABLE_COLS] = {};
    for (int32_t i = 0; i < n; i++) {
      if (frozen[i]) continue;
      const double share = fac[i] * free / fsum;
      int64_t s = base[i] + (int64_t)share;
      // Both limits are checked in one round. Three items of base 50 and equal weight in 300 px
      // would reach 100 each; if one may be 80 at most, it is frozen there and the next round
      // gives the others 110. The maximum counts only when growing and when it is not below the
      // minimum.
      if (s < mn[i]) {
        s = mn[i], viol[i] = violated = true;
      } else if (growing && cells[i].max_outer > 0 && cells[i].max_outer >= mn[i] && s > cells[i].max_outer) {
        s = cells[i].max_outer, viol[i] = violated = true;
      }
      size[i] = sat_y(s);
    }
    if (!violated) break;
    for (int32_t i = 0; i < n; i++)
      if (viol[i]) frozen[i] = true;
  }
  for (int32_t i = 0; i < n; i++) widths[i] = size[i];
  return true;
}

// Sizes the tracks of a template in stages: starting base and limit, content of one-track items,
// content of spanning items, growth up to the limits, then the fr shares. It needs exactly one
// track per column. widths and leftover are written only on success, and leftover is negative when
// the tracks overflow W.
bool grid_spec(const CssTracks* tr, const Cell* cells, int32_t n, int32_t ncols, int32_t W, int32_t* widths,
               int32_t* leftover) {
  if (!tr || W <= 0) return false;
  const int32_t T = tr->n_tracks;
  if (T < 1 || T > GRID_TRACKS || T != ncols) return false;
  int32_t base[GRID_TRACKS], lim[GRID_TRACKS];
  bool is_fr[GRID_TRACKS];
  for (int32_t t = 0; t < T; t++) {
    // As tested below, bit 1 lets the base follow the content, bits 2 and 4 let the limit follow
    // it, with 4 also honouring max_px, bit 8 makes the limit use the minimum contribution, and
    // bit 32 makes the base use the full minimum contribution.
    const int fl = tr->track_kind[t];
    is_fr[t] = tr->fr[t] > 0;
    // Equal base and limit keep the maximize step from widening a fixed track.
    if (tr->fixed[t]) {
      base[t] = lim[t] = tr->min_px[t];
    } else if (tr->pct[t] && !tr->fr[t] && !tr->max_px[t] && !(fl & 2)) {
      // Track percentages are held in hundredths: 2500 with W = 800 gives 200.
      const int32_t v = (int32_t)((int64_t)W * tr->pct[t] / 10000);
      base[t] = (fl & 1) ? 0 : (fl & 16) ? tr->min_px[t] : imax(tr->min_px[t], v);
      lim[t] = imax(v, base[t]);
    } else {
      // A track without any usable maximum ends the attempt, and the caller falls back to
      // grid_tracks.
      base[t] = (fl & 1) ? 0 : tr->min_px[t];
      if (tr->fr[t] || (fl & 4))
        lim[t] = UNLIMITED;
      else if (tr->max_px[t] > 0)
        lim[t] = tr->max_px[t];
      else if (fl & 2)
        lim[t] = UNLIMITED;
      else
        return false;
    }
  }
  // Gives an item's minimum, maximum and automatic minimum contribution. A pixel width replaces
  // both content sizes, and a spanning item's minimum is held to W. A given min_w can only lower
  // the automatic minimum: content of 120 with min_w 80 counts as 80.
  auto contrib = [&](const Cell& k, int32_t* minc, int32_t* maxc, int32_t* autom) {
    int32_t a = k.mn;
    if (k.span > 1) a = imin(a, W);
    int32_t b = imax(a, k.mx);
    if (k.px > 0 && !has_pct(k)) a = b = k.px;
    *minc = a, *maxc = b;
    *autom = k.min_w > 0 ? imin(a, k.min_w) : a;
  };
  // Items of one track.
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    if (k.span != 1 || k.full_row || k.col >= T) continue;
    const int32_t t = k.col, fl = tr->track_kind[t];
    int32_t minc, maxc, autom;
    contrib(k, &minc, &maxc, &autom);
    if (fl & 1) base[t] = imax(base[t], (fl & 32) || is_fr[t] ? minc : autom);
    // Only intrinsic maxima follow the content; a fixed maximum stays as given.
    if (!tr->fixed[t] && !is_fr[t] && (fl & 6)) {
      int32_t v = (fl & 8) ? minc : maxc;
      if ((fl & 4) && tr->max_px[t] > 0) v = imin(v, tr->max_px[t]);
      // The first item replaces the unlimited mark and later ones can only raise the limit. Taking
      // the maximum from the start would keep the mark forever.
      lim[t] = lim[t] == UNLIMITED ? v : imax(lim[t], v);
    }
  }
  // Items over several tracks, shortest spans first.
  for (int32_t s = 2; s <= T; s++) {
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.span != s || k.full_row || k.col + s > T) continue;
      int32_t minc, maxc, autom;
      contrib(k, &minc, &maxc, &autom);
      // Phases 0 and 1 raise the bases to the minimum contribution, first for tracks with bit 1,
      // then for those with bit 32. Phases 2 and 3 raise the limits, first to the minimum and then
      // to the maximum contribution. A later phase starts from the values the earlier one wrote.
      for (int phase = 0; phase < 4; phase++) {
        bool elig[GRID_TRACKS] = {}, flexible[GRID_TRACKS] = {};
        int32_t v[GRID_TRACKS], cap[GRID_TRACKS];
        int64_t have = 0;
        bool any = false;
        for (int32_t j = 0; j < s; j++) {
          const int32_t t = k.col + j, fl = tr->track_kind[t];
          flexible[j] = is_fr[t];
          if (phase < 2) {
            v[j] = base[t];
            have += base[t];
            elig[j] = phase == 0 ? (fl & 1) : (fl & 32);
            // Bases grow up to their limits first; spread goes beyond them only when the tracks
            // together have no room left.
            cap[j] = lim[t] == UNLIMITED ? -1 : lim[t];
          } else {
            const bool fin = lim[t] != UNLIMITED;
            // A track without a finite limit counts with its base, and the limit it gets here
            // becomes finite.
            v[j] = fin ? lim[t] : base[t];
            have += v[j];
            elig[j] = !tr->fixed[t];
            cap[j] = -1;
          }
          any = any || elig[j];
        }
        const int64_t want = phase == 3 ? maxc : minc;
        // Only the missing part is spread. An item needing 200 over uncapped bases of 50 and 70
        // lacks 80, so they become 90 and 110.
        if (!any || want <= have) continue;
        spread(want - have, v, cap, elig, flexible, s);
        for (int32_t j = 0; j < s; j++) {
          const int32_t t = k.col + j;
          if (!elig[j]) continue;
          if (phase < 2) {
            base[t] = v[j];
            // spread may have gone past the cap, and a limit below its base would break the
            // subtraction in the maximize step.
            if (lim[t] != UNLIMITED && lim[t] < base[t]) lim[t] = base[t];
          } else {
            lim[t] = v[j];
          }
        }
      }
    }
  }
  for (int32_t t = 0; t < T; t++)
    if (!is_fr[t] && (lim[t] == UNLIMITED || lim[t] < base[t])) lim[t] = base[t];
  // Maximize: free space to the tracks still below their limits.
  for (int round = 0; round < 8; round++) {
    int64_t free = W - sum(base, T);
    int32_t m = 0;
    for (int32_t t = 0; t < T; t++)
      if (!is_fr[t] && base[t] < lim[t]) m++;
    if (free <= 0 || m == 0) break;
    // Bases 100 and 100 with limits 150 and 400 in W = 500 leave 300 free: the step of 150 adds 50
    // and 150, and the next round gives the remaining 100 to the second track, for 150 and 350.
    const int64_t step = free / m > 0 ? free / m : 1;
    for (int32_t t = 0; t < T && free > 0; t++) {
      if (is_fr[t] || base[t] >= lim[t]) continue;
      int64_t d = step < free ? step : free;
      if (d > lim[t] - base[t]) d = lim[t] - base[t];
      base[t] += (int32_t)d, free -= d;
    }
  }
  // Flexible tracks: a track whose base exceeds its share of the fr unit stops being flexible.
  bool flex[GRID_TRACKS];
  for (int32_t t = 0; t < T; t++) flex[t] = is_fr[t];
  auto fr_total = [&]() {
    int64_t f = 0;
    for (int32_t t = 0; t < T; t++)
      if (flex[t]) f += tr->fr[t];
    return f;
  };
  // Width left for the tracks that are still flexible, held at 0 when the others already overflow.
  auto rest_w = [&]() {
    int64_t r = W;
    for (int32_t t = 0; t < T; t++)
      if (!flex[t]) r -= base[t];
    return r < 0 ? 0 : r;
  };
  for (int32_t round = 0; round <= T; round++) {
    const int64_t F = fr_total();
    if (F <= 0) break;
    // fr values are in hundredths, and a total below 100 counts as 100, so half an fr alone fills
    // only half the space. With W = 600, a fixed 100 and fr 100 and 200, the unit is 166. A base
    // of 200 in the first fr track exceeds 166, so that track keeps 200 and the other ends with
    // 300.
    const int64_t unit = rest_w() * 100 / (F > 100 ? F : 100);
    bool changed = false;
    for (int32_t t = 0; t < T; t++)
      if (flex[t] && base[t] > (int64_t)tr->fr[t] * unit / 100) flex[t] = false, changed = true;
    if (!changed) break;
  }
  // Spanning items that still lack width raise the content-sized flexible tracks they cover. The
  // division rounds up so that the item surely fits: 40 px missing over 3 tracks adds 14 to each.
  for (int32_t i = 0; i < n; i++) {
    const Cell& k = cells[i];
    if (k.span < 2 || k.full_row || k.col + k.span > T) continue;
    int64_t have = 0;
    int32_t m = 0;
    for (int32_t t = k.col; t < k.col + k.span; t++) {
      have += base[t];
      if (flex[t] && (tr->track_kind[t] & 1)) m++;
    }
    if (m == 0 || k.mn <= have) continue;
    const int64_t each = (k.mn - have + m - 1) / m;
    for (int32_t t = k.col; t < k.col + k.span; t++)
      if (flex[t] && (tr->track_kind[t] & 1)) base[t] = sat_y(base[t] + each);
  }
  {
    const int64_t F = fr_total();
    if (F > 0) {
      const int64_t R = rest_w(), D = F > 100 ? F : 100;
      int64_t acc = 0, given = 0;
      for (int32_t t = 0; t < T; t++) {
        if (!flex[t]) continue;
        acc += tr->fr[t];
        // Rounds the running total instead of the single share, so the pixels add up. Three equal
        // tracks in 100 px end at 33, 67 and 100, which gives 33, 34 and 33. A base that is larger
        // than its share stays.
        const int64_t upto = (acc * R * 2 + D) / (2 * D);
        base[t] = imax(base[t], (int32_t)(upto - given));
        given = upto;
      }
    }
  }
  for (int32_t t = 0; t < T; t++) widths[t] = base[t];
  *leftover = (int32_t)(W - sum(widths, T));
  return true;
}

// Fallback for templates grid_spec did not take. It acts only when some column has no one-track
// cell, since content says little about such a column's width. Its early returns leave widths as
// they were.
void grid_tracks(const CssTracks* tr, const Cell* cells, int32_t n, int32_t ncols, int32_t W, const int32_t* min,
                 int32_t* widths) {
  if (!tr || ncols < 1 || ncols > GRID_TRACKS || tr->n_tracks < ncols || tr->n_tracks > GRID_TRACKS) return;
  bool single[GRID_TRACKS] = {}, partial = false;
  for (int32_t i = 0; i < n; i++) {
    if (cells[i].span == 1 && cells[i].col < ncols) single[cells[i].col] = true;
    if (cells[i].span < ncols) partial = true;
  }
  bool lonely = false;
  for (int32_t c = 0; c < ncols; c++) lonely = lonely || !single[c];
  // Widths that already fill W are kept when no cell is narrower than the whole grid.
  if (!lonely || (!partial && sum(widths, ncols) >= W)) return;
  int32_t v[GRID_TRACKS];
  bool fr[GRID_TRACKS], from_min[GRID_TRACKS];
  int64_t fixed_sum = 0, fr_sum = 0;
  int32_t nfr = 0;
  for (int32_t t = 0; t < ncols; t++) {
    fr[t] = tr->fr[t] > 0, from_min[t] = false;
    if (fr[t]) {
      fr_sum += tr->fr[t], nfr++;
      v[t] = 0;
      continue;
    }
    if (tr->pct[t]) return;
    if (tr->fixed[t]) {
      v[t] = tr->min_px[t];
    } else {
      // from_min marks tracks widened by their content. Only these can shrink again, and not below
      // the template's own minimum.
      v[t] = imax(tr->min_px[t], min[t]);
      from_min[t] = min[t] > tr->min_px[t];
    }
    if (v[t] <= 0) return;
    fixed_sum += v[t];
  }
  if (fixed_sum > W) {
    const int64_t over = fixed_sum - W;
    int64_t d = 0;
    for (int32_t t = 0; t < ncols; t++)
      if (!fr[t] && from_min[t]) d += v[t] - tr->min_px[t];
    if (d > 0)
      for (int32_t t = 0; t < ncols; t++) {
        if (fr[t] || !from_min[t]) continue;
        const int64_t room = v[t] - tr->min_px[t];
        // Rounded up so that the cuts cover the whole excess: 30 px over with rooms of 20 and 40
        // cuts 10 and 20. The cap below keeps the rounding from going past the room.
        int64_t cut = (over * room + d - 1) / d;
        if (cut > room) cut = room;
        v[t] -= (int32_t)cut, fixed_sum -= cut;
      }
  }
  const int64_t rest = W - fixed_sum;
  if (nfr > 0) {
    if (rest < 0) return;
    int64_t given = 0;
    int32_t last = -1;
    for (int32_t t = 0; t < ncols; t++)
      if (fr[t]) v[t] = (int32_t)(rest * tr->fr[t] / fr_sum), given += v[t], last = t;
    // The last fr track takes the rounding rest: 100 px over three equal tracks gives 33, 33, 34.
    v[last] += (int32_t)(rest - given);
    // Content minima are honoured only when the fr tracks have more than 8 px each on average;
    // below that the plain shares stand.
    if (rest > 8 * nfr) {
      int64_t deficit = 0, surplus = 0;
      for (int32_t t = 0; t < ncols; t++) {
        if (!fr[t]) continue;
        if (v[t] < min[t])
          deficit += min[t] - v[t];
        else
          surplus += v[t] - min[t];
      }
      if (deficit > 0) {
        if (surplus < deficit) return;
        int64_t taken = 0;
        int32_t lastsur = -1;
        int32_t nv[GRID_TRACKS];
        for (int32_t t = 0; t < ncols; t++) nv[t] = v[t];
        for (int32_t t = 0; t < ncols; t++) {
          if (!fr[t]) continue;
          if (v[t] < min[t]) {
            nv[t] = min[t];
          } else {
            // Tracks above their minimum pay in proportion to their surplus. Shares of 100 each
            // with minima 130, 50, 80 lack 30: the second gives 21, the third 8, and the last
            // pixel is taken from the third, for 130, 79, 91.
            const int64_t g = (v[t] - min[t]) * deficit / surplus;
            nv[t] = v[t] - (int32_t)g, taken += g, lastsur = t;
          }
        }
        if (lastsur >= 0) nv[lastsur] -= (int32_t)(deficit - taken);
        for (int32_t t = 0; t < ncols; t++) v[t] = nv[t];
      }
    }
  }
  for (int32_t t = 0; t < ncols; t++) widths[t] = imax(0, v[t]);
}

// Returns true when w->cw is final for this step and false when the caller has to size the columns
// itself. For flex rows it also changes the cells, moving percentages to the s_ fields and
// narrowing cmin and cmax, and those changes stay even when it returns false.
bool flexgrid_widths(const BoxAttrs* ta, Cell* cells, int32_t n, int32_t ncols, int32_t nrows, int32_t W,
                     Work* w) {
  const bool grid = ta->grid, flex = ta->row && !ta->grid;
  // Adds the gaps between the columns back, because percentages refer to the container and not to
  // the room left beside the gaps: W = 580 with 3 columns and a gap of 11 gives 600.
  const int32_t outer_w = sat_y((int64_t)W + (int64_t)(ncols - 1) * (ta->gap > 0 ? ta->gap - 1 : 0));
  if (flex) {
    // Percentages become growth; pixel widths set their column's maximum.
    for (int32_t i = 0; i < n; i++) {
      Cell& k = cells[i];
      // The copy has to come before the clearing below, as flex_spec reads the percentages from
      // the s_ fields.
      k.s_pct = k.pct, k.s_pct_h = k.pct_h, k.s_pct_px = k.pct_px;
      if (has_pct(k) && !k.w_trk) {
        k.pct = k.pct_h = 0;
        k.grow = 1;
      }
      if (k.span == 1 && k.px > 0) {
        w->cmax[k.col] = k.px;
        if (w->cmin[k.col] > k.px) w->cmin[k.col] = k.px;
      }
    }
  }
  if (grid && !flex) {
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.span < 2 || !has_pct(k) || k.col + k.span > ncols) continue;
      // A spanning percentage raises the maximum of its columns in equal parts, so it still counts
      // if grid_pct gives up.
      const int32_t each = pct_of(W, k.pct, k.pct_h, k.pct_px) / k.span;
      for (int32_t c = k.col; c < k.col + k.span; c++) w->cmax[c] = imax(w->cmax[c], each);
    }
  }
  if (grid && grid_pct(cells, n, ncols, W, w->cmin, w->cw)) return true;
  if (!flex) return false;
  if (nrows == 1 && n == ncols && flex_spec(cells, n, W, outer_w, w->cmin, w->cmax, w->cw)) {
    const int32_t free = (int32_t)(W - sum(w->cw, ncols));
    bool can_grow = false;
    // Space left by flex_spec is justified only when no item could have grown into it, that is,
    // when those with a weight are at their maximum.
    for (int32_t i = 0; i < n; i++)
      if (cells[i].fgrow > 0 && (cells[i].max_outer <= 0 || cells[i].max_outer > w->cw[cells[i].col])) can_grow = true;
    if (free > 0 && !can_grow) justify(ta, cells, n, ncols, free, true, w);
    return true;
  }
  const int64_t smax = sum(w->cmax, ncols);
  // The general path only handles columns that fit at their maximum; anything narrower is left to
  // the caller.
  if (W < smax) return false;
  const int32_t free = (int32_t)(W - smax);
  bool grows[TABLE_COLS] = {};
  int32_t ng = 0;
  for (int32_t i = 0; i < n; i++)
    if (cells[i].span == 1 && (cells[i].grow || cells[i].fgrow > 0) && !grows[cells[i].col])
      grows[cells[i].col] = true, ng++;
  // A column counts once however many of its cells grow. With 100 px free and 3 growing columns
  // each gets 33, and the odd pixel stays unused.
  for (int32_t c = 0; c < ncols; c++) w->cw[c] = w->cmax[c] + (ng ? (grows[c] ? free / ng : 0) : 0);
  if (!ng) justify(ta, cells, n, ncols, free, true, w);
  return true;
}

// Refines the widths already in w->cw for a grid: fixed columns first, then fr shares, track
// maxima and free space, and last the template, which replaces the earlier result when grid_spec
// accepts it. The proportional steps work in nv and are dropped as a whole when a column would
// fall below its minimum.
void grid_after(const BoxAttrs* ta, const Cell* cells, int32_t n, int32_t ncols, int32_t W, Work* w) {
  if (!ta->grid) return;
  int32_t* cw = w->cw;
  if (ncols > 1 && !ta->fixed) {
    // Fixed columns.
    int32_t fixed[TABLE_COLS] = {};
    bool isfix[TABLE_COLS] = {}, trkpct[TABLE_COLS] = {};
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.span != 1) continue;
      if (k.px > 0 && !has_pct(k)) fixed[k.col] = imax(fixed[k.col], k.px), isfix[k.col] = true;
      if (has_pct(k) && k.w_trk) trkpct[k.col] = true;
    }
    int32_t nfix = 0;
    int64_t sfix = 0, srest = 0;
    for (int32_t c = 0; c < ncols; c++) {
      if (!isfix[c] && trkpct[c]) fixed[c] = w->cmax[c], isfix[c] = true;
      if (isfix[c])
        nfix++, sfix += fixed[c];
      else
        srest += cw[c];
    }
    if (nfix == ncols) {
      for (int32_t c = 0; c < ncols; c++) cw[c] = fixed[c];
    } else if (nfix > 0) {
      const int64_t room = W - sfix;
      if (srest <= 0) {
        const int32_t others = ncols - nfix;
        const int64_t each = room > 0 ? room / others : 0;
        int32_t last = -1;
        for (int32_t c = 0; c < ncols; c++) {
          if (isfix[c]) {
            cw[c] = fixed[c];
          } else {
            cw[c] = (int32_t)each, last = c;
          }
        }
        // Room of 100 for three columns without any width yet gives 33, 33 and 34; the last takes
        // the rest.
        if (room > 0) cw[last] += (int32_t)(room - each * others);
      } else {
        int32_t nv[TABLE_COLS];
        bool ok = room >= 0;
        for (int32_t c = 0; c < ncols && ok; c++) {
          // The remaining columns keep their proportions: 200 and 100 scaled into a room of 150
          // become 100 and 50.
          nv[c] = isfix[c] ? fixed[c] : (int32_t)(cw[c] * room / srest);
          if (!isfix[c] && nv[c] < w->cmin[c]) ok = false;
        }
        if (ok)
          for (int32_t c = 0; c < ncols; c++) cw[c] = nv[c];
      }
    }
    // Fr columns: percentage cells with a grow weight.
    int32_t g[TABLE_COLS] = {};
    int64_t gs = 0, others = 0;
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.span == 1 && has_pct(k) && k.grow > 0 && !g[k.col]) g[k.col] = k.grow, gs += k.grow;
    }
    for (int32_t c = 0; c < ncols; c++)
      if (!g[c]) others += cw[c];
    if (gs > 0 && W > others) {
      int32_t nv[TABLE_COLS];
      bool ok = true;
      for (int32_t c = 0; c < ncols && ok; c++) {
        // Weights 1 and 3 with W = 600 and 200 taken by other columns give 100 and 300.
        nv[c] = g[c] ? (int32_t)(g[c] * (W - others) / gs) : cw[c];
        if (g[c] && nv[c] < w->cmin[c]) ok = false;
      }
      if (ok)
        for (int32_t c = 0; c < ncols; c++) cw[c] = nv[c];
    }
    // Track maxima.
    int32_t tmax[TABLE_COLS] = {}, frw[TABLE_COLS] = {};
    bool definite[TABLE_COLS] = {};
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.span == 1) {
        // The smallest track maximum among a column's cells wins; 0 means there is none.
        if (k.trk_max > 0 && (tmax[k.col] == 0 || k.trk_max < tmax[k.col])) tmax[k.col] = k.trk_max;
        if ((k.px > 0 && !has_pct(k)) || (has_pct(k) && k.w_trk)) definite[k.col] = true;
      }
      if (k.span == 1 && k.trk_fr > 0) frw[k.col] += k.trk_fr;
    }
    // Needs its own pass after the one above, so that a grow weight serves only columns where no
    // cell brought a trk_fr.
    for (int32_t i = 0; i < n; i++) {
      const Cell& k = cells[i];
      if (k.span == 1 && !frw[k.col] && has_pct(k) && k.grow > 0) frw[k.col] = k.grow;
    }
    bool anyfr = false, anytm = false, neither = false;
    for (int32_t c = 0; c < ncols; c++) {
      anyfr = anyfr || frw[c] > 0;
      anytm = anytm || tmax[c] > 0;
      neither = neither || (tmax[c] == 0 && frw[c] == 0);
    }
    auto limit = [&](int32_t c) { return tmax[c] > 0 ? tmax[c] : w->cmax[c]; };
    if (!anyfr && anytm && neither && ta->align == 0) {
      for (int32_t c = 0; c < ncols; c++) {
        int32_t v = definite[c] ? cw[c] : w->cmin[c];
        // The content minimum is applied last and wins over a smaller track maximum.
        if (tmax[c] > 0) v = imax(imin(v, tmax[c]), w->cmin[c]);
        cw[c] = v;
      }
      int64_t free = W - sum(cw, ncols);
      for (int round = 0; round < 6 && free > 0; round++) {
        int32_t m = 0;
        for (int32_t c = 0; c < ncols; c++)
          if (cw[c] < limit(c)) m++;
        if (m == 0) break;
        const int64_t step = free / m > 0 ? free / m : 1;
        for (int32_t c = 0; c < ncols && free > 0; c++) {
          if (cw[c] >= limit(c)) continue;
          int64_t d = step < free ? step : free;
          if (d > limit(c) - cw[c]) d = limit(c) - cw[c];
          cw[c] += (int32_t)d, free -= d;
        }
      }
      int32_t m = 0, last = -1;
      for (int32_t c = 0; c < ncols; c++)
        if (!definite[c] && !tmax[c] && !frw[c]) m++, last = c;
      if (free > 0 && m > 0) {
        for (int32_t c = 0; c < ncols; c++)
          if (!definite[c] && !tmax[c] && !frw[c]) cw[c] += (int32_t)(free / m);
        cw[last] += (int32_t)(free % m);
      }
    }
    // A column cut to its maximum also loses its fr weight, or the free space handed out below
    // would widen it again.
    for (int32_t c = 0; c < ncols; c++)
      if (tmax[c] > 0 && cw[c] > tmax[c] && tmax[c] >= w->cmin[c]) cw[c] = tmax[c], frw[c] = 0;
    int64_t free = W - sum(cw, ncols);
    if (free > 0) {
      int64_t fs = 0;
      int32_t last = -1;
      for (int32_t c = 0; c < ncols; c++)
        if (frw[c] > 0) fs += frw[c], last = c;
      if (fs > 0) {
        int64_t given = 0;
        for (int32_t c = 0; c < ncols; c++)
          if (frw[c] > 0) {
            const int64_t d = free * frw[c] / fs;
            cw[c] += (int32_t)d, given += d;
          }
        cw[last] += (int32_t)(free - given);
        free = 0;
      } else {
        for (int round = 0; round < 4 && free > 0; round++) {
          int32_t m = 0;
          for (int32_t c = 0; c < ncols; c++)
            if (tmax[c] > 0 && cw[c] < w->cmax[c]) m++;
          if (m == 0) break;
          const int64_t step = free / m > 0 ? free / m : 1;
          for (int32_t c = 0; c < ncols && free > 0; c++) {
            if (!(tmax[c] > 0 && cw[c] < w->cmax[c])) continue;
            int64_t d = step < free ? step : free;
            if (d > w->cmax[c] - cw[c]) d = w->cmax[c] - cw[c];
            cw[c] += (int32_t)d, free -= d;
          }
        }
        if (ta->align == 0 && free > 0) {
          int32_t um = 0, ulast = -1;
          for (int32_t c = 0; c < ncols; c++)
            if (!definite[c] && !tmax[c]) um++, ulast = c;
          if (um > 0) {
            for (int32_t c = 0; c < ncols; c++)
              if (!definite[c] && !tmax[c]) cw[c] += (int32_t)(free / um);
            cw[ulast] += (int32_t)(free % um);
            free = 0;
          }
        }
        if (free > 0) justify(ta, cells, n, ncols, (int32_t)free, false, w);
      }
    }
  }
  // Template tracks.
  const CssTracks* tr = (const CssTracks*)ta->tracks;
  if (!tr || (ta->fixed && !ta->trk_mixed)) return;
  int32_t left = 0;
  int32_t v[TABLE_COLS];
  // The result goes to v first, so that a refusal leaves the widths from the steps above for
  // grid_tracks to work on.
  if (tr->n_tracks == ncols && grid_spec(tr, cells, n, ncols, W, v, &left)) {
    for (int32_t c = 0; c < ncols; c++) cw[c] = v[c], w->xsp[c] = 0;
    // Lead and spacing are cleared because they were computed for the old widths; justify below
    // adds to them and would count the space twice.
    w->lead = 0;
    if (ta->align == 0 && left > 0) {
      int32_t m = 0, last = -1;
      for (int32_t c = 0; c < ncols; c++)
        if (!tr->fr[c] && !tr->fixed[c] && !tr->min_px[c] && !tr->pct[c] && !tr->max_px[c]) m++, last = c;
      if (m > 0) {
        for (int32_t c = 0; c < ncols; c++)
          if (!tr->fr[c] && !tr->fixed[c] && !tr->min_px[c] && !tr->pct[c] && !tr->max_px[c]) cw[c] += left / m;
        cw[last] += left % m;
        left = 0;
      }
    }
    if (left > 0) justify(ta, cells, n, ncols, left, false, w);
  } else if (ncols >= 2) {
    grid_tracks(tr, cells, n, ncols, W, w->cmin, cw);
  }
}

// Turns a squeezed one-row flex line into a stack, one cell per row, and updates the counts the
// caller holds. It returns false and changes nothing when no cell is squeezed, so it has to run
// after the widths are set.
bool flex_stack(const BoxAttrs* ta, Cell* cells, int32_t n, int32_t* ncols, int32_t* nrows, int32_t line_w,
                int32_t edge, Work* w) {
  if (!ta->row || ta->grid || *nrows != 1 || *ncols < 2) return false;
  bool squeezed = false;
  for (int32_t i = 0; i < n && !squeezed; i++) {
    const Cell& k = cells[i];
    const int32_t got = w->cw[k.col], want = w->cmax[k.col];
    // A column got 60 px but wants 240: 240 is over 200 and over 180, so the row is stacked. With
    // 90 against 250 it stays a row, since 250 is below 270.
    squeezed = k.span == 1 && got < 100 && want > 200 && want > 3 * got;
  }
  if (!squeezed) return false;
  for (int32_t i = 0; i < n; i++) cells[i].row = i, cells[i].col = 0, cells[i].span = 1;
  *ncols = 1, *nrows = n;
  w->cw[0] = imax(8, line_w - 2 * edge);
  // Offsets from the row layout would shift the single column, so they are cleared.
  w->lead = 0;
  for (int32_t c = 0; c < TABLE_COLS; c++) w->xsp[c] = 0;
  return true;
}

}  // namespace lyi
