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
  uint64_t at = off;
  for (int i = 0; i < t->nlayer; i++) {
    t->layer[i].px = buf + at;
    at += uint64_t(t->layer[i].w) * uint64_t(t->layer[i].h) * 4;
  }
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

int lum(uint64_t rgb) {
  int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  return (r * 299 + g * 587 + b * 114) / 1000;
}

int contrast(uint64_t a, uint64_t b) {
  int d = lum(a) - lum(b);
  return d < 0 ? -d : d;
}

uint64_t blend(uint64_t rgba, uint64_t base) {
  uint64_t a = rgba & 0xFF, out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint64_t c = (rgba >> (sh + 8)) & 0xFF, b = (base >> sh) & 0xFF;
    out |= ((b * (255 - a) + c * a) / 255) << sh;
  }
  return out;
}

uint64_t readable(uint64_t fg, uint64_t bg, int minimum) {
  if (contrast(fg, bg) >= minimum) return fg;
  return lum(bg) < 128 ? 0xFFFFFF : 0x000000;
}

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
