// Files that only the user may read: reports holding the command line and the configuration,
// kept in a per-user directory of mode 0700, saved with mode 0600 and never through a link.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Makes every missing level of directory (a path ending with '/' or not) with mode 0700.
// False when the last level is not a directory of the user's own (a symbolic link to one
// counts as not), or when a level cannot be made. An existing last level loses its group and
// other permission bits.
bool EnsurePrivateDirectory(const char16* directory);

// Writes size bytes to a new temporary file of mode 0600 beside path (created exclusively,
// never through a link) and renames it over path: a planted link at path is replaced, its
// target left alone, and a failed save leaves the old file whole. With flushed, the bytes and
// then the rename reach the disk before it answers true (for a save whose source is removed
// next). False on any failure.
bool SavePrivateFile(const char16* path, const void* bytes, uint64 size, bool flushed = false);

// Removes the file (or link) at path; true when nothing is left there.
bool RemovePrivateFile(const char16* path);

// Gives the file (or link) at path the name to, in the same file system, never replacing
// what is at to. False when nothing was moved: no file at path, something at to already, or
// any other failure.
bool MovePrivateFile(const char16* path, const char16* to);

// Whether anything (a link included) is at path.
bool PrivateFileExists(const char16* path);

}  // namespace keel
