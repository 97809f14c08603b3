// Style sheets: the sheet record, its byte budget, the top-level parser and the rule store.
#include "engine/css_int.h"
#include "base/zone.h"
#include <cstdlib>

using namespace cssi;

// The first three are a snapshot of the latest refused salloc, overwritten at each refusal rather
// than summed.
uint64_t css_dbg_budget, css_dbg_bytes, css_dbg_n;
uint64_t css_dbg_bfull, css_dbg_zfail, css_dbg_rules;
uint64_t css_dbg_var_steps, css_dbg_attr_bytes, css_dbg_substr_calls, css_dbg_lowered;

// Charges n plus 16 bytes to the sheet's budget: with a budget of 1000 and 900 used, n = 84 still
// fits and n = 85 is refused. A refusal sets sheet->full, which makes the parse loops stop and
// later css_parse calls return 0. Callers clear or fill the memory themselves.
void* salloc(CssSheet* sheet, size_t n) {
  if (!sheet) return nullptr;
  // The second test catches an n so large that the sum in the first one wraps round to a small
  // number.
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
  // Charged only after the zone has delivered, so a failed request leaves the count as it was.
  sheet->bytes_used += n + 16;
  return p;
}

uint64_t css_bytes(const CssSheet* sheet) { return sheet ? sheet->bytes_used : 0; }
int css_rules(const CssSheet* sheet) { return sheet ? sheet->rule_count : 0; }

#if __has_include("base/url.h")
#include "base/url.h"
#define CSS_HAVE_URL 1
#endif

namespace {

// This and imp_page are borrowed pointers, not copies: the caller's strings must stay alive while
// sheets are parsed.
const char* css_base_url = nullptr;
CssImportFn imp_fn = nullptr;
void* imp_ud = nullptr;
const char* imp_page = nullptr;
// Raised around each imp_fn call, so an import met while another is being served sees a higher
// number; css_import gives up at 4.
int imp_depth = 0;

// Block-end memo.
struct Bem {
  const char* text;
  size_t start, len, result;
  uint32_t gen;
};
// Direct-mapped: each block start has one possible slot, and a collision simply overwrites it. The
// whole key is compared on lookup, so a collision costs a new scan and never a wrong answer.
Bem bem[1024];
int bem_on = 0;
// Starts at 1 because the zeroed slots carry generation 0 and must not match. Raising it drops the
// whole memo without touching the slots.
uint32_t bem_gen = 1;

// Nested at-rule blocks deeper than this are skipped whole.
constexpr int kBlockDepth = 32;
// Counts the parse_block calls now active, whichever sheet they work on.
int block_depth = 0;

// Working buffer of one rule's declarations.
CssDecl g_decls[2048];

// Stop bytes of the block-end scan.
struct StopTable {
  bool t[256];
  constexpr StopTable() : t{} {
    for (unsigned char c : {'"', '\'', '/', ';', '\\', '{', '}'}) t[c] = true;
  }
};
constexpr StopTable kStop;

}  // namespace

namespace cssi {

const char* base_url() { return css_base_url ? css_base_url : imp_page; }

bool resolve_url(const char* url, char* out, size_t size) {
#ifdef CSS_HAVE_URL
  const char* base = base_url();
  if (!base) return false;
  static UrlParts bp;
  if (!url_parse(base, &bp)) return false;
  if (!url_resolve(&bp, url, out, size)) return false;
  return strlen(out) < size - 1;  // a result that filled the buffer may have been cut
#else
  (void)url, (void)out, (void)size;
  return false;
#endif
}

// Expects `from` just after an opening brace, hence the starting depth of 1, and returns the index
// of the matching "}". For "a{b}c}d" from 0 the inner pair takes depth to 2 and back, and the
// result is 5. An unclosed block yields len.
size_t block_end(const char* text, size_t from, size_t len) {
  int depth = 1;
  size_t i = from;
  while (i < len) {
    unsigned char c = (unsigned char)text[i];
    if (!kStop.t[c]) {
      i++;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skip_string(text, i, len);
    } else if (c == '/' && i + 1 < len && text[i + 1] == '*') {
      i = skip_comment(text, i, len);
    } else if (c == '\\') {
      // A backslash as the last byte puts i one past len; the loop then ends and len is returned,
      // not i.
      i += 2;
    } else if (c == '{') {
      depth++, i++;
    } else if (c == '}') {
      if (--depth == 0) return i;
      i++;
    } else {
      i++;
    }
  }
  return len;
}

// Finds the first stop byte outside strings, comments and escapes, or returns len. Parentheses are
// not tracked, so a ";" inside an unquoted url( also ends the prelude. Callers that want a single
// stop byte pass it twice.
size_t prelude_end(const char* text, size_t from, size_t len, char stop1, char stop2) {
  size_t i = from;
  while (i < len) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(text, i, len);
    } else if (c == '/' && i + 1 < len && text[i + 1] == '*') {
      i = skip_comment(text, i, len);
    } else if (c == '\\') {
      i += 2;
    } else if (c == stop1 || c == stop2) {
      return i;
    } else {
      i++;
    }
  }
  return len;
}

