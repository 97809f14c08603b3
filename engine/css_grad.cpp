// Gradients as "korvane-grad:" and "korvane-grid:" pseudo-URLs, their colour approximations, and the
// background-repeat, background-position and url() readers.
#include "engine/css_int.h"
#include <cmath>

using namespace cssi;

// Reads CSS gradient text into simpler forms: a compact string listing the stops, a string for
// thin grid lines, one averaged colour, or a solid band with its edge. Each gradient reader cuts
// the arguments with grad_args, splits a stop's colour from its positions with first_word, and
// returns 0 when the text does not fit its form. Opacity travels beside the colour in the shared
// g_alpha, so it must be read after one css_color call and before the next. The colour 0xff000000
// is a marker treated as fully transparent, not as black. The remaining functions read repeat and
// position words and resolve relative URLs.
int css_grad_on = 0;
int css_grid_on = 0;
// Nonzero lowers the opacity that grad_avg demands of every stop from 90 to 70.
int g_gmin = 0;

namespace {

// Arguments of the first "(" at or after p, split at commas outside parentheses; false when unclosed or
// more than max.
bool grad_args(const char* p, const char* e, const char** as, const char** ae, int* n, int max) {
  const char* o = (const char*)memchr(p, '(', (size_t)(e - p));
  if (!o) return false;
  int depth = 0;
  const char* s = o + 1;
  *n = 0;
  for (const char* q = o + 1; q < e; q++) {
    // Commas inside rgb(1,2,3) sit at depth 1 and do not split. The decrement in the next test
    // runs for each closing bracket, so only the one matching the opening bracket finds depth 0
    // and ends the list.
    if (*q == '(') depth++;
    else if (*q == ')' && depth-- == 0) {
      if (*n >= max) return false;
      as[*n] = s, ae[*n] = q, trim(&as[*n], &ae[*n]), (*n)++;
      return true;
    } else if (*q == ',' && depth == 0) {
      if (*n >= max) return false;
      as[*n] = s, ae[*n] = q, trim(&as[*n], &ae[*n]), (*n)++;
      s = q + 1;
    }
  }
  return false;
}

// The first word of [p, e) outside parentheses.
const char* first_word(const char* p, const char* e, const char** we) {
  int depth = 0;
  const char* q = p;
  // White space inside brackets belongs to the word, so "rgb(1, 2, 3) 40%" yields the whole rgb()
  // and leaves we at the space before 40%.
  while (q < e && (depth > 0 || !is_ws(*q))) {
    if (*q == '(') depth++;
    else if (*q == ')') depth--;
    q++;
  }
  *we = q;
  return p;
}

}  // namespace

// Packs g_alpha into the top byte as transparency, so 0 there means opaque: at g_alpha 50 the byte
// is 50 * 255 / 100 = 127. From 97 up the colour counts as opaque.
uint64_t with_alpha(uint64_t colour) {
  if (colour == 0xff000000u) return colour;
  if (g_alpha >= 97) return colour & 0xffffff;
  int tt = (100 - g_alpha) * 255 / 100;
  if (tt < 1) tt = 1;
  // Keeps the top byte below 0xff, so that a fully transparent black cannot turn into the
  // 0xff000000 marker.
  if (tt > 253) tt = 253;
  return (uint64_t)tt << 24 | (colour & 0xffffff);
}

// Gives the colour and its opacity in thousandths. rgb() and rgba() are read here rather than by
// css_color, which keeps finer steps than the whole units of g_alpha: an alpha of 0.125 becomes
// 125. Transparent yields 0 like an unreadable colour, so callers test for that word themselves.
int grid_color(const char* text, int len, uint64_t* out_rgb, int* out_alpha) {
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  if (istarts(p, e, "rgb(") || istarts(p, e, "rgba(")) {
    const char* q = (const char*)memchr(p, '(', (size_t)(e - p)) + 1;
    double v[4];
    bool pct[4];
    int n = 0;
    while (q < e && n < 4) {
      while (q < e && (is_ws(*q) || *q == ',' || *q == '/')) q++;
      if (q >= e || *q == ')') break;
      const char* r = read_double(q, e, &v[n]);
      // No number here, as with a unit or a nested function, refuses the colour; it also
      // guarantees that the loop advances.
      if (r == q) return 0;
      q = r;
      pct[n] = q < e && *q == '%';
      if (pct[n]) q++;
      n++;
    }
    if (n < 3) return 0;
    int ch[3];
    for (int i = 0; i < 3; i++) {
      double c = pct[i] ? v[i] * 255 / 100 : v[i];
      ch[i] = c < 0 ? 0 : c > 255 ? 255 : (int)c;
    }
    int a = 1000;
    if (n == 4) {
      // A percentage is scaled by 10 and a plain number by 1000, so 50% and 0.5 both give 500.
      double x = pct[3] ? v[3] * 10 : v[3] * 1000;
      a = x < 0 ? 0 : x > 1000 ? 1000 : (int)x;
    }
    *out_rgb = (uint64_t)ch[0] << 16 | (uint64_t)ch[1] << 8 | ch[2];
    *out_alpha = a;
    return 1;
  }
  uint64_t c;
  if (!css_color(p, (int)(e - p), &c) || c == 0xff000000u) return 0;
  *out_rgb = c;
  *out_alpha = g_alpha * 10;
  return 1;
}

