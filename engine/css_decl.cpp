// Declaration blocks: the text between the braces into records, custom properties, var() and attr().
// Values that depend on the element (var() of redefined custom properties, attr(), container units) are kept
// as raw name/value text (kind 3), which the cascade resolves against the element.
#include "engine/css_int.h"
#include <cstdio>
#include <cstdlib>

using namespace cssi;

namespace {

// Turns the text of a declaration block into CssDecl records. parse_decls blanks out comments and
// passes the text to parse_decls0, which splits it into names and values and then compiles each
// pair, stores it as a variable, or keeps it as raw text. The choice hangs on evars_cur: while it
// is null, values that need the element are postponed; once it is set, var() is expanded against
// that list and the result compiled. Working state sits in file-level buffers and globals, so
// blocks are parsed one at a time, and text taken from g_rawtmp lasts only until rawtmp_reset.
char g_rawtmp[98304];
size_t g_rawtmp_used = 0;

// The value points into the text of the block being parsed and has no NUL at its end, hence the
// separate length. Entries must not outlive the parse_decls0 call that made them.
struct LocalVar {
  uint64_t hash;
  const char* value;
  int len;
};
LocalVar g_local[12];
int g_n_local = 0;

// Scratch copy for blocks shorter than this buffer; parse_decls takes longer ones from the heap.
char g_nocomment[4096];

// Longest custom property value the sheet table keeps, without its NUL. The buffers in var_set are
// sized from it, so they grow with it.
constexpr int kVarMax = 400;
// A kind 3 record is made only for values shorter than this.
constexpr int kRawMax = 600;

// Name and value pairs that stand in for "all: initial" and "all: unset". Each pair goes through
// the normal compiler, so the values are ordinary CSS text.
const char* const kReset[25][2] = {
    {"display", "inline"},       {"margin", "0"},          {"padding", "0"},           {"border", "0"},
    {"border-radius", "0"},      {"background", "none"},   {"color", "inherit"},       {"font-size", "inherit"},
    {"font-weight", "inherit"},  {"font-style", "inherit"}, {"text-decoration", "none"}, {"position", "static"},
    {"float", "none"},           {"width", "auto"},        {"height", "auto"},         {"min-width", "0"},
    {"max-width", "none"},       {"min-height", "0"},      {"max-height", "none"},     {"box-sizing", "content-box"},
    {"opacity", "1"},            {"transform", "none"},    {"z-index", "auto"},        {"overflow", "visible"},
    {"flex", "0 1 auto"}};

}  // namespace

namespace cssi {
// Custom properties of the element being resolved, as a linked list. Null means there is no
// element yet, and it is this that lets parse_decls0 emit kind 3 records; with a list set, the
// same values are worked out on the spot.
const CssVarNode* evars_cur = nullptr;
// Hands the whole buffer out again from the start, so records that point into it must be finished
// with before this is called.
void rawtmp_reset() { g_rawtmp_used = 0; }
}  // namespace cssi

void* rawtmp_alloc(CssSheet* sheet, size_t n) {
  if (sheet && sheet->raw_values) {
    // A full buffer yields null and the caller drops its record; nothing already handed out moves.
    if (g_rawtmp_used + n > sizeof g_rawtmp) return nullptr;
    void* p = g_rawtmp + g_rawtmp_used;
    // Rounds up to a multiple of 8, so 13 bytes take 16. The buffer size is itself a multiple of
    // 8, so rounding an accepted request cannot push the counter past the end.
    g_rawtmp_used += (n + 7) & ~(size_t)7;
    return p;
  }
  return salloc(sheet, n);
}

// "name" NUL "value" NUL in the raw store.
static const char* raw_pair(CssSheet* sheet, const char* n, int nl, const char* v, int vl) {
  // The extra 2 bytes are the two NULs: "color" and "red" take 5 + 3 + 2 = 10 bytes, with the
  // value starting at offset 6.
  char* t = (char*)rawtmp_alloc(sheet, (size_t)nl + (size_t)vl + 2);
  if (!t) return nullptr;
  memcpy(t, n, (size_t)nl);
  t[nl] = 0;
  memcpy(t + nl + 1, v, (size_t)vl);
  t[nl + 1 + vl] = 0;
  return t;
}