// Points p and e at a copy with the comments blanked, or leaves them alone when there are none.
// The caller frees the returned pointer, which is null when the static buffer was used, and only
// after its last use of p and e. The next call overwrites the static buffer, so a handler must
// read what it needs from the prelude before it parses the body.
char* prelude_blank(const char** p, const char** e) {
  static char buf[4096];
  size_t n = (size_t)(*e - *p);
  if (!memmem(*p, n, "/*", 2)) return nullptr;
  char* heap = nullptr;
  // Without memory the prelude stays as it was, with its comments still in it.
  if (n > sizeof buf && !(heap = (char*)malloc(n))) return nullptr;
  char* out = heap ? heap : buf;
  memcpy(out, *p, n);
  size_t i = 0;
  while (i < n) {
    char c = out[i];
    if (c == '"' || c == '\'') {
      i = skip_string(out, i, n);
    } else if (c == '\\') {
      i += 2;
    } else if (c == '/' && i + 1 < n && out[i + 1] == '*') {
      const size_t end = skip_comment(out, i, n);
      memset(out + i, ' ', end - i);
      i = end;
    } else {
      i++;
    }
  }
  *p = out;
  *e = out + n;
  return heap;
}

bool url_refused(const char* p, const char* e) {
  trim(&p, &e);
  return istarts(p, e, "korvane-") || istarts(p, e, "kvdu:");
}

// Linear probing over 2048 slots, starting at the low 11 bits of the hash: 0x17ff starts at slot
// 2047 and goes on at slot 0. A zero hash marks a free slot and ends the search, so emptying a
// slot in the middle of a chain would hide the entries behind it. The loop count ends the search
// when the table is full.
CssVarSlot* var_find(CssSheet* sheet, uint64_t hash) {
  if (!sheet || !sheet->vars) return nullptr;
  for (int i = 0, s = (int)(hash & 0x7ff); i < 2048; i++, s = (s + 1) & 0x7ff) {
    CssVarSlot* v = &sheet->vars[s];
    if (v->hash == hash) return v;
    if (v->hash == 0) return nullptr;
  }
  return nullptr;
}

}  // namespace cssi

// Memoized block_end for css_parse_all, which walks the same text twice. Nested blocks gain too,
// since they are looked up by address, start and length in both passes.
static size_t block_end_m(const char* text, size_t from, size_t len) {
  if (!bem_on) return block_end(text, from, len);
  Bem& b = bem[(((uintptr_t)(text + from)) / 2) % 1024];
  if (b.gen == bem_gen && b.text == text && b.start == from && b.len == len) return b.result;
  size_t r = block_end(text, from, len);
  b = Bem{text, from, len, r, bem_gen};
  return r;
}

// The match caches are cleared even when no sheet can be made. The record comes straight from the
// zone and is not charged to byte_budget. Zeroing it gives empty rule lists, no layers and a
// cleared full flag.
CssSheet* css_new(Zone* zone, int viewport_w, uint64_t byte_budget) {
  match_caches_clear();
  if (!zone) return nullptr;
  CssSheet* s = (CssSheet*)zone_alloc(zone, sizeof(CssSheet));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->zone = zone;
  s->viewport_w = viewport_w;
  s->byte_budget = byte_budget;
  s->parse_seq = 1;
  return s;
}

static size_t skip_bom(const char** text, size_t len) {
  if (len >= 3 && (unsigned char)(*text)[0] == 0xef && (unsigned char)(*text)[1] == 0xbb &&
      (unsigned char)(*text)[2] == 0xbf) {
    *text += 3;
    return len - 3;
  }
  return len;
}

// A result of 1 means that the budget held out, not that the text was well formed. After a 0 the
// rules stored before the budget ran out are still in the sheet.
int css_parse(CssSheet* sheet, const char* text, size_t len) {
  if (!sheet || sheet->full || !text) return 0;
  len = skip_bom(&text, len);
  parse_block(sheet, text, len);
  return sheet->full ? 0 : 1;
}

