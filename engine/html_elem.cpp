// Element records for the style engine, element paths, the implicit closes of HTML, presentational attributes,
// and the look-ahead over the raw source that answers :last-child, :last-of-type, :nth-last-* and :has().
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/zone.h"
#include "engine/html_int.h"

// Turns start tags into the records, paths and hint declarations that styling needs, and answers
// selector questions about source the parser has not reached yet. elem_of hashes tag, id and
// classes, make_el builds a selector path, and implicit_close ends levels that a new tag closes.
// Questions about later siblings use counts kept in the parent's level, with a walk over the
// source as fallback. elem_has_sub answers from a cache, then from an index of the source, then
// from a bounded scan. The index and both caches refer to source addresses, so hasm_clear must run
// before those addresses hold other text.
const char* html_src_start_cur = nullptr;

// ---------------------------------------------------------------------------------------------------------------
// Element records.

namespace {

// Tells whether a class word only applies in some state, such as \"hover:red\". \"focus\" has no
// colon, so words like \"focus-within:x\" match as well.
bool state_variant(const char* w, size_t n) {
  if (n < 7) return false;
  static const char* const kPre[] = {"hover:", "focus", "active:", "disabled:", "group-hover:"};
  for (const char* p : kPre) {
    size_t k = strlen(p);
    if (n >= k && !memcmp(w, p, k)) return true;
  }
  return false;
}

// Keeps the hashes of the first 24 words but returns the number of all words, which lets the
// caller notice that some were dropped. n_cls restarts at 0, so a second call replaces the first
// result.
int split_classes(const char* cls, ElementRecord* el, bool skip_variants) {
  int total = 0;
  el->n_cls = 0;
  for (const char* p = cls; *p;) {
    while (*p && html_space((unsigned char)*p)) p++;
    const char* q = p;
    while (*q && !html_space((unsigned char)*q)) q++;
    if (q > p) {
      total++;
      if (!(skip_variants && state_variant(p, (size_t)(q - p))) && el->n_cls < 24)
        el->cls[el->n_cls++] = css_hash(p, (size_t)(q - p));
    }
    p = q;
  }
  return total;
}

}  // namespace

void elem_of(ParseState* ps, HtmlToken* t, ElementRecord* el, char* id_out, size_t id_size, char* cls_out,
             size_t cls_size) {
  css_el_init(el);
  el->tag = css_hash(t->name, strlen(t->name));
  get_attr(ps, t, "id", id_out, id_size, 1);
  if (!id_out[0]) get_attr(ps, t, "id", id_out, id_size, 0);
  if (id_out[0]) el->id = css_hash(id_out, strlen(id_out));
  get_attr(ps, t, "class", cls_out, cls_size, 0);
  // With more than 24 classes a second pass leaves out the state variants to make room: of 30
  // words with 8 variants, the 22 others are all kept.
  if (split_classes(cls_out, el, false) > 24) split_classes(cls_out, el, true);
  // An anchor without href is no link and keeps the value from css_el_init; 2 marks a visited one.
  if (is(t->name, "a") && get_attr(ps, t, "href", nullptr, 0, 1))
    el->link = get_attr(ps, t, "data-kvvisited", nullptr, 0, 1) ? 2 : 1;
}

namespace {

// Appends `s` escaped as a CSS identifier when all of it fits after `prefix`; else leaves `out` as it was.
bool append_ident(char* out, size_t cap, char prefix, const char* s, size_t n) {
  size_t len = strlen(out);
  char tmp[300];
  // Builds the text aside first, so that running out of room midway leaves no half selector in
  // `out`.
  size_t k = 0;
  tmp[k++] = prefix;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x20 || c == 0x7f) {
      // The space after the hex digits ends the CSS escape; without it, a following hex digit
      // would be read as part of the number.
      int w = snprintf(tmp + k, sizeof tmp - k, "\\%x ", c);
      if (w < 0 || (size_t)w >= sizeof tmp - k) return false;
      k += (size_t)w;
      continue;
    }
    // Bytes from 0x80 up pass unescaped, which keeps UTF-8 sequences whole.
    bool plain = html_alnum(c) || c == '-' || c == '_' || c >= 0x80;
    if (k + 3 >= sizeof tmp) return false;
    if (!plain) tmp[k++] = '\\';
    tmp[k++] = (char)c;
  }
  if (len + k + 1 > cap) return false;
  memcpy(out + len, tmp, k);
  out[len + k] = 0;
  return true;
}

}  // namespace

