// Calls into the browser core's page scripts and into the shell's menus, panels and choice lists, which are not
// built yet: each answers "not available" and notes the call, so that the input's tests can see what was asked.
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "ui/ui_int.h"

PendingCall pending_log[16];
int pending_n;
const ElementPath* ctx_el;
PageImage* ctx_imgp;
char ctx_url[1536];

void pending_note(const char* name, int32_t a, int32_t b) {
  PendingCall& c = pending_log[pending_n % 16];
  snprintf(c.name, sizeof c.name, "%s", name);
  c.a = a;
  c.b = b;
  pending_n++;
}

int mv_added;
void open_ctx(int kind, int index, int32_t x, int32_t y) {
  pending_note("open_ctx", kind, index);
  (void)x;
  (void)y;
}
int ctx_action(int row) {
  pending_note("ctx_action", row, 0);
  return 1;
}
int ctx_row_at(int32_t, int32_t) { return -1; }
int panel_click(int32_t x, int32_t y) {
  pending_note("panel_click", x, y);
  return 1;
}
void open_docmenu(int menu, int32_t x, int32_t y) {
  pending_note("open_docmenu", menu, 0);
  (void)x;
  (void)y;
}
