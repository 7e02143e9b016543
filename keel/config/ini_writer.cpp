#include "keel/config/ini_writer.h"

#include "keel/base/character_class.h"
#include "keel/base/text_to_number.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/config_file_io.h"
#include "keel/config/config_file_text.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_loading.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_text.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/file_path.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_array.h"

namespace keel {
namespace {

constexpr int32 kEstimatedLineUnits = 90;
constexpr int64 kMaxEstimatedUnits = 0x8000000;
constexpr const char16* kSectionEnd = u"\r\n\r\n";


bool IsNumberText(const WideString& text) {
  const char16* end = nullptr;
  TextToDouble(text.Chars(), &end);
  if (end == text.Chars()) return false;
  while (*end != 0 && IsWhiteSpace(*end)) ++end;
  return *end == 0;
}

bool EquivalentTexts(const WideString& a, const WideString& b) {
  if (WideString::Equals(a, b, true)) return true;
  return IsNumberText(a) && IsNumberText(b) &&
         static_cast<float>(TextToDouble(a.Chars())) == static_cast<float>(TextToDouble(b.Chars()));
}

// Whether the command line forbids writing configuration files.
bool WritingForbidden() {
  const char16* commandLine = CurrentCommandLine();
  if (CommandLineHasSwitch(commandLine, kNoConfigWriteSwitch)) return true;
  return CommandLineHasSwitch(commandLine, kSharedProcessSwitch) &&
         !CommandLineHasSwitch(commandLine, kSharedProcessSaveSwitch);
}

// The command-line override of this document that set this value of the key, or null.
const CommandLineOverrideRecord* FindOverride(const IniDocument& document, const WideString& sectionName,
                                              const WideString& keyText, const WideString& value) {
  if (document.textRecords.Count() == 0) return nullptr;
  const WideString base = document.name.ToString();
  for (const CommandLineOverrideRecord& record : document.textRecords) {
    if (WideString::Equals(record.key, keyText, true) && WideString::Equals(record.value, value, true) &&
        WideString::Equals(record.section, sectionName, true) &&
        WideString::Equals(record.fileCleanName, base, true)) {
      return &record;
    }
  }
  return nullptr;
}

// The full, normal form of a path; relative paths are taken from the base directory.
WideString FullPath(const WideString& path) {
  if (path.IsEmpty() || path.Chars()[0] == u'/') return NormalizeFilePath(path.Chars());
  WideString full = GetBaseDirectory();
  full.AppendPath(path);
  return NormalizeFilePath(full.Chars());
}

// A saved copy lies in the directory of saved copies (the process's, or the one the document's
// saved file was loaded from) or of baseline snapshots; any other file is a layer file of a
// hierarchy, which must keep every key it gives, even those the layers below give too.
bool IsSavedCopy(const WideString& fileName, const IniDocument& document) {
  const WideString full = FullPath(fileName);
  for (const WideString& directory :
       {GeneratedConfigDirectory(), BaselineSnapshotDirectory(), document.generatedDirectory}) {
    if (directory.IsEmpty()) continue;
    WideString fullDirectory = FullPath(directory);
    if (!fullDirectory.EndsWith(u"/", CaseMode::Sensitive)) fullDirectory.AppendChar(u'/');
    if (full.Contains(fullDirectory, CaseMode::Insensitive)) return true;
  }
  return false;
}

// The same section under its other name (with or without the reserved prefix) in the
// baseline: both would be read, and neither is what the caller means. Reported, then written.
void ReportSectionUnderTwoNames(const IniDocument& baseline, const WideString& sectionName) {
  if (!sectionName.StartsWith(kReservedSectionPrefix, CaseMode::Insensitive)) return;
  const WideString other = sectionName.Replace(kReservedSectionPrefix, u"", CaseMode::Insensitive);
  if (baseline.FindSection(other) == nullptr) return;
  KEEL_LOG(ConfigLog, 2, u"The configuration section [%s] is written, but its defaults are in [%s]: the section is misnamed",
           sectionName.Chars(), other.Chars());
}

void AppendRemovalLine(WideString& out, const WideString& keyText) {
  WideString prefixed(u"!");
  prefixed.AppendUnits(keyText.Chars(), keyText.Len());
  AppendKeyValueLine(out, prefixed, WideString());
}

void AppendHeader(WideString& out, const WideString& sectionName, const IniSection& section) {
  out.AppendChar(u'[');
  out.AppendUnits(sectionName.Chars(), sectionName.Len());
  out.AppendUnits(u"]\r\n", 3);
  for (const auto& rule : section.elementKeys) {
    out.AppendChar(u'@');
    rule.key.AppendString(out);
    out.AppendChar(u'=');
    out.AppendUnits(rule.value.Chars(), rule.value.Len());
    out.AppendUnits(u"\r\n", 2);
  }
}

// The lines of one key. A layered document is read back by combining its file over the
// layers: a key with one value, over layers that give it at most one, is a plain line, which
// replaces the inherited value; otherwise the inherited values are removed first and every
// value is added, so that reading the file back gives exactly these values in order.
void AppendKeyLines(WideString& out, const WideString& keyText, const GrowableArray<const WideString*>& values,
                    int32 inheritedCount, bool layered) {
  // A document without layers is read back plainly, where repeated lines are several values.
  if (!layered || (values.Count() == 1 && inheritedCount <= 1)) {
    for (const WideString* value : values) AppendKeyValueLine(out, keyText, *value);
    return;
  }
  AppendRemovalLine(out, keyText);
  WideString prefixed(u".");
  prefixed.AppendUnits(keyText.Chars(), keyText.Len());
  for (const WideString* value : values) AppendKeyValueLine(out, prefixed, *value);
}

// Whether the values equal, in order and by the equivalence rule, those of the layers below.
bool SameAsInherited(const GrowableArray<const WideString*>& values, const GrowableArray<SettingValue*>& inherited) {
  if (values.Count() != inherited.Count() || values.Count() == 0) return false;
  for (int32 i = 0; i < values.Count(); ++i) {
    if (!EquivalentTexts(*values[i], inherited[i]->rawText)) return false;
  }
  return true;
}

// The key lines of the file a save replaces, by section and key (both without case), as the
// file spells them ("Key = v", a value quoted that needs no quotes, bytes that are not UTF-8).
// Read when the save starts, so that nothing is kept while the program runs.
class FileKeyLines {
 public:
  explicit FileKeyLines(const WideString& fileName) {
    WideString text;
    if (!LoadConfigFileText(fileName.Chars(), &text)) return;
    const char16* cursor = text.Chars();
    const char16* const end = cursor + text.Len();
    WideString section;
    while (cursor < end) {
      const char16* lineEnd = LineContentEnd(cursor, end);
      int32 nameStart = 0;
      int32 nameUnits = 0;
      IniKeyLine parsed;
      if (IniSectionHeaderName(cursor, static_cast<int32>(lineEnd - cursor), &nameStart, &nameUnits)) {
        section = WideString(cursor + nameStart, nameUnits);
      } else if (ReadIniKeyLine(cursor, lineEnd, false, &parsed)) {
        const WideString key(parsed.keyBegin, static_cast<int32>(parsed.keyEnd - parsed.keyBegin));
        const WideString line(cursor, static_cast<int32>(lineEnd - cursor));
        if (WideString* held = lines_.Find(Key(section, key))) {
          *held = line;
        } else {
          lines_.Add(Key(section, key), line);
        }
      }
      cursor = SkipLineBreak(lineEnd, end);
    }
  }
  // The file's last line of the key in the section, or null.
  const WideString* Find(const WideString& section, const WideString& key) const {
    return lines_.Count() > 0 ? lines_.Find(Key(section, key)) : nullptr;
  }