// Writes one linear or radial gradient as text and needs 256 bytes at out. For example,
// "linear-gradient(to right, rgb(255,0,0), transparent)" becomes
// "korvane-grad:L90;ff0000,1000,0;000000,0,100": angle, then colour, opacity in thousandths and
// percent position of each stop. On a 0 return out may already hold part of a string.
int grad_spec(const char* text, int len, char* out) {
  const char* e = text + len;
  if (nstr(text, len, "url(") || ifind(text, e, "repeating")) return 0;
  const char* g = ifind(text, e, "linear-gradient(");
  bool radial = false;
  if (!g) {
    g = ifind(text, e, "radial-gradient(");
    radial = true;
  }
  if (!g) return 0;
  // Both names are 16 characters long, so the search starts inside the brackets; a second gradient
  // layer is refused because the string describes just one.
  if (ifind(g + 16, e, "gradient(")) return 0;
  const char* as[11];
  const char* ae[11];
  int n;
  if (!grad_args(g, e, as, ae, &n, 10) || n < 2) return 0;
  int angle = 180, shape = 0, first = 0;
  uint64_t rgb;
  int alpha;
  const char* fw_e;
  first_word(as[0], ae[0], &fw_e);
  // The first argument is either a stop or the direction. Testing it as a colour decides which,
  // and first then skips a direction in the stop loop.
  bool is_stop = istarts(as[0], ae[0], "transparent") || grid_color(as[0], (int)(fw_e - as[0]), &rgb, &alpha);
  if (!is_stop) {
    first = 1;
    const char* a = as[0];
    const char* z = ae[0];
    if (!radial) {
      if (z - a > 3 && ieq(z - 3, 3, "deg")) {
        long x = 0;
        bool neg = *a == '-';
        const char* q = neg ? a + 1 : a;
        while (q < z - 3 && is_digit(*q)) x = (x * 10 + (*q++ - '0')) % 3600000;
        if (q == (neg ? a + 1 : a)) return 0;
        x %= 360;
        // Negative angles are turned into 0 to 359: -45deg becomes 315.
        if (neg) x = (360 - x) % 360;
        angle = (int)x;
      } else if (istarts(a, z, "to ")) {
        bool top = ifind(a, z, "top"), bottom = ifind(a, z, "bottom"), left = ifind(a, z, "left"),
             right = ifind(a, z, "right");
        // Corners get fixed diagonal angles, whatever the shape of the box.
        if (top) angle = left ? 315 : right ? 45 : 0;
        else if (bottom) angle = left ? 225 : right ? 135 : 180;
        else if (left) angle = 270;
        else if (right) angle = 90;
        else angle = 180;
      } else {
        return 0;
      }
    } else {
      // A radial centre can not be expressed in the string, so a position that does not mention
      // center is refused.
      if (ifind(a, z, " at ") && !ifind(a, z, "center")) return 0;
      shape = ifind(a, z, "circle") ? 1 : 0;
    }
  }
  uint64_t col[8];
  int al[8], pos[8];
  int ns = 0;
  for (int i = first; i < n; i++) {
    const char* we;
    const char* w = first_word(as[i], ae[i], &we);
    uint64_t c = 0;
    int a = 0;
    if (!ieq(w, (int)(we - w), "transparent") && !grid_color(w, (int)(we - w), &c, &a)) return 0;
    const char* st[3];
    int ln[3];
    int nw = words(we, (int)(ae[i] - we), st, ln, 3);
    if (nw > 2) return 0;
    if (nw == 0) {
      if (ns >= 8) return 0;
      // -1 marks a stop without a position, to be filled in once all stops are known.
      col[ns] = c, al[ns] = a, pos[ns] = -1, ns++;
    }
    // A colour with two positions becomes two stops of that colour, which makes a flat stretch
    // between them.
    for (int k = 0; k < nw; k++) {
      int pv;
      if (ieq(st[k], ln[k], "0") || ieq(st[k], ln[k], "0px")) pv = 0;
      else if (ln[k] >= 2 && st[k][ln[k] - 1] == '%' && is_digit(st[k][0])) {
        long x = 0;
        int j = 0;
        for (; j < ln[k] && is_digit(st[k][j]); j++)
          if (x < 100000) x = x * 10 + (st[k][j] - '0');
        if (j < ln[k] - 1 && st[k][j] == '.') {
          j++;
          while (j < ln[k] - 1 && is_digit(st[k][j])) j++;
        }
        // After the digits and an ignored fraction only the percent sign may remain: 12.5% gives
        // 12, while 12px was already refused.
        if (j != ln[k] - 1) return 0;
        pv = (int)x;
      } else {
        return 0;
      }
      if (ns >= 8) return 0;
      col[ns] = c, al[ns] = a, pos[ns] = pv, ns++;
    }
  }
  if (ns < 2) return 0;
  if (pos[0] < 0) pos[0] = 0;
  if (pos[ns - 1] < 0) pos[ns - 1] = 100;
  // Spreads stops without a position evenly between their placed neighbours. The two ends must be
  // set first, as the inner search relies on finding a placed stop. With three bare stops the
  // middle one gets 0 + 100 * 1 / 2 = 50.
  for (int i = 1; i < ns - 1; i++) {
    if (pos[i] >= 0) continue;
    int j = i;
    while (pos[j] < 0) j++;
    int a = pos[i - 1], b = pos[j];
    for (int k = i; k < j; k++) pos[k] = a + (b - a) * (k - i + 1) / (j - i + 1);
  }
  // Positions may not run backwards: 60 followed by 40 becomes 60 and 60, a hard edge.
  for (int i = 1; i < ns; i++)
    if (pos[i] < pos[i - 1]) pos[i] = pos[i - 1];
  int o = snprintf(out, 256, "korvane-grad:%c%d", radial ? 'R' : 'L', radial ? shape : angle);
  for (int i = 0; i < ns; i++) {
    // Leaves room for a whole further stop, and the check after snprintf rejects a cut one, so a
    // successful result is never truncated.
    if (o >= 232) return 0;
    int w = snprintf(out + o, (size_t)(256 - o), ";%06llx,%d,%d", (unsigned long long)col[i], al[i], pos[i]);
    if (w < 0 || o + w >= 256) return 0;
    o += w;
  }
  return 1;
}

