// Selector matching against the parser's element stack, the ancestor filter and rule collection.
#include "engine/css_int.h"

using namespace cssi;

// collect skips a rule whose selector has a different pseudo value, so this has to be set before
// rules are collected.
int want_pseudo = 0;
// Rises by one for each collect call that stops at a full match list, not for each rule left out.
uint64_t g_hit_over = 0;
ElementRecord* css_hover_el = nullptr;
CssHasSubFn css_has_sub = nullptr;
// Containers for cq_ok, each with up to two name hashes and a width. The count may exceed 16,
// since cq_ok clamps it to the size of these arrays.
int css_cq_n = 0;
uint64_t css_cq_nm[16], css_cq_nm2[16];
int16_t css_cq_wd[16];

namespace {

// Entry i is tested for stack[i] and must cover at least its ancestors, or collect would drop
// rules that do match.
const CssAbl* g_abl = nullptr;
const ElementRecord* g_abl_st = nullptr;

// One parsed attribute text, found again by its start and end addresses. A null val marks an
// attribute without "=". The cut of vlen at 65535 also keeps a value within g_low.
struct AttrEnt {
  const char* start;
  const char* end;
  int n;
  uint64_t hash[24];
  const char* val[24];
  uint16_t vlen[24];
};
// Enough entries for a whole element stack (49 records), so that a descendant walk testing attributes of every
// ancestor for each candidate rule finds them all cached instead of scanning long attribute texts again.
constexpr int kAttrEnts = 64;
AttrEnt g_attr[kAttrEnts];
int g_attr_next = 0;
int g_attr_last = 0;
// The lower-cased copy of the attribute value last searched by an i-flagged *=, valid like the cache above.
char g_low[65536];
const char* g_low_src = nullptr;
size_t g_low_len = 0;

// The last container query answered, kept as rule, width and result, because neighbouring tests
// often repeat it.
const CssRule* cq_last_rule = nullptr;
int cq_last_w = -1;
int cq_last_r = 0;
CssSheet g_cq_sheet;

// Failures by what could still mend them: R_SIB leaves room for an earlier sibling, R_DESC needs a
// different ancestor, and R_GLOBAL means that neither will help.
enum { R_OK, R_SIB, R_DESC, R_GLOBAL };

// Picks two of the filter's 256 bits from the low half of the hash. For h = 1 the product is
// 0x9E3779B1, so b1 is 0x9E = 158 (word 4, bit 30) and b2 is 0x79 ^ 1 = 120 (word 3, bit 24).
void abl_bits(uint64_t h, int* b1, int* b2) {
  uint32_t l = (uint32_t)h;
  uint32_t prod = l * 0x9E3779B1u;
  *b1 = (int)(prod >> 24);
  *b2 = (int)((l ^ (l >> 11) ^ (prod >> 8)) & 255);
}

void abl_add(CssAbl* f, uint64_t h) {
  if (!h) return;
  int b1, b2;
  abl_bits(h, &b1, &b2);
  f->w[b1 >> 5] |= 1u << (b1 & 31);
  f->w[b2 >> 5] |= 1u << (b2 & 31);
}

// False proves that the hash was not added; true may come from bits set by other hashes. Zero
// means "no requirement" and passes.
bool abl_has(const CssAbl* f, uint64_t h) {
  if (!h) return true;
  int b1, b2;
  abl_bits(h, &b1, &b2);
  return (f->w[b1 >> 5] >> (b1 & 31) & 1) && (f->w[b2 >> 5] >> (b2 & 31) & 1);
}

bool abl_ok(const CssSelector* sel, const CssAbl* f) {
  for (int k = 0; k + 1 < sel->n_compounds; k++) {
    int comb = sel->compounds[k].comb;
    // Compounds beyond a sibling combinator may name siblings, which the ancestor filter does not
    // hold, so the test ends here and leaves the rest to mf.
    if (comb != 1 && comb != 2) break;
    const CssCompound& a = sel->compounds[k + 1];
    if (!abl_has(f, a.tag) || !abl_has(f, a.id)) return false;
    for (int i = 0; i < a.n_classes; i++)
      if (!abl_has(f, a.classes[i])) return false;
  }
  return true;
}

// Looks at the last hit, then the whole ring, and on a miss parses the text into the next slot.
// The result points into the ring, so a later miss can overwrite it. Cleared slots have a null
// start, which the tests refuse.
const AttrEnt* attrs_of(const ElementRecord* el) {
  const AttrEnt& l = g_attr[g_attr_last];
  if (l.start == el->attr && l.end == el->attr_end && l.start) return &l;
  for (int i = 0; i < kAttrEnts; i++)
    if (g_attr[i].start == el->attr && g_attr[i].end == el->attr_end && g_attr[i].start) {
      g_attr_last = i;
      return &g_attr[i];
    }
  g_attr_last = g_attr_next;
  AttrEnt& a = g_attr[g_attr_next];
  g_attr_next = (g_attr_next + 1) % kAttrEnts;
  a.start = el->attr;
  a.end = el->attr_end;
  a.n = 0;
  const char* p = el->attr;
  const char* e = el->attr_end;
  css_dbg_attr_bytes += (uint64_t)(e - p);
  // Parsing ends at 24 attributes; conditions and attribute buckets do not see later ones.
  while (p < e && a.n < 24) {
    while (p < e && (is_ws(*p) || *p == '/')) p++;
    if (p >= e || *p == '>') break;
    const char* ns = p;
    while (p < e && !is_ws(*p) && *p != '=' && *p != '>' && *p != '/') p++;
    const char* ne = p;
    // An empty name means p stands on a stray "=", which must be stepped over or the loop would
    // not advance.
    if (ne == ns) {
      p++;
      continue;
    }
    while (p < e && is_ws(*p)) p++;
    const char* vs = nullptr;
    size_t vl = 0;
    if (p < e && *p == '=') {
      p++;
      while (p < e && is_ws(*p)) p++;
      if (p < e && (*p == '"' || *p == '\'')) {
        char q = *p++;
        vs = p;
        const char* qe = (const char*)memchr(p, q, (size_t)(e - p));
        // Without a closing quote the value runs to the end of the text.
        p = qe ? qe : e;
        vl = (size_t)(p - vs);
        if (p < e) p++;
      } else {
        // A "/" does not end an unquoted value, so href=a/b keeps its full path.
        vs = p;
        while (p < e && !is_ws(*p) && *p != '>') p++;
        vl = (size_t)(p - vs);
      }
    }
    a.hash[a.n] = css_hash(ns, (size_t)(ne - ns));
    a.val[a.n] = vs;
    a.vlen[a.n] = (uint16_t)(vl > 65535 ? 65535 : vl);
    a.n++;
  }
  return &a;
}

// Reads n bytes from both sides, so callers compare the lengths first.
bool beq(const char* a, const char* b, size_t n, bool icase) {
  if (!icase) return memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; i++)
    if (lower((unsigned char)a[i]) != lower((unsigned char)b[i])) return false;
  return true;
}

