// Compiling declarations: the CSS-wide keywords, text, font, colour and display properties.
#include "engine/css_int.h"

using namespace cssi;

namespace {

using Out = DeclOut;

// font-size keywords: px, or a negative percentage of the parent's size.
int size_keyword(const char* v, int vl) {
  static const struct {
    const char* w;
    int v;
  } kw[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13},      {"medium", 16},  {"large", 18},
            {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48}, {"smaller", -83}, {"larger", -120}};
  for (auto& k : kw)
    if (ieq(v, vl, k.w)) return k.v;
  return 0;
}

// A font weight as the op 5 record's unit byte: the weight / 5, or bolder and lighter (relative to the parent's
// weight); 0 when the text is no weight.
constexpr int kWeightNormal = 80, kWeightBolder = 201, kWeightLighter = 202;
int weight_code(const char* v, int vl) {
  if (ieq(v, vl, "normal")) return kWeightNormal;
  if (ieq(v, vl, "bold")) return 140;
  if (ieq(v, vl, "bolder")) return kWeightBolder;
  if (ieq(v, vl, "lighter")) return kWeightLighter;
  int64_t num = 0;
  const char* q = num100(v, v + vl, &num);
  if (q == v || q != v + vl || num < 100 || num > 100000) return 0;
  int c = (int)(num / 500);
  return c < 1 ? 1 : c;
}

// A parsed colour with its alpha as the stored word (transparency byte in the top byte).
uint64_t alpha_word(uint64_t rgb, int alpha) {
  if (alpha > 96) return rgb;
  int tt = (100 - alpha) * 255 / 100;
  if (tt < 1) tt = 1;
  if (tt > 253) tt = 253;
  return (uint64_t)tt << 24 | rgb;
}

int round_px(const CssDecl& d) {
  int64_t v = d.unit == 1 || d.unit == 2 ? d.value * 16 : d.value;
  return (int)(v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100));
}

void text_shadow(Out& o, const char* v, int vl) {
  if (ieq(v, vl, "none")) return o.num(OP_TEXT_SHADOW, 0);
  int depth = 0, end = vl;
  for (int i = 0; i < vl; i++) {
    if (v[i] == '(') depth++;
    else if (v[i] == ')') depth--;
    else if (v[i] == ',' && depth == 0) {
      end = i;
      break;
    }
  }
  const char* st[8];
  int ln[8];
  int n = words(v, end, st, ln, 8);
  int lens[3], nl = 0;
  uint64_t colour = 0;
  bool have_colour = false;
  int alpha = 100;
  for (int i = 0; i < n; i++) {
    CssDecl d{};
    if (nl < 3 && parse_len(st[i], ln[i], &d) && d.unit <= 2) {
      lens[nl++] = round_px(d);
      continue;
    }
    uint64_t c;
    if (css_color(st[i], ln[i], &c)) {
      colour = c;
      alpha = g_alpha;
      have_colour = true;
    }
  }
  bool keep = nl >= 2 && have_colour && colour != 0xff000000u && alpha > 39 && (nl < 3 || lens[2] <= 2) &&
              lens[0] >= -20 && lens[0] <= 20 && lens[1] >= -20 && lens[1] <= 20 && (lens[0] || lens[1]);
  if (!keep) return o.num(OP_TEXT_SHADOW, 0);
  o.num(OP_TEXT_SHADOW, (int64_t)(colour + ((uint64_t)(lens[1] + 128) << 24)));
  o.d[o.n - 1].unit = (uint8_t)(lens[0] + 128);
}