// Returns the path for a new element, or the parent level's path when ad blocking is off, a pseudo
// style is active, nothing usable names the element, or memory runs out. The result can therefore
// be shared by several elements.
ElementPath* make_el(ParseState* ps, const char* tag, const char* id, const char* cls) {
  ParseLevel* cur = &ps->lv[ps->depth];
  if (!ps->opts || !ps->opts->adblock || ps->pseudo_cs) return cur->path;
  char sel[300];
  snprintf(sel, sizeof sel, "%s", tag);
  const size_t base = strlen(sel);
  const size_t idl = id ? strlen(id) : 0;
  // A usable id makes the classes unnecessary: a div with id main and class \"a b\" gives
  // div#main, and without the id div.a.b.
  if (idl && !(id[0] >= '0' && id[0] <= '9') && idl <= 59 && !strpbrk(id, " \"'")) {
    append_ident(sel, sizeof sel, '#', id, idl);
  } else if (cls) {
    int n = 0;
    for (const char* p = cls; *p && n < 3 && strlen(sel) < 220;) {
      while (*p && html_space((unsigned char)*p)) p++;
      const char* q = p;
      while (*q && !html_space((unsigned char)*q)) q++;
      size_t l = (size_t)(q - p);
      if (l && l < 61 && !(p[0] >= '0' && p[0] <= '9') && append_ident(sel, sizeof sel, '.', p, l)) n++;
      p = q;
    }
  }
  // A bare tag name is not worth a path entry, so such an element is represented by its parent.
  if (strlen(sel) == base) return cur->path;
  ElementPath* e = (ElementPath*)zone_calloc(ps->zone, 1, sizeof(ElementPath));
  char* txt = e ? zone_strdup(ps->zone, sel) : nullptr;
  if (!txt) {
    zone_free(e);
    return cur->path;
  }
  e->sel = txt;
  e->parent = cur->path;
  return e;
}

// Searches from the innermost level outwards and returns the level number, or -1. The tag is
// tested before the stop list, and level 0 is never considered.
int find_open(ParseState* ps, const char* tag, const char* stop) {
  for (int d = ps->depth; d >= 1; d--) {
    if (is(ps->lv[d].tag, tag)) return d;
    if (stop && in_list(ps->lv[d].tag, stop)) return -1;
  }
  return -1;
}

void implicit_close(ParseState* ps, const char* tag) {
  auto close_at = [&](int d) {
    if (d >= 1) close_to(ps, d);
  };
  // Only a paragraph that is the innermost level is closed here; one with another element still
  // open inside stays.
  if (ps->depth >= 1 && is(ps->lv[ps->depth].tag, "p") &&
      in_list(tag, "address article aside blockquote details div dl fieldset figcaption figure footer form h1 h2 "
                   "h3 h4 h5 h6 header hr main menu nav ol p pre section table ul"))
    close_to(ps, ps->depth);
  // The stop list protects outer lists: in a ul nested inside an li, the first inner li stops at
  // the inner ul and leaves the outer li open.
  if (is(tag, "li")) close_at(find_open(ps, "li", "ul ol menu"));
  if (is(tag, "dt") || is(tag, "dd")) {
    int d = find_open(ps, "dt", "dl");
    if (d < 0) d = find_open(ps, "dd", "dl");
    close_at(d);
  }
  if (is(tag, "tr")) close_at(find_open(ps, "tr", "table"));
  if (is(tag, "td") || is(tag, "th")) {
    // Stopping at tr and table keeps a cell of a nested table from closing the cell around that
    // table.
    int d = find_open(ps, "td", "tr table");
    if (d < 0) d = find_open(ps, "th", "tr table");
    close_at(d);
  }
  if (is(tag, "option")) close_at(find_open(ps, "option", "select"));
  auto heading = [](const char* t) { return t[0] == 'h' && t[1] >= '1' && t[1] <= '6' && !t[2]; };
  // Reads the depth again, because a paragraph closed above may have uncovered a heading.
  if (heading(tag) && ps->depth >= 1 && heading(ps->lv[ps->depth].tag)) close_to(ps, ps->depth);
}

// ---------------------------------------------------------------------------------------------------------------
// Presentational attributes as declarations.

namespace {

// Appends one declaration to the hint text while it is shorter than 256 bytes; a declaration that does not fit
// whole is left out.
__attribute__((format(printf, 3, 4))) void hint(char* out, size_t* n, const char* fmt, ...) {
  if (*n >= 255) return;
  char d[256];
  va_list ap;
  va_start(ap, fmt);
  int k = vsnprintf(d, sizeof d, fmt, ap);
  va_end(ap);
  // The limit counts the final zero byte, so `out` must have 256 bytes and is always left
  // terminated.
  if (k < 0 || (size_t)k >= 256 - *n) return;
  memcpy(out + *n, d, (size_t)k + 1);
  *n += (size_t)k;
}

}  // namespace

