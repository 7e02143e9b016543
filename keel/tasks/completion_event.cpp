/*
 * Carries an event from open to complete to reuse. The closed flag of the waiter list is the
 * completion state, so closing that list completes the event and collects the tasks to release in
 * one step, and a task that comes later is turned away. When nested events have to be waited for,
 * the closing is left to a later call. The last Release destroys the event and gives its block
 * back to the pool.
 */
#include "keel/tasks/completion_event.h"

#include <new>

#include "keel/base/check.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/memory/lock_free_link_pool.h"
#include "keel/memory/race_test_delay.h"
#include "keel/tasks/per_thread_bundle_pool.h"
#include "keel/tasks/task_wait.h"

namespace keel {
namespace {

std::atomic<bool> g_skipCompletedNestedEvents{true};
std::atomic<bool> g_forceFollowUpSelector{false};

void OnSkipCompleted(ConsoleVariable* v) { SetSkipCompletedNestedEvents(v->GetBool()); }
void OnForceFollowUp(ConsoleVariable* v) { SetForceFollowUpSelector(v->GetBool()); }

// The callback copies the variable's value into an atomic, which the completion path reads; the
// default of 1 matches the atomic's initial true.
ConsoleVariableHandle g_skipCompletedVariable(
    u"taskReleaseDependentsInline", int32(1),
    u"Non-zero: an event whose nested events are all complete releases its waiting tasks at "
    u"once instead of through a follow-up task.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnSkipCompleted));
ConsoleVariableHandle g_forceFollowUpVariable(
    u"taskReleaseOnAnyThread", int32(0),
    u"Non-zero: follow-up tasks of nested events run on any high-priority worker instead of "
    u"where their event asked.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnForceFollowUp));

PerThreadBundlePool& EventPool() {
  // Never deleted, so events released during static destruction still have a pool to go back to.
  static PerThreadBundlePool* pool =
      new PerThreadBundlePool(sizeof(CompletionEvent), alignof(CompletionEvent));
  return *pool;
}

}  // namespace

bool SkipCompletedNestedEvents() { return g_skipCompletedNestedEvents.load(std::memory_order_relaxed); }
void SetSkipCompletedNestedEvents(bool skip) { g_skipCompletedNestedEvents.store(skip); }
bool ForceFollowUpSelector() { return g_forceFollowUpSelector.load(std::memory_order_relaxed); }
void SetForceFollowUpSelector(bool force) { g_forceFollowUpSelector.store(force); }

CompletionEvent* CompletionEvent::Alloc() {
  auto* event = ::new (EventPool().Take()) CompletionEvent;
  // The first reference: no other thread knows the event yet, so no locked increment.
  event->refCount_.store(1, std::memory_order_relaxed);
  return event;
}

void CompletionEvent::Recycle(CompletionEvent* event) {
  KEEL_CHECK_MSG(event->IsComplete() || event->IsComplete(), "recycling an open completion event");
  for (CompletionEvent* nested : event->nestedEvents_) nested->Release();
  event->~CompletionEvent();
  EventPool().GiveBack(event);
}

bool CompletionEvent::IsComplete() const {
  const bool complete = waiters_.IsClosed();
  RaceTestPoint();
  return complete;
}

void CompletionEvent::Release() {
  // fetch_sub returns the count before the step, so 1 means this was the last reference.
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) Recycle(this);
}

void CompletionEvent::AddNestedEvent(CompletionEvent* nested) {
  KEEL_CHECK_MSG(!IsComplete(), "adding a nested event to a complete event");
  nested->AddReference();
  nestedEvents_.Add(nested);
}

bool CompletionEvent::AddWaiter(DependentTask* task) {
  uint32 link = 0;
  auto open = [](bool closed) { return !closed; };
  auto makeLink = [&](bool closed) { return LinkOnCondition(open, closed, &link, task); };
  const bool added = waiters_.PushUnlessClosed(makeLink);
  // An attempt made while the event was open took a link, then the event completed and the retry
  // was refused.
  if (!added && link != 0) LockFreeLinkPool::FreeLink(link);
  return added;
}

void CompletionEvent::ReleaseDependentTasks(TaskScratch* scratch, int32 currentSelector) {
  if (nestedEvents_.Count() != 0) {
    CompletionEventArray nested(std::move(nestedEvents_));
    // The member is empty from here on, so a later call for this event skips the nested part and
    // closes the waiter list.
    nestedEvents_ = CompletionEventArray();
    const bool open = !(SkipCompletedNestedEvents() && AreAllEventsComplete(&nested));
    if (open) CompleteAfterNestedEvents(this, &nested, followUpSelector_, currentSelector);
    // Drops the references AddNestedEvent took, after the call above has used the events.
    for (CompletionEvent* event : nested) event->Release();
    if (open) return;
  }
  auto close = [](bool) { return true; };
  waiters_.PopAllAndClose(scratch, close);
  ReleaseWaitingTasks(scratch, currentSelector);
}

void CompletionEvent::Complete(int32 currentSelector) {
  TaskScratch scratch;
  ReleaseDependentTasks(&scratch, currentSelector);
}

bool AreAllEventsComplete(const CompletionEventArray* events) {
  if (events == nullptr) return true;
  for (CompletionEvent* event : *events) {
    if (event != nullptr && !event->IsComplete()) return false;
  }
  return true;
}

bool AreFewEventsComplete(const CompletionEventArray* events) {
  // Seven complete events give true; with eight the answer is false without looking at them, so
  // false does not mean that one is open.
  return events == nullptr || (events->Count() < 8 && AreAllEventsComplete(events));
}

}  // namespace keel