// Recognises layers that each draw one thin line, a colour up to N px and then transparent from N
// px. Out needs 64 bytes. Two such layers in rgba(0,0,0,0.5) at 1px, one plain and one at 90deg,
// give "korvane-grid:1,1,000000,500": horizontal line width, vertical line width, colour, opacity
// in thousandths.
int grad_grid(const char* text, int len, char* out) {
  const char* e = text + len;
  int hw = 0, vw = 0, count = 0;
  uint64_t colour = 0;
  int alpha = -1;
  for (const char* g = text; (g = ifind(g, e, "linear-gradient(")); g += 16) {
    const char* as[4];
    const char* ae[4];
    int n;
    if (!grad_args(g, e, as, ae, &n, 3) || n < 2) return 0;
    bool vertical = false;
    int s0 = 0;
    // Three arguments mean a direction comes first. A gradient running down or up draws a
    // horizontal line, one running sideways a vertical line; without a direction it runs down.
    if (n == 3) {
      int l = (int)(ae[0] - as[0]);
      if (ieq(as[0], l, "to bottom") || ieq(as[0], l, "to top") || ieq(as[0], l, "180deg") || ieq(as[0], l, "0deg"))
        vertical = false;
      else if (ieq(as[0], l, "to right") || ieq(as[0], l, "to left") || ieq(as[0], l, "90deg") ||
               ieq(as[0], l, "270deg"))
        vertical = true;
      else
        return 0;
      s0 = 1;
    }
    // First stop: a colour then N px.
    const char* st[3];
    int ln[3];
    if (words(as[s0], (int)(ae[s0] - as[s0]), st, ln, 3) != 2) return 0;
    uint64_t c;
    int a;
    if (!grid_color(st[0], ln[0], &c, &a)) return 0;
    auto px = [](const char* w, int l) -> int {
      if (l < 3 || !ieq(w + l - 2, 2, "px")) return -1;
      int x = 0;
      for (int i = 0; i < l - 2; i++) {
        if (!is_digit(w[i])) return -1;
        x = x * 10 + (w[i] - '0');
        // Stopping above 100 prevents overflow; the caller accepts just 1 to 4.
        if (x > 100) return -1;
      }
      return x;
    };
    int n1 = px(st[1], ln[1]);
    // Second stop: transparent or an rgba() with a zero alpha, then the same N px.
    const char* s2 = as[s0 + 1];
    const char* z2 = ae[s0 + 1];
    const char* we;
    first_word(s2, z2, &we);
    bool clear = ieq(s2, (int)(we - s2), "transparent");
    if (!clear && istarts(s2, z2, "rgba(")) {
      const char* cp = (const char*)memchr(s2, ')', (size_t)(z2 - s2));
      // Zero alpha is matched as literal text, so a spelling such as 0.0 is refused.
      if (cp && (cp - s2 >= 2) &&
          (nstr(s2, (int)(cp + 1 - s2), ",0)") || nstr(s2, (int)(cp + 1 - s2), ", 0)") ||
           nstr(s2, (int)(cp + 1 - s2), ",0 )")))
        clear = true;
    }
    if (!clear) return 0;
    const char* rest = we;
    while (rest < z2 && is_ws(*rest)) rest++;
    int n2 = px(rest, (int)(z2 - rest));
    // Equal positions give the line a sharp edge; differing ones would be a fade, which the grid
    // string cannot hold.
    if (n1 < 1 || n1 > 4 || n2 != n1) return 0;
    // All layers share the one colour and opacity in the string, so a layer that differs refuses
    // the whole text.
    if (alpha >= 0 && (c != colour || a != alpha)) return 0;
    colour = c, alpha = a;
    if (vertical) vw = n1;
    else hw = n1;
    count++;
  }
  if (!count || alpha < 5) return 0;
  snprintf(out, 64, "korvane-grid:%d,%d,%06llx,%d", hw, vw, (unsigned long long)colour, alpha);
  return 1;
}

