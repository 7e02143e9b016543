/*
 * Runs queued tasks on worker threads grouped in sets and on named threads that the program
 * attaches. The constructor computes a layout, fills entries_ with the named threads first and the
 * workers set by set after them, and publishes itself in instance_ before it starts any worker.
 * QueueOnScheduler counts itself and passes the task to QueueTask, which picks the queue from
 * selector bits. The destructor uses that count, closing_ and instance_ to learn when no other
 * thread can still push, then joins the workers, drains the queues and deletes the states.
 */
#include "keel/tasks/task_scheduler.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/native_thread.h"
#include "keel/base/text_to_number.h"
#include "keel/base/thread_id.h"
#include "keel/strings/compare_no_case.h"
#include "keel/base/thread_local_slot.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/platform/run_time_switches.h"
#include "keel/platform/trace_hook.h"
#include "keel/strings/string_format.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/internal/task_thread_state.h"
#include "keel/tasks/task_delay_table.h"
#include "keel/tasks/task_wait.h"
#include "keel/tasks/thread_object.h"

namespace keel {
namespace {

// These settings belong to the process and outlive a scheduler. Readers load them relaxed, since a
// setting is a value on its own and publishes no other data.
std::atomic<bool> g_forceTaskThreads{false};
std::atomic<int32> g_forcedWorkersPerSet{1};
std::atomic<int32> g_enableHighTaskSet{0};
std::atomic<int32> g_enableBackgroundTaskSet{0};
std::atomic<int32> g_specialNamedThread{2};
// Negative means no polling: NamedThread3PollWait then waits without limit.
std::atomic<int32> g_namedThread3PollMs{-1};
std::atomic<int32> g_pausedWorkersPerSet{0};
// Only the constructor reads this, so a change counts for the next scheduler; 0 or less means no
// override.
std::atomic<int32> g_workersPerSetOverride{0};
// QueueOnScheduler calls under way: the scheduler is deleted only once none reads it. Every
// queueing thread writes the count, and the workers read the settings above between any two
// tasks, so it has a cache line of its own.
struct alignas(64) QueueingCalls {
  std::atomic<int32> count{0};
};
QueueingCalls g_queueingCalls;

void OnForceTaskThreads(ConsoleVariable* v) { SetForceTaskThreads(v->GetBool()); }
void OnForcedWorkers(ConsoleVariable* v) { SetForcedWorkersPerSet(v->GetInt()); }
void OnEnableHighSet(ConsoleVariable* v) { SetEnableHighTaskSet(v->GetInt()); }
void OnEnableBackgroundSet(ConsoleVariable* v) { SetEnableBackgroundTaskSet(v->GetInt()); }

// Declared ahead because the command handles below bind these functions.
void PauseWorkersCommand(const ConsoleArguments& args, LogDevice& output);
void WorkerModeCommand(const ConsoleArguments& args, LogDevice& output);

// The default given to a variable here and the initial value of its atomic above are separate
// literals and have to agree.
ConsoleVariableHandle g_forceTaskThreadsVariable(
    u"taskForceThreads", false,
    u"Non-zero: a task scheduler made after the deferred threads started runs worker threads "
    u"even without multithreading.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnForceTaskThreads));
ConsoleVariableHandle g_forcedWorkersVariable(
    u"taskForcedWorkersPerSet", 1,
    u"Workers per set of a task scheduler made after the deferred threads started.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnForcedWorkers));
ConsoleVariableHandle g_enableHighSetVariable(
    u"taskEnableHighSet", 0, u"Non-zero: the task scheduler has a set of high-priority workers.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnEnableHighSet));
ConsoleVariableHandle g_enableBackgroundSetVariable(
    u"taskEnableBackgroundSet", 0,
    u"Non-zero: the task scheduler has a set of background workers.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnEnableBackgroundSet));
ConsoleCommandHandle g_pauseWorkersCommand(
    u"taskPauseWorkers",
    u"taskPauseWorkers <count>: holds back that many workers of every task set between tasks "
    u"(0 releases them all).",
    ConsoleArgsOutputHandler::BindFunction(&PauseWorkersCommand));
ConsoleCommandHandle g_workerModeCommand(
    u"taskWorkerMode",
    u"taskWorkerMode [spin|yield]: how the task workers look for work. Without a word they "
    u"sleep when idle; spin: they look a while before they sleep; yield: they let other "
    u"threads go first after every task. Lists the workers that took the mode.",
    ConsoleArgsOutputHandler::BindFunction(&WorkerModeCommand));

// Long enough for a worker between two short tasks; a worker inside a long one takes the mode
// later, and the command says so rather than hold the console.
constexpr uint32 kWorkerModeWaitMs = 2000;

const char16* WorkerModeName(int32 mode) {
  switch (mode) {
    case kWorkerModeSpin:
      return u"spin";
    case kWorkerModeYield:
      return u"yield";
    default:
      return u"normal";
  }
}

// Takes one optional word, asks the workers through SetWorkerProcessingMode and reports who
// answered within kWorkerModeWaitMs. A worker that did not answer keeps the request and is listed
// as busy.
void WorkerModeCommand(const ConsoleArguments& args, LogDevice& output) {
  int32 mode = kWorkerModeNormal;
  if (args.Count() > 0) {
    if (StringCompareNoCase(args[0].Chars(), u"spin") == 0) {
      mode = kWorkerModeSpin;
    } else if (StringCompareNoCase(args[0].Chars(), u"yield") == 0) {
      mode = kWorkerModeYield;
    } else {
      // Any other word still gives the normal mode, but the caller learns it was not understood.
      output.PrintFormatted(nullptr, kLogLevelError,
                            u"taskWorkerMode: \"%s\" is not a mode (spin or yield, or no word for "
                            u"normal); the workers take the normal mode.",
                            args[0].Chars());
    }
  }
  switch (mode) {
    case kWorkerModeSpin:
      KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay,
               u"Task workers look for work a while before they sleep.");
      break;
    case kWorkerModeYield:
      KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay,
               u"Task workers let other threads go first after every task.");
      break;
    default:
      KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay, u"Task workers sleep when they are idle.");
      break;
  }
  TaskScheduler* scheduler = TaskScheduler::Get();
  if (scheduler == nullptr) {
    output.Log(nullptr, kLogLevelError, u"No task scheduler runs.");
    return;
  }
  // Workers of several sets would need a mode per set; the command is for the one set.
  if (scheduler->Layout().numPrioritySets != 1) {
    KEEL_LOG(ConsoleCommandLog, kLogLevelError,
             u"taskWorkerMode: the task scheduler has %d worker sets; the mode is for one set.",
             scheduler->Layout().numPrioritySets);
    output.PrintFormatted(nullptr, kLogLevelError,
                          u"The task scheduler has %d worker sets: no mode was set.",
                          scheduler->Layout().numPrioritySets);
    return;
  }
  GrowableArray<uint32> takenBy;
  scheduler->SetWorkerProcessingMode(mode, kWorkerModeWaitMs, &takenBy);
  // Without worker threads nobody was waited for, so a list of answers would say nothing.
  if (!TaskThreadsEnabled()) {
    output.Printf(u"Task workers: mode %s; no worker thread runs.", WorkerModeName(mode));
    return;
  }
  int32 taken = 0;
  for (const uint32 id : takenBy) taken += id != 0 ? 1 : 0;
  output.Printf(u"Task workers: mode %s, taken by %d of %d workers.", WorkerModeName(mode), taken,
                takenBy.Count());
  const int32 first = scheduler->Layout().numNamedThreads;
  // takenBy is filled in index order from the first worker, so with 4 named threads takenBy[2]
  // belongs to thread 6.
  for (int32 i = 0; i < takenBy.Count(); ++i) {
    ThreadObject* thread = scheduler->WorkerThread(first + i);
    const char16* name = thread != nullptr ? thread->Name().Chars() : u"(no thread)";
    if (takenBy[i] != 0) {
      output.Printf(u"  %s: thread %u", name, takenBy[i]);
    } else {
      output.Printf(u"  %s: busy, takes it after its task", name);
    }
  }
}

// A count the scheduler would ignore leaves the workers as they are, and the answer says why.
void PauseWorkersCommand(const ConsoleArguments& args, LogDevice& output) {
  TaskScheduler* scheduler = TaskScheduler::Get();
  // Without an argument neither branch runs and the command just reports the current count, even
  // when no scheduler exists.
  if (args.Count() > 0 && scheduler == nullptr) {
    output.Log(nullptr, kLogLevelError, u"No task scheduler runs.");
  } else if (args.Count() > 0) {
    const char16* text = args[0].Chars();
    const char16* end = nullptr;
    // Parsed as 64 bits so that the range test sees the whole number: 4294967297 cut to 32 bits
    // would pass as 1. The end pointer tells "no digits" (end == text) from trailing text, as in
    // "2x"; both are refused.
    const int64 count = TextToInt64(text, &end, 10);
    // One worker of a set must stay free to run tasks, so with 4 per set the largest count
    // accepted is 3.
    const int32 limit = scheduler->Layout().threadsPerSet;
    if (end == text || *end != 0) {
      output.PrintFormatted(nullptr, kLogLevelError,
                            u"taskPauseWorkers takes a count of workers, not \"%s\".", text);
    } else if (count < 0 || count >= limit) {
      output.PrintFormatted(nullptr, kLogLevelError,
                            u"taskPauseWorkers: %s is out of range; 0 to %d of the %d workers of "
                            u"every set can be held back.",
                            text, limit - 1, limit);
    } else {
      scheduler->PauseWorkers(static_cast<int32>(count));
    }
  }
  // The answer goes to the console's output alone: a log line beside it would show the same
  // text twice where the log reaches the terminal too.
  output.Printf(u"Task workers paused per set: %d.", PausedWorkersPerSet());
}

// The number put into the name counts workers across all sets: with 4 per set and all three sets
// present, the first background worker is "TaskBackground 8".
const char16* SetNameFormat(int32 logicalSet) {
  switch (logicalSet) {
    case 1:
      return u"TaskHigh %d";
    case 2:
      return u"TaskBackground %d";
    default:
      return u"TaskWorker %d";
  }
}

int32 SetPriorityCode(int32 logicalSet) {
  switch (logicalSet) {
    case 1:
      return kThreadPrioritySlightlyBelowNormal;
    case 2:
      return kThreadPriorityLowest;
    default:
      return kThreadPriorityBelowNormal;
  }
}

}  // namespace

bool ForceTaskThreads() { return g_forceTaskThreads.load(std::memory_order_relaxed); }
void SetForceTaskThreads(bool force) { g_forceTaskThreads.store(force); }
int32 ForcedWorkersPerSet() { return g_forcedWorkersPerSet.load(std::memory_order_relaxed); }
void SetForcedWorkersPerSet(int32 count) { g_forcedWorkersPerSet.store(count); }
int32 EnableHighTaskSet() { return g_enableHighTaskSet.load(std::memory_order_relaxed); }
void SetEnableHighTaskSet(int32 value) { g_enableHighTaskSet.store(value); }
int32 EnableBackgroundTaskSet() {
  return g_enableBackgroundTaskSet.load(std::memory_order_relaxed);
}
void SetEnableBackgroundTaskSet(int32 value) { g_enableBackgroundTaskSet.store(value); }
int32 SpecialNamedThread() { return g_specialNamedThread.load(std::memory_order_relaxed); }
void SetSpecialNamedThread(int32 index) { g_specialNamedThread.store(index); }
int32 NamedThread3PollMs() { return g_namedThread3PollMs.load(std::memory_order_relaxed); }
void SetNamedThread3PollMs(int32 milliseconds) { g_namedThread3PollMs.store(milliseconds); }
// Converts the setting to a wait time: -1 waits forever, 0 becomes 1 ms and 5 stays 5 ms.
uint32 NamedThread3PollWait() {
  const int32 interval = NamedThread3PollMs();
  // A wait of 0 would turn the poll into a spin.
  return interval < 0 ? SyncEvent::kWaitForever : static_cast<uint32>(std::max(interval, 1));
}
int32 PausedWorkersPerSet() { return g_pausedWorkersPerSet.load(std::memory_order_relaxed); }
void SetTaskWorkersPerSetOverride(int32 count) { g_workersPerSetOverride.store(count); }

// Computed afresh at each call from process-wide state; the scheduler keeps no copy. Forcing has
// an effect only once the deferred threads were started.
bool TaskThreadsEnabled() {
  return IsMultithreadingEnabled() || (AreDeferredThreadsStarted() && ForceTaskThreads());
}

// Depends on its arguments alone. With task threads, 8 platform workers and both extra sets it
// gives 3 dedicated and 4 named threads, 3 sets of 8 and 4 + 24 = 28 threads. Without task threads
// it gives 2 dedicated and 3 named threads, one set of one worker and 4 threads, whatever the
// other arguments say.
TaskThreadLayout ComputeTaskThreadLayout(bool taskThreads, int32 platformWorkers, bool highSet,
                                         bool backgroundSet) {
  TaskThreadLayout layout{};
  layout.numDedicatedThreads = taskThreads ? 3 : 2;
  layout.numNamedThreads = layout.numDedicatedThreads + 1;
  layout.hasHighSet = taskThreads && highSet;
  layout.hasBackgroundSet = taskThreads && backgroundSet;
  layout.numPrioritySets = 1 + (layout.hasHighSet ? 1 : 0) + (layout.hasBackgroundSet ? 1 : 0);
  // A machine with many processors must not end the process: the sets get what fits.
  const int32 room = (kMaxTaskThreads - layout.numNamedThreads) / layout.numPrioritySets;
  // A platform count of 0 or less becomes 1, as a set needs a worker. room was rounded down, so
  // equal sets together stay within kMaxTaskThreads.
  const int32 perSet = taskThreads ? std::clamp(platformWorkers, 1, room) : 1;
  layout.threadsPerSet = perSet;
  layout.numThreads = layout.numNamedThreads + perSet * layout.numPrioritySets;
  return layout;
}

std::atomic<TaskScheduler*> TaskScheduler::instance_{nullptr};

// The constructor stores itself in instance_, so nothing is stored here; the check keeps a second
// scheduler from replacing the first.
TaskScheduler* CreateTaskScheduler(uint32) {
  KEEL_CHECK_MSG(TaskScheduler::Get() == nullptr, "a second task scheduler");
  auto* scheduler = new TaskScheduler;
  return scheduler;
}

// Does nothing without a scheduler. The destructor clears instance_, so a repeated call finds
// null.
void DestroyTaskScheduler() {
  TaskScheduler* scheduler = TaskScheduler::Get();
  if (scheduler != nullptr) delete scheduler;
}

TaskScheduler::TaskScheduler() {
  const bool threads = TaskThreadsEnabled();
  if (!threads) {
    // The enable settings must not promise sets the layout will lack:
    // TaskPrioritySetting::Selector reads them to choose its fallback. They stay off for later
    // schedulers until someone sets them again.
    SetEnableHighTaskSet(0);
    SetEnableBackgroundTaskSet(0);
  }
  const int32 forced = g_workersPerSetOverride.load(std::memory_order_relaxed);
  // The override wins when positive, then the forced count once deferred threads have started,
  // then the platform's limit. ComputeTaskThreadLayout clamps whichever is chosen.
  const int32 platformWorkers = forced > 0                    ? forced
                                : AreDeferredThreadsStarted() ? ForcedWorkersPerSet()
                                                              : WorkerThreadLimit();
  layout_ = ComputeTaskThreadLayout(threads, platformWorkers, EnableHighTaskSet() != 0,
                                    EnableBackgroundTaskSet() != 0);
  KEEL_LOG(TaskSchedulerLog, kLogLevelLog,
           u"Task scheduler: %d named threads, %d threads, %d worker sets.",
           layout_.numNamedThreads, layout_.numThreads, layout_.numPrioritySets);
  KEEL_CHECK_MSG(layout_.numThreads - layout_.numNamedThreads >= 1 &&
                     layout_.numThreads <= kMaxTaskThreads,
                 "task scheduler thread counts out of range");
  // Queue sets in order: normal, then high, then background, as far as they exist.
  int32 queueSet = 1;
  // Maps a set's position to its logical number: 0 normal, 1 high, 2 background. With only the
  // background set enabled, position 1 holds 2, so a position must not be taken for a logical
  // number.
  if (layout_.hasHighSet) queueSetLogical_[queueSet++] = 1;
  if (layout_.hasBackgroundSet) queueSetLogical_[queueSet++] = 2;
  tlsSlot_ = AllocThreadLocalSlot();
  KEEL_CHECK_MSG(tlsSlot_ != kNoThreadLocalSlot, "no thread-local slot for the task scheduler");

  // All states are made before any thread starts, because a running worker may queue to or wake
  // any other entry.
  for (int32 i = 0; i < layout_.numThreads; ++i) {
    Entry& entry = entries_[i];
    if (i < layout_.numNamedThreads) {
      entry.state = new NamedThreadState(this, i, &entry);
    } else {
      // With 4 named threads and 3 workers per set, thread 8 falls in set (8 - 4) / 3 = 1.
      const int32 set = (i - layout_.numNamedThreads) / layout_.threadsPerSet;
      KEEL_CHECKF(set >= 0 && set < layout_.numPrioritySets, "worker %d has no set", i);
      entry.state = new WorkerThreadState(this, i, &entry, set, queueSetLogical_[set]);
    }
  }
  threadsPerSet_.store(layout_.threadsPerSet, std::memory_order_release);
  // The release store makes the finished layout and states visible to a thread that loads the
  // pointer with acquire or stronger order.
  instance_.store(this, std::memory_order_release);

  const bool deferral = AreDeferredThreadsStarted() && ForceTaskThreads();
  for (int32 i = layout_.numNamedThreads; i < layout_.numThreads; ++i) {
    auto* state = static_cast<WorkerThreadState*>(entries_[i].state);
    const int32 logical = state->LogicalSet();
    const WideString name = StringFormat(SetNameFormat(logical), i - layout_.numNamedThreads);
    const char16* text = name.Chars();
    const int32 priority = SetPriorityCode(logical);
    entries_[i].thread =
        deferral ? ThreadObject::CreateWithDeferral(state, text, kTaskWorkerStackBytes, priority)
                 : ThreadObject::Create(state, text, kTaskWorkerStackBytes, priority);
    // Marks the entry as the scheduler's own, which makes AttachToThread refuse it. It is set even
    // if no thread object came back.
    entries_[i].created = true;
  }
}

// The order of the steps matters. Callables run while the queues still accept everyone's tasks;
// closing comes next, then the wait for pushes under way, the return requests, the named threads'
// tasks, the join and the full drain. The states go only after instance_ is cleared and the count
// has reached zero again, since a counted call may still be reading them.
TaskScheduler::~TaskScheduler() {
  for (BoundFunction<void()>& callable : shutdownCallables_) callable.Invoke();
  shutdownCallables_.Clear(0);
  // From here on the queues take only this thread's tasks (the drain's follow-ups): another
  // thread that keeps queueing runs its tasks itself and cannot hold the drain.
  destroyingThread_.store(CurrentThreadId(), std::memory_order_relaxed);
  // Stored after destroyingThread_, so a caller that sees the queues closed also sees whose
  // destruction it is. A caller raises the count and then reads closing_, while this thread writes
  // closing_ and then reads the count: either the caller sees the closing or the wait below sees
  // the caller.
  closing_.store(true, std::memory_order_seq_cst);
  // Every call that found the queues open has pushed its task before any worker is asked to
  // leave: a worker runs what its set holds then before it leaves, and a task that waits for a
  // task of another set cannot find that set's workers gone with its task still queued.
  WaitForQueueingCalls();
  // A return request opens every worker's pause gate, whoever closed it; each worker runs what
  // is queued for it and its set, then leaves.
  for (int32 i = 0; i < layout_.numThreads; ++i) entries_[i].state->RequestReturn(-1);
  // A worker may wait for a task queued for a named thread (this one, say) before the
  // destruction began, which nobody but the drain would run: those run here before the join.
  // Only this thread queues from here on, so once they are empty they stay so while it joins.
  {
    TaskScratch scratch;
    // Only named threads' queues are emptied here, because the workers are still running and take
    // their own tasks. The loop repeats until a whole pass finds nothing, as a task may queue
    // another.
    while (RunOneQueuedTask(&scratch, true)) {
    }
  }
  for (int32 i = layout_.numNamedThreads; i < layout_.numThreads; ++i) {
    if (entries_[i].thread != nullptr) {
      // The thread must have ended before its object is deleted here and its state further down.
      entries_[i].thread->Kill(true);
      delete entries_[i].thread;
      entries_[i].thread = nullptr;
    }
  }
  // The threads are gone: what is left queued (for named threads nobody processes) runs here,
  // so that no task is lost.
  DrainQueues();
  // Cleared after the drain, not before: a drained task may launch follow-ups, and
  // QueueOnScheduler accepts them from this thread only while it finds the scheduler. The second
  // wait covers calls that loaded the pointer before it was cleared.
  instance_.store(nullptr, std::memory_order_seq_cst);
  WaitForQueueingCalls();
  // Zero tells AttachToThread that the scheduler is gone.
  threadsPerSet_.store(0, std::memory_order_release);
  // The paused count belongs to the process. Left at 3, it would make GetNumWorkerThreads fail its
  // check in a next scheduler with 2 workers per set.
  g_pausedWorkersPerSet.store(0);
  for (int32 i = 0; i < layout_.numThreads; ++i) {
    delete entries_[i].state;
    entries_[i] = Entry{};
  }
  FreeThreadLocalSlot(tlsSlot_);
}

// Expects the workers to be joined, since it also takes the tasks queued for single workers.
// Follow-ups are picked up by later passes.
void TaskScheduler::DrainQueues() {
  TaskScratch scratch;
  while (RunOneQueuedTask(&scratch, false)) {
  }
}

// Runs at most one task and returns, so the next call scans from the start again and a follow-up
// for a worker set goes ahead of the named threads' tasks. False means that the queues it looked
// at were empty.
bool TaskScheduler::RunOneQueuedTask(TaskScratch* scratch, bool namedOnly) {
  if (!namedOnly) {
    for (int32 set = 0; set < layout_.numPrioritySets; ++set) {
      // With stallIfEmpty false no stall bit is set, so consumer bit 0 merely satisfies the range
      // check.
      if (void* task = workerQueues_[set].PopOrStall(0, false)) {
        static_cast<DependentTask*>(task)->Execute(scratch, kAnyWorkerThread);
        return true;
      }
    }
    for (int32 i = layout_.numNamedThreads; i < layout_.numThreads; ++i) {
      if (void* task = static_cast<WorkerThreadState*>(entries_[i].state)->TakeOwn()) {
        static_cast<DependentTask*>(task)->Execute(scratch, i);
        return true;
      }
    }
  }
  for (int32 i = 0; i < layout_.numNamedThreads; ++i) {
    auto* state = static_cast<NamedThreadState*>(entries_[i].state);
    for (int32 q = 0; q < 2; ++q) {
      if (void* task = state->TakeQueued(q)) {
        // The selector passed on names the queue as well as the thread: queue 1 of thread 2 is
        // 0x102.
        static_cast<DependentTask*>(task)->Execute(scratch, (q << 8) | i);
        return true;
      }
    }
  }
  return false;
}

// Returns false when there is no scheduler, or when another thread is destroying it; the task was
// then not taken and remains the caller's to run.
bool TaskScheduler::QueueOnScheduler(DependentTask* task, int32 desired, int32 currentThread) {
  // Counted before the scheduler is looked at, so that the destructor, which clears it first
  // and counts after, never deletes it under this call.
  g_queueingCalls.count.fetch_add(1, std::memory_order_seq_cst);
  TaskScheduler* scheduler = instance_.load(std::memory_order_seq_cst);
  bool queued = false;
  if (scheduler != nullptr) {
    // The destroying thread may still queue, because it drains the queues itself; from another
    // thread a task could arrive after the last look at its queue.
    if (!scheduler->closing_.load(std::memory_order_seq_cst) ||
        scheduler->destroyingThread_.load(std::memory_order_relaxed) == CurrentThreadId()) {
      scheduler->QueueTask(task, desired, currentThread);
      // QueueTask has finished by now, so once the count drops the task is visible to the drain.
      queued = true;
    } else if (!scheduler->refusalLogged_.exchange(true, std::memory_order_relaxed)) {
      KEEL_LOG(TaskSchedulerLog, kLogLevelWarning,
               u"The task scheduler is being destroyed: tasks queued on thread %u run on that thread.",
               CurrentThreadId());
    }
  }
  g_queueingCalls.count.fetch_sub(1, std::memory_order_seq_cst);
  return queued;
}

// Finds the scheduler, thread state and thread index that a wait may use. During destruction only
// the destroying thread and the workers get the scheduler: the first is the one that deletes it,
// and the workers are joined before that. Another thread gets null, with kAnyWorkerThread as its
// index, and has to wait without the scheduler.
TaskScheduler* TaskScheduler::ForWait(TaskThreadState** state, uint32* current,
                                      bool* destroying) {
  *state = nullptr;
  *current = kAnyWorkerThread;
  *destroying = false;
  // Counted before the scheduler is looked at, as a queueing call is.
  g_queueingCalls.count.fetch_add(1, std::memory_order_seq_cst);
  TaskScheduler* scheduler = instance_.load(std::memory_order_seq_cst);
  if (scheduler != nullptr) {
    TaskThreadState* mine = scheduler->CurrentState();
    if (scheduler->closing_.load(std::memory_order_seq_cst)) {
      if (scheduler->destroyingThread_.load(std::memory_order_relaxed) == CurrentThreadId()) {
        *destroying = true;
      } else if (mine == nullptr || mine->IsNamed()) {
        // Its thread-local slot and the named threads' states go before such a wait ends.
        scheduler = nullptr;
      }
    }
    if (scheduler != nullptr) *state = mine;
  }
  // Given up before the wait itself starts: held through a long wait, the count would keep the
  // destructor in WaitForQueueingCalls.
  g_queueingCalls.count.fetch_sub(1, std::memory_order_seq_cst);
  // The states of the threads it may go on with outlive their waits.
  *current = IndexOf(*state);
  return scheduler;
}

// Must not be reached from inside a counted call, whose own count would never drop. Seeing zero
// once is enough, as calls that start later find closing_ set or instance_ cleared.
void TaskScheduler::WaitForQueueingCalls() {
  while (g_queueingCalls.count.load(std::memory_order_seq_cst) != 0) SleepSeconds(0.0f);
}

// The destructor invokes these in the order they were added, on the destroying thread.
void TaskScheduler::AddShutdownCallable(BoundFunction<void()> callable) {
  shutdownCallables_.Add(std::move(callable));
}

// Null for a thread that is neither a worker nor attached through AttachToThread.
TaskThreadState* TaskScheduler::CurrentState() const {
  auto* entry = static_cast<Entry*>(GetThreadLocalValue(tlsSlot_));
  return entry != nullptr ? entry->state : nullptr;
}

ThreadObject* TaskScheduler::WorkerThread(int32 index) const {
  return index >= layout_.numNamedThreads && index < layout_.numThreads ? entries_[index].thread
                                                                         : nullptr;
}

// Converts a logical set and a position in it to an index into entries_. With 4 named threads, 3
// per set and only the background set added, set 2 position 1 is 4 + 1 * 3 + 1 = 8. A set or
// position that does not exist gives -1.
int32 TaskScheduler::WorkerIndexOf(int32 logicalSet, int32 position) const {
  if (position < 0 || position >= layout_.threadsPerSet) return -1;
  for (int32 set = 0; set < layout_.numPrioritySets; ++set) {
    if (queueSetLogical_[set] == logicalSet) {
      return layout_.numNamedThreads + set * layout_.threadsPerSet + position;
    }
  }
  return -1;
}

// Unlike WorkerIndexOf, a missing set falls back to position 0, the normal set, so the result can
// index the queues directly.
int32 TaskScheduler::QueueSetOf(int32 logicalSet) const {
  for (int32 set = 0; set < layout_.numPrioritySets; ++set) {
    if (queueSetLogical_[set] == logicalSet) return set;
  }
  return 0;
}

// Ties the calling thread to a named entry by storing the entry's address in its thread-local
// slot. Queue and set bits in the selector are ignored.
void TaskScheduler::AttachToThread(int32 selector) {
  const int32 index = selector & kThreadIndexMask;
  KEEL_CHECK_MSG(threadsPerSet_.load(std::memory_order_acquire) != 0,
                 "attaching to a task scheduler that is gone");
  KEEL_CHECKF(index < layout_.numNamedThreads, "thread %d is not a named task thread", index);
  KEEL_CHECKF(!entries_[index].created, "thread %d belongs to the scheduler", index);
  SetThreadLocalValue(tlsSlot_, &entries_[index]);
}

uint32 TaskScheduler::CurrentThreadIndex() const { return IndexOf(CurrentState()); }

// Adds the set to a worker's index, so thread 9 of the background set becomes 0x809. Named threads
// keep the bare index, and null becomes kAnyWorkerThread.
uint32 TaskScheduler::IndexOf(const TaskThreadState* state) {
  if (state == nullptr) return kAnyWorkerThread;
  const int32 index = state->ThreadIndex();
  KEEL_CHECKF(index >= 0 && index < 256, "task thread index %d", index);
  if (state->IsNamed()) return static_cast<uint32>(index);
  const int32 set = static_cast<const WorkerThreadState*>(state)->LogicalSet();
  KEEL_CHECKF(set <= 2, "task worker set %d", set);
  return static_cast<uint32>(index | (set << kWorkerSetShift));
}

uint32 TaskScheduler::CurrentThreadSelector(bool local) const {
  const uint32 index = CurrentThreadIndex();
  // Set bits and kAnyWorkerThread both lie above the named range, so this one comparison excludes
  // workers and unattached threads. Only a named thread gets the local queue bit.
  const bool named = index < static_cast<uint32>(layout_.numNamedThreads);
  return local && named ? index | kLocalQueueBit : index;
}

// The count per set, not the total, less the paused workers. PauseWorkers leaves at least one.
int32 TaskScheduler::GetNumWorkerThreads() const {
  const int32 count = layout_.threadsPerSet - PausedWorkersPerSet();
  KEEL_CHECKF(count >= 1, "%d task workers per set", count);
  return count;
}

// Sends a task to one worker's own queue, to the shared queues of a set or to one of a named
// thread's two queues. Without worker threads the first two both end at named thread 2. desired
// chooses among these; the set and priority for a shared queue come from the task's own selector.
void TaskScheduler::QueueTask(DependentTask* task, int32 desired, int32 currentThread) {
  const int32 desiredIndex = desired & kThreadIndexMask;
  if (desiredIndex != kAnyWorkerThread && desiredIndex >= layout_.numNamedThreads) {
    KEEL_CHECKF(desiredIndex < layout_.numThreads, "a task for thread %d, which does not exist",
                desiredIndex);
    if (TaskThreadsEnabled()) {
      static_cast<WorkerThreadState*>(entries_[desiredIndex].state)->EnqueueOwn(task);
      return;
    }
    // Without worker threads their tasks run where any worker's would.
    desired = kAnyWorkerThread;
  }
  // Tested afresh rather than as an else, because the branch above may just have changed desired.
  if ((desired & kThreadIndexMask) == kAnyWorkerThread) {
    if (TaskThreadsEnabled()) {
      const int32 taskSelector = task->Selector();
      // A task selector of 0x8ff gives set 2 and the normal queue; 0x2ff gives set 0 and the
      // high-priority queue.
      int32 logicalSet = (taskSelector >> kWorkerSetShift) & 3;
      KEEL_CHECK_MSG(logicalSet != 3, "a task for worker set 3");
      int32 queue = (taskSelector & kHighTaskPriorityBit) != 0
                        ? StallingQueueSet::kHighPriorityQueue
                        : StallingQueueSet::kNormalPriorityQueue;
      // Both the layout and the setting are asked: the setting may have been switched on after a
      // scheduler without the set was made, or off while the set's workers exist. A redirected
      // high task keeps its lead through the high-priority queue, while a redirected background
      // task loses its priority bit so that it does not overtake normal work.
      if (logicalSet == 1 && !(layout_.hasHighSet && EnableHighTaskSet() != 0)) {
        logicalSet = 0;
        queue = StallingQueueSet::kHighPriorityQueue;
      } else if (logicalSet == 2 && !(layout_.hasBackgroundSet && EnableBackgroundTaskSet() != 0)) {
        logicalSet = 0;
        queue = StallingQueueSet::kNormalPriorityQueue;
      }
      const int32 set = QueueSetOf(logicalSet);
      // A worker low on stack keeps what its tasks launch for its set, for the waits below.
      if (WorkerThreadState* low = t_lowStackWorker; low != nullptr && low->QueueSet() == set) {
        low->Keep(task);
        return;
      }
      PushToWorkerSet(task, set, queue);
      return;
    }
    desired = kNamedThread2;
  }
  // kAnyWorkerThread from the caller means it did not say where it runs, so the thread-local slot
  // is asked.
  if (currentThread == kAnyWorkerThread) currentThread = static_cast<int32>(CurrentThreadIndex());
  const int32 index = desired & kThreadIndexMask;
  KEEL_CHECKF(index < layout_.numNamedThreads, "a task for thread %d, which is not named", index);
  auto* state = static_cast<NamedThreadState*>(entries_[index].state);
  const int32 queue = (desired >> 8) & 1;
  // Only the thread index is compared. A caller working on its local queue passes 0x102, and that
  // still counts as thread 2.
  if ((currentThread & kThreadIndexMask) != index) {
    state->EnqueueRemote(queue, task);
  } else {
    state->EnqueueLocal(queue, task);
  }
}

// The consumer bit a StallingQueueSet hands back is the worker's position in its set: set 1, bit 2
// with 4 named threads and 3 per set is entry 3 + 4 + 2 = 9.
void TaskScheduler::WakeWorker(int32 queueSet, int32 consumerBit) {
  static_cast<WorkerThreadState*>(
      entries_[queueSet * layout_.threadsPerSet + layout_.numNamedThreads + consumerBit].state)
      ->Wake();
}

// The caller must be the attached named thread itself. Bit 8 of the selector chooses which of its
// two queues is processed.
void TaskScheduler::ProcessThreadUntilIdle(int32 selector) {
  const int32 index = selector & kThreadIndexMask;
  KEEL_CHECKF(index < layout_.numNamedThreads && static_cast<uint32>(index) == CurrentThreadIndex(),
              "processing named thread %d's queue from another thread", index);
  TraceHookBeginEvent(u"ProcessThreadUntilIdle");
  static_cast<NamedThreadState*>(entries_[index].state)->ProcessUntilIdle((selector >> 8) & 1);
  TraceHookEndEvent();
}

void TaskScheduler::ProcessThreadUntilRequestReturn(int32 selector) {
  const int32 index = selector & kThreadIndexMask;
  KEEL_CHECKF(index < layout_.numNamedThreads && static_cast<uint32>(index) == CurrentThreadIndex(),
              "processing named thread %d's queue from another thread", index);
  static_cast<NamedThreadState*>(entries_[index].state)->ProcessUntilQuit((selector >> 8) & 1);
}

// Takes workers as well as named threads and may come from another thread. It addresses one queue
// by bit 8, while the destructor passes -1 to the state directly.
void TaskScheduler::RequestReturn(int32 selector) {
  const int32 index = selector & kThreadIndexMask;
  KEEL_CHECKF(index < layout_.numThreads, "a return request for thread %d", index);
  entries_[index].state->RequestReturn((selector >> 8) & 1);
}

bool TaskScheduler::IsThreadProcessingTasks(int32 selector) const {
  const int32 index = selector & kThreadIndexMask;
  KEEL_CHECKF(index < layout_.numNamedThreads, "thread %d is not a named task thread", index);
  return static_cast<NamedThreadState*>(entries_[index].state)->IsProcessing((selector >> 8) & 1);
}

void TaskScheduler::WaitUntilTasksComplete(const CompletionEventArray& events, int32 selector) {
  WaitForEvents(events, selector);
}

// Holds back the last workers of a set first, so those at low positions keep running. A count that
// is unchanged, negative or would stop a whole set is ignored without a message.
void TaskScheduler::PauseWorkers(int32 count) {
  // One change at a time, from whichever threads ask.
  static std::mutex changing;
  std::lock_guard<std::mutex> hold(changing);
  const int32 total = layout_.threadsPerSet;
  const int32 paused = PausedWorkersPerSet();
  if (count < 0 || count >= total || count == paused) return;
  // The count changes before any gate does, so that a worker released never runs while the
  // count still holds it back.
  g_pausedWorkersPerSet.store(count);
  for (int32 set = 0; set < layout_.numPrioritySets; ++set) {
    const int32 base = layout_.numNamedThreads + set * layout_.threadsPerSet;
    if (count > paused) {
      // From 2 paused to 5 with 8 per set, positions 5 down to 3 are paused; 6 and 7 already were.
      for (int32 position = total - paused - 1; position >= total - count; --position) {
        static_cast<WorkerThreadState*>(entries_[base + position].state)->Pause();
      }
    } else {
      // The mirror case: from 5 paused to 2, positions 5 down to 3 are released and 6 and 7 stay
      // held.
      for (int32 position = total - count - 1; position >= total - paused; --position) {
        static_cast<WorkerThreadState*>(entries_[base + position].state)->Unpause();
      }
    }
  }
}

// Posts a mode request to all workers and waits up to waitMilliseconds for their answers. The
// static mutex spans the whole call, wait included, so that a second change cannot reset the
// answers being counted; modeMutex_ guards the answers alone.
void TaskScheduler::SetWorkerProcessingMode(int32 mode, uint32 waitMilliseconds,
                                            GrowableArray<uint32>* takenBy) {
  KEEL_CHECKF(mode >= kWorkerModeNormal && mode <= kWorkerModeYield, "worker mode %d", mode);
  static std::mutex changing;
  std::lock_guard<std::mutex> serial(changing);
  const int32 first = layout_.numNamedThreads;
  const int32 workers = layout_.numThreads - first;
  uint32 request;
  {
    std::lock_guard<std::mutex> hold(modeMutex_);
    // The change number lives above the mode's byte; 0 is the mode every worker starts with.
    modeChange_ = (modeChange_ + 1) & 0xffffffu;
    if (modeChange_ == 0) modeChange_ = 1;
    modeTakenCount_ = 0;
    for (uint32& id : modeTakenBy_) id = 0;
    // Change 5 with mode value 1 is 0x501. The change number lets NoteProcessingModeTaken tell a
    // late answer from a current one, even when the mode is the same.
    request = modeChange_ << 8 | static_cast<uint32>(mode);
  }
  for (int32 i = first; i < layout_.numThreads; ++i) {
    static_cast<WorkerThreadState*>(entries_[i].state)->RequestProcessingMode(request);
  }
  if (TaskThreadsEnabled()) {
    // A worker that runs this command cannot answer while it waits for itself.
    TaskThreadState* self = CurrentState();
    if (self != nullptr && !self->IsNamed()) {
      // Done before modeMutex_ is locked, because NoteProcessingModeTaken locks it too.
      static_cast<WorkerThreadState*>(self)->TakeProcessingMode();
    }
    std::unique_lock<std::mutex> hold(modeMutex_);
    // Ends early once all have answered, including answers that came before the wait. On a timeout
    // it simply goes on, and the missing workers keep an id of 0.
    modeTaken_.wait_for(hold, std::chrono::milliseconds(waitMilliseconds),
                        [this, workers] { return modeTakenCount_ >= workers; });
  }
  if (takenBy != nullptr) {
    std::lock_guard<std::mutex> hold(modeMutex_);
    // Appended in worker order to whatever the caller's array holds, under the lock because late
    // answers may still arrive.
    for (int32 i = first; i < layout_.numThreads; ++i) takenBy->Add(modeTakenBy_[i]);
  }
}

// Must run on the worker that took the mode, since the calling thread's id is recorded.
void TaskScheduler::NoteProcessingModeTaken(int32 index, uint32 request) {
  {
    std::lock_guard<std::mutex> hold(modeMutex_);
    // An answer to change 5 that arrives after change 6 began is dropped, and a repeated answer
    // from one worker is not counted twice.
    if (request >> 8 != modeChange_ || modeTakenBy_[index] != 0) return;
    modeTakenBy_[index] = CurrentThreadId();
    ++modeTakenCount_;
  }
  // Notified after the lock is released, so the woken waiter does not run straight into a held
  // mutex.
  modeTaken_.notify_all();
}

// An index outside the workers reports the normal mode rather than failing.
int32 TaskScheduler::WorkerProcessingMode(int32 index) const {
  if (index < layout_.numNamedThreads || index >= layout_.numThreads) return kWorkerModeNormal;
  return static_cast<WorkerThreadState*>(entries_[index].state)->ProcessingMode();
}

}  // namespace keel