void display(Out& o, const char* v, int vl) {
  bool old_box = ieq(v, vl, "-webkit-box") || ieq(v, vl, "-webkit-inline-box");
  o.num(OP_OLD_BOX, old_box ? 1 : 0);
  const char* m = nullptr;
  if (ieq(v, vl, "-webkit-box") || ieq(v, vl, "-moz-box")) m = "block";
  else if (ieq(v, vl, "-webkit-flex") || ieq(v, vl, "-ms-flexbox")) m = "flex";
  else if (ieq(v, vl, "-webkit-inline-flex") || ieq(v, vl, "-ms-inline-flexbox") || ieq(v, vl, "-webkit-inline-box"))
    m = "inline-flex";
  else if (ieq(v, vl, "-ms-grid")) m = "grid";
  if (m) v = m, vl = (int)strlen(m);
  auto is = [&](const char* w) { return ieq(v, vl, w); };
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  if (is("flow-root")) {
    o.num(OP_DISPLAY, 1);
    o.num(OP_CLIPS, 1);
    return;
  }
  struct {
    const char* w;
    int code;
  } exact[] = {{"none", 3},        {"table-column", 3},       {"table-column-group", 3}, {"list-item", 2},
               {"table-cell", 4},  {"table", 5},              {"inline-table", 9},       {"table-row", 6},
               {"table-row-group", 7}, {"table-header-group", 7}, {"table-footer-group", 7}, {"flex", 8},
               {"inline-flex", 0x88}, {"grid", 0x48},         {"inline-grid", 0xc8},     {"inline-block", 9},
               {"contents", 0x200}};
  for (auto& x : exact)
    if (is(x.w)) return o.num(OP_DISPLAY, x.code);
  if (has("inline")) return o.num(OP_DISPLAY, 0);
  if (is("table-caption")) return o.num(OP_DISPLAY, 0x101);
  if (is("block") || is("run-in") || has("block")) return o.num(OP_DISPLAY, 1);
}

void vertical_align(Out& o, const char* v, int vl) {
  CssDecl d{};
  if (parse_len(v, vl, &d) && d.unit != 3 && d.unit != 5) {
    o.len(OP_VALIGN_PX, d);
    o.num(OP_VERTICAL_ALIGN, 1);
    return;
  }
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  int lo = (has("top") || has("baseline")) ? 1 : has("bottom") ? 2 : 0;
  int hi = has("top") ? 1 : has("middle") ? 2 : has("bottom") ? 3 : 0;
  o.num(OP_VALIGN_PX, 0);
  o.num(OP_VERTICAL_ALIGN, lo | hi << 4);
}

void font_short(Out& o, const char* v, int vl) {
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  int w = kWeightNormal;
  {
    const char* st[6];
    int ln[6];
    int n = words(v, vl, st, ln, 6);
    // The weight stands before the size; a family name after it may hold the word bold.
    for (int i = 0; i < n; i++) {
      if (size_keyword(st[i], ln[i]) || ((is_digit(*st[i]) || *st[i] == '.') && !weight_code(st[i], ln[i]))) break;
      int c = weight_code(st[i], ln[i]);
      if (c && !ieq(st[i], ln[i], "normal")) {
        w = c;
        break;
      }
    }
  }
  o.num(OP_FONT_WEIGHT, w == kWeightBolder || (w >= 120 && w <= 200) ? 1 : 0);
  o.d[o.n - 1].unit = (uint8_t)w;
  o.num(OP_FONT_STYLE, has("italic") ? 1 : 0);
  o.num(OP_FONT_MONO, (has("mono") || has("courier")) ? 1 : 0);
  const char* comma = (const char*)memchr(v, ',', (size_t)vl);
  const char* stop = comma ? comma : v + vl;
  const char* fam = stop;
  while (fam > v && fam[-1] != ' ') fam--;
  int fs = fam_serif(fam, (int)(v + vl - fam));
  if (fs >= 0) o.num(OP_FONT_SERIF, fs);
  const char* st[6];
  int ln[6];
  int n = words(v, vl, st, ln, 6);
  bool lh = false;
  for (int i = 0; i < n; i++) {
    const char* slash0 = (const char*)memchr(st[i], '/', (size_t)ln[i]);
    int kl = slash0 ? (int)(slash0 - st[i]) : ln[i];
    int kwv = size_keyword(st[i], kl);
    if (kwv) {
      o.num(OP_FONT_SIZE, kwv);
      if (slash0) {
        CssDecl l{};
        if (parse_lh(slash0 + 1, ln[i] - kl - 1, &l)) {
          o.put(CssDecl{OP_LINE_HEIGHT, o.imp, l.kind, l.unit, {}, l.value});
          lh = true;
        }
      }
      break;
    }
    if (!is_digit(*st[i]) && *st[i] != '.') continue;
    const char* slash = (const char*)memchr(st[i], '/', (size_t)ln[i]);
    int sl = slash ? (int)(slash - st[i]) : ln[i];
    CssDecl d{};
    if (!parse_len(st[i], sl, &d) || d.unit == 5 || (d.unit == 0 && d.value > 9999)) continue;
    o.len(OP_FONT_SIZE, d);
    if (slash) {
      CssDecl l{};
      if (parse_lh(slash + 1, ln[i] - sl - 1, &l)) {
        o.put(CssDecl{OP_LINE_HEIGHT, o.imp, l.kind, l.unit, {}, l.value});
        lh = true;
      }
    }
    break;
  }
  if (!lh) o.num(OP_LINE_HEIGHT, 0);
}

}  // namespace

