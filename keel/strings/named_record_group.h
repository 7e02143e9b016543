// NamedRecordGroup: a named group that lives in its owner's list of groups, counted by the
// references its holders keep; AddNamedChild makes one and files it in such a list.
#pragma once

#include <utility>

#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The use count is plain: a group, its list and its holders stay on one thread. A group knows
// the list it was filed in. Derived classes add the records a group holds.
class NamedRecordGroup : public IntrusiveCounted<RefMode::kSingleThreaded> {
 public:
  using GroupList = GrowableArray<NamedRecordGroup*>;

  // Unreferenced (use count 0).
  NamedRecordGroup(GroupList* owner, WideString name) : owner_(owner), name_(std::move(name)) {}

  GroupList* Owner() const { return owner_; }
  const WideString& Name() const { return name_; }

 private:
  GroupList* owner_;
  WideString name_;
};

// A new group named name, appended to children, whose entry holds it (use count 1): the
// list's owner releases every group it holds as it lets them go.
NamedRecordGroup* AddNamedChild(NamedRecordGroup::GroupList& children, const WideString& name);

}  // namespace keel
