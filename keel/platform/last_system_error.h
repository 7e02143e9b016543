// The calling thread's last system error code (errno on Linux), for code that must hand the
// error of an earlier call back to its caller after making other calls.
#pragma once

#include "keel/platform/types.h"

namespace keel {

int32 LastSystemError();
void SetLastSystemError(int32 code);

}  // namespace keel
