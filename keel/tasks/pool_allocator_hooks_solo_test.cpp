// The pooled allocators' flush limits through their console variables, set while other threads
// flush their caches. A process may hold one range pool and one hashed pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "keel/base/address_limit_testing.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {
namespace {

TEST(PoolFlushLimitTest, ConsoleSetsReachThreadsThatFlushMeanwhile) {
  // Kept for the process, as a process's pools are: memory they hand out may outlive a test.
  static auto* range = RangePoolAllocator::TryCreate();
  KEEL_SKIP_UNLESS_GRANTED(range != nullptr, "the range pool's 37 GiB of class ranges");
  static auto* hashed = new HashedPoolAllocator();
  ConsoleVariable* rangeLimit = ConsoleRegistry::Get()->FindVariable(u"flushTimeWarningSeconds");
  ConsoleVariable* hashedLimit = ConsoleRegistry::Get()->FindVariable(u"hashedPoolFlushWarningSeconds");
  ASSERT_NE(rangeLimit, nullptr);
  ASSERT_NE(hashedLimit, nullptr);
  EXPECT_EQ(rangeLimit->GetFloat(), static_cast<float>(flushTimeWarningSeconds));
  EXPECT_EQ(hashedLimit->GetFloat(), static_cast<float>(HashedPoolFlushWarningSeconds));

  std::atomic<bool> stop{false};
  std::atomic<int> flushes{0};
  std::thread flusher([&] {
    range->OnThreadStart();
    hashed->OnThreadStart();
    while (!stop.load()) {
      range->Free(range->Allocate(64, 0));
      hashed->Free(hashed->Allocate(64, 0));
      range->FlushThreadCache();
      hashed->FlushThreadCache();
      flushes.fetch_add(1);
    }
    range->OnTaskCompleted();
    hashed->OnTaskCompleted();
  });
  const char16* values[] = {u"1.5", u"2.5", u"10"};
  for (int i = 0; i < 300 || flushes.load() < 100; ++i) {
    rangeLimit->Set(values[i % 3], 0);
    hashedLimit->Set(values[(i + 1) % 3], 0);
  }
  stop.store(true);
  flusher.join();
  rangeLimit->Set(u"0.25", 0);
  hashedLimit->Set(u"0.5", 0);
  EXPECT_EQ(static_cast<float>(flushTimeWarningSeconds), 0.25f);
  EXPECT_EQ(static_cast<float>(HashedPoolFlushWarningSeconds), 0.5f);
}

}  // namespace
}  // namespace keel