// Two passes over one text: the first collects custom properties, so that the second can already
// know those defined further down. The memo is on for both and its former state is put back, so a
// nested call does not switch it off for the outer one.
void css_parse_all(CssSheet* sheet, const char* text, size_t len) {
  if (!sheet || !text) return;
  int saved_on = bem_on;
  bem_on = 1;
  bem_gen++;
  len = skip_bom(&text, len);
  // Sequence numbers given out here start at 3; css_new leaves parse_seq at 1 for text that goes
  // through css_parse alone.
  if (sheet->seq_last < 2) sheet->seq_last = 2;
  sheet->seq_last++;
  int saved_seq = sheet->parse_seq;
  sheet->parse_seq = sheet->seq_last;
  css_prescan_vars(sheet, text, len);
  css_parse(sheet, text, len);
  sheet->parse_seq = saved_seq;
  bem_on = saved_on;
  // Entries must not outlive this call: the text's memory may be reused for another sheet at the
  // same address.
  bem_gen++;
}

// Runs the ordinary parser with the prescan flag set, in which qualified_rule adds no rules and
// imports are not fetched. Text without "--" can neither define nor use a custom property and is
// skipped at once.
void css_prescan_vars(CssSheet* sheet, const char* text, size_t len) {
  if (!sheet || sheet->full || !text) return;
  if (!memmem(text, len, "--", 2)) return;
  // Layers met in the prescan are forgotten afterwards. Otherwise the real pass would find them
  // registered already, ahead of layers that an import brings in first, and unnamed layers would
  // be numbered on from the prescan's count.
  int nl = sheet->n_layers, na = sheet->n_anon_layers;
  int saved = sheet->prescan;
  sheet->prescan = 1;
  parse_block(sheet, text, len);
  sheet->prescan = saved;
  sheet->n_layers = nl;
  sheet->n_anon_layers = na;
}

// Returns the length of the longest prefix that ends with a finished top-level statement, so that
// text arriving in pieces can be parsed early. For "@a;b{c}d" the cut moves to 3 after the ";" and
// to 7 after the "}", leaving "d" for later. With no finished statement it returns 0.
size_t css_safe_cut(const char* text, size_t len) {
  size_t cut = 0;
  int depth = 0;
  // At depth 0 only a ";" that ends an at-rule ends a statement: in a selector, or after a stray ";" (which the
  // parser skips together with the next block), it does not, and a cut there would parse differently.
  enum { kStart, kAt, kOther } stmt = kStart;
  size_t i = 0;
  while (i < len) {
    char c = text[i];
    // The first byte that is neither blank, comment nor stray "}" fixes the kind of the statement
    // until the next cut.
    if (depth == 0 && stmt == kStart && !is_ws(c) && c != '}' && !(c == '/' && i + 1 < len && text[i + 1] == '*'))
      stmt = c == '@' ? kAt : kOther;
    if (c == '"' || c == '\'') {
      i = skip_string(text, i, len);
      continue;
    }
    if (c == '/' && i + 1 < len && text[i + 1] == '*') {
      i = skip_comment(text, i, len);
      continue;
    }
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '{') depth++;
    else if (c == '}') {
      if (depth > 0 && --depth == 0) cut = i + 1, stmt = kStart;
    } else if (c == ';' && depth == 0 && stmt == kAt) {
      cut = i + 1, stmt = kStart;
    }
    i++;
  }
  return cut > len ? len : cut;
}

// Returns the former base so that the caller can put it back. Null makes base_url fall back to the
// page URL.
const char* css_set_base(const char* url) {
  const char* prev = css_base_url;
  css_base_url = url;
  return prev;
}

void css_set_import(CssImportFn fn, void* ud, const char* page_url) {
  imp_fn = fn;
  imp_ud = ud;
  imp_page = page_url;
  imp_depth = 0;
}

