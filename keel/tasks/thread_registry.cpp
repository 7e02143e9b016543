#include "keel/tasks/thread_registry.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/thread_id.h"
#include "keel/platform/internal/lasting_instance.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {
namespace {

// The ids ticked threads make for themselves have this bit set; no kernel thread id does.
constexpr uint32 kTickedThreadIdBit = 0x80000000u;

std::atomic<bool> g_registryInUse{false};

}  // namespace

void ThreadRegistry::AddThread(uint32 id, ThreadObject* thread) {
  KEEL_CHECK_MSG(thread != nullptr, "registering no thread");
  KEEL_CHECKF(IsMultithreadingEnabled() || thread->GetThreadKind() != kThreadKindReal ||
                  (id & kTickedThreadIdBit) == 0,
              "a real thread registers under the ticked thread id %08x", id);
  ScopedLock hold(lock_);
  ThreadObject** registered = threads_.FindOrInsert(id, thread);
  // The first registration of a live thread wins; one whose body has returned left an id
  // that the system may already have given to this thread.
  if (*registered != thread && (*registered)->HasFinished()) *registered = thread;
}

void ThreadRegistry::RemoveThread(ThreadObject* thread) {
  ScopedLock hold(lock_);
  const uint32* id = threads_.FindKeyOfValue(thread);
  if (id != nullptr) threads_.Remove(uint32{*id});
}

void ThreadRegistry::ForEachThread(BoundFunction<void(uint32 id, ThreadObject* thread)> callback) {
  callback.CheckBound();
  ScopedLock hold(lock_);
  const int32 count = threads_.Count();
  for (const Map::Pair& pair : threads_) {
    callback.Invoke(pair.key, pair.value);
    KEEL_CHECK_MSG(threads_.Count() == count, "the thread registry changed during a walk");
  }
}

GrowableArray<ThreadObject*> ThreadRegistry::CollectThreads() {
  GrowableArray<ThreadObject*> threads;
  ScopedLock hold(lock_);
  threads.SetCapacityExact(threads_.Count());
  for (const Map::Pair& pair : threads_) threads.Add(pair.value);
  return threads;
}

void ThreadRegistry::TickTickedThreads() {
  if (IsMultithreadingEnabled()) return;
  ScopedLock hold(lock_);
  // By slot: a tick may create or delete ticked threads, which moves no slot of the others.
  for (int32 id = 0; id < threads_.GetSlots().SlotCount(); ++id) {
    if (!threads_.IsValidId(id)) continue;
    ThreadObject* thread = threads_[id].value;
    if (thread->GetThreadKind() != kThreadKindReal) thread->Tick();
  }
}

WideString ThreadRegistry::FindThreadName(uint32 id) {
  ScopedLock hold(lock_);
  ThreadObject* const* thread = threads_.Find(id);
  return thread != nullptr ? (*thread)->Name() : WideString();
}

bool ThreadRegistry::KeepsThreadsInline() {
  ScopedLock hold(lock_);
  return threads_.GetSlots().Capacity() <= ThreadRegistryHashStorage::kInlineSlots;
}

ThreadRegistry& GetThreadRegistry() {
  // Never destroyed: threads that were detached or are still finishing at exit leave it then.
  ThreadRegistry* const registry = LastingInstance<ThreadRegistry>();
  g_registryInUse.store(true, std::memory_order_relaxed);
  return *registry;
}

bool IsThreadRegistryInUse() { return g_registryInUse.load(std::memory_order_relaxed); }

bool IsThreadRegistryDestroyed() { return false; }

WideString ThreadNameById(uint32 id) {
  static const WideString mainThreadName(u"MainThread");
  static const WideString secondThreadName(u"SecondThread");
  if (id != 0 && id == MainThreadId()) return mainThreadName;
  if (id != 0 && id == SecondNamedThreadId()) return secondThreadName;
  return GetThreadRegistry().FindThreadName(id);
}

}  // namespace keel
