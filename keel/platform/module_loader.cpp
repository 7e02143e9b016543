/*
 * Finds and opens shared libraries by module name. LoadModule checks the name, builds the path
 * with ModulePath, opens it with OpenPath and records the handle in a process-wide table, all but
 * the name check under that table's lock. OpenModuleIn shares the path and open steps but bypasses
 * the table, so its handles belong to the caller and IsModuleLoaded knows nothing of them. An
 * empty path is how the helpers report a refused name or an unusable directory.
 */
#include "keel/platform/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_conversion.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/conversion_buffers.h"
#include "keel/strings/string_key_rules.h"

namespace keel {
namespace {

struct ModuleTable {
  // Guards both members below. LoadModule holds it through the open, so two threads asking for one
  // module open it once.
  Lock lock;
  // Loaded modules by name; their handles are never closed, since code of theirs may still
  // be referenced (callbacks, registered objects) until the process ends.
  HashMap<WideString, void*> loaded;
  // Empty means that the library's own directory applies.
  WideString directory;
};

// Built at first use, so a call from another file's static initialiser finds it ready.
ModuleTable& Table() {
  static ModuleTable table;
  return table;
}

// Converts in two passes: the first counts the UTF-16 units, the second writes them into a buffer
// of that size. The two bytes of an e with an acute accent become one unit, for example.
WideString FromUtf8(const char* text) {
  const uint8* source = reinterpret_cast<const uint8*>(text);
  int32 length = 0;
  while (text[length] != 0) ++length;
  int32 units = 0;
  Utf8ToUtf16Length(&units, 0x7fffffff, source, length);
  WideString out;
  GrowableArray<char16> buffer;
  buffer.AppendUnset(units);
  char16* cursor = buffer.Data();
  Utf8ToUtf16(&cursor, units, source, length);
  // The cursor has moved past the last unit written, so its distance from the start is the length.
  out.AppendUnits(buffer.Data(), static_cast<int32>(cursor - buffer.Data()));
  return out;
}

// Resolved once: dladdr answers the name the library was loaded by, which may be relative to a
// working directory that changes later.
WideString ResolveLibraryDirectory() {
  Dl_info info{};
  // LoadModule's own address serves as the probe: the object that contains it is this library.
  if (dladdr(reinterpret_cast<void*>(&LoadModule), &info) == 0 || info.dli_fname == nullptr) return WideString();
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr || resolved[0] != '/') return WideString();
  WideString path = FromUtf8(resolved);
  const int32 slash = path.Find(u"/", CaseMode::Sensitive, ScanDirection::Backward);
  if (slash < 0) return WideString();
  // Keeps the slash: in "/opt/keel/libkeel.so" the last one is at 9, so ten units remain,
  // "/opt/keel/".
  path.LeftInPlace(slash + 1);
  return path;
}

// An empty result is kept as well: a failed lookup is not tried again in this process.
WideString LibraryDirectory() {
  static const WideString directory = ResolveLibraryDirectory();
  return directory;
}

// The file name of a module in a directory; empty when either is refused.
WideString ModulePath(const WideString& directory, const WideString& name) {
  if (!IsValidModuleName(name) || directory.IsEmpty() || directory.Chars()[0] != u'/') return WideString();
  WideString path = directory;
  // "/opt/mods" and "/opt/mods/" both give "/opt/mods/libAudio.so" for the name "Audio".
  if (!path.EndsWith(u"/", CaseMode::Sensitive)) path.AppendChar(u'/');
  path.AppendUnits(u"lib", 3);
  path.AppendUnits(name.Chars(), name.Len());
  path.AppendUnits(u".so", 3);
  return path;
}

void* OpenPath(const WideString& path) {
  // The extra unit is the terminator, which dlopen needs at the end of the converted path.
  const Utf8ConversionBuffer narrow(path.Chars(), path.Len() + 1);
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the module's symbols from resolving those of libraries loaded later.
  void* handle = narrow.Data() != nullptr ? dlopen(reinterpret_cast<const char*>(narrow.Data()), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr) {
    // Can be null when the conversion gave no text and dlopen was never called.
    const char* reason = dlerror();
    const WideString why = FromUtf8(reason != nullptr ? reason : "unknown");
    KEEL_LOG(SystemLog, kLogLevelWarning, u"The module %s does not load: %s", path.Chars(), why.Chars());
  }
  return handle;
}

}  // namespace

bool IsValidModuleName(const WideString& name) {
  if (name.IsEmpty()) return false;
  // A single dot passes, so "Audio.v2" is a valid name, while "a..b" is refused although it names
  // no parent directory.
  return !name.Contains(u"/", CaseMode::Sensitive) && !name.Contains(u"\\", CaseMode::Sensitive) &&
         !name.Contains(u"..", CaseMode::Sensitive);
}

bool IsModuleLoaded(const WideString& name) {
  ModuleTable& table = Table();
  ScopedLock held(table.lock);
  return table.loaded.Contains(name);
}

bool LoadModule(const WideString& name) {
  if (!IsValidModuleName(name)) {
    KEEL_LOG(SystemLog, kLogLevelWarning, u"The module name \"%s\" is refused: a module is a file of the module directory",
             name.Chars());
    return false;
  }
  ModuleTable& table = Table();
  ScopedLock held(table.lock);
  // Comes before the path is built, so a loaded name stays true even after SetModuleDirectory
  // points elsewhere.
  if (table.loaded.Contains(name)) return true;
  const WideString path = ModulePath(table.directory.IsEmpty() ? LibraryDirectory() : table.directory, name);
  if (path.IsEmpty()) {
    KEEL_LOG(SystemLog, kLogLevelWarning, u"The module %s is not looked for: the module directory is not known",
             name.Chars());
    return false;
  }
  void* handle = OpenPath(path);
  // A failure is not recorded, so the next call tries the file again.
  if (handle == nullptr) return false;
  table.loaded.Add(name, handle);
  return true;
}

WideString ModuleDirectory() {
  ModuleTable& table = Table();
  ScopedLock held(table.lock);
  return table.directory.IsEmpty() ? LibraryDirectory() : table.directory;
}

// Takes any text: a relative directory is refused only by ModulePath, when a module is next
// loaded.
void SetModuleDirectory(const WideString& directory) {
  ModuleTable& table = Table();
  ScopedLock held(table.lock);
  table.directory = directory;
}

WideString LibraryModuleDirectory() { return LibraryDirectory(); }

void* OpenModuleIn(const WideString& directory, const WideString& name) {
  const WideString path = ModulePath(directory, name);
  if (path.IsEmpty()) return nullptr;
  const Utf8ConversionBuffer narrow(path.Chars(), path.Len() + 1);
  struct stat facts{};
  // Asks for the file first, because OpenPath would log a warning for a missing one.
  if (narrow.Data() == nullptr || stat(reinterpret_cast<const char*>(narrow.Data()), &facts) != 0) return nullptr;
  return OpenPath(path);
}

void* FindModuleEntry(void* module, const char* entryName) {
  if (module == nullptr || entryName == nullptr) return nullptr;
  return dlsym(module, entryName);
}

// The loader counts opens, so each handle from OpenModuleIn needs a close of its own.
void CloseModule(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace keel
