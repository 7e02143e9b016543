/*
 * Checks the growable array by driving it through tables of small cases and then through long
 * random walks compared step by step with a std::vector. Three scoped or static tools carry the
 * tests: a block rounding function installed for a scope makes capacities predictable, a check
 * scope turns failed checks into exceptions that can be expected, and the live counter of the
 * counted elements shows leaks and double destruction. The rounding must be in place before the
 * allocation it is meant to affect. Tests that leave the rounding alone can compare capacities
 * only with a lower bound once a block has been allocated through it.
 */
#include "keel/containers/growable_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/containers/counted_element_testing.h"
#include "keel/containers/internal/block_rounding.h"

namespace keel {
namespace {

using internal::RoundNothing;
using internal::RoundTo64Bytes;
using internal::ScopedBlockRounding;

// Twelve bytes do not divide a 64-byte block: 64 / 12 gives 5 whole elements with 4 bytes left
// over, so capacity from a rounded block has to be rounded down.
struct Twelve {
  int32 a, b, c;
};

template <typename Array>
std::vector<int32> Contents(const Array& array) {
  // An empty array without a block gives a null pointer plus zero at both ends, which is a valid
  // empty range.
  return std::vector<int32>(array.Data(), array.Data() + array.Count());
}

// Whether an inline form keeps its elements inside the array object.
template <typename Array>
bool ElementsInside(const Array& array) {
  // Addresses are compared as bytes over the half-open range of the object. A null data pointer
  // counts as outside, so an array without elements or block does not pass as inline.
  const auto* object = reinterpret_cast<const char*>(&array);
  const auto* data = reinterpret_cast<const char*>(array.Data());
  return data >= object && data < object + sizeof(array);
}

// Adds one value at a time, so the capacity of the result comes from the growth policy and not
// from the length of the list.
GrowableArray<int32> Make(std::initializer_list<int32> values) {
  GrowableArray<int32> array;
  for (int32 v : values) array.Add(v);
  return array;
}

// Capacity after 1, 5, 23 and 48 adds, for both allocators and two element sizes.
TEST(GrowableArrayTest, GrowthPolicyWithAndWithoutRounding) {
  // Growth follows count + count * 3 / 8 + 16, the fraction rounded down: 5 + 1 + 16 = 22, 23 + 8
  // + 16 = 47, 48 + 18 + 16 = 82. The first allocation is the exception and starts at 4. Rounding
  // then turns the spare bytes of the block into capacity: 39 int32 are 156 bytes, the block has
  // 192, which is 48 elements.
  struct Case {
    internal::BlockRoundingFunction rounding;
    bool twelveBytes;
    int32 expected[4];
  };
  const Case cases[] = {
      {&RoundNothing, false, {4, 22, 47, 82}},
      {&RoundNothing, true, {4, 22, 47, 82}},
      // 64-byte blocks of int32: 16, then 17 -> 39 -> 48 elements.
      {&RoundTo64Bytes, false, {16, 16, 48, 48}},
      // 64-byte blocks of 12-byte elements: 5, then 6 -> 24 -> 26, then 27 -> 53.
      {&RoundTo64Bytes, true, {5, 5, 26, 53}},
  };
  const int32 addCounts[4] = {1, 5, 23, 48};
  for (const Case& c : cases) {
    // Declared before the arrays, so all their allocations use this rounding and they are
    // destroyed before it is taken back.
    ScopedBlockRounding rounding(c.rounding);
    GrowableArray<int32> ints;
    GrowableArray<Twelve> twelves;
    // Lives outside the step loop, so the add counts are running totals: 1, then 4, 18 and 25
    // more.
    int32 added = 0;
    for (int32 step = 0; step < 4; ++step) {
      for (; added < addCounts[step]; ++added) {
        ints.Add(added);
        twelves.Add(Twelve{added, added, added});
      }
      const int32 capacity = c.twelveBytes ? twelves.Capacity() : ints.Capacity();
      EXPECT_EQ(capacity, c.expected[step]) << "after " << addCounts[step] << " adds";
    }
    // The elements have been through several reallocations by now; a growth that copied too few
    // bytes would show here.
    for (int32 i = 0; i < 48; ++i) ASSERT_EQ(twelves[i].c, i);
  }
}

TEST(GrowableArrayTest, PolicyFunctionsWithoutRounding) {
  // A first allocation gets at least 4 elements and otherwise exactly what was asked for, as with
  // 9 below. Only an array that already has capacity gets the proportional slack.
  EXPECT_EQ(ComputeGrowCapacity(1, 0), 4);
  EXPECT_EQ(ComputeGrowCapacity(9, 0), 9);
  EXPECT_EQ(ComputeGrowCapacity(48, 47), 82);
  // The slack would push the result past the int32 range, so the capacity stops at the largest
  // int32.
  EXPECT_EQ(ComputeGrowCapacity(0x7ffffff0, 1), 0x7fffffff);
  EXPECT_EQ(ComputeReserveCapacity(37), 37);
  // The count is sign-extended to 64 bits before the multiplication: -1 * 4 is -4, which as uint64
  // equals ~3. A negative count thus becomes a huge byte size and not a small one.
  EXPECT_EQ(ComputeAllocatedBytes(-1, 4), ~uint64{3});
  EXPECT_EQ(ComputeAllocatedBytes(1000, 24), 24000u);
}

// The shrink rule, on real arrays and through the stateless form.
TEST(GrowableArrayTest, ShrinkTable) {
  // A non-empty array keeps its block when at most 64 elements are spare, or when the slack is
  // below 16384 bytes and three times the count reaches twice the capacity. Both halves of the
  // second condition are needed: 16000 spare bytes pass the first, but 10000 of 26000 elements
  // fail the other.
  struct Case {
    int32 count, capacity;
    bool oneByte;
    int32 expectedPlain, expectedRounded;  // the latter trims to 64-byte blocks
  };
  const Case cases[] = {
      {100, 150, false, 150, 150},        // 200 bytes of slack and 300 >= 300: kept
      {100, 165, false, 100, 112},        // under two-thirds, 65 spare: trimmed
      {1, 65, false, 65, 65},             // 64 spare and not empty: kept
      {0, 10, false, 0, 0},               // empty: the block is freed
      {10000, 26000, true, 10000, 10048}, // 16000 bytes < 16384 but 30000 < 52000
      {10000, 10064, true, 10064, 10064}, // 64 spare
      {1000, 1500, false, 1500, 1500},    // 2000 bytes and exactly two-thirds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeShrinkCapacity(c.count, c.capacity, c.oneByte ? 1 : 4), c.expectedPlain);
    for (bool rounded : {false, true}) {
      const int32 expected = rounded ? c.expectedRounded : c.expectedPlain;
      // Generic, because the one-byte and the four-byte cases use different array types. A failed
      // ASSERT inside leaves only this lambda, and the loop goes on with the next case.
      auto check = [&](auto& array) {
        {
          // The starting capacity has to be the one in the table, so the block is made without
          // rounding even in the rounded run. With 64-byte blocks 165 int32 would take 704 bytes
          // and start at 176.
          ScopedBlockRounding exact(&RoundNothing);
          array.SetCapacityExact(c.capacity);
          array.AppendUnset(c.count);
          ASSERT_EQ(array.Capacity(), c.capacity);
        }
        // Only the trim sees the rounding under test: 100 int32 are 400 bytes, rounded to 448,
        // which leaves a capacity of 112.
        ScopedBlockRounding rounding(rounded ? &RoundTo64Bytes : &RoundNothing);
        array.ShrinkToFit();
        EXPECT_EQ(array.Capacity(), expected) << c.count << "/" << c.capacity;
        // No capacity means no block: an emptied array must not hold on to a pointer.
        EXPECT_EQ(array.Data() == nullptr, expected == 0);
      };
      if (c.oneByte) {
        GrowableArray<uint8> bytes;
        check(bytes);
      } else {
        GrowableArray<int32> ints;
        check(ints);
      }
    }
  }
}

TEST(GrowableArrayTest, CapacityMembers) {
  ScopedBlockRounding rounding(&RoundNothing);
  GrowableArray<int32> array;
  array.SetCapacityExact(10);
  EXPECT_EQ(array.Capacity(), 10);
  int32* block = array.Data();
  // Asking for the capacity the array already has must not reallocate, so the data pointer stays
  // the same.
  array.SetCapacityExact(10);
  EXPECT_EQ(array.Data(), block);
  array.ReserveAtLeast(5);  // never shrinks
  EXPECT_EQ(array.Capacity(), 10);
  array.Add(7);
  array.Reset(0);  // keeps the block
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Capacity(), 10);
  array.Reset(30);
  EXPECT_EQ(array.Capacity(), 30);
  array.Clear(0);  // frees it
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_EQ(array.Data(), nullptr);
  array.Clear(12);
  EXPECT_EQ(array.Capacity(), 12);
}

TEST(GrowableArrayTest, OrderedAndUnorderedRemoval) {
  // The unordered form fills the gap from the end of the array with min(n, elements behind the
  // gap) elements. For 5 elements with 2 removed at 0, three are behind, so the last two, 4 and 5,
  // move to the front and 3 stays where it was.
  struct Case {
    bool ordered;
    int32 size, index, n;
    std::vector<int32> expected;
  };
  const Case cases[] = {
      {false, 4, 0, 1, {4, 2, 3}},     // a b c d -> d b c
      {true, 4, 0, 1, {2, 3, 4}},      // -> b c d
      {false, 5, 1, 2, {1, 4, 5}},     // a b c d e -> a d e
      {true, 5, 1, 2, {1, 4, 5}},
      {false, 5, 3, 2, {1, 2, 3}},     // nothing behind: nothing moved
      {false, 5, 0, 2, {4, 5, 3}},     // only as many moved as were removed
      {false, 5, 0, 5, {}},
      {true, 5, 2, 0, {1, 2, 3, 4, 5}},
      {false, 5, 5, 0, {1, 2, 3, 4, 5}},  // an empty range at the end is fine
  };
  for (const Case& c : cases) {
    GrowableArray<int32> array;
    for (int32 i = 1; i <= c.size; ++i) array.Add(i);
    if (c.ordered) {
      // The last argument asks for a trim after the removal; false leaves the capacity alone.
      array.RemoveAt(c.index, c.n, false);
    } else {
      array.RemoveAtUnordered(c.index, c.n, false);
    }
    EXPECT_EQ(Contents(array), c.expected) << c.ordered << " " << c.index << " " << c.n;
  }
}

TEST(GrowableArrayTest, BadRangesAndCountOverflowAreCheckedErrors) {
  ScopedCheckThrows checks;
  GrowableArray<int32> array = Make({1, 2, 3, 4});
  // The array has 4 elements. An index of 5 is refused even for an empty range, while one equal to
  // the count is fine if nothing is removed. The pairs with 0x7fffffff would wrap to a negative
  // end if index and n were added as int32, and so slip past a plain comparison with the count.
  const std::pair<int32, int32> badRanges[] = {{-1, 1}, {0, -1}, {2, 3}, {5, 0},
                                               {4, 1}, {1, 0x7fffffff}, {0x7fffffff, 1}};
  for (auto [index, n] : badRanges) {
    EXPECT_THROW(array.RemoveAt(index, n), CheckFailedError) << index << "," << n;
    EXPECT_THROW(array.RemoveAtUnordered(index, n), CheckFailedError) << index << "," << n;
  }
  EXPECT_THROW(array.InsertUnset(5, 1), CheckFailedError);
  EXPECT_THROW(array.InsertUnset(-1, 1), CheckFailedError);
  EXPECT_THROW(array.AppendUnset(-1), CheckFailedError);
  EXPECT_THROW(array.AppendUnset(0x7fffffff - 3), CheckFailedError);  // 4 + that overflows
  EXPECT_THROW(array.InsertUnset(0, 0x7ffffffe), CheckFailedError);
  EXPECT_THROW(array[4], CheckFailedError);
  EXPECT_THROW(array[-1], CheckFailedError);
  // A capacity below the count would cut off elements, so it is refused rather than taken as a
  // removal.
  EXPECT_THROW(array.SetCapacityExact(3), CheckFailedError);
  // None of the refused calls may have changed the array, so the checks have to come before the
  // first write.
  EXPECT_EQ(Contents(array), (std::vector<int32>{1, 2, 3, 4}));

  GrowableArray64<uint8> wide;
  wide.Add(1);
  // The same overflow at 64 bits: one element plus the largest int64 does not fit the count.
  EXPECT_THROW(wide.AppendUnset(0x7fffffffffffffff), CheckFailedError);
  EXPECT_EQ(wide.Count(), 1);
}

TEST(GrowableArrayTest, AddingAnElementOfTheArrayItselfIsACheckedError) {
  ScopedCheckThrows checks;
  GrowableArray<int32> array = Make({1, 2});
  // With room for 100 the block would not move and the add would happen to work. The refusal must
  // not depend on spare capacity, or the mistake would show only on the add that grows.
  array.ReserveAtLeast(100);  // no growth would be needed
  EXPECT_THROW(array.Add(array[0]), CheckFailedError);
  EXPECT_THROW(array.CopyFrom(array.Data() + 1, 1, 0), CheckFailedError);
  GrowableArray<int32, 4> inlineArray;
  inlineArray.Add(5);
  EXPECT_THROW(inlineArray.Add(inlineArray[0]), CheckFailedError);
  // A copy in a local variable is the way to repeat an element: its address lies outside the
  // array.
  const int32 copy = array[1];
  array.Add(copy);
  EXPECT_EQ(Contents(array), (std::vector<int32>{1, 2, 2}));
}

// A value of another type is converted before the add, so it may come from the array itself:
// from a member of an element, through a converting constructor, even when the add grows the
// block. An element of the array's own type is still refused, also when handed over as const.
struct Widened;
// The array a conversion to Widened looks at, to tell when the conversion runs.
const BasicGrowableArray<Widened, 1, int32>* g_convertingInto = nullptr;
struct CountProbe {};
struct Widened {
  // The two members hold different images of the same number, so a conversion from a stale or
  // overwritten int32 shows in both. The int32 member serves as a source that lies inside an
  // element but has another type.
  int64 value;
  int32 half;
  Widened(int32 v) : value(int64{v} << 32), half(v) {}  // NOLINT: converts on purpose
  Widened(CountProbe);                                   // NOLINT: converts on purpose
};
// Reads the count at the moment of the conversion, so the pointer must be set before a CountProbe
// is added.
Widened::Widened(CountProbe) : value(-1), half(g_convertingInto->Count()) {}

TEST(GrowableArrayTest, ValuesOfAnotherTypeAreConvertedBeforeTheAdd) {
  ScopedCheckThrows checks;
  GrowableArray<int64> wide;
  for (int32 i = -3; i < 1000; ++i) wide.Add(i);
  ASSERT_EQ(wide.Count(), 1003);
  for (int32 i = 0; i < 1003; ++i) ASSERT_EQ(wide[i], int64{i - 3});
  const uint8 small = 200;
  // Add returns the index of the new element, here the count of before. The uint8 200 must arrive
  // as 200 and not as a negative number.
  EXPECT_EQ(wide.Add(small), 1003);
  EXPECT_EQ(wide[1003], 200);

  // Each round adds the last element's int32 member (an lvalue inside the block, converted
  // before any growth), checks the copy and gives the new element a value of its own.
  auto addFromInside = [](auto& array) {
    array.Add(7);
    for (int32 i = 1; i < 40; ++i) {
      // A reference into the block, which dangles once the add has grown it, so it is not read
      // again afterwards.
      const int32& last = array[array.Count() - 1].half;
      array.Add(last);
      ASSERT_EQ(array.Count(), i + 1);
      ASSERT_EQ(array[i].half, 6 + i);
      ASSERT_EQ(array[i].value, int64{6 + i} << 32);
      // Gives the new last element a value of its own: element 1 receives 7 from element 0, is
      // checked, and becomes 8, which the next round hands on. Without this step each round would
      // add 7, and reading the wrong element would go unseen.
      array[i] = Widened(7 + i);
    }
    const Widened& element = array[0];
    EXPECT_THROW(array.Add(element), CheckFailedError);
    EXPECT_EQ(array.Count(), 40);
  };
  GrowableArray<Widened> onHeap;
  addFromInside(onHeap);
  // With inline room for one element, the second add already reads its source from inside the
  // array object while the elements move to the heap.
  GrowableArray<Widened, 1> inlineFirst;
  addFromInside(inlineFirst);

  // The conversion runs before the array changes: it sees the count of before the add, also
  // for the add that moves the elements from the inline room to the heap.
  GrowableArray<Widened, 1> probed;
  g_convertingInto = &probed;
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(probed.Add(CountProbe{}), i);
    EXPECT_EQ(probed[i].half, i);
  }
  // The array is a local, so the global must not keep its address after the test.
  g_convertingInto = nullptr;
}

