// CSS `order` in flex and grid containers: the children's item stretches are noted as they close and put in
// order when the container closes. Also the translucency test of encoded gradients.
#include "engine/html_int.h"
#include "base/zone.h"
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ORDER_MAX = 256;

struct Segment {
  LayoutItem *first, *last;  // null first: an empty stretch
  int32_t key;
};

}  // namespace

bool flex_box(const ParseLevel* lv) {
  return lv->cs.display == 8 || lv->cs.flex_item_fix || lv->box_kind == BK_FLEX || lv->cs.flex_column;
}

void order_open(ParseState* ps, ParseLevel* lv) {
  if (lv->order_on || !flex_box(lv) || !ps->doc) return;
  lv->order_on = 1;
  lv->order_nonzero = lv->order_overflow = 0;
  lv->order_before = ps->doc->last;
  lv->order_first = (uint16_t)(ps->n_order < ORDER_MAX ? ps->n_order : ORDER_MAX);
  lv->order_running = 0;
}

void order_close(ParseState* ps, ParseLevel* parent, int order) {
  if (!parent->order_on || !ps->doc) return;
  if (ps->n_order >= ORDER_MAX) {
    parent->order_overflow = 1;
    return;
  }
  const int n = ps->n_order;
  int32_t key = order;
  if (parent->cs.flex_reverse) {
    const int o = order < -60 ? -60 : order > 60 ? 60 : order;
    key = (int32_t)parent->order_first - n - 512 * o;
  }
  ps->order_last[n] = ps->doc->last;
  ps->order_key[n] = (int16_t)(key < -32768 ? -32768 : key > 32767 ? 32767 : key);
  ps->n_order = n + 1;
  parent->order_running++;
  if (key != 0) parent->order_nonzero = 1;
}

void order_apply(ParseState* ps, ParseLevel* lv) {
  if (!lv->order_on) return;
  const int first = lv->order_first, count = ps->n_order - first;
  // The entries of this container (and of those inside it) are done with.
  ps->n_order = first;
  lv->order_on = 0;
  if (!lv->order_nonzero || lv->order_overflow || count < 2 || count > ORDER_MAX || !lv->order_before || ps->oom)
    return;
  Document* doc = ps->doc;
  Segment seg[ORDER_MAX];
  // The stretches must follow each other in the list as noted; anything else leaves the order as it is.
  LayoutItem* at = lv->order_before;
  for (int i = 0; i < count; i++) {
    LayoutItem* last = ps->order_last[first + i];
    if (last == at) {
      seg[i] = Segment{nullptr, nullptr, ps->order_key[first + i]};
      continue;
    }
    LayoutItem* p = at->next;
    uint32_t guard = 0;
    while (p && p != last && guard++ < doc->n_items) p = p->next;
    if (p != last) return;
    seg[i] = Segment{at->next, last, ps->order_key[first + i]};
    at = last;
  }
  LayoutItem* tail = at->next;
  // A gap at the head of the first stretch stays in front of them all.
  LayoutItem* lead = nullptr;
  if (seg[0].first && seg[0].first->kind == IT_GAP) {
    lead = seg[0].first;
    if (seg[0].last == lead)
      seg[0].first = seg[0].last = nullptr;
    else
      seg[0].first = lead->next;
  }
  for (int i = 1; i < count; i++) {
    const Segment s = seg[i];
    int j = i - 1;
    while (j >= 0 && seg[j].key > s.key) seg[j + 1] = seg[j], j--;
    seg[j + 1] = s;
  }
  if (lead) {
    bool first_done = false;
    for (int i = 0; i < count; i++) {
      if (!seg[i].first) continue;
      if (!first_done) {
        first_done = true;
        continue;
      }
      if (seg[i].first->kind == IT_GAP) continue;
      LayoutItem* g = (LayoutItem*)zone_alloc(ps->zone, sizeof(LayoutItem));
      if (!g) continue;
      *g = *lead;
      g->next = seg[i].first;
      seg[i].first = g;
      doc->n_items++;
    }
  }
  LayoutItem* prev = lv->order_before;
  if (lead) prev->next = lead, prev = lead;
  for (int i = 0; i < count; i++) {
    if (!seg[i].first) continue;
    prev->next = seg[i].first;
    prev = seg[i].last;
  }
  prev->next = tail;
  if (!tail) doc->last = prev;
}

bool grad_translucent(const char* v) {
  if (!v || strncmp(v, "korvane-grad:", 13) != 0) return false;
  // "korvane-grad:<kind>;<rrggbb>,<alpha>,<position>;..." with alpha in thousandths.
  const char* p = strchr(v + 13, ';');
  while (p) {
    const char* comma = strchr(p + 1, ',');
    const char* next = strchr(p + 1, ';');
    if (!comma || (next && comma > next)) break;
    const long alpha = strtol(comma + 1, nullptr, 10);
    if (alpha < 1000) return true;
    p = next;
  }
  return false;
}

bool empty_slot(ParseState* ps, ParseLevel* lv) {
  const ComputedStyle& cs = lv->cs;
  LayoutItem* start = lv->block_item;
  LayoutItem* before = lv->before_block;
  if (!lv->has_block || !start || !before || before->next != start || cs.min_height < 100 || cs.height_px > 0 ||
      ps->oom || ps->depth < 1)
    return false;
  const ParseLevel* parent = &ps->lv[ps->depth - 1];
  if (lv->grid_item && parent->cs.is_grid && parent->grid_cols >= 2) return false;
  // A placeholder kept open for content that a script would put there: nothing but small positioned boxes
  // and spacing.
  int boxes = 0, text = 0, in_box = 0;
  uint64_t n = 0;
  for (LayoutItem* it = start; it; it = it->next, n++) {
    const int k = it->kind;
    if (in_box) {
      if (k == IT_TEXT) text += it->amount;
      if (k == IT_BOX) in_box++;
      else if (k == IT_BOX_END) in_box--;
      continue;
    }
    if (k == IT_BOX && it->amount == 3) {
      boxes++;
      in_box = 1;
    } else if (k != IT_GAP && k != IT_BLOCK && k != IT_BLOCK_END && k != IT_CLEAR && k != IT_ANCHOR) {
      return false;
    }
  }
  if (text > 24) return false;
  const bool painted = (cs.bg != 0xff000000ull && !(cs.bg >> 24)) || cs.bg_image || cs.border_w[0] ||
                       cs.border_w[1] || cs.border_w[2] || cs.border_w[3];
  if (!boxes && painted) return false;
  before->next = nullptr;
  ps->doc->last = before;
  ps->doc->n_items -= n;
  if (ps->last_bg_item == start) ps->last_bg_item = nullptr;
  lv->block_item = nullptr;
  return true;
}
