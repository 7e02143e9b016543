// StringMap, the map from WideString keys (compared without case) to WideString values, and
// the walk that hands each of its elements to a visitor routine.
#pragma once

#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

using StringMap = HashMap<WideString, WideString>;

// Answers false to stop the walk.
using StringMapVisitor = bool (*)(void* p, void* q, const WideString* key,
                                  const WideString* value);

// Calls visitor(p, q, key, value) for each element in id order; true when every element was
// visited. A visitor that adds or removes elements is reported (a non-fatal check) and the
// walk goes on over the slots that are live when it reaches them.
bool StringMapVisitAll(void* p, void* q, const StringMap& map, StringMapVisitor visitor);

}  // namespace keel
