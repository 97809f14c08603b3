// TrueType reader and rasteriser: the table directory, the format-4 Unicode cmap, horizontal metrics, simple and
// composite outlines flattened into edges in 1/16 pixel, and a non-zero-winding scan converter with four sample
// lines per pixel row. Every read is checked against the end of the file; a glyph that does not parse has no image.
#include "render/ttf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_POINTS = 4000;  // a simple glyph with more points is skipped
constexpr int MAX_DEPTH = 4;      // composite levels drawn: 0 to 4
constexpr int MAX_WIDTH = 399;    // widest glyph image
// What one character may cost, whatever its file says: edges kept, glyph records walked.
constexpr int32_t MAX_EDGES = 1 << 15;
constexpr int MAX_VISITS = 256;
constexpr int64_t COORD_LIMIT = int64_t(1) << 24;  // 1/16 pixel: a million pixels either way
constexpr int64_t XF_LIMIT = int64_t(1) << 20;     // F2Dot14 matrix entries: 64 times either way

inline bool has(uint64_t len, int64_t off, int64_t n) {
  return off >= 0 && n >= 0 && uint64_t(off) <= len && uint64_t(n) <= len - uint64_t(off);
}
inline uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline int32_t s16(const uint8_t* p) { return int16_t(u16(p)); }
inline uint32_t u32(const uint8_t* p) { return u16(p) << 16 | u16(p + 2); }

// round(a / b) and ceil(a / b) for b > 0, halves away from zero.
inline int64_t rdiv(int64_t a, int64_t b) { return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b)); }
inline int64_t cdiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
inline int64_t clamp64(int64_t v, int64_t lim) { return std::clamp(v, -lim, lim); }
inline int16_t to16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

int64_t tab(const uint8_t* d, uint64_t len, const char* tag) {
  if (len < 12) return -1;
  const uint32_t n = u16(d + 4);
  for (uint32_t i = 0; i < n && has(len, 12 + 16 * int64_t(i), 16); i++) {
    const uint8_t* r = d + 12 + 16 * i;
    if (memcmp(r, tag, 4) != 0) continue;
    const uint32_t off = u32(r + 8);
    return off < len ? int64_t(off) : -1;
  }
  return -1;
}

int32_t glyph_index(const TtfFace* f, uint32_t code) {
  if (code >= 0x10000 || f->cmap4 < 0) return 0;
  const uint8_t* d = f->data;
  const int64_t sub = f->cmap4;
  const int64_t segx2 = u16(d + sub + 6);
  const int64_t ends = sub + 14, starts = ends + segx2 + 2, deltas = starts + segx2, ranges = deltas + segx2;
  for (int64_t i = 0; i < segx2 / 2; i++) {
    if (!has(f->len, ends + 2 * i, 2)) return 0;
    if (u16(d + ends + 2 * i) < code) continue;
    if (!has(f->len, ranges + 2 * i, 2)) return 0;
    const uint32_t start = u16(d + starts + 2 * i), delta = u16(d + deltas + 2 * i);
    const uint32_t ro = u16(d + ranges + 2 * i);
    if (code < start) return 0;
    if (ro == 0) return int32_t((code + delta) & 0xffff);
    const int64_t at = ranges + 2 * i + ro + 2 * int64_t(code - start);
    if (!has(f->len, at, 2)) return 0;
    const uint32_t id = u16(d + at);
    return id ? int32_t((id + delta) & 0xffff) : 0;
  }
  return 0;
}

int32_t advance(const TtfFace* f, int32_t glyph) {
  const int64_t at = f->hmtx + 4 * int64_t(std::min(glyph, f->n_hmetrics - 1));
  return has(f->len, at, 2) ? int32_t(u16(f->data + at)) : 0;
}

