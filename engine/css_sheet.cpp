// Style sheets: the sheet record, its byte budget, the top-level parser and the rule store.
#include "engine/css_int.h"
#include "base/zone.h"

using namespace cssi;

uint64_t css_dbg_budget, css_dbg_bytes, css_dbg_n;
uint64_t css_dbg_bfull, css_dbg_zfail, css_dbg_rules;

void* salloc(CssSheet* sheet, size_t n) {
  if (!sheet) return nullptr;
  if (sheet->bytes_used + n + 16 > sheet->byte_budget || n > sheet->byte_budget) {
    sheet->full = 1;
    css_dbg_bfull++;
    css_dbg_budget = sheet->byte_budget, css_dbg_bytes = sheet->bytes_used, css_dbg_n = n;
    return nullptr;
  }
  void* p = zone_alloc(sheet->zone, n);
  if (!p) {
    sheet->full = 1;
    css_dbg_zfail++;
    css_dbg_budget = sheet->byte_budget, css_dbg_bytes = sheet->bytes_used, css_dbg_n = n;
    return nullptr;
  }
  sheet->bytes_used += n + 16;
  return p;
}

uint64_t css_bytes(const CssSheet* sheet) { return sheet ? sheet->bytes_used : 0; }
int css_rules(const CssSheet* sheet) { return sheet ? sheet->rule_count : 0; }
