/*
 * Polls a condition with sleeps in between and adds the elapsed counter ticks to a record of the
 * calling thread. One slot number, shared by the threads and unassigned at first, leads to each
 * thread's record: Get creates a record where there is none, TryGet only looks.
 */
#include "keel/platform/spin_wait.h"

#include "keel/base/atomics.h"
#include "keel/base/native_thread.h"
#include "keel/base/performance_counter.h"
#include "keel/base/thread_local_slot.h"
#include "keel/platform/per_thread_objects.h"

namespace keel {
namespace {

uint32 g_statisticsSlot = kNoThreadLocalSlot;

}  // namespace

ThreadWaitStatistics* ThreadWaitStatistics::TryGet() {
  const uint32 slot = Atomics::Load(&g_statisticsSlot);
  if (slot == kNoThreadLocalSlot) return nullptr;
  return static_cast<ThreadWaitStatistics*>(static_cast<InterfaceRoot*>(GetThreadLocalValue(slot)));
}

ThreadWaitStatistics& ThreadWaitStatistics::Get() {
  return *static_cast<ThreadWaitStatistics*>(TlsSingletonGetOrCreate(
      TlsSingletonFactory([]() -> InterfaceRoot* { return new ThreadWaitStatistics(); }),
      &g_statisticsSlot));
}

void SpinWaitUntil(BoundFunction<bool()> condition, float sleepSeconds) {
  condition.CheckBound();
  if (condition.Invoke()) return;
  // Read only after the first look has failed, so a condition already true costs no counter read
  // and makes no record.
  const uint64 start = ReadPerformanceCounter();
  do {
    SleepSeconds(sleepSeconds);
  } while (!condition.Invoke());
  // The whole count: a long wait is not cut to the low 32 bits of the ticks.
  ThreadWaitStatistics::Get().waitTicks += ReadPerformanceCounter() - start;
}

}  // namespace keel
