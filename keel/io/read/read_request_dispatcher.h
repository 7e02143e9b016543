// ReadRequestDispatcher: the process-wide read service over mounted container files, with its
// completion thread (taking submitted requests, planning and completing them) and the
// block-read scheduler's I/O thread; without worker threads it runs on the issuing thread.
#pragma once

#include <atomic>

#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/io/containers/container_registry.h"
#include "keel/io/read/block_read_scheduler.h"
#include "keel/io/read/read_request.h"
#include "keel/io/read/request_node_pool.h"
#include "keel/base/lock.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/thread_object.h"

namespace keel {

class ReadRequestDispatcher : public Runnable {
 public:
  explicit ReadRequestDispatcher(bool multithreaded);
  ReadRequestDispatcher(const ReadRequestDispatcher&) = delete;
  ReadRequestDispatcher& operator=(const ReadRequestDispatcher&) = delete;
  // Stops and joins both threads.
  ~ReadRequestDispatcher() override;

  // Carves the scheduler's buffers and starts the I/O and completion threads (when
  // multithreaded). Requests submitted before wait for it.
  void Start();

  // Mounts a container for reads; listeners are told of each mount.
  OperationStatus* Mount(OperationStatus* out, const MountArguments& args, const uint32 keyId[4],
                         const AesKey& key);
  void GetMountedContainers(GrowableArray<MountedContainerInfo>* out);
  bool ContainsChunk(const ChunkId& id) { return scheduler_.containers.ContainsChunk(id); }
  // The chunk's length as reads find it; code 11 for the zero id (without taking the
  // registry's lock), 8 when no container holds it.
  StatusOrValue<int64> GetChunkSize(const ChunkId& id);
  // Triggers the completion thread's wake event when the threads run.
  void WakeIfRunning();

  // Hands the batch's requests over (the batch is left empty) and wakes the service; with no
  // threads it returns once they are all complete. An empty batch with a group finishes the
  // group at once.
  void SubmitBatch(ReadBatch& batch, ReadRequestGroup* group);
  void RequestStop();
  // Runs the group's callable, triggers its event, releases its completion event's tasks and
  // gives the node back.
  static void FinishRequestGroup(ReadRequestGroup* group);

  // Nodes of the pools; the memory-trim hook frees the blocks of an idle pool.
  ReadRequest* AllocateRequest() {
    ReadRequest* request = requestPool_.Allocate();
    request->owner = this;
    return request;
  }
  void FreeRequest(ReadRequest* request) { requestPool_.Free(request); }
  ReadRequestGroup* AllocateGroup();
  void ReleaseIdleRequestNodeBlocks();
  int32 RequestNodesInUse() { return requestPool_.InUse(); }
  int32 RequestNodeBlocks() { return requestPool_.BlockCount(); }
  int32 GroupNodeBlocks() { return groupPool_.BlockCount(); }

  uint32 Run() override;  // the completion thread
  void Stop() override { RequestStop(); }

  // Told of blocks whose bytes differ from their stored digest (their reads fail with 9).
  DigestMismatchListeners& DigestMismatchListenerList() { return digestMismatchListeners_; }
  Lock& ListenerLock() { return listenerLock_; }
  CallbackList<void(const MountedContainerInfo&)>& MountListeners() { return mountListeners_; }
  int64 BytesDelivered() const { return bytesDelivered_.load(); }
  bool IsMultithreaded() const { return multithreaded_; }

 private:
  void Wake();
  void ProcessSubmissions();
  void CompleteRequest(ReadRequest* request, int32 result);
  void CompleteDrained();
  // Completes the requests of a list linked through next: failed ones with their code.
  void CompleteList(ReadRequest* request);

  // First, so that they outlive every request the members below complete.
  RequestNodePool<ReadRequest> requestPool_;
  RequestNodePool<ReadRequestGroup> groupPool_;
  bool multithreaded_;
  // Given back after everything declared below them (the scheduler) is gone.
  PooledEventHolder completionWake_{0};
  PooledEventHolder ioWake_{0};
  Lock listenerLock_;
  DigestMismatchListeners digestMismatchListeners_;
  BlockReadScheduler scheduler_;
  ThreadObject* completionThread_ = nullptr;
  Lock submissionLock_;
  ReadRequest* submittedFirst_ = nullptr;
  ReadRequest* submittedLast_ = nullptr;
  std::atomic<uint8> stopRequested_{0};
  Lock mountListLock_;
  GrowableArray<MountedContainerInfo> mountedContainers_;
  CallbackList<void(const MountedContainerInfo&)> mountListeners_;
  int64 outstanding_ = 0;  // only the thread that completes requests changes it
  std::atomic<int64> bytesDelivered_{0};
};

// The process-wide dispatcher. Create replaces any earlier one.
class ReadRequestDispatcherHolder {
 public:
  ReadRequestDispatcherHolder();
  virtual ~ReadRequestDispatcherHolder();

  static OperationStatus* CreateGlobal(OperationStatus* out);
  static void DestroyGlobal();
  static bool Exists();
  // Null until CreateGlobal.
  static ReadRequestDispatcher* GetDispatcher();

  ReadRequestDispatcher* dispatcher;
};

}  // namespace keel
