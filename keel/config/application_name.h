// The running application's name: a process-wide text of 64 units that configuration tests
// and expands ("%NAME%" in values), empty when the application has none.
#pragma once

#include "keel/base/types.h"

namespace keel {

inline constexpr int32 kApplicationNameUnits = 64;

// Zero-terminated; at most 63 units. Set during start-up, before configuration is read.
extern char16 ApplicationName[kApplicationNameUnits];

// Copies text (cut to 63 units); null clears the name.
void SetApplicationName(const char16* text);

}  // namespace keel
