// The name hash, the fixed-point number reader and the colour parser.
#include "engine/css_int.h"
#include <cmath>

using namespace cssi;

// Turns CSS colour text into a 24-bit 0xRRGGBB value plus an opacity in percent, which travels
// separately in g_alpha. css_color is the entry: it resets g_alpha to 100, counts nesting and
// hands over to css_color0, which picks a parser by prefix. The color-mix and light-dark branches
// call css_color again for their arguments, so g_alpha must be read right after the call it
// belongs to. A transparent result is the value 0xff000000, which no real colour can equal, and
// g_alpha carries no meaning then. The number readers signal "no number here" by returning their
// start pointer.
int g_alpha = 100;
// Nonzero makes light-dark() use its second colour, zero its first.
int css_prefers_dark = 0;

namespace cssi {

// Current nesting level of css_color calls, held below kValueDepth so that nested color-mix() or
// light-dark() text cannot recurse without bound.
int value_depth = 0;

// Returns the first place in [p, e) where istarts accepts word, p itself for an empty word, or
// null. p must not lie beyond e: the difference is cast to size_t, so a negative one would become
// huge.
const char* ifind(const char* p, const char* e, const char* word) {
  size_t n = strlen(word);
  if (n == 0) return p;
  for (; (size_t)(e - p) >= n; p++)
    if (istarts(p, e, word)) return p;
  return nullptr;
}

// Reads sign, digits, fraction and exponent from text that needs no terminator. Returns the
// position after the number, or p with *out untouched when there are no digits.
const char* read_double(const char* p, const char* e, double* out) {
  const char* s = p;
  bool neg = false;
  if (s < e && (*s == '+' || *s == '-')) neg = *s++ == '-';
  double v = 0;
  int digits = 0;
  while (s < e && is_digit(*s)) {
    // Once v reaches 1e300 further digits are consumed but no longer counted, so a very long
    // number cannot run to infinity here.
    if (v < 1e300) v = v * 10 + (*s - '0');
    s++, digits++;
  }
  // The dot belongs to the number only if a digit follows, so "5." stops before the dot.
  if (s < e && *s == '.' && s + 1 < e && is_digit(s[1])) {
    s++;
    double f = 0.1;
    while (s < e && is_digit(*s)) {
      v += (*s - '0') * f;
      f /= 10;
      s++, digits++;
    }
  }
  if (!digits) return p;
  if (s < e && (*s == 'e' || *s == 'E')) {
    const char* x = s + 1;
    bool eneg = false;
    if (x < e && (*x == '+' || *x == '-')) eneg = *x++ == '-';
    // s moves past the "e" only when exponent digits follow; "1em" therefore yields 1 and leaves
    // "em" for the caller.
    if (x < e && is_digit(*x)) {
      int ex = 0;
      while (x < e && is_digit(*x)) {
        if (ex < 10000) ex = ex * 10 + (*x - '0');
        x++;
      }
      // Keeps pow finite. With an infinite power, "0e999" would become 0 times infinity, which is
      // NaN; with the cap it stays 0.
      if (ex > 300) ex = 300;
      v = eneg ? v / std::pow(10.0, ex) : v * std::pow(10.0, ex);
      s = x;
    }
  }
  // Written as a negated comparison so that infinity from the scaling above, or a NaN, also ends
  // up as 1e300.
  if (!(v < 1e300)) v = 1e300;
  *out = neg ? -v : v;
  return s;
}

}  // namespace cssi

// FNV-1a with the 32-bit constants but 64-bit arithmetic, so the high bits are kept. ASCII
// capitals are folded first, which makes "Color" and "color" hash alike.
uint64_t css_hash(const char* text, size_t len) {
  uint64_t h = 2166136261u;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 'A' && c <= 'Z') c += 32;
    h = (h ^ c) * 16777619u;
  }
  // Zero is never returned; a hash that comes out as 0 becomes 1.
  return h ? h : 1;
}

