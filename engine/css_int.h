// Private to the style engine's source files.
#pragma once
#include "engine/css.h"
#include <cstring>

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

// Block end from just after "{": the position of the matching "}" or len.
size_t block_end(const char* text, size_t from, size_t len);

// Media condition evaluation (media queries and @container).
int mq_cond(CssSheet* sheet, const char* p, const char* e, int depth);

}  // namespace cssi