 private:
  // A line break joins them: no section name read from a header holds one.
  static WideString Key(const WideString& section, const WideString& key) {
    WideString joined(section);
    joined.AppendChar(u'\n');
    joined.AppendUnits(key.Chars(), key.Len());
    return joined;
  }
  HashMap<WideString, WideString> lines_;
};

}  // namespace

WideString FloatSettingText(float value) {
  WideString text;
  for (int32 precision = 6; precision <= 9; ++precision) {
    text.Clear();
    text.AppendFormatted(u"%.*g", precision, static_cast<double>(value));
    if (static_cast<float>(TextToDouble(text.Chars())) == value) break;
  }
  return text;
}

WideString DoubleSettingText(double value) {
  WideString text;
  for (int32 precision = 15; precision <= 17; ++precision) {
    text.Clear();
    text.AppendFormatted(u"%.*g", precision, value);
    if (TextToDouble(text.Chars()) == value) break;
  }
  return text;
}

bool HasEquivalentValue(const IniSection* source, const NameValue& key, const WideString& text) {
  if (source == nullptr) return false;
  bool found = false;
  source->entries.ForEachOfKey(key, [&](int32, const SettingValue& value) {
    found = EquivalentTexts(value.rawText, text);
    return !found;
  });
  return found;
}

// --- Setters ---

namespace {

// The name a setter stores key under: a key whose line would be read back as another key, as
// an action or not at all is refused, since its value would be lost at the next load.
bool StorableKeyName(const char16* key, NameValue* name) {
  if (KeyReadsBackAsItself(key) && ConfigKeyName(key, name)) return true;
  KEEL_LOG(ConfigLog, 3, u"The configuration key \"%s\" cannot be stored: it would not be read back as the same key",
           key != nullptr ? key : u"");
  return false;
}

// A value the user sets is the user's, even when it equals a command-line override: the
// overrides of the key are retired, so that the writer writes the value. True when one of them
// had set a value the section holds: the writer wrote what it displaced, and now writes that
// value, so the document differs from its file although no value changes.
bool RetireOverrides(IniDocument& document, const WideString& sectionName, const IniSection& section,
                     const NameValue& key) {
  bool changesOutput = false;
  for (int32 i = document.textRecords.Count() - 1; i >= 0; --i) {
    const CommandLineOverrideRecord& record = document.textRecords[i];
    NameValue recordKey;
    if (WideString::Equals(record.section, sectionName, true) &&
        ConfigKeyName(record.key.Chars(), &recordKey, NameMode::kFind) && recordKey == key) {
      section.entries.ForEachOfKey(key, [&](int32, const SettingValue& value) {
        if (WideString::Equals(value.rawText, record.value, true)) changesOutput = true;
        return !changesOutput;
      });
      document.textRecords.RemoveAt(i);
    }
  }
  return changesOutput;
}

}  // namespace

bool IniDocument::SetString(IniDocument& document, const char16* section, const char16* key, const char16* value) {
  NameValue name;
  if (!StorableKeyName(key, &name)) return false;
  const WideString sectionName(section);
  IniSection* found = document.FindOrAddSection(sectionName);
  const bool retired = RetireOverrides(document, sectionName, *found, name);
  const WideString text(value);
  if (SettingValue* first = found->FindFirst(name)) {
    if (WideString::Equals(first->rawText, text, false)) {
      if (retired) document.MarkEdited();
      return true;
    }
    *first = SettingValue(WideString(text));
  } else {
    found->AddMoved(name, SettingValue(WideString(text)));
  }
  document.MarkEdited();
  return true;
}

bool IniDocument::SetInt64(IniDocument& document, const char16* section, const char16* key, int64 value) {
  WideString text;
  text.AppendFormatted(u"%lld", static_cast<long long>(value));
  return SetString(document, section, key, text.Chars());
}

bool IniDocument::SetArray(IniDocument& document, const char16* section, const char16* key,
                           const GrowableArray<WideString>& values) {
  NameValue name;
  if (!StorableKeyName(key, &name)) return false;
  const WideString sectionName(section);
  IniSection* found = document.FindOrAddSection(sectionName);
  if (RetireOverrides(document, sectionName, *found, name)) document.MarkEdited();
  if (found->entries.RemoveAll(name) > 0) {
    document.MarkEdited();
    if (values.Count() == 0) found->NoteRemovedKey(name);
  }
  for (const WideString& value : values) {
    found->AddMoved(name, SettingValue(WideString(value)));
    document.MarkEdited();
  }
  return true;
}

bool IniStore::SetString(const char16* section, const char16* key, const char16* value, const WideString& fileName) {
  IniDocument* document = FindFile(fileName, true);
  return document != nullptr && IniDocument::SetString(*document, section, key, value);
}

bool IniStore::SetBool(const char16* section, const char16* key, bool value, const WideString& fileName) {
  return SetString(section, key, BoolToText(value), fileName);
}

bool IniStore::SetInt(const char16* section, const char16* key, int32 value, const WideString& fileName) {
  WideString text;
  text.AppendInt(value);
  return SetString(section, key, text.Chars(), fileName);
}

bool IniStore::SetFloat(const char16* section, const char16* key, float value, const WideString& fileName) {
  return SetString(section, key, FloatSettingText(value).Chars(), fileName);
}

bool IniStore::SetDouble(const char16* section, const char16* key, double value, const WideString& fileName) {
  return SetString(section, key, DoubleSettingText(value).Chars(), fileName);
}

bool IniStore::SetColor(const char16* section, const char16* key, uint32 value, const WideString& fileName) {
  WideString text;
  text.AppendFormatted(u"(R=%d,G=%d,B=%d,A=%d)", int32((value >> 16) & 0xFF), int32((value >> 8) & 0xFF),
                       int32(value & 0xFF), int32(value >> 24));
  return SetString(section, key, text.Chars(), fileName);
}

namespace {

WideString FieldsText(const char16* const* names, const float* values, int32 count) {
  WideString text(u"(");
  for (int32 i = 0; i < count; ++i) {
    if (i > 0) text.AppendChar(u',');
    text.AppendFormatted(u"%s=", names[i]);
    const WideString number = FloatSettingText(values[i]);
    text.AppendUnits(number.Chars(), number.Len());
  }
  text.AppendChar(u')');
  return text;
}

constexpr const char16* kVectorNames[] = {u"X", u"Y", u"Z", u"W"};
constexpr const char16* kRotationNames[] = {u"P", u"Y", u"R"};

}  // namespace

bool IniStore::SetVector2D(const char16* section, const char16* key, const float (&value)[2],
                           const WideString& fileName) {
  return SetString(section, key, FieldsText(kVectorNames, value, 2).Chars(), fileName);
}

bool IniStore::SetVector(const char16* section, const char16* key, const float (&value)[3],
                         const WideString& fileName) {
  return SetString(section, key, FieldsText(kVectorNames, value, 3).Chars(), fileName);
}

bool IniStore::SetRotation(const char16* section, const char16* key, const float (&value)[3],
                           const WideString& fileName) {
  return SetString(section, key, FieldsText(kRotationNames, value, 3).Chars(), fileName);
}

bool IniStore::SetVector4(const char16* section, const char16* key, const float (&value)[4],
                          const WideString& fileName) {
  return SetString(section, key, FieldsText(kVectorNames, value, 4).Chars(), fileName);
}

bool IniStore::SetListAsOneValue(const char16* section, const char16* key, const GrowableArray<WideString>& values,
                                 const WideString& fileName) {
  WideString text;
  for (const WideString& value : values) {
    text.AppendUnits(value.Chars(), value.Len());
    text.AppendChar(u',');
  }
  return SetString(section, key, text.Chars(), fileName);
}

bool IniStore::SetArray(const char16* section, const char16* key, const GrowableArray<WideString>& values,
                        const WideString& fileName) {
  IniDocument* document = FindFile(fileName, true);
  return document != nullptr && IniDocument::SetArray(*document, section, key, values);
}

bool IniStore::RemoveKey(const char16* section, const char16* key, const WideString& fileName) {
  IniDocument* document = FindFile(fileName, true);
  if (document == nullptr) return false;
  const WideString sectionName(section);
  IniSection* found = document->FindSection(sectionName);
  NameValue name;
  if (found == nullptr || !ConfigKeyName(key, &name)) return false;
  RetireOverrides(*document, sectionName, *found, name);
  if (found->entries.RemoveAll(name) == 0) return false;
  found->NoteRemovedKey(name);
  document->MarkEdited();
  return true;
}

// --- Writing ---

bool WriteDocumentToFile(IniDocument& document, const WideString& fileName, PreservedTextMap& sectionTexts,
                         const GrowableArray<WideString>& sectionOrder) {
  if (document.changed == 0 || document.writeDisabled != 0 || WritingForbidden()) return true;

  int64 estimate = 0;
  for (const auto& named : document.sections) estimate += int64(named.value.entries.Count() + 1) * kEstimatedLineUnits;
  if (estimate > kMaxEstimatedUnits) estimate = kMaxEstimatedUnits;

  GrowableArray<WideString> order(sectionOrder);
  const IniDocument* baseline = document.baselineDocument.get();
  const bool layerWrite = !IsSavedCopy(fileName, document);
  const bool layered = baseline != nullptr || document.hierarchy.layers.Count() > 0;
  GrowableArray<SettingValue*> values;
  GrowableArray<const WideString*> texts;
  GrowableArray<SettingValue*> inherited;
  HashSet<NameValue> written;
  // Keys whose only values came from the command line: the document holds them, the user not.
  HashSet<NameValue> overriddenOnly;
  HashSet<NameValue> removalWritten;
  const FileKeyLines fileLines(fileName);
  auto heldByUser = [&](const IniSection& section, const NameValue& key) {
    return section.FindFirst(key) != nullptr && !overriddenOnly.Contains(key);
  };
  for (auto& named : document.sections) {
    const WideString& sectionName = named.key;
    IniSection& section = named.value;
    IniSection* source = nullptr;
    if (baseline != nullptr) {
      source = const_cast<IniDocument*>(baseline)->FindSection(sectionName);
      if (source == nullptr) ReportSectionUnderTwoNames(*baseline, sectionName);
    }
    const bool alwaysWrite = WideString::Equals(sectionName, WideString(kConfigVersionSection), true);
    WideString text;
    auto startSection = [&] {
      if (!text.IsEmpty()) return;
      text.CharArray().Reset(static_cast<int32>((section.entries.Count() + 1) * kEstimatedLineUnits));
      AppendHeader(text, sectionName, section);
    };
    written.Clear();
    overriddenOnly.Clear();
    for (const auto& entry : section.entries) {
      if (written.Contains(entry.key)) continue;
      written.Add(entry.key);
      values.Clear();
      section.MultiFindValuePointers(entry.key, &values, true);
      inherited.Clear();
      if (source != nullptr) source->MultiFindValuePointers(entry.key, &inherited, true);
      // A value set from the command line is not the user's: the value it displaced is written
      // in its place, or nothing when it displaced none.
      const WideString keyText = entry.key.ToString();
      texts.Clear();
      for (const SettingValue* value : values) {
        const CommandLineOverrideRecord* record = FindOverride(document, sectionName, keyText, value->rawText);
        if (record == nullptr) {
          texts.Add(&value->rawText);
        } else if (record->hadDisplacedValue != 0) {
          texts.Add(&record->displacedValue);
        }
      }
      if (texts.Count() == 0) {
        overriddenOnly.Add(entry.key);
        continue;
      }
      if (!layerWrite && !alwaysWrite && SameAsInherited(texts, inherited)) continue;
      startSection();
      // The file's own line is written back as it stands while it still gives the key's only
      // value: a save changes no line it did not edit.
      const WideString* own = texts.Count() == 1 && (!layered || inherited.Count() <= 1)
                                  ? fileLines.Find(sectionName, keyText)
                                  : nullptr;
      if (own != nullptr && LineGivesKeyValue(*own, entry.key, *texts[0])) {
        text.AppendUnits(own->Chars(), own->Len());
        text.AppendUnits(u"\r\n", 2);
        continue;
      }
      AppendKeyLines(text, keyText, texts, inherited.Count(), layered);
    }
    // A key the user removed that the layers below still give: without a removal line it
    // would come back from them at the next load. In a section removed whole and set again,
    // that is every key of the layers below that the section does not hold now.
    if (source != nullptr) {
      for (const NameValue& removed : section.removedKeys) {
        if (heldByUser(section, removed) || source->FindFirst(removed) == nullptr) continue;
        startSection();
        AppendRemovalLine(text, removed.ToString());
      }
      if (document.WasSectionRemoved(sectionName)) {
        removalWritten.Clear();
        for (const auto& given : source->entries) {
          if (heldByUser(section, given.key) || section.WasKeyRemoved(given.key)) continue;
          bool already = false;
          removalWritten.Add(given.key, &already);
          if (already) continue;
          startSection();
          AppendRemovalLine(text, given.key.ToString());
        }
      }
    }
    if (text.IsEmpty()) {
      sectionTexts.Remove(sectionName);
    } else {
      sectionTexts.Add(sectionName, std::move(text));
      order.Add(sectionName);
    }
  }

  // A section removed whole that the layers below still give: its block removes each of
  // their keys, which the next load reads as the section removed.
  if (baseline != nullptr) {
    const IniSection noRules{};
    for (const WideString& sectionName : document.removedSections) {
      const IniSection* source = baseline->FindSection(sectionName);
      if (source == nullptr || document.FindSection(sectionName) != nullptr) continue;
      WideString text;
      written.Clear();
      for (const auto& given : source->entries) {
        if (written.Contains(given.key)) continue;
        written.Add(given.key);
        if (text.IsEmpty()) AppendHeader(text, sectionName, noRules);
        AppendRemovalLine(text, given.key.ToString());
      }
      if (text.IsEmpty()) continue;
      estimate += text.Len() + 4;
      sectionTexts.Add(sectionName, std::move(text));
      order.Add(sectionName);
    }
  }

  WideString output;
  output.CharArray().Reset(static_cast<int32>(estimate + 1));
  HashSet<WideString> done;
  auto appendBlock = [&](const WideString& name) {
    if (done.Contains(name)) return;
    const WideString* block = sectionTexts.Find(name);
    if (block == nullptr) return;
    done.Add(name);
    output.AppendUnits(block->Chars(), block->Len());
    if (!output.EndsWith(kSectionEnd, CaseMode::Sensitive)) output.AppendUnits(u"\r\n", 2);
  };
  appendBlock(WideString());
  for (const WideString& name : order) appendBlock(name);
  GrowableArray<WideString> rest;
  for (const auto& block : sectionTexts) {
    if (!done.Contains(block.key)) rest.Add(block.key);
  }
  IntroSortStrings(rest.Data(), rest.Count());
  for (const WideString& name : rest) appendBlock(name);
  if (output.IsEmpty()) output = WideString(u"\r\n");

  const bool saved = SaveConfigTextToFile(output, fileName.Chars());
  document.changed = saved ? 0 : 1;
  if (saved) document.editedSinceWrite = 0;
  return saved;
}

bool WriteDocument(IniDocument& document, const WideString& fileName, const WideString& prefixText) {
  PreservedTextMap texts;
  if (!prefixText.IsEmpty()) texts.Add(WideString(), prefixText);
  return WriteDocumentToFile(document, fileName, texts, GrowableArray<WideString>());
}

bool IniDocument::WriteToFile(IniDocument& document, const WideString& fileName) {
  return WriteDocument(document, fileName, WideString());
}

void MergeIniFiles(const char16* baseFile, const char16* overlayFile, const char16* outputFile) {
  IniDocument merged;
  IniDocument::Read(merged, WideString(baseFile));
  IniDocument::CombineFile(&merged, WideString(overlayFile));
  merged.changed = 1;
  WriteDocument(merged, WideString(outputFile), WideString());
}

}  // namespace keel
