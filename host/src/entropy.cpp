// entropy.resource over getrandom.
#include <proto/entropy.h>
#include <proto/exec.h>

#include <cerrno>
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

extern "C" ULONG ReadEntropy(APTR buffer, ULONG length) {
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
