// Memory handed out by exec counts against a small machine; pools give everything back when deleted.
#include <gtest/gtest.h>
#include <proto/exec.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The machine's size is read at its first use.
const int g_env = [] {
  // This runs during static initialisation, before main and so before a test can call AvailMem.
  // Set any later, the variables could come after the size was read.
  setenv("KVHOST_MEM", "64M", 1);
  setenv("KVHOST_CHIPMEM", "1M", 1);
  return 0;
}();

TEST(ExecMemory, AvailMemFallsAsMemoryIsTakenAndRises) {
  EXPECT_EQ(AvailMem(MEMF_TOTAL), 64u << 20);
  EXPECT_EQ(AvailMem(MEMF_CHIP | MEMF_TOTAL), 1u << 20);
  const ULONG before = AvailMem(0);
  std::vector<APTR> blocks;
  ULONG last = before;
  for (int i = 0; i < 4; i++) {
    APTR p = AllocVec(1 << 20, MEMF_PUBLIC);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5a, 1 << 20);
    blocks.push_back(p);
    const ULONG now = AvailMem(0);
    // A block has to cost at least its own mebibyte. The inequality leaves room for overhead on
    // top of the request.
    EXPECT_LE(now + (1u << 20), last);
    EXPECT_EQ(AvailMem(MEMF_LARGEST), now);
    last = now;
  }
  for (APTR p : blocks) FreeVec(p);
  EXPECT_EQ(AvailMem(0), before);
}

TEST(ExecMemory, RequestsBeyondTheMachineFail) {
  // This asks for 65 MiB of a 64 MiB machine, so it must fail even with nothing taken.
  EXPECT_EQ(AllocVec(65u << 20, 0), nullptr);
  EXPECT_EQ(AllocMem(2u << 20, MEMF_CHIP), nullptr);  // more than the chip memory
  APTR a = AllocVec(40u << 20, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(AllocVec(30u << 20, 0), nullptr);  // fits the size, not what is left
  FreeVec(a);
  EXPECT_EQ(AllocVec(0, 0), nullptr);
}

TEST(ExecMemory, ClearChipAndTypeOfMem) {
  unsigned char* v = static_cast<unsigned char*>(AllocVec(5000, MEMF_CLEAR));
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 5000; i++) ASSERT_EQ(v[i], 0) << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
  const ULONG chip_before = AvailMem(MEMF_CHIP);
  unsigned char* c = static_cast<unsigned char*>(AllocMem(8192, MEMF_CHIP | MEMF_CLEAR));
  ASSERT_NE(c, nullptr);
  EXPECT_LE(AvailMem(MEMF_CHIP) + 8192, chip_before);
  EXPECT_TRUE(TypeOfMem(c) & MEMF_CHIP);
  // The last byte of the 8192 must be recognised as well as the first, so the lookup has to work
  // on ranges and not on start addresses.
  EXPECT_TRUE(TypeOfMem(c + 8191) & MEMF_CHIP);
  EXPECT_FALSE(TypeOfMem(v) & MEMF_CHIP);
  EXPECT_TRUE(TypeOfMem(v) & MEMF_PUBLIC);
  EXPECT_EQ(TypeOfMem(nullptr), 0u);
  FreeMem(c, 8192);
  EXPECT_EQ(AvailMem(MEMF_CHIP), chip_before);
  FreeVec(v);
  FreeVec(nullptr);
}

TEST(ExecMemory, DeletePoolFreesEveryBlock) {
  const ULONG before = AvailMem(0);
  APTR pool = CreatePool(MEMF_CLEAR, 16384, 4096);
  ASSERT_NE(pool, nullptr);
  std::vector<unsigned char*> kept;
  for (int i = 0; i < 300; i++) {
    // Sizes run from 100 to 11163 bytes and reach the 4096-byte threshold at i = 108, so the pool
    // serves requests on both sides of it.
    unsigned char* p = static_cast<unsigned char*>(AllocPooled(pool, ULONG(100 + i * 37)));
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 100; k++) ASSERT_EQ(p[k], 0);
    // Dirtying the whole block makes the zero check above meaningful for later rounds: memory
    // reused after FreePooled must be cleared again.
    memset(p, 1, size_t(100 + i * 37));
    // The 150 odd blocks go back one by one; the 150 even ones are left for DeletePool to free.
    if (i % 2) FreePooled(pool, p, ULONG(100 + i * 37));
    else kept.push_back(p);
  }
  EXPECT_LT(AvailMem(0), before);
  DeletePool(pool);
  EXPECT_EQ(AvailMem(0), before);
  EXPECT_EQ(CreatePool(0, 1024, 4096), nullptr);  // a threshold above the puddle size
}

}  // namespace
