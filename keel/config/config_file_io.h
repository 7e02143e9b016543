// The whole-file routines the configuration code uses (of keel/files/) and the existence test
// of configuration files, which knows the built-in default layer.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/files/whole_file_io.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Whether the file exists: a hook counts it (raising the count), or the file service has it;
// the library's built-in default layer always exists.
bool ConfigFileExists(const char16* fileName);
// Hooks asked first by ConfigFileExists, last added first: (file name, count to raise).
CallbackList<void(const char16*, int32*)>& ConfigFileExistsHooks();

}  // namespace keel