// Compiles one declaration; `known` tells whether the property is one of this compiler's (or was settled by
// the CSS-wide keywords) so that the caller can keep the others for the rest of the compiler.
bool cssi::decl_over = false;

static int compile_decl_once(const char* name, int name_len, const char* value, int value_len, int important,
                             CssDecl* out, bool* known);

int cssi::css_revert_seen = 0;

int cssi::css_wide(const char* v, int vl) {
  if (ieq(v, vl, "inherit")) return CSS_KW_INHERIT;
  if (ieq(v, vl, "initial")) return CSS_KW_INITIAL;
  if (ieq(v, vl, "unset")) return CSS_KW_UNSET;
  if (ieq(v, vl, "revert") || ieq(v, vl, "revert-layer")) return CSS_KW_REVERT;
  return 0;
}

// The values through which the ops of a property are found: the records of the property with one of these
// values name every field the property sets.
static const char* probe_value(const char* n, int nl) {
  static const char* const kProbe[][2] = {
      {"font", "16px serif"},      {"font-family", "serif"},      {"font-size", "16px"},
      {"font-weight", "normal"},   {"color", "black"},            {"fill", "none"},
      {"background", "none"},      {"background-color", "transparent"}, {"background-image", "none"},
      {"vertical-align", "baseline"}, {"list-style", "disc"},     {"list-style-type", "disc"},
      {"aspect-ratio", "1 / 1"},   {"grid-area", "1 / 1 / 2 / 2|auto"}, {"grid-column", "1 / 2"},
      {"grid-row-end", "2"},       {"grid-column-end", "2|span 2"}, {"text-wrap", "nowrap"},
      {"text-wrap-mode", "nowrap"}, {"content", "normal"},        {"flex", "0 1 auto"},
      {"flex-direction", "row"},   {"grid-template-columns", "none"}, {"grid-template", "none"},
      {"grid", "none"},            {"grid-template-areas", "\"a\""}, {"opacity", "1"},
      {"display", "inline"},       {"position", "static"},        {"border-image", "none"},
      {"border-image-source", "none"}, {"clip", "rect(0 0 0 0)"}, {"clip-path", "inset(0)"},
      {"order", "0"},              {"z-index", "0"},              {"x-kv-cellpadding", "0"}};
  for (auto& p : kProbe)
    if (ieq(n, nl, p[0])) return p[1];
  return nullptr;
}

// A CSS-wide keyword: for every op the property compiles to, a kind 5 record naming the keyword; the cascade
// takes those fields from the parent, the initial style or the user-agent origin's result.
static int wide_records_uncached(DeclOut& o, const char* n, int nl, int kw, bool* known);

// The op lists of the properties seen, so that a keyword (also one that a failed var() leaves at cascade time)
// does not compile the probes again.
struct WideEnt {
  uint64_t hash;
  uint8_t n, known;
  uint8_t op[CSS_DECL_OUT_MAX], sub[CSS_DECL_OUT_MAX];
};
static WideEnt g_wide[256];

