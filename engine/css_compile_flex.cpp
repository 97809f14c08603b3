// Compiling declarations: radii, shadows, overflow, flexible boxes, alignment, gaps, columns, tables,
// containers and grid placement.
#include "engine/css_int.h"
#include <cmath>

using namespace cssi;

namespace {

using W = DeclOut;

bool length_of(const char* v, int vl, CssDecl* d, int64_t* calc_px = nullptr) {
  g_calc_px = 0;
  g_calc_hp = 0;
  *d = CssDecl{};
  bool ok = parse_len(v, vl, d);
  if (calc_px) *calc_px = g_calc_px;
  g_calc_px = 0;
  return ok;
}

// A length that is neither a percentage nor auto.
bool plain_len(const char* v, int vl, CssDecl* d) { return length_of(v, vl, d) && d->unit != 3 && d->unit != 5; }

bool read_int(const char* v, int vl, long* out) {
  const char* p = v;
  const char* e = v + vl;
  trim(&p, &e);
  bool neg = false;
  if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
  if (p >= e || !is_digit(*p)) return false;
  long x = 0;
  while (p < e && is_digit(*p)) {
    if (x < 1000000) x = x * 10 + (*p - '0');
    p++;
  }
  *out = neg ? -x : x;
  return true;
}

int justify_code(const char* v, int vl) {
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  if (has("space-around")) return 4;
  if (has("space-evenly")) return 5;
  if (has("space-")) return 3;
  if (has("center")) return 1;
  if (has("right")) return 0x12;
  if (has("end")) return 2;
  return 0;
}

int align_items(const char* v, int vl) {
  auto is = [&](const char* w) { return ieq(v, vl, w); };
  if (is("center")) return 1;
  if (is("flex-end") || is("end") || is("self-end")) return 2;
  if (is("flex-start") || is("start") || is("self-start") || is("baseline")) return 3;
  return 0;
}

int align_self(const char* v, int vl) {
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  if (has("center")) return 2;
  if (has("end")) return 3;
  if (has("start") || has("stretch")) return 1;
  return 0;
}

int justify_self(const char* v, int vl) {
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  if (has("center")) return 2;
  if (has("end") || has("right")) return 3;
  if (has("start") || has("left")) return 1;
  return 0;
}

// Grid-line parts "a / b" with span flags; returns the number of parts read (up to max).
int line_parts(const char* v, int vl, int* num, int* span, int max) {
  int n = 0;
  const char* p = v;
  const char* e = v + vl;
  while (p <= e && n < max) {
    const char* s = p;
    while (p < e && *p != '/') p++;
    num[n] = 0;
    span[n] = 0;
    const char* st[4];
    int ln[4];
    int w = words(s, (int)(p - s), st, ln, 4);
    bool got = false;
    for (int i = 0; i < w; i++) {
      if (ieq(st[i], ln[i], "span")) span[n] = 1;
      long x;
      if (!got && read_int(st[i], ln[i], &x)) {
        num[n] = (int)(x > 30000 ? 30000 : x < -30000 ? -30000 : x);
        got = true;
      }
    }
    n++;
    if (p >= e) break;
    p++;
  }
  return n;
}

void flex_short(W& o, const char* v, int vl) {
  int64_t grow = 0, shrink = 100;
  bool wrote_basis = false;
  if (ieq(v, vl, "none")) {
    shrink = 0;
  } else if (ieq(v, vl, "auto")) {
    grow = 100;
  } else {
    const char* st[3];
    int ln[3];
    int n = words(v, vl, st, ln, 3);
    int nums = 0;
    bool basis = false;
    for (int i = 0; i < n; i++) {
      bool numeric = ln[i] > 0;
      for (int k = 0; k < ln[i]; k++) numeric = numeric && (is_digit(st[i][k]) || st[i][k] == '.');
      if (numeric) {
        int64_t x;
        num100(st[i], st[i] + ln[i], &x);
        if (nums == 0) grow = x;
        else if (nums == 1) shrink = x;
        nums++;
        continue;
      }
      basis = true;
      CssDecl d;
      int64_t cpx;
      if (length_of(st[i], ln[i], &d, &cpx) && d.unit != 5) {
        if (d.value != 0) {
          o.len(OP_FLEX_BASIS, d);
          o.num(OP_BASIS_CALC_PX, cpx / 100);
          o.num(OP_BASIS_KW, 0);
          wrote_basis = true;
        } else {
          o.num(OP_BASIS_KW, 1);
        }
      } else {
        o.num(OP_BASIS_KW, 0);
      }
    }
    if (nums && !basis) o.num(OP_BASIS_KW, 1);
    if (basis && !nums) grow = 100;
  }
  if (!wrote_basis) {
    o.len(OP_FLEX_BASIS, CssDecl{0, 0, 1, 0, {}, 0});
    o.num(OP_BASIS_CALC_PX, 0);
    if (ieq(v, vl, "auto") || ieq(v, vl, "none")) o.num(OP_BASIS_KW, 0);
  }
  o.num(OP_FLEX_GROW, grow);
  o.num(OP_FLEX_SHRINK_KW, shrink == 0 ? 1 : 0);
  o.num(OP_FLEX_SHRINK, shrink);
}


// Tracks of a row template outside parentheses (bracketed names skipped); repeat(N, ...) counts N.
int row_tracks(const char* v, int vl, const char** ts, int* tl, int max) {
  const char* st[64];
  int ln[64];
  int w = words(v, vl, st, ln, 64);
  int n = 0;
  for (int i = 0; i < w; i++) {
    if (st[i][0] == '[') continue;
    if (istarts(st[i], st[i] + ln[i], "repeat(")) {
      long k = 0;
      const char* c = (const char*)memchr(st[i], ',', (size_t)ln[i]);
      if (!c || !read_int(st[i] + 7, (int)(c - st[i] - 7), &k) || k < 1) continue;
      const char* a = c + 1;
      const char* ae = st[i] + ln[i] - (st[i][ln[i] - 1] == ')' ? 1 : 0);
      const char* rs[16];
      int rl[16];
      int rw = words(a, (int)(ae - a), rs, rl, 16);
      for (long r = 0; r < k && n < 1000; r++)
        for (int j = 0; j < rw; j++, n++)
          if (n < max) ts[n] = rs[j], tl[n] = rl[j];
      continue;
    }
    if (n < max) ts[n] = st[i], tl[n] = ln[i];
    n++;
  }
  return n;
}

void template_areas(W& o, const char* v, int vl) {
  uint16_t table[2 + 6 * 16] = {0};
  int rows = 0, cols = 0;
  const char* p = v;
  const char* e = v + vl;
  bool first = true;
  while (p < e) {
    const char* q = p;
    while (q < e && *q != '"' && *q != '\'') q++;
    if (q >= e) break;
    char quote = *q++;
    const char* s = q;
    while (q < e && *q != quote) q++;
    const char* cells[16];
    int cl[16];
    int nc = words(s, (int)(q - s), cells, cl, 16);
    if (first)
      for (int i = 0; i < nc && i < 8; i++)
        if (!(cl[i] == 1 && cells[i][0] == '.'))
          o.num(OP_AREAS_SLOT, (int64_t)i << 16 | (int64_t)(css_hash(cells[i], (size_t)cl[i]) & 0xffff));
    first = false;
    if (rows < 6 && nc) {
      for (int i = 0; i < nc; i++)
        table[2 + rows * 16 + i] = (cl[i] == 1 && cells[i][0] == '.') ? 0 : (uint16_t)(css_hash(cells[i], (size_t)cl[i]) & 0xffff);
      if (nc > cols) cols = nc;
      rows++;
    }
    p = q < e ? q + 1 : e;
  }
  if (!rows || !cols || !decl_sheet) return;
  table[0] = (uint16_t)rows;
  table[1] = (uint16_t)cols;
  void* c = salloc(decl_sheet, sizeof table);
  if (!c) return;
  memcpy(c, table, sizeof table);
  o.num(OP_GRID_AREAS, (int64_t)(intptr_t)c);
}

void template_rows(W& o, const char* v, int vl) {
  auto is = [&](const char* w) { return ieq(v, vl, w); };
  o.num(OP_ROWS_COLLAPSED, is("0fr") ? 1 : 0);
  if (has_word(v, vl, "subgrid")) o.num(OP_GAP_INHERIT, 6);
  const char* ts[4];
  int tl[4];
  int n = (is("none") || is("auto") || is("unset") || is("initial") || has_word(v, vl, "subgrid")) ? 0
          : row_tracks(v, vl, ts, tl, 4);
  o.num(OP_GRID_ROWS_N, n > 50 ? 50 : n);
  for (int i = 0; i < 4; i++) {
    CssDecl d;
    bool fr = i < n && tl[i] >= 2 && lower(ts[i][tl[i] - 1]) == 'r' && lower(ts[i][tl[i] - 2]) == 'f';
    if (i < n && !fr && plain_len(ts[i], tl[i], &d)) o.len(OP_ROW_PX_0 + i, d);
    else o.num(OP_ROW_PX_0 + i, 0);
  }
}

bool flexible_track(const char* t, int tl) {
  if (tl >= 2 && lower(t[tl - 1]) == 'r' && lower(t[tl - 2]) == 'f') return true;
  if (istarts(t, t + tl, "minmax(0")) return true;
  return ieq(t, tl, "auto") || ieq(t, tl, "min-content") || ieq(t, tl, "max-content");
}

// The minimum width of an auto-fill track in px (em 16, rem the root size), a plain number, else 150.
int min_track_px(const char* a, const char* ae) {
  CssDecl d;
  if (length_of(a, (int)(ae - a), &d)) {
    if (d.unit == 0 && d.value > 0) return (int)(d.value / 100);
    if (d.unit == 1 && d.value > 0) return (int)(d.value * 16 / 100);
    if (d.unit == 2 && d.value > 0) return (int)(d.value * css_rem_px / 100);
  }
  double x;
  if (read_double(a, ae, &x) == ae && x > 0 && x < 100000) return (int)x;
  return 150;
}

void template_columns(W& o, const char* v, int vl) {
  const char* st[64];
  int ln[64];
  int w = words(v, vl, st, ln, 64);
  bool autofill = false;
  int width = 0, cap = 0;
  for (int i = 0; i < w; i++) {
    if (!istarts(st[i], st[i] + ln[i], "repeat(")) continue;
    const char* a = st[i] + 7;
    const char* e = st[i] + ln[i];
    while (a < e && is_ws(*a)) a++;
    if (!istarts(a, e, "auto-fill") && !istarts(a, e, "auto-fit")) continue;
    autofill = true;
    const char* c = (const char*)memchr(a, ',', (size_t)(e - a));
    if (!c) continue;
    const char* t = c + 1;
    const char* te = e > t && e[-1] == ')' ? e - 1 : e;
    trim(&t, &te);
    const char* ms = t;
    const char* me = te;
    if (istarts(t, te, "minmax(")) {
      ms = t + 7;
      int depth = 0;
      me = ms;
      while (me < te && !(*me == ',' && depth == 0)) {
        if (*me == '(') depth++;
        else if (*me == ')') depth--;
        me++;
      }
      trim(&ms, &me);
      if (memchr(ms, '%', (size_t)(me - ms))) {
        int saved = g_vw;
        double r1, r2;
        const char* c1 = ms;
        const char* c2 = ms;
        g_vw = 1000;
        bool ok1 = len_expr(&c1, me, &r1, 0);
        g_vw = 2000;
        bool ok2 = len_expr(&c2, me, &r2, 0);
        g_vw = saved;
        if (ok1 && ok2 && r2 > r1) {
          double k = std::floor(1000 / (r2 - r1) + 0.01);
          if (k >= 1 && k <= 24 && (!cap || k < cap)) cap = (int)k;
        }
      }
    }
    if (!width) width = min_track_px(ms, me);
  }
  if (autofill) {
    if (!width) width = 150;
    o.num(OP_GRID_COLS, (int64_t)cap << 24 | (int64_t)(width > 4000 ? 4000 : width) << 9 | 0x100);
  } else {
    const char* ts[64];
    int tl[64];
    int n = ieq(v, vl, "none") ? 0 : row_tracks(v, vl, ts, tl, 64);
    int shown = n < 64 ? n : 64;
    bool all_flex = n > 0;
    int64_t mask = 0;
    for (int i = 0; i < shown; i++) {
      bool f = flexible_track(ts[i], tl[i]);
      all_flex = all_flex && f;
      if (f && i < 16) mask |= 1 << i;
    }
    o.num(OP_GRID_COLS, (n > 24 ? 24 : n) | (all_flex ? 0x100 : 0) | (nstr(v, vl, "minmax(0") ? 0x80 : 0));
    o.num(OP_GRID_COLS_N, mask);
  }
  if (decl_sheet) {
    CssTracks t;
    if (tracks(v, vl, &t) >= 2) {
      void* c = salloc(decl_sheet, sizeof t);
      if (c) {
        memcpy(c, &t, sizeof t);
        o.num(OP_TRACK_LIST, (int64_t)(intptr_t)c);
      }
    } else {
      o.num(OP_TRACK_LIST, 0);
    }
  }
}
}  // namespace

