/*
 * Gives the calling thread's kernel id and keeps the main thread's id in one process-wide atomic,
 * written by RecordMainThread and read by the functions that ask about it.
 */
#include "keel/platform/thread_id.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace keel {
namespace {

// 0 until recorded: no thread has id 0.
std::atomic<uint32> g_mainThreadId{0};

}  // namespace

uint32 CurrentThreadId() {
  // The system call is made once in each thread, on its first use.
  static thread_local uint32 cached = static_cast<uint32>(syscall(SYS_gettid));
  return cached;
}

void RecordMainThread() { g_mainThreadId.store(CurrentThreadId(), std::memory_order_release); }

bool IsMainThreadKnown() { return g_mainThreadId.load(std::memory_order_acquire) != 0; }

uint32 MainThreadId() { return g_mainThreadId.load(std::memory_order_acquire); }

bool IsInMainThread() {
  const uint32 main = g_mainThreadId.load(std::memory_order_acquire);
  return main == 0 || main == CurrentThreadId();
}

int32 ProcessorCount() {
  cpu_set_t set;
  // The affinity mask comes first: a process bound to 2 of 8 processors gets 2, not 8.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32>(online) : 1;
}

}  // namespace keel