// The record carries the address of the name/value pair in its value field, so it is valid only as
// long as that store. Returns 1 or 0, which callers add straight to their count. It does not check
// for room in out; the caller must have one free entry.
static int raw_record(CssSheet* sheet, int kind, int op, const char* n, int nl, const char* v, int vl, int imp,
                      CssDecl* out) {
  const char* t = raw_pair(sheet, n, nl, v, vl);
  if (!t) return 0;
  CssDecl d{};
  d.op = (uint8_t)op;
  d.kind = (uint8_t)kind;
  d.important = (uint8_t)imp;
  d.value = (int64_t)(intptr_t)t;
  *out = d;
  return 1;
}

// One property with a final value, for the declaration compiler.
static int compile_one(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out,
                       int room) {
  if (room < 1) return 0;
  // Compiled into a full-sized local array first, because a shorthand may yield more records than
  // the caller has room for; the surplus is cut off.
  CssDecl tmp[CSS_DECL_OUT_MAX];
  bool known;
  int c = compile_decl_k(n, nl, v, vl, imp, tmp, &known);
  if (!known) return 0;
  if (c > room) c = room;
  memcpy(out, tmp, sizeof(CssDecl) * (size_t)c);
  return c;
}

// Open addressing with linear probing over 2048 slots, where a zero hash marks a free slot. With
// create unset it only looks up, and it does not allocate the table.
static CssVarSlot* var_slot(CssSheet* sheet, uint64_t hash, bool create) {
  if (!sheet->vars) {
    if (!create) return nullptr;
    sheet->vars = (CssVarSlot*)salloc(sheet, sizeof(CssVarSlot) * 2048);
    if (!sheet->vars) return nullptr;
    memset(sheet->vars, 0, sizeof(CssVarSlot) * 2048);
  }
  for (int i = 0, s = (int)(hash & 0x7ff); i < 2048; i++, s = (s + 1) & 0x7ff) {
    CssVarSlot* v = &sheet->vars[s];
    if (v->hash == hash) return v;
    if (v->hash == 0) {
      // Stops filling at 1536 of 2048 slots, three quarters, so that probe runs stay short and a
      // search for an absent name soon meets a free slot.
      if (!create || sheet->n_vars >= 1536) return nullptr;
      v->hash = hash;
      sheet->n_vars++;
      return v;
    }
  }
  return nullptr;
}

void var_set(CssSheet* sheet, const char* name, int name_len, const char* value, int value_len) {
  if (!sheet) return;
  const char* p = value;
  const char* e = value + value_len;
  trim(&p, &e);
  // An overlong value is ignored and an earlier value of the same name stays in force.
  if (e - p > kVarMax) return;
  char buf[kVarMax + 1];
  int n = (int)(e - p);
  memcpy(buf, p, (size_t)n);
  buf[n] = 0;
  // Only a value that is one single url() is made absolute. The search for a second parenthesis
  // rules out text such as url(a) format(b), which also starts with url( and ends with a
  // parenthesis.
  if (istarts(p, e, "url(") && e[-1] == ')' && !memchr(p + 4, '(', (size_t)(e - p - 4))) {
    const char* u = p + 4;
    const char* ue = e - 1;
    trim(&u, &ue);
    if (ue > u && (*u == '"' || *u == '\'')) u++;
    if (ue > u && (ue[-1] == '"' || ue[-1] == '\'')) ue--;
    char rel[kVarMax + 1];
    memcpy(rel, u, (size_t)(ue - u));
    rel[ue - u] = 0;
    // If the address is refused, cannot be resolved, or would exceed the limit with the 7
    // characters of url("") around it, buf keeps the text as written.
    char abs[kVarMax + 1];
    if (!url_refused(u, ue) && resolve_url(rel, abs, sizeof abs) && strlen(abs) + 7 <= kVarMax)
      n = snprintf(buf, sizeof buf, "url(\"%s\")", abs);
  }
  CssVarSlot* v = var_slot(sheet, css_hash(name, (size_t)name_len), true);
  if (!v) return;
  if (sheet->prescan) v->seq = (uint32_t)sheet->parse_seq;
  else if (v->seq == (uint32_t)sheet->parse_seq && v->value) return;  // the prescan of this parse wins
  // The current string's length is the only capacity known, so a value is overwritten in place
  // only if the new one is no longer. Going from 10 characters to 4 and then to 8 takes a new
  // block.
  if (v->value && strlen(v->value) >= (size_t)n) {
    memcpy(v->value, buf, (size_t)n + 1);
    return;
  }
  char* c = (char*)salloc(sheet, (size_t)n + 1);
  if (!c) return;
  memcpy(c, buf, (size_t)n + 1);
  v->value = c;
}

