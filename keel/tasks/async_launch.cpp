/*
 * Runs a callable in a scheduler task, on a new thread, on the thread pool or on the calling
 * thread, and passes its outcome to a future through a shared, counted state. LaunchAsync packs
 * the callable and a promise into a carrier, takes the future, then moves the carrier to the
 * chosen runner; where that runner does not exist, the carrier stays and runs on the spot.
 * Completing the state stores the outcome, sets the flag, wakes the waiters and then calls the
 * completion. The flag, not the wake-up, tells a waiter that the outcome can be read.
 */
#include "keel/tasks/async_launch.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/platform/run_time_switches.h"
#include "keel/strings/string_format.h"
#include "keel/tasks/callable_thread.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_wait.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

// What a launch carries to where it runs.
struct AsyncCarrier {
  BoundFunction<void()> callable;
  Promise promise;

  void Run() { promise.RunAndComplete(callable); }
};

// Its event completes after the callable has run: a future waits for it where the task
// waits in a queue the waiting thread runs.
class AsyncLaunchTask final : public EventTask {
 public:
  explicit AsyncLaunchTask(AsyncCarrier&& carrier) : carrier_(std::move(carrier)) {
    // Goes through the member, as the parameter has been moved from. The state takes over the
    // shared reference here, before the task can be launched.
    carrier_.promise.SetTaskEvent(ShareEvent());
  }
  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    // The state must complete before Finish completes the task's event, so that a waiter released
    // by that event finds the flag set, as Get checks.
    carrier_.Run();
    Finish(newTasks, currentSelector);
  }

 private:
  AsyncCarrier carrier_;
};

// Lives on the heap and owns itself: DoWork and Abandon each end by deleting it, so the pool may
// call just one of them, once. The private destructor keeps it off the stack and out of other
// owners' hands.
class AsyncPoolWork final : public QueuedWork {
 public:
  explicit AsyncPoolWork(AsyncCarrier&& carrier) : carrier_(std::move(carrier)) {}
  void DoWork() override {
    carrier_.Run();
    delete this;
  }
  void Abandon() override {
    // The promise must be completed before the delete, since its destructor checks for that; Get
    // then returns kAsyncAbandoned.
    carrier_.promise.Complete(kAsyncAbandoned);
    delete this;
  }

 private:
  ~AsyncPoolWork() = default;
  AsyncCarrier carrier_;
};

}  // namespace

AsyncState::AsyncState(BoundFunction<void()> completion)
    : completion_(std::move(completion)), event_(SyncEventPool::Acquire(true)) {
  KEEL_CHECK_MSG(event_ != nullptr, "no event for an asynchronous launch");
}

AsyncState::~AsyncState() {
  SyncEventPool::Release(event_);
  // Gives back the reference adopted in SetTaskEvent; launches without a scheduler task have none.
  if (taskEvent_ != nullptr) taskEvent_->Release();
}

void AsyncState::SetTaskEvent(CompletionEvent* adopted) {
  KEEL_CHECK_MSG(taskEvent_ == nullptr, "an asynchronous state with two tasks");
  taskEvent_ = adopted;
}

void AsyncState::Complete(int32 result) { Finish(result, nullptr); }

void AsyncState::CompleteWithException(std::exception_ptr exception) {
  Finish(0, std::move(exception));
}

// Both ways of completing end here. The check runs under the lock, so of two threads completing at
// once the second sees the flag and fails.
void AsyncState::Finish(int32 result, std::exception_ptr exception) {
  BoundFunction<void()> completion;
  {
    ScopedLock hold(lock_);
    KEEL_CHECK_MSG(!IsCompleted(), "an asynchronous state completed twice");
    result_ = result;
    exception_ = std::move(exception);
    // Moved out so that it runs after the lock is released and is destroyed with this call, not
    // with the state.
    completion = std::move(completion_);
    // Must follow the stores of result and exception: the release pairs with the acquire in
    // IsCompleted, which lets readers take both without the lock.
    completed_.store(1, std::memory_order_release);
  }
  event_->Trigger();
  // Waiters are already awake by now, so the return of Get does not prove that the completion has
  // run.
  if (completion.IsBound()) completion.Invoke();
}

bool AsyncState::Wait(uint32 milliseconds) {
  if (IsCompleted()) return true;
  WaitForLaunchedTask(taskEvent_, event_, milliseconds);
  // Reads the flag again, so a wait that timed out still reports true if the state completed in
  // the meantime.
  return IsCompleted();
}

bool Future::IsComplete() const {
  KEEL_CHECK_MSG(IsValid(), "a future without state");
  return state_->IsCompleted();
}

