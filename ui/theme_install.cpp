/*
 * Turns a zipped theme package into a theme file and reads the add-on catalogue's JSON answers.
 * theme_install fetches members with zip_get, reads name, colours and image list from the
 * manifest, decodes, crops and scales the images, and writes the result under a temporary name
 * before it replaces the final file. The JSON helpers work on a text range without building a
 * tree: they return pointers into it, so the text must outlive them, and they pass null on, so
 * lookups can be nested and checked once at the end.
 */
#include "ui/theme_install.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "engine/css.h"
#include "image/gif.h"
#include "image/png.h"
#include "image/svg.h"
#include "ui/theme.h"

namespace {

// A member that declares more than 8 MiB is refused before memory is taken for it.
constexpr uint64_t kMaxMember = 8u << 20;

// Strips leading "./" and "/" in any mix, so "/./icons/a.png" looks for "icons/a.png".
const char* skip_prefixes(const char* s) {
  for (;;) {
    if (s[0] == '.' && s[1] == '/') s += 2;
    else if (s[0] == '/') s++;
    else return s;
  }
}

// Whether the central entry's name, "./" pairs removed, is exactly want.
bool name_is(const uint8_t* n, uint64_t nlen, const char* want) {
  while (nlen >= 2 && n[0] == '.' && n[1] == '/') {
    n += 2;
    nlen -= 2;
  }
  return strlen(want) == nlen && memcmp(n, want, nlen) == 0;
}

// Sizes, method and checksum come from the central entry, because a local header may leave its
// sizes zero and give them after the data. The result is malloc'd and passes to the caller; a
// failed checksum or a wrong length gives null.
uint8_t* read_member(const uint8_t* zip, uint64_t len, const uint8_t* ce, uint64_t* size_out) {
  uint32_t method = le16(ce + 10), crc = le32(ce + 16);
  uint64_t csize = le32(ce + 20), usize = le32(ce + 24), lo = le32(ce + 42);
  // lo is compared with len before the subtraction, which would otherwise wrap around as both are
  // unsigned.
  if (usize > kMaxMember || lo > len || len - lo < 30 || le32(zip + lo) != 0x04034B50) return nullptr;
  // The name and extra lengths are read again from the local header, since its extra field may
  // differ in length from the central one.
  uint64_t data = lo + 30 + le16(zip + lo + 26) + le16(zip + lo + 28);
  if (data > len || csize > len - data) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(malloc(usize + 1));
  if (!out) return nullptr;
  bool ok = false;
  if (method == 0) {
    ok = csize == usize;
    if (ok) memcpy(out, zip + data, usize);
  } else if (method == 8) {
    // One byte of room beyond the declared size shows a stream that runs longer.
    ok = inflate_raw(zip + data, csize, out, usize + 1) == int64_t(usize);
  }
  if (ok) ok = png_crc32(out, usize, 0) == crc;
  if (!ok) {
    free(out);
    return nullptr;
  }
  // The spare byte ends the data with a zero that size_out does not count.
  out[usize] = 0;
  if (size_out) *size_out = usize;
  return out;
}

}  // namespace

// Finds the end record, then walks the central directory to the first entry with the wanted name.
// The caller frees the returned copy.
uint8_t* zip_get(const uint8_t* zip, uint64_t len, const char* name, uint64_t* size_out) {
  if (!zip || len < 22 || !name) return nullptr;
  const char* want = skip_prefixes(name);
  uint64_t eocd = len - 22;
  if (le32(zip + eocd) != 0x06054B50) {
    // The end record is 22 bytes long and may be followed by a comment of up to 65,535 bytes, so
    // the backward search covers the last 65,557 bytes. A 10-byte comment puts the record at len -
    // 32.
    uint64_t stop = len > 65557 ? len - 65557 : 0;
    for (;;) {
      if (eocd == stop) return nullptr;
      eocd--;
      if (le32(zip + eocd) == 0x06054B50) break;
    }
  }
  uint32_t count = le16(zip + eocd + 10);
  uint64_t p = le32(zip + eocd + 16);
  for (uint32_t i = 0; i < count; i++) {
    if (p > len || len - p < 46 || le32(zip + p) != 0x02014B50) return nullptr;
    uint64_t nlen = le16(zip + p + 28);
    // An entry is 46 fixed bytes plus name, extra field and comment. It must fit whole into the
    // archive before the name is compared.
    uint64_t whole = 46 + nlen + le16(zip + p + 30) + le16(zip + p + 32);
    if (len - p < whole) return nullptr;
    if (name_is(zip + p + 46, nlen, want)) return read_member(zip, len, zip + p, size_out);
    p += whole;
  }
  return nullptr;
}

