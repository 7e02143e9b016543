// The directories the platform layer works out once and caches: the framework's main directory,
// a sub-directory of the configuration directory and a platform sub-directory of the cache,
// the user directories ending in a separator, the short name text, and the removal of the
// directories whose files last one run.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The directory that holds the library's own files, as a path relative to the base directory
// (the executable's): kFrameworkDirectory when <base>kFrameworkDirectory kFrameworkMarker
// exists; else the alternative start-up code set, when <alternative>kFrameworkMarker exists;
// else kFrameworkDirectory after all, with one warning on PlatformLog. Worked out once and kept
// in the process state object.
inline constexpr const char16* kFrameworkDirectory = u"../share/keel/";
inline constexpr const char16* kFrameworkMarker = u"config/";
const char16* FrameworkDirectoryPath();
// The second place FrameworkDirectoryPath looks (a directory ending with '/'); null or empty
// for none.
void SetFrameworkDirectoryAlternative(const char16* directory);

// The user's configuration directory joined with kConfiguredSubdirectory, worked out once and
// kept in the process state object.
inline constexpr const char16* kConfiguredSubdirectory = u"extensions/";
const char16* ConfiguredSubdirectoryPath();

// The user directories, each rebased from the base directory where it shares its root
// (FileService::RebasePath) and ending with '/'.
enum class PlatformDirectory : int32 { kConfig, kState, kCache, kRuntime };
WideString* PlatformDirectoryWithSeparator(WideString* out, PlatformDirectory directory);

// The platform's own scratch directory: the text start-up code set, else the user's cache
// directory joined with kPlatformSubdirectory, worked out while the text is empty.
inline constexpr const char16* kPlatformSubdirectory = u"platform/";
const char16* PlatformSubdirectoryPath();
// Makes the platform's scratch directory (PlatformSubdirectoryPath) with its parents; true when
// it exists afterwards.
bool CreatePlatformDirectory();
// A non-empty text replaces the directory; null or empty forgets it (its memory released), so
// that the next PlatformSubdirectoryPath works it out again.
void SetPlatformSubdirectoryText(const char16* text);

// A short text naming the process for the platform, at most 126 units (a longer one is a
// checked error); empty until set.
inline constexpr int32 kShortNameTextUnits = 128;
void SetShortNameText(const char16* text);
const char16* ShortNameText();

// Removes, with everything in them, the two directories for files that last one run: the
// kTransientSubdirectory of the user's runtime directory and of the cache directory. Missing
// ones are no failure.
inline constexpr const char16* kTransientSubdirectory = u"transient/";
void RemoveTransientDirectories();

}  // namespace keel
