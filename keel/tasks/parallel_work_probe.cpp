/*
 * A console command runs a probe and prints which threads did the work. The probe first runs a
 * parallel loop whose body burns time and then records its thread id under a lock. Only after that
 * loop does it launch a single task and wait for it, so the result is complete when it comes back
 * to be printed.
 */
#include "keel/tasks/parallel_work_probe.h"

#include <algorithm>

#include "keel/base/lock.h"
#include "keel/base/text_to_number.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/parallel_for.h"
#include "keel/tasks/thread_registry.h"

namespace keel {
namespace {

constexpr int32 kDefaultIndices = 256;
constexpr int32 kMaximumIndices = 1000000;
// Work per index: enough that one thread cannot run the whole loop before the others wake.
constexpr int32 kSpinsPerIndex = 200000;

void ParallelWorkCommand(const ConsoleArguments& arguments, LogDevice& output) {
  int32 indices = kDefaultIndices;
  // The parsed number goes on unchecked, since the probe clamps it; the report therefore prints
  // result.indices, so 5000000 shows as 1000000.
  if (arguments.Count() > 0) indices = TextToInt32(arguments[0].Chars());
  const ParallelWorkProbeResult result = RunParallelWorkProbe(indices);
  output.Printf(u"ParallelFor: %d indices ran on %d threads.", result.indices,
                result.loopThreadIds.Count());
  for (const uint32 id : result.loopThreadIds) {
    const WideString name = ThreadNameById(id);
    output.Printf(u"  thread %u %s%s", id, name.IsEmpty() ? u"(unnamed)" : name.Chars(),
                  id == CurrentThreadId() ? u" (the console's thread)" : u"");
  }
  const WideString launchName = ThreadNameById(result.launchThreadId);
  output.Printf(u"LaunchAsync: ran on thread %u %s%s", result.launchThreadId,
                launchName.IsEmpty() ? u"(unnamed)" : launchName.Chars(),
                result.launchThreadId == CurrentThreadId() ? u" (the console's thread)" : u"");
}

ConsoleCommandHandle g_parallelWorkCommand(
    u"taskParallelWork",
    u"taskParallelWork [indices]: runs a parallel loop (256 indices unless given) and one "
    u"asynchronous launch on the task threads, and lists the threads that ran them.",
    ConsoleArgsOutputHandler::BindFunction(&ParallelWorkCommand));

}  // namespace

ParallelWorkProbeResult RunParallelWorkProbe(int32 indices) {
  ParallelWorkProbeResult result;
  // At least one index always runs, so the list of loop threads is never empty.
  result.indices = std::clamp(indices, 1, kMaximumIndices);
  Lock lock;
  GrowableArray<uint32>& ids = result.loopThreadIds;
  ParallelFor(result.indices, BoundFunction<void(int32)>([&lock, &ids](int32 index) {
                // Volatile keeps the compiler from dropping the spin, whose result is not used;
                // the unsigned arithmetic may wrap.
                volatile uint32 sink = static_cast<uint32>(index);
                for (int32 i = 0; i < kSpinsPerIndex; ++i) sink = sink * 1664525u + 1013904223u;
                const uint32 id = CurrentThreadId();
                // Taken after the spin, so that the bodies overlap and only the list update is
                // serialised.
                ScopedLock hold(lock);
                // Keeps ids distinct, in order of first arrival: 256 indices on 8 threads leave 8
                // entries.
                if (ids.FindIndex(id) < 0) ids.Add(id);
              }));
  uint32 launchId = 0;
  const Future future = LaunchAsync(AsyncExecution::kAnyTaskThread, BoundFunction<void()>([&launchId] {
                                      launchId = CurrentThreadId();
                                    }));
  // Without workers the task waits in the queue of named thread 2: when that is the caller,
  // the wait runs it here.
  future.Wait();
  // The task writes launchId through a reference, so it is read only after the wait.
  result.launchThreadId = launchId;
  return result;
}

}  // namespace keel
