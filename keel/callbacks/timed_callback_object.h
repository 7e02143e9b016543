// TimedCallbackObject: a base for objects that keep their own Tick scheduled on a timed-callback
// queue for as long as they live.
#pragma once

#include "keel/callbacks/timed_callback_queue.h"
#include "keel/callbacks/unique_handle.h"

namespace keel {

// Registers Tick with the queue on construction and removes it on destruction; the queue must
// outlive the object. Tick returning false ends the schedule early.
class TimedCallbackObject {
 public:
  TimedCallbackObject(float delaySeconds, TimedCallbackQueue& queue);
  TimedCallbackObject(const TimedCallbackObject&) = delete;
  TimedCallbackObject& operator=(const TimedCallbackObject&) = delete;
  virtual ~TimedCallbackObject();

  // Runs each time the delay has gone by; true keeps the object scheduled.
  virtual bool Tick(float stepSeconds) = 0;

 private:
  TimedCallbackQueue* queue_;
  UniqueHandle handle_ = 0;
};

}  // namespace keel