// Keeps ASCII letters, lowered, and digits, and turns a run of other bytes into one dash: "Dark
// Sky!" gives "dark-sky". The result has at most 24 characters and can be empty, for which
// theme_install has a substitute.
void theme_make_id(const char* name, char* out, int size) {
  if (size <= 0) return;
  int cap = size - 1 < 24 ? size - 1 : 24, n = 0;
  bool gap = false;
  for (const char* p = name; *p && n < cap; p++) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The dash is written when the next letter or digit arrives, so none opens the id. One can
      // still end it when the limit falls right after the dash; the loop below removes that.
      if (gap && n > 0 && n < cap) out[n++] = '-';
      gap = false;
      if (n < cap) out[n++] = c;
    } else {
      gap = true;
    }
  }
  while (n > 0 && out[n - 1] == '-') n--;
  out[n] = 0;
}

// Reads at most two words into the 0, 1, 2 anchors of ThemeLayer. Empty text means right top; an
// axis without a word is centred, so "bottom" gives ax 1 and ay 2.
void word_pos(const char* text, int* ax, int* ay) {
  char words[2][16] = {{0}, {0}};
  int nw = 0;
  const char* p = text;
  while (nw < 2) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    int n = 0;
    for (; *p && *p != ' ' && *p != '\t'; p++)
      if (n < 15) words[nw][n++] = char(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    nw++;
  }
  if (nw == 0) {
    *ax = 2;
    *ay = 0;
    return;
  }
  int x = -1, y = -1;
  for (int i = 0; i < nw; i++) {
    if (!strcmp(words[i], "left")) x = 0;
    else if (!strcmp(words[i], "right")) x = 2;
    else if (!strcmp(words[i], "top")) y = 0;
    else if (!strcmp(words[i], "bottom")) y = 2;
  }
  // "center" fits either axis, so it is handled after the named sides and takes the free one:
  // "left center" gives 0 and 1, "center center" 1 and 1.
  for (int i = 0; i < nw; i++) {
    if (strcmp(words[i], "center") != 0) continue;
    if (x < 0) x = 1;
    else if (y < 0) y = 1;
  }
  *ax = x < 0 ? 1 : x;
  *ay = y < 0 ? 1 : y;
}

// Returns rgba itself when nothing has to go, a new malloc'd buffer when it was cut, or null when
// memory ran out. The input is not freed here, and the size behind w and h changes only with a new
// buffer.
uint8_t* crop(uint8_t* rgba, int* w, int* h, int ax, int ay, int tile, int max_w, int max_h) {
  int ox = 0, oy = 0, nw = *w, nh = *h;
  if (tile & 1) {
    if (nw > max_w) nw = max_w;
  } else if (nw > max_w) {
    // Keeps the part at the anchor: of 3,000 columns with a limit of 2,560, the cut starts at 0
    // for left, 220 for centre and 440 for right.
    ox = ax == 0 ? 0 : ax == 1 ? (nw - max_w) / 2 : nw - max_w;
    nw = max_w;
  }
  if (tile & 2) {
    // A vertically repeating image may keep twice the height limit, counted from its top row.
    if (nh > 2 * max_h) nh = 2 * max_h;
  } else if (nh > max_h) {
    oy = ay == 0 ? 0 : ay == 1 ? (nh - max_h) / 2 : nh - max_h;
    nh = max_h;
  }
  if (nw == *w && nh == *h) return rgba;
  uint8_t* out = static_cast<uint8_t*>(malloc(size_t(nw) * size_t(nh) * 4));
  if (!out) return nullptr;
  for (int y = 0; y < nh; y++)
    memcpy(out + size_t(y) * size_t(nw) * 4, rgba + ((size_t(y + oy) * size_t(*w)) + size_t(ox)) * 4,
           size_t(nw) * 4);
  *w = nw;
  *h = nh;
  return out;
}

