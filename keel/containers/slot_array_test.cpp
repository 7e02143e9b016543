/*
 * Checks SlotArray, an index-addressed array whose released slots are chained into a doubly linked
 * free list while a bit per slot records which are live. The small tests build a layout by taking
 * and releasing slots, then compare the visible slots, the free list, the capacity and the bits
 * with values worked out by hand. The last test drives the array with random operations beside a
 * simple model and compares the two after each step. Block rounding, failed checks and the
 * live-element count are switched or reset through scoped helpers and a static counter, so the
 * tests set them up before using an array.
 */
#include "keel/containers/slot_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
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

// Follows nextFree from the head and confirms on the way that each prevFree names the slot just
// visited, with -1 before the head. Comparing the length with FreeSlotCount catches a list that
// lost or gained entries.
template <typename Array>
std::vector<int32> FreeList(const Array& slots) {
  std::vector<int32> list;
  int32 previous = -1;
  // The size limit ends the walk if the links form a cycle; the length comparison below then
  // reports it instead of the test hanging.
  for (int32 i = slots.FreeListHead(); i != -1 && list.size() <= 1000000; i = slots.FreeLinksOf(i).nextFree) {
    EXPECT_EQ(slots.FreeLinksOf(i).prevFree, previous);
    previous = i;
    list.push_back(i);
  }
  EXPECT_EQ(static_cast<int32>(list.size()), slots.FreeSlotCount());
  return list;
}

// Live slots as (index, value) with -1 for a free slot.
template <typename Array>
std::vector<int32> Layout(const Array& slots) {
  std::vector<int32> layout;
  for (int32 i = 0; i < slots.SlotCount(); ++i) layout.push_back(slots.IsLive(i) ? slots[i] : -1);
  return layout;
}

// AppendUnset hands out a slot without a value, so the value is written through the returned
// pointer before anything reads it.
template <typename Array>
int32 Take(Array& slots, int32 value) {
  auto taken = slots.AppendUnset();
  *taken.slot = value;
  return taken.index;
}

// [A, free, B, free, C] with the free list 3 then 1.
void MakeHoles(SlotArray<int32>& slots) {
  // Nothing is free yet, so the five values land in slots 0 to 4. Slot 1 is released before slot
  // 3, which puts 3 at the head.
  for (int32 v : {10, 11, 20, 21, 30}) Take(slots, v);
  slots.ReleaseSlots(1, 1);
  slots.ReleaseSlots(3, 1);
}

TEST(SlotArrayTest, FreeSlotsAreReusedMostRecentFirst) {
  ScopedCheckThrows checks;
  SlotArray<int32> slots;
  EXPECT_EQ(Take(slots, 0), 0);
  EXPECT_EQ(Take(slots, 1), 1);
  EXPECT_EQ(Take(slots, 2), 2);
  slots.ReleaseSlots(1, 1);
  slots.ReleaseSlots(0, 1);
  EXPECT_EQ(FreeList(slots), (std::vector<int32>{0, 1}));
  EXPECT_EQ(Take(slots, 5), 0);
  EXPECT_EQ(Take(slots, 6), 1);
  EXPECT_EQ(slots.SlotCount(), 3);

  // The free list is empty again, so these four values are appended as slots 3 to 6.
  for (int32 i = 3; i < 7; ++i) Take(slots, i);
  // A run is released in ascending order and each slot becomes the new head: 4, then 5, then 6,
  // giving the list 6, 5, 4.
  slots.ReleaseSlots(4, 3);
  EXPECT_EQ(FreeList(slots), (std::vector<int32>{6, 5, 4}));
  EXPECT_EQ(slots.LiveCount(), 4);
  // Slot 5 is already free, 7 equals the slot count and -1 is below the range; each must fail the
  // check.
  EXPECT_THROW(slots.ReleaseSlots(5, 1), CheckFailedError);
  EXPECT_THROW(slots.ReleaseSlots(7, 1), CheckFailedError);
  EXPECT_THROW(slots.ReleaseSlots(-1, 1), CheckFailedError);
  EXPECT_THROW(slots[5], CheckFailedError);
  EXPECT_THROW(slots.FreeLinksOf(0), CheckFailedError);
  // The refused calls must have left the free list alone, so its head is still 6.
  EXPECT_EQ(Take(slots, 9), 6);
}

