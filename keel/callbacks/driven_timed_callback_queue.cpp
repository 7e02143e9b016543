// The driven queue's subscriptions, its driving tick and the time-reset list.
#include "keel/callbacks/driven_timed_callback_queue.h"

#include <cmath>

namespace keel {

CallbackList<void(float)>& TimeResetCallbackList() {
  static CallbackList<void(float)> list;
  return list;
}

DrivenTimedCallbackQueue& DrivenTimedCallbackQueue::Get() {
  // Both are made first, so they are destroyed after the queue that unsubscribes from them.
  static DrivenTimedCallbackQueue queue(CoreTimedCallbackQueue::Get(), TimeResetCallbackList());
  return queue;
}

DrivenTimedCallbackQueue::DrivenTimedCallbackQueue(TimedCallbackQueue& drivingQueue,
                                                   CallbackList<void(float)>& resetList)
    : drivingQueue_(drivingQueue), resetList_(resetList) {
  // With a delay of 0 the entry is due on every tick of the driving queue, and OnCoreTick returns
  // true to stay scheduled.
  coreHandle_ = drivingQueue_.AddCallback(
      BoundFunction<bool(float)>([this](float step) { return OnCoreTick(step); }), 0.0f);
  resetHandle_ = resetList_.Add(
      Callback<void(float)>::BindFixedMethod<&DrivenTimedCallbackQueue::OnTimeReset>(this));
}

DrivenTimedCallbackQueue::~DrivenTimedCallbackQueue() {
  drivingQueue_.RemoveByHandle(coreHandle_);
  if (resetHandle_ != 0) resetList_.RemoveByHandle(resetHandle_);
}

bool DrivenTimedCallbackQueue::OnCoreTick(float stepSeconds) {
  if (resetPending_ == 0) {
    Tick(stepSeconds);
    return true;
  }
  resetPending_ = 0;
  // NaN needs its own test: it compares false with the limit, so the choice below would turn it
  // into a step of 0.1. An infinite step does end up as 0.1.
  if (std::isnan(stepSeconds) || stepSeconds < 0.0f) {
    Tick(0.0f);
  } else {
    Tick(stepSeconds < kMaxStepAfterReset ? stepSeconds : kMaxStepAfterReset);
  }
  return true;
}

void DrivenTimedCallbackQueue::OnTimeReset(float stepSeconds) {
  // Set before the tick, so that a callback which ticks the driving queue from inside it already
  // gets the limited step. The broadcast's own step is not limited.
  resetPending_ = 1;
  Tick(stepSeconds);
}

}  // namespace keel
