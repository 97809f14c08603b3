// Declaration blocks: splitting a block into declarations, importance and custom properties. Declarations are
// kept as raw name/value text (kind 3) for the cascade to compile against the element.
#include "engine/css_int.h"

using namespace cssi;

namespace {
char g_rawtmp[98304];
size_t g_rawtmp_used = 0;
}  // namespace

namespace cssi {
void rawtmp_reset() { g_rawtmp_used = 0; }
void* rawtmp_alloc(CssSheet* sheet, size_t n) {
  if (sheet && sheet->raw_values) {
    if (g_rawtmp_used + n > sizeof g_rawtmp) return nullptr;
    void* p = g_rawtmp + g_rawtmp_used;
    g_rawtmp_used += (n + 7) & ~(size_t)7;
    return p;
  }
  return salloc(sheet, n);
}
}  // namespace cssi

// "name" NUL "value" NUL in the raw store.
static const char* raw_pair(CssSheet* sheet, const char* n, int nl, const char* v, int vl) {
  char* t = (char*)rawtmp_alloc(sheet, (size_t)nl + (size_t)vl + 2);
  if (!t) return nullptr;
  memcpy(t, n, (size_t)nl);
  t[nl] = 0;
  memcpy(t + nl + 1, v, (size_t)vl);
  t[nl + 1 + vl] = 0;
  return t;
}

int parse_decls(CssSheet* sheet, const char* text, int len, CssDecl* out, int max) {
  if (!text || len <= 0 || max <= 0) return 0;
  if (sheet) g_vw = sheet->viewport_w;
  CssSheet* saved_sheet = decl_sheet;
  decl_sheet = sheet;
  int count = 0;
  const char* p = text;
  const char* e = text + len;
  while (p < e && count < max) {
    while (p < e && (is_ws(*p) || *p == ';')) p++;
    if (p >= e) break;
    if (p + 1 < e && p[0] == '/' && p[1] == '*') {
      const char* c = (const char*)memmem(p + 2, e - p - 2, "*/", 2);
      p = c ? c + 2 : e;
      continue;
    }
    const char* ns = p;
    while (p < e && *p != ':' && *p != ';') p++;
    const char* ne = p;
    while (ne > ns && is_ws(ne[-1])) ne--;
    if (p >= e || *p != ':') continue;
    p++;
    const char* vs = p;
    int depth = 0;
    bool open_quote = false;
    while (p < e) {
      char c = *p;
      if (c == '"' || c == '\'') {
        p++;
        while (p < e && *p != c && *p != '\n') {
          if (*p == '\\') p++;
          p++;
        }
        if (p >= e) open_quote = true;
        else p++;
        continue;
      }
      if (c == '(') depth++;
      else if (c == ')') depth--;
      else if (c == ';' && depth <= 0) break;
      p++;
    }
    const char* ve = p;
    trim(&vs, &ve);
    int nl = (int)(ne - ns);
    int important = 0;
    if (ve - vs >= 10 && ieq(ve - 10, 10, "!important")) {
      important = 1;
      ve -= 10;
    } else if (const char* bang = (const char*)memchr(vs, '!', ve - vs)) {
      if (ifind(bang, ve, "important")) {
        important = 1;
        ve = bang;
      } else if (!open_quote) {
        continue;
      }
    }
    while (ve > vs && is_ws(ve[-1])) ve--;
    int vl = (int)(ve - vs);
    if (nl <= 0) continue;
    CssDecl d{};
    d.important = (uint8_t)important;
    if (nl >= 3 && ns[0] == '-' && ns[1] == '-') {
      if (sheet && sheet->prescan) continue;
      if (vl >= 400) continue;
      d.kind = 4;
    } else {
      if (sheet && sheet->prescan) continue;
      d.kind = 3;
    }
    const char* t = raw_pair(sheet, ns, nl, vs, vl);
    if (!t) continue;
    d.value = (int64_t)(intptr_t)t;
    out[count++] = d;
  }
  decl_sheet = saved_sheet;
  return count;
}
