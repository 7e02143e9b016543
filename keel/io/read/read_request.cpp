/*
 * Carries read requests from a batch to the dispatcher and lets handles follow them, all by
 * reference count. A batch links pool nodes through their next pointers and holds one reference on
 * each; submitting passes that reference to the dispatcher, while handles add their own. The
 * outcome arrives in the atomic state word, which handles read without a lock. The last reference
 * returns the node to its dispatcher's pool, so the dispatcher must outlive handles and unissued
 * requests.
 */
#include "keel/io/read/read_request.h"

#include "keel/base/check.h"
#include "keel/io/read/read_request_dispatcher.h"

namespace keel {

void ReadRequest::Release() {
  // fetch_sub returns the count before the decrement, so only the holder that sees 1 goes on.
  // Acquire-release order makes the other holders' writes visible to it before the node is reused.
  if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (buffer != nullptr) buffer->Release();
  buffer = nullptr;
  owner->FreeRequest(this);
}

const OperationStatus& InvalidHandleStatus() {
  static const OperationStatus status(StatusCode::kInvalidArgument,
                                      WideString(u"The read request handle is empty."));
  return status;
}

ReadRequestHandle::ReadRequestHandle(ReadRequest* request) : request_(request) {
  if (request_ != nullptr) request_->AddRef();
}

ReadRequestHandle::~ReadRequestHandle() {
  if (request_ != nullptr) request_->Release();
}

OperationStatus ReadRequestHandle::GetStatus() const {
  if (request_ == nullptr) return InvalidHandleStatus();
  return OperationStatus(request_->state.load(std::memory_order_acquire));
}

StatusOrValue<SharedByteBufferRef> ReadRequestHandle::GetResult() const {
  if (request_ == nullptr) return StatusOrValue<SharedByteBufferRef>::FromError(InvalidHandleStatus());
  // Pairs with the state change in CompleteRequest: once 0 is seen here, the buffer set before it
  // is visible too. Other final states become the error code.
  const int32 state = request_->state.load(std::memory_order_acquire);
  KEEL_CHECK_MSG(state != 1, "the result of a pending read request");
  if (state != 0) return StatusOrValue<SharedByteBufferRef>::FromError(OperationStatus(state));
  return StatusOrValue<SharedByteBufferRef>::FromValue(SharedByteBufferRef::Share(request_->buffer));
}

ReadBatch::ReadBatch(ReadRequestDispatcher* dispatcher) : dispatcher_(dispatcher) {}

ReadBatch::ReadBatch() : dispatcher_(ReadRequestDispatcherHolder::GetDispatcher()) {
  KEEL_CHECK_MSG(dispatcher_ != nullptr, "no read service");
}

ReadBatch::ReadBatch(ReadBatch&& other) noexcept
    : dispatcher_(other.dispatcher_), first_(other.first_), last_(other.last_) {
  other.first_ = other.last_ = nullptr;
}

ReadBatch::~ReadBatch() {
  for (ReadRequest* request = first_; request != nullptr;) {
    // Read before Release, which may hand the node back to the pool. After a submit first_ is
    // null, so only requests never issued are released here.
    ReadRequest* next = request->next;
    request->Release();
    request = next;
  }
}

ReadRequest* ReadBatch::AppendNewRequest(const ChunkId& id, const ReadRequestParameters& parameters,
                                         int32 priority) {
  KEEL_CHECK_MSG((first_ == nullptr) == (last_ == nullptr), "a read batch with one end");
  ReadRequest* request = dispatcher_->AllocateRequest();
  request->chunkId = id;
  request->offset = parameters.offset;
  request->length = parameters.length;
  request->destination = parameters.destination;
  request->reserved = parameters.reserved;
  request->buffer = SharedByteBuffer::MakeEmpty();
  request->priority = priority;
  request->AddRef();  // the batch's hold, then the dispatcher's
  (last_ != nullptr ? last_->next : first_) = request;
  last_ = request;
  return request;
}

ReadRequestHandle ReadBatch::AddRequest(const ChunkId& id, const ReadRequestParameters& parameters,
                                        int32 priority) {
  return ReadRequestHandle(AppendNewRequest(id, parameters, priority));
}

ReadRequestHandle ReadBatch::AddRequestWithCompletion(const ChunkId& id,
                                                      const ReadRequestParameters& parameters,
                                                      int32 priority, ReadCompletion&& completion) {
  ReadRequest* request = AppendNewRequest(id, parameters, priority);
  request->completion = std::move(completion);
  return ReadRequestHandle(request);
}

void ReadBatch::Issue() { dispatcher_->SubmitBatch(*this, nullptr); }

void ReadBatch::IssueWithPriority(int32 priority) {
  // Replaces the priorities given when the requests were added. This has to precede the submit,
  // which gives the requests away and empties the batch.
  for (ReadRequest* request = first_; request != nullptr; request = request->next) {
    request->priority = priority;
  }
  dispatcher_->SubmitBatch(*this, nullptr);
}

void ReadBatch::IssueWithSyncEvent(SyncEvent* event) {
  ReadRequestGroup* group = dispatcher_->AllocateGroup();
  group->eventToTrigger = event;
  dispatcher_->SubmitBatch(*this, group);
}

void ReadBatch::IssueWithCallable(BoundFunction<void()>&& completion) {
  ReadRequestGroup* group = dispatcher_->AllocateGroup();
  group->completion = std::move(completion);
  dispatcher_->SubmitBatch(*this, group);
}

void ReadBatch::IssueWithCompletionEvent(CompletionEvent* event) {
  ReadRequestGroup* group = dispatcher_->AllocateGroup();
  // For an empty batch, or without threads, the group finishes inside SubmitBatch and drops its
  // reference there; the caller's own reference keeps the event alive until the release below.
  if (event != nullptr) {
    event->AddReference();  // the group's
    group->completionEvent = event;
  }
  dispatcher_->SubmitBatch(*this, group);
  if (event != nullptr) event->Release();  // the caller's
}

}  // namespace keel
