/*
 * Remembers which threads play certain roles and answers whether the caller is one of them. Three
 * roles are kept as a thread id, where 0 stands for none, and two as a slot with a thread object
 * and an inactive flag. Setters store with release and the predicates load with acquire, so they
 * can be called from different threads without a lock.
 */
#include "keel/tasks/well_known_threads.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/thread_object.h"

namespace keel {
namespace {

struct AuxThreadSlot {
  // Not owned. The predicates call ThreadId() on it, so the slot must be emptied before the object
  // is deleted.
  std::atomic<ThreadObject*> thread{nullptr};
  std::atomic<bool> inactive{false};

  // The object, when there is one and it is active.
  ThreadObject* Active() const {
    ThreadObject* object = thread.load(std::memory_order_acquire);
    return object != nullptr && !inactive.load(std::memory_order_acquire) ? object : nullptr;
  }
};

std::atomic<uint32> g_secondNamedThreadId{0};
std::atomic<uint32> g_thirdNamedThreadId{0};
std::atomic<uint32> g_auxThreadThreeId{0};
AuxThreadSlot g_auxThreadOne;
AuxThreadSlot g_auxThreadTwo;

void Set(AuxThreadSlot& slot, ThreadObject* thread, bool inactive) {
  // The flag goes first: a reader that loads the new object afterwards also sees the flag that
  // came with it.
  slot.inactive.store(inactive, std::memory_order_release);
  slot.thread.store(thread, std::memory_order_release);
}

bool CallerHas(const std::atomic<uint32>& id) {
  const uint32 known = id.load(std::memory_order_acquire);
  // An unset id matches no caller.
  return known != 0 && known == CurrentThreadId();
}

}  // namespace

void SetSecondNamedThreadId(uint32 id) { g_secondNamedThreadId.store(id, std::memory_order_release); }
uint32 SecondNamedThreadId() { return g_secondNamedThreadId.load(std::memory_order_acquire); }
void SetThirdNamedThreadId(uint32 id) { g_thirdNamedThreadId.store(id, std::memory_order_release); }
uint32 ThirdNamedThreadId() { return g_thirdNamedThreadId.load(std::memory_order_acquire); }
void SetAuxThreadOne(ThreadObject* thread, bool inactive) { Set(g_auxThreadOne, thread, inactive); }
void SetAuxThreadTwo(ThreadObject* thread, bool inactive) { Set(g_auxThreadTwo, thread, inactive); }
void SetAuxThreadThreeId(uint32 id) { g_auxThreadThreeId.store(id, std::memory_order_release); }

bool IsInSecondNamedThread() { return CallerHas(g_secondNamedThreadId); }

bool IsInSecondNamedThreadForward() { return IsInSecondNamedThread(); }

bool IsInThirdNamedThread() { return CallerHas(g_thirdNamedThreadId); }

bool IsInAuxThreadOne() {
  const ThreadObject* active = g_auxThreadOne.Active();
  // An empty or inactive slot one leaves its role to the main thread.
  return active != nullptr ? active->ThreadId() == CurrentThreadId() : IsInMainThread();
}

bool IsAuxThreadOneActive() { return g_auxThreadOne.Active() != nullptr; }

bool IsOffMainThreadOrAuxTwoInactive() {
  // False only for the main thread while slot two is active.
  return g_auxThreadTwo.Active() == nullptr || !IsInMainThread();
}

// Unlike slot one, an empty or inactive slot two gives true on every thread, not just on the main
// one.
bool IsInAuxThreadTwoOrInactive() {
  const ThreadObject* active = g_auxThreadTwo.Active();
  return active == nullptr || active->ThreadId() == CurrentThreadId();
}

bool IsInAuxThreadThree() { return CallerHas(g_auxThreadThreeId); }

bool IsAuxThreadThreeKnown() { return g_auxThreadThreeId.load(std::memory_order_acquire) != 0; }

void CheckOnMainThread() {
  KEEL_CHECKF(IsInMainThread(), "thread %u is not the main thread %u", CurrentThreadId(),
              MainThreadId());
}

}  // namespace keel
