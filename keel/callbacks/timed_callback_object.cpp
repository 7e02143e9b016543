// TimedCallbackObject's registration.
#include "keel/callbacks/timed_callback_object.h"

namespace keel {

TimedCallbackObject::TimedCallbackObject(float delaySeconds, TimedCallbackQueue& queue) : queue_(&queue) {
  // Through the method pointer the call reaches the derived class's Tick.
  handle_ = queue_->AddCallback(TimedCallback::BindRawMethod(this, &TimedCallbackObject::Tick), delaySeconds);
}

TimedCallbackObject::~TimedCallbackObject() {
  if (handle_ != 0) {
    queue_->RemoveByHandle(handle_);
    handle_ = 0;
  }
}

}  // namespace keel
