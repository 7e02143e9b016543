/*
 * Checks the table through its whole storage cycle, from the shared empty head through growth and
 * release to new storage, and then the search-length figure. Chains are compared in full, so both
 * membership and newest-first order are tested.
 */
#include "keel/containers/index_hash_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

std::vector<int32> Chain(const IndexHashTable& table, uint32 hash) {
  std::vector<int32> chain;
  for (int32 i = table.First(hash); i != -1; i = table.Next(i)) chain.push_back(i);
  return chain;
}

TEST(IndexHashTableTest, StorageComesAndGoes) {
  ScopedCheckThrows checks;
  IndexHashTable table(16);
  EXPECT_EQ(table.HashMask(), 0);
  EXPECT_EQ(table.First(12345), -1);  // the shared empty table
  // Without storage the index size is 0, so even index 0 is out of range.
  EXPECT_THROW(table.Add(1, 0), CheckFailedError);

  table.ResizeIndex(4);
  EXPECT_EQ(table.HashMask(), 15);
  for (uint32 h = 0; h < 16; ++h) EXPECT_EQ(table.First(h), -1);
  table.Add(3, 0);
  // With mask 15, 19 & 15 is 3.
  table.Add(19, 2);  // same bucket as 3
  table.Add(4, 1);
  EXPECT_EQ(Chain(table, 3), (std::vector<int32>{2, 0}));
  EXPECT_EQ(Chain(table, 4), (std::vector<int32>{1}));
  EXPECT_THROW(table.Add(3, 4), CheckFailedError);

  table.ResizeIndex(100);  // the links that fit are kept
  EXPECT_EQ(Chain(table, 3), (std::vector<int32>{2, 0}));
  // Index 99 is the last of the 100 links, and its bucket still leads to the chain built before
  // the resize.
  table.Add(3, 99);
  EXPECT_EQ(Chain(table, 19), (std::vector<int32>{99, 2, 0}));

  table.ResizeIndex(0);
  EXPECT_EQ(table.HashMask(), 0);
  EXPECT_EQ(table.IndexSize(), 0u);
  EXPECT_EQ(table.First(3), -1);
  table.ResizeIndex(2);  // the heads are filled again
  EXPECT_EQ(table.First(3), -1);

  // 12 & 11 is 8, so not a power of two; 131072 is one but exceeds the limit.
  EXPECT_THROW(IndexHashTable(12), CheckFailedError);
  EXPECT_THROW(IndexHashTable(131072), CheckFailedError);
}

TEST(IndexHashTableTest, AverageSearchLengthCountsTheStepsToEachStoredIndex) {
  IndexHashTable table(4);
  table.ResizeIndex(8);
  // Every chain is empty, so the result is 0 / 0 in floating point.
  EXPECT_TRUE(std::isnan(table.AverageSearchLength()));
  // Chains of 3, 1 and 0: (1 + 2 + 3) + 1 steps for 4 indices.
  table.Add(0, 0);
  // With mask 3, hashes 4 and 8 join 0 in bucket 0.
  table.Add(4, 1);
  table.Add(8, 2);
  table.Add(1, 3);
  EXPECT_FLOAT_EQ(table.AverageSearchLength(), 7.0f / 4.0f);
  table.Add(2, 4);
  table.Add(3, 5);
  // Chains of 3, 1, 1 and 1: 6 + 3 steps for 6 indices.
  EXPECT_FLOAT_EQ(table.AverageSearchLength(), 9.0f / 6.0f);
}

}  // namespace
}  // namespace keel