namespace cssi {

bool compile_flex(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out, int* count) {
  W o{out, 0, (uint8_t)(imp ? 1 : 0)};
  auto nis = [&](const char* w) { return ieq(n, nl, w); };
  auto is = [&](const char* w) { return ieq(v, vl, w); };
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  bool inherit = is("inherit");
  if (nis("border-radius")) {
    CssDecl d;
    int kind = 0, px = 0;
    const char* st[1];
    int ln[1];
    if (words(v, vl, st, ln, 1) == 1 && length_of(st[0], ln[0], &d)) {
      if (d.unit == 3 && d.value >= 5000) kind = 1;
      else if (d.unit != 3 && d.value >= 10000) kind = 2;
      if (d.unit == 0 && d.value >= 1 && d.value <= 9999) px = (int)(d.value / 100);
    }
    o.num(OP_RADIUS_KIND, kind);
    o.num(OP_RADIUS_PX, px);
  } else if (nis("box-shadow") || nis("-webkit-box-shadow")) {
    if (is("none")) {
      o.num(OP_BOX_SHADOW, 0);
    } else {
      const char* st[7];
      int ln[7];
      int w = words(v, vl, st, ln, 7);
      int64_t nums[4];
      int nn = 0;
      uint64_t c = 0;
      bool have_c = false, ok = true;
      for (int i = 0; i < w && ok; i++) {
        CssDecl d;
        if (length_of(st[i], ln[i], &d) && d.unit == 0) {
          if (nn < 4) nums[nn++] = d.value;
          else ok = false;
        } else if (css_color(st[i], ln[i], &c)) {
          have_c = true;
        } else {
          ok = false;
        }
      }
      if (ok && nn == 4 && nums[0] == 0 && nums[1] == 0 && nums[2] == 0 && nums[3] >= 100 && nums[3] <= 800 &&
          have_c && c != 0xff000000u) {
        o.num(OP_BOX_SHADOW, nums[3] / 100);
        o.col(OP_BOX_SHADOW_COLOR, c);
      }
    }
  } else if (nis("filter") || nis("-webkit-filter")) {
    int blur = 0;
    if (const char* b = ifind(v, v + vl, "blur(")) {
      const char* a = b + 5;
      const char* c = (const char*)memchr(a, ')', (size_t)(v + vl - a));
      CssDecl d;
      if (c && length_of(a, (int)(c - a), &d) && d.unit == 0) {
        int64_t px = d.value / 100;
        if (px >= 8) blur = (int)(px > 200 ? 200 : px);
      }
    }
    o.num(OP_BLUR, blur);
  } else if (nis("overflow") || nis("overflow-x")) {
    o.num(OP_SCROLL_X, (istarts(v, v + vl, "auto") || istarts(v, v + vl, "scroll")) ? 1 : 0);
    if (nis("overflow-x")) {
      if (has("hidden")) o.num(OP_CLIPS, 2);
    } else {
      o.num(OP_CLIPS, has("hidden") ? 2 : (has("visible") || has("clip")) ? 0 : 1);
      const char* st[2];
      int ln[2];
      int w = words(v, vl, st, ln, 2);
      int last = w - 1;
      o.num(OP_SCROLL_Y, (w > 0 && (ieq(st[last], ln[last], "auto") || ieq(st[last], ln[last], "scroll"))) ? 1 : 0);
    }
  } else if (nis("overflow-y")) {
    o.num(OP_SCROLL_Y, (has("auto") || has("scroll")) ? 1 : 0);
    if (has("auto") || has("scroll") || has("hidden")) o.num(OP_OVERFLOW_Y_HIDDEN, has("hidden") ? 2 : 1);
  } else if (nis("flex-direction")) {
    int d = is("row") ? 0 : is("row-reverse") ? 2 : is("column") ? 1 : is("column-reverse") ? 3 : -1;
    if (d >= 0) o.num(OP_FLEX_DIRECTION, d);
  } else if (nis("flex-flow")) {
    o.num(OP_FLEX_DIRECTION, has("column-reverse") ? 3 : has("row-reverse") ? 2 : has("column") ? 1 : 0);
    o.num(OP_FLEX_WRAP, has("wrap-reverse") ? 2 : (has("wrap") && !has("nowrap")) ? 1 : 0);
  } else if (nis("flex-wrap")) {
    o.num(OP_FLEX_WRAP, has("wrap-reverse") ? 2 : (has("wrap") && !has("nowrap")) ? 1 : 0);
  } else if (nis("flex-grow")) {
    int64_t x;
    if (num100(v, v + vl, &x) == v) return *count = 0, true;
    o.num(OP_FLEX_GROW, x);
  } else if (nis("flex-shrink")) {
    int64_t x = 100;
    num100(v, v + vl, &x);
    o.num(OP_FLEX_SHRINK_KW, x == 0 ? 1 : 0);
    o.num(OP_FLEX_SHRINK, x);
  } else if (nis("flex-basis")) {
    CssDecl d;
    int64_t cpx;
    if (is("auto") || is("content")) {
      o.num(OP_BASIS_KW, 0);
      o.len(OP_FLEX_BASIS, CssDecl{0, 0, 1, 0, {}, 0});
      o.num(OP_BASIS_CALC_PX, 0);
    } else if (length_of(v, vl, &d, &cpx) && d.unit != 5) {
      if (d.value != 0) {
        o.len(OP_FLEX_BASIS, d);
        o.num(OP_BASIS_CALC_PX, cpx / 100);
        o.num(OP_BASIS_KW, 0);
      } else {
        o.num(OP_BASIS_KW, 1);
        o.len(OP_FLEX_BASIS, CssDecl{0, 0, 1, 0, {}, 0});
        o.num(OP_BASIS_CALC_PX, 0);
      }
    } else {
      o.num(OP_BASIS_KW, 0);
    }
  } else if (nis("flex")) {
    flex_short(o, v, vl);
  } else if (nis("order")) {
    long x;
    if (!read_int(v, vl, &x)) return *count = 0, true;
    o.num(OP_ORDER, x < -999 ? -999 : x > 999 ? 999 : x);
  } else if (nis("justify-content")) {
    o.num(OP_JUSTIFY_CONTENT, justify_code(v, vl));
  } else if (nis("align-items")) {
    o.num(OP_ALIGN_ITEMS, align_items(v, vl));
    o.num(OP_ITEMS_BASELINE, is("baseline") ? 1 : 0);
  } else if (nis("align-self")) {
    o.num(OP_ALIGN_SELF, align_self(v, vl));
  } else if (nis("align-content")) {
    o.num(OP_ALIGN_CONTENT, has("center") ? 1 : is("normal") ? 0 : 2);
  } else if (nis("justify-self")) {
    o.num(OP_JUSTIFY_ITEMS, justify_self(v, vl));
  } else if (nis("justify-items")) {
    o.num(OP_PLACE_KW, justify_self(v, vl));
  } else if (nis("place-items") || nis("place-content") || nis("place-self")) {
    const char* st[2];
    int ln[2];
    int w = words(v, vl, st, ln, 2);
    if (w < 1) return *count = 0, true;
    const char* a = st[0];
    int al = ln[0];
    const char* j = w > 1 ? st[1] : st[0];
    int jl = w > 1 ? ln[1] : ln[0];
    if (nis("place-items")) {
      o.num(OP_ALIGN_ITEMS, align_items(a, al));
      o.num(OP_ITEMS_BASELINE, ieq(a, al, "baseline") ? 1 : 0);
      o.num(OP_PLACE_KW, justify_self(j, jl));
    } else if (nis("place-content")) {
      o.num(OP_ALIGN_CONTENT, has_word(a, al, "center") ? 1 : 0);
      o.num(OP_JUSTIFY_CONTENT, justify_code(j, jl));
    } else {
      o.num(OP_ALIGN_SELF, align_self(a, al));
      o.num(OP_JUSTIFY_ITEMS, justify_self(j, jl));
    }
  } else if ((nis("gap") || nis("column-gap") || nis("row-gap")) && inherit) {
    o.num(OP_GAP_INHERIT, nis("gap") ? 3 : nis("column-gap") ? 1 : 2);
  } else if (nis("gap") || nis("column-gap") || nis("grid-gap") || nis("grid-column-gap")) {
    const char* st[2];
    int ln[2];
    int w = words(v, vl, st, ln, 2);
    CssDecl c, r;
    if (w < 1 || !length_of(st[w - 1], ln[w - 1], &c)) return *count = 0, true;
    o.len(OP_GAP_COL, c);
    if ((nis("gap") || nis("grid-gap")) && length_of(st[0], ln[0], &r)) o.len(OP_GAP_ROW, r);
  } else if (nis("row-gap") || nis("grid-row-gap")) {
    CssDecl d;
    if (!length_of(v, vl, &d) || d.unit == 5) return *count = 0, true;
    o.len(OP_GAP_ROW, d);
  } else if (nis("column-count") || nis("-webkit-column-count") || nis("-moz-column-count")) {
    int64_t x = 0;
    num100(v, v + vl, &x);
    x /= 100;
    o.num(OP_COLUMN_COUNT, x >= 13 ? 12 : x < 0 ? 0 : x);
  } else if (nis("column-width") || nis("-webkit-column-width") || nis("-moz-column-width")) {
    CssDecl d;
    if (plain_len(v, vl, &d)) o.len(OP_COLUMN_WIDTH, d);
    else o.num(OP_COLUMN_WIDTH, 0);
  } else if (nis("columns") || nis("-webkit-columns") || nis("-moz-columns")) {
    const char* st[2];
    int ln[2];
    int w = words(v, vl, st, ln, 2);
    int64_t cnt = 0;
    CssDecl width{0, 0, 0, 0, {}, 0};
    for (int i = 0; i < w; i++) {
      CssDecl d;
      bool digits = true;
      for (int k = 0; k < ln[i]; k++) digits = digits && is_digit(st[i][k]);
      if (digits && ln[i]) {
        int64_t x;
        num100(st[i], st[i] + ln[i], &x);
        cnt = x / 100 > 12 ? 12 : x / 100;
      } else if (plain_len(st[i], ln[i], &d)) {
        width = d;
        width.kind = 1;
      }
    }
    o.num(OP_COLUMN_COUNT, cnt);
    if (width.kind == 1) o.len(OP_COLUMN_WIDTH, width);
    else o.num(OP_COLUMN_WIDTH, 0);
  } else if (nis("table-layout")) {
    o.num(OP_TABLE_LAYOUT, has("fixed") ? 1 : 0);
  } else if (nis("border-collapse")) {
    o.num(OP_BORDER_COLLAPSE, has("collapse") ? 1 : 0);
  } else if (nis("border-spacing")) {
    const char* st[2];
    int ln[2];
    CssDecl d;
    if (words(v, vl, st, ln, 2) < 1 || !plain_len(st[0], ln[0], &d)) return *count = 0, true;
    o.len(OP_BORDER_SPACING, d);
  } else if (nis("x-kv-cellpadding")) {
    long x;
    if (!read_int(v, vl, &x)) return *count = 0, true;
    o.num(OP_CELLPADDING, x < 0 ? 0 : x + 1 > 101 ? 101 : x + 1);
  } else if (nis("z-index")) {
    long x = 0;
    read_int(v, vl, &x);
    o.num(OP_Z_INDEX, x < -30000 ? -30000 : x > 30000 ? 30000 : x);
  } else if (nis("container-type") || nis("container")) {
    o.num(OP_CONTAINER_TYPE, (has("inline-size") || has("size")) ? 1 : 0);
    if (nis("container")) {
      const char* slash = (const char*)memchr(v, '/', (size_t)vl);
      const char* st[2];
      int ln[2];
      int w = words(v, slash ? (int)(slash - v) : vl, st, ln, 2);
      o.num(OP_CONTAINER_NAME, w > 0 ? (int64_t)css_hash(st[0], (size_t)ln[0]) : 0);
      o.num(OP_CONTAINER_NAME2, w > 1 ? (int64_t)css_hash(st[1], (size_t)ln[1]) : 0);
    }
  } else if (nis("container-name")) {
    const char* st[2];
    int ln[2];
    int w = is("none") ? 0 : words(v, vl, st, ln, 2);
    o.num(OP_CONTAINER_NAME, w > 0 ? (int64_t)css_hash(st[0], (size_t)ln[0]) : 0);
    o.num(OP_CONTAINER_NAME2, w > 1 ? (int64_t)css_hash(st[1], (size_t)ln[1]) : 0);
  } else if (nis("content-visibility")) {
    o.num(OP_CONTENT_VISIBILITY, has("hidden") ? 1 : 0);
  } else if (nis("object-fit")) {
    o.num(OP_OBJECT_FIT, (is("contain") || is("scale-down")) ? 1 : 0);
  } else if (nis("aspect-ratio")) {
    // "a / b", or a single number a meaning a / 1.
    const char* slash = (const char*)memchr(v, '/', (size_t)vl);
    double a = 0, b = 1;
    if (vl > 39) return *count = 0, true;
    const char* as = v;
    const char* ae = slash ? slash : v + vl;
    trim(&as, &ae);
    bool ok = as < ae && read_double(as, ae, &a) == ae;
    if (ok && slash) {
      const char* bs = slash + 1;
      const char* be = v + vl;
      trim(&bs, &be);
      ok = bs < be && read_double(bs, be, &b) == be;
    }
    if (!ok || !(a > 0) || !(b >= 0) || a > 1e6) return *count = 0, true;
    o.num(OP_ASPECT_RATIO, (int64_t)std::floor(b * 100 / a + 0.5));
  } else if (nis("grid-auto-flow")) {
    o.num(OP_GRID_AUTO_FLOW, has("column") ? 1 : 0);
  } else if (nis("grid-auto-columns")) {
    CssDecl d;
    if (plain_len(v, vl, &d)) o.len(OP_GRID_AUTO_COLS, d);
    else o.num(OP_GRID_AUTO_COLS, 0);
  } else if (nis("grid-auto-rows")) {
    const char* t = v;
    int tl = vl;
    const char* st[1];
    int ln[1];
    if (words(t, tl, st, ln, 1) == 1) t = st[0], tl = ln[0];
    row_track_min(&t, &tl);
    CssDecl d;
    if (plain_len(t, tl, &d)) o.len(OP_GRID_AUTO_ROWS, d);
    else o.num(OP_GRID_AUTO_ROWS, 0);
  } else if (nis("grid-area")) {
    if (is("unset") || is("initial") || is("auto") || is("revert")) {
      o.num(OP_GRID_AREA, 0);
    } else if (is_digit(*v) || istarts(v, v + vl, "span")) {
      int num[4] = {0, 0, 0, 0}, sp[4] = {0, 0, 0, 0};
      line_parts(v, vl, num, sp, 4);
      o.num(OP_GRID_ROW, grid_line(num[0], sp[0], num[2], sp[2]));
      o.num(OP_GRID_COL, grid_line(num[1], sp[1], num[3], sp[3]));
      int span;
      if (sp[1]) span = num[1];
      else if (sp[3]) span = num[3];
      else if (num[1] < 1) span = 1;
      else span = num[3] - num[1] > 0 ? num[3] - num[1] : 1;
      if (!sp[1] && num[1] == 1 && num[3] == -1) span = 255;
      o.num(OP_GRID_COL_SPAN, span < 1 ? 1 : span > 255 ? 255 : span);
    } else {
      const char* e = v;
      while (e < v + vl && *e != ' ' && *e != '/') e++;
      o.num(OP_GRID_AREA, 0x10000 | (int64_t)(css_hash(v, (size_t)(e - v)) & 0xffff));
    }
  } else if (nis("grid-column") && is_alpha(*v) && !istarts(v, v + vl, "span") && !istarts(v, v + vl, "auto")) {
    const char* slash = (const char*)memchr(v, '/', (size_t)vl);
    int64_t val = 0;
    if (slash) {
      const char *as = v, *ae = slash, *bs = slash + 1, *be = v + vl;
      trim(&as, &ae);
      trim(&bs, &be);
      if (bs < be && is_alpha(*bs))
        val = (int64_t)(css_hash(as, (size_t)(ae - as)) & 0x7fff) << 16 | (int64_t)(css_hash(bs, (size_t)(be - bs)) & 0x7fff);
    } else if (vl < 70) {
      char a[96], b[96];
      int la = snprintf(a, sizeof a, "%.*s-start", vl, v), lb = snprintf(b, sizeof b, "%.*s-end", vl, v);
      val = (int64_t)(css_hash(a, (size_t)la) & 0x7fff) << 16 | (int64_t)(css_hash(b, (size_t)lb) & 0x7fff);
    }
    o.num(OP_GRID_LINE_NAME, val);
  } else if (nis("grid-column") || nis("grid-column-start")) {
    bool start = nis("grid-column-start");
    o.num(OP_GRID_LINE_NAME, 0);
    int num[2] = {0, 0}, sp[2] = {0, 0};
    line_parts(v, vl, num, sp, 2);
    if (start) num[1] = 0, sp[1] = 0;
    if (!start) {
      int span;
      if (sp[0]) span = num[0];
      else if (sp[1]) span = num[1];
      else if (num[0] < 1) span = 1;
      else span = num[1] - num[0] > 0 ? num[1] - num[0] : 1;
      if (!sp[0] && num[0] == 1 && num[1] == -1) span = 255;
      else if (!sp[0] && !sp[1] && num[0] >= 1 && num[1] <= -1 && num[1] >= -49) span = 200 - num[1];
      o.num(OP_GRID_COL_SPAN, span < 1 ? 1 : span > 255 ? 255 : span);
    } else if (sp[0]) {
      o.num(OP_GRID_COL_SPAN, num[0] < 1 ? 1 : num[0] > 255 ? 255 : num[0]);
    }
    o.num(OP_GRID_COL, grid_line(num[0], sp[0], num[1], sp[1]) | (start ? 0x10000 : 0));
  } else if (nis("grid-row") || nis("grid-row-start")) {
    bool start = nis("grid-row-start");
    int num[2] = {0, 0}, sp[2] = {0, 0};
    line_parts(v, vl, num, sp, 2);
    if (start) num[1] = 0, sp[1] = 0;
    o.num(OP_GRID_ROW, grid_line(num[0], sp[0], num[1], sp[1]) | (start ? 0x10000 : 0));
  } else if (nis("grid-row-end")) {
    int num[1], sp[1];
    line_parts(v, vl, num, sp, 1);
    if (sp[0] && num[0] >= 1) o.num(OP_GRID_ROW_END, 0x100 | (num[0] > 255 ? 255 : num[0]));
    else if (!sp[0] && num[0] >= 2) o.num(OP_GRID_ROW_END, num[0] > 255 ? 255 : num[0]);
  } else if (nis("grid-column-end")) {
    int num[1], sp[1];
    line_parts(v, vl, num, sp, 1);
    if (sp[0] && num[0] >= 1) o.num(OP_GRID_COL_SPAN, num[0] > 255 ? 255 : num[0]);
    else if (!sp[0] && num[0] >= 2 && num[0] <= 99) o.num(OP_GRID_COL_END, num[0]);
    else if (!sp[0] && num[0] <= -1 && num[0] >= -49) o.num(OP_GRID_COL_END, 100 - num[0]);
  } else if (nis("grid-template-columns") || nis("grid-template") || nis("grid")) {
    const char* slash = nis("grid-template-columns") ? nullptr : (const char*)memchr(v, '/', (size_t)vl);
    const char* cv = slash ? slash + 1 : v;
    const char* ce = v + vl;
    trim(&cv, &ce);
    if (!nis("grid-template-columns") && !slash && (memchr(v, '"', (size_t)vl) || memchr(v, '\'', (size_t)vl))) {
      // only areas
    } else {
      template_columns(o, cv, (int)(ce - cv));
    }
    if (!nis("grid-template-columns")) {
      int al = slash ? (int)(slash - v) : vl;
      if (al <= 399 && (memchr(v, '"', (size_t)al) || memchr(v, '\'', (size_t)al))) template_areas(o, v, al);
    }
  } else if (nis("grid-template-areas")) {
    template_areas(o, v, vl);
  } else if (nis("grid-template-rows")) {
    template_rows(o, v, vl);
  } else if (nis("mask-size") || nis("-webkit-mask-size")) {
    const char* st[2];
    int ln[2];
    int w = words(v, vl, st, ln, 2);
    CssDecl d;
    if (w >= 1 && plain_len(st[0], ln[0], &d)) {
      o.len(OP_MASK_SIZE_W, d);
      if (w >= 2 && plain_len(st[1], ln[1], &d)) o.len(OP_MASK_SIZE_H, d);
    }
  } else if (nis("background-attachment")) {
    o.num(OP_BG_FIXED, has("fixed") ? 1 : 0);
  } else if (nis("background-clip") || nis("-webkit-background-clip")) {
    o.num(OP_BG_CLIP_TEXT, has("text") ? 1 : 0);
  } else if (nis("background-size")) {
    if (has("contain")) o.num(OP_BG_SIZE_KW, 1);
    else if (has("cover")) o.num(OP_BG_SIZE_KW, 2);
    else {
      o.num(OP_BG_SIZE_KW, 0);
      const char* st[2];
      int ln[2];
      int w = words(v, vl, st, ln, 2);
      CssDecl d;
      if (w >= 1 && length_of(st[0], ln[0], &d) && d.unit != 3) {
        o.len(OP_BG_SIZE_W, d);
        if (w >= 2 && length_of(st[1], ln[1], &d)) o.len(OP_BG_SIZE_H, d);
      }
    }
  } else {
    *count = 0;
    return false;
  }
  *count = o.n;
  return true;
}

}  // namespace cssi
