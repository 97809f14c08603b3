// Memory zones and the governor on a small machine (KVHOST_MEM), so that AvailMem runs short for real.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <proto/exec.h>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "support/kvtest.h"

namespace {

// Before the first exec call: the machine's size is read once.
const int g_setup = [] {
  setenv("KVHOST_MEM", "8M", 1);
  kvt::root();
  return 0;
}();

constexpr uint64_t kReserve = 524288;
constexpr uint64_t MiB = 1 << 20;
constexpr uint64_t KiB = 1 << 10;

struct Gov : ::testing::Test {
  std::vector<void*> fillers;
  void SetUp() override {
    GovConfig cfg = {kReserve, 0};
    gov_init(&cfg);
  }
  void TearDown() override {
    gov_shutdown();
    for (void* p : fillers) FreeVec(p);
  }
  // Takes system memory behind the governor's back until about `target` bytes are free.
  void fill_to(uint64_t target) {
    uint64_t avail = plat_avail_mem();
    ASSERT_GT(avail, target + 64);
    void* p = AllocVec(ULONG(avail - target - 32), MEMF_ANY);
    ASSERT_NE(p, nullptr);
    fillers.push_back(p);
    gov_invalidate();
  }
};

using Zones = Gov;

TEST_F(Zones, BlockHeaderAndAccounting) {
  Zone* z = zone_create("strona", 1 << 20);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zone_alloc(z, 0), nullptr);
  char* p = static_cast<char*>(zone_alloc(z, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zone_used(z), 116u);
  // The 16 bytes in front: the owning zone, then the total size.
  Zone* owner;
  uint64_t total;
  memcpy(&owner, p - 16, sizeof owner);
  memcpy(&total, p - 8, sizeof total);
  EXPECT_EQ(owner, z);
  EXPECT_EQ(total, 116u);
  EXPECT_EQ(zone_of(p), z);
  EXPECT_EQ(zone_of(nullptr), nullptr);
  memset(p, 0xAB, 100);
  zone_free(p);
  zone_free(nullptr);
  EXPECT_EQ(zone_used(z), 0u);

  char* s = zone_strdup(z, "interfejs");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "interfejs");
  unsigned char* c = static_cast<unsigned char*>(zone_calloc(z, 10, 30));
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(c[i], 0);
  EXPECT_EQ(zone_calloc(z, UINT64_MAX / 2, 3), nullptr);
  EXPECT_EQ(zone_alloc(z, UINT64_MAX - 8), nullptr);

  ZoneStats st;
  zone_stats(z, &st);
  EXPECT_STREQ(st.name, "strona");
  EXPECT_EQ(st.used, 10u + 16 + 300 + 16);
  EXPECT_EQ(st.peak, 26u + 316);  // the 100-byte block was gone before the string came
  EXPECT_EQ(st.limit, uint64_t(1 << 20));
  EXPECT_EQ(st.allocs, 3u);
  EXPECT_EQ(st.failures, 2u);  // the overflowing calloc and the oversized block; size 0 counts nothing
  EXPECT_EQ(st.state, ZONE_FG);

  Zone* anon = zone_create(nullptr, 0);
  ASSERT_NE(anon, nullptr);
  zone_stats(anon, &st);
  EXPECT_STREQ(st.name, "?");
  EXPECT_EQ(st.limit, gov_default_tab_limit());
  Zone* longname = zone_create("abcdefghijklmnopqrstuvwxyz0123456789", 100);
  EXPECT_EQ(strlen(longname->name), 31u);
  zone_destroy(longname);
  zone_destroy(anon);
  zone_destroy(z);
  zone_destroy(nullptr);
}