// The key handed to RemoveAllMatching may be read from an element of the array itself, the
// first, a middle or the last of the matching ones: the walk, which destroys and moves the
// elements, still removes every match.
TEST(GrowableArrayTest, RemoveAllMatchingTakesAKeyThatLivesInTheArray) {
  struct Keyed {
    int32 key;
    int32 tag;
  };
  struct Case {
    // Each element's tag is its original position, so the tags left show which elements survived
    // and that they kept their order. For keys 3 7 7 3 7 and key 7 these are 0 and 3.
    std::vector<int32> keys;
    int32 keyFrom;  // the element whose key is handed over
    std::vector<int32> tagsLeft;
  };
  const Case cases[] = {
      {{7, 3, 7}, 0, {1}},
      {{7, 3, 7}, 2, {1}},
      {{3, 7, 7, 3, 7}, 1, {0, 3}},
      {{7, 7, 7}, 1, {}},
      {{3, 7}, 0, {1}},
  };
  ScopedCheckThrows checks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyFrom);
    GrowableArray<Keyed> keyed;
    for (size_t i = 0; i < c.keys.size(); ++i) keyed.Add(Keyed{c.keys[i], int32(i)});
    const int32 removed = int32(c.keys.size() - c.tagsLeft.size());
    // The key is passed as a member of an element the walk itself may destroy or overwrite.
    // Comparing through that reference after the first removal could match against another
    // element's key.
    EXPECT_EQ(keyed.RemoveAllMatching(keyed[c.keyFrom].key, &Keyed::key), removed);
    std::vector<int32> tags;
    for (const Keyed& k : keyed) tags.push_back(k.tag);
    EXPECT_EQ(tags, c.tagsLeft);
  }

  // Elements that own memory: the compared key is not the one the walk frees.
  using internal::CountedElement;
  CountedElement::live = 0;
  {
    struct Owning {
      CountedElement key;
      int32 tag;
    };
    GrowableArray<Owning> owning;
    for (int32 i : {7, 3, 7, 7}) owning.Add(Owning{CountedElement(i), i});
    // Here the element the key comes from is itself a match and frees its memory when destroyed,
    // so a comparison through the original reference would read freed memory.
    EXPECT_EQ(owning.RemoveAllMatching(owning[0].key, &Owning::key), 3);
    ASSERT_EQ(owning.Count(), 1);
    EXPECT_EQ(owning[0].tag, 3);
    EXPECT_EQ(CountedElement::live, 1);
  }
  EXPECT_EQ(CountedElement::live, 0);
}

