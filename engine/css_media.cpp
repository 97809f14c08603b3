// Media queries, width breakpoints and @supports.
#include "engine/css_int.h"

using namespace cssi;

// Without a sheet, queries are tested against a width of 640.
static int vp(const CssSheet* s) { return s ? s->viewport_w : 640; }

// Notes a width at which some query changes its answer, without duplicates and in the order met.
// Widths outside 1 to 30000 and those beyond 64 entries are dropped.
static void note_bp(CssSheet* s, int64_t v) {
  if (!s || v < 1 || v > 30000) return;
  for (int i = 0; i < s->n_breakpoints; i++)
    if (s->breakpoints[i] == v) return;
  if (s->n_breakpoints < 64) s->breakpoints[s->n_breakpoints++] = (uint16_t)v;
}

// Lengths come in hundredths of their unit: 4800 in unit 1 gives 4800 * 16 / 100 = 768 pixels, and
// 5000 in unit 3 at a width of 800 gives 400. An unlisted unit counts as 0 pixels, not as a
// failure.
static bool to_px(const char* p, const char* e, int vw, int64_t* px) {
  CssDecl d{};
  if (!parse_len(p, (int)(e - p), &d)) return false;
  int64_t v = d.value;
  switch (d.unit) {
    case 0: *px = v / 100; break;
    case 1: *px = v * 16 / 100; break;
    case 2: *px = v * css_rem_px / 100; break;
    case 3: *px = v * vw / 10000; break;
    case 4: *px = v / 75; break;
    default: *px = 0; break;
  }
  g_calc_px = 0;
  return true;
}

// Is the word at p a keyword (followed by white space or "(")?
static bool kw(const char* p, const char* e, const char* word) {
  size_t n = strlen(word);
  // Something must follow the word, which also makes p[n] readable below; a word at the very end
  // is no keyword.
  if ((size_t)(e - p) <= n || !istarts(p, e, word)) return false;
  return is_ws(p[n]) || p[n] == '(';
}

// A ratio "a / b" (or a plain number) in millionths.
static bool ratio_of(const char* p, const char* e, int64_t* out) {
  trim(&p, &e);
  double a, b = 1;
  const char* q = read_double(p, e, &a);
  if (q == p) return false;
  while (q < e && is_ws(*q)) q++;
  if (q < e && *q == '/') {
    q++;
    while (q < e && is_ws(*q)) q++;
    const char* r = read_double(q, e, &b);
    if (r == q) return false;
    q = r;
  }
  while (q < e && is_ws(*q)) q++;
  // Refuses trailing text, parts that are not above zero and ratios over a million. "3 / 2" gives
  // 1500000.
  if (q != e || !(b > 0) || !(a > 0) || a / b > 1e6) return false;
  *out = (int64_t)(a / b * 1e6 + 0.5);
  return true;
}

