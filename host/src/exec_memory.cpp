// Memory: blocks from the host heap, counted against the machine's memory size (KVHOST_MEM, default 256 MiB;
// KVHOST_CHIPMEM, default 2 MiB of it, is chip memory) so that AvailMem answers as a small machine would.
#include <proto/exec.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"

namespace {

// The tag in a block's header says which calls may free it. AllocVec and AllocMem share this one,
// so FreeVec and FreeMem each accept the other's blocks, while a pool block handed to either stops
// the program in raw_free.
constexpr uint32_t kVecMagic = 0x4b564d31;   // "KVM1"
constexpr uint32_t kPoolMagic = 0x4b565031;  // "KVP1"
constexpr uint64_t kHdr = 16;

// Sits directly before the payload. raw_free recomputes the charge from size and the memory kind
// from flags, so both must stay as raw_alloc wrote them or the counters drift.
struct VecHdr {
  uint32_t magic;
  uint32_t flags;
  uint64_t size;
};
static_assert(sizeof(VecHdr) == kHdr);

// Base 0 lets strtoull take decimal, hex and octal. A single suffix letter scales the number:
// "64m" gives 64 << 20 = 67108864. Null, empty, non-numeric and zero input all give the default.
uint64_t parse_size(const char* s, uint64_t dflt) {
  if (!s || !*s) return dflt;
  char* end = nullptr;
  unsigned long long v = strtoull(s, &end, 0);
  if (end == s) return dflt;
  switch (*end) {
    case 'k': case 'K': v <<= 10; break;
    case 'm': case 'M': v <<= 20; break;
    case 'g': case 'G': v <<= 30; break;
    default: break;
  }
  return v ? v : dflt;
}

struct Machine {
  uint64_t total;
  uint64_t chip;
};

// The environment is read once, on the first call; later changes to it have no effect. Capping
// chip at total keeps total - chip in AvailMem from wrapping below zero.
const Machine& machine() {
  static const Machine m = [] {
    Machine r;
    r.total = parse_size(getenv("KVHOST_MEM"), 256ull << 20);
    r.chip = parse_size(getenv("KVHOST_CHIPMEM"), 2ull << 20);
    if (r.chip > r.total) r.chip = r.total;
    return r;
  }();
  return m;
}

// Counts chip blocks as well, so fast memory in use is g_used minus g_chip_used.
std::atomic<uint64_t> g_used{0};
std::atomic<uint64_t> g_chip_used{0};

// Chip blocks by start address, for TypeOfMem.
std::mutex g_chip_mx;
std::map<uintptr_t, uint64_t>& chip_blocks() {
  static auto* m = new std::map<uintptr_t, uint64_t>;
  return *m;
}

// Rounds the payload up to 16 and adds the header: 20 bytes cost 32 + 16 = 48. Allocation and
// release must both use this formula for the counters to balance.
uint64_t charge_of(uint64_t size) { return ((size + 15) & ~uint64_t(15)) + kHdr; }

// Reserves the charge before the heap is asked. A failed exchange reloads cur, so the limit is
// tested again against the newest value and two threads cannot both take the last bytes.
bool take(uint64_t charge, bool chip) {
  const Machine& m = machine();
  uint64_t cur = g_used.load(std::memory_order_relaxed);
  do {
    if (cur + charge > m.total) return false;
  } while (!g_used.compare_exchange_weak(cur, cur + charge, std::memory_order_relaxed));
  if (chip) {
    uint64_t c = g_chip_used.load(std::memory_order_relaxed);
    do {
      if (c + charge > m.chip) {
        // The total was already charged above, so a refusal for lack of chip memory has to undo
        // it.
        g_used.fetch_sub(charge, std::memory_order_relaxed);
        return false;
      }
    } while (!g_chip_used.compare_exchange_weak(c, c + charge, std::memory_order_relaxed));
  }
  return true;
}

void give_back(uint64_t charge, bool chip) {
  g_used.fetch_sub(charge, std::memory_order_relaxed);
  if (chip) g_chip_used.fetch_sub(charge, std::memory_order_relaxed);
}

// One raw block with its header; the payload is 16-byte aligned.
void* raw_alloc(uint64_t size, ULONG flags, uint32_t magic) {
  // The upper bound also keeps the rounding and header additions far from 64-bit overflow.
  if (size == 0 || size > (1ull << 40)) return nullptr;
  const bool chip = (flags & MEMF_CHIP) != 0;
  const uint64_t charge = charge_of(size);
  if (!take(charge, chip)) return nullptr;
  void* p = (flags & MEMF_CLEAR) ? calloc(1, kHdr + size) : malloc(kHdr + size);
  if (!p) {
    give_back(charge, chip);
    return nullptr;
  }
  VecHdr* h = static_cast<VecHdr*>(p);
  h->magic = magic;
  h->flags = flags;
  h->size = size;
  char* user = static_cast<char*>(p) + kHdr;
  if (chip) {
    std::lock_guard<std::mutex> g(g_chip_mx);
    chip_blocks()[reinterpret_cast<uintptr_t>(user)] = size;
  }
  return user;
}

// The chip entry goes before the memory does. In the other order the heap could hand the same
// address to another thread, and this erase would drop that thread's new entry.
void raw_free(void* user, uint32_t magic) {
  VecHdr* h = reinterpret_cast<VecHdr*>(static_cast<char*>(user) - kHdr);
  if (h->magic != magic) abort();  // not a block of this kind: freeing it would corrupt the heap
  const bool chip = (h->flags & MEMF_CHIP) != 0;
  if (chip) {
    std::lock_guard<std::mutex> g(g_chip_mx);
    chip_blocks().erase(reinterpret_cast<uintptr_t>(user));
  }
  give_back(charge_of(h->size), chip);
  h->magic = 0;
  free(h);
}

// A pool keeps its blocks on a list so that DeletePool frees every one of them.
struct PoolBlock {
  PoolBlock* next;
  PoolBlock* prev;
};

struct Pool {
  uint32_t magic;
  ULONG flags;
  ULONG puddle;
  ULONG thresh;
  std::mutex mx;
  // The list is circular and an empty one points at itself, so linking and unlinking need no null
  // checks.
  PoolBlock head;  // sentinel
};

// Pool blocks: [VecHdr][PoolBlock links][payload]; the links take 16 bytes, keeping the payload aligned.
constexpr uint64_t kLinks = sizeof(PoolBlock);
static_assert(kLinks == 16);

}  // namespace

