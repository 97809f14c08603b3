// The engine's memory pool: size classes of 16 bytes up to 512 carved from 64 KB chunks, larger blocks on a
// ring, all of it dropped in one step with the session.
#include <proto/exec.h>

#include <cstring>

#include "addon/jsrun.h"

// The four functions in pa_funcs keep the engine's byte counts and limit, while pa_get and pa_put
// move memory without touching either. Each block has its usable size in the eight bytes before
// it, which is how a bare pointer finds its free list or its place on the ring. Freed small blocks
// go back to their class list and their chunks stay allocated until pa_destroy; freed large blocks
// return to the system at once. pa_used mirrors the engine's count for kv_mem_tight.
uint64_t pa_used;
uint64_t g_mem_limit;

namespace {

constexpr size_t kSmallMax = 512;
constexpr size_t kChunk = 65536;
constexpr size_t kChunkHdr = 16;
constexpr size_t kBlockHdr = 8;  // the class size before a small block
constexpr size_t kCount = 8;     // what every block counts beyond its usable size
// AllocVec takes 32-bit sizes: a large block's header and the host's own must still fit.
constexpr size_t kBigMax = 0xFFFFFFFFu - sizeof(JsPoolBig) - 64;

// Rounds up to a multiple of 16, and zero still gets a real block: 20 becomes 32, which pa_get
// finds at index 32 / 16 - 1 = 1.
size_t class_of(size_t size) { return size == 0 ? 16 : (size + 15) & ~size_t(15); }

JsPoolBig* big_of(void* block) { return reinterpret_cast<JsPoolBig*>(static_cast<char*>(block) - sizeof(JsPoolBig)); }

// Needs no pool or empty-ring case, because the head inside the pool is always a neighbour.
void big_unlink(JsPoolBig* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

JsPool* pool_of(JSMallocState* s) {
  auto* pool = static_cast<JsPool*>(s->opaque);
  pool->state = s;
  return pool;
}

// Would adding n to the counted bytes pass the limit? Asked without the addition, which could wrap.
bool over_limit(const JSMallocState* s, size_t n) {
  return n > s->malloc_limit || s->malloc_size > s->malloc_limit - n;
}

// Pass the pa_size value, not the requested size, so that freeing subtracts exactly what
// allocating added: a request for 20 counts 32 + 8 = 40 both times.
void count(JSMallocState* s, size_t usable, int sign) {
  if (sign > 0) {
    s->malloc_count++;
    s->malloc_size += usable + kCount;
  } else {
    s->malloc_count--;
    s->malloc_size -= usable + kCount;
  }
  pa_used = s->malloc_size;
}

}  // namespace

JsPool* pa_create() { return static_cast<JsPool*>(AllocVec(sizeof(JsPool), MEMF_ANY | MEMF_CLEAR)); }

void big_link(JsPool* pool, JsPoolBig* b) {
  JsPoolBig* ring = &pool->big;
  // A new pool is zeroed, so the head is first linked to itself here; pa_destroy takes a null next
  // as no large blocks.
  if (!ring->next) ring->next = ring->prev = ring;
  b->next = ring;
  b->prev = ring->prev;
  ring->prev->next = b;
  ring->prev = b;
}

void* pa_get(JsPool* pool, size_t size) {
  if (size > kSmallMax) {
    if (size > kBigMax) return nullptr;
    auto* b = static_cast<JsPoolBig*>(AllocVec(ULONG(size + sizeof(JsPoolBig)), MEMF_ANY));
    if (!b) return nullptr;
    b->size = size;
    big_link(pool, b);
    return b + 1;
  }
  const size_t cls = class_of(size);
  void** list = &pool->free_lists[cls / 16 - 1];
  if (*list) {
    void* block = *list;
    // The first bytes of a free block hold the link to the next one. Its size header is still
    // valid from the first carving.
    memcpy(list, block, sizeof(void*));
    return block;
  }
  // The unused tail of the old chunk is given up. A 16-byte block takes 24 bytes with its header.
  if (pool->remaining < cls + kBlockHdr) {
    char* chunk = static_cast<char*>(AllocVec(kChunk, MEMF_ANY));
    if (!chunk) return nullptr;
    memcpy(chunk, &pool->chunks, sizeof(void*));
    pool->chunks = chunk;
    pool->cursor = chunk + kChunkHdr;
    pool->remaining = kChunk - kChunkHdr;
  }
  const uint64_t hdr = cls;
  memcpy(pool->cursor, &hdr, sizeof hdr);
  void* block = pool->cursor + kBlockHdr;
  pool->cursor += cls + kBlockHdr;
  pool->remaining -= cls + kBlockHdr;
  return block;
}

size_t pa_size(const void* block) {
  if (!block) return 0;
  uint64_t size;
  // Works for large blocks too only while size fills the last eight bytes of JsPoolBig.
  memcpy(&size, static_cast<const char*>(block) - sizeof size, sizeof size);
  return size_t(size);
}

void pa_put(JsPool* pool, void* block) {
  if (!block) return;
  const size_t size = pa_size(block);
  if (size > kSmallMax) {
    JsPoolBig* b = big_of(block);
    big_unlink(b);
    FreeVec(b);
    return;
  }
  void** list = &pool->free_lists[size / 16 - 1];
  memcpy(block, list, sizeof(void*));
  *list = block;
}

void pa_destroy(JsPool* pool) {
  if (!pool) return;
  JsPoolBig* ring = &pool->big;
  if (ring->next) {
    for (JsPoolBig* b = ring->next; b != ring;) {
      // Read the link before FreeVec releases the memory that holds it.
      JsPoolBig* next = b->next;
      FreeVec(b);
      b = next;
    }
  }
  for (void* c = pool->chunks; c;) {
    void* next;
    memcpy(&next, c, sizeof next);
    FreeVec(c);
    c = next;
  }
  // Last, since the ring head and the chunk list live in the pool itself.
  FreeVec(pool);
}

void* pa_malloc(JSMallocState* s, size_t size) {
  if (over_limit(s, size)) return nullptr;
  void* block = pa_get(pool_of(s), size);
  if (block) count(s, pa_size(block), 1);
  return block;
}

void pa_free(JSMallocState* s, void* block) {
  if (!block) return;
  // Count first: pa_put may release the header that pa_size reads.
  count(s, pa_size(block), -1);
  pa_put(pool_of(s), block);
}

void* pa_realloc(JSMallocState* s, void* block, size_t n) {
  if (!block) return n ? pa_malloc(s, n) : nullptr;
  if (n == 0) {
    pa_free(s, block);
    return nullptr;
  }
  const size_t old = pa_size(block);
  // Small blocks never move to shrink; large ones move only when at least half would be wasted.
  // From 4096, 3000 stays in place but 2000 moves.
  if (old >= n && (old <= kSmallMax || old / 2 < n)) return block;
  if (n <= kSmallMax || old <= kSmallMax) {
    void* moved = pa_malloc(s, n);
    if (!moved) return nullptr;
    memcpy(moved, block, old < n ? old : n);
    pa_free(s, block);
    return moved;
  }
  // Both large: the heap block is replaced by one of the new size.
  pool_of(s);
  // The old bytes are already counted, so only the growth is checked. Any failure from here leaves
  // the old block valid and linked.
  if (n > old && over_limit(s, n - old)) return nullptr;
  if (n > kBigMax) return nullptr;
  auto* nb = static_cast<JsPoolBig*>(AllocVec(ULONG(n + sizeof(JsPoolBig)), MEMF_ANY));
  if (!nb) return nullptr;
  JsPoolBig* ob = big_of(block);
  memcpy(nb + 1, block, old < n ? old : n);
  nb->size = n;
  nb->next = ob->next;
  nb->prev = ob->prev;
  ob->prev->next = nb;
  ob->next->prev = nb;
  FreeVec(ob);
  // One block replaces another, so malloc_count and the per-block kCount stay as they are.
  s->malloc_size = s->malloc_size - old + n;
  pa_used = s->malloc_size;
  return nb + 1;
}

// Dividing first keeps the product from overflowing. A limit of 1000 turns tight at 901 bytes, and
// a limit of zero never does.
bool kv_mem_tight() { return g_mem_limit && pa_used > g_mem_limit / 10 * 9; }

const JSMallocFunctions pa_funcs = {pa_malloc, pa_free, pa_realloc, pa_size};
