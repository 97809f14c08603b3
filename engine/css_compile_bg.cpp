// Compiling declarations: backgrounds, masks and border images.
#include "engine/css_int.h"

using namespace cssi;

namespace {

using W = DeclOut;

const char* copy_text(const char* t, size_t n) {
  if (!decl_sheet) return nullptr;
  char* c = (char*)salloc(decl_sheet, n + 1);
  if (!c) return nullptr;
  memcpy(c, t, n);
  c[n] = 0;
  return c;
}

// The URL inside the first url(...): its text, resolved when it can be; returns its length (0: none usable).
int read_url(const char* v, int vl, char* out, int cap, const char** close) {
  const char* u = nstr(v, vl, "url(");
  if (!u) return 0;
  const char* p = u + 4;
  const char* e = v + vl;
  while (p < e && (*p == ' ' || *p == '"' || *p == '\'')) p++;
  const char* s = p;
  while (p < e && *p != '"' && *p != '\'' && *p != ')') p++;
  const char* c = (const char*)memchr(p, ')', (size_t)(e - p));
  *close = c ? c : e;
  const char* t = p;
  while (t > s && t[-1] == ' ') t--;
  int l = (int)(t - s);
  if (l < 1 || l > 599 || url_refused(s, t)) return 0;  // internal addresses are not for author style
  int r = css_abs_url(s, l, out, cap);
  if (r > 0 && r <= 599) return r;
  memcpy(out, s, (size_t)l);
  out[l] = 0;
  return l;
}

void background(W& o, bool shorthand, bool image, const char* v, int vl) {
  auto has = [&](const char* w) { return has_word(v, vl, w); };
  bool url = nstr(v, vl, "url(") != nullptr && decl_sheet;
  if (!url && (image || shorthand)) {
    o.num(OP_BG_IMAGE2, 0);
    o.num(OP_BG_IMAGE, 0);
    if (shorthand) o.num(OP_BG_REPEAT, 0), o.num(OP_BG_FIXED, 0);
  }
  const char* close = nullptr;
  if (vl >= 5 && url) {
    char u[1024];
    int ul = read_url(v, vl, u, sizeof u, &close);
    bool data = ul >= 5 && istarts(u, u + ul, "data:");
    bool data_img = ul >= 11 && istarts(u, u + ul, "data:image/");
    if (ul && (!data || data_img)) {
      if (const char* t = copy_text(u, (size_t)ul)) {
        o.num(OP_BG_IMAGE, (int64_t)(intptr_t)t);
        if (!image) {
          o.num(OP_BG_REPEAT, bg_rep(v, vl));
          o.num(OP_BG_FIXED, has("fixed") ? 1 : 0);
        }
        bool digit = false;
        for (const char* q = close; q < v + vl; q++) digit = digit || is_digit(*q);
        if (!has("no-repeat") && !digit && ((data_img && ul < 2048) || (!data && ul < 400))) {
          o.num(OP_BG_IMAGE2, (int64_t)(intptr_t)t);
          o.d[o.n - 1].unit = has("repeat-x") ? 1 : 0;
        }
      }
    }
  }
  if (css_grid_on && decl_sheet && (shorthand || image) && vl >= 31) {
    char g[64];
    if (grad_grid(v, vl, g)) {
      if (const char* t = copy_text(g, strlen(g))) {
        o.num(OP_BG_IMAGE, (int64_t)(intptr_t)t);
        o.num(OP_BG_REPEAT, 0);
        return;
      }
    }
  }
  if (!image && (ieq(v, vl, "currentcolor"))) {
    o.col(OP_BACKGROUND_COLOR, 0xfd000000u);
    return;
  }
  if (css_grad_on && decl_sheet && !url && (shorthand || image)) {
    char g[256];
    if (grad_spec(v, vl, g)) {
      uint64_t avg;
      if (grad_avg(v, vl, &avg) && !(image && avg == 0xff000000u)) o.col(OP_BACKGROUND_COLOR, with_alpha(avg));
      if (const char* t = copy_text(g, strlen(g))) o.num(OP_BG_IMAGE, (int64_t)(intptr_t)t);
      o.num(OP_BG_REPEAT, 0);
      return;
    }
  }
  uint64_t band;
  int pos;
  if (grad_band(v, vl, &band, &pos)) {
    o.col(OP_BACKGROUND_COLOR, band);
    o.num(OP_BG_BAND, pos);
    return;
  }
  if (const char* gr = ifind(v, v + vl, "gradient(")) {
    const char* u = nstr(gr, (int)(v + vl - gr), "url(");
    if (u) {
      uint64_t avg;
      g_gmin = 1;
      int ok = grad_avg(v, (int)(u - v), &avg);
      g_gmin = 0;
      if (ok && avg != 0xff000000u && g_alpha >= 80) {
        o.col(OP_BACKGROUND_COLOR, with_alpha(avg));
        o.num(OP_BG_IMAGE2, 0);
        o.num(OP_BG_IMAGE, 0);
        return;
      }
    }
    uint64_t avg;
    if (grad_avg(v, vl, &avg) && !(image && avg == 0xff000000u)) {
      o.col(OP_BACKGROUND_COLOR, with_alpha(avg));
      return;
    }
  }
  if (image) return;
  if (close) {
    const char* slash = (const char*)memchr(close, '/', (size_t)(v + vl - close));
    const char* end = slash ? slash : v + vl;
    char buf[201];
    int b = 0;
    int depth = 0;
    for (const char* q = v; q < end && b < 200; q++) {
      if (depth == 0 && is_alpha(*q)) {
        const char* r = q;
        while (r < end && (is_alnum(*r) || *r == '-')) r++;
        if (r < end && *r == '(') {
          const char* z = r;
          int d2 = 0;
          for (; z < end; z++) {
            if (*z == '(') d2++;
            else if (*z == ')' && --d2 == 0) break;
          }
          buf[b++] = ' ';
          q = z < end ? z : end - 1;
          continue;
        }
        while (q < r && b < 200) buf[b++] = *q++;
        q--;
        continue;
      }
      buf[b++] = *q;
    }
    const char* st[8];
    int ln[8];
    int nw = words(buf, b, st, ln, 8);
    // The position may follow the other parts (repeat, attachment, colour): it starts at its first word.
    CssDecl p[2];
    for (int i = 0; i < nw; i++)
      if (bg_pos(st + i, ln + i, nw - i, o.imp, p) == 2) {
        o.put(p[0]), o.put(p[1]);
        break;
      }
    if (slash) {
      const char* s2[2];
      int l2[2];
      int n2 = words(slash + 1, (int)(v + vl - slash - 1), s2, l2, 2);
      CssDecl d;
      g_calc_px = 0;
      if (n2 >= 1 && parse_len(s2[0], l2[0], &d) && d.unit != 3) {
        o.put(CssDecl{OP_BG_SIZE_W, o.imp, 1, d.unit, {}, d.value});
        if (n2 >= 2 && parse_len(s2[1], l2[1], &d) && d.unit != 3)
          o.put(CssDecl{OP_BG_SIZE_H, o.imp, 1, d.unit, {}, d.value});
        else o.num(OP_BG_SIZE_H, 0);
      }
      g_calc_px = 0;
    }
  }
  const char* st[6];
  int ln[6];
  int nw = words(v, vl, st, ln, 6);
  int colours = 0;
  uint64_t c = 0;
  int alpha = 100;
  for (int i = 0; i < nw; i++) {
    uint64_t x;
    if (css_color(st[i], ln[i], &x)) {
      colours++;
      c = x;
      alpha = g_alpha;
    }
  }
  if (colours >= 2) {
    o.n = 0;  // two colours: the whole declaration is dropped
    return;
  }
  if (colours == 1) {
    g_alpha = alpha;
    o.col(OP_BACKGROUND_COLOR, with_alpha(c));
  } else if (nw == 1 && ieq(st[0], ln[0], "none")) {
    o.col(OP_BACKGROUND_COLOR, 0xff000000u);
  } else if (shorthand && !(nw == 1 && (ieq(st[0], ln[0], "inherit") || ieq(st[0], ln[0], "initial") ||
                                        ieq(st[0], ln[0], "unset") || ieq(st[0], ln[0], "revert")))) {
    o.col(OP_BACKGROUND_COLOR, 0xff000000u);
  }
}

}  // namespace