// Averages the stops of the first gradient of any kind, weighted by opacity, and leaves their mean
// opacity in g_alpha for the caller. White at 100 and black at 90 give 25500 / 190 = 134 per
// channel and g_alpha 95.
int grad_avg(const char* text, int len, uint64_t* out_rgb) {
  const char* e = text + len;
  const char* g = ifind(text, e, "gradient(");
  if (!g) return 0;
  const char* as[32];
  const char* ae[32];
  int n;
  if (!grad_args(g, e, as, ae, &n, 32)) return 0;
  int64_t r = 0, gg = 0, b = 0, wsum = 0;
  int stops = 0, asum = 0;
  int need = g_gmin ? 70 : 90;
  for (int i = 0; i < n; i++) {
    const char* we;
    const char* w = first_word(as[i], ae[i], &we);
    uint64_t c;
    // Arguments that are not colours, such as the direction, are passed over.
    if (!css_color(w, (int)(we - w), &c)) continue;
    int a = c == 0xff000000u ? 0 : g_alpha;
    // A single stop that is too transparent refuses the gradient, since a flat colour would hide
    // what shows through.
    if (a < need) return 0;
    r += (int64_t)((c >> 16) & 255) * a, gg += (int64_t)((c >> 8) & 255) * a, b += (int64_t)(c & 255) * a;
    wsum += a;
    asum += a;
    stops++;
  }
  if (!stops || !wsum) return 0;
  *out_rgb = (uint64_t)(r / wsum) << 16 | (uint64_t)(gg / wsum) << 8 | (uint64_t)(b / wsum);
  g_alpha = asum / stops;
  return 1;
}

