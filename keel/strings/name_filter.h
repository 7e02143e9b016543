// NameFilter: whether a name or a path is allowed by a set of included and a set of excluded
// names, paths matching by directory prefix, with a block counter that refuses everything.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/text_span.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Names compare without case (ASCII letters folded). An entry covers a path when it is a
// prefix of the path (without case) that ends at the path's end or right before a "/": "a/dev"
// covers "a/dev" and "a/dev/x" but not "a/devices". Only "/" separates components.
class NameFilter {
 public:
  // When not empty, only these names, or paths they cover, are allowed.
  HashSet<WideString> includedNames;
  // Names, and paths they cover, that are refused (over an included one too).
  HashSet<WideString> excludedNames;
  // While above 0 nothing is allowed.
  int32 blockCount = 0;

  bool IsNameAllowed(TextSpan name) const;
  bool IsNameAllowed(const char16* name) const { return IsNameAllowed(TextSpan(name)); }
  bool IsNameAllowed(const NameValue& name) const;

  // allowParentOfIncluded: a path that covers an included entry (a directory above it) passes
  // the included test too.
  bool IsPathAllowed(TextSpan path, bool allowParentOfIncluded) const;
  bool IsPathAllowed(const char16* path, bool allowParentOfIncluded) const {
    return IsPathAllowed(TextSpan(path), allowParentOfIncluded);
  }
  bool IsPathAllowed(const NameValue& path, bool allowParentOfIncluded) const;

  // Whether entry covers path.
  static bool Covers(TextSpan entry, TextSpan path);
};

}  // namespace keel
