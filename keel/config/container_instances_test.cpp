// Named callables and identity records: what copies, assignments and destruction keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/callbacks/tracked_capture_testing.h"
#include "keel/config/identity_record.h"
#include "keel/config/named_callable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

using Tracked = TrackedCapture;

using Array = NamedCallableArray<int(int)>;

// Three names; the middle one holds no callable, the first one a callable kept inside the
// function and the last one a counted capture kept in a block, so both storage forms are copied.
Array ThreeNamed(int* live) {
  Array array;
  Tracked tracked(live);
  array.Add({NameValue::FromText(u"Double"), [](int x) { return 2 * x; }});
  array.Add({NameValue::FromText(u"Empty"), {}});
  const std::string suffix(100, 'x');
  array.Add({NameValue::FromText(u"Long"), [tracked, suffix](int x) { return x + int(suffix.size()); }});
  return array;
}

std::vector<std::u16string> Names(const Array& array) {
  std::vector<std::u16string> names;
  for (const auto& element : array) names.push_back(element.name.ToString().Chars());
  return names;
}

TEST(NamedCallableArrayTest, CopiesCloneEveryBoundCallable) {
  int live = 0;
  {
    const Array original = ThreeNamed(&live);
    EXPECT_EQ(live, 1);
    const Array copy(original);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(Names(copy), (std::vector<std::u16string>{u"Double", u"Empty", u"Long"}));
    EXPECT_TRUE(copy[0].callable.IsBound());
    EXPECT_FALSE(copy[1].callable.IsBound());
    EXPECT_EQ(copy[0].callable.Invoke(5), 10);
    EXPECT_EQ(copy[2].callable.Invoke(5), 105);
    EXPECT_EQ(original[2].callable.Invoke(1), 101);
  }
  EXPECT_EQ(live, 0);
}

TEST(NamedCallableArrayTest, AssignmentsReplaceTheTargetsCallables) {
  int live = 0;
  int replaced = 0;
  {
    Array target = ThreeNamed(&replaced);
    const Array source = ThreeNamed(&live);
    target = source;
    EXPECT_EQ(replaced, 0);  // the target's own callables went first
    EXPECT_EQ(live, 2);
    EXPECT_EQ(target[2].callable.Invoke(0), 100);

    Array moved = ThreeNamed(&replaced);
    moved = std::move(target);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(live, 2);  // moved, not copied
    EXPECT_EQ(target.Count(), 0);
    EXPECT_EQ(Names(moved), (std::vector<std::u16string>{u"Double", u"Empty", u"Long"}));
    EXPECT_EQ(moved[0].callable.Invoke(3), 6);
  }
  EXPECT_EQ(live, 0);
}

TEST(IdentityRecordTest, ConstructionAndCopies) {
  const IdentityRecord empty;
  EXPECT_FALSE(empty.id.IsValid());
  EXPECT_EQ(empty.value, 0);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.data, 0u);
  EXPECT_TRUE(empty.name.IsNone());

  const UniqueId id{1, 2, 3, 4};
  const IdentityRecord made(id, -7, 0x1234567890ull, NameValue::FromText(u"Asset_2"));
  EXPECT_EQ(made.id, id);
  EXPECT_EQ(made.value, -7);
  EXPECT_EQ(made.count, 1);
  EXPECT_EQ(made.data, 0x1234567890ull);
  EXPECT_EQ(made.name, NameValue::FromText(u"asset_2"));

  IdentityRecord assigned;
  assigned = made;
  assigned.count = 5;
  IdentityRecord again;
  again = assigned;
  EXPECT_EQ(again.count, 5);  // a copy takes the count as it stands, not 1
  EXPECT_EQ(again.id, id);
  EXPECT_EQ(again.name, made.name);

  // Identifiers are equal only when all four words are.
  for (const UniqueId& other : {UniqueId{0, 2, 3, 4}, UniqueId{1, 0, 3, 4}, UniqueId{1, 2, 0, 4}, UniqueId{1, 2, 3, 0}}) {
    EXPECT_NE(other, id);
  }

  GrowableArray<IdentityRecord> records;
  records.Add(made);
  records.Add(empty);
  const GrowableArray<IdentityRecord> copied(records);
  ASSERT_EQ(copied.Count(), 2);
  EXPECT_EQ(copied[0].data, made.data);
  EXPECT_EQ(copied[0].count, 1);
  EXPECT_EQ(copied[1].count, 0);
}

}  // namespace
}  // namespace keel
