// The start-up registrations read back from their registries: every log channel of the
// library's table with its name and default level, and the console objects the library
// registers with their kinds, defaults and flags.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "keel/base/log_channels.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/console/console_object.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/diagnostics/log_channel_registry.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

struct ChannelRow {
  LogChannel* channel;
  const char16* name;
  uint8 defaultLevel;
};

#define KEEL_OTHER(n, level) {&OtherLog##n, u"Other" #n, level}

const ChannelRow kChannels[] = {
    {&StringConversionLog, u"StringConversion", 5},
    {&TaskSchedulerLog, u"TaskScheduler", 5},
    {&BlockCacheLog, u"BlockCache", 5},
    {&ConsoleVariableLog, u"Console", 5},
    {&ConsoleCommandLog, u"ConsoleCommand", 5},
    {&NamedStringMapLog, u"NamedStringMap", 4},
    {&FileLog, u"File", 5},
    {&PlatformLog, u"Platform", 5},
    {&SettingsLog, u"Settings", 5},
    {&CrashInfoLog, u"CrashInfo", 5},
    {&AllocationTrackingLog, u"AllocationTracking", 5},
    {&FileCallLog, u"FileCall", 5},
    {&FileOpenTrackingLog, u"FileOpenTracking", 4},
    {&UnsupportedOperationLog, u"UnsupportedOperation", 5},
    {&TextImportLog, u"TextImport", 5},
    {&LocalizationLoadLog, u"LocalizationLoad", 5},
    {&LocalizationStreamLog, u"LocalizationStream", 5},
    {&LocalizationLog, u"Localization", 5},
    {&LocalizationResourceLog, u"LocalizationResource", 5},
    {&MathUtilityLog, u"MathUtility", 5},
    {&ContainerIoLog, u"ContainerIo", 5},
    {&MathDiagnosticsLog, u"MathDiagnostics", 5},
    {&MathLog, u"Math", 5},
    {&DiagnosticsLog, u"Diagnostics", 5},
    {&SelfTestLog, u"SelfTest", 3},
    {&CompressionLog, u"Compression", 5},
    {&ConfigLog, u"Config", 5},
    {&SystemLog, u"System", 5},
    {&GeneralLog, u"General", 5},
    {&InitLog, u"Init", 5},
    {&MemoryLog, u"Memory", 5},
    {&AssertionLog, u"Assertion", 5},
    {&MemoryStreamLog, u"MemoryStream", 5},
    {&LockFreeLog, u"LockFree", 5},
    // The free slots; the first five hold channels of their own.
    {&OtherLog01, u"ModeFlags", 5},
    {&OtherLog02, u"Core", 5},
    {&NamedColorLog, u"NamedColor", 5},
    {&FormatPatternLogChannel, u"FormatPattern", 5},
    {&LogSystemChannel, u"LogSystem", 5},
    KEEL_OTHER(06, 5), KEEL_OTHER(07, 5), KEEL_OTHER(08, 5), KEEL_OTHER(09, 5),
    KEEL_OTHER(10, 5), KEEL_OTHER(11, 5), KEEL_OTHER(12, 3), KEEL_OTHER(13, 5),
    KEEL_OTHER(14, 5), KEEL_OTHER(15, 5), KEEL_OTHER(16, 2), KEEL_OTHER(17, 5),
    KEEL_OTHER(18, 3), KEEL_OTHER(19, 3), KEEL_OTHER(20, 5), KEEL_OTHER(21, 5),
    KEEL_OTHER(22, 5), KEEL_OTHER(23, 3), KEEL_OTHER(24, 3), KEEL_OTHER(25, 5),
    KEEL_OTHER(26, 4), KEEL_OTHER(27, 5), KEEL_OTHER(28, 5), KEEL_OTHER(29, 5),
    KEEL_OTHER(30, 5), KEEL_OTHER(31, 5), KEEL_OTHER(32, 5), KEEL_OTHER(33, 6),
    KEEL_OTHER(34, 5), KEEL_OTHER(35, 5), KEEL_OTHER(36, 5), KEEL_OTHER(37, 5),
    KEEL_OTHER(38, 5), KEEL_OTHER(39, 5), KEEL_OTHER(40, 5), KEEL_OTHER(41, 5),
};

