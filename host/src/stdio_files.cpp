// C stdio on AmigaDOS names: the name is resolved as dos resolves it, the stream is the host's own.
#include <kvhost/stdio.h>

#include <cerrno>

#include "dos_internal.h"

#undef fopen
#undef remove

extern "C" {

FILE* kvh_fopen(const char* name, const char* mode) {
  char host[4096];
  if (!name || !mode || !kvh_dos_host_path(name, host, sizeof host)) {
    errno = ENOENT;
    return nullptr;
  }
  return std::fopen(host, mode);
}

int kvh_remove(const char* name) {
  char host[4096];
  if (!name || !kvh_dos_host_path(name, host, sizeof host)) {
    errno = ENOENT;
    return -1;
  }
  return std::remove(host);
}

}  // extern "C"
