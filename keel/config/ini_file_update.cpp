#include "keel/config/ini_file_update.h"

#include "keel/config/config_file_io.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_loading.h"
#include "keel/config/ini_text.h"
#include "keel/config/ini_writer.h"

namespace keel {
namespace {

// The next line at *cursor (without its break); false when the text is used up.
bool ReadTextLine(const char16** cursor, WideString& line) {
  if (**cursor == 0) return false;
  ReadLogicalLine(cursor, line);
  return true;
}

void AppendLine(WideString& out, const WideString& line) {
  out.AppendUnits(line.Chars(), line.Len());
  out.AppendUnits(u"\r\n", 2);
}

WideString SectionMarker(const WideString& sectionName) {
  WideString marker(u"[");
  marker.AppendUnits(sectionName.Chars(), sectionName.Len());
  marker.AppendChar(u']');
  return marker;
}

}  // namespace

void WriteIntoLayerFile(IniDocument& document, const char16* fileName, const char16* baseName,
                        const char16* platformName) {
  PreservedTextMap texts;
  GrowableArray<WideString> order;
  WideString text;
  if (LoadConfigFileText(fileName, &text)) {
    WideString current;
    WideString buffer;
    auto flush = [&] {
      if (!buffer.IsEmpty() && document.FindSection(current) == nullptr) {
        if (WideString* stored = texts.Find(current)) {
          stored->AppendUnits(buffer.Chars(), buffer.Len());
        } else {
          texts.Add(current, buffer);
        }
      }
      order.Add(current);
      buffer.Clear();
      current.Clear();
    };
    const char16* cursor = text.Chars();
    WideString line;
    while (ReadTextLine(&cursor, line)) {
      // The parser's header rule: any other rule would fold sections into the one before
      // them, and their lines would be lost when that section is rewritten.
      WideString header;
      if (IniSectionHeaderName(line, &header)) {
        flush();
        current = std::move(header);
      }
      AppendLine(buffer, line);
    }
    flush();
  }
  if (baseName != nullptr) {
    document.hierarchy = IniFileHierarchy();
    IniDocument::BuildLayerHierarchy(&document, baseName, platformName, LibraryConfigDirectory().Chars(),
                                     ApplicationConfigDirectory().Chars());
    GrowableArray<int32> keys;
    document.hierarchy.GetKeys(&keys);
    bool cut = false;
    for (int32 key : keys) {
      cut = cut || WideString::Equals(document.hierarchy.layers.Find(key)->fileName, WideString(fileName), true);
      if (cut) document.hierarchy.layers.Remove(key);
    }
    document.baselineDocument = std::make_unique<IniDocument>();
    LoadLayers(document.hierarchy, document.baselineDocument.get());
  }
  WriteDocumentToFile(document, WideString(fileName), texts, order);
}

void SplitFileAroundSection(KeyWriteRequest& request) {
  WideString text;
  if (!LoadConfigFileText(request.fileName.Chars(), &text)) return;
  // Headers are whole lines read by the parser's rule: "[Sec]" inside a value is no header,
  // and a header with trailing blanks is one.
  const char16* cursor = text.Chars();
  const char16* sectionStart = nullptr;
  WideString line;
  WideString name;
  while (*cursor != 0) {
    const char16* lineStart = cursor;
    ReadLogicalLine(&cursor, line);
    if (IniSectionHeaderName(line, &name) && WideString::Equals(name, request.sectionName, true)) {
      sectionStart = lineStart;
      AppendLine(request.sectionText, line);
      break;
    }
  }
  if (sectionStart == nullptr) {
    request.textBefore = std::move(text);
    return;
  }
  request.textBefore = text.Left(static_cast<int32>(sectionStart - text.Chars()));
  bool after = false;
  while (ReadTextLine(&cursor, line)) {
    if (!after && IniSectionHeaderName(line, &name)) after = true;
    AppendLine(after ? request.textAfter : request.sectionText, line);
  }
}

void RewriteSectionText(KeyWriteRequest& request) {
  if (request.sectionText.IsEmpty()) {
    TrimTrailingLineBreaks(request.textBefore);
    request.sectionText = WideString(u"\r\n\r\n");
    const WideString marker = SectionMarker(request.sectionName);
    request.sectionText.AppendUnits(marker.Chars(), marker.Len());
    request.sectionText.AppendUnits(u"\r\n", 2);
    AppendKeyValueLine(request.sectionText, request.key, request.value);
    return;
  }
  WideString lineStart(request.key);
  lineStart.AppendChar(u'=');
  WideString rewritten;
  bool replaced = false;
  const char16* cursor = request.sectionText.Chars();
  WideString line;
  while (ReadTextLine(&cursor, line)) {
    if (line.StartsWith(lineStart, CaseMode::Insensitive)) {
      AppendKeyValueLine(rewritten, request.key, request.value);
      replaced = true;
    } else {
      AppendLine(rewritten, line);
    }
  }
  if (replaced) {
    // The section keeps one blank line after it; repeated updates do not add more.
    if (!rewritten.EndsWith(u"\r\n\r\n", CaseMode::Sensitive)) rewritten.AppendUnits(u"\r\n", 2);
  } else {
    AppendKeyLineBlock(rewritten, request.key, request.value);
  }
  request.sectionText = std::move(rewritten);
}

bool SaveKeyWriteRequest(KeyWriteRequest& request) {
  RewriteSectionText(request);
  WideString text(request.textBefore);
  text.AppendUnits(request.sectionText.Chars(), request.sectionText.Len());
  text.AppendUnits(request.textAfter.Chars(), request.textAfter.Len());
  if (!text.EndsWith(u"\r\n\r\n", CaseMode::Insensitive)) text.AppendUnits(u"\r\n", 2);
  return SaveTextToFile(text, request.fileName.Chars());
}

bool UpdateKeyInFile(IniDocument& document, const char16* fileName, const char16* key, const char16* sectionName) {
  const WideString* value = nullptr;
  const IniSection* section = document.FindSection(WideString(sectionName));
  if (section == nullptr || section->entries.Count() == 0) return false;
  NameValue name;
  if (!ConfigKeyName(key, &name)) return false;
  const SettingValue* found = section->FindFirst(name);
  if (found == nullptr) return false;
  value = &found->rawText;
  KeyWriteRequest request{WideString(fileName), WideString(sectionName), WideString(key), *value,
                          WideString(), WideString(), WideString()};
  SplitFileAroundSection(request);
  return SaveKeyWriteRequest(request);
}

}  // namespace keel