TEST_F(Zones, LimitAndReallocAcrossIt) {
  Zone* z = zone_create("limit", 1000);
  void* a = zone_alloc(z, 984);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(zone_used(z), 1000u);
  EXPECT_FALSE(zone_hit_limit(z));
  zone_free(a);
  EXPECT_EQ(zone_alloc(z, 985), nullptr);
  EXPECT_TRUE(zone_hit_limit(z));

  char* p = static_cast<char*>(zone_alloc(z, 400));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 400; i++) p[i] = char(i);
  EXPECT_EQ(zone_realloc(p, 10), p);  // blocks never shrink
  EXPECT_EQ(zone_realloc(p, 400), p);
  // Growing needs the old and the new block at once: 416 + 516 fits, 416 + 600 does not.
  EXPECT_EQ(zone_realloc(p, 600), nullptr);
  for (int i = 0; i < 400; i++) ASSERT_EQ(p[i], char(i)) << "old block must stay valid";
  EXPECT_EQ(zone_used(z), 416u);
  char* q = static_cast<char*>(zone_realloc(p, 500));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  for (int i = 0; i < 400; i++) ASSERT_EQ(q[i], char(i));
  EXPECT_EQ(zone_used(z), 516u);
  EXPECT_EQ(zone_realloc(nullptr, 10), nullptr);
  EXPECT_EQ(zone_realloc(q, 0), nullptr);
  EXPECT_EQ(zone_used(z), 0u);
  zone_destroy(z);
}

struct PurgeLog {
  std::string* log;
  char tag;
  std::vector<void*> blocks;  // freed, newest first, until the wanted bytes are back
};

void purge_fn(Zone* z, uint64_t wanted, void* data) {
  PurgeLog* pl = static_cast<PurgeLog*>(data);
  *pl->log += pl->tag;
  uint64_t freed = 0;
  while (!pl->blocks.empty() && freed < wanted) {
    const uint64_t before = zone_used(z);
    zone_free(pl->blocks.back());
    pl->blocks.pop_back();
    freed += before - zone_used(z);
  }
}

TEST_F(Zones, PurgersByPriorityStopWhenEnoughIsFreed) {
  std::string log;
  Zone* z = zone_create("purge", 4000);
  PurgeLog a{&log, 'a', {}}, b{&log, 'b', {}}, c{&log, 'c', {}}, d{&log, 'd', {}};
  ASSERT_EQ(zone_add_purger(z, purge_fn, &c, 30), 1);
  ASSERT_EQ(zone_add_purger(z, purge_fn, &a, 10), 1);
  ASSERT_EQ(zone_add_purger(z, purge_fn, &b, 10), 1);  // equal priority: after a
  ASSERT_EQ(zone_add_purger(z, purge_fn, &d, 40), 1);
  for (int i = 0; i < 4; i++) ASSERT_EQ(zone_add_purger(z, purge_fn, &d, 50), 1);
  EXPECT_EQ(zone_add_purger(z, purge_fn, &d, 0), 0);  // a ninth
  for (int i = 0; i < 3; i++) a.blocks.push_back(zone_alloc(z, 284));  // 300 each
  for (int i = 0; i < 3; i++) b.blocks.push_back(zone_alloc(z, 284));
  for (int i = 0; i < 2; i++) c.blocks.push_back(zone_alloc(z, 984));  // 1000 each
  ASSERT_EQ(zone_used(z), 3800u);

  ASSERT_NE(zone_alloc(z, 484), nullptr);  // 300 short: the first purger frees one block and the run stops
  EXPECT_EQ(log, "a");
  ASSERT_NE(zone_alloc(z, 1184), nullptr);  // 1200 short: a gives 600, b the other 600
  EXPECT_EQ(log, "aab");
  EXPECT_EQ(zone_used(z), 4000u);
  EXPECT_FALSE(zone_hit_limit(z));
  EXPECT_EQ(zone_alloc(z, 2984), nullptr);  // all purgers together cannot make 3000
  EXPECT_EQ(log, "aababcddddd");
  EXPECT_TRUE(zone_hit_limit(z));
  ZoneStats st;
  zone_stats(z, &st);
  EXPECT_EQ(st.purge_calls, 11u);
  EXPECT_EQ(st.failures, 1u);
  EXPECT_EQ(zone_run_purgers(z, 0), 0u);
  zone_destroy(z);
}

void greedy_purger(Zone* z, uint64_t, void* data) {
  // Allocating from inside a purger must not start the purgers again.
  *static_cast<void**>(data) = zone_alloc(z, 5000);
}

TEST_F(Zones, PurgerThatAllocatesDoesNotRecurse) {
  Zone* z = zone_create("guard", 1000);
  void* got = reinterpret_cast<void*>(1);
  zone_add_purger(z, greedy_purger, &got, 10);
  EXPECT_EQ(zone_alloc(z, 2000), nullptr);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(z->purge_calls, 1u);
  EXPECT_EQ(z->failures, 2u);
  zone_destroy(z);
}

