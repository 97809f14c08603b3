// The engine's memory pool: size classes, moves between small and large blocks with exact counts, the limit,
// sizes whose arithmetic would wrap, and the machine's memory taken and given back.
#include <gtest/gtest.h>
#include <proto/exec.h>

#include <cstring>
#include <map>
#include <random>

#include "addon/jsrun.h"
#include "support/kvtest.h"

namespace {

// Drives pa_malloc, pa_realloc and pa_free on a fresh JsPool for each fixture test and checks the
// results against the JSMallocState counts, the global pa_used and the free memory AvailMem
// reports. SetUp reads the free memory before the pool exists and TearDown compares it after
// pa_destroy, so blocks a test leaves live must go back with the pool. The allocation calls are
// handed only st and reach the pool through st.opaque. The tests outside the fixture set the
// globals behind kv_mem_tight and put a whole engine runtime on a pool.
class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    base = AvailMem(MEMF_ANY);
    pool = pa_create();
    ASSERT_NE(pool, nullptr);
    // The largest possible limit, so a refusal comes from the size itself unless a test lowers
    // malloc_limit.
    st.malloc_limit = SIZE_MAX;
    st.opaque = pool;
  }
  void TearDown() override {
    pa_destroy(pool);
    EXPECT_EQ(AvailMem(MEMF_ANY), base) << "dropping the pool gives every chunk and large block back";
  }
  ULONG base = 0;
  JsPool* pool = nullptr;
  JSMallocState st{};
};

// Walks the ring from its sentinel p->big until it comes round again; a null next counts as an
// empty ring. The caller's block starts right after its JsPoolBig header, hence b + 1.
bool in_ring(JsPool* p, void* block) {
  if (!p->big.next) return false;
  for (JsPoolBig* b = p->big.next; b != &p->big; b = b->next)
    if (b + 1 == block) return true;
  return false;
}

int ring_size(JsPool* p) {
  int n = 0;
  if (p->big.next)
    for (JsPoolBig* b = p->big.next; b != &p->big; b = b->next) n++;
  return n;
}

// Up to 512 bytes a request is rounded up to a multiple of 16, with 16 as the least, so 17 gives
// 32; from 513 on the size is exact. Each block is counted with 8 bytes more than its usable size,
// so asking 17 makes malloc_size 40.
TEST_F(Pool, SmallSizesAreClassedInSixteensAndFreedBlocksAreReused) {
  struct Case {
    size_t ask, usable;
  };
  for (Case c : {Case{0, 16}, {1, 16}, {16, 16}, {17, 32}, {400, 400}, {511, 512}, {512, 512}, {513, 513},
                 {100000, 100000}}) {
    void* p = pa_malloc(&st, c.ask);
    ASSERT_NE(p, nullptr) << c.ask;
    EXPECT_EQ(pa_size(p), c.usable) << c.ask;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(st.malloc_size, c.usable + 8) << c.ask;
    EXPECT_EQ(st.malloc_count, 1u);
    // Holds only if pa_used was zero when the test began, as it is global and not reset by the
    // fixture.
    EXPECT_EQ(pa_used, st.malloc_size);
    // Fills the whole usable size, not just what was asked for, since pa_size promises all of it
    // to the caller.
    memset(p, 0xab, c.usable);
    pa_free(&st, p);
    EXPECT_EQ(st.malloc_size, 0u);
    EXPECT_EQ(st.malloc_count, 0u);
    if (c.ask <= 512) {
      EXPECT_EQ(pa_malloc(&st, c.usable), p) << "the class's free list serves it again";
      pa_free(&st, p);
    } else {
      EXPECT_EQ(ring_size(pool), 0);
    }
  }
  EXPECT_EQ(pa_size(nullptr), 0u);
  pa_free(&st, nullptr);
  EXPECT_EQ(st.malloc_count, 0u);
}