extern "C" {

APTR AllocVec(ULONG byteSize, ULONG requirements) { return raw_alloc(byteSize, requirements, kVecMagic); }

void FreeVec(APTR memoryBlock) {
  if (memoryBlock) raw_free(memoryBlock, kVecMagic);
}

APTR AllocMem(ULONG byteSize, ULONG requirements) { return raw_alloc(byteSize, requirements, kVecMagic); }

// The size argument is ignored; the header already holds the size.
void FreeMem(APTR memoryBlock, ULONG) {
  if (memoryBlock) raw_free(memoryBlock, kVecMagic);
}

// The std::min calls hold the result at zero when more is charged than the figure it is taken
// from. With the default sizes, MEMF_FAST | MEMF_TOTAL gives 256 - 2 = 254 MiB.
ULONG AvailMem(ULONG attributes) {
  const Machine& m = machine();
  uint64_t v;
  if (attributes & MEMF_CHIP) {
    v = (attributes & MEMF_TOTAL) ? m.chip : m.chip - std::min(m.chip, g_chip_used.load());
  } else if (attributes & MEMF_FAST) {
    const uint64_t fast = m.total - m.chip;
    const uint64_t used = g_used.load() - g_chip_used.load();
    v = (attributes & MEMF_TOTAL) ? fast : fast - std::min(fast, used);
  } else {
    v = (attributes & MEMF_TOTAL) ? m.total : m.total - std::min(m.total, g_used.load());
  }
  // The host heap is not fragmented the way a small machine's is: the largest block is all that is free.
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFul : ULONG(v);
}

ULONG TypeOfMem(APTR address) {
  if (!address) return 0;
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  {
    std::lock_guard<std::mutex> g(g_chip_mx);
    auto& m = chip_blocks();
    // upper_bound finds the first block that starts after the address, so the entry before it is
    // the one candidate. A 64-byte block at 0x1000 matches 0x103F but not 0x1040.
    auto it = m.upper_bound(a);
    if (it != m.begin()) {
      --it;
      if (a < it->first + it->second) return MEMF_CHIP | MEMF_PUBLIC | MEMF_LOCAL;
    }
  }
  return MEMF_FAST | MEMF_PUBLIC;
}

APTR CreatePool(ULONG requirements, ULONG puddleSize, ULONG threshSize) {
  if (threshSize > puddleSize) return nullptr;
  Pool* p = new (std::nothrow) Pool;
  if (!p) return nullptr;
  p->magic = kPoolMagic;
  p->flags = requirements;
  p->puddle = puddleSize;
  p->thresh = threshSize;
  p->head.next = p->head.prev = &p->head;
  return p;
}

// Walks the list without taking its lock, so no other thread may be using the pool by now.
void DeletePool(APTR poolHeader) {
  Pool* p = static_cast<Pool*>(poolHeader);
  if (!p) return;
  if (p->magic != kPoolMagic) abort();
  for (PoolBlock* b = p->head.next; b != &p->head;) {
    // Read before raw_free, because the link lives inside the block being freed.
    PoolBlock* nx = b->next;
    raw_free(reinterpret_cast<char*>(b), kPoolMagic);
    b = nx;
  }
  p->magic = 0;
  delete p;
}

APTR AllocPooled(APTR poolHeader, ULONG memSize) {
  Pool* p = static_cast<Pool*>(poolHeader);
  if (!p || memSize == 0) return nullptr;
  // The sum is made in 64 bits so that a memSize near the 32-bit limit does not wrap to a tiny
  // block.
  char* raw = static_cast<char*>(raw_alloc(uint64_t(memSize) + kLinks, p->flags, kPoolMagic));
  if (!raw) return nullptr;
  PoolBlock* b = reinterpret_cast<PoolBlock*>(raw);
  std::lock_guard<std::mutex> g(p->mx);
  b->next = p->head.next;
  b->prev = &p->head;
  p->head.next->prev = b;
  p->head.next = b;
  return raw + kLinks;
}

// The memory must come from this same pool, since its neighbours are relinked under this pool's
// lock.
void FreePooled(APTR poolHeader, APTR memory, ULONG) {
  Pool* p = static_cast<Pool*>(poolHeader);
  if (!p || !memory) return;
  PoolBlock* b = reinterpret_cast<PoolBlock*>(static_cast<char*>(memory) - kLinks);
  {
    std::lock_guard<std::mutex> g(p->mx);
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }
  raw_free(b, kPoolMagic);
}

APTR AllocVecPooled(APTR poolHeader, ULONG memSize) { return AllocPooled(poolHeader, memSize); }

void FreeVecPooled(APTR poolHeader, APTR memory) { FreePooled(poolHeader, memory, 0); }

void CopyMem(CONST_APTR source, APTR dest, ULONG size) {
  // memmove keeps the copy right when the two areas overlap.
  if (size) memmove(dest, source, size);
}

void CopyMemQuick(CONST_APTR source, APTR dest, ULONG size) { CopyMem(source, dest, size); }

}  // extern "C"
