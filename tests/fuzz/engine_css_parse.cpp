// Whole style sheets: the parser, nesting, @scope, media queries and the rule store on arbitrary bytes.
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  Zone* z = zone_create("fuzz", 64u << 20);
  if (!z) return 0;
  CssSheet* s = css_new(z, 800, 8u << 20);
  const char* t = (const char*)data;
  size_t cut = css_safe_cut(t, size);
  css_parse_all(s, t, cut);
  css_parse(s, t + cut, size - cut);
  zone_destroy(z);
  return 0;
}
