// Support for the thread tests: a runnable that records what its thread object called and can
// be held inside Run, a thread object without a thread, and a look into the registry.
#pragma once

#include <atomic>
#include <memory>

#include "keel/base/sync_event.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_registry.h"

namespace keel {

class RecordingRunnable : public Runnable {
 public:
  // holdInRun: Run waits until Release() or Stop().
  explicit RecordingRunnable(bool holdInRun = false)
      : holdInRun_(holdInRun), release_(CreateSyncEvent(true)), running_(CreateSyncEvent(true)) {}

  bool Init() override {
    initThread = CurrentThreadId();
    order.fetch_add(1);  // 1 after Init
    return initResult;
  }
  uint32 Run() override {
    runThread = CurrentThreadId();
    order.fetch_add(10);  // 11 after Run started
    running_->Trigger();
    if (holdInRun_) release_->Wait();
    returned.store(true);
    return 0;
  }
  void Stop() override {
    stops.fetch_add(1);
    release_->Trigger();
  }
  void Exit() override {
    exitThread = CurrentThreadId();
    order.fetch_add(100);  // 111 after the whole sequence
  }

  void Release() { release_->Trigger(); }
  // True once Run has started (within the wait).
  bool WaitUntilRunning(uint32 milliseconds = SyncEvent::kWaitForever) {
    return running_->Wait(milliseconds);
  }

  bool initResult = true;
  std::atomic<uint32> initThread{0};
  std::atomic<uint32> runThread{0};
  std::atomic<uint32> exitThread{0};
  std::atomic<int> order{0};
  std::atomic<int> stops{0};
  std::atomic<bool> returned{false};

 private:
  const bool holdInRun_;
  std::unique_ptr<SyncEvent> release_;
  std::unique_ptr<SyncEvent> running_;
};

// A recording runnable that ticked threads can drive: each tick is counted.
class TickableRunnable final : public RecordingRunnable, public SingleThreadInterface {
 public:
  void Tick() override { ticks.fetch_add(1); }
  SingleThreadInterface* GetSingleThreadInterface() override { return this; }

  std::atomic<int> ticks{0};
};

// A thread object without a thread, for registries of the tests' own; it counts its ticks.
class FakeThread final : public ThreadObject {
 public:
  explicit FakeThread(const char16* name = u"", ThreadKind kind = kThreadKindReal)
      : ThreadObject(kind) {
    name_ = name;
  }

  void Tick() override { ticks.fetch_add(1); }
  std::atomic<int> ticks{0};

  void Suspend(bool) override {}
  bool Kill(bool) override { return true; }
  void WaitForCompletion() override {}
  void Finish() { MarkFinished(); }

 protected:
  bool CreateInternal(Runnable*, const char16*, uint32, int32, uint64, uint8) override {
    return false;
  }
};

// Whether the process's registry holds the thread object.
inline bool IsRegistered(ThreadObject* thread) {
  bool found = false;
  GetThreadRegistry().ForEachThread([&found, thread](uint32, ThreadObject* registered) {
    found = found || registered == thread;
  });
  return found;
}

}  // namespace keel
