// Attribute text of arbitrary bytes: the attribute index, both decoding modes into tight buffers, character
// references, presentational hints, element records and paths, and the look-ahead with the bytes as source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/html_int.h"
#include "tests/support/plug_double.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Zone* z = zone_create("fuzz", 4u << 20);
  if (!z) return 0;
  ParseState* ps = (ParseState*)zone_calloc(z, 1, sizeof(ParseState));
  HtmlParseOpts opts{};
  opts.adblock = 1;
  opts.viewport_w = data[0] & 1 ? 1024 : 640;
  ps->zone = z;
  ps->doc = doc_new(z);
  ps->opts = &opts;
  ps->charset = data[0] % 5;
  ps->latin2 = data[0] >> 7;
  css_root(&ps->lv[0].cs);
  std::vector<char> src(data + 1, data + size);  // exact size: reads past the end are caught
  const char* s = src.data();
  const char* e = s + src.size();
  const char* tags[] = {"td", "font", "table", "img", "body", "a", "tr"};
  HtmlToken t;
  memset(&t, 0, sizeof t);
  strcpy(t.name, tags[data[0] % 7]);
  t.attr = s;
  t.attr_end = e;
  const size_t sizes[] = {1, 2, 9, 64};
  for (const char* n : {"href", "class", "id", "style", "size", "x"})
    for (size_t k : sizes) {
      char* b = (char*)malloc(k);
      get_attr(ps, &t, n, b, k, 0);
      get_attr(ps, &t, n, b, k, 1);
      free(b);
    }
  for (size_t k : sizes) {
    char* b = (char*)malloc(k);
    attr_decode(s, src.size(), b, k, ps, 0);
    attr_decode(s, src.size(), b, k, ps, 1);
    free(b);
  }
  get_attr_dup(ps, &t, "class");
  for (const char* p = s; p < e; p++) {
    size_t used = 0;
    if (*p == '&' && entity(p, e, &used) && (used < 2 || p + used > e)) abort();
  }
  char hints[256];
  pres_hints(ps, &t, hints);
  if (strlen(hints) >= 256) abort();
  char id[96], cls[1024];
  ElementRecord el;
  elem_of(ps, &t, &el, id, sizeof id, cls, sizeof cls);
  make_el(ps, t.name, id, cls);
  // The bytes as the source after a start tag.
  hasm_clear();
  html_src_start_cur = s;
  snprintf(el.name, sizeof el.name, "%s", t.name);
  el.src = s;
  el.src_end = e;
  elem_is_last(&el);
  elem_is_last_type(&el);
  elem_n_after(&el);
  elem_has_sub(&el, 0, css_hash("c", 1), 0, 0);
  elem_has_sub(&el, css_hash("p", 1), 0, 0, 1);
  elem_has_sub(&el, css_hash("p", 1), 0, 0, 2);
  subtree_content(s, e);
  hasm_clear();
  zone_destroy(z);
  return 0;
}