bool is_void_name(const char* n) {
  for (const char* v : {"img", "br", "input", "hr", "wbr", "source", "embed", "area", "col", "track"})
    if (!strcasecmp(n, v)) return true;
  return false;
}

// Accepts a previous record only if its nth is lower, so repeated steps back strictly descend and
// must end.
ElementRecord* prev_of(ElementRecord* el) {
  ElementRecord* p = el->prev;
  return p && p->nth < el->nth ? p : nullptr;
}

// The callback's answer is kept in last_c, where -1 means not asked yet. Without a callback the
// element counts as not last.
bool is_last(ElementRecord* el) {
  if (el->last_c < 0) el->last_c = (int8_t)(el->is_last ? (el->is_last(el) ? 1 : 0) : 0);
  return el->last_c != 0;
}

// Right-to-left matching with the classic early-out: a failure that no other candidate for this compound can
// repair is passed up so that the enclosing loops stop at once.
int mf(const CssSelector* sel, int k, ElementRecord* stack, int n, ElementRecord* el) {
  const CssCompound& c = sel->compounds[k];
  if (!match_comp(&c, el)) return R_SIB;
  if (k + 1 >= sel->n_compounds) return R_OK;
  switch (c.comb) {
    case 2: {
      // n is the number of ancestors left below el on the stack. With none, no other choice can
      // supply the missing parent.
      if (n <= 0) return R_GLOBAL;
      int r = mf(sel, k + 1, stack, n - 1, &stack[n - 1]);
      return r == R_OK || r == R_GLOBAL ? r : R_DESC;
    }
    case 1: {
      for (int j = n - 1; j >= 0; j--) {
        int r = mf(sel, k + 1, stack, j, &stack[j]);
        if (r == R_OK || r == R_GLOBAL) return r;
      }
      // Any ancestor that an enclosing loop could move to has a subset of those tried here, so the
      // whole search can stop.
      return R_GLOBAL;
    }
    case 3: {
      ElementRecord* s = prev_of(el);
      if (!s) return R_DESC;
      // Siblings share their ancestors, so n is passed on unchanged.
      return mf(sel, k + 1, stack, n, s);
    }
    case 4: {
      ElementRecord* s = prev_of(el);
      // Looks at no more than eight earlier siblings. An R_DESC from one of them ends the walk, as
      // the others have the same parent.
      for (int steps = 0; s && steps < 8; steps++, s = prev_of(s)) {
        int r = mf(sel, k + 1, stack, n, s);
        if (r == R_OK || r == R_GLOBAL || r == R_DESC) return r;
      }
      return R_DESC;
    }
  }
  return R_GLOBAL;
}

}  // namespace

