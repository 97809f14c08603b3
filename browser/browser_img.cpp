// Page images and icons: which image the painter loads next, fetching its bytes (data: addresses, script data
// addresses, generated gradients and grid cells, the browser's own icons, the disk cache and HTTP), SVG icons
// completed from sprite files and tinted with their text colour, the script data-address table, and the tab's
// site icon.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "image/favicon.h"
#include "image/img.h"
#include "image/pngw.h"
#include "image/svg.h"
#include "net/cache.h"
#include "net/http.h"

namespace {

// A null s simply does not match, so callers may pass an address that was never set.
bool starts(const char* s, const char* p) { return s && strncmp(s, p, strlen(p)) == 0; }

constexpr uint64_t kMinLifetime = 604800;
constexpr const char* kImgAccept = "image/webp,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5";

// State 0 means not tried yet. br_img_fetch moves an image to 1 or 3, so one that succeeded or
// failed is not offered again.
bool wanted(const PageImage* im) { return im && im->state == 0 && im->url; }

// Inline images come before box backgrounds. The fragment loop starts at the first visible one and
// stops at the first that begins at or below bottom, which relies on fragments being ordered by y;
// boxes are all tested for overlap instead.
PageImage* next_in(const Layout* lay, int32_t top, int32_t bottom) {
  if (lay->frags && lay->nfrags > 0)
    for (int32_t i = layout_first_visible(lay, top > 0 ? top : 0); i < lay->nfrags && lay->frags[i].y < bottom;
         i++) {
      const Frag& f = lay->frags[i];
      if ((f.flags & FR_IMAGE) && wanted(f.img) && strcmp(f.img->url, "about:vframe") != 0) return f.img;
    }
  if (lay->boxes)
    for (int32_t i = 0; i < lay->nboxes; i++) {
      const Box& b = lay->boxes[i];
      if (b.shape == BS_RECT && wanted(b.bgimg) && b.y1 > top && b.y0 < bottom) return b.bgimg;
    }
  return nullptr;
}

// Integer square root, two bits of the operand per step.
int64_t isqrt_bits(int64_t v) {
  if (v <= 0) return 0;
  // bit starts at the largest power of four not above v. For v = 10 it is 4: 10 - 4 leaves 6 and
  // res = 4; then bit = 1, 6 - 5 leaves 1 and res = 2 + 1 = 3, the root rounded down.
  int64_t res = 0, bit = int64_t(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= res + bit) {
      v -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
    bit >>= 2;
  }
  return res;
}

void drop_data(PageImage* im) {
  zone_free(im->data);
  im->data = nullptr;
  im->data_len = 0;
}

// The image takes ownership of d and its old bytes are freed, unless both are the same block.
// Passing null leaves the image without data and with length 0.
void set_data(PageImage* im, uint8_t* d, uint64_t n) {
  if (im->data != d) zone_free(im->data);
  im->data = d;
  im->data_len = d ? n : 0;
}

// Short, zero and negative ages are raised to the minimum. The comparison is signed, because a
// negative age cast to unsigned would become an enormous lifetime.
uint64_t lifetime_of(int64_t max_age) { return max_age > int64_t(kMinLifetime) ? uint64_t(max_age) : kMinLifetime; }

// Draws one cell of a grid background: the top a rows and left b columns in the line colour, the
// rest in bg. p is the line's opacity in thousandths, and the size comes from the image's box, not
// from the spec.
uint8_t* grid_png(Zone* z, const PageImage* im, const char* spec, uint64_t* len) {
  int a = 0, b = 0, p = 0;
  unsigned long line = 0, bg = 0;
  char tail = 0;
  // The extra %c catches trailing text: a clean spec converts exactly 5 items, while one with
  // anything after the last colour converts 6 and is refused.
  if (sscanf(spec, "%d,%d,%lx,%d,%lx%c", &a, &b, &line, &p, &bg, &tail) != 5) return nullptr;
  const int w = im->box_w, h = im->box_h;
  if (w < 4 || w > 256 || h < 4 || h > 256) return nullptr;
  if (p < 0) p = 0;
  if (p > 1000) p = 1000;
  uint8_t mix[3], back[3];
  for (int c = 0; c < 3; c++) {
    const int lc = int((line >> (16 - 8 * c)) & 0xff), bc = int((bg >> (16 - 8 * c)) & 0xff);
    // Blends the line over the background. A black line on white at p = 250 gives (0 - 255) * 250
    // / 1000 + 255 = 192 in each channel.
    mix[c] = uint8_t((lc - bc) * p / 1000 + bc);
    back[c] = uint8_t(bc);
  }
  uint8_t* rgb = static_cast<uint8_t*>(zone_alloc(z, uint64_t(w) * h * 3));
  if (!rgb) return nullptr;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) memcpy(rgb + (size_t(y) * w + x) * 3, (y < a || x < b) ? mix : back, 3);
  uint8_t* png = png_encode_rgb(z, rgb, w, h, len);
  zone_free(rgb);
  return png;
}

