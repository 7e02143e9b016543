// The process's memory size class is computed once: a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/diagnostics/command_line.h"
#include "keel/config/memory_size_class.h"
#include "keel/platform/per_run_value.h"

namespace keel {
namespace {

TEST(ProcessMemorySizeClass, ConcurrentFirstCallsAgreeAndLaterCallsKeepTheAnswer) {
  ASSERT_TRUE(CommandLineSet(u"-memorysizeclass=4"));
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<int32> answers(kThreads, -100);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      answers[t] = GetMemorySizeClass();
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (int32 answer : answers) EXPECT_EQ(answer, 4);

  // The switch is read once per run: changing the command line later changes nothing until
  // the next run begins.
  CommandLineSet(u"-memorysizeclass=1");
  EXPECT_EQ(GetMemorySizeClass(), 4);
  BeginRunOfValues();
  EXPECT_EQ(GetMemorySizeClass(), 1);
}

}  // namespace
}  // namespace keel
