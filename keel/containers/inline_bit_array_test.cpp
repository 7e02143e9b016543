/*
 * Checks the inline bit array, the CopyBits functions and the set-bit iterator, first on fixed
 * examples and then in long random runs against a simple model. Small helpers build an array from
 * a pattern, read it back as bools and tell inline words from heap words. Several tests look at
 * the raw words as well as the bits, because stale bits above the count show only there. The
 * growth test and the random runs fix the block rounding for their scope, and tests of rejected
 * arguments first make failed checks throw.
 */
#include "keel/containers/inline_bit_array.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/containers/internal/block_rounding.h"

namespace keel {
namespace {

using internal::RoundNothing;
using internal::RoundTo64Bytes;
using internal::ScopedBlockRounding;

// The words are inline exactly when their address falls within the bytes of the object itself; a
// heap block lies outside them.
template <int32 N>
bool UsesInlineWords(const InlineBitArray<N>& bits) {
  const auto* object = reinterpret_cast<const char*>(&bits);
  const auto* words = reinterpret_cast<const char*>(bits.Words());
  return words >= object && words < object + sizeof(bits);
}

template <int32 N>
std::vector<bool> Contents(const InlineBitArray<N>& bits) {
  std::vector<bool> out;
  for (int32 i = 0; i < bits.BitsInUse(); ++i) out.push_back(bits.Get(i));
  return out;
}

// The first character becomes bit 0, so a pattern reads in the opposite order to a binary literal:
// "1101" gives the word 0b1011.
InlineBitArray<> FromString(const char* pattern) {
  InlineBitArray<> bits;
  for (const char* p = pattern; *p != 0; ++p) bits.Add(*p == '1');
  return bits;
}

TEST(InlineBitArrayTest, The129thBitLeavesTheInlineWords) {
  for (bool rounded : {false, true}) {
    // Declared before the array, so the rounding is in force for the array's whole life and the
    // previous one returns after each pass.
    ScopedBlockRounding rounding(rounded ? &RoundTo64Bytes : &RoundNothing);
    InlineBitArray<> bits;
    for (int32 i = 0; i < 128; ++i) bits.Add(i % 3 == 0);
    EXPECT_TRUE(UsesInlineWords(bits));
    EXPECT_EQ(bits.BitsAllocated(), 128);
    bits.Add(true);
    EXPECT_FALSE(UsesInlineWords(bits));
    // 5 + 1 + 16 = 22 words; 88 bytes round up to 128 bytes, 32 words.
    EXPECT_EQ(bits.BitsAllocated(), rounded ? 1024 : 704);
    for (int32 i = 0; i < 128; ++i) ASSERT_EQ(bits.Get(i), i % 3 == 0) << i;
    EXPECT_TRUE(bits.Get(128));
  }
}

TEST(InlineBitArrayTest, AppendKeepsTheBitsAboveTheCountClear) {
  ScopedCheckThrows checks;
  InlineBitArray<> bits;
  EXPECT_EQ(bits.AppendUnset(0), 0);
  EXPECT_THROW(bits.AppendUnset(-1), CheckFailedError);
  EXPECT_EQ(bits.BitsInUse(), 0);

  for (int32 i = 0; i < 31; ++i) bits.Add(false);
  bits.Add(true);  // the 32nd bit: no clearing needed
  EXPECT_EQ(bits.BitsInUse(), 32);
  EXPECT_EQ(bits.Words()[0], 0x80000000u);

  // Leave stale ones above a word boundary, then open the next word with one bit.
  bits.AppendUnset(32);
  // The ones are written and then cut off again: the count falls back to 32 and word 1 holds no
  // counted bit. Adding bit 32 must then clear the 31 bits above it, which is why the word ends up
  // as 1.
  bits.SetRange(32, 32, true);
  bits.RemoveAt(32, 32);
  EXPECT_EQ(bits.Words()[1], 0xffffffffu);  // stale, allowed on a word boundary
  EXPECT_EQ(bits.Add(true), 32);
  EXPECT_EQ(bits.Words()[1], 1u);
}

TEST(InlineBitArrayTest, RemoveAtMovesTheTailDown) {
  ScopedCheckThrows checks;
  InlineBitArray<> bits = FromString("1011011");
  // Bits 2, 3 and 4 (one, one, zero) go, and old bits 5 and 6 move down to 2 and 3.
  bits.RemoveAt(2, 3);
  EXPECT_EQ(bits.BitsInUse(), 4);
  EXPECT_EQ(bits.Words()[0], 0b1101u);  // one, zero, one, one; bits 4..31 clear

  InlineBitArray<> empty;
  empty.RemoveAt(0, 0);
  EXPECT_THROW(empty.RemoveAt(0, 1), CheckFailedError);
  EXPECT_THROW(bits.RemoveAt(-1, 1), CheckFailedError);
  EXPECT_THROW(bits.RemoveAt(1, -1), CheckFailedError);
  EXPECT_THROW(bits.SetRange(3, 2, true), CheckFailedError);
  EXPECT_THROW(bits.Get(4), CheckFailedError);
  EXPECT_EQ(bits.Words()[0], 0b1101u);
}

TEST(InlineBitArrayTest, AssignmentReturnsToTheSmallestStorage) {
  InlineBitArray<> big;
  for (int32 i = 0; i < 1000; ++i) big.Add(true);
  InlineBitArray<> small = FromString("1100000000000000000000000000000000000101");  // 40 bits
  InlineBitArray<> copy(big);
  EXPECT_EQ(copy.BitsAllocated(), 1024);
  EXPECT_EQ(copy.FindLast(false), -1);
  // copy holds a heap block here, but 40 bits fit in the 128 inline ones, so the assignment has to
  // give the block up.
  copy = small;
  EXPECT_EQ(copy.BitsAllocated(), 128);
  EXPECT_TRUE(UsesInlineWords(copy));
  EXPECT_EQ(Contents(copy), Contents(small));
  big = copy;
  EXPECT_EQ(Contents(big), Contents(small));
}

TEST(InlineBitArrayTest, FindLast) {
  InlineBitArray<> bits;
  for (int32 i = 0; i < 40; ++i) bits.Add(true);
  EXPECT_EQ(bits.FindLast(false), -1);  // the 24 bits above bit 39 do not count
  EXPECT_EQ(bits.FindLast(true), 39);
  bits.Set(5, false);
  EXPECT_EQ(bits.FindLast(false), 5);
  bits.SetRange(0, 40, false);
  EXPECT_EQ(bits.FindLast(true), -1);
  EXPECT_EQ(bits.FindLast(false), 39);
  EXPECT_EQ(InlineBitArray<>().FindLast(false), -1);
}

// The tail mask of the last word: bits at and above the count never take part.
TEST(InlineBitArrayTest, FindLastOnlySearchesBelowTheCount) {
  struct Case {
    int32 bits;
    std::vector<int32> set;
    bool value;
    int32 expected;
  };
  // The counts end the array at different places in a word: with 33 bits the last word has one
  // counted bit, with 32 it counts in full, and with 0 there is nothing to search. The 200-bit
  // case spans seven words and has its only one in word 0, so the search passes six zero words.
  const Case cases[] = {
      {40, {3, 39}, true, 39},
      {33, {}, false, 32},
      {0, {}, false, -1},
      {0, {}, true, -1},
      {32, {31}, true, 31},
      {200, {5}, true, 5},  // words on the heap, searched from the last down
  };
  for (const Case& c : cases) {
    InlineBitArray<> bits;
    bits.AppendZeros(c.bits);
    for (int32 i : c.set) bits.Set(i, true);
    EXPECT_EQ(bits.FindLast(c.value), c.expected) << c.bits;
  }
  InlineBitArray<> full;
  for (int32 i = 0; i < 33; ++i) full.Add(true);
  EXPECT_EQ(full.FindLast(false), -1);
  InlineBitArray<> allButLast;
  for (int32 i = 0; i < 40; ++i) allButLast.Add(i != 39);
  EXPECT_EQ(allButLast.FindLast(false), 39);
  allButLast.Set(39, true);
  EXPECT_EQ(allButLast.FindLast(false), -1);
}

// The reference: bit by bit through a temporary.
void ReferenceCopy(std::vector<uint32>& words, int64 destination, int64 source, int64 n) {
  // All n source bits are read before the first write, so an overlap in either direction cannot
  // disturb the result.
  std::vector<bool> temp;
  for (int64 i = 0; i < n; ++i) temp.push_back((words[(source + i) / 32] >> ((source + i) % 32)) & 1);
  for (int64 i = 0; i < n; ++i) {
    uint32& word = words[(destination + i) / 32];
    const uint32 mask = 1u << ((destination + i) % 32);
    word = temp[i] ? (word | mask) : (word & ~mask);
  }
}

TEST(CopyBitsTest, OverlappingRangesInBothDirections) {
  std::mt19937 random(7);
  std::vector<uint32> initial(12);
  for (uint32& word : initial) word = random();
  struct Case {
    int32 destination, source, n;
  };
  std::vector<Case> cases = {{3, 5, 70}, {5, 3, 70}, {0, 32, 64}, {32, 0, 64}, {1, 0, 300},
                             {0, 1, 300}, {40, 40, 100}, {7, 7, 3}, {64, 95, 33}, {95, 64, 33}};
  for (int32 i = 0; i < 400; ++i) {
    // Twelve words are 384 bits. Both starts stay below 384 - n, so each range ends inside the
    // array; n may be 0.
    const int32 n = static_cast<int32>(random() % 200);
    cases.push_back({static_cast<int32>(random() % (384 - n)), static_cast<int32>(random() % (384 - n)), n});
  }
  for (const Case& c : cases) {
    std::vector<uint32> expected = initial;
    ReferenceCopy(expected, c.destination, c.source, c.n);
    std::vector<uint32> actual = initial;
    CopyBits(actual.data(), c.destination, actual.data(), c.source, static_cast<uint32>(c.n));
    ASSERT_EQ(actual, expected) << c.destination << " <- " << c.source << " x" << c.n;
    // CopyBitsAligned takes one bit offset for both arrays, so it runs only where both ranges
    // start at the same bit of the same word, as with 40 to 40 over 100 bits.
    if (c.destination % 32 == c.source % 32 && c.destination / 32 == c.source / 32) {
      actual = initial;
      CopyBitsAligned(actual.data(), actual.data(), static_cast<uint32>(c.source), static_cast<uint32>(c.n));
      ASSERT_EQ(actual, expected);
    }
  }
}

TEST(CopyBitsTest, OffsetsOutsideOneWordAndSeparateArrays) {
  std::vector<uint32> source = {0x12345678u, 0x9abcdef0u, 0x0f1e2d3cu, 0xdeadbeefu};
  std::vector<uint32> words(8, 0x55555555u);
  words.insert(words.end(), source.begin(), source.end());  // words 8..11 hold the source
  std::vector<uint32> expected = words;
  // The source starts at bit 8 * 32 + 13 = 269. The call below names the same bit from word 9: 288
  // - 19.
  ReferenceCopy(expected, 3, 8 * 32 + 13, 90);
  // The source given as a pointer to its second word with a negative bit offset.
  CopyBits(words.data(), 3, words.data() + 9, -19, 90);
  EXPECT_EQ(words, expected);
  uint32* word = words.data() + 4;
  int32 bit = -33;
  // Bit -33 from word 4 is bit 4 * 32 - 33 = 95 of the array, which is word 2, bit 31. The
  // division must round down: rounding toward zero would stop at word 3 with bit -1.
  NormalizeBitReference(word, bit);
  EXPECT_EQ(word, words.data() + 2);
  EXPECT_EQ(bit, 31);
}

TEST(BitScanIteratorTest, VisitsSetBitsInOrder) {
  InlineBitArray<> bits;
  bits.AppendZeros(64);
  for (int32 i : {3, 31, 32, 63}) bits.Set(i, true);
  std::vector<int32> visited;
  BitScanIterator it(bits, 0);
  for (; it != bits.end(); ++it) visited.push_back(*it);
  EXPECT_EQ(visited, (std::vector<int32>{3, 31, 32, 63}));
  EXPECT_EQ(it.BitPosition(), 64);
  EXPECT_EQ(*BitScanIterator(bits, 32), 32);
  EXPECT_EQ(*BitScanIterator(bits, 33), 63);
  EXPECT_EQ(*BitScanIterator(bits, 4), 31);

  // Stale bits above the count end the walk instead of being visited.
  bits.RemoveAt(40, 24);
  visited.clear();
  for (int32 i : bits) visited.push_back(i);
  EXPECT_EQ(visited, (std::vector<int32>{3, 31, 32}));
  // The count drops to 0, a word boundary, so the ones in word 0 may stay. begin() must still
  // equal end(), since the count decides where the walk stops.
  bits.RemoveAt(0, 40);
  EXPECT_NE(bits.Words()[0], 0u);
  EXPECT_EQ(bits.begin(), bits.end());

  ScopedCheckThrows checks;
  EXPECT_THROW(BitScanIterator(bits, -1), CheckFailedError);
  EXPECT_THROW(BitScanIterator(bits, 1), CheckFailedError);
}

// Applies the same random operations to the bit array and a vector of bools and compares them
// after each step. The seed fixes both the operations and the rounding, so a failing step can be
// repeated.
template <int32 N>
void RunDifferential(uint32 seed) {
  ScopedBlockRounding rounding(seed % 2 == 0 ? &RoundNothing : &RoundTo64Bytes);
  std::mt19937 random(seed);
  InlineBitArray<N> bits;
  std::vector<bool> model;
  size_t maxSize = 0;
  for (int32 step = 0; step < 3000; ++step) {
    const int32 size = static_cast<int32>(model.size());
    // With an empty model the size checks fail, so a draw from 50 to 84 ends in the copy branch.
    // Draws of 93 and above change nothing and only repeat the checks.
    const uint32 op = random() % 100;
    if (op < 40) {
      const bool value = random() % 2 == 0;
      bits.Add(value);
      model.push_back(value);
    } else if (op < 50) {
      const int32 n = static_cast<int32>(random() % 70);
      const int32 first = bits.AppendUnset(n);
      bits.SetRange(first, n, true);
      model.insert(model.end(), n, true);
    } else if (op < 70 && size > 0) {
      const int32 index = static_cast<int32>(random() % size);
      // With size 100 and index 20 the draw is 0 to 80, halved to 0 to 40. Taking at most half of
      // what follows index helps the array to keep growing.
      const int32 n = static_cast<int32>(random() % (size - index + 1)) / 2;
      bits.RemoveAt(index, n);
      model.erase(model.begin() + index, model.begin() + index + n);
    } else if (op < 85 && size > 0) {
      const int32 index = static_cast<int32>(random() % size);
      const int32 n = static_cast<int32>(random() % (size - index + 1));
      const bool value = random() % 2 == 0;
      bits.SetRange(index, n, value);
      for (int32 i = index; i < index + n; ++i) model[i] = value;
    } else if (op < 90) {
      InlineBitArray<N> copy;
      copy = bits;
      bits = copy;
    } else if (op < 92) {
      bits.AppendZeros(static_cast<int32>(random() % 50));
      model.resize(static_cast<size_t>(bits.BitsInUse()), false);
    } else if (op < 93) {
      bits.Empty(0);
      model.clear();
    }
    maxSize = std::max(maxSize, model.size());
    ASSERT_EQ(Contents(bits), model) << "step " << step;
    bits.Validate();
    int32 lastTrue = -1, lastFalse = -1;
    std::vector<int32> expectedSet, visited;
    for (int32 i = 0; i < static_cast<int32>(model.size()); ++i) {
      (model[i] ? lastTrue : lastFalse) = i;
      if (model[i]) expectedSet.push_back(i);
    }
    ASSERT_EQ(bits.FindLast(true), lastTrue);
    ASSERT_EQ(bits.FindLast(false), lastFalse);
    for (int32 i : bits) visited.push_back(i);
    ASSERT_EQ(visited, expectedSet);
  }
  // Guards the test itself: 300 bits exceed the 128 inline bits of N = 4 and the 64 of N = 2, so
  // the run has reached the heap.
  EXPECT_GT(maxSize, 300u);
}

TEST(InlineBitArrayTest, DifferentialAgainstVectorOfBool) {
  for (uint32 seed = 1; seed <= 3; ++seed) {
    RunDifferential<4>(seed);
    RunDifferential<2>(seed);
  }
}

}  // namespace
}  // namespace keel
