/*
 * Runs the three heap allocators through the same tests by way of the Allocator interface, then
 * checks what is particular to each: recorded sizes, the aligned routines underneath, heap check
 * answers, the callback and hook tables, and the free hook. Fill writes a byte pattern and Holds
 * looks for it later, which shows whether contents survive a reallocation. The size limit, the
 * free hook and the counters of RecordingHeap are shared by the whole process, so tests put the
 * first two back and zero the counters before use. Out-of-memory reports are observed in death
 * tests, failed checks as exceptions.
 */
#include "keel/memory/heap_allocators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "keel/base/address_sanitizer.h"
#include "keel/base/check_testing.h"
#include "keel/memory/internal/heap_check.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

bool IsAligned(const void* block, uint64 alignment) {
  return reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

void Fill(void* block, uint64 size) {
  // The pattern runs 1, 8, 15 and so on. As 7 is odd, 256 neighbouring bytes all differ, so
  // shifted contents are noticed, and the first byte 1 tells the block from zeroed memory.
  for (uint64 i = 0; i < size; ++i) static_cast<uint8*>(block)[i] = static_cast<uint8>(i * 7 + 1);
}

// Compares a prefix only: after growth, pass the old size, since the bytes beyond it have no
// defined value.
bool Holds(const void* block, uint64 size) {
  for (uint64 i = 0; i < size; ++i) {
    if (static_cast<const uint8*>(block)[i] != static_cast<uint8>(i * 7 + 1)) return false;
  }
  return true;
}

// Sets the process-wide size limit for one test and puts it back.
class ScopedSizeLimit {
 public:
  explicit ScopedSizeLimit(uint64 limit) : previous_(MaxSingleAllocationBytes.exchange(limit)) {}
  // Runs even when an ASSERT leaves the test early, so the limit cannot leak into later tests.
  ~ScopedSizeLimit() { MaxSingleAllocationBytes.store(previous_); }

 private:
  uint64 previous_;
};

// The three heap allocators answer the common questions alike.
class HeapAllocatorTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The numbers must keep the order of kNames in AllocatorName, or the tests run under the wrong
    // names.
    switch (GetParam()) {
      case 0:
        allocator.reset(new CrtHeapAllocator());
        break;
      case 1:
        allocator.reset(new AlignedHeapAllocatorA());
        break;
      default:
        allocator.reset(new AlignedHeapAllocatorB());
        break;
    }
    ASSERT_NE(allocator, nullptr);
  }
  // Only CrtHeapAllocator records the requested size in a header; the aligned heap may answer with
  // a larger one.
  bool ReportsExactSizes() const { return GetParam() == 0; }

  std::unique_ptr<Allocator> allocator;
};

TEST_P(HeapAllocatorTest, BlocksGetTheEffectiveAlignment) {
  struct Case {
    uint64 size;
    uint32 alignment;
    uint64 expected;
  };
  // The cases lie on both sides of the 16-byte step: 10 bytes get 8 and 16 bytes get 16.
  // Alignments 4 and 8 are raised, while 64, 256 and 4096 are kept.
  const Case cases[] = {{10, 0, 8},   {1, 4, 8},     {16, 0, 16},   {32, 64, 64},
                        {100, 8, 16}, {3, 256, 256}, {5000, 4096, 4096}};
  for (const Case& c : cases) {
    void* block = allocator->Allocate(c.size, c.alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, c.expected)) << c.size << "/" << c.alignment;
    uint64 size = 0;
    EXPECT_TRUE(allocator->BlockSizeOf(block, &size));
    if (ReportsExactSizes()) {
      EXPECT_EQ(size, c.size);
    } else {
      EXPECT_GE(size, c.size);
    }
    Fill(block, c.size);  // the whole request is usable
    allocator->Free(block);
  }
  allocator->Free(nullptr);
}