TEST(SlotArrayTest, Reserve) {
  SlotArray<int32> slots;
  slots.Reserve(5);
  EXPECT_EQ(slots.SlotCount(), 5);
  // Reserved slots count as in use in the bit array, but their bits are all false, so searching
  // for a set bit finds none.
  EXPECT_EQ(slots.LiveSlotBits().BitsInUse(), 5);
  EXPECT_EQ(slots.LiveSlotBits().FindLast(true), -1);
  EXPECT_EQ(FreeList(slots), (std::vector<int32>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Take(slots, 1), 0);
  // Puts slot 0 back at the head, which restores the list 0 to 4 that the next expectations build
  // on.
  slots.ReleaseSlots(0, 1);
  slots.Reserve(3);  // not above the count: nothing
  EXPECT_EQ(slots.SlotCount(), 5);
  slots.Reserve(7);  // the new slots first, ascending, then the older free ones
  EXPECT_EQ(FreeList(slots), (std::vector<int32>{5, 6, 0, 1, 2, 3, 4}));
  EXPECT_EQ(slots.LiveSlotBits().FindLast(true), -1);

  SlotArray<int32> large;
  large.Reserve(200);  // an empty array gets its bits exactly
  // 200 bits rounded up to whole 32-bit words are 7 words, or 224 bits.
  EXPECT_EQ(large.LiveSlotBits().BitsAllocated(), 224);
  EXPECT_EQ(large.LiveSlotBits().FindLast(true), -1);
  EXPECT_EQ(Take(large, 1), 0);
}

TEST(SlotArrayTest, TheSlotReleasedLastIsTakenFirst) {
  SlotArray<int32> slots;
  // Releasing 3 and then 5 gives the list 5, 3. Once both are taken again the list is empty, and
  // the next slot is appended at index 7.
  for (int32 i = 0; i < 7; ++i) Take(slots, i);
  slots.ReleaseSlots(3, 1);
  slots.ReleaseSlots(5, 1);
  EXPECT_EQ(Take(slots, 50), 5);
  EXPECT_EQ(Take(slots, 30), 3);
  EXPECT_EQ(Take(slots, 70), 7);
}

TEST(SlotArrayTest, ClearWithAHintSizesTheSlotsAndTheBits) {
  // Without rounding, the capacity equals the requested slot count, so the exact values 300 and 40
  // can be expected below.
  ScopedBlockRounding exact(&RoundNothing);
  // The counter is static and shared with other tests, so it starts from a known value.
  internal::CountedElement::live = 0;
  SlotArray<internal::CountedElement> slots;
  for (int32 i = 0; i < 200; ++i) ::new (slots.AppendUnset().slot) internal::CountedElement(i);
  slots[11].~CountedElement();  // the caller destroys before it releases
  slots.ReleaseSlots(11, 1);
  // The bits must have outgrown their inline 128 for the return to the inline words below to prove
  // anything.
  ASSERT_GT(slots.LiveSlotBits().BitsAllocated(), 128);

  slots.Clear(0);
  EXPECT_EQ(internal::CountedElement::live, 0);
  EXPECT_EQ(slots.SlotCount(), 0);
  EXPECT_EQ(slots.Capacity(), 0);
  EXPECT_EQ(slots.FreeSlotCount(), 0);
  EXPECT_EQ(slots.FreeListHead(), -1);
  EXPECT_EQ(slots.LiveSlotBits().BitsInUse(), 0);
  EXPECT_EQ(slots.LiveSlotBits().BitsAllocated(), 128);  // back to the inline words

  slots.Clear(300);
  EXPECT_EQ(slots.Capacity(), 300);
  EXPECT_EQ(slots.LiveSlotBits().BitsAllocated(), 320);
  slots.Clear(40);  // bits between 128 and what the hint needs are trimmed to the hint
  EXPECT_EQ(slots.Capacity(), 40);
  EXPECT_EQ(slots.LiveSlotBits().BitsAllocated(), 128);
  EXPECT_EQ(slots.AppendUnset().index, 0);
  // No element was constructed in this slot. Releasing it keeps the array from treating it as live
  // and destroying it.
  slots.ReleaseSlots(0, 1);
}

TEST(SlotArrayTest, CompactFillsHolesFromTheEnd) {
  SlotArray<int32> slots;
  MakeHoles(slots);
  EXPECT_EQ(FreeList(slots), (std::vector<int32>{3, 1}));
  // Three values are live, so the result has slots 0 to 2. Hole 3 lies beyond that and is dropped;
  // hole 1 receives the last live value, 30 from slot 4.
  EXPECT_TRUE(slots.Compact());
  EXPECT_EQ(Layout(slots), (std::vector<int32>{10, 30, 20}));
  EXPECT_EQ(slots.FreeSlotCount(), 0);
  EXPECT_EQ(slots.FreeListHead(), -1);
  EXPECT_EQ(slots.LiveSlotBits().BitsInUse(), 3);
  EXPECT_FALSE(slots.Compact());

  SlotArray<int32> tail;
  for (int32 v : {1, 2, 3, 4}) Take(tail, v);
  tail.ReleaseSlots(2, 2);
  EXPECT_FALSE(tail.Compact());  // nothing moved, but the tail is dropped
  EXPECT_EQ(Layout(tail), (std::vector<int32>{1, 2}));
  EXPECT_EQ(tail.LiveSlotBits().BitsInUse(), 2);
  EXPECT_EQ(Take(tail, 5), 2);
}

TEST(SlotArrayTest, CompactOrderedKeepsTheOrder) {
  SlotArray<int32> slots;
  MakeHoles(slots);
  // Here 20 moves from slot 2 to 1 and 30 from slot 4 to 2, so the values keep their sequence,
  // unlike with Compact.
  EXPECT_TRUE(slots.CompactOrdered());
  EXPECT_EQ(Layout(slots), (std::vector<int32>{10, 20, 30}));
  EXPECT_EQ(slots.FreeSlotCount(), 0);
  EXPECT_FALSE(slots.CompactOrdered());
  EXPECT_EQ(Take(slots, 40), 3);
}

TEST(SlotArrayTest, ShrinkDropsTheFreeTail) {
  for (bool rounded : {false, true}) {
    ScopedBlockRounding rounding(rounded ? &RoundTo64Bytes : &RoundNothing);
    SlotArray<int32> slots;
    for (int32 v : {10, 11, 20, 21, 22}) Take(slots, v);
    slots.ReleaseSlots(3, 2);
    slots.ReleaseSlots(1, 1);  // [A, free, B, free, free], list 1, 4, 3
    // Slots 3 and 4 follow the last live slot and go, and their entries must be unlinked from the
    // free list. Slot 1 stays free because slot 2 behind it is live.
    slots.Shrink();
    EXPECT_EQ(Layout(slots), (std::vector<int32>{10, -1, 20}));
    EXPECT_EQ(FreeList(slots), (std::vector<int32>{1}));
    EXPECT_EQ(slots.LiveSlotBits().BitsInUse(), 3);
    // Slots of 8 bytes: 24 bytes, or one 64-byte block of 8 slots.
    EXPECT_EQ(slots.Capacity(), rounded ? 8 : 3);

    slots.ReleaseSlots(0, 1);
    slots.ReleaseSlots(2, 1);
    slots.Shrink();  // nothing live: everything goes
    EXPECT_EQ(slots.SlotCount(), 0);
    EXPECT_EQ(slots.FreeSlotCount(), 0);
    EXPECT_EQ(slots.Capacity(), 0);
    EXPECT_EQ(Take(slots, 1), 0);
  }
}

TEST(SlotArrayTest, IterationSkipsHoles) {
  ScopedCheckThrows checks;
  SlotArray<int32> slots;
  for (int32 i = 0; i < 300; ++i) Take(slots, i);
  for (int32 i = 0; i < 300; ++i) {
    // Keeps the multiples of 7. Each value equals its index, so one expected list serves for both
    // indices and values.
    if (i % 7 != 0) slots.ReleaseSlots(i, 1);
  }
  std::vector<int32> indices, values;
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    indices.push_back(it.Index());
    values.push_back(*it);
  }
  std::vector<int32> expected;
  for (int32 i = 0; i < 300; i += 7) expected.push_back(i);
  EXPECT_EQ(indices, expected);
  EXPECT_EQ(values, expected);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 0);

  // Releasing a slot inside the range-for changes the array under its iterator. That must be
  // reported as an ensure, which is counted and lets the loop go on, not as a thrown check.
  bool released = false;
  for (int32& v : slots) {
    if (!released) {
      slots.ReleaseSlots(v, 1);
      released = true;
    }
  }
  EXPECT_GT(ScopedCheckThrows::Ensures(), 0);
}