// The glyph's bytes, or false for a missing, empty or damaged one.
bool glyph_off(const TtfFace* f, int32_t glyph, int64_t& off, int64_t& size) {
  if (glyph < 0 || glyph >= f->n_glyphs) return false;
  int64_t a, b;
  if (!f->loca_long) {
    const int64_t at = f->loca + 2 * int64_t(glyph);
    if (!has(f->len, at, 4)) return false;
    a = 2 * int64_t(u16(f->data + at));
    b = 2 * int64_t(u16(f->data + at + 2));
  } else {
    const int64_t at = f->loca + 4 * int64_t(glyph);
    if (!has(f->len, at, 8)) return false;
    a = u32(f->data + at);
    b = u32(f->data + at + 4);
  }
  if (b <= a || !has(f->len, f->glyf + a, b - a)) return false;
  off = f->glyf + a;
  size = b - a;
  return true;
}

// Edges of one glyph in 1/16 pixel, y growing downward.
struct Edge {
  int32_t x0, y0, x1, y1;
};

struct Edges {
  Edge* e = nullptr;
  int32_t n = 0, cap = 0;
  int64_t scale = 0;   // pixel size x 2^20 / upem
  int64_t base16 = 0;  // the baseline, ascent in pixels x 16
};

void add_edge(Edges& es, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 == y1) return;
  if (es.n == es.cap) {
    if (es.cap >= MAX_EDGES) return;
    const int32_t cap = es.cap ? es.cap * 2 : 256;
    Edge* e = static_cast<Edge*>(realloc(es.e, sizeof(Edge) * size_t(cap)));
    if (!e) return;
    es.e = e;
    es.cap = cap;
  }
  es.e[es.n++] = Edge{x0, y0, x1, y1};
}

int64_t isq(int64_t a) {
  if (a <= 0) return 0;
  int64_t r = 0;
  for (int64_t bit = int64_t(1) << 30; bit; bit >>= 1)
    if ((r + bit) * (r + bit) <= a) r += bit;
  return r;
}

struct Pt {
  int32_t x, y;
};

void add_quad(Edges& es, Pt p0, Pt c, Pt p1) {
  const int64_t d = std::max(std::llabs(int64_t(p0.y) + p1.y - 2 * int64_t(c.y)),
                             std::llabs(int64_t(p0.x) + p1.x - 2 * int64_t(c.x)));
  const int64_t n = std::min<int64_t>(isq(d / 4) + 1, 16), nn = n * n;
  Pt prev = p0;
  for (int64_t i = 1; i <= n; i++) {
    const int64_t a = i * i, b = 2 * i * (n - i), k = (n - i) * (n - i);
    const Pt p{int32_t((a * p1.x + b * c.x + k * p0.x) / nn), int32_t((a * p1.y + b * c.y + k * p0.y) / nn)};
    add_edge(es, prev.x, prev.y, p.x, p.y);
    prev = p;
  }
}

// A 2 x 2 matrix in F2Dot14 and an offset in font units.
struct Xf {
  int64_t a, b, c, d, dx, dy;
};

Pt tpt(const Edges& es, const Xf& t, int64_t x, int64_t y) {
  const int64_t fx = t.dx + (t.a * x + t.c * y) / 0x4000, fy = t.dy + (t.b * x + t.d * y) / 0x4000;
  return Pt{int32_t(clamp64((es.scale * fx + 0x8000) >> 16, COORD_LIMIT)),
            int32_t(clamp64(es.base16 - ((es.scale * fy + 0x8000) >> 16), COORD_LIMIT))};
}

// Scratch for one strike: the points of the simple glyph being read.
struct Outliner {
  const TtfFace* f;
  Edges* es;
  int32_t* px;
  int32_t* py;
  uint8_t* fl;
  Pt* pt;
  int visits;
};

inline Pt mid(Pt a, Pt b) { return Pt{int32_t((int64_t(a.x) + b.x) >> 1), int32_t((int64_t(a.y) + b.y) >> 1)}; }