bool Future::Wait(uint32 milliseconds) const {
  KEEL_CHECK_MSG(IsValid(), "a future without state");
  return state_->Wait(milliseconds);
}

int32 Future::Get() const {
  KEEL_CHECK_MSG(IsValid(), "a future without state");
  state_->Wait(SyncEvent::kWaitForever);
  // The acquiring look orders the reads of what the completing thread stored.
  KEEL_CHECK_MSG(state_->IsCompleted(), "a future woke before its state completed");
  if (state_->Exception()) std::rethrow_exception(state_->Exception());
  return state_->Result();
}

Promise::Promise() : state_(MakeCounted<AsyncState>()) {}

Promise::Promise(BoundFunction<void()> completion)
    : state_(MakeCounted<AsyncState>(std::move(completion))) {}

Promise::~Promise() {
  // A promise whose state was moved away passes, as the local carrier's does once LaunchAsync has
  // handed it on.
  KEEL_CHECK_MSG(state_.IsEmpty() || state_->IsCompleted(),
                 "a promise dropped before its state completed");
}

Future Promise::GetFuture() {
  KEEL_CHECK_MSG(!state_.IsEmpty(), "a promise without state");
  KEEL_CHECK_MSG(!futureTaken_, "a promise's future taken twice");
  futureTaken_ = true;
  return Future(state_);
}

void Promise::RunAndComplete(const BoundFunction<void()>& work) {
  KEEL_CHECK_MSG(work.IsBound(), "an asynchronous launch without a callable");
  // Kept outside the try block so that the state is completed after it: an exception from the
  // completion action is not caught here and taken for the callable's.
  std::exception_ptr thrown;
  try {
    work.Invoke();
  } catch (...) {
    thrown = std::current_exception();
  }
  KEEL_CHECK_MSG(!state_.IsEmpty(), "a promise without state");
  if (thrown) {
    state_->CompleteWithException(std::move(thrown));
  } else {
    state_->Complete(0);
  }
}

void Promise::Complete(int32 result) {
  KEEL_CHECK_MSG(!state_.IsEmpty(), "a promise without state");
  state_->Complete(result);
}

void Promise::SetTaskEvent(CompletionEvent* adopted) {
  KEEL_CHECK_MSG(!state_.IsEmpty(), "a promise without state");
  state_->SetTaskEvent(adopted);
}

int32 NextAsyncThreadNumber() {
  // Relaxed order is enough, since the counter only has to give each caller a different number and
  // publishes no other data.
  static std::atomic<int32> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

Future LaunchAsync(AsyncExecution mode, BoundFunction<void()> callable,
                   BoundFunction<void()> completion) {
  const int32 modeValue = static_cast<int32>(mode);
  KEEL_CHECKF(modeValue >= 0 && modeValue <= 3, "asynchronous execution mode %d", modeValue);
  KEEL_CHECK_MSG(callable.IsBound(), "an asynchronous launch without a callable");
  AsyncCarrier carrier{std::move(callable), Promise(std::move(completion))};
  // Taken before the carrier moves: afterwards the promise belongs to the runner, which may
  // complete and destroy it at any moment.
  Future future = carrier.promise.GetFuture();
  switch (mode) {
    case AsyncExecution::kAnyTaskThread:
    case AsyncExecution::kNamedTaskThread:
      if (TaskScheduler::Exists()) {
        auto* task = DependentTask::Make<AsyncLaunchTask>(0, std::move(carrier));
        DependentTask::Launch(task, nullptr,
                              mode == AsyncExecution::kAnyTaskThread ? kAnyWorkerThread
                                                                     : kNamedThread2,
                              kAnyWorkerThread);
        return future;
      }
      break;
    case AsyncExecution::kNewThread:
      if (IsMultithreadingEnabled()) {
        const WideString name = StringFormat(u"Async %d", NextAsyncThreadNumber());
        // The thread's function must be copyable; the carrier is not, so it travels by
        // pointer and the thread frees it.
        auto* onThread = new AsyncCarrier(std::move(carrier));
        CallableThread::Create(name.Chars(), [onThread] {
          onThread->Run();
          delete onThread;
        });
        return future;
      }
      break;
    case AsyncExecution::kQueuedOnPool:
      if (ThreadPool* pool = GlobalThreadPool()) {
        pool->AddQueuedWork(new AsyncPoolWork(std::move(carrier)));
        return future;
      }
      break;
  }
  // Reached only when no branch moved the carrier, since each branch that does returns at once.
  // The future is then complete before the caller gets it.
  carrier.Run();
  return future;
}

}  // namespace keel
