// TextTableRegistry: callables registered under ids, which readers of archived texts look up
// to make again what the archive names (generator factories, for one).
#pragma once

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/callbacks/callback.h"
#include "keel/containers/hash_map.h"

namespace keel {

// The registrant and the caller agree on what the argument points to.
using TextTableCallable = Callback<void(void* context)>;

// Any thread may use the registry; callables are copied under its lock and run outside it, so
// a callable may be unregistered while a copy of it runs.
class TextTableRegistry {
 public:
  TextTableRegistry() = default;
  TextTableRegistry(const TextTableRegistry&) = delete;
  TextTableRegistry& operator=(const TextTableRegistry&) = delete;

  // An unbound callable or a taken id is a checked error. value is left unbound.
  void Register(const NameValue& id, TextTableCallable&& value);
  // Destroys the id's callable; nothing when absent.
  void Unregister(const NameValue& id);
  // out (whatever it held destroyed first) becomes a copy of the id's callable, or unbound.
  void Find(TextTableCallable& out, const NameValue& id) const;

 private:
  mutable Lock lock_;
  HashMap<NameValue, TextTableCallable> callables_;
};

// The process's registry, made on first use.
TextTableRegistry* GetTextTableRegistry();
void RegisterTextTableCallable(NameValue id, const TextTableCallable& value);
void UnregisterTextTableCallable(NameValue id);
void FindTextTableCallable(TextTableCallable& out, NameValue id);

}  // namespace keel