// Accepts exactly eight lower-case hex digits. A shorter string fails at its terminating zero, so
// nothing beyond it is read.
bool hex8(const char* s) {
  for (int i = 0; i < 8; i++)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
  return s[8] == 0;
}

// The browser's own tile and feed icons: only its generated about: pages name them, by their 8-digit ids.
uint8_t* own_icon(Zone* z, const Tab* tab, const char* name, uint64_t* len) {
  // With hex digits only, the name can hold no slash, colon or dot, so the path built from it
  // stays inside the Icons directory.
  if (!starts(tab->url, "about:") || !hex8(name)) return nullptr;
  char path[64];
  snprintf(path, sizeof path, "PROGDIR:Icons/%.12s.png", name);
  const int64_t n = plat_file_size(path);
  if (n < 1 || n > 65535) return nullptr;
  uint8_t* d = static_cast<uint8_t*>(zone_alloc(z, uint64_t(n) + 1));
  if (!d) return nullptr;
  // A short read is treated as failure, so half an icon is not passed on.
  if (plat_read_file(path, d, n) != n) {
    zone_free(d);
    return nullptr;
  }
  d[n] = 0;
  *len = uint64_t(n);
  return d;
}

// One slot of a two-entry cache of sprite files, which lets many icons on a page share one
// download. The text is a malloc copy, separate from the page zone the bytes were loaded into.
struct Sprite {
  char url[1536];
  char* text;
  uint64_t len;
};
Sprite sprite[2];
int sprite_next;

// The sprite file's text, from the sprite cache, the disk cache or the network; null when it cannot be had.
const Sprite* sprite_get(Browser* br, Tab* tab, const char* url) {
  for (const Sprite& s : sprite)
    if (s.text && strcmp(s.url, url) == 0) return &s;
  Zone* z = tab->page_zone;
  char* body = nullptr;
  uint64_t n = 0;
  br_net_for(br, tab);
  if (!cache_get(z, url, &body, &n)) {
    body = nullptr;
    FetchResult* fr = static_cast<FetchResult*>(zone_calloc(br->zone, 1, sizeof(FetchResult)));
    if (!fr) return nullptr;
    http_file_ok = 0;
    const int ok = http_get(z, url, fr, 2u << 20, nullptr, nullptr);
    // Only a complete, non-empty 200 answer is used. A cut file could lack the wanted symbol and
    // would still stay in the cache.
    if (ok && fr->status == 200 && fr->body && fr->length && !fr->truncated) {
      body = fr->body;
      n = fr->length;
      if (fr->cache_policy == 0 || fr->cache_policy == 1) cache_put(url, body, n, lifetime_of(fr->max_age));
    } else {
      zone_free(fr->body);
    }
    zone_free(fr);
    if (!body) return nullptr;
  }
  char* text = static_cast<char*>(malloc(n + 1));
  if (!text) {
    zone_free(body);
    return nullptr;
  }
  memcpy(text, body, n);
  text[n] = 0;
  zone_free(body);
  // The two slots are refilled in turn and the old text is freed. A returned pointer is therefore
  // good only until later loads come round to its slot, so callers should use it at once and not
  // keep it.
  Sprite& s = sprite[sprite_next];
  sprite_next = (sprite_next + 1) % 2;
  free(s.text);
  snprintf(s.url, sizeof s.url, "%s", url);
  s.text = text;
  s.len = n;
  return &s;
}

// A bounded writer: counts what it would write when out is null, never writes past cap.
struct Sink {
  // Used in two passes: with out null it measures, then with a buffer of that size it writes. n
  // grows even when a piece does not fit, so cap has to be the exact total.
  char* out;
  size_t cap, n;
  void put(const char* p, size_t k) {
    if (out && n + k <= cap) memcpy(out + n, p, k);
    n += k;
  }
  void put(const char* p) { put(p, strlen(p)); }
};