void pres_hints(ParseState* ps, HtmlToken* t, char* out) {
  size_t n = 0;
  out[0] = 0;
  char v[64];
  // Every call overwrites v, so a value has to be written out before the next attribute is asked
  // for.
  auto val = [&](const char* name) { return get_attr(ps, t, name, v, sizeof v, 1) && v[0]; };
  const char* tag = t->name;
  const bool cell = is(tag, "td") || is(tag, "th");
  if (val("bgcolor")) hint(out, &n, "background-color:%s;", v);
  // On images and tables, align places the element itself rather than its text, so it is not
  // turned into text-align.
  if (!is(tag, "img") && !is(tag, "table") && val("align")) hint(out, &n, "text-align:%s;", v);
  if (is(tag, "body") && val("text")) hint(out, &n, "color:%s;", v);
  // A plain number gets a unit, a percentage stays as written: 600 becomes 600px and 50% stays
  // 50%.
  if ((is(tag, "table") || cell) && val("width")) hint(out, &n, "width:%s%s;", v, strchr(v, '%') ? "" : "px");
  if (is(tag, "img") && val("width") && v[0] >= '1' && v[0] <= '9' && strchr(v, '%'))
    hint(out, &n, "width:%d%%;", atoi(v));
  if (val("valign")) hint(out, &n, "vertical-align:%s;", v);
  // On a known viewport narrower than 800 the attribute is ignored, so cell text can still wrap.
  if (cell && get_attr(ps, t, "nowrap", nullptr, 0, 1) &&
      (!ps || !ps->opts || ps->opts->viewport_w <= 0 || ps->opts->viewport_w >= 800))
    hint(out, &n, "white-space:nowrap;");
  if ((cell || is(tag, "tr")) && val("height") && v[0] >= '0' && v[0] <= '9' && !strchr(v, '%'))
    hint(out, &n, "height:%dpx;", atoi(v));
  if (is(tag, "table")) {
    if (val("cellspacing") && v[0] >= '0' && v[0] <= '9') hint(out, &n, "border-spacing:%dpx;", atoi(v));
    // Written for every table that has room left in the hints, with -1 when there is no usable
    // number, so an explicit 0 can be told from a missing attribute.
    hint(out, &n, "x-kv-cellpadding:%d;", val("cellpadding") && v[0] >= '0' && v[0] <= '9' ? atoi(v) : -1);
  }
  if (is(tag, "font")) {
    if (val("color")) hint(out, &n, "color:%s;", v);
    if (val("size")) {
      // Signed sizes are relative to 3: \"+2\" gives 5 and 24 px, \"-1\" gives 2 and 13 px.
      // Results are limited to 1 to 7, so \"+9\" gives 48 px.
      int s = atoi(v[0] == '+' || v[0] == '-' ? v + 1 : v);
      if (v[0] == '+') s = 3 + s;
      else if (v[0] == '-') s = 3 - s;
      static const int kPx[7] = {10, 13, 16, 18, 24, 32, 48};
      hint(out, &n, "font-size:%dpx;", kPx[std::clamp(s, 1, 7) - 1]);
    }
    // Leaving out the first letter accepts both Courier and courier, Mono and mono.
    if (val("face") && (strstr(v, "ourier") || strstr(v, "ono"))) hint(out, &n, "font-family:monospace;");
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Raw-source skipping.

namespace {

const char* const kVoid = "area base br col embed hr img input link meta param source track wbr";

// Reads a tag name at p (after '<' or '</'), lower-cased, at most cap-1 bytes kept; returns the end of it.
const char* read_name(const char* p, const char* end, char* out, size_t cap) {
  size_t n = 0;
  while (p < end && (html_alnum((unsigned char)*p) || *p == '-' || *p == ':')) {
    char c = *p++;
    if (c >= 'A' && c <= 'Z') c += 32;
    if (n + 1 < cap) out[n++] = c;
  }
  out[n] = 0;
  return p;
}

// Expects the position just after '>'. Callers have already passed '<' and a letter, so two bytes
// before it can be read.
bool self_closed(const char* gt) { return gt[-1] == '>' && gt[-2] == '/'; }

}  // namespace

int is_void_name(const char* name) { return in_list(name, kVoid); }

// Expects p just after the start tag and returns the position after the matching end tag, or `end`
// if there is none. Only tags of the same name change the depth: for a div,
// \"a<div>b</div>c</div>d\" goes 1, 2, 1, 0 and stops before d.
const char* skip_element(const char* p, const char* end, const char* name) {
  int depth = 1;
  while (p < end) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q || q + 1 >= end) return end;
    if (q + 4 <= end && !memcmp(q, "<!--", 4)) {
      p = skip_comment(q, end);
      continue;
    }
    bool close = q[1] == '/';
    const char* n0 = q + 1 + (close ? 1 : 0);
    // A '<' with no letter after it is ordinary text, so the search resumes one byte later.
    if (n0 >= end || !html_alpha((unsigned char)*n0)) {
      p = q + 1;
      continue;
    }
    char nm[64];
    const char* ne = read_name(n0, end, nm, sizeof nm);
    const char* gt = skip_to_gt(ne, end);
    if (close) {
      if (is(nm, name) && --depth == 0) return gt;
    } else if (is(nm, "script") || is(nm, "style")) {
      if (is(nm, name)) return gt;  // never nests
      // Text inside scripts and styles may look like tags and must not change the depth.
      const char* c = find_close(gt, end, nm);
      p = c < end ? skip_to_gt(c, end) : end;
      continue;
    } else if (is(nm, name) && !is_void_name(nm) && !self_closed(gt) && depth < 48) {
      depth++;
    }
    p = gt;
  }
  return end;
}