int hexv(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Compares len bytes of text, which needs no terminator, with a whole word. Only text is lowered,
// so word must already be in lower case or it cannot match.
int ieq(const char* text, int len, const char* word) {
  if (len < 0 || strlen(word) != (size_t)len) return 0;
  for (int i = 0; i < len; i++)
    if (lower((unsigned char)text[i]) != word[i]) return 0;
  return 1;
}

// Reads a number as hundredths, cutting off after two decimals: "12.345" gives ip 12 and fr {3,
// 4}, hence 1234. Returns p and leaves *out alone if there is no digit.
const char* num100(const char* p, const char* end, int64_t* out) {
  const char* s = p;
  bool neg = false;
  if (s < end && (*s == '+' || *s == '-')) neg = *s++ == '-';
  int64_t ip = 0;
  int idig = 0;
  while (s < end && is_digit(*s)) {
    // Stops growing at seven digits, so the later multiplication by 100 stays far inside int64_t;
    // the remaining digits are still consumed.
    if (ip < 1000000) ip = ip * 10 + (*s - '0');
    s++, idig++;
  }
  int fr[2] = {0, 0};
  int nfr = 0, fdig = 0;
  if (s < end && *s == '.' && (idig || (s + 1 < end && is_digit(s[1])))) {
    s++;
    while (s < end && is_digit(*s)) {
      if (nfr < 2) fr[nfr++] = *s - '0';
      s++, fdig++;
    }
  }
  if (!idig && !fdig) return p;
  // The "e" is taken only before a digit or a minus sign, so the unit in "1em" is left unread.
  if (s < end && (*s == 'e' || *s == 'E') && s + 1 < end && (s[1] == '-' || is_digit(s[1]))) {
    s++;
    bool eneg = *s == '-';
    if (eneg) s++;
    int ex = 0;
    while (s < end && is_digit(*s)) {
      if (ex < 1000) ex = ex * 10 + (*s - '0');
      s++;
    }
    if (eneg && ex > 0) {
      *out = 0;
      return s;
    }
    // Each step shifts the decimal digits one place to the left: "1.25e1" starts as 1 and {2, 5}
    // and becomes 12 and {5, 0}, which is 1250. Stopping at 9999 keeps a large exponent from
    // overflowing ip.
    for (int i = 0; i < ex; i++) {
      ip = ip * 10 + fr[0];
      fr[0] = fr[1];
      fr[1] = 0;
      if (ip >= 10000) {
        ip = 9999;
        fr[0] = fr[1] = 0;
        break;
      }
    }
  }
  int64_t v = ip * 100 + fr[0] * 10 + fr[1];
  *out = neg ? -v : v;
  return s;
}

// --- numeric routines of the Lab conversions (single precision) ---

static float ok_cos(float x) {
  // The argument is in degrees. Infinity and NaN count as angle 0, since fmod could not reduce
  // them.
  if (!std::isfinite(x)) return 1.0f;
  x = std::fmod(x, 360.0f);
  if (x < 0) x += 360.0f;
  // Folds the angle into 0 to 90, where the short Taylor series below is accurate. For 240, a is
  // 120 and b is 60; because a exceeds 90 the sign is flipped, giving -0.5.
  float a = x > 180.0f ? 360.0f - x : x;
  float b = a > 90.0f ? 180.0f - a : a;
  float r = b * 3.1415927f / 180.0f;
  float t = r * r;
  float c = 1.0f - t / 2.0f + t * t / 24.0f - t * t * t / 720.0f + t * t * t * t / 40320.0f;
  return a > 90.0f ? -c : c;
}

// Newton iteration for a square root (n = 2) or cube root (n = 3); other values of n are not
// supported by the choice of p. Zero, negative and NaN input gives 0.
static float ok_root(int n, float x) {
  if (!(x > 0)) return 0;
  if (x > 1e30f) x = 1e30f;
  // Starts at or above the root, from where the iteration descends towards it without dividing by
  // zero.
  float r = x > 1.0f ? x : 1.0f;
  for (int i = 0; i < 40; i++) {
    float p = n == 2 ? r : r * r;
    r = ((n - 1) * r + x / p) / n;
  }
  return r;
}

// Encodes one linear-light channel with the sRGB curve and rounds it to 0..255. Values outside the
// range are clipped, and NaN takes the first branch and becomes 0.
static int ok_enc(float c) {
  float v;
  if (!(c > 0.0031308f)) {
    v = 12.92f * (c > 0 ? c : 0);
  } else {
    if (c > 1.0f) c = 1.0f;  // everything above 1 encodes past 255 anyway
    // Builds c to the power 1/2.4 from roots alone: the fourth root times the sixth root is c to
    // the power 1/4 + 1/6 = 5/12, which is 1/2.4.
    float p = ok_root(2, ok_root(2, c)) * ok_root(2, ok_root(3, c));
    v = 1.055f * p - 0.055f;
  }
  float b = v * 255.0f + 0.5f;
  if (!(b > 0)) return 0;
  if (b >= 255.0f) return 255;
  return (int)b;
}

// --- helpers ---

// Splits the components of a colour function: at white space, "/" and "," outside parentheses.
struct Comps {
  const char* s[8];
  const char* e[8];
  // True if a comma occurred anywhere before this component, not just directly before it, because
  // the flag in split_comps is never cleared.
  bool comma_before[8];
  // Counts every component found, even those past the eight that are stored, so check or limit it
  // before using it as an index bound.
  int n;
};

// The stored pointers refer into the caller's text, and each component holds at least one
// character. Separators inside parentheses do not split, so "calc(1 / 2)" stays in one piece.
static void split_comps(const char* p, const char* e, Comps* c) {
  c->n = 0;
  bool comma = false;
  while (p < e) {
    while (p < e && (is_ws(*p) || *p == '/' || *p == ',')) {
      if (*p == ',') comma = true;
      p++;
    }
    if (p >= e) break;
    const char* s = p;
    int depth = 0;
    while (p < e) {
      if (*p == '(') depth++;
      else if (*p == ')') depth--;
      else if (depth <= 0 && (is_ws(*p) || *p == '/' || *p == ',')) break;
      p++;
    }
    if (c->n < 8) {
      c->s[c->n] = s;
      c->e[c->n] = p;
      c->comma_before[c->n] = comma;
    }
    c->n++;
  }
}

// Takes opacity in percent and always returns 1, so parsers can return its result directly. Below
// 4 the colour becomes the transparent value and g_alpha is left as it was.
static int finish_alpha(int alpha, uint64_t rgb, uint64_t* out) {
  if (alpha < 4) {
    *out = 0xff000000u;
    return 1;
  }
  if (alpha > 99) alpha = 100;
  g_alpha = alpha;
  *out = rgb;
  return 1;
}

// Expects p just after the opening parenthesis. Reads up to four numbers in hundredths, with
// spaces, commas and slashes as equal separators, and fails if fewer than three are found.
static int rgb_color(const char* p, const char* e, uint64_t* out) {
  int64_t v[4];
  bool pct[4];
  int n = 0;
  while (p < e && n < 4) {
    while (p < e && (is_ws(*p) || *p == '/' || *p == ',')) p++;
    if (p >= e || *p == ')') break;
    const char* q = num100(p, e, &v[n]);
    if (q == p) return 0;
    p = q;
    pct[n] = p < e && *p == '%';
    if (pct[n]) p++;
    // A number must end at a separator, a closing parenthesis or the end of the text, so "10px" is
    // rejected.
    if (p < e && !(is_ws(*p) || *p == '/' || *p == ',' || *p == ')')) return 0;
    n++;
  }
  if (n < 3) return 0;
  int ch[3];
  for (int i = 0; i < 3; i++) {
    // Both forms are in hundredths: 127.5 gives (12750 + 50) / 100 = 128, while 50% gives 5000 *
    // 255 / 10000 = 127, as the percentage form truncates.
    int64_t c = pct[i] ? v[i] * 255 / 10000 : (v[i] + 50) / 100;
    ch[i] = (int)(c < 0 ? 0 : c > 255 ? 255 : c);
  }
  int64_t a = 100;
  // A plain alpha in hundredths is already a percentage: 0.5 was read as 50. A percentage such as
  // 50% was read as 5000 and needs the division.
  if (n == 4) a = pct[3] ? v[3] / 100 : v[3];
  if (a > 99) a = 100;
  return finish_alpha((int)(a < -1000 ? -1000 : a), (uint64_t)ch[0] << 16 | (uint64_t)ch[1] << 8 | ch[2], out);
}

// Takes the whole function text, finds the parenthesis itself and works in integers, with
// saturation and lightness in hundredths of a percent, so 10000 means 100%.
static int hsl_color(const char* text, int len, uint64_t* out) {
  const char* e = text + len;
  const char* p = (const char*)memchr(text, '(', len);
  if (!p) return 0;
  p++;
  while (e > p && is_ws(e[-1])) e--;
  if (e > p && e[-1] == ')') e--;
  while (e > p && is_ws(e[-1])) e--;
  Comps c;
  split_comps(p, e, &c);
  if (c.n < 3 || c.n > 4) return 0;
  int64_t val[4];
  for (int i = 0; i < c.n; i++) {
    int len_i = (int)(c.e[i] - c.s[i]);
    // Once commas are used, saturation and lightness need a percent sign, unless the component
    // contains a parenthesis, as a calc() does, and its unit is not visible in the last character.
    if (i >= 1 && i <= 2 && c.comma_before[i] && c.e[i][-1] != '%' && !memchr(c.s[i], '(', len_i)) return 0;
    int unit = 0;
    if (!calc_value(c.s[i], len_i, &val[i], &unit)) return 0;
    if (i == 0 && unit != 0 && unit != 'd') return 0;
  }
  // Brings the hue into 0..359 whole degrees. The remainder keeps the sign in C++, so -30 needs
  // the added 360 to become 330.
  int64_t h = (val[0] / 100) % 360;
  if (h < 0) h += 360;
  int64_t s = val[1] < 0 ? 0 : val[1] > 10000 ? 10000 : val[1];
  int64_t l = val[2] < 0 ? 0 : val[2] > 10000 ? 10000 : val[2];
  int64_t alpha = 100;
  if (c.n == 4) {
    int unit = 0;
    int len3 = (int)(c.e[3] - c.s[3]);
    // The loop above has already accepted this text; it is evaluated again to learn the unit. Both
    // 0.5 (50) and 50% (5000) end as 50.
    calc_value(c.s[3], len3, &alpha, &unit);
    if (unit != '%') alpha *= 100;
    alpha /= 100;
  }
  // q and pp are the highest and lowest channel levels. For hsl(120, 100%, 50%), q is 10000 and pp
  // is 0; the three t values are 240, 120 and 0, so only green gets q and the result is 0x00ff00.
  int64_t q = l < 5000 ? l * (s + 10000) / 10000 : l + s - l * s / 10000;
  int64_t pp = 2 * l - q;
  int offs[3] = {120, 0, -120};
  int ch[3];
  for (int i = 0; i < 3; i++) {
    int64_t t = ((h + offs[i]) % 360 + 360) % 360;
    int64_t v;
    if (t < 60) v = pp + (q - pp) * t / 60;
    else if (t < 180) v = q;
    else if (t < 240) v = pp + (q - pp) * (240 - t) / 60;
    else v = pp;
    int64_t b = v * 255 <= -15000 ? 0 : (v * 255 + 5000) / 10000;
    ch[i] = (int)(b < 0 ? 0 : b > 255 ? 255 : b);
  }
  if (alpha > 99) alpha = 100;
  if (alpha < -1000) alpha = -1000;
  return finish_alpha((int)alpha, (uint64_t)ch[0] << 16 | (uint64_t)ch[1] << 8 | ch[2], out);
}

// Handles lab, lch, oklab and oklch. The caller must have matched one of these prefixes, because
// the letters are read by position to choose the colour space and the polar form.
static int lab_color(const char* text, int len, uint64_t* out) {
  const char* e = text + len;
  bool ok = (text[0] | 32) == 'o';
  const char* nm = text + (ok ? 2 : 0);
  bool polar = (nm[1] | 32) == 'c' && (nm[2] | 32) == 'h';  // lch, oklch
  const char* p = (const char*)memchr(text, '(', len);
  if (!p) return 0;
  p++;
  while (e > p && (is_ws(e[-1]) || e[-1] == ')')) e--;
  Comps c;
  split_comps(p, e, &c);
  if (c.n < 3) return 0;
  // Alpha defaults to 1 when only three components are given.
  float v[4] = {0, 0, 0, 1};
  int n = c.n > 4 ? 4 : c.n;
  for (int i = 0; i < n; i++) {
    int tl = (int)(c.e[i] - c.s[i]);
    if (tl < 1 || tl > 31) return 0;
    // "none" counts as 0 in any position, so as alpha it makes the colour transparent.
    if (ieq(c.s[i], tl, "none")) {
      v[i] = 0;
      continue;
    }
    double d;
    const char* q = read_double(c.s[i], c.e[i], &d);
    if (q == c.s[i]) return 0;
    int rest = (int)(c.e[i] - q);
    bool pc = false;
    if (rest == 1 && *q == '%') pc = true;
    else if (rest == 3 && ieq(q, 3, "deg")) {
    } else if (rest != 0) return 0;
    // Limits the value to what a float can hold, so the conversion below cannot give infinity.
    if (d > 1e30) d = 1e30;
    if (d < -1e30) d = -1e30;
    float f = (float)d;
    if (pc) {
      float ref = 1;
      // The reference is what 100% stands for: 50% lightness is 0.5 in the ok spaces and 50
      // otherwise, and 100% chroma is 0.4 or 150.
      if (i == 0) ref = ok ? 1.0f : 100.0f;
      else if (i == 3) ref = 1;
      else if (!polar) ref = ok ? 0.4f : 125.0f;
      else if (i == 1) ref = ok ? 0.4f : 150.0f;
      else ref = 1;
      f = f * ref / 100.0f;
    }
    v[i] = f;
  }
  float alpha = v[3];
  if (!(alpha > 0.03f)) {
    *out = 0xff000000u;
    return 1;
  }
  g_alpha = alpha < 1.0f ? (int)(alpha * 100.0f) : 100;
  float L = v[0], a = v[1], b = v[2];
  if (polar) {
    float C = v[1], h = v[2];
    a = C * ok_cos(h);
    // The sine of the hue is taken as the cosine of h - 90, so one routine serves both axes.
    b = C * ok_cos(h - 90.0f);
  }
  float R, G, B;
  if (ok) {
    // Oklab to linear sRGB: a matrix gives the cone responses, which are cubed and then mixed by a
    // second matrix. Results may lie outside 0..1; ok_enc clips them.
    float l_ = L + 0.39633778f * a + 0.21580376f * b;
    float m_ = L - 0.105561346f * a - 0.06385417f * b;
    float s_ = L - 0.08948418f * a - 1.2914855f * b;
    float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    R = 4.0767417f * l - 3.3077116f * m + 0.23096994f * s;
    G = -1.268438f * l + 2.6097574f * m - 0.34131938f * s;
    B = -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s;
  } else {
    // CIE Lab to XYZ, undoing the cube root, with a linear segment for small values. X and Z are
    // scaled by the D50 white point, whose Y is 1, before the matrix to linear sRGB.
    float fy = (L + 16.0f) / 116.0f;
    float fx = fy + a / 500.0f;
    float fz = fy - b / 200.0f;
    float x = fx > 0.2068966f ? fx * fx * fx : (fx - 0.13793103f) / 7.787f;
    float z = fz > 0.2068966f ? fz * fz * fz : (fz - 0.13793103f) / 7.787f;
    float y = L > 8.0f ? fy * fy * fy : L / 903.3f;
    float X = 0.96422f * x, Z = 0.82521f * z, Y = y;
    R = 3.133856f * X - 1.6168667f * Y - 0.4906146f * Z;
    G = -0.9787684f * X + 1.9161415f * Y + 0.033454f * Z;
    B = 0.0719453f * X - 0.2289914f * Y + 1.4052427f * Z;
  }
  *out = (uint64_t)ok_enc(R) << 16 | (uint64_t)ok_enc(G) << 8 | ok_enc(B);
  return 1;
}

// The position of the first top-level comma in [p, e), or null.
static const char* top_comma(const char* p, const char* e) {
  // Commas within nested functions are passed over, so the arguments of an inner rgb() do not
  // count.
  int depth = 0;
  for (; p < e; p++) {
    if (*p == '(') depth++;
    else if (*p == ')') depth--;
    else if (*p == ',' && depth == 0) return p;
  }
  return nullptr;
}

// Expects text to begin with "color-mix(", whose length is the 10 skipped here. Exactly two
// top-level commas are required, and the two parts after the first one are the colours.
static int color_mix(const char* text, int len, uint64_t* out) {
  const char* p = text + 10;
  const char* e = text + len;
  if (e > p && e[-1] == ')') e--;
  const char* c1 = top_comma(p, e);
  if (!c1) return 0;
  const char* a0 = c1 + 1;
  const char* c2 = top_comma(a0, e);
  if (!c2) return 0;
  if (top_comma(c2 + 1, e)) return 0;
  const char* as[2] = {a0, c2 + 1};
  const char* ae[2] = {c2, e};
  int w[2] = {-1, -1};
  uint64_t col[2];
  int al[2];
  for (int i = 0; i < 2; i++) {
    const char* s = as[i];
    const char* t = ae[i];
    while (t > s && is_ws(t[-1])) t--;
    if (t > s && t[-1] == '%') {
      const char* q = t - 1;
      while (q > s && (is_digit(q[-1]) || q[-1] == '.')) q--;
      // A percentage is split off only when white space and something before it remain. In "red
      // 30%" the weight is 30 and "red " is left as the colour; "rgb(0 0 0 / 50%)" ends in a
      // parenthesis and is not touched.
      if (q < t - 1 && q > s && is_ws(q[-1])) {
        double d;
        if (read_double(q, t - 1, &d) == t - 1) {
          // Keeps the conversion to int and the later products with 255 and 100 within int range.
          if (d > 1e6) d = 1e6;
          w[i] = (int)std::floor(d + 0.5);
          t = q;
        }
      }
    }
    if (!css_color(s, (int)(t - s), &col[i])) return 0;
    // Must be saved at once, as the next css_color call resets g_alpha.
    al[i] = g_alpha;
  }
  // -1 marks a missing weight. With neither given both are 50; with only 30 given the other
  // becomes 70. A weight above 100 would make the other negative, so it is raised to 0 below.
  if (w[0] < 0 && w[1] < 0) w[0] = w[1] = 50;
  else if (w[0] < 0) w[0] = 100 - w[1];
  else if (w[1] < 0) w[1] = 100 - w[0];
  if (w[0] < 0) w[0] = 0;
  if (w[1] < 0) w[1] = 0;
  int sum = w[0] + w[1];
  if (sum <= 0) return 0;
  bool t0 = col[0] == 0xff000000u, t1 = col[1] == 0xff000000u;
  if (t0 && t1) {
    *out = 0xff000000u;
    return 1;
  }
  // A transparent side has no colour to blend, so it only dilutes: red mixed equally with
  // transparent stays red, with opacity 50 * 100 / 100 = 50.
  if (t0 || t1) {
    int k = t0 ? 1 : 0;
    int a = w[k] * al[k] / sum;
    if (a < 1) {
      *out = 0xff000000u;
      return 1;
    }
    g_alpha = a;
    *out = col[k];
    return 1;
  }
  uint64_t r = 0;
  for (int sh = 16; sh >= 0; sh -= 8) {
    // Weighted mean of the 8-bit channels, truncated: red and blue at 50 each give 127 for both
    // channels, so 0x7f007f.
    int ch = (int)(((col[0] >> sh) & 255) * w[0] + ((col[1] >> sh) & 255) * w[1]) / sum;
    r |= (uint64_t)ch << sh;
  }
  int a = (w[0] * al[0] + w[1] * al[1]) / sum;
  // Weights totalling less than 100 also reduce opacity: two opaque colours at 20% and 30% average
  // to 100, then 100 * 50 / 100 = 50.
  if (sum < 100) a = a * sum / 100;
  g_alpha = a;
  *out = r;
  return 1;
}

// Names must be in lower case, because ieq lowers only the text it compares.
struct Named {
  const char* name;
  uint32_t rgb;
};
// The named colours of CSS Color 4 (transparent apart).
static constexpr Named kNamed[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700},
    {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080},
    {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082},
    {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
};
static_assert(sizeof(kNamed) / sizeof(kNamed[0]) == 148, "every named colour");

// Trims the text and tries each notation in turn, returning 0 if none fits. Depth counting and the
// g_alpha reset are left to css_color, so nested colours must go through that function.
static int css_color0(const char* text, int len, uint64_t* out) {
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  int n = (int)(e - p);
  if (n <= 0) return 0;
  if (n > 12 && istarts(p, e, "color-mix(")) return color_mix(p, n, out);
  if (n >= 15 && istarts(p, e, "light-dark(") && e[-1] == ')') {
    const char* a = p + 11;
    const char* c = top_comma(a, e - 1);
    if (!c) return 0;
    // Only the chosen side is parsed.
    if (!css_prefers_dark) return css_color(a, (int)(c - a), out);
    return css_color(c + 1, (int)(e - 1 - (c + 1)), out);
  }
  if (*p == '#') {
    int d[8];
    // Must come before the loop, since d has room for just eight digits.
    if (n > 9) return 0;
    for (int i = 1; i < n; i++)
      if ((d[i - 1] = hexv((unsigned char)p[i])) < 0) return 0;
    if (n == 4 || n == 5) {
      if (n == 5 && d[3] == 0) {
        *out = 0xff000000u;
        return 1;
      }
      *out = (uint64_t)(d[0] * 17) << 16 | (uint64_t)(d[1] * 17) << 8 | (uint64_t)(d[2] * 17);
      return 1;
    }
    if (n == 7 || n == 9) {
      uint64_t rgb = (uint64_t)(d[0] * 16 + d[1]) << 16 | (uint64_t)(d[2] * 16 + d[3]) << 8 | (d[4] * 16 + d[5]);
      if (n == 9) {
        int a = d[6] * 16 + d[7];
        if (a == 0) {
          *out = 0xff000000u;
          return 1;
        }
        // Scales 0..255 to percent, so 0x80 gives 12800 / 255 = 50.
        g_alpha = a * 100 / 255;
      }
      *out = rgb;
      return 1;
    }
    return 0;
  }
  if (istarts(p, e, "rgb(")) return rgb_color(p + 4, e, out);
  if (istarts(p, e, "rgba(")) return rgb_color(p + 5, e, out);
  if (istarts(p, e, "hsl(") || istarts(p, e, "hsla(")) return hsl_color(p, n, out);
  if (istarts(p, e, "oklch(") || istarts(p, e, "oklab(") || istarts(p, e, "lch(") || istarts(p, e, "lab("))
    return lab_color(p, n, out);
  if (ieq(p, n, "transparent")) {
    *out = 0xff000000u;
    return 1;
  }
  for (const Named& c : kNamed)
    if (ieq(p, n, c.name)) {
      *out = c.rgb;
      return 1;
    }
  return 0;
}

// Returns 1 on success and 0 for null, empty, unrecognised or too deeply nested text. g_alpha is
// back at 100 even when the text is rejected at once.
int css_color(const char* text, int len, uint64_t* out) {
  g_alpha = 100;
  if (!text || len <= 0) return 0;
  if (value_depth >= kValueDepth) return 0;
  value_depth++;
  // Parsing into a local leaves *out unchanged on failure.
  uint64_t v;
  int r = css_color0(text, len, &v);
  value_depth--;
  if (r) *out = v;
  return r;
}