// Files the rule under one bucket, chosen by the first compound's id, else class, tag, attribute
// name, else the universal list. Buckets are shared: ids 5 and 133 both land in by_id[5], so being
// in a list does not prove a match. If the record cannot be allocated, the rule is dropped and the
// sheet is marked full.
void add_rule(CssSheet* sheet, CssSelector* sel, CssDeclBlock* decls, uint16_t specificity) {
  CssRule* r = (CssRule*)salloc(sheet, sizeof(CssRule));
  if (!r) return;
  memset(r, 0, sizeof *r);
  r->selector = sel;
  r->decls = decls;
  r->specificity = specificity;
  r->order = (uint16_t)sheet->order_next;
  // The order stops at 65535 instead of wrapping, which would make late rules look early; rules
  // beyond that share the last number.
  if (sheet->order_next < 65535) sheet->order_next++;
  // 0 is kept for rules outside any layer, so a rule inside one gets at least 1.
  r->layer = sheet->layer_depth == 0 ? 0 : (uint8_t)(sheet->layer_cur < 1 ? 1 : sheet->layer_cur);
  r->cq_text = sheet->cq_text;
  r->cq_len = sheet->cq_len;
  r->cq_static = sheet->cq_static;
  r->cq_name = sheet->cq_name;
  const CssCompound& c = sel->compounds[0];
  CssRule** list;
  if (c.id) list = &sheet->by_id[c.id % 128];
  else if (c.n_classes) list = &sheet->by_class[c.classes[0] % 512];
  else if (c.tag) list = &sheet->by_tag[c.tag % 64];
  else if (c.n_conds && c.conds[0].name_len) {
    r->attr_key = c.conds[0].name_hash;
    list = &sheet->by_attr[r->attr_key % 64];
  } else list = &sheet->universal;
  // Each rule goes in at the head, so a list runs from newest to oldest and r->order is what tells
  // the source order.
  r->next = *list;
  *list = r;
  sheet->rule_count++;
  css_dbg_rules++;
  if (sel->pseudo) sheet->n_pseudo_rules++;
}

// ---------------------------------------------------------------------------------------------------------------

static int layer_rank(CssSheet* sheet, const char* name, const char* end, int parent) {
  // Ranks are 1-based positions in layer_names, in order of first mention. A nested layer's hash
  // is seeded with its parent's, so the same name under two parents gives two layers.
  uint64_t h = 5381;
  if (parent >= 1 && parent <= 63) h = sheet->layer_names[parent - 1] * 131 + 46;
  trim(&name, &end);
  if (name == end) {
    sheet->n_anon_layers++;
    // The running count gives each unnamed layer a hash of its own, so two of them are not merged.
    h = h * 33 + (uint64_t)sheet->n_anon_layers * 7919 + 40503;
  } else {
    for (const char* p = name; p < end; p++) h = h * 33 + (unsigned char)*p;
  }
  if (!h) h = 1;
  for (int i = 0; i < sheet->n_layers; i++)
    if (sheet->layer_names[i] == h) return i + 1;
  // The table holds 63 names; new layers beyond that share rank 63.
  if (sheet->n_layers >= 63) return 63;
  sheet->layer_names[sheet->n_layers++] = h;
  return sheet->n_layers;
}

// Takes the text after "@import": a quoted or bare URL, with or without url(), then an optional
// media list. Any step that fails drops the import silently. The list is tested now, so an import
// that does not match is not fetched at all.
static void css_import(CssSheet* sheet, const char* p, const char* e) {
  const char* base = css_base_url ? css_base_url : imp_page;
  while (p < e && is_ws(*p)) p++;
  const char* us;
  const char* ue;
  bool url_form = istarts(p, e, "url(");
  if (url_form) {
    p += 4;
    while (p < e && is_ws(*p)) p++;
  }
  if (p < e && (*p == '"' || *p == '\'')) {
    char q = *p++;
    us = p;
    while (p < e && *p != q && *p != '\n') p++;
    if (p >= e || *p != q) return;  // an unclosed string names no URL
    ue = p++;
    if (ue - us > 598) return;  // too long for the buffer: skipped, never fetched cut
  } else {
    us = p;
    while (p < e && !(url_form ? *p == ')' : is_ws(*p))) p++;
    ue = p;
    while (ue > us && is_ws(ue[-1])) ue--;
    // 599 bytes and the closing zero just fill url[600].
    if (ue - us > 599) return;
  }
  if (url_form) {
    // Without its ")" the url( was cut short (by a ";" inside it): what is left of it is not the URL.
    const char* c = (const char*)memchr(p, ')', e - p);
    if (!c) return;
    p = c + 1;
  }
  const char* ms = p;
  const char* me = e;
  trim(&ms, &me);
  if (ms < me && !media_ok(sheet, ms, (int)(me - ms))) return;
  if (!base || ue == us || imp_depth >= 4 || url_refused(us, ue)) return;
  char url[600];
  memcpy(url, us, (size_t)(ue - us));
  url[ue - us] = 0;
#ifdef CSS_HAVE_URL
  static UrlParts bp;
  if (!url_parse(base, &bp)) return;
  char abs[1024];
  if (!url_resolve(&bp, url, abs, sizeof abs)) return;
  if (strlen(abs) >= sizeof abs - 1) return;  // may have been cut
  // The callback gets the same sheet; if it parses text with further imports into it, they come
  // back here one level deeper.
  imp_depth++;
  imp_fn(imp_ud, abs, sheet);
  imp_depth--;
#endif
}

