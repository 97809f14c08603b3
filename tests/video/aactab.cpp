// The AAC tables: every codebook is a complete prefix code over its values, every band table rises to the end.
#include "video/aactab.h"

#include <gtest/gtest.h>

#include <set>

// Checks the constant AAC tables without decoding anything. A codebook passes when its codes form
// a complete prefix code whose values are exactly 0 to count - 1 and whose size fits its shape. A
// band table passes when it starts at 0 and climbs in multiples of 4 to 1024, or to 128 for short
// windows.
TEST(AacTables, CodebooksAreCompletePrefixCodesCoveringEachValueOnce) {
  const int counts[12] = {121, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
  for (int b = 0; b < 12; b++) {
    SCOPED_TRACE("book " + std::to_string(b));
    const AacBook& bk = aac_books[b];
    ASSERT_EQ(bk.count, counts[b]);
    std::set<int> values;
    double kraft = 0;
    for (int i = 0; i < bk.count; i++) {
      const AacCode& c = bk.codes[i];
      ASSERT_GE(c.len, 1);
      ASSERT_LE(c.len, 19);
      ASSERT_LT(c.code >> c.len, 1u);
      values.insert(c.value);
      kraft += 1.0 / (double)(1u << c.len);
      for (int j = 0; j < i; j++) {  // no codeword is a prefix of another
        const AacCode& o = bk.codes[j];
        int n = c.len < o.len ? c.len : o.len;
        // Both codes are cut to the shorter length n: 101 against 10 becomes 10 against 10 and
        // fails.
        ASSERT_NE(c.code >> (c.len - n), o.code >> (o.len - n)) << i << " and " << j;
      }
    }
    EXPECT_EQ((int)values.size(), bk.count);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), bk.count - 1);
    // A sum of 1 means that no bit pattern is left without a value.
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    if (b > 0) {
      int mod = bk.is_signed ? 2 * bk.lav + 1 : bk.lav + 1;
      int n = 1;
      // A signed book with lav 1 and dim 4 has 3 choices in each place, so 3^4 = 81 codes.
      for (int i = 0; i < bk.dim; i++) n *= mod;
      EXPECT_EQ(n, bk.count);
    }
  }
}

TEST(AacTables, BandOffsetsRiseToTheWindowLength) {
  for (int i = 0; i < 13; i++) {
    SCOPED_TRACE("index " + std::to_string(i));
    for (int shrt = 0; shrt < 2; shrt++) {
      const uint16_t* t = shrt ? aac_swb_short[i] : aac_swb_long[i];
      int n = shrt ? aac_num_swb_short[i] : aac_num_swb_long[i];
      EXPECT_EQ(t[0], 0);
      for (int k = 1; k <= n; k++) {
        EXPECT_GT(t[k], t[k - 1]);
        EXPECT_EQ(t[k] % 4, 0);
      }
      EXPECT_EQ(t[n], shrt ? 128 : 1024);
      EXPECT_LE(shrt ? aac_tns_max_short[i] : aac_tns_max_long[i], n);
    }
  }
  EXPECT_EQ(aac_rates[0], 96000u);
  EXPECT_EQ(aac_rates[4], 44100u);
  EXPECT_EQ(aac_rates[12], 7350u);
}