TEST_P(HeapAllocatorTest, ReallocationKeepsTheContents) {
  // Reallocating a null block acts as an allocation.
  void* block = allocator->Reallocate(nullptr, 100, 0);
  ASSERT_NE(block, nullptr);
  Fill(block, 100);
  block = allocator->Reallocate(block, 40, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Holds(block, 40));
  block = allocator->Reallocate(block, 5000, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(IsAligned(block, 64));
  // Only 40 bytes can be compared, because the shrink before gave up the other 60.
  EXPECT_TRUE(Holds(block, 40));
  // Size 0 releases the block, so no Free may follow.
  EXPECT_EQ(allocator->Reallocate(block, 0, 16), nullptr);
}

TEST_P(HeapAllocatorTest, GrowingAndShrinkingStepByStepKeepsContentsAndAlignment) {
  // Small steps exercise the C runtime's in-place growth; the alignment switches between the
  // runtime's own and a larger one, which takes the copying path.
  for (uint32 alignment : {0u, 8u, 16u, 64u}) {
    void* block = allocator->Reallocate(nullptr, 1, alignment);
    ASSERT_NE(block, nullptr);
    Fill(block, 1);
    uint64 size = 1;
    // The steps 15, 16, 17 cross the size at which the default alignment goes from 8 to 16, and
    // 200000 to 24 is a steep shrink.
    for (uint64 next : {3, 15, 16, 17, 100, 1000, 70000, 200000, 24, 9, 2}) {
      block = allocator->Reallocate(block, next, alignment);
      ASSERT_NE(block, nullptr);
      // The smaller of both sizes survives: 3 bytes when going from 3 to 15, 24 when going from
      // 200000 to 24.
      const uint64 kept = next < size ? next : size;
      ASSERT_TRUE(Holds(block, kept)) << "alignment " << alignment << " size " << next;
      // With alignment 0 only 8 is certain for each size here, as blocks below 16 bytes get no
      // more.
      ASSERT_TRUE(IsAligned(block, alignment == 0 ? 8 : alignment));
      // Refills the whole new size, so the next step has a complete pattern to compare.
      Fill(block, next);
      size = next;
    }
    allocator->Free(block);
  }
}

TEST_P(HeapAllocatorTest, SizeLimitRefusesOnlyLargerRequests) {
  ScopedSizeLimit limit(4096);
  // The limit itself is still allowed: 4097 fails and 4096 below succeeds.
  EXPECT_EQ(allocator->TryAllocate(4097, 0), nullptr);
  void* block = allocator->Allocate(4096, 0);
  ASSERT_NE(block, nullptr);
  Fill(block, 64);
  EXPECT_EQ(allocator->TryReallocate(block, 4097, 0), nullptr);
  EXPECT_TRUE(Holds(block, 64));  // a refused reallocation leaves the block as it was
  allocator->Free(block);
}

TEST_P(HeapAllocatorTest, RequestAboveTheLimitRunsTheOutOfMemoryReport) {
  // In this style the child process runs the test again from its start, so it sets the limit for
  // itself as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A low limit makes the failure certain without using up memory.
  ScopedSizeLimit limit(4096);
  EXPECT_DEATH(allocator->Allocate(8192, 32), "Out of memory: 8192 bytes .* alignment 32");
  EXPECT_DEATH(allocator->Reallocate(nullptr, 5000, 0), "Out of memory: 5000 bytes");
}

TEST_P(HeapAllocatorTest, AnswersForTheInterface) {
  EXPECT_TRUE(allocator->HandlesOwnLocking());
  EXPECT_TRUE(allocator->CheckHeap());
  EXPECT_NE(allocator->DisplayName(), nullptr);
  // None of the three classes overrides RoundedBlockSize, so this checks what they inherit.
  EXPECT_EQ(allocator->RoundedBlockSize(100, 0), 100u);
}

std::string AllocatorName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"CrtHeap", "AlignedA", "AlignedB"};
  return kNames[info.param];
}

// The values index kNames, so a new allocator needs a case in SetUp, a name and a value here.
INSTANTIATE_TEST_SUITE_P(All, HeapAllocatorTest, ::testing::Values(0, 1, 2), AllocatorName);

TEST(CrtHeapAllocatorTest, NullBlockHasNoSize) {
  CrtHeapAllocator allocator;
  uint64 size = 99;
  EXPECT_FALSE(allocator.BlockSizeOf(nullptr, &size));
}