// Decides which rules count as root rules for custom properties. It accepts more than the test in
// qualified_rule that guards rem_from_root, which takes only "html" and ":root".
static bool root_member(const char* p, const char* e) {
  trim(&p, &e);
  int n = (int)(e - p);
  if (ieq(p, n, ":root") || ieq(p, n, "html") || ieq(p, n, "body") || ieq(p, n, "*")) return true;
  return n > 10 && (istarts(p, e, ":root:not(") || istarts(p, e, "html:not("));
}

// Calls fn on each comma-separated member of [p, e) outside parentheses; stops when fn returns true.
template <class F>
static bool each_member(const char* p, const char* e, F fn) {
  int depth = 0;
  const char* s = p;
  // Running to q == e delivers the last member, which has no comma after it. An empty range still
  // gives one call with an empty member.
  for (const char* q = p; q <= e; q++) {
    if (q == e || (*q == ',' && depth == 0)) {
      if (fn(s, q)) return true;
      s = q + 1;
    } else if (*q == '\\' || *q == '"' || *q == '\'') {
      q = skip_lit(q, e);  // escaped or quoted brackets and commas belong to a name or an attribute value
    } else if (*q == '(' || *q == '[') depth++;
    else if (*q == ')' || *q == ']') depth--;
  }
  return false;
}

// Lets a root font-size set the px value of 1rem used by calc(). The last usable declaration wins;
// results outside 6 to 64 px are ignored.
static void rem_from_root(const char* body, const char* be) {
  for (const char* p = body; p < be; p++) {
    if (*p == '/' && p + 1 < be && p[1] == '*') {  // a font-size inside a comment is none
      const char* z = p + 2 < be ? (const char*)memmem(p + 2, (size_t)(be - p - 2), "*/", 2) : nullptr;
      if (!z) return;
      p = z + 1;
      continue;
    }
    if (lower((unsigned char)*p) != 'f' || !istarts(p, be, "font-size")) continue;
    // Skips longer names that merely end in "font-size", such as "--my-font-size".
    if (p > body && (p[-1] == '-' || is_alnum(p[-1]))) continue;
    const char* q = p + 9;
    while (q < be && is_ws(*q)) q++;
    if (q >= be || *q != ':') continue;
    q++;
    const char* ve = q;
    while (ve < be && *ve != '!' && *ve != ';' && !(*ve == '/' && ve + 1 < be && ve[1] == '*')) ve++;
    CssDecl d{};
    if (!parse_len(q, (int)(ve - q), &d) || d.value <= 0) continue;
    // d.value is in hundredths of its unit and each case rounds to whole px. 62.5% arrives as
    // 6250: (6250 * 16 + 5000) / 10000 = 10 px.
    int64_t v = d.value, px;
    switch (d.unit) {
      case 0: px = (v + 50) / 100; break;
      case 1:
      case 2: px = (v * 16 + 50) / 100; break;
      case 3: px = (v * 16 + 5000) / 10000; break;
      case 4: px = (v * 4 + 150) / 300; break;
      default: continue;
    }
    if (px >= 6 && px <= 64) css_rem_px = (int)px;
  }
}

// A 2048-bit filter without collision checks: a clear bit proves that the name was not marked, a
// set bit only that it may have been.
static void mark_bits(uint8_t* bits, uint64_t h) {
  unsigned b = (unsigned)(h & 2047);
  bits[b >> 3] |= (uint8_t)(1u << (b & 7));
}

// A textual scan for rules that are not root rules. "--a:var(--b)" marks --a as defined, and --b
// as used unless the variable table already has it.
static void prescan_body(CssSheet* sheet, const char* b, const char* be) {
  for (const char* p = b; (p = (const char*)memmem(p, be - p, "--", 2)); p += 2) {
    if (p - b >= 4 && memcmp(p - 4, "var(", 4) == 0) {
      const char* q = p;
      while (q < be && *q != ')' && *q != ',' && !is_ws(*q)) q++;
      uint64_t h = css_hash(p, q - p);
      if (!var_find(sheet, h)) mark_bits(sheet->var_used, h);
      continue;
    }
    const char* s = p;
    while (s > b && is_ws(s[-1])) s--;
    if (s == b || s[-1] == ';' || s[-1] == '{') {
      const char* q = p;
      while (q < be && *q != ':' && !is_ws(*q)) q++;
      mark_bits(sheet->var_defined, css_hash(p, q - p));
    }
  }
}

