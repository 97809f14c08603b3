// The page debug log: unbuffered lines that survive a crash.
#include <proto/dos.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/html.h"
#include "render/amiga_page_int.h"

namespace {

BPTR dbg_fh = 0;
constexpr int kLineMax = 297;

// Query strings may carry tokens: every address in a line loses its "?..." up to the end of the address.
void cut_queries(char* s) {
  char* p = s;
  while ((p = strstr(p, "://")) != nullptr) {
    p += 3;
    char* end = p;
    while (*end && *end != ' ' && *end != '"' && *end != '\'' && *end != '>' && *end != ')' && *end != '\t') end++;
    char* q = static_cast<char*>(memchr(p, '?', size_t(end - p)));
    if (!q) {
      p = end;
      continue;
    }
    // Keep a fragment's absence of meaning simple: drop the query and whatever follows it in the address.
    memmove(q, end, strlen(end) + 1);
    p = q;
  }
}

void write_line(char* buf) {
  cut_queries(buf);
  size_t n = strlen(buf);
  buf[n++] = '\n';
  Write(dbg_fh, buf, LONG(n));
  Flush(dbg_fh);
}

}  // namespace

int pg_log_secret = 0;

void pg_debug_open() {
  if (dbg_fh) return;
  dbg_fh = Open("PROGDIR:Log/Korvane.log", MODE_NEWFILE);
  if (!dbg_fh) dbg_fh = Open("T:Korvane.log", MODE_NEWFILE);
  if (dbg_fh) dbg("Korvane %s - dziennik", "0.9.598");
}

void pg_debug_close() {
  if (!dbg_fh) return;
  Close(dbg_fh);
  dbg_fh = 0;
}

int pg_debug_on() { return dbg_fh ? 1 : 0; }

void dbg(const char* fmt, ...) {
  if (!dbg_fh) return;
  char buf[kLineMax + 2];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, kLineMax + 1, fmt, ap);
  va_end(ap);
  write_line(buf);
}

void pg_logf(const char* fmt, ...) {
  if (!dbg_fh) return;
  char buf[240];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  dbg("%s", buf);
}

void pg_log_key(uint32_t raw, uint32_t qualifiers) {
  // A key typed into a password field or the vault dialog is never written down.
  if (pg_log_secret || (pg_focus && pg_focus->type == FT_PASSWORD)) return;
  dbg("klawisz: raw 0x%02X, kwalifikatory 0x%04X", unsigned(raw), unsigned(qualifiers));
}

void pg_log_field(const char* name, int type, int menu, int event, int page_menu) {
  dbg("pole: '%s' typ %d menu %d ev %d (menu strony: %d)", name ? name : "", type, menu, event, page_menu);
}
