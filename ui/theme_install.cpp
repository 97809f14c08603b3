#include "ui/theme_install.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/css.h"
#include "image/png.h"

namespace {

constexpr uint64_t kMaxMember = 8u << 20;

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

uint8_t* read_member(const uint8_t* zip, uint64_t len, const uint8_t* ce, uint64_t* size_out) {
  uint32_t method = le16(ce + 10), crc = le32(ce + 16);
  uint64_t csize = le32(ce + 20), usize = le32(ce + 24), lo = le32(ce + 42);
  if (usize > kMaxMember || lo > len || len - lo < 30 || le32(zip + lo) != 0x04034B50) return nullptr;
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
  out[usize] = 0;
  if (size_out) *size_out = usize;
  return out;
}

}  // namespace

uint8_t* zip_get(const uint8_t* zip, uint64_t len, const char* name, uint64_t* size_out) {
  if (!zip || len < 22 || !name) return nullptr;
  const char* want = skip_prefixes(name);
  uint64_t eocd = len - 22;
  if (le32(zip + eocd) != 0x06054B50) {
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
    uint64_t whole = 46 + nlen + le16(zip + p + 30) + le16(zip + p + 32);
    if (len - p < whole) return nullptr;
    if (name_is(zip + p + 46, nlen, want)) return read_member(zip, len, zip + p, size_out);
    p += whole;
  }
  return nullptr;
}

void theme_make_id(const char* name, char* out, int size) {
  if (size <= 0) return;
  int cap = size - 1 < 24 ? size - 1 : 24, n = 0;
  bool gap = false;
  for (const char* p = name; *p && n < cap; p++) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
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
  for (int i = 0; i < nw; i++) {
    if (strcmp(words[i], "center") != 0) continue;
    if (x < 0) x = 1;
    else if (y < 0) y = 1;
  }
  *ax = x < 0 ? 1 : x;
  *ay = y < 0 ? 1 : y;
}

uint8_t* crop(uint8_t* rgba, int* w, int* h, int ax, int ay, int tile, int max_w, int max_h) {
  int ox = 0, oy = 0, nw = *w, nh = *h;
  if (tile & 1) {
    if (nw > max_w) nw = max_w;
  } else if (nw > max_w) {
    ox = ax == 0 ? 0 : ax == 1 ? (nw - max_w) / 2 : nw - max_w;
    nw = max_w;
  }
  if (tile & 2) {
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
    if (a < 0.004) {
      *out = 0;
      return 1;
    }
    char rgb[64];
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

constexpr int kJsonDepth = 64;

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

const char* ws(const char* p, const char* end) {
  if (!p) return nullptr;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  return p;
}

const char* skip_str(const char* p, const char* end) {
  if (!p || p >= end || *p != '"') return nullptr;
  for (p++; p < end; p++) {
    if (*p == '\\') {
      p++;
      continue;
    }
    if (*p == '"') return p + 1;
  }
  return nullptr;
}

const char* skip_val(const char* p, const char* end) { return skip_val_at(p, end, 0); }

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

int jstr(const char* v, const char* end, char* out, int size) {
  if (size > 0) out[0] = 0;
  if (!v || v >= end || *v != '"' || size <= 0) return 0;
  int n = 0;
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
            break;
          }
          int d[4] = {hexval(p[0]), hexval(p[1]), hexval(p[2]), hexval(p[3])};
          if (d[0] < 0 || d[1] < 0 || d[2] < 0 || d[3] < 0) {
            p = end;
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
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 4 ? c & 7 : len == 3 ? c & 15 : len == 2 ? c & 31 : c;
    int k = 1;
    for (; k < len && p + k < end && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80; k++)
      cp = cp << 6 | (static_cast<unsigned char>(p[k]) & 0x3F);
    if (k < len) cp = '?', len = k;
    put(len == 1 ? '?' : latin1_of(cp, true));
    p += len;
  }
  out[n] = 0;
  return 1;
}