// Stores the texts of raw records in the sheet.
static CssDeclBlock* store_block(CssSheet* sheet, const CssDecl* d, int n) {
  CssDeclBlock* blk = (CssDeclBlock*)salloc(sheet, 8 + sizeof(CssDecl) * (size_t)n);
  if (!blk) return nullptr;
  blk->count = (uint16_t)n;
  blk->flags = 0;
  memset(blk->pad, 0, sizeof blk->pad);
  for (int i = 0; i < n; i++) {
    CssDecl x = d[i];
    if (x.important) blk->flags |= CSS_DB_IMPORTANT;
    if (x.op == OP_FONT_SIZE) blk->flags |= CSS_DB_FONT_SIZE;
    if (x.kind == 4) blk->flags |= CSS_DB_CUSTOM;
    // For these kinds, value is a pointer to two zero-terminated strings laid end to end in the
    // scratch buffer that rawtmp_reset recycles, so both are copied: "--a" and "red" take 3 + 3 +
    // 2 = 8 bytes.
    if ((x.kind == 3 || x.kind == 4) && x.value) {
      const char* t = (const char*)(intptr_t)x.value;
      size_t l1 = strlen(t), l2 = strlen(t + l1 + 1);
      char* c = (char*)salloc(sheet, l1 + l2 + 2);
      if (c) {
        memcpy(c, t, l1 + l2 + 2);
        x.value = (int64_t)(intptr_t)c;
      } else {
        // Stands in when the copy fails, so that no record keeps a pointer into the scratch
        // buffer.
        static const char kEmpty[] = "--\0";
        x.kind = 4;
        x.value = (int64_t)(intptr_t)kEmpty;
      }
    }
    blk->d[i] = x;
  }
  return blk;
}

static void qualified_rule(CssSheet* sheet, const char* ps, const char* pe, const char* bs, const char* be) {
  trim(&ps, &pe);
  if (ps == pe) return;
  if (sheet->prescan) {
    if (each_member(ps, pe, root_member)) {
      // The parsed records are thrown away; only what parse_decls notes in the sheet while
      // in_root_rule is set counts here.
      CssDecl tmp[96];
      int saved = sheet->in_root_rule;
      sheet->in_root_rule = 1;
      rawtmp_reset();
      parse_decls(sheet, bs, (int)(be - bs), tmp, 96);
      sheet->in_root_rule = saved;
    } else {
      prescan_body(sheet, bs, be);
    }
    return;
  }
  // One invalid selector makes the whole list invalid (forgiving lists are only those inside :is() and :where()).
  if (each_member(ps, pe, [](const char* s, const char* e) { return sel_invalid(s, e); })) return;
  // The body is parsed once, when the first selector compiles, and all rules of the list share the
  // block. A rule without a usable selector thus costs no declaration storage.
  CssDeclBlock* blk = nullptr;
  bool first = true;
  each_member(ps, pe, [&](const char* s, const char* e) -> bool {
    trim(&s, &e);
    if (s == e || e - s > CSS_SEL_MAX) return false;  // an over-long selector is refused, never cut
    int n = sel_expand(s, (int)(e - s));
    for (int i = 0; i < n && !sheet->full; i++) {
      const char* t;
      int tl;
      uint16_t adj;
      css_exp_get(i, &t, &tl, &adj);
      uint16_t spec = 0;
      CssSelector* sel = compile_sel(sheet, t, tl, &spec);
      if (!sel) continue;
      uint16_t add = css_exp_add(i);
      // Specificity is packed as ids from bit 10, classes in bits 5 to 9 and types in bits 0 to 4.
      // Each field is corrected and clamped by itself, because a 32nd class would otherwise carry
      // into the ids. One id and two classes (1088), less one class and plus one id, give 2 << 10
      // | 1 << 5 = 2080.
      if (adj || add) {
        int ids = (spec >> 10) - (adj >> 10) + (add >> 10), cls = ((spec >> 5) & 31) - ((adj >> 5) & 31) + ((add >> 5) & 31);
        int typ = (spec & 31) - (adj & 31) + (add & 31);
        auto lim = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
        spec = (uint16_t)(lim(ids, 15) << 10 | lim(cls, 31) << 5 | lim(typ, 31));
      }
      if (first) {
        first = false;
        bool root = each_member(ps, pe, [](const char* a, const char* b) {
          trim(&a, &b);
          return ieq(a, (int)(b - a), "html") || ieq(a, (int)(b - a), ":root");
        });
        if (root) rem_from_root(bs, be);
        sheet->in_root_rule = each_member(ps, pe, root_member) ? 1 : 0;
        sheet->raw_values = 1;
        rawtmp_reset();
        int nd = parse_decls(sheet, bs, (int)(be - bs), g_decls, 2048);
        sheet->in_root_rule = 0;
        sheet->raw_values = 0;
        // Returning true ends the walk: without declarations the remaining selectors need no rules
        // either.
        if (nd <= 0) return true;
        blk = store_block(sheet, g_decls, nd);
        if (!blk) return true;
      }
      add_rule(sheet, sel, blk, spec);
    }
    return sheet->full != 0;
  });
}

