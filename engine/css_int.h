// Private to the style engine's source files.
#pragma once
#include "engine/css.h"
#include "engine/css_ops.h"
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <initializer_list>

namespace cssi {

inline bool is_ws(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Trims white space at both ends of [*p, *e).
inline void trim(const char** p, const char** e) {
  while (*p < *e && is_ws((unsigned char)**p)) ++*p;
  while (*e > *p && is_ws((unsigned char)(*e)[-1])) --*e;
}
// Case-insensitive prefix test against a lower-case word.
inline bool istarts(const char* p, const char* e, const char* word) {
  size_t n = strlen(word);
  if ((size_t)(e - p) < n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower((unsigned char)p[i]) != word[i]) return false;
  return true;
}
inline bool starts(const char* p, const char* e, const char* word) {
  size_t n = strlen(word);
  return (size_t)(e - p) >= n && memcmp(p, word, n) == 0;
}
// Case-insensitive substring search of a lower-case word.
const char* ifind(const char* p, const char* e, const char* word);

// A CSS number (sign, digits, fraction, exponent) as a double; never NaN or infinity (huge values saturate).
// Returns the position after it, or p when no number starts there.
const char* read_double(const char* p, const char* e, double* out);

// Nesting budget shared by calc(), min/max/clamp, light-dark() and color-mix().
constexpr int kValueDepth = 16;
extern int value_depth;

// The sheet whose declarations are being parsed (content_str copies into it).
extern CssSheet* decl_sheet;

// Past the quoted string whose quote is t[i]: just after its closing quote, or after the line break or end that cuts
// it (escapes skipped).
inline size_t skip_string(const char* t, size_t i, size_t n) {
  const char q = t[i++];
  while (i < n && t[i] != q && t[i] != '\n') {
    if (t[i] == '\\') i++;
    i++;
  }
  return i + 1;
}
// Past the comment whose "/*" is at t[i]: just after its "*/", or n when it is never closed.
inline size_t skip_comment(const char* t, size_t i, size_t n) {
  const void* e = i + 2 < n ? memmem(t + i + 2, n - i - 2, "*/", 2) : nullptr;
  return e ? size_t(static_cast<const char*>(e) - t) + 2 : n;
}

// At a quote or a backslash: the last byte of that string or escape, so that brackets and commas in it do not
// split a selector list.
inline const char* skip_lit(const char* q, const char* e) {
  if (*q == '\\') return q + 1 < e ? q + 1 : q;
  char quote = *q;
  while (q + 1 < e && q[1] != quote) q += q[1] == '\\' && q + 2 < e ? 2 : 1;
  return q + 1 < e ? q + 1 : q;
}

// Block end from just after "{": the position of the matching "}" or len.
size_t block_end(const char* text, size_t from, size_t len);
// A prelude's end: the position of the first stop1 or stop2 outside strings, comments and escapes, or len.
size_t prelude_end(const char* text, size_t from, size_t len, char stop1, char stop2);
// Points [*p, *e) at a copy of the prelude with its comments blanked to spaces (strings and escapes kept), so that
// conditions and names read as a browser reads them. The copy lives in a module buffer until the next call; past
// its size it is a heap block, returned for the caller to free. Null, with the text left as it stands, when there
// is no comment (or no memory).
char* prelude_blank(const char** p, const char** e);

// The specificity that the last sel_expand's variant i adds back (an :is() counts as its most specific
// argument).
uint16_t css_exp_add(int i);
// A selector that is invalid CSS (unknown or foreign-prefixed pseudo-classes and elements outside :is() and
// :where(), unbalanced brackets, a dangling combinator): its whole rule is dropped.
bool sel_invalid(const char* p, const char* e);

// Media condition evaluation (media queries and @container).
int mq_cond(CssSheet* sheet, const char* p, const char* e, int depth);

}  // namespace cssi

// Custom-property table slot of a sheet (2048 slots, open addressing from hash & 0x7ff).
struct CssVarSlot {
  uint64_t hash;
  char* value;
  uint32_t seq;
};

namespace cssi {
CssVarSlot* var_find(CssSheet* sheet, uint64_t hash);

// Rewriting of nesting and @scope (flattened text parsed again).
int parse_nested(CssSheet* sheet, const char* ps, const char* pe, const char* text, size_t body_start,
                 size_t body_end);
void scope_block(CssSheet* sheet, const char* ps, const char* pe, const char* text, size_t body_start,
                 size_t body_end);
// Parses flattened text with the block-end memo off; while it runs (in_flat) nothing is rewritten again.
void parse_flat(CssSheet* sheet, const char* text, size_t len);
extern int in_flat;

// url() and @import targets that author style must not reach (the browser's internal addresses).
bool url_refused(const char* p, const char* e);

// The raw-text store of one rule's declarations (emptied per rule).
void rawtmp_reset();

// Name filter test of selector compiling (marks misses in the dropped-name bitmap).
int filt_has(const CssSheet* s, uint64_t h);

// The declaration compiler's output: records past CSS_DECL_OUT_MAX are never written; the declaration is then
// dropped whole (decl_over tells compile_decl_k).
extern bool decl_over;
struct DeclOut {
  CssDecl* d;
  int n;
  uint8_t imp;
  void put(const CssDecl& r) {
    if (n < CSS_DECL_OUT_MAX) d[n++] = r;
    else decl_over = true;
  }
  void num(int op, int64_t v) { put(CssDecl{(uint8_t)op, imp, 0, 0, {}, v}); }
  void len(int op, const CssDecl& l) { put(CssDecl{(uint8_t)op, imp, 1, l.unit, {}, l.value}); }
  void col(int op, uint64_t v) { put(CssDecl{(uint8_t)op, imp, 2, 0, {}, (int64_t)v}); }
};

// The CSS-wide keywords (inherit, initial, unset, revert and revert-layer), compiled to kind 5 records whose
// value is one of these codes; 0 for any other text.
enum { CSS_KW_INHERIT = 1, CSS_KW_INITIAL = 2, CSS_KW_UNSET = 3, CSS_KW_REVERT = 4 };
int css_wide(const char* v, int vl);
// Set once a revert record has been compiled: only then does the cascade keep the user agent's result.
extern int css_revert_seen;

// compile_decl that also tells whether the property is one the compiler knows (false: keep it raw).
int compile_decl_k(const char* name, int name_len, const char* value, int value_len, int important, CssDecl* out,
                   bool* known);

// The box part of the compiler (lengths, box shorthands, borders, position, transforms); false when the
// property is none of these.
bool compile_box(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out, int* count);
// Radii, shadows, overflow, flex, alignment, gaps, columns, tables, containers and grid placement.
bool compile_flex(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out, int* count);
// Backgrounds, masks and border images.
bool compile_bg(const char* n, int nl, const char* v, int vl, int imp, CssDecl* out, int* count);

// The base URL for url() and @import, and resolution against it (false when it cannot be had whole).
const char* base_url();
bool resolve_url(const char* url, char* out, size_t size);

// The element list of custom properties the cascade is using (null outside the cascade), and the element whose
// attributes attr() reads.
extern const CssVarNode* evars_cur;
extern ElementRecord* attr_el;
// An attribute of an element by name hash, from the matcher's attribute cache.
bool attr_value(ElementRecord* el, uint64_t name_hash, const char** val, int* len);

// Matcher caches cleared for a new sheet.
void match_caches_clear();
// The cascade's caches (keyed by addresses), cleared with them.
void cascade_caches_clear();
}  // namespace cssi