// One closed contour: from its first on-curve point (or the midpoint of its last and first points when it has
// none) around and back; two control points in a row imply the on-curve point midway.
void contour(Outliner& o, int32_t s, int32_t e) {
  const int32_t n = e - s + 1;
  const Pt* p = o.pt + s;
  const uint8_t* on = o.fl + s;
  int32_t k = -1;
  for (int32_t i = 0; i < n; i++)
    if (on[i] & 1) {
      k = i;
      break;
    }
  const Pt start = k >= 0 ? p[k] : mid(p[n - 1], p[0]);
  const int32_t first = k >= 0 ? k + 1 : 0, count = k >= 0 ? n - 1 : n;
  Pt cur = start, ctrl{0, 0};
  bool have = false;
  for (int32_t j = 0; j < count; j++) {
    const int32_t i = (first + j) % n;
    if (on[i] & 1) {
      if (have) add_quad(*o.es, cur, ctrl, p[i]);
      else add_edge(*o.es, cur.x, cur.y, p[i].x, p[i].y);
      cur = p[i];
      have = false;
    } else {
      if (have) {
        const Pt m = mid(ctrl, p[i]);
        add_quad(*o.es, cur, ctrl, m);
        cur = m;
      }
      ctrl = p[i];
      have = true;
    }
  }
  if (have) add_quad(*o.es, cur, ctrl, start);
  else add_edge(*o.es, cur.x, cur.y, start.x, start.y);
}

void simple(Outliner& o, const uint8_t* g, int64_t len, int32_t nc, const Xf& t) {
  if (nc == 0 || 12 + 2 * int64_t(nc) > len) return;
  const int32_t npts = int32_t(u16(g + 10 + 2 * (nc - 1))) + 1;
  if (npts > MAX_POINTS) return;
  int64_t p = 12 + 2 * int64_t(nc) + u16(g + 10 + 2 * nc);
  // Flags; points past the end of the data are on-curve and repeat the last coordinate.
  for (int32_t i = 0; i < npts;) {
    const uint8_t f = p < len ? g[p++] : 0x31;
    o.fl[i++] = f;
    if (f & 8) {
      int r = p < len ? g[p++] : 0;
      while (r-- > 0 && i < npts) o.fl[i++] = f;
    }
  }
  for (int axis = 0; axis < 2; axis++) {
    const uint8_t short_bit = axis ? 4 : 2, same_bit = axis ? 0x20 : 0x10;
    int32_t* out = axis ? o.py : o.px;
    int32_t v = 0;
    for (int32_t i = 0; i < npts; i++) {
      const uint8_t f = o.fl[i];
      if (f & short_bit) {
        if (p < len) {
          const int32_t b = g[p++];
          v += (f & same_bit) ? b : -b;
        }
      } else if (!(f & same_bit)) {
        if (p + 2 <= len) v += s16(g + p);
        p = std::min(p + 2, len);
      }
      out[i] = v;
    }
  }
  for (int32_t i = 0; i < npts; i++) o.pt[i] = tpt(*o.es, t, o.px[i], o.py[i]);
  int32_t s = 0;
  for (int32_t c = 0; c < nc; c++) {
    const int32_t e = std::min<int32_t>(int32_t(u16(g + 10 + 2 * c)), npts - 1);
    if (e < s) continue;
    contour(o, s, e);
    s = e + 1;
  }
}

