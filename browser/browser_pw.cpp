// The password manager's flows over the vault: filling logins, offering to save them after a submit, and the
// commands of about:passwords. Until the vault is linked in, nothing is filled or captured.
#include "browser/browser.h"

int32_t pw_show = -1;

int pw_capture(Tab*, Form*) { return 0; }
void pw_after_submit(Browser*) {}
int br_pw_fill(Browser*, Tab*) { return 0; }
void pw_after_load(Browser*, Tab*) {}
void pw_action(Browser*, const char*) {}
