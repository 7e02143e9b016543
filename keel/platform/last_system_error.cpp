/*
 * Reads and sets errno directly, with no translation of the codes.
 */
#include "keel/platform/last_system_error.h"

#include <errno.h>

namespace keel {

int32 LastSystemError() { return errno; }

void SetLastSystemError(int32 code) { errno = code; }

}  // namespace keel