// Returns 1 at the first img tag or visible character. Spaces, &nbsp; and comments do not count,
// and svg, script and style are passed over with their content.
int subtree_content(const char* p, const char* end) {
  while (p < end) {
    if (*p == '<') {
      if (end - p >= 4 && !memcmp(p, "<!--", 4)) {
        p = skip_comment(p, end);
        continue;
      }
      if (end - p >= 4 && !ci_ncmp(p, "<img", 4)) return 1;
      const char* raw[3] = {"svg", "script", "style"};
      bool skipped = false;
      for (const char* r : raw) {
        size_t k = strlen(r);
        if (end - p > (long)k + 1 && !ci_ncmp(p + 1, r, k) && !html_alnum((unsigned char)p[1 + k])) {
          char endtag[12];
          snprintf(endtag, sizeof endtag, "</%s>", r);
          const char* c = find_ci(p, end, endtag);
          // Without an end tag the rest of the range belongs to the skipped element, so nothing in
          // it counts as content.
          if (!c) return 0;
          p = c + strlen(endtag);
          skipped = true;
          break;
        }
      }
      if (skipped) continue;
      // Other tags are stepped over alone; the text between them is still examined.
      p = skip_to_gt(p + 1, end);
      continue;
    }
    if (*p == '&' && end - p >= 6 && !memcmp(p, "&nbsp;", 6)) {
      p += 6;
      continue;
    }
    if (!html_space((unsigned char)*p)) return 1;
    p++;
  }
  return 0;
}

bool bg_paint_ok(const ComputedStyle* cs) {
  return cs->bg_image && cs->bg_image[0] && strncmp(cs->bg_image, "data:image/svg", 14) && !cs->mask_image &&
         !cs->hidden && !cs->bg_fixed;
}

// ---------------------------------------------------------------------------------------------------------------
// Look-ahead. A parent's element children are counted once, in all and per tag, on the first question about any
// of them; the answers then come from nth, nth_type and those counts. Records that belong to no open level of the
// running parse are answered by scanning their following siblings.

ParseState* g_la_ps = nullptr;

// Finds the counter of a tag among a level's children, adding it on request. Adding can move the
// table to a larger block, so pointers from earlier calls may no longer be valid. Returns null
// when the tag is absent and `add` is false, or when the table cannot grow.
KidTag* kid_tag(ParseState* ps, ParseLevel* lv, uint64_t tag, bool add) {
  KidTag* tab = lv->kid_more ? lv->kid_more : lv->kid_in;
  for (int i = 0; i < lv->n_kid_tags; i++)
    if (tab[i].tag == tag) return &tab[i];
  if (!add) return nullptr;
  const int cap = lv->kid_more ? lv->kid_cap : (int)(sizeof lv->kid_in / sizeof lv->kid_in[0]);
  if (lv->n_kid_tags >= cap) {
    if (cap >= 8192 || !ps) return nullptr;
    KidTag* more = (KidTag*)zone_alloc(ps->zone, sizeof(KidTag) * (uint64_t)cap * 2);
    if (!more) return nullptr;
    memcpy(more, tab, sizeof(KidTag) * (size_t)cap);
    // The first table is part of the level itself, so only a grown one is released.
    if (lv->kid_more) zone_free(lv->kid_more);
    lv->kid_more = more;
    lv->kid_cap = (int16_t)(cap * 2);
    tab = more;
  }
  KidTag* k = &tab[lv->n_kid_tags++];
  *k = KidTag{tag, 0, 0};
  return k;
}

