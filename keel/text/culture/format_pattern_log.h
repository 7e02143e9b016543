// The log channel of format patterns: named references met in ordered patterns.
#pragma once

#include "keel/diagnostics/log_channel.h"

namespace keel {

extern LogChannel FormatPatternLogChannel;

}  // namespace keel
