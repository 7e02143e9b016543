// The registry of callables by id.
#include "keel/text/localization/text_table_registry.h"

#include <utility>

#include "keel/base/check.h"

namespace keel {

// Stores callables by id for the whole process, with one lock around the map. Register keeps a
// copy and empties the caller's, and Find hands a copy back, so running one never needs the lock.
void TextTableRegistry::Register(const NameValue& id, TextTableCallable&& value) {
  KEEL_CHECK_MSG(value.IsBound(), "an unbound callable is registered");
  {
    ScopedLock hold(lock_);
    KEEL_CHECK_MSG(callables_.LookupId(id) == -1, "a text-table callable id is registered twice");
    callables_.Add(id, TextTableCallable(value));
  }
  value.Unbind();
}

void TextTableRegistry::Unregister(const NameValue& id) {
  // Declared before the lock guard, so it is destroyed after the lock is released and its
  // destructor runs outside it.
  TextTableCallable removed;
  ScopedLock hold(lock_);
  callables_.RemoveAndCopyOut(id, removed);
}

void TextTableRegistry::Find(TextTableCallable& out, const NameValue& id) const {
  // The old callable is destroyed rather than overwritten: a holder handed in bound would
  // otherwise leak what it held.
  out.Unbind();
  TextTableCallable copy;
  {
    ScopedLock hold(lock_);
    if (const TextTableCallable* found = callables_.Find(id)) copy = *found;
  }
  out = std::move(copy);
}

TextTableRegistry* GetTextTableRegistry() {
  static TextTableRegistry registry;
  return &registry;
}

void RegisterTextTableCallable(NameValue id, const TextTableCallable& value) {
  // Register unbinds what it is given, so it gets a copy and the caller's callable stays bound.
  TextTableCallable copy(value);
  GetTextTableRegistry()->Register(id, std::move(copy));
}

void UnregisterTextTableCallable(NameValue id) { GetTextTableRegistry()->Unregister(id); }

void FindTextTableCallable(TextTableCallable& out, NameValue id) {
  GetTextTableRegistry()->Find(out, id);
}

}  // namespace keel