static void container_block(CssSheet* sheet, const char* text, const char* ps, const char* pe, size_t bs,
                            size_t be) {
  const char* open = (const char*)memchr(ps, '(', pe - ps);
  if (!open || ifind(ps, pe, "style(") || ifind(ps, pe, "scroll-state")) return;
  const char* ce = pe;
  while (ce > open && is_ws(ce[-1])) ce--;
  int clen = (int)(ce - open);
  int st = mq_cond(sheet, open, ce, 0);
  char* copy = nullptr;
  if (clen < 200) {
    copy = (char*)salloc(sheet, (size_t)clen + 1);
    if (copy) {
      memcpy(copy, open, (size_t)clen);
      copy[clen] = 0;
    }
  }
  // A condition that cannot be recorded, or that sits inside another recorded one, is settled now
  // by its static result. A rule carries only one container condition.
  if (!copy || sheet->cq_text) {
    if (st) parse_block(sheet, text + bs, be - bs);
    return;
  }
  const char* ns = ps + 10;
  const char* ne = open;
  trim(&ns, &ne);
  uint64_t name = (ns == ne || ieq(ns, (int)(ne - ns), "not")) ? 0 : css_hash(ns, ne - ns);
  const char* st_text = sheet->cq_text;
  uint16_t st_len = sheet->cq_len;
  uint8_t st_static = sheet->cq_static;
  uint64_t st_name = sheet->cq_name;
  // add_rule copies these fields into each rule made while the body is parsed, so they must be set
  // before parse_block and put back after it. The body is parsed even if st is 0, since the rules
  // carry the condition with them.
  sheet->cq_text = copy;
  sheet->cq_len = (uint16_t)clen;
  sheet->cq_static = (uint8_t)st;
  sheet->cq_name = name;
  parse_block(sheet, text + bs, be - bs);
  sheet->cq_text = st_text;
  sheet->cq_len = st_len;
  sheet->cq_static = st_static;
  sheet->cq_name = st_name;
}

static void at_block0(CssSheet* sheet, const char* text, const char* ps, const char* pe, size_t bs, size_t be);

static void at_block(CssSheet* sheet, const char* text, const char* ps, const char* pe, size_t bs, size_t be) {
  char* heap = prelude_blank(&ps, &pe);
  while (pe > ps && is_ws(pe[-1])) pe--;
  at_block0(sheet, text, ps, pe, bs, be);
  free(heap);
}

// Conditions of @media and @supports are settled here and leave no trace in the rules. At-rules
// not named below fall through, and their blocks are dropped.
static void at_block0(CssSheet* sheet, const char* text, const char* ps, const char* pe, size_t bs, size_t be) {
  if (ifind(ps, pe, "@media")) {
    const char* q = ps + 6;
    if (media_ok(sheet, q, (int)(pe - q))) {
      parse_block(sheet, text + bs, be - bs);
      return;
    }
    return;
  }
  if (starts(ps, pe, "@layer")) {
    int rank = layer_rank(sheet, ps + 6, pe, sheet->layer_depth ? sheet->layer_cur : 0);
    int sd = sheet->layer_depth, sc = sheet->layer_cur;
    sheet->layer_depth++;
    sheet->layer_cur = rank;
    parse_block(sheet, text + bs, be - bs);
    sheet->layer_depth = sd;
    sheet->layer_cur = sc;
    return;
  }
  if (starts(ps, pe, "@supports")) {
    const char* c = ps + 9;
    while (c < pe && is_ws(*c)) c++;
    if (!supports_not(c, (int)(pe - c))) parse_block(sheet, text + bs, be - bs);
    return;
  }
  if (starts(ps, pe, "@container")) {
    container_block(sheet, text, ps, pe, bs, be);
    return;
  }
  if (starts(ps, pe, "@scope")) {
    scope_block(sheet, ps, pe, text, bs, be);
    return;
  }
}