// The height and aspect-ratio features, in the min-/max- and the range forms, against the page view: 1 true,
// -1 false, 0 when the text is neither.
static int height_or_ratio(const char* p, const char* e, int vw, int vh) {
  const char* f = nullptr;
  bool ratio = false;
  // Finds "height" as a word or after a hyphen, as in "min-height", but passes over "line-height".
  for (const char* q = p; (q = ifind(q, e, "height")); q += 6)
    if ((q == p || !is_alnum(q[-1])) && !(q - p >= 5 && ieq(q - 5, 5, "line-"))) {
      f = q;
      break;
    }
  if (!f) {
    f = ifind(p, e, "aspect-ratio");
    ratio = f != nullptr;
  }
  // Text that also mentions width is left to the width code of mq_feature0.
  if (!f || ifind(p, e, "width")) return 0;
  // Divides by vh, so the caller must pass at least 1. The ratio is in millionths, like the result
  // of ratio_of.
  const int64_t have = ratio ? (int64_t)vw * 1000000 / vh : vh;
  auto value = [&](const char* a, const char* b, int64_t* v) {
    if (ratio) return ratio_of(a, b, v);
    CssDecl d{};
    if (!parse_len(a, (int)(b - a), &d)) return false;
    g_calc_px = 0;
    switch (d.unit) {
      case 0: *v = d.value / 100; break;
      case 1: case 2: *v = d.value * 16 / 100; break;
      case 4: *v = d.value / 75; break;
      default: return false;
    }
    return true;
  };
  // With the value on the left the operator is mirrored: "400px <= height" becomes height >= 400.
  auto cmp = [&](char op, bool eq, int64_t v, bool feature_left) {
    if (!feature_left) op = op == '<' ? '>' : '<';
    return op == '<' ? (eq ? have <= v : have < v) : (eq ? have >= v : have > v);
  };
  const char* c = (const char*)memchr(p, ':', (size_t)(e - p));
  if (c) {
    const char* n = p;
    const char* ne = c;
    trim(&n, &ne);
    int64_t v;
    if (!value(c + 1, e, &v)) return -1;
    if (istarts(n, ne, "min-")) return have >= v ? 1 : -1;
    if (istarts(n, ne, "max-")) return have <= v ? 1 : -1;
    return have == v ? 1 : -1;
  }
  bool ok = true, any = false;
  const char* fe = f + (ratio ? 12 : 6);
  const char* ls = p;
  const char* le = f;
  trim(&ls, &le);
  // Both sides may be bounded, as in "400px <= height <= 800px"; ok then needs the two comparisons
  // to hold.
  if (ls < le) {  // v OP feature
    bool eq = le[-1] == '=';
    const char* o = eq ? le - 1 : le;
    if (o <= ls || (o[-1] != '<' && o[-1] != '>')) return -1;
    int64_t v;
    if (!value(ls, o - 1, &v)) return -1;
    ok &= cmp(o[-1], eq, v, false);
    any = true;
  }
  const char* rs = fe;
  const char* re = e;
  trim(&rs, &re);
  if (rs < re) {  // feature OP v
    if (*rs != '<' && *rs != '>') return -1;
    char op = *rs++;
    bool eq = rs < re && *rs == '=';
    if (eq) rs++;
    int64_t v;
    if (!value(rs, re, &v)) return -1;
    ok &= cmp(op, eq, v, true);
    any = true;
  }
  // A bare feature without any comparison counts as true.
  return !any || ok ? 1 : -1;
}

