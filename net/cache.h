// The disk cache: one entry file per URL with its expiry, a size limit kept by deleting the least recently
// used entries, whole and streamed access, and background work done in small steps (emptying a cleared cache,
// removing one site's entries). An entry becomes visible only once it is complete.
#pragma once
#include <cstdint>

#include "base/plat_amiga.h"

struct Zone;

struct CacheWriter {
  Zone* zone;
  PlatFile file;
  char path[300];
  char tmp[308];  // path + ".part" while it is written
  int64_t written;
  int64_t header_len;
  int32_t failed;
};

struct CacheReader {
  Zone* zone;
  PlatFile file;
  int64_t remaining;  // -1: read to the end of the file
};

void cache_config(const char* dir, uint64_t limit, int on);
int cache_enabled();
const char* cache_dir();
void cache_private(int on);

void cache_put(const char* url, const void* data, uint64_t length, uint64_t lifetime);
int cache_get(Zone* zone, const char* url, char** data, uint64_t* length);
int cache_drop(const char* url);

CacheWriter* cache_wopen(Zone* zone, const char* url, uint64_t lifetime);
int cache_write(CacheWriter* w, const void* data, int64_t n);
void cache_wclose(CacheWriter* w, int commit);

CacheReader* cache_ropen(Zone* zone, const char* url);
int64_t cache_read(CacheReader* r, void* buf, int64_t n);
void cache_rclose(CacheReader* r);

void cache_usage(uint64_t* total, uint64_t* count);
void cache_clear();
int cache_drop_site(const char* site);
int cache_bg_pending();
void cache_bg_step();
