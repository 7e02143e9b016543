// Deferred test steps: work a tree-style test queues on the registry's step queue, updated by
// the runner until each reports that it has finished; three kinds wait for work that ends
// later (on another thread, or when it calls a done callback) and fail the test on a time-out.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/callbacks/callback.h"
#include "keel/containers/counted_ref.h"
#include "keel/tasks/async_launch.h"

namespace keel {

class SelfTestCase;
class DeferredStep;

using DeferredStepRef = CountedRef<DeferredStep, RefMode::kSingleThreaded>;
using DoneCallback = Callback<void()>;

// Thirty seconds in date-time ticks: the time-out of waiting steps made without one.
inline constexpr int64 kDefaultStepTimeoutTicks = 300000000;
// The message a waiting step reports when its time runs out.
inline constexpr char16 kStepTimeoutMessage[] = u"Deferred test step timed out";

// Execution modes of the asynchronous steps: where LaunchAsync runs their work. Where that
// runner does not exist (no task scheduler, no threads) the work runs at once on the updating
// thread.
enum StepExecutionMode : uint32 {
  kStepOnAnyTaskThread = static_cast<uint32>(AsyncExecution::kAnyTaskThread),
  kStepOnNamedTaskThread = static_cast<uint32>(AsyncExecution::kNamedTaskThread),
  kStepOnNewThread = static_cast<uint32>(AsyncExecution::kNewThread),
  kStepQueuedOnPool = static_cast<uint32>(AsyncExecution::kQueuedOnPool),
};

class DeferredStep : public WeakSelfReference<DeferredStep, RefMode::kSingleThreaded> {
 public:
  DeferredStep() = default;
  virtual ~DeferredStep() = default;
  DeferredStep(const DeferredStep&) = delete;
  DeferredStep& operator=(const DeferredStep&) = delete;

  // True when the step has finished (done, skipped or timed out); false while it waits.
  virtual bool Update() = 0;

  // Seconds; 0 until the runner first updates the step.
  double startTime = 0;
};

// Calls its work once, on the updating thread.
class DeferredCallStep final : public DeferredStep {
 public:
  DeferredCallStep(SelfTestCase* test, BoundFunction<void()> work, bool skipIfTestHasErrors);
  bool Update() override;

 private:
  SelfTestCase* test_;
  BoundFunction<void()> work_;
  bool skipIfTestHasErrors_;
};

namespace internal {

// The part of a waiting step that its work may reach from another thread: the done flag, in a
// block with atomic counts, so that work still running after the step has gone stays safe.
struct StepDoneState {
  std::atomic<int32> done{0};
};
using StepDoneStateRef = CountedRef<StepDoneState, RefMode::kThreadSafe>;

// What the waiting kinds share: the test, the time-out, the skip rule and the done state.
class WaitingStep : public DeferredStep {
 protected:
  WaitingStep(SelfTestCase* test, int64 timeoutTicks, bool skipIfTestHasErrors);
  // Before starting: true when the step is to be skipped because the test has errors.
  bool SkipsStart() const;
  // After starting: true once done (the state is reset), or after the time-out (reported).
  bool FinishedOrTimedOut();
  // Makes a fresh done state for the next start.
  void ResetDone();
  DoneCallback MakeDoneCallback() const;

  SelfTestCase* test_;
  int64 timeoutTicks_;
  bool skipIfTestHasErrors_;
  bool started_ = false;
  int64 startTicks_ = 0;
  StepDoneStateRef state_;
  // The launch of an asynchronous step's work, released when the step finishes.
  Future future_;
};

}  // namespace internal

// Launches its work (by execution mode) and waits until the work has returned.
class AsyncWaitStep final : public internal::WaitingStep {
 public:
  AsyncWaitStep(SelfTestCase* test, uint32 executionMode, BoundFunction<void()> work,
                int64 timeoutTicks, bool skipIfTestHasErrors);
  bool Update() override;

 private:
  uint32 executionMode_;
  BoundFunction<void()> work_;
};

// Launches its work (by execution mode) with a done callback and waits until it is called.
class AsyncDoneWaitStep final : public internal::WaitingStep {
 public:
  AsyncDoneWaitStep(SelfTestCase* test, uint32 executionMode, BoundFunction<void(DoneCallback)> work,
                    int64 timeoutTicks, bool skipIfTestHasErrors);
  bool Update() override;

 private:
  uint32 executionMode_;
  BoundFunction<void(DoneCallback)> work_;
};

// Calls its work on the updating thread with a done callback and waits until it is called,
// there or on any other thread. The step must be held through a counted reference.
class DoneCallbackWaitStep final : public internal::WaitingStep {
 public:
  DoneCallbackWaitStep(SelfTestCase* test, BoundFunction<void(DoneCallback)> work,
                       int64 timeoutTicks, bool skipIfTestHasErrors);
  bool Update() override;

 private:
  BoundFunction<void(DoneCallback)> work_;
};

}  // namespace keel
