// CallableThread: a thread made to run one BoundFunction, kept alive by a counted reference to
// itself while its thread runs; CallableThreadRef, the creator's reference to it.
#pragma once

#include <atomic>
#include <utility>

#include "keel/base/native_thread.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/counted_ref.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/thread_object.h"

namespace keel {

class CallableThreadRef;
class ThreadObject;

class CallableThread final : public Runnable {
 public:
  // Runs the body on a new thread. No thread (as without threads) is a checked error.
  static CallableThreadRef Create(const char16* name, BoundFunction<void()> body,
                                  uint32 stackSize = 0, int32 priority = kThreadPriorityNormal,
                                  uint64 affinityMask = kAllProcessorsMask);

  // Made by Create only (it must be in a counted block); public for that block.
  explicit CallableThread(BoundFunction<void()> body) : body_(std::move(body)) {}
  // Deletes the thread object, if one is still held (on the thread itself that lets the
  // thread end by itself).
  ~CallableThread() override;
  CallableThread(const CallableThread&) = delete;
  CallableThread& operator=(const CallableThread&) = delete;

  // Runs the body, then hands back the thread's reference to this object; that is the last
  // thing the thread does with it.
  uint32 Run() override;
  // The thread's side: waits until the creator has finished setting the object up, then
  // releases the object's reference to itself.
  void ReleaseSelfWhenStarted();

 private:
  friend class CallableThreadRef;

  CountedRef<CallableThread> selfRef_;
  std::atomic<bool> started_{false};
  BoundFunction<void()> body_;
  ThreadObject* thread_ = nullptr;
};

// The creator's reference. Dropping it without StopAndRelease leaves the thread to finish and
// free the object by itself.
class CallableThreadRef {
 public:
  CallableThreadRef() = default;
  CallableThreadRef(CallableThreadRef&& other) noexcept = default;
  // While the held object has a thread, only that thread may replace the reference (a
  // checked error otherwise).
  CallableThreadRef& operator=(CallableThreadRef&& other);
  CallableThreadRef(const CallableThreadRef&) = delete;
  CallableThreadRef& operator=(const CallableThreadRef&) = delete;

  // The thread's id, or kNoThreadId without an object or a thread.
  uint32 GetThreadId() const;
  // An object with a thread is held and the caller is not that thread.
  bool IsOtherThread() const;
  // Waits for the thread, deletes it and drops the reference. Without an object or a thread,
  // and on the thread itself, a checked error.
  void StopAndRelease();

  bool IsEmpty() const { return ref_.IsEmpty(); }

 private:
  friend class CallableThread;
  explicit CallableThreadRef(CountedRef<CallableThread> ref) : ref_(std::move(ref)) {}

  CountedRef<CallableThread> ref_;
};

}  // namespace keel
