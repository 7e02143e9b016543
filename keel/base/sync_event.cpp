#include "keel/base/sync_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace keel {
namespace {

// A mutex, a condition variable and the signalled flag.
class PlatformSyncEvent final : public SyncEvent {
 public:
  explicit PlatformSyncEvent(bool manualReset) : manualReset_(manualReset) {}

  bool IsManualReset() const override { return manualReset_; }

  // Notifies under the lock: a waiter cannot return (and its owner destroy the event) before
  // the trigger is done with the event.
  void Trigger() override {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = true;
    if (manualReset_) {
      signal_.notify_all();
    } else {
      signal_.notify_one();
    }
  }

  void Reset() override {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = false;
  }

  bool Wait(uint32 milliseconds) override {
    std::unique_lock<std::mutex> hold(mutex_);
    const auto signalled = [this] { return signalled_; };
    if (milliseconds == kWaitForever) {
      signal_.wait(hold, signalled);
    } else if (!signal_.wait_for(hold, std::chrono::milliseconds(milliseconds), signalled)) {
      return false;
    }
    // An auto-reset event lets exactly one wait through per trigger.
    if (!manualReset_) signalled_ = false;
    return true;
  }

 private:
  const bool manualReset_;
  bool signalled_ = false;
  std::mutex mutex_;
  std::condition_variable signal_;
};

}  // namespace

SyncEvent* CreateSyncEvent(bool manualReset) {
  return new (std::nothrow) PlatformSyncEvent(manualReset);
}

}  // namespace keel