// Recognises features by searching the text, so the order of tests matters: the special features
// come first, then the range form of width, then min- and max-. Width tests also note their
// breakpoints in the sheet.
static int mq_feature0(CssSheet* s, const char* p, const char* e) {
  trim(&p, &e);
  int vw = vp(s);
  if (ifind(p, e, "prefers-color-scheme")) {
    bool dark = ifind(p, e, "dark");
    return dark ? css_prefers_dark != 0 : css_prefers_dark == 0;
  }
  const int vh = css_vh < 1 ? 1 : css_vh;
  if (ifind(p, e, "orientation")) return ifind(p, e, "portrait") ? vh > vw : vh <= vw;
  // Zero means neither feature was found, so only then does the search go on.
  if (int r = height_or_ratio(p, e, vw, vh)) return r > 0;
  if (ifind(p, e, "-resolution") || ifind(p, e, "pixel-ratio") || ifind(p, e, "resolution") ||
      ifind(p, e, "hover") || ifind(p, e, "pointer") || (p < e && *p == '-'))
    return 0;
  // These features pass only with a colon and their neutral value; the bare form is false.
  bool colon = memchr(p, ':', e - p) != nullptr;
  if (ifind(p, e, "forced-colors") || ifind(p, e, "inverted-colors")) return colon && ifind(p, e, "none");
  if (ifind(p, e, "prefers-contrast") || ifind(p, e, "prefers-reduced-motion") ||
      ifind(p, e, "prefers-reduced-transparency") || ifind(p, e, "prefers-reduced-data"))
    return colon && ifind(p, e, "no-preference");
  if (ifind(p, e, "display-mode")) return ifind(p, e, "browser") != nullptr;
  if (memchr(p, '<', e - p) || memchr(p, '>', e - p)) {
    const char* w = nullptr;
    // A letter, digit or hyphen before "width" rules it out, so "device-width" is not taken for
    // it.
    for (const char* q = p; (q = ifind(q, e, "width")); q += 5)
      if (q == p || !(is_alnum(q[-1]) || q[-1] == '-')) {
        w = q;
        break;
      }
    if (!w) return 1;
    int ok = 1;
    // v OP width
    const char* ls = p;
    const char* le = w;
    trim(&ls, &le);
    if (ls < le) {
      bool eq = le[-1] == '=';
      const char* o = eq ? le - 1 : le;
      if (o <= ls || (o[-1] != '<' && o[-1] != '>')) return 0;
      char op = o[-1];
      const char* vs = ls;
      const char* ve = o - 1;
      trim(&vs, &ve);
      int64_t v;
      if (!to_px(vs, ve, vw, &v)) return 0;
      // The width recorded is the one at which the answer changes, for the forms with = too.
      if (op == '<') {
        // "600px < width" first holds at 601, so 601 is noted; "600px <= width" notes 600.
        note_bp(s, eq ? v : v + 1);
        ok &= eq ? vw >= v : vw > v;
      } else {
        note_bp(s, eq ? v + 1 : v);
        ok &= eq ? vw <= v : vw < v;
      }
    }
    // width OP v
    const char* rs = w + 5;
    const char* re = e;
    trim(&rs, &re);
    if (rs < re) {
      if (*rs != '<' && *rs != '>') return 0;
      char op = *rs++;
      bool eq = rs < re && *rs == '=';
      if (eq) rs++;
      int64_t v;
      if (!to_px(rs, re, vw, &v)) return 0;
      if (op == '<') {
        // An upper bound stops holding one pixel later when it includes the value: "width <=
        // 600px" notes 601, "width < 600px" notes 600.
        note_bp(s, eq ? v + 1 : v);
        ok &= eq ? vw <= v : vw < v;
      } else {
        note_bp(s, eq ? v : v + 1);
        ok &= eq ? vw >= v : vw > v;
      }
    }
    return ok;
  }
  // Device widths are tested against the same viewport width.
  bool mn = istarts(p, e, "min-width") || istarts(p, e, "min-device-width");
  bool mx = istarts(p, e, "max-width") || istarts(p, e, "max-device-width");
  if (mn || mx) {
    const char* c = (const char*)memchr(p, ':', e - p);
    if (!c) return 0;
    const char* vs = c + 1;
    const char* ve = e;
    trim(&vs, &ve);
    if (ieq(vs, (int)(ve - vs), "none")) return 0;
    int64_t v;
    if (!to_px(vs, ve, vw, &v)) return 0;
    if (mn) {
      note_bp(s, v);
      return vw >= v;
    }
    // "max-width: 600px" still holds at 600 and fails from 601, the width noted.
    note_bp(s, v + 1);
    return vw <= v;
  }
  // A feature not handled above, such as "(color)", counts as true.
  return 1;
}

// Root-relative lengths in a query use 16 pixels whatever the page sets. Both globals must be
// restored, or later lengths would be computed with the query's values.
static int mq_feature(CssSheet* s, const char* p, const char* e) {
  int saved = css_rem_px, saved_vw = g_vw;
  css_rem_px = 16;
  g_vw = vp(s);  // vw units in a query are of the viewport being tested
  int r = mq_feature0(s, p, e);
  css_rem_px = saved;
  g_vw = saved_vw;
  return r;
}

// The matching ")" of the "(" at p, or e.
static const char* close_paren(const char* p, const char* e) {
  int depth = 0;
  for (const char* q = p; q < e; q++) {
    if (*q == '(') depth++;
    else if (*q == ')' && --depth == 0) return q;
  }
  return e;
}

// Evaluates one group and moves *cur past it. If no "(" is found, *cur goes to the end and the
// result is 0, so the loop in mq_cond stops. An unclosed group extends to the end.
static int mq_paren(CssSheet* s, const char** cur, const char* e, int depth) {
  const char* p = *cur;
  while (p < e && is_ws(*p)) p++;
  if (p >= e || *p != '(') {
    *cur = e;
    return 0;
  }
  const char* c = close_paren(p, e);
  const char* is = p + 1;
  const char* ie = c;
  *cur = c < e ? c + 1 : e;
  trim(&is, &ie);
  // A group that opens with "(" or "not" is a nested condition. The depth limit bounds the
  // recursion with mq_cond.
  if (depth < 8 && is < ie && (*is == '(' || kw(is, ie, "not"))) return mq_cond(s, is, ie, depth + 1);
  return mq_feature(s, is, ie);
}

