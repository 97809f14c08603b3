// Memory governor: keeps a reserve of free system memory for all zones and makes room under pressure.
#pragma once
#include <cstdint>

struct Zone;

struct GovConfig {
  uint64_t reserve;    // free system memory never handed out
  uint64_t tab_limit;  // limit of zones created with limit 0; 0 = automatic
};

typedef void (*GovZoneFn)(Zone* zone, void* data);

void gov_init(const GovConfig* config);
void gov_shutdown();
uint64_t gov_default_tab_limit();
void gov_register(Zone* zone);
void gov_unregister(Zone* zone);
void gov_for_each(GovZoneFn fn, void* data);
int gov_ensure(uint64_t n, Zone* requester);
void gov_invalidate();
void gov_low_memory();
