// Memory zones. Blocks come from a platform pool per zone, so emptying a zone is one pool deletion.
#include "base/zone.h"

#include <cstdio>
#include <cstring>

#include "base/governor.h"
#include "base/plat_amiga.h"

namespace {

// Hands out blocks from one pool per zone and counts their bytes against the zone's limit and the
// governor. An allocation adds a header, passes admit, which may run the purgers, takes the block
// and books it with account. Freeing needs only the pointer, because the header names the zone and
// the size. Charges share the admission and the used counter but take no block. Unloading deletes
// the pool with its blocks, so pointers into it die, while the zone's record lives on in a pool of
// its own.
constexpr uint64_t kHdr = sizeof(ZoneBlockHeader);
constexpr uint32_t kBlockPuddle = 16384;
constexpr uint32_t kRecordPuddle = 1024;
// The pool takes 32-bit sizes.
constexpr uint64_t kMaxTotal = 0xFFFFFFFFull;

ZoneBlockHeader* header_of(const void* p) {
  return reinterpret_cast<ZoneBlockHeader*>(static_cast<char*>(const_cast<void*>(p)) - kHdr);
}

// Steps shared by allocation and charging: wake an unloaded zone, enforce the zone's limit, ask the governor.
bool admit(Zone* z, uint64_t total) {
  if (z->state == ZONE_UNLOADED) z->state = ZONE_BG;
  // The second test catches a sum that wrapped past 64 bits, which would look small and pass.
  if (z->used + total > z->limit || z->used + total < z->used) {
    // Only the excess is asked for: with 900 used, 200 more and a limit of 1000, the purgers are
    // asked for 100. They may free less, hence the second test.
    uint64_t want = z->used + total - z->limit;
    if (z->used + total < z->used) want = UINT64_MAX;
    zone_run_purgers(z, want);
    if (z->used + total > z->limit || z->used + total < z->used) {
      z->hit_limit = 1;
      return false;
    }
  }
  return gov_ensure(total, z) != 0;
}

// Runs once the bytes are granted, so a refused request leaves used and peak alone.
void account(Zone* z, uint64_t total) {
  z->used += total;
  if (z->used > z->peak) z->peak = z->used;
}

}  // namespace

Zone* zone_create(const char* name, uint64_t limit) {
  if (limit == 0) limit = gov_default_tab_limit();
  PlatPool* rp = plat_pool_create(kRecordPuddle);
  if (!rp) return nullptr;
  Zone* z = static_cast<Zone*>(plat_pool_alloc(rp, sizeof(Zone)));
  if (!z) {
    plat_pool_destroy(rp);
    return nullptr;
  }
  memset(z, 0, sizeof *z);
  z->record_pool = rp;
  z->pool = plat_pool_create(kBlockPuddle);
  if (!z->pool) {
    plat_pool_destroy(rp);
    return nullptr;
  }
  snprintf(z->name, sizeof z->name, "%s", name ? name : "?");
  z->limit = limit;
  z->state = ZONE_FG;
  z->touched = plat_ticks();
  // Registered last, when the record is complete and no later step can fail.
  gov_register(z);
  return z;
}

void zone_destroy(Zone* z) {
  if (!z) return;
  gov_unregister(z);
  if (z->pool) plat_pool_destroy(z->pool);
  // Read out beforehand, since z itself lies in this pool.
  PlatPool* rp = z->record_pool;
  plat_pool_destroy(rp);  // the record goes with it
}

void* zone_alloc(Zone* z, uint64_t n) {
  if (!z || n == 0) return nullptr;
  // Tested before the header is added, so that total stays within the pool's 32-bit sizes.
  if (n > kMaxTotal - kHdr) {
    z->failures++;
    return nullptr;
  }
  const uint64_t total = n + kHdr;
  // zone_unload can leave the zone without a pool when creating the new one fails; this tries
  // again.
  if (!z->pool) z->pool = plat_pool_create(kBlockPuddle);
  if (!z->pool || !admit(z, total)) {
    z->failures++;
    return nullptr;
  }
  void* raw = plat_pool_alloc(z->pool, total);
  // A failing pool gets two more tries: one after gov_low_memory, and one after gov_invalidate if
  // gov_ensure then still grants the size.
  if (!raw) {
    gov_low_memory();
    raw = plat_pool_alloc(z->pool, total);
  }
  if (!raw) {
    gov_invalidate();
    if (gov_ensure(total, z)) raw = plat_pool_alloc(z->pool, total);
  }
  if (!raw) {
    z->failures++;
    return nullptr;
  }
  ZoneBlockHeader* h = static_cast<ZoneBlockHeader*>(raw);
  h->zone = z;
  h->total = total;
  account(z, total);
  z->allocs++;
  return h + 1;
}

