// ExtensionRegistry: the process-wide directory in which pluggable implementations register
// an interface pointer under a name and their users find them by name and index.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/base/read_write_lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Several implementations may share a name; a (name, pointer) pair is held once. Modules
// register while other threads look implementations up, so the entries sit behind a
// reader/writer lock; lookups only read. Listeners are told after that lock is left, one
// broadcast at a time, so a listener may look the registry up (or register) itself. Adding
// and removing listeners is the caller's to keep apart from registrations.
class ExtensionRegistry {
 public:
  using Listeners = CallbackList<void(const NameValue&, void*)>;

  ExtensionRegistry() = default;
  ExtensionRegistry(const ExtensionRegistry&) = delete;
  ExtensionRegistry& operator=(const ExtensionRegistry&) = delete;
  virtual ~ExtensionRegistry() = default;

  // The process-wide registry, made on first use.
  static ExtensionRegistry& Get();

  virtual int32 GetCount(const NameValue& name);
  // The index-th implementation of the name, the most recently registered first; null at or
  // past the count (another thread may have unregistered one since the count was asked).
  virtual void* GetImplementation(const NameValue& name, int32 index);
  // Adds the pair unless it is present, then tells onRegistered (in both cases).
  virtual void Register(const NameValue& name, void* implementation);
  // Removes the pair when present, then tells onUnregistered (in both cases).
  virtual void Unregister(const NameValue& name, void* implementation);
  // Every implementation of the name in GetImplementation's order, read in one step: the
  // form to use where the count and the indices must agree.
  void Snapshot(const NameValue& name, GrowableArray<void*>* out);

  Listeners& OnRegistered() { return onRegistered_; }
  Listeners& OnUnregistered() { return onUnregistered_; }

 private:
  struct Entry {
    NameValue name;
    void* implementation;
  };
  int32 FindPair(const NameValue& name, const void* implementation) const;

  ReadWriteLock lock_;
  GrowableArray<Entry> entries_;  // in registration order
  Lock broadcastLock_;            // one broadcast at a time; re-entrant for listeners
  Listeners onRegistered_;
  Listeners onUnregistered_;
};

}  // namespace keel
