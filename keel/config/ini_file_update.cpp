#include "keel/config/ini_file_update.h"

#include "keel/config/config_file_io.h"
#include "keel/config/config_file_text.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_loading.h"
#include "keel/config/ini_text.h"
#include "keel/config/ini_writer.h"

namespace keel {
namespace {

// The lines of a text, to its length, each written back with the break that ended it: CR LF,
// LF, CR, or a zero unit (a block of zeros is what a power loss leaves, and the damage is
// neither spread into blank lines nor taken for the end of the file). A last line without a
// break gets none.
class TextLines {
 public:
  explicit TextLines(const WideString& text) : at_(text.Chars()), end_(text.Chars() + text.Len()) {}

  // The next line (without its break); false when the text is used up.
  bool Next(WideString& line) {
    if (at_ >= end_) return false;
    start_ = at_;
    const char16* contentEnd = LineContentEnd(at_, end_);
    line.Clear();
    line.AppendUnits(at_, static_cast<int32>(contentEnd - at_));
    at_ = SkipLineBreak(contentEnd, end_);
    breakBegin_ = contentEnd;
    return true;
  }
  // Where the line last read starts in the text.
  const char16* LineStart() const { return start_; }
  // Appends the line last read, as Next gave it, with its break.
  void AppendLine(WideString& out, const WideString& line) const {
    out.AppendUnits(line.Chars(), line.Len());
    out.AppendUnits(breakBegin_, static_cast<int32>(at_ - breakBegin_));
  }