TEST(GrowableArrayTest, AppendAllCopiesEveryElementAndRefusesItself) {
  ScopedCheckThrows checks;
  GrowableArray<int32> array = Make({1, 2});
  GrowableArray<int32, 4> small;
  small.Add(3);
  small.Add(4);
  // The source has inline room and the target has none: the two forms are different types and
  // still append to each other.
  array.AppendAll(small);
  array.AppendAll(GrowableArray<int32>());
  EXPECT_EQ(Contents(array), (std::vector<int32>{1, 2, 3, 4}));
  EXPECT_THROW(array.AppendAll(array), CheckFailedError);
  EXPECT_EQ(array.Count(), 4);

  using internal::CountedElement;
  CountedElement::live = 0;
  {
    GrowableArray<CountedElement> source;
    for (int32 i = 0; i < 3; ++i) source.Add(CountedElement(i));
    GrowableArray<CountedElement> target;
    target.Add(CountedElement(9));
    target.AppendAll(source);
    ASSERT_EQ(target.Count(), 4);
    EXPECT_EQ(*target[3].value, 2);
    EXPECT_NE(target[3].value, source[2].value);  // a copy, not the same block
    // Four elements in the target and three in the source; the temporaries handed to Add are gone
    // already.
    EXPECT_EQ(CountedElement::live, 7);
  }
  EXPECT_EQ(CountedElement::live, 0);
}