void* zone_calloc(Zone* z, uint64_t count, uint64_t size) {
  uint64_t n;
  if (__builtin_mul_overflow(count, size, &n)) {
    if (z) z->failures++;
    return nullptr;
  }
  void* p = zone_alloc(z, n);
  if (p) memset(p, 0, n);
  return p;
}

char* zone_strdup(Zone* z, const char* text) {
  if (!text) return nullptr;
  const size_t n = strlen(text) + 1;
  char* p = static_cast<char*>(zone_alloc(z, n));
  if (p) memcpy(p, text, n);
  return p;
}

void zone_free(void* p) {
  if (!p) return;
  ZoneBlockHeader* h = header_of(p);
  Zone* z = h->zone;
  const uint64_t total = h->total;
  // The header's bytes go too, as they were counted in. The clamp keeps the counter from wrapping.
  z->used = z->used >= total ? z->used - total : 0;
  plat_pool_free(z->pool, h, total);
}

void* zone_realloc(void* p, uint64_t n) {
  if (!p) return nullptr;
  if (n == 0) {
    zone_free(p);
    return nullptr;
  }
  ZoneBlockHeader* h = header_of(p);
  const uint64_t cap = h->total - kHdr;
  // A smaller size keeps the block and its accounting unchanged. Growing holds both blocks for a
  // moment, so both count against the limit, and on failure p stays valid.
  if (cap >= n) return p;
  void* q = zone_alloc(h->zone, n);
  if (!q) return nullptr;
  memcpy(q, p, cap);
  zone_free(p);
  return q;
}

int zone_charge(Zone* z, uint64_t n) {
  if (!z) return 0;
  if (!admit(z, n)) {
    z->failures++;
    return 0;
  }
  account(z, n);
  z->charged += n;
  return 1;
}

void zone_uncharge(Zone* z, uint64_t n) {
  if (!z) return;
  // Limits the release to what was charged, so that bytes of live blocks stay counted.
  if (n > z->charged) n = z->charged;
  z->charged -= n;
  z->used = z->used >= n ? z->used - n : 0;
}

int zone_add_purger(Zone* z, ZonePurgeFn fn, void* data, int32_t priority) {
  if (!z || z->npurgers >= 8) return 0;
  int at = z->npurgers;
  // Keeps the list ascending, so low priorities run first. The strict comparison leaves equals in
  // order of registration: a new 5 lands behind an existing 5.
  while (at > 0 && z->purgers[at - 1].priority > priority) {
    z->purgers[at] = z->purgers[at - 1];
    at--;
  }
  z->purgers[at] = ZonePurger{fn, data, priority};
  z->npurgers++;
  return 1;
}

void zone_set_unloader(Zone* z, ZoneUnloadFn fn, void* data) {
  if (!z) return;
  z->unload = fn;
  z->unload_data = data;
}

uint64_t zone_run_purgers(Zone* z, uint64_t wanted) {
  // The flag stops a purger that allocates from starting another round through admit.
  if (!z || z->purging || z->npurgers == 0) return 0;
  const uint64_t start = z->used;
  z->purging = 1;
  for (int i = 0; i < z->npurgers; i++) {
    // Progress is measured by the drop in used. If 100 are wanted and the first purger frees 60,
    // the next is asked for 40.
    const uint64_t freed = start > z->used ? start - z->used : 0;
    if (freed >= wanted) break;
    z->purge_calls++;
    z->purgers[i].fn(z, wanted - freed, z->purgers[i].data);
  }
  z->purging = 0;
  return start > z->used ? start - z->used : 0;
}

void zone_unload(Zone* z) {
  if (!z || z->state == ZONE_UNLOADED || z->state == ZONE_PINNED) return;
  // Called while the blocks still exist, as the pool is deleted right after.
  if (z->unload) z->unload(z, z->unload_data);
  if (z->pool) plat_pool_destroy(z->pool);
  z->pool = plat_pool_create(kBlockPuddle);
  z->used = 0;
  z->charged = 0;
  z->hit_limit = 0;
  z->state = ZONE_UNLOADED;
  z->unloads++;
}

void zone_set_state(Zone* z, int32_t state) {
  if (!z) return;
  z->state = state;
  zone_touch(z);
}

void zone_touch(Zone* z) {
  if (z) z->touched = plat_ticks();
}

void zone_set_limit(Zone* z, uint64_t limit) {
  if (z) z->limit = limit;
}

uint64_t zone_used(Zone* z) { return z ? z->used : 0; }

int zone_hit_limit(Zone* z) { return z ? z->hit_limit : 0; }

Zone* zone_of(const void* p) { return p ? header_of(p)->zone : nullptr; }

void zone_stats(Zone* z, ZoneStats* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!z) return;
  out->name = z->name;
  out->used = z->used;
  out->peak = z->peak;
  out->limit = z->limit;
  out->allocs = z->allocs;
  out->failures = z->failures;
  out->purge_calls = z->purge_calls;
  out->unloads = z->unloads;
  out->state = z->state;
}
