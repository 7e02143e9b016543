#include "keel/io/cache/extension_registry.h"

#include <gtest/gtest.h>

#include "keel/platform/check_testing.h"

namespace keel {
namespace {

struct ExtensionRegistryTest : testing::Test {
  ExtensionRegistry registry;
  NameValue a = NameValue::FromText(u"FeatureA");
  NameValue b = NameValue::FromText(u"FeatureB");
  int p1 = 0, p2 = 0, p3 = 0;
};

TEST_F(ExtensionRegistryTest, ImplementationsByNameMostRecentFirst) {
  registry.Register(a, &p1);
  registry.Register(a, &p2);
  registry.Register(b, &p3);
  EXPECT_EQ(registry.GetCount(a), 2);
  EXPECT_EQ(registry.GetCount(b), 1);
  EXPECT_EQ(registry.GetImplementation(a, 0), &p2);
  EXPECT_EQ(registry.GetImplementation(a, 1), &p1);
  ScopedCheckThrows throws;
  EXPECT_THROW(registry.GetImplementation(a, 2), CheckFailedError);
}

TEST_F(ExtensionRegistryTest, PairsAreHeldOnceAndEveryCallIsTold) {
  int registered = 0, unregistered = 0;
  registry.OnRegistered().Add(Callback<void(const NameValue&, void*)>::BindLambda(
      [&registered](const NameValue&, void*) { ++registered; }));
  registry.OnUnregistered().Add(Callback<void(const NameValue&, void*)>::BindLambda(
      [&unregistered](const NameValue&, void*) { ++unregistered; }));
  registry.Register(a, &p1);
  registry.Register(a, &p1);
  EXPECT_EQ(registry.GetCount(a), 1);
  EXPECT_EQ(registered, 2);
  registry.Unregister(a, &p2);
  EXPECT_EQ(registry.GetCount(a), 1);
  EXPECT_EQ(unregistered, 1);
  registry.Unregister(a, &p1);
  EXPECT_EQ(registry.GetCount(a), 0);
  EXPECT_EQ(unregistered, 2);
}

}  // namespace
}  // namespace keel
