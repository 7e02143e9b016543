// NativeThread: one joinable operating-system thread (a pthread), and the attributes a thread
// sets on itself: its name, priority and processor affinity; sleeping and yielding.
#pragma once

#include <pthread.h>

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// The library's thread priority codes. Priorities are best effort: they become nice values
// of the thread, and a raise the process may not make is left out without a word.
enum ThreadPriority : int32 {
  kThreadPriorityNormal = 0,
  kThreadPriorityAboveNormal = 1,
  kThreadPriorityBelowNormal = 2,
  kThreadPriorityHighest = 3,
  kThreadPriorityLowest = 4,
  kThreadPrioritySlightlyBelowNormal = 5,
  kThreadPriorityTimeCritical = 6,
};

// The affinity mask that leaves a thread on every processor it may use.
inline constexpr uint64 kAllProcessorsMask = ~uint64{0};

// There is no way to suspend or kill a running thread here: the owner of a NativeThread asks
// its body to return and joins it. The object belongs to its owner; the thread itself may use
// it (to detach itself, say) only once the owner has seen Start return.
class NativeThread {
 public:
  NativeThread() = default;
  // Joins a thread that is still joinable (detaches it when this runs on that thread), so
  // that no thread is left to process exit. Owners tell the body to return first.
  ~NativeThread();
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  // Runs entry(context) on a new thread with a stack of at least stackSize bytes (0: the
  // system's default). False, with no thread, when the system could not make one or this
  // object already has one.
  bool Start(void (*entry)(void* context), void* context, uint64 stackSize);
  // Waits for the thread to end. A thread joining itself is a checked error.
  void Join();
  // Lets the thread end on its own; for a thread whose owner is destroyed on that thread.
  void Detach();

  // Whether Start made a thread that was neither joined nor detached.
  bool IsJoinable() const { return joinable_; }
  // Whether the caller is this object's thread.
  bool IsCurrentThread() const;

 private:
  static void* Launch(void* self);

  pthread_t handle_{};
  void (*entry_)(void* context) = nullptr;
  void* context_ = nullptr;
  bool joinable_ = false;
  // The new thread's stack as Start read it; the thread waits for it before its entry runs.
  uintptr_t stackLowest_ = 0;
  uint64 stackBytes_ = 0;
  std::atomic<bool> stackRead_{false};
};

// Names the calling thread: the name's UTF-8 form cut to the 15 bytes the system keeps (at a
// character boundary). An empty or null name leaves the name unchanged.
void SetCurrentThreadName(const char16* name);
// The calling thread's name as the system keeps it, in UTF-8 (out holds at least 16 bytes).
void GetCurrentThreadName(char8* out, int32 capacity);
// The size in bytes of the calling thread's stack; 0 when the system does not tell.
uint64 CurrentThreadStackSize();
// The lowest address of the calling thread's stack (it grows down towards it) and its size in
// bytes; both 0 when the system does not tell. On a thread NativeThread started this makes no
// C runtime heap allocation (the system's own query makes one, which would give the thread a
// heap arena of its own: 64 MiB of address space).
void CurrentThreadStackBounds(uintptr_t* lowest, uint64* bytes);
// Applies a ThreadPriority code to the calling thread (unknown codes count as normal).
void SetCurrentThreadPriority(int32 priority);
// Restricts the calling thread to the processors of the mask (bit n = processor n). All bits
// set, or a mask without any processor the process may use, leaves the thread as it is;
// returns whether the thread now runs under the mask.
bool SetCurrentThreadAffinity(uint64 mask);

// Sleeps for the time (seconds); 0 or less gives the processor to another thread instead.
void SleepSeconds(float seconds);

}  // namespace keel
