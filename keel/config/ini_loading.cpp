#include "keel/config/ini_loading.h"

#include "keel/base/character_class.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/config_file_io.h"
#include "keel/config/config_file_text.h"
#include "keel/config/config_startup.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_text.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/file_path.h"

namespace keel {
namespace {

// Base files may name base files of their own. One combine remembers every file it has
// applied: a file met again (a file naming itself, a cycle) is applied once only. A chain of
// distinct files deeper than this is cut, so that the recursion stays small.
constexpr int32 kMaxBaseFileDepth = 64;

// A base file named by the marker line, joined to the directory of the file that names it.
// It must stay inside that directory: a configuration file does not reach files elsewhere.
bool BaseFilePath(const WideString& fileName, const WideString& relative, WideString* out) {
  if (relative.IsEmpty() || relative.Chars()[0] == u'/' || relative.Chars()[0] == u'\\') return false;
  const WideString directory = NormalizeFilePath(PathDirectoryPart(fileName.Chars()).Chars());
  WideString joined = directory;
  joined.AppendPath(relative);
  WideString normal = NormalizeFilePath(joined.Chars());
  const int32 below = PathPartBelowRoot(normal.Chars(), directory.Chars());
  if (below < 0 || below >= normal.Len()) return false;
  *out = std::move(normal);
  return true;
}

bool CombineFileVisiting(IniDocument* document, const WideString& fileName, GrowableArray<WideString>& visited) {
  WideString name(fileName);
  OverrideConfigFileName(&name);
  WideString text;
  if (!LoadConfigFileText(name.Chars(), &text)) return false;
  visited.Add(NormalizeFilePath(fileName.Chars()));
  const char16* units = text.Chars();
  if (text.Len() >= 2 && FoldCase(units[0]) == FoldCase(kBaseFileMarker[0]) &&
      FoldCase(units[1]) == FoldCase(kBaseFileMarker[1])) {
    const char16* cursor = units + 2;
    WideString line;
    ReadLogicalLine(&cursor, units + text.Len(), line);
    line.TrimEndInPlace();
    WideString basePath;
    if (!BaseFilePath(fileName, line, &basePath)) {
      KEEL_LOG(ConfigLog, 2, u"The base file \"%s\" of %s lies outside its directory and is not read", line.Chars(),
               fileName.Chars());
    } else if (visited.FindIndexWhere([&](const WideString& seen) {
                 return WideString::Equals(seen, basePath, false);
               }) >= 0) {
      KEEL_LOG(ConfigLog, 3, u"The base file %s of %s was applied already; it is not applied again", basePath.Chars(),
               fileName.Chars());
    } else if (visited.Count() >= kMaxBaseFileDepth) {
      KEEL_LOG(ConfigLog, 2, u"The base files of %s nest too deeply; the base file is not read", fileName.Chars());
    } else {
      CombineFileVisiting(document, basePath, visited);
    }
  }
  IniDocument::CombineText(*document, text);
  return true;
}

// A file that exists but whose text cannot be read (an error of the disk, a file too large to
// read whole): the document made of it lacks the file's settings, so writing it back would
// destroy them. It is marked never to be written back.
void RefuseWriteBackOfUnreadable(IniDocument& document, const WideString& fileName) {
  if (!ConfigFileExists(fileName.Chars())) return;
  document.writeDisabled = 1;
  KEEL_LOG(ConfigLog, 2, u"The configuration file %s cannot be read whole; it is not written back, so that its settings are kept",
           fileName.Chars());
}

}  // namespace

CallbackList<bool(const char16*, WideString*)>& ConfigFileTextHooks() {
  static CallbackList<bool(const char16*, WideString*)> list;
  return list;
}

bool LoadConfigFileText(const char16* fileName, WideString* text, ConfigTextForm* form) {
  text->Clear();
  ConfigTextForm read;
  BroadcastIfListened(ConfigFileTextHooks(), fileName, text);
  bool found = !text->IsEmpty();
  if (!found) found = LoadConfigFileBytesAsText(fileName, text, &read);
  if (!found && fileName != nullptr && WideString::Equals(WideString(fileName), BuiltInBaseFileName(), false)) {
    *text = WideString(BuiltInBaseFileText());
    found = true;
  }
  if (found && form != nullptr) {
    *form = read;
    form->lineBreak = FirstLineBreakOf(*text);
  }
  return found;
}

bool IniDocument::CombineFile(IniDocument* document, const WideString& fileName) {
  GrowableArray<WideString> visited;
  return CombineFileVisiting(document, fileName, visited);
}

void IniDocument::Read(IniDocument& document, const WideString& fileName) {
  if (GlobalConfigStore != nullptr && GlobalConfigStore->ShouldSkipRead(fileName)) return;
  document.sections.Clear();
  WideString name(fileName);
  OverrideConfigFileName(&name);
  WideString text;
  if (LoadConfigFileText(name.Chars(), &text)) {
    ParseText(document, text);
  } else {
    RefuseWriteBackOfUnreadable(document, name);
  }
}

void ReadIniFile(IniDocument& document, const WideString& fileName) { IniDocument::Read(document, fileName); }

// Saved files hold action lines too (the writer removes inherited values with them), so every
// file is combined; combine only tells the layer at key 0 from the others.
void ProcessIniFile(const WideString& fileName, IniDocument* target, bool /*combine*/) {
  IniDocument::CombineFile(target, fileName);
}

void OverrideConfigFileName(WideString* fileName) {
  WideString value;
  if (!CommandLineSwitchValue(CurrentCommandLine(), u"ConfigFileOverride", &value)) return;
  const WideString cleanName(PathFileNamePart(fileName->Chars()));
  if (cleanName.IsEmpty()) return;
  GrowableArray<WideString> parts;
  value.SplitToArrayMulti(parts, u";", true);
  for (const WideString& part : parts) {
    if (!part.Contains(cleanName, CaseMode::Insensitive)) continue;
    KEEL_LOG(ConfigLog, 3, u"The configuration file %s is read from %s", fileName->Chars(), part.Chars());
    *fileName = part;
    return;
  }
}

void LoadIniFileIfPresent(const WideString& fileName, IniDocument* document) {
  if (!ConfigFileExists(fileName.Chars())) return;
  if (IniDocument::CombineFile(document, fileName)) return;
  WideString name(fileName);
  OverrideConfigFileName(&name);
  RefuseWriteBackOfUnreadable(*document, name);
}

}  // namespace keel
