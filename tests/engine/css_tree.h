// A small stand-in for the HTML parser's side of selector matching: walks well-formed HTML in one pass, keeps
// the element stack, the per-level ancestor filters and the ring of the last 8 element children of every open
// element, and answers the look-ahead questions (:last-child, :last-of-type, :nth-last-child, :has()) by
// scanning the raw source after an element, as the parser does.
#pragma once
#include "engine/css.h"
#include "engine/css_ops.h"
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace csstree {

inline bool is_void(const char* n, size_t len) {
  static const char* const v[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                  "param", "source", "track", "wbr"};
  for (const char* w : v)
    if (strlen(w) == len && strncasecmp(w, n, len) == 0) return true;
  return false;
}

// One tag of the source: [start, end) covers "<...>".
struct Tag {
  bool end_tag = false, self_closed = false;
  const char* name = nullptr;
  size_t name_len = 0;
  const char* attr = nullptr;  // after the name
  const char* attr_end = nullptr;  // at ">" or "/>"
  const char* end = nullptr;   // after ">"
};

// Reads the tag at p (p[0] == '<'); false for comments and text.
inline bool read_tag(const char* p, const char* e, Tag* t) {
  if (e - p < 2 || p[0] != '<') return false;
  const char* q = p + 1;
  t->end_tag = *q == '/';
  if (t->end_tag) q++;
  if (q >= e || !isalpha((unsigned char)*q)) return false;
  t->name = q;
  while (q < e && (isalnum((unsigned char)*q) || *q == '-')) q++;
  t->name_len = (size_t)(q - t->name);
  t->attr = q;
  char quote = 0;
  while (q < e && (quote || *q != '>')) {
    if (quote && *q == quote) quote = 0;
    else if (!quote && (*q == '"' || *q == '\'')) quote = *q;
    q++;
  }
  if (q >= e) return false;
  t->self_closed = q > t->attr && q[-1] == '/';
  t->attr_end = t->self_closed ? q - 1 : q;
  t->end = q + 1;
  return true;
}

inline const char* skip_comment(const char* p, const char* e) {
  if (e - p >= 4 && memcmp(p, "<!--", 4) == 0) {
    const char* c = (const char*)memmem(p + 4, (size_t)(e - p - 4), "-->", 3);
    return c ? c + 3 : e;
  }
  return p;
}

// Moves p to the next tag before e, past text and comments; false when none is left.
inline bool next_tag(const char*& p, const char* e, Tag* t) {
  while (p < e) {
    if (*p != '<') {
      p++;
      continue;
    }
    const char* c = skip_comment(p, e);
    if (c != p) {
      p = c;
      continue;
    }
    if (read_tag(p, e, t)) return true;
    p++;
  }
  return false;
}

// From just after an element's start tag: the position after its matching end tag, or e.
inline const char* skip_element(const char* p, const char* e, const char* name, size_t nl) {
  int depth = 1;
  while (p < e) {
    Tag t;
    if (!next_tag(p, e, &t)) break;
    p = t.end;
    if (t.name_len != nl || strncasecmp(t.name, name, nl) != 0) continue;
    if (t.end_tag) {
      if (--depth == 0) return p;
    } else if (!t.self_closed && !is_void(t.name, t.name_len)) {
      depth++;
    }
  }
  return e;
}

// After the element itself (its content skipped).
inline const char* after_element(ElementRecord* el) {
  size_t nl = strlen(el->name);
  if (is_void(el->name, nl)) return el->src;
  return skip_element(el->src, el->src_end, el->name, nl);
}

// Walks the following siblings; fn(tag) returns false to stop. Returns the sibling count seen.
template <class F>
inline int each_following(ElementRecord* el, F fn) {
  const char* p = after_element(el);
  const char* e = el->src_end;
  int n = 0;
  while (p < e) {
    Tag t;
    if (!next_tag(p, e, &t)) break;
    if (t.end_tag) break;
    n++;
    if (!fn(t)) break;
    p = (t.self_closed || is_void(t.name, t.name_len)) ? t.end : skip_element(t.end, e, t.name, t.name_len);
  }
  return n;
}

// The look-ahead counts a parent's element children once, on the first question about any of them (the
// total and the number of each tag), so that :last-child, :last-of-type and :nth-last-child cost the same as
// their forward twins however many siblings follow. The Walker below keeps the counts per open level.
struct ChildCounts {
  bool counted = false;
  int total = 0;
  std::vector<std::pair<uint64_t, int>> by_tag;
  int of_tag(uint64_t tag) const {
    for (auto& t : by_tag)
      if (t.first == tag) return t.second;
    return 0;
  }
  // Counts the element children from just after the parent's start tag (or the document's start).
  void count(const char* p, const char* e) {
    counted = true;
    while (p < e) {
      Tag t;
      if (!next_tag(p, e, &t)) break;
      if (t.end_tag) break;
      total++;
      uint64_t h = css_hash(t.name, t.name_len);
      bool found = false;
      for (auto& b : by_tag)
        if (b.first == h) b.second++, found = true;
      if (!found) by_tag.push_back({h, 1});
      p = (t.self_closed || is_void(t.name, t.name_len)) ? t.end : skip_element(t.end, e, t.name, t.name_len);
    }
  }
};

// The counts for the siblings of el, or null when el is no record of the running Walker.
inline const ChildCounts* counts_of(ElementRecord* el);

inline int elem_is_last(ElementRecord* el) {
  if (!el->src) return 0;
  if (const ChildCounts* c = counts_of(el)) return el->nth >= c->total;
  return each_following(el, [](const Tag&) { return false; }) == 0;
}

inline int elem_is_last_type(ElementRecord* el) {
  if (!el->src) return 0;
  if (const ChildCounts* c = counts_of(el)) return el->nth_type >= c->of_tag(el->tag);
  bool same = false;
  size_t nl = strlen(el->name);
  each_following(el, [&](const Tag& t) {
    same = t.name_len == nl && strncasecmp(t.name, el->name, nl) == 0;
    return !same;
  });
  return !same;
}

inline int elem_n_after(ElementRecord* el) {
  if (!el->src) return 0;
  if (const ChildCounts* c = counts_of(el)) return c->total > el->nth ? c->total - el->nth : 0;
  return each_following(el, [](const Tag&) { return true; });
}

// The value of the tag's attribute named want (case-insensitive); false when it has none.
inline bool tag_attr(const Tag& t, const char* want, std::string* out) {
  const char* p = t.attr;
  const char* e = t.attr_end;
  size_t wl = strlen(want);
  while (p < e) {
    while (p < e && isspace((unsigned char)*p)) p++;
    const char* ns = p;
    while (p < e && !isspace((unsigned char)*p) && *p != '=') p++;
    size_t nl = (size_t)(p - ns);
    std::string v;
    if (p < e && *p == '=') {
      p++;
      char q = (p < e && (*p == '"' || *p == '\'')) ? *p++ : 0;
      const char* vs = p;
      while (p < e && (q ? *p != q : !isspace((unsigned char)*p))) p++;
      v.assign(vs, p);
      if (q && p < e) p++;
    }
    if (nl && nl == wl && strncasecmp(ns, want, wl) == 0) {
      *out = v;
      return true;
    }
  }
  return false;
}

// Does the tag's class list or id hash to the asked values (0 = any)?
inline bool tag_matches(const Tag& t, uint64_t tag, uint64_t cls, uint64_t id) {
  if (tag && css_hash(t.name, t.name_len) != tag) return false;
  std::string v;
  if (id && !(tag_attr(t, "id", &v) && css_hash(v.data(), v.size()) == id)) return false;
  if (cls) {
    if (!tag_attr(t, "class", &v)) return false;
    bool f = false;
    size_t i = 0;
    while (i < v.size() && !f) {
      while (i < v.size() && isspace((unsigned char)v[i])) i++;
      size_t s = i;
      while (i < v.size() && !isspace((unsigned char)v[i])) i++;
      f = i > s && css_hash(v.data() + s, i - s) == cls;
    }
    if (!f) return false;
  }
  return true;
}

// :has() look-ahead: mode 0 any descendant, 1 a child, 2 the next sibling.
inline int elem_has_sub(ElementRecord* el, uint64_t tag, uint64_t cls, uint64_t id, int mode) {
  if (!el->src) return 0;
  if (mode == 2) {
    bool f = false;
    each_following(el, [&](const Tag& t) {
      f = tag_matches(t, tag, cls, id);
      return false;
    });
    return f;
  }
  size_t nl = strlen(el->name);
  if (is_void(el->name, nl)) return 0;
  const char* p = el->src;
  const char* e = skip_element(el->src, el->src_end, el->name, nl);
  int depth = 0;
  while (p < e) {
    Tag t;
    if (!next_tag(p, e, &t)) break;
    p = t.end;
    if (t.end_tag) {
      depth--;
      continue;
    }
    if ((mode == 0 || depth == 0) && tag_matches(t, tag, cls, id)) return 1;
    if (!t.self_closed && !is_void(t.name, t.name_len)) depth++;
  }
  return 0;
}

// One parse: calls visit(stack, index) for every element, in document order, with the element at stack[index]
// complete and its ancestors below it; the element enters its parent's ring after the visit.
struct Walker {
  static constexpr int kLevels = 49;
  struct Level {
    ElementRecord ring[8];
    int written = 0;
    int children = 0;
    std::vector<std::pair<uint64_t, int>> types;  // children so far of each tag
    ChildCounts counts;                           // all children, counted on the first look-ahead
  };
  ElementRecord stack[kLevels];
  CssAbl filters[kLevels];
  Level levels[kLevels];
  std::vector<std::string> names;  // tag names of the open elements
  int depth = -1;                  // index of the current element

  static inline Walker* current = nullptr;  // the Walker whose callbacks are being answered
  const char* doc = nullptr;
  const char* doc_end = nullptr;

  // The counts of the level holding el (the element stack or a level's sibling ring).
  const ChildCounts* counts_for(ElementRecord* el) {
    int lv = -1;
    if (el >= stack && el < stack + kLevels) lv = (int)(el - stack);
    for (int i = 0; lv < 0 && i <= depth + 1 && i < kLevels; i++)
      if (el >= levels[i].ring && el < levels[i].ring + 8) lv = i;
    if (lv < 0 || lv > depth + 1) return nullptr;
    ChildCounts& c = levels[lv].counts;
    if (!c.counted) c.count(lv == 0 ? doc : stack[lv - 1].src, doc_end);
    return &c;
  }

  void run(const std::string& html, const std::function<void(ElementRecord*, int)>& visit) {
    const char* p = html.data();
    const char* e = p + html.size();
    Walker* saved = current;
    current = this;
    doc = p;
    doc_end = e;
    depth = -1;
    levels[0] = Level{};
    css_set_abl(stack, filters);
    css_has_sub = elem_has_sub;
    while (p < e) {
      Tag t;
      if (!next_tag(p, e, &t)) break;
      p = t.end;
      if (t.end_tag) {
        if (depth >= 0) depth--;
        continue;
      }
      if (depth + 1 >= kLevels - 1) continue;
      int idx = depth + 1;
      Level& parent = levels[idx];  // levels[i] holds the children of stack[i - 1] (level 0: the roots)
      ElementRecord& el = stack[idx];
      css_el_init(&el);
      el.tag = css_hash(t.name, t.name_len);
      size_t nl = t.name_len < 11 ? t.name_len : 11;
      for (size_t i = 0; i < nl; i++) el.name[i] = (char)tolower((unsigned char)t.name[i]);
      el.attr = t.attr;
      el.attr_end = t.attr_end;
      fill_id_class(&el, t);
      if (el.tag == css_hash("a", 1)) el.link = attr_present(t, "href") ? (attr_present(t, "data-kvvisited") ? 2 : 1) : 0;
      el.nth = (int16_t)(parent.children + 1);
      size_t slot = parent.types.size();
      for (size_t i = 0; i < parent.types.size(); i++)
        if (parent.types[i].first == el.tag) slot = i;
      if (slot == parent.types.size()) parent.types.push_back({el.tag, 0});
      el.nth_type = (int16_t)(parent.types[slot].second + 1);
      el.prev = parent.written ? &parent.ring[(parent.written - 1) % 8] : nullptr;
      el.is_last = elem_is_last;
      el.is_last_type = elem_is_last_type;
      el.n_after = elem_n_after;
      el.src = t.end;
      el.src_end = e;
      if (idx == 0) memset(&filters[0], 0, sizeof filters[0]);
      else css_abl_from(&stack[idx - 1], &filters[idx - 1], &filters[idx]);
      visit(stack, idx);
      parent.children++;
      parent.types[slot].second++;
      parent.ring[parent.written % 8] = el;
      parent.written++;
      if (!t.self_closed && !is_void(t.name, t.name_len)) {
        depth = idx;
        levels[idx + 1] = Level{};
      }
    }
    current = saved;
  }

  static bool attr_present(const Tag& t, const char* name) {
    std::string v;
    return attr_get(t, name, &v);
  }
  static bool attr_get(const Tag& t, const char* want, std::string* out) { return tag_attr(t, want, out); }
  static void fill_id_class(ElementRecord* el, const Tag& t) {
    std::string v;
    if (attr_get(t, "id", &v) && !v.empty()) el->id = css_hash(v.data(), v.size());
    if (attr_get(t, "class", &v)) {
      size_t i = 0;
      while (i < v.size() && el->n_cls < 24) {
        while (i < v.size() && isspace((unsigned char)v[i])) i++;
        size_t s = i;
        while (i < v.size() && !isspace((unsigned char)v[i])) i++;
        if (i > s) el->cls[el->n_cls++] = css_hash(v.data() + s, i - s);
      }
    }
  }
};

inline const ChildCounts* counts_of(ElementRecord* el) {
  return Walker::current ? Walker::current->counts_for(el) : nullptr;
}

// Compiles one selector into a sheet (null when refused) and tells whether it matches stack[index].
inline bool sel_matches(CssSheet* sheet, const CssSelector* sel, ElementRecord* stack, int index) {
  (void)sheet;
  return match_from(sel, 0, stack, index, &stack[index]) != 0;
}

// The rules of the sheet that apply to each element inside <body>, in document order.
inline std::vector<std::vector<CssMatch>> body_matches(CssSheet* s, const std::string& html) {
  std::vector<std::vector<CssMatch>> out;
  bool in_body = false;
  Walker w;
  w.run(html, [&](ElementRecord* st, int i) {
    if (!in_body) {
      in_body = !strcmp(st[i].name, "body");
      return;
    }
    CssMatch m[CSS_MAX_MATCH];
    int n = 0;
    css_collect_all(s, st, i, 1, m, &n);
    out.emplace_back(m, m + n);
  });
  return out;
}

// One character per element inside <body>: 1 when some rule of the sheet applies.
inline std::string match_bits(CssSheet* s, const std::string& html) {
  std::string bits;
  for (const auto& m : body_matches(s, html)) bits += m.empty() ? '0' : '1';
  return bits;
}

}  // namespace csstree

