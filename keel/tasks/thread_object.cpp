/*
 * Chooses which kind of thread object will run a runnable and creates it. Every creating function
 * ends in Finish, which either returns a created thread or deletes the object. Deferred threads
 * turn on one process-wide flag: until it is set, CreateWithDeferral may make objects that wait
 * for their real thread; StartDeferredThreads sets it and then starts those it finds in the thread
 * registry, and later deferrable requests get real threads directly.
 */
#include "keel/tasks/thread_object.h"

#include "keel/base/check.h"
#include "keel/diagnostics/command_line.h"
#include "keel/memory/allocator.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/internal/system_thread.h"
#include "keel/tasks/internal/ticked_thread.h"
#include "keel/tasks/thread_registry.h"

namespace keel {
namespace {

constexpr const char16* kDeferredThreadsSwitch = u"DeferThreadCreation";

std::atomic<bool> g_deferredThreadsStarted{false};

}  // namespace

ThreadObject::~ThreadObject() { LeaveRegistry(); }

void ThreadObject::LeaveRegistry() {
  // An object deleted after the registry has gone must not ask for it, so the test comes first.
  if (!IsThreadRegistryDestroyed()) GetThreadRegistry().RemoveThread(this);
}

ThreadObject* ThreadObject::Finish(ThreadObject* thread, Runnable* runnable, const char16* name,
                                   uint32 stackSize, int32 priority, uint64 affinityMask,
                                   uint8 flags) {
  // Null comes from Create when the process runs without threads and the runnable has no
  // single-thread interface; the caller gets that null back.
  if (thread == nullptr) return nullptr;
  if (!thread->CreateInternal(runnable, name, stackSize, priority, affinityMask, flags)) {
    delete thread;
    return nullptr;
  }
  // Each thread class records the runnable itself in CreateInternal; this catches one that reports
  // success without doing so.
  KEEL_CHECK_MSG(thread->runnable_ != nullptr, "a created thread has no runnable");
  return thread;
}

void ThreadObject::CreateInSlot(ThreadObject** slot, Runnable* runnable, const char16* name,
                                uint32 stackSize, int32 priority, uint64 affinityMask,
                                uint8 flags) {
  KEEL_CHECK_MSG(slot != nullptr && *slot != nullptr, "creating the thread of an empty slot");
  *slot = Finish(*slot, runnable, name, stackSize, priority, affinityMask, flags);
}

ThreadObject* ThreadObject::Create(Runnable* runnable, const char16* name, uint32 stackSize,
                                   int32 priority, uint64 affinityMask, uint8 flags) {
  ThreadObject* thread = nullptr;
  if (IsMultithreadingEnabled()) {
    KEEL_CHECK_MSG(runnable != nullptr, "creating a thread without a runnable");
    thread = new SystemThread;
  } else if (runnable != nullptr && runnable->GetSingleThreadInterface() != nullptr) {
    thread = new TickedThread;
  }
  return Finish(thread, runnable, name, stackSize, priority, affinityMask, flags);
}

ThreadObject* ThreadObject::CreateWithDeferral(Runnable* runnable, const char16* name,
                                               uint32 stackSize, int32 priority,
                                               uint64 affinityMask, uint8 flags) {
  ThreadObject* thread = nullptr;
  const bool hasSingleThreadInterface =
      runnable != nullptr && runnable->GetSingleThreadInterface() != nullptr;
  // In this order the command line is consulted only when the process runs without threads; with
  // them, this may be called before it is set.
  if (IsMultithreadingEnabled() ||
      (IsDeferredThreadCreationAllowed() && AreDeferredThreadsStarted())) {
    KEEL_CHECK_MSG(runnable != nullptr, "creating a thread without a runnable");
    thread = new SystemThread;
  } else if (!hasSingleThreadInterface) {
    return nullptr;
  } else if (IsDeferredThreadCreationAllowed()) {
    thread = new DeferredThread;
  } else {
    thread = new TickedThread;
  }
  return Finish(thread, runnable, name, stackSize, priority, affinityMask, flags);
}

bool IsDeferredThreadCreationAllowed() {
  KEEL_CHECK_MSG(CommandLineIsSet(), "deferred thread creation is asked before the command line");
  // The static keeps the first answer, so a command line changed later has no effect.
  static const bool allowed = CommandLineHasSwitch(CommandLineGet(), kDeferredThreadsSwitch);
  return allowed;
}

bool AreDeferredThreadsStarted() { return g_deferredThreadsStarted.load(std::memory_order_acquire); }

void StartDeferredThreads() {
  if (!IsDeferredThreadCreationAllowed()) return;
  // Real threads will call the allocator at once; one that needs an outside lock is reported,
  // and the threads start all the same.
  Allocator* allocator = GetGlobalAllocator();
  KEEL_ENSURE_MSG(allocator == nullptr || allocator->HandlesOwnLocking(),
                  "deferred threads start over an allocator that needs an outside lock");
  // Set before the registry is copied: the other way round, a deferred thread made between the two
  // steps would miss the copy and stay deferred.
  g_deferredThreadsStarted.store(true, std::memory_order_release);
  // A copy: the real threads register themselves as they start.
  GrowableArray<ThreadObject*> threads = GetThreadRegistry().CollectThreads();
  for (ThreadObject* thread : threads) thread->StartDeferred();
}

}  // namespace keel
