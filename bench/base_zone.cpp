// Zone blocks against the C heap: the same mix of sizes allocated and freed one by one, and allocated then
// dropped all at once (a zone by destroying it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"

namespace {

constexpr int kBlocks = 1000;

std::vector<uint32_t> sizes() {
  std::vector<uint32_t> v(kBlocks);
  uint32_t x = 12345;
  for (auto& s : v) {
    x = x * 1103515245u + 12345u;
    s = 16 + (x >> 16) % 497;  // 16..512 bytes, the size of layout items and style records
  }
  return v;
}

void BM_ZoneAllocFree(benchmark::State& st) {
  gov_init(nullptr);
  Zone* z = zone_create("bench", 1ull << 30);
  const auto sz = sizes();
  std::vector<void*> p(kBlocks);
  for (auto _ : st) {
    for (int i = 0; i < kBlocks; i++) p[i] = zone_alloc(z, sz[i]);
    benchmark::DoNotOptimize(p.data());
    for (int i = 0; i < kBlocks; i++) zone_free(p[i]);
  }
  zone_destroy(z);
  st.SetItemsProcessed(st.iterations() * kBlocks);
}

void BM_MallocFree(benchmark::State& st) {
  const auto sz = sizes();
  std::vector<void*> p(kBlocks);
  for (auto _ : st) {
    for (int i = 0; i < kBlocks; i++) p[i] = malloc(sz[i]);
    benchmark::DoNotOptimize(p.data());
    for (int i = 0; i < kBlocks; i++) free(p[i]);
  }
  st.SetItemsProcessed(st.iterations() * kBlocks);
}

// The platform pool alone: what a zone block costs below the zone's own bookkeeping.
void BM_PoolAllocFree(benchmark::State& st) {
  PlatPool* pool = plat_pool_create(0);
  const auto sz = sizes();
  std::vector<void*> p(kBlocks);
  for (auto _ : st) {
    for (int i = 0; i < kBlocks; i++) p[i] = plat_pool_alloc(pool, sz[i] + 16);
    benchmark::DoNotOptimize(p.data());
    for (int i = 0; i < kBlocks; i++) plat_pool_free(pool, p[i], sz[i] + 16);
  }
  plat_pool_destroy(pool);
  st.SetItemsProcessed(st.iterations() * kBlocks);
}

void BM_ZoneAllocDestroy(benchmark::State& st) {
  gov_init(nullptr);
  const auto sz = sizes();
  for (auto _ : st) {
    Zone* z = zone_create("bench", 1ull << 30);
    for (int i = 0; i < kBlocks; i++) benchmark::DoNotOptimize(zone_alloc(z, sz[i]));
    zone_destroy(z);
  }
  st.SetItemsProcessed(st.iterations() * kBlocks);
}

BENCHMARK(BM_ZoneAllocFree);
BENCHMARK(BM_MallocFree);
BENCHMARK(BM_PoolAllocFree);
BENCHMARK(BM_ZoneAllocDestroy);

}  // namespace
