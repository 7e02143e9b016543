#include "keel/base/thread_id.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "keel/base/debug_output.h"

namespace keel {

namespace thread_id_internal {

__attribute__((tls_model("initial-exec"))) constinit thread_local uint32 t_threadId = 0;
std::atomic<uint32> g_mainThreadId{0};

uint32 FetchThreadId() {
  t_threadId = static_cast<uint32>(syscall(SYS_gettid));
  return t_threadId;
}

}  // namespace thread_id_internal

void RecordMainThread() {
  thread_id_internal::g_mainThreadId.store(CurrentThreadId(), std::memory_order_release);
}

int32 ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32>(online) : 1;
}

void ReportWrongThreadUse() {
  PlatformDebugOutputFormatted(
      u"A thread-bound object was used from thread %u, which does not own it.\n",
      CurrentThreadId());
}

}  // namespace keel
