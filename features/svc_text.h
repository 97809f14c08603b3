// Text helpers shared by the pages the site features build from outside services: a growing page buffer in a
// zone, HTML escaping, UTF-8 encoding and percent-encoding.
#pragma once
#include <cstddef>
#include <cstdint>

struct Zone;

// A page being written into a zone. It grows to twice the needed size plus 2; with a cap, a need beyond half of
// it grows straight to the cap, and a need beyond the cap fails. A piece that cannot be added is dropped whole
// and sets fail; the text is always NUL-terminated once anything was added.
struct SvcBuf {
  Zone* zone;
  char* p;
  size_t len;
  size_t cap;
  size_t limit;  // 0: no cap
  int32_t fail;
  int32_t sticky;
};

void svc_init(SvcBuf* b, Zone* zone, size_t limit, int sticky);
// 1 when the piece was added.
int svc_put(SvcBuf* b, const char* s, size_t n);
int svc_puts(SvcBuf* b, const char* s);
// printf-style; a piece longer than 1,023 bytes is cut.
int svc_printf(SvcBuf* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Adds text with '&', '<', '>' and '"' as entities; NUL bytes are left out.
int svc_esc(SvcBuf* b, const char* s, size_t n);

// Writes a code point in UTF-8 (1 to 4 bytes) into out (room for 4); surrogates and values above U+10FFFF
// become U+FFFD. Returns the byte count.
int svc_utf8(uint32_t cp, char* out);

// Percent-encodes s[0..n) into out: letters, digits, '-', '.', '_' and '~' stay, a space becomes '+' when
// plus_space is set, every other byte '%' and two upper-case hex digits. Stops when fewer than 5 bytes of out
// remain; returns the length written (out always terminated when size > 0).
size_t svc_pct(const char* s, size_t n, char* out, size_t size, int plus_space);

// Whether an address begins with "http://" or "https://" in any letter case.
int svc_is_http(const char* s, size_t n);