// Recolours SVG text without parsing it: each svg start tag gets fill and color attributes, and
// the values after fill or stroke are replaced. With col "#123456", fill="#000" becomes
// fill="#123456", while fill="none" stays.
void tint_copy(const char* d, size_t n, const char* col, Sink& s) {
  size_t i = 0;
  while (i < n) {
    if (n - i >= 5 && memcmp(d + i, "<svg", 4) == 0 && (d[i + 4] == '>' || d[i + 4] == ' ')) {
      s.put("<svg fill=\"");
      s.put(col);
      s.put("\" color=\"");
      s.put(col);
      s.put("\"");
      i += 4;
      continue;
    }
    size_t k = 0;
    // Requiring = or : right after the word leaves names such as fill-rule and stroke-width alone.
    // The length tests come first, so the bytes compared are inside the text.
    if (n - i >= 5 && memcmp(d + i, "fill", 4) == 0 && (d[i + 4] == '=' || d[i + 4] == ':')) k = 5;
    else if (n - i >= 7 && memcmp(d + i, "stroke", 6) == 0 && (d[i + 6] == '=' || d[i + 6] == ':')) k = 7;
    if (!k) {
      s.put(d + i, 1);
      i++;
      continue;
    }
    s.put(d + i, k);
    i += k;
    size_t v = i, e;
    char q = 0;
    if (v < n && (d[v] == '"' || d[v] == '\'')) q = d[v++];
    if (q) {
      // A quoted value runs to the matching quote. An unquoted one, as in a style rule, ends at a
      // space, quote, semicolon, > or }, so in "fill:red;" only "red" is replaced.
      e = v;
      while (e < n && d[e] != q) e++;
    } else {
      e = v;
      while (e < n && !strchr(" \"';>}", d[e]) && d[e]) e++;
    }
    // "none" is kept because colouring it would fill shapes meant to be empty or outline only. An
    // empty value is left empty.
    const bool keep = e == v || (e - v == 4 && memcmp(d + v, "none", 4) == 0);
    if (q) s.put(&q, 1);
    if (keep) s.put(d + v, e - v);
    else s.put(col);
    i = e;
    if (q && i < n) {
      s.put(&q, 1);
      i++;
    }
  }
}

// One data address made by a page's script, found by owner and number; br_img_fetch uses the tab's
// id as owner. The text is a malloc block that belongs to the table, and only the first du_count
// entries are in use.
struct DataUri {
  int32_t owner, n;
  char* text;
  size_t len;
};
constexpr int kDuMax = 256;
constexpr size_t kDuOne = 2097152;
constexpr size_t kDuTotal = 16u << 20;
DataUri du_tab[kDuMax];
int du_count;

size_t du_bytes(int32_t owner, bool only_owner) {
  size_t t = 0;
  for (int i = 0; i < du_count; i++)
    if (!only_owner || du_tab[i].owner == owner) t += du_tab[i].len;
  return t;
}

}  // namespace

// Sine of whole degrees scaled to 1024, by Bhaskara's approximation in integers. For 30 it is 4096
// * 30 * 150 / 36000 = 512 and for 90 it is 1024. Negative angles are wrapped first, so -90
// becomes 270 and gives -1024.
int32_t isin1024(int32_t d) {
  d %= 360;
  if (d < 0) d += 360;
  int32_t x = d, sign = 1;
  if (d >= 180) x = d - 180, sign = -1;
  return sign * (4096 * x * (180 - x) / (40500 - x * (180 - x)));
}

