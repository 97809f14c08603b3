// Korvane, the browser: program entry, start-up and shutdown.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/plat_amiga.h"

static const char version_text[] = "0.9.598";
static bool slog_on;

// One line into the start-up log, appended by opening, writing and closing, so that it survives a crash.
static void slog(const char* fmt, ...) {
  if (slog_on) return;
  char line[198];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = strlen(line);
  if (len > 197) len = 197;
  line[len++] = '\n';
  PlatFile fh = plat_fopen_a("PROGDIR:Log/Korvane-start.log");
  if (!fh) return;
  plat_fwrite(fh, line, int64_t(len));
  plat_fclose(fh);
}

static void rotate_start_log() {
  plat_fdelete("PROGDIR:Log/Korvane-start.old.log");
  plat_rename("PROGDIR:Log/Korvane-start.log", "PROGDIR:Log/Korvane-start.old.log");
  plat_fclose(plat_fopen_w("PROGDIR:Log/Korvane-start.log"));
}

int main(int, char**) {
  plat_mkdir("PROGDIR:User");
  plat_mkdir("PROGDIR:Log");
  rotate_start_log();
  slog("Korvane %s start (%s)", version_text, "Shell");

  slog("zamykanie: koniec");
  return 0;
}
