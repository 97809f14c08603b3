// SVG rendering: a tag scanner over the document text, styles from presentation attributes, a small style
// sheet and style attributes, transforms and use references, shapes and path data flattened to polygons,
// strokes outlined as polygons, and an anti-aliased scanline rasteriser.
#include "image/svg.h"

#include <algorithm>
#include <cstring>

#include "base/zone.h"
#include "engine/css.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Mathematics of the module's own.

constexpr float kPi = 3.14159265358979f;

// Coordinates and numbers are kept inside this range so that no NaN or infinity reaches an integer.
constexpr float kNumMax = 1e9f;
// Times 256 this is 2.56e8, so fixed-point coordinates and the difference of two of them fit in 32
// bits.
constexpr float kCoordMax = 1e6f;  // canvas pixels

// The first test is written negated because a comparison with NaN is false: NaN then lands on lo
// instead of passing through both tests.
inline float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // NaN too
  if (v > hi) return hi;
  return v;
}

// Brings x into -pi..pi, folds it into -pi/2..pi/2 by the sine's symmetry and sums the Taylor
// series up to the ninth power. For x = 7, k is 1 and the remainder 0.717.
float m_sin(float x) {
  x = clampf(x, -kNumMax, kNumMax);
  if (x > kPi || x < -kPi) {
    float k = (float)(int64_t)((x + kPi) / (2 * kPi));
    // The cast truncates towards zero, so negative quotients need one more turn taken off to act
    // as a floor. The loops below remove what float rounding leaves over.
    if (x + kPi < 0) k -= 1;
    x -= k * 2 * kPi;
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
  }
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  float x2 = x * x;
  return x * (1 + x2 / -6 * (1 + x2 / -20 * (1 + x2 / -42 * (1 + x2 / -72))));
}

float m_cos(float x) { return m_sin(x + kPi / 2); }

// The polynomial holds only for -1..1. Larger values go through the reciprocal, atan(x) = pi/2 -
// atan(1/x), so the recursion is one level deep.
float m_atan(float x) {
  if (x > 1) return kPi / 2 - m_atan(1 / x);
  if (x < -1) return -kPi / 2 - m_atan(1 / x);
  float x2 = x * x;
  return x * (0.999866f + x2 * (-0.3302995f + x2 * (0.180141f + x2 * (-0.085133f + x2 * 0.0208351f))));
}

// The quadrant comes from the signs, giving an angle in -pi..pi. With x = 0 the result is a
// quarter turn up or down, and 0 when both are zero, so nothing is divided by zero.
float m_atan2(float y, float x) {
  if (x > 0) return m_atan(y / x);
  if (x < 0) return y >= 0 ? m_atan(y / x) + kPi : m_atan(y / x) - kPi;
  return y > 0 ? kPi / 2 : y < 0 ? -kPi / 2 : 0;
}

// Halving the bit pattern halves the exponent, which gives a first guess a few per cent off (about
// 0.989 for v = 1); three Newton steps then refine it. Zero, negative and NaN input all return 0,
// and the cap keeps infinity out of the steps.
float m_sqrt(float v) {
  if (!(v > 0)) return 0;
  if (v > 3e38f) v = 3e38f;
  uint32_t b;
  memcpy(&b, &v, 4);
  b = b / 2 + 532487669u;
  float g;
  memcpy(&g, &b, 4);
  for (int i = 0; i < 3; i++) g = 0.5f * (g + v / g);
  return g;
}

inline float m_abs(float v) { return v < 0 ? -v : v; }

// Maps x to a*x + c*y + e and y to b*x + d*y + f, the order in which SVG's matrix() lists its
// numbers.
struct Mat {
  float a, b, c, d, e, f;
};

constexpr Mat kIdentity = {1, 0, 0, 1, 0, 0};

