// Selector expansion and compiling, then matching the result against a small element stack.
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Expands the input into separate selectors, compiles each one and matches it against the last of
// four similar div elements, with the first three as the stack.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  if (size > 2048) return 0;
  Zone* z = zone_create("fuzz", 16u << 20);
  if (!z) return 0;
  CssSheet* s = css_new(z, 800, 4u << 20);
  css_hover_on = 1;
  ElementRecord st[4];
  static const char kAttr[] = " class=\"a b\" id=\"x\" data-k=\"v-w\" lang=en";
  for (int i = 0; i < 4; i++) {
    css_el_init(&st[i]);
    st[i].tag = css_hash("div", 3);
    strcpy(st[i].name, "div");
    st[i].cls[0] = css_hash("a", 1);
    st[i].n_cls = 1;
    st[i].nth = (int16_t)(i + 1);
    st[i].attr = kAttr;
    st[i].attr_end = kAttr + sizeof kAttr - 1;
    // Links each element to the one before it, so the records serve as earlier siblings as well as
    // stack entries; nth rises from 1 to 4 to agree.
    st[i].prev = i ? &st[i - 1] : nullptr;
  }
  int n = sel_expand((const char*)data, (int)size);
  for (int i = 0; i < n; i++) {
    const char* t;
    int l;
    uint16_t adj;
    css_exp_get(i, &t, &l, &adj);
    uint16_t sp;
    CssSelector* sel = compile_sel(s, t, l, &sp);
    // A selector that doesn't compile yields null and is skipped.
    if (sel) match_from(sel, 0, st, 3, &st[3]);
  }
  // The hover switch is global and outlives this run, so it is put back.
  css_hover_on = 0;
  zone_destroy(z);
  return 0;
}
