// Declaration blocks with custom properties, var() and attr() substitution.
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Runs the same bytes through the declaration parser twice, then through both substitution
// routines, against one sheet that lives for a single input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  if (size > 16384) return 0;
  Zone* z = zone_create("fuzz", 16u << 20);
  if (!z) return 0;
  CssSheet* s = css_new(z, 800, 4u << 20);
  // The input length doubles as the switches: length 1 turns on gradients only, 2 grid only, 3
  // both.
  css_grad_on = size & 1;
  css_grid_on = (size >> 1) & 1;
  const char* t = (const char*)data;
  int n = (int)size;
  static CssDecl out[2048];
  s->in_root_rule = 1;
  parse_decls(s, t, n, out, 96);
  s->in_root_rule = 0;
  // Overwrites the first pass's output, so the check below covers this larger pass alone.
  int c = parse_decls(s, t, n, out, 2048);
  for (int i = 0; i < c; i++)
    if (out[i].kind > 5 || (out[i].kind == 5 && (out[i].value < 1 || out[i].value > 4))) abort();
  static char sub[1024];
  int r = var_subst(s, t, n, sub, sizeof sub, 0);
  if (r >= (int)sizeof sub) abort();
  attr_subst(t, n, sub);
  uses_vover(s, t, n);
  zone_destroy(z);
  return 0;
}
