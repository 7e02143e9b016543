/*
 * Runs a runnable without a system thread of its own, by forwarding each Tick to the runnable's
 * single-thread interface. The object registers under a made-up id on construction and leaves the
 * registry when killed, waited for or destroyed. A deferred thread behaves the same until
 * StartDeferred hands its runnable to a SystemThread; from then on its ticks do nothing, and
 * suspending, killing and waiting go to that thread.
 */
#include "keel/tasks/internal/ticked_thread.h"

#include "keel/base/check.h"
#include "keel/tasks/internal/system_thread.h"
#include "keel/tasks/thread_registry.h"

namespace keel {
namespace {

constexpr uint32 kTickedThreadIdBit = 0x80000000u;

// The next ticked thread's id (before bit 31 is set); threads may be made on any thread.
std::atomic<uint32> g_nextTickedThreadId{1};

}  // namespace

TickedThread::TickedThread() : TickedThread(kThreadKindTicked) {}

TickedThread::TickedThread(ThreadKind kind) : ThreadObject(kind) {
  // Relaxed order is enough, as only uniqueness matters; the first id is 1 | 0x80000000 =
  // 0x80000001.
  threadId_ = g_nextTickedThreadId.fetch_add(1, std::memory_order_relaxed) | kTickedThreadIdBit;
  GetThreadRegistry().AddThread(threadId_, this);
}

// Leaves the registry while it is still a whole TickedThread, so a tick on another thread
// never reaches a half-destroyed one.
TickedThread::~TickedThread() { LeaveRegistry(); }

bool TickedThread::CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize,
                                  int32 priority, uint64 affinityMask, uint8 flags) {
  (void)stackSize, (void)priority, (void)flags;
  // The pointer test keeps name_ from being assigned from its own buffer.
  if (name != nullptr && name != name_.Chars()) name_ = name;
  affinityMask_ = affinityMask;
  singleThreadInterface_ = runnable != nullptr ? runnable->GetSingleThreadInterface() : nullptr;
  if (singleThreadInterface_ == nullptr) return false;
  // Init runs on the creating thread; when it fails, runnable_ stays unset.
  if (!runnable->Init()) return false;
  runnable_ = runnable;
  return true;
}

bool TickedThread::Kill(bool wait) {
  (void)wait;
  LeaveRegistry();
  return true;
}

void TickedThread::WaitForCompletion() { LeaveRegistry(); }

void TickedThread::Tick() {
  if (!IsSuspended() && singleThreadInterface_ != nullptr) singleThreadInterface_->Tick();
}

DeferredThread::~DeferredThread() {
  // Leaves before the real thread is deleted, since the base destructor would do so only after
  // this part is gone.
  LeaveRegistry();
  delete realThread_.exchange(nullptr, std::memory_order_acq_rel);
}

bool DeferredThread::CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize,
                                    int32 priority, uint64 affinityMask, uint8 flags) {
  KEEL_CHECK_MSG(IsDeferredThreadCreationAllowed(), "a deferred thread where deferral is not allowed");
  KEEL_CHECK_MSG(!AreDeferredThreadsStarted(), "a deferred thread after deferred threads started");
  if (!TickedThread::CreateInternal(runnable, name, stackSize, priority, affinityMask, flags)) {
    return false;
  }
  // The base call ignores priority and stack size, so they are kept here for StartDeferred.
  priority_ = priority;
  stackSize_ = stackSize;
  return true;
}

void DeferredThread::StartDeferred() {
  KEEL_CHECK_MSG(AreDeferredThreadsStarted(), "a deferred thread starts before deferred threads");
  KEEL_CHECK_MSG(RealThread() == nullptr, "a deferred thread starts twice");
  // A suspended thread starts at its gate and waits there for Suspend(false).
  auto* real = new SystemThread;
  const uint8 flags = IsSuspended() ? kThreadCreateSuspended : 0;
  if (real->CreateRealThread(runnable_, name_.Chars(), stackSize_, priority_, affinityMask_, flags)) {
    // Published only after a successful start; after a failure RealThread() stays null and ticks
    // go on driving the runnable.
    realThread_.store(real, std::memory_order_release);
  } else {
    delete real;
  }
}

void DeferredThread::Tick() {
  if (RealThread() == nullptr) TickedThread::Tick();
}

void DeferredThread::Suspend(bool suspend) {
  if (ThreadObject* real = RealThread()) {
    real->Suspend(suspend);
  } else {
    TickedThread::Suspend(suspend);
  }
}

bool DeferredThread::Kill(bool wait) {
  ThreadObject* real = RealThread();
  // With no real thread there is nothing to stop, which counts as killed.
  const bool killed = real != nullptr ? real->Kill(wait) : true;
  LeaveRegistry();
  return killed;
}

void DeferredThread::WaitForCompletion() {
  if (ThreadObject* real = RealThread()) real->WaitForCompletion();
  LeaveRegistry();
}

}  // namespace keel
