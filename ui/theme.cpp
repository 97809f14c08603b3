/*
 * Reads theme files and turns them into interface colours and a header picture. theme_load keeps
 * the file in memory, lets parse_head fill the Theme from the text lines, then points the layers
 * at the raw pixels behind them; theme_free releases that buffer. theme_ui_colors and
 * theme_compose look colours up by name with find_col and fall back to built-in ones, so a theme
 * with few colours or no layers still gives a full result.
 */
#include "ui/theme.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/plat_amiga.h"

namespace {

constexpr char kMagic[] = "KorvaneTheme 1\n";
constexpr uint64_t kMaxFile = 16u << 20;

void copy_text(char* out, size_t size, const char* s) { snprintf(out, size, "%s", s); }

// Takes "name hex": "toolbar FF000080" stores half-transparent red under "toolbar". A name must
// have 1 to 27 characters; a line that does not fit is dropped without failing the parse.
void parse_colour_line(Theme* t, const char* v) {
  if (t->ncol >= THEME_MAX_COLS) return;
  const char* sp = strchr(v, ' ');
  if (!sp || sp - v >= THEME_COL_NAME || sp == v) return;
  memcpy(t->col_name[t->ncol], v, size_t(sp - v));
  t->col_name[t->ncol][sp - v] = 0;
  t->col[t->ncol] = strtoull(sp + 1, nullptr, 16) & 0xFFFFFFFFu;
  t->ncol++;
}

void parse_layer_line(Theme* t, const char* v) {
  if (t->nlayer >= THEME_MAX_LAYERS) return;
  int w, h, ax, ay, tile, ext;
  int n = sscanf(v, "%d %d %d %d %d %d", &w, &h, &ax, &ay, &tile, &ext);
  if (n < 5 || w < 1 || w > 4096 || h < 1 || h > 1024) return;
  // A line with only five numbers carries no extend flag. It is then set for a layer exactly 2,048
  // wide that does not repeat horizontally.
  if (n < 6) ext = w == 2048 && !(tile & 1);
  ThemeLayer& l = t->layer[t->nlayer++];
  l.w = w;
  l.h = h;
  l.ax = uint8_t(ax);
  l.ay = uint8_t(ay);
  l.tile = uint8_t(tile);
  l.extend = ext ? 1 : 0;
  l.px = nullptr;
}

uint64_t rgb_of(uint64_t rgba) { return (rgba >> 8) & 0xFFFFFF; }

}  // namespace

