// TimedCallbackQueue: callbacks run after a delay on the queue's own clock, which advances only
// when the queue is ticked; a callback that returns true is scheduled again. The core queue.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/callbacks/callback.h"
#include "keel/callbacks/unique_handle.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Takes the time step in seconds; true keeps the callback scheduled with the same delay.
using TimedCallback = Callback<bool(float)>;

struct TimedCallbackEntry {
  TimedCallbackEntry() = default;
  TimedCallbackEntry(double fireTime, float delaySeconds, const TimedCallback& callback)
      : fireTime(fireTime), delaySeconds(delaySeconds), callback(callback) {}

  double fireTime = 0.0;  // queue time at which the entry is due
  float delaySeconds = 0.0f;
  uint8 addedDuringTick = 0;  // added by a callback of the running tick
  TimedCallback callback;
};

// The first entry lives inside the array, so a queue with one callback allocates nothing for it.
using TimedCallbackEntryArray = GrowableArray<TimedCallbackEntry, 1>;

// Removes every entry whose callback has the handle (an unbound entry counts as handle 0), the
// last entry filling each hole; shrinks afterwards when allowed. Returns the number removed.
int32 RemoveAllByHandle(TimedCallbackEntryArray& array, UniqueHandle handle, bool allowShrink);

// Entries keep no order: every tick examines every entry, and nothing may rely on the order in
// which entries due in the same tick run. A queue is used from the thread that ticks it.
//
// Callbacks may add and remove entries while a tick runs: removals take effect at once (a
// callback that removes itself is not scheduled again), and an entry added during a tick with
// a delay of 0 or less runs in that tick, but at most once: what such an entry adds in turn
// waits for the next tick. A callback may even tick its own queue.
class TimedCallbackQueue {
 public:
  TimedCallbackQueue() = default;
  TimedCallbackQueue(const TimedCallbackQueue&) = delete;
  TimedCallbackQueue& operator=(const TimedCallbackQueue&) = delete;
  ~TimedCallbackQueue() = default;

  // Schedules a copy of the callback delaySeconds from now; returns its handle, or 0 for an
  // unbound callback, whose entry is dropped when it comes due.
  UniqueHandle AddCallback(const TimedCallback& callback, float delaySeconds);
  // Schedules the function, taken over, as a new callback; returns its handle.
  UniqueHandle AddCallback(BoundFunction<bool(float)> function, float delaySeconds);

  // Removes every entry of the handle; a running entry of it is not scheduled again.
  void RemoveByHandle(UniqueHandle handle);

  // Advances the clock by the step (a negative or non-finite step counts as 0) and runs the
  // entries that have come due, each with the step. A due entry that returns true is scheduled
  // again its delay after the new time, so a late entry does not catch up. An empty queue does
  // nothing, not even advance its clock.
  void Tick(float stepSeconds);

  double CurrentTime() const { return currentTime_; }
  int32 EntryCount() const { return pendingEntries_.Count() + nextEntries_.Count(); }

 private:
  // The entry being run, kept on the stack of its Tick so that a nested tick cannot destroy it.
  struct RunningEntry {
    TimedCallbackEntry entry;
    uint8 removed = 0;
    RunningEntry* outer = nullptr;
  };

  UniqueHandle Append(TimedCallback callback, float delaySeconds);

  double currentTime_ = 0.0;
  TimedCallbackEntryArray pendingEntries_;
  TimedCallbackEntryArray nextEntries_;
  RunningEntry* running_ = nullptr;  // innermost running entry, null outside any run
  uint8 ticking_ = 0;
};

// The process-wide core queue, made on first use and kept until process exit. Its owner ticks
// it with time steps in seconds.
struct CoreTimedCallbackQueue {
  static TimedCallbackQueue& Get();
};

}  // namespace keel
