/*
 * Keeps log channels by name and gives them their configured levels. Until the start-up settings
 * are applied, channels only wait in a pending list; ApplyStartupSettings files them, and from
 * then on Register files each at once. The levels set for names are held apart from the channels,
 * so a setting may come before its channel. The declared level bytes are kept as well, which lets
 * ReturnToDeclaredLevels undo everything and the settings be applied again.
 */
#include "keel/diagnostics/log_channel_registry.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Set once the process-wide registry is destroyed, so that channels destroyed later at exit
// find no registry instead of a dead one.
std::atomic<bool> g_registryGone{false};

// Walks the channels filed under one name.
using ChannelCursor = HashMap<NameValue, LogChannel*>::KeyCursor;

// The destructor body runs before the registry member is destroyed, so the flag is already up
// while the registry goes.
struct RegistryHolder {
  ~RegistryHolder() { g_registryGone.store(true, std::memory_order_release); }
  LogChannelRegistry registry;
};

}  // namespace

LogChannelRegistry::~LogChannelRegistry() {
  // Its own pseudo channel must not look for a registry as it goes.
  allChannelsChannel_.compileTimeLevel = 0;
}

LogChannelRegistry* LogChannelRegistry::TryGet() {
  // Tested before the static is touched, because after its destruction holder would still be
  // reachable here.
  if (g_registryGone.load(std::memory_order_acquire)) return nullptr;
  static RegistryHolder holder;
  return &holder.registry;
}

LogChannelRegistry* LogChannelRegistry::Get() {
  LogChannelRegistry* registry = TryGet();
  KEEL_CHECK_MSG(registry != nullptr, "the log channel registry is already destroyed");
  return registry;
}

const NameValue& LogChannelRegistry::AllChannelsName() {
  static const NameValue name = NameValue::FromText(u"AllChannels");
  return name;
}

void LogChannelRegistry::Register(LogChannel* channel) {
  KEEL_CHECK_MSG(channel != nullptr, "registering a null log channel");
  // Recorded before filing, since RegisterNow may overwrite defaultLevel with another channel's
  // byte or a configured one.
  declaredLevels_.Add(DeclaredLevel{channel, channel->defaultLevel});
  if (settingsApplied != 0) {
    RegisterNow(channel);
  } else {
    pendingChannels_.Add(channel);
  }
}

void LogChannelRegistry::Unregister(LogChannel* channel) {
  // Walking from the end keeps the indexes still to be visited valid after a removal.
  for (int32 i = pendingChannels_.Count() - 1; i >= 0; --i) {
    if (pendingChannels_[i] == channel) pendingChannels_.RemoveAt(i);
  }
  for (int32 i = declaredLevels_.Count() - 1; i >= 0; --i) {
    if (declaredLevels_[i].channel == channel) declaredLevels_.RemoveAt(i);
  }
  for (ChannelCursor it(channelsByName_, channel->name); it.IsValid(); it.Advance()) {
    if (it.Value() == channel) channelsByName_.RemoveById(it.Id());
  }
}

void LogChannelRegistry::RegisterNow(LogChannel* channel) {
  KEEL_CHECK_MSG(channel != nullptr, "registering a null log channel");
  bool nameKnown = false;
  for (ChannelCursor it(channelsByName_, channel->name); it.IsValid(); it.Advance()) {
    LogChannel* stored = it.Value();
    if (stored == channel) {
      KEEL_LOG_FATAL(LogSystemChannel, u"Log channel %s is registered twice.",
                     channel->name.ToString().Chars());
    }
    if (stored->compileTimeLevel != channel->compileTimeLevel) {
      KEEL_LOG_FATAL(LogSystemChannel,
                     u"Log channel %s is defined twice with different compile-time levels "
                     u"(%d and %d).",
                     channel->name.ToString().Chars(), stored->compileTimeLevel,
                     channel->compileTimeLevel);
    }
    // Copied without ApplyLevelByte: the compile-time levels were just found equal, so the stored
    // level already respects this channel's cap.
    channel->level = stored->level;
    channel->breakOnLog = stored->breakOnLog;
    channel->defaultLevel = stored->defaultLevel;
    nameKnown = true;
  }
  channelsByName_.AddNew(channel->name, channel);
  if (!nameKnown) ApplyConfiguredLevel(channel, channel->name);
}

