// LogChannel: the static record a log site tests before it formats anything (current level,
// break flag, default and compile-time levels, name), and LogLevel, the level of a message.
#pragma once

#include "keel/platform/types.h"

namespace keel {

// 1 fatal, 2 error, 3 warning, larger values less severe; 5 is the usual default.
using LogLevel = uint8;

struct LogChannel {
  // A level byte holds the level in its low 4 bits and a break request in bit 7. The level
  // never exceeds the compile-time level; a compile-time level of 0 silences the channel.
  constexpr LogChannel(const char16* channelName, uint8 defaultLevelByte, uint8 compileTimeMaximum)
      : level(static_cast<uint8>((defaultLevelByte & 0x0F) < compileTimeMaximum
                                     ? (defaultLevelByte & 0x0F)
                                     : compileTimeMaximum)),
        breakOnLog(static_cast<uint8>(defaultLevelByte >> 7)),
        defaultLevel(defaultLevelByte),
        compileTimeLevel(compileTimeMaximum),
        name(channelName) {}

  // Whether a message of this level passes the channel.
  constexpr bool Passes(LogLevel messageLevel) const { return level >= messageLevel; }

  uint8 level;
  uint8 breakOnLog;
  uint8 defaultLevel;
  uint8 compileTimeLevel;
  const char16* name;
};

}  // namespace keel
