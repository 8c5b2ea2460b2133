/*
 * Checks the case-insensitive string table: keys hash into a fixed bucket count, a bucket is
 * created only when first used, and lookups hand back the stored pointers.
 */
#include "runtime/fast_lookup_table.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

struct HashCase {
  const char* key;
  std::uint32_t buckets;
  std::uint32_t bucket;
};

// Exact bucket numbers are pinned so any change to the hash shows up here; case never matters, the
// empty key lands in bucket 0, and the same key moves when the count goes from 1000 to 1023.
TEST(FastLookupHashTest, GivesTheKnownBuckets) {
  const HashCase cases[] = {
      {"", 1000, 0},       {"-./;", 1000, 0},  {"ab", 1000, 991},  {"AB", 1000, 991},
      {"-ab", 1000, 991},  {"a-b", 1000, 623}, {"IBM", 1000, 196}, {"ibm", 1000, 196},
      {"MSFT", 1000, 408}, {"ab", 1023, 830},  {"MSFT", 1023, 98},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FastLookupHash(c.key, c.buckets), c.bucket) << c.key << " / " << c.buckets;
  }
}

TEST(TasFastLookupTableTest, KeysIgnoreCaseAndTheFirstEntryWins) {
  TasFastLookupTable<int> table(1000);
  int first = 1, second = 2;
  table.Add("ibm", &first);
  table.Add("IBM", &second);  // same key: discarded
  EXPECT_EQ(table.Find("Ibm"), &first);

  int* got = &second;
  table.AddOrGet("iBM", got);
  EXPECT_EQ(got, &first);  // AddOrGet reports the stored object
}

TEST(TasFastLookupTableTest, KeysSharingABucketAreToldApart) {
  TasFastLookupTable<int> table(1000);
  int plain = 1, dashed = 2;
  // This assertion guards the premise: if the two keys stopped colliding, the lookups below would
  // prove nothing about telling keys apart within a bucket.
  ASSERT_EQ(FastLookupHash("ab", 1000), FastLookupHash("-ab", 1000));
  table.Add("ab", &plain);
  table.Add("-ab", &dashed);
  EXPECT_EQ(table.Find("AB"), &plain);
  EXPECT_EQ(table.Find("-AB"), &dashed);
}

TEST(TasFastLookupTableTest, FindLeavesTheOutputAloneWhenAbsent) {
  TasFastLookupTable<int> table(1023);
  int sentinel = 7;
  int* out = &sentinel;
  EXPECT_FALSE(table.Find("NOPE", out));  // bucket never created
  EXPECT_EQ(out, &sentinel);

  int a = 1;
  // Three thousand keys over 1023 buckets leave several keys per bucket on average, so the miss
  // and the lowercase hit are decided by comparing keys, not by finding an empty bucket.
  for (int i = 0; i < 3000; ++i) table.Add("K" + std::to_string(i), &a);
  EXPECT_FALSE(table.Find("K3000", out));
  EXPECT_EQ(out, &sentinel);
  EXPECT_TRUE(table.Find("k2999", out));
  EXPECT_EQ(out, &a);

  table.Clear();
  EXPECT_EQ(table.Find("K1"), nullptr);
}

TEST(TasIndexMapperTest, HoldsItsIndex) {
  TasIndexMapper mapper(42);
  EXPECT_EQ(mapper.Index, 42);
}

}  // namespace
}  // namespace runtime
