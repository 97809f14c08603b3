// The view-source highlighter: HTML, CSS or JavaScript source turned into a page of coloured runs in one lexical
// pass into the caller's buffer. It never allocates and never fails on malformed input.
#pragma once
#include <cstddef>

enum SrcKind : int { SRC_HTML = 0, SRC_CSS = 1, SRC_JS = 2 };

// Writes the page (NUL-terminated) and answers its length, or 0 when `size` is below 84 bytes. A source that does
// not fit gives a truncated page that is still closed.
size_t src_highlight(const char* src, size_t len, int kind, char* out, size_t size);
