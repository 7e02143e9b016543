// ExtensionRegistry: the process-wide directory in which pluggable implementations register
// an interface pointer under a name and their users find them by name and index.
#pragma once

#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/platform/types.h"
#include "keel/strings/name_value.h"

namespace keel {

// Several implementations may share a name; a (name, pointer) pair is held once. The
// registry has no lock: registration happens while modules load and unload, and its callers
// keep it apart from their lookups.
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
  // The index-th implementation of the name, the most recently registered first. An index at
  // or past the count is a checked error.
  virtual void* GetImplementation(const NameValue& name, int32 index);
  // Adds the pair unless it is present, then tells onRegistered (in both cases).
  virtual void Register(const NameValue& name, void* implementation);
  // Removes the pair when present, then tells onUnregistered (in both cases).
  virtual void Unregister(const NameValue& name, void* implementation);

  Listeners& OnRegistered() { return onRegistered_; }
  Listeners& OnUnregistered() { return onUnregistered_; }

 private:
  struct Entry {
    NameValue name;
    void* implementation;
  };
  int32 FindPair(const NameValue& name, const void* implementation) const;

  GrowableArray<Entry> entries_;  // in registration order
  Listeners onRegistered_;
  Listeners onUnregistered_;
};

}  // namespace keel