// out must hold 300 bytes. A path that would be cut is refused and out emptied, because a
// shortened path could name another file.
int theme_path(const char* dir, const char* id, char* out) {
  out[0] = 0;
  if (strchr(id, '/') || strchr(id, ':') || strstr(id, "..")) return 0;
  size_t n = strlen(dir);
  int r = snprintf(out, 300, n && dir[n - 1] == ':' ? "%s%s.theme" : "%s/%s.theme", dir, id);
  if (r < 0 || r >= 300) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// The caller passes a zeroed Theme, since colours and layers are appended at ncol and nlayer.
// Lines with unknown keys are passed over.
bool parse_head(Theme* t, char* text, uint64_t len, uint64_t* data_off) {
  if (len < sizeof kMagic - 1 || memcmp(text, kMagic, sizeof kMagic - 1) != 0) return false;
  uint64_t p = sizeof kMagic - 1;
  t->scale = 100;
  while (p < len) {
    char* line = text + p;
    char* nl = static_cast<char*>(memchr(line, '\n', size_t(len - p)));
    if (!nl) break;  // a cut last line is not a line
    *nl = 0;
    p = uint64_t(nl - text) + 1;
    if (strcmp(line, "data") == 0) {
      if (data_off) *data_off = p;
      return true;
    }
    if (strncmp(line, "name=", 5) == 0) {
      copy_text(t->name, sizeof t->name, line + 5);
    } else if (strncmp(line, "dark=", 5) == 0) {
      t->dark = atoi(line + 5);
    } else if (strncmp(line, "scale=", 6) == 0) {
      int s = atoi(line + 6);
      t->scale = s >= 10 && s <= 100 ? s : 100;
    } else if (strncmp(line, "c=", 2) == 0) {
      parse_colour_line(t, line + 2);
    } else if (strncmp(line, "l=", 2) == 0) {
      parse_layer_line(t, line + 2);
    }
  }
  // Running out of lines before "data" is a failure only when the caller asked for the offset.
  // theme_info reads just the first 1,599 bytes, which may end before that line, and passes null.
  return !data_off;
}

int theme_info(const char* dir, const char* id, char* name_out, int size, int* dark_out) {
  char path[300];
  if (size > 0) name_out[0] = 0;
  if (!theme_path(dir, id, path)) return 0;
  char buf[1600];
  int64_t n = plat_read_file(path, buf, 1599);
  if (n < 15) return 0;
  buf[n] = 0;
  Theme* t = static_cast<Theme*>(calloc(1, sizeof(Theme)));
  if (!t) return 0;
  bool ok = parse_head(t, buf, uint64_t(n), nullptr);
  if (ok) {
    if (size > 0) snprintf(name_out, size_t(size), "%s", t->name[0] ? t->name : id);
    if (dark_out) *dark_out = t->dark;
  }
  free(t);
  return ok ? 1 : 0;
}

// Returns 1 also for a theme left without layers, as its colours still count. On failure t is
// zeroed.
int theme_load(const char* dir, const char* id, Theme* t) {
  memset(t, 0, sizeof *t);
  char path[300];
  if (!theme_path(dir, id, path)) return 0;
  int64_t size = plat_file_size(path);
  if (size < 15 || uint64_t(size) > kMaxFile) return 0;
  uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(size) + 1));
  if (!buf) return 0;
  uint64_t off = 0;
  if (plat_read_file(path, buf, size) != size) {
    free(buf);
    return 0;
  }
  buf[size] = 0;
  if (!parse_head(t, reinterpret_cast<char*>(buf), uint64_t(size), &off)) {
    free(buf);
    memset(t, 0, sizeof *t);
    return 0;
  }
  // Layers lie one after another in the order of their header lines, 4 bytes a pixel: after a 200
  // x 100 layer the next one starts 80,000 bytes on.
  uint64_t at = off;
  for (int i = 0; i < t->nlayer; i++) {
    t->layer[i].px = buf + at;
    at += uint64_t(t->layer[i].w) * uint64_t(t->layer[i].h) * 4;
  }
  // When the header promises more pixels than the file holds, the layers are dropped together and
  // the colours stay in use.
  if (at > uint64_t(size)) t->nlayer = 0;
  if (t->nlayer == 0) {
    free(buf);
    for (ThemeLayer& l : t->layer) l.px = nullptr;
  } else {
    t->file = buf;
  }
  return 1;
}

void theme_free(Theme* t) {
  free(t->file);
  t->file = nullptr;
  t->nlayer = 0;
  for (ThemeLayer& l : t->layer) l.px = nullptr;
}

// Searches in file order, so the first of two equal names wins. value is left untouched when the
// name is missing.
int find_col(const Theme* t, const char* name, uint64_t* value) {
  for (int i = 0; i < t->ncol; i++)
    if (strcmp(t->col_name[i], name) == 0) {
      if (value) *value = t->col[i];
      return 1;
    }
  return 0;
}

bool theme_has_image(const Theme* t) { return t->nlayer > 0; }

bool theme_has_tabline(const Theme* t) {
  uint64_t v;
  return find_col(t, "tab_line", &v) && (v & 0xFF) > 64;
}

// Weighted brightness from 0 to 255; the weights add up to 1,000. For 0x0060DF it is (96 * 587 +
// 223 * 114) / 1000 = 81.
int lum(uint64_t rgb) {
  int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  return (r * 299 + g * 587 + b * 114) / 1000;
}

int contrast(uint64_t a, uint64_t b) {
  int d = lum(a) - lum(b);
  return d < 0 ? -d : d;
}

// Lays 0xRRGGBBAA over an opaque 0xRRGGBB. The alpha byte puts the channels of rgba 8 bits higher,
// hence sh + 8. White with alpha 0x80 over black gives 0x808080.
uint64_t blend(uint64_t rgba, uint64_t base) {
  uint64_t a = rgba & 0xFF, out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint64_t c = (rgba >> (sh + 8)) & 0xFF, b = (base >> sh) & 0xFF;
    out |= ((b * (255 - a) + c * a) / 255) << sh;
  }
  return out;
}

