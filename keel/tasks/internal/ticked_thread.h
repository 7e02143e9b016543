// TickedThread: the thread object that stands in for a thread while the process runs without
// threads, driving its runnable one tick at a time; DeferredThread, which also becomes a real
// thread once deferred threads start.
#pragma once

#include "keel/tasks/thread_object.h"

namespace keel {

// Registers itself under an id of its own (bit 31 set) when constructed; ThreadObject::Create
// makes it.
class TickedThread : public ThreadObject {
 public:
  TickedThread();
  ~TickedThread() override;

  // Suspended, Tick does nothing.
  void Suspend(bool suspend) override { suspended_.store(suspend, std::memory_order_relaxed); }
  // Both leave the registry: the thread is no longer ticked.
  bool Kill(bool wait) override;
  void WaitForCompletion() override;
  // One step of the runnable through its single-thread interface.
  void Tick() override;

 protected:
  explicit TickedThread(ThreadKind kind);
  bool CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize, int32 priority,
                      uint64 affinityMask, uint8 flags) override;
  bool IsSuspended() const { return suspended_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> suspended_{false};
  SingleThreadInterface* singleThreadInterface_ = nullptr;
};

// Ticked until StartDeferredThreads, then run by a real thread that it owns.
class DeferredThread final : public TickedThread {
 public:
  DeferredThread() : TickedThread(kThreadKindDeferred) {}
  // Deletes the real thread (which joins it).
  ~DeferredThread() override;

  void Suspend(bool suspend) override;
  bool Kill(bool wait) override;
  void WaitForCompletion() override;
  // Nothing once the real thread runs the body.
  void Tick() override;
  void StartDeferred() override;

  ThreadObject* RealThread() const { return realThread_.load(std::memory_order_acquire); }

 protected:
  bool CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize, int32 priority,
                      uint64 affinityMask, uint8 flags) override;

 private:
  std::atomic<ThreadObject*> realThread_{nullptr};
  int32 priority_ = 0;
  uint32 stackSize_ = 0;
};

}  // namespace keel