#include "base/governor.h"
#include "base/zone.h"
#include "support/kvtest.h"
#include <algorithm>
#include <cstdio>

namespace csstree {

// A zone for style sheets of a test (the governor started once per program).
inline Zone* test_zone(uint64_t limit = 512ull << 20) {
  static bool started = [] {
    kvt::root();
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  return zone_create("css-test", limit);
}

// Every rule of a sheet as one line, in source order: order, layer, specificity, pseudo, subject key and the
// declaration texts.
// heads_only: the rule without its declarations.
inline std::vector<std::string> dump_rules(const CssSheet* s, bool values_by_name = false, bool heads_only = false) {
  std::vector<std::pair<int, std::string>> rows;
  auto add_list = [&](CssRule* r) {
    for (; r; r = r->next) {
      char head[160];
      const CssCompound& c = r->selector->compounds[0];
      snprintf(head, sizeof head, "%u L%u S%04x P%u N%u T%llx I%llx C%llx |", r->order, r->layer, r->specificity,
               r->selector->pseudo, r->selector->n_compounds, (unsigned long long)c.tag,
               (unsigned long long)c.id, (unsigned long long)(c.n_classes ? c.classes[0] : 0));
      std::string line = head;
      for (int i = 0; !heads_only && r->decls && i < r->decls->count; i++) {
        const CssDecl& d = r->decls->d[i];
        line += " ";
        if (d.kind == 3 || d.kind == 4) {
          // var() in a raw value is substituted at parse time when the definitions seen so far allow, which
          // depends on how much of the sheet the prescan had; such values compare by name.
          const char* t = (const char*)(intptr_t)d.value;
          const char* v = t + strlen(t) + 1;
          line += t;
          line += ":";
          line += (values_by_name && (strstr(v, "var(") || d.kind == 3)) ? "*" : v;
        } else if (d.kind == 0 && d.value &&
                   (d.op == OP_CONTENT || d.op == OP_BG_IMAGE || d.op == OP_MASK_IMAGE || d.op == OP_BG_IMAGE2)) {
          line += std::to_string(d.op) + "=\"" + (const char*)(intptr_t)d.value + "\"";  // texts by content
        } else {
          line += std::to_string(d.op) + "=" + std::to_string(d.value);
        }
        if (d.important) line += "!";
      }
      if (r->cq_text) line += std::string(" @c") + r->cq_text;
      rows.push_back({(int)r->order * 4096 + (int)rows.size() % 4096, line});
    }
  };
  for (CssRule* r : s->by_id) add_list(r);
  for (CssRule* r : s->by_class) add_list(r);
  for (CssRule* r : s->by_tag) add_list(r);
  for (CssRule* r : s->by_attr) add_list(r);
  add_list(s->universal);
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second < b.second; });
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.second);
  return out;
}

}  // namespace csstree