// The bitmap has 2048 bits indexed by the low 11 bits of the hash, so two names can share a bit. A
// clash only makes the answer yes too often, which costs a postponed value.
static bool var_bit(const uint8_t* bits, uint64_t h) {
  unsigned b = (unsigned)(h & 2047);
  return bits[b >> 3] >> (b & 7) & 1;
}

// Tells whether the text names a variable that cannot be settled from the sheet table alone: its
// var_defined bit is set or the table has no entry for it. One such name is enough to postpone the
// whole value.
int uses_vover(CssSheet* sheet, const char* text, int len) {
  const char* e = text + len;
  for (const char* p = text; (p = (const char*)memmem(p, (size_t)(e - p), "var(--", 6)); p += 6) {
    const char* n = p + 4;
    const char* q = n;
    while (q < e && *q != ')' && *q != ',' && !is_ws(*q)) q++;
    uint64_t h = css_hash(n, (size_t)(q - n));
    if (var_bit(sheet->var_defined, h) || !var_find(sheet, h)) return 1;
  }
  return 0;
}

// A custom property's value by name: the block's own list, the element's list, then the sheet table.
static const char* var_lookup(CssSheet* sheet, uint64_t h, int* len) {
  // Searched from the end, so the latest definition of a name within the block wins.
  for (int i = g_n_local - 1; i >= 0; i--)
    if (g_local[i].hash == h) {
      *len = g_local[i].len;
      return g_local[i].value;
    }
  // The step limit ends the walk even if the list is very long or loops back on itself.
  int seen = 0;
  for (const CssVarNode* n = evars_cur; n && seen < 8192; n = n->next, seen++)
    if (n->hash == h) {
      *len = (int)strlen(n->value);
      return n->value;
    }
  if (CssVarSlot* v = var_find(sheet, h))
    if (v->value) {
      *len = (int)strlen(v->value);
      return v->value;
    }
  return nullptr;
}

// var() expansions one top-level substitution may make: values naming others many times over would
// otherwise fan out exponentially within the depth limit.
static constexpr int kVarSteps = 512;
static int g_var_steps = 0;

// Expands var() recursively into out and returns the length, or -1 on failure, when out may hold a
// partial result without a NUL. Values that refer to each other in a circle end at the depth
// limit.
int var_subst(CssSheet* sheet, const char* text, int len, char* out, int cap, int depth) {
  if (depth == 0) g_var_steps = 0;
  if (depth > 12 || cap < 1) return -1;
  int o = 0;
  const char* p = text;
  const char* e = text + len;
  auto put = [&](const char* s, int n) {
    if (o + n >= cap) return false;
    memcpy(out + o, s, (size_t)n);
    o += n;
    return true;
  };
  while (p < e) {
    const char* v = (const char*)memmem(p, (size_t)(e - p), "var(", 4);
    if (!v) {
      if (!put(p, (int)(e - p))) return -1;
      break;
    }
    if (!put(p, (int)(v - p))) return -1;
    const char* a = v + 4;
    int d = 1;
    const char* q = a;
    const char* comma = nullptr;
    // Finds the matching parenthesis and the first comma at the outer level. In var(--a,
    // rgb(1,2,3)) that is the comma after --a; the later ones belong to the fallback.
    for (; q < e; q++) {
      if (*q == '(') d++;
      else if (*q == ')' && --d == 0) break;
      else if (*q == ',' && d == 1 && !comma) comma = q;
    }
    css_dbg_var_steps++;
    if (q >= e || ++g_var_steps > kVarSteps) return -1;
    const char* ns = a;
    const char* ne = comma ? comma : q;
    trim(&ns, &ne);
    int vl = 0;
    const char* val = var_lookup(sheet, css_hash(ns, (size_t)(ne - ns)), &vl);
    const char* src = val;
    int sl = vl;
    if (!src && comma) {
      src = comma + 1;
      sl = (int)(q - src);
    }
    if (!src) return -1;
    // The replacement is expanded directly behind the text written so far, with the remaining
    // capacity, so no temporary buffer is needed per level.
    int r = var_subst(sheet, src, sl, out + o, cap - o, depth + 1);
    if (r < 0) return -1;
    o += r;
    p = q + 1;
  }
  out[o] = 0;
  return o;
}

