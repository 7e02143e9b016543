#include "keel/platform/thread_id.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace keel {

uint32 CurrentThreadId() {
  static thread_local uint32 cached = static_cast<uint32>(syscall(SYS_gettid));
  return cached;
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

}  // namespace keel
