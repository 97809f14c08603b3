// The cascade over a small fixed chain of elements: the input is split into an author sheet, a style="" text and hints.
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Cuts the input at its first two \x01 bytes, parses the first piece as a sheet, then styles five
// nested elements from the root down. Each computed style is kept in st because the next element
// inherits from it, so the order can't change.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  if (size > 16384) return 0;
  std::string in((const char*)data, size);
  size_t a = in.find('\x01');
  std::string css = in.substr(0, a);
  // For "p{}\x01color:red\x01x" the sheet is "p{}", the style "color:red" and the hint "x"; with
  // no separator the whole input is the sheet.
  std::string style = a == std::string::npos ? "" : in.substr(a + 1);
  size_t b = style.find('\x01');
  std::string hint = b == std::string::npos ? "" : style.substr(b + 1);
  // Shortened only after the hint has been copied out, since the hint is the tail of this same
  // string.
  if (b != std::string::npos) style.resize(b);
  Zone* z = zone_create("fuzz", 32u << 20);
  if (!z) return 0;
  CssSheet* s = css_new(z, 800, 4u << 20);
  if (s) css_parse(s, css.data(), css.size());
  // html > body.a > div#x.b.c[data-w] > p > span.a
  static const char* const names[5] = {"html", "body", "div", "p", "span"};
  static const char* const attrs[5] = {"", " class=a", " id=x class='b c' data-w=12", "", " class=a"};
  ElementRecord els[5];
  ComputedStyle st[5];
  for (int i = 0; i < 5; i++) {
    ElementRecord& e = els[i];
    css_el_init(&e);
    e.tag = css_hash(names[i], strlen(names[i]));
    strncpy(e.name, names[i], sizeof e.name - 1);
    e.attr = attrs[i];
    // The end pointer stops at the NUL, so an element without attributes has an empty range.
    e.attr_end = attrs[i] + strlen(attrs[i]);
    e.nth = e.nth_type = 1;
    if (i == 1 || i == 4) e.cls[e.n_cls++] = css_hash("a", 1);
    if (i == 2) {
      e.id = css_hash("x", 1);
      e.cls[e.n_cls++] = css_hash("b", 1);
      e.cls[e.n_cls++] = css_hash("c", 1);
    }
    ComputedStyle c;
    if (i == 0) css_root(&c);
    else css_inherit(&st[i - 1], &c);
    css_attr_cache_clear();
    css_apply(nullptr, s, els, i, hint.c_str(), style.c_str(), &c);
    if (c.font_px < 6 || c.font_px > 400 || c.display > 9) abort();
    css_pseudo(s, els, i, 1, nullptr);
    st[i] = c;
  }
  zone_destroy(z);
  return 0;
}
