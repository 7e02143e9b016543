/*
 * Tests the bitmap's storage sizes, the marks it sets for entries that do not exist, its searches
 * and counts, and its checks against misuse, then compares random operations with a plain vector
 * of flags. The tests get their bitmap from Tree, which sets it up over storage of the size the
 * bitmap itself asks for.
 */
#include "keel/memory/pools/level_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// The storage has one word more than the bitmap asks for, filled with a pattern that shows a write
// past the end. The bitmap keeps a pointer into the vector, so the vector must not be resized
// after the constructor.
struct Tree {
  explicit Tree(uint32 bits, bool full = false)
      : storage(LevelBitmap::StorageBytesFor(bits) / 8 + 1, 0x5555555555555555ull) {
    tree.Init(bits, storage.data(), LevelBitmap::StorageBytesFor(bits), full);
  }
  std::vector<uint64> storage;
  LevelBitmap tree;
};

TEST(LevelBitmapTest, StorageAndLevelsFollowTheLeafCount) {
  struct Case {
    uint32 bits, bytes, levels;
  };
  // The counts sit on both sides of the level boundaries 64, 4096 and 262,144. For 262,145 leaves
  // the three inner levels take 1 + 64 + 4096 words and the leaves 4097, together 8258 words or
  // 66,064 bytes.
  const Case cases[] = {{1, 8, 1},       {64, 8, 1},         {65, 24, 2},        {4096, 520, 2},
                        {4097, 1040, 3}, {262144, 33288, 3}, {262145, 66064, 4}, {131072, 16904, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(LevelBitmap::StorageBytesFor(c.bits), c.bytes) << c.bits;
    Tree t(c.bits);
    EXPECT_EQ(t.tree.Levels(), c.levels) << c.bits;
    EXPECT_EQ(t.tree.StorageBytes(), c.bytes) << c.bits;
    EXPECT_EQ(t.storage.back(), 0x5555555555555555ull) << "wrote past its storage: " << c.bits;
  }
}

TEST(LevelBitmapTest, ZeroFillMarksOnlyTheEntriesThatDoNotExist) {
  Tree t(65);
  EXPECT_EQ(t.tree.Words()[0], ~uint64{0} << 2);  // root: two leaf words in use
  EXPECT_EQ(t.tree.Words()[1], 0u);
  // Leaf 64 is bit 0 of the second leaf word; the other 63 bits there stand for no entry and must
  // read as taken.
  EXPECT_EQ(t.tree.Words()[2], ~uint64{0} << 1);
  EXPECT_EQ(t.tree.FindFirstClear(), 0u);
  Tree full(65, true);
  EXPECT_EQ(full.tree.FindFirstClear(), LevelBitmap::kNone);
  EXPECT_TRUE(full.tree.IsBitSet(64));
}

TEST(LevelBitmapTest, TakingEverythingFillsTheRoot) {
  for (uint32 bits : {1u, 64u, 65u, 4096u, 4097u, 70000u}) {
    Tree t(bits);
    for (uint32 i = 0; i < bits; ++i) ASSERT_EQ(t.tree.TakeFirstClear(), i) << bits;
    EXPECT_EQ(t.tree.Words()[0], ~uint64{0}) << bits;
    EXPECT_EQ(t.tree.TakeFirstClear(), LevelBitmap::kNone) << bits;
    EXPECT_EQ(t.tree.CountSetBits(bits), bits);
    const uint32 one = bits / 3;
    // With the whole tree full, this clear has to climb to the root, or the search below would
    // still see a full root.
    t.tree.ClearBit(one);
    EXPECT_EQ(t.tree.FindFirstClear(), one) << bits;
    EXPECT_EQ(t.tree.TakeFirstClear(), one) << bits;
  }
}

TEST(LevelBitmapTest, SearchFromAPosition) {
  Tree t(5000);
  for (uint32 i = 0; i < 300; ++i) t.tree.SetBit(i);
  t.tree.ClearBit(10);
  EXPECT_EQ(t.tree.FindFirstClearFrom(10), 10u);    // available itself
  EXPECT_EQ(t.tree.FindFirstClearFrom(11), 300u);   // skips set leaves into later words
  EXPECT_EQ(t.tree.FindFirstClearFrom(4999), 4999u);
  // Leaf 10 stays clear, so the root is not full and the search from 11 has to climb to the root
  // before it can give up.
  for (uint32 i = 300; i < 5000; ++i) t.tree.SetBit(i);
  EXPECT_EQ(t.tree.FindFirstClearFrom(11), LevelBitmap::kNone);  // only a lower leaf is free
  EXPECT_EQ(t.tree.FindFirstClearFrom(0), 10u);
  // Leaf 4096 is the first one under the root's bit 1, while the search starts under bit 0.
  t.tree.ClearBit(4096);
  EXPECT_EQ(t.tree.FindFirstClearFrom(11), 4096u);  // across a subtree of the root
}

TEST(LevelBitmapTest, CountsOnlyTheLeavesAsked) {
  Tree t(200);
  for (uint32 i : {0u, 5u, 63u, 64u, 100u, 130u}) t.tree.SetBit(i);
  EXPECT_EQ(t.tree.CountSetBits(0), 0u);
  EXPECT_EQ(t.tree.CountSetBits(64), 3u);
  EXPECT_EQ(t.tree.CountSetBits(101), 5u);
  // The last leaf word also has 56 set bits for leaves 200 to 255, which do not exist; the count
  // must leave them out.
  EXPECT_EQ(t.tree.CountSetBits(200), 6u);
}

TEST(LevelBitmapTest, MisuseIsACheckedError) {
  ScopedCheckThrows throws;
  Tree t(100);
  t.tree.SetBit(3);
  EXPECT_THROW(t.tree.SetBit(3), CheckFailedError);
  EXPECT_THROW(t.tree.ClearBit(4), CheckFailedError);
  EXPECT_THROW(t.tree.SetBit(100), CheckFailedError);
  EXPECT_THROW(t.tree.IsBitSet(100), CheckFailedError);
  EXPECT_THROW(t.tree.FindFirstClearFrom(100), CheckFailedError);
  // 100 leaves need a root and two leaf words, 24 bytes, so 16 must be refused before anything is
  // written.
  uint64 small[2];
  LevelBitmap tree;
  EXPECT_THROW(tree.Init(100, small, 16, false), CheckFailedError);
  EXPECT_THROW(tree.Init(100, nullptr, 1024, false), CheckFailedError);
}

// Every operation against a plain vector of flags, at sizes around the level boundaries.
TEST(LevelBitmapTest, MatchesAPlainModel) {
  // The fixed seed makes each run repeat the same operations, so a failure can be reproduced.
  std::mt19937 random(7);
  for (uint32 bits : {1u, 63u, 64u, 65u, 4095u, 4097u, 262145u}) {
    Tree t(bits);
    std::vector<bool> model(bits, false);
    auto firstClear = [&](uint32 from) {
      for (uint32 i = from; i < bits; ++i) {
        if (!model[i]) return i;
      }
      return LevelBitmap::kNone;
    };
    const int operations = bits > 10000 ? 20000 : 4000;
    for (int op = 0; op < operations; ++op) {
      const uint32 index = random() % bits;
      switch (random() % 4) {
        case 0:
          // The model decides between setting and clearing, since doing either to an entry already
          // in that state is a checked error.
          if (!model[index]) {
            t.tree.SetBit(index);
            model[index] = true;
          } else {
            t.tree.ClearBit(index);
            model[index] = false;
          }
          break;
        case 1: {
          const uint32 taken = t.tree.TakeFirstClear();
          ASSERT_EQ(taken, firstClear(0)) << bits;
          if (taken != LevelBitmap::kNone) model[taken] = true;
          break;
        }
        case 2:
          ASSERT_EQ(t.tree.FindFirstClearFrom(index), firstClear(index)) << bits << " " << index;
          break;
        default:
          ASSERT_EQ(t.tree.IsBitSet(index), model[index]);
          break;
      }
    }
    uint32 set = 0;
    for (uint32 i = 0; i < bits; ++i) set += model[i] ? 1 : 0;
    EXPECT_EQ(t.tree.CountSetBits(bits), set) << bits;
    EXPECT_EQ(t.tree.FindFirstClear(), firstClear(0)) << bits;
  }
}

}  // namespace
}  // namespace keel
