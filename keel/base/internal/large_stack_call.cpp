// The helper thread of CallOnLargeStack and the stack it runs on.
//
// libdw's line lookup recurses deeply and keeps large frames: a report on a thread of 128 KiB
// or less overflowed inside it, and the process died without its report. The lookups run on a
// helper instead, on a region reserved up front (address space only: its pages are touched as
// the helper uses them). A fresh thread per call keeps no thread alive between reports, and a
// thread is what every sanitizer follows; switching stacks on the calling thread is not.
#include "keel/base/internal/large_stack_call.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>

#include "keel/base/fork_safe_locks.h"

namespace keel {
namespace {

// Sanitized builds keep larger frames, and shadow state besides.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KEEL_LARGE_STACK_MIB 32
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KEEL_LARGE_STACK_MIB 32
#endif
#endif
#if !defined(KEEL_LARGE_STACK_MIB)
#define KEEL_LARGE_STACK_MIB 8
#endif
constexpr size_t kStackBytes = size_t{KEEL_LARGE_STACK_MIB} << 20;
// Below the stack, so that an overflow of the helper faults instead of writing past it.
constexpr size_t kGuardBytes = 64 << 10;

pthread_mutex_t g_callMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_reserveMutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<char*> g_stackBase{nullptr};  // the lowest usable byte, above the guard

// The child of fork has no helper thread, so the stack is free there whatever a thread of the
// parent was doing with it: the child makes both locks anew, and fork need not wait for a call.
struct LargeStackForkLocks final : ForkSafeLocks {
  constexpr LargeStackForkLocks() : ForkSafeLocks(2) {}
  void LockForFork() override {}
  void UnlockInParent() override {}
  void ResetInChild() override {
    g_callMutex = PTHREAD_MUTEX_INITIALIZER;
    g_reserveMutex = PTHREAD_MUTEX_INITIALIZER;
  }
};
constinit LargeStackForkLocks g_largeStackForkLocks;
__attribute__((constructor(101))) void RegisterLargeStackForkLocks() {
  RegisterForkSafeLocks(&g_largeStackForkLocks);
}

struct Call {
  void (*function)(void*);
  void* context;
};

void* RunCall(void* argument) {
  const Call* call = static_cast<const Call*>(argument);
  call->function(call->context);
  return nullptr;
}

char* ReservedStack() {
  char* base = g_stackBase.load(std::memory_order_acquire);
  if (base != nullptr) return base;
  pthread_mutex_lock(&g_reserveMutex);
  base = g_stackBase.load(std::memory_order_relaxed);
  if (base == nullptr) {
    void* region = mmap(nullptr, kGuardBytes + kStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (region != MAP_FAILED) {
      mprotect(region, kGuardBytes, PROT_NONE);
      base = static_cast<char*>(region) + kGuardBytes;
      g_stackBase.store(base, std::memory_order_release);
    }
  }
  pthread_mutex_unlock(&g_reserveMutex);
  return base;
}

}  // namespace

bool IsOnLargeStack() {
  const char* base = g_stackBase.load(std::memory_order_acquire);
  // The frame's address, not a local's: a sanitizer may keep locals off the stack.
  const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return base != nullptr && at >= reinterpret_cast<uintptr_t>(base) &&
         at < reinterpret_cast<uintptr_t>(base) + kStackBytes;
}

void ReserveLargeStack() { ReservedStack(); }

bool CallOnLargeStack(void (*function)(void* context), void* context) {
  if (IsOnLargeStack()) {
    function(context);
    return true;
  }
  char* stack = ReservedStack();
  if (stack == nullptr) return false;
  Call call{function, context};
  pthread_mutex_lock(&g_callMutex);
  pthread_attr_t attributes;
  bool ran = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_t helper;
    if (pthread_attr_setstack(&attributes, stack, kStackBytes) == 0 &&
        pthread_create(&helper, &attributes, &RunCall, &call) == 0) {
      // The join returns once the helper has left the stack for good, so the next call may
      // take it.
      pthread_join(helper, nullptr);
      ran = true;
    }
    pthread_attr_destroy(&attributes);
  }
  pthread_mutex_unlock(&g_callMutex);
  return ran;
}

}  // namespace keel
