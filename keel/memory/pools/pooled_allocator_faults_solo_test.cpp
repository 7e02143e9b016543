// Misuse and edge requests through every pooled allocator: one fixture, run for each allocator
// with and without a thread cache. A process may hold one range pool and one hashed pool, so
// those two serve every test of this program.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "keel/base/check_testing.h"
#include "keel/memory/pools/configurable_detached_pool_allocator.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/locked_pool_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {
namespace {

enum class Kind { kRange, kConfigurable, kDetached, kHashed, kLocked };

struct PoolCase {
  Kind kind;
  bool cached;  // the test body runs on a thread whose cache is set up
  const char* name;
};

void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

Allocator& SharedRange() {
  static RangePoolAllocator* pool = new RangePoolAllocator();
  return *pool;
}
Allocator& SharedHashed() {
  static HashedPoolAllocator* pool = new HashedPoolAllocator();
  return *pool;
}

class PooledAllocatorFaults : public ::testing::TestWithParam<PoolCase> {
 protected:
  void SetUp() override {
    switch (GetParam().kind) {
      case Kind::kRange: pool_ = &SharedRange(); break;
      case Kind::kHashed: pool_ = &SharedHashed(); break;
      case Kind::kConfigurable: owned_ = MakeConfigurable<ConfigurablePoolAllocator>(); break;
      case Kind::kDetached: owned_ = MakeConfigurable<ConfigurableDetachedPoolAllocator>(); break;
      case Kind::kLocked: owned_ = std::make_unique<LockedPoolAllocator>(65536, uint64{1} << 47); break;
    }
    if (owned_ != nullptr) pool_ = owned_.get();
  }

  template <typename Pool>
  static std::unique_ptr<Allocator> MakeConfigurable() {
    auto pool = std::make_unique<Pool>();
    pool->Params().classRangeShift = 24;
    pool->Setup();
    return pool;
  }

  // Runs body on a thread of its own, with its cache set up when the case asks for one and
  // handed back at the end, so the shared pools keep nothing of it.
  void OnTestThread(const std::function<void(Allocator&)>& body) {
    std::thread thread([&] {
      if (GetParam().cached) pool_->OnThreadStart();
      body(*pool_);
      if (GetParam().cached) pool_->OnTaskCompleted();
    });
    thread.join();
  }

  Allocator* pool_ = nullptr;
  std::unique_ptr<Allocator> owned_;
};

void Fill(void* block, uint64 bytes, uint8 seed) {
  auto* at = static_cast<uint8*>(block);
  for (uint64 i = 0; i < bytes; ++i) at[i] = static_cast<uint8>(seed + i * 7);
}
bool Holds(const void* block, uint64 bytes, uint8 seed) {
  const auto* at = static_cast<const uint8*>(block);
  for (uint64 i = 0; i < bytes; ++i) {
    if (at[i] != static_cast<uint8>(seed + i * 7)) return false;
  }
  return true;
}

// A block freed twice is refused before the pool changes: its neighbour keeps its bytes and
// its page, and the next two requests get two different blocks.
TEST_P(PooledAllocatorFaults, ASecondFreeIsRefusedBeforeAnythingChanges) {
  OnTestThread([](Allocator& pool) {
    for (uint64 size : {uint64{100}, uint64{3000}}) {
      void* freed = pool.Allocate(size, 0);
      void* neighbour = pool.Allocate(size, 0);
      Fill(neighbour, size, 3);
      pool.Free(freed);
      {
        ScopedCheckThrows throws;
        EXPECT_THROW(pool.Free(freed), CheckFailedError) << size;
      }
      void* first = pool.Allocate(size, 0);
      void* second = pool.Allocate(size, 0);
      EXPECT_NE(first, second) << size;
      EXPECT_TRUE(Holds(neighbour, size, 3)) << size;
      pool.Free(first);
      pool.Free(second);
      pool.Free(neighbour);
    }
  });
}

// An address inside a block is refused, and never handed out later.
TEST_P(PooledAllocatorFaults, AnAddressInsideABlockIsRefused) {
  OnTestThread([](Allocator& pool) {
    auto* block = static_cast<uint8*>(pool.Allocate(100, 0));
    for (uint64 offset : {8, 16, 40, 96}) {
      ScopedCheckThrows throws;
      EXPECT_THROW(pool.Free(block + offset), CheckFailedError) << offset;
    }
    void* next[4];
    for (void*& b : next) {
      b = pool.Allocate(100, 0);
      EXPECT_TRUE(b < block || b >= block + 100);
    }
    for (void* b : next) pool.Free(b);
    pool.Free(block);
  });
}

// A block that moves keeps every byte BlockSizeOf reported as its own, up to the new size.
TEST_P(PooledAllocatorFaults, AMoveKeepsTheBytesTheBlockReported) {
  OnTestThread([](Allocator& pool) {
    for (uint64 size : {uint64{100}, uint64{20000}, uint64{200000}, uint64{300001}}) {
      void* block = pool.Allocate(size, 0);
      uint64 room = 0;
      ASSERT_TRUE(pool.BlockSizeOf(block, &room));
      ASSERT_GE(room, size);
      Fill(block, room, 9);
      void* moved = pool.Reallocate(block, room + 100000, 0);
      ASSERT_NE(moved, block) << size;
      EXPECT_TRUE(Holds(moved, room, 9)) << size << " reported " << room;
      void* shrunk = pool.Reallocate(moved, room / 2, 0);
      EXPECT_TRUE(Holds(shrunk, room / 2, 9)) << size;
      pool.Free(shrunk);
    }
  });
}

// Requests the pools answer the same with a cache or without.
using PooledAllocatorRequests = PooledAllocatorFaults;

// A request no address space can hold is reported with the size asked for.
TEST_P(PooledAllocatorRequests, ARequestNearTheTopOfTheAddressSpaceIsReportedAsAsked) {
  Allocator& pool = *pool_;
  for (uint64 size : {~uint64{0} - 8, ~uint64{0} - 4095}) {
    EXPECT_DEATH(pool.Allocate(size, 0), std::to_string(size) + " bytes requested") << size;
  }
}

const PoolCase kEvery[] = {{Kind::kRange, false, "Range"},
                           {Kind::kConfigurable, false, "Configurable"},
                           {Kind::kDetached, false, "Detached"},
                           {Kind::kHashed, false, "Hashed"},
                           {Kind::kLocked, false, "Locked"},
                           {Kind::kRange, true, "RangeCached"},
                           {Kind::kConfigurable, true, "ConfigurableCached"},
                           {Kind::kDetached, true, "DetachedCached"},
                           {Kind::kHashed, true, "HashedCached"}};
constexpr int kUncachedCount = 5;

std::string CaseName(const ::testing::TestParamInfo<PoolCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryPool, PooledAllocatorFaults,
                         ::testing::ValuesIn(kEvery), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryPool, PooledAllocatorRequests,
                         ::testing::ValuesIn(kEvery, kEvery + kUncachedCount), CaseName);

}  // namespace
}  // namespace keel
