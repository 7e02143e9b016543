// Reading a small system file (a /proc record) whole into a caller's buffer with plain system
// calls: safe on failure paths, where stdio or the heap may be what broke.
#pragma once

#include <cstddef>

namespace keel {

// The bytes read, terminated with a zero; 0 when the file cannot be read.
size_t ReadSystemFile(const char* path, char* buffer, size_t capacity);

}  // namespace keel