namespace {

enum { SIB_LAST, SIB_LAST_TYPE, SIB_COUNT };

// Walks the element siblings after el (each one's content skipped), calling visit(name) for each until it
// returns false or 30,000 have been seen; returns how many were visited.
template <typename Visit>
int walk_after(const ElementRecord* el, Visit visit) {
  const char* end = el->src_end;
  const char* p = el->src;
  // The record's source position lies just after its start tag; a void element has no content, so
  // its siblings begin right there.
  if (!is_void_name(el->name)) p = skip_element(p, end, el->name);
  int count = 0;
  while (p < end) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q || q + 1 >= end) break;
    if (q + 4 <= end && !memcmp(q, "<!--", 4)) {
      p = skip_comment(q, end);
      continue;
    }
    // Content of siblings is skipped whole, so an end tag met here belongs to the parent and ends
    // the list.
    if (q[1] == '/') break;
    if (!html_alpha((unsigned char)q[1])) {
      p = q + 1;
      continue;
    }
    char nm[64];
    const char* ne = read_name(q + 1, end, nm, sizeof nm);
    if (!visit(nm)) return count;
    if (++count >= 30000) break;
    const char* gt = skip_to_gt(ne, end);
    p = (is_void_name(nm) || self_closed(gt)) ? gt : skip_element(gt, end, nm);
  }
  return count;
}

// For the two \"last\" questions the walk stops at the first sibling that disproves the answer;
// only SIB_COUNT goes through them all. A record without source yields 0.
int sibling_scan(ElementRecord* el, int what) {
  if (!el->src) return 0;
  bool found = false;
  int n = walk_after(el, [&](const char* nm) {
    if (what == SIB_COUNT) return true;
    if (what == SIB_LAST || is(nm, el->name)) found = true;
    return !found;
  });
  return what == SIB_COUNT ? n : found ? 0 : 1;
}

bool in_range(const void* p, const void* base, size_t bytes) {
  // Compares as integers because the pointer may belong to a different array, where comparing
  // pointers directly has no defined order.
  const uintptr_t a = (uintptr_t)p, b = (uintptr_t)base;
  return a >= b && a < b + bytes;
}

// The open level whose children el is one of: el is the record being styled or an open ancestor, or a copy in a
// level's sibling ring.
ParseLevel* parent_of(ParseState* ps, const ElementRecord* el) {
  if (!ps) return nullptr;
  if (in_range(el, ps->el, sizeof ps->el)) {
    // Record j is a child of level j - 1, so record 0 has no parent, and records beyond the open
    // depth are refused.
    const long j = el - ps->el;
    return j >= 1 && j - 1 <= ps->depth ? &ps->lv[j - 1] : nullptr;
  }
  for (int k = 0; k <= ps->depth && k < HTML_LEVELS; k++)
    if (in_range(el, ps->lv[k].ring, sizeof ps->lv[k].ring)) return &ps->lv[k];
  return nullptr;
}

// Counts the parent's children from its newest one onwards: the children opened so far are known, the rest come
// from the source after the newest (el itself while it is being styled, before it joins the counts).
bool count_kids(ParseState* ps, ParseLevel* P, const ElementRecord* el) {
  const bool counted = el->nth <= P->n_kids;
  const ElementRecord* o = el;
  if (counted) {
    if (!P->ring_n) return false;
    // The ring keeps the last 8 children, and ring_n - 1 is the newest; starting there avoids
    // counting opened children twice.
    o = &P->ring[(P->ring_n - 1) % 8];
  }
  if (!o->src) return false;
  KidTag* tab = P->kid_more ? P->kid_more : P->kid_in;
  // Done before the walk, because kid_tag may move the table during it and leave `tab` pointing at
  // the old one.
  for (int i = 0; i < P->n_kid_tags; i++) tab[i].total = (int16_t)(tab[i].seen + (!counted && tab[i].tag == o->tag));
  bool ok = true;
  const int after = walk_after(o, [&](const char* nm) {
    KidTag* k = kid_tag(ps, P, css_hash(nm, strlen(nm)), true);
    if (!k) return ok = false;
    if (k->total < 30000) k->total++;
    return true;
  });
  // With 3 children counted, el being the fourth and 2 more following in the source, the total is
  // 3 + 1 + 2 = 6.
  const int total = (counted ? P->n_kids : P->n_kids + 1) + after;
  P->kids_total = (int16_t)(total > 30000 ? 30000 : total);
  // 0 means not counted, so a failed count is never used as an answer.
  if (!ok) P->kids_total = 0;
  return ok;
}

