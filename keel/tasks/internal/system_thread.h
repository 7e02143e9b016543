// SystemThread: the thread object of a real operating-system thread, which registers itself
// under its thread id while its body runs.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/native_thread.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/thread_object.h"

namespace keel {

class SystemThread final : public ThreadObject {
 public:
  SystemThread() : ThreadObject(kThreadKindReal) {}
  // Stops and joins the thread as Kill(true) does. On the thread itself (a body that deletes
  // its own thread object) the thread is detached and ends by itself.
  ~SystemThread() override;

  void Suspend(bool suspend) override;
  bool Kill(bool wait) override;
  // Joins the thread; callers on several threads wait together. The thread waiting for
  // itself is a checked error.
  void WaitForCompletion() override;

  // CreateInternal, for the deferred thread that starts one.
  bool CreateRealThread(Runnable* runnable, const char16* name, uint32 stackSize, int32 priority,
                        uint64 affinityMask, uint8 flags) {
    return CreateInternal(runnable, name, stackSize, priority, affinityMask, flags);
  }

 protected:
  // Returns once the new thread has registered itself (so ThreadId() is its id) and, unless
  // it was created suspended, has been let through its start gate.
  bool CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize, int32 priority,
                      uint64 affinityMask, uint8 flags) override;

 private:
  // The start gate: every thread waits there until its creator is done with it.
  enum GateState : uint8 { kGateClosed, kGateOpen, kGateCancelled };

  static void Entry(void* self);
  // Opens (or cancels) a gate that is still closed; false when it was no longer closed.
  bool LeaveGateClosed(GateState to);

  NativeThread native_;
  int32 priority_ = kThreadPriorityNormal;
  SyncEventHandle* registered_ = nullptr;  // auto-reset: the thread has its id and entry
  SyncEventHandle* gate_ = nullptr;        // manual-reset: the gate is no longer closed
  std::atomic<uint8> gateState_{kGateClosed};
  Lock joinLock_;
};

}  // namespace keel