TEST(GrowableArrayTest, InlineFormMovesToTheHeapAndBack) {
  ScopedBlockRounding rounding(&RoundNothing);
  GrowableArray<int32, 4> array;
  auto isInline = [&] { return ElementsInside(array); };
  EXPECT_EQ(array.Capacity(), 4);
  for (int32 i = 0; i < 4; ++i) array.Add(i);
  EXPECT_TRUE(isInline());
  EXPECT_EQ(array.Capacity(), 4);
  array.Add(4);  // 5 + 1 + 16
  EXPECT_FALSE(isInline());
  EXPECT_EQ(array.Capacity(), 22);
  EXPECT_EQ(Contents(array), (std::vector<int32>{0, 1, 2, 3, 4}));
  array.RemoveAt(0, 1, false);
  // Only 18 of 22 elements are spare, which the slack rule would keep. Elements that fit the
  // inline room go back there regardless of that rule.
  array.ShrinkToFit();
  EXPECT_TRUE(isInline());
  EXPECT_EQ(array.Capacity(), 4);
  EXPECT_EQ(Contents(array), (std::vector<int32>{1, 2, 3, 4}));

  GrowableArray<int32, 4> moved(std::move(array));
  EXPECT_EQ(Contents(moved), (std::vector<int32>{1, 2, 3, 4}));
  EXPECT_EQ(array.Count(), 0);
  // A moved-from array is empty but still usable.
  array.Add(9);
  EXPECT_EQ(Contents(array), (std::vector<int32>{9}));

  moved.SetCapacityExact(100);
  EXPECT_EQ(moved.Capacity(), 100);
  moved.Clear(0);  // capacity 0: the elements are inline, the heap block gone
  EXPECT_EQ(moved.Capacity(), 0);
  // The inline room counts as capacity again with the first add, without any allocation.
  moved.Add(3);
  EXPECT_EQ(moved.Capacity(), 4);
}