// The counts for el's parent, made or remade when they cannot hold el; false when el is to be scanned instead.
bool counts_for(ElementRecord* el, ParseLevel** parent, KidTag** kid) {
  ParseState* ps = g_la_ps;
  ParseLevel* P = el->src ? parent_of(ps, el) : nullptr;
  if (!P) return false;
  KidTag* k = kid_tag(ps, P, el->tag, false);
  // Source the scan misread (an unclosed sibling) can leave fewer counted than have been opened: count again.
  if (!P->kids_total || P->kids_total < el->nth || !k || k->total < el->nth_type) {
    if (!count_kids(ps, P, el)) return false;
    k = kid_tag(ps, P, el->tag, false);
    if (!k || P->kids_total < el->nth || k->total < el->nth_type) return false;
  }
  *parent = P;
  *kid = k;
  return true;
}

}  // namespace

int elem_is_last(ElementRecord* el) {
  ParseLevel* P;
  KidTag* k;
  if (counts_for(el, &P, &k)) return el->nth == P->kids_total;
  return sibling_scan(el, SIB_LAST);
}

int elem_is_last_type(ElementRecord* el) {
  ParseLevel* P;
  KidTag* k;
  if (counts_for(el, &P, &k)) return el->nth_type == k->total;
  return sibling_scan(el, SIB_LAST_TYPE);
}

// With el as the fourth of 6 children the answer is 6 - 4 = 2; the scan counts the same siblings
// directly when no parent level is found.
int elem_n_after(ElementRecord* el) {
  ParseLevel* P;
  KidTag* k;
  if (counts_for(el, &P, &k)) return P->kids_total - el->nth;
  return sibling_scan(el, SIB_COUNT);
}

// ---------------------------------------------------------------------------------------------------------------
// :has(): a cache of answers, an index of class and id positions over the whole source, and a cache of element
// ends.

namespace {

// One cache entry holds the whole question, so a different question landing on the same slot is
// noticed and replaces it.
struct HasSlot {
  const char* pos;
  uint64_t tag, cls, id;
  uint8_t mode;
  uint8_t answer;
  uint8_t used;
};
HasSlot g_has[256];

struct EndSlot {
  const char* start;
  const char* end;
};
EndSlot g_ends[64];

// `last` is the position of the latest tag with this key, enough to rule out a match further on
// without searching the index.
struct KeySlot {
  uint64_t key;
  uint32_t last;
  uint8_t used;
};

// Two parallel arrays in source order, one entry per class word or id. The binary search in
// elem_has_sub depends on the rising positions.
uint32_t* g_ix_pos = nullptr;
uint64_t* g_ix_key = nullptr;
uint32_t g_ix_n = 0, g_ix_cap = 0;
KeySlot g_keys[4096];
int g_ix_state = 0;  // 0 not built, 1 built, -1 unusable
const char* g_ix_start = nullptr;
const char* g_ix_end = nullptr;

bool ix_push(uint32_t pos, uint64_t key) {
  if (g_ix_n == g_ix_cap) {
    uint32_t n = g_ix_cap ? g_ix_cap * 2 : 2048;
    if (n > 65536) return false;
    uint32_t* np = (uint32_t*)realloc(g_ix_pos, n * sizeof *np);
    if (!np) return false;
    // Stored at once, since realloc may have released the old block. The capacity changes only
    // after both arrays have grown.
    g_ix_pos = np;
    uint64_t* nk = (uint64_t*)realloc(g_ix_key, n * sizeof *nk);
    if (!nk) return false;
    g_ix_key = nk;
    g_ix_cap = n;
  }
  g_ix_pos[g_ix_n] = pos;
  g_ix_key[g_ix_n] = key;
  g_ix_n++;
  uint32_t h = (uint32_t)key & 4095;
  // Tags arrive in source order, so overwriting `last` leaves the greatest position. The push
  // fails if all 4096 slots hold other keys.
  for (int i = 0; i < 4096; i++, h = (h + 1) & 4095) {
    if (!g_keys[h].used || g_keys[h].key == key) {
      g_keys[h].used = 1;
      g_keys[h].key = key;
      g_keys[h].last = pos;
      return true;
    }
  }
  return false;
}

const KeySlot* key_find(uint64_t key) {
  uint32_t h = (uint32_t)key & 4095;
  for (int i = 0; i < 4096; i++, h = (h + 1) & 4095) {
    // An empty slot proves the key absent, because keys are never removed one by one.
    if (!g_keys[h].used) return nullptr;
    if (g_keys[h].key == key) return &g_keys[h];
  }
  return nullptr;
}

// Calls fn(tag-name hash, class text range, id range, tag position) for every start tag of the range.
template <typename Fn>
void each_class_id(const char* start, const char* end, Fn fn) {
  const char* p = start;
  while (p < end) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q || q + 1 >= end) return;
    if (q + 4 <= end && !memcmp(q, "<!--", 4)) {
      p = skip_comment(q, end);
      continue;
    }
    if (!html_alpha((unsigned char)q[1])) {
      p = q + 1;
      continue;
    }
    char nm[64];
    const char* ne = read_name(q + 1, end, nm, sizeof nm);
    const char* gt = skip_to_gt(ne, end);
    HtmlToken t;
    memset(&t, 0, sizeof t);
    t.attr = ne;
    // Leaves the '>' out of the attribute range; a tag cut off by the end of the source has none
    // to leave out.
    t.attr_end = gt > ne && gt[-1] == '>' ? gt - 1 : gt;
    if (!fn(q, &t)) return;
    if (is(nm, "script") || is(nm, "style")) {
      const char* c = find_close(gt, end, nm);
      p = c < end ? skip_to_gt(c, end) : end;
    } else {
      p = gt;
    }
  }
}

