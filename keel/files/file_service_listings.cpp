// The listings of the file service: the entries of a directory by pattern or by extension,
// and the search of a directory tree for a name.
#include "keel/base/text_functions.h"
#include "keel/containers/growable_array.h"
#include "keel/files/file_service.h"
#include "keel/platform/directory_visitors.h"
#include "keel/platform/file_path.h"

namespace keel {
namespace {

constexpr const char16* kMatchAll = u"*";
constexpr const char16* kMatchAllWithExtension = u"*.*";
// The extension that asks for every file: the empty one.
constexpr const char16* kAllFilesExtension = u"";
constexpr char16 kExtensionSeparator = u'.';
constexpr const char16* kAnyNameWithExtension = u"*.";

}  // namespace

void FileService::FindFiles(GrowableArray<WideString>* out, const char16* pattern, bool files,
                            bool directories) {
  // A null or empty pattern leaves out untouched and starts no walk.
  if (pattern == nullptr || pattern[0] == 0) return;
  const WideString normal = NormalizeFilePath(pattern);
  const char16* name = PathFileNamePart(normal.Chars());
  // "*.*" is widened to "*" so that a name without a dot, such as "noext", is listed too.
  const bool all = TextCompare(name, kMatchAll) == 0 || TextCompare(name, kMatchAllWithExtension) == 0;
  const WideString filter(all ? kMatchAll : name);
  CollectByPatternVisitor collect(out, filter, files, directories);
  // Matches go behind what out already holds. The walk's answer is dropped, so a missing directory
  // looks the same as an empty one.
  Layer()->VisitDirectory(PathDirectoryPart(normal.Chars()).Chars(), &collect);
}

void FileService::FindFilesWithExtension(GrowableArray<WideString>* out, const char16* directory,
                                         const char16* extension) {
  if (directory == nullptr || directory[0] == 0) return;
  if (extension == nullptr) extension = u"";
  WideString filePattern;
  // The first case that fits wins: "*.bak" is taken whole, "" becomes "*.*", and both ".txt" ("*"
  // + ".txt") and "txt" ("*." + "txt") become "*.txt".
  if (TextFindUnit(extension, u'*') != nullptr) {
    filePattern = extension;
  } else if (TextCompare(extension, kAllFilesExtension) == 0) {
    filePattern = kMatchAllWithExtension;
  } else if (extension[0] == kExtensionSeparator) {
    filePattern = kMatchAll;
    filePattern.AppendUnits(extension, static_cast<int32>(TextLength(extension)));
  } else {
    filePattern = kAnyNameWithExtension;
    filePattern.AppendUnits(extension, static_cast<int32>(TextLength(extension)));
  }
  WideString full = NormalizeFilePath(directory);
  full.AppendChar(u'/');
  full.AppendUnits(filePattern.Chars(), filePattern.Len());
  FindFiles(out, full.Chars(), true, false);
}

void FileService::FindFilesInTree(GrowableArray<WideString>* out, const char16* startDirectory,
                                  const char16* fileName, bool files, bool directories,
                                  bool clearFirst) {
  // Clearing comes before the checks, so a call refused for its arguments still empties out.
  if (clearFirst) out->Clear();
  if (startDirectory == nullptr || fileName == nullptr || fileName[0] == 0) return;
  FindFilesBelow(out, WideString(startDirectory), fileName, files, directories);
}

// Adds the matches of directory before those of its subdirectories. FindFiles gives bare names, so
// below joins each one to the directory.
void FileService::FindFilesBelow(GrowableArray<WideString>* out, const WideString& directory,
                                 const char16* fileName, bool files, bool directories) {
  const auto below = [&directory](const char16* name) {
    WideString path(directory);
    path.AppendPath(name);
    return path;
  };
  GrowableArray<WideString> found;
  FindFiles(&found, below(fileName).Chars(), files, directories);
  for (const WideString& name : found) out->Add(below(name.Chars()));

  // FindFiles appends: without this reset the matches of the first pass would be walked as
  // directories. The second pass ignores fileName, since a match may lie below a directory that
  // does not fit it.
  found.Reset();
  FindFiles(&found, below(kMatchAll).Chars(), false, true);
  for (const WideString& name : found) {
    FindFilesBelow(out, below(name.Chars()), fileName, files, directories);
  }
}

// True when a was modified later than b; equal times answer false both ways, as a strict order
// needs. Both times are asked for anew at each call, so the order is stable only while the files
// are left alone.
bool CompareStringsByQueriedValueDescending(const WideString& a, const WideString& b) {
  FileService* service = FileService::Get();
  return service->ModifiedTime(b.Chars()) < service->ModifiedTime(a.Chars());
}

}  // namespace keel
