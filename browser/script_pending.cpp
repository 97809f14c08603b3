// The page scripts' event entry points until the script bridge is built: no event reaches a script. They are
// weak, so the bridge's own definitions take their place.
#include "browser/browser.h"

__attribute__((weak)) int js_fire(Browser*, Tab*, int, int, int* prevented, int* submit) {
  if (prevented) *prevented = 0;
  if (submit) *submit = 0;
  return 0;
}

__attribute__((weak)) int br_js_event(Browser*, Tab*, int) { return 0; }