void ix_build(const char* start, const char* end) {
  g_ix_n = 0;
  memset(g_keys, 0, sizeof g_keys);
  g_ix_start = start;
  g_ix_end = end;
  bool ok = true;
  each_class_id(start, end, [&](const char* at, HtmlToken* t) {
    const uint32_t pos = (uint32_t)(at - start);
    char v[1024];
    if (get_attr(nullptr, t, "class", v, sizeof v, 1)) {
      for (const char* p = v; *p;) {
        while (*p && html_space((unsigned char)*p)) p++;
        const char* q = p;
        while (*q && !html_space((unsigned char)*q)) q++;
        // The flipped bit keeps a class apart from an id with the same text; elem_has_sub must
        // apply the same change when it looks up a class.
        if (q > p && !ix_push(pos, css_hash(p, (size_t)(q - p)) ^ 0x40000000ull)) return ok = false;
        p = q;
      }
    }
    if (get_attr(nullptr, t, "id", v, sizeof v, 1) && v[0] && !ix_push(pos, css_hash(v, strlen(v))))
      return ok = false;
    return true;
  });
  // After a failure the index stays unused until hasm_clear, so it is not rebuilt in vain for each
  // question.
  g_ix_state = ok ? 1 : -1;
}

// Remembers where an element ends, since finding it can mean reading a long stretch of source. The
// source position must not be null, as a cleared slot would match it.
const char* elem_end(ElementRecord* el) {
  EndSlot& s = g_ends[((uintptr_t)el->src >> 2) & 63];
  if (s.start == el->src) return s.end;
  s.start = el->src;
  s.end = skip_element(el->src, el->src_end, el->name);
  return s.end;
}

// A part given as 0 is not asked for; all others must match, and the class may be any word of the
// attribute.
bool tag_matches(HtmlToken* t, const char* name, uint64_t tag, uint64_t cls, uint64_t id) {
  if (tag && css_hash(name, strlen(name)) != tag) return false;
  char v[1024];
  if (cls) {
    if (!get_attr(nullptr, t, "class", v, sizeof v, 1)) return false;
    bool hit = false;
    for (const char* p = v; *p && !hit;) {
      while (*p && html_space((unsigned char)*p)) p++;
      const char* q = p;
      while (*q && !html_space((unsigned char)*q)) q++;
      if (q > p && css_hash(p, (size_t)(q - p)) == cls) hit = true;
      p = q;
    }
    if (!hit) return false;
  }
  if (id && (!get_attr(nullptr, t, "id", v, sizeof v, 1) || css_hash(v, strlen(v)) != id)) return false;
  return true;
}

}  // namespace

void hasm_clear() {
  memset(g_has, 0, sizeof g_has);
  memset(g_ends, 0, sizeof g_ends);
  free(g_ix_pos);
  free(g_ix_key);
  g_ix_pos = nullptr;
  g_ix_key = nullptr;
  g_ix_n = g_ix_cap = 0;
  g_ix_state = 0;
  g_ix_start = g_ix_end = nullptr;
}