 private:
  const char16* at_;
  const char16* end_;
  const char16* start_ = nullptr;
  const char16* breakBegin_ = nullptr;
};

void AppendBreak(WideString& text, const WideString& lineBreak) { text.AppendUnits(lineBreak.Chars(), lineBreak.Len()); }

WideString SectionMarker(const WideString& sectionName) {
  WideString marker(u"[");
  marker.AppendUnits(sectionName.Chars(), sectionName.Len());
  marker.AppendChar(u']');
  return marker;
}

}  // namespace

void WriteIntoLayerFile(IniDocument& document, const char16* fileName, const char16* baseName,
                        const char16* platformName) {
  // The sections the document lacks would be lost.
  WideString text;
  if (!LoadConfigFileText(fileName, &text) && ConfigFileExists(fileName)) return;
  if (baseName != nullptr) {
    // The layers of the directories the document was loaded from: those of the process's would
    // hold neither the file nor the layers below it.
    const WideString first = document.firstDirectory.IsEmpty() ? LibraryConfigDirectory() : document.firstDirectory;
    const WideString second =
        document.secondDirectory.IsEmpty() ? ApplicationConfigDirectory() : document.secondDirectory;
    document.hierarchy = IniFileHierarchy();
    IniDocument::BuildLayerHierarchy(&document, baseName, platformName, first.Chars(), second.Chars());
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
  PreservedTextMap none;
  WriteDocumentToFile(document, WideString(fileName), none, GrowableArray<WideString>(), SectionsNotInDocument::kKept);
}

bool SplitFileAroundSection(KeyWriteRequest& request) {
  WideString text;
  request.form = ConfigTextForm();
  if (!LoadConfigFileText(request.fileName.Chars(), &text, &request.form)) {
    request.form = ConfigTextForm();
    return !ConfigFileExists(request.fileName.Chars());
  }
  // Headers are whole lines read by the parser's rule: "[Sec]" inside a value is no header,
  // and a header with trailing blanks is one.
  TextLines lines(text);
  const char16* sectionStart = nullptr;
  WideString line;
  WideString name;
  while (lines.Next(line)) {
    if (IniSectionHeaderName(line, &name) && WideString::Equals(name, request.sectionName, true)) {
      sectionStart = lines.LineStart();
      lines.AppendLine(request.sectionText, line);
      break;
    }
  }
  if (sectionStart == nullptr) {
    request.textBefore = std::move(text);
    return true;
  }
  request.textBefore = text.Left(static_cast<int32>(sectionStart - text.Chars()));
  bool after = false;
  while (lines.Next(line)) {
    if (!after && IniSectionHeaderName(line, &name)) after = true;
    lines.AppendLine(after ? request.textAfter : request.sectionText, line);
  }
  return true;
}

namespace {

// Whether line is a line of the key's values: a key line whose key is the key, with any action
// but the two element-key rules. action receives its action.
bool IsValueLineOf(const WideString& line, const NameValue& key, char16* action) {
  WideString header;
  if (IniSectionHeaderName(line, &header)) return false;
  IniKeyLine parsed;
  if (!ReadIniKeyLine(line.Chars(), line.Chars() + line.Len(), true, &parsed)) return false;
  if (parsed.action == u'@' || parsed.action == u'*') return false;
  const WideString text(parsed.keyBegin, static_cast<int32>(parsed.keyEnd - parsed.keyBegin));
  NameValue name;
  if (!ConfigKeyName(text.Chars(), &name, NameMode::kFind) || !(name == key)) return false;
  *action = parsed.action;
  return true;
}

// The lines that give the key its values over whatever the layers below give: one plain line
// for a single value, else the removal of every value followed by one added line per value.
void AppendValueLines(WideString& out, const KeyWriteRequest& request, bool asList) {
  const char16* lineBreak = request.form.lineBreak;
  if (!out.IsEmpty() && !EndsWithLineBreak(out)) out.AppendUnits(lineBreak, WideString(lineBreak).Len());
  if (!asList) {
    AppendKeyValueLine(out, request.key, request.values[request.values.Count() - 1], lineBreak);
    return;
  }
  WideString removal(u"!");
  removal.AppendUnits(request.key.Chars(), request.key.Len());
  AppendKeyValueLine(out, removal, WideString(), lineBreak);
  WideString added(u".");
  added.AppendUnits(request.key.Chars(), request.key.Len());
  for (const WideString& value : request.values) AppendKeyValueLine(out, added, value, lineBreak);
}

// Drops the key's value lines from the repeats of the section in text.
void RemoveValueLinesFromRepeats(WideString& text, const KeyWriteRequest& request, const NameValue& key) {
  WideString kept;
  bool inSection = false;
  TextLines lines(text);
  WideString line;
  WideString name;
  char16 action = 0;
  while (lines.Next(line)) {
    if (IniSectionHeaderName(line, &name)) {
      inSection = WideString::Equals(name, request.sectionName, true);
    } else if (inSection && IsValueLineOf(line, key, &action)) {
      continue;
    }
    lines.AppendLine(kept, line);
  }
  text = std::move(kept);
}

}  // namespace

void RewriteSectionText(KeyWriteRequest& request) {
  if (request.values.Count() == 0) return;
  NameValue key;
  if (!ConfigKeyName(request.key.Chars(), &key)) return;
  RemoveValueLinesFromRepeats(request.textAfter, request, key);
  const WideString lineBreak(request.form.lineBreak);
  bool asList = request.values.Count() > 1;
  if (request.sectionText.IsEmpty()) {
    TrimTrailingLineBreaks(request.textBefore);
    request.sectionText.Clear();
    AppendBreak(request.sectionText, lineBreak);
    AppendBreak(request.sectionText, lineBreak);
    const WideString marker = SectionMarker(request.sectionName);
    request.sectionText.AppendUnits(marker.Chars(), marker.Len());
    AppendBreak(request.sectionText, lineBreak);
    AppendValueLines(request.sectionText, request, asList);
    return;
  }
  // A line with an action adds to or removes from the layers below: one plain line would
  // keep what they give, so the value is written as the complete list.
  WideString line;
  char16 action = 0;
  bool found = false;
  for (TextLines lines(request.sectionText); lines.Next(line);) {
    if (!IsValueLineOf(line, key, &action)) continue;
    found = true;
    if (action != 0) asList = true;
  }
  WideString rewritten;
  bool written = false;
  TextLines lines(request.sectionText);
  while (lines.Next(line)) {
    if (!IsValueLineOf(line, key, &action)) {
      lines.AppendLine(rewritten, line);
    } else if (!asList || !written) {
      AppendValueLines(rewritten, request, asList);
      written = true;
    }
  }
  WideString sectionEnd(lineBreak);
  sectionEnd.AppendUnits(lineBreak.Chars(), lineBreak.Len());
  if (found) {
    // The section keeps one blank line after it; repeated updates do not add more.
    if (!rewritten.EndsWith(sectionEnd, CaseMode::Sensitive)) AppendBreak(rewritten, lineBreak);
  } else {
    TrimTrailingLineBreaks(rewritten);
    AppendBreak(rewritten, lineBreak);
    AppendValueLines(rewritten, request, asList);
    AppendBreak(rewritten, lineBreak);
  }
  request.sectionText = std::move(rewritten);
}

namespace {

// Whether text, read by combining, gives the key in the section exactly the request's values.
bool GivesTheValues(const WideString& text, const KeyWriteRequest& request) {
  IniDocument back;
  IniDocument::CombineText(back, text);
  IniSection* section = back.FindSection(request.sectionName);
  NameValue key;
  if (section == nullptr || !ConfigKeyName(request.key.Chars(), &key)) return false;
  GrowableArray<SettingValue*> values;
  section->MultiFindValuePointers(key, &values, true);
  if (values.Count() != request.values.Count()) return false;
  for (int32 i = 0; i < values.Count(); ++i) {
    if (!WideString::Equals(values[i]->rawText, request.values[i], false)) return false;
  }
  return true;
}

}  // namespace

bool SaveKeyWriteRequest(KeyWriteRequest& request) {
  RewriteSectionText(request);
  WideString text(request.textBefore);
  text.AppendUnits(request.sectionText.Chars(), request.sectionText.Len());
  text.AppendUnits(request.textAfter.Chars(), request.textAfter.Len());
  const WideString lineBreak(request.form.lineBreak);
  WideString fileEnd(lineBreak);
  fileEnd.AppendUnits(lineBreak.Chars(), lineBreak.Len());
  if (!text.EndsWith(fileEnd, CaseMode::Sensitive)) AppendBreak(text, lineBreak);
  if (!GivesTheValues(text, request)) return false;
  return SaveConfigTextToFile(text, request.fileName.Chars(), request.form.encoding);
}

bool UpdateKeyInFile(IniDocument& document, const char16* fileName, const char16* key, const char16* sectionName) {
  IniSection* section = document.FindSection(WideString(sectionName));
  if (section == nullptr || section->entries.Count() == 0) return false;
  NameValue name;
  if (!ConfigKeyName(key, &name)) return false;
  GrowableArray<SettingValue*> values;
  section->MultiFindValuePointers(name, &values, true);
  if (values.Count() == 0) return false;
  KeyWriteRequest request{WideString(fileName), WideString(sectionName), WideString(key), GrowableArray<WideString>(),
                          WideString(), WideString(), WideString(), ConfigTextForm()};
  for (const SettingValue* value : values) request.values.Add(value->rawText);
  if (!SplitFileAroundSection(request)) return false;
  return SaveKeyWriteRequest(request);
}

}  // namespace keel
