// LogChannelRegistry: the process-wide registry of log channels by name. It keeps the levels
// configured for channel names and gives them to channels as they register.
#pragma once

#include "keel/base/log_channel.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/wide_string.h"

namespace keel {

class LogDevice;

class LogChannelRegistry {
 public:
  // Channels register with the process-wide registry; tests may build their own.
  LogChannelRegistry();
  ~LogChannelRegistry();
  LogChannelRegistry(const LogChannelRegistry&) = delete;
  LogChannelRegistry& operator=(const LogChannelRegistry&) = delete;

  // The process-wide registry, made on first use; a checked error once it is destroyed.
  static LogChannelRegistry* Get();
  // The same, but null (with no check) once it is destroyed at exit.
  static LogChannelRegistry* TryGet();

  // The name whose configured level holds for every channel without a setting of its own.
  static const NameValue& AllChannelsName();

  // Files the channel by name at once when the start-up settings have been applied;
  // before that it waits in the pending list. A null channel is a checked error.
  void Register(LogChannel* channel);
  // Takes the channel out of every table, so that no pointer to it stays behind.
  void Unregister(LogChannel* channel);
  // Files the channel by name. A channel of a name already filed takes that channel's level
  // bytes; only the first of a name gets its configured level. The same channel twice, or
  // two of one name with different compile-time levels, is a fatal error. Also met as
  // LogChannelRegistry::AddChannel.
  void RegisterNow(LogChannel* channel);
  // Gives the channel the level byte configured for name (else for AllChannelsName), and
  // records the resulting level as the name's start-up level when it is not 0.
  void ApplyConfiguredLevel(LogChannel* channel, const NameValue& name);

  // The store step of a settings line: remembers levelByte for name (a line for
  // AllChannelsName first forgets every earlier setting) and records its level when not 0.
  void ConfigureLevel(const NameValue& name, uint8 levelByte);
  // Files every pending channel in order; runs the settings lines of the configuration
  // section kSettingsSection of the main configuration file (when the configuration store
  // exists) and the value of every -LogCmds= switch of the command line; gives every filed
  // channel its configured level and marks the settings applied: from then on channels are
  // filed as they register. Settings applied before are first undone (ReturnToDeclaredLevels).
  void ApplyStartupSettings();
  // Undoes the start-up settings, as the end of a run of the process does: every channel gets
  // back the level byte it was declared with and waits, in the order the channels registered,
  // to be filed again; the configured and start-up levels are forgotten and "All" is as new.
  void ReturnToDeclaredLevels();

  // One settings line or console command: parts separated by ",", each "[log ]<name> [<word>
  // ...]" with the level words None, Fatal, Off, Error, Warning, Display, Log, Verbose,
  // VeryVerbose, Max, Default, Restore and Break (case ignored; other words change nothing).
  // From settings the levels are stored for the names; from the console they change the
  // channels of the name at once, a name alone toggles its channels off and back on, "Reset"
  // alone gives every channel its default level, and "All" changes every channel.
  void ApplyLevelCommand(const WideString& text, bool fromSettings);
  // The console command: "log list [filter]", "log <name> only", "log <line>", and "log"
  // alone for the help. False when the command is not this one (also for "log.<...>").
  bool HandleConsoleCommand(void* context, const char16* command, LogDevice& output);
  // "<name> only": that name verbose, every other channel off. False for any other text.
  bool RunOnlyCommand(const WideString& rest, LogDevice& output);
  // Spreads the level of the pseudo channel "All" by the direction it moved since the last
  // call: lowered, every filed channel is capped at it; raised, every channel below it is
  // lifted to it, never above its compile-time level. A changed break request is copied into
  // every channel. Also met as LogChannelRegistry::ApplyAllChannelsLevel.
  void ApplyGlobalLevel();

  static constexpr const char16* kSettingsSection = u"Core.Log";
  static constexpr const char16* kSettingsSwitch = u"LogCmds";

  bool SettingsApplied() const { return settingsApplied != 0; }
  int32 PendingCount() const { return pendingChannels_.Count(); }
  // The channels filed under name, newest first, up to maxCount; returns how many exist.
  int32 FindChannels(const NameValue& name, LogChannel** out, int32 maxCount);
  // The configured level byte or start-up level of a name, -1 when there is none.
  int32 ConfiguredLevel(const NameValue& name) const { return LevelOf(configuredLevels_, name); }
  int32 StartupLevel(const NameValue& name) const { return LevelOf(startupLevels_, name); }

  uint8 settingsApplied = 0;

 private:
  static int32 LevelOf(const HashMap<NameValue, uint8>& levels, const NameValue& name) {
    const uint8* level = levels.Find(name);
    return level != nullptr ? *level : -1;
  }

  // The settings step of a line: the byte a name starts from.
  uint8 StartingByte(const NameValue& name, bool fromSettings, GrowableArray<LogChannel*>* targets);
  void ApplyLevelPart(const WideString& part, bool fromSettings);
  // The settings lines of the configuration section and of the command line.
  void ReadSettingsLines();

  // Stands for every channel in console commands on "All"; filed on first use, at this level.
  static constexpr uint8 kAllChannelsLevel = 7;
  LogChannel allChannelsChannel_;
  bool allChannelsFiled_ = false;
  // The level and break request of "All" that ApplyGlobalLevel last spread; 0 at first, so
  // that the first call raises.
  uint8 lastGlobalLevel_ = 0;
  uint8 lastGlobalBreak_ = 0;
  // Room for every channel of the library, so start-up registrations allocate nothing.
  GrowableArray<LogChannel*, 256> pendingChannels_;
  // Every registered channel in the order it registered, with the level byte it had then
  // (its declared one: configuration changes defaultLevel).
  struct DeclaredLevel {
    LogChannel* channel;
    uint8 levelByte;
  };
  GrowableArray<DeclaredLevel, 256> declaredLevels_;
  // Keyed as NameValues: names compare without case, and with their number.
  // A multimap (filled with AddNew): several channels may share a name.
  HashMap<NameValue, LogChannel*> channelsByName_;
  // name -> level byte; settings may name channels that do not exist yet.
  HashMap<NameValue, uint8> configuredLevels_;
  // name -> the level a channel of that name had once its setting was applied.
  HashMap<NameValue, uint8> startupLevels_;
};

}  // namespace keel