void outline(Outliner& o, int32_t glyph, const Xf& t, int depth) {
  if (depth > MAX_DEPTH || ++o.visits > MAX_VISITS) return;
  int64_t off, len;
  if (!glyph_off(o.f, glyph, off, len) || len < 10) return;
  const uint8_t* g = o.f->data + off;
  const int32_t nc = s16(g);
  if (nc >= 0) {
    simple(o, g, len, nc, t);
    return;
  }
  for (int64_t p = 10; len - p >= 4;) {
    const uint32_t fl = u16(g + p) & 0xff;
    const int32_t gi = int32_t(u16(g + p + 2));
    p += 4;
    int64_t a1, a2;
    if (fl & 0x01) {  // ARG_1_AND_2_ARE_WORDS
      if (len - p < 4) return;
      a1 = s16(g + p);
      a2 = s16(g + p + 2);
      p += 4;
    } else {
      if (len - p < 2) return;
      a1 = int8_t(g[p]);
      a2 = int8_t(g[p + 1]);
      p += 2;
    }
    int64_t ca = 0x4000, cb = 0, cc = 0, cd = 0x4000;
    if (fl & 0x08) {  // WE_HAVE_A_SCALE
      if (len - p < 2) return;
      ca = cd = s16(g + p);
      p += 2;
    } else if (fl & 0x40) {  // WE_HAVE_AN_X_AND_Y_SCALE
      if (len - p < 4) return;
      ca = s16(g + p);
      cd = s16(g + p + 2);
      p += 4;
    } else if (fl & 0x80) {  // WE_HAVE_A_TWO_BY_TWO
      if (len - p < 8) return;
      ca = s16(g + p);
      cb = s16(g + p + 2);
      cc = s16(g + p + 4);
      cd = s16(g + p + 6);
      p += 8;
    }
    Xf n{clamp64((t.a * ca + t.c * cb) / 0x4000, XF_LIMIT), clamp64((t.b * ca + t.d * cb) / 0x4000, XF_LIMIT),
         clamp64((t.a * cc + t.c * cd) / 0x4000, XF_LIMIT), clamp64((t.b * cc + t.d * cd) / 0x4000, XF_LIMIT),
         t.dx, t.dy};
    if (fl & 0x02) {  // ARGS_ARE_XY_VALUES; point matching is not done
      n.dx = clamp64(t.dx + (t.a * a1 + t.c * a2) / 0x4000, COORD_LIMIT);
      n.dy = clamp64(t.dy + (t.b * a1 + t.d * a2) / 0x4000, COORD_LIMIT);
    }
    outline(o, gi, n, depth + 1);
    if (!(fl & 0x20)) return;  // MORE_COMPONENTS
  }
}

// Growable scratch for the glyph images of one strike.
struct Images {
  uint8_t* d = nullptr;
  int64_t n = 0, cap = 0;
  ~Images() { free(d); }
  uint8_t* take(int64_t size) {
    if (n + size > cap) {
      int64_t c = std::max<int64_t>(cap * 2, 1 << 16);
      while (c < n + size) c *= 2;
      uint8_t* p = static_cast<uint8_t*>(realloc(d, size_t(c)));
      if (!p) return nullptr;
      d = p;
      cap = c;
    }
    uint8_t* p = d + n;
    n += size;
    return p;
  }
};

// Scratch of the scan converter: the crossings of every sample line, bucketed by line.
struct Scan {
  int32_t* start = nullptr;  // per sample line, its first crossing; one more entry ends the last
  int32_t lines = 0;
  int32_t* cx = nullptr;     // crossing x in 1/16 pixel, relative to the image's left edge
  int8_t* cd = nullptr;      // winding direction
  int32_t cap = 0;
  // One row's coverage as events: what the pixels where spans begin and end get, and the change of the coverage
  // that runs on through whole pixels; the pixels with events, listed once each.
  int16_t direct[MAX_WIDTH + 2] = {};
  int16_t delta[MAX_WIDTH + 2] = {};
  uint8_t mark[MAX_WIDTH + 2] = {};
  int16_t touched[MAX_WIDTH + 2];
  int32_t ntouched = 0;
  void touch(int32_t x) {
    if (!mark[x]) {
      mark[x] = 1;
      touched[ntouched++] = int16_t(x);
    }
  }
  bool lines_for(int32_t n) {
    if (n <= lines) return true;
    free(start);
    start = static_cast<int32_t*>(malloc(sizeof(int32_t) * (size_t(n) + 1)));
    lines = start ? n : 0;
    return start != nullptr;
  }
  bool crossings_for(int32_t n) {
    if (n <= cap) return true;
    free(cx);
    free(cd);
    cx = static_cast<int32_t*>(malloc(sizeof(int32_t) * size_t(n)));
    cd = static_cast<int8_t*>(malloc(size_t(n)));
    cap = cx && cd ? n : 0;
    return cap != 0;
  }
  ~Scan() {
    free(start);
    free(cx);
    free(cd);
  }
};

constexpr int64_t MAX_CROSSINGS = 1 << 20;  // per glyph; more is treated as running out of memory

// The sample lines y = 4s + 2 (1/16 pixel) that an edge from top to bottom crosses: s0..s1.
inline void lines_of(int32_t top, int32_t bottom, int32_t n, int32_t& s0, int32_t& s1) {
  s0 = std::max((top + 1) >> 2, 0);
  s1 = std::min(((bottom + 1) >> 2) - 1, n - 1);
}

