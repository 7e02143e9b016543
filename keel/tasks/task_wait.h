// The waits of the task system in one place: what a thread does until the events it waits for
// complete, and how the tasks and events waiting on an event go on once it completes.
#pragma once

#include "keel/base/sync_event.h"
#include "keel/base/types.h"
#include "keel/tasks/completion_event.h"

namespace keel {

// Returns once every event is complete. selector names the caller: 255 for whichever thread
// calls (with the worker-set and priority bits to use), or the calling named thread's index and
// queue bit (naming another thread is a checked error). While it waits:
// - a named thread runs that queue: the queue's loop when none is under way, else (a wait of
//   one of the queue's tasks) the queue's tasks on top of the waiting one;
// - a worker runs the tasks of its own queue and of its set. Once a quarter of its stack is
//   used, the tasks it runs meanwhile keep the tasks they launch for its set on the worker,
//   and their own waits run only what their task launched, so that waits nest as deep as
//   tasks wait for tasks, not one task deeper for every task queued; such a wait with nothing
//   of its own left gives the kept tasks to the set and runs a task of the set on a new
//   thread's stack, as the worker, or sleeps when the set holds none;
// - while the scheduler is being destroyed, the destroying thread runs whatever is queued;
//   every other thread but the workers sleeps there without touching the scheduler;
// - any other thread sleeps.
// Without task threads an event still open is a fatal error: nothing would complete it.
void WaitForEvents(const CompletionEventArray& events, int32 selector);

// A future's wait for a callable launched as a scheduler task: taskEvent completes once the
// callable has run (null: it runs elsewhere), completed is triggered then too. A thread that
// runs the task's queue (the named thread it is queued for, a worker of its set) runs tasks
// meanwhile as WaitForEvents does, within the time; any other thread sleeps on completed.
// Returns once the callable has run or the time (kWaitForever: no limit) is up.
void WaitForLaunchedTask(CompletionEvent* taskEvent, SyncEvent* completed, uint32 milliseconds);

// Triggers body once every prerequisite is complete: at once, here, when fewer than 8 are
// given and all are complete; otherwise through a trigger task addressed to desired.
void RunBodyWhenComplete(SyncEvent* body, const CompletionEventArray* prerequisites,
                         int32 selector, int32 desired);

// For an event that completes: each task of released (in subscription order) waits for one
// prerequisite less, and the last one queues it; released is left empty.
void ReleaseWaitingTasks(TaskScratch* released, int32 currentSelector);
// For an event asked to complete while nested events are open: a follow-up task, addressed
// to followUpSelector (any high-set worker with ForceFollowUpSelector), completes it once they
// are complete.
void CompleteAfterNestedEvents(CompletionEvent* event, const CompletionEventArray* nested,
                               int32 followUpSelector, int32 currentSelector);

}  // namespace keel