namespace cssi {
ElementRecord* attr_el = nullptr;

// On false, val and len are left untouched. The value points into the markup and ends at len, not
// at a zero byte.
bool attr_value(ElementRecord* el, uint64_t name_hash, const char** val, int* len) {
  if (!el || !el->attr || el->attr_end <= el->attr) return false;
  const AttrEnt* a = attrs_of(el);
  for (int i = 0; i < a->n; i++)
    if (a->hash[i] == name_hash) {
      *val = a->val[i] ? a->val[i] : "";
      *len = a->val[i] ? a->vlen[i] : 0;
      return true;
    }
  return false;
}

// Needed when rules or markup are freed or rebuilt, since these caches compare addresses and a new
// object may get an old one's address.
void match_caches_clear() {
  css_attr_cache_clear();
  cq_last_rule = nullptr;
  cq_last_w = -1;
  cascade_caches_clear();
}
}  // namespace cssi

// last_c needs -1 because 0 already means "not last"; n_after_c and last_t use 0 for "not asked
// yet", which memset provides.
void css_el_init(ElementRecord* el) {
  memset(el, 0, sizeof *el);
  el->last_c = -1;
}

void css_attr_cache_clear() {
  memset(g_attr, 0, sizeof g_attr);
  g_attr_next = 0;
  g_attr_last = 0;
  g_low_src = nullptr;
  g_low_len = 0;
}

// Filters build from the root down: each starts as a copy of its parent's and adds the element's
// own tag, id and classes. The limit of 24 classes is the one match_comp uses.
void css_abl_from(const ElementRecord* el, const CssAbl* parent_filter, CssAbl* out) {
  if (parent_filter) *out = *parent_filter;
  else memset(out, 0, sizeof *out);
  abl_add(out, el->tag);
  abl_add(out, el->id);
  for (int i = 0; i < el->n_cls && i < 24; i++) abl_add(out, el->cls[i]);
}

// Only the pointers are kept, so both arrays must outlive the matching done with them.
void css_set_abl(ElementRecord* stack, const CssAbl* filters) {
  g_abl_st = stack;
  g_abl = filters;
}

