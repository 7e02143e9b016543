// The modules loaded into the process, as the dynamic loader lists them: each one's path, the
// address it was loaded at and the first eight bytes of its GNU build id.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct LoadedModule {
  WideString name;       // the path the loader gives; the executable's own for the program
  uint64 loadAddress;    // where its first segment was placed
  uint64 buildIdPrefix;  // the build id's first 8 bytes, little-endian; 0 without a build id
};

// Appends every loaded module in the loader's order, the program first.
void ListLoadedModules(GrowableArray<LoadedModule>* out);

}  // namespace keel
