#include <gtest/gtest.h>

#include <string>

#include "keel/selfcheck/self_test_registry.h"
#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

std::string Narrow(const WideString& text) {
  std::string out;
  for (const char16* c = text.Chars(); *c != 0; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
  return out;
}

// Every self-test registered in the library, each variant run by its command text, passes.
TEST(RegisteredSelfTestsTest, EveryRegisteredSelfTestPasses) {
  SelfTestRegistryFixtureGuard guard;
  SelfTestRegistry& registry = SelfTestRegistry::Get();
  registry.requestedFlags = kSelfTestFilterMask;
  GrowableArray<SelfTestInfo> infos;
  registry.GatherRunnableTests(infos);
  EXPECT_GE(infos.Count(), 14);
  for (const SelfTestInfo& info : infos) {
    SelfTestResults results;
    const bool passed = registry.RunTestUntilFinished(info.testName, &results);
    std::string events;
    for (const SelfTestEvent& event : results.events) {
      WideString line;
      events += "\n  " + Narrow(event.ToString(line));
    }
    EXPECT_TRUE(passed) << Narrow(info.testName) << events;
  }
}

// The filtered run of the default filter, as a host runs it at start-up.
TEST(RegisteredSelfTestsTest, TheFilteredRunPasses) {
  SelfTestRegistryFixtureGuard guard;
  SelfTestRegistry& registry = SelfTestRegistry::Get();
  registry.runsAtStartup = true;
  EXPECT_TRUE(registry.RunFilteredTests());
}

}  // namespace
}  // namespace keel
