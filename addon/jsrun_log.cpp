// The add-on's lines in the script log: one line per open, append and close, beside the browser's own lines.
#include <proto/dos.h>

#include <cstdio>
#include <cstring>

#include "addon/jsrun.h"

namespace {

// The path is copied: the request that named it is answered long before later lines are written.
char g_log[300];
JsClockFn g_now;

const char kFull[] = "--- dziennik pelny (4 MB): dalsze wpisy pominiete ---\n";

}  // namespace

void js_log_set(const char* path, JsClockFn clock) {
  if (!path || !*path || strlen(path) >= sizeof g_log) {
    g_log[0] = '\0';
  } else {
    snprintf(g_log, sizeof g_log, "%s", path);
  }
  if (clock) g_now = clock;
}

bool js_log_on() { return g_log[0] != '\0'; }

void jslog_v(const char* path, uint64_t ms, const char* fmt, va_list ap) {
  char text[1200];
  if (vsnprintf(text, sizeof text, fmt, ap) < 0) return;
  size_t n = strlen(text);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  for (size_t i = 0; i < n; i++)
    if (text[i] == '\n' || text[i] == '\r') text[i] = '|';

  BPTR fh = Open(path, MODE_READWRITE);
  if (!fh) return;
  Seek(fh, 0, OFFSET_END);
  const LONG at = Seek(fh, 0, OFFSET_CURRENT);
  if (at >= 0 && at < kJsLogCap) {
    // Line and full-log note go out in one write, so no other writer's line comes between them.
    char line[1200 + 32 + sizeof kFull];
    const uint64_t day = ms % 86400000u;
    int len = snprintf(line, sizeof line, "%02lu:%02lu:%02lu.%03lu JS %s\n", (unsigned long)(day / 3600000),
                       (unsigned long)(day / 60000 % 60), (unsigned long)(day / 1000 % 60),
                       (unsigned long)(day % 1000), text);
    if (len > 0 && size_t(len) < sizeof line) {
      if (at + len >= kJsLogCap) {
        memcpy(line + len, kFull, sizeof kFull - 1);
        len += int(sizeof kFull - 1);
      }
      Write(fh, line, len);
    }
  }
  Close(fh);
}

void js_logf(const char* fmt, ...) {
  if (!g_log[0]) return;
  va_list ap;
  va_start(ap, fmt);
  jslog_v(g_log, g_now ? g_now() : 0, fmt, ap);
  va_end(ap);
}

const char* js_log_url(const char* url, char* buf, size_t size) {
  if (!size) return "";
  buf[0] = '\0';
  if (!url) return buf;
  const size_t n = strcspn(url, "?#");
  snprintf(buf, size, "%.*s", int(n < size ? n : size - 1), url);
  return buf;
}
