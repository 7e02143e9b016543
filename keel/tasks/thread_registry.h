// ThreadRegistry: the process-wide map from thread id to ThreadObject, with the walks over it
// and the name of a thread by id.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/thread_map.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ThreadObject;

// Every call takes the registry's lock; threads register and leave from any thread.
class ThreadRegistry {
 public:
  // The map keeps its first 256 threads inside the registry, so the first registrations
  // allocate nothing; an id is its own hash.
  using Map = ThreadMap<ThreadObject>;

  ThreadRegistry() = default;
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;

  // Registers the thread under id. An id already registered keeps its object, unless that
  // object's body has returned (ids are reused quickly): then the new one replaces it. Without
  // threads, a real thread under an id with bit 31 set (a ticked thread's id) is a checked
  // error.
  void AddThread(uint32 id, ThreadObject* thread);
  // Removes the entry whose object is thread, if there is one.
  void RemoveThread(ThreadObject* thread);
  // Calls the callback for every entry, under the lock, then destroys the callback. An unbound
  // callback, and one that adds or removes entries, are checked errors.
  void ForEachThread(BoundFunction<void(uint32 id, ThreadObject* thread)> callback);
  // The registered thread objects as they are now.
  GrowableArray<ThreadObject*> CollectThreads();
  // Without threads: one Tick for every ticked (or deferred) thread. With threads: nothing.
  void TickTickedThreads();
  // A copy of the registered thread's name; empty when the id is not registered.
  WideString FindThreadName(uint32 id);
  // Whether the map still lives inside the registry (at most 256 threads so far).
  bool KeepsThreadsInline();

 private:
  Lock lock_;
  Map threads_;
};

// The process's registry, made on the first call and never destroyed, so that threads still
// finishing at exit can leave it. Every call marks the registry as in use.
ThreadRegistry& GetThreadRegistry();
bool IsThreadRegistryInUse();
// Whether the process's registry is gone: never, since it outlives every thread.
bool IsThreadRegistryDestroyed();

// The name of the thread with the id: the fixed names of the main thread ("MainThread") and
// of the second named thread ("SecondThread") whether they are registered or not, else the
// registered thread's name, else the empty text.
WideString ThreadNameById(uint32 id);

}  // namespace keel
