// Start tags: element entry, the cascade, the open element and block starts.
#include <cstdio>
#include <cstring>

#include "base/zone.h"
#include "engine/html_int.h"

namespace {
constexpr uint64_t kNoBg = 0xff000000ull;
}

void block_start(ParseState* ps, ParseLevel* lv, ParseLevel* parent) {
  (void)parent;
  flush(ps);
  pending_break(ps);
  LayoutItem* it = add(ps, IT_BLOCK);
  if (!it) return;
  lv->before_block = nullptr;
  lv->block_item = it;
  lv->has_block = 1;
  it->box_id = lv->kvbx;
  it->style = bsid(ps, lv->cs.bg, lv->cs.text_align, 0, lv->cs.bg == kNoBg);
  ps->space_pending = 0;
  ps->line_start = 1;
}

const char* handle_open(ParseState* ps, HtmlToken* t, const char* attr_begin, const char* attr_end) {
  (void)attr_end;
  if (ps->depth >= HTML_MAX_DEPTH) {
    if (ps->overflow_depth < 64) ps->ovf_names[ps->overflow_depth] = name_hash(t->name);
    ps->overflow_depth++;
    return attr_begin;
  }
  ParseLevel* parent = &ps->lv[ps->depth];
  ParseLevel* lv = &ps->lv[ps->depth + 1];
  memset(lv, 0, sizeof *lv);
  snprintf(lv->tag, sizeof lv->tag, "%s", t->name);
  if (ps->pseudo_cs) lv->cs = *ps->pseudo_cs;
  else css_inherit(&parent->cs, &lv->cs);
  lv->link = parent->link;
  lv->indent = parent->indent;
  lv->path = ps->pending_path ? ps->pending_path : parent->path;
  ps->pending_path = nullptr;
  ps->depth++;
  return attr_begin;
}
