/*
 * Builds log channels, keeps their level within the compile-time cap, and overrides a level for
 * the life of a scope. A channel with a cap above 0 enters the registry on construction and leaves
 * it on destruction. Level changes here go through ApplyLevelByte.
 */
#include "keel/base/log_channel.h"

#include "keel/base/check.h"
#include "keel/base/debugger.h"
#include "keel/diagnostics/log_channel_registry.h"
#include "keel/diagnostics/main_log_output.h"

namespace keel {

LogChannel::LogChannel(const char16* channelName, uint8 defaultLevelByte,
                       uint8 compileTimeMaximum)
    : LogChannel(NameValue::FromText(channelName), defaultLevelByte, compileTimeMaximum) {}

// Channels are built by start-up initialisers in any order across files: the name table and
// the registry are both made on first use, so the first channel built brings them up.
LogChannel::LogChannel(const NameValue& channelName, uint8 defaultLevelByte,
                       uint8 compileTimeMaximum)
    : level(0),
      breakOnLog(0),
      defaultLevel(defaultLevelByte),
      compileTimeLevel(compileTimeMaximum),
      name(channelName) {
  ApplyLevelByte(defaultLevelByte);
  if (compileTimeLevel != 0) LogChannelRegistry::Get()->Register(this);
}

LogChannel::~LogChannel() {
  if (compileTimeLevel == 0) return;
  // At exit the registry may go before the channel does, and Get would then fail its check.
  if (LogChannelRegistry* registry = LogChannelRegistry::TryGet()) registry->Unregister(this);
}

// With a cap of 3, byte 0x85 gives level 3 and a break request. defaultLevel stays as it was.
void LogChannel::ApplyLevelByte(uint8 levelByte) {
  const uint8 wanted = levelByte & kLogLevelByteLevelMask;
  level = wanted < compileTimeLevel ? wanted : compileTimeLevel;
  breakOnLog = levelByte >> 7;
}

void LogChannel::BreakIfRequested(uint8 levelByte) {
  KEEL_CHECK_MSG((levelByte & kLogLevelByteLevelMask) <= compileTimeLevel,
                 "log level above the channel's compile-time level");
  if (breakOnLog == 0 && (levelByte & kLogLevelByteBreakBit) == 0) return;
  GetMainLogOutput().Flush();
  // Cleared before breaking, so that one request stops once. The flush comes first so that the log
  // is up to date at the stop.
  breakOnLog = 0;
  if (IsDebuggerPresent()) DebugBreak();
}

ScopedLogLevelOverride::ScopedLogLevelOverride(LogChannel* channel, uint8 levelByte)
    : channel_(channel), savedLevel_(0) {
  KEEL_CHECK_MSG(channel_ != nullptr, "a level override needs a channel");
  savedLevel_ = channel_->level;
  channel_->ApplyLevelByte(levelByte);
}

// The saved level carries no break bit, so this also leaves breakOnLog at 0.
ScopedLogLevelOverride::~ScopedLogLevelOverride() { channel_->ApplyLevelByte(savedLevel_); }

}  // namespace keel