TEST(StartupRegistrationsTest, EveryLogChannelIsRegisteredWithItsDefaultLevel) {
  LogChannelRegistry* registry = LogChannelRegistry::Get();
  // Channels are filed by name once the start-up settings are applied, as a host's start does.
  CommandLineSet(u"test");
  if (!registry->SettingsApplied()) registry->ApplyStartupSettings();
  // Every channel of the library's table: the 34 named ones, 5 free slots with names of their
  // own and 36 left free.
  EXPECT_EQ(std::size(kChannels), 75u);
  std::set<std::string> names;
  for (const ChannelRow& row : kChannels) {
    const std::string name = NarrowTestText(row.name);
    EXPECT_TRUE(names.insert(name).second) << name << " twice in the table";
    LogChannel* found[4] = {};
    ASSERT_EQ(registry->FindChannels(NameValue::FromText(row.name), found, 4), 1) << name;
    EXPECT_EQ(found[0], row.channel) << name;
    EXPECT_EQ(row.channel->defaultLevel, row.defaultLevel) << name;
    EXPECT_EQ(row.channel->compileTimeLevel, 7) << name;
    EXPECT_EQ(row.channel->breakOnLog, 0) << name;
  }
  // And no channel beyond the table: the registry lists exactly these (and "All", which
  // stands for every channel in commands).
  BufferedLineDevice output(kLogLevelVeryVerbose);
  ASSERT_TRUE(registry->HandleConsoleCommand(nullptr, u"log list", output));
  std::set<std::string> listed;
  output.ForEachLine([&](const BufferedLogLine& line) {
    const std::string text = NarrowTestText(line.text.Chars());
    listed.insert(text.substr(0, text.find(' ')));
  });
  listed.erase("All");
  EXPECT_EQ(listed, names);
}

// A channel of default level 4 passes its errors and level-4 messages, not its level-5 ones.
TEST(StartupRegistrationsTest, ALevelFourChannelDropsItsLogMessages) {
  EXPECT_TRUE(FileOpenTrackingLog.Passes(kLogLevelError));
  EXPECT_TRUE(FileOpenTrackingLog.Passes(static_cast<LogLevel>(4)));
  EXPECT_FALSE(FileOpenTrackingLog.Passes(kLogLevelLog));
  EXPECT_FALSE(NamedStringMapLog.Passes(kLogLevelVeryVerbose));
  EXPECT_FALSE(SelfTestLog.Passes(static_cast<LogLevel>(4)));
  EXPECT_TRUE(SelfTestLog.Passes(kLogLevelWarning));
}

enum class Kind { kInt, kFloat, kBool, kString, kCommand };

struct ConsoleRow {
  const char16* name;
  Kind kind;
  double defaultValue;  // numbers and booleans; ignored for commands and texts
  uint32 flags;         // the object flags, without the setter priority
};

