// The calling thread's id (the kernel's thread id, cached per thread), the record of which
// thread is the main thread, and the processor count. Ids are what the thread registry and the
// log print.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

namespace thread_id_internal {
// The calling thread's id once it has asked, else 0 (kernel ids are never 0). Initial-exec and
// constant-initialised, so a read is one load relative to the thread pointer.
extern __attribute__((tls_model("initial-exec"))) constinit thread_local uint32 t_threadId;
uint32 FetchThreadId();
// The main thread's id; 0 until recorded.
extern std::atomic<uint32> g_mainThreadId;
}  // namespace thread_id_internal

// Inline, with the main-thread test: console variable reads ask them on every read.
inline uint32 CurrentThreadId() {
  const uint32 id = thread_id_internal::t_threadId;
  return __builtin_expect(id != 0, 1) ? id : thread_id_internal::FetchThreadId();
}

// Records the calling thread as the process's main thread; the host does this first thing.
void RecordMainThread();
// Whether the main thread has been recorded, and its id (0 until then).
inline uint32 MainThreadId() {
  return thread_id_internal::g_mainThreadId.load(std::memory_order_acquire);
}
inline bool IsMainThreadKnown() { return MainThreadId() != 0; }
// True on the main thread, and on every thread while the main thread is not known. Recording
// caches the main thread's id in its slot, so a slot still 0 is another thread's and the test
// needs no fetch: it stays a leaf, which console variable reads are.
inline bool IsInMainThread() {
  const uint32 mainId = MainThreadId();
  return mainId == 0 || mainId == thread_id_internal::t_threadId;
}

// Number of processors this process may run on (at least 1).
int32 ProcessorCount();

// Reports that a thread used an object bound to another thread (a line on the debug output,
// with the calling thread's id); the caller then refuses the call.
void ReportWrongThreadUse();

}  // namespace keel
