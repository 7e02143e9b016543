// A program of its own: the slot table is process-wide and these tests count its tags from 1.
#include "keel/config/tagged_memory_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

// Counts what is freed through it.
class CountingResource final : public TaggedMemoryResource {
 public:
  explicit CountingResource(uint16 flags = 0) : TaggedMemoryResource(flags) {}
  void* Allocate(uint64 size, uint32 alignment) override { return MemoryAlloc(size, alignment); }
  void Free(void* block, uint64 size) override {
    EXPECT_EQ(size, 0u);
    ++frees;
    MemoryFree(block);
  }
  int frees = 0;
};

TEST(ObjectSlotTableTest, TagsComeInOrderAndFreedOnesReturnFirst) {
  ASSERT_EQ(ObjectSlotTable::Get().LiveCount(), 0);
  auto first = std::make_unique<GlobalTaggedMemoryResource>();
  auto second = std::make_unique<GlobalTaggedMemoryResource>();
  EXPECT_EQ(first->Tag(), 1);
  EXPECT_EQ(second->Tag(), 2);
  first.reset();
  GlobalTaggedMemoryResource again;
  EXPECT_EQ(again.Tag(), 1);
  EXPECT_EQ(TaggedMemoryResource::FromTaggedPointer(again.TagBlock(&again)), &again);
  EXPECT_EQ(TaggedMemoryResource::FromTaggedPointer(reinterpret_cast<uintptr_t>(&again)), nullptr);

  // An array goes last to first, so the next three take the same tags in order.
  second.reset();
  {
    std::unique_ptr<GlobalTaggedMemoryResource[]> three(new GlobalTaggedMemoryResource[3]);
    EXPECT_EQ(three[0].Tag(), 2);
    EXPECT_EQ(three[2].Tag(), 4);
  }
  std::unique_ptr<GlobalTaggedMemoryResource[]> next(new GlobalTaggedMemoryResource[3]);
  EXPECT_EQ(next[0].Tag(), 2);
  EXPECT_EQ(next[1].Tag(), 3);
  EXPECT_EQ(next[2].Tag(), 4);
}

TEST(ObjectSlotTableTest, SlotZeroIsNeverGivenAndMisuseIsACheckedError) {
  ScopedCheckThrows checks;
  const int32 before = ObjectSlotTable::Get().LiveCount();
  std::vector<std::unique_ptr<GlobalTaggedMemoryResource>> all;
  while (ObjectSlotTable::Get().LiveCount() < 255) {
    all.push_back(std::make_unique<GlobalTaggedMemoryResource>());
    EXPECT_NE(all.back()->Tag(), 0);
  }
  EXPECT_GT(255, before);
  EXPECT_THROW(GlobalTaggedMemoryResource one_too_many, CheckFailedError);
  const uint16 freed = all[7]->Tag();
  all[7].reset();
  EXPECT_EQ(std::make_unique<GlobalTaggedMemoryResource>()->Tag(), freed);
  EXPECT_EQ(ObjectSlotTable::Get().LiveCount(), 254);

  all.erase(all.begin() + 7);
  // A tag whose slot is free, a resource that is not in its slot, an address in the tag bits.
  EXPECT_THROW(ObjectSlotTable::Get().Lookup(freed), CheckFailedError);
  EXPECT_THROW(ObjectSlotTable::Get().Unregister(all[0].get(), static_cast<uint16>(all[0]->Tag() + 1)),
               CheckFailedError);
  EXPECT_THROW(all[0]->TagBlock(reinterpret_cast<void*>(uintptr_t{1} << 50)), CheckFailedError);
}

