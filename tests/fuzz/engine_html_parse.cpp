// Whole pages of arbitrary bytes through html_parse in a small page zone, with the built-in sheet and page
// styles; the Document's invariants (the dump tool's check) are the assertion, also after running out of memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/html.h"
#include "tests/engine/css_cascade_ua.h"
#include "tests/support/html_dump.h"
#include "tests/support/plug_double.h"

namespace {

// Stands in for the network: an address containing ".css" anywhere gets the fixed sheet, and
// others leave the sheet as it was.
void fetch(void*, const char* url, CssSheet* sheet) {
  static const char kSheet[] = "p{margin:10px;color:red} .c::before{content:'x';display:block;background:#eee}"
                               "div:has(.c){border:1px solid}li:last-child{padding:3px}td{padding:4px}";
  if (strstr(url, ".css")) css_parse_all(sheet, kSheet, sizeof kSheet - 1);
}

// Answers every background query with the same grey and a zero band, so results don't depend on
// real pictures.
uint64_t bg(void*, const char*, uint32_t, uint64_t, uint64_t* band) {
  *band = 0;
  return 0x808080;
}

}  // namespace

// The first byte sets the options and the rest is the page. For example, 0x2a gives a 1 MiB zone,
// viewport width 0, no style budget and XML mode, with the other switches off.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once in a zone that is never destroyed, because every later parse points at this sheet.
  static CssSheet* ua = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    Zone* z = zone_create("ua", 8u << 20);
    CssSheet* s = css_new(z, 800, 4u << 20);
    std::string t = kvcss::ua_sheet();
    css_parse_all(s, t.data(), t.size());
    return s;
  }();
  if (size < 1) return 0;
  const uint8_t f = data[0];
  static const uint64_t kLimits[4] = {96u << 10, 256u << 10, 1u << 20, 4u << 20};
  Zone* z = zone_create("page", kLimits[f & 3]);
  if (!z) return 0;
  HtmlParseOpts o{};
  o.ua_sheet = ua;
  o.viewport_w = f & 4 ? 1024 : 0;
  o.style_budget = f & 8 ? 0 : 1u << 20;
  o.fetch_css = fetch;
  o.bg_color_cb = f & 16 ? bg : nullptr;
  o.xml = (f >> 5) & 1;
  o.adblock = (f >> 6) & 1;
  o.page_url = f & 128 ? "http://fuzz.example/a/b.html#t" : nullptr;
  o.max_sheets = 96;
  // This copy must outlive the document check, which reads the source again beside the parsed
  // result.
  std::string src((const char*)data + 1, size - 1);
  Document* d = html_parse(z, src.data(), src.size(), &o);
  // A null document has nothing to check, so only the zone is released.
  if (d) {
    std::string e = kvhtml::check(d, src.data(), src.size(), o.page_url != nullptr);
    if (!e.empty()) {
      fprintf(stderr, "check: %s\n", e.c_str());
      abort();
    }
  }
  zone_destroy(z);
  return 0;
}
