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

// Whether a map of string keys (compared without case) holds key with a value that is not
// null. A null key is the empty key. Also met as HashMap::ContainsNonNullNoCase.
template <typename V, typename Storage>
bool ContainsNonNullNoCase(const HashMap<WideString, V*, KeyRules<WideString>, Storage>& map,
                           const char16* key) {
  V* const* value = map.Find(key != nullptr ? WideString(key) : WideString());
  return value != nullptr && *value != nullptr;
}

}  // namespace keel
