// LaunchAsync: runs a callable asynchronously (as a scheduler task, on a thread of its own or
// on the process's thread pool) and hands back a Future that completes when it has returned;
// the Promise and AsyncState shared between the two sides.
#pragma once

#include <atomic>
#include <exception>

#include "keel/base/lock.h"
#include "keel/base/sync_event.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/counted_ref.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {

class CompletionEvent;

// Where a launched callable runs.
enum class AsyncExecution : int32 {
  kAnyTaskThread = 0,    // a task for any scheduler worker
  kNamedTaskThread = 1,  // a task for the scheduler's named thread 2
  kNewThread = 2,        // a thread of its own; without multithreading, at once here
  kQueuedOnPool = 3,     // queued work on the process's thread pool
};

// The state both sides share: created -> completed (once; the completion action, when there is
// one, runs on the completing thread right after) -> destroyed with its last reference.
class AsyncState {
 public:
  explicit AsyncState(BoundFunction<void()> completion = {});
  ~AsyncState();
  AsyncState(const AsyncState&) = delete;
  AsyncState& operator=(const AsyncState&) = delete;

  // Publishes the result and wakes every waiter; completing twice is a checked error.
  void Complete(int32 result);
  // The same for a callable that threw: the exception is kept for the future's Get.
  void CompleteWithException(std::exception_ptr exception);
  bool IsCompleted() const { return completed_.load(std::memory_order_acquire) != 0; }
  // True once completed, within the time (kWaitForever: no limit). On the thread that runs
  // the queue its scheduler task waits in, that queue runs meanwhile (task_wait.h).
  bool Wait(uint32 milliseconds);
  // The completion event of the scheduler task that completes the state (a reference the state
  // takes over), set before the task is launched.
  void SetTaskEvent(CompletionEvent* adopted);
  // The stored result, once completed.
  int32 Result() const { return result_; }
  // The exception the callable threw, once completed; null when it returned.
  const std::exception_ptr& Exception() const { return exception_; }

 private:
  Lock lock_;
  BoundFunction<void()> completion_;
  SyncEventHandle* event_;
  CompletionEvent* taskEvent_ = nullptr;
  void Finish(int32 result, std::exception_ptr exception);

  std::atomic<uint8> completed_{0};
  int32 result_ = 0;
  std::exception_ptr exception_;
};

// The consuming side.
class Future {
 public:
  Future() = default;
  explicit Future(CountedRef<AsyncState> state) : state_(std::move(state)) {}

  bool IsValid() const { return !state_.IsEmpty(); }
  // A future without state is a checked error for these.
  bool IsComplete() const;
  // True when the state completed within the time (kWaitForever: no limit). It only waits:
  // an exception of the callable stays for Get.
  bool Wait(uint32 milliseconds = SyncEvent::kWaitForever) const;
  // Waits until the state completes; then rethrows the exception the callable threw (at every
  // call), or returns the result (0, or kAsyncAbandoned).
  int32 Get() const;
  void Reset() { state_ = nullptr; }

 private:
  CountedRef<AsyncState> state_;
};

// The producing side. A promise dropped while it holds a state that has not completed is a
// checked error: every launch completes its state.
class Promise {
 public:
  Promise();
  explicit Promise(BoundFunction<void()> completion);
  Promise(Promise&& other) noexcept = default;
  Promise& operator=(Promise&& other) = delete;
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  ~Promise();

  // Once per promise (a second call is a checked error).
  Future GetFuture();
  // Runs work (which must be bound), then completes the state with the result 0, or, when work
  // throws, with the exception, which the future's Get rethrows.
  void RunAndComplete(const BoundFunction<void()>& work);
  // Completes the state without running anything, with the result given.
  void Complete(int32 result);
  // The completion event of the scheduler task that runs the work (AsyncState::SetTaskEvent).
  void SetTaskEvent(CompletionEvent* adopted);

 private:
  CountedRef<AsyncState> state_;
  bool futureTaken_ = false;
};

// Launches callable where mode says and returns its future; completion (optional) runs on the
// completing thread right after the callable. A task for the named thread, and without task
// threads any task (named thread 2 takes them all), waits in that thread's queue: until the
// thread runs its queue, or until it waits for the future, which runs the queue meanwhile. A mode outside the four and an unbound callable
// are checked errors. Where the chosen runner does not exist (no task scheduler, no thread
// pool) the callable runs at once on the calling thread; a launch the thread pool abandons
// completes its future with kAsyncAbandoned, without running. The callable may throw, on
// whichever thread runs it (the caller's too): the exception completes the future, the
// completion still runs, and the future's Get rethrows it; it is lost with the future when
// nobody calls Get.
Future LaunchAsync(AsyncExecution mode, BoundFunction<void()> callable,
                   BoundFunction<void()> completion = {});
inline constexpr int32 kAsyncAbandoned = 1;

// 0, 1, 2, ... in call order across all threads: the numbers in the names of the launches'
// own threads.
int32 NextAsyncThreadNumber();

}  // namespace keel