static int wide_records(DeclOut& o, const char* n, int nl, int kw, bool* known) {
  uint64_t h = css_hash(n, (size_t)nl);
  WideEnt& e = g_wide[h & 255];
  if (e.hash != h) {
    CssDecl tmp[CSS_DECL_OUT_MAX];
    DeclOut t{tmp, 0, 0};
    bool k = true;
    bool over = decl_over;
    wide_records_uncached(t, n, nl, 1, &k);
    decl_over = over;
    e.hash = h;
    e.n = (uint8_t)t.n;
    e.known = k;
    for (int i = 0; i < t.n; i++) e.op[i] = tmp[i].op, e.sub[i] = tmp[i].unit;
  }
  *known = e.known;
  if (kw == CSS_KW_REVERT && e.n) css_revert_seen = 1;
  for (int i = 0; i < e.n; i++) o.put(CssDecl{e.op[i], o.imp, 5, e.sub[i], {}, kw});
  return o.n;
}

static int wide_records_uncached(DeclOut& o, const char* n, int nl, int kw, bool* known) {
  static const char* const kTry[] = {"0", "none", "auto", "normal", "visible", "0 0", "1", "transparent"};
  const char* probe = probe_value(n, nl);
  CssDecl tmp[CSS_DECL_OUT_MAX];
  uint8_t seen[256] = {};
  int start = o.n;
  auto add = [&](const char* val, int len) {
    bool k2 = false;
    bool over = decl_over;
    int c = compile_decl_once(n, nl, val, len, 0, tmp, &k2);
    decl_over = over;
    for (int i = 0; i < c; i++) {
      int op = tmp[i].op;
      uint8_t sub = op == OP_EDGE_CALC_PX ? (uint8_t)(tmp[i].value >> 16 & 3) : 0;
      int key = op == OP_EDGE_CALC_PX ? 0 : op;
      if (op == OP_NONE || tmp[i].kind > 2 || (key && seen[key])) continue;
      if (op == OP_EDGE_CALC_PX && (seen[0] >> sub & 1)) continue;
      if (op == OP_EDGE_CALC_PX) seen[0] |= (uint8_t)(1 << sub);
      else seen[key] = 1;
      o.put(CssDecl{(uint8_t)op, o.imp, 5, sub, {}, kw});
    }
    return c;
  };
  if (probe) {
    for (const char* p = probe; *p;) {
      const char* bar = strchr(p, '|');
      int len = bar ? (int)(bar - p) : (int)strlen(p);
      add(p, len);
      p += len + (bar ? 1 : 0);
    }
  } else {
    for (const char* t : kTry)
      if (add(t, (int)strlen(t)) > 0) break;
  }
  if (o.n == start && !probe) {
    bool k2 = false;
    compile_decl_once(n, nl, "0", 1, 0, tmp, &k2);
    *known = k2;
  }
  return o.n;
}

int cssi::compile_decl_k(const char* name, int name_len, const char* value, int value_len, int important, CssDecl* out,
                         bool* known) {
  decl_over = false;
  int n = compile_decl_once(name, name_len, value, value_len, important, out, known);
  if (decl_over) {
    decl_over = false;
    return 0;
  }
  return n;
}