TEST_F(Zones, ChargeAndUncharge) {
  Zone* z = zone_create("obrazy", 1000);
  EXPECT_EQ(zone_charge(nullptr, 10), 0);
  zone_uncharge(nullptr, 10);
  EXPECT_EQ(zone_charge(z, 600), 1);
  EXPECT_EQ(zone_charge(z, 401), 0);
  EXPECT_TRUE(zone_hit_limit(z));
  ASSERT_NE(zone_alloc(z, 100), nullptr);
  EXPECT_EQ(zone_used(z), 716u);
  zone_uncharge(z, 5000);  // only what was charged comes back
  EXPECT_EQ(zone_used(z), 116u);
  EXPECT_EQ(z->charged, 0u);
  EXPECT_EQ(z->peak, 716u);
  EXPECT_EQ(z->failures, 1u);
  zone_destroy(z);
}

int g_unloaded_used = -1;
void note_unload(Zone* z, void* data) {
  *static_cast<int*>(data) += 1;
  g_unloaded_used = int(zone_used(z));
}

TEST_F(Zones, UnloadKeepsTheRecordAndWakesOnAllocation) {
  Zone* z = zone_create("karta", 100000);
  int calls = 0;
  zone_set_unloader(z, note_unload, &calls);
  ASSERT_NE(zone_alloc(z, 1000), nullptr);
  ASSERT_EQ(zone_charge(z, 500), 1);
  zone_set_state(z, ZONE_PINNED);
  zone_unload(z);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(zone_used(z), 1516u);

  zone_set_state(z, ZONE_BG);
  zone_unload(z);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(g_unloaded_used, 1516);  // the unloader runs before the memory goes
  ZoneStats st;
  zone_stats(z, &st);
  EXPECT_EQ(st.state, ZONE_UNLOADED);
  EXPECT_EQ(st.used, 0u);
  EXPECT_EQ(st.unloads, 1u);
  EXPECT_EQ(st.peak, 1516u);
  EXPECT_EQ(st.allocs, 1u);
  EXPECT_STREQ(st.name, "karta");
  EXPECT_EQ(z->charged, 0u);
  zone_unload(z);  // already unloaded
  EXPECT_EQ(calls, 1);

  ASSERT_NE(zone_alloc(z, 10), nullptr);
  EXPECT_EQ(z->state, ZONE_BG);
  zone_unload(z);
  EXPECT_EQ(zone_charge(z, 10), 1);
  EXPECT_EQ(z->state, ZONE_BG);
  zone_destroy(z);
}

TEST_F(Gov, DefaultTabLimit) {
  GovConfig cfg = {kReserve, 0};
  const uint64_t avail = plat_avail_mem();
  gov_init(&cfg);
  uint64_t want = (avail - kReserve) / 5 * 2;
  EXPECT_EQ(gov_default_tab_limit(), want < 262144 ? 262144 : want);
  cfg.reserve = avail + 1;  // less free memory than the reserve
  gov_init(&cfg);
  EXPECT_EQ(gov_default_tab_limit(), 262144u);
  cfg.reserve = avail - 600000;  // 40 % of 600000 is below the floor
  gov_init(&cfg);
  EXPECT_EQ(gov_default_tab_limit(), 262144u);
  cfg = {kReserve, 123456};
  gov_init(&cfg);
  EXPECT_EQ(gov_default_tab_limit(), 123456u);
  gov_init(nullptr);  // keeps the configuration
  EXPECT_EQ(gov_default_tab_limit(), 123456u);
  cfg = {kReserve, 0};
  gov_init(&cfg);
}

TEST_F(Gov, LargeRequestsSeeFreshMeasurement) {
  EXPECT_EQ(gov_ensure(1000, nullptr), 1);  // measures: the estimate is now fresh
  fill_to(kReserve + MiB);
  EXPECT_EQ(gov_ensure(1000, nullptr), 1);
  // Memory taken behind the governor's back after its last look must not be promised again.
  void* grab = AllocVec(ULONG(plat_avail_mem() - kReserve - 200 * KiB), MEMF_ANY);
  ASSERT_NE(grab, nullptr);
  fillers.push_back(grab);
  EXPECT_EQ(gov_ensure(300 * KiB, nullptr), 0);
  EXPECT_EQ(gov_ensure(100 * KiB, nullptr), 1);
}

