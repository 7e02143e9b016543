/*
 * Checks lookup order, pair uniqueness and listener calls on one thread, then runs lookups on
 * eight threads against a writer. Each test has its own registry, and the registered pointers are
 * plain addresses of ints that serve only as identities.
 */
#include "keel/io/cache/extension_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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
  // Another thread may unregister between a count and a lookup: past the count is null.
  EXPECT_EQ(registry.GetImplementation(a, 2), nullptr);
  // A negative index gives null as well, instead of counting from the other end.
  EXPECT_EQ(registry.GetImplementation(a, -1), nullptr);
  GrowableArray<void*> snapshot;
  registry.Snapshot(a, &snapshot);
  ASSERT_EQ(snapshot.Count(), 2);
  EXPECT_EQ(snapshot[0], &p2);
  EXPECT_EQ(snapshot[1], &p1);
}

TEST_F(ExtensionRegistryTest, PairsAreHeldOnceAndEveryCallIsTold) {
  int registered = 0, unregistered = 0;
  // The lambdas refer to counters that end with the test body, while the registry lives on in the
  // fixture, so nothing may be registered after the body.
  registry.OnRegistered().Add(Callback<void(const NameValue&, void*)>::BindLambda(
      [&registered](const NameValue&, void*) { ++registered; }));
  registry.OnUnregistered().Add(Callback<void(const NameValue&, void*)>::BindLambda(
      [&unregistered](const NameValue&, void*) { ++unregistered; }));
  registry.Register(a, &p1);
  registry.Register(a, &p1);
  EXPECT_EQ(registry.GetCount(a), 1);
  EXPECT_EQ(registered, 2);
  // This pair was never registered: the count stays 1, yet the listener is told.
  registry.Unregister(a, &p2);
  EXPECT_EQ(registry.GetCount(a), 1);
  EXPECT_EQ(unregistered, 1);
  registry.Unregister(a, &p1);
  EXPECT_EQ(registry.GetCount(a), 0);
  EXPECT_EQ(unregistered, 2);
}

// Lookups on eight threads while one registers and unregisters: run under ThreadSanitizer,
// this shows the registry's lock covers every lookup.
TEST_F(ExtensionRegistryTest, LookupsRaceRegistrationsSafely) {
  // One array gives the readers an address range against which to check whatever pointer they
  // find.
  static int implementations[64];
  std::vector<std::thread> readers;
  std::atomic<int64_t> seen{0};
  for (int t = 0; t < 8; ++t) {
    // A fixed number of rounds: a reader-preferring lock may hold the writer back meanwhile.
    readers.emplace_back([&] {
      GrowableArray<void*> snapshot;
      for (int round = 0; round < 500; ++round) {
        const int32 count = registry.GetCount(a);
        for (int32 i = 0; i < count; ++i) {
          void* found = registry.GetImplementation(a, i);
          // Null is allowed here, because the writer may have removed entries since the count was
          // taken.
          if (found != nullptr) {
            const int* p = static_cast<const int*>(found);
            EXPECT_TRUE(p >= implementations && p < implementations + 64);
          }
        }
        registry.Snapshot(a, &snapshot);
        // A snapshot is filled under a single read lock, so unlike the indexed lookup above it has
        // no null entries.
        for (void* found : snapshot) EXPECT_NE(found, nullptr);
        seen.fetch_add(count);
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    for (int& p : implementations) registry.Register(a, &p);
    for (int& p : implementations) registry.Unregister(a, &p);
  }
  // Each round above ends with the name empty, so this last pass leaves exactly the 64 pairs
  // counted after the join.
  for (int& p : implementations) registry.Register(a, &p);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(registry.GetCount(a), 64);
}

}  // namespace
}  // namespace keel