// Scan conversion of es, non-zero winding, into a coverage image (0 to 64 a pixel, rows of width bytes) whose
// column 0 is pixel column xoff, four sample lines a strike row. The image holds the rows r0..r1 that edges reach
// and is taken from im at img; nothing is kept, and false returned, when no pixel is set (no coverage with aa,
// none above 29 without) or memory runs out.
bool raster(const Edges& es, Scan& sc, int32_t xoff, int32_t width, int32_t height, int aa, Images& im,
            int64_t& img, int32_t& r0, int32_t& r1) {
  const int32_t nl = height * 4;
  if (es.n == 0 || !sc.lines_for(nl)) return false;
  int32_t* start = sc.start;
  memset(start, 0, sizeof(int32_t) * (size_t(nl) + 1));
  int64_t total = 0;
  int32_t lmin = nl, lmax = -1;
  for (int32_t i = 0; i < es.n; i++) {
    const Edge& g = es.e[i];
    int32_t s0, s1;
    lines_of(std::min(g.y0, g.y1), std::max(g.y0, g.y1), nl, s0, s1);
    if (s1 < s0) continue;
    for (int32_t s = s0; s <= s1; s++) start[s + 1]++;
    total += s1 - s0 + 1;
    lmin = std::min(lmin, s0);
    lmax = std::max(lmax, s1);
  }
  if (total == 0 || total > MAX_CROSSINGS || !sc.crossings_for(int32_t(total))) return false;
  for (int32_t s = 0; s < nl; s++) start[s + 1] += start[s];
  // Each edge's crossings, line by line, into the lines' buckets (start[s] runs ahead as they fill).
  const int64_t x16 = int64_t(xoff) * 16, lim = int64_t(width) * 16;
  for (int32_t i = 0; i < es.n; i++) {
    const Edge& g = es.e[i];
    const bool down = g.y0 < g.y1;
    const int32_t top = down ? g.y0 : g.y1, bottom = down ? g.y1 : g.y0;
    int32_t s0, s1;
    lines_of(top, bottom, nl, s0, s1);
    if (s1 < s0) continue;
    const int64_t xt = down ? g.x0 : g.x1, xb = down ? g.x1 : g.x0;
    const int64_t dy = bottom - top, slope = ((xb - xt) * 65536 + (xb >= xt ? dy / 2 : -dy / 2)) / dy;
    // x in 16.16 at the first line, then four sixteenths of a pixel lower each line.
    int64_t xf = (xt - x16) * 65536 + (4 * int64_t(s0) + 2 - top) * slope + 0x8000;
    const int64_t step = 4 * slope;
    const int8_t dir = down ? 1 : -1;
    for (int32_t s = s0; s <= s1; s++, xf += step) {
      const int32_t k = start[s]++;
      sc.cx[k] = int32_t(std::clamp<int64_t>(xf >> 16, -1, lim + 1));
      sc.cd[k] = dir;
    }
  }
  // start[s] is now the end of line s and start[s - 1] its beginning.
  r0 = lmin >> 2;
  r1 = lmax >> 2;
  const int64_t at = im.n;
  uint8_t* out = im.take(int64_t(r1 - r0 + 1) * width);
  if (!out) return false;
  int16_t* direct = sc.direct;
  int16_t* delta = sc.delta;
  uint8_t most = 0;
  for (int32_t r = r0; r <= r1; r++, out += width) {
    sc.ntouched = 0;
    for (int32_t l = 4 * r; l < 4 * r + 4; l++) {
      const int32_t b = l ? start[l - 1] : 0, e = start[l];
      int32_t* cx = sc.cx + b;
      int8_t* cd = sc.cd + b;
      const int32_t n = e - b;
      for (int32_t i = 1; i < n; i++) {  // insertion sort by x
        const int32_t x = cx[i];
        const int8_t d = cd[i];
        int32_t j = i;
        for (; j > 0 && cx[j - 1] > x; j--) {
          cx[j] = cx[j - 1];
          cd[j] = cd[j - 1];
        }
        cx[j] = x;
        cd[j] = d;
      }
      // Spans where the winding is not zero, in sixteenths of a pixel.
      int wind = 0;
      int32_t open = 0;
      for (int32_t i = 0; i < n; i++) {
        const int before = wind;
        wind += cd[i];
        if (before == 0 && wind != 0) {
          open = cx[i];
        } else if (before != 0 && wind == 0) {
          const int32_t f = std::clamp<int32_t>(open, 0, int32_t(lim)), h = std::clamp<int32_t>(cx[i], 0, int32_t(lim));
          if (h <= f) continue;
          const int32_t pf = f >> 4, ph = h >> 4;
          sc.touch(pf);
          if (pf == ph) {
            direct[pf] = int16_t(direct[pf] + (h - f));
          } else {
            sc.touch(pf + 1);
            sc.touch(ph);
            direct[pf] = int16_t(direct[pf] + 16 - (f & 15));
            delta[pf + 1] = int16_t(delta[pf + 1] + 16);
            delta[ph] = int16_t(delta[ph] - 16);
            direct[ph] = int16_t(direct[ph] + (h & 15));  // index width is spare
          }
        }
      }
    }
    // Sweep the events left to right; between them the coverage stays what runs through.
    int16_t* t = sc.touched;
    const int32_t nt = sc.ntouched;
    if (nt > 32) {
      std::sort(t, t + nt);
    } else {
      for (int32_t i = 1; i < nt; i++)
        for (int32_t j = i; j > 0 && t[j - 1] > t[j]; j--) std::swap(t[j - 1], t[j]);
    }
    // Each sample line adds at most 16 to a pixel, so the coverage stays within 0..64.
    int run = 0;
    int32_t x = 0;
    for (int32_t i = 0; i < nt; i++) {
      const int32_t p = t[i];
      if (p < width) {
        if (p > x) {
          memset(out + x, run, size_t(p - x));
          most = std::max(most, uint8_t(run));
        }
        run += delta[p];
        const uint8_t c = uint8_t(direct[p] + run);
        out[p] = c;
        most = std::max(most, c);
        x = p + 1;
      }
      direct[p] = delta[p] = 0;
      sc.mark[p] = 0;
    }
    if (x < width) memset(out + x, run, size_t(width - x));
  }
  if (aa ? most == 0 : most <= 29) {
    im.n = at;
    return false;
  }
  img = at;
  return true;
}

