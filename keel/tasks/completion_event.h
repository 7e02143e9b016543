// CompletionEvent: a pooled, reference-counted event that completes once; the tasks waiting on
// it are released when it completes, and it may wait for nested events first.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/tasks/closable_link_list.h"

namespace keel {

class CompletionEvent;
class DependentTask;

// Events a task or a wait depends on; null entries count as complete.
using CompletionEventArray = GrowableArray<CompletionEvent*, 4>;
// The scratch array a thread hands to the tasks it runs: released tasks pass through it.
using TaskScratch = GrowableArray<void*>;

// Open -> complete (its waiter list closed) -> recycled when the last reference goes. Blocks
// come from per-thread bundles and are reused, never freed. One event is one cache line.
class alignas(64) CompletionEvent {
 public:
  // A fresh open event holding one reference (the caller's).
  static CompletionEvent* Alloc();
  // Gives a complete event back to the pool; an open one is a checked error.
  static void Recycle(CompletionEvent* event);

  bool IsComplete() const;

  void AddReference() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one recycles the event.
  void Release();
  int32 RefCount() const { return refCount_.load(std::memory_order_relaxed); }

  // Completes the event: with nested events outstanding it first waits for them through a
  // follow-up task, so it may still be open on return. The released tasks are queued from
  // scratch (left empty) with currentSelector as the caller's thread.
  void ReleaseDependentTasks(TaskScratch* scratch, int32 currentSelector);
  // The same with a scratch array of its own.
  void Complete(int32 currentSelector);

  // Makes the event wait for nested (which it holds a reference on) before it completes. Only
  // while the event is open and has not been asked to complete yet.
  void AddNestedEvent(CompletionEvent* nested);
  // Where the follow-up task that waits for nested events runs.
  void SetFollowUpSelector(int32 selector) { followUpSelector_ = selector; }

  // Subscribes task: true when it now waits for the event, false when the event was complete
  // already (the task was not added).
  bool AddWaiter(DependentTask* task);

 private:
  CompletionEvent() = default;
  ~CompletionEvent() = default;

  ClosableLinkList waiters_;
  CompletionEventArray nestedEvents_;
  std::atomic<int32> refCount_{0};
  int32 followUpSelector_ = 0x6ff;
};
static_assert(sizeof(CompletionEvent) == 64, "an event is one cache line");

// An owning reference: releasing it drops one reference of the event.
class CompletionEventRef {
 public:
  CompletionEventRef() = default;
  // Takes over a reference the caller holds.
  explicit CompletionEventRef(CompletionEvent* adopted) : event_(adopted) {}
  CompletionEventRef(const CompletionEventRef& other) : event_(other.event_) {
    if (event_ != nullptr) event_->AddReference();
  }
  CompletionEventRef(CompletionEventRef&& other) noexcept : event_(other.event_) {
    other.event_ = nullptr;
  }
  CompletionEventRef& operator=(CompletionEventRef other) noexcept {
    CompletionEvent* held = event_;
    event_ = other.event_;
    other.event_ = held;
    return *this;
  }
  ~CompletionEventRef() { Reset(); }

  void Reset() {
    if (event_ != nullptr) event_->Release();
    event_ = nullptr;
  }
  CompletionEvent* Get() const { return event_; }
  CompletionEvent* operator->() const { return event_; }
  bool IsEmpty() const { return event_ == nullptr; }

 private:
  CompletionEvent* event_ = nullptr;
};

// Whether every event is complete (null: no events).
bool AreAllEventsComplete(const CompletionEventArray* events);
// The cheap test of waits: fewer than 8 events, all complete.
bool AreFewEventsComplete(const CompletionEventArray* events);

// Switches of the completion path. With the first set, an event whose nested events are all
// complete already releases its waiters at once instead of through a follow-up task; with the
// second, every follow-up task goes to any worker of the high set.
bool SkipCompletedNestedEvents();
void SetSkipCompletedNestedEvents(bool skip);
bool ForceFollowUpSelector();
void SetForceFollowUpSelector(bool force);

}  // namespace keel
