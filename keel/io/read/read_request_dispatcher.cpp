/*
 * Takes batches of read requests from the issuing threads, passes them to the block-read scheduler
 * and delivers each outcome. SubmitBatch appends a batch to a list under submissionLock_ and wakes
 * the service; ProcessSubmissions empties that list into the scheduler, and CompleteList takes
 * back what the scheduler has finished. Both run on the completion thread, or on the issuing
 * thread when there are no threads, so outstanding_ needs no lock. CompleteRequest is the common
 * end of every request: state, callback, group, then the dispatcher's reference.
 */
#include "keel/io/read/read_request_dispatcher.h"

#include "keel/memory/memory_front_end.h"
#include "keel/memory/memory_trim.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/base/check.h"
#include "keel/platform/run_time_switches.h"

namespace keel {

namespace {

// Owns the holder. Create and Destroy swap the pointer and delete the one they took out, so
// dispatcher pointers obtained earlier must no longer be in use by then.
std::atomic<ReadRequestDispatcherHolder*> g_holder{nullptr};

}  // namespace

namespace {

void TrimIdleNodes(void* dispatcher) {
  static_cast<ReadRequestDispatcher*>(dispatcher)->ReleaseIdleRequestNodeBlocks();
}

}  // namespace

ReadRequestDispatcher::ReadRequestDispatcher(bool multithreaded)
    : multithreaded_(multithreaded),
      scheduler_(completionWake_.Get(), ioWake_.Get(), &listenerLock_, &digestMismatchListeners_,
                 multithreaded) {
  MemoryTrimCallbacks().Add(&TrimIdleNodes, this);
}

ReadRequestDispatcher::~ReadRequestDispatcher() {
  // Comes first, so that no memory trim is directed at the pools during teardown. It names the
  // same function and pointer that the constructor registered.
  MemoryTrimCallbacks().Remove(&TrimIdleNodes, this);
  if (completionThread_ != nullptr) {
    RequestStop();
    completionThread_->Kill(true);
    delete completionThread_;
    completionThread_ = nullptr;
  }
  scheduler_.StopIoThread();
  // Nothing runs any more: requests still submitted, and those still reading, fail.
  ReadRequest* submitted;
  {
    ScopedLock hold(submissionLock_);
    submitted = submittedFirst_;
    submittedFirst_ = submittedLast_ = nullptr;
  }
  // These requests never reached the scheduler and are not counted in outstanding_, so they bypass
  // CompleteList, which lowers that count. Their callbacks run on the destroying thread.
  while (ReadRequest* request = submitted) {
    submitted = request->next;
    request->next = nullptr;
    CompleteRequest(request, int32(StatusCode::kReadFailed));
  }
  CompleteList(scheduler_.AbandonAll());
}

ReadRequestGroup* ReadRequestDispatcher::AllocateGroup() {
  ReadRequestGroup* group = groupPool_.Allocate();
  group->owner = this;
  return group;
}

void ReadRequestDispatcher::ReleaseIdleRequestNodeBlocks() {
  requestPool_.ReleaseIdleBlocks();
  groupPool_.ReleaseIdleBlocks();
}

void ReadRequestDispatcher::Start() {
  // The scheduler's buffers have to exist before the completion thread issues its first request,
  // because a read without buffers fails.
  scheduler_.Start();
  if (multithreaded_) completionThread_ = ThreadObject::Create(this, u"ContainerReadCompletion");
}

OperationStatus* ReadRequestDispatcher::Mount(OperationStatus* out, const MountArguments& args,
                                              const uint32 keyId[4], const AesKey& key) {
  StatusOrValue<int64> mounted;
  scheduler_.containers.Mount(&mounted, args, keyId, key);
  if (!mounted.IsSuccess()) return &(*out = mounted.Status());
  MountedContainerInfo info{args.basePath, args.order, *mounted.GetValueChecked()};
  // Listeners run outside mountListLock_ and before the container shows up in
  // GetMountedContainers, though the registry already has it. A failed mount reaches neither.
  mountListeners_.Broadcast(info);
  {
    ScopedLock hold(mountListLock_);
    mountedContainers_.Add(info);
  }
  *out = OperationStatus::Success();
  return out;
}

StatusOrValue<int64> ReadRequestDispatcher::GetChunkSize(const ChunkId& id) {
  if (!id.IsValid()) {
    return StatusOrValue<int64>::FromError(
        OperationStatus(StatusCode::kInvalidArgument, WideString(u"The chunk id is zero.")));
  }
  return scheduler_.containers.ChunkSizeInAnyContainer(id);
}

void ReadRequestDispatcher::WakeIfRunning() {
  if (completionThread_ != nullptr) completionWake_.Get()->Trigger();
}

void ReadRequestDispatcher::GetMountedContainers(GrowableArray<MountedContainerInfo>* out) {
  ScopedLock hold(mountListLock_);
  *out = mountedContainers_;
}

void ReadRequestDispatcher::SubmitBatch(ReadBatch& batch, ReadRequestGroup* group) {
  if (batch.first_ == nullptr) {
    if (group != nullptr) FinishRequestGroup(group);
    return;
  }
  KEEL_CHECK_MSG(batch.last_ != nullptr, "a read batch with one end");
  int32 count = 0;
  // The group pointers and the count are complete before the list is published below, since the
  // completion thread may finish a request as soon as it is there. A count raised later could
  // reach zero early and finish the group too soon.
  for (ReadRequest* request = batch.first_; request != nullptr; request = request->next) {
    request->group = group;
    ++count;
  }
  if (group != nullptr) group->pendingRequests.fetch_add(count);
  {
    ScopedLock hold(submissionLock_);
    (submittedLast_ != nullptr ? submittedLast_->next : submittedFirst_) = batch.first_;
    submittedLast_ = batch.last_;
  }
  batch.first_ = batch.last_ = nullptr;
  Wake();
}

void ReadRequestDispatcher::FinishRequestGroup(ReadRequestGroup* group) {
  if (group->completion.IsBound()) group->completion.Invoke();
  if (group->eventToTrigger != nullptr) group->eventToTrigger->Trigger();
  if (CompletionEvent* event = group->completionEvent) {
    group->completionEvent = nullptr;
    event->Complete(kAnyWorkerThread);
    event->Release();
  }
  // The node goes back last because every step above reads it. A thread waiting on the event may
  // already be running by now.
  group->owner->groupPool_.Free(group);
}

void ReadRequestDispatcher::Wake() {
  if (multithreaded_) {
    completionWake_.Get()->Trigger();
    return;
  }
  ProcessSubmissions();
  while (outstanding_ > 0) CompleteDrained();
}

void ReadRequestDispatcher::RequestStop() {
  // Set before the trigger, so that the woken thread finds the flag when it checks again after its
  // wait.
  stopRequested_.exchange(1);
  completionWake_.Get()->Trigger();
}

void ReadRequestDispatcher::CompleteRequest(ReadRequest* request, int32 result) {
  int32 pending = 1;
  // Only the change from 1 to the result runs the callback and counts down the group, so a second
  // completion does neither. The state is final before the callback runs, so a handle queried
  // there can already give the result.
  if (request->state.compare_exchange_strong(pending, result)) {
    if (request->completion.IsBound()) {
      StatusOrValue<SharedByteBufferRef> value =
          result == 0 ? StatusOrValue<SharedByteBufferRef>::FromValue(SharedByteBufferRef::Share(request->buffer))
                      : StatusOrValue<SharedByteBufferRef>::FromError(OperationStatus(result));
      request->completion.Invoke(value);
    }
    if (ReadRequestGroup* group = request->group) {
      KEEL_CHECK(group->pendingRequests.load() > 0);
      // fetch_sub returns the old value: in a group of three the calls give 3, 2 and 1, and the
      // last finishes the group. Each request's callback has returned before its countdown.
      if (group->pendingRequests.fetch_sub(1) == 1) FinishRequestGroup(group);
    }
  }
  request->Release();  // the dispatcher's hold
}

void ReadRequestDispatcher::CompleteDrained() { CompleteList(scheduler_.DrainCompleted()); }

void ReadRequestDispatcher::CompleteList(ReadRequest* request) {
  while (request != nullptr) {
    // Saved first, since CompleteRequest may free the node.
    ReadRequest* next = request->next;
    request->next = nullptr;
    // The failed flag decides, not the code: failed with 9 gives 9, failed with 0 gives 6, and a
    // request not marked failed gives 0.
    int32 result = request->failureCode != 0 ? request->failureCode : int32(StatusCode::kReadFailed);
    if (!request->failed) {
      result = 0;
      // Added before completion, so a waiter released by it finds its bytes in the total, and
      // while the buffer is still held.
      bytesDelivered_.fetch_add(int64(request->buffer->Size()));
    }
    CompleteRequest(request, result);
    --outstanding_;
    request = next;
  }
}

void ReadRequestDispatcher::ProcessSubmissions() {
  for (;;) {
    ReadRequest* list;
    {
      ScopedLock hold(submissionLock_);
      // Takes the whole list and works on it unlocked, so other threads can go on submitting. The
      // outer loop repeats until it finds the list empty.
      list = submittedFirst_;
      submittedFirst_ = submittedLast_ = nullptr;
    }
    if (list == nullptr) return;
    while (ReadRequest* request = list) {
      list = request->next;
      request->next = nullptr;
      if (!request->chunkId.IsValid()) {
        CompleteRequest(request, int32(StatusCode::kInvalidArgument));
        continue;
      }
      if (!scheduler_.IssueRequest(request)) {
        CompleteRequest(request, int32(StatusCode::kNotFound));
        continue;
      }
      ++outstanding_;
      // Delivers finished reads between requests instead of holding them back until a long list is
      // through.
      CompleteDrained();
    }
  }
}

uint32 ReadRequestDispatcher::Run() {
  MemoryOnThreadStart();
  while (stopRequested_.load() == 0) {
    completionWake_.Get()->Wait();
    // RequestStop uses the same event as submissions, so the flag is checked again after the wait.
    // Requests still queued are left to the destructor.
    if (stopRequested_.load() != 0) break;
    ProcessSubmissions();
    CompleteDrained();
  }
  return 0;
}

// Only constructs the dispatcher; starting it is left to the caller.
ReadRequestDispatcherHolder::ReadRequestDispatcherHolder()
    : dispatcher(new ReadRequestDispatcher(IsMultithreadingEnabled())) {}

ReadRequestDispatcherHolder::~ReadRequestDispatcherHolder() { delete dispatcher; }

OperationStatus* ReadRequestDispatcherHolder::CreateGlobal(OperationStatus* out) {
  // The new holder is built before the swap, so when one is replaced GetDispatcher sees the old or
  // the new one, with no null between.
  delete g_holder.exchange(new ReadRequestDispatcherHolder());
  *out = OperationStatus::Success();
  return out;
}

void ReadRequestDispatcherHolder::DestroyGlobal() { delete g_holder.exchange(nullptr); }

bool ReadRequestDispatcherHolder::Exists() { return g_holder.load() != nullptr; }

ReadRequestDispatcher* ReadRequestDispatcherHolder::GetDispatcher() {
  // Loaded once, so the null check and the access use the same holder.
  ReadRequestDispatcherHolder* holder = g_holder.load();
  return holder != nullptr ? holder->dispatcher : nullptr;
}

}  // namespace keel
