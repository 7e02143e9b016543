// The start-up sequence under a limit of address space (`ulimit -v`): the started process, its
// task workers and other threads running, leaves most of the limit to the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "keel/base/address_limit_testing.h"
#include "keel/base/lock.h"
#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/containers/growable_array.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/tasks/parallel_for.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {
namespace {

// Gives every task worker an index to run, each waiting (within one bound for them all) until
// every worker has joined the loop: once it returns, each worker has set itself up.
void RunOnEveryWorker() {
  const int32 workers = TaskScheduler::Get()->GetNumWorkerThreads();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Lock lock;
  GrowableArray<uint32> ids;
  std::atomic<int32> joined{0};
  ParallelFor(workers, BoundFunction<void(int32)>([&](int32) {
                {
                  ScopedLock hold(lock);
                  if (ids.FindIndex(CurrentThreadId()) < 0) {
                    ids.Add(CurrentThreadId());
                    joined.store(ids.Count());
                  }
                }
                while (joined.load() < workers && std::chrono::steady_clock::now() < deadline) {
                  std::this_thread::yield();
                }
              }),
              kParallelForSingleItems);
}

// What the child checks: the started process takes no more of the limit than the pooled base's
// class ranges (a 64th of it) and a fixed room for its bookkeeping, reserves, thread stacks and
// the test program, however many workers the machine gives it, and a 500 MB block can be had
// both from the global allocator and from the C runtime heap. Before, each thread the process
// started that asked for its stack's bounds got a C runtime heap arena of its own, 64 MiB of
// address space: 14 workers took 768 MiB of a 1,000,000 KiB limit, all that was left.
TEST(StartedProcessUnderALimitChild, LeavesMostOfTheLimitToTheProgram) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  ScratchUserDirectories directories;
  ASSERT_TRUE(StartProcess(u"-unattended"));
  RunOnEveryWorker();
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  const uint64 limit = VirtualAddressSpaceLimit();
  ASSERT_NE(limit, 0u);
  EXPECT_LE(figures.virtualUsed, limit / 64 + (uint64{224} << 20))
      << (figures.virtualUsed >> 20) << " MiB of " << (limit >> 20) << " MiB, "
      << TaskScheduler::Get()->GetNumWorkerThreads() << " workers";
  // The global allocator's block first: freed, its address space is there for the C runtime
  // heap's.
  constexpr size_t kLargeBytes = 500000000;
  void* large = ::operator new(kLargeBytes, std::nothrow);
  EXPECT_NE(large, nullptr);
  ::operator delete(large);
  void* heapLarge = std::malloc(kLargeBytes);
  EXPECT_NE(heapLarge, nullptr);
  std::free(heapLarge);
  StopProcess();
}

TEST(ProcessStartupLimitsTest, AStartedProcessLeavesMostOfTheLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits";
#endif
  for (uint64 limit : {uint64{4000000} << 10, uint64{1000000} << 10}) {
    EXPECT_EQ(testing::RunUnderAddressLimit(limit, "StartedProcessUnderALimitChild.*"), 0) << limit;
  }
}

}  // namespace
}  // namespace keel
