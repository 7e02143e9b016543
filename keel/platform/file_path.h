// Lexical path operations of the file layer: the normal form of a path and the test whether
// a path lies below a root. Names compare exactly: Linux file names are case-sensitive.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// '\' becomes '/', repeated separators and "." names go, and "name/.." pairs cancel without
// asking the storage. A leading '/' is kept ("/.." is "/"); a relative path keeps the ".."
// names it cannot cancel ("../a"). A trailing separator goes, except for "/" itself. A path
// that cancels to nothing is "."; an empty or null path stays empty.
WideString NormalizeFilePath(const char16* path);

// The parts of a path on either side of its last separator ('/' or '\\'). The directory part
// of "name" is ".", of "/name" it is "/"; the file-name part of "dir/" is empty. A null path
// gives "." and an empty name.
WideString PathDirectoryPart(const char16* path);
const char16* PathFileNamePart(const char16* path);

// When path is root itself or lies below it, the index in path of the part below root (after
// the separator; the length of path when it is root); otherwise -1. Both should be normalised;
// an empty root holds nothing.
int32 PathPartBelowRoot(const char16* path, const char16* root);

// The path that names path from inside directory, both normalised first: ".." for each name
// of directory below the names they share, then the rest of path ("a/b" from "/x/y" for
// "/x/y/a/b", "../c" from "/x/y" for "/x/c", "." for directory itself). Names compare exactly.
// A relative path, or a relative directory, is answered normalised as it is: without a common
// root there is nothing to count from.
WideString PathRelativeToDirectory(const char16* path, const char16* directory);

}  // namespace keel
