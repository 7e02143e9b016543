// HasAllFlags and HasAnyFlags: the two questions asked of a flags word and a mask, kept in one
// place so that "all of" and "any of" are never mixed up at a call site.
#pragma once

#include "keel/base/types.h"

namespace keel {

// True when every bit of mask is set in flags (an empty mask: always true).
constexpr bool HasAllFlags(int32 flags, int32 mask) { return (flags & mask) == mask; }
// True when at least one bit of mask is set in flags (an empty mask: never true).
constexpr bool HasAnyFlags(int32 flags, int32 mask) { return (flags & mask) != 0; }

}  // namespace keel