// Records of 200 bytes: the slack bound of 16384 bytes is 81 records.
struct Record200 {
  uint8 bytes[200];
};

TEST(GrowableArrayTest, ShrinkBoundsInElementsForLargeRecords) {
  ScopedBlockRounding exact(&RoundNothing);
  // Three times the count is compared with twice the capacity: for 162 of 243 both sides are 486
  // and the block stays. For 162 of 244 it is 486 against 488, and the slack of 16400 bytes is
  // over the bound as well.
  struct Case {
    int32 count, capacity, expected;
  };
  const Case cases[] = {
      {60, 100, 100},   // 40 spare: under 65 with a count
      {60, 200, 60},    // 140 spare, 28000 bytes
      {160, 241, 160},  // 81 spare (16200 bytes) but 480 < 482: trimmed
      {162, 243, 243},  // 81 spare and exactly two-thirds: kept
      {162, 244, 162},  // 82 spare: 16400 bytes
  };
  for (const Case& c : cases) {
    GrowableArray<Record200> records;
    records.SetCapacityExact(c.capacity);
    records.AppendUnset(c.count);
    const Record200* block = records.Data();
    records.ShrinkToFit();
    EXPECT_EQ(records.Capacity(), c.expected) << c.count << "/" << c.capacity;
    if (c.expected == c.capacity) {
      // A kept capacity must also mean the same block, not a new one of equal size.
      EXPECT_EQ(records.Data(), block);
    }
  }
}

