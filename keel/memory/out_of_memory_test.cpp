#include "keel/memory/out_of_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "keel/callbacks/callback_list.h"
#include "keel/callbacks/out_of_memory_callbacks.h"

namespace keel {
namespace {

using Entry = Callback<void()>;

// Every report ends the process, so each test runs its report in a death-test child.
class OutOfMemoryReportTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The report in order: the reserve given back, the memory figures, the callbacks (a report made
// again from one of them only records its arguments and returns), then the fatal line with the
// first report's arguments.
TEST_F(OutOfMemoryReportTest, ReportsInOrderAndEndsWithTheFirstRequest) {
  EXPECT_DEATH(
      {
        ReserveOutOfMemoryBackup();
        void* reserve = OutOfMemoryReserve();
        ReserveOutOfMemoryBackup();
        std::fprintf(stderr, "reserve kept: %s\n",
                     reserve != nullptr && OutOfMemoryReserve() == reserve ? "yes" : "no");
        OutOfMemoryCallbacks().Add(Entry::BindLambda([] {
          OutOfMemoryReport(77, 8);
          std::fprintf(stderr, "again returned with %llu/%u, reserve %s\n",
                       static_cast<unsigned long long>(LastFailedSize()), LastFailedAlignment(),
                       OutOfMemoryReserve() == nullptr ? "gone" : "kept");
        }));
        OutOfMemoryReport(1000, 16);
      },
      "reserve kept: yes.*gave back the reserve of 33554432 bytes.*"
      "Memory figures: physical [0-9]+ used, [0-9]+ peak; virtual [0-9]+ used, [0-9]+ peak.*"
      "again returned with 77/8, reserve gone.*"
      "Out of memory: 1000 bytes requested with alignment 16");
}

// A report on a second thread while the first runs must not return: its caller would go on with
// a null block. It waits until the first report ends the process.
TEST_F(OutOfMemoryReportTest, ReportOnAnotherThreadWaitsForTheFirst) {
  EXPECT_EXIT(
      {
        static std::atomic<bool> secondStarted{false};
        OutOfMemoryCallbacks().Add(Entry::BindLambda([] {
          std::thread([] {
            secondStarted.store(true);
            OutOfMemoryReport(5, 0);
            std::fprintf(stderr, "second report returned\n");
            _exit(0);
          }).detach();
          while (!secondStarted.load()) std::this_thread::yield();
          // Time for a wrong return to reach _exit before this report ends the process.
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          std::fprintf(stderr, "last failed size %llu\n",
                       static_cast<unsigned long long>(LastFailedSize()));
        }));
        OutOfMemoryReport(4096, 0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "last failed size 5.*Out of memory: 4096 bytes requested with alignment 0");
}

}  // namespace
}  // namespace keel
