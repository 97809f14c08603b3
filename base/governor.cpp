// Memory governor. The system is asked for its free memory only now and then: a local estimate is run down
// between measurements.
#include "base/governor.h"

#include "base/plat_amiga.h"
#include "base/zone.h"

namespace {

constexpr uint64_t kFresh = 262144;  // granted bytes after which the free memory is measured again
constexpr uint64_t kSlack = 131072;
constexpr uint64_t kMinTabLimit = 262144;

GovConfig g_cfg = {524288, 0};
uint64_t g_start_free;
Zone* g_head;
uint64_t g_estimate;
uint64_t g_granted = kFresh;
int g_busy;

// The request itself counts toward the granted bytes, so one request of 256 KiB or more is always checked
// against a fresh measurement.
bool enough(uint64_t n) {
  if (n < kFresh && g_granted + n < kFresh && g_estimate > n + g_cfg.reserve + kSlack) {
    g_estimate -= n;
    g_granted += n;
    return true;
  }
  const uint64_t avail = plat_avail_mem();
  g_estimate = avail;
  g_granted = 0;
  // Compared without the sum, which a request near the top of the range would wrap.
  return avail >= g_cfg.reserve && avail - g_cfg.reserve >= n;
}

bool enough_now(uint64_t n) {
  g_granted = kFresh;
  return enough(n);
}

uint64_t shortfall(uint64_t n) {
  const uint64_t avail = plat_avail_mem();
  uint64_t need;
  if (__builtin_add_overflow(g_cfg.reserve, n, &need)) return UINT64_MAX;
  return need > avail ? need - avail : 0;
}

Zone* lru_background(Zone* requester) {
  Zone* best = nullptr;
  for (Zone* z = g_head; z; z = z->next) {
    // A zone whose purgers are running is in the middle of an allocation: its blocks are still in use.
    if (z == requester || z->state != ZONE_BG || z->used == 0 || z->purging) continue;
    if (!best || z->touched < best->touched) best = z;
  }
  return best;
}

}  // namespace

void gov_init(const GovConfig* config) {
  if (config) g_cfg = *config;
  g_start_free = plat_avail_mem();
  g_granted = kFresh;
}

void gov_shutdown() {
  while (g_head) zone_destroy(g_head);
}

uint64_t gov_default_tab_limit() {
  if (g_cfg.tab_limit) return g_cfg.tab_limit;
  const uint64_t free_mem = g_start_free ? g_start_free : plat_avail_mem();
  const uint64_t above = free_mem > g_cfg.reserve ? free_mem - g_cfg.reserve : 0;
  const uint64_t lim = above / 5 * 2;
  return lim > kMinTabLimit ? lim : kMinTabLimit;
}

void gov_register(Zone* z) {
  if (!z) return;
  z->prev = nullptr;
  z->next = g_head;
  if (g_head) g_head->prev = z;
  g_head = z;
}

void gov_unregister(Zone* z) {
  if (!z) return;
  if (z->prev) z->prev->next = z->next;
  else if (g_head == z) g_head = z->next;
  if (z->next) z->next->prev = z->prev;
  z->next = z->prev = nullptr;
}

void gov_for_each(GovZoneFn fn, void* data) {
  for (Zone* z = g_head; z;) {
    Zone* nx = z->next;
    fn(z, data);
    z = nx;
  }
}

int gov_ensure(uint64_t n, Zone* requester) {
  if (enough(n)) return 1;
  if (g_busy) return 0;
  g_busy = 1;
  bool ok = enough_now(n);
  // A purger may destroy its own zone: the next link is read before each call.
  for (Zone *z = g_head, *nx; z && !ok; z = nx) {
    nx = z->next;
    if (z != requester && z->state == ZONE_BG) zone_run_purgers(z, shortfall(n));
    ok = enough_now(n);
  }
  while (!ok) {
    Zone* victim = lru_background(requester);
    if (!victim) break;
    zone_unload(victim);
    ok = enough_now(n);
  }
  for (Zone *z = g_head, *nx; z && !ok; z = nx) {
    nx = z->next;
    if (z != requester) zone_run_purgers(z, shortfall(n));
    ok = enough_now(n);
  }
  if (!ok && requester) {
    zone_run_purgers(requester, shortfall(n));
    ok = enough_now(n);
  }
  g_busy = 0;
  return ok ? 1 : 0;
}

void gov_invalidate() { g_granted = kFresh; }

void gov_low_memory() {
  if (g_busy) return;
  g_busy = 1;
  for (Zone* z = g_head; z;) {
    Zone* nx = z->next;
    zone_run_purgers(z, UINT64_MAX);
    z = nx;
  }
  g_busy = 0;
}
