// The start-up sequence with -nothreading, in a process of its own: the same steps run, no
// thread is started, and the work given to the task system runs on the caller.
#include <gtest/gtest.h>

#include "keel/base/thread_id.h"
#include "keel/platform/run_time_switches.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/parallel_for.h"
#include "keel/tasks/parallel_work_probe.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

TEST(ProcessStartupNoThreadingTest, TheSequenceRunsSingleThreaded) {
  ScratchUserDirectories directories;
  // This count is the baseline for the two comparisons below, one while the process is started and
  // one after its stop. The scratch directories stand before it, so the start finds the XDG
  // variables already pointing into them.
  const int threadsBefore = ProcessThreadCount();
  ASSERT_TRUE(StartProcess(u"-nothreading -unattended"));
  EXPECT_FALSE(IsMultithreadingEnabled());
  const ProcessThreadsSummary threads = GetProcessThreadsSummary();
  ASSERT_TRUE(TaskScheduler::Exists());
  EXPECT_EQ(threads.taskWorkerSets, 1);
  EXPECT_EQ(threads.taskWorkersPerSet, 1);
  EXPECT_EQ(threads.threadPoolThreads, 0);
  EXPECT_EQ(GlobalThreadPool(), nullptr);
  EXPECT_FALSE(threads.hangMonitorRunning);
  EXPECT_EQ(ProcessThreadCount(), threadsBefore);

  const ParallelWorkProbeResult result = RunParallelWorkProbe(32);
  // The 32 indices must leave exactly one distinct thread id. This has to be an ASSERT because the
  // next line reads element 0.
  ASSERT_EQ(result.loopThreadIds.Count(), 1);
  EXPECT_EQ(result.loopThreadIds[0], CurrentThreadId());
  EXPECT_EQ(result.launchThreadId, CurrentThreadId());
  // A plain integer is enough here: even the mode that asks for a new thread is expected to run
  // the work on the caller, so no other thread writes it.
  uint32 ranOn = 0;
  LaunchAsync(AsyncExecution::kNewThread, BoundFunction<void()>([&ranOn] {
                ranOn = CurrentThreadId();
              })).Wait();
  EXPECT_EQ(ranOn, CurrentThreadId());
  EXPECT_EQ(ProcessThreadCount(), threadsBefore);

  StopProcess();
  EXPECT_FALSE(TaskScheduler::Exists());
  EXPECT_EQ(SyncEventPool::IdleEventCount(), 0);
  EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace keel
