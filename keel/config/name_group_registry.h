// Name group registries: names collected in a plain list and in groups under a primary and a
// secondary key, each change announced to callbacks (once per batch while a merge runs).
#pragma once

#include "keel/base/name_value.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/text_span.h"
#include "keel/strings/wide_string.h"

namespace keel {

// GroupKey is NameValue (NameGroupRegistry) or WideString compared without case
// (TextNameGroupRegistry). A name occurs at most once in the list and in each group, in the
// order it was added; groups are never removed. Every add that changes the registry, a new
// name in a group included, returns true and broadcasts changedCallbacks unless batching is
// set. A registry belongs to one thread at a time.
template <typename GroupKey>
class BasicNameGroupRegistry {
 public:
  using Names = GrowableArray<NameValue>;
  using GroupMap = HashMap<GroupKey, Names>;

  GroupMap primaryGroups;
  GroupMap secondaryGroups;
  Names names;
  CallbackList<void()> changedCallbacks;
  bool batching = false;

  bool AddName(const NameValue& name) { return Announce(AppendUnlessPresent(names, name)); }
  bool AddNameToPrimaryGroup(const NameValue& name, const GroupKey& key) {
    return Announce(AddToGroup(primaryGroups, key, name));
  }
  bool AddNameToSecondaryGroup(const NameValue& name, const GroupKey& key) {
    return Announce(AddToGroup(secondaryGroups, key, name));
  }

  // Everything of other that this registry lacks joins it, announced once at the end.
  bool MergeFrom(const BasicNameGroupRegistry& other) {
    if (&other == this) return false;
    const bool saved = batching;
    batching = true;
    bool changed = false;
    for (const auto& group : other.primaryGroups) {
      for (const NameValue& name : group.value) changed |= AddToGroup(primaryGroups, group.key, name);
    }
    for (const auto& group : other.secondaryGroups) {
      for (const NameValue& name : group.value) changed |= AddToGroup(secondaryGroups, group.key, name);
    }
    for (const NameValue& name : other.names) changed |= AppendUnlessPresent(names, name);
    batching = saved;
    return Announce(changed);
  }

  // The names of a group, or null.
  const Names* PrimaryGroup(const GroupKey& key) const { return primaryGroups.Find(key); }
  const Names* SecondaryGroup(const GroupKey& key) const { return secondaryGroups.Find(key); }

 private:
  bool Announce(bool changed) {
    if (changed && !batching) changedCallbacks.Broadcast();
    return changed;
  }

  static bool AppendUnlessPresent(Names& list, const NameValue& name) {
    const int32 count = list.Count();
    return list.AddUnique(name) == count;
  }

  static bool AddToGroup(GroupMap& groups, const GroupKey& key, const NameValue& name) {
    Names* list = groups.Find(key);
    const bool created = list == nullptr;
    if (created) list = groups.Add(key, Names());
    return AppendUnlessPresent(*list, name) || created;
  }
};

using NameGroupRegistry = BasicNameGroupRegistry<NameValue>;

class TextNameGroupRegistry : public BasicNameGroupRegistry<WideString> {
 public:
  using BasicNameGroupRegistry::AddNameToPrimaryGroup;
  using BasicNameGroupRegistry::AddNameToSecondaryGroup;
  // The key as a text view, or a zero-terminated text (null is the empty key).
  bool AddNameToPrimaryGroup(const NameValue& name, TextSpan key) {
    return AddNameToPrimaryGroup(name, WideString(key.data, key.length));
  }
  bool AddNameToSecondaryGroup(const NameValue& name, TextSpan key) {
    return AddNameToSecondaryGroup(name, WideString(key.data, key.length));
  }
  bool AddNameToPrimaryGroup(const NameValue& name, const char16* key) { return AddNameToPrimaryGroup(name, TextSpan(key)); }
  bool AddNameToSecondaryGroup(const NameValue& name, const char16* key) {
    return AddNameToSecondaryGroup(name, TextSpan(key));
  }
};

}  // namespace keel