// Renders a gradient spec as a 96 by 96 PNG. The spec is a kind letter (R for radial) and an
// angle, then stops of the form ";colour,opacity,position" with opacity in thousandths and
// position in percent. A stop may be followed by a background colour. Fewer than two good stops
// give null.
uint8_t* grad_png(Zone* zone, const char* spec, uint64_t* length) {
  if (!spec || !*spec) return nullptr;
  const bool radial = spec[0] == 'R';
  char* p = nullptr;
  const long angle = strtol(spec + 1, &p, 10);
  int n = 0;
  int32_t col[8][3], op[8], pos[8];
  uint32_t bg = 0;
  while (*p == ';' && n < 8) {
    char* e = nullptr;
    const unsigned long c = strtoul(p + 1, &e, 16);
    // A malformed stop ends the parsing but keeps the stops already read.
    if (e == p + 1 || *e != ',') break;
    const long o = strtol(e + 1, &p, 10);
    if (*p != ',') break;
    const long ps = strtol(p + 1, &e, 10);
    p = e;
    col[n][0] = int32_t((c >> 16) & 0xff), col[n][1] = int32_t((c >> 8) & 0xff), col[n][2] = int32_t(c & 0xff);
    op[n] = int32_t(o < 0 ? 0 : o > 1000 ? 1000 : o);
    pos[n] = int32_t(ps < -100000 ? -100000 : ps > 100000 ? 100000 : ps);
    n++;
    if (*p == ',' && p[1] != '#') {
      bg = uint32_t(strtoul(p + 1, &e, 16)) & 0xffffff;
      p = e;
    }
  }
  if (n < 2) return nullptr;
  int32_t s = 0, c = 0, div = 1;
  if (!radial) {
    s = isin1024(int32_t(angle % 360));
    c = isin1024(int32_t(angle % 360) + 90);
    // The length of the gradient line across the square, in pixels: 96 at 0 or 90 degrees and 135
    // at 45 degrees, where it runs along the diagonal. The lower bound of 1 protects the division
    // below.
    div = (abs(s) + abs(c)) * 96 / 1024;
    if (div < 1) div = 1;
  }
  const int32_t bgc[3] = {int32_t(bg >> 16), int32_t((bg >> 8) & 0xff), int32_t(bg & 0xff)};
  uint8_t* rgb = static_cast<uint8_t*>(zone_alloc(zone, 96 * 96 * 3));
  if (!rgb) return nullptr;
  for (int y = 0; y < 96; y++)
    for (int x = 0; x < 96; x++) {
      int64_t t;
      if (radial) {
        // Offsets from the centre in thousandths of half the side. The corner distance is about
        // 1414, so dividing by that puts t = 1000 at the corners.
        const int64_t dx = ((2 * x + 1) * 1000 - 96000) / 96, dy = ((2 * y + 1) * 1000 - 96000) / 96;
        t = isqrt_bits(dx * dx + dy * dy) * 1000 / 1414;
      } else {
        // Projects the pixel's centre on the gradient line, with 500 in the middle. At angle 0 the
        // top row gives 47500 / 96 + 500 = 994 and the bottom row 6, so colours run upwards; at 90
        // they run from left to right.
        t = (int64_t(95 - 2 * y) * c + int64_t(2 * x + 1 - 96) * s) / 2 * 1000 / 1024 / div + 500;
      }
      if (t < 0) t = 0;
      if (t > 1000) t = 1000;
      int i = n - 1, j;
      // Finds the first pair of stops whose second one is at or beyond t. Past the last stop, i
      // and j both stay on it. Positions are percent, hence the factor of 10.
      for (int k = 0; k + 1 < n; k++)
        if (int64_t(pos[k + 1]) * 10 >= t) {
          i = k;
          break;
        }
      j = i + 1 < n ? i + 1 : i;
      int64_t f;
      // f is the share of the second stop in thousandths: between stops at 0 and 100, t = 250
      // gives 250. Two stops at the same position would divide by zero, so they make a hard edge
      // instead.
      if (pos[j] > pos[i]) f = (t - pos[i] * 10) * 1000 / ((pos[j] - pos[i]) * 10);
      else f = pos[j] * 10 <= t ? 1000 : 0;
      if (t <= pos[0] * 10) i = j = 0, f = 0;
      if (f < 0) f = 0;
      if (f > 1000) f = 1000;
      // Colours are weighted by opacity before mixing, so a transparent stop adds none of its own
      // colour. Halfway from opaque red to transparent black over white, a is 500, red stays 255
      // and green is 127: pink, not a dark shade.
      const int64_t a = ((1000 - f) * op[i] + f * op[j]) / 1000;
      for (int ch = 0; ch < 3; ch++) {
        const int64_t v = ((1000 - f) * op[i] * col[i][ch] + f * op[j] * col[j][ch]) / 1000;
        int64_t px = (v + int64_t(bgc[ch]) * (1000 - a)) / 1000;
        rgb[(y * 96 + x) * 3 + ch] = uint8_t(px < 0 ? 0 : px > 255 ? 255 : px);
      }
    }
  uint8_t* png = png_encode_rgb(zone, rgb, 96, 96, length);
  zone_free(rgb);
  return png;
}

