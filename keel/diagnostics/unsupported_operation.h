// The defaults of operations a class does not support: the fatal one, which ends the process,
// and the refusals, which log a warning and answer with an empty value.
#pragma once

#include "keel/base/types.h"
#include "keel/base/unique_id.h"

namespace keel {

// The default of an operation without which the process cannot go on: a fatal message on
// UnsupportedOperationLog naming the operation, at the file and line given (the operation's
// declaration), then the fatal sequence (the crash prompt, or a break into an attached
// debugger, and the fatal tail). Never returns.
[[noreturn]] void FailUnsupportedOperation(const char* declarationFile, int32 declarationLine,
                                           const char16* operation);

// Logs "<what> is not supported here." at level 3 on the core channel; out becomes the empty
// 16-byte value. Returns out.
UniqueId* RefuseUnsupported(UniqueId* out, const char16* what);
// The same warning; answers false.
bool RefuseUnsupportedBool(const char16* what);

}  // namespace keel
