// Loading the framework's optional modules: lib<name>.so from the library's own directory,
// each loaded once and kept until the process ends, or opened one at a time and closed again.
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
// The absolute directory holding the keel library itself, whatever SetModuleDirectory says;
// empty when it cannot be told (then no module is looked for at all).
WideString LibraryModuleDirectory();

// Opens <directory>/lib<name>.so for a caller that keeps the handle (and may close it again);
// the directory must be absolute, so that neither the loader's search path nor the working
// directory is ever consulted. Null when the name or directory is refused or there is no such
// file, quietly; a file that is there but does not load is logged as a warning.
void* OpenModuleIn(const WideString& directory, const WideString& name);
// The address of an exported symbol of an opened module; null without one.
void* FindModuleEntry(void* module, const char* entryName);
void CloseModule(void* module);

}  // namespace keel
