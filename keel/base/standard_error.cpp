/*
 * Sends the bytes straight to descriptor STDERR_FILENO through WriteAll, past stdio's buffers.
 */
#include "keel/base/standard_error.h"

#include <unistd.h>

#include "keel/base/internal/write_all.h"

namespace keel {

void WriteStandardError(const char8* bytes, uint64 size) { WriteAll(STDERR_FILENO, bytes, size); }

}  // namespace keel
