// Lengths, calc(), line heights, font families, grid tracks and lines, generated content.
#include "engine/css_int.h"
#include <cmath>

using namespace cssi;

// Nonzero lets parse_len take a nonzero number without a unit as px.
int css_quirks = 0;
// Whole px per rem inside calc(); rem_from_root updates it from the root rule's font-size.
int css_rem_px = 16;
int css_vh = 560;
int g_vw = 640;
// Side channel of calc_value: the px part, in hundredths, of a result that also has a percentage.
// pct_px_adj consumes and clears it.
int64_t g_calc_px = 0;
int g_calc_hp = 0;
// Makes 1em count 32 px in calc(), ahead of g_calc_em_px. parse_lh evaluates a text with it off
// and on to separate the em share from the px share.
int g_calc_em = 0;
int g_calc_em_px = 0;
int g_calc_em_seen = 0;
// When positive, the px width that pct_px_adj takes percentages of, instead of the viewport's;
// g_calc_pct_seen then records that it was used.
int g_calc_pct_ref = 0;
int g_calc_pct_seen = 0;

namespace cssi {
// The sheet that content_str allocates from; while it is null, no content string is made.
CssSheet* decl_sheet = nullptr;
}

// An unset or negative width falls back to 640, while a negative height below becomes 0. Both stop
// at 100000, which keeps the products with hundredths small.
static int vw_px() { return g_vw < 1 ? 640 : g_vw > 100000 ? 100000 : g_vw; }
static int vh_px() { return css_vh < 0 ? 0 : css_vh > 100000 ? 100000 : css_vh; }

// Keeps fixed-point intermediates far from 64-bit overflow.
static int64_t sat(int64_t v) {
  const int64_t lim = (int64_t)1 << 40;
  return v > lim ? lim : v < -lim ? -lim : v;
}

// a * k / d without intermediate overflow, saturated.
static int64_t muldiv(int64_t a, int64_t k, int64_t d) {
  // The product is formed in 128 bits and cut toward zero. With factors in hundredths, 1.5 times
  // 2.5 is 150 * 250 / 100 = 375. d must not be zero.
  __int128 r = (__int128)a * k / d;
  const int64_t lim = (int64_t)1 << 40;
  return r > lim ? lim : r < -lim ? -lim : (int64_t)r;
}

// A length's number in hundredths, rounded to the nearest (half away from zero): truncating .375rem to 37
// hundredths would make 6 px come out as 5.
static const char* num100r(const char* p, const char* e, int64_t* out) {
  // num100 decides where the number ends, and the value is replaced only if read_double stops at
  // the same place.
  const char* q = num100(p, e, out);
  if (q == p) return q;
  double d;
  if (read_double(p, e, &d) != q) return q;  // past the fixed-point reader's range: keep its saturation
  double r = d * 100.0;
  r = r < 0 ? -std::floor(-r + 0.5) : std::floor(r + 0.5);
  // Beyond a million units the value from num100 stands.
  if (r > 1e8 || r < -1e8) return q;
  *out = (int64_t)r;
  return q;
}

// ---------------------------------------------------------------------------------------------------------------
// Length units shared by parse_len.