// The header in front of the block tells its requested size, whatever the alignment moved it
// by; sizes past 32 bits keep their low half.
TEST(CrtHeapAllocatorTest, BlockSizeBeforeReadsTheRequestedSizeFromTheHeader) {
  CrtHeapAllocator allocator;
  const struct {
    uint64 size;
    uint32 alignment;
  } kCases[] = {{0, 0}, {1, 0}, {100, 0}, {4096, 64}, {70000, 4096}, {33, 256}};
  for (const auto& c : kCases) {
    void* block = allocator.Allocate(c.size, c.alignment);
    // A request for 0 bytes must give a real block too, whose header records 0.
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(BlockSizeBefore(block), c.size) << c.size << " aligned " << c.alignment;
    void* grown = allocator.Reallocate(block, c.size + 5000, c.alignment);
    ASSERT_NE(grown, nullptr);
    // Reallocation must record the new size in the header, such as 75000 after 70000.
    EXPECT_EQ(BlockSizeBefore(grown), c.size + 5000) << c.size;
    allocator.Free(grown);
  }
  EXPECT_EQ(BlockSizeBefore(nullptr), 0u);
  // The first two elements stand where the 16-byte header would be, so the size past 32 bits is
  // tested without allocating 4 GiB. 2^32 + 7 cut to 32 bits is 7.
  alignas(16) uint64 fake[3] = {(uint64{1} << 32) + 7, 0, 0};
  EXPECT_EQ(BlockSizeBefore(&fake[2]), 7u);
}

TEST(CrtHeapAllocatorTest, SizeThatWouldWrapIsRefused) {
  CrtHeapAllocator allocator;
  // The size is 2^64 - 9, and adding the 16-byte header would wrap to 7, so an unchecked sum would
  // yield a tiny block for a huge request.
  EXPECT_EQ(allocator.TryAllocate(~uint64{0} - 8, 0), nullptr);
  // 2^64 - 21 plus 16 for the header still fits, at 2^64 - 5; another 16 would wrap to 11.
  EXPECT_EQ(CrtAlignedAlloc(~uint64{0} - 20, 16), nullptr);
  void* block = CrtAlignedAlloc(32, 32);
  Fill(block, 32);
  EXPECT_EQ(CrtAlignedRealloc(block, ~uint64{0} - 20, 32), nullptr);
  // A refused reallocation must neither free nor alter the old block.
  EXPECT_TRUE(Holds(block, 32));
  CrtAlignedFree(block);
}

TEST(CrtHeapAllocatorTest, CreatedInstanceLivesOnTheCHeap) {
  CrtHeapAllocator* allocator = CreateCrtHeapAllocator();
  ASSERT_NE(allocator, nullptr);
  void* block = allocator->Allocate(24, 0);
  allocator->Free(block);
  delete allocator;  // the class-level delete gives it back to the C runtime heap
}

#if defined(KEEL_ADDRESS_SANITIZER)
// Under the address sanitizer the slack behind a block is poisoned, so a write just past the
// request is reported even though the C runtime block is larger.
TEST(CrtHeapAllocatorDeathTest, WritePastTheRequestIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CrtHeapAllocator allocator;
  // The volatile access keeps the compiler from dropping a write whose result is never read.
  auto* block = static_cast<volatile uint8*>(allocator.Allocate(16, 0));
  EXPECT_DEATH(block[16] = 1, "use-after-poison");
  allocator.Free(const_cast<uint8*>(block));
}
#endif

TEST(CrtAlignedTest, RoutinesKeepTheGivenAlignment) {
  // These routines are called directly, so EffectiveAlignment does not raise the alignment and
  // even 1 is valid.
  for (uint32 alignment : {1u, 8u, 16u, 128u, 65536u}) {
    void* block = CrtAlignedAlloc(7, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, alignment));
    EXPECT_EQ(CrtAlignedSize(block), 7u);
    Fill(block, 7);
    block = CrtAlignedRealloc(block, 3000, alignment);
    EXPECT_TRUE(IsAligned(block, alignment));
    EXPECT_TRUE(Holds(block, 7));
    // Reallocating to 0 has released the block, which is why the loop ends without a free.
    EXPECT_EQ(CrtAlignedRealloc(block, 0, alignment), nullptr);
  }
  CrtAlignedFree(nullptr);
  // Makes a failed check throw for the rest of the scope, so EXPECT_THROW can see it.
  ScopedCheckThrows checks;
  EXPECT_THROW(CrtAlignedAlloc(8, 24), CheckFailedError);
  // Alignment 0 is an error at this level; the allocators accept it only because they turn it into
  // 8 or 16 first.
  EXPECT_THROW(CrtAlignedAlloc(8, 0), CheckFailedError);
}

