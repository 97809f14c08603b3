// Memory zones: named arenas with a byte limit, purgers that give memory back, and one-step emptying.
#pragma once
#include <cstdint>

// Zones group allocations under one byte limit so that they can be given back together. Callers
// create a zone, allocate or charge against it, and may register purgers and an unloader that it
// calls when memory has to be returned.
struct PlatPool;
struct Zone;

typedef void (*ZonePurgeFn)(Zone* zone, uint64_t wanted, void* data);
typedef void (*ZoneUnloadFn)(Zone* zone, void* data);

// An allocation or charge turns ZONE_UNLOADED into ZONE_BG; ZONE_PINNED makes zone_unload do
// nothing.
enum { ZONE_FG = 0, ZONE_BG = 1, ZONE_UNLOADED = 2, ZONE_PINNED = 3 };

struct ZonePurger {
  ZonePurgeFn fn;
  void* data;
  int32_t priority;
};

struct Zone {
  Zone* next;
  Zone* prev;
  char name[32];
  PlatPool* pool;
  PlatPool* record_pool;
  // Bytes of the live blocks with their headers, plus the charged bytes.
  uint64_t used;
  uint64_t peak;
  uint64_t limit;
  uint64_t charged;
  uint64_t allocs;
  uint64_t failures;
  uint64_t purge_calls;
  uint64_t unloads;
  uint64_t touched;
  int32_t state;
  int32_t purging;
  int32_t hit_limit;
  // Sorted by ascending priority, which is the order they run in.
  ZonePurger purgers[8];
  int32_t npurgers;
  ZoneUnloadFn unload;
  void* unload_data;
};

struct ZoneStats {
  // Points into the zone's record, so it is valid only as long as the zone.
  const char* name;
  uint64_t used;
  uint64_t peak;
  uint64_t limit;
  uint64_t allocs;
  uint64_t failures;
  uint64_t purge_calls;
  uint64_t unloads;
  int32_t state;
};

// Every block carries this in front of it.
struct ZoneBlockHeader {
  Zone* zone;
  uint64_t total;  // requested size + 16
};
// Callers' data starts 16 bytes behind the pool's address, so an alignment of up to 16 carries
// over.
static_assert(sizeof(ZoneBlockHeader) == 16);

Zone* zone_create(const char* name, uint64_t limit);
void zone_destroy(Zone* zone);
void* zone_alloc(Zone* zone, uint64_t n);
void* zone_calloc(Zone* zone, uint64_t count, uint64_t size);
char* zone_strdup(Zone* zone, const char* text);
void zone_free(void* p);
void* zone_realloc(void* p, uint64_t n);
int zone_charge(Zone* zone, uint64_t n);
void zone_uncharge(Zone* zone, uint64_t n);
int zone_add_purger(Zone* zone, ZonePurgeFn fn, void* data, int32_t priority);
void zone_set_unloader(Zone* zone, ZoneUnloadFn fn, void* data);
uint64_t zone_run_purgers(Zone* zone, uint64_t wanted);
void zone_unload(Zone* zone);
void zone_set_state(Zone* zone, int32_t state);
void zone_touch(Zone* zone);
void zone_set_limit(Zone* zone, uint64_t limit);
uint64_t zone_used(Zone* zone);
int zone_hit_limit(Zone* zone);
Zone* zone_of(const void* p);
void zone_stats(Zone* zone, ZoneStats* out);