// Sets the strip bits of one glyph row: pixels covered more than 29 of 64, from bit position at.
void pack_bits(uint8_t* bits, int64_t at, const uint8_t* src, int32_t w) {
  int32_t x = 0;
  for (; x < w && (at & 7); x++, at++)
    if (src[x] > 29) bits[at >> 3] = uint8_t(bits[at >> 3] | (0x80 >> (at & 7)));
  for (; x + 8 <= w; x += 8, at += 8) {
    uint8_t v = 0;
    for (int k = 0; k < 8; k++) v = uint8_t(v | ((src[x + k] > 29) << (7 - k)));
    bits[at >> 3] = v;
  }
  for (; x < w; x++, at++)
    if (src[x] > 29) bits[at >> 3] = uint8_t(bits[at >> 3] | (0x80 >> (at & 7)));
}

struct Slot {
  int64_t img;       // offset of its coverage image in the scratch, -1 none
  int32_t r0, r1;    // the strike rows its image holds
  int32_t left, width, adv;
  bool missing;
};


constexpr uint16_t k_latin2_hi[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

}  // namespace

TtfFace* ttf_open(const uint8_t* data, uint64_t len) {
  if (!data) return nullptr;
  const int64_t head = tab(data, len, "head"), hhea = tab(data, len, "hhea"), maxp = tab(data, len, "maxp"),
                cmap = tab(data, len, "cmap");
  if (head < 0 || hhea < 0 || maxp < 0 || cmap < 0) return nullptr;
  if (!has(len, head, 52) || !has(len, hhea, 36) || !has(len, maxp, 6) || !has(len, cmap, 4)) return nullptr;
  TtfFace* f = static_cast<TtfFace*>(calloc(1, sizeof(TtfFace)));
  if (!f) return nullptr;
  f->data = data;
  f->len = len;
  f->glyf = tab(data, len, "glyf");
  f->loca = tab(data, len, "loca");
  f->hmtx = tab(data, len, "hmtx");
  f->upem = int32_t(u16(data + head + 18));
  f->loca_long = s16(data + head + 50);
  f->ascent = s16(data + hhea + 4);
  f->descent = -s16(data + hhea + 6);
  f->gap = s16(data + hhea + 8);
  f->n_hmetrics = int32_t(u16(data + hhea + 34));
  f->n_glyphs = int32_t(u16(data + maxp + 4));
  f->cmap4 = -1;
  const uint32_t nsub = u16(data + cmap + 2);
  for (uint32_t i = 0; i < nsub && has(len, cmap + 4 + 8 * int64_t(i), 8); i++) {
    const uint8_t* r = data + cmap + 4 + 8 * i;
    const uint32_t platform = u16(r);
    const int64_t sub = cmap + int64_t(u32(r + 4));
    if ((platform == 3 || platform == 0) && has(len, sub, 14) && u16(data + sub) == 4) {
      f->cmap4 = sub;
      break;
    }
  }
  if (f->glyf < 0 || f->loca < 0 || f->hmtx < 0 || f->n_hmetrics == 0 || f->upem < 16 || f->cmap4 < 0) {
    free(f);
    return nullptr;
  }
  return f;
}

