// Loading the framework's optional modules: lib<name>.so from the library's own directory,
// each loaded once and kept until the process ends.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A module name is a file name of its own: empty names and names holding '/', '\' or ".."
// are refused, so that a name from a configuration file cannot reach another directory.
bool IsValidModuleName(const WideString& name);
// Whether this process loaded the module through LoadModule.
bool IsModuleLoaded(const WideString& name);
// Loads <module directory>/lib<name>.so; true when it is loaded (now or before). A refused
// name or a library that does not load is logged as a warning and gives false.
bool LoadModule(const WideString& name);

// The directory modules are loaded from: the one holding the library, unless a directory was
// set (tests point it elsewhere; an empty text goes back to the library's).
WideString ModuleDirectory();
void SetModuleDirectory(const WideString& directory);

}  // namespace keel
