#include "keel/selfcheck/deferred_step.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/local_time.h"
#include "keel/selfcheck/self_test_case.h"

namespace keel {
DeferredCallStep::DeferredCallStep(SelfTestCase* test, BoundFunction<void()> work,
                                   bool skipIfTestHasErrors)
    : test_(test), work_(std::move(work)), skipIfTestHasErrors_(skipIfTestHasErrors) {}

bool DeferredCallStep::Update() {
  if (skipIfTestHasErrors_ && test_->HasErrors()) return true;
  work_.Invoke();
  return true;
}

namespace internal {

WaitingStep::WaitingStep(SelfTestCase* test, int64 timeoutTicks, bool skipIfTestHasErrors)
    : test_(test), timeoutTicks_(timeoutTicks), skipIfTestHasErrors_(skipIfTestHasErrors) {
  ResetDone();
}

bool WaitingStep::SkipsStart() const { return skipIfTestHasErrors_ && test_->HasErrors(); }

void WaitingStep::ResetDone() { state_ = MakeCounted<StepDoneState, RefMode::kThreadSafe>(); }

DoneCallback WaitingStep::MakeDoneCallback() const {
  StepDoneStateRef state = state_;
  return DoneCallback::BindLambda(
      [state]() { state->done.exchange(1, std::memory_order_acq_rel); });
}

bool WaitingStep::FinishedOrTimedOut() {
  const bool done = state_->done.load(std::memory_order_acquire) != 0;
  if (!done && UtcDateTimeTicks() < startTicks_ + timeoutTicks_) return false;
  started_ = false;
  // Work that timed out may still run; it only touches the old done state, which it holds.
  future_.Reset();
  ResetDone();
  if (!done) test_->ReportFailure(WideString(kStepTimeoutMessage), 0);
  return true;
}

}  // namespace internal

AsyncWaitStep::AsyncWaitStep(SelfTestCase* test, uint32 executionMode, BoundFunction<void()> work,
                             int64 timeoutTicks, bool skipIfTestHasErrors)
    : WaitingStep(test, timeoutTicks, skipIfTestHasErrors),
      executionMode_(executionMode),
      work_(std::move(work)) {}

bool AsyncWaitStep::Update() {
  if (!started_) {
    if (SkipsStart()) return true;
    work_.CheckBound();
    internal::StepDoneStateRef state = state_;
    BoundFunction<void()> work = work_;
    started_ = true;
    startTicks_ = UtcDateTimeTicks();
    future_ = LaunchAsync(static_cast<AsyncExecution>(executionMode_), [state, work]() {
      work.Invoke();
      state->done.exchange(1, std::memory_order_acq_rel);
    });
  }
  return FinishedOrTimedOut();
}

AsyncDoneWaitStep::AsyncDoneWaitStep(SelfTestCase* test, uint32 executionMode,
                                     BoundFunction<void(DoneCallback)> work, int64 timeoutTicks,
                                     bool skipIfTestHasErrors)
    : WaitingStep(test, timeoutTicks, skipIfTestHasErrors),
      executionMode_(executionMode),
      work_(std::move(work)) {}

bool AsyncDoneWaitStep::Update() {
  if (!started_) {
    if (SkipsStart()) return true;
    work_.CheckBound();
    BoundFunction<void(DoneCallback)> work = work_;
    DoneCallback done = MakeDoneCallback();
    started_ = true;
    startTicks_ = UtcDateTimeTicks();
    future_ = LaunchAsync(static_cast<AsyncExecution>(executionMode_), [work, done]() { work.Invoke(done); });
  }
  return FinishedOrTimedOut();
}

DoneCallbackWaitStep::DoneCallbackWaitStep(SelfTestCase* test,
                                           BoundFunction<void(DoneCallback)> work,
                                           int64 timeoutTicks, bool skipIfTestHasErrors)
    : WaitingStep(test, timeoutTicks, skipIfTestHasErrors), work_(std::move(work)) {}

bool DoneCallbackWaitStep::Update() {
  if (!started_) {
    if (SkipsStart()) return true;
    // The step must be held through a counted reference (a checked error otherwise).
    ToCountedRef();
    DoneCallback done = MakeDoneCallback();
    started_ = true;
    startTicks_ = UtcDateTimeTicks();
    work_.Invoke(done);
  }
  return FinishedOrTimedOut();
}

}  // namespace keel
