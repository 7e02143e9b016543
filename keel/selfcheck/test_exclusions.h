// The self-test exclusions that configuration files declare: collected from every file of the
// global store into the registry's exclusion map when the store is ready and after a reload.
#pragma once

#include "keel/base/types.h"

namespace keel {

class SelfTestRegistry;

// In each file, section "SelfTestExclusions", key "Exclude" (any number of entries), a
// structured value such as
//   +Exclude=(Test="Strings.Compare", Reason="flaky on CI", Scopes="nightly, soak", Warn=true)
// Test is required; Qualifier (optional) starting with "/" makes the name
// "Project.Functional Tests." + qualifier + "." + test; Scopes lists where the exclusion holds
// (lower-cased, trimmed; empty: everywhere); Warn logs the exclusion as a warning. A record
// whose test name or qualifier occurs in the command line is left out (so naming a test there
// runs it). A later file's record replaces an earlier one of the same name.
inline constexpr char16 kTestExclusionSection[] = u"SelfTestExclusions";
inline constexpr char16 kTestExclusionKey[] = u"Exclude";

// Rebuilds the registry's exclusions from the global store (none without a store) and logs
// each record on SelfTestLog.
void CollectNamedRecordsFromConfig(SelfTestRegistry* registry);

}  // namespace keel