static int compile_decl_once(const char* name, int name_len, const char* value, int value_len, int important,
                             CssDecl* out, bool* known) {
  *known = true;
  const char* v = value;
  const char* ve = value + value_len;
  trim(&v, &ve);
  int vl = (int)(ve - v);
  const char* n = name;
  int nl = name_len;
  auto nis = [&](const char* w) { return ieq(n, nl, w); };
  char grid[1100];
  if (nl >= 4 && istarts(n, n + nl, "grid") && vl <= 999) {
    int o = 0;
    for (int i = 0; i < vl && o < 1097; i++) {
      char c = v[i];
      if (is_ws(c)) {
        if (o && grid[o - 1] != ' ') grid[o++] = ' ';
        continue;
      }
      grid[o++] = c;
      if (c == ')' && i + 1 < vl && (is_alnum(v[i + 1]) || v[i + 1] == '[' || v[i + 1] == '.') && o < 1097)
        grid[o++] = ' ';
    }
    v = grid;
    vl = o;
  }
  Out o{out, 0, (uint8_t)(important ? 1 : 0)};
  if (vl == 0) return 0;
  if (nis("color") && ieq(v, vl, "currentcolor")) {
    o.col(OP_COLOR, 0xfd000000u);
    return o.n;
  }
  if (int kw = css_wide(v, vl)) {
    // The font's inherit codes are exact already (the parent's size, weight, style and display bits).
    if (kw == CSS_KW_INHERIT || (kw == CSS_KW_UNSET && (nis("font-size") || nis("font-weight") || nis("font-style")))) {
      bool font = nis("font");
      if (nis("font-size")) o.num(OP_FONT_SIZE, -100);
      if (nis("font-weight")) o.num(OP_FONT_WEIGHT, 2);
      if (nis("font-style")) o.num(OP_FONT_STYLE, 2);
      if (nis("display") && kw == CSS_KW_INHERIT) o.num(OP_DISPLAY, 0x400);
      if (o.n && !font) return o.n;
    }
    return wide_records(o, n, nl, kw, known);
  }
  if (nstr(v, vl, "var(")) return 0;
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  auto is = [&](const char* w) { return ieq(v, vl, w); };

  if (nis("color")) {
    uint64_t c;
    if (!css_color(v, vl, &c)) return 0;
    o.col(OP_COLOR, c == 0xff000000u ? 0xfe000000u : alpha_word(c, g_alpha));
  } else if (nis("font-size")) {
    if (int k = size_keyword(v, vl)) {
      o.num(OP_FONT_SIZE, k);
      return o.n;
    }
    int saved = g_vw;
    if (vl < 120 && has("cq") && css_cq_n > 0) g_vw = css_cq_wd[0];
    CssDecl d{};
    int ok = parse_len(v, vl, &d);
    g_vw = saved;
    // With the parent's size known (a calc() compiled for the element), a percentage with a pixel part is
    // resolved here rather than losing the pixels.
    if (ok && d.unit == 3 && g_calc_px && g_calc_em_px > 0) {
      d.value = d.value * g_calc_em_px / 100 + g_calc_px;
      d.unit = 0;
    }
    g_calc_px = 0;
    if (!ok || d.unit == 5) return 0;
    o.len(OP_FONT_SIZE, d);
  } else if (nis("font-weight")) {
    int w = weight_code(v, vl);
    if (!w) return 0;
    o.num(OP_FONT_WEIGHT, w == kWeightBolder || (w >= 120 && w <= 200) ? 1 : 0);
    o.d[o.n - 1].unit = (uint8_t)w;
  } else if (nis("font-style")) {
    o.num(OP_FONT_STYLE, (has("italic") || has("oblique")) ? 1 : 0);
  } else if (nis("font-family")) {
    o.num(OP_FONT_MONO, (has("mono") || has("courier") || has("consolas")) ? 1 : 0);
    int fs = fam_serif(v, vl);
    if (fs >= 0) o.num(OP_FONT_SERIF, fs);
    const char* f = v;
    while (f < v + vl && (is_ws(*f) || *f == '"' || *f == '\'')) f++;
    o.num(OP_ICON_FONT, (istarts(f, v + vl, "material icons") || istarts(f, v + vl, "material symbols")) ? 1 : 0);
  } else if (nis("font")) {
    font_short(o, v, vl);
  } else if (nis("line-height")) {
    CssDecl l{};
    if (!parse_lh(v, vl, &l)) return 0;
    o.put(CssDecl{OP_LINE_HEIGHT, o.imp, l.kind, l.unit, {}, l.value});
  } else if (nis("letter-spacing")) {
    if (is("normal")) {
      o.num(OP_LETTER_SPACING, 0);
    } else {
      CssDecl d{};
      if (!parse_len(v, vl, &d) || d.unit == 3 || d.unit == 5) return 0;
      o.len(OP_LETTER_SPACING, d);
    }
  } else if (nis("text-decoration") || nis("text-decoration-line")) {
    o.num(OP_UNDERLINE, is("inherit") ? 2 : has("underline") ? 1 : 0);
  } else if (nis("text-align")) {
    o.num(OP_TEXT_ALIGN, has("center") ? 1 : (has("right") || has("end")) ? 2 : 0);
  } else if (nis("text-transform")) {
    o.num(OP_TEXT_TRANSFORM, has("upper") ? 1 : has("lower") ? 2 : 0);
  } else if (nis("text-indent")) {
    CssDecl d{};
    bool off = parse_len(v, vl, &d) && (d.unit == 3 ? d.value < -4999 : (d.unit != 5 && d.value < -9999));
    g_calc_px = 0;
    o.num(OP_TEXT_INDENT, off ? 1 : 0);
  } else if (nis("text-shadow")) {
    text_shadow(o, v, vl);
  } else if (nis("white-space")) {
    int w = 0;
    if (has("pre-wrap") || has("break-spaces")) w = 3;
    else if (has("pre") && !has("pre-line")) w = 1;
    else if (has("nowrap")) w = 2;
    o.num(OP_WHITE_SPACE, w);
  } else if (nis("text-wrap") || nis("text-wrap-mode")) {
    if (!has("nowrap")) return 0;
    o.num(OP_WHITE_SPACE, 2);
  } else if (nis("writing-mode") || nis("-webkit-writing-mode")) {
    o.num(OP_WRITING_MODE, (has("vertical") || has("tb")) ? 1 : 0);
  } else if (nis("vertical-align")) {
    vertical_align(o, v, vl);
  } else if (nis("list-style") || nis("list-style-type")) {
    o.num(OP_LIST_NONE, has("none") ? 1 : 0);
    if (has("decimal")) o.num(OP_LIST_NUMBERED, 1);
    else if (has("disc") || has("circle") || has("square") || has("none")) o.num(OP_LIST_NUMBERED, 0);
  } else if (nis("visibility")) {
    o.num(OP_VISIBILITY, (has("inherit") || has("unset")) ? 2 : (has("hidden") || has("collapse")) ? 1 : 0);
  } else if (nis("float")) {
    o.num(OP_FLOAT, has("left") ? 1 : has("right") ? 2 : is("inherit") ? 0xff : 0);
  } else if (nis("clear")) {
    o.num(OP_CLEAR, has("both") ? 3 : has("left") ? 1 : has("right") ? 2 : 0);
  } else if (nis("opacity")) {
    int64_t x;
    if (num100(v, v + vl, &x) == v) return 0;
    o.num(OP_FADE, x < 2 ? 1 : x < 50 ? 2 : x < 95 ? 3 : 0);
  } else if (nis("content")) {
    const char* t = content_str(v, vl);
    if (!t) return 0;
    o.num(OP_CONTENT, (int64_t)(intptr_t)t);
  } else if (nis("line-clamp") || nis("-webkit-line-clamp")) {
    int64_t x = 0;
    if (is_digit(*v)) {
      for (int i = 0; i < vl && is_digit(v[i]) && x <= 20; i++) x = x * 10 + (v[i] - '0');
      if (x > 20) x = 20;
    }
    o.num(OP_LINE_CLAMP, x);
  } else if (nis("appearance") || nis("-webkit-appearance")) {
    o.num(OP_APPEARANCE, is("none") ? 1 : 0);
  } else if (nis("animation") || nis("animation-fill-mode")) {
    o.num(OP_ANIMATED, ((has("forwards") || has("both")) && !has("infinite") && !is("none")) ? 1 : 0);
  } else if (nis("transition") || nis("transition-property")) {
    o.num(OP_FADES_IN, (has("opacity") || has("all")) ? 1 : 0);
  } else if (nis("fill")) {
    uint64_t c;
    if (is("currentcolor")) o.num(OP_FILL, 0xfd000000u);
    else if (is("none")) o.num(OP_FILL, 0xfc000000u);
    else if (css_color(v, vl, &c) && c != 0xff000000u) o.num(OP_FILL, (int64_t)c);
    else return 0;
  } else if (nis("display")) {
    display(o, v, vl);
  } else {
    int c = 0;
    if (compile_box(n, nl, v, vl, important, out, &c)) return c;
    if (compile_flex(n, nl, v, vl, important, out, &c)) return c;
    if (compile_bg(n, nl, v, vl, important, out, &c)) return c;
    *known = false;
    return 0;
  }
  return o.n;
}

int compile_decl(const char* name, int name_len, const char* value, int value_len, int important, CssDecl* out) {
  bool known;
  return compile_decl_k(name, name_len, value, value_len, important, out, &known);
}
