// The shell's modal exchanges: the system requester for questions and messages, the vault's password and the FTP
// login in small windows of their own, the choice list of a select control painted into the main window, and the
// about box.
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "ui/ui_int.h"

int ask(const char* title, const char* format, const char* buttons, const char* value) {
  struct EasyStruct es = {sizeof(struct EasyStruct), 0, reinterpret_cast<UBYTE*>(const_cast<char*>(title)),
                          reinterpret_cast<UBYTE*>(const_cast<char*>(format ? format : "")),
                          reinterpret_cast<UBYTE*>(const_cast<char*>(buttons))};
  IPTR args[1] = {IPTR(value)};
  return int(EasyRequestArgs(win, &es, nullptr, args));
}
