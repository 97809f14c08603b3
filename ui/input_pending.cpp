// Calls into the browser core's page scripts and into the shell's choice lists, screenshots and about box, which
// are not built yet: each answers "not available" and notes the call, so that the input's tests can see what was
// asked.
#include <cstdio>
#include <cstring>

#include "base/lang.h"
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

namespace {

void not_available(const char* name) {
  pending_note(name, 0, 0);
  snprintf(status_msg, sizeof status_msg, "%s", TR("Funkcja niedostepna"));
  if (win) draw_status();
}

}  // namespace

int select_popup(FormField*, int32_t x, int32_t y) {
  pending_note("select_popup", x, y);
  return -1;
}
int mv_added;
// Weak: the real screenshot selection and about box replace these wherever they are linked in.
__attribute__((weak)) void shot_select() { not_available("shot_select"); }
__attribute__((weak)) void about_box() { not_available("about_box"); }