// Tests whether p = a*n + b for some n >= 0. For 2n+1 and p = 5, d is 4 and n is 2, a match; for
// -n+3 and p = 4, d is 1 and n is -1, so it fails.
int nth_ok(int a, int b, int p) {
  if (a == 0) return p == b;
  int d = p - b;
  if (d % a) return 0;
  return d / a >= 0;
}

// Skips leading comments and then wants a closing tag at once: "<!--x--></p>" is empty, while "
// </p>" is not, as the space counts as content. Without source text the answer is no.
int elem_empty(ElementRecord* el) {
  if (is_void_name(el->name)) return 1;
  if (!el->src) return 0;
  const char* p = el->src;
  const char* e = el->src_end;
  while (e - p >= 4 && memcmp(p, "<!--", 4) == 0) {
    const char* c = (const char*)memmem(p + 4, e - p - 4, "-->", 3);
    if (!c) return 0;
    p = c + 3;
  }
  return e - p >= 2 && p[0] == '<' && p[1] == '/';
}

// The first attribute with the name decides, even when it fails and a duplicate follows.
int attr_ok(const CssCondition* c, ElementRecord* el) {
  if (!el->attr || el->attr_end <= el->attr) return 0;
  const AttrEnt* a = attrs_of(el);
  for (int i = 0; i < a->n; i++) {
    if (a->hash[i] != c->name_hash) continue;
    const char* v = a->val[i] ? a->val[i] : "";
    size_t vl = a->val[i] ? a->vlen[i] : 0;
    size_t cl = c->value_len;
    bool ic = c->icase;
    switch (c->op) {
      case 0: return 1;
      case 1: return vl == cl && beq(v, c->value, cl, ic);
      case 2: {
        // An empty word matches nothing; this also rules out the zero-length word found after
        // trailing white space.
        if (!cl) return 0;
        size_t j = 0;
        while (j < vl) {
          while (j < vl && is_ws(v[j])) j++;
          size_t s = j;
          while (j < vl && !is_ws(v[j])) j++;
          if (j - s == cl && beq(v + s, c->value, cl, ic)) return 1;
        }
        return 0;
      }
      // For "en" the value "en-US" passes because v[2] is "-", while "english" fails.
      case 3: return vl >= cl && beq(v, c->value, cl, ic) && (vl == cl || v[cl] == '-');
      case 4: return cl && vl >= cl && beq(v, c->value, cl, ic);
      case 5: return cl && vl >= cl && beq(v + vl - cl, c->value, cl, ic);
      case 6: {
        // memmem keeps the search linear in the value's length: trying every position costs the value's length
        // times the condition's for each test, minutes for a long attribute and a few hundred rules.
        if (!cl || vl < cl) return 0;
        css_dbg_substr_calls++;
        if (!ic) return memmem(v, vl, c->value, cl) != nullptr;
        char pat[sizeof c->value];
        for (size_t j = 0; j < cl; j++) pat[j] = (char)lower((unsigned char)c->value[j]);
        if (g_low_src != v || g_low_len != vl) {  // the same value is lowered once for all its rules
          for (size_t j = 0; j < vl; j++) g_low[j] = (char)lower((unsigned char)v[j]);
          css_dbg_lowered += vl;
          g_low_src = v;
          g_low_len = vl;
        }
        return memmem(g_low, vl, pat, cl) != nullptr;
      }
    }
    return 0;
  }
  return 0;
}

