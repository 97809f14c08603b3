// Calls into the browser core's page scripts that are not built yet: each answers "not available" and notes the
// call, so that the input's tests can see what was asked.
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "ui/ui_int.h"

PendingCall pending_log[16];
int pending_n;

void pending_note(const char* name, int32_t a, int32_t b) {
  PendingCall& c = pending_log[pending_n % 16];
  snprintf(c.name, sizeof c.name, "%s", name);
  c.a = a;
  c.b = b;
  pending_n++;
}

int mv_added;
