/*
 * Keeps (name, pointer) pairs in registration order and walks them backwards to answer lookups,
 * newest first. Changes take the write lock, and listeners are told afterwards under a second lock
 * shared by both kinds of broadcast.
 */
#include "keel/io/cache/extension_registry.h"

#include "keel/base/check.h"

namespace keel {

ExtensionRegistry& ExtensionRegistry::Get() {
  static ExtensionRegistry registry;
  return registry;
}

// The caller holds lock_, for reading or writing; the index is good only until it is released.
int32 ExtensionRegistry::FindPair(const NameValue& name, const void* implementation) const {
  for (int32 i = 0; i < entries_.Count(); ++i) {
    if (entries_[i].name == name && entries_[i].implementation == implementation) return i;
  }
  return -1;
}

int32 ExtensionRegistry::GetCount(const NameValue& name) {
  ScopedReadLock hold(lock_);
  int32 count = 0;
  for (const Entry& entry : entries_) count += entry.name == name ? 1 : 0;
  return count;
}

// The index counts matching entries only: with a:p1, b:p3, a:p2 stored, index 1 of a skips p3 and
// gives p1.
void* ExtensionRegistry::GetImplementation(const NameValue& name, int32 index) {
  if (index < 0) return nullptr;
  ScopedReadLock hold(lock_);
  int32 seen = 0;
  for (int32 i = entries_.Count() - 1; i >= 0; --i) {
    if (entries_[i].name == name && seen++ == index) return entries_[i].implementation;
  }
  return nullptr;
}

void ExtensionRegistry::Snapshot(const NameValue& name, GrowableArray<void*>* out) {
  out->Reset();
  ScopedReadLock hold(lock_);
  for (int32 i = entries_.Count() - 1; i >= 0; --i) {
    if (entries_[i].name == name) out->Add(entries_[i].implementation);
  }
}

void ExtensionRegistry::Register(const NameValue& name, void* implementation) {
  KEEL_CHECK_MSG(implementation != nullptr, "registering a null implementation");
  {
    // Search and insertion share one write lock, so two threads cannot both add the same pair.
    ScopedWriteLock hold(lock_);
    if (FindPair(name, implementation) < 0) entries_.Add(Entry{name, implementation});
  }
  ScopedLock told(broadcastLock_);
  onRegistered_.Broadcast(name, implementation);
}

void ExtensionRegistry::Unregister(const NameValue& name, void* implementation) {
  {
    ScopedWriteLock hold(lock_);
    const int32 index = FindPair(name, implementation);
    if (index >= 0) entries_.RemoveAt(index);
  }
  ScopedLock told(broadcastLock_);
  onUnregistered_.Broadcast(name, implementation);
}

}  // namespace keel