// The product applies n first and m second, so a child's transform goes on the right of its
// parent's. Clamping after each product keeps long chains of nested scales from reaching infinity.
Mat mul(const Mat& m, const Mat& n) {
  Mat r;
  r.a = m.a * n.a + m.c * n.b;
  r.b = m.b * n.a + m.d * n.b;
  r.c = m.a * n.c + m.c * n.d;
  r.d = m.b * n.c + m.d * n.d;
  r.e = m.a * n.e + m.c * n.f + m.e;
  r.f = m.b * n.e + m.d * n.f + m.f;
  r.a = clampf(r.a, -kNumMax, kNumMax);
  r.b = clampf(r.b, -kNumMax, kNumMax);
  r.c = clampf(r.c, -kNumMax, kNumMax);
  r.d = clampf(r.d, -kNumMax, kNumMax);
  r.e = clampf(r.e, -kNumMax, kNumMax);
  r.f = clampf(r.f, -kNumMax, kNumMax);
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Numbers and lengths.

inline bool sep(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
inline bool ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

const char* skip_sep(const char* p, const char* e) {
  while (p < e && sep(*p)) p++;
  return p;
}

// One number at p (no leading separators); returns the position after it, or p when none starts there.
const char* num(const char* p, const char* e, float* out) {
  const char* s = p;
  double sign = 1;
  if (s < e && (*s == '+' || *s == '-')) {
    if (*s == '-') sign = -1;
    s++;
  }
  double v = 0;
  bool digits = false;
  while (s < e && *s >= '0' && *s <= '9') {
    // Past 1e18 further digits are read but no longer added, so a very long digit string cannot
    // overflow; the result is clamped to 1e9 in the end.
    if (v < 1e18) v = v * 10 + (*s - '0');
    s++;
    digits = true;
  }
  if (s < e && *s == '.') {
    const char* f = s + 1;
    double scale = 0.1;
    bool fd = false;
    while (f < e && *f >= '0' && *f <= '9') {
      v += (*f - '0') * scale;
      scale *= 0.1;
      f++;
      fd = true;
    }
    // "5." and ".5" are numbers but a lone "." is not. Since a second point ends the number,
    // "1.5.5" reads as 1.5 and then .5, as compact path data needs.
    if (fd || digits) {
      s = f;
      digits = digits || fd;
    }
  }
  if (!digits) return p;
  // The e is taken only when digits follow it. In "2em" it stays unread, so that length() finds
  // the unit.
  if (s < e && (*s == 'e' || *s == 'E')) {
    const char* x = s + 1;
    int xs = 1;
    if (x < e && (*x == '+' || *x == '-')) {
      if (*x == '-') xs = -1;
      x++;
    }
    if (x < e && *x >= '0' && *x <= '9') {
      int ex = 0;
      while (x < e && *x >= '0' && *x <= '9') {
        if (ex < 1000) ex = ex * 10 + (*x - '0');
        x++;
      }
      // Thirty powers of ten are enough to reach the clamp from 1 and bound the loop below.
      if (ex > 30) ex = 30;
      for (int i = 0; i < ex; i++) v = xs > 0 ? v * 10 : v / 10;
      s = x;
    }
  }
  *out = clampf((float)(sign * v), -kNumMax, kNumMax);
  return s;
}

// A length with its unit; % is taken of ref. Fails without a number.
bool length(const char* p, const char* e, float ref, float* out, bool* pct = nullptr) {
  p = skip_sep(p, e);
  float v;
  const char* q = num(p, e, &v);
  if (q == p) return false;
  float f = 1;
  if (pct) *pct = false;
  if (q < e && *q == '%') {
    if (pct) *pct = true;
    f = ref / 100;
  } else if (q + 1 < e) {
    // Units are compared by their first two letters and give pixels: 12pt is 12 * 4/3 = 16.
    // Anything unrecognised, px included, keeps the factor 1. em and ex use fixed sizes, not the
    // font in force.
    char a = lower(q[0]), b = lower(q[1]);
    if (a == 'p' && b == 't') f = 4.0f / 3;
    else if (a == 'e' && b == 'm') f = 16;
    else if (a == 'e' && b == 'x') f = 8;
    else if (a == 'm' && b == 'm') f = 3.78f;
    else if (a == 'c' && b == 'm') f = 37.8f;
    else if (a == 'i' && b == 'n') f = 96;
  }
  *out = clampf(v * f, -kNumMax, kNumMax);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Tag scanning.

struct Tag {
  const char* start;  // the "<"
  const char* name;
  int nlen;
  const char* attrs;
  const char* aend;
  const char* end;  // just after ">"
  bool closing;
  bool selfclose;
};

// word must be terminated, but the searched text need not be: p + n <= e keeps each comparison
// inside it.
const char* find(const char* p, const char* e, const char* word) {
  size_t n = strlen(word);
  for (; p + n <= e; p++)
    if (!memcmp(p, word, n)) return p;
  return nullptr;
}

// The next tag at or after p; comments, CDATA, declarations and processing instructions are passed over.
bool next_tag(const char* p, const char* e, Tag* t) {
  while (p < e) {
    p = (const char*)memchr(p, '<', (size_t)(e - p));
    if (!p) return false;
    if (e - p >= 4 && !memcmp(p, "<!--", 4)) {
      const char* q = find(p + 4, e, "-->");
      if (!q) return false;
      p = q + 3;
      continue;
    }
    if (e - p >= 9 && !memcmp(p, "<![CDATA[", 9)) {
      const char* q = find(p + 9, e, "]]>");
      if (!q) return false;
      p = q + 3;
      continue;
    }
    // Declarations and processing instructions are taken to end at the next ">", without regard to
    // quotes.
    if (p + 1 < e && (p[1] == '!' || p[1] == '?')) {
      const char* q = (const char*)memchr(p, '>', (size_t)(e - p));
      if (!q) return false;
      p = q + 1;
      continue;
    }
    t->start = p;
    const char* s = p + 1;
    t->closing = false;
    if (s < e && *s == '/') {
      t->closing = true;
      s++;
    }
    const char* n = s;
    while (s < e && !ws(*s) && *s != '/' && *s != '>') s++;
    // Moves the name past the last colon, so "svg:rect" is seen as "rect".
    for (const char* c = n; c < s; c++)
      if (*c == ':') n = c + 1;
    t->name = n;
    t->nlen = (int)(s - n);
    t->attrs = s;
    char q = 0;
    // A ">" inside a quoted value does not end the tag. If the text runs out first, the tag is
    // rejected and scanning ends.
    while (s < e && (q || *s != '>')) {
      if (q) {
        if (*s == q) q = 0;
      } else if (*s == '"' || *s == '\'') {
        q = *s;
      }
      s++;
    }
    if (s >= e) return false;
    t->aend = s;
    t->selfclose = s > t->attrs && s[-1] == '/';
    t->end = s + 1;
    // A "<" followed by a space, for instance, has no name. It is passed over up to the next ">"
    // rather than ending the scan.
    if (t->nlen == 0) {
      p = t->end;
      continue;
    }
    return true;
  }
  return false;
}

inline bool is(const Tag& t, const char* name) {
  return (int)strlen(name) == t.nlen && !memcmp(t.name, name, (size_t)t.nlen);
}

// The value of an attribute (namespace prefix ignored, name compared without regard to case).
bool attr(const Tag& t, const char* name, const char** v, int* vlen) {
  const char* p = t.attrs;
  const char* e = t.aend;
  size_t nl = strlen(name);
  while (p < e) {
    while (p < e && (ws(*p) || *p == '/')) p++;
    const char* n = p;
    while (p < e && !ws(*p) && *p != '=' && *p != '/' && *p != '>') p++;
    const char* ne = p;
    // The prefix is dropped here as well, so asking for "href" also finds "xlink:href".
    for (const char* c = n; c < ne; c++)
      if (*c == ':') n = c + 1;
    while (p < e && ws(*p)) p++;
    const char* val = nullptr;
    const char* vend = nullptr;
    if (p < e && *p == '=') {
      p++;
      while (p < e && ws(*p)) p++;
      if (p < e && (*p == '"' || *p == '\'')) {
        char q = *p++;
        val = p;
        while (p < e && *p != q) p++;
        vend = p;
        if (p < e) p++;
      } else {
        val = p;
        while (p < e && !ws(*p) && *p != '>') p++;
        vend = p;
      }
    }
    if ((size_t)(ne - n) == nl && ne > n) {
      bool m = true;
      for (size_t i = 0; i < nl; i++)
        if (lower(n[i]) != lower(name[i])) {
          m = false;
          break;
        }
      // The first attribute with that name and a value wins; one without "=" is passed over. The
      // value points into the document with its entities undecoded.
      if (m && val) {
        *v = val;
        *vlen = (int)(vend - val);
        return true;
      }
    }
    // Guarantees progress on a character that starts neither a name nor a value, such as a stray
    // ">" from which both would be empty.
    if (ne == n && !val) p++;
  }
  return false;
}

// out is written only on success, so callers set their default first and may ignore the result.
bool attr_len(const Tag& t, const char* name, float ref, float* out) {
  const char* v;
  int n;
  return attr(t, name, &v, &n) && length(v, v + n, ref, out);
}

// Position after the end tag matching the start tag t (nested tags of any name counted).
const char* skip_element(const Tag& t, const char* e) {
  // A self-closing tag has no end tag to look for; searching would swallow the end tag of its
  // parent.
  if (t.selfclose) return t.end;
  int depth = 1;
  const char* p = t.end;
  Tag u;
  while (next_tag(p, e, &u)) {
    p = u.end;
    if (u.closing) {
      if (--depth == 0) return p;
    } else if (!u.selfclose) {
      depth++;
    }
  }
  // A missing end tag makes the element reach to the end of the range.
  return e;
}

// Whatever precedes the first svg start tag is ignored, so a prologue or a wrapping element does
// no harm.
bool root_tag(const char* d, const char* e, Tag* t) {
  const char* p = d;
  while (next_tag(p, e, t)) {
    if (!t->closing && is(*t, "svg")) return true;
    p = t->end;
  }
  return false;
}

// Needs four numbers with a positive width and height, which callers rely on when they divide by
// vb[2] and vb[3]. On false vb may be partly filled and must not be used.
bool view_box(const Tag& t, float vb[4]) {
  const char* v;
  int n;
  if (!attr(t, "viewBox", &v, &n)) return false;
  const char* p = v;
  const char* e = v + n;
  for (int i = 0; i < 4; i++) {
    p = skip_sep(p, e);
    const char* q = num(p, e, &vb[i]);
    if (q == p) return false;
    p = q;
  }
  return vb[2] > 0 && vb[3] > 0;
}

// Width or height of the root: only plain numbers with units, not percentages.
bool root_len(const Tag& t, const char* name, float* out) {
  const char* v;
  int n;
  if (!attr(t, name, &v, &n)) return false;
  bool pct = false;
  if (!length(v, v + n, 100, out, &pct) || pct) return false;
  return true;
}

// One given side yields the other through the viewBox ratio: width 200 with viewBox "0 0 100 50"
// gives height 100. Returns 2 when the size comes from the viewBox alone and 1 otherwise,
// including the 300 x 150 default.
int size_of(const Tag& t, float* w, float* h) {
  float vb[4];
  bool has_vb = view_box(t, vb);
  float rw, rh;
  bool hw = root_len(t, "width", &rw), hh = root_len(t, "height", &rh);
  if (hw && hh) {
    *w = rw;
    *h = rh;
    return 1;
  }
  if (hw) {
    *w = rw;
    *h = has_vb ? rw * vb[3] / vb[2] : 150;
    return 1;
  }
  if (hh) {
    *h = rh;
    *w = has_vb ? rh * vb[2] / vb[3] : 300;
    return 1;
  }
  if (has_vb) {
    *w = vb[2];
    *h = vb[3];
    return 2;
  }
  *w = 300;
  *h = 150;
  return 1;
}

// Keeps a side in 1..4096 whatever the document asks for; NaN gives 1.
inline int round_side(float v) {
  int i = (int)(clampf(v, 1, 4096) + 0.5f);
  return i > 4096 ? 4096 : i;
}

// ---------------------------------------------------------------------------------------------------
// Renderer state.

constexpr uint32_t kNone = 0xff000000u;
constexpr int kMaxRules = 96;
// Every element is matched against every selector of the sheet, so long selector lists would make the time grow
// with the square of the file: 650 KB of them over 2000 elements took 23 seconds. Rules past this many selectors,
// or this much selector text, are left out like rules past the 96th.
constexpr int kMaxSelectors = 1024;
constexpr int kMaxSelectorText = 16384;
constexpr int kMaxGrads = 48;
// The lists start at 256 entries and double, so this limit and the one for edges are powers of two
// times 256: 256 * 64 = 16384 and 256 * 128 = 32768. Growth is refused once the capacity stands at
// the limit.
constexpr int kMaxPoints = 16384;
constexpr int kMaxEdges = 32768;
constexpr int kMaxDepth = 32;
// Bounds how deep references may nest, which also ends a use element that refers to itself or to
// its own ancestor.
constexpr int kMaxUse = 4;
// Each reference rescans the document, and nested groups of references multiply: past this many the drawing
// stops as at a list limit.
constexpr int kMaxUseRefs = 1024;
// What the references draw is bounded as well: a thousand references to a group of a thousand shapes would draw a
// million shapes from a file of some sixty kilobytes. The text drawn through references may add up to what a
// document of a megabyte holds.
constexpr uint64_t kMaxUseText = 1u << 20;
// Shares a word with the index of a subpath's first point. Indexes stay below kMaxPoints, so bit
// 30 is free; mask it off before using the index.
constexpr uint32_t kClosed = 1u << 30;

// Copied from parent to child, and that copy is the whole of inheritance. Paints are 0xRRGGBB or
// kNone, and m maps the element's own coordinates to canvas pixels.
struct SvgStyle {
  uint32_t fill, stroke, color;
  float stroke_w;
  float opacity, fill_op, stroke_op;
  float fill_a, stroke_a;  // a gradient paint's own alpha (1 for plain colours)
  bool evenodd;
  bool hidden;
  Mat m;
};

struct Rule {
  const char* sel;
  int sl;
  const char* decl;
  int dl;
};

// A gradient is reduced to one flat colour and alpha here. known is false when it had no stops of
// its own; href then names, without the "#", the gradient to ask instead.
struct Grad {
  const char* id;
  int il;
  const char* href;
  int hl;
  uint32_t color;
  float alpha;  // the mean of the stops' alphas
  bool known;
};

// Coordinates are in 1/256 pixel and y0 < y1 holds for each stored edge. dir keeps the direction
// lost by that ordering: 1 for an edge that ran downwards, -1 for one that ran upwards.
struct Edge {
  int32_t x0, y0, x1, y1;
  int dir;
};

// Points, subpaths and edges are scratch lists refilled for each shape, while rules and gradients
// are filled once by first_pass. Setting error stops the walk; the pixels drawn up to then are
// still returned.
struct SvgRenderer {
  Zone* z;
  const char* doc;
  const char* end;
  int w, h;
  uint8_t* px;
  int32_t* cov;  // partial coverage per column, then the run differences
  // xs owns the block and ys points into its second half, so only xs is ever freed.
  float* xs;
  float* ys;
  int npts, cap_pts;
  uint32_t* subs;
  int nsubs, cap_subs;
  Edge* edges;
  int nedges, cap_edges;
  Rule rules[kMaxRules];
  int nrules;
  int nsels, sel_text;  // selectors of those rules and the bytes of their text
  Grad grads[kMaxGrads];
  int ngrads;
  int use_depth;
  int use_refs;       // references followed so far
  uint64_t use_text;  // bytes of the targets drawn through them
  float vp_w, vp_h;
  bool error;
};

// ---------------------------------------------------------------------------------------------------
// Point, subpath and edge lists.

bool add_point(SvgRenderer* r, float x, float y) {
  if (r->npts == r->cap_pts) {
    if (r->cap_pts >= kMaxPoints) {
      r->error = true;
      return false;
    }
    int nc = r->cap_pts ? r->cap_pts * 2 : 256;
    // Eight bytes per point: nc floats for x followed by nc for y. The y half starts at a
    // different offset after growth, so the two halves are copied one by one instead of the block
    // being resized.
    float* nx = (float*)zone_alloc(r->z, (uint64_t)nc * 8);
    if (!nx) {
      r->error = true;
      return false;
    }
    if (r->npts) {
      memcpy(nx, r->xs, (size_t)r->npts * 4);
      memcpy(nx + nc, r->ys, (size_t)r->npts * 4);
    }
    zone_free(r->xs);
    r->xs = nx;
    r->ys = nx + nc;
    r->cap_pts = nc;
  }
  r->xs[r->npts] = clampf(x, -kCoordMax, kCoordMax);
  r->ys[r->npts] = clampf(y, -kCoordMax, kCoordMax);
  r->npts++;
  return true;
}

// Records the index of the next point as the beginning of a subpath. No end is stored: a subpath
// runs up to the start of the next one, or to npts for the last.
bool start_sub(SvgRenderer* r) {
  if (r->nsubs && (int)(r->subs[r->nsubs - 1] & ~kClosed) == r->npts) {
    r->subs[r->nsubs - 1] = (uint32_t)r->npts;  // the current subpath is still empty: reuse it
    return true;
  }
  if (r->nsubs == r->cap_subs) {
    int nc = r->cap_subs ? r->cap_subs * 2 : 32;
    uint32_t* n = (uint32_t*)(r->subs ? zone_realloc(r->subs, (uint64_t)nc * 4) : zone_alloc(r->z, (uint64_t)nc * 4));
    if (!n) {
      r->error = true;
      return false;
    }
    r->subs = n;
    r->cap_subs = nc;
  }
  r->subs[r->nsubs++] = (uint32_t)r->npts;
  return true;
}

// Pixels to 1/256 pixel, truncated: 1.5 becomes 384. The clamp comes first because converting an
// out-of-range float to an integer is undefined.
inline int32_t fix(float v) { return (int32_t)(clampf(v, -kCoordMax, kCoordMax) * 256.0f); }

void add_edge(SvgRenderer* r, float x0, float y0, float x1, float y1) {
  if (r->error) return;
  int32_t ax = fix(x0), ay = fix(y0), bx = fix(x1), by = fix(y1);
  // An edge that is level after rounding crosses no sample line and would divide by zero when its
  // x is computed.
  if (ay == by) return;
  if (r->nedges == r->cap_edges) {
    if (r->cap_edges >= kMaxEdges) {
      r->error = true;
      return;
    }
    int nc = r->cap_edges ? r->cap_edges * 2 : 256;
    Edge* n = (Edge*)zone_alloc(r->z, (uint64_t)nc * sizeof(Edge));
    if (!n) {
      r->error = true;
      return;
    }
    if (r->nedges) memcpy(n, r->edges, (size_t)r->nedges * sizeof(Edge));
    zone_free(r->edges);
    r->edges = n;
    r->cap_edges = nc;
  }
  Edge* ed = &r->edges[r->nedges++];
  if (ay < by) {
    *ed = {ax, ay, bx, by, 1};
  } else {
    *ed = {bx, by, ax, ay, -1};
  }
}

// ---------------------------------------------------------------------------------------------------
// Rasteriser.

void rasterise(SvgRenderer* r, uint32_t color, int f, bool evenodd) {
  // Returns with the edges still in the list, so the callers clear nedges themselves afterwards.
  if (f <= 0 || r->nedges == 0) return;
  if (f > 256) f = 256;
  Edge* e = r->edges;
  int n = r->nedges;
  // Insertion sort by top would be quadratic on big outlines: a simple merge-free shell sort.
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; i++) {
      Edge t = e[i];
      int j = i;
      while (j >= gap && e[j - gap].y0 > t.y0) {
        e[j] = e[j - gap];
        j -= gap;
      }
      e[j] = t;
    }
  // The edges are sorted by their top only, so the lowest bottom has to be searched for.
  int32_t ymax = e[0].y1;
  for (int i = 1; i < n; i++)
    if (e[i].y1 > ymax) ymax = e[i].y1;
  // Rows above and below the canvas are cut off here. Edges that begin above row 0 are still
  // picked up, since the first sample line admits everything that starts before it.
  int row0 = e[0].y0 >> 8;
  if (row0 < 0) row0 = 0;
  int row1 = (int)(((int64_t)ymax + 255) >> 8);
  if (row1 > r->h) row1 = r->h;
  int pr = (color >> 16) & 255, pg = (color >> 8) & 255, pb = color & 255;
  int next = 0;
  // Static because 32,768 ints are a lot for the stack; two renderings must therefore not run at
  // the same time. Each edge enters once per call, so it cannot overflow.
  static int act[kMaxEdges];
  int nact = 0;
  int32_t xs[256];
  int8_t ds[256];
  int ci[256];
  int32_t wmax = r->w * 256;
  // The second half of the cov block. Both halves have w + 2 entries and must be all zero between
  // rows, which the loop over the columns restores.
  int32_t* run = r->cov + r->w + 2;  // runs of whole pixels, as differences
  for (int row = row0; row < row1; row++) {
    int minx = r->w, maxx = -1;
    for (int s = 0; s < 4; s++) {
      // Four sample lines per row, at 32, 96, 160 and 224 of its 256 units: the centres of four
      // equal strips.
      int32_t sy = row * 256 + 32 + 64 * s;
      while (next < n && e[next].y0 <= sy) act[nact++] = next++;
      // Crossings sorted by x. The active list is kept in the order of the last sub-scanline's crossings,
      // so the insertion below mostly finds each crossing already in place.
      int nx = 0, j = 0;
      for (int i = 0; i < nact; i++) {
        int id = act[i];
        const Edge& ed = e[id];
        // An edge counts where y0 <= sy < y1. With the bottom end excluded, two edges meeting at a
        // vertex on the sample line are not both counted.
        if (ed.y1 <= sy) continue;
        act[j++] = id;
        // At most 256 crossings are kept per sample line. Further edges stay active, so they can
        // still count on the next line.
        if (nx == 256) continue;
        // The product is formed in 64 bits, as it can far exceed 32. An edge from (0,0) to
        // (256,512) gives x = 16 at sy = 32.
        int32_t x = (int32_t)(ed.x0 + (int64_t)(sy - ed.y0) * (ed.x1 - ed.x0) / (ed.y1 - ed.y0));
        int k = nx++;
        while (k > 0 && xs[k - 1] > x) {
          xs[k] = xs[k - 1];
          ds[k] = ds[k - 1];
          ci[k] = ci[k - 1];
          k--;
        }
        xs[k] = x;
        ds[k] = (int8_t)ed.dir;
        ci[k] = id;
      }
      nact = j;
      // The new order is taken over only when no crossing was left out; otherwise edges would
      // vanish from the active list.
      if (nx == nact)
        for (int k = 0; k < nx; k++) act[k] = ci[k];
      int wind = 0;
      int32_t start = 0;
      bool inside = false;
      for (int i = 0; i < nx; i++) {
        // Crossing an edge adds its direction. Non-zero counts as inside, or an odd sum under the
        // even-odd rule; since dir is 1 or -1, the lowest bit gives the parity of the crossings.
        wind += ds[i];
        bool in = evenodd ? (wind & 1) != 0 : wind != 0;
        if (in == inside) continue;
        inside = in;
        if (in) {
          start = xs[i];
          continue;
        }
        int32_t a = start, b = xs[i];
        if (a < 0) a = 0;
        if (b > wmax) b = wmax;
        if (b <= a) continue;
        // b is exclusive, so a span that ends exactly on a pixel border does not touch the pixel
        // after it.
        int pa = a >> 8, pb2 = (b - 1) >> 8;
        if (pa < minx) minx = pa;
        if (pb2 > maxx) maxx = pb2;
        // One sample line can add 64 to a pixel, so four make the full 256. A span from 128 to 640
        // adds 32 to pixel 0, a run of 64 over pixel 1 and 32 to pixel 2.
        if ((a >> 8) == (b >> 8)) {
          r->cov[a >> 8] += (b - a) / 4;
        } else {
          r->cov[a >> 8] += (256 - (a & 255)) / 4;
          if ((a >> 8) + 1 < (b >> 8)) {  // whole pixels between: one entry at each end of the run
            run[(a >> 8) + 1] += 64;
            run[b >> 8] -= 64;
          }
          if (b & 255) r->cov[b >> 8] += (b & 255) / 4;
        }
      }
    }
    if (maxx < 0) continue;
    // Only columns touched in this row are visited, so small shapes on a wide canvas stay cheap.
    uint8_t* o = r->px + ((size_t)row * r->w + minx) * 3;
    int acc = 0;
    for (int x = minx; x <= maxx; x++, o += 3) {
      // The running sum turns the differences back into coverage. Both arrays are zeroed on the
      // way, ready for the next row.
      acc += run[x];
      run[x] = 0;
      int c = r->cov[x] + acc;
      r->cov[x] = 0;
      if (c > 256) c = 256;
      // Coverage times opacity, both out of 256: 128 and 128 give 64, a quarter of the paint.
      int a = (c * f) >> 8;
      if (!a) continue;
      if (a == 256) {  // the blend below gives the paint itself
        o[0] = (uint8_t)pr;
        o[1] = (uint8_t)pg;
        o[2] = (uint8_t)pb;
        continue;
      }
      o[0] = (uint8_t)((a * pr + (256 - a) * o[0]) >> 8);
      o[1] = (uint8_t)((a * pg + (256 - a) * o[1]) >> 8);
      o[2] = (uint8_t)((a * pb + (256 - a) * o[2]) >> 8);
    }
    // A run ending at the right edge of the last pixel leaves its closing entry one column past
    // maxx, where the loop does not reach.
    run[maxx + 1] = 0;
  }
  r->nedges = 0;
}

// ---------------------------------------------------------------------------------------------------
// Path building in user coordinates; points are stored transformed.

struct PathCtx {
  SvgRenderer* r;
  const Mat* m;
  float cx, cy;  // current point (user)
  float sx, sy;  // start of the subpath
  bool open;     // a subpath has been started
};

void p_point(PathCtx* p, float x, float y) {
  const Mat& m = *p->m;
  add_point(p->r, m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f);
}

// Both the current point and the subpath's start are kept in user coordinates; the matrix is
// applied only when the point is stored. That way relative commands do not depend on the
// transform.
void p_move(PathCtx* p, float x, float y) {
  if (!start_sub(p->r)) return;
  p->open = true;
  p->cx = p->sx = x;
  p->cy = p->sy = y;
  p_point(p, x, y);
}

// Drawing may go on after a close without a new move. The next subpath then begins at the current
// point, which p_close has put back to the start of the closed one.
void p_ensure(PathCtx* p) {
  if (!p->open) p_move(p, p->cx, p->cy);
}

void p_line(PathCtx* p, float x, float y) {
  p_ensure(p);
  p->cx = x;
  p->cy = y;
  p_point(p, x, y);
}

void p_cubic(PathCtx* p, float x1, float y1, float x2, float y2, float x3, float y3) {
  p_ensure(p);
  float x0 = p->cx, y0 = p->cy;
  const Mat& m = *p->m;
  // Estimates the curve's size on the canvas from its control polygon. Without scaling sc is 2, so
  // a polygon of length 60 gives ef = 2 * 60 * 0.5 / 3 = 20 and thus 22 pieces; 40 is the most.
  float sc = m_abs(m.a) + m_abs(m.b) + m_abs(m.c) + m_abs(m.d);
  float len = m_abs(x1 - x0) + m_abs(y1 - y0) + m_abs(x2 - x1) + m_abs(y2 - y1) + m_abs(x3 - x2) + m_abs(y3 - y2);
  float ef = clampf(sc * len * 0.5f / 3, 0, 1000);
  int e = (int)ef;
  int n = e < 38 ? e + 2 : 40;
  for (int i = 1; i <= n; i++) {
    float t = (float)i / n, u = 1 - t;
    // Weights of the cubic Bernstein form. The start point is not stored again: i begins at 1
    // because the path already ends there.
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    p_point(p, a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3);
  }
  p->cx = x3;
  p->cy = y3;
}

// No closing point is added: fills join the last point to the first anyway, and strokes look at
// the flag. The current point returns to the start of the subpath.
void p_close(PathCtx* p) {
  if (p->open && p->r->nsubs) p->r->subs[p->r->nsubs - 1] |= kClosed;
  p->open = false;
  p->cx = p->sx;
  p->cy = p->sy;
}

// Turns the end-point form of an SVG arc into a centre with two angles and draws it as cubics of
// at most about a quarter turn each.
void p_arc(PathCtx* p, float rx, float ry, float rot, bool large, bool sweep, float x, float y) {
  float x0 = p->cx, y0 = p->cy;
  rx = m_abs(rx);
  ry = m_abs(ry);
  // An ellipse without extent in one direction becomes a straight line, which also keeps the
  // divisions below away from zero.
  if (rx < 0.000001f || ry < 0.000001f) {
    p_line(p, x, y);
    return;
  }
  if (x0 == x && y0 == y) return;
  float phi = rot * kPi / 180;
  float cs = m_cos(phi), sn = m_sin(phi);
  float dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
  float x1p = cs * dx2 + sn * dy2;
  float y1p = -sn * dx2 + cs * dy2;
  float lam = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // Radii too small to span the two end points are enlarged just enough. Two points 20 apart with
  // radius 5 give lam = 4, so the radius doubles to 10 and the arc is a half circle.
  if (lam > 1) {
    float s = m_sqrt(lam);
    rx *= s;
    ry *= s;
  }
  float rx2 = rx * rx, ry2 = ry * ry;
  float numr = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
  float den = rx2 * y1p * y1p + ry2 * x1p * x1p;
  float coef = den > 0 && numr > 0 ? m_sqrt(numr / den) : 0;
  // Two ellipses of this size pass through both points; the sign picks the centre that fits the
  // two flags.
  if (large == sweep) coef = -coef;
  float cxp = coef * rx * y1p / ry;
  float cyp = -coef * ry * x1p / rx;
  float ccx = cs * cxp - sn * cyp + (x0 + x) / 2;
  float ccy = sn * cxp + cs * cyp + (y0 + y) / 2;
  float t1 = m_atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
  float t2 = m_atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
  float span = t2 - t1;
  // The difference of two angles may point the wrong way round. A whole turn is added or taken off
  // so that its sign follows the sweep flag.
  if (!sweep && span > 0) span -= 2 * kPi;
  if (sweep && span < 0) span += 2 * kPi;
  // The 0.999 rounds up without letting tiny errors add a piece: a half turn gives 2.999 and so 2
  // pieces.
  int n = (int)clampf(m_abs(span) / (kPi / 2) + 0.999f, 1, 8);
  float piece = span / n;
  // Handle length for a circular arc of this angle, 4/3 * tan(piece/4). A quarter turn gives
  // 0.5523, the same value as kKappa.
  float k = 4.0f / 3 * m_sin(piece / 4) / m_cos(piece / 4);
  float a = t1;
  for (int i = 0; i < n; i++) {
    float b = a + piece;
    float ca = m_cos(a), sa = m_sin(a), cb = m_cos(b), sb = m_sin(b);
    float ux1 = ca - k * sa, uy1 = sa + k * ca;
    float ux2 = cb + k * sb, uy2 = sb - k * cb;
    auto X = [&](float ux, float uy) { return ccx + rx * cs * ux - ry * sn * uy; };
    auto Y = [&](float ux, float uy) { return ccy + rx * sn * ux + ry * cs * uy; };
    float ex = X(cb, sb), ey = Y(cb, sb);
    // The last piece ends on the exact point given, so rounding in the angles does not move what
    // follows.
    if (i == n - 1) {
      ex = x;
      ey = y;
    }
    p_cubic(p, X(ux1, uy1), Y(ux1, uy1), X(ux2, uy2), Y(ux2, uy2), ex, ey);
    a = b;
  }
}

// Path data. Malformed data ends the path; what was built stays.
void path_data(PathCtx* pc, const char* p, const char* e) {
  char cmd = 0;
  char prev = 0;
  float lcx = 0, lcy = 0;  // last control point for S and T
  while (true) {
    p = skip_sep(p, e);
    if (p >= e) break;
    char c = *p;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) {
      if (!strchr("MLHVCSQTAZmlhvcsqtaz", c)) break;
      cmd = c;
      p++;
    } else {
      // A number without a letter repeats the last command. There is nothing to repeat at the
      // start or after a close, so the path ends there.
      if (!cmd || cmd == 'Z' || cmd == 'z') break;
      // Further pairs after a move are lines: "M0 0 10 0 10 10" is one move and two lines.
      if (cmd == 'M') cmd = 'L';
      if (cmd == 'm') cmd = 'l';
    }
    bool rel = cmd >= 'a';
    char uc = rel ? (char)(cmd - 32) : cmd;
    float v[7];
    int need = uc == 'M' || uc == 'L' || uc == 'T' ? 2 : uc == 'H' || uc == 'V' ? 1 : uc == 'C' ? 6 : uc == 'S' || uc == 'Q' ? 4 : uc == 'A' ? 7 : 0;
    bool ok = true;
    for (int i = 0; i < need; i++) {
      p = skip_sep(p, e);
      // The two arc flags are single characters that may be run together with what follows, as in
      // "a5 5 0 0110 0"; num() would read "0110" as one number.
      if (uc == 'A' && (i == 3 || i == 4)) {
        if (p < e && (*p == '0' || *p == '1')) {
          v[i] = (float)(*p - '0');
          p++;
          continue;
        }
        ok = false;
        break;
      }
      const char* q = num(p, e, &v[i]);
      if (q == p) {
        ok = false;
        break;
      }
      p = q;
    }
    // A command whose numbers are incomplete is dropped whole, so no half-read shape is drawn.
    if (!ok) break;
    float ox = rel ? pc->cx : 0, oy = rel ? pc->cy : 0;
    switch (uc) {
      case 'M':
        p_move(pc, ox + v[0], oy + v[1]);
        break;
      case 'L':
        p_line(pc, ox + v[0], oy + v[1]);
        break;
      case 'H':
        p_line(pc, ox + v[0], pc->cy);
        break;
      case 'V':
        p_line(pc, pc->cx, oy + v[0]);
        break;
      case 'C':
        p_cubic(pc, ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
        lcx = ox + v[2];
        lcy = oy + v[3];
        break;
      case 'S': {
        float x1 = pc->cx, y1 = pc->cy;
        // The first control point mirrors the previous curve's second one about the current point:
        // with that at (8,5) and the current point at (10,5) it is (12,5). After anything but C or
        // S it is the current point itself.
        if (prev == 'C' || prev == 'S') {
          x1 = 2 * pc->cx - lcx;
          y1 = 2 * pc->cy - lcy;
        }
        p_cubic(pc, x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        lcx = ox + v[0];
        lcy = oy + v[1];
        break;
      }
      case 'Q':
      case 'T': {
        float qx, qy, x3, y3;
        if (uc == 'Q') {
          qx = ox + v[0];
          qy = oy + v[1];
          x3 = ox + v[2];
          y3 = oy + v[3];
        } else {
          qx = pc->cx;
          qy = pc->cy;
          if (prev == 'Q' || prev == 'T') {
            qx = 2 * pc->cx - lcx;
            qy = 2 * pc->cy - lcy;
          }
          x3 = ox + v[0];
          y3 = oy + v[1];
        }
        float x0 = pc->cx, y0 = pc->cy;
        // A quadratic is raised to a cubic with the same shape by placing each control point two
        // thirds of the way from an end point to the quadratic's own one.
        p_cubic(pc, x0 + 2.0f / 3 * (qx - x0), y0 + 2.0f / 3 * (qy - y0), x3 + 2.0f / 3 * (qx - x3),
                y3 + 2.0f / 3 * (qy - y3), x3, y3);
        // Keeps the quadratic control point, not the raised ones, because a following T has to
        // mirror this one.
        lcx = qx;
        lcy = qy;
        break;
      }
      case 'A':
        p_ensure(pc);
        p_arc(pc, v[0], v[1], v[2], v[3] != 0, v[4] != 0, ox + v[5], oy + v[6]);
        break;
      case 'Z':
        p_close(pc);
        break;
    }
    // Recorded in upper case, so that the checks for S and T treat relative and absolute commands
    // alike.
    prev = uc;
    if (pc->r->error) break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Fill and stroke of one element.

void poly_edges(SvgRenderer* r, const float* x, const float* y, int n) {
  // Twice the signed area; its sign tells the direction of the outline. Negative ones are walked
  // backwards, so all pieces of a stroke wind the same way and overlaps add up under the non-zero
  // rule instead of cancelling into holes.
  float area = 0;
  for (int i = 0; i < n; i++) {
    int j = (i + 1) % n;
    area += x[i] * y[j] - x[j] * y[i];
  }
  for (int i = 0; i < n; i++) {
    int a = area < 0 ? n - 1 - i : i;
    int b = area < 0 ? (n - 2 - i + n) % n : (i + 1) % n;
    add_edge(r, x[a], y[a], x[b], y[b]);
  }
}

void octagon(SvgRenderer* r, float cx, float cy, float rad) {
  static const float c8[8] = {1, 0.70710678f, 0, -0.70710678f, -1, -0.70710678f, 0, 0.70710678f};
  float x[8], y[8];
  for (int i = 0; i < 8; i++) {
    x[i] = cx + rad * c8[i];
    // Starting six entries later turns the cosine table into sines, so one table serves both
    // coordinates.
    y[i] = cy + rad * c8[(i + 6) % 8];
  }
  poly_edges(r, x, y, 8);
}

// The rectangle around one segment, rad to each side and flush with its ends. Segments too short
// to have a direction are skipped before the division by their length.
void seg_rect(SvgRenderer* r, float x0, float y0, float x1, float y1, float rad) {
  float dx = x1 - x0, dy = y1 - y0;
  float len = m_sqrt(dx * dx + dy * dy);
  if (len < 0.0001f) return;
  float nx = -dy / len * rad, ny = dx / len * rad;
  float x[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx};
  float y[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
  poly_edges(r, x, y, 4);
}

// A share of 0..1 as 0..256, so that full opacity is exactly 256 and the rasteriser can copy the
// paint.
inline int factor(float v) { return (int)clampf(v * 256, 0, 256); }

void fill_and_stroke(SvgRenderer* r, const SvgStyle& s, bool fills) {
  // Points may be left from a path that ran into a limit; they are not drawn, but the lists are
  // still emptied at the end.
  if (!r->error && r->npts >= 2 && !s.hidden) {
    if (fills && s.fill != kNone) {
      for (int i = 0; i < r->nsubs; i++) {
        int a = (int)(r->subs[i] & ~kClosed);
        int b = i + 1 < r->nsubs ? (int)(r->subs[i + 1] & ~kClosed) : r->npts;
        if (b - a < 2) continue;
        for (int k = a; k < b; k++) {
          // The last point is joined to the first, so open subpaths are filled as if closed.
          int j = k + 1 < b ? k + 1 : a;
          add_edge(r, r->xs[k], r->ys[k], r->xs[j], r->ys[j]);
        }
      }
      rasterise(r, s.fill, factor(s.opacity * s.fill_op * s.fill_a), s.evenodd);
      r->nedges = 0;
    }
    if (s.stroke != kNone && s.stroke_w > 0 && !r->error) {
      const Mat& m = s.m;
      // Points are already on the canvas, so the width has to be scaled as well. The root of the
      // determinant is the mean scale: factors 2 and 8 give 4. h is half the width.
      float h = s.stroke_w * m_sqrt(m_abs(m.a * m.d - m.b * m.c)) * 0.5f;
      h = clampf(h, 0, kCoordMax);
      // Strokes are drawn at least 0.7 pixels wide, so thin ones do not break up between the
      // sample lines; they are made fainter instead, further down.
      float rad = h > 0.35f ? h : 0.35f;
      for (int i = 0; i < r->nsubs && !r->error; i++) {
        bool closed = (r->subs[i] & kClosed) != 0;
        int a = (int)(r->subs[i] & ~kClosed);
        int b = i + 1 < r->nsubs ? (int)(r->subs[i + 1] & ~kClosed) : r->npts;
        int n = b - a;
        if (n < 2) continue;
        const float* x = r->xs + a;
        const float* y = r->ys + a;
        for (int k = 0; k + 1 < n; k++) seg_rect(r, x[k], y[k], x[k + 1], y[k + 1], rad);
        // The rectangles end square and leave a wedge open at each bend; an octagon on the inner
        // points fills it. Thinner strokes go without, sparing eight edges a point.
        if (rad >= 0.6f)
          for (int k = 1; k + 1 < n; k++) octagon(r, x[k], y[k], rad);
        // A closed subpath gets its missing last segment and joints at both of its ends. With two
        // points the segment would only repeat the first one.
        if (closed && n > 2) {
          seg_rect(r, x[n - 1], y[n - 1], x[0], y[0], rad);
          if (rad >= 0.6f) {
            octagon(r, x[0], y[0], rad);
            octagon(r, x[n - 1], y[n - 1], rad);
          }
        }
      }
      int f = factor(s.opacity * s.stroke_op * s.stroke_a);
      // Makes up for the widened stroke: with h = 0.175 the line is drawn twice as wide as asked
      // for, so its opacity is halved.
      if (h < 0.35f) f = (int)clampf((float)f * (h / 0.35f), 0, 256);
      rasterise(r, s.stroke, f, false);
      r->nedges = 0;
    }
  }
  // The lists are shared by all shapes and must be empty before the next one; their memory is
  // kept.
  r->npts = 0;
  r->nsubs = 0;
  r->nedges = 0;
}

constexpr float kKappa = 0.5522848f;

void draw_shape(SvgRenderer* r, const SvgStyle& s, const Tag& t) {
  if (s.hidden || r->error) return;
  // The current point starts at the origin with no subpath open, so each element builds its path
  // independently.
  PathCtx pc = {r, &s.m, 0, 0, 0, 0, false};
  bool fills = true;
  if (is(t, "path")) {
    const char* v;
    int n;
    if (attr(t, "d", &v, &n)) path_data(&pc, v, v + n);
  } else if (is(t, "rect")) {
    // The negative radii stand for "not given", which must be told apart from 0: a missing radius
    // takes the value of the other, while an explicit 0 gives square corners.
    float x = 0, y = 0, w = 0, h = 0, rx = -1, ry = -1;
    attr_len(t, "x", 100, &x);
    attr_len(t, "y", 100, &y);
    attr_len(t, "width", 100, &w);
    attr_len(t, "height", 100, &h);
    if (!(w > 0 && h > 0)) return;
    bool hx = attr_len(t, "rx", 100, &rx) && rx >= 0;
    bool hy = attr_len(t, "ry", 100, &ry) && ry >= 0;
    if (!hx && hy) rx = ry;
    if (!hy && hx) ry = rx;
    if (!hx && !hy) rx = ry = 0;
    // Radii over half a side are cut to it, so the two arcs on that side meet and do not overlap.
    if (rx > w / 2) rx = w / 2;
    if (ry > h / 2) ry = h / 2;
    if (rx > 0 && ry > 0) {
      float kx = kKappa * rx, ky = kKappa * ry;
      p_move(&pc, x + rx, y);
      p_line(&pc, x + w - rx, y);
      p_cubic(&pc, x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
      p_line(&pc, x + w, y + h - ry);
      p_cubic(&pc, x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
      p_line(&pc, x + rx, y + h);
      p_cubic(&pc, x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
      p_line(&pc, x, y + ry);
      p_cubic(&pc, x, y + ry - ky, x + rx - kx, y, x + rx, y);
    } else {
      p_move(&pc, x, y);
      p_line(&pc, x + w, y);
      p_line(&pc, x + w, y + h);
      p_line(&pc, x, y + h);
    }
    p_close(&pc);
  } else if (is(t, "circle") || is(t, "ellipse")) {
    float cx = 0, cy = 0, rx = 0, ry = 0;
    attr_len(t, "cx", 100, &cx);
    attr_len(t, "cy", 100, &cy);
    if (is(t, "circle")) {
      attr_len(t, "r", 100, &rx);
      ry = rx;
    } else {
      attr_len(t, "rx", 100, &rx);
      attr_len(t, "ry", 100, &ry);
    }
    if (!(rx > 0 && ry > 0)) return;
    float kx = kKappa * rx, ky = kKappa * ry;
    p_move(&pc, cx + rx, cy);
    // Four quarter arcs starting at the rightmost point, each a cubic whose handles are kKappa
    // times the radius long.
    p_cubic(&pc, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    p_cubic(&pc, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    p_cubic(&pc, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    p_cubic(&pc, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    p_close(&pc);
  } else if (is(t, "line")) {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    attr_len(t, "x1", 100, &x1);
    attr_len(t, "y1", 100, &y1);
    attr_len(t, "x2", 100, &x2);
    attr_len(t, "y2", 100, &y2);
    p_move(&pc, x1, y1);
    p_line(&pc, x2, y2);
    // A line encloses nothing, so only its stroke is drawn.
    fills = false;
  } else if (is(t, "polyline") || is(t, "polygon")) {
    const char* v;
    int n;
    if (!attr(t, "points", &v, &n)) return;
    const char* p = v;
    const char* e = v + n;
    bool firstp = true;
    while (!r->error) {
      float x, y;
      p = skip_sep(p, e);
      const char* q = num(p, e, &x);
      if (q == p) break;
      p = skip_sep(q, e);
      q = num(p, e, &y);
      // A trailing x without its y is dropped; the points before it are still drawn.
      if (q == p) break;
      p = q;
      if (firstp)
        p_move(&pc, x, y);
      else
        p_line(&pc, x, y);
      firstp = false;
    }
    if (is(t, "polygon")) p_close(&pc);
  } else {
    return;
  }
  fill_and_stroke(r, s, fills);
}

// ---------------------------------------------------------------------------------------------------
// Styles.

void trim(const char** p, int* n) {
  const char* s = *p;
  const char* e = s + *n;
  while (s < e && sep(*s)) s++;
  while (e > s && (sep(e[-1]) || e[-1] == ';')) e--;
  // Cuts off "!important" and the blanks before it. The mark carries no weight here: order alone
  // decides which declaration wins.
  if (e - s >= 10) {
    const char* b = e - 10;
    bool imp = true;
    static const char kImp[] = "!important";
    for (int i = 0; i < 10; i++)
      if (lower(b[i]) != kImp[i]) imp = false;
    if (imp) {
      e = b;
      while (e > s && sep(e[-1])) e--;
    }
  }
  *p = s;
  *n = (int)(e - s);
}

// Only p is lowered, so w must be given in lower case.
bool ieq(const char* p, int n, const char* w) {
  if ((int)strlen(w) != n) return false;
  for (int i = 0; i < n; i++)
    if (lower(p[i]) != w[i]) return false;
  return true;
}

uint32_t grad_color(SvgRenderer* r, const char* id, int il, int depth, float* alpha);

// Turns a paint value into a colour or kNone. False means the value was not understood and the
// caller keeps what it inherited. alpha differs from 1 only for a gradient.
bool paint(SvgRenderer* r, const SvgStyle& s, const char* v, int n, uint32_t* out, float* alpha) {
  *alpha = 1;
  if (ieq(v, n, "currentcolor")) {
    *out = s.color;
    return true;
  }
  if (ieq(v, n, "none")) {
    *out = kNone;
    return true;
  }
  if (n >= 4 && ieq(v, 4, "url(")) {
    const char* p = v + 4;
    const char* e = v + n;
    while (p < e && (*p == '"' || *p == '\'' || ws(*p) || *p == '#')) p++;
    const char* id = p;
    while (p < e && *p != '"' && *p != '\'' && *p != ')') p++;
    *out = grad_color(r, id, (int)(p - id), 0, alpha);
    // A gradient that is transparent throughout counts as no paint, which saves building and
    // scanning its outline.
    if (*alpha <= 0) *out = kNone;
    return true;
  }
  uint64_t c;
  if (!css_color(v, n, &c)) return false;
  *out = c == 0xff000000ull ? kNone : (uint32_t)(c & 0xffffff);
  return true;
}

float opacity_val(const char* v, int n) {
  float f;
  const char* q = num(v, v + n, &f);
  // Something that is not a number counts as opaque.
  if (q == v) return 1;
  if (q < v + n && *q == '%') f /= 100;
  return clampf(f, 0, 1);
}

void apply_prop(SvgRenderer* r, SvgStyle* s, const char* name, int nl, const char* v, int vl) {
  trim(&v, &vl);
  uint32_t c;
  float a;
  if (ieq(name, nl, "fill")) {
    if (paint(r, *s, v, vl, &c, &a)) s->fill = c, s->fill_a = a;
  } else if (ieq(name, nl, "stroke")) {
    if (paint(r, *s, v, vl, &c, &a)) s->stroke = c, s->stroke_a = a;
  } else if (ieq(name, nl, "color")) {
    uint64_t cc;
    if (css_color(v, vl, &cc)) s->color = cc == 0xff000000ull ? kNone : (uint32_t)(cc & 0xffffff);
  } else if (ieq(name, nl, "stroke-width")) {
    float w;
    if (length(v, v + vl, 100, &w)) s->stroke_w = w;
  } else if (ieq(name, nl, "opacity")) {
    // Multiplied rather than set, because s starts as a copy of the parent's style: 0.5 inside 0.5
    // is drawn at 0.25. It is applied to each shape, not to a group as a whole.
    s->opacity *= opacity_val(v, vl);
  } else if (ieq(name, nl, "fill-opacity")) {
    s->fill_op = opacity_val(v, vl);
  } else if (ieq(name, nl, "stroke-opacity")) {
    s->stroke_op = opacity_val(v, vl);
  } else if (ieq(name, nl, "fill-rule")) {
    s->evenodd = ieq(v, vl, "evenodd");
  } else if (ieq(name, nl, "display")) {
    if (ieq(v, vl, "none")) s->hidden = true;
  } else if (ieq(name, nl, "visibility")) {
    if (ieq(v, vl, "hidden")) s->hidden = true;
  }
}

// Declarations "name: value; ..." applied in order.
void apply_decls(SvgRenderer* r, SvgStyle* s, const char* p, const char* e) {
  while (p < e) {
    const char* d = p;
    char q = 0;
    // A ";" inside quotes does not end the declaration.
    while (p < e && (q || *p != ';')) {
      if (q) {
        if (*p == q) q = 0;
      } else if (*p == '"' || *p == '\'') {
        q = *p;
      }
      p++;
    }
    const char* de = p;
    if (p < e) p++;
    const char* colon = (const char*)memchr(d, ':', (size_t)(de - d));
    if (!colon) continue;
    const char* n = d;
    int nl = (int)(colon - d);
    trim(&n, &nl);
    apply_prop(r, s, n, nl, colon + 1, (int)(de - colon - 1));
  }
}

bool has_class(const Tag& t, const char* c, int cl) {
  const char* v;
  int n;
  if (!attr(t, "class", &v, &n)) return false;
  const char* p = v;
  const char* e = v + n;
  while (p < e) {
    while (p < e && ws(*p)) p++;
    const char* w = p;
    while (p < e && !ws(*p)) p++;
    // Whole words only: class "ab" does not match "a".
    if (p - w == cl && !memcmp(w, c, (size_t)cl)) return true;
  }
  return false;
}

// Understands "*", "#id", ".class", "tag" and "tag.class". Selectors with combinators, attributes,
// pseudo-classes or several classes match nothing, so their rules have no effect.
bool sel_matches(const Tag& t, const char* s, int n) {
  while (n > 0 && ws(*s)) {
    s++;
    n--;
  }
  while (n > 0 && ws(s[n - 1])) n--;
  if (n <= 0) return false;
  if (n == 1 && *s == '*') return true;
  for (int i = 0; i < n; i++)
    if (ws(s[i]) || s[i] == '>' || s[i] == '+' || s[i] == '~' || s[i] == '[' || s[i] == ':') return false;
  if (*s == '#') {
    const char* v;
    int vl;
    return attr(t, "id", &v, &vl) && vl == n - 1 && !memcmp(v, s + 1, (size_t)vl);
  }
  if (*s == '.') {
    if (memchr(s + 1, '.', (size_t)(n - 1)) || memchr(s + 1, '#', (size_t)(n - 1))) return false;
    return has_class(t, s + 1, n - 1);
  }
  const char* dot = (const char*)memchr(s, '.', (size_t)n);
  if (memchr(s, '#', (size_t)n)) return false;
  int tl = dot ? (int)(dot - s) : n;
  if (tl != t.nlen || memcmp(s, t.name, (size_t)tl)) return false;
  if (!dot) return true;
  if (memchr(dot + 1, '.', (size_t)(n - tl - 1))) return false;
  return has_class(t, dot + 1, n - tl - 1);
}

// One matching member of the comma-separated list is enough, and the rule is applied once however
// many match.
bool rule_matches(const Tag& t, const Rule& ru) {
  const char* p = ru.sel;
  const char* e = ru.sel + ru.sl;
  while (p < e) {
    const char* c = (const char*)memchr(p, ',', (size_t)(e - p));
    if (!c) c = e;
    if (sel_matches(t, p, (int)(c - p))) return true;
    p = c + 1;
  }
  return false;
}

// Transform lists; each function is multiplied on the right.
Mat parse_transform(const char* p, const char* e) {
  Mat m = kIdentity;
  while (true) {
    p = skip_sep(p, e);
    const char* n = p;
    while (p < e && ((*p >= 'a' && *p <= 'z') || *p == 'X' || *p == 'Y')) p++;
    int nl = (int)(p - n);
    if (nl == 0) break;
    while (p < e && ws(*p)) p++;
    if (p >= e || *p != '(') break;
    p++;
    float v[6];
    int k = 0;
    while (true) {
      p = skip_sep(p, e);
      if (k == 6) break;
      const char* q = num(p, e, &v[k]);
      if (q == p) break;
      k++;
      p = q;
    }
    while (p < e && *p != ')') p++;
    if (p < e) p++;
    Mat t = kIdentity;
    auto nm = [&](const char* w) { return (int)strlen(w) == nl && !memcmp(n, w, (size_t)nl); };
    if (nm("matrix")) {
      if (k == 6) t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (nm("translate")) {
      // A missing second value means 0 for translate, but for scale it repeats the first.
      if (k >= 1) t = {1, 0, 0, 1, v[0], k >= 2 ? v[1] : 0};
    } else if (nm("scale")) {
      if (k >= 1) t = {v[0], 0, 0, k >= 2 ? v[1] : v[0], 0, 0};
    } else if (nm("rotate")) {
      if (k >= 1) {
        float a = v[0] * kPi / 180;
        float c = m_cos(a), s = m_sin(a);
        t = {c, s, -s, c, 0, 0};
        // Rotation about a point: move it to the origin, turn, and move back. Read right to left,
        // t2 is applied first.
        if (k >= 3) {
          Mat t1 = {1, 0, 0, 1, v[1], v[2]};
          Mat t2 = {1, 0, 0, 1, -v[1], -v[2]};
          t = mul(mul(t1, t), t2);
        }
      }
    } else if (nm("skewX")) {
      if (k >= 1) {
        float a = v[0] * kPi / 180;
        t = {1, 0, clampf(m_sin(a) / m_cos(a), -kNumMax, kNumMax), 1, 0, 0};
      }
    } else if (nm("skewY")) {
      if (k >= 1) {
        float a = v[0] * kPi / 180;
        t = {1, clampf(m_sin(a) / m_cos(a), -kNumMax, kNumMax), 0, 1, 0, 0};
      }
    }
    // An unknown function, or one with too few numbers, leaves t as the identity and so changes
    // nothing.
    m = mul(m, t);
  }
  return m;
}

// Later sources overwrite earlier ones: presentation attributes, then sheet rules in document
// order without regard to specificity, then the style attribute. "color" comes last among the
// attributes.
void apply_style(SvgRenderer* r, SvgStyle* s, const Tag& t) {
  static const char* const kPres[] = {"fill",    "stroke",    "stroke-width", "opacity",    "fill-opacity",
                                      "stroke-opacity", "fill-rule", "display", "visibility", "color"};
  for (const char* name : kPres) {
    const char* v;
    int n;
    if (attr(t, name, &v, &n)) apply_prop(r, s, name, (int)strlen(name), v, n);
  }
  for (int i = 0; i < r->nrules; i++)
    if (rule_matches(t, r->rules[i])) apply_decls(r, s, r->rules[i].decl, r->rules[i].decl + r->rules[i].dl);
  const char* v;
  int n;
  if (attr(t, "style", &v, &n)) apply_decls(r, s, v, v + n);
  // The element's own transform goes on the right, so it acts on the coordinates before the
  // parent's does.
  if (attr(t, "transform", &v, &n)) s->m = mul(s->m, parse_transform(v, v + n));
}

// ---------------------------------------------------------------------------------------------------
// Style sheets and gradients (the first pass).

void read_sheet(SvgRenderer* r, const char* p, const char* e) {
  while (p < e && r->nrules < kMaxRules) {
    while (p < e && (ws(*p) || *p == '}' || *p == ';')) p++;
    if (p >= e) break;
    if (e - p >= 2 && p[0] == '/' && p[1] == '*') {
      const char* q = find(p + 2, e, "*/");
      p = q ? q + 2 : e;
      continue;
    }
    // At-rules are skipped whole: up to the ";" for one like @import, or past the matching brace
    // for one with a block, so rules nested in @media are not used.
    if (*p == '@') {
      int depth = 0;
      while (p < e) {
        if (*p == '{') depth++;
        else if (*p == '}') {
          if (--depth <= 0) {
            p++;
            break;
          }
        } else if (*p == ';' && depth == 0) {
          p++;
          break;
        }
        p++;
      }
      continue;
    }
    const char* sel = p;
    while (p < e && *p != '{') p++;
    if (p >= e) break;
    const char* se = p++;
    int nsel = 1;
    for (const char* c = sel; c < se; c++) nsel += *c == ',';
    // Tested before anything is stored. The totals run on over all style elements of the document,
    // and reaching them ends the reading of this sheet.
    if (r->nsels + nsel > kMaxSelectors || r->sel_text + (se - sel) > kMaxSelectorText) break;
    r->nsels += nsel;
    r->sel_text += (int)(se - sel);
    const char* d = p;
    while (p < e && *p != '}') p++;
    Rule& ru = r->rules[r->nrules++];
    ru.sel = sel;
    ru.sl = (int)(se - sel);
    ru.decl = d;
    ru.dl = (int)(p - d);
    if (p < e) p++;
  }
}

// A stop's colour and its alpha: the colour's own alpha (transparent is 0) times stop-opacity, from the
// attributes or the style attribute, the style winning.
uint32_t stop_color(const Tag& t, float* alpha) {
  const char* v;
  int n;
  const char* cv = nullptr;
  int cn = 0;
  const char* ov = nullptr;
  int on = 0;
  if (attr(t, "stop-color", &v, &n)) {
    cv = v;
    cn = n;
  }
  if (attr(t, "stop-opacity", &v, &n)) {
    ov = v;
    on = n;
  }
  // Read after the two attributes so that its values replace theirs.
  if (attr(t, "style", &v, &n)) {
    const char* p = v;
    const char* e = v + n;
    while (p < e) {
      const char* d = p;
      while (p < e && *p != ';') p++;
      const char* de = p;
      if (p < e) p++;
      const char* colon = (const char*)memchr(d, ':', (size_t)(de - d));
      if (!colon) continue;
      const char* nm = d;
      int nl = (int)(colon - d);
      trim(&nm, &nl);
      if (ieq(nm, nl, "stop-color")) {
        cv = colon + 1;
        cn = (int)(de - colon - 1);
      } else if (ieq(nm, nl, "stop-opacity")) {
        ov = colon + 1;
        on = (int)(de - colon - 1);
      }
    }
  }
  float op = 1;
  if (ov) {
    trim(&ov, &on);
    op = opacity_val(ov, on);
  }
  *alpha = op;
  if (!cv) return 0;  // black, the initial stop colour
  trim(&cv, &cn);
  uint64_t c;
  if (!css_color(cv, cn, &c)) return 0;
  // css_color's value for a transparent colour. The alpha becomes 0 whatever the stop's opacity
  // says.
  if (c == 0xff000000ull) {
    *alpha = 0;
    return 0;
  }
  *alpha = op * (float)g_alpha / 100.0f;
  return (uint32_t)(c & 0xffffff);
}

void read_gradient(SvgRenderer* r, const Tag& t) {
  const char* v;
  int n;
  if (r->ngrads >= kMaxGrads || !attr(t, "id", &v, &n)) return;
  Grad& g = r->grads[r->ngrads++];
  g.id = v;
  g.il = n;
  g.href = nullptr;
  g.hl = 0;
  // Only references within the document are kept, and the "#" is dropped so the name can be
  // compared with ids directly.
  if (attr(t, "href", &v, &n) && n > 1 && v[0] == '#') {
    g.href = v + 1;
    g.hl = n - 1;
  }
  g.known = false;
  g.color = 0;
  g.alpha = 1;
  // Entered all the same: a gradient without content may take its stops from the one it refers to.
  if (t.selfclose) return;
  // Opaque stops give their plain mean. With translucent ones the mean is taken as the gradient is drawn over a
  // shape it spans, the stops evenly spaced: between two stops colour and alpha run linearly and unpremultiplied, as
  // librsvg draws them, so a stop fading out darkens towards its own colour (transparent is transparent black) and
  // adds transparency instead of painting opaque.
  double pr = 0, pg = 0, pb = 0, pa = 0;  // premultiplied sums over the segments
  double mr = 0, mg = 0, mb = 0;          // plain sums over the stops
  double lr = 0, lg = 0, lb = 0, la = 0;  // the previous stop
  int cnt = 0;
  bool opaque = true;
  const char* end = skip_element(t, r->end);
  const char* p = t.end;
  Tag u;
  while (next_tag(p, end, &u)) {
    p = u.end;
    if (u.closing || !is(u, "stop")) continue;
    float fa;
    const uint32_t c = stop_color(u, &fa);
    const double cr = (c >> 16) & 255, cg = (c >> 8) & 255, cb = c & 255, ca = fa;
    mr += cr, mg += cg, mb += cb;
    opaque = opaque && fa >= 1;
    if (cnt) {
      // The exact integral of colour times alpha when both run linearly. From opaque red 255 to
      // transparent black it is 255 / 3 = 85, with a mean alpha of 0.5; dividing gives a red of
      // 170.
      auto seg = [&](double c0, double c1) { return (c0 * la + c1 * ca) / 3 + (c0 * ca + c1 * la) / 6; };
      pr += seg(lr, cr);
      pg += seg(lg, cg);
      pb += seg(lb, cb);
      pa += (la + ca) / 2;
    }
    lr = cr, lg = cg, lb = cb, la = ca;
    cnt++;
  }
  if (opaque) {
    pr = mr, pg = mg, pb = mb, pa = cnt;
  } else if (cnt == 1) {
    pr = lr * la, pg = lg * la, pb = lb * la, pa = la;
  } else if (cnt > 1) {
    pr /= cnt - 1, pg /= cnt - 1, pb /= cnt - 1, pa /= cnt - 1;
  }
  if (cnt) {
    if (pa > 0) {
      // Dividing by the alpha undoes the premultiplication, or takes the plain mean for opaque
      // stops, where pa is the count. The small addend keeps a value like 169.9999999999 from
      // being cut down to 169.
      auto ch = [&](double v) { return (uint32_t)std::min(255.0, v / pa + 1e-9); };
      g.color = ch(pr) << 16 | ch(pg) << 8 | ch(pb);
    }
    g.alpha = opaque ? 1.0f : (float)pa;
    g.known = true;
  }
}

// Finds the first gradient with this id and follows its href while it has no stops of its own. At
// most three references are followed, so a circle of them ends; the fallback is a mid grey.
uint32_t grad_color(SvgRenderer* r, const char* id, int il, int depth, float* alpha) {
  *alpha = 1;
  for (int i = 0; i < r->ngrads; i++) {
    const Grad& g = r->grads[i];
    if (g.il != il || memcmp(g.id, id, (size_t)il)) continue;
    if (g.known) {
      *alpha = g.alpha;
      return g.color;
    }
    if (g.href && depth < 3) return grad_color(r, g.href, g.hl, depth + 1, alpha);
    return 0x808080;
  }
  return 0x808080;
}

// Runs before anything is drawn, so shapes may use rules and gradients that stand later in the
// document.
void first_pass(SvgRenderer* r) {
  const char* p = r->doc;
  Tag t;
  while (next_tag(p, r->end, &t)) {
    p = t.end;
    if (t.closing) continue;
    if (is(t, "style") && !t.selfclose) {
      const char* s = t.end;
      // The sheet ends at the next "<". If that begins a CDATA section, the sheet is the section's
      // content instead.
      const char* e = (const char*)memchr(s, '<', (size_t)(r->end - s));
      if (!e) e = r->end;
      if (r->end - e >= 9 && !memcmp(e, "<![CDATA[", 9)) {
        s = e + 9;
        e = find(s, r->end, "]]>");
        if (!e) e = r->end;
      }
      read_sheet(r, s, e);
    } else if (is(t, "linearGradient") || is(t, "radialGradient")) {
      read_gradient(r, t);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The walk over the document.

const char* walk(SvgRenderer* r, const char* p, const SvgStyle& parent, int depth, bool root);

// Elements whose content is not drawn where it stands. Those inside defs can still be reached
// through use, because find_id searches the whole document.
bool skipped(const Tag& t) {
  static const char* const kSkip[] = {"defs",  "clipPath",       "mask",           "symbol", "pattern", "marker",
                                      "title", "desc",           "metadata",       "text",   "linearGradient",
                                      "radialGradient", "filter", "style", "script", "foreignObject"};
  for (const char* n : kSkip)
    if (is(t, n)) return true;
  return false;
}

// Scans from the start of the document on each call, so the first element with the id wins. out is
// overwritten even when nothing is found.
bool find_id(SvgRenderer* r, const char* id, int il, Tag* out) {
  const char* p = r->doc;
  while (next_tag(p, r->end, out)) {
    p = out->end;
    const char* v;
    int n;
    if (!out->closing && attr(*out, "id", &v, &n) && n == il && !memcmp(v, id, (size_t)il)) return true;
  }
  return false;
}

// Fits viewBox vb into a viewport of vw x vh: "none" scales each axis, otherwise the smaller scale, centred.
Mat fit_view(const Tag& t, const float vb[4], float vw, float vh) {
  const char* v;
  int n;
  bool none = attr(t, "preserveAspectRatio", &v, &n) && n >= 4 && !memcmp(v, "none", 4);
  float sx = vw / vb[2], sy = vh / vb[3];
  if (none) return {sx, 0, 0, sy, -vb[0] * sx, -vb[1] * sy};
  // Viewing "0 0 100 50" in 200 x 200 gives the scales 2 and 4; 2 is used and the drawing moves
  // down by (200 - 100) / 2 = 50.
  float s = sx < sy ? sx : sy;
  return {s, 0, 0, s, (vw - vb[2] * s) / 2 - vb[0] * s, (vh - vb[3] * s) / 2 - vb[1] * s};
}

void draw_element(SvgRenderer* r, const Tag& t, const SvgStyle& parent, int depth, const char** after,
                  bool target);

// Draws the referenced element with the style of the use element as its parent. s is a private
// copy, so the shift by x and y does not reach the siblings.
void draw_use(SvgRenderer* r, const Tag& t, SvgStyle s, int depth) {
  if (r->use_depth >= kMaxUse) return;
  const char* v;
  int n;
  if (!attr(t, "href", &v, &n) || n < 2 || v[0] != '#') return;
  if (r->use_refs++ >= kMaxUseRefs) {
    r->error = true;
    return;
  }
  Tag target;
  if (!find_id(r, v + 1, n - 1, &target)) return;
  // Counted at each reference, not once per target, since the text is walked again each time. The
  // check comes before the drawing it has to prevent.
  r->use_text += (uint64_t)(skip_element(target, r->end) - target.start);
  if (r->use_text > kMaxUseText) {
    r->error = true;
    return;
  }
  float x = 0, y = 0;
  attr_len(t, "x", 100, &x);
  attr_len(t, "y", 100, &y);
  s.m = mul(s.m, Mat{1, 0, 0, 1, x, y});
  float vb[4];
  bool viewport = (is(target, "symbol") || is(target, "svg")) && view_box(target, vb);
  if (viewport) {
    // The size comes from the use element if given there, then from the target, then from the
    // viewport of the whole picture.
    float vw = r->vp_w, vh = r->vp_h;
    if (!attr_len(t, "width", r->vp_w, &vw)) attr_len(target, "width", r->vp_w, &vw);
    if (!attr_len(t, "height", r->vp_h, &vh)) attr_len(target, "height", r->vp_h, &vh);
    if (vw > 0 && vh > 0) s.m = mul(s.m, fit_view(target, vb, vw, vh));
  }
  if (s.hidden) return;
  r->use_depth++;
  const char* after;
  // The end position is dropped: the walk continues after the use element, not after its target.
  draw_element(r, target, s, depth, &after, true);
  r->use_depth--;
}

// One element and its content; *after is where the walk continues. A symbol is drawn only as a use target.
void draw_element(SvgRenderer* r, const Tag& t, const SvgStyle& parent, int depth, const char** after,
                  bool target) {
  bool group = is(t, "g") || is(t, "a") || is(t, "svg") || is(t, "switch") || (target && is(t, "symbol"));
  if (!group && skipped(t)) {
    *after = skip_element(t, r->end);
    return;
  }
  SvgStyle s = parent;
  apply_style(r, &s, t);
  if (is(t, "use")) {
    draw_use(r, t, s, depth);
    *after = skip_element(t, r->end);
    return;
  }
  if (group) {
    // A hidden group is skipped with its content, and so is one nested deeper than kMaxDepth,
    // which bounds the recursion.
    if (!t.selfclose && depth < kMaxDepth && !s.hidden)
      *after = walk(r, t.end, s, depth + 1, false);
    else
      *after = skip_element(t, r->end);
    return;
  }
  draw_shape(r, s, t);
  *after = skip_element(t, r->end);
}

// Draws the children starting at p until the end tag that closes their parent.
const char* walk(SvgRenderer* r, const char* p, const SvgStyle& parent, int depth, bool root) {
  Tag t;
  while (!r->error && next_tag(p, r->end, &t)) {
    if (t.closing) {
      // Inside a group an end tag of any name closes it. At the top level stray end tags are
      // passed over, and only that of the svg ends the drawing.
      if (!root || is(t, "svg")) return t.end;
      p = t.end;
      continue;
    }
    draw_element(r, t, parent, depth, &p, false);
  }
  return r->end;
}

}  // namespace

// Returns 0 without an svg element, leaving w and h untouched; otherwise the code of size_of, with
// both sides rounded and held in 1..4096.
int svg_size(const char* data, uint32_t len, int* w, int* h) {
  if (!data) return 0;
  Tag t;
  if (!root_tag(data, data + len, &t)) return 0;
  float fw, fh;
  int res = size_of(t, &fw, &fh);
  *w = round_side(fw);
  *h = round_side(fh);
  return res;
}

uint8_t* svg_render(Zone* z, const char* data, uint32_t len, uint32_t bg, int w, int h) {
  if (!data || w <= 0 || h <= 0) return nullptr;
  Tag root;
  if (!root_tag(data, data + len, &root)) return nullptr;
  // Zeroed memory is relied on: the list pointers start null and the counts and capacities at 0,
  // which the growing code takes as "not yet allocated".
  SvgRenderer* r = (SvgRenderer*)zone_calloc(z, 1, sizeof(SvgRenderer));
  if (!r) return nullptr;
  r->z = z;
  r->doc = data;
  r->end = data + len;
  r->w = w;
  r->h = h;
  r->px = (uint8_t*)zone_alloc(z, (uint64_t)w * h * 3);
  // One block for both halves the rasteriser uses. It must start zeroed, because only touched
  // columns are cleared after a row.
  r->cov = (int32_t*)zone_calloc(z, 2 * ((uint64_t)w + 2), 4);
  if (!r->px || !r->cov) {
    zone_free(r->px);
    zone_free(r->cov);
    zone_free(r);
    return nullptr;
  }
  for (uint64_t i = 0; i < (uint64_t)w * h; i++) {
    r->px[3 * i] = (uint8_t)(bg >> 16);
    r->px[3 * i + 1] = (uint8_t)(bg >> 8);
    r->px[3 * i + 2] = (uint8_t)bg;
  }
  first_pass(r);
  SvgStyle s;
  // Initial values of the inherited properties: black fill, no stroke, width 1 and full opacity. m
  // is set below in each of the three branches.
  s.fill = 0;
  s.stroke = kNone;
  s.color = 0;
  s.stroke_w = 1;
  s.opacity = s.fill_op = s.stroke_op = 1;
  s.fill_a = s.stroke_a = 1;
  s.evenodd = false;
  s.hidden = false;
  float iw, ih;
  size_of(root, &iw, &ih);
  float vb[4];
  if (view_box(root, vb)) {
    r->vp_w = vb[2];
    r->vp_h = vb[3];
    float sx = (float)w / vb[2], sy = (float)h / vb[3];
    const char* v;
    int n;
    bool has = attr(root, "preserveAspectRatio", &v, &n);
    if (has && n >= 4 && !memcmp(v, "none", 4)) {
      s.m = {sx, 0, 0, sy, -vb[0] * sx, -vb[1] * sy};
    } else {
      bool slice = false;
      if (has && n > 4)
        for (int i = 0; i + 5 <= n; i++)
          if (!memcmp(v + i, "slice", 5)) slice = true;
      // "slice" covers the canvas with the larger scale and lets the rest hang over; otherwise the
      // smaller scale shows the whole viewBox.
      float sc = slice ? (sx > sy ? sx : sy) : (sx < sy ? sx : sy);
      float ax = 0.5f, ay = 0.5f;
      if (has && n >= 4 && !memcmp(v, "xMin", 4)) ax = 0;
      if (has && n >= 4 && !memcmp(v, "xMax", 4)) ax = 1;
      if (has && n >= 8 && !memcmp(v + 4, "YMin", 4)) ay = 0;
      if (has && n >= 8 && !memcmp(v + 4, "YMax", 4)) ay = 1;
      // The spare room, negative when slicing, is shared out by ax and ay: 0 puts the drawing at
      // the start, 0.5 in the middle and 1 at the end. The viewBox origin is then moved onto that
      // place.
      s.m = {sc, 0, 0, sc, (w - vb[2] * sc) * ax - sc * vb[0], (h - vb[3] * sc) * ay - sc * vb[1]};
    }
  } else {
    r->vp_w = iw;
    r->vp_h = ih;
    // Without a viewBox the document's own size is stretched to the canvas on each axis.
    s.m = {(float)w / iw, 0, 0, (float)h / ih, 0, 0};
  }
  // The root's own attributes come after the viewBox mapping, so a transform on it acts in viewBox
  // units.
  apply_style(r, &s, root);
  if (!root.selfclose && !s.hidden) walk(r, root.end, s, 0, true);
  // The pixel block passes to the caller, while the working lists are freed here; xs takes ys with
  // it.
  uint8_t* out = r->px;
  zone_free(r->cov);
  zone_free(r->xs);
  zone_free(r->subs);
  zone_free(r->edges);
  zone_free(r);
  return out;
}