// The library's console objects whose roles it fixes, as they stand before anything sets them.
const ConsoleRow kConsoleObjects[] = {
    {u"taskForceThreads", Kind::kBool, 0, 0},
    {u"taskForcedWorkersPerSet", Kind::kInt, 0, 0},
    {u"taskPauseWorkers", Kind::kCommand, 0, 0},
    {u"taskWorkerMode", Kind::kCommand, 0, 0},
    {u"taskReleaseOnAnyThread", Kind::kInt, 0, 0},
    {u"taskReportSlowBroadcasts", Kind::kInt, 0, 0},
    {u"raceTestDelays", Kind::kInt, 0, 0x01},
    {u"taskReleaseDependentsInline", Kind::kInt, 0, 0},
    {u"toggleTaskDelays", Kind::kCommand, 0, 0},
    {u"taskParallelWork", Kind::kCommand, 0, 0},
    {u"blockCacheSlots", Kind::kInt, 0, 0x20},
    {u"crashinfo.SamplingInterval", Kind::kCommand, 0, 0},
    {u"fileBudgetZeroFile", Kind::kCommand, 0, 0},
    {u"fileBudgets", Kind::kCommand, 0, 0},
    {u"mem.InstallFillPattern", Kind::kCommand, 0, 0},
    {u"mem.InstallDelayedFree", Kind::kCommand, 0, 0},
    {u"mem.WriteAfterFreeProbe", Kind::kCommand, 0, 0},
    {u"mem.FragmentationStress", Kind::kCommand, 0, 0},
    {u"mem.Stats", Kind::kCommand, 0, 0},
    {u"memoryStatsReport", Kind::kInt, 1, 0},
    {u"flushTimeWarningSeconds", Kind::kFloat, 0, 0x04},
    {u"hashedPoolFlushWarningSeconds", Kind::kFloat, 0, 0x04},
    {u"ioTaskPriority", Kind::kCommand, 0, 0},
    {u"readBlockKilobytes", Kind::kInt, 0, 0},
    {u"blockBufferPoolMegabytes", Kind::kInt, 0, 0},
    {u"blockBufferPoolAlignment", Kind::kInt, 0, 0},
    {u"recentBlockCacheMegabytes", Kind::kInt, 0, 0},
    {u"chunkScratchBufferCount", Kind::kInt, 0, 0},
    {u"LogFlushSeconds", Kind::kFloat, 0, 0},
    {u"log", Kind::kCommand, 0, 0},
    {u"io.Mounts", Kind::kCommand, 0, 0},
    // The console registry's configuration check reads these two.
    {u"console.ConfigCheckFirst", Kind::kInt, 21, 0},
    {u"console.ConfigCheckSecond", Kind::kInt, 22, 0x01},
};

TEST(StartupRegistrationsTest, TheConsoleObjectsAreRegisteredWithTheirKindsAndFlags) {
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  for (const ConsoleRow& row : kConsoleObjects) {
    const std::string name = NarrowTestText(row.name);
    ConsoleObject* object = registry->FindObject(row.name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->GetFlags() & 0xFF, row.flags) << name;
    if (row.kind == Kind::kCommand) {
      EXPECT_NE(object->AsCommand(), nullptr) << name;
      continue;
    }
    ConsoleVariable* variable = object->AsVariable();
    ASSERT_NE(variable, nullptr) << name;
    EXPECT_EQ(variable->IsInt(), row.kind == Kind::kInt) << name;
    EXPECT_EQ(variable->IsFloat(), row.kind == Kind::kFloat) << name;
    EXPECT_EQ(variable->IsString(), row.kind == Kind::kString) << name;
  }
}

// The two pooled allocators' flush limits are one setting to whoever reads the help.
TEST(StartupRegistrationsTest, ThePooledAllocatorsFlushLimitsShareTheirHelp) {
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  ConsoleObject* range = registry->FindObject(u"flushTimeWarningSeconds");
  ConsoleObject* hashed = registry->FindObject(u"hashedPoolFlushWarningSeconds");
  ASSERT_TRUE(range != nullptr && hashed != nullptr);
  EXPECT_NE(NarrowTestText(range->GetHelp()), "");
  EXPECT_EQ(NarrowTestText(range->GetHelp()), NarrowTestText(hashed->GetHelp()));
}

// The defaults of the settings nothing reads before a host starts, and so nothing changed.
TEST(StartupRegistrationsTest, TheSettingsHoldTheirDefaults) {
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  for (const char16* name : {u"raceTestDelays", u"taskReleaseOnAnyThread", u"memoryStatsReport",
                             u"console.ConfigCheckFirst", u"console.ConfigCheckSecond"}) {
    ConsoleVariable* variable = registry->FindVariable(name);
    ASSERT_NE(variable, nullptr) << NarrowTestText(name);
    for (const ConsoleRow& row : kConsoleObjects) {
      if (NarrowTestText(row.name) == NarrowTestText(name)) {
        EXPECT_EQ(variable->GetInt(), static_cast<int32>(row.defaultValue)) << NarrowTestText(name);
      }
    }
  }
}

}  // namespace
}  // namespace keel
