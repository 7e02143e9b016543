#include "keel/selfcheck/core/tracked_test_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "keel/base/check_testing.h"
#include "keel/containers/hash_map.h"

namespace keel {
namespace {

class TrackedTestValueTest : public ::testing::Test {
 protected:
  void SetUp() override { registry.Reset(); }
  void TearDown() override { registry.Reset(); }

  std::vector<int32> LiveIds() const { return std::vector<int32>(registry.ids, registry.end); }

  TrackedValueRegistry& registry = GetTrackedValueRegistry();
};

TEST_F(TrackedTestValueTest, IdsCountUpAndLeaveInAnyOrder) {
  std::optional<TrackedTestValue> a(std::in_place, kTrackedValueText, 2);
  std::optional<TrackedTestValue> b(std::in_place, kTrackedValueText, 2);
  std::optional<TrackedTestValue> c(std::in_place, kTrackedValueText, 2);
  EXPECT_EQ(a->Id(), 1);
  EXPECT_EQ(c->Id(), 3);
  b.reset();
  std::optional<TrackedTestValue> d(std::in_place, kTrackedValueText, 2);
  EXPECT_EQ(d->Id(), 4);  // ids are never reused
  EXPECT_EQ(LiveIds(), (std::vector<int32>{1, 3, 4}));
  a.reset();
  EXPECT_EQ(LiveIds(), (std::vector<int32>{3, 4}));

  // A moved-from value keeps its own id and empties its payload.
  TrackedTestValue moved(std::move(*c));
  EXPECT_EQ(c->Text(), nullptr);
  EXPECT_EQ(c->Number(), 0);
  EXPECT_EQ(moved.Id(), 5);
  EXPECT_EQ(LiveIds(), (std::vector<int32>{3, 4, 5}));
  EXPECT_FALSE(moved == *d);
  EXPECT_TRUE(moved == moved);
}

TEST_F(TrackedTestValueTest, TooManyLiveValuesAndDoubleDestructionAreCaught) {
  ScopedCheckThrows throws;
  {
    std::vector<std::optional<TrackedTestValue>> values(66);
    for (int32 i = 0; i < 65; ++i) values[i].emplace(kTrackedValueText, 2);
    EXPECT_THROW(values[65].emplace(kTrackedValueText, 2), CheckFailedError);
    for (auto& value : values) value.reset();
  }
  EXPECT_EQ(registry.LiveCount(), 0);
}

// A destructor cannot throw, so the real failure path is checked.
TEST_F(TrackedTestValueTest, DoubleDestructionStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        alignas(TrackedTestValue) unsigned char bytes[sizeof(TrackedTestValue)];
        auto* value = ::new (bytes) TrackedTestValue(kTrackedValueText, 2);
        value->~TrackedTestValue();
        value->~TrackedTestValue();
      },
      "destroyed twice");
}

// A map that relocates its elements by bytes and replaces values of present keys keeps
// exactly one live id per element.
TEST_F(TrackedTestValueTest, MapElementsKeepOneIdEach) {
  {
    HashMap<int32, TrackedTestValue> map;
    for (int32 k = 0; k < 40; ++k) map.Add(k, TrackedTestValue(kTrackedValueText, 2));
    map.Add(7, TrackedTestValue(kTrackedValueText, 2));
    EXPECT_EQ(registry.LiveCount(), 40);
    for (int32 k = 0; k < 40; k += 2) map.Remove(k);
    EXPECT_EQ(registry.LiveCount(), 20);
  }
  EXPECT_EQ(registry.LiveCount(), 0);
}

}  // namespace
}  // namespace keel
