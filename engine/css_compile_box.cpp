// Compiling declarations: box lengths, margin/padding/inset shorthands, borders, positioning and transforms.
#include "engine/css_int.h"
#include <cmath>

using namespace cssi;

namespace {

struct LenRow {
  const char* name;
  int op;
};
constexpr LenRow kLengths[35] = {
    {"margin-top", OP_MARGIN_TOP}, {"margin-bottom", OP_MARGIN_BOTTOM}, {"margin-left", OP_MARGIN_LEFT},
    {"padding-left", OP_PADDING_LEFT}, {"padding-top", OP_PADDING_TOP}, {"padding-bottom", OP_PADDING_BOTTOM},
    {"left", OP_LEFT}, {"top", OP_TOP}, {"right", OP_RIGHT}, {"bottom", OP_BOTTOM}, {"width", OP_WIDTH},
    {"height", OP_HEIGHT}, {"margin-inline-start", OP_MARGIN_LEFT}, {"padding-inline-start", OP_PADDING_LEFT},
    {"margin-right", OP_MARGIN_RIGHT}, {"padding-right", OP_PADDING_RIGHT}, {"margin-inline-end", OP_MARGIN_RIGHT},
    {"padding-inline-end", OP_PADDING_RIGHT}, {"max-width", OP_MAX_WIDTH}, {"min-width", OP_MIN_WIDTH},
    {"max-height", OP_MAX_HEIGHT}, {"min-height", OP_MIN_HEIGHT}, {"margin-block-start", OP_MARGIN_TOP},
    {"margin-block-end", OP_MARGIN_BOTTOM}, {"padding-block-start", OP_PADDING_TOP},
    {"padding-block-end", OP_PADDING_BOTTOM}, {"inset-inline-start", OP_LEFT}, {"inset-inline-end", OP_RIGHT},
    {"inset-block-start", OP_TOP}, {"inset-block-end", OP_BOTTOM}, {"inline-size", OP_WIDTH},
    {"max-inline-size", OP_MAX_WIDTH}, {"min-inline-size", OP_MIN_WIDTH}, {"block-size", OP_HEIGHT},
    {"min-block-size", OP_MIN_HEIGHT}};

using W = DeclOut;

bool starts_with(const char* n, int nl, const char* w) { return istarts(n, n + nl, w); }

// A length with the calc() pixel part it left (hundredths) and whether it had a percentage part.
bool read_len(const char* v, int vl, CssDecl* d, int64_t* calc_px, bool* had_pct) {
  g_calc_px = 0;
  g_calc_hp = 0;
  *d = CssDecl{};
  bool ok = parse_len(v, vl, d);
  *calc_px = g_calc_px;
  *had_pct = g_calc_hp != 0;
  g_calc_px = 0;
  return ok;
}

// The percentage-to-pixel rule for the pixel part of a mixed calc().
void pct_to_px(CssDecl* d, int64_t calc_px) {
  g_calc_px = calc_px;
  pct_px_adj(d);
}

bool leading_minus(const char* v, int vl) {
  const char* p = v;
  const char* e = v + vl;
  trim(&p, &e);
  return p < e && *p == '-';
}

int whole_px(int64_t h) { return (int)(h / 100); }

bool is_padding(const char* n, int nl) { return starts_with(n, nl, "padding"); }
bool is_size(const char* n, int nl) {
  for (const char* w : {"width", "height", "max-width", "min-width", "max-height", "min-height", "inline-size",
                        "max-inline-size", "min-inline-size", "block-size", "min-block-size"})
    if (ieq(n, nl, w)) return true;
  return false;
}

void plain_length(W& o, const char* n, int nl, int op, const char* v, int vl) {
  auto nis = [&](const char* w) { return ieq(n, nl, w); };
  if ((nis("max-width") || nis("max-inline-size")) && ieq(v, vl, "none")) {
    o.put(CssDecl{(uint8_t)op, o.imp, 1, 5, {}, 0});
  } else {
    CssDecl d;
    int64_t cpx;
    bool hp;
    if (!read_len(v, vl, &d, &cpx, &hp)) return;
    if ((is_padding(n, nl) || is_size(n, nl)) && leading_minus(v, vl)) return;
    bool adjust = nis("margin-left") || nis("margin-right") || nis("margin-inline-start") ||
                  nis("margin-inline-end") || is_padding(n, nl);
    if (adjust && cpx && d.unit == 3) pct_to_px(&d, cpx), cpx = 0;
    bool vert_edge = nis("top") || nis("bottom") || nis("inset-block-start") || nis("inset-block-end");
    if (vert_edge && d.unit == 0 && hp) d = CssDecl{0, 0, 1, 3, {}, 0};
    o.len(op, d);
    int px = whole_px(cpx);
    if (nis("width") || nis("inline-size")) o.num(OP_WIDTH_CALC_PX, d.unit == 3 ? px : 0);
    else if (nis("height") || nis("block-size")) {
      int64_t v135 = 0;
      if (d.unit == 3 && cpx) v135 = (d.value / 100) << 16 | (px & 0xffff);
      else if (d.unit == 0 && hp) v135 = 0x8000000 | (whole_px(d.value) & 0xffff);
      o.num(OP_HEIGHT_CALC, v135);
    }
    int edge = -1;
    if (nis("left") || nis("inset-inline-start")) edge = 0;
    else if (nis("top") || nis("inset-block-start")) edge = 1;
    else if (nis("right") || nis("inset-inline-end")) edge = 2;
    else if (nis("bottom") || nis("inset-block-end")) edge = 3;
    if (edge >= 0) o.num(OP_EDGE_CALC_PX, (int64_t)edge << 16 | (d.unit == 3 ? (px & 0xffff) : 0));
    if (nis("min-width") || nis("min-inline-size")) o.num(OP_MIN_WIDTH_CALC_PX, d.unit == 3 ? px : 0);
    if (nis("max-width") || nis("max-inline-size")) o.num(OP_MAX_WIDTH_CALC_PX, d.unit == 3 ? px : 0);
    return;
  }
  if (nis("max-width") || nis("max-inline-size")) o.num(OP_MAX_WIDTH_CALC_PX, 0);
}

// 1 to 4 words spread over top, right, bottom, left.
bool four(const char* v, int vl, const char* out[4], int ol[4]) {
  const char* st[5];
  int ln[5];
  int n = words(v, vl, st, ln, 5);
  if (n < 1 || n > 4) return false;
  int idx[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  for (int i = 0; i < 4; i++) out[i] = st[idx[n - 1][i]], ol[i] = ln[idx[n - 1][i]];
  return true;
}

bool box_short(W& o, bool padding, const char* v, int vl) {
  const char* s[4];
  int l[4];
  if (!four(v, vl, s, l)) return false;
  CssDecl d[4];
  for (int i = 0; i < 4; i++) {
    int64_t cpx;
    bool hp;
    if (!read_len(s[i], l[i], &d[i], &cpx, &hp)) return false;
    if (padding && leading_minus(s[i], l[i])) return false;
    if (cpx && d[i].unit == 3) pct_to_px(&d[i], cpx);
  }
  // top, bottom, left, right
  static const int mops[4] = {OP_MARGIN_TOP, OP_MARGIN_BOTTOM, OP_MARGIN_LEFT, OP_MARGIN_RIGHT},
                   pops[4] = {OP_PADDING_TOP, OP_PADDING_BOTTOM, OP_PADDING_LEFT, OP_PADDING_RIGHT};
  const int* ops = padding ? pops : mops;
  o.len(ops[0], d[0]);
  o.len(ops[1], d[2]);
  o.len(ops[2], d[3]);
  o.len(ops[3], d[1]);
  return true;
}

bool pair_short(W& o, int op_a, int op_b, bool adjust, const char* v, int vl) {
  const char* st[3];
  int ln[3];
  int n = words(v, vl, st, ln, 3);
  if (n < 1 || n > 2) return false;
  CssDecl d[2];
  for (int i = 0; i < 2; i++) {
    int k = i < n ? i : 0;
    int64_t cpx;
    bool hp;
    if (!read_len(st[k], ln[k], &d[i], &cpx, &hp)) return false;
    if (adjust && cpx && d[i].unit == 3) pct_to_px(&d[i], cpx);
  }
  o.len(op_a, d[0]);
  o.len(op_b, d[1]);
  return true;
}

bool border_width_word(const char* w, int wl, CssDecl* d) {
  if (ieq(w, wl, "thin")) *d = CssDecl{0, 0, 1, 0, {}, 100};
  else if (ieq(w, wl, "medium")) *d = CssDecl{0, 0, 1, 0, {}, 300};
  else if (ieq(w, wl, "thick")) *d = CssDecl{0, 0, 1, 0, {}, 500};
  else {
    int64_t cpx;
    bool hp;
    if (!read_len(w, wl, d, &cpx, &hp)) return false;
  }
  return true;
}

bool border(W& o, const char* n, int nl, const char* v, int vl) {
  const char* p = n + 6;
  const char* e = n + nl;
  int sides = 15;
  static const char* const kSide[4] = {"-top", "-right", "-bottom", "-left"};
  for (int i = 0; i < 4; i++)
    if (istarts(p, e, kSide[i])) {
      sides = 1 << i;
      p += strlen(kSide[i]);
      break;
    }
  int part = 0;  // 0 shorthand, 1 width, 2 colour, 3 style
  if (p == e) part = 0;
  else if (ieq(p, (int)(e - p), "-width")) part = 1;
  else if (ieq(p, (int)(e - p), "-color")) part = 2;
  else if (ieq(p, (int)(e - p), "-style")) part = 3;
  else return false;
  if (part) {
    const char* s[4];
    int l[4];
    if (sides == 15) {
      if (!four(v, vl, s, l)) return true;
    } else {
      for (int i = 0; i < 4; i++) s[i] = v, l[i] = vl;
    }
    CssDecl rec[4];
    for (int i = 0; i < 4; i++) {
      if (!(sides >> i & 1)) continue;
      if (part == 1) {
        if (!border_width_word(s[i], l[i], &rec[i]) || rec[i].value < 0 || rec[i].unit == 3 || rec[i].unit == 5)
          return true;
      } else if (part == 2) {
        uint64_t c;
        if (ieq(s[i], l[i], "inherit") || ieq(s[i], l[i], "currentcolor")) c = 0xfd000000u;
        else if (!css_color(s[i], l[i], &c)) return true;
        else c = c == 0xff000000u ? 0xfe000000u : with_alpha(c);  // a translucent border is blended
        rec[i] = CssDecl{0, 0, 2, 0, {}, (int64_t)c};
      } else {
        int st = ieq(s[i], l[i], "hidden") ? 2 : ieq(s[i], l[i], "none") ? 0 : 1;
        rec[i] = CssDecl{0, 0, 0, 0, {}, st};
      }
    }
    int base = part == 1 ? OP_BORDER_WIDTH_TOP : part == 2 ? OP_BORDER_COLOR_TOP : OP_BORDER_STYLE_TOP;
    for (int i = 0; i < 4; i++)
      if (sides >> i & 1) {
        rec[i].op = (uint8_t)(base + i);
        rec[i].important = o.imp;
        o.put(rec[i]);
      }
    return true;
  }
  const char* st[5];
  int ln[5];
  int nw = words(v, vl, st, ln, 5);
  if (nw > 4) nw = 4;
  bool have_w = false, have_c = false, last_hidden = false, style_after_none = false, any_none = false;
  CssDecl width{};
  uint64_t colour = 0xff000000u;
  for (int i = 0; i < nw; i++) {
    const char* w = st[i];
    int wl = ln[i];
    if (ieq(w, wl, "none") || ieq(w, wl, "hidden")) {
      last_hidden = ieq(w, wl, "hidden");
      any_none = true;
      style_after_none = false;
      continue;
    }
    bool style = false;
    for (const char* s : {"solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset"})
      style = style || has_word(w, wl, s);
    if (style) {
      style_after_none = true;
      continue;
    }
    CssDecl d;
    if (border_width_word(w, wl, &d)) {
      if (d.value < 0 || d.unit == 3 || d.unit == 5) return true;  // drops the whole declaration
      width = d;
      have_w = true;
      continue;
    }
    uint64_t c;
    if (css_color(w, wl, &c)) {
      colour = c == 0xff000000u ? 0xfe000000u : with_alpha(c);
      have_c = true;
    }
  }
  (void)have_c;
  int style = (any_none && last_hidden) ? 2 : style_after_none ? 1 : 0;
  if (!have_w) width = CssDecl{0, 0, 1, 0, {}, 300};
  for (int i = 0; i < 4; i++) {
    if (!(sides >> i & 1)) continue;
    o.len(OP_BORDER_WIDTH_TOP + i, width);
    o.col(OP_BORDER_COLOR_TOP + i, colour);
    o.num(OP_BORDER_STYLE_TOP + i, style);
  }
  return true;
}

// Translations: every "(" whose preceding word begins "translate"; fn(axis, arg text) for x (0) and y (1).
template <class F>
void each_translation(const char* v, int vl, F fn) {
  for (int i = 0; i < vl; i++) {
    if (v[i] != '(') continue;
    int s = i;
    while (s > 0 && is_alnum(v[s - 1])) s--;
    if (i - s < 9 || memcmp(v + s, "translate", 9) != 0) continue;
    bool ty = i - s == 10 && v[s + 9] == 'Y';
    int arg = 0;
    int a = i + 1;
    for (int j = i + 1; j <= vl; j++) {
      if (j == vl || v[j] == ',' || v[j] == ')') {
        int axis = ty ? 1 : arg == 0 ? 0 : arg == 1 ? 1 : -1;
        if (axis >= 0) fn(axis, arg, v + a, v + j);
        arg++;
        a = j + 1;
        if (j == vl || v[j] == ')') break;
      }
    }
  }
}

void transform(W& o, const char* v, int vl) {
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  for (const char* f : {"scale(", "scaleX(", "scaleY("}) {
    for (const char* p = v; (p = nstr(p, (int)(v + vl - p), f)); p++) {
      const char* a = p + strlen(f);
      while (a < v + vl && *a == ' ') a++;
      if (a < v + vl && *a == '0' && a + 1 < v + vl && (a[1] == ' ' || a[1] == ',' || a[1] == ')')) {
        o.num(OP_FADE, 1);
        goto scaled;
      }
    }
  }
scaled:
  {
    int rot = 0;
    bool rotate = nstr(v, vl, "rotate(") != nullptr;
    for (const char* p = v; (p = nstr(p, (int)(v + vl - p), "rotate(")); p += 7) {
      const char* a = p + 7;
      const char* c = (const char*)memchr(a, ')', (size_t)(v + vl - a));
      if (!c) break;
      const char* as = a;
      const char* ae = c;
      trim(&as, &ae);
      int al = (int)(ae - as);
      if (ieq(as, al, "180deg") || ieq(as, al, "-180deg") || ieq(as, al, "0.5turn")) rot = 1;
      else if (ieq(as, al, "90deg") || ieq(as, al, "-270deg")) rot = 2;
      else if (ieq(as, al, "-90deg") || ieq(as, al, "270deg")) rot = 3;
    }
    if (rot || has("none") || rotate) o.num(OP_ROTATED, rot);
    const char* r1 = nstr(v, vl, "rotate(");
    const char* rz = nstr(v, vl, "rotateZ(");
    if (has("none") || r1 || rz) {
      const char* first = r1 && (!rz || r1 < rz) ? r1 + 7 : rz ? rz + 8 : nullptr;
      int diag = 0;
      if (first) {
        const char* a = first;
        while (a < v + vl && *a == ' ') a++;
        const char* q = a;
        if (q < v + vl && *q == '-') q++;
        long x = 0;
        const char* ds = q;
        while (q < v + vl && is_digit(*q) && x < 100000) x = x * 10 + (*q++ - '0');
        if (q > ds && v + vl - q >= 3 && memcmp(q, "deg", 3) == 0) {
          if (*a == '-') x = -x;
          diag = (x == 45 || x == -45 || x == 135 || x == -135 || x == 225 || x == 315) ? 1 : 0;
        }
      }
      o.num(OP_TRANSFORMED, diag);
    }
  }
  int bits = 0;
  bool zero_first = false, any = false;
  each_translation(v, vl, [&](int axis, int arg, const char* a, const char* e) {
    any = true;
    while (a < e && *a == ' ') a++;
    if (e - a >= 5 && memcmp(a, "calc(", 5) == 0) a += 5;
    double x;
    const char* q = read_double(a, e, &x);
    if (q == a) return;
    bool pct = q < e && *q == '%';
    if (arg == 0 && x == 0) {
      const char* t = q;
      while (t < e && *t == ' ') t++;
      if (t == e) zero_first = true;
    }
    if (pct) {
      if (axis == 0 && x <= -100) bits |= 1;
      if (axis == 0 && x >= 100) bits |= 2;
      if (axis == 1 && x <= -100) bits |= 4;
      if (axis == 1 && x >= 100) bits |= 8;
    } else if (std::fabs(x) >= 10000) {
      bits |= 16;
    }
  });
  if (bits || zero_first || has("none")) o.num(OP_TRANSFORM_BITS, bits);
  int64_t off[2] = {0, 0};
  each_translation(v, vl, [&](int axis, int, const char* a, const char* e) {
    while (a < e && *a == ' ') a++;
    double x;
    const char* q = read_double(a, e, &x);
    if (q == a) return;
    bool pct = q < v + vl && *q == '%';
    bool px = q < v + vl && (*q == 'p' || *q == ' ' || *q == ',' || *q == ')');
    if (!pct && !px) return;
    double r = x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5);
    if (r > 16000) r = 16000;
    if (r < -16000) r = -16000;
    off[axis] = (int64_t)r * 2 + (pct ? 1 : 0);
  });
  if (has("none") || any || memchr(v, '(', (size_t)vl)) {
    o.num(OP_TRANSLATE_X, off[0]);
    o.num(OP_TRANSLATE_Y, off[1]);
  }
}

}  // namespace

