// Public suffix lookup over the table built from the list at build time: the prevailing rule is an exception
// when one matches, else the matching rule with the most labels, else the top-level label alone.
#include "net/psl.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

#include "psl_table.inc"

constexpr int kCount = int(sizeof kPslEntries / sizeof kPslEntries[0]);

const char* name_of(uint32_t e) { return kPslNames + (e >> 3); }

// Whether the table has name with the kind (0 a name, 1 a wildcard over it, 2 an exception).
bool has(const char* name, unsigned kind) {
  int lo = 0, hi = kCount;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = strcmp(name_of(kPslEntries[mid]), name);
    if (c < 0 || (c == 0 && (kPslEntries[mid] & 3) < kind))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < kCount && strcmp(name_of(kPslEntries[lo]), name) == 0 && (kPslEntries[lo] & 3) == kind;
}

}  // namespace

int psl_is_suffix(const char* name) {
  if (!name) return 0;
  char d[256];
  size_t n = 0;
  for (; name[n] && n < sizeof d - 1; n++) d[n] = char(tolower(static_cast<unsigned char>(name[n])));
  if (name[n]) return 0;
  while (n > 0 && d[n - 1] == '.') n--;
  d[n] = 0;
  if (n == 0 || d[0] == '.') return 0;
  // Label starts, left to right.
  int starts[128];
  int labels = 0;
  starts[labels++] = 0;
  for (size_t i = 0; i < n; i++) {
    if (d[i] != '.') continue;
    if (d[i + 1] == '.' || d[i + 1] == 0 || labels >= 128) return 0;
    starts[labels++] = int(i + 1);
  }
  // The public suffix in labels: at least the top-level label (the implicit rule "*").
  int suffix = 1;
  for (int i = labels - 1; i >= 0; i--) {
    const char* s = d + starts[i];
    const int len = labels - i;
    if (has(s, 2)) {
      // An exception prevails: its suffix is the rule without its leftmost label.
      suffix = len - 1;
      break;
    }
    if (has(s, 0) && len > suffix) suffix = len;
    if (i + 1 < labels && has(d + starts[i + 1], 1) && len > suffix) suffix = len;
  }
  return suffix == labels ? 1 : 0;
}
