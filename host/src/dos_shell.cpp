// SystemTagList: a small AmigaDOS command interpreter, never a host shell.
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include "dos_internal.h"
#include "internal.h"

extern "C" {

LONG SystemTagList(CONST_STRPTR command, const struct TagItem* tags) {
  (void)command;
  (void)tags;
  kvdos::set_err(ERROR_OBJECT_NOT_FOUND);
  return -1;
}

BOOL Execute(CONST_STRPTR command, BPTR input, BPTR output) {
  (void)command;
  (void)input;
  (void)output;
  return DOSFALSE;
}

}  // extern "C"