struct Holder {
  std::string* log;
  char tag;
  Zone* z;
  std::vector<void*> blocks;
};

void holder_purge(Zone*, uint64_t, void* data) {
  Holder* h = static_cast<Holder*>(data);
  *h->log += h->tag;
  for (void* p : h->blocks) zone_free(p);
  h->blocks.clear();
}

Holder* hold(std::vector<Holder>& hs, std::string& log, char tag, int state) {
  hs.push_back({&log, tag, zone_create(std::string(1, tag).c_str(), 64 * MiB), {}});
  Holder* h = &hs.back();
  h->blocks.push_back(zone_alloc(h->z, MiB));
  EXPECT_NE(h->blocks.back(), nullptr);
  zone_set_state(h->z, state);
  return h;
}

TEST_F(Gov, PurgesBackgroundFirstThenOthersThenTheRequester) {
  std::string log;
  std::vector<Holder> hs;
  hs.reserve(8);
  hold(hs, log, 'A', ZONE_BG);
  hold(hs, log, 'B', ZONE_BG);
  hold(hs, log, 'F', ZONE_FG);
  hold(hs, log, 'P', ZONE_PINNED);
  Holder* r = hold(hs, log, 'R', ZONE_FG);
  for (Holder& h : hs) zone_add_purger(h.z, holder_purge, &h, 10);
  fill_to(kReserve + 64 * KiB);

  // Zones are visited newest registered first: B before A.
  void* big = zone_alloc(r->z, 1536 * KiB);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(log, "BA");
  r->blocks.push_back(big);
  // The next one needs every other zone, pinned and foreground included (after the background zones had their
  // turn again), and finally the requester itself.
  log.clear();
  ASSERT_NE(zone_alloc(r->z, 3 * MiB), nullptr);
  EXPECT_EQ(log, "BAPFBAR");
  for (Holder& h : hs) EXPECT_EQ(h.z->unloads, 0u) << h.tag;
}

TEST_F(Gov, UnloadsLeastRecentlyUsedBackgroundZone) {
  std::string log;
  std::vector<Holder> hs;
  hs.reserve(8);
  Zone* empty = zone_create("pusta", 64 * MiB);
  zone_set_state(empty, ZONE_BG);  // oldest stamp, but holds nothing
  Holder* r = hold(hs, log, 'R', ZONE_BG);
  Holder* b1 = hold(hs, log, '1', ZONE_BG);
  Holder* b2 = hold(hs, log, '2', ZONE_BG);
  Holder* p = hold(hs, log, 'P', ZONE_PINNED);
  Holder* f = hold(hs, log, 'F', ZONE_FG);
  int calls = 0;
  for (Holder& h : hs) zone_set_unloader(h.z, note_unload, &calls);
  fill_to(kReserve + 64 * KiB);

  ASSERT_NE(zone_alloc(r->z, 512 * KiB), nullptr);
  EXPECT_EQ(b1->z->state, ZONE_UNLOADED);
  EXPECT_EQ(b1->z->unloads, 1u);
  EXPECT_EQ(b2->z->state, ZONE_BG);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(zone_alloc(r->z, 1536 * KiB), nullptr);
  EXPECT_EQ(b2->z->state, ZONE_UNLOADED);
  EXPECT_EQ(calls, 2);
  // Nothing else may go: the requester (though background and oldest), the pinned and the foreground zone stay.
  EXPECT_EQ(zone_alloc(r->z, 2 * MiB), nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(zone_hit_limit(r->z));
  for (Holder* h : {r, p, f}) {
    EXPECT_EQ(h->z->unloads, 0u) << h->tag;
    EXPECT_GE(zone_used(h->z), MiB) << h->tag;
  }
  EXPECT_EQ(empty->unloads, 0u);
  EXPECT_EQ(r->z->state, ZONE_BG);
  EXPECT_EQ(p->z->state, ZONE_PINNED);
  EXPECT_EQ(f->z->state, ZONE_FG);
  // An unloaded zone comes back as a background zone when it allocates again.
  ASSERT_NE(zone_alloc(b1->z, 100), nullptr);
  EXPECT_EQ(b1->z->state, ZONE_BG);
}

struct Nested {
  int big = -1, small = -1, calls = 0;
};

void nested_purge(Zone*, uint64_t, void* data) {
  Nested* n = static_cast<Nested*>(data);
  n->calls++;
  gov_low_memory();  // nested: does nothing
  n->big = gov_ensure(4 * MiB, nullptr);
  n->small = gov_ensure(1000, nullptr);
}

TEST_F(Gov, EnsureFromInsideAPurgerAnswersOnlyFromTheRoomTest) {
  Zone* bg = zone_create("tlo", 64 * MiB);
  zone_set_state(bg, ZONE_BG);
  Nested n;
  zone_add_purger(bg, nested_purge, &n, 10);
  fill_to(kReserve + 256 * KiB);
  EXPECT_EQ(gov_ensure(MiB, nullptr), 0);
  EXPECT_GE(n.calls, 1);
  EXPECT_EQ(n.big, 0);
  EXPECT_EQ(n.small, 1);
  n.calls = 0;
  gov_low_memory();
  EXPECT_EQ(n.calls, 1);
}

TEST_F(Gov, ShutdownDestroysEveryZone) {
  int seen = 0;
  zone_create("a", 0);
  zone_create("b", 0);
  Zone* c = zone_create("c", 0);
  gov_for_each([](Zone* z, void* d) {
    ++*static_cast<int*>(d);
    if (!strcmp(z->name, "c")) zone_destroy(z);  // may destroy the zone it is given
  }, &seen);
  (void)c;
  EXPECT_EQ(seen, 3);
  gov_shutdown();
  seen = 0;
  gov_for_each([](Zone*, void* d) { ++*static_cast<int*>(d); }, &seen);
  EXPECT_EQ(seen, 0);
}

}  // namespace

