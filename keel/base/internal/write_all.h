// Writing a whole byte range to a file descriptor, through interruptions and short writes:
// shared by the standard error output and the plain file writer.
#pragma once

#include "keel/base/types.h"

namespace keel {

// False when the system refused some of the bytes.
bool WriteAll(int descriptor, const void* bytes, uint64 size);

}  // namespace keel
