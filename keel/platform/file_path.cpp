/*
 * Computes on path text alone, without touching the storage. Normalising splits a path into names
 * held as index ranges, resolves the dots on that list and joins what is left with '/'. The
 * relative-path function normalises both its inputs first and then compares them unit by unit,
 * whereas the root test compares its arguments as given, so its callers must normalise them
 * beforehand.
 */
#include "keel/platform/file_path.h"

#include "keel/base/check.h"
#include "keel/base/internal/file_name_part.h"
#include "keel/base/text_functions.h"
#include "keel/containers/growable_array.h"

namespace keel {
namespace {

bool IsSeparator(char16 unit) { return unit == u'/' || unit == u'\\'; }

struct NameRange {
  int32 start;
  int32 length;
};

bool IsDotDot(const char16* text, const NameRange& name) {
  return name.length == 2 && text[name.start] == u'.' && text[name.start + 1] == u'.';
}

}  // namespace

WideString NormalizeFilePath(const char16* path) {
  if (path == nullptr || path[0] == 0) return WideString();
  const uint64 length = TextLength(path);
  // The ranges hold int32 indices, so a longer path would overflow the cast below.
  KEEL_CHECK_MSG(length < 0x7fffffff, "path too long");
  const bool absolute = IsSeparator(path[0]);

  // The names that stay, as ranges of path.
  GrowableArray<NameRange, 32> names;
  int32 at = 0;
  const int32 end = static_cast<int32>(length);
  while (at < end) {
    while (at < end && IsSeparator(path[at])) ++at;
    const int32 start = at;
    while (at < end && !IsSeparator(path[at])) ++at;
    const NameRange name{start, at - start};
    // A trailing separator leaves an empty last name, which is dropped here.
    if (name.length == 0 || (name.length == 1 && path[start] == u'.')) continue;
    if (IsDotDot(path, name)) {
      const int32 kept = names.Count();
      // A kept ".." can't be cancelled by another: "a/../../b" drops "a", keeps the second ".."
      // and gives "../b".
      if (kept > 0 && !IsDotDot(path, names[kept - 1])) {
        names.RemoveAt(kept - 1, 1, false);
        continue;
      }
      if (absolute) continue;  // the root is its own parent
    }
    names.Add(name);
  }

  WideString result;
  if (absolute) result.AppendChar(u'/');
  for (int32 i = 0; i < names.Count(); ++i) {
    if (i > 0) result.AppendChar(u'/');
    result.AppendUnits(path + names[i].start, names[i].length);
  }
  if (result.IsEmpty()) result.AppendChar(u'.');
  return result;
}

WideString PathDirectoryPart(const char16* path) {
  if (path == nullptr) return WideString(u".");
  const char16* name = FileNamePart(path);
  if (name == path) return WideString(u".");
  if (name == path + 1) return WideString(u"/");
  return WideString(path, static_cast<int32>(name - 1 - path));
}

// The result points into path, so it is valid only as long as path is.
const char16* PathFileNamePart(const char16* path) {
  return path != nullptr ? FileNamePart(path) : u"";
}

int32 PathPartBelowRoot(const char16* path, const char16* root) {
  if (path == nullptr || root == nullptr || root[0] == 0) return -1;
  int32 at = 0;
  for (; root[at] != 0; ++at) {
    if (path[at] != root[at]) return -1;
  }
  // A match must end on a name boundary: root "/a" gives 3 for "/a/b" but -1 for "/ab". Root "/"
  // already ends in its separator, so "/a" gives 1.
  if (path[at] == 0 || root[at - 1] == u'/') return at;
  return path[at] == u'/' ? at + 1 : -1;
}

WideString PathRelativeToDirectory(const char16* path, const char16* directory) {
  WideString target = NormalizeFilePath(path);
  const WideString from = NormalizeFilePath(directory);
  if (target.IsEmpty() || from.IsEmpty() || target.Chars()[0] != u'/' ||
      from.Chars()[0] != u'/') {
    return target;
  }

  // The length of the shared leading names, ending on a name boundary of both.
  const char16* a = target.Chars();
  const char16* b = from.Chars();
  int32 shared = 0;
  int32 at = 0;
  for (;; ++at) {
    const bool aEnds = a[at] == 0 || a[at] == u'/';
    const bool bEnds = b[at] == 0 || b[at] == u'/';
    // For "/x/yz" and "/x/y" the texts agree up to index 4, but the last common boundary is 2, so
    // the result is "../yz".
    if (aEnds && bEnds) shared = at;
    if (a[at] != b[at] || a[at] == 0) break;
  }

  WideString result;
  // Every name of directory after the shared part is one step up.
  for (int32 i = shared; b[i] != 0; ++i) {
    // The second test keeps the directory "/" from counting as a step up.
    if (b[i] == u'/' && b[i + 1] != 0) {
      if (!result.IsEmpty()) result.AppendChar(u'/');
      result.AppendUnits(u"..", 2);
    }
  }
  const char16* rest = a + shared;
  if (*rest == u'/') ++rest;
  if (*rest != 0) {
    if (!result.IsEmpty()) result.AppendChar(u'/');
    result.AppendUnits(rest, static_cast<int32>(TextLength(rest)));
  }
  if (result.IsEmpty()) result.AppendChar(u'.');
  return result;
}

}  // namespace keel
