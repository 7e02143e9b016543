// Read requests: a byte range of one chunk of the mounted containers, collected in a batch,
// issued in one step (optionally with one completion for the batch) and completed exactly
// once; the handles that watch them.
#pragma once

#include <atomic>

#include "keel/callbacks/bound_function.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/io/containers/operation_status.h"
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/base/sync_event.h"
#include "keel/base/types.h"
#include "keel/tasks/completion_event.h"

namespace keel {

class ReadRequestDispatcher;
struct ReadRequestGroup;

struct ReadRequestParameters {
  int64 offset = 0;   // from the start of the chunk
  int64 length = -1;  // -1: to the end of the chunk
  void* destination = nullptr;  // caller memory of length bytes, or null for a new buffer
  uint64 reserved = 0;
};

// Called once with the result: code 0 and the buffer, or 6, 8, 9 or 11 and no value.
using ReadCompletion = BoundFunction<void(StatusOrValue<SharedByteBufferRef>&)>;

struct ReadRequest {
  ReadRequestDispatcher* owner = nullptr;
  ReadRequestGroup* group = nullptr;
  ReadRequest* next = nullptr;
  ChunkId chunkId;
  int64 offset = 0;
  int64 length = -1;
  void* destination = nullptr;
  uint64 reserved = 0;
  SharedByteBuffer* buffer = nullptr;  // one reference
  ReadCompletion completion;
  int32 pendingChunkReads = 0;
  int32 priority = 0;
  std::atomic<int32> state{1};  // 1 pending, then the final code
  uint8 failed = 0;
  int32 failureCode = 0;  // the code a failed request completes with; 0: 6 (ReadFailed)
  // Set when the request takes its chunk whole: the bytes delivered must have the digest of
  // the chunk's entry record, or the request fails with 9 (Corrupt).
  uint8 checkDigest = 0;
  uint8 expectedDigest[kDigest20Bytes] = {};
  std::atomic<int32> refCount{0};

  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  // The holder that brings the count to 0 destroys the request.
  void Release();
};

// The completion object of an issued batch: a callable, an event to trigger, or both.
struct ReadRequestGroup {
  ReadRequestDispatcher* owner = nullptr;  // whose pool holds the node
  BoundFunction<void()> completion;
  SyncEvent* eventToTrigger = nullptr;
  CompletionEvent* completionEvent = nullptr;  // one reference; its tasks are released at the end
  std::atomic<int32> pendingRequests{0};
};

class ReadRequestHandle {
 public:
  ReadRequestHandle() = default;
  explicit ReadRequestHandle(ReadRequest* request);
  ReadRequestHandle(const ReadRequestHandle& other) : ReadRequestHandle(other.request_) {}
  ReadRequestHandle(ReadRequestHandle&& other) noexcept : request_(other.request_) {
    other.request_ = nullptr;
  }
  ReadRequestHandle& operator=(ReadRequestHandle other) noexcept {
    ReadRequest* held = request_;
    request_ = other.request_;
    other.request_ = held;
    return *this;
  }
  ~ReadRequestHandle();

  // The state word as a status (1 while pending); a null handle gives InvalidHandleStatus.
  OperationStatus GetStatus() const;
  bool IsComplete() const { return request_ != nullptr && request_->state.load() != 1; }
  // The final result; asking a pending request is a checked error.
  StatusOrValue<SharedByteBufferRef> GetResult() const;

 private:
  ReadRequest* request_ = nullptr;
};

// The status of a handle that holds no request.
const OperationStatus& InvalidHandleStatus();

// Requests added and not yet issued; a batch belongs to one thread.
class ReadBatch {
 public:
  explicit ReadBatch(ReadRequestDispatcher* dispatcher);
  // For the process-wide dispatcher, which must exist (checked).
  ReadBatch();
  ReadBatch(ReadBatch&& other) noexcept;
  ReadBatch(const ReadBatch&) = delete;
  ReadBatch& operator=(const ReadBatch&) = delete;
  // Releases the requests never issued.
  ~ReadBatch();

  ReadRequestHandle AddRequest(const ChunkId& id, const ReadRequestParameters& parameters,
                               int32 priority = 0);
  ReadRequestHandle AddRequestWithCompletion(const ChunkId& id, const ReadRequestParameters& parameters,
                                             int32 priority, ReadCompletion&& completion);

  // Each hands the requests to the dispatcher and leaves the batch empty.
  void Issue();
  void IssueWithPriority(int32 priority);
  void IssueWithSyncEvent(SyncEvent* event);  // triggered when every request is complete
  void IssueWithCallable(BoundFunction<void()>&& completion);  // runs once, then
  // Takes over the caller's reference: the event's dependent tasks are released once every
  // request is complete.
  void IssueWithCompletionEvent(CompletionEvent* event);

  bool IsEmpty() const { return first_ == nullptr; }

 private:
  friend class ReadRequestDispatcher;
  ReadRequest* AppendNewRequest(const ChunkId& id, const ReadRequestParameters& parameters,
                                int32 priority);

  ReadRequestDispatcher* dispatcher_;
  ReadRequest* first_ = nullptr;
  ReadRequest* last_ = nullptr;
};

}  // namespace keel
