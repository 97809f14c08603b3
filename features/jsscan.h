// Finding a page's scripts in its source before the page goes to the script add-on: the script elements
// outside comments, their kinds, and the addresses of the external ones. The browser and the add-on build
// this same file, so both count a page's script elements the same way. Also the built-in replacements for a
// few libraries that are not fetched.
#pragma once
#include <cstddef>
#include <cstdint>

enum { JS_SCAN_MAX = 48 };  // script elements looked at per page

enum JsScanState : int32_t { JS_INLINE = 0, JS_EXTERNAL = 1, JS_NO_ROOM = 2 };

// One script element; positions are byte offsets into the page.
struct JsScanEntry {
  uint64_t start;   // the "<" of "<script"
  uint64_t end;     // just after the closing tag's ">", or the page's end
  uint64_t cstart;  // the script text
  uint64_t cend;
  int32_t runnable;  // a script type (empty, *javascript*, *ecmascript* or "module")
  int32_t module;    // type exactly "module"
  int32_t state;     // JsScanState; JS_NO_ROOM only from js_scan_external
};

// The script elements of a page in page order, at most JS_SCAN_MAX; returns their number.
int scan(const char* html, size_t len, JsScanEntry* out);

// Lists the addresses of the runnable external scripts in page order: each is copied with its NUL into
// textbuf and urls[i] points at it. An address that does not fit into textbuf keeps its place as a null
// entry, so urls[n] always belongs to the n-th external script the add-on runs. Returns the number of
// entries (at most max).
int js_scan_external(const char* html, size_t len, char* textbuf, size_t textsize, const char** urls, int max);

// The value of an attribute of a start tag [tag, end): the name at the tag's start or after white space,
// in any case, then optional white space and "="; quoted or up to white space or ">". Copies at most
// out_size - 1 bytes with a NUL; 1 when found.
int tag_attr(const char* tag, const char* end, const char* name, char* out, size_t out_size);

// The built-in replacement source for the script at an address, or null.
const char* js_shim(const char* src);
// 1 when js_shim has a replacement, so the script is not fetched.
int js_shimmed(const char* src);
