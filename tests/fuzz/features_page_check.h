// The check both page fuzz targets make of a page a site feature wrote: every tag is one of the given names
// with attributes of the given names only, each as name="value" with no '<' or '>' inside the value.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#define FAIL()                                                   \
  do {                                                           \
    fprintf(stderr, "page check failed at line %d\n", __LINE__); \
    __builtin_trap();                                            \
  } while (0)

inline bool in_names(const std::string& name, const char* const* names) {
  for (; *names; names++)
    if (name == *names) return true;
  return false;
}

inline void check_page(const char* p, size_t n, const char* const* tags, const char* const* attrs) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != '<') continue;
    size_t k = i + 1;
    if (k < n && p[k] == '/') k++;
    size_t e = k;
    while (e < n && ((p[e] >= 'a' && p[e] <= 'z') || (p[e] >= '0' && p[e] <= '9'))) e++;
    if (!in_names(std::string(p + k, e - k), tags)) FAIL();
    while (e < n && p[e] == ' ') {
      size_t a = e + 1;
      while (a < n && p[a] >= 'a' && p[a] <= 'z') a++;
      if (!in_names(std::string(p + e + 1, a - e - 1), attrs)) FAIL();
      if (a + 1 >= n || p[a] != '=' || p[a + 1] != '"') FAIL();
      const char* q = static_cast<const char*>(memchr(p + a + 2, '"', n - a - 2));
      if (!q) FAIL();
      for (const char* c = p + a + 2; c < q; c++)
        if (*c == '<' || *c == '>') FAIL();
      e = size_t(q - p) + 1;
    }
    if (e >= n || p[e] != '>') FAIL();
  }
}
