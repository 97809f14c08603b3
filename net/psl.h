// Public suffixes (the Public Suffix List, ICANN and private sections, built into the program): names under
// which anyone may register their own site, such as com, co.uk, ne.jp or github.io.
#pragma once

// 1 when name (lower or upper case, a trailing dot ignored) is itself a public suffix.
int psl_is_suffix(const char* name);
