/*
 * Tests how a level byte becomes a channel's level and break flag, how a registry files channels
 * and hands out configured levels, and how scoped overrides restore what they found. Constructing
 * a channel registers it with the process-wide registry if its compile-time level is not 0. The
 * registry tests therefore use a registry of their own and register there by hand. They also
 * unregister by hand, because a channel's destructor knows only the process-wide one.
 */
#include "keel/base/log_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "keel/diagnostics/log_channel_registry.h"
#include "keel/diagnostics/thread_log_context.h"

namespace keel {
namespace {

// The first two fields go to the constructor, the last two are what it must produce. For 0x75,
// binary 0111 0101, the low four bits give 5 and the clear top bit gives no break.
struct LevelByteCase {
  uint8 defaultByte;
  uint8 compileTimeLevel;
  uint8 level;
  uint8 breakOnLog;
};

TEST(LogChannelTest, LevelByteRule) {
  const LevelByteCase cases[] = {
      {0x85, 7, 5, 1},  // break request in bit 7
      {0x0F, 7, 7, 0},  // capped by the compile-time level
      {0x05, 3, 3, 0},
      {0x75, 7, 5, 0},  // bits 4 to 6 are ignored
      {0x00, 7, 0, 0},
      {0x85, 0, 0, 1},  // compile-time level 0 passes nothing
  };
  for (const LevelByteCase& c : cases) {
    // The rows share one name but differ in compile-time level. Each channel is destroyed before
    // the next is built, so the registry never holds two that disagree.
    LogChannel channel(u"LevelByteRule", c.defaultByte, c.compileTimeLevel);
    EXPECT_EQ(channel.level, c.level) << std::hex << int(c.defaultByte);
    EXPECT_EQ(channel.breakOnLog, c.breakOnLog) << std::hex << int(c.defaultByte);
    // The default keeps the whole byte, uncapped and with its break bit.
    EXPECT_EQ(channel.defaultLevel, c.defaultByte);
    EXPECT_EQ(channel.GetLevel(), c.level);
  }
}

TEST(LogChannelTest, IsSuppressedComparesTheLowFourBitsOfTheLevel) {
  LogChannel channel(u"Suppression", 3, 7);
  struct Case {
    uint8 levelByte;
    bool suppressed;
  };
  // Only the low four bits count against level 3: 0x13 is 3 and passes, 0x84 is 4 and is
  // suppressed, 0xF0 is 0 and passes.
  for (const Case& c : {Case{1, false}, Case{3, false}, Case{4, true}, Case{0x13, false},
                        Case{0x84, true}, Case{0xF0, false}}) {
    EXPECT_EQ(channel.IsSuppressed(c.levelByte), c.suppressed) << int(c.levelByte);
  }
}

TEST(LogChannelTest, CompileTimeLevelZeroIsNeverRegistered) {
  LogChannelRegistry* registry = LogChannelRegistry::Get();
  const int32 pending = registry->PendingCount();
  LogChannel* found[1];
  {
    LogChannel silent(u"NeverRegistered", 5, 0);
    EXPECT_EQ(registry->PendingCount(), pending);
    EXPECT_EQ(registry->FindChannels(silent.name, found, 1), 0);
    LogChannel live(u"Registered", 5, 7);
    // Whether the process-wide registry has applied its settings is not fixed here, so the channel
    // is either pending or filed. The sum grows by one in both cases.
    EXPECT_EQ(registry->PendingCount() + registry->FindChannels(live.name, found, 1),
              pending + 1);
  }
  // Destroyed channels leave no pointer behind.
  EXPECT_EQ(registry->PendingCount(), pending);
  EXPECT_EQ(registry->FindChannels(NameValue::FromText(u"Registered"), found, 1), 0);
}

// A registry of its own, past its start-up settings, so channels are filed at once.
class RegistryTest : public testing::Test {
 protected:
  // A fixture member outlives the channels local to a test body, so a channel not unregistered
  // would leave a dangling pointer in it.
  LogChannelRegistry registry_;
};

TEST_F(RegistryTest, ChannelsWaitUntilTheSettingsAreApplied) {
  LogChannel early(u"Early", 5, 7);
  registry_.ConfigureLevel(NameValue::FromText(u"Early"), 2);
  registry_.Register(&early);
  EXPECT_EQ(registry_.PendingCount(), 1);
  // The setting of 2 is already stored, but a waiting channel keeps its declared 5 until it is
  // filed.
  EXPECT_EQ(early.level, 5);
  registry_.ApplyStartupSettings();
  EXPECT_EQ(registry_.PendingCount(), 0);
  EXPECT_TRUE(registry_.SettingsApplied());
  EXPECT_EQ(early.level, 2);
  LogChannel late(u"Late", 6, 7);
  registry_.Register(&late);
  LogChannel* found[2];
  EXPECT_EQ(registry_.FindChannels(late.name, found, 2), 1);
  EXPECT_EQ(found[0], &late);
  registry_.Unregister(&late);
  registry_.Unregister(&early);
  // The array keeps its old entries when nothing is found; only the returned count tells.
  EXPECT_EQ(registry_.FindChannels(late.name, found, 2), 0);
}

TEST_F(RegistryTest, SecondChannelOfANameCopiesTheFirstsBytes) {
  registry_.ApplyStartupSettings();
  LogChannel first(u"Shared", 0x85, 7);
  registry_.Register(&first);
  // Set by hand to a value no setting or declaration holds, so that the source of the second
  // channel's level is plain.
  first.level = 2;
  // A setting that arrives later is not given to the second channel: it copies the first.
  registry_.ConfigureLevel(NameValue::FromText(u"Shared"), 6);
  LogChannel second(u"Shared", 4, 7);
  registry_.Register(&second);
  // 2 is neither the channel's own 4 nor the configured 6, so it can only come from the first.
  EXPECT_EQ(second.level, 2);
  EXPECT_EQ(second.breakOnLog, 1);
  EXPECT_EQ(second.defaultLevel, 0x85);
  LogChannel* found[3];
  EXPECT_EQ(registry_.FindChannels(NameValue::FromText(u"Shared"), found, 3), 2);
  registry_.Unregister(&first);
  registry_.Unregister(&second);
}

TEST_F(RegistryTest, NamesThatDifferOnlyInCaseAreOneName) {
  registry_.ConfigureLevel(NameValue::FromText(u"casedname"), 3);
  registry_.ApplyStartupSettings();
  LogChannel first(u"CasedName", 5, 7);
  registry_.Register(&first);
  EXPECT_EQ(first.level, 3);  // the setting spelt in another case is its own
  EXPECT_EQ(registry_.StartupLevel(NameValue::FromText(u"CASEDNAME")), 3);
  LogChannel* found[3];
  ASSERT_EQ(registry_.FindChannels(NameValue::FromText(u"cAsEdNaMe"), found, 3), 1);
  EXPECT_EQ(found[0], &first);

  // A second channel spelt otherwise is a second channel of that name: it copies the first.
  first.level = 6;
  LogChannel second(u"CASEDNAME", 0x82, 7);
  registry_.Register(&second);
  EXPECT_EQ(second.level, 6);
  // Its own 0x82 asked for a break, but the first channel's flag, cleared by the setting of 3,
  // replaces it. The default of 3 below comes the same way.
  EXPECT_EQ(second.breakOnLog, 0);
  EXPECT_EQ(second.defaultLevel, 3);
  EXPECT_EQ(registry_.FindChannels(first.name, found, 3), 2);
  // The number is part of the name.
  EXPECT_EQ(registry_.FindChannels(NameValue::FromText(u"CasedName_0"), found, 3), 0);

  // Removal goes by pointer, not by name, so the other channel of the name stays filed.
  registry_.Unregister(&first);
  ASSERT_EQ(registry_.FindChannels(first.name, found, 3), 1);
  EXPECT_EQ(found[0], &second);
  registry_.Unregister(&second);
  EXPECT_EQ(registry_.FindChannels(first.name, found, 3), 0);
}

TEST_F(RegistryTest, ConfiguredLevelForAllChannels) {
  registry_.ConfigureLevel(NameValue::FromText(u"Forgotten"), 7);
  registry_.ConfigureLevel(LogChannelRegistry::AllChannelsName(), 3);
  // The line for all channels wiped this earlier one. The setting for Own comes after it and
  // survives.
  EXPECT_EQ(registry_.ConfiguredLevel(NameValue::FromText(u"Forgotten")), -1);
  registry_.ConfigureLevel(NameValue::FromText(u"Own"), 0x84);
  registry_.ApplyStartupSettings();

  LogChannel plain(u"Plain", 5, 7);
  LogChannel capped(u"Capped", 5, 2);
  LogChannel own(u"Own", 5, 7);
  for (LogChannel* channel : {&plain, &capped, &own}) registry_.Register(channel);
  EXPECT_EQ(plain.level, 3);
  EXPECT_EQ(plain.defaultLevel, 3);
  EXPECT_EQ(registry_.StartupLevel(plain.name), 3);
  // The shared setting of 3 is cut to this channel's compile-time level of 2, and the start-up
  // level records the cut value.
  EXPECT_EQ(capped.level, 2);
  EXPECT_EQ(registry_.StartupLevel(capped.name), 2);
  EXPECT_EQ(own.level, 4);
  EXPECT_EQ(own.breakOnLog, 1);
  EXPECT_EQ(own.defaultLevel, 0x84);
  for (LogChannel* channel : {&plain, &capped, &own}) registry_.Unregister(channel);
}

TEST_F(RegistryTest, WithoutSettingsAChannelKeepsItsLevel) {
  registry_.ApplyStartupSettings();
  LogChannel kept(u"Kept", 6, 7);
  LogChannel off(u"Off", 0, 7);
  registry_.Register(&kept);
  registry_.Register(&off);
  EXPECT_EQ(kept.level, 6);
  EXPECT_EQ(registry_.StartupLevel(kept.name), 6);
  // Level 0 is not recorded as a start-up level, so a channel that is off reads as having none.
  EXPECT_EQ(registry_.StartupLevel(off.name), -1);
  registry_.Unregister(&kept);
  registry_.Unregister(&off);
}

TEST_F(RegistryTest, NullChannelIsACheckedError) {
  EXPECT_DEATH(registry_.Register(nullptr), "null log channel");
}

TEST_F(RegistryTest, DifferentCompileTimeLevelsForOneNameAreFatal) {
  registry_.ApplyStartupSettings();
  LogChannel first(u"Twice", 5, 7);
  LogChannel second(u"Twice", 5, 6);
  registry_.Register(&first);
  // The death test runs its statement in a child process, so the second channel is never filed in
  // this one and needs no Unregister.
  EXPECT_DEATH(registry_.Register(&second), "Log channel Twice is defined twice");
  // The same pointer is looked for before the compile-time levels are compared, hence the other
  // message.
  EXPECT_DEATH(registry_.Register(&first), "Log channel Twice is registered twice");
  registry_.Unregister(&first);
}

TEST(ScopedLogLevelOverrideTest, RestoresTheLevelAndClearsTheBreak) {
  LogChannel channel(u"Override", 0x85, 7);
  {
    ScopedLogLevelOverride quiet(&channel, 2);
    EXPECT_EQ(channel.level, 2);
    EXPECT_EQ(channel.breakOnLog, 0);
    {
      // Asks for 15 and gets the compile-time level of 7. Its destructor returns to 2, the level
      // it found, not to the channel's original 5.
      ScopedLogLevelOverride loud(&channel, 0x0F);
      EXPECT_EQ(channel.level, 7);
    }
    EXPECT_EQ(channel.level, 2);
  }
  EXPECT_EQ(channel.level, 5);
  // The override saves the level alone, so the break request in 0x85 does not come back. The
  // default byte still holds it.
  EXPECT_EQ(channel.breakOnLog, 0);
  EXPECT_EQ(channel.defaultLevel, 0x85);
}

TEST(LogChannelTest, BreakIfRequestedClearsTheFlag) {
  LogChannel channel(u"Break", 0x85, 7);
  // No debugger is attached under the tests, so the break only flushes and clears.
  channel.BreakIfRequested(5);
  EXPECT_EQ(channel.breakOnLog, 0);
  // 8 is above the compile-time level of 7, so the check fails before the flag is looked at.
  EXPECT_DEATH(channel.BreakIfRequested(8), "compile-time level");
}

TEST(ThreadLogContextTest, FirstScopeOnANewThreadSavesTheDefaults) {
  // A new thread starts with an untouched record, whatever other tests left on the main one.
  std::thread([] {
    const NameValue outer = NameValue::FromText(u"Outer");
    // The pointer is fetched once and read throughout: scopes change this record in place and put
    // the old values back.
    ThreadLogContext* context = GetThreadLogContext();
    EXPECT_EQ(context->level, 5);
    EXPECT_TRUE(context->channelName.IsNone());
    {
      ScopedThreadLogContext scope(outer, 3);
      EXPECT_EQ(context->level, 3);
      EXPECT_TRUE(context->channelName == outer);
      {
        ScopedThreadLogContext inner(NameValue::FromText(u"Inner"), 7);
        EXPECT_EQ(context->level, 7);
      }
      EXPECT_TRUE(context->channelName == outer);
    }
    EXPECT_EQ(context->level, 5);
    EXPECT_TRUE(context->channelName.IsNone());
    // The record is freed when this thread ends (the leak checker of the asan preset sees it).
  }).join();
  // Repeated calls on one thread must give the same record.
  EXPECT_EQ(GetThreadLogContext(), GetThreadLogContext());
}

}  // namespace
}  // namespace keel
