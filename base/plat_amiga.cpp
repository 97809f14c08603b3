// Platform layer over exec.library and dos.library.
#include "base/plat_amiga.h"

#include <cstdio>
#include <cstring>

#include <proto/exec.h>

// The entropy source of the TLS layer, in the network library. Weak so that programs and tests without the
// network still link; without it there is no entropy.
extern "C" int mbedtls_hardware_poll(void* data, unsigned char* output, size_t len, size_t* olen)
    __attribute__((weak));

namespace {

uint64_t g_ticks;

}  // namespace

PlatPool* plat_pool_create(uint32_t puddle) {
  if (puddle == 0) puddle = 16384;
  PlatPool* p = static_cast<PlatPool*>(AllocVec(sizeof(PlatPool), MEMF_ANY | MEMF_CLEAR));
  if (!p) return nullptr;
  const ULONG thresh = puddle < 4096 ? puddle : 4096;
  p->pool = CreatePool(MEMF_ANY, puddle, thresh);
  if (!p->pool) {
    FreeVec(p);
    return nullptr;
  }
  p->puddle = puddle;
  return p;
}

void plat_pool_destroy(PlatPool* p) {
  if (!p) return;
  DeletePool(p->pool);
  FreeVec(p);
}

void* plat_pool_alloc(PlatPool* p, uint64_t size) {
  if (!p || size == 0 || size > 0xFFFFFFFFull) return nullptr;
  return AllocPooled(p->pool, ULONG(size));
}

void plat_pool_free(PlatPool* p, void* block, uint64_t size) {
  if (p && block) FreePooled(p->pool, block, ULONG(size));
}

uint64_t plat_avail_mem() { return AvailMem(MEMF_ANY); }

uint64_t plat_ticks() { return ++g_ticks; }

void plat_join(char* out, size_t size, const char* dir, const char* name) {
  if (!out || size == 0) return;
  const size_t n = strlen(dir);
  const char* sep = (n == 0 || dir[n - 1] == '/' || dir[n - 1] == ':') ? "" : "/";
  snprintf(out, size, "%s%s%s", dir, sep, name);
}

uint64_t plat_stack_left() {
  volatile char here = 0;
  Task* me = FindTask(nullptr);
  if (!me || !me->tc_SPLower) return 0;
  const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
  const uintptr_t lower = reinterpret_cast<uintptr_t>(me->tc_SPLower);
  return sp > lower ? sp - lower : 0;
}

int plat_entropy(void* buf, int n) {
  if (n < 1 || !buf || !mbedtls_hardware_poll) return 0;
  size_t got = 0;
  if (mbedtls_hardware_poll(nullptr, static_cast<unsigned char*>(buf), size_t(n), &got) != 0) return 0;
  return int(got);
}
