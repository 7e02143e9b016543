// Constants shared by the library's code that are values of its own types: the empty name
// stands for the absence of a name where a name value is needed.
#pragma once

#include "keel/base/name_value.h"

namespace keel {

// Identifier, entry and number all zero: equal to a default NameValue and to the name of the
// empty text. Constant data, so it is ready before any start-up code reads it.
inline constexpr NameValue EmptyNameValue{};

}  // namespace keel
