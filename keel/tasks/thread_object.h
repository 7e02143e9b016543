// ThreadObject: the thread that runs a Runnable, made by ThreadObject::Create as a real thread
// or, while the process runs without threads, as a ticked (or deferred) thread.
#pragma once

#include <atomic>

#include "keel/base/native_thread.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/tasks/runnable.h"

namespace keel {

// Creation flags.
enum ThreadCreateFlags : uint8 {
  // The thread waits at a start gate before its body runs, until Suspend(false) opens it.
  kThreadCreateSuspended = 1,
};

// What GetThreadKind answers.
enum ThreadKind : int32 {
  kThreadKindReal = 0,
  kThreadKindTicked = 1,
  kThreadKindDeferred = 2,
};

// The thread id no thread has: the answer where there is no thread.
inline constexpr uint32 kNoThreadId = 0xFFFFFFFFu;

// Every thread the library starts is one of these, registered by its id in the ThreadRegistry
// for as long as its body runs (a ticked thread for as long as it exists).
//
// Linux has no way to suspend or kill a running thread, so a real thread keeps to this: a
// thread created suspended waits at a start gate until it is resumed; suspending a thread
// that is already running only logs and returns; Kill asks the runnable to stop (and cancels a
// start gate that was never opened, so that the body does not run) and, when asked to wait,
// joins the thread. Deleting a thread object whose body still runs does the same as
// Kill(true), so no thread outlives its object (except one that deletes its own object, which
// is left to end by itself).
class ThreadObject {
 public:
  virtual ~ThreadObject();
  ThreadObject(const ThreadObject&) = delete;
  ThreadObject& operator=(const ThreadObject&) = delete;

  // A new thread running the runnable, or null. With threads: a real thread (a null runnable
  // is a checked error). Without: a ticked thread, or null when the runnable has no
  // single-thread interface. Priority is a ThreadPriority code; the affinity mask has one bit
  // per processor (kAllProcessorsMask: any); flags are ThreadCreateFlags.
  static ThreadObject* Create(Runnable* runnable, const char16* name, uint32 stackSize = 0,
                              int32 priority = kThreadPriorityNormal,
                              uint64 affinityMask = kAllProcessorsMask, uint8 flags = 0);
  // The same, except that without threads and where the command line allows deferred
  // creation it makes a deferred thread, which becomes a real one at StartDeferredThreads
  // (and a real thread once they have started).
  static ThreadObject* CreateWithDeferral(Runnable* runnable, const char16* name,
                                          uint32 stackSize = 0,
                                          int32 priority = kThreadPriorityNormal,
                                          uint64 affinityMask = kAllProcessorsMask,
                                          uint8 flags = 0);

  // Creates the thread of the object in *slot (one not created yet), with Create's parameters.
  // On success the slot keeps it; when creation fails the object is deleted and the slot set
  // to null. An empty slot is a checked error.
  static void CreateInSlot(ThreadObject** slot, Runnable* runnable, const char16* name,
                           uint32 stackSize = 0, int32 priority = kThreadPriorityNormal,
                           uint64 affinityMask = kAllProcessorsMask, uint8 flags = 0);

  // Suspend(false) resumes a thread created suspended; see the class comment for the rest.
  virtual void Suspend(bool suspend) = 0;
  // Stops the thread (see the class comment); true when it was stopped or asked to stop.
  virtual bool Kill(bool wait) = 0;
  // Returns once the body has returned (a ticked thread: leaves the registry).
  virtual void WaitForCompletion() = 0;
  // One step of a ticked thread; nothing for a real one.
  virtual void Tick() {}
  // Starts the real thread of a deferred thread; nothing for the other kinds.
  virtual void StartDeferred() {}
  ThreadKind GetThreadKind() const { return kind_; }

  const WideString& Name() const { return name_; }
  Runnable* GetRunnable() const { return runnable_; }
  uint64 AffinityMask() const { return affinityMask_; }
  // The operating system's id of the thread; for a ticked thread the id it made for itself
  // (bit 31 set).
  uint32 ThreadId() const { return threadId_; }
  // Whether the thread's body has returned (never, for a ticked thread).
  bool HasFinished() const { return finished_.load(std::memory_order_acquire); }

 protected:
  explicit ThreadObject(ThreadKind kind) : kind_(kind) {}

  // Sets the thread up and starts it; false when there is none. Create deletes the object
  // then.
  virtual bool CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize,
                              int32 priority, uint64 affinityMask, uint8 flags) = 0;

  // Takes the object out of the process's thread registry, unless the registry is gone.
  void LeaveRegistry();
  void MarkFinished() { finished_.store(true, std::memory_order_release); }

  WideString name_;
  Runnable* runnable_ = nullptr;
  uint64 affinityMask_ = kAllProcessorsMask;
  uint32 threadId_ = 0;

 private:
  // Makes the object of the right kind and creates it; deletes it on failure.
  static ThreadObject* Finish(ThreadObject* thread, Runnable* runnable, const char16* name,
                              uint32 stackSize, int32 priority, uint64 affinityMask,
                              uint8 flags);

  const ThreadKind kind_;
  std::atomic<bool> finished_{false};
};

// Whether the command line allows deferred thread creation (-DeferThreadCreation), decided
// once. Asking before the command line is set is a checked error.
bool IsDeferredThreadCreationAllowed();
// Whether StartDeferredThreads has run; it never goes back to false.
bool AreDeferredThreadsStarted();
// Gives every deferred thread its real thread, when deferred creation is allowed.
void StartDeferredThreads();

}  // namespace keel
