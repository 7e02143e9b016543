// Log levels: the severity of a message and the threshold a channel passes, and the level byte
// of settings and channel constructors: a level in its low 4 bits, a break request in bit 7.
#pragma once

#include "keel/base/types.h"

namespace keel {

using LogLevel = uint8;

// A channel at level 0 passes nothing; a channel at level L passes messages of level 1 to L.
inline constexpr LogLevel kLogLevelNone = 0;
inline constexpr LogLevel kLogLevelFatal = 1;
inline constexpr LogLevel kLogLevelError = 2;
inline constexpr LogLevel kLogLevelWarning = 3;
inline constexpr LogLevel kLogLevelDisplay = 4;
inline constexpr LogLevel kLogLevelLog = 5;
inline constexpr LogLevel kLogLevelVerbose = 6;
inline constexpr LogLevel kLogLevelVeryVerbose = 7;
// Control lines, written without a channel test; they are routed like errors and warnings.
inline constexpr LogLevel kLogLevelControl = 64;

inline constexpr uint8 kLogLevelByteLevelMask = 0x0F;
inline constexpr uint8 kLogLevelByteBreakBit = 0x80;

}  // namespace keel
