/*
 * Follows three objects through the registry, comparing the listed pointers after construction and
 * after the oldest one has gone.
 */
#include "keel/callbacks/auto_registered_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace keel {
namespace {

std::vector<AutoRegisteredObject*> Listed() {
  std::vector<AutoRegisteredObject*> out;
  for (int32 i = 0; i < AutoRegisteredObject::RegisteredCount(); ++i) {
    out.push_back(AutoRegisteredObject::RegisteredAt(i));
  }
  return out;
}

TEST(AutoRegisteredObjectTest, ObjectsAreListedWhileTheyLiveInTheirOrder) {
  // Everything is measured from this count, as other objects in the process may already be
  // registered.
  const size_t before = Listed().size();
  int served = 7;
  auto a = std::make_unique<AutoRegisteredObject>();
  auto b = std::make_unique<AutoRegisteredObjectFor<int>>(&served);
  auto c = std::make_unique<AutoRegisteredObject>();
  std::vector<AutoRegisteredObject*> listed = Listed();
  ASSERT_EQ(listed.size(), before + 3);
  EXPECT_EQ(listed[before], a.get());
  EXPECT_EQ(listed[before + 1], b.get());
  EXPECT_EQ(listed[before + 2], c.get());
  EXPECT_EQ(b->Target(), &served);
  // Removing the first of the three shows that the later ones move down one place and keep their
  // order. The newest goes next, so removal is tried at both ends.
  a.reset();
  listed = Listed();
  ASSERT_EQ(listed.size(), before + 2);
  EXPECT_EQ(listed[before], b.get());
  EXPECT_EQ(listed[before + 1], c.get());
  c.reset();
  b.reset();
  EXPECT_EQ(Listed().size(), before);
}

}  // namespace
}  // namespace keel
