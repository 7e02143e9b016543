// The timed-callback queue's tick, additions and removals, and the core queue.
#include "keel/callbacks/timed_callback_queue.h"

#include <cmath>
#include <new>
#include <utility>

#include "keel/callbacks/internal/unordered_removal.h"

namespace keel {

// The pass itself never shrinks; the storage is shrunk at most once, after the last removal, and
// only if something was removed.
int32 RemoveAllByHandle(TimedCallbackEntryArray& array, UniqueHandle handle, bool allowShrink) {
  const int32 removed = internal::RemoveUnorderedWhere(
      array,
      [handle](const TimedCallbackEntry& entry) { return entry.callback.GetHandle() == handle; },
      false);
  if (removed > 0 && allowShrink) array.ShrinkToFit();
  return removed;
}

UniqueHandle TimedCallbackQueue::AddCallback(const TimedCallback& callback, float delaySeconds) {
  return Append(callback, delaySeconds);
}

UniqueHandle TimedCallbackQueue::AddCallback(BoundFunction<bool(float)> function, float delaySeconds) {
  return Append(TimedCallback::BindLambda(std::move(function)), delaySeconds);
}

UniqueHandle TimedCallbackQueue::Append(TimedCallback callback, float delaySeconds) {
  // Read first, because the callback is moved into its entry below.
  const UniqueHandle handle = callback.GetHandle();
  // What an entry added during this tick adds in turn goes to the next tick, so that a
  // callback that keeps adding itself with no delay cannot keep the tick from ending.
  const bool fromAddedEntry = running_ != nullptr && running_->entry.addedDuringTick != 0;
  TimedCallbackEntryArray& target = fromAddedEntry ? nextEntries_ : pendingEntries_;
  auto* entry = new (target) TimedCallbackEntry();
  // Counted from the clock as it stands, so a delay of 0.25 added at time 10 is due at 10.25.
  entry->fireTime = currentTime_ + static_cast<double>(delaySeconds);
  entry->delaySeconds = delaySeconds;
  entry->addedDuringTick = ticking_ != 0 && !fromAddedEntry ? 1 : 0;
  entry->callback = std::move(callback);
  return handle;
}

void TimedCallbackQueue::RemoveByHandle(UniqueHandle handle) {
  RemoveAllByHandle(pendingEntries_, handle, true);
  RemoveAllByHandle(nextEntries_, handle, true);
  // A running entry was moved out of the arrays, so the passes above cannot find it. The chain
  // reaches the running entries of outer ticks too.
  for (RunningEntry* running = running_; running != nullptr; running = running->outer) {
    if (running->entry.callback.GetHandle() == handle) running->removed = 1;
  }
}

void TimedCallbackQueue::Tick(float stepSeconds) {
  if (pendingEntries_.Count() == 0) return;
  // One bad step would otherwise move the clock to NaN or infinity for good.
  const float step = stepSeconds >= 0.0f && std::isfinite(stepSeconds) ? stepSeconds : 0.0f;
  const uint8 wasTicking = ticking_;
  ticking_ = 1;
  currentTime_ += static_cast<double>(step);

  // Works from the back and takes out one entry per pass. Entries added by a callback land in the
  // same array and are met by this loop, while those kept for later go to nextEntries_, so the
  // loop can end.
  while (pendingEntries_.Count() > 0) {
    const int32 last = pendingEntries_.Count() - 1;
    TimedCallbackEntry& entry = pendingEntries_[last];
    if (currentTime_ < entry.fireTime) {
      // Once it has waited out this tick, the entry counts as an ordinary one.
      entry.addedDuringTick = 0;
      new (nextEntries_) TimedCallbackEntry(std::move(entry));
      pendingEntries_.RemoveAt(last, 1, false);
      continue;
    }
    // Moved out before it runs, since the callback may add entries or tick the queue and so
    // invalidate the reference into the array.
    RunningEntry running;
    running.entry = std::move(entry);
    pendingEntries_.RemoveAt(last, 1, false);
    running.outer = running_;
    running_ = &running;
    TimedCallback::Instance* instance = running.entry.callback.GetInstance();
    // An unbound callback or one whose target is gone gives false, which drops the entry.
    const bool again = instance != nullptr && instance->IsSafeToExecute() && instance->Execute(step);
    running_ = running.outer;
    if (again && running.removed == 0) {
      running.entry.fireTime = currentTime_ + static_cast<double>(running.entry.delaySeconds);
      running.entry.addedDuringTick = 0;
      new (nextEntries_) TimedCallbackEntry(std::move(running.entry));
    }
  }

  // The waiting entries become the pending ones, and the emptied array takes their place. After a
  // nested tick the outer loop goes on with the entries this hands over.
  TimedCallbackEntryArray emptied(std::move(pendingEntries_));
  pendingEntries_ = std::move(nextEntries_);
  nextEntries_ = std::move(emptied);
  ticking_ = wasTicking;
}

TimedCallbackQueue& CoreTimedCallbackQueue::Get() {
  static TimedCallbackQueue queue;
  return queue;
}

}  // namespace keel