TEST(GrowableArrayTest, AHundredInlineFramesComeBackFromTheHeap) {
  ScopedBlockRounding exact(&RoundNothing);
  GrowableArray<uint64, 100> frames;
  auto isInline = [&] { return ElementsInside(frames); };
  for (uint64 i = 0; i < 100; ++i) frames.Add(i);
  EXPECT_TRUE(isInline());
  EXPECT_EQ(frames.Capacity(), 100);
  frames.Add(100);
  EXPECT_FALSE(isInline());
  EXPECT_EQ(frames.Capacity(), 101 + 37 + 16);
  // The trim is requested here. 54 spare elements would not cause one on the heap, but 100
  // elements fit the inline room again.
  frames.RemoveAt(100, 1, true);
  EXPECT_TRUE(isInline());
  EXPECT_EQ(frames.Capacity(), 100);
  EXPECT_EQ(frames[99], 99u);
  frames.RemoveAt(1, 99, false);
  frames.SetCapacityExact(1);  // any request from 1 to 100 is the inline room
  EXPECT_EQ(frames.Capacity(), 100);
  frames.SetCapacityExact(250);
  frames.SetCapacityExact(100);
  EXPECT_TRUE(isInline());
  EXPECT_EQ(frames[0], 0u);
}

TEST(GrowableArrayTest, RemovingTheLastElementsMovesNothingAndCanKeepTheBlock) {
  using internal::CountedElement;
  CountedElement::live = 0;
  {
    GrowableArray<CountedElement> array;
    array.SetCapacityExact(200);
    for (int32 i = 0; i < 5; ++i) array.Add(CountedElement(i));
    const CountedElement* block = array.Data();
    // Remembers the memory owned by element 2, to show later that removing the elements behind it
    // did not replace it.
    int32* third = array[2].value;
    array.RemoveAt(3, 2, false);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(CountedElement::live, 3);
    EXPECT_EQ(array.Data(), block);
    // The rounding is not set in this test, so the block may be larger than the 200 asked for.
    EXPECT_GE(array.Capacity(), 200);
    EXPECT_EQ(array[2].value, third);
    array.RemoveAt(1, 1, false);  // the middle one: exactly one destroyed, the order kept
    EXPECT_EQ(CountedElement::live, 2);
    EXPECT_EQ(*array[0].value, 0);
    EXPECT_EQ(*array[1].value, 2);
    // A trim is requested, yet removing nothing returns without one: 2 elements of 200 would
    // otherwise lose their block.
    array.RemoveAt(2, 0, true);  // nothing
    EXPECT_GE(array.Capacity(), 200);
  }
  EXPECT_EQ(CountedElement::live, 0);
}

TEST(GrowableArrayTest, SetCountConstructsNewElementsAndRemovesSurplusOnes) {
  struct Defaulted {
    int32 value = 7;
  };
  GrowableArray<Defaulted> defaults;
  defaults.SetCount(3);
  ASSERT_EQ(defaults.Count(), 3);
  EXPECT_EQ(defaults[2].value, 7);

  using internal::CountedElement;
  struct Owner {
    CountedElement element{5};
  };
  CountedElement::live = 0;
  {
    ScopedBlockRounding exact(&RoundNothing);
    GrowableArray<Owner> owners;
    owners.SetCount(100);
    EXPECT_EQ(CountedElement::live, 100);
    // Neither constructs nor destroys; the calls below then cut from the end, first keeping the
    // block and then trimming it.
    owners.SetCount(100);  // equal: nothing
    owners.SetCount(10, false);
    EXPECT_EQ(CountedElement::live, 10);
    EXPECT_GE(owners.Capacity(), 100);
    owners.SetCount(2, true);
    EXPECT_EQ(owners.Capacity(), 2);  // 98 spare of 100: trimmed
    EXPECT_EQ(*owners[1].element.value, 5);
  }
  EXPECT_EQ(CountedElement::live, 0);
  ScopedCheckThrows checks;
  EXPECT_THROW(defaults.SetCount(-1), CheckFailedError);
}

