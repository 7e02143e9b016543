#include "keel/base/thread_id.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "keel/base/debug_output.h"
#include "keel/base/thread_local_slot.h"

namespace keel {

namespace thread_id_internal {

__attribute__((tls_model("initial-exec"))) constinit thread_local uint32 t_threadId = 0;
std::atomic<uint32> g_mainThreadId{0};
std::atomic<uintptr_t> g_mainThreadPointer{0};

uint32 FetchThreadId() {
  t_threadId = static_cast<uint32>(syscall(SYS_gettid));
  return t_threadId;
}

uint32 LoadMainThreadId() { return MainThreadId(); }
bool CallerIsMainThread() { return IsInMainThread(); }

namespace {

// Runs as a recorded thread ends (a process's main thread ends with the process, so this is
// for the threads that tests record): the next thread may be given the same thread pointer,
// and it must not pass for the main thread. A thread recorded after this one keeps its record.
void MarkRecordedThreadEnded(void* threadPointer) {
  uintptr_t expected = reinterpret_cast<uintptr_t>(threadPointer);
  g_mainThreadPointer.compare_exchange_strong(expected, kMainThreadEnded, std::memory_order_acq_rel);
}

}  // namespace

}  // namespace thread_id_internal

void RecordMainThread() {
  using namespace thread_id_internal;
  // One slot for the process, whose value on each recorded thread calls the marker at its end.
  // Without a slot (the process has used them all) an ended record is never marked.
  static const uint32 endSlot = AllocThreadLocalSlot(&MarkRecordedThreadEnded);
  const uintptr_t self = CallerThreadPointer();
  g_mainThreadId.store(CurrentThreadId(), std::memory_order_release);
  g_mainThreadPointer.store(self, std::memory_order_release);
  if (endSlot != kNoThreadLocalSlot) SetThreadLocalValue(endSlot, reinterpret_cast<void*>(self));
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