// A setting of 0x84 gives default byte 0x84, level 4 and a break request. With no setting for the
// name or for all channels, the channel keeps its own level. The start-up level is taken after
// capping: a setting of 3 on a channel capped at 2 records 2.
void LogChannelRegistry::ApplyConfiguredLevel(LogChannel* channel, const NameValue& name) {
  const uint8* byte = configuredLevels_.Find(name);
  if (byte == nullptr) byte = configuredLevels_.Find(AllChannelsName());
  if (byte != nullptr) {
    channel->defaultLevel = *byte;
    channel->ApplyLevelByte(*byte);
  }
  if (channel->level != 0) startupLevels_.Add(name, channel->level);
}

void LogChannelRegistry::ConfigureLevel(const NameValue& name, uint8 levelByte) {
  // The order of lines matters: a level for one name followed by one for all channels leaves only
  // the latter, while the reverse order keeps both.
  if (name == AllChannelsName()) configuredLevels_.Clear();
  configuredLevels_.Add(name, levelByte);
  const uint8 level = levelByte & kLogLevelByteLevelMask;
  if (level != 0) startupLevels_.Add(name, level);
}

void LogChannelRegistry::ReturnToDeclaredLevels() {
  channelsByName_.Clear();
  configuredLevels_.Clear();
  startupLevels_.Clear();
  pendingChannels_.Clear();
  for (const DeclaredLevel& declared : declaredLevels_) {
    // Set by hand, because ApplyLevelByte changes only the level and the break flag.
    // declaredLevels_ itself is left alone, so this can be repeated.
    declared.channel->defaultLevel = declared.levelByte;
    declared.channel->ApplyLevelByte(declared.levelByte);
    pendingChannels_.Add(declared.channel);
  }
  allChannelsChannel_.defaultLevel = kAllChannelsLevel;
  allChannelsChannel_.ApplyLevelByte(kAllChannelsLevel);
  allChannelsFiled_ = false;
  lastGlobalLevel_ = 0;
  lastGlobalBreak_ = 0;
  settingsApplied = 0;
}

// Channels are filed before the settings lines are read, so they first get only what
// ConfigureLevel stored earlier; the last loop then gives them the final levels.
void LogChannelRegistry::ApplyStartupSettings() {
  if (settingsApplied != 0) ReturnToDeclaredLevels();
  const int32 pending = pendingChannels_.Count();
  for (int32 i = 0; i < pending; ++i) {
    // settingsApplied is still 0 here, so a channel registered during the loop would join the list
    // being walked; the check stops on that.
    KEEL_CHECK_MSG(pendingChannels_.Count() == pending,
                   "the pending log channels changed while they were filed");
    RegisterNow(pendingChannels_[i]);
  }
  pendingChannels_.Clear();
  ReadSettingsLines();
  // Settings read since a channel was filed apply to it now.
  for (auto& filed : channelsByName_) ApplyConfiguredLevel(filed.value, filed.key);
  settingsApplied = 1;
}

int32 LogChannelRegistry::FindChannels(const NameValue& name, LogChannel** out, int32 maxCount) {
  int32 found = 0;
  for (ChannelCursor it(channelsByName_, name); it.IsValid(); it.Advance()) {
    // Counting goes on past maxCount, so the result may exceed the entries written to out. A
    // maxCount of 0 only counts.
    if (found < maxCount) out[found] = it.Value();
    ++found;
  }
  return found;
}

}  // namespace keel
