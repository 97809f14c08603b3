// Ad-block filters: the subset of the common ad-block list syntax read from a folder of lists into three
// compact tables in one memory zone (blocked and allowed hosts, blocked host-and-path prefixes, element
// hiding rules), the hiding style sheet of a page, and the user's own hiding rules in "custom.txt".
#pragma once
#include <cstddef>
#include <cstdint>

// The public lists the user can switch on: option key of the "adblock" feature, file name in the filter
// folder and the address it is downloaded from.
struct FilterList {
  const char* option;
  const char* file;
  const char* source;
};
enum { FLT_LISTS = 5 };
extern const FilterList flists[FLT_LISTS];

// Reads the built-in rules and the folder's lists; returns hiding + host + path rules, 0 when memory or the
// zone failed (then nothing is loaded). The old tables are dropped first.
int flt_load(const char* dir);
void flt_free();
int flt_loaded();
// File names to leave out at the next load (at most 8; the texts must stay valid until then).
void flt_skip(const char* const* names, int n);

// 1 when the URL's host or a parent domain is blocked and not allowed, or a path rule of it matches.
int flt_block_url(const char* url);

// Whether the page uses the class or id name of this css_hash.
typedef int (*FltHasFn)(void* ctx, uint64_t key);
// The hiding style sheet for a page host (null: only rules without domains); has null counts every rule.
// Returns the length written (always terminated), 0 when size < 2 or nothing is loaded.
int flt_css(const char* host, FltHasFn has, void* ctx, char* out, size_t size);

// The user's own hiding rules. A rule for a host and selector goes to the user file and the live table
// (1), 0 when either is missing or unfit or the file cannot be written.
int flt_add_user(const char* dir, const char* host, const char* selector);
typedef void (*FltUserFn)(int n, const char* rule, void* ctx);
// Calls cb for each rule line, numbered from 1; returns the count.
int flt_user_list(const char* dir, FltUserFn cb, void* ctx);
// Removes the n-th rule line and writes the file anew; 1 when one was removed. The caller reloads.
int flt_user_del(const char* dir, int n);

// 1 when the line would give at least one rule (downloaded lists keep only such lines).
int flt_line_ok(const char* line, size_t len);
// Host plus path rules, and hiding rules (allow rules are not counted); 0 when not loaded.
void flt_counts(int* network, int* hiding);
// Bytes the tables' zone holds, 0 when not loaded.
uint64_t flt_mem();

// Selector helpers, exposed for the user-rule check and the fuzzer: the css_hash of the class or id name
// a rule is keyed on (0 for none), and whether a selector is outside what the hiding sheet can carry.
uint64_t sel_key(const char* sel, size_t len);
int sel_bad(const char* sel, size_t len);
// Domain list of a hiding rule ("a.com,~b.a.com" or with "|") against a page host.
int dom_match(const char* list, const char* host);
