// The registry of the library's 99 named colours: names found without case, the constants
// kept in registration order. Built once on first use, then only read.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/math/math_types.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The linear colour of a name that is not registered (magenta).
inline constexpr LinearRgba FallbackColorLinear{1.0f, 0.0f, 1.0f, 1.0f};

struct NamedColorRegistry {
  HashMap<WideString, const Bgra8*> byName;
  GrowableArray<const Bgra8*> inOrder;

  // The process-wide registry, built on first use (thread-safe).
  static NamedColorRegistry& Get();

  // Registers the 99 colours in their fixed order; inOrder's capacity is then its count.
  void Build();
  // One registration: a name met again keeps one map entry (the later colour) but is listed
  // twice. *counter rises by one; color is returned.
  const Bgra8* Add(const char16* name, const Bgra8* color, int32* counter);
  // The constant of a name (any case); the 97th registered colour when the name is unknown.
  const Bgra8* FindColor(const char16* name) const;
  // Its linear colour, or FallbackColorLinear.
  LinearRgba FindLinearColor(const char16* name) const;
  // One line per name on NamedColorLog: its index in the order, the name and the bytes.
  void LogEntries() const;
};

}  // namespace keel
