// The directory the library's files are found from (the executable's), and whether a file
// exists there: what start-up decisions need before the file service is up.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// The executable's directory (from /proc/self/exe), ending with '/'; "./" when it cannot be
// read. Worked out once.
const WideString& GetBaseDirectory();

// Whether path names an existing regular file (symbolic links followed).
bool RegularFileExists(const char16* path);

}  // namespace keel
