/*
 * Brings process-wide services up and down, taking the global pool pointer and the scheduler's
 * existence as the record of what is already made.
 */
#include "keel/startup/runtime_services.h"

#include "keel/io/services/io_services.h"
#include "keel/platform/run_time_switches.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/thread_pool.h"

namespace keel {

bool StartRuntimeServices() {
  if (IsMultithreadingEnabled() && GlobalThreadPool() == nullptr) {
    ThreadPool* pool = ThreadPool::CreateObject();
    const int32 processors = ProcessorCount();
    // Asks for 2 with up to 3 processors, and for 7 with 8.
    if (pool != nullptr && pool->Create(uint32(processors > 2 ? processors - 1 : 2))) {
      SetGlobalThreadPool(pool);
    } else {
      // A null pool also lands here, harmlessly; the start goes on without one.
      delete pool;
    }
  }
  if (!TaskScheduler::Exists()) CreateTaskScheduler();
  return StartIoServices().IsSuccess();
}

void StopRuntimeServices() {
  ShutdownIoServices();
  DestroyTaskScheduler();
  if (ThreadPool* pool = GlobalThreadPool()) {
    // Cleared first, so new lookups miss the dying pool and a later start makes another.
    SetGlobalThreadPool(nullptr);
    pool->Destroy();
    delete pool;
  }
}

}  // namespace keel
