// Installed themes: the theme file (text header, then raw RGBA layers) and the interface colours derived from it.
#pragma once
#include <cstdint>

enum { THEME_MAX_COLS = 40, THEME_MAX_LAYERS = 8, THEME_COL_NAME = 28 };

struct ThemeLayer {
  int32_t w, h;          // 1..4,096 and 1..1,024
  uint8_t ax, ay;        // 0 left/top, 1 centre, 2 right/bottom
  uint8_t tile;          // bit 0 repeats horizontally, bit 1 vertically
  uint8_t extend;        // continue the outer edge column across the uncovered width
  const uint8_t* px;     // w * h * 4 bytes RGBA inside the file buffer
};

struct Theme {
  char name[64];
  int32_t dark;
  int32_t scale;  // 10..100
  int32_t ncol;
  char col_name[THEME_MAX_COLS][THEME_COL_NAME];
  uint64_t col[THEME_MAX_COLS];  // 0xRRGGBBAA
  int32_t nlayer;
  ThemeLayer layer[THEME_MAX_LAYERS];
  uint8_t* file;  // malloc'd whole file; the layers point into it
};

// The 15 interface colour slots, 0x00RRGGBB each.
struct UiColors {
  uint64_t c[15];
};

// "%s/%s.theme" ("%s%s.theme" after a colon) in 300 bytes; 0 for an id holding "/", ":" or "..".
int theme_path(const char* dir, const char* id, char* out);
// Parses the header in place (lines are cut). With data_off, the "data" line is required and *data_off points past it.
bool parse_head(Theme* t, char* text, uint64_t len, uint64_t* data_off);
int theme_info(const char* dir, const char* id, char* name_out, int size, int* dark_out);
int theme_load(const char* dir, const char* id, Theme* t);
void theme_free(Theme* t);
int find_col(const Theme* t, const char* name, uint64_t* value);
bool theme_has_image(const Theme* t);
bool theme_has_tabline(const Theme* t);

int lum(uint64_t rgb);
int contrast(uint64_t a, uint64_t b);
uint64_t blend(uint64_t rgba, uint64_t base);
uint64_t readable(uint64_t fg, uint64_t bg, int minimum);
void theme_ui_colors(const Theme* t, UiColors* out);

// The header picture: a new RGB24 buffer (malloc'd, W x H, W 1..4,096, H 1..1,024) or null.
uint8_t* theme_compose(const Theme* t, int w, int h, int tab_rows, int variant, int header_h);
// Box-filter resampling of a layer into a new RGBA buffer (malloc'd) of w x h, or null.
uint8_t* scale_rgba(const ThemeLayer* l, int w, int h);
// Draws a layer into the RGB24 buffer, positioned against a reference height; every write is clipped.
void put_layer(uint8_t* rgb, int w, int h, const ThemeLayer* l, int ref);
void tint_rows(uint8_t* rgb, int w, int first, int end, uint64_t rgba);
