#include "keel/tasks/internal/system_thread.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/thread_id.h"
#include "keel/memory/memory_front_end.h"
#include "keel/tasks/thread_registry.h"

namespace keel {
namespace {

// The thread object whose body this thread runs; cleared by that object's destructor when the
// body deletes it, which tells the entry not to touch it again.
thread_local SystemThread* t_runningThread = nullptr;

}  // namespace

SystemThread::~SystemThread() {
  LeaveRegistry();
  if (native_.IsJoinable()) {
    if (CurrentThreadId() == threadId_) {
      t_runningThread = nullptr;
      native_.Detach();
    } else {
      Kill(true);
    }
  }
  SyncEventPool::Release(registered_);
  SyncEventPool::Release(gate_);
}

bool SystemThread::CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize,
                                  int32 priority, uint64 affinityMask, uint8 flags) {
  if (native_.IsJoinable() || runnable == nullptr) return false;
  if (name != nullptr && name != name_.Chars()) name_ = name;
  affinityMask_ = affinityMask;
  priority_ = priority;
  runnable_ = runnable;
  registered_ = SyncEventPool::Acquire(false);
  gate_ = SyncEventPool::Acquire(true);
  if (registered_ == nullptr || gate_ == nullptr || !native_.Start(&Entry, this, stackSize)) {
    runnable_ = nullptr;
    return false;
  }
  registered_->Wait();
  SyncEventPool::Release(registered_);
  registered_ = nullptr;
  if ((flags & kThreadCreateSuspended) == 0) LeaveGateClosed(kGateOpen);
  return true;
}

void SystemThread::Entry(void* context) {
  auto* self = static_cast<SystemThread*>(context);
  t_runningThread = self;
  const auto deleted = [self] { return t_runningThread != self; };
  self->threadId_ = CurrentThreadId();
  SetCurrentThreadName(self->name_.Chars());
  SetCurrentThreadPriority(self->priority_);
  SetCurrentThreadAffinity(self->affinityMask_);
  if (!IsThreadRegistryDestroyed()) GetThreadRegistry().AddThread(self->threadId_, self);
  self->registered_->Trigger();

  self->gate_->Wait();
  if (self->gateState_.load(std::memory_order_acquire) == kGateOpen) {
    MemoryOnThreadStart();
    Runnable* runnable = self->runnable_;
    if (runnable->Init()) {
      runnable->Run();
      if (deleted()) return;
      runnable->Exit();
    }
    if (deleted()) return;
  }
  // The id goes back to the system when this thread ends: leave no entry that holds it.
  self->MarkFinished();
  self->LeaveRegistry();
  t_runningThread = nullptr;
}

bool SystemThread::LeaveGateClosed(GateState to) {
  uint8 expected = kGateClosed;
  if (!gateState_.compare_exchange_strong(expected, to, std::memory_order_acq_rel)) return false;
  gate_->Trigger();
  return true;
}

void SystemThread::Suspend(bool suspend) {
  if (!suspend) {
    LeaveGateClosed(kGateOpen);
    return;
  }
  if (gateState_.load(std::memory_order_acquire) == kGateClosed) return;  // held at the gate
  KEEL_LOG(TaskSchedulerLog, kLogLevelWarning,
           u"Thread %u (%s) runs and cannot be suspended; it goes on.", threadId_, name_.Chars());
}

bool SystemThread::Kill(bool wait) {
  // A body that has not started never will; one that runs is asked to return.
  if (!LeaveGateClosed(kGateCancelled) && !HasFinished()) runnable_->Stop();
  if (wait) WaitForCompletion();
  return true;
}

void SystemThread::WaitForCompletion() {
  KEEL_CHECKF(CurrentThreadId() != threadId_, "thread %u waits for itself", threadId_);
  ScopedLock hold(joinLock_);
  native_.Join();
}

}  // namespace keel
