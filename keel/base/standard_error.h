// Writing bytes to the process's standard error, unbuffered: the main log's output while no
// log file is set up, and the last resort of the failure paths.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Writes every byte unless the stream is closed or broken; allocates nothing.
void WriteStandardError(const char8* bytes, uint64 size);

}  // namespace keel