// Mode 0 looks at all descendants, mode 2 at the next sibling only, and other values at direct
// children. The scan covers at most 16384 bytes, and a match beyond that is answered with 0.
int elem_has_sub_scan(ElementRecord* el, uint64_t tag, uint64_t cls, uint64_t id, int mode) {
  if (!el->src || is_void_name(el->name)) return 0;
  const char* end = el->src_end;
  const char* p = el->src;
  if (mode == 2) p = elem_end(el);
  const char* lim = end - p > 16384 ? p + 16384 : end;
  int depth = 0;
  while (p < lim) {
    const char* q = (const char*)memchr(p, '<', (size_t)(lim - p));
    if (!q || q + 1 >= lim) return 0;
    if (q + 4 <= lim && !memcmp(q, "<!--", 4)) {
      p = skip_comment(q, lim);
      continue;
    }
    if (q[1] == '/') {
      if (--depth < 0) return 0;  // the end of the element (or of the parent, for the sibling)
      p = skip_to_gt(q + 2, lim);
      continue;
    }
    if (!html_alpha((unsigned char)q[1])) {
      p = q + 1;
      continue;
    }
    char nm[64];
    const char* ne = read_name(q + 1, lim, nm, sizeof nm);
    const char* gt = skip_to_gt(ne, lim);
    HtmlToken t;
    memset(&t, 0, sizeof t);
    t.attr = ne;
    t.attr_end = gt > ne && gt[-1] == '>' ? gt - 1 : gt;
    // Depth 0 means a direct child: looking for a child b in \"<p><b></b></p></div>\", p is tested
    // and fails, b lies at depth 1 and is not tested, and </div> ends the scan with 0.
    if ((mode == 0 || depth == 0) && tag_matches(&t, nm, tag, cls, id)) return 1;
    if (mode == 2) return 0;  // only the next sibling counts
    if (tag_kind(nm) == 2 && (is(nm, "script") || is(nm, "style") || is(nm, "template") || is(nm, "svg"))) {
      const char* c = find_close(gt, lim, nm);
      p = c < lim ? skip_to_gt(c, lim) : lim;
      continue;
    }
    if (!is_void_name(nm) && !self_closed(gt)) depth++;
    p = gt;
  }
  return 0;
}

int elem_has_sub(ElementRecord* el, uint64_t tag, uint64_t cls, uint64_t id, int mode) {
  if (!el->src) return elem_has_sub_scan(el, tag, cls, id, mode);
  const uint64_t key = tag ^ (cls * 2) ^ (id * 4) ^ ((((uintptr_t)el->src / 4) % (1u << 30)) * 0x79b1ull) ^
                       (uint64_t)mode;
  HasSlot& s = g_has[key & 255];
  if (s.used && s.pos == el->src && s.tag == tag && s.cls == cls && s.id == id && s.mode == mode) return s.answer;
  s.used = 1;
  s.pos = el->src;
  s.tag = tag;
  s.cls = cls;
  s.id = id;
  s.mode = (uint8_t)mode;
  int ans = -1;
  // The index knows single classes and ids at any depth, so questions with a tag, with both, or
  // about children or siblings go to the scan.
  if (!tag && mode == 0 && ((cls != 0) != (id != 0)) && !is_void_name(el->name) && html_src_start_cur) {
    if (g_ix_state == 0 || (g_ix_state == 1 && (g_ix_start != html_src_start_cur || g_ix_end != el->src_end)))
      ix_build(html_src_start_cur, el->src_end);
    if (g_ix_state == 1 && el->src >= g_ix_start && el->src <= g_ix_end) {
      const uint64_t k = cls ? cls ^ 0x40000000ull : id;
      const uint32_t from = (uint32_t)(el->src - g_ix_start);
      const KeySlot* ks = key_find(k);
      // The last occurrence lies before the element's content, so the answer is no without finding
      // the element's end.
      if (!ks || ks->last < from) {
        ans = 0;
      } else {
        // The first occurrence after the element's start tag.
        uint32_t lo = 0, hi = g_ix_n;
        // Finds the first entry at or after `from`: for positions 10, 40, 90 and from = 35, lo
        // ends at index 1.
        while (lo < hi) {
          uint32_t mid = (lo + hi) / 2;
          if (g_ix_pos[mid] < from) lo = mid + 1;
          else hi = mid;
        }
        ans = 0;
        const uint32_t to = (uint32_t)(elem_end(el) - g_ix_start);
        for (uint32_t i = lo; i < g_ix_n && g_ix_pos[i] < to; i++)
          if (g_ix_key[i] == k) {
            ans = 1;
            break;
          }
      }
    }
  }
  // Still -1 when the index did not apply or could not be built. Unlike the index, this scan is
  // bounded, so the two can differ for very long elements.
  if (ans < 0) ans = elem_has_sub_scan(el, tag, cls, id, mode);
  s.answer = (uint8_t)ans;
  return ans;
}
