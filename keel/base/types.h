// Fixed-width integer aliases and the character types of the library's text.
// Every other header of the library includes this one for its basic types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keel {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

// A UTF-16 code unit. Linux wchar_t is 32 bits, so the library never uses wchar_t.
using char16 = char16_t;
// An 8-bit character of the library's narrow text (ASCII, UTF-8 or lossy 8-bit forms).
using char8 = char;

}  // namespace keel