namespace {

// A zone's purger that needs room elsewhere: it gives back its own zone's block, then allocates in another.
struct Spill {
  Zone* self = nullptr;
  Zone* other = nullptr;
  void* block = nullptr;
  void* got = nullptr;
  uint64_t self_unloads_seen = 0;
};

void spill_purge(Zone* z, uint64_t, void* data) {
  Spill* s = static_cast<Spill*>(data);
  s->got = zone_alloc(s->other, 512 * KiB);
  s->self_unloads_seen = z->unloads;
  zone_free(s->block);  // must still be a block of the zone
  s->block = nullptr;
}

}  // namespace

TEST_F(Gov, ZoneWhosePurgersRunIsNotUnloadedUnderThem) {
  // A background zone over its own limit runs its purgers; one of them allocates in a foreground zone while
  // memory is short. The background zone is the only one the governor could unload, but it is busy.
  Zone* bg = zone_create("tlo", 2 * MiB);
  Zone* fg = zone_create("przod", 64 * MiB);
  Spill s;
  s.self = bg;
  s.other = fg;
  s.block = zone_alloc(bg, 1536 * KiB);
  ASSERT_NE(s.block, nullptr);
  zone_set_state(bg, ZONE_BG);
  zone_add_purger(bg, spill_purge, &s, 10);
  fill_to(kReserve + 64 * KiB);
  void* p = zone_alloc(bg, 1024 * KiB);  // over bg's limit: its purger runs
  EXPECT_EQ(s.self_unloads_seen, 0u);
  EXPECT_EQ(bg->unloads, 0u);
  EXPECT_EQ(s.block, nullptr);
  zone_free(p);
  zone_free(s.got);
}

TEST_F(Gov, ChargesNearTheTopOfTheRangeAreRefused) {
  // A zone without a practical limit: the governor alone decides, and it must not wrap around.
  Zone* z = zone_create("bez limitu", UINT64_MAX);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zone_charge(z, UINT64_MAX - 1000), 0);
  EXPECT_EQ(zone_charge(z, UINT64_MAX - kReserve + 1), 0);
  EXPECT_EQ(zone_used(z), 0u);
  EXPECT_EQ(gov_ensure(UINT64_MAX, nullptr), 0);
  EXPECT_EQ(zone_charge(z, 1000), 1);
}