TEST(CrtHeapCheckTest, EachFaultIsACheckedErrorOfItsOwn) {
  EXPECT_TRUE(internal::AnswerHeapCheck(CRuntimeHeapState::kOk));
  ScopedCheckThrows checks;
  std::vector<std::string> messages;
  // The last value, -5, is no enumerator and must reach the default branch of AnswerHeapCheck.
  for (auto state : {CRuntimeHeapState::kEmpty, CRuntimeHeapState::kBadBegin,
                     CRuntimeHeapState::kBadNode, CRuntimeHeapState::kBadPointer,
                     static_cast<CRuntimeHeapState>(-5)}) {
    try {
      internal::AnswerHeapCheck(state);
      // Reached only when the call returned instead of throwing.
      ADD_FAILURE() << "no report for " << static_cast<int>(state);
    } catch (const CheckFailedError& error) {
      messages.push_back(error.what());
    }
  }
  ASSERT_EQ(messages.size(), 5u);
  for (size_t i = 0; i < messages.size(); ++i) {
    // Compares each pair once, so two faults that share a message would fail.
    for (size_t k = i + 1; k < messages.size(); ++k) EXPECT_NE(messages[i], messages[k]);
  }
}

// A heap component that records what reaches it, to see the one point where A and B differ.
struct RecordingHeap {
  static inline uint64 lastReallocSize = 99;
  static inline int reallocCalls = 0;
  static inline int frees = 0;
  static void* Allocate(uint64 size, uint64) { return std::malloc(size); }
  // Drops the alignment and shares Reallocate's counter, so a call by either route is counted
  // alike.
  static void* ReallocateAligned(void* block, uint64 size, uint64) { return Reallocate(block, size); }
  static void* Reallocate(void* block, uint64 size) {
    ++reallocCalls;
    lastReallocSize = size;
    // What std::realloc does for size 0 depends on the C library, so the block is freed explicitly
    // to give one fixed result.
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    return std::realloc(block, size);
  }
  static void Free(void* block) {
    // Counts only calls through the heap's free routine; the std::free inside Reallocate is left
    // out, which keeps the paths of A and B apart.
    ++frees;
    std::free(block);
  }
  static uint64 BlockSize(void*) { return 0; }
  static constexpr AlignedHeapRoutines kRoutines = {&Allocate, &ReallocateAligned, &Reallocate,
                                                    &Free, &BlockSize};
};

TEST(AlignedHeapAllocatorTest, OnlyBHandsAZeroSizeToItsHeap) {
  RecordingHeap::reallocCalls = 0;
  RecordingHeap::frees = 0;
  AlignedHeapAllocatorA a(RecordingHeap::kRoutines);
  EXPECT_EQ(a.Reallocate(a.Allocate(32, 0), 0, 16), nullptr);
  // A frees the block itself, so its heap sees one free and no reallocation.
  EXPECT_EQ(RecordingHeap::reallocCalls, 0);
  EXPECT_EQ(RecordingHeap::frees, 1);

  AlignedHeapAllocatorB b(RecordingHeap::kRoutines);
  EXPECT_EQ(b.Reallocate(b.Allocate(32, 0), 0, 16), nullptr);  // no report for size 0
  // Alignment 16 is not 0, so B arrives through ReallocateAligned, which passes the call on to
  // Reallocate.
  EXPECT_EQ(RecordingHeap::reallocCalls, 1);
  EXPECT_EQ(RecordingHeap::lastReallocSize, 0u);
  uint64 size = 7;
  EXPECT_TRUE(b.BlockSizeOf(nullptr, &size));  // the component always answers
  // The 7 is overwritten by the 0 that RecordingHeap answers.
  EXPECT_EQ(size, 0u);
}

