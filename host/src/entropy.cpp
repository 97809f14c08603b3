// entropy.resource over getrandom.
#include <proto/entropy.h>
#include <proto/exec.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

#include "internal.h"

namespace {

struct Library g_entropy_base = [] {
  struct Library b{};
  b.lib_Node.ln_Type = NT_RESOURCE;
  b.lib_Node.ln_Name = const_cast<char*>(ENTROPYNAME);
  b.lib_Version = 1;
  return b;
}();

struct Register {
  Register() { kvh_register_resource(ENTROPYNAME, &g_entropy_base); }
} g_register;

}  // namespace

// KVHOST_ENTROPY=fail gives nothing and KVHOST_ENTROPY=short:N at most N bytes a call, so tests can see what a
// program does when the source runs dry.
extern "C" ULONG ReadEntropy(APTR buffer, ULONG length) {
  if (const char* e = getenv("KVHOST_ENTROPY")) {
    if (!strcmp(e, "fail")) return 0;
    if (!strncmp(e, "short:", 6)) {
      const unsigned long n = strtoul(e + 6, nullptr, 10);
      if (n < length) length = ULONG(n);
    }
  }
  unsigned char* p = static_cast<unsigned char*>(buffer);
  ULONG done = 0;
  while (done < length) {
    ssize_t k = getrandom(p + done, length - done, 0);
    if (k < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += ULONG(k);
  }
  return done;
}