// The fallback, white on a background below 128 and black otherwise, differs from it by at least
// 128, more than the 70 and 90 asked for here.
uint64_t readable(uint64_t fg, uint64_t bg, int minimum) {
  if (contrast(fg, bg) >= minimum) return fg;
  return lum(bg) < 128 ? 0xFFFFFF : 0x000000;
}

// The order matters: frame, text, toolbar blended over the frame, then the text corrected against
// that toolbar. Later slots build on these values, and dark follows the text as it was before the
// correction.
void theme_ui_colors(const Theme* t, UiColors* out) {
  uint64_t v;
  auto first = [&](std::initializer_list<const char*> names, uint64_t* val) {
    for (const char* n : names)
      if (find_col(t, n, val)) return true;
    return false;
  };
  uint64_t* c = out->c;
  uint64_t frame = first({"frame", "accentcolor"}, &v) ? rgb_of(v) : 0xF0F0F4;
  c[0] = frame;
  uint64_t text;
  if (first({"toolbar_text", "bookmark_text", "tab_background_text", "textcolor"}, &v)) text = rgb_of(v);
  else text = lum(frame) > 127 ? 0x15141A : 0xFBFBFE;
  bool dark = lum(text) >= 128;
  uint64_t toolbar = blend(find_col(t, "toolbar", &v) ? v : (0xFFFFFF00u | (dark ? 0x1A : 0x66)), frame);
  c[2] = toolbar;
  text = readable(text, toolbar, 90);
  c[4] = text;
  c[5] = first({"tab_background_text", "textcolor"}, &v) ? readable(rgb_of(v), frame, 70)
                                                          : blend(text << 8 | 0xA0, frame);
  c[12] = find_col(t, "tab_selected", &v) ? blend(v, frame) : toolbar;
  uint64_t field = find_col(t, "toolbar_field", &v) ? blend(v, toolbar) : (dark ? 0x1C1B22 : 0xFFFFFF);
  c[3] = field;
  c[13] = readable(find_col(t, "toolbar_field_text", &v) ? rgb_of(v) : text, field, 90);
  uint64_t focus = find_col(t, "toolbar_field_focus", &v) ? blend(v, toolbar) : field;
  c[14] = contrast(focus, c[13]) < 90 ? field : focus;
  uint64_t popup = find_col(t, "popup", &v) ? blend(v, dark ? 0x2B2A33 : 0xFFFFFF) : (dark ? 0x42414D : 0xFFFFFF);
  c[1] = contrast(popup, text) < 90 ? (dark ? 0x2B2A33 : 0xFFFFFF) : popup;
  c[8] = first({"tab_line", "tab_loading", "toolbar_field_border_focus"}, &v) ? blend(v, frame)
                                                                              : (dark ? 0x00DDFF : 0x0061E0);
  c[6] = dark ? 0x00DDFF : 0x0060DF;
  c[7] = blend(first({"toolbar_bottom_separator", "toolbar_top_separator", "tab_background_separator"}, &v)
                   ? v
                   : (text << 8 | 0x40),
               toolbar);
  c[9] = dark ? 0x2B2A33 : 0xFFFFFF;
  c[10] = blend(text << 8 | 0x70, toolbar);
  c[11] = blend(find_col(t, "button_background_hover", &v) ? v : (text << 8 | 0x38), toolbar);
}

uint8_t* scale_rgba(const ThemeLayer* l, int w, int h) {
  if (!l->px || w < 1 || h < 1) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(malloc(size_t(w) * size_t(h) * 4));
  if (!out) return nullptr;
  const int64_t sw = l->w, sh = l->h;
  for (int y = 0; y < h; y++) {
    // Target row y covers source rows y0 up to but not including y1: from 100 rows to 70, row 2
    // takes rows 2 and 3. When enlarging, the range can be empty and is widened to one row, which
    // keeps n above 0.
    int64_t y0 = y * sh / h, y1 = (y + 1) * sh / h;
    if (y1 < y0 + 1) y1 = y0 + 1;
    for (int x = 0; x < w; x++) {
      int64_t x0 = x * sw / w, x1 = (x + 1) * sw / w;
      if (x1 < x0 + 1) x1 = x0 + 1;
      uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int64_t sy = y0; sy < y1; sy++)
        for (int64_t sx = x0; sx < x1; sx++) {
          const uint8_t* p = l->px + (sy * sw + sx) * 4;
          // Colours are weighted by alpha so that transparent pixels do not stain the edge: opaque
          // red beside transparent black gives pure red at alpha 127.
          r += uint64_t(p[0]) * p[3];
          g += uint64_t(p[1]) * p[3];
          b += uint64_t(p[2]) * p[3];
          a += p[3];
          n++;
        }
      uint8_t* o = out + (size_t(y) * size_t(w) + size_t(x)) * 4;
      o[0] = a ? uint8_t(r / a) : 0;
      o[1] = a ? uint8_t(g / a) : 0;
      o[2] = a ? uint8_t(b / a) : 0;
      o[3] = uint8_t(a / n);
    }
  }
  return out;
}