// Searches exact bytes within length, so the text needs no terminating zero and "<SVG" does not
// match "<svg". An empty needle matches at the start.
const char* find_ci(const char* text, size_t length, const char* needle) {
  if (!text || !needle) return nullptr;
  const size_t n = strlen(needle);
  if (!n || n > length) return n ? nullptr : text;
  const char* end = text + length - n;
  // memchr jumps to the next possible first byte, and end is the last position where the whole
  // needle still fits, so the comparison stays inside the text.
  for (const char* p = text; p <= end; p++) {
    p = static_cast<const char*>(memchr(p, needle[0], size_t(end - p) + 1));
    if (!p) return nullptr;
    if (memcmp(p, needle, n) == 0) return p;
  }
  return nullptr;
}

// Completes an icon that only points into a sprite file, such as <svg><use
// href="set.svg#pen"/></svg>, by putting the symbol's content inside the icon's own svg tag.
// Whenever a step fails, it returns with the image's data unchanged.
void svg_use_resolve(Browser* br, Tab* tab, PageImage* im) {
  if (!br || !tab || !im || !im->data || im->data_len < 10 || im->data_len > 8191 || !tab->page_zone) return;
  const char* d = reinterpret_cast<const char*>(im->data);
  const size_t n = size_t(im->data_len);
  const char* svg = find_ci(d, n < 64 ? n : 64, "<svg");
  if (!svg) return;
  const char* use = find_ci(d, n, "<use");
  if (!use) return;
  // The search starts at the use tag, and the text also matches the end of the older xlink:href=
  // form.
  const char* href = find_ci(use, n - size_t(use - d), "href=");
  if (!href) return;
  const char* v = href + 5;
  const char* end = d + n;
  if (v < end && (*v == '"' || *v == '\'')) v++;
  char ref[1536];
  size_t rl = 0;
  while (v + rl < end && rl < sizeof ref - 1 && !strchr("\"'>", v[rl]) && v[rl]) rl++;
  memcpy(ref, v, rl);
  ref[rl] = 0;
  char* hash = strchr(ref, '#');
  // A reference needs both a file and a fragment. One that starts with # points into the icon
  // itself, so there is nothing to load.
  if (!rl || ref[0] == '#' || !hash) return;
  char id[96];
  snprintf(id, sizeof id, "%s", hash + 1);
  *hash = 0;
  char url[BR_URL];
  if (!br_resolve(tab, ref, url, sizeof url)) return;
  if (!starts(url, "http://") && !starts(url, "https://")) return;
  const Sprite* sp = sprite_get(br, tab, url);
  if (!sp) return;
  char attr[112];
  snprintf(attr, sizeof attr, "id=\"%s\"", id);
  const char* at = find_ci(sp->text, size_t(sp->len), attr);
  if (!at) return;
  const char* lt = at;
  while (lt > sp->text && *lt != '<') lt--;
  if (strncmp(lt, "<symbol", 7) != 0) return;
  const char* gt = strchr(at, '>');
  if (!gt) return;
  const char* close = strstr(gt + 1, "</symbol>");
  if (!close) return;
  // The symbol's viewBox, when its start tag has a short one.
  const char* vb = nullptr;
  size_t vbl = 0;
  if (const char* f = find_ci(lt, size_t(gt - lt), "viewBox=")) {
    const char q = f[8];
    if (q == '"' || q == '\'') {
      const char* qe = static_cast<const char*>(memchr(f + 9, q, size_t(gt - f - 9)));
      if (qe && qe + 1 - f < 80) vb = f, vbl = size_t(qe + 1 - f);
    }
  }
  const char* tag_end = static_cast<const char*>(memchr(svg, '>', size_t(end - svg)));
  if (!tag_end) return;
  size_t tl = size_t(tag_end - svg);
  // The slash of a self-closing svg tag is dropped, since content and a closing tag follow now.
  if (tl && svg[tl - 1] == '/') tl--;
  // The icon's own viewBox wins; the symbol's is added only when the icon has none.
  if (vb && find_ci(svg, tl, "viewBox=")) vb = nullptr;
  const size_t body = size_t(close - (gt + 1));
  // Must equal the sum of the pieces put below: the tag, a space and the viewBox if used, ">", the
  // body and the six characters of "</svg>". Sink leaves out a piece that would pass this size.
  const size_t total = tl + (vb ? vbl + 1 : 0) + 1 + body + 6;
  char* out = static_cast<char*>(zone_alloc(tab->page_zone, total + 1));
  if (!out) return;
  Sink s{out, total, 0};
  s.put(svg, tl);
  if (vb) {
    s.put(" ");
    s.put(vb, vbl);
  }
  s.put(">");
  s.put(gt + 1, body);
  s.put("</svg>");
  out[s.n] = 0;
  // Comes last because d, svg and end point into the old data, which this call frees.
  set_data(im, reinterpret_cast<uint8_t*>(out), s.n);
}