// Every part must hold, with the cheap hash comparisons ahead of attributes, positions and
// sub-selectors. Positions that need a callback are cached in the element after the first request.
int match_comp(const CssCompound* c, ElementRecord* el) {
  if ((c->flags & CSS_CF_HOVER) && el != css_hover_el) return 0;
  if (c->tag && c->tag != el->tag) return 0;
  if (c->id && c->id != el->id) return 0;
  // A link value of 3 accepts any element whose link is not 0; other nonzero values need an exact
  // match.
  if (c->link == 3 ? el->link == 0 : (c->link && c->link != el->link)) return 0;
  for (int i = 0; i < c->n_classes; i++) {
    bool f = false;
    for (int j = 0; j < el->n_cls && j < 24 && !f; j++) f = el->cls[j] == c->classes[i];
    if (!f) return 0;
  }
  for (int i = 0; i < c->n_conds; i++)
    if (!attr_ok(&c->conds[i], el)) return 0;
  switch (c->nth_kind) {
    case CSS_NTH_CHILD:
      if (!nth_ok(c->nth_a, c->nth_b, el->nth)) return 0;
      break;
    case CSS_NTH_TYPE:
      if (!nth_ok(c->nth_a, c->nth_b, el->nth_type)) return 0;
      break;
    case CSS_NTH_EMPTY:
      if (!elem_empty(el)) return 0;
      break;
    case CSS_NTH_LAST:
    case CSS_NTH_FIRST_LAST:
      if (c->nth_kind == CSS_NTH_FIRST_LAST && el->nth != 1) return 0;
      if (!el->n_after) return 0;
      if (el->n_after_c == 0) {
        int n = el->n_after(el);
        // Stores the 1-based place from the end, leaving 0 free for "not asked yet": two followers
        // give 3. The clamp at 30000 keeps the sum within int16_t.
        el->n_after_c = (int16_t)((n < 0 ? 0 : n > 30000 ? 30000 : n) + 1);
      }
      if (!nth_ok(c->nth_a, c->nth_b, el->n_after_c)) return 0;
      break;
    case CSS_NTH_LAST_CHILD:
      if (!is_last(el)) return 0;
      break;
    case CSS_NTH_ONLY_CHILD:
      if (el->nth != 1 || !is_last(el)) return 0;
      break;
    case CSS_NTH_LAST_TYPE:
      // Here 1 is yes, 2 is no and 0 is not asked yet; a missing callback is stored as no.
      if (el->last_t == 0) el->last_t = (uint8_t)(el->is_last_type && el->is_last_type(el) ? 1 : 2);
      if (el->last_t != 1) return 0;
      break;
  }
  if (c->sub) {
    if (!(c->flags & CSS_CF_HAS)) {
      // A negation fails as soon as one listed compound matches. Without the list flag just the
      // first is tested.
      int n = (c->flags & CSS_CF_NOT_LIST) ? c->n_sub : 1;
      for (int i = 0; i < n; i++)
        if (match_comp(&c->sub[i], el)) return 0;
    } else {
      const CssCompound* h = c->sub;
      int found = 0;
      // With no callback or no source text nothing is found, so a plain test fails and a negated
      // one passes.
      if (css_has_sub && el->src) {
        int mode = (c->flags & CSS_CF_HAS_NEXT) ? 2 : (c->flags & CSS_CF_HAS_CHILD) ? 1 : 0;
        found = css_has_sub(el, h->tag, h->n_classes ? h->classes[0] : 0, h->id, mode) ? 1 : 0;
      }
      if ((c->flags & CSS_CF_HAS_NOT) ? found : !found) return 0;
      if ((c->flags & CSS_CF_HAS_SUBNOT) && h->sub && match_comp(h->sub, el)) return 0;
    }
  }
  return 1;
}

int match_from(const CssSelector* sel, int k, ElementRecord* stack, int n, ElementRecord* el) {
  return mf(sel, k, stack, n, el) == R_OK;
}

