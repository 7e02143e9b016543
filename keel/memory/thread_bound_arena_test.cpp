/*
 * Exercises the arena through its public calls and checks the results in three ways: the fill
 * bytes in the blocks, the class counters, and the text sent to the debug output. Most tests use a
 * fresh arena owned by the running thread, so counts start at zero and the first block of a class
 * is block 0. Errors that end the process run in death tests, and the last test looks at the
 * process-wide arena instead. Request sizes are picked to land in a known class or to miss them
 * all.
 */
#include "keel/memory/thread_bound_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "keel/base/debug_output.h"
#include "keel/base/thread_id.h"
#include "keel/memory/heap_allocators.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/pools/pooled_base_allocator.h"

namespace keel {
namespace {

// The class whose blocks of blockSize serve the tests below.
int32 ClassOfSize(int32 blockSize) {
  // The -1 would index in front of the class array in ClassState, so callers must pass a block
  // size that the table has.
  for (int32 k = 0; k < kArenaClassCount; ++k) {
    if (ArenaClassTable[k].blockSize == blockSize) return k;
  }
  return -1;
}

bool AllBytesAre(const void* block, uint64 size, uint8 value) {
  for (uint64 i = 0; i < size; ++i) {
    if (static_cast<const uint8*>(block)[i] != value) return false;
  }
  return true;
}

// Collects what is written to the debug output while it lives.
class DebugOutputCapture {
 public:
  // The text is static and outlives each capture, so it is cleared here to keep one test's output
  // out of the next.
  DebugOutputCapture() : previous_(SetDebugOutputSink(&Sink)) { Text().clear(); }
  ~DebugOutputCapture() { SetDebugOutputSink(previous_); }
  static std::u16string& Text() {
    static std::u16string text;
    return text;
  }
  bool Holds(const char16* part) const { return Text().find(part) != std::u16string::npos; }

 private:
  // A plain function without an object, as the sink is set by function pointer; hence the static
  // text. The lock is there because the arena also reports from the second thread of a test.
  static void Sink(const char16* text) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> hold(mutex);
    Text() += text;
  }
  DebugOutputSink previous_;
};

// An arena of the test's own, owned by the test's thread; its fallback is a heap allocator.
// Allocate can be made to fail once, as an exhausted arena's would without ending the process.
class TestArena : public ArenaAllocatorThreadBound {
 public:
  using ArenaAllocatorThreadBound::ArenaAllocatorThreadBound;
  // Reallocate reaches this override through the virtual call, which lets a test fail the
  // allocation in the middle of a reallocation. The flag clears itself, so the call after that
  // works again.
  void* Allocate(uint64 size, uint32 alignment) override {
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    return ArenaAllocatorThreadBound::Allocate(size, alignment);
  }
  bool failNext = false;
};

// Members are built in the order heap, arena, capture, so the capture misses what the arena's
// construction writes. The destructor's body deletes the arena while the heap it falls back on
// still exists.
class ThreadBoundArenaTest : public ::testing::Test {
 protected:
  ThreadBoundArenaTest() : arena_(new TestArena(&heap_)) {
    arena_->SetOwnerThread(CurrentThreadId());
  }
  ~ThreadBoundArenaTest() override { delete arena_; }

