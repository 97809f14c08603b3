// The add-on's copy of the style engine runs on heap zones; destroying such a zone must give everything back.
#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>

#include "base/zone.h"
#include "engine/css.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang's way of telling that the address sanitizer is on; the macro tested below is GCC's.
#define KV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_ASAN 1
#endif
#ifdef KV_ASAN
#include <sanitizer/allocator_interface.h>
// The sanitizer replaces malloc, so glibc's own counters would not see these allocations.
static size_t heap_in_use() { return __sanitizer_get_current_allocated_bytes(); }
#else
// Counts bytes in allocated blocks, not memory taken from the system, so freed memory that glibc
// keeps is not mistaken for growth.
static size_t heap_in_use() { return mallinfo2().uordblks; }
#endif

TEST(AddonZones, BlocksCountAndReallocKeepsContents) {
  Zone* z = zone_create("cssok", 256 * 1024);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zone_used(z), 0u);
  char* a = static_cast<char*>(zone_alloc(z, 0));  // a zero size still gives a block
  ASSERT_NE(a, nullptr);
  char* s = zone_strdup(z, "display:block");
  ASSERT_STREQ(s, "display:block");
  // From here on only t is valid; s must not be used or freed again.
  char* t = static_cast<char*>(zone_realloc(s, 4096));
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "display:block");
  // Realloc and free are given no zone, so a block must lead back to its own, also after it has
  // moved.
  EXPECT_EQ(zone_of(t), z);
  EXPECT_EQ(zone_realloc(t, 10), t);  // blocks never shrink
  int* c = static_cast<int*>(zone_calloc(z, 16, sizeof(int)));
  for (int i = 0; i < 16; i++) EXPECT_EQ(c[i], 0);
  // The product does not fit in 64 bits, so null is required rather than a block of the wrapped
  // size.
  EXPECT_EQ(zone_calloc(z, UINT64_MAX / 2, 4), nullptr);
  zone_free(a);
  zone_free(t);
  zone_free(c);
  EXPECT_EQ(zone_used(z), 0u);
  zone_destroy(z);
}

TEST(AddonZones, SheetsMadeAndDestroyedDoNotGrowTheHeap) {
  std::string text;
  for (int i = 0; i < 200; i++)
    text += ".c" + std::to_string(i) + " > a:hover, #x" + std::to_string(i) + " { color: red; margin: 1px 2px }\n";
  // The sheet is not freed separately; destroying the zone has to release it.
  auto once = [&] {
    Zone* z = zone_create("cssok", 256 * 1024);
    CssSheet* sh = css_new(z, 640, 49152);
    ASSERT_NE(sh, nullptr);
    css_parse_all(sh, text.data(), text.size());
    EXPECT_GT(css_rules(sh), 0);
    zone_destroy(z);
  };
  for (int i = 0; i < 20; i++) once();  // let the heap reach its steady state
  const size_t before = heap_in_use();
  for (int i = 0; i < 500; i++) once();
  const size_t after = heap_in_use();
  // Losing 525 bytes a round would add 262500 over 500 rounds, more than the 262144 allowed.
  EXPECT_LT(after, before + 256 * 1024) << "heap grew from " << before << " to " << after;
}

TEST(AddonZones, DeclarationChecksStayWithinTheirBudget) {
  // Varied values so the check sheet fills and is made anew many times.
  char value[64];
  auto check = [&](int i) {
    // The unsigned product wraps and the mask keeps six hex digits: i = 1 gives "1px solid
    // #3779b1".
    snprintf(value, sizeof value, "%dpx solid #%06x", i % 97, i * 2654435761u & 0xffffff);
    EXPECT_TRUE(css_decl_ok("border", value));
    EXPECT_FALSE(css_decl_ok("", value));
    // Every third call passes a null value. The answer is not checked, only that the call returns
    // and leaves nothing behind.
    css_decl_ok("margin", i % 3 ? "1px 2px" : nullptr);
  };
  for (int i = 0; i < 2000; i++) check(i);
  const size_t before = heap_in_use();
  // Over 98000 rounds even three lost bytes each would pass the limit.
  for (int i = 2000; i < 100000; i++) check(i);
  const size_t after = heap_in_use();
  EXPECT_LT(after, before + 256 * 1024) << "heap grew from " << before << " to " << after;
}
