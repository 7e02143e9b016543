// LogChannel: the static record a log site tests before it formats anything (current level,
// break flag, default and compile-time levels, name), and the scoped level override.
#pragma once

#include "keel/base/log_level.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"

namespace keel {

struct LogChannel {
  // Applies defaultLevelByte by the level-byte rule. A channel whose compile-time level is
  // not 0 registers with the LogChannelRegistry, which may give it its configured level.
  LogChannel(const NameValue& channelName, uint8 defaultLevelByte, uint8 compileTimeMaximum);
  // The same with the name interned from a text (channels are defined with literals).
  LogChannel(const char16* channelName, uint8 defaultLevelByte, uint8 compileTimeMaximum);
  ~LogChannel();
  LogChannel(const LogChannel&) = delete;
  LogChannel& operator=(const LogChannel&) = delete;

  LogLevel GetLevel() const { return level; }
  // Whether a message of this level passes the channel.
  bool Passes(LogLevel messageLevel) const { return level >= messageLevel; }
  // Whether the channel drops a message of the level in levelByte's low four bits.
  bool IsSuppressed(uint8 levelByte) const { return level < (levelByte & 0x0F); }

  // The level-byte rule: level = min(byte & 0x0F, compileTimeLevel), breakOnLog = bit 7.
  void ApplyLevelByte(uint8 levelByte);
  // When breakOnLog is set or levelByte has bit 7: flushes the main log output, clears
  // breakOnLog and breaks into an attached debugger. A level above compileTimeLevel is a
  // checked error.
  void BreakIfRequested(uint8 levelByte);

  uint8 level;
  uint8 breakOnLog;
  uint8 defaultLevel;
  uint8 compileTimeLevel;  // the highest level the channel can take; 0: never registered
  NameValue name;
};

// Gives a channel another level for a scope and puts the old one back (with no break request).
class ScopedLogLevelOverride {
 public:
  ScopedLogLevelOverride(LogChannel* channel, uint8 levelByte);
  ~ScopedLogLevelOverride();
  ScopedLogLevelOverride(const ScopedLogLevelOverride&) = delete;
  ScopedLogLevelOverride& operator=(const ScopedLogLevelOverride&) = delete;

 private:
  LogChannel* channel_;
  uint8 savedLevel_;
};

}  // namespace keel