namespace cssi {

bool compile_bg(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out, int* count) {
  W o{out, 0, (uint8_t)(imp ? 1 : 0)};
  auto nis = [&](const char* w) { return ieq(n, nl, w); };
  if (nis("background") || nis("background-color") || nis("background-image")) {
    background(o, nis("background"), nis("background-image"), v, vl);
  } else if (nis("background-repeat")) {
    int r = bg_rep(v, vl);
    o.num(OP_BG_REPEAT, r);
    if (r == 3) o.num(OP_BG_IMAGE2, 0);
  } else if (nis("background-position")) {
    const char* st[4];
    int ln[4];
    int w = words(v, vl, st, ln, 4);
    CssDecl p[2];
    if (bg_pos(st, ln, w, o.imp, p) == 2) o.put(p[0]), o.put(p[1]);
  } else if (nis("mask") || nis("-webkit-mask") || nis("mask-image") || nis("-webkit-mask-image")) {
    const char* close;
    char u[1024];
    if (nstr(v, vl, "url(")) {
      int ul = decl_sheet ? read_url(v, vl, u, sizeof u, &close) : 0;
      if (ul)
        if (const char* t = copy_text(u, (size_t)ul)) o.num(OP_MASK_IMAGE, (int64_t)(intptr_t)t);
    } else if (has_word(v, vl, "none")) {
      o.num(OP_MASK_IMAGE, 0);
    }
  } else if (nis("border-image") || nis("border-image-source")) {
    if (ifind(v, v + vl, "linear-gradient(")) {
      uint64_t c;
      int fades, axis;
      if (bimg_grad(v, vl, &c, &fades, &axis)) {
        for (int i = 0; i < 4; i++) {
          bool clear = (axis == 2 && (i == 0 || i == 2)) || (axis == 1 && (i == 1 || i == 3));
          o.col(OP_BORDER_COLOR_TOP + i, clear ? 0xfe000000u : c);
        }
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