TEST(GrowableArrayTest, SearchesFromTheFrontAndFromTheBack) {
  const int16 values[] = {4, -2, 9, -2, 4, 7};
  GrowableArray<int16> array(values, values + 6);
  // Both searches return an index counted from the front. Values that occur once give the same
  // index twice, and a missing value gives -1 from either side.
  const struct {
    int16 value;
    int32 first;
    int32 last;
  } cases[] = {{4, 0, 4}, {-2, 1, 3}, {9, 2, 2}, {7, 5, 5}, {0, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(array.FindIndex(c.value), c.first) << c.value;
    EXPECT_EQ(array.FindLastIndex(c.value), c.last) << c.value;
  }
  EXPECT_EQ(GrowableArray<int16>().FindLastIndex(0), -1);
}

TEST(GrowableArrayTest, ConstructionCopyMoveAndSearch) {
  const int32 values[] = {5, 6, 7, 6};
  GrowableArray<int32> array(values, values + 4);
  EXPECT_EQ(Contents(array), (std::vector<int32>{5, 6, 7, 6}));
  EXPECT_EQ(array.FindIndex(6), 1);
  EXPECT_EQ(array.FindIndex(8), -1);
  EXPECT_EQ(array.FindIndexWhere([](int32 v) { return v > 6; }), 2);

  GrowableArray<int32> copy(array);
  copy[0] = 1;
  EXPECT_EQ(array[0], 5);
  copy = array;
  GrowableArray<int32>& alias = copy;
  // Assigning an array to itself must leave the elements alone; freeing the old block before
  // copying would lose them.
  copy = alias;
  EXPECT_EQ(Contents(copy), Contents(array));

  GrowableArray<int32> moved(std::move(copy));
  // A heap array hands over its block on a move, so the source is left with no elements, no
  // capacity and no pointer.
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.Capacity(), 0);
  EXPECT_EQ(copy.Data(), nullptr);
  copy = std::move(moved);
  EXPECT_EQ(Contents(copy), Contents(array));

  struct Record {
    int32 id;
    int32 weight;
  };
  GrowableArray<Record> records;
  records.Add({1, 30});
  records.Add({2, 10});
  EXPECT_EQ(records.FindIndexByMember(10, &Record::weight), 1);
  EXPECT_EQ(records.FindIndexByMember(3, &Record::id), -1);

  GrowableArray<Record> placed;
  // Placement new on the array itself appends one slot and constructs the record in it, so the
  // count rises without a call to Add.
  new (placed) Record{4, 40};
  EXPECT_EQ(placed.Count(), 1);
  EXPECT_EQ(placed[0].weight, 40);
}

TEST(GrowableArrayTest, PointerArrayGetAnswersTheDefaultOutsideTheArray) {
  int32 values[2] = {10, 20};
  int32 fallback = -1;
  GrowableArray<int32*> pointers;
  pointers.Add(&values[0]);
  pointers.Add(&values[1]);
  // The index may be any int32, including the most negative one; what comes back is the fallback
  // pointer itself.
  const struct {
    int32 index;
    const int32* expected;
  } cases[] = {{-1, &fallback}, {0, &values[0]}, {1, &values[1]}, {2, &fallback}, {INT32_MIN, &fallback}};
  for (const auto& c : cases) EXPECT_EQ(PointerArrayGet(pointers, c.index, &fallback), c.expected) << c.index;
  EXPECT_EQ(PointerArrayGet(GrowableArray<int32*>(), 0, &fallback), &fallback);
}

TEST(GrowableArrayTest, InsertUnsetMovesTheTail) {
  GrowableArray<int32> array = Make({1, 2, 3});
  // The two new slots hold no value yet and are written before anything reads them. The tail 2, 3
  // moves from 1 and 2 to 3 and 4.
  array.InsertUnset(1, 2);
  array[1] = 8;
  array[2] = 9;
  // An index equal to the count is allowed and appends.
  array.InsertUnset(5, 1);
  array[5] = 4;
  EXPECT_EQ(Contents(array), (std::vector<int32>{1, 8, 9, 2, 3, 4}));
}