// Matches a downward gradient that is one solid colour above and fully transparent below, and
// reports the colour with the percent height of the edge. Solid to 40% and clear from 60% gives an
// edge at 50.
int grad_band(const char* text, int len, uint64_t* out_rgb, int* out_pos) {
  if (len < 17 || !istarts(text, text + len, "linear-gradient(")) return 0;
  const char* as[18];
  const char* ae[18];
  int n;
  if (!grad_args(text, text + len, as, ae, &n, 17)) return 0;
  int first = 0;
  const char* we;
  first_word(as[0], ae[0], &we);
  uint64_t c;
  if (!css_color(as[0], (int)(we - as[0]), &c)) {
    int l = (int)(ae[0] - as[0]);
    if (!ieq(as[0], l, "to bottom") && !ieq(as[0], l, "180deg")) return 0;
    first = 1;
  }
  uint64_t col[16];
  int al[16], pos[16], ns = 0;
  for (int i = first; i < n && ns < 16; i++) {
    const char* w = first_word(as[i], ae[i], &we);
    if (!css_color(w, (int)(we - w), &c)) return 0;
    int a = c == 0xff000000u ? 0 : g_alpha;
    const char* st[3];
    int ln[3];
    int nw = words(we, (int)(ae[i] - we), st, ln, 3);
    if (nw > 2) return 0;
    int k0 = ns;
    if (!nw) col[ns] = c, al[ns] = a, pos[ns] = -1, ns++;
    for (int k = 0; k < nw && ns < 16; k++) {
      int pv;
      if (ieq(st[k], ln[k], "0") || ieq(st[k], ln[k], "0px")) pv = 0;
      else {
        int64_t x;
        const char* q = num100(st[k], st[k] + ln[k], &x);
        // num100 yields hundredths, so this accepts whole percentages and nothing else.
        if (q != st[k] + ln[k] - 1 || st[k][ln[k] - 1] != '%' || x % 100) return 0;
        pv = (int)(x / 100);
      }
      col[ns] = c, al[ns] = a, pos[ns] = pv, ns++;
    }
    (void)k0;
  }
  if (ns < 2) return 0;
  if (pos[0] < 0) pos[0] = 0;
  if (pos[ns - 1] < 0) pos[ns - 1] = 100;
  // Unlike grad_spec, an inner stop without a position is refused rather than interpolated.
  for (int i = 0; i < ns; i++)
    if (pos[i] < 0) return 0;
  for (int i = 1; i < ns; i++)
    if (pos[i] < pos[i - 1]) pos[i] = pos[i - 1];
  int last_opaque = -1, first_clear = -1;
  uint64_t band = 0;
  for (int i = 0; i < ns; i++) {
    if (al[i] >= 90) {
      // A solid stop after a clear one would start a second band.
      if (first_clear >= 0) return 0;
      if (last_opaque >= 0 && col[i] != band) return 0;
      band = col[i];
      last_opaque = i;
    } else if (al[i] == 0) {
      if (first_clear < 0) first_clear = i;
    } else {
      return 0;
    }
  }
  if (last_opaque < 0 || first_clear < 0) return 0;
  int mid = (pos[last_opaque] + pos[first_clear]) / 2;
  // An edge within 5 percent of either end is not reported as a band.
  if (mid < 5 || mid > 95) return 0;
  *out_rgb = band;
  *out_pos = mid;
  return 1;
}

// Gives the plain average of the stops that do not fade, whether both ends fade, and the axis: 1
// horizontal, 2 vertical, 0 for other directions. At 90deg, black between two transparent stops
// yields black, fades 1 and axis 1.
int bimg_grad(const char* text, int len, uint64_t* out_rgb, int* out_fades, int* out_axis) {
  if (len < 10) return 0;
  const char* g = ifind(text, text + len, "linear-gradient(");
  if (!g) return 0;
  const char* as[32];
  const char* ae[32];
  int n;
  if (!grad_args(g, text + len, as, ae, &n, 32)) return 0;
  int axis = 2, stops = 0, avg = 0;
  int64_t r = 0, gg = 0, b = 0;
  bool first_fade = false, last_fade = false;
  for (int i = 0; i < n; i++) {
    const char* we;
    const char* w = first_word(as[i], ae[i], &we);
    uint64_t c;
    if (!css_color(w, (int)(we - w), &c)) {
      // Only the first argument can be a direction; later text that is not a colour is skipped.
      if (i) continue;
      const char* a = as[0];
      const char* z = ae[0];
      if (z - a > 3 && ieq(z - 3, 3, "deg")) {
        int64_t x;
        num100(a, z - 3, &x);
        int d = (int)((x / 100) % 360);
        axis = (d == 0 || d == 180) ? 2 : (d == 90 || d == 270) ? 1 : 0;
      } else {
        bool lr = ifind(a, z, "left") || ifind(a, z, "right"), tb = ifind(a, z, "top") || ifind(a, z, "bottom");
        axis = lr && !tb ? 1 : tb && !lr ? 2 : 0;
      }
      continue;
    }
    // Stops below half opacity count as faded and stay out of the average, so they do not tint it.
    bool fade = c == 0xff000000u || g_alpha < 50;
    if (!stops) first_fade = fade;
    last_fade = fade;
    stops++;
    if (!fade) r += (c >> 16) & 255, gg += (c >> 8) & 255, b += c & 255, avg++;
  }
  if (stops < 2 || !avg) return 0;
  *out_rgb = (uint64_t)(r / avg) << 16 | (uint64_t)(gg / avg) << 8 | (uint64_t)(b / avg);
  *out_fades = first_fade && last_fade;
  *out_axis = axis;
  return 1;
}

