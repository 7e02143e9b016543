// NamedEntryRegistry: shared entries found two ways, by name and by lookup key, through two
// indexes that each hold a reference to every entry and that the registry keeps in step.
#pragma once

#include <utility>

#include "keel/base/check.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// An entry type gives its name, compared exactly:
//   const WideString& Name() const;
// and either one lookup key (a string with the hash its owner computed)
//   const WideStringWithHash& LookupKey() const;
// or a list of them
//   const GrowableArray<WideStringWithHash>& LookupKeys() const;
// Several entries may share a name or a lookup key: adding never replaces in either index. A
// registry and its entries (single-threaded references) belong to one thread at a time.
template <typename Entry>
class NamedEntryRegistry {
 public:
  using EntryRef = CountedRef<Entry, RefMode::kSingleThreaded>;
  using NameIndex = HashMap<WideString, EntryRef, WideStringExactRules>;
  using LookupIndex = HashMap<WideStringWithHash, EntryRef>;
  static constexpr bool kHasKeyList = requires(const Entry& e) { e.LookupKeys(); };

  const NameIndex& Names() const { return names_; }
  const LookupIndex& Lookups() const { return lookups_; }
  int32 Count() const { return names_.Count(); }

  // Registers the entry in both indexes (an empty reference is a checked error).
  void Add(const EntryRef& entry) {
    KEEL_CHECK_MSG(!entry.IsEmpty(), "registering an empty entry");
    names_.AddNew(entry->Name(), entry);
    ForEachKey(*entry, [&](const WideStringWithHash& key) { lookups_.AddNew(key, entry); });
  }

  // The entries under a name or a lookup key, newest first (oldest first with keepOrder),
  // appended to out.
  int32 FindAllByName(const WideString& name, GrowableArray<EntryRef>& out, bool keepOrder = false) const {
    return names_.FindAllValues(name, out, keepOrder);
  }
  int32 FindAllByKey(const WideStringWithHash& key, GrowableArray<EntryRef>& out, bool keepOrder = false) const {
    return lookups_.FindAllValues(key, out, keepOrder);
  }
  // The first entry along the key's chain (the newest) that accept(const Entry&) takes, or an
  // empty reference.
  template <typename Accept>
  EntryRef FindByKey(const WideStringWithHash& key, Accept&& accept) const {
    const EntryRef* found =
        lookups_.FindValueWhere(key, [&](const EntryRef& entry) { return accept(static_cast<const Entry&>(*entry)); });
    return found != nullptr ? *found : EntryRef();
  }
  EntryRef FindByName(const WideString& name) const {
    const EntryRef* found = names_.Find(name);
    return found != nullptr ? *found : EntryRef();
  }

  // Removes the element of the index whose key matches and whose entry is that very object;
  // 1, or 0 when there is none. Other entries under the same key stay.
  template <typename Index>
  static int32 RemovePair(Index& index, const typename Index::KeyType& key, const EntryRef& entry) {
    for (typename Index::KeyCursor cursor(index, key); cursor.IsValid(); cursor.Advance()) {
      if (cursor.Value().Get() == entry.Get()) {
        index.RemoveById(cursor.Id());
        return 1;
      }
    }
    return 0;
  }

  // Becomes a copy of other whose entries are its own: each of other's entries is copied once
  // (copy(const Entry&) -> EntryRef) and put where other has it, so both indexes keep other's
  // ids and chain order. For owners that change their entries in place.
  template <typename Copy>
  void CopyWithOwnEntries(const NamedEntryRegistry& other, Copy&& copy) {
    names_ = other.names_;
    lookups_ = other.lookups_;
    HashMap<const Entry*, EntryRef> copies;
    copies.Reserve(names_.Count());
    const auto own = [&](EntryRef& entry) {
      const EntryRef* made = copies.Find(entry.Get());
      if (made == nullptr) made = copies.Add(entry.Get(), copy(static_cast<const Entry&>(*entry)));
      entry = *made;
    };
    for (auto& pair : names_) own(pair.value);
    for (auto& pair : lookups_) own(pair.value);
  }

  // Takes the entry out of both indexes; false when it was not registered under its name.
  bool Remove(const EntryRef& entry) {
    const EntryRef keep = entry;  // the indexes may hold the caller's last other reference
    if (RemovePair(names_, keep->Name(), keep) == 0) return false;
    ForEachKey(*keep, [&](const WideStringWithHash& key) { RemovePair(lookups_, key, keep); });
    return true;
  }

  // Puts the replacement where the old entry was registered: under the old entry's name and
  // keys it goes, under the replacement's it comes.
  void ReplaceEntry(const EntryRef& old, const EntryRef& replacement) {
    KEEL_CHECK_MSG(!old.IsEmpty() && !replacement.IsEmpty(), "replacing with or by an empty entry");
    const EntryRef keepOld = old;
    const EntryRef keepNew = replacement;
    ForEachKey(*keepOld, [&](const WideStringWithHash& key) { RemovePair(lookups_, key, keepOld); });
    ForEachKey(*keepNew, [&](const WideStringWithHash& key) { lookups_.AddNew(key, keepNew); });
    RemovePair(names_, keepOld->Name(), keepOld);
    names_.AddNew(keepNew->Name(), keepNew);
  }

  // The entry registered under the key that accept(const Entry&) takes: when same(const Entry&)
  // says it already holds what the caller has, update(Entry&) changes it in place; otherwise
  // make(const Entry& existing) -> EntryRef builds its successor, which replaces it in both
  // indexes. False, with nothing changed, when no entry is registered under the key.
  template <typename Accept, typename Same, typename Update, typename Make>
  bool UpdateEntry(const WideStringWithHash& key, Accept&& accept, Same&& same, Update&& update, Make&& make) {
    const EntryRef existing = FindByKey(key, accept);
    if (existing.IsEmpty()) return false;
    if (same(*existing)) {
      update(*existing);
      return true;
    }
    const EntryRef successor = make(static_cast<const Entry&>(*existing));
    ReplaceEntry(existing, successor);
    return true;
  }

 private:
  template <typename Visit>
  static void ForEachKey(const Entry& entry, Visit&& visit) {
    if constexpr (kHasKeyList) {
      const auto& keys = entry.LookupKeys();
      const int32 count = keys.Count();
      for (int32 i = 0; i < count; ++i) {
        KEEL_CHECK_MSG(keys.Count() == count, "an entry's key list changed while it was registered");
        visit(keys[i]);
      }
    } else {
      visit(entry.LookupKey());
    }
  }

  NameIndex names_;
  LookupIndex lookups_;
};

}  // namespace keel