namespace cssi {

// The box part of the dispatch; false when the property is not one of these.
bool compile_box(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out, int* count) {
  W o{out, 0, (uint8_t)(imp ? 1 : 0)};
  auto nis = [&](const char* w) { return ieq(n, nl, w); };
  auto vis = [&](const char* w) { return ieq(v, vl, w); };
  bool done = true;
  if (nis("width") || nis("inline-size")) {
    if (vis("fit-content") || vis("max-content") || vis("min-content") || vis("-moz-fit-content") ||
        vis("-webkit-fit-content")) {
      o.num(OP_WIDTH_CONTENT, 1);
    } else {
      o.num(OP_WIDTH_CONTENT, 0);
      plain_length(o, n, nl, OP_WIDTH, v, vl);
    }
  } else if (nis("height") || nis("block-size")) {
    bool kw = vis("fit-content") || vis("max-content") || vis("min-content") || vis("-webkit-fit-content");
    o.num(OP_HEIGHT_CONTENT, kw ? 1 : 0);
    plain_length(o, n, nl, OP_HEIGHT, v, vl);
  } else if ((nis("min-height") || nis("min-block-size")) &&
             (vis("min-content") || vis("max-content") || vis("fit-content") || vis("auto"))) {
    o.put(CssDecl{OP_MIN_HEIGHT, o.imp, 1, 0, {}, 0});
  } else if (nis("margin") || nis("padding")) {
    if (!box_short(o, nis("padding"), v, vl)) o.n = 0;
  } else if (nis("margin-inline")) {
    if (!pair_short(o, OP_MARGIN_LEFT, OP_MARGIN_RIGHT, true, v, vl)) o.n = 0;
  } else if (nis("margin-block")) {
    if (!pair_short(o, OP_MARGIN_TOP, OP_MARGIN_BOTTOM, true, v, vl)) o.n = 0;
  } else if (nis("padding-inline")) {
    if (leading_minus(v, vl) || !pair_short(o, OP_PADDING_LEFT, OP_PADDING_RIGHT, true, v, vl)) o.n = 0;
  } else if (nis("padding-block")) {
    if (leading_minus(v, vl) || !pair_short(o, OP_PADDING_TOP, OP_PADDING_BOTTOM, true, v, vl)) o.n = 0;
  } else if (nis("inset-inline")) {
    if (!pair_short(o, OP_LEFT, OP_RIGHT, false, v, vl)) o.n = 0;
  } else if (nis("inset-block")) {
    if (!pair_short(o, OP_TOP, OP_BOTTOM, false, v, vl)) o.n = 0;
  } else if (nis("inset")) {
    const char* s[4];
    int l[4];
    CssDecl d[4];
    bool ok = four(v, vl, s, l);
    for (int i = 0; ok && i < 4; i++) {
      int64_t cpx;
      bool hp;
      ok = read_len(s[i], l[i], &d[i], &cpx, &hp);
    }
    if (ok) {
      o.len(OP_TOP, d[0]);
      o.len(OP_RIGHT, d[1]);
      o.len(OP_BOTTOM, d[2]);
      o.len(OP_LEFT, d[3]);
    }
  } else if (nis("position")) {
    int p = vis("absolute") ? 1 : vis("relative") ? 2 : (vis("sticky") || vis("-webkit-sticky")) ? 3
            : vis("fixed") ? 4 : vis("static") ? 0 : -1;
    if (p >= 0) o.num(OP_POSITION, p);
  } else if (nis("box-sizing")) {
    o.num(OP_BOX_SIZING, vis("inherit") ? 2 : has_word(v, vl, "border-box") ? 1 : 0);
  } else if (nis("clip") || nis("clip-path")) {
    if (has_word(v, vl, "rect") || has_word(v, vl, "inset")) o.num(OP_CLIPPED, 1);
  } else if (nis("transform-origin")) {
    o.num(OP_TRANSFORM_ORIGIN,
          (vis("0 100%") || vis("0% 100%") || vis("0px 100%") || vis("left bottom") || vis("bottom left")) ? 1 : 0);
  } else if (nis("transform") || nis("-webkit-transform")) {
    transform(o, v, vl);
  } else if (nis("translate") || nis("scale") || nis("rotate")) {
    if (!vis("none")) {
      char t[100];
      int k = snprintf(t, sizeof t, "%.*s(", nl, n);
      bool sp = false;
      for (int i = 0; i < vl && k < 98; i++) {
        if (v[i] == ' ') {
          sp = true;
          continue;
        }
        if (sp && k < 98) t[k++] = ',';
        sp = false;
        t[k++] = v[i];
      }
      if (k < 99) {
        t[k++] = ')';
        t[k] = 0;
        transform(o, t, k);
      }
    }
  } else if (starts_with(n, nl, "border") && !starts_with(n, nl, "border-radius") &&
             !starts_with(n, nl, "border-collapse") && !starts_with(n, nl, "border-spacing") &&
             !starts_with(n, nl, "border-image") && !starts_with(n, nl, "border-block") &&
             !starts_with(n, nl, "border-inline") && !ieq(n, nl, "border-top-left-radius") &&
             !ieq(n, nl, "border-top-right-radius") && !ieq(n, nl, "border-bottom-left-radius") &&
             !ieq(n, nl, "border-bottom-right-radius")) {
    if (!border(o, n, nl, v, vl)) o.n = 0;
  } else {
    done = false;
    for (const LenRow& r : kLengths)
      if (nis(r.name)) {
        plain_length(o, n, nl, r.op, v, vl);
        done = true;
        break;
      }
  }
  *count = o.n;
  return done;
}

}  // namespace cssi