void ttf_close(TtfFace* face) { free(face); }

TtfStrike* ttf_render2(const TtfFace* face, int32_t px, const uint16_t* map, int aa) {
  if (!face || !map) return nullptr;
  px = std::clamp(px, 4, 96);
  const int64_t upem = face->upem;
  const int64_t asc = rdiv(int64_t(px) * face->ascent, upem);
  const int64_t need = cdiv(int64_t(px) * (int64_t(face->ascent) + face->descent), upem);
  const int64_t height = std::max<int64_t>(1, asc < need ? need : asc + 1);
  if (height > 4 * int64_t(px)) return nullptr;

  Edges es;
  es.scale = (int64_t(px) << 20) / upem;
  es.base16 = asc * 16;
  Scan sc;
  Images im;
  im.take(int64_t(height) * px * 180);  // about what the glyphs need, so that it seldom grows
  im.n = 0;
  Outliner o{face, &es, nullptr, nullptr, nullptr, nullptr, 0};
  o.px = static_cast<int32_t*>(malloc(sizeof(int32_t) * MAX_POINTS));
  o.py = static_cast<int32_t*>(malloc(sizeof(int32_t) * MAX_POINTS));
  o.fl = static_cast<uint8_t*>(malloc(MAX_POINTS));
  o.pt = static_cast<Pt*>(malloc(sizeof(Pt) * MAX_POINTS));
  Slot slot[TTF_SLOTS];
  bool ok = o.px && o.py && o.fl && o.pt;
  int64_t strip_w = 0;
  for (int i = 0; ok && i < TTF_SLOTS; i++) {
    Slot& s = slot[i];
    s = Slot{-1, 0, -1, 0, 0, 0, false};
    int32_t glyph = 0;
    if (i < TTF_FALLBACK) {
      uint32_t u = map[32 + i];
      if (u == 0xA0) u = 0x20;
      glyph = u ? glyph_index(face, u) : 0;
      if (!glyph) {
        s.missing = true;
        continue;
      }
    }
    s.adv = int32_t(rdiv(int64_t(px) * advance(face, glyph), upem));
    es.n = 0;
    o.visits = 0;
    outline(o, glyph, Xf{0x4000, 0, 0, 0x4000, 0, 0}, 0);
    if (es.n == 0) continue;
    int32_t xmin = es.e[0].x0, xmax = xmin;
    for (int32_t k = 0; k < es.n; k++) {
      xmin = std::min({xmin, es.e[k].x0, es.e[k].x1});
      xmax = std::max({xmax, es.e[k].x0, es.e[k].x1});
    }
    const int32_t left = xmin >> 4, width = ((xmax + 15) >> 4) - left;
    if (width < 1 || width > MAX_WIDTH) continue;
    if (!raster(es, sc, left, width, int32_t(height), aa, im, s.img, s.r0, s.r1)) continue;
    s.left = left;
    s.width = width;
    strip_w += width;
  }
  free(o.px);
  free(o.py);
  free(o.fl);
  free(o.pt);
  free(es.e);
  if (!ok || strip_w > 65535) return nullptr;

  const int64_t modulo = std::max<int64_t>(2, 2 * ((strip_w + 15) / 16));
  const size_t hdr = (sizeof(TtfStrike) + 7) & ~size_t(7);
  const size_t tables = sizeof(uint32_t) * TTF_SLOTS + 2 * sizeof(int16_t) * TTF_SLOTS;
  const size_t strip_bytes = size_t(modulo * height), cov_bytes = aa ? size_t(strip_w * height) : 0;
  uint8_t* block = static_cast<uint8_t*>(calloc(1, hdr + tables + strip_bytes + cov_bytes));
  if (!block) return nullptr;
  TtfStrike* t = reinterpret_cast<TtfStrike*>(block);
  t->height = int32_t(height);
  t->baseline = asc >= 1 ? int32_t(asc - 1) : 0;
  t->lo = 32;
  t->hi = 255;
  t->modulo = int32_t(modulo);
  t->loc = reinterpret_cast<uint32_t*>(block + hdr);
  t->space = reinterpret_cast<int16_t*>(block + hdr + sizeof(uint32_t) * TTF_SLOTS);
  t->kern = t->space + TTF_SLOTS;
  t->strip = block + hdr + tables;
  t->cov = aa ? t->strip + strip_bytes : nullptr;
  t->strip_w = int32_t(strip_w);
  const int32_t fallback_adv = slot[TTF_FALLBACK].adv;
  int64_t at = 0;
  for (int i = 0; i < TTF_SLOTS; i++) {
    const Slot& s = slot[i];
    const int32_t adv = s.missing ? fallback_adv : s.adv;
    const int32_t kern = s.img >= 0 ? s.left : 0;
    t->loc[i] = uint32_t(at) << 16 | uint32_t(s.img >= 0 ? s.width : 0);
    t->kern[i] = to16(kern);
    t->space[i] = to16(int64_t(adv) - kern);
    if (s.img < 0) continue;
    const uint8_t* src = im.d + s.img;
    for (int64_t r = s.r0; r <= s.r1; r++, src += s.width) {
      pack_bits(t->strip + r * modulo, at, src, s.width);
      if (t->cov) memcpy(t->cov + r * strip_w + at, src, size_t(s.width));
    }
    at += s.width;
  }
  const int32_t n_adv = slot['n' - 32].missing ? fallback_adv : slot['n' - 32].adv;
  t->n_w = n_adv >= 1 ? n_adv : px / 2;
  const int64_t lh = rdiv(int64_t(px) * face->ascent, upem) + rdiv(int64_t(px) * face->descent, upem) +
                     (face->gap >= 1 ? rdiv(int64_t(px) * face->gap, upem) : 0);
  t->line_h = int32_t(std::max<int64_t>(height - 1, lh));
  return t;
}

TtfStrike* ttf_render(const TtfFace* face, int32_t px, const uint16_t* map) { return ttf_render2(face, px, map, 0); }

void ttf_free_bitmap(TtfStrike* strike) { free(strike); }

int32_t ttf_text_width(const TtfStrike* s, const char* text, int32_t len) {
  if (!s || !text || len <= 0) return 0;
  int64_t w = 0;
  for (int32_t i = 0; i < len; i++) {
    const int c = uint8_t(text[i]);
    const int k = c < s->lo || c > s->hi ? TTF_FALLBACK : c - s->lo;
    w += s->kern[k] + s->space[k];
  }
  return int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

void ttf_map_latin1(uint16_t* map) {
  for (int c = 0; c < 256; c++) map[c] = (c >= 32 && c <= 126) || c >= 160 ? uint16_t(c) : 0;
}

void ttf_map_latin2(uint16_t* map) {
  ttf_map_latin1(map);
  for (int c = 160; c < 256; c++) map[c] = k_latin2_hi[c - 160];
}
