// Shared set-up of layout's tests: a fixed-advance MeasureFn and its FontMetrics, and a builder of Documents
// item by item.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/zone.h"
#include "engine/html.h"
#include "engine/html_int.h"
#include "engine/layout.h"
#include "engine/html_test.h"

namespace kvlay {

// Every byte is `adv` pixels wide (a bold run one pixel wider in all).
struct Fixed {
  static inline int32_t adv = 8;
  static int32_t measure(const char*, int32_t len, uint16_t flags, void*) {
    return len * adv + ((flags & TF_BOLD) ? 1 : 0);
  }
};

// Every size class 16 px high with its baseline at 12; class 7 (the break strut) 20 and 15.
inline FontMetrics metrics(int32_t view_w = 800, int32_t inset = 0, int32_t gap = 0) {
  FontMetrics fm{};
  fm.view_w = view_w;
  fm.inset = inset;
  for (int i = 0; i < 16; i++) fm.line_h[i] = 16, fm.ascent[i] = 12;
  fm.line_h[7] = 20, fm.ascent[7] = 15;
  fm.mono_h = 16, fm.mono_ascent = 12;
  fm.line_gap = gap;
  fm.measure = Fixed::measure;
  return fm;
}

inline BlockStyle plain_block() {
  BlockStyle b{};
  b.bg = 0xff000000ull;
  for (auto& c : b.bc) c = 0xfe000000ull;
  return b;
}

inline TextStyle plain_text() {
  TextStyle t{};
  t.bg = 0xfe000000ull;
  t.ibg = 0xff000000ull;
  return t;
}

// A Document built item by item in a zone of its own.
struct DocB {
  Zone* zone;
  Document* doc;
  std::vector<BlockStyle> bs{plain_block()};
  std::vector<TextStyle> ts{plain_text()};
  Layout lay{};
  explicit DocB(uint64_t limit = 64ull << 20) {
    zone = kvhtml::page_zone(limit);
    doc = (Document*)zone_calloc(zone, 1, sizeof(Document));
  }
  ~DocB() {
    layout_free(&lay);
    zone_destroy(zone);
  }
  LayoutItem* add(uint8_t kind) {
    LayoutItem* it = (LayoutItem*)zone_calloc(zone, 1, sizeof(LayoutItem));
    it->kind = kind;
    if (doc->last)
      doc->last->next = it;
    else
      doc->first = it;
    doc->last = it;
    doc->n_items++;
    return it;
  }
  LayoutItem* text(const std::string& s, uint16_t flags = 0, uint16_t tsid = 0, uint16_t indent = 0) {
    LayoutItem* it = add(IT_TEXT);
    char* p = (char*)zone_alloc(zone, s.size() + 1);
    memcpy(p, s.data(), s.size() + 1);
    it->data = p;
    it->amount = (uint16_t)s.size();
    it->flags = flags;
    it->style = tsid;
    it->indent = indent;
    return it;
  }
  LayoutItem* gap(uint16_t amount, uint16_t sub = 0, uint16_t neg = 0) {
    LayoutItem* it = add(IT_GAP);
    it->amount = amount, it->style = sub, it->flags = neg;
    return it;
  }
  LayoutItem* block(const BlockStyle& b, uint16_t indent = 0) {
    bs.push_back(b);
    LayoutItem* it = add(IT_BLOCK);
    it->style = (uint16_t)(bs.size() - 1);
    it->indent = indent;
    return it;
  }
  LayoutItem* end() { return add(IT_BLOCK_END); }
  uint16_t style(const TextStyle& t) {
    ts.push_back(t);
    return (uint16_t)(ts.size() - 1);
  }
  LayoutItem* anchor(const char* name, uint16_t sub = 0) {
    LayoutItem* it = add(IT_ANCHOR);
    it->data = zone_strdup(zone, name);
    it->style = sub;
    return it;
  }
  bool layout(const FontMetrics& fm = metrics()) {
    doc->bs = (BlockStyle*)zone_alloc(zone, bs.size() * sizeof(BlockStyle));
    memcpy(doc->bs, bs.data(), bs.size() * sizeof(BlockStyle));
    doc->n_bs = doc->bs_cap = (uint32_t)bs.size();
    doc->ts = (TextStyle*)zone_alloc(zone, ts.size() * sizeof(TextStyle));
    memcpy(doc->ts, ts.data(), ts.size() * sizeof(TextStyle));
    doc->n_ts = doc->ts_cap = (uint32_t)ts.size();
    return layout_doc(zone, doc, &fm, &lay);
  }
  std::string frag_text(int i) const { return std::string(lay.frags[i].text, lay.frags[i].len); }
  // The first Box of this colour, the first Frag whose text begins with t; null when none.
  const Box* box(uint64_t color) const {
    for (int32_t i = 0; i < lay.nboxes; i++)
      if (lay.boxes[i].color == color) return &lay.boxes[i];
    return nullptr;
  }
  const Frag* frag(const char* t) const {
    for (int32_t i = 0; i < lay.nfrags; i++)
      if (lay.frags[i].len && strncmp(lay.frags[i].text, t, strlen(t)) == 0) return &lay.frags[i];
    return nullptr;
  }
  // Frags as "text@x,y,w" joined by spaces, in array order.
  std::string frags() const {
    std::string s;
    for (int i = 0; i < lay.nfrags; i++) {
      const Frag& f = lay.frags[i];
      char b[64];
      snprintf(b, sizeof b, "@%d,%d,%d", f.x, f.y, f.w);
      if (!s.empty()) s += ' ';
      if (f.flags & (FR_IMAGE | FR_RULE | FR_FIELD))
        s += (f.flags & FR_IMAGE) ? "[img]" : (f.flags & FR_RULE) ? "[hr]" : "[field]";
      else
        s += frag_text(i);
      s += b;
    }
    return s;
  }
};

}  // namespace kvlay
