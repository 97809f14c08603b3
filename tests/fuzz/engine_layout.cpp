// Whole pages of arbitrary bytes parsed with the built-in sheet and laid out in a small zone under varying
// viewport widths and text widths (some past 16 bits); the Layout's invariants are the assertion: Frags in y then x
// order, Boxes in layer order, a height of at least 8, and hit tests that return Frags of the Layout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "tests/engine/css_cascade_ua.h"
#include "tests/support/plug_double.h"

namespace {

int32_t g_adv;

int32_t measure(const char* t, int32_t len, uint16_t flags, void*) {
  if (g_adv > 40 && len > 0 && t[0] == 'W') return 40000;  // wider than the platform's 16-bit text width
  return len * g_adv + (flags & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CssSheet* ua = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    Zone* z = zone_create("ua", 8u << 20);
    CssSheet* s = css_new(z, 800, 4u << 20);
    std::string t = kvcss::ua_sheet();
    css_parse_all(s, t.data(), t.size());
    return s;
  }();
  if (size < 2) return 0;
  const uint8_t f = data[0], g = data[1];
  static const uint64_t kLimits[4] = {128u << 10, 512u << 10, 2u << 20, 8u << 20};
  Zone* z = zone_create("page", kLimits[f & 3]);
  if (!z) return 0;
  HtmlParseOpts o{};
  o.ua_sheet = ua;
  o.viewport_w = 200 + (g & 7) * 150;
  o.style_budget = f & 8 ? 0 : 1u << 20;
  o.max_sheets = 96;
  std::string src((const char*)data + 2, size - 2);
  Document* d = html_parse(z, src.data(), src.size(), &o);
  FontMetrics fm{};
  fm.view_w = o.viewport_w;
  fm.inset = (f >> 4) & 15;
  for (int i = 0; i < 16; i++) fm.line_h[i] = 10 + i * 3, fm.ascent[i] = 8 + i * 2;
  fm.mono_h = 14, fm.mono_ascent = 11, fm.mono_tt = (f >> 2) & 1, fm.line_gap = (g >> 3) & 1;
  fm.measure = measure;
  g_adv = (g >> 4) * 3;
  Layout lay{};
  layout_doc(z, d, &fm, &lay);
  for (int32_t i = 1; i < lay.nfrags; i++) {
    const Frag &a = lay.frags[i - 1], &b = lay.frags[i];
    if (a.y > b.y || (a.y == b.y && a.x > b.x)) abort();
  }
  for (int32_t i = 1; i < lay.nboxes; i++)
    if (lay.boxes[i - 1].layer > lay.boxes[i].layer) abort();
  if (lay.height < 8) abort();
  for (int32_t i = 0; i < lay.nfrags && i < 64; i++) {
    const Frag* h = layout_hit(&lay, lay.frags[i].x, lay.frags[i].y);
    if (h && (h < lay.frags || h >= lay.frags + lay.nfrags)) abort();
    layout_hit_href(&lay, lay.frags[i].x + 1, lay.frags[i].y + 1);
    if (layout_first_visible(&lay, lay.frags[i].y) > i) abort();
  }
  layout_free(&lay);
  zone_destroy(z);
  return 0;
}