// Runs tint_copy twice over the same text, first to measure and then to write, so both passes need
// the same input and colour. If memory runs out, the image keeps its untinted data.
void svg_tint(Tab* tab, PageImage* im) {
  if (!tab || !im || !im->data || im->data_len < 10 || im->data_len > 65536 || !tab->page_zone) return;
  const char* d = reinterpret_cast<const char*>(im->data);
  const size_t n = size_t(im->data_len);
  if (!find_ci(d, n < 256 ? n : 256, "<svg")) return;
  char col[16];
  snprintf(col, sizeof col, "#%06lx", (unsigned long)(im->tint & 0xffffff));
  Sink count{nullptr, 0, 0};
  tint_copy(d, n, col, count);
  char* out = static_cast<char*>(zone_alloc(tab->page_zone, count.n + 1));
  if (!out) return;
  Sink s{out, count.n, 0};
  tint_copy(d, n, col, s);
  out[s.n] = 0;
  set_data(im, reinterpret_cast<uint8_t*>(out), s.n);
}

// What is in view always comes first. With prefetch 1 the search then widens by one view height
// each way, so 1000 to 1400 becomes 600 to 1800; other non-zero values take in the whole page.
PageImage* br_img_next(Browser* br, Tab* tab, int32_t top, int32_t bottom) {
  if (!br || !tab || !tab->doc || !br->images) return nullptr;
  const Layout* lay = &tab->layout;
  if ((!lay->frags || lay->nfrags <= 0) && (!lay->boxes || lay->nboxes <= 0)) return nullptr;
  PageImage* im = next_in(lay, top, bottom);
  if (im || !br->prefetch) return im;
  if (br->prefetch == 1) {
    const int32_t h = bottom - top;
    return next_in(lay, top - h, bottom + h);
  }
  return next_in(lay, 0, lay->height + 1);
}