TEST_F(Pool, ReallocKeepsShrinksAndMovesWithExactCounts) {
  char* big = static_cast<char*>(pa_malloc(&st, 1000));
  ASSERT_NE(big, nullptr);
  for (int i = 0; i < 1000; i++) big[i] = char(i);
  // 600 is more than half of 1000, so the pointer stays and the block is still counted at its full
  // 1000 + 8 bytes.
  EXPECT_EQ(pa_realloc(&st, big, 600), big) << "more than half stays in place";
  EXPECT_EQ(st.malloc_size, 1008u);
  // 400 is under half and fits a small class, so the contents move out of the ring and the count
  // falls to 400 + 8.
  char* small = static_cast<char*>(pa_realloc(&st, big, 400));
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, big);
  EXPECT_EQ(pa_size(small), 400u);
  EXPECT_EQ(ring_size(pool), 0) << "the large block went back";
  EXPECT_EQ(st.malloc_size, 408u);
  for (int i = 0; i < 400; i++) ASSERT_EQ(small[i], char(i));

  char* grown = static_cast<char*>(pa_realloc(&st, small, 700));
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(in_ring(pool, grown));
  EXPECT_EQ(st.malloc_size, 708u);
  EXPECT_EQ(st.malloc_count, 1u);
  for (int i = 0; i < 400; i++) ASSERT_EQ(grown[i], char(i));

  char* larger = static_cast<char*>(pa_realloc(&st, grown, 50000));
  ASSERT_NE(larger, nullptr);
  EXPECT_TRUE(in_ring(pool, larger));
  EXPECT_EQ(ring_size(pool), 1);
  EXPECT_EQ(st.malloc_size, 50008u);
  for (int i = 0; i < 400; i++) ASSERT_EQ(larger[i], char(i));
  // 20000 is below half of 50000, so the block is cut to the exact size instead of keeping its old
  // length.
  char* shrunk = static_cast<char*>(pa_realloc(&st, larger, 20000));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(pa_size(shrunk), 20000u);
  EXPECT_EQ(st.malloc_size, 20008u);

  // Size 0 frees the block and returns null, and with a null block it allocates nothing. pa_malloc
  // differs: there size 0 yields a 16-byte block.
  EXPECT_EQ(pa_realloc(&st, shrunk, 0), nullptr);
  EXPECT_EQ(st.malloc_size, 0u);
  EXPECT_EQ(st.malloc_count, 0u);
  void* fresh = pa_realloc(&st, nullptr, 10);
  EXPECT_EQ(pa_size(fresh), 16u);
  EXPECT_EQ(pa_realloc(&st, nullptr, 0), nullptr);
  pa_free(&st, fresh);
}

TEST_F(Pool, TheLimitRefusesWithoutChangingTheCount) {
  st.malloc_limit = 1 << 20;
  void* a = pa_malloc(&st, 900000);
  ASSERT_NE(a, nullptr);
  const size_t used = st.malloc_size;
  // 900008 bytes are in use, and 200008 more would make 1100016, above the limit of 1048576. The
  // last request in this test does fit, with a total of 1000016.
  EXPECT_EQ(pa_malloc(&st, 200000), nullptr);
  EXPECT_EQ(st.malloc_size, used);
  EXPECT_EQ(pa_realloc(&st, a, 1100000), nullptr) << "growing past the limit keeps the old block";
  EXPECT_EQ(st.malloc_size, used);
  EXPECT_EQ(pa_size(a), 900000u);
  EXPECT_NE(pa_malloc(&st, 100000), nullptr);
}

TEST_F(Pool, SizesWhoseArithmeticWouldWrapAreRefused) {
  // Adding a header to the sizes near SIZE_MAX would wrap to a tiny number: SIZE_MAX + 8 is 7. The
  // sizes around 32 bits and 2^40 do not wrap in 64 bits but must be refused as well, also by
  // pa_get, which is given the pool without any counts.
  for (size_t n : {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX - 24, size_t(0xFFFFFFFFu), size_t(0xFFFFFFFFu) - 24,
                   size_t(1) << 40}) {
    EXPECT_EQ(pa_malloc(&st, n), nullptr) << n;
    EXPECT_EQ(pa_get(pool, n), nullptr) << n;
  }
  void* a = pa_malloc(&st, 1000);
  EXPECT_EQ(pa_realloc(&st, a, SIZE_MAX), nullptr);
  EXPECT_EQ(pa_realloc(&st, a, SIZE_MAX - 16), nullptr);
  EXPECT_EQ(st.malloc_size, 1008u);
  st.malloc_limit = 1 << 20;
  // With 1008 bytes in use, a plain sum with SIZE_MAX - 100 would wrap to 907 and pass the limit
  // check.
  EXPECT_EQ(pa_malloc(&st, SIZE_MAX - 100), nullptr);
  EXPECT_EQ(st.malloc_size, 1008u);
}

