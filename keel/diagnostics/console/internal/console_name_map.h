// The console registry's name map: entries of a name and its object in a HashSet keyed by the
// name without regard to case, found straight from a zero-terminated text.
#pragma once

#include "keel/base/character_class.h"
#include "keel/base/text_functions.h"
#include "keel/base/types.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ConsoleObject;

namespace console_internal {

struct ConsoleObjectEntry {
  WideString name;  // the spelling of the latest registration
  ConsoleObject* object;
  // The object came during a run of the process (ConsoleRegistry::BeginRun): the run's end
  // takes it back.
  bool addedByRun = false;
};

// Equal lengths assumed: the units compared with ASCII letters folded.
inline bool SameNameNoCase(const char16* a, const char16* b, int32 length) {
  for (int32 i = 0; i < length; ++i) {
    if (a[i] != b[i] && ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

struct ConsoleEntryName {
  static const WideString& Get(const ConsoleObjectEntry& entry) { return entry.name; }
};

class ConsoleNameMap
    : public HashSet<ConsoleObjectEntry, WideStringNoCaseRules, DefaultHashStorage, ConsoleEntryName> {
 public:
  // The id of the entry whose name equals name without regard to ASCII case, or -1. Hashes and
  // compares the text where it is: a lookup allocates nothing.
  int32 FindId(const char16* name) const {
    if (IsEmpty()) return -1;
    const int32 length = static_cast<int32>(TextLength(name));
    const uint32 hash = StringHashNoCase(length, name);
    for (int32 id = FirstToCompare(hash); id != -1;) {
      const Element* element = At(id);
      const WideString& key = element->value.name;
      if (key.Len() == length && SameNameNoCase(key.Chars(), name, length)) return id;
      id = element->nextInBucket;
    }
    return -1;
  }
};

}  // namespace console_internal
}  // namespace keel