// Fetches and checks one image, leaving it in state 1 with its bytes or in state 3 with a reason
// in err. Returns 1 when the display size changed or the image has newly failed, which tells the
// caller that the layout is affected.
int br_img_fetch(Browser* br, Tab* tab, PageImage* im) {
  if (!br || !tab || !im || !im->url) return 0;
  Zone* z = tab->page_zone;
  // The old state and display size are taken now, because the end of the function compares them
  // with the new ones.
  const bool failed_before = im->state >= 3;
  int32_t w0 = 0, h0 = 0;
  img_display_size(im, 4096, &w0, &h0);
  const char* url = im->url;
  if (plug_block(url)) {
    tab->images_done++;
    im->state = 3;
    im->err = 9;
    return 0;
  }
  uint8_t* data = nullptr;
  uint64_t len = 0;
  if (z) {
    ZoneStats zs{};
    zone_stats(z, &zs);
    // A zone without a limit is treated as a huge one. One image may use three quarters of the
    // zone, or with img_max set that many kilobytes, but no more than half the zone.
    const uint64_t lim = zs.limit ? zs.limit : uint64_t(1) << 40;
    uint64_t limit = lim / 4 * 3;
    if (br->img_max > 0) {
      limit = uint64_t(br->img_max) * 1024;
      if (lim / 2 < limit) limit = lim / 2;
    }
    if (starts(url, "data:")) {
      data = img_data_url(z, url, &len);
    } else if (starts(url, "kvdu:")) {
      // The address holds only a number; the text itself is in the script table under this tab's
      // id. A missing entry leaves data null and the image fails.
      const char* t = du_get(tab->id, int32_t(atoi(url + 5)));
      if (t) data = img_data_url(z, t, &len);
    } else if (starts(url, "korvane-grad:")) {
      data = grad_png(z, url + 13, &len);
      if (data) im->http_status = 200;
    } else if (starts(url, "korvane-grid:")) {
      data = grid_png(z, im, url + 13, &len);
      if (data) im->http_status = 200;
    } else if (starts(url, "korvane-icon:")) {
      data = own_icon(z, tab, url + 13, &len);
      if (data) im->http_status = 200;
    } else {
      br_net_for(br, tab);
      char* cached = nullptr;
      int32_t cw, ch;
      // Cached bytes must still be recognised as an image; otherwise they are freed and the
      // address is fetched again.
      if (cache_get(z, url, &cached, &len) && img_probe(reinterpret_cast<uint8_t*>(cached), len, &cw, &ch)) {
        data = reinterpret_cast<uint8_t*>(cached);
        im->http_status = 200;
      } else {
        zone_free(cached);
        len = 0;
        FetchResult* fr = static_cast<FetchResult*>(zone_calloc(br->zone, 1, sizeof(FetchResult)));
        if (!fr) {
          im->err = 2;
        } else {
          // These settings are global, so both are put back right after the request, or the next
          // one would inherit them. A file: address is allowed only when it is the very address
          // open in the tab.
          http_accept = kImgAccept;
          http_file_ok = starts(url, "file:") && strcmp(url, tab->url) == 0;
          const int ok = http_get(z, url, fr, limit, nullptr, nullptr);
          http_accept = nullptr;
          http_file_ok = 0;
          im->http_status = int16_t(fr->status);
          // The reasons kept in err: 2 for no answer, an early end or no memory, 1 for a bad
          // status or empty body, 7 for an image over the limit, 3 for bytes that are not a usable
          // image.
          if (!ok || (!fr->status && !fr->body)) {
            im->err = 2;
          } else if (fr->status != 200 || !fr->body || !fr->length) {
            im->err = 1;
          } else if (fr->truncated && fr->length >= limit) {
            im->err = 7;
            // The start of an oversized image is often enough to read its dimensions, so the page
            // can still keep the right space for it. The bound of 20000 keeps them within 16 bits.
            int32_t w = 0, h = 0;
            if (fr->length >= 33 && img_probe(reinterpret_cast<uint8_t*>(fr->body), fr->length, &w, &h) &&
                w > 0 && h > 0 && w < 20000 && h < 20000)
              im->iw = int16_t(w), im->ih = int16_t(h);
          } else if (fr->truncated) {
            // The peer ended the body early: the bytes that came are not the image.
            im->err = 2;
          } else {
            data = reinterpret_cast<uint8_t*>(fr->body);
            len = fr->length;
            // The bytes now belong to data; clearing the field stops the zone_free below from
            // releasing them.
            fr->body = nullptr;
            int32_t w, h;
            if (!starts(url, "file:") && (fr->cache_policy == 0 || fr->cache_policy == 1) &&
                img_probe(data, len, &w, &h))
              cache_put(url, data, len, lifetime_of(fr->max_age));
          }
          zone_free(fr->body);
          zone_free(fr);
        }
      }
    }
  }
  tab->images_done++;
  set_data(im, data, len);
  // Order matters: the symbol is put in first, so that the tint also reaches its content. A tint
  // of zero means none.
  if (im->data && im->data_len < 8192) svg_use_resolve(br, tab, im);
  if (im->data && im->tint) svg_tint(tab, im);
  if (!im->data) {
    im->state = 3;
  } else {
    int32_t w = 0, h = 0;
    // Probed only after the SVG steps, so type and size describe the bytes that are kept,
    // whichever way they came.
    const int kind = img_probe(im->data, im->data_len, &w, &h);
    im->type = uint8_t(kind);
    if (!kind || w <= 0 || h <= 0) {
      im->err = 3;
      drop_data(im);
      im->state = 3;
    } else {
      im->iw = int16_t(w), im->ih = int16_t(h);
      im->err = 0;
      im->state = 1;
      if (kind == IMG_SVG) {
        int sw, sh;
        im->view_box = svg_size(reinterpret_cast<const char*>(im->data), uint32_t(im->data_len), &sw, &sh) == 2;
      }
    }
  }
  // Backgrounds do not take part in the size of the page, so their outcome is not reported as a
  // change.
  if (im->bg_flag) return 0;
  int32_t w1 = 0, h1 = 0;
  img_display_size(im, 4096, &w1, &h1);
  if (w1 != w0 || h1 != h0) return 1;
  // A failure counts once: trying an already failed image again without a size change returns 0.
  return im->state >= 3 && !failed_before ? 1 : 0;
}

// The pointer belongs to the table and is good only until du_put replaces the entry or du_clear
// drops its owner.
const char* du_get(int32_t owner, int32_t number) {
  for (int i = 0; i < du_count; i++)
    if (du_tab[i].owner == owner && du_tab[i].n == number) return du_tab[i].text;
  return nullptr;
}