TEST(SlotArrayTest, InlineFormKeepsItsSlotsInTheObject) {
  SlotArray<int64, 64, 2> slots;
  const auto* object = reinterpret_cast<const char*>(&slots);
  // Tells inline storage from a separate allocation by whether the address lies within the bytes
  // of the array object itself.
  auto inObject = [&](const void* p) {
    return static_cast<const char*>(p) >= object && static_cast<const char*>(p) < object + sizeof(slots);
  };
  for (int32 i = 0; i < 64; ++i) ASSERT_TRUE(inObject(slots.AppendUnset().slot));
  EXPECT_TRUE(inObject(slots.LiveSlotBits().Words()));
  EXPECT_EQ(slots.Capacity(), 64);
  // The 65th slot exceeds both the 64 inline slots and the two 32-bit inline words, so slots and
  // bits both leave the object.
  auto taken = slots.AppendUnset();
  EXPECT_EQ(taken.index, 64);
  EXPECT_FALSE(inObject(taken.slot));
  EXPECT_FALSE(inObject(slots.LiveSlotBits().Words()));
  // Frees slots 10 to 64. The ten left fit inline, so Shrink must bring them back, and the
  // capacity is the inline 64 rather than 10.
  slots.ReleaseSlots(10, 55);
  slots.Shrink();
  EXPECT_EQ(slots.Capacity(), 64);
  EXPECT_TRUE(inObject(&slots[0]));
}

