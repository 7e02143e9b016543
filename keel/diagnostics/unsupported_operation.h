// The defaults of operations a class does not support: each logs a warning on the core channel
// and answers with an empty value.
#pragma once

#include "keel/base/types.h"
#include "keel/base/unique_id.h"

namespace keel {

// Logs "<what> is not supported here." at level 3 on the core channel; out becomes the empty
// 16-byte value. Returns out.
UniqueId* RefuseUnsupported(UniqueId* out, const char16* what);
// The same warning; answers false.
bool RefuseUnsupportedBool(const char16* what);

}  // namespace keel