// Returns bits for the axes that do not repeat: 1 horizontal, 2 vertical. So repeat-x gives 2,
// no-repeat gives 3 and "no-repeat repeat" gives 1. Text without a repeat keyword gives 0, the
// same as repeating both ways; space and round count as repeating.
int bg_rep(const char* text, int len) {
  const char* st[8];
  int ln[8];
  int n = words(text, len, st, ln, 8);
  int axes[2], na = 0;
  for (int i = 0; i < n; i++) {
    if (ieq(st[i], ln[i], "repeat-x")) return 2;
    if (ieq(st[i], ln[i], "repeat-y")) return 1;
    bool kw = ieq(st[i], ln[i], "no-repeat") || ieq(st[i], ln[i], "repeat") || ieq(st[i], ln[i], "space") ||
              ieq(st[i], ln[i], "round");
    if (kw && na < 2) axes[na++] = ieq(st[i], ln[i], "no-repeat");
  }
  if (!na) return 0;
  if (na == 1) axes[1] = axes[0];
  return (axes[0] ? 1 : 0) | (axes[1] ? 2 : 0);
}

// Reads up to two position words into an x and a y record, so out needs room for two. Returns 2,
// or 0 with out untouched when the first word is no position. Keywords are percentages in
// hundredths: center is 5000, right 10000.
int bg_pos(const char* const* words_, const int* lens, int n, int important, CssDecl* out) {
  CssDecl v[2];
  bool vert[2];
  int got = 0;
  for (int i = 0; i < n && got < 2; i++) {
    const char* w = words_[i];
    int l = lens[i];
    CssDecl d{0, 0, 1, 3, {}, 0};
    bool is_v = false;
    if (ieq(w, l, "left")) d.value = 0;
    else if (ieq(w, l, "top")) d.value = 0, is_v = true;
    else if (ieq(w, l, "center")) d.value = 5000;
    else if (ieq(w, l, "right")) d.value = 10000;
    else if (ieq(w, l, "bottom")) d.value = 10000, is_v = true;
    else {
      g_calc_px = 0;
      // The first word that is not a length ends the position; what was read before it still
      // counts.
      if (!parse_len(w, l, &d) || d.unit == 5) break;
      g_calc_px = 0;
    }
    v[got] = d;
    vert[got] = is_v;
    got++;
  }
  if (!got) return 0;
  // An axis that is not named stays centred at 50%.
  CssDecl x{0, 0, 1, 3, {}, 5000}, y{0, 0, 1, 3, {}, 5000};
  // A leading top or bottom swaps the order, so "top left" puts the first word in y and the second
  // in x.
  if (vert[0]) {
    y = v[0];
    if (got > 1) x = v[1];
  } else {
    x = v[0];
    if (got > 1) y = v[1];
  }
  x.op = OP_BG_POS_X, y.op = OP_BG_POS_Y;
  x.important = y.important = (uint8_t)(important ? 1 : 0);
  out[0] = x;
  out[1] = y;
  return 2;
}

// Resolves a relative URL against the base and returns the length written to out. 0 means nothing
// was resolved: no base, an empty or overlong URL, a data: URL, a fragment, or a URL with its own
// scheme. The limit of 600 leaves room in tmp for the terminator.
int css_abs_url(const char* url, int len, char* out, int cap) {
  if (!base_url() || len <= 0 || len >= 600 || cap < 2) return 0;
  if (istarts(url, url + len, "data:") || url[0] == '#') return 0;
  for (int i = 0; i < len && i < 12 && url[i] != '/'; i++)
    if (url[i] == ':') return 0;
  char tmp[600];
  memcpy(tmp, url, (size_t)len);
  tmp[len] = 0;
  if (!resolve_url(tmp, out, (size_t)cap)) return 0;
  return (int)strlen(out);
}
