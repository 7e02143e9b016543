/*
 * Checks how configuration files become registry exclusions, and that gathering runnable tests
 * honours them. The fixture points the global store at a private one; the tests write ini files
 * into a scratch directory, load them into that store, run the collector and inspect the registry.
 * The store pointer, the registry and the command line are shared by the whole process, so the
 * fixture resets them after each test.
 */
#include "keel/selfcheck/test_exclusions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "keel/config/ini_store.h"
#include "keel/diagnostics/command_line.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/selfcheck/self_test_testing.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

class TestExclusionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousStore_ = GlobalConfigStore;
    GlobalConfigStore = &store_;
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the global pointer is moved off
    // store_ while that object is still alive.
    GlobalConfigStore = previousStore_;
    registry.Exclusions().Clear();
    CommandLineSet(u"test");
  }
  // Writes an ini file into the scratch directory and reads it into the store as it stands
  // (every line of a key kept, as the layered load keeps "+Exclude=" lines).
  void AddFile(const std::string& name, const std::string& text) {
    const std::string path = scratch_.Path(name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // store reads the file.
    std::ofstream(path) << text;
    store_.LoadFileOrAdd(WideString(scratch_.Wide(name).c_str()), nullptr);
  }
  const TestExclusion* Find(const char16* name) { return registry.Exclusions().Find(WideString(name)); }

  SelfTestRegistry& registry = SelfTestRegistry::Get();
  SelfTestRegistryFixtureGuard guard;
  ScratchDirectory scratch_;
  IniStore store_{1};
  IniStore* previousStore_ = nullptr;
};

TEST_F(TestExclusionsTest, RecordsAreReadFromEveryFileAndTheLaterOneWins) {
  // The switch value contains "Mentioned", which is enough to keep that entry of the first file
  // out of the map.
  CommandLineSet(u"keel-host -run=Mentioned.Elsewhere");
  AddFile("First.ini",
          "[SelfTestExclusions]\n"
          "Exclude=(Test=\"Strings.Compare\", Reason=\"first file\")\n"
          "Exclude=(Reason=\"no test named\")\n"
          "Exclude=(Test=Mentioned)\n");
  AddFile("Second.ini",
          "[SelfTestExclusions]\n"
          "Exclude=(Test=\"strings.compare\", Reason=\"second file\", Scopes=\" Nightly,, SOAK , \", Warn=true)\n"
          "Exclude=(Test=Bare)\n"
          "Exclude=(Test=Grid, Qualifier=\"/Maps\", Reason=q)\n"
          "[Other]\nExclude=(Test=NotInTheSection)\n");
  CollectNamedRecordsFromConfig(&registry);

  // Three keys remain: the two spellings of Strings.Compare share one, and Bare and the qualified
  // Grid add one each. The entry without a test, the mentioned one and the one in [Other] add
  // nothing.
  EXPECT_EQ(registry.Exclusions().Count(), 3);
  const TestExclusion* compare = Find(u"STRINGS.COMPARE");
  ASSERT_NE(compare, nullptr);
  EXPECT_EQ(Text(compare->reason), u"second file");
  ASSERT_EQ(compare->scopeNames.Count(), 2);
  EXPECT_EQ(Text(compare->scopeNames[0]), u"nightly");
  EXPECT_EQ(Text(compare->scopeNames[1]), u"soak");
  EXPECT_TRUE(compare->warn);
  const TestExclusion* bare = Find(u"Bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->reason.IsEmpty());
  EXPECT_EQ(bare->scopeNames.Count(), 0);
  EXPECT_FALSE(bare->warn);
  // The qualifier starts with a slash, so the key is the long name, while the record keeps both
  // parts as written.
  const TestExclusion* grid = Find(u"Project.Functional Tests./Maps.Grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(Text(grid->qualifier), u"/Maps");
  EXPECT_EQ(Text(grid->testName), u"Grid");
  // Named in the command line (as part of a longer switch): not excluded.
  EXPECT_EQ(Find(u"Mentioned"), nullptr);

  // A collection starts over.
  GlobalConfigStore = nullptr;
  CollectNamedRecordsFromConfig(&registry);
  EXPECT_EQ(registry.Exclusions().Count(), 0);
}

TEST_F(TestExclusionsTest, GatheringLeavesOutAnExcludedTest) {
  // Both probes have to exist before the gathering below, which should list one and leave out the
  // other.
  ScriptedSelfTest kept(u"ExclusionProbe.Kept");
  ScriptedSelfTest dropped(u"ExclusionProbe.Dropped");
  AddFile("Main.ini", "[SelfTestExclusions]\nExclude=(Test=ExclusionProbe.Dropped, Reason=\"broken here\")\n");
  CollectNamedRecordsFromConfig(&registry);
  GrowableArray<SelfTestInfo> all;
  registry.GatherRunnableTests(all);
  // Each match adds one, so a count of 1 also rules out a duplicate. Finding the kept probe shows
  // that the gathering reached these tests, which gives the zero for the other its meaning.
  int32 keptSeen = 0;
  int32 droppedSeen = 0;
  for (const SelfTestInfo& info : all) {
    keptSeen += WideString::Equals(info.testName, WideString(u"ExclusionProbe.Kept"), true);
    droppedSeen += WideString::Equals(info.testName, WideString(u"ExclusionProbe.Dropped"), true);
  }
  EXPECT_EQ(keptSeen, 1);
  EXPECT_EQ(droppedSeen, 0);
}

}  // namespace
}  // namespace keel
