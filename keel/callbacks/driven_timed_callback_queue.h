// DrivenTimedCallbackQueue: a process-wide timed-callback queue ticked from the core queue,
// which limits its first step after a time reset; TimeResetCallbackList announces such resets.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/callbacks/timed_callback_queue.h"
#include "keel/callbacks/unique_handle.h"

namespace keel {

// The process-wide list whose broadcast says that the time base was reset; the argument is a
// time step in seconds.
CallbackList<void(float)>& TimeResetCallbackList();

// Ticked with every tick of its driving queue. After a time reset (a broadcast of its reset
// list) it ticks once at once with the broadcast's step, and the next driving step is limited
// to kMaxStepAfterReset, so that the long gap before the reset does not reach its callbacks.
class DrivenTimedCallbackQueue : public TimedCallbackQueue {
 public:
  static constexpr float kMaxStepAfterReset = 0.1f;

  // The process-wide instance, driven by the core queue and TimeResetCallbackList; made on
  // first use and kept until process exit.
  static DrivenTimedCallbackQueue& Get();

  // Subscribes to both; they must outlive this queue.
  DrivenTimedCallbackQueue(TimedCallbackQueue& drivingQueue, CallbackList<void(float)>& resetList);
  ~DrivenTimedCallbackQueue();

  // The driving callback: always keeps itself scheduled.
  bool OnCoreTick(float stepSeconds);
  void OnTimeReset(float stepSeconds);

 private:
  TimedCallbackQueue& drivingQueue_;
  CallbackList<void(float)>& resetList_;
  UniqueHandle coreHandle_ = 0;
  UniqueHandle resetHandle_ = 0;
  uint8 resetPending_ = 0;
};

}  // namespace keel