TEST(GrowableArrayTest, RangeLoopReportsACountChange) {
  ScopedCheckThrows checks;
  GrowableArray<int32> array = Make({1, 2, 3});
  // Spare room keeps the block in place when the loop body adds, so the running iterators stay
  // valid and only the count changes.
  array.ReserveAtLeast(10);
  int32 sum = 0;
  for (int32 v : array) sum += v;
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 0);
  int32 steps = 0;
  for (int32 v : array) {
    // Adds just once, so the loop ends. The value is a loop-local copy, not an element, and so Add
    // accepts it.
    if (steps++ == 0) array.Add(v);
  }
  // The change is reported as an ensure, which is counted and does not throw, unlike a failed
  // check.
  EXPECT_GT(ScopedCheckThrows::Ensures(), 0);
}

using Owned = internal::CountedElement;

// Applies each random operation to the array and to a plain vector and compares them after every
// step. Even seeds run with exact blocks, odd ones with 64-byte rounding. The random sequence
// depends on the seed alone, so a failing walk can be repeated.
template <typename Array>
void RunDifferential(uint32 seed) {
  ScopedBlockRounding rounding(seed % 2 == 0 ? &RoundNothing : &RoundTo64Bytes);
  std::mt19937 random(seed);
  Array array;
  std::vector<int32> model;
  size_t maxSize = 0;
  // The count is compared first, since the indexing below relies on it. The live counter must
  // equal the model size, so no other counted elements may exist while this runs; the operations'
  // temporaries are gone by then.
  auto check = [&] {
    ASSERT_EQ(array.Count(), static_cast<int32>(model.size()));
    ASSERT_LE(array.Count(), array.Capacity());
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(*array[static_cast<int32>(i)].value, model[i]);
    ASSERT_EQ(Owned::live, static_cast<int>(model.size()));
  };
  for (int32 step = 0; step < 6000; ++step) {
    const int32 size = static_cast<int32>(model.size());
    // Adds and inserts bring in about 55 elements per 100 steps, removals take out 30 times 1.5 on
    // average, so the array grows over the walk.
    const uint32 op = random() % 100;
    const int32 value = static_cast<int32>(random() % 1000);
    if (op < 45) {
      array.Add(Owned(value));
      model.push_back(value);
    } else if (op < 60 && size > 0) {
      const int32 index = static_cast<int32>(random() % size);
      const int32 n = std::min(static_cast<int32>(random() % 4), size - index);
      array.RemoveAt(index, n, random() % 2 == 0);
      model.erase(model.begin() + index, model.begin() + index + n);
    } else if (op < 75 && size > 0) {
      const int32 index = static_cast<int32>(random() % size);
      const int32 n = std::min(static_cast<int32>(random() % 4), size - index);
      array.RemoveAtUnordered(index, n, random() % 2 == 0);
      const int32 behind = size - index - n;
      // Repeats the rule for unordered removal on the model. With size 6, index 2 and n 3, one
      // element is behind, so model[2] takes model[5] and the size drops to 3.
      const int32 moved = behind < n ? behind : n;
      for (int32 i = 0; i < moved; ++i) model[index + i] = model[size - moved + i];
      model.resize(size - n);
    } else if (op < 85) {
      const int32 index = static_cast<int32>(random() % (size + 1));
      array.InsertUnset(index, 1);
      // The slot is raw memory, so the element is constructed in place; assigning to it would
      // treat garbage as an owned pointer.
      new (array.Data() + index) Owned(value);
      model.insert(model.begin() + index, value);
    } else if (op < 90) {
      Array copy(array);
      array = std::move(copy);
    } else if (op < 93) {
      Array copy;
      copy = array;
      // Leaves the target empty with a small random capacity of 0 to 7, so the assignment below
      // meets both a missing and an existing block.
      array.Clear(static_cast<int32>(random() % 8));
      array = copy;
    } else if (op < 96) {
      array.ShrinkToFit();
    } else if (op < 98) {
      array.ReserveAtLeast(static_cast<int32>(random() % 200));
    } else if (step % 1000 == 999) {
      array.Reset(static_cast<int32>(random() % 50));
      model.clear();
    }
    maxSize = std::max(maxSize, model.size());
    check();
    // A failed ASSERT leaves only the lambda, so the walk has to stop itself before it goes on
    // with an array and a model that disagree.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(maxSize, 100u);  // the walk reached sizes where growth and trimming matter
}

TEST(GrowableArrayTest, DifferentialAgainstVector) {
  for (uint32 seed = 1; seed <= 4; ++seed) {
    RunDifferential<GrowableArray<Owned>>(seed);
    RunDifferential<GrowableArray<Owned, 4>>(seed);
    // The arrays of both walks are destroyed by now; a leak here would also upset the live count
    // of the next seed.
    ASSERT_EQ(Owned::live, 0);
  }
}

}  // namespace
}  // namespace keel