// Adds an entry or replaces the one with the same owner and number. Returns 0 and leaves the table
// unchanged for a bad number, empty or oversized data, a full table or no memory.
int du_put(int32_t owner, int32_t number, const void* data, size_t length) {
  if (number <= 0 || !data || !length || length > kDuOne) return 0;
  int at = -1;
  for (int i = 0; i < du_count && at < 0; i++)
    if (du_tab[i].owner == owner && du_tab[i].n == number) at = i;
  // The replaced entry's size is taken off both sums, so an owner already at its limit of half the
  // total can still swap an entry for one of equal size.
  const size_t old = at >= 0 ? du_tab[at].len : 0;
  // Page scripts could otherwise hold the whole table's worth of heap.
  if (du_bytes(owner, false) - old + length > kDuTotal || du_bytes(owner, true) - old + length > kDuTotal / 2)
    return 0;
  if (at < 0 && du_count >= kDuMax) return 0;
  // The new copy is made before the old text is freed, so running out of memory keeps the old
  // entry.
  char* t = static_cast<char*>(malloc(length + 1));
  if (!t) return 0;
  memcpy(t, data, length);
  t[length] = 0;
  if (at < 0) {
    at = du_count++;
    du_tab[at].owner = owner;
    du_tab[at].n = number;
  } else {
    free(du_tab[at].text);
  }
  du_tab[at].text = t;
  du_tab[at].len = length;
  return 1;
}

// Frees one owner's entries and closes the gaps in place, keeping the order. With owners 1, 2, 1,
// 3, clearing 1 leaves 2, 3 and a count of 2.
void du_clear(int32_t owner) {
  int k = 0;
  for (int i = 0; i < du_count; i++) {
    if (du_tab[i].owner == owner) {
      free(du_tab[i].text);
      continue;
    }
    du_tab[k++] = du_tab[i];
  }
  // The tail still holds copies of pointers that moved down or were freed, so it is blanked.
  for (int i = k; i < du_count; i++) du_tab[i] = DataUri{};
  du_count = k;
}

// Works out a page's icon address without fetching it. out must have room for 256 bytes and is
// left empty on failure. Without an icon link in the page, /favicon.ico on the same site is used.
int icon_from_page(Browser* br, const char* html, size_t length, const char* url, char* out) {
  if (!out) return 0;
  out[0] = 0;
  if (!br || !br->favicons2 || !starts(url, "http")) return 0;
  char link[512];
  if (!html || !fav_link(html, length > 0x7fffffff ? 0x7fffffff : int(length), link, sizeof link))
    snprintf(link, sizeof link, "/favicon.ico");
  UrlParts base{};
  if (!url_parse(url, &base)) return 0;
  char res[BR_URL];
  // A longer address is refused rather than cut, since a cut one would name something else.
  if (!url_resolve(&base, link, res, sizeof res) || strlen(res) >= 256) return 0;
  snprintf(out, 256, "%s", res);
  return 1;
}

// Loads and decodes the tab's icon when icon_state is 1. Success sets 2 and returns 1.
int br_tab_icon(Browser* br, Tab* tab, int size) {
  if (!br || !tab || tab->icon_state != 1 || !tab->page_zone || !br->favicons2) return 0;
  // Marked as failed before any work, so an early return below leaves the tab in state 3 and the
  // icon is not requested again and again.
  tab->icon_state = 3;
  Zone* z = tab->page_zone;
  br_net_for(br, tab);
  char* body = nullptr;
  uint64_t n = 0;
  if (!cache_get(z, tab->icon_url, &body, &n)) {
    body = nullptr;
    FetchResult* fr = static_cast<FetchResult*>(zone_calloc(br->zone, 1, sizeof(FetchResult)));
    if (!fr) return 0;
    http_accept = kImgAccept;
    const int ok = http_get(z, tab->icon_url, fr, 65536, nullptr, nullptr);
    http_accept = nullptr;
    if (ok && fr->status == 200 && fr->body && fr->length && !fr->truncated) {
      body = fr->body;
      n = fr->length;
      // An icon seen in a private tab is not written to the cache. Others are kept for the minimum
      // lifetime, whatever age the server gave.
      if (!tab->priv) cache_put(tab->icon_url, body, n, kMinLifetime);
    } else {
      zone_free(fr->body);
    }
    zone_free(fr);
    if (!body) return 0;
  }
  // The decoder takes a 32-bit length, so a larger body is refused before the cast. The encoded
  // bytes are freed either way, and the tab keeps only the pixels.
  uint8_t* rgba = n <= 0xffffffffu ? fav_rgba(z, reinterpret_cast<uint8_t*>(body), uint32_t(n), size) : nullptr;
  zone_free(body);
  if (!rgba) return 0;
  tab->icon = rgba;
  tab->icon_size = size;
  tab->icon_state = 2;
  return 1;
}