// Gives 0xRRGGBBAA, the order used by Theme. Eight hex digits and rgba() are handled here; other
// notations go to css_color and come out opaque, or as 0 when transparent.
int parse_color(const char* text, uint64_t* out) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r')) n--;
  constexpr uint64_t kTransparent = 0xFF000000u;
  if (n == 9 && text[0] == '#') {
    uint64_t v = 0;
    for (size_t i = 1; i < 9; i++) {
      char c = text[i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return 0;
      v = v << 4 | uint64_t(d);
    }
    *out = v;
    return 1;
  }
  if (n >= 6 && strncmp(text, "rgba(", 5) == 0) {
    const char* sep = nullptr;
    // The last comma or slash sets off the alpha. "rgba(10, 20, 30, 0.5)" leaves "10, 20, 30" for
    // css_color and 0.5 * 255 + 0.5 = 128 as alpha, which gives 0x0A141E80.
    for (size_t i = 0; i < n; i++)
      if (text[i] == ',' || text[i] == '/') sep = text + i;
    double a = 1;
    size_t comps_end = text[n - 1] == ')' ? n - 1 : n;
    if (sep) {
      char* e = nullptr;
      a = strtod(sep + 1, &e);
      while (e && (*e == ' ')) e++;
      if (e && *e == '%') a /= 100;
      if (a > 1) a = 1;
      comps_end = size_t(sep - text);
    }
    // Less than about 1/255 is stored as fully transparent, without reading the colour at all.
    if (a < 0.004) {
      *out = 0;
      return 1;
    }
    char rgb[64];
    // The limit of 58 makes the text fit exactly: 4 for "rgb(", 58, the closing bracket and the
    // terminator are 64 bytes.
    int len = snprintf(rgb, sizeof rgb, "rgb(%.*s)", int(comps_end - 5 < 58 ? comps_end - 5 : 58), text + 5);
    if (len < 0) return 0;
    if (len >= int(sizeof rgb)) len = int(sizeof rgb) - 1;
    uint64_t v;
    if (!css_color(rgb, len, &v) || v == kTransparent) return 0;
    *out = (v & 0xFFFFFF) << 8 | uint64_t(a * 255 + 0.5);
    return 1;
  }
  uint64_t v;
  if (!css_color(text, int(n), &v)) return 0;
  *out = v == kTransparent ? 0 : (v & 0xFFFFFF) << 8 | 0xFF;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// JSON over a text range.

namespace {

// Bounds the recursion of skip_val_at, and so the stack that deeply nested input can take.
constexpr int kJsonDepth = 64;

// Returns the place just past the value, or null for broken or too deeply nested input. Bare
// values are not checked: a number, true or null is whatever stands before the next comma or
// closing bracket.
const char* skip_val_at(const char* p, const char* end, int depth) {
  p = ws(p, end);
  if (!p || p >= end) return nullptr;
  if (*p == '"') return skip_str(p, end);
  if (*p == '{' || *p == '[') {
    if (depth >= kJsonDepth) return nullptr;
    char close = *p == '{' ? '}' : ']';
    p = ws(p + 1, end);
    if (p < end && *p == close) return p + 1;
    for (;;) {
      if (close == '}') {
        p = skip_str(ws(p, end), end);
        p = ws(p, end);
        if (!p || p >= end || *p != ':') return nullptr;
        p++;
      }
      p = ws(skip_val_at(p, end, depth + 1), end);
      if (!p || p >= end) return nullptr;
      if (*p == close) return p + 1;
      if (*p != ',') return nullptr;
      p++;
    }
  }
  while (p < end && *p != ',' && *p != ']' && *p != '}') p++;
  return p;
}

int hexval(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

char latin1_of(uint32_t cp, bool utf8) {
  if (cp == 0x2013 || cp == 0x2014) return '-';
  if (cp == 0x2018 || cp == 0x2019) return '\'';
  if (utf8 && (cp == 0x201C || cp == 0x201D)) return '"';
  if (utf8 && cp == 0x2026) return '.';
  return cp < 0x100 ? char(cp) : '?';
}

}  // namespace

// Can return end itself, so the result must be compared with end before it is read.
const char* ws(const char* p, const char* end) {
  if (!p) return nullptr;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  return p;
}

const char* skip_str(const char* p, const char* end) {
  if (!p || p >= end || *p != '"') return nullptr;
  for (p++; p < end; p++) {
    // Together with the loop's own step this jumps over the escaped character, so \" does not
    // close the string.
    if (*p == '\\') {
      p++;
      continue;
    }
    if (*p == '"') return p + 1;
  }
  return nullptr;
}

const char* skip_val(const char* p, const char* end) { return skip_val_at(p, end, 0); }

// Returns the start of the value within the text, or null. Keys are compared as raw bytes, so one
// spelled with escapes does not match, and the first of two equal keys wins.
const char* jget(const char* obj, const char* end, const char* key) {
  const char* p = ws(obj, end);
  if (!p || p >= end || *p != '{') return nullptr;
  p = ws(p + 1, end);
  size_t klen = strlen(key);
  while (p && p < end && *p == '"') {
    const char* k = p + 1;
    const char* after = skip_str(p, end);
    if (!after) return nullptr;
    bool match = size_t(after - 1 - k) == klen && memcmp(k, key, klen) == 0;
    p = ws(after, end);
    if (!p || p >= end || *p != ':') return nullptr;
    p = ws(p + 1, end);
    if (match) return p < end ? p : nullptr;
    p = ws(skip_val_at(p, end, 1), end);
    if (!p || p >= end || *p != ',') return nullptr;
    p = ws(p + 1, end);
  }
  return nullptr;
}

// Counts from the start of the array on each call. An index past the last element gives null,
// which the callers use to end their loops.
const char* jitem(const char* arr, const char* end, int i) {
  const char* p = ws(arr, end);
  if (!p || p >= end || *p != '[' || i < 0) return nullptr;
  p = ws(p + 1, end);
  if (p >= end || *p == ']') return nullptr;
  for (int k = 0;; k++) {
    if (k == i) return p;
    p = ws(skip_val_at(p, end, 1), end);
    if (!p || p >= end || *p != ',') return nullptr;
    p = ws(p + 1, end);
  }
}

// Copies a string value as Latin-1. Text longer than size - 1 is cut and still returns 1; a
// missing value or one that is not a string gives 0 and an empty out, so the result of jget can be
// passed in unchecked.
int jstr(const char* v, const char* end, char* out, int size) {
  if (size > 0) out[0] = 0;
  if (!v || v >= end || *v != '"' || size <= 0) return 0;
  int n = 0;
  bool cut_escape = false;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
  };
  const char* p = v + 1;
  while (p < end && *p != '"') {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      if (++p >= end) break;
      char e = *p++;
      switch (e) {
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'u': {
          if (end - p < 4) {
            p = end;  // a cut escape ends the string
            cut_escape = true;
            break;
          }
          int d[4] = {hexval(p[0]), hexval(p[1]), hexval(p[2]), hexval(p[3])};
          if (d[0] < 0 || d[1] < 0 || d[2] < 0 || d[3] < 0) {
            p = end;
            cut_escape = true;
            break;
          }
          put(latin1_of(uint32_t(d[0] << 12 | d[1] << 8 | d[2] << 4 | d[3]), false));
          p += 4;
          break;
        }
        default: put(e);
      }
      continue;
    }
    if (c < 0x80) {
      put(char(c));
      p++;
      continue;
    }
    // The first byte tells the length and holds the top bits: for C3 A9 the length is 2 and cp is
    // 3, then 3 << 6 | 0x29 = 0xE9.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 4 ? c & 7 : len == 3 ? c & 15 : len == 2 ? c & 31 : c;
    int k = 1;
    for (; k < len && p + k < end && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80; k++)
      cp = cp << 6 | (static_cast<unsigned char>(p[k]) & 0x3F);
    // A broken sequence gives one "?" and moves on only by the bytes that belonged to it, so the
    // character after it is not swallowed.
    if (k < len) cp = '?', len = k;
    put(len == 1 ? '?' : latin1_of(cp, true));
    p += len;
  }
  out[n] = 0;
  // A string the range cuts before its closing quote is no value (a cut answer would give a cut address); only a
  // cut \u escape ends the string where it stands.
  if (p >= end && !cut_escape) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// The value is either a plain string or an object with a text for each locale. The locale named by
// "_default" is tried first, then "en-US", then the first other member with text.
int jtrans(const char* v, const char* end, char out[96]) {
  out[0] = 0;
  v = ws(v, end);
  if (!v || v >= end) return 0;
  if (*v == '"') return jstr(v, end, out, 96);
  if (*v != '{') return 0;
  char key[16];
  if (jstr(jget(v, end, "_default"), end, key, sizeof key) && key[0] && jstr(jget(v, end, key), end, out, 96) &&
      out[0])
    return 1;
  if (jstr(jget(v, end, "en-US"), end, out, 96) && out[0]) return 1;
  // The first member of another locale.
  const char* p = ws(v + 1, end);
  while (p && p < end && *p == '"') {
    const char* after = skip_str(p, end);
    if (!after) break;
    // Members starting with an underscore, such as "_default", hold no translation and are passed
    // over.
    const bool internal = p + 1 < after && p[1] == '_';
    const char* val = ws(after, end);
    if (!val || val >= end || *val != ':') break;
    val = ws(val + 1, end);
    if (!internal && jstr(val, end, out, 96) && out[0]) return 1;
    p = ws(skip_val(val, end), end);
    if (!p || p >= end || *p != ',') break;
    p = ws(p + 1, end);
  }
  out[0] = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Installing.


uint8_t* svg_rgba(Zone* zone, const char* svg, uint32_t len, int w, int h) {
  // Limits the picture to 4,194,304 pixels, for instance 2,048 x 2,048, before two renderings and
  // the result are allocated.
  if (w < 1 || h < 1 || w > 4096 || h > 4096 || int64_t(w) * h > 4194304) return nullptr;
  uint8_t* black = svg_render(zone, svg, len, 0x000000, w, h);
  uint8_t* white = black ? svg_render(zone, svg, len, 0xFFFFFF, w, h) : nullptr;
  uint8_t* out = white ? static_cast<uint8_t*>(zone_alloc(zone, uint64_t(w) * uint64_t(h) * 4)) : nullptr;
  if (out) {
    const uint64_t n = uint64_t(w) * uint64_t(h);
    for (uint64_t i = 0; i < n; i++) {
      const uint8_t* b = black + i * 3;
      const uint8_t* wh = white + i * 3;
      // The renderer gives no alpha, so it is found from two backgrounds: black shows c * a, white
      // shows that plus 255 - a, and the difference is 255 - a. Half-transparent white reads 128
      // and 255, so diff is 127 and a is 128.
      const int diff = (int(wh[0]) - b[0] + int(wh[1]) - b[1] + int(wh[2]) - b[2]) / 3;
      const int a = std::max(0, 255 - diff);
      uint8_t* o = out + i * 4;
      // Divides the alpha back out of the black rendering, with rounding. In the same example (128
      // * 255 + 64) / 128 gives 255.
      for (int c = 0; c < 3; c++) o[c] = a ? uint8_t(std::min(255, (b[c] * 255 + a / 2) / a)) : 0;
      o[3] = uint8_t(a);
    }
  }
  zone_free(white);
  zone_free(black);
  return out;
}

namespace {

// Host for theme_amo_api, replaced through theme_amo_host. When it is empty, theme_amo_api gives
// 0.
char g_amo_host[128] = "addons.mozilla.org";

// One image on its way from the package to the theme file. w and h follow the cropping and scaling
// while orig_w keeps the decoded width; px is null for an image that was skipped.
struct InstImage {
  char path[200];
  int ax = 2, ay = 0, tile = 0;
  int orig_w = 0;
  uint8_t* px = nullptr;  // malloc'd RGBA
  int w = 0, h = 0;
};

// Control bytes would add lines to the file's header.
void drop_controls(char* s) {
  char* o = s;
  for (const char* p = s; *p; p++)
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) *o++ = *p;
  *o = 0;
}

const char* skip_bom(const char* p, const char* end) {
  p = ws(p, end);
  if (p && end - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p = ws(p + 3, end);
  return p;
}

// A JSON number at v, read within the range.
bool jnum(const char* v, const char* end, double* out) {
  v = ws(v, end);
  if (!v || v >= end) return false;
  char buf[32];
  size_t n = 0;
  while (v + n < end && n < sizeof buf - 1 && strchr("+-.0123456789eE", v[n])) n++;
  if (!n) return false;
  // strtod needs terminated text and knows no range, hence the copy.
  memcpy(buf, v, n);
  buf[n] = 0;
  char* e;
  *out = strtod(buf, &e);
  return e != buf;
}

// A colour value as parse_color reads it: an array of three or four numbers, or a string.
bool color_text(const char* v, const char* end, char* out, int size) {
  v = ws(v, end);
  if (!v || v >= end) return false;
  if (*v == '"') return jstr(v, end, out, size) == 1;
  if (*v != '[') return false;
  double c[4];
  int n = 0;
  // Asking for a fifth element is how an array that is too long is found and refused.
  for (; n < 5; n++) {
    const char* e = jitem(v, end, n);
    if (!e) break;
    if (n == 4 || !jnum(e, end, &c[n])) return false;
  }
  if (n == 3) return snprintf(out, size_t(size), "rgb(%d,%d,%d)", int(c[0]), int(c[1]), int(c[2])) < size;
  if (n == 4)
    return snprintf(out, size_t(size), "rgba(%d,%d,%d,%.3f)", int(c[0]), int(c[1]), int(c[2]), c[3]) < size;
  return false;
}

// write_theme puts a space between name and value and a line break after them, so a key holding
// either would be read back wrongly.
bool key_is_clean(const char* k) {
  for (; *k; k++)
    if (static_cast<unsigned char>(*k) <= 0x20 || *k == 0x7F) return false;
  return true;
}

void read_colors(const char* theme, const char* end, Theme* t) {
  const char* obj = jget(theme, end, "colors");
  const char* p = ws(obj, end);
  if (!p || p >= end || *p != '{') return;
  p = ws(p + 1, end);
  while (p && p < end && *p == '"') {
    // The buffer is larger than THEME_COL_NAME on purpose of the length test below: a key of 30
    // characters is seen as too long and dropped, not cut into a different name.
    char key[48];
    jstr(p, end, key, sizeof key);
    const char* val = ws(skip_str(p, end), end);
    if (!val || val >= end || *val != ':') return;
    val = ws(val + 1, end);
    char text[64];
    uint64_t rgba;
    if (strlen(key) < THEME_COL_NAME && key[0] && key_is_clean(key) && t->ncol < THEME_MAX_COLS &&
        color_text(val, end, text, sizeof text) && parse_color(text, &rgba)) {
      snprintf(t->col_name[t->ncol], THEME_COL_NAME, "%s", key);
      t->col[t->ncol++] = rgba;
    }
    p = ws(skip_val(val, end), end);
    if (!p || p >= end || *p != ',') return;
    p = ws(p + 1, end);
  }
}

// The main image goes first, which puts it on top when theme_compose paints from the last layer to
// the first. It keeps the default anchor, right top, without repeating.
int read_images(const char* theme, const char* end, InstImage* img) {
  int n = 0;
  const char* images = jget(theme, end, "images");
  if (!images) return 0;
  const char* first = jget(images, end, "theme_frame");
  if (!first || *first != '"') first = jget(images, end, "headerURL");
  if (jstr(first, end, img[0].path, sizeof img[0].path) && img[0].path[0]) n++;
  const char* list = jget(images, end, "additional_backgrounds");
  const char* props = jget(theme, end, "properties");
  const char* align = props ? jget(props, end, "additional_backgrounds_alignment") : nullptr;
  const char* tiling = props ? jget(props, end, "additional_backgrounds_tiling") : nullptr;
  // i counts the entries of the list and n the images taken. Alignment and tiling are looked up by
  // i, so a skipped entry does not shift them for the ones after it.
  for (int i = 0; n < THEME_MAX_LAYERS; i++) {
    const char* e = jitem(list, end, i);
    if (!e) break;
    InstImage& m = img[n];
    if (!jstr(e, end, m.path, sizeof m.path) || !m.path[0]) continue;
    char word[64];
    if (jstr(jitem(align, end, i), end, word, sizeof word)) word_pos(word, &m.ax, &m.ay);
    if (jstr(jitem(tiling, end, i), end, word, sizeof word))
      m.tile = !strcmp(word, "repeat") ? 3 : !strcmp(word, "repeat-x") ? 1 : !strcmp(word, "repeat-y") ? 2 : 0;
    n++;
  }
  return n;
}

// The member's pixels in a buffer of its own, or false (a skipped image).
bool decode_image(Zone* zone, const uint8_t* zip, uint64_t len, InstImage* m) {
  uint64_t n = 0;
  uint8_t* data = zip_get(zip, len, m->path, &n);
  if (!data) return false;
  uint8_t* px = nullptr;
  int w = 0, h = 0;
  // The leading bytes decide the decoder, not the name of the member. Data that no branch accepts
  // leaves px null and counts as a skipped image.
  if (n >= 9 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
    px = png_decode_rgba(zone, data, n, &w, &h);
  } else if (n >= 14 && memcmp(data, "GIF8", 4) == 0) {
    px = gif_decode_rgba(zone, data, n, &w, &h);
  } else if (n <= 0xFFFFFFFFu && svg_size(reinterpret_cast<const char*>(data), uint32_t(n), &w, &h)) {
    px = svg_rgba(zone, reinterpret_cast<const char*>(data), uint32_t(n), w, h);
  }
  free(data);
  if (!px || w < 1 || h < 1) {
    zone_free(px);
    return false;
  }
  // The pixels move from the zone to malloc because crop_image and theme_install release them with
  // free.
  m->px = static_cast<uint8_t*>(malloc(size_t(w) * size_t(h) * 4));
  if (m->px) memcpy(m->px, px, size_t(w) * size_t(h) * 4);
  zone_free(px);
  m->w = w;
  m->h = h;
  m->orig_w = w;
  return m->px != nullptr;
}

// crop, keeping one owner of the pixels.
void crop_image(InstImage* m, int max_w, int max_h) {
  uint8_t* c = crop(m->px, &m->w, &m->h, m->ax, m->ay, m->tile, max_w, max_h);
  // Without memory for the cut copy the image is given up; the null px makes the later steps pass
  // over it.
  if (!c) {
    free(m->px);
    m->px = nullptr;
    return;
  }
  if (c != m->px) {
    free(m->px);
    m->px = c;
  }
}

bool put(PlatFile f, const void* p, int64_t n) { return plat_fwrite(f, p, n) == n; }

bool putf(PlatFile f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool putf(PlatFile f, const char* fmt, ...) {
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // A line that did not fit counts as an error and is not written cut.
  return n >= 0 && n < int(sizeof line) && put(f, line, n);
}

// Writes what parse_head and theme_load read back. Layer lines and pixels must keep the same order
// and leave out the same images, because offsets are found by adding up the sizes.
bool write_theme(const char* path, const Theme* t, const InstImage* img, int nimg, int scale) {
  PlatFile f = plat_fopen_w(path);
  if (!f) return false;
  bool ok = putf(f, "KorvaneTheme 1\nname=%s\ndark=%d\nscale=%d\n", t->name, t->dark, scale);
  for (int i = 0; ok && i < t->ncol; i++) ok = putf(f, "c=%s %08lX\n", t->col_name[i], (unsigned long)t->col[i]);
  for (int i = 0; ok && i < nimg; i++) {
    const InstImage& m = img[i];
    if (!m.px) continue;
    // Set when cropping made the layer narrower than its source. A 5,000 wide image stored as
    // 2,559 at scale 70 stands for 3,655, so it is extended; the 2 pixels allow for rounding, as
    // 2,999 becomes 2,099 and counts back to 2,998.
    const int extend = !(m.tile & 1) && int64_t(m.w) * 100 / scale < m.orig_w - 2;
    ok = putf(f, "l=%d %d %d %d %d %d\n", m.w, m.h, m.ax, m.ay, m.tile, extend);
  }
  ok = ok && put(f, "data\n", 5);
  for (int i = 0; ok && i < nimg; i++)
    if (img[i].px) ok = put(f, img[i].px, int64_t(img[i].w) * img[i].h * 4);
  plat_fclose(f);
  return ok;
}

}  // namespace

// Returns 1 once the theme file is in place, even when images were skipped; msg then tells how
// many. On 0 the id and name stay empty. The zone serves the image decoders.
int theme_install(Zone* zone, const uint8_t* zip, uint64_t len, const char* dir, const char* hint, char* id_out,
                  int id_size, char* name_out, int name_size, char* msg, int msg_size) {
  auto say = [&](const char* text) { snprintf(msg, size_t(msg_size), "%s", text); };
  if (msg_size > 0) msg[0] = 0;
  if (id_size > 0) id_out[0] = 0;
  if (name_size > 0) name_out[0] = 0;
  if (len < 22 || le32(zip) != 0x04034B50) {
    say(TR("to nie jest plik motywu (.xpi)"));
    return 0;
  }
  uint64_t mlen = 0;
  uint8_t* manifest = zip_get(zip, len, "manifest.json", &mlen);
  if (!manifest) {
    say(TR("brak manifest.json"));
    return 0;
  }
  const char* mend = reinterpret_cast<const char*>(manifest) + mlen;
  const char* root = skip_bom(reinterpret_cast<const char*>(manifest), mend);
  const char* theme = jget(root, mend, "theme");
  if (!theme) {
    free(manifest);
    say(TR("to nie jest motyw (dodatek bez \"theme\")"));
    return 0;
  }

  Theme t{};
  jstr(jget(root, mend, "name"), mend, t.name, sizeof t.name);
  // A name like "__MSG_extName__" refers to the locale file. Its 15 characters less the 8 of the
  // frame leave the key "extName", whose "message" is the real name.
  if (strncmp(t.name, "__MSG_", 6) == 0 && strlen(t.name) >= 8) {
    char key[64];
    snprintf(key, sizeof key, "%.*s", int(strlen(t.name) - 8), t.name + 6);
    char locale[16];
    if (!jstr(jget(root, mend, "default_locale"), mend, locale, sizeof locale) || !locale[0])
      snprintf(locale, sizeof locale, "en");
    // Cleared first, so that a failed lookup leads to the hint below and the placeholder is not
    // shown.
    t.name[0] = 0;
    char member[64];
    snprintf(member, sizeof member, "_locales/%s/messages.json", locale);
    uint64_t llen = 0;
    uint8_t* msgs = zip_get(zip, len, member, &llen);
    if (msgs) {
      const char* lend = reinterpret_cast<const char*>(msgs) + llen;
      const char* entry = jget(skip_bom(reinterpret_cast<const char*>(msgs), lend), lend, key);
      jstr(jget(entry, lend, "message"), lend, t.name, sizeof t.name);
      free(msgs);
    }
  }
  drop_controls(t.name);
  if (!t.name[0]) {
    snprintf(t.name, sizeof t.name, "%s", hint && *hint ? hint : "Motyw");
    drop_controls(t.name);
  }

  read_colors(theme, mend, &t);
  InstImage img[THEME_MAX_LAYERS];
  const int nimg = read_images(theme, mend, img);
  // theme and root point into this buffer, so it can go only now that colours and image list are
  // copied out.
  free(manifest);

  int skipped = 0, scale = 100;
  for (int i = 0; i < nimg; i++) {
    if (!decode_image(zone, zip, len, &img[i])) {
      skipped++;
      continue;
    }
    // A single image wider than 2,048 switches the whole theme to 70, because the file has one
    // scale for its layers. That is why scaling waits for a second loop, when the sizes of the
    // others are known.
    if (img[i].orig_w > 2048) scale = 70;
    // 3,657 columns at 70% are 2,559, just within the 2,560 of the last crop.
    crop_image(&img[i], 3657, 100);
  }
  for (int i = 0; i < nimg; i++) {
    InstImage& m = img[i];
    if (!m.px) continue;
    if (scale == 70) {
      const ThemeLayer l{m.w, m.h, 0, 0, 0, 0, m.px};
      const int sw = std::max(1, m.w * 70 / 100), sh = std::max(1, m.h * 70 / 100);
      if (uint8_t* s = scale_rgba(&l, sw, sh)) {
        free(m.px);
        m.px = s;
        m.w = sw;
        m.h = sh;
      }
    }
    crop_image(&m, 2560, scale == 70 ? 70 : 100);
  }

  UiColors ui;
  theme_ui_colors(&t, &ui);
  // Light text means a dark theme; slot 4 already holds the text as corrected against the toolbar.
  t.dark = lum(ui.c[4]) > 127;

  char id[48];
  theme_make_id(hint && *hint ? hint : t.name, id, sizeof id);
  if (!id[0]) snprintf(id, sizeof id, "motyw");
  plat_mkdir(dir);
  char path[300], tmp[310];
  int ok = theme_path(dir, id, path);
  if (ok) {
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    // The final path is touched only after the temporary file was written completely, so a failed
    // write leaves a theme installed earlier under this id as it was.
    ok = write_theme(tmp, &t, img, nimg, scale) && plat_replace(tmp, path);
    if (!ok) {
      plat_fdelete(tmp);
      snprintf(msg, size_t(msg_size), TR("nie moge zapisac %s"), path);
    }
  }
  for (int i = 0; i < nimg; i++) free(img[i].px);
  if (!ok) return 0;
  snprintf(id_out, size_t(id_size), "%s", id);
  snprintf(name_out, size_t(name_size), "%s", t.name);
  if (skipped) snprintf(msg, size_t(msg_size), TR("pominieto obrazki: %d (JPEG jeszcze nie)"), skipped);
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// The catalogue's answers.

void theme_amo_host(const char* host) { snprintf(g_amo_host, sizeof g_amo_host, "%s", host ? host : ""); }

// Turns an add-on page address into the address of its API entry and copies out the slug. It gives
// 0 for other pages and for results that do not fit.
int theme_amo_api(const char* page, char* api, int api_size, char* slug, int slug_size) {
  if (api_size > 0) api[0] = 0;
  if (slug_size > 0) slug[0] = 0;
  if (!g_amo_host[0]) return 0;
  char host[132];
  snprintf(host, sizeof host, "%s/", g_amo_host);
  const char* at = strstr(page, host);
  if (!at || at - page >= 13) return 0;
  // Starts at the slash that ends the host, so "/addon/" can follow directly or after a language
  // part.
  const char* a = strstr(at + strlen(host) - 1, "/addon/");
  if (!a) return 0;
  const char* s = a + 7;
  // The slug ends at a slash, a query or a fragment: "dark-sky/?a=1" gives "dark-sky".
  const size_t n = strcspn(s, "/?#");
  if (n == 0 || n > 120 || int(n) >= slug_size) return 0;
  const int r = snprintf(api, size_t(api_size), "https://%s/api/v5/addons/addon/%.*s/", g_amo_host, int(n), s);
  if (r < 0 || r >= api_size) {
    api[0] = 0;
    return 0;
  }
  snprintf(slug, size_t(slug_size), "%.*s", int(n), s);
  return 1;
}

namespace {

// Catalogue answers are network input: only web addresses go on to a fetch or a picture.
bool web_url(const char* u) { return !strncmp(u, "https://", 8) || !strncmp(u, "http://", 7); }

}  // namespace

// Calls fn for up to 100 results that have a slug and a web address for the file. total receives
// the catalogue's own count, which can be larger than the returned number of calls.
int theme_amo_list(const char* json, uint64_t len, ThemeAmoFn fn, void* data, long* total) {
  const char* end = json + len;
  const char* root = skip_bom(json, end);
  if (total) {
    double c = 0;
    *total = jnum(jget(root, end, "count"), end, &c) ? long(c) : 0;
  }
  const char* results = jget(root, end, "results");
  int passed = 0;
  for (int i = 0; i < 100; i++) {
    const char* r = jitem(results, end, i);
    if (!r) break;
    char slug[96], name[96], file[300], thumb[300];
    if (!jstr(jget(r, end, "slug"), end, slug, sizeof slug) || !slug[0]) continue;
    const char* cv = jget(r, end, "current_version");
    if (!jstr(jget(jget(cv, end, "file"), end, "url"), end, file, sizeof file) || !web_url(file)) continue;
    // A missing name is replaced by the slug and a missing picture by an empty text; neither drops
    // the entry.
    if (!jtrans(jget(r, end, "name"), end, name) || !name[0]) snprintf(name, sizeof name, "%s", slug);
    if (!jstr(jget(jitem(jget(r, end, "previews"), end, 0), end, "thumbnail_url"), end, thumb, sizeof thumb) ||
        !web_url(thumb))
      thumb[0] = 0;
    double users = 0;
    if (!jnum(jget(r, end, "average_daily_users"), end, &users)) users = 0;
    // The strings are local buffers that the next round overwrites, so fn must copy what it wants
    // to keep.
    fn(data, slug, name, file, thumb, long(users));
    passed++;
  }
  return passed;
}

// Looks for the download address in the "file" object first, then in the first item of a "files"
// array. out is emptied when neither gives a web address.
int theme_amo_file(const char* json, uint64_t len, char* out, int size) {
  const char* end = json + len;
  const char* cv = jget(skip_bom(json, end), end, "current_version");
  if ((jstr(jget(jget(cv, end, "file"), end, "url"), end, out, size) ||
       jstr(jget(jitem(jget(cv, end, "files"), end, 0), end, "url"), end, out, size)) &&
      strncmp(out, "http", 4) == 0)
    return 1;
  if (size > 0) out[0] = 0;
  return 0;
}