void put_layer(uint8_t* rgb, int w, int h, const ThemeLayer* l, int ref) {
  if (!l->px || l->w < 1 || l->h < 1) return;
  int lw = l->w, lh = l->h;
  int ax = l->ax > 2 ? 0 : l->ax, ay = l->ay > 2 ? 0 : l->ay;
  int x = ax == 0 ? 0 : ax == 1 ? (w - lw) / 2 : w - lw;
  // Placement uses ref, not h: a bottom layer 60 high with ref 100 starts at row 40 even in a
  // picture 70 high, and its lower rows are cut.
  int y = ay == 0 ? 0 : ay == 1 ? (ref - lh) / 2 : ref - lh;
  bool rep_x = l->tile & 1, rep_y = l->tile & 2;
  // A left layer continues its last column to the right, a right one its first column to the left.
  // A centred layer is not extended.
  if (!rep_x && l->extend && ax != 1) {
    int col = ax == 2 ? 0 : lw - 1;
    int from = ax == 2 ? 0 : x + lw, to = ax == 2 ? x : w;
    if (from < 0) from = 0;
    if (to > w) to = w;
    for (int r = 0; r < lh; r++) {
      int yy = y + r;
      if (yy < 0 || yy >= h) continue;
      const uint8_t* p = l->px + (size_t(r) * size_t(lw) + size_t(col)) * 4;
      if (p[3] < 128) continue;
      for (int xx = from; xx < to; xx++) memcpy(rgb + (size_t(yy) * size_t(w) + size_t(xx)) * 3, p, 3);
    }
  }
  if (rep_x) {
    // Moves the start back by whole tiles until it is 0 or less. A right layer 300 wide in 1,000
    // starts at 700, so m is 100 and x becomes -200; the tiles at -200, 100, 400 and 700 still end
    // at the right edge.
    int m = ((x % lw) + lw) % lw;
    x = m > 0 ? m - lw : m;
  }
  if (rep_y) {
    int m = ((y % lh) + lh) % lh;
    y = m > 0 ? m - lh : m;
  }
  for (int ty = y; ty < h; ty += lh) {
    for (int tx = x; tx < w; tx += lw) {
      for (int r = ty < 0 ? -ty : 0; r < lh && ty + r < h; r++) {
        uint8_t* row = rgb + size_t(ty + r) * size_t(w) * 3;
        const uint8_t* src = l->px + size_t(r) * size_t(lw) * 4;
        for (int c = tx < 0 ? -tx : 0; c < lw && tx + c < w; c++) {
          const uint8_t* p = src + size_t(c) * 4;
          uint32_t a = p[3];
          if (a == 0) continue;
          uint8_t* o = row + size_t(tx + c) * 3;
          for (int k = 0; k < 3; k++) o[k] = a == 255 ? p[k] : uint8_t((p[k] * a + o[k] * (255 - a)) / 255);
        }
      }
      if (!rep_x) break;
    }
    if (!rep_y) break;
  }
}

// A negative first is raised to 0, but end is not clipped and must lie within the picture.
void tint_rows(uint8_t* rgb, int w, int first, int end, uint64_t rgba) {
  uint32_t a = uint32_t(rgba & 0xFF);
  if (a == 0) return;
  uint32_t t[3] = {uint32_t(rgba >> 24) & 0xFF, uint32_t(rgba >> 16) & 0xFF, uint32_t(rgba >> 8) & 0xFF};
  for (int y = first < 0 ? 0 : first; y < end; y++) {
    uint8_t* row = rgb + size_t(y) * size_t(w) * 3;
    for (int i = 0; i < w * 3; i++) row[i] = uint8_t((t[i % 3] * a + row[i] * (255 - a)) / 255);
  }
}

