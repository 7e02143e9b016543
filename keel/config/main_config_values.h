// Fixed settings of the main configuration file read by code that runs before or outside the
// typed reads: one float read once per run and cached, and the section name made for the
// platform.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// [Core.System] DefaultScale of the main configuration file, read on the first call of each
// run (PerRunValue; on any thread) and returned from the cache afterwards; 1 when it is missing.
float ReadMainConfigFloatOnce();
// Stores the value in the cache, so that the file is not read for it any more in this run, and
// sets it in the main configuration file.
void WriteMainConfigFloat(float value);
inline constexpr const char16* kMainConfigFloatSection = u"Core.System";
inline constexpr const char16* kMainConfigFloatKey = u"DefaultScale";

// out becomes "PlatformSettings:" followed by the platform's name ("Linux64"). Returns out.
WideString* AppendPlatformTextToFixedName(WideString* out);
inline constexpr const char16* kPlatformSettingsPrefix = u"PlatformSettings:";

}  // namespace keel