// Converts `v` hundredths of `unit` text into the stored form; returns 0 for an unknown unit.
static int unit_conv(const char* u, int ul, int64_t v, CssDecl* out) {
  // The stored codes are 0 px, 1 em, 2 rem, 3 percent and 4 pt; absolute and viewport units are
  // turned into px at once. 2.54cm is v = 254, so 254 * 9600 / 254 = 9600 hundredths, or 96 px.
  // `out` is not touched when the unit is unknown.
  int unit = 0;
  int64_t r = v;
  auto is = [&](const char* w) { return ieq(u, ul, w); };
  if (ul == 0 || is("px")) unit = 0;
  else if (is("em")) unit = 1;
  else if (is("rem")) unit = 2;
  else if (is("%")) unit = 3;
  else if (is("pt")) unit = 4;
  else if (is("ex")) unit = 1, r = v / 2;
  else if (is("ch")) unit = 1, r = v * 556 / 1000;
  // Container units: a font size that uses them is read with the container's width standing in for the
  // viewport's (the cascade sets it), so they take the viewport units' rules.
  else if (is("vw") || is("vi") || is("dvw") || is("svw") || is("lvw") || is("dvi") || is("svi") || is("lvi") ||
           is("cqw") || is("cqi"))
    r = (int64_t)vw_px() * v / 100;
  else if (is("vh") || is("vb") || is("dvh") || is("svh") || is("lvh") || is("dvb") || is("svb") || is("lvb") ||
           is("cqh") || is("cqb"))
    r = (int64_t)vh_px() * v / 100;
  else if (is("vmin") || is("vmax") || is("cqmin") || is("cqmax")) unit = 3;
  else if (is("cm")) r = v * 9600 / 254;
  else if (is("mm")) r = v * 960 / 254;
  else if (is("q")) r = v * 240 / 254;
  else if (is("in")) r = v * 96;
  else if (is("pc")) r = v * 16;
  else return 0;
  out->kind = 1;
  out->unit = (uint8_t)unit;
  out->value = r;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// calc()

namespace {
struct CV {
  // All three are in hundredths. A length keeps its percentage and px apart, since the base of the
  // percentage is not known yet: 50% + 10px is pct 5000 and px 1000. Angles use num.
  int64_t pct, px, num;
  int kind;  // 0 number, 1 length, 2 angle
  int has_pct;
};
struct Calc {
  const char* p;
  const char* e;
  // Once set it stays set. Parsing may run on after an error, but calc_value then reports failure
  // whatever was computed.
  int err;
  int depth;
};
}  // namespace

static void c_expr(Calc& c, CV& out);

static void c_ws(Calc& c) {
  while (c.p < c.e && is_ws(*c.p)) c.p++;
}

// Gives min(), max() and clamp() one number to compare, with percentages taken of the viewport
// width: 50% at 640 px counts as 32000. It only picks the winner, which keeps its own pct and px.
static int64_t c_est(const CV& v) {
  if (v.kind == 1) return sat(v.pct * vw_px() / 100 + v.px);  // hundredths of a px
  return v.num;
}

// Comma-separated arguments up to ")", at most 3 kept.
static int c_args(Calc& c, CV* args) {
  // Arguments past the third are parsed and counted but not stored, so clamp() can tell from the
  // count that there were too many.
  int n = 0;
  for (;;) {
    CV v{};
    c_expr(c, v);
    if (n < 3) args[n] = v;
    n++;
    c_ws(c);
    if (c.p < c.e && *c.p == ',') {
      c.p++;
      continue;
    }
    if (c.p < c.e && *c.p == ')') {
      c.p++;
      return n;
    }
    c.err = 1;
    return n;
  }
}

// A bare zero adopts the kind of the other side, so that 0 + 10px is a length. This changes the
// operand itself, which is why the arguments are not const.
static bool same_kind(CV& a, CV& b) {
  if (a.kind == b.kind) return true;
  if (a.kind == 0 && a.num == 0) {
    a.kind = b.kind;
    return true;
  }
  if (b.kind == 0 && b.num == 0) {
    b.kind = a.kind;
    return true;
  }
  return false;
}

// Reads one operand: a signed group, a bracketed expression or function, or a number with its
// unit. Leading blanks are skipped, and the cursor ends just after the operand.
static void c_factor(Calc& c, CV& out) {
  out = CV{};
  c_ws(c);
  if (c.p >= c.e) {
    c.err = 1;
    return;
  }
  char ch = *c.p;
  // A sign directly before a digit or dot belongs to the number and is left for num100r. This
  // branch negates groups such as -(1px + 2px).
  if ((ch == '-' || ch == '+') && !(c.p + 1 < c.e && (is_digit(c.p[1]) || c.p[1] == '.'))) {
    c.p++;
    if (++c.depth > kValueDepth) {
      c.err = 1;
      return;
    }
    c_factor(c, out);
    c.depth--;
    if (ch == '-') out.pct = -out.pct, out.px = -out.px, out.num = -out.num;
    return;
  }
  bool is_min = istarts(c.p, c.e, "min("), is_max = istarts(c.p, c.e, "max(");
  bool is_clamp = istarts(c.p, c.e, "clamp(");
  bool is_calc = istarts(c.p, c.e, "calc(");
  if (is_min || is_max || is_clamp || is_calc || ch == '(') {
    if (++c.depth > kValueDepth) {
      c.err = 1;
      return;
    }
    // memchr finds a bracket here because each of the accepted openings contains one.
    c.p = (const char*)memchr(c.p, '(', c.e - c.p) + 1;
    if (is_calc || ch == '(') {
      c_expr(c, out);
      c_ws(c);
      if (c.p < c.e && *c.p == ')') c.p++;
      else c.err = 1;
    } else {
      CV a[3];
      int n = c_args(c, a);
      int k = n < 3 ? n : 3;
      // The first pass may turn zeros into the kind of their neighbour; the second then checks
      // that all arguments ended up alike.
      for (int i = 1; i < k; i++)
        if (!same_kind(a[0], a[i]) && !same_kind(a[i], a[0])) c.err = 1;
      for (int i = 1; i < k; i++)
        if (a[i].kind != a[0].kind) c.err = 1;
      if (is_clamp) {
        if (n != 3) {
          c.err = 1;
          out = a[0];
        } else {
          // The upper bound is applied first and the lower one second, so the lower bound wins
          // when they cross: clamp(10px, 50px, 5px) gives 10px.
          CV v = a[1];
          if (c_est(a[2]) < c_est(v)) v = a[2];
          if (c_est(a[0]) > c_est(v)) v = a[0];
          out = v;
        }
      } else {
        out = a[0];
        for (int i = 1; i < k; i++)
          if (is_min ? c_est(a[i]) < c_est(out) : c_est(a[i]) > c_est(out)) out = a[i];
      }
    }
    c.depth--;
    return;
  }
  int64_t v;
  const char* q = num100r(c.p, c.e, &v);
  if (q == c.p) {
    c.err = 1;
    return;
  }
  c.p = q;
  const char* u = c.p;
  while (c.p < c.e && (is_alpha(*c.p) || *c.p == '%')) c.p++;
  int ul = (int)(c.p - u);
  auto is = [&](const char* w) { return ieq(u, ul, w); };
  out.kind = 1;
  int64_t vw = (int64_t)vw_px() * v / 100, vh = (int64_t)vh_px() * v / 100;
  if (ul == 0) out.kind = 0, out.num = v;
  else if (is("%")) out.pct = v, out.has_pct = 1;
  else if (is("px")) out.px = v;
  else if (is("rem")) out.px = v * css_rem_px;
  else if (is("em")) {
    g_calc_em_seen = 1;
    // v is in hundredths and the factor in whole px, so 2em at 16 px is 200 * 16 = 3200
    // hundredths.
    out.px = v * (g_calc_em ? 32 : g_calc_em_px > 0 ? g_calc_em_px : 16);
  }
  else if (is("ch")) out.px = v * 89 / 10;
  else if (is("pt")) out.px = v * 4 / 3;
  else if (is("vmin") || is("cqmin")) out.px = vw < vh ? vw : vh;
  else if (is("vmax") || is("cqmax")) out.px = vw > vh ? vw : vh;
  else if (is("vw") || is("vi") || is("dvw") || is("svw") || is("lvw") || is("dvi") || is("svi") || is("lvi") ||
           is("cqw") || is("cqi"))
    out.px = vw;
  else if (is("vh") || is("vb") || is("dvh") || is("svh") || is("lvh") || is("dvb") || is("svb") || is("lvb") ||
           is("cqh") || is("cqb"))
    out.px = vh;
  else if (is("deg")) out.kind = 2, out.num = v;
  else c.err = 1;
  out.px = sat(out.px);
}

// Handles * and / from left to right. A product needs a plain number on at least one side, and a
// divisor must be a plain number other than zero.
static void c_term(Calc& c, CV& out) {
  c_factor(c, out);
  for (;;) {
    c_ws(c);
    if (c.p >= c.e || (*c.p != '*' && *c.p != '/')) return;
    char op = *c.p++;
    CV b;
    c_factor(c, b);
    if (op == '*') {
      CV* len = nullptr;
      int64_t k;
      if (out.kind == 0) len = &b, k = out.num;
      else if (b.kind == 0) len = &out, k = b.num;
      else {
        c.err = 1;
        return;
      }
      CV r = *len;
      // k is itself in hundredths, hence the division by 100: 20px * 1.5 is 2000 * 150 / 100 =
      // 3000. Percentage and px scale together.
      r.pct = muldiv(r.pct, k, 100), r.px = muldiv(r.px, k, 100), r.num = muldiv(r.num, k, 100);
      out = r;
    } else {
      if (b.kind != 0 || b.num == 0) {
        c.err = 1;
        return;
      }
      // Multiplying by 100 first cancels the divisor's hundredths: 30px / 4 is 3000 * 100 / 400 =
      // 750.
      out.pct = muldiv(out.pct, 100, b.num), out.px = muldiv(out.px, 100, b.num);
      out.num = muldiv(out.num, 100, b.num);
    }
  }
}

static void c_expr(Calc& c, CV& out) {
  c_term(c, out);
  for (;;) {
    c_ws(c);
    if (c.p >= c.e || (*c.p != '+' && *c.p != '-')) return;
    char op = *c.p++;
    CV b;
    c_term(c, b);
    if (!same_kind(out, b)) c.err = 1;
    int s = op == '-' ? -1 : 1;
    // Clamped after each step, so a long chain of terms cannot creep toward overflow.
    out.pct = sat(out.pct + s * b.pct), out.px = sat(out.px + s * b.px), out.num = sat(out.num + s * b.num);
    // Stays set even if the percentages cancel, so 50% - 50% + 10px is still reported as a
    // percentage.
    out.has_pct |= b.has_pct;
  }
}

// Evaluates the whole text; anything left over is an error. The unit comes back as 0 for a number,
// 'd' for an angle, '%' for a length with a percentage and 'p' for plain px. The outputs are
// written even on failure, so check the result first.
int calc_value(const char* text, int len, int64_t* out, int* unit) {
  Calc c{text, text + len, 0, 0};
  CV v{};
  c_expr(c, v);
  c_ws(c);
  if (c.p != c.e) c.err = 1;
  g_calc_hp = 0;
  if (v.kind == 0) *unit = 0, *out = v.num;
  else if (v.kind == 2) *unit = 'd', *out = v.num;
  else if (v.has_pct) {
    *unit = '%', *out = v.pct;
    // Written only in this case; callers must clear it beforehand or they may see the px part of
    // an earlier value.
    g_calc_px = v.px;
    g_calc_hp = 1;
  } else *unit = 'p', *out = v.px;
  return !c.err;
}

// Reads one length into kind 1 with a unit code and a value in hundredths; "auto" is unit 5.
// Returns 0 for text that is no length. For a calc() with a percentage, only the percentage is in
// `out`, and the px part waits in g_calc_px for pct_px_adj.
int parse_len(const char* text, int len, CssDecl* out) {
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  int n = (int)(e - p);
  if (n <= 0) return 0;
  if (ieq(p, n, "auto")) {
    out->kind = 1, out->unit = 5, out->value = 0;
    return 1;
  }
  if (n > 5 && (istarts(p, e, "calc(") || istarts(p, e, "min(") || istarts(p, e, "max(") ||
                istarts(p, e, "clamp("))) {
    int64_t v;
    int unit;
    g_calc_px = 0;
    if (!calc_value(p, n, &v, &unit) || unit == 'd') {
      g_calc_px = 0;
      return 0;
    }
    out->kind = 1;
    out->unit = unit == '%' ? 3 : 0;
    out->value = v;
    return 1;
  }
  if (!(is_digit(*p) || *p == '+' || *p == '-' || *p == '.')) return 0;
  int64_t v;
  const char* q = num100r(p, e, &v);
  if (q == p) return 0;
  int ul = (int)(e - q);
  // A bare 0 is a length in any mode; other numbers without a unit need quirks mode.
  if (ul == 0 && v != 0 && !css_quirks) return 0;
  return unit_conv(q, ul, v, out);
}

// Folds the px part left by parse_len into a plain px value. 50% + 10px against 640 is 5000 * 640
// / 100 + 1000 = 33000, or 330 px. A percentage with no px part stays a percentage.
void pct_px_adj(CssDecl* d) {
  if (g_calc_px && d->unit == 3) {
    if (g_calc_pct_ref > 0) g_calc_pct_seen = 1;
    int ref = g_calc_pct_ref > 0 ? g_calc_pct_ref : vw_px();
    d->value = sat(d->value * ref / 100 + g_calc_px);
    d->unit = 0;
  }
  // Cleared whether used or not, so the next declaration does not inherit it.
  g_calc_px = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Floating-point expressions.

static void sp(const char** c, const char* e) {
  while (*c < e && **c == ' ') ++*c;
}

// These functions mirror the calc() parser but work in doubles and whole units, not hundredths.
// Percentages are taken of the viewport width at once, and em and rem count 16 px. They return 0
// on failure, when *out may hold a partial result.
static int fexpr(const char** cur, const char* end, double* out, int depth, bool units);

static int fatom(const char** cur, const char* end, double* out, int depth, bool units) {
  sp(cur, end);
  const char* p = *cur;
  if (istarts(p, end, "calc(") || (p < end && *p == '(')) {
    // Bounds the recursion; the ninth nested bracket fails the expression.
    if (depth >= 8) return 0;
    p = (const char*)memchr(p, '(', end - p) + 1;
    if (!fexpr(&p, end, out, depth + 1, units)) return 0;
    sp(&p, end);
    if (p >= end || *p != ')') return 0;
    *cur = p + 1;
    return 1;
  }
  double v;
  const char* q = read_double(p, end, &v);
  if (q == p) return 0;
  p = q;
  const char* u = p;
  while (p < end && (is_alpha(*p) || *p == '%')) p++;
  int ul = (int)(p - u);
  // num_expr passes units as false, and a number with a unit then fails the whole expression.
  if (ul && !units) return 0;
  if (ul == 0 || ieq(u, ul, "px")) {
  } else if (ieq(u, ul, "%") || ieq(u, ul, "vw") || ieq(u, ul, "vi")) v = v * vw_px() / 100.0;
  else if (ieq(u, ul, "rem") || ieq(u, ul, "em")) v *= 16;
  else return 0;
  *out = v;
  *cur = p;
  return 1;
}

static int fterm(const char** cur, const char* end, double* out, int depth, bool units) {
  if (!fatom(cur, end, out, depth, units)) return 0;
  for (;;) {
    sp(cur, end);
    if (*cur >= end || (**cur != '*' && **cur != '/')) return 1;
    char op = *(*cur)++;
    double b;
    if (!fatom(cur, end, &b, depth, units)) return 0;
    if (op == '*') *out *= b;
    else {
      // Refused before dividing; the test below also ends the parse when a result overflows to
      // infinity.
      if (b == 0) return 0;
      *out /= b;
    }
    if (!std::isfinite(*out)) return 0;
  }
}

static int fexpr(const char** cur, const char* end, double* out, int depth, bool units) {
  if (!fterm(cur, end, out, depth, units)) return 0;
  for (;;) {
    sp(cur, end);
    if (*cur >= end || (**cur != '+' && **cur != '-')) return 1;
    char op = *(*cur)++;
    double b;
    if (!fterm(cur, end, &b, depth, units)) return 0;
    *out = op == '+' ? *out + b : *out - b;
    if (!std::isfinite(*out)) return 0;
  }
}

// Stops after the longest expression it can read and leaves *cur there. Text behind it is no error
// here, so a caller that wants the whole text must compare *cur with end.
int len_expr(const char** cur, const char* end, double* out, int depth) {
  return fexpr(cur, end, out, depth, true);
}
int num_expr(const char** cur, const char* end, double* out, int depth) {
  return fexpr(cur, end, out, depth, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Line height.

int parse_lh(const char* text, int len, CssDecl* out) {
  // Kind 0 holds a multiplier as negative hundredths, with 0 for "normal", and kind 1 holds a
  // length. So 1.5 is stored as -150, and the sign keeps it apart from "normal".
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  int n = (int)(e - p);
  if (n <= 0) return 0;
  if (ieq(p, n, "normal")) {
    out->kind = 0, out->unit = 0, out->value = 0;
    return 1;
  }
  bool plain = true;
  for (const char* q = p; q < e; q++)
    if (!is_digit(*q) && *q != '.') plain = false;
  if (plain) {
    double v;
    if (read_double(p, e, &v) != e) return 0;
    // A zero multiplier would read as "normal" in kind 0, so it is stored as a length of 0 px.
    if (v == 0) {
      out->kind = 1, out->unit = 0, out->value = 0;
      return 1;
    }
    if (v > 10) return 0;
    out->kind = 0, out->unit = 0, out->value = -(int64_t)std::floor(v * 100 + 0.5);
    return 1;
  }
  if (n >= 7 && istarts(p, e, "calc(")) {
    const char* c = p + 4;
    double v;
    if (num_expr(&c, e, &v, 0)) {
      sp(&c, e);
      if (c == e && v > 0 && v <= 10) {
        out->kind = 0, out->unit = 0, out->value = -(int64_t)std::floor(v * 100 + 0.5);
        return 1;
      }
    }
    // Looks for an em that is not the tail of rem, since only a value that depends on the
    // element's font size needs the double evaluation.
    bool has_em = false;
    for (const char* q = p; q + 1 < e; q++)
      if (lower(q[0]) == 'e' && lower(q[1]) == 'm' && !(q > p && lower(q[-1]) == 'r')) has_em = true;
    if (has_em) {
      int64_t r1, r2;
      int u1, u2;
      int saved = g_calc_em;
      // The same text is evaluated with 1em as 16 px, when g_calc_em_px is not set, and again as
      // 32 px. What grows is the em share. For calc(1em + 4px) r1 = 2000 and r2 = 3600, so d =
      // 1600, em = 100 and px = 400. Both results must be plain px.
      g_calc_em = 0;
      int ok1 = calc_value(p, n, &r1, &u1);
      g_calc_em = 1;
      int ok2 = calc_value(p, n, &r2, &u2);
      // The switch is shared by all calc() parsing, so it has to be put back before any return.
      g_calc_em = saved;
      g_calc_px = 0;
      if (ok1 && ok2 && u1 == 'p' && u2 == 'p') {
        int64_t d = r2 - r1;
        int64_t em = d / 16;
        int64_t px = r1 - 16 * em;
        // d below 64000 keeps em below 4000, so it fits under the step of 4096 by which px is
        // packed with it: 100 and 400 give 100 + 400 * 4096 = 1638500 as unit 6.
        if (d >= 16 && d < 64000 && px >= -49999 && px <= 49999) {
          out->kind = 1;
          // A remainder of up to 4 hundredths of a px is taken for rounding, and the value is
          // stored as plain em.
          if (px >= -4 && px <= 4) out->unit = 1, out->value = d / 16;
          else out->unit = 6, out->value = em + px * 4096;
          return 1;
        }
      }
    }
  }
  // Parsed into a local record, so `out` stays untouched when the text is refused or is "auto".
  CssDecl d{};
  if (!parse_len(p, n, &d) || d.unit == 5) return 0;
  *out = d;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Font families.

static const char* const kSerif[] = {
    "serif", "times", "times new roman", "georgia", "garamond", "eb garamond", "cambria", "palatino",
    "palatino linotype", "book antiqua", "baskerville", "libre baskerville", "merriweather", "lora", "pt serif",
    "noto serif", "droid serif", "source serif pro", "source serif 4", "playfair display", "tinos",
    "liberation serif", "dejavu serif", "constantia", "charter", "bitstream charter", "iowan old style",
    "crimson text", "libre caslon text", "ui-serif", "bookman", "century schoolbook", "new york", "roboto slab",
    "arvo", "rockwell", "bitter", "domine", "noticia text", "spectral", "crimson pro", "alegreya", "cormorant",
    "cormorant garamond", "vollkorn", "cardo", "gelasio", "literata", "newsreader", "fraunces", "ibm plex serif",
    "abril fatface", "bodoni moda", "aleo"};
static_assert(sizeof(kSerif) / sizeof(kSerif[0]) == 54, "54 serif names");
// Fixed-width names are listed here as well, because the answer is only serif or not.
static const char* const kSans[] = {
    "sans-serif", "arial", "helvetica", "helvetica neue", "verdana", "tahoma", "roboto", "open sans", "segoe ui",
    "system-ui", "-apple-system", "blinkmacsystemfont", "ui-sans-serif", "inter", "lato", "montserrat",
    "noto sans", "ubuntu", "trebuchet ms", "source sans pro", "dejavu sans", "liberation sans", "arimo", "geneva",
    "lucida grande", "calibri", "monospace", "courier", "courier new", "consolas", "menlo", "ui-monospace"};
static_assert(sizeof(kSans) / sizeof(kSans[0]) == 32, "32 sans names");

// Returns 1 for serif, 0 for not and -1 for the keywords that name no font. The first family that
// is recognised decides: "Foo, Georgia, Arial" passes over Foo and gives 1. If none is recognised,
// the answer is 0.
int fam_serif(const char* text, int len) {
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  int n = (int)(e - p);
  if (ieq(p, n, "inherit") || ieq(p, n, "unset") || ieq(p, n, "initial") || ieq(p, n, "revert")) return -1;
  while (p < e) {
    const char* c = (const char*)memchr(p, ',', e - p);
    const char* s = p;
    const char* t = c ? c : e;
    p = c ? c + 1 : e;
    while (s < t && (is_ws(*s) || *s == '"' || *s == '\'')) s++;
    while (t > s && (is_ws(t[-1]) || t[-1] == '"' || t[-1] == '\'' || t[-1] == '!')) t--;
    int l = (int)(t - s);
    // Names that would not fit f[40] with their closing zero are passed over like unknown ones.
    if (l < 1 || l > 39) continue;
    char f[40];
    for (int i = 0; i < l; i++) f[i] = (char)lower((unsigned char)s[i]);
    f[l] = 0;
    for (const char* w : kSerif)
      if (!strcmp(f, w)) return 1;
    for (const char* w : kSans)
      if (!strcmp(f, w)) return 0;
    // Names in neither list are judged by their parts. "sans" outweighs "serif", so a name with
    // "sans serif" in it is not taken for a serif face.
    bool serif = strstr(f, "serif"), sans = strstr(f, "sans");
    if (strstr(f, "slab") || (serif && !sans)) return 1;
    if (sans || strstr(f, "grotesk")) return 0;
    if (strstr(f, "mono")) return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Grid tracks and lines.

// A positive px, em or rem length in whole px (em and rem count 16), else 0.
static int fixed_px(const char* p, const char* e, bool* is_fixed) {
  trim(&p, &e);
  *is_fixed = false;
  if (e - p >= 2 && lower(e[-2]) == 'f' && lower(e[-1]) == 'r') return 0;
  if (p >= e || !(is_digit(*p) || *p == '.' || *p == '+')) return 0;
  int64_t v;
  const char* q = num100(p, e, &v);
  // Zero and negative lengths count as not fixed. A positive fraction such as 0.5px is fixed all
  // the same, though its whole px come out as 0.
  if (q == p || v <= 0) return 0;
  int ul = (int)(e - q);
  int64_t px;
  if (ieq(q, ul, "px")) px = v / 100;
  else if (ieq(q, ul, "em") || ieq(q, ul, "rem")) px = v * 16 / 100;
  else return 0;
  *is_fixed = true;
  return (int)(px > 65535 ? 65535 : px);
}

// The arguments of a function text "name(a, b)": positions of a and b (b empty when absent).
static bool fn_args(const char* p, const char* e, const char* name, const char** a, const char** ae,
                    const char** b, const char** be) {
  // Splits at the first comma outside inner brackets, so b holds everything after it; for clamp()
  // that is the middle and the upper value together. The results point into the source text,
  // trimmed.
  trim(&p, &e);
  if (!istarts(p, e, name) || e[-1] != ')') return false;
  const char* s = p + strlen(name);
  const char* t = e - 1;
  int depth = 0;
  const char* comma = nullptr;
  for (const char* q = s; q < t; q++) {
    if (*q == '(') depth++;
    else if (*q == ')') depth--;
    else if (*q == ',' && depth == 0 && !comma) comma = q;
  }
  *a = s, *ae = comma ? comma : t;
  *b = comma ? comma + 1 : t, *be = t;
  trim(a, ae);
  trim(b, be);
  return true;
}

// Hundredths of a percent, so 33.33% gives 3333. 0 means no usable percentage, which covers values
// of zero or below and above 100.
static uint16_t pct_of(const char* p, const char* e) {
  trim(&p, &e);
  if (p >= e || e[-1] != '%') return 0;
  double v;
  if (read_double(p, e - 1, &v) != e - 1 || !(v > 0) || v > 100) return 0;
  return (uint16_t)std::floor(v * 100 + 0.5);
}

// The upper size of a track in whole px, from 1 to 4000, or 0 for none. A flexible size gives 0,
// as fr_weight reads it separately.
static uint16_t max_of(const char* p, const char* e) {
  trim(&p, &e);
  if (e - p >= 2 && lower(e[-2]) == 'f' && lower(e[-1]) == 'r') return 0;
  // A calc() with a percentage is settled against the viewport: calc(100% - 20px) at 640 gives
  // 620. Results of 1 or less become 1, since 0 would mean no maximum.
  if (istarts(p, e, "calc(") && memchr(p, '%', e - p) && g_vw >= 1) {
    const char* c = p;
    double v;
    if (!len_expr(&c, e, &v, 0)) return 0;
    if (v >= 4000) return 0;
    if (v <= 1) return 1;
    return (uint16_t)v;
  }
  bool f;
  int px = fixed_px(p, e, &f);
  return px >= 1 && px <= 4000 ? (uint16_t)px : 0;
}

// Finds the last "fr" in the text and reads the digits before it, so it works inside minmax() too:
// minmax(0, 2fr) gives 200 hundredths. Weights above 299.99 give 0.
static uint16_t fr_weight(const char* p, const char* e) {
  const char* last = nullptr;
  for (const char* q = p; q + 1 < e; q++)
    if (lower(q[0]) == 'f' && lower(q[1]) == 'r') last = q;
  if (!last) return 0;
  const char* s = last;
  while (s > p && (is_digit(s[-1]) || s[-1] == '.')) s--;
  if (s == last) return 0;
  double v;
  if (read_double(s, last, &v) != last || v > 1000) return 0;
  int64_t h = (int64_t)std::floor(v * 100 + 0.5);
  return h >= 1 && h <= 29999 ? (uint16_t)h : 0;
}

static uint16_t kw_bits(const char* p, const char* e) {
  trim(&p, &e);
  int n = (int)(e - p);
  if (ieq(p, n, "auto")) return 0x03;
  if (ieq(p, n, "max-content")) return 0x23;
  if (ieq(p, n, "min-content")) return 0x2b;
  if (istarts(p, e, "fit-content(")) return 0x07;
  const char *a, *ae, *b, *be;
  if (fn_args(p, e, "minmax(", &a, &ae, &b, &be)) {
    // The two sides add their bits independently: minmax(auto, min-content) is 0x10 | 0x01 | 0x0a
    // = 0x1b. A side with a length or a percentage adds nothing.
    uint16_t k = 0x10;
    int al = (int)(ae - a), bl = (int)(be - b);
    if (ieq(a, al, "auto")) k |= 0x01;
    else if (ieq(a, al, "min-content") || ieq(a, al, "max-content")) k |= 0x21;
    if (ieq(b, bl, "auto") || ieq(b, bl, "max-content")) k |= 0x02;
    else if (ieq(b, bl, "min-content")) k |= 0x0a;
    return k;
  }
  if (n >= 3 && lower(e[-2]) == 'f' && lower(e[-1]) == 'r') {
    double v;
    if (read_double(p, e - 2, &v) == e - 2) return 0x01;
  }
  return 0;
}

// Fills one slot across the parallel arrays, which tracks has zeroed. A track takes its slot even
// if its text is not understood, so that later tracks and line names keep their positions.
static void one_track(CssTracks* t, const char* p, const char* e) {
  if (t->n_tracks >= 24) return;
  int i = t->n_tracks++;
  trim(&p, &e);
  const char *a, *ae, *b, *be;
  bool f = false;
  if (fn_args(p, e, "minmax(", &a, &ae, &b, &be)) {
    // f is dropped here on purpose of the data: fixed[i] is set only for a track that is a bare
    // length.
    t->min_px[i] = (uint16_t)fixed_px(a, ae, &f);
    t->max_px[i] = max_of(b, be);
    t->pct[i] = pct_of(b, be);
  } else if (fn_args(p, e, "fit-content(", &a, &ae, &b, &be)) {
    t->max_px[i] = max_of(a, ae);
  } else {
    t->min_px[i] = (uint16_t)fixed_px(p, e, &f);
    t->fixed[i] = f;
    t->pct[i] = pct_of(p, e);
  }
  t->fr[i] = fr_weight(p, e);
  t->track_kind[i] = kw_bits(p, e);
}

// Reads a track list into at most 24 tracks and returns their number. A repeat() that cannot be
// expanded gives 0 for the whole list, because the tracks after it would otherwise get wrong
// positions.
int tracks(const char* text, int len, CssTracks* out) {
  memset(out, 0, sizeof *out);
  int n_names = 0;
  const char* p = text;
  const char* e = text + len;
  while (p < e && out->n_tracks < 24) {
    while (p < e && (*p == ' ' || *p == '\t')) p++;
    if (p >= e) break;
    const char* s = p;
    int depth = 0;
    // Blanks split tracks only outside brackets, so minmax(1px, 2px) stays one piece.
    while (p < e && (depth > 0 || (*p != ' ' && *p != '\t'))) {
      if (*p == '(' || *p == '[') depth++;
      else if (*p == ')' || *p == ']') depth--;
      p++;
    }
    const char* t = p;
    if (*s == '[') {
      const char* q = s + 1;
      const char* qe = t > q && t[-1] == ']' ? t - 1 : t;
      while (q < qe) {
        while (q < qe && is_ws(*q)) q++;
        const char* w = q;
        while (q < qe && !is_ws(*q)) q++;
        if (q > w && n_names < 12) {
          out->line_name[n_names] = (uint16_t)(css_hash(w, q - w) & 0x7fff);
          out->line_pos[n_names++] = (uint16_t)(out->n_tracks + 1);
        }
      }
      continue;
    }
    if (istarts(s, t, "repeat(")) {
      const char* q = s + 7;
      const char* comma = (const char*)memchr(q, ',', t - q);
      if (!comma) return out->n_tracks = 0;
      const char *ns = q, *ne = comma;
      trim(&ns, &ne);
      int64_t n = 0;
      bool ok = ns < ne;
      // Only a plain count is accepted, so auto-fill and auto-fit end in the return of 0 below.
      // The value stops growing once it reaches 1000, far above the 24 tracks that can be stored.
      for (const char* d = ns; d < ne; d++) {
        if (!is_digit(*d)) ok = false;
        else if (n < 1000) n = n * 10 + (*d - '0');
      }
      if (!ok || n <= 0) return out->n_tracks = 0;
      const char* te = t > comma && t[-1] == ')' ? t - 1 : t;
      for (int64_t k = 0; k < n && out->n_tracks < 24; k++) one_track(out, comma + 1, te);
      continue;
    }
    const char *a, *ae, *b, *be;
    if (t - s >= 11 && fn_args(s, t, "clamp(", &a, &ae, &b, &be)) {
      const char* c2 = nullptr;
      int depth2 = 0;
      for (const char* q = b; q < be; q++) {
        if (*q == '(') depth2++;
        else if (*q == ')') depth2--;
        else if (*q == ',' && depth2 == 0) {
          c2 = q;
          break;
        }
      }
      if (c2) {
        const char *ms = b, *me = c2, *xs = c2 + 1, *xe = be;
        trim(&ms, &me);
        trim(&xs, &xe);
        bool fa, fc;
        int pa = fixed_px(a, ae, &fa), pc = fixed_px(xs, xe, &fc);
        uint16_t pm = pct_of(ms, me);
        // Only fixed bounds around a percentage are stored here: clamp(100px, 25%, 300px) gives
        // min 100, max 300 and pct 2500. Any other clamp() goes on to one_track.
        if (fa && fc && pm && pa > 0 && pa <= pc && out->n_tracks < 24) {
          int i = out->n_tracks++;
          out->min_px[i] = (uint16_t)pa;
          out->max_px[i] = (uint16_t)(pc > 65535 ? 65535 : pc);
          out->pct[i] = pm;
          continue;
        }
      }
    }
    one_track(out, s, t);
  }
  return out->n_tracks;
}

// Narrows a minmax() to its first argument in place; other text is left as it is.
void row_track_min(const char** text, int* len) {
  const char *a, *ae, *b, *be;
  if (fn_args(*text, *text + *len, "minmax(", &a, &ae, &b, &be)) {
    *text = a;
    *len = (int)(ae - a);
  }
}

uint16_t grid_line(int a, int a_span, int b, int b_span) {
  int start = 0, span = 1;
  if (a_span) {
    start = 0;
    // When a is itself a span, it supplies the size and the start stays open.
    span = a;
  } else if (a > 0) start = a;
  else if (a <= -1 && a >= -59 && !b_span) start = 100 - a;
  if (b_span) span = b;
  else if (!a_span && start) {
    if (b > start) span = b - start;
    else if (b >= 1 && b < start && start <= 99) {
      // Lines given in reverse are swapped: 5 and 2 become start 2 and span 3. The limit of 99
      // keeps coded negative starts, which begin at 101, out of this.
      int s0 = start;
      start = b;
      span = s0 - b;
    } else if (b == -1) span = 61;
    else if (b <= -2 && b >= -9) span = 60 - b;
    else span = 1;
  }
  if (span < 1) span = 1;
  if (span > 69) span = 60;
  // Positive starts are capped at 60, while 101 and up must survive as the codes of negative
  // lines.
  if (start >= 61 && start <= 100) start = 60;
  return (uint16_t)((start & 255) | (span << 8));
}

// ---------------------------------------------------------------------------------------------------------------
// Generated content and text helpers.

const char* content_str(const char* text, int len) {
  // Joins one or more quoted strings into a single zero-terminated text owned by decl_sheet;
  // "normal" and "none" give an empty one. Returns null if anything but quoted strings appears, if
  // a string is unclosed or if the allocation fails.
  if (!decl_sheet) return nullptr;
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  int n = (int)(e - p);
  char buf[128];
  int o = 0;
  if (!(ieq(p, n, "normal") || ieq(p, n, "none"))) {
    if (p >= e) return nullptr;
    while (p < e) {
      while (p < e && is_ws(*p)) p++;
      if (p >= e) break;
      char q = *p;
      if (q != '"' && q != '\'') return nullptr;
      p++;
      bool closed = false;
      while (p < e) {
        char c = *p++;
        if (c == q) {
          closed = true;
          break;
        }
        if (c == '\\' && p < e) {
          if (hexv((unsigned char)*p) >= 0) {
            uint32_t cp = 0;
            // An escape takes up to six hex digits, and one blank after them belongs to it. \2014
            // becomes the three bytes e2 80 94.
            for (int k = 0; k < 6 && p < e && hexv((unsigned char)*p) >= 0; k++) cp = cp * 16 + hexv(*p++);
            if (p < e && is_ws(*p)) p++;
            char u[4];
            int ul = 0;
            if (cp < 0x80) u[ul++] = (char)cp;
            else if (cp < 0x800) u[ul++] = (char)(0xc0 | cp >> 6), u[ul++] = (char)(0x80 | (cp & 63));
            else if (cp < 0x10000) {
              u[ul++] = (char)(0xe0 | cp >> 12);
              u[ul++] = (char)(0x80 | ((cp >> 6) & 63));
              u[ul++] = (char)(0x80 | (cp & 63));
            }
            for (int k = 0; k < ul; k++)
              if (o < 127) buf[o++] = u[k];
            continue;
          }
          // Any other escaped byte is taken as it is, so an escaped quote does not close the
          // string.
          c = *p++;
        }
        if (o < 127) buf[o++] = c;
      }
      if (!closed) return nullptr;
    }
  }
  buf[o] = 0;
  char* r = (char*)salloc(decl_sheet, (size_t)o + 1);
  if (!r) return nullptr;
  memcpy(r, buf, (size_t)o + 1);
  return r;
}

// Splits at white space outside parentheses: "1px calc(1px + 2px)" is two words. The starts point
// into text and are not zero-terminated, so use them with lens. Words beyond max are left unread.
int words(const char* text, int len, const char** starts, int* lens, int max) {
  int n = 0;
  const char* p = text;
  const char* e = text + len;
  while (p < e && n < max) {
    while (p < e && is_ws(*p)) p++;
    if (p >= e) break;
    const char* s = p;
    int depth = 0;
    while (p < e && (depth > 0 || !is_ws(*p))) {
      if (*p == '(') depth++;
      else if (*p == ')') depth--;
      p++;
    }
    starts[n] = s;
    lens[n++] = (int)(p - s);
  }
  return n;
}

// Finds the word anywhere, also inside a longer one: "inline-block" has "block".
int has_word(const char* text, int len, const char* word) {
  return ifind(text, text + len, word) != nullptr;
}

// Exact byte search in text that needs no closing zero. An empty word matches at the start.
const char* nstr(const char* text, int len, const char* word) {
  size_t n = strlen(word);
  if (n == 0) return text;
  for (const char* p = text; p + n <= text + len; p++)
    if (memcmp(p, word, n) == 0) return p;
  return nullptr;
}