  CrtHeapAllocator heap_;
  TestArena* arena_;
  DebugOutputCapture output_;
};

TEST_F(ThreadBoundArenaTest, BlocksReadFEWhenTakenAndCDWhenFreed) {
  // 100 bytes are too many for the 96-byte class and go to the 128-byte one. So do the 97 bytes at
  // the end, which get the same address because Free set the hint back to block 0.
  const int32 k = ClassOfSize(128);
  void* block = arena_->Allocate(100, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(arena_->Contains(block));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_TRUE(AllBytesAre(block, 100, 0xFE));
  EXPECT_EQ(arena_->ClassState(k).liveCount, 1u);
  EXPECT_EQ(arena_->ClassState(k).allocationCount, 1u);
  uint64 size = 0;
  EXPECT_TRUE(arena_->BlockSizeOf(block, &size));
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(BlockSizeBefore(block), 100u);  // the class blocks share the heap's header layout

  arena_->Free(block);
  EXPECT_TRUE(AllBytesAre(block, 100, 0xCD));
  EXPECT_EQ(arena_->ClassState(k).liveCount, 0u);
  EXPECT_EQ(arena_->ClassState(k).peakLiveCount, 1u);
  // The first free block is taken again.
  EXPECT_EQ(arena_->Allocate(97, 0), block);
}

TEST_F(ThreadBoundArenaTest, ZeroByteBlocksAreNotShared) {
  const int32 k = ClassOfSize(16);
  void* first = arena_->Allocate(0, 0);
  void* second = arena_->Allocate(0, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Both requests count as live because each header is marked with size 1; a stored 0 would read
  // as free, and the second call would get the first block again.
  EXPECT_EQ(arena_->ClassState(k).liveCount, 2u);
  arena_->Free(first);
  arena_->Free(second);
  EXPECT_EQ(arena_->ClassState(k).liveCount, 0u);
}

TEST_F(ThreadBoundArenaTest, CallsFromAnotherThreadAreRefused) {
  void* block = arena_->Allocate(40, 0);
  const int32 k = ClassOfSize(48);
  // Both results start out non-null, so the null checks below prove that the other thread's calls
  // really answered null.
  void* allocated = &block;
  void* reallocated = &block;
  std::thread other([&] {
    allocated = arena_->Allocate(40, 0);
    reallocated = arena_->Reallocate(block, 80, 0);
    arena_->Free(block);
  });
  other.join();
  EXPECT_EQ(allocated, nullptr);
  EXPECT_EQ(reallocated, nullptr);
  // Still 1: neither the other thread's Allocate nor its Free changed the count.
  EXPECT_EQ(arena_->ClassState(k).liveCount, 1u);
  EXPECT_TRUE(AllBytesAre(block, 40, 0xFE));
  EXPECT_TRUE(output_.Holds(u"does not own it"));
}

// SetOwnerThread was not called, so the owner is still 0, which does not match the running
// thread's id.
TEST_F(ThreadBoundArenaTest, AnArenaWithoutOwnerServesNoThread) {
  TestArena unowned(&heap_);
  EXPECT_EQ(unowned.Allocate(16, 0), nullptr);
}

TEST_F(ThreadBoundArenaTest, FullClassesSendRequestsToTheOverflowArea) {
  const int32 k = ClassOfSize(8192);
  const uint32 count = arena_->ClassState(k).blockCount;
  void* blocks[16] = {};
  ASSERT_EQ(count, 16u);
  // 5000 bytes exceed the 4096-byte class, so these requests use up all 16 blocks of the largest
  // class and the next one has no class left.
  for (uint32 i = 0; i < count; ++i) blocks[i] = arena_->Allocate(5000, 0);
  EXPECT_EQ(arena_->OverflowUsed(), 0u);

  void* overflow = arena_->Allocate(5000, 0);
  ASSERT_NE(overflow, nullptr);
  EXPECT_FALSE(arena_->Contains(overflow));
  EXPECT_TRUE(arena_->ContainsInRegion(overflow));
  EXPECT_FALSE(arena_->ContainsInRegion(blocks[0]));
  // The first overflow block has its header at offset 0, so stepping back 16 bytes gives the start
  // of the area, from which both of its edges can be tested.
  const uint8* areaStart = static_cast<uint8*>(overflow) - 16;  // behind the block's header
  EXPECT_TRUE(arena_->ContainsInRegion(areaStart));
  EXPECT_TRUE(arena_->ContainsInRegion(areaStart + ArenaAllocatorThreadBound::kOverflowBytes - 1));
  EXPECT_FALSE(arena_->ContainsInRegion(areaStart + ArenaAllocatorThreadBound::kOverflowBytes));
  EXPECT_FALSE(arena_->ContainsInRegion(areaStart - 1));
  // 16 bytes of header plus 5000 of data.
  EXPECT_EQ(arena_->OverflowUsed(), 5016u);
  EXPECT_TRUE(output_.Holds(u"5000 bytes from the overflow area, 5016 bytes of it used"));
  uint64 size = 0;
  EXPECT_TRUE(arena_->BlockSizeOf(overflow, &size));
  EXPECT_EQ(size, 5000u);

  // Freeing an overflow block changes nothing.
  static_cast<uint8*>(overflow)[0] = 7;
  arena_->Free(overflow);
  EXPECT_EQ(static_cast<uint8*>(overflow)[0], 7);
  EXPECT_EQ(arena_->OverflowUsed(), 5016u);

  // A block freed after its class has filled up again is still found in its class.
  arena_->Free(blocks[3]);
  EXPECT_EQ(arena_->Allocate(5000, 0), blocks[3]);
  arena_->Free(blocks[9]);
  EXPECT_EQ(arena_->ClassState(k).liveCount, count - 1);
  EXPECT_TRUE(AllBytesAre(blocks[9], 5000, 0xCD));
}

TEST_F(ThreadBoundArenaTest, OverAlignedRequestsComeAlignedFromTheOverflowArea) {
  ASSERT_NE(arena_->Allocate(20000, 0), nullptr);  // overflow offset 20016
  // The data could start at offset 20032 at the earliest. With a base at a multiple of 4096 it
  // moves up to 20480, and its header to 20464.
  void* block = arena_->Allocate(100, 4096);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
  EXPECT_FALSE(arena_->Contains(block));
  EXPECT_TRUE(output_.Holds(u"aligns its class blocks to 16 bytes only"));
  uint64 size = 0;
  EXPECT_TRUE(arena_->BlockSizeOf(block, &size));
  EXPECT_EQ(size, 100u);
}

TEST_F(ThreadBoundArenaTest, ReallocationKeepsTheBytesAndFreesTheOldClassBlock) {
  auto* block = static_cast<uint8*>(arena_->Allocate(30, 0));
  for (int i = 0; i < 30; ++i) block[i] = static_cast<uint8>(i);
  // 200 bytes miss the 192-byte class and land in the 256-byte one, so the block really changes
  // class.
  auto* grown = static_cast<uint8*>(arena_->Reallocate(block, 200, 0));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(grown[i], i);
  // Only the 30 old bytes are copied; the remaining 170 still hold the fill from Allocate.
  EXPECT_TRUE(AllBytesAre(grown + 30, 170, 0xFE));
  EXPECT_EQ(arena_->ClassState(ClassOfSize(32)).liveCount, 0u);
  EXPECT_EQ(arena_->Reallocate(grown, 0, 0), nullptr);
  EXPECT_EQ(arena_->ClassState(ClassOfSize(256)).liveCount, 0u);
}

TEST_F(ThreadBoundArenaTest, FailedReallocationKeepsTheBlock) {
  auto* block = static_cast<uint8*>(arena_->Allocate(30, 0));
  block[0] = 42;
  arena_->failNext = true;
  EXPECT_EQ(arena_->Reallocate(block, 200, 0), nullptr);
  EXPECT_EQ(block[0], 42);
  EXPECT_EQ(arena_->ClassState(ClassOfSize(32)).liveCount, 1u);
  uint64 size = 0;
  EXPECT_TRUE(arena_->BlockSizeOf(block, &size));
  EXPECT_EQ(size, 30u);
}

TEST_F(ThreadBoundArenaTest, BlocksOfTheFallbackAreCopiedAndLeftAlone) {
  auto* foreign = static_cast<uint8*>(heap_.Allocate(40000, 0));
  foreign[39999] = 9;
  // 40000 bytes fit no class, so the copy goes to the overflow area. They also exceed
  // kLargeReallocationBytes (32768), which brings the message checked below.
  auto* moved = static_cast<uint8*>(arena_->Reallocate(foreign, 40000, 0));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved[39999], 9);
  EXPECT_TRUE(output_.Holds(u"a block of 40000 bytes at"));
  // Still the fallback's: it can measure and free it.
  uint64 size = 0;
  EXPECT_TRUE(heap_.BlockSizeOf(foreign, &size));
  EXPECT_EQ(size, 40000u);
  heap_.Free(foreign);
}

using ThreadBoundArenaDeathTest = ThreadBoundArenaTest;

TEST_F(ThreadBoundArenaDeathTest, AFullOverflowAreaEndsTheProcess) {
  // This style runs the statement in a freshly started copy of the test program, which suits a
  // process where other tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestArena arena(&heap_);
        arena.SetOwnerThread(CurrentThreadId());
        arena.Allocate(ArenaAllocatorThreadBound::kOverflowBytes - 16, 0);
        arena.Allocate(10000, 0);  // no class holds it
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(ThreadBoundArenaDeathTest, ABlockOfAnUnknownAllocatorEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Behaves like the heap allocator in all but its name, and the name is what decides: the arena
  // gives up before it asks for the block's size.
  class Unknown : public CrtHeapAllocator {
    const char16* DisplayName() override { return u"Unknown"; }
  };
  EXPECT_EXIT(
      {
        Unknown unknown;
        TestArena arena(&unknown);
        arena.SetOwnerThread(CurrentThreadId());
        arena.Reallocate(unknown.Allocate(10, 0), 20, 0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(ThreadBoundArenaSingleton, TheGlobalAllocatorsCreationBuiltIt) {
  // Has to come before Get(nullptr): if that were the first call, it would build the arena with a
  // null fallback.
  MemoryFree(MemoryAlloc(1));
  ArenaAllocatorThreadBound* arena = ArenaAllocatorThreadBound::Get(nullptr);
  ASSERT_NE(arena, nullptr);
  // The platform's base allocator, whatever was put around it since.
  ASSERT_NE(arena->Fallback(), nullptr);
  EXPECT_EQ(std::u16string(arena->Fallback()->DisplayName()),
            PooledBaseIsDefault() ? u"ConfigurablePoolAllocator" : u"CrtHeapAllocator");
  EXPECT_EQ(arena->OwnerThread(), 0u);
  // The argument is ignored, since the arena already exists.
  EXPECT_EQ(ArenaAllocatorThreadBound::Get(&*arena), arena);
}

}  // namespace
}  // namespace keel
