// NameFilterSet: denied names, allowed names and a deny-all switch, each entry remembering the
// sources (names) that put it there, so that removing a source takes back what it added.
#pragma once

#include <utility>

#include "keel/base/check.h"
#include "keel/base/name_value.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Listed is NameValue or WideString (compared without case). A name passes when no deny-all
// source is present, the allowed names are empty or hold it, and the denied names do not.
// Every change (an entry or a deny-all source that appears or goes) is broadcast on changed
// once the change is complete, unless batching is set: compound changes set it and broadcast
// once at their end. A set belongs to one thread at a time.
template <typename Listed>
class NameFilterSet {
 public:
  using Sources = GrowableArray<NameValue>;
  using EntryMap = HashMap<Listed, Sources>;

  EntryMap deniedNames;
  EntryMap allowedNames;
  Sources denyAllSources;
  CallbackList<void()> changed;
  bool batching = false;

  bool Passes(const Listed& name) const {
    if (denyAllSources.Count() != 0) return false;
    if (!allowedNames.IsEmpty() && !allowedNames.Contains(name)) return false;
    return !deniedNames.Contains(name);
  }

  bool HasEntries() const { return !deniedNames.IsEmpty() || !allowedNames.IsEmpty() || denyAllSources.Count() != 0; }

  // Every source once, in the order met: denied entries, allowed entries, deny-all sources.
  Sources CollectNames() const {
    Sources names;
    for (const EntryMap* map : {&deniedNames, &allowedNames}) {
      const int32 count = map->Count();
      for (const auto& entry : *map) {
        KEEL_CHECK_MSG(map->Count() == count, "a name filter set changed while its names were collected");
        for (const NameValue& source : entry.value) names.AddUnique(source);
      }
    }
    for (const NameValue& source : denyAllSources) names.AddUnique(source);
    return names;
  }

  // The adds append the source (a source may be listed as often as it was added); they report
  // a change, and broadcast it, when an entry or a deny-all source appears.
  bool AddDenied(const Listed& name, const NameValue& source) { return Announce(AddTo(deniedNames, name, source)); }
  bool AddAllowed(const Listed& name, const NameValue& source) { return Announce(AddTo(allowedNames, name, source)); }
  bool AddDenyAll(const NameValue& source) {
    const bool appeared = denyAllSources.FindIndex(source) == -1;
    denyAllSources.Add(source);
    return Announce(appeared);
  }

  // Appends every source of other's entries and deny-all list to this set's, as the adds do;
  // whether an entry or deny-all source appeared.
  bool Merge(const NameFilterSet& other) {
    if (&other == this) return false;
    bool appeared = false;
    for (const auto& entry : other.deniedNames) appeared |= AddAllTo(deniedNames, entry.key, entry.value);
    for (const auto& entry : other.allowedNames) appeared |= AddAllTo(allowedNames, entry.key, entry.value);
    for (const NameValue& source : other.denyAllSources) {
      if (denyAllSources.FindIndex(source) == -1) appeared = true;
      denyAllSources.Add(source);
    }
    return Announce(appeared);
  }

  // Takes every occurrence of the source out of every entry and the deny-all list; an entry
  // left without sources goes. Whether an entry or deny-all source went.
  bool RemoveSource(const NameValue& source) {
    bool removed = RemoveFrom(deniedNames, source);
    removed |= RemoveFrom(allowedNames, source);
    removed |= denyAllSources.Remove(source) > 0;
    return Announce(removed);
  }

  bool RemoveSources(const Sources& sources) {
    const bool saved = batching;
    batching = true;
    bool removed = false;
    const int32 count = sources.Count();
    for (int32 i = 0; i < count; ++i) {
      KEEL_CHECK_MSG(sources.Count() == count, "the sources changed while they were removed");
      const NameValue source = sources[i];
      removed |= RemoveSource(source);
    }
    batching = saved;
    return Announce(removed);
  }

  bool RemoveSourcesAndMerge(const Sources& sources, const NameFilterSet& other) {
    const bool saved = batching;
    batching = true;
    bool result = RemoveSources(sources);
    result |= Merge(other);
    batching = saved;
    return Announce(result);
  }

 private:
  bool Announce(bool change) {
    if (change && !batching) changed.Broadcast();
    return change;
  }

  static bool AddTo(EntryMap& map, const Listed& name, const NameValue& source) {
    Sources* list = map.Find(name);
    const bool appeared = list == nullptr;
    if (appeared) list = map.Add(name, Sources());
    list->Add(source);
    return appeared;
  }

  static bool AddAllTo(EntryMap& map, const Listed& name, const Sources& sources) {
    Sources* list = map.Find(name);
    const bool appeared = list == nullptr;
    if (appeared) list = map.Add(name, Sources());
    for (const NameValue& source : sources) list->Add(source);
    return appeared;
  }

  static bool RemoveFrom(EntryMap& map, const NameValue& source) {
    GrowableArray<int32> emptied;
    const int32 count = map.Count();
    for (auto it = map.begin(); it != map.end(); ++it) {
      KEEL_CHECK_MSG(map.Count() == count, "a name filter set changed while a source was removed");
      it->value.Remove(source);
      if (it->value.Count() == 0) emptied.Add(it.Id());
    }
    for (const int32 id : emptied) map.RemoveById(id);
    return emptied.Count() > 0;
  }
};

}  // namespace keel
