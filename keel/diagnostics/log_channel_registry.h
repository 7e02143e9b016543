// LogChannelRegistry: the process-wide registry of log channels by name. It keeps the levels
// configured for channel names and gives them to channels as they register.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/diagnostics/log_channel.h"
#include "keel/platform/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

class LogChannelRegistry {
 public:
  // Channels register with the process-wide registry; tests may build their own.
  LogChannelRegistry() = default;
  ~LogChannelRegistry();
  LogChannelRegistry(const LogChannelRegistry&) = delete;
  LogChannelRegistry& operator=(const LogChannelRegistry&) = delete;

  // The process-wide registry, made on first use; a checked error once it is destroyed.
  static LogChannelRegistry* Get();
  // The same, but null (with no check) once it is destroyed at exit.
  static LogChannelRegistry* TryGet();

  // The name whose configured level holds for every channel without a setting of its own.
  static const LogChannelName& AllChannelsName();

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
  void ApplyConfiguredLevel(LogChannel* channel, const LogChannelName& name);

  // The store step of a settings line: remembers levelByte for name (a line for
  // AllChannelsName first forgets every earlier setting) and records its level when not 0.
  void ConfigureLevel(const LogChannelName& name, uint8 levelByte);
  // Files every pending channel in order, gives every filed channel its configured level and
  // marks the settings applied: from then on channels are filed as they register.
  void ApplyStartupSettings();

  bool SettingsApplied() const { return settingsApplied != 0; }
  int32 PendingCount() const { return pendingChannels_.Count(); }
  // The channels filed under name, in filing order, up to maxCount; returns how many exist.
  int32 FindChannels(const LogChannelName& name, LogChannel** out, int32 maxCount) const;
  // The configured level byte or start-up level of a name, -1 when there is none.
  int32 ConfiguredLevel(const LogChannelName& name) const { return configuredLevels_.Find(name); }
  int32 StartupLevel(const LogChannelName& name) const { return startupLevels_.Find(name); }

  uint8 settingsApplied = 0;

 private:
  // name -> level byte, holding copies of the names (settings may name channels that do not
  // exist yet).
  class NamedLevels {
   public:
    int32 Find(const LogChannelName& name) const;
    void Set(const LogChannelName& name, uint8 level);
    void Clear() { entries_.Clear(); }

   private:
    struct Entry {
      WideString name;
      uint8 level;
    };
    GrowableArray<Entry> entries_;
  };

  // Room for every channel of the library, so start-up registrations allocate nothing.
  GrowableArray<LogChannel*, 256> pendingChannels_;
  // Several channels may share a name.
  GrowableArray<LogChannel*> channelsByName_;
  NamedLevels configuredLevels_;
  NamedLevels startupLevels_;
};

}  // namespace keel