// Each turn of the loop consumes one whole statement, and at_block calls back in for nested
// blocks. All exits after the depth is raised are breaks, so the decrement at the end is reached;
// a return in between would use up nesting levels for good.
void parse_block(CssSheet* sheet, const char* text, size_t len) {
  if (!sheet || !text) return;
  if (block_depth >= kBlockDepth) return;  // deeper blocks are skipped whole by the caller's block end
  block_depth++;
  size_t i = 0;
  while (i < len && !sheet->full) {
    // White space, comments and HTML comment markers.
    for (;;) {
      while (i < len && is_ws(text[i])) i++;
      if (i + 1 < len && text[i] == '/' && text[i + 1] == '*') {
        i = skip_comment(text, i, len);
        continue;
      }
      if (starts(text + i, text + len, "<!--")) i += 4;
      else if (starts(text + i, text + len, "-->")) i += 3;
      else if (starts(text + i, text + len, "<![CDATA[")) i += 9;
      else if (starts(text + i, text + len, "]]>")) i += 3;
      else break;
    }
    if (i >= len) break;
    char c = text[i];
    if (c == '}') {
      i++;
      continue;
    }
    // A stray ";" takes the next block down with it: in ";a{b}c{d}" the rule for "a" is dropped
    // and parsing resumes at "c".
    if (c == ';') {
      size_t o = prelude_end(text, i, len, '{', '{');
      if (o >= len) break;
      size_t ob = o + 1;
      size_t e = block_end_m(text, ob, len);
      i = e < len ? e + 1 : len;
      continue;
    }
    if (c == '@') {
      size_t j = prelude_end(text, i, len, ';', '{');
      if (j >= len) break;
      const char* ps = text + i;
      const char* pe = text + j;
      if (text[j] == ';') {
        char* heap = prelude_blank(&ps, &pe);
        if (starts(ps, pe, "@import") && imp_fn && !sheet->prescan && pe - ps >= 9)
          css_import(sheet, ps + 7, pe);
        else if (starts(ps, pe, "@layer") && pe - ps >= 8 && is_ws(ps[6])) {
          // The statement form only registers its names, which fixes their ranks before any block
          // fills them.
          int parent = sheet->layer_depth ? sheet->layer_cur : 0;
          each_member(ps + 6, pe, [&](const char* a, const char* b) {
            layer_rank(sheet, a, b, parent);
            return false;
          });
        }
        free(heap);
        i = j + 1;
        continue;
      }
      size_t bs = j + 1;
      size_t be = block_end_m(text, bs, len);
      if (block_depth < kBlockDepth) at_block(sheet, text, ps, pe, bs, be);
      i = be < len ? be + 1 : len;
      continue;
    }
    // Qualified rule: the prelude runs to the first "{"; a "}" met first ends it.
    size_t j = prelude_end(text, i, len, '{', '}');
    if (j >= len) break;
    if (text[j] == '}') {
      i = j + 1;
      continue;
    }
    size_t bs = j + 1;
    // An unclosed last block runs to the end of the text and its rule is still kept.
    size_t be = block_end_m(text, bs, len);
    const char* ps = text + i;
    const char* pe = text + j;
    char* heap = prelude_blank(&ps, &pe);  // a selector reads as if its comments were blanks
    if (!parse_nested(sheet, ps, pe, text, bs, be)) qualified_rule(sheet, ps, pe, text + bs, text + be);
    free(heap);
    i = be < len ? be + 1 : len;
  }
  block_depth--;
}

namespace cssi {
int in_flat = 0;

void parse_flat(CssSheet* sheet, const char* text, size_t len) {
  int saved = bem_on, saved_flat = in_flat;
  // The memo is keyed by address, and rewritten text may lie where other text lay in the same
  // generation.
  bem_on = 0;
  in_flat = 1;  // rewritten text is never rewritten again, so malformed nesting cannot feed on itself
  parse_block(sheet, text, len);
  bem_on = saved;
  in_flat = saved_flat;
}
}  // namespace cssi
