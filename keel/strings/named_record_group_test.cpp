#include "keel/strings/named_record_group.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

std::u16string Units(const WideString& text) { return text.Chars(); }

// The list's owner: it releases what it holds.
struct GroupOwner {
  ~GroupOwner() {
    for (NamedRecordGroup* group : groups) group->Release();
  }
  NamedRecordGroup::GroupList groups;
};

TEST(NamedRecordGroupTest, AddNamedChildFilesAGroupThatItsListHolds) {
  GroupOwner owner;
  WideString name(u"Meshes");
  NamedRecordGroup* first = AddNamedChild(owner.groups, name);
  name = WideString(u"changed");  // the group keeps its own copy
  NamedRecordGroup* second = AddNamedChild(owner.groups, WideString(u"Textures"));
  ASSERT_EQ(owner.groups.Count(), 2);
  EXPECT_EQ(owner.groups[0], first);
  EXPECT_EQ(owner.groups[1], second);
  for (NamedRecordGroup* group : owner.groups) {
    EXPECT_EQ(group->Owner(), &owner.groups);
    EXPECT_EQ(group->RefCount(), 1);
  }
  EXPECT_EQ(Units(first->Name()), u"Meshes");
  EXPECT_EQ(Units(second->Name()), u"Textures");

  // A holder beside the list keeps a group alive after the list lets it go.
  second->AddRef();
  EXPECT_EQ(owner.groups[1]->Release(), 1);
  owner.groups.RemoveAt(1, 1, true);
  EXPECT_EQ(Units(second->Name()), u"Textures");
  EXPECT_EQ(second->Release(), 0);
}

TEST(NamedRecordGroupDeathTest, DestroyingAHeldGroupIsACheckedError) {
  EXPECT_DEATH(
      {
        NamedRecordGroup::GroupList groups;
        NamedRecordGroup* group = AddNamedChild(groups, WideString(u"held"));
        delete group;  // the list still holds it
      },
      "destroyed while referenced");
}

}  // namespace
}  // namespace keel
