// IntMapFromLines: reads a list of number pairs, one a line such as "Remap=(-From=3 -To=7)",
// into a map from the first number to the second.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Empties map, then reads each line in order: white space at both ends is trimmed, every
// "Remap=(" and ")" is removed (in any letter case), and the values of "-From=" and "-To="
// are read as the switch readers read them. A line without both values (-1 counts as none), or
// one that maps a number to itself, is skipped; so is a line whose first number is mapped already (the first
// line of a number holds). The lines are consumed.
void IntMapFromLines(GrowableArray<WideString> lines, HashMap<int32, int32>& map);

}  // namespace keel