// The process's own instance serves through its three callbacks without the global allocator.
TEST(ProcessCrtHeapAllocatorTest, CallbacksForwardToTheProcessInstance) {
  const AllocationCallbacks& callbacks = CrtHeapAllocationCallbacks;
  auto* block = static_cast<uint8*>(callbacks.allocate(10, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  uint64 size = 0;
  EXPECT_TRUE(ProcessCrtHeapAllocator().BlockSizeOf(block, &size));
  EXPECT_EQ(size, 10u);
  // Nine characters and the terminator fill the 10 bytes exactly.
  std::memcpy(block, "keel-crt!", 10);
  // The alignment request drops from 64 to 0 here, and the contents must survive that change too.
  block = static_cast<uint8*>(callbacks.reallocate(block, 100, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(block), "keel-crt!");
  callbacks.free(block);
  callbacks.free(nullptr);
  EXPECT_NE(static_cast<Allocator*>(&ProcessCrtHeapAllocator()), GetGlobalAllocator());
}

TEST(ProcessCrtHeapAllocatorTest, HooksServeTheDedicatedHeapAndTheGlobalAllocator) {
  const AllocationHooks& hooks = ProcessAllocationHooks;
  int context = 0;  // never read
  void* dedicated = hooks.allocateDedicated(&context, 24, 0);
  ASSERT_NE(dedicated, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dedicated) % 16, 0u);
  EXPECT_EQ(hooks.sizeDedicated(&context, dedicated), 24u);
  EXPECT_EQ(hooks.sizeDedicated(nullptr, nullptr), 0u);
  std::memset(dedicated, 0x5A, 24);
  hooks.freeDedicated(&context, dedicated);
  hooks.freeDedicated(&context, nullptr);

  void* global = hooks.allocateGlobal(&context, 40, 32);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(global) % 32, 0u);
  // Compared with the front end's own answer and not with 40, because the global allocator may be
  // unable to tell the size.
  EXPECT_EQ(hooks.sizeGlobal(&context, global), MemoryBlockSizeOf(global));
  EXPECT_EQ(hooks.sizeGlobal(&context, nullptr), 0u);
  MemoryFreeSecond(&context, global);
  MemoryFreeSecond(&context, nullptr);
}

// Records what the hook was asked and released; answers yes for one chosen block.
struct FreeHookLog {
  void* answerYesFor = nullptr;
  int queries = 0;
  void* released = nullptr;
  bool blockAliveAtRelease = false;
};

TEST(FreeWithHookTest, ReleasesThroughTheHookOnlyWhenItAnswersYesThenFrees) {
  FreeHookLog log;
  // The lambdas capture nothing, as they must convert to plain function pointers; their state
  // travels through the context pointer.
  const FreeHook hook = {
      [](void* context, void** slot) {
        auto* l = static_cast<FreeHookLog*>(context);
        ++l->queries;
        // The slot is tested first because FreeWithHook offers null slots as well.
        return slot != nullptr && *slot == l->answerYesFor;
      },
      [](void* context, void** slot) {
        auto* l = static_cast<FreeHookLog*>(context);
        l->released = *slot;
        // The block is still the caller's while the hook releases it.
        l->blockAliveAtRelease = *static_cast<uint8*>(*slot) == 0x7E;
      },
      &log};
  // The hook is a local object, so it must be taken out before the test returns. Until then only
  // EXPECT is used, since a failed ASSERT would leave early with the hook installed.
  const FreeHook* previous = SetProcessFreeHook(&hook);

  void* kept = MemoryAlloc(16, 0);
  void* tracked = MemoryAlloc(16, 0);
  std::memset(tracked, 0x7E, 16);
  // Needed before an empty slot is offered: a null answerYesFor would match it, and the release
  // function would read through null.
  log.answerYesFor = tracked;

  FreeWithHook(&kept);
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(log.queries, 1);
  EXPECT_EQ(log.released, nullptr);

  // Saved beforehand, because the call clears the slot.
  void* trackedAddress = tracked;
  FreeWithHook(&tracked);
  EXPECT_EQ(tracked, nullptr);
  EXPECT_EQ(log.queries, 2);
  EXPECT_EQ(log.released, trackedAddress);
  EXPECT_TRUE(log.blockAliveAtRelease);

  void* empty = nullptr;
  FreeWithHook(&empty);  // offered to the hook, nothing to free
  FreeWithHook(nullptr);
  // One query each for kept, tracked, the empty slot and the null slot.
  EXPECT_EQ(log.queries, 4);

  EXPECT_EQ(SetProcessFreeHook(previous), &hook);
  void* plain = MemoryAlloc(8, 0);
  FreeWithHook(&plain);  // no hook: just freed
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(log.queries, 4);
}

}  // namespace
}  // namespace keel