// Replaces attr() with attribute values of attr_el. The caller must supply at least 1024 bytes in
// out, since the capacity is fixed here and not passed in.
int attr_subst(const char* text, int len, char* out) {
  const int cap = 1024;
  int o = 0;
  const char* p = text;
  const char* e = text + len;
  auto put = [&](const char* s, int n) {
    if (o + n > cap - 1) return false;
    memcpy(out + o, s, (size_t)n);
    o += n;
    return true;
  };
  while (p < e) {
    const char* a = ifind(p, e, "attr(");
    while (a && a > text && (is_alnum(a[-1]) || a[-1] == '-')) a = ifind(a + 5, e, "attr(");
    if (!a) {
      if (!put(p, (int)(e - p))) return -1;
      break;
    }
    if (!put(p, (int)(a - p))) return -1;
    const char* s = a + 5;
    int d = 1;
    const char* q = s;
    for (; q < e; q++) {
      if (*q == '(') d++;
      else if (*q == ')' && --d == 0) break;
    }
    if (q >= e) return -1;
    const char* comma = nullptr;
    // Commas inside nested parentheses, as in a type() argument, do not start the fallback.
    d = 0;
    for (const char* c = s; c < q; c++) {
      if (*c == '(') d++;
      else if (*c == ')') d--;
      else if (*c == ',' && d == 0) {
        comma = c;
        break;
      }
    }
    const char* te = comma ? comma : q;
    const char* t = s;
    while (t < te && is_ws(*t)) t++;
    const char* nm = t;
    while (t < te && !is_ws(*t)) t++;
    const char* nme = t;
    while (t < te && is_ws(*t)) t++;
    const char* unit = nullptr;
    int unit_len = 0;
    if (t < te) {
      const char* u = t;
      while (t < te && !is_ws(*t)) t++;
      // A plain word after the name is a unit to append: attr(data-w px) with the attribute "40"
      // gives "40px". type() and string add nothing.
      if (!istarts(u, te, "type(") && !ieq(u, (int)(t - u), "string")) unit = u, unit_len = (int)(t - u);
    }
    const char* val;
    int vl;
    if (attr_value(attr_el, css_hash(nm, (size_t)(nme - nm)), &val, &vl)) {
      if (!put(val, vl) || (unit && !put(unit, unit_len))) return -1;
    } else if (comma) {
      const char* f = comma + 1;
      while (f < q && is_ws(*f)) f++;
      if (!put(f, (int)(q - f))) return -1;
    } else {
      return -1;
    }
    p = q + 1;
  }
  out[o] = 0;
  return o;
}

int parse_decls(CssSheet* sheet, const char* text, int len, CssDecl* out, int max) {
  if (!text || len <= 0) return 0;
  // Text without a comment opener is parsed in place, which saves the copy.
  if (!memmem(text, (size_t)len, "/*", 2)) return parse_decls0(sheet, text, len, out, max);
  char* buf = len < (int)sizeof g_nocomment ? g_nocomment : (char*)malloc((size_t)len + 1);
  if (!buf) return parse_decls0(sheet, text, len, out, max);
  memcpy(buf, text, (size_t)len);
  for (int i = 0; i + 1 < len; i++) {
    if (buf[i] == '"' || buf[i] == '\'') {  // "/*" in a string is text; the string ends as the value reader ends it
      i = (int)skip_string(buf, (size_t)i, (size_t)len) - 1;
      continue;
    }
    if (buf[i] != '/' || buf[i + 1] != '*') continue;
    int j = i + 2;
    while (j + 1 < len && !(buf[j] == '*' && buf[j + 1] == '/')) j++;
    int end = j + 1 < len ? j + 2 : len;
    // Blanks of equal length keep tokens on both sides apart and leave len valid. An unclosed
    // comment is blanked to the end of the text.
    memset(buf + i, ' ', (size_t)(end - i));
    i = end - 1;
  }
  // The copy may be released afterwards because raw records hold their own copies and the local
  // list is emptied before the return.
  int n = parse_decls0(sheet, buf, len, out, max);
  if (buf != g_nocomment) free(buf);
  return n;
}