using Owned = internal::CountedElement;

// The model keeps values by index and the free list as a sequence, head first.
template <typename Array>
void RunDifferential(uint32 seed) {
  ScopedBlockRounding rounding(seed % 2 == 0 ? &RoundNothing : &RoundTo64Bytes);
  std::mt19937 random(seed);
  Array slots;
  std::vector<std::optional<int32>> model;
  std::vector<int32> freeList;
  size_t maxSlots = 0;
  auto liveIndices = [&] {
    std::vector<int32> live;
    for (int32 i = 0; i < static_cast<int32>(model.size()); ++i) {
      if (model[i]) live.push_back(i);
    }
    return live;
  };
  for (int32 step = 0; step < 3000; ++step) {
    // Operations are weighted towards appending, so the array grows. A release drawn while nothing
    // is live falls through to the Reserve branch.
    const uint32 op = random() % 100;
    const std::vector<int32> live = liveIndices();
    if (op < 60) {
      const int32 value = static_cast<int32>(random() % 1000);
      auto taken = slots.AppendUnset();
      ::new (static_cast<void*>(taken.slot)) Owned(value);
      int32 expected;
      if (!freeList.empty()) {
        expected = freeList.front();
        freeList.erase(freeList.begin());
      } else {
        expected = static_cast<int32>(model.size());
        model.emplace_back();
      }
      ASSERT_EQ(taken.index, expected);
      model[expected] = value;
    } else if (op < 75 && !live.empty()) {
      // Release a run of consecutive live slots.
      int32 index = live[random() % live.size()];
      // Extends the run to at most three neighbours, stopping at the end or at a free slot,
      // because releasing a free slot is a checked error.
      int32 n = 1;
      while (n < 3 && index + n < static_cast<int32>(model.size()) && model[index + n]) ++n;
      // Inserting at the front in ascending order mirrors ReleaseSlots: a run 4, 5 leaves 5, 4 at
      // the head.
      for (int32 i = index; i < index + n; ++i) {
        slots[i].~CountedElement();
        model[i].reset();
        freeList.insert(freeList.begin(), i);
      }
      slots.ReleaseSlots(index, n);
    } else if (op < 84) {
      const int32 newCount = static_cast<int32>(model.size() + random() % 20);
      slots.Reserve(newCount);
      // Going from the highest new index down leaves them ascending at the head: growing from 5 to
      // 7 inserts 6, then 5. The model is resized only afterwards, since the loop reads its old
      // size.
      for (int32 i = newCount - 1; i >= static_cast<int32>(model.size()); --i) {
        freeList.insert(freeList.begin(), i);
      }
      model.resize(newCount);
    } else if (op < 88) {
      const int32 newCount = static_cast<int32>(live.size());
      bool moved = false;
      int32 source = static_cast<int32>(model.size());
      for (int32 f : freeList) {
        if (f >= newCount) continue;
        // There are as many holes below newCount as live slots at or above it, so the search finds
        // a source for each hole without running below newCount.
        do --source; while (!model[source]);
        model[f] = model[source];
        moved = true;
      }
      model.resize(newCount);
      freeList.clear();
      // Read before Compact, which empties the free list. Holes that all lie in the tail are
      // dropped without a move, so the expected result is then false.
      const bool wasHoled = slots.FreeSlotCount() != 0;
      ASSERT_EQ(slots.Compact(), wasHoled && moved);
    } else if (op < 91) {
      std::vector<std::optional<int32>> rebuilt;
      for (int32 i : live) rebuilt.push_back(model[i]);
      // Unlike Compact, CompactOrdered is expected to return true whenever there was a free slot,
      // even if all of them were in the tail.
      const bool holed = !freeList.empty();
      if (holed) {
        model = rebuilt;
        freeList.clear();
      }
      ASSERT_EQ(slots.CompactOrdered(), holed);
    } else if (op < 96) {
      // One past the last live slot, or 0 when none is live. Free entries from there on vanish and
      // the others keep their order.
      const int32 last = live.empty() ? 0 : live.back() + 1;
      freeList.erase(std::remove_if(freeList.begin(), freeList.end(), [&](int32 f) { return f >= last; }),
                     freeList.end());
      model.resize(last);
      slots.Shrink();
      ASSERT_EQ(slots.Capacity() >= slots.SlotCount(), true);
    } else if (step % 1000 == 999) {
      // Reached at most three times in a run, at steps 999, 1999 and 2999, so that clearing does
      // not keep the array small.
      slots.Clear(static_cast<int32>(random() % 100));
      model.clear();
      freeList.clear();
    }
    maxSlots = std::max(maxSlots, model.size());
    ASSERT_EQ(slots.SlotCount(), static_cast<int32>(model.size())) << "step " << step;
    ASSERT_EQ(slots.LiveSlotBits().BitsInUse(), slots.SlotCount());
    ASSERT_EQ(FreeList(slots), freeList) << "step " << step;
    std::vector<int32> visited;
    for (auto it = slots.begin(); it != slots.end(); ++it) {
      visited.push_back(it.Index());
      ASSERT_EQ(*it->value, *model[it.Index()]);
    }
    ASSERT_EQ(visited, liveIndices());
    // The counter covers all elements alive in the process, so equality here means that none was
    // leaked or destroyed twice, provided no others exist during the run.
    ASSERT_EQ(Owned::live, static_cast<int>(visited.size()));
  }
  // Confirms that the run got past the inline slots and the 128 inline bits, so the allocated
  // forms were exercised too.
  EXPECT_GT(maxSlots, 150u);
}

TEST(SlotArrayTest, DifferentialAgainstAModel) {
  for (uint32 seed = 1; seed <= 3; ++seed) {
    RunDifferential<SlotArray<Owned>>(seed);
    RunDifferential<SlotArray<Owned, 64, 2>>(seed);
    ASSERT_EQ(Owned::live, 0);
  }
}

}  // namespace
}  // namespace keel
