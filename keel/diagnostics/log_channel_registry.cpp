#include "keel/diagnostics/log_channel_registry.h"

#include <atomic>

#include "keel/diagnostics/log_formatted.h"
#include "keel/platform/check.h"
#include "keel/startup/log_channels.h"

namespace keel {
namespace {

// Set once the process-wide registry is destroyed, so that channels destroyed later at exit
// find no registry instead of a dead one.
std::atomic<bool> g_registryGone{false};

struct RegistryHolder {
  ~RegistryHolder() { g_registryGone.store(true, std::memory_order_release); }
  LogChannelRegistry registry;
};

}  // namespace

LogChannelRegistry::~LogChannelRegistry() = default;

LogChannelRegistry* LogChannelRegistry::TryGet() {
  if (g_registryGone.load(std::memory_order_acquire)) return nullptr;
  static RegistryHolder holder;
  return &holder.registry;
}

LogChannelRegistry* LogChannelRegistry::Get() {
  LogChannelRegistry* registry = TryGet();
  KEEL_CHECK_MSG(registry != nullptr, "the log channel registry is already destroyed");
  return registry;
}

const LogChannelName& LogChannelRegistry::AllChannelsName() {
  static const LogChannelName name(u"AllChannels");
  return name;
}

void LogChannelRegistry::Register(LogChannel* channel) {
  KEEL_CHECK_MSG(channel != nullptr, "registering a null log channel");
  if (settingsApplied != 0) {
    RegisterNow(channel);
  } else {
    pendingChannels_.Add(channel);
  }
}

void LogChannelRegistry::Unregister(LogChannel* channel) {
  for (int32 i = pendingChannels_.Count() - 1; i >= 0; --i) {
    if (pendingChannels_[i] == channel) pendingChannels_.RemoveAt(i);
  }
  for (int32 i = channelsByName_.Count() - 1; i >= 0; --i) {
    if (channelsByName_[i] == channel) channelsByName_.RemoveAt(i);
  }
}

void LogChannelRegistry::RegisterNow(LogChannel* channel) {
  KEEL_CHECK_MSG(channel != nullptr, "registering a null log channel");
  bool nameKnown = false;
  for (LogChannel* stored : channelsByName_) {
    if (!(stored->name == channel->name)) continue;
    if (stored == channel) {
      KEEL_LOG_FATAL(LogSystemChannel, u"Log channel %s is registered twice.",
                     channel->name.Text());
    }
    if (stored->compileTimeLevel != channel->compileTimeLevel) {
      KEEL_LOG_FATAL(LogSystemChannel,
                     u"Log channel %s is defined twice with different compile-time levels "
                     u"(%d and %d).",
                     channel->name.Text(), stored->compileTimeLevel, channel->compileTimeLevel);
    }
    channel->level = stored->level;
    channel->breakOnLog = stored->breakOnLog;
    channel->defaultLevel = stored->defaultLevel;
    nameKnown = true;
  }
  channelsByName_.Add(channel);
  if (!nameKnown) ApplyConfiguredLevel(channel, channel->name);
}

void LogChannelRegistry::ApplyConfiguredLevel(LogChannel* channel, const LogChannelName& name) {
  int32 byte = configuredLevels_.Find(name);
  if (byte < 0) byte = configuredLevels_.Find(AllChannelsName());
  if (byte >= 0) {
    channel->defaultLevel = static_cast<uint8>(byte);
    channel->ApplyLevelByte(static_cast<uint8>(byte));
  }
  if (channel->level != 0) startupLevels_.Set(name, channel->level);
}

void LogChannelRegistry::ConfigureLevel(const LogChannelName& name, uint8 levelByte) {
  if (name == AllChannelsName()) configuredLevels_.Clear();
  configuredLevels_.Set(name, levelByte);
  const uint8 level = levelByte & kLogLevelByteLevelMask;
  if (level != 0) startupLevels_.Set(name, level);
}

void LogChannelRegistry::ApplyStartupSettings() {
  const int32 pending = pendingChannels_.Count();
  for (int32 i = 0; i < pending; ++i) {
    KEEL_CHECK_MSG(pendingChannels_.Count() == pending,
                   "the pending log channels changed while they were filed");
    RegisterNow(pendingChannels_[i]);
  }
  pendingChannels_.Clear();
  // Settings read since a channel was filed apply to it now.
  for (LogChannel* channel : channelsByName_) ApplyConfiguredLevel(channel, channel->name);
  settingsApplied = 1;
}

int32 LogChannelRegistry::FindChannels(const LogChannelName& name, LogChannel** out,
                                       int32 maxCount) const {
  int32 found = 0;
  for (LogChannel* channel : channelsByName_) {
    if (!(channel->name == name)) continue;
    if (found < maxCount) out[found] = channel;
    ++found;
  }
  return found;
}

int32 LogChannelRegistry::NamedLevels::Find(const LogChannelName& name) const {
  for (const Entry& entry : entries_) {
    if (LogChannelName(entry.name.Chars()) == name) return entry.level;
  }
  return -1;
}

void LogChannelRegistry::NamedLevels::Set(const LogChannelName& name, uint8 level) {
  for (Entry& entry : entries_) {
    if (LogChannelName(entry.name.Chars()) == name) {
      entry.level = level;
      return;
    }
  }
  entries_.Add({WideString(name.Text()), level});
}

}  // namespace keel
