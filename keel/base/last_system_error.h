// The calling thread's last system error code (errno on Linux), for code that must hand the
// error of an earlier call back to its caller after making other calls.
#pragma once

#include "keel/base/types.h"

namespace keel {

int32 LastSystemError();
void SetLastSystemError(int32 code);

// The system's text for an error code, cut to fit units - 1 units (units > 0) and always
// terminated; returns buffer.
char16* SystemErrorText(int32 code, char16* buffer, int32 units);

}  // namespace keel