TEST(TaggedMemoryResourceTest, ReallocationCopiesTheSmallerSizeAndHonoursNeverFree) {
  CountingResource freeing;
  CountingResource keeping(TaggedMemoryResource::kNeverFreesBlocks);
  for (CountingResource* resource : {&freeing, &keeping}) {
    const uint64 block = TaggedMemoryResource::Reallocate(resource, nullptr, 0, 16, 0);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(TaggedMemoryResource::FromTaggedPointer(block), resource);
    void* first = TaggedMemoryResource::AddressOf(block);
    std::memcpy(first, "0123456789abcdef", 16);
    const uint64 smaller = ReallocateTagged(block, 16, 4, 0);
    void* second = TaggedMemoryResource::AddressOf(smaller);
    char copied[5] = {};
    std::memcpy(copied, second, 4);
    EXPECT_STREQ(copied, "0123");
    EXPECT_EQ(ReallocateTagged(smaller, 4, 0, 0), 0u);
    if (resource == &keeping) {
      MemoryFree(first);
      MemoryFree(second);
    }
  }
  EXPECT_EQ(freeing.frees, 2);
  EXPECT_EQ(keeping.frees, 0);

  // Tag 0: the global allocator's reallocation, untagged.
  void* plain = MemoryAlloc(8);
  std::memcpy(plain, "abcdefg", 8);
  const uint64 moved = ReallocateTagged(reinterpret_cast<uintptr_t>(plain), 8, 4096, 0);
  EXPECT_EQ(moved >> TaggedMemoryResource::kTagShift, 0u);
  EXPECT_STREQ(static_cast<const char*>(TaggedMemoryResource::AddressOf(moved)), "abcdefg");
  EXPECT_EQ(ReallocateTagged(moved, 4096, 0, 0), 0u);
}

TEST(TaggedMemoryResourceTest, TheArenaHandsOutAlignedBlocksAndFreesThemTogether) {
  ArenaTaggedMemoryResource arena(256);
  EXPECT_EQ(arena.Flags(), TaggedMemoryResource::kNeverFreesBlocks);
  std::vector<uint8*> blocks;
  for (uint64 size : {1u, 17u, 300u, 64u, 5u}) {
    auto* block = static_cast<uint8*>(arena.Allocate(size, 32));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    std::memset(block, 0xab, size);
    blocks.push_back(block);
  }
}

// A size whose block would end past the address space is refused as an out-of-memory request,
// in a fresh arena and in one with room left, instead of wrapping to an address handed out
// already.
TEST(TaggedMemoryResourceDeathTest, TheArenaRefusesASizeWhoseEndOverflows) {
  for (const uint32 alignment : {16u, 4096u}) {
    // The largest size and the smallest one whose end passes 2^64 with the chunk's header
    // (which takes one alignment unit).
    for (const uint64 size : {~uint64{0}, ~uint64{0} - alignment + 1}) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " alignment " << alignment);
      ArenaTaggedMemoryResource fresh(256);
      EXPECT_DEATH(fresh.Allocate(size, alignment), "Out of memory");
      ArenaTaggedMemoryResource used(256);
      void* first = used.Allocate(8, alignment);
      EXPECT_DEATH(
          {
            void* huge = used.Allocate(size, alignment);
            void* next = used.Allocate(8, alignment);
            // Reached only when the arena took the size: the blocks must still be distinct.
            if (huge == first || next == first || next == huge) std::abort();
          },
          "Out of memory");
    }
  }
}

TEST(ObjectSlotTableTest, ThreadsRegisteringAtOnceGetUniqueTags) {
  std::atomic<TaggedMemoryResource*> owners[ObjectSlotTable::kSlotCount] = {};
  std::atomic<bool> clash{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        std::vector<std::unique_ptr<GlobalTaggedMemoryResource>> held;
        for (int i = 0; i < 8; ++i) {
          held.push_back(std::make_unique<GlobalTaggedMemoryResource>());
          TaggedMemoryResource* expected = nullptr;
          if (!owners[held.back()->Tag()].compare_exchange_strong(expected, held.back().get())) clash = true;
          if (TaggedMemoryResource::FromTaggedPointer(held.back()->TagBlock(nullptr)) != held.back().get()) {
            clash = true;
          }
        }
        for (auto& resource : held) owners[resource->Tag()].store(nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(clash);
}

}  // namespace
}  // namespace keel
