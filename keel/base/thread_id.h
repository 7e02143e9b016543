// The calling thread's id (the kernel's thread id, cached per thread), the record of which
// thread is the main thread, and the processor count. Ids are what the thread registry and the
// log print.
#pragma once

#include <atomic>

#include "keel/base/types.h"

// Inside the library the main-thread record is hidden data that the inline tests read directly;
// callers outside it (executables, other modules) go through the exported functions instead.
// Exported data that an executable reads is copied into the executable, so hidden data plus
// accessors is the form that keeps a single record.
#if defined(KEEL_BUILDING_LIBRARY)
#define KEEL_THREAD_ID_INLINE inline __attribute__((visibility("hidden")))
#else
#define KEEL_THREAD_ID_INLINE inline
#endif

namespace keel {

namespace thread_id_internal {
// The calling thread's id once it has asked, else 0 (kernel ids are never 0). Initial-exec and
// constant-initialised, so a read is one load relative to the thread pointer.
extern __attribute__((tls_model("initial-exec"))) constinit thread_local uint32 t_threadId;
uint32 FetchThreadId();
// The main-thread record for callers outside the library.
uint32 LoadMainThreadId();
bool CallerIsMainThread();
#if defined(KEEL_BUILDING_LIBRARY)
// The main thread's id; 0 until recorded.
extern __attribute__((visibility("hidden"))) std::atomic<uint32> g_mainThreadId;
// The main thread's thread pointer, which identifies a running thread as its id does but needs
// no offset from the global offset table to read (a thread-local variable of a shared library
// does): 0 until recorded, kMainThreadEnded once the recorded thread has ended, whose thread
// pointer a new thread may be given.
extern __attribute__((visibility("hidden"))) std::atomic<uintptr_t> g_mainThreadPointer;
inline constexpr uintptr_t kMainThreadEnded = 1;
inline uintptr_t CallerThreadPointer() {
  return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
}
#endif
}  // namespace thread_id_internal

// Inline: the log and the thread-bound objects ask it often.
inline uint32 CurrentThreadId() {
  const uint32 id = thread_id_internal::t_threadId;
  return __builtin_expect(id != 0, 1) ? id : thread_id_internal::FetchThreadId();
}

// Records the calling thread as the process's main thread; the host does this first thing.
void RecordMainThread();
// Whether the main thread has been recorded, and its id (0 until then; once recorded it stays,
// also after that thread has ended).
KEEL_THREAD_ID_INLINE uint32 MainThreadId() {
#if defined(KEEL_BUILDING_LIBRARY)
  return thread_id_internal::g_mainThreadId.load(std::memory_order_acquire);
#else
  return thread_id_internal::LoadMainThreadId();
#endif
}
KEEL_THREAD_ID_INLINE bool IsMainThreadKnown() { return MainThreadId() != 0; }
// True on the main thread, and on every thread while the main thread is not known. Console
// variable reads ask it on every read: inside the library it is two loads and no call.
KEEL_THREAD_ID_INLINE bool IsInMainThread() {
#if defined(KEEL_BUILDING_LIBRARY)
  const uintptr_t recorded = thread_id_internal::g_mainThreadPointer.load(std::memory_order_acquire);
  return recorded == 0 || recorded == thread_id_internal::CallerThreadPointer();
#else
  return thread_id_internal::CallerIsMainThread();
#endif
}

// Number of processors this process may run on (at least 1).
int32 ProcessorCount();

// Reports that a thread used an object bound to another thread (a line on the debug output,
// with the calling thread's id); the caller then refuses the call.
void ReportWrongThreadUse();

}  // namespace keel

#undef KEEL_THREAD_ID_INLINE