// An unnamed query uses container 0, a named one the first container that bears the name under
// either hash. No container, or no such name, means no match.
int cq_ok(const CssRule* rule) {
  if (css_cq_n < 1) return 0;
  int n = css_cq_n > 16 ? 16 : css_cq_n;
  int idx = 0;
  if (rule->cq_name) {
    idx = -1;
    for (int i = 0; i < n && idx < 0; i++)
      if (css_cq_nm[i] == rule->cq_name || css_cq_nm2[i] == rule->cq_name) idx = i;
    if (idx < 0) return 0;
  }
  int w = css_cq_wd[idx];
  if (rule == cq_last_rule && w == cq_last_w) return cq_last_r;
  // mq_cond reads its width from a sheet, so this private one stands in with the container's
  // width. Breakpoints noted on the way land here and not in the page's sheet.
  g_cq_sheet.viewport_w = w;
  g_cq_sheet.n_breakpoints = 0;
  int r = rule->cq_text ? mq_cond(&g_cq_sheet, rule->cq_text, rule->cq_text + rule->cq_len, 0) : 0;
  cq_last_rule = rule;
  cq_last_w = w;
  cq_last_r = r;
  return r;
}

// Appends to out from *count on, so calls for several sheets can fill one list if the caller
// zeroes the count first. Cheap rejections run before the full match.
void collect(CssRule* list, int kind, uint64_t key, ElementRecord* stack, int index, int origin, CssMatch* out,
             int* count) {
  ElementRecord* el = &stack[index];
  for (CssRule* r = list; r; r = r->next) {
    // A bucket mixes hashes with the same remainder, so the full key is compared again.
    const CssCompound& s = r->selector->compounds[0];
    if (kind == 1 && s.id != key) continue;
    if (kind == 2 && (!s.n_classes || s.classes[0] != key)) continue;
    if (kind == 3 && s.tag != key) continue;
    if (kind == 4 && r->attr_key != key) continue;
    if (*count >= CSS_MAX_MATCH) {
      g_hit_over++;
      return;
    }
    if (r->selector->pseudo != want_pseudo) continue;
    if (r->cq_text && !cq_ok(r)) continue;
    if (g_abl && g_abl_st == stack && index >= 1 && !abl_ok(r->selector, &g_abl[index])) continue;
    if (!match_from(r->selector, 0, stack, index, el)) continue;
    // Rules outside a layer get the highest number and so sort above layered ones.
    uint64_t layer = r->layer ? r->layer : 255;
    out[*count].rule = r;
    // Sorts by origin, layer, specificity, then order. Origin 1, no layer, specificity 17 and
    // order 5 give 0x0001FF0000110005. An order above 65535 would spill into the specificity bits.
    out[*count].key = (uint64_t)origin << 48 | layer << 40 | (uint64_t)(r->specificity & 0x3fff) << 16 | r->order;
    (*count)++;
  }
}

void css_collect_all(CssSheet* sheet, ElementRecord* stack, int index, int origin, CssMatch* out, int* count) {
  if (!sheet) return;
  ElementRecord* el = &stack[index];
  if (el->id) collect(sheet->by_id[el->id % 128], 1, el->id, stack, index, origin, out, count);
  for (int i = 0; i < el->n_cls && i < 24; i++) {
    // A class written twice would otherwise collect its rules twice.
    bool seen = false;
    for (int j = 0; j < i && !seen; j++) seen = el->cls[j] == el->cls[i];
    if (!seen) collect(sheet->by_class[el->cls[i] % 512], 2, el->cls[i], stack, index, origin, out, count);
  }
  if (el->tag) collect(sheet->by_tag[el->tag % 64], 3, el->tag, stack, index, origin, out, count);
  if (el->attr && el->attr_end > el->attr) {
    const AttrEnt* a = attrs_of(el);
    uint64_t hs[24];
    int n = a->n;
    // Copied because matching inside collect can parse other elements' attributes and reuse this
    // cache slot.
    memcpy(hs, a->hash, sizeof(uint64_t) * (size_t)n);
    for (int i = 0; i < n; i++) {
      bool seen = false;
      for (int j = 0; j < i && !seen; j++) seen = hs[j] == hs[i];
      if (!seen) collect(sheet->by_attr[hs[i] % 64], 4, hs[i], stack, index, origin, out, count);
    }
  }
  collect(sheet->universal, 0, 0, stack, index, origin, out, count);
}