namespace cssi {
int mq_cond(CssSheet* s, const char* p, const char* e, int depth) {
  while (p < e && is_ws(*p)) p++;
  if (kw(p, e, "not")) {
    const char* q = p + 3;
    // Negates the one group that follows and reads nothing after it.
    return !mq_paren(s, &q, e, depth);
  }
  // Works from left to right without precedence between "and" and "or".
  int r = mq_paren(s, &p, e, depth);
  for (;;) {
    while (p < e && is_ws(*p)) p++;
    if (p >= e) break;
    if (kw(p, e, "and")) {
      p += 3;
      // Evaluated before it is combined, even if r is already 0, so that p moves on and the
      // group's breakpoints are noted.
      int t = mq_paren(s, &p, e, depth);
      r = r && t;
    } else if (kw(p, e, "or")) {
      p += 2;
      int t = mq_paren(s, &p, e, depth);
      r = r || t;
    } else {
      break;
    }
  }
  return r;
}
}  // namespace cssi

// Needs nonempty text, since it reads *p at once; media_ok skips blank items.
static int mq_query(CssSheet* s, const char* p, const char* e) {
  if (*p == '(') return mq_cond(s, p, e, 0);
  if (kw(p, e, "not")) {
    const char* q = p + 3;
    while (q < e && is_ws(*q)) q++;
    // "not (" negates a condition, while "not print" negates a whole query with a media type.
    if (q < e && *q == '(') return mq_cond(s, p, e, 0);
  }
  bool neg = false;
  if (kw(p, e, "not")) neg = true, p += 3;
  else if (kw(p, e, "only")) p += 4;
  while (p < e && is_ws(*p)) p++;
  const char* t = p;
  while (p < e && *p != '(' && !is_ws(*p)) p++;
  int tl = (int)(p - t);
  // Other media types, print among them, give 0.
  int r = ieq(t, tl, "all") || ieq(t, tl, "screen") || ieq(t, tl, "handheld") || ieq(t, tl, "projection");
  while (p < e && is_ws(*p)) p++;
  if (kw(p, e, "and")) {
    int c = mq_cond(s, p + 3, e, 0);
    r = r && c;
  }
  // The negation covers type and condition together: "not print and (min-width: 600px)" gives 1,
  // because print already made r 0.
  return neg ? !r : r;
}

// True when one query of the comma-separated list holds; null or blank text also passes. Commas
// inside parentheses do not split.
int media_ok(CssSheet* sheet, const char* text, int len) {
  if (!text) return 1;
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  if (p == e) return 1;
  int depth = 0;
  const char* s = p;
  // Runs up to q == e so that the last query, which no comma follows, is tested too; *q is not
  // read there.
  for (const char* q = p; q <= e; q++) {
    if (q == e || (*q == ',' && depth == 0)) {
      const char* a = s;
      const char* b = q;
      trim(&a, &b);
      if (a < b && mq_query(sheet, a, b)) return 1;
      s = q + 1;
    } else if (*q == '(') depth++;
    else if (*q == ')') depth--;
  }
  return 0;
}

int css_media(CssSheet* sheet, const char* text) {
  if (!text) return 1;
  const char* p = text;
  const char* e = text + strlen(text);
  trim(&p, &e);
  if (p == e) return 1;
  if (sheet) return media_ok(sheet, p, (int)(e - p));
  // With no sheet to supply a width, text passes unless it contains "print".
  return strstr(text, "print") == nullptr;
}

// Copies at most max widths in the order they were noted, not sorted, and returns how many.
int css_breakpoints(const CssSheet* sheet, uint16_t* out, int max) {
  if (!sheet || max < 1) return 0;
  int n = sheet->n_breakpoints < max ? sheet->n_breakpoints : max;
  memcpy(out, sheet->breakpoints, sizeof(uint16_t) * (size_t)n);
  return n;
}

int supports_not(const char* text, int len) {
  const char* p = text;
  const char* e = text + len;
  while (p < e && is_ws(*p)) p++;
  for (const char* w : {"color-mix", "lab", "oklch", "oklab", "lch", "from"})
    if (ifind(p, e, w)) return 1;
  // A condition that opens with "not" gives 1 whatever it negates. The length test makes p[3]
  // readable.
  if (e - p > 3 && istarts(p, e, "not") && (p[3] == '(' || is_ws(p[3]))) return 1;
  return 0;
}
