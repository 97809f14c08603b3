// The add-on carries the browser's style engine only to check declarations; there the zone calls are served by the
// general heap. Each zone keeps a ring of its blocks so that destroying the check sheet's zone really frees it and
// the add-on's heap stays bounded however many declarations it checks.
#include "base/zone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct StubBlock {
  StubBlock* next;
  StubBlock* prev;
  struct StubZone* zone;
  uint64_t size;  // requested size, the block's capacity
};
static_assert(sizeof(StubBlock) % 16 == 0, "blocks stay 16-byte aligned");

struct StubZone {
  Zone z;  // only name and used are kept
  StubBlock ring;
};

StubBlock* block_of(const void* p) {
  return reinterpret_cast<StubBlock*>(static_cast<char*>(const_cast<void*>(p)) - sizeof(StubBlock));
}

void link(StubZone* sz, StubBlock* b) {
  b->zone = sz;
  b->prev = sz->ring.prev;
  b->next = &sz->ring;
  sz->ring.prev->next = b;
  sz->ring.prev = b;
  sz->z.used += b->size + sizeof(StubBlock);
}

void unlink(StubBlock* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->zone->z.used -= b->size + sizeof(StubBlock);
}

void* take(Zone* zone, uint64_t n, bool clear) {
  if (!zone) return nullptr;
  if (n == 0) n = 1;
  if (n > UINT64_MAX / 2) return nullptr;
  auto* b = static_cast<StubBlock*>(clear ? calloc(1, sizeof(StubBlock) + n) : malloc(sizeof(StubBlock) + n));
  if (!b) return nullptr;
  b->size = n;
  link(reinterpret_cast<StubZone*>(zone), b);
  return b + 1;
}

}  // namespace

Zone* zone_create(const char* name, uint64_t limit) {
  auto* sz = static_cast<StubZone*>(calloc(1, sizeof(StubZone)));
  if (!sz) return nullptr;
  snprintf(sz->z.name, sizeof sz->z.name, "%s", name ? name : "?");
  sz->z.limit = limit;
  sz->ring.next = sz->ring.prev = &sz->ring;
  return &sz->z;
}

void zone_destroy(Zone* zone) {
  if (!zone) return;
  auto* sz = reinterpret_cast<StubZone*>(zone);
  for (StubBlock* b = sz->ring.next; b != &sz->ring;) {
    StubBlock* next = b->next;
    free(b);
    b = next;
  }
  free(sz);
}

void* zone_alloc(Zone* zone, uint64_t n) { return take(zone, n, false); }

void* zone_calloc(Zone* zone, uint64_t count, uint64_t size) {
  if (count == 0) count = 1;
  if (size == 0) size = 1;
  if (size > UINT64_MAX / count) return nullptr;
  return take(zone, count * size, true);
}

char* zone_strdup(Zone* zone, const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  auto* p = static_cast<char*>(take(zone, n, false));
  if (p) memcpy(p, text, n);
  return p;
}

void zone_free(void* p) {
  if (!p) return;
  StubBlock* b = block_of(p);
  unlink(b);
  free(b);
}

void* zone_realloc(void* p, uint64_t n) {
  if (!p) return nullptr;
  if (n == 0) {
    zone_free(p);
    return nullptr;
  }
  StubBlock* b = block_of(p);
  if (b->size >= n) return p;
  StubZone* sz = b->zone;
  void* q = take(&sz->z, n, false);
  if (!q) return nullptr;
  memcpy(q, p, b->size);
  zone_free(p);
  return q;
}

uint64_t zone_used(Zone* zone) { return zone ? zone->used : 0; }

Zone* zone_of(const void* p) { return p ? &block_of(p)->zone->z : nullptr; }