// A margin or padding whose calc() mixes a percentage with pixels: the percentage is of the containing block,
// which only the cascade knows.
static bool box_pct_calc(const char* n, int nl, const char* v, int vl) {
  const char* e = v + vl;
  return (istarts(n, n + nl, "margin") || istarts(n, n + nl, "padding")) && memchr(v, '%', (size_t)vl) &&
         (ifind(v, e, "calc(") || ifind(v, e, "min(") || ifind(v, e, "max(") || ifind(v, e, "clamp("));
}

// A calc(), min(), max() or clamp() holding an em length, which only the cascade can resolve.
static bool calc_em(const char* v, int vl) {
  const char* e = v + vl;
  if (!(ifind(v, e, "calc(") || ifind(v, e, "min(") || ifind(v, e, "max(") || ifind(v, e, "clamp("))) return false;
  // Starts one character in so that p[-1] exists. The digit or dot before the unit accepts 1.5em
  // but not 2rem, where an r comes first.
  for (const char* p = v + 1; p + 1 < e; p++)
    if (lower(p[0]) == 'e' && lower(p[1]) == 'm' && (is_digit(p[-1]) || p[-1] == '.') &&
        (p + 2 == e || !is_alnum(p[2])))
      return true;
  return false;
}

int parse_decls0(CssSheet* sheet, const char* text, int len, CssDecl* out, int max) {
  if (!text || len <= 0 || max <= 0) return 0;
  if (sheet) g_vw = sheet->viewport_w;
  // Saved and put back because the compiler reads the sheet through this global and the caller may
  // have set its own.
  CssSheet* saved_sheet = decl_sheet;
  decl_sheet = sheet;
  g_n_local = 0;
  bool prescan = sheet && sheet->prescan;
  int count = 0;
  const char* p = text;
  const char* e = text + len;
  // Each pass starts with at least one free entry and adds at most one raw record, so raw_record
  // can write without a check; compile_one gets the exact room left.
  while (p < e && count < max) {
    while (p < e && (is_ws(*p) || *p == ';')) p++;
    if (p >= e) break;
    const char* ns = p;
    while (p < e && *p != ':' && *p != ';') p++;
    const char* ne = p;
    while (ne > ns && is_ws(ne[-1])) ne--;
    // A piece without a colon is skipped up to its semicolon, and parsing goes on with the next
    // declaration.
    if (p >= e || *p != ':') continue;
    p++;
    const char* vs = p;
    int depth = 0;
    const char* bang = nullptr;  // the first '!' outside strings and parentheses: only that one can be a priority
    // A semicolon inside quotes or parentheses does not end the value, so
    // url(data:image/png;base64,AA) stays whole. A newline ends an unclosed string.
    while (p < e) {
      char c = *p;
      if (c == '"' || c == '\'') {
        p++;
        while (p < e && *p != c && *p != '\n') p += *p == '\\' && p + 1 < e ? 2 : 1;
        if (p < e) p++;
        continue;
      }
      if (c == '(') depth++;
      else if (c == ')') depth--;
      else if (c == ';' && depth <= 0) break;
      else if (c == '!' && depth <= 0 && !bang) bang = p;
      p++;
    }
    const char* ve = p;
    trim(&vs, &ve);
    int important = 0;
    if (bang) {
      if (!ifind(bang, ve, "important")) continue;
      important = 1;
      ve = bang;
    }
    while (ve > vs && is_ws(ve[-1])) ve--;
    int nl = (int)(ne - ns), vl = (int)(ve - vs);
    if (nl <= 0) continue;
    if (nl >= 3 && ns[0] == '-' && ns[1] == '-') {
      uint64_t h = css_hash(ns, (size_t)nl);
      // Only root rules of a sheet that is not full feed the shared table. Elsewhere the
      // definition goes to the block's list, and to a kind 4 record if needed.
      if (!sheet || !sheet->in_root_rule || sheet->full) {
        if (g_n_local < 12) g_local[g_n_local++] = {h, vs, vl};
        if (sheet && !prescan && count < max &&
            (var_bit(sheet->var_used, h) || var_bit(sheet->var_defined, h) || !var_find(sheet, h)) && vl < kVarMax)
          count += raw_record(sheet, 4, OP_NONE, ns, nl, vs, vl, important, out + count);
      } else {
        var_set(sheet, ns, nl, vs, vl);
      }
      continue;
    }
    // The prescan collects custom properties only and yields no records.
    if (prescan) continue;
    if (ieq(ns, nl, "all") && (ieq(vs, vl, "initial") || ieq(vs, vl, "unset"))) {
      for (auto& r : kReset) {
        if (count >= max) break;
        count += compile_one(r[0], (int)strlen(r[0]), r[1], (int)strlen(r[1]), important, out + count,
                             max - count);
      }
      continue;
    }
    if (ns[0] == '-' && !ieq(ns, nl, "-webkit-line-clamp")) continue;
    bool fsize = ieq(ns, nl, "font-size");
    bool fontish = fsize || ieq(ns, nl, "font");  // raw records that carry a font size take part in its pass
    if (fsize && vl < 120 && sheet && !evars_cur && ifind(vs, ve, "cq")) {
      count += raw_record(sheet, 3, OP_FONT_SIZE, ns, nl, vs, vl, important, out + count);
      continue;
    }
    if (vl >= 6 && sheet && ifind(vs, ve, "attr(")) {
      if (vl < kRawMax && !evars_cur) {
        count += raw_record(sheet, 3, fontish ? OP_FONT_SIZE : OP_NONE, ns, nl, vs, vl, important, out + count);
        continue;
      }
    }
    if (vl >= 5 && memmem(vs, (size_t)vl, "var(", 4)) {
      // When postponed, r is -1 and the raw branch below keeps the original text.
      bool postpone = sheet && !evars_cur && uses_vover(sheet, vs, vl);
      char sub[1024];
      int r = postpone ? -1 : var_subst(sheet, vs, vl, sub, (int)sizeof sub, 0);
      // The em may come from the variable, so the test runs on the expanded text, while the record
      // keeps the unexpanded one.
      if (r > 0 && sheet && !evars_cur && vl < kRawMax && calc_em(sub, r)) {
        count += raw_record(sheet, 3, fontish ? OP_FONT_SIZE : OP_NONE, ns, nl, vs, vl, important, out + count);
      } else if (r > 0) {
        int c = compile_one(ns, nl, sub, r, important, out + count, max - count);
        // A substituted value the property does not take leaves it unset.
        if (!c) c = compile_one(ns, nl, "unset", 5, important, out + count, max - count);
        count += c;
      } else if (vl < kRawMax && sheet && !evars_cur) {
        count += raw_record(sheet, 3, fontish ? OP_FONT_SIZE : OP_NONE, ns, nl, vs, vl, important, out + count);
      }
      continue;
    }
    // calc() with em needs the element's font size; font-size with a percentage and pixels the parent's.
    if (vl >= 6 && sheet && !evars_cur && vl < kRawMax && !ieq(ns, nl, "line-height") &&
        (calc_em(vs, vl) || (fsize && ifind(vs, ve, "%") && ifind(vs, ve, "calc(")) || box_pct_calc(ns, nl, vs, vl))) {
      count += raw_record(sheet, 3, fontish ? OP_FONT_SIZE : OP_NONE, ns, nl, vs, vl, important, out + count);
      continue;
    }
    count += compile_one(ns, nl, vs, vl, important, out + count, max - count);
  }
  decl_sheet = saved_sheet;
  g_n_local = 0;  // its entries point into this block's text
  return count;
}
