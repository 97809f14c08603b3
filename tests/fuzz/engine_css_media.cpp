// Media query lists and @supports conditions.
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return zone_create("fuzz", 16u << 20);
  }();
  static CssSheet* s = css_new(z, 1024, 1u << 20);
  if (size > 65536) return 0;
  // The sheet persists between inputs, so the count restarts here; otherwise breakpoints from
  // earlier inputs would count towards the limit of 64.
  s->n_breakpoints = 0;
  // Gives widths from 320 to 2019: length 1699 yields 2019 and 1700 wraps to 320.
  s->viewport_w = 320 + (int)(size % 1700);
  media_ok(s, (const char*)data, (int)size);
  if (s->n_breakpoints > 64) abort();
  supports_not((const char*)data, (int)size);
  return 0;
}
