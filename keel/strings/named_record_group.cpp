/*
 * Makes a group and takes the list's reference on it before appending it.
 */
#include "keel/strings/named_record_group.h"

namespace keel {

NamedRecordGroup* AddNamedChild(NamedRecordGroup::GroupList& children, const WideString& name) {
  auto* group = new NamedRecordGroup(&children, name);
  group->AddRef();
  children.Add(group);
  return group;
}

}  // namespace keel
