// Runnables for the thread tests: one that records what its thread object called and can be
// held inside Run until released or stopped.
#pragma once

#include <atomic>
#include <memory>

#include "keel/platform/sync_event.h"
#include "keel/platform/thread_id.h"
#include "keel/tasks/runnable.h"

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

}  // namespace keel