uint8_t* theme_compose(const Theme* t, int w, int h, int tab_rows, int variant, int header_h) {
  if (w < 1 || w > 4096 || h < 1 || h > 1024) return nullptr;
  uint64_t v;
  auto first = [&](std::initializer_list<const char*> names, uint64_t* val) {
    for (const char* n : names)
      if (find_col(t, n, val)) return true;
    return false;
  };
  int scale = t->scale ? t->scale : 100;
  // The wanted size in percent, against the stored one in scale. A theme stored at 70 needs no
  // resampling for a header_h of 70; for 100 or more, a layer 70 high becomes 100 high.
  int s = header_h < 100 ? header_h : 100;
  bool resample = header_h > 0 && s != scale;
  auto scaled = [&](int n) {
    int64_t r = resample ? int64_t(n) * s / scale : n;
    return int(r < 1 ? 1 : r);
  };

  uint64_t base = first({"frame", "accentcolor"}, &v) ? rgb_of(v) : 0xF0F0F4;
  // When the largest layer leaves part of the width open and no layer repeats sideways, the base
  // becomes the average of that layer's edge column, so the open part matches the picture.
  if (t->nlayer > 0) {
    bool any_rep = false;
    int big = 0;
    for (int i = 0; i < t->nlayer; i++) {
      any_rep |= (t->layer[i].tile & 1) != 0;
      if (int64_t(t->layer[i].w) * t->layer[i].h > int64_t(t->layer[big].w) * t->layer[big].h) big = i;
    }
    const ThemeLayer& l = t->layer[big];
    if (!any_rep && l.px && l.h >= 1 && scaled(l.w) < w) {
      int col = l.ax == 0 ? l.w - 1 : 0;
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (int r = 0; r < l.h; r++) {
        const uint8_t* p = l.px + (size_t(r) * size_t(l.w) + size_t(col)) * 4;
        if (p[3] < 128) continue;
        for (int k = 0; k < 3; k++) sum[k] += p[k];
        n++;
      }
      // More than half the rows must be at least half opaque, 51 of 100, or the frame colour
      // stays. This also keeps n above 0 for the divisions.
      if (n * 2 > uint64_t(l.h)) base = (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n;
    }
  }

  uint8_t* rgb = static_cast<uint8_t*>(malloc(size_t(w) * size_t(h) * 3));
  if (!rgb) return nullptr;
  for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
    rgb[i * 3] = uint8_t(base >> 16);
    rgb[i * 3 + 1] = uint8_t(base >> 8);
    rgb[i * 3 + 2] = uint8_t(base);
  }
  int ref = h > header_h ? h : header_h;
  // Painting from last to first leaves layer 0 on top. l is a copy, so swapping in the scaled size
  // and pixels does not change the Theme.
  for (int i = t->nlayer - 1; i >= 0; i--) {
    ThemeLayer l = t->layer[i];
    uint8_t* tmp = nullptr;
    int nw = scaled(l.w), nh = scaled(l.h);
    // Capped at what a theme file may hold: beyond, the layer is drawn at its stored size.
    if (resample && nw <= 4096 && nh <= 1024 && (tmp = scale_rgba(&t->layer[i], nw, nh))) {
      l.w = nw;
      l.h = nh;
      l.px = tmp;
    }
    put_layer(rgb, w, h, &l, ref);
    free(tmp);
  }

  uint64_t tint;
  if (find_col(t, "toolbar", &v)) {
    tint = v;
  } else {
    bool light_text;
    if (first({"toolbar_text", "tab_background_text", "textcolor"}, &v)) light_text = lum(rgb_of(v)) > 127;
    else light_text = lum(base) < 128;
    tint = light_text ? 0xFFFFFF1A : 0xFFFFFF66;
  }
  if (variant == 1) {
    if (find_col(t, "tab_selected", &v)) tint = v;
    tint_rows(rgb, w, 0, h, tint);
  } else {
    // With tab_rows at or past h the range is empty and nothing is tinted.
    tint_rows(rgb, w, tab_rows < h ? tab_rows : h, h, tint);
  }
  return rgb;
}
