// The file provider's culture names: a scan of the culture folders of the localization
// directories.
#include "keel/text/localization/file_localization_provider.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/files/file_service.h"
#include "keel/platform/file_path.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_directories.h"

namespace keel {
namespace {

// The last component of a directory path (a trailing '/' ignored), without its extension.
WideString DirectoryBaseName(const WideString& directory) {
  // The walks go backwards: past trailing slashes, to the slash before the name, then to the last
  // dot. "Loc/Game.v2/" gives "Game", and "a.b.c" gives "a.b". A path of slashes alone gives an
  // empty name.
  int32 end = directory.Len();
  const char16* chars = directory.Chars();
  while (end > 0 && chars[end - 1] == u'/') --end;
  int32 start = end;
  while (start > 0 && chars[start - 1] != u'/') --start;
  int32 dot = end;
  while (dot > start && chars[dot - 1] != u'.') --dot;
  // A dot that opens the name is no extension: for ".x" dot stops at start + 1 and the name stays
  // whole. Without a dot it stops at start, with the same result.
  if (dot > start + 1) end = dot - 1;
  return WideString(chars + start, end - start);
}

// Unlike DirectoryBaseName this keeps everything after a dot, since the result is the culture's
// name as its folder spells it.
WideString LeafName(const char16* path) {
  WideString text(path);
  int32 end = text.Len();
  while (end > 0 && text.Chars()[end - 1] == u'/') --end;
  int32 start = end;
  while (start > 0 && text.Chars()[start - 1] != u'/') --start;
  return WideString(text.Chars() + start, end - start);
}

bool HoldsIgnoringCase(const GrowableArray<WideString>& names, const WideString& name) {
  for (const WideString& held : names) {
    if (WideString::Equals(held, name, true)) return true;
  }
  return false;
}

}  // namespace

GrowableArray<WideString> GetCultureNamesInDirectories(const GrowableArray<WideString>& directories) {
  GrowableArray<WideString> names;
  FileService* files = FileService::Get();
  const WideString excluded(kAlternateCultureRootFirstComponent);
  const int32 count = directories.Count();
  for (int32 i = 0; i < count; ++i) {
    // The reference below points into the list, so the list must not change while folders are
    // visited.
    KEEL_CHECK_MSG(directories.Count() == count, "the directory list changed during the scan");
    const WideString& directory = directories[i];
    WideString tableFile = DirectoryBaseName(directory);
    const WideString suffix(kTableFileSuffix);
    tableFile.AppendUnits(suffix.Chars(), suffix.Len());
    // Skipped entries return true just as taken ones do, so a file or an excluded folder does not
    // cut the scan short.
    auto visit = [&](const char16* path, bool isDirectory) {
      if (!isDirectory) return true;
      WideString name = LeafName(path);
      if (WideString::Equals(name, excluded, true)) return true;
      WideString tablePath(path);
      tablePath.AppendPath(tableFile);
      // For the directory "Loc/Game", the folder "de" counts only if it holds "Game" plus the
      // table suffix. A folder without that file is passed over, though another directory may
      // still supply the same name.
      if (files->HasFile(tablePath.Chars()) && !HoldsIgnoringCase(names, name)) {
        names.Add(std::move(name));
      }
      return true;
    };
    files->VisitDirectory(directory.Chars(), EntryCallable(visit));
  }
  // Names are filtered after the scan, so a culture found in several directories is put to the
  // check once.
  GrowableArray<WideString> accepted;
  for (WideString& name : names) {
    if (LocalizationAcceptsCultureName(name)) accepted.Add(std::move(name));
  }
  return accepted;
}

// The categories are joined into one list and scanned together, so a name found in two of them
// comes out once. Their order decides the spelling: "de-DE" under Tools wins over "de-de" under
// Core.
void FileLocalizationProvider::AddAvailableCultureNames(uint8 flags, CultureNameSet& names) const {
  GrowableArray<WideString> directories;
  if ((flags & kLocalizationLoadTools) != 0) {
    AppendStringCopies(directories, GetToolsLocalizationDirectories());
  }
  if ((flags & kLocalizationLoadApplication) != 0) {
    AppendStringCopies(directories, GetApplicationLocalizationDirectories());
  }
  if ((flags & kLocalizationLoadCore) != 0) {
    AppendStringCopies(directories, GetCoreLocalizationDirectories());
  }
  if ((flags & kLocalizationLoadAdditional) != 0) {
    GatherAdditionalLocalizationPaths(AdditionalLocalizationPathsCallbacks(), directories);
  }
  GrowableArray<WideString> found = GetCultureNamesInDirectories(directories);
  AppendMovedStrings(names, found);
}

}  // namespace keel