TEST_F(Pool, RandomTrafficKeepsContentsAndCountsExact) {
  // The fixed seed repeats the same traffic on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::map<char*, std::pair<size_t, unsigned char>> live;  // block -> (asked size, fill byte)
  auto expect_count = [&] {
    size_t want = 0;
    for (auto& [p, v] : live) want += pa_size(p) + 8;
    ASSERT_EQ(st.malloc_size, want);
    ASSERT_EQ(st.malloc_count, live.size());
  };
  // Three draws in four stay below 600, which keeps crossing the 512-byte border between small and
  // large blocks; the rest go up to 69999.
  auto pick_size = [&] { return rng() % 4 ? rng() % 600 : rng() % 70000; };
  for (int step = 0; step < 20000; step++) {
    const unsigned op = rng() % 3;
    if (op == 0 || live.empty()) {
      const size_t n = pick_size();
      char* p = static_cast<char*>(pa_malloc(&st, n));
      ASSERT_NE(p, nullptr);
      const unsigned char fill = static_cast<unsigned char>(rng());
      memset(p, fill, n);
      live[p] = {n, fill};
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      char* p = it->first;
      // Copies the size and fill byte, because the erase below destroys the map entry they come
      // from.
      const auto [n, fill] = it->second;
      for (size_t i = 0; i < n; i += 97) ASSERT_EQ(static_cast<unsigned char>(p[i]), fill);
      live.erase(it);
      if (op == 1) {
        pa_free(&st, p);
      } else {
        // The added 1 keeps the new size above zero, as a realloc to 0 would free the block and
        // return null.
        const size_t m = pick_size() + 1;
        char* q = static_cast<char*>(pa_realloc(&st, p, m));
        ASSERT_NE(q, nullptr);
        // Only the shorter of the old and new lengths has to survive the move.
        for (size_t i = 0; i < std::min(n, m); i += 89) ASSERT_EQ(static_cast<unsigned char>(q[i]), fill);
        memset(q, fill, m);
        live[q] = {m, fill};
      }
    }
    if (step % 500 == 0) expect_count();
  }
  expect_count();
  EXPECT_LT(AvailMem(MEMF_ANY), base) << "the pool's chunks count against the machine's memory";
}

// A limit of 0 means none, so even 2^40 bytes are not tight. With a limit of 1000, exactly 900 is
// still fine and 901 is tight.
TEST(PoolLimit, TightAboveNineTenthsOfASetLimit) {
  g_mem_limit = 0;
  pa_used = uint64_t(1) << 40;
  EXPECT_FALSE(kv_mem_tight());
  g_mem_limit = 1000;
  pa_used = 900;
  EXPECT_FALSE(kv_mem_tight());
  pa_used = 901;
  EXPECT_TRUE(kv_mem_tight());
  // Both globals go back to zero, since later tests in the same process compare pa_used with real
  // counts.
  g_mem_limit = 0;
  pa_used = 0;
}

TEST(PoolRuntime, ASessionsMemoryIsTakenFromTheMachineAndGivenBackWhole) {
  kvt::root();
  const ULONG before = AvailMem(MEMF_ANY);
  JsPool* pool = pa_create();
  JSRuntime* rt = JS_NewRuntime2(&pa_funcs, pool);
  ASSERT_NE(rt, nullptr);
  JS_SetMemoryLimit(rt, 64 << 20);
  JSContext* ctx = JS_NewContext(rt);
  ASSERT_NE(ctx, nullptr);
  const char code[] = "var a = []; for (var i = 0; i < 100000; i++) a.push({i: i, s: 'v' + i}); a.length";
  JSValue v = JS_Eval(ctx, code, sizeof code - 1, "t.js", JS_EVAL_TYPE_GLOBAL);
  ASSERT_FALSE(JS_IsException(v));
  JS_FreeValue(ctx, v);
  JSMemoryUsage mu;
  JS_ComputeMemoryUsage(rt, &mu);
  // The runtime is the pool's only user here, so its own total and the global one must match to
  // the byte.
  EXPECT_EQ(uint64_t(mu.malloc_size), pa_used);
  // Free memory must have dropped by nearly all of pa_used; less than 1 MiB of difference is
  // allowed.
  EXPECT_LT(AvailMem(MEMF_ANY) + pa_used, before + (1u << 20)) << "free memory falls with the session";
  EXPECT_GT(pa_used, 8u << 20);
  // Past the limit the engine gets an out-of-memory error instead of the machine running dry.
  const char grow[] = "var b = []; for (;;) b.push(new Array(10000).fill(0))";
  v = JS_Eval(ctx, grow, sizeof grow - 1, "t.js", JS_EVAL_TYPE_GLOBAL);
  EXPECT_TRUE(JS_IsException(v));
  EXPECT_LE(pa_used, uint64_t(64) << 20);
  JS_FreeValue(ctx, JS_GetException(ctx));
  // The context and runtime are not freed one by one: they live in the pool and go with it.
  pa_destroy(pool);
  EXPECT_EQ(AvailMem(MEMF_ANY), before);
}

}  // namespace
