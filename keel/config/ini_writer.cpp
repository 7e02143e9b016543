#include "keel/config/ini_writer.h"

#include <memory>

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
  if (found->RemoveAllOf(name) > 0) {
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
  if (found->RemoveAllOf(name) == 0) return false;
  found->NoteRemovedKey(name);
  document->MarkEdited();
  return true;
}

// --- Writing ---

namespace {

// What a save writes for one key, and the values the key holds for the user (a command-line
// value replaced by the one it displaced): the file's own lines of the key stay, as they
// stand, while they still read back as those values.
struct KeyPlan {
  NameValue key;
  WideString lines;  // CR LF after each; empty when the save writes nothing for the key
  GrowableArray<const WideString*> values;
};

// What a save writes for one section, its keys in the order they are written.
class SectionPlan {
 public:
  void SetHeader(WideString header) { header_ = std::move(header); }
  KeyPlan& KeyOf(const NameValue& key) {
    if (const int32* at = byKey_.Find(key)) return keys_[*at];
    const int32 index = keys_.Add(KeyPlan{key, WideString(), GrowableArray<const WideString*>()});
    byKey_.Add(key, index);
    return keys_[index];
  }
  const KeyPlan* Find(const NameValue& key) const {
    const int32* at = byKey_.Find(key);
    return at != nullptr ? &keys_[*at] : nullptr;
  }
  const GrowableArray<KeyPlan>& Keys() const { return keys_; }
  // The block of a file that lacks the section: the header and every key's lines; empty when
  // no key writes a line.
  WideString Block() const {
    WideString block;
    for (const KeyPlan& plan : keys_) {
      if (plan.lines.IsEmpty()) continue;
      if (block.IsEmpty()) block = header_;
      block.AppendUnits(plan.lines.Chars(), plan.lines.Len());
    }
    return block;
  }

 private:
  WideString header_;
  GrowableArray<KeyPlan> keys_;
  HashMap<NameValue, int32> byKey_;
};

// Section plans by name (without case).
using SectionPlans = HashMap<WideString, SectionPlan>;

// Whether text is empty or ends a line.
bool EndsLine(const WideString& text) { return text.IsEmpty() || EndsWithLineBreak(text); }

// Whether text is empty or its last line (before its break) is blank.
bool EndsWithBlankLine(const WideString& text) {
  int32 at = text.Len();
  if (at == 0) return true;
  const char16* units = text.Chars();
  if (!EndsWithLineBreak(text)) return false;
  if (units[at - 1] == u'\n' && at >= 2 && units[at - 2] == u'\r') --at;
  --at;
  while (at > 0 && units[at - 1] != u'\n' && units[at - 1] != u'\r' && units[at - 1] != 0) {
    if (!IsWhiteSpace(units[at - 1])) return false;
    --at;
  }
  return true;
}

// The file a save replaces, line by line as the parser reads it: the lines before the first
// header, then blocks, each a header and the lines up to the next one.
class FileLayout {
 public:
  enum Kind : uint8 { kHeader, kKeyLine, kBlank, kOther };
  struct Line {
    int32 begin;
    int32 end;  // after the line's break
    int32 block;  // -1 before the first header
    Kind kind;
    NameValue key;  // of a key line
  };
  struct Block {
    WideString name;
    int32 header;  // the first line
    int32 last;
    // The lines of the block that are its own end before attached: the run of comments (and
    // other lines the parser ignores) right above the next header belongs to that header.
    int32 attached;
    // New keys of the section go after this line: its last line that is neither blank nor
    // attached to the next header.
    int32 insertAfter;
  };

  // combine: the file is read by combining (action prefixes are no part of keys); the element
  // rules ("@", "*") are no value lines then.
  FileLayout(const WideString& text, bool combine) : text_(text) {
    const char16* const units = text.Chars();
    const char16* const end = units + text.Len();
    const char16* cursor = units;
    while (cursor < end) {
      const char16* contentEnd = LineContentEnd(cursor, end);
      const char16* next = SkipLineBreak(contentEnd, end);
      Line line{static_cast<int32>(cursor - units), static_cast<int32>(next - units), blocks_.Count() - 1, kOther,
                NameValue()};
      int32 nameStart = 0;
      int32 nameUnits = 0;
      IniKeyLine parsed;
      const char16* nonBlank = cursor;
      while (nonBlank < contentEnd && IsWhiteSpace(*nonBlank)) ++nonBlank;
      if (IniSectionHeaderName(cursor, static_cast<int32>(contentEnd - cursor), &nameStart, &nameUnits)) {
        line.kind = kHeader;
        line.block = blocks_.Add(Block{WideString(cursor + nameStart, nameUnits), lines_.Count(), 0, 0, 0});
      } else if (nonBlank == contentEnd) {
        line.kind = kBlank;
      } else if (line.block >= 0 && ReadIniKeyLine(cursor, contentEnd, combine, &parsed) &&
                 parsed.action != u'@' && parsed.action != u'*' &&
                 NameValue::TryFromUnits(parsed.keyBegin, static_cast<int32>(parsed.keyEnd - parsed.keyBegin),
                                         NameMode::kAdd, &line.key)) {
        line.kind = kKeyLine;
      }
      lines_.Add(line);
      cursor = next;
    }
    for (int32 b = 0; b < blocks_.Count(); ++b) {
      Block& block = blocks_[b];
      block.last = b + 1 < blocks_.Count() ? blocks_[b + 1].header - 1 : lines_.Count() - 1;
      block.attached = block.last + 1;
      if (b + 1 < blocks_.Count()) {
        while (block.attached - 1 > block.header && lines_[block.attached - 1].kind == kOther) --block.attached;
      }
      block.insertAfter = block.attached - 1;
      while (block.insertAfter > block.header && lines_[block.insertAfter].kind == kBlank) --block.insertAfter;
    }
  }

  const GrowableArray<Line>& Lines() const { return lines_; }
  const GrowableArray<Block>& Blocks() const { return blocks_; }
  void AppendLine(WideString& out, int32 index) const {
    const Line& line = lines_[index];
    out.AppendUnits(text_.Chars() + line.begin, line.end - line.begin);
  }

 private:
  const WideString& text_;
  GrowableArray<Line> lines_;
  GrowableArray<Block> blocks_;
};

// What becomes of the blocks of one section of the file a save replaces.
enum class BlockFate : uint8 { kMerged, kReplaced, kKept, kDropped };

// How the next load reads the file a save replaces: plainly; combined over the layers below it
// (a layer file of a hierarchy); or, a saved copy, combined alone, with every key it neither
// gives nor removes then taken from the layers below (LoadIniLayers).
enum class FileReading : uint8 { kPlain, kOverLayers, kSavedCopy };

// What that load gives each key of text.
void ReadBack(IniDocument& back, const WideString& text, FileReading reading, const IniDocument* baseline) {
  if (reading == FileReading::kPlain) {
    IniDocument::ParseText(back, text);
    return;
  }
  if (reading == FileReading::kOverLayers && baseline != nullptr) back = *baseline;
  IniDocument::CombineText(back, text);
  if (reading == FileReading::kSavedCopy && baseline != nullptr) {
    back.baselineDocument = std::make_unique<IniDocument>(*baseline);
    back.NoteSectionsRemovedByLines();
    IniDocument::AddMissingEntries(&back, baseline);
  }
}

// The text of the file a save replaces with the save's plans merged in: every line the save
// does not change stays as it is, in its place. A key whose lines still read back as its values
// keeps them; the first line of any other key gets the save's lines of it and its other lines
// go; keys the section lacks follow its last block's last line. A section the document does not
// have keeps its blocks (kept, unless the document's user removed it), takes the caller's block
// in place of them, or loses them with the lines that belong to them. names receives every
// section placed here.
void MergeIntoFileText(const WideString& fileText, const char16* lineBreak, FileReading reading,
                       const IniDocument& document, const SectionPlans& plans, const PreservedTextMap& sectionTexts,
                       SectionsNotInDocument otherSections, WideString& out, HashSet<WideString>& names) {
  const IniDocument* baseline = document.baselineDocument.get();
  const FileLayout layout(fileText, reading != FileReading::kPlain);
  const GrowableArray<FileLayout::Line>& lines = layout.Lines();
  const GrowableArray<FileLayout::Block>& blocks = layout.Blocks();

  IniDocument back;
  ReadBack(back, fileText, reading, baseline);

  struct FileSection {
    BlockFate fate = BlockFate::kDropped;
    const SectionPlan* plan = nullptr;
    int32 lastBlock = -1;
    bool placed = false;
    HashMap<NameValue, uint8> keys;  // kKeep, kWritten
  };
  constexpr uint8 kKeep = 1;
  constexpr uint8 kWritten = 2;
  HashMap<WideString, FileSection> sections;
  for (int32 b = 0; b < blocks.Count(); ++b) {
    const WideString& name = blocks[b].name;
    FileSection* section = sections.Find(name);
    if (section == nullptr) {
      section = sections.FindOrInsert(name);
      section->plan = plans.Find(name);
      section->fate = section->plan != nullptr                          ? BlockFate::kMerged
                      : sectionTexts.Find(name) != nullptr              ? BlockFate::kReplaced
                      : otherSections == SectionsNotInDocument::kKept && !document.WasSectionRemoved(name)
                          ? BlockFate::kKept
                          : BlockFate::kDropped;
      names.Add(name);
    }
    section->lastBlock = b;
  }
  GrowableArray<SettingValue*> given;
  for (const FileLayout::Line& line : lines) {
    if (line.kind != FileLayout::kKeyLine) continue;
    FileSection& section = *sections.Find(blocks[line.block].name);
    if (section.fate != BlockFate::kMerged || section.keys.Find(line.key) != nullptr) continue;
    const KeyPlan* plan = section.plan->Find(line.key);
    given.Clear();
    if (IniSection* read = back.FindSection(blocks[line.block].name)) read->MultiFindValuePointers(line.key, &given, true);
    bool same = given.Count() == (plan != nullptr ? plan->values.Count() : 0);
    for (int32 i = 0; same && i < given.Count(); ++i) {
      same = WideString::Equals(given[i]->rawText, *plan->values[i], false);
    }
    section.keys.Add(line.key, static_cast<uint8>(same ? kKeep : 0));
  }

  auto appendLines = [&](const WideString& text) {
    if (text.IsEmpty()) return;
    if (!EndsLine(out)) out.AppendUnits(lineBreak, WideString(lineBreak).Len());
    AppendWithLineBreaks(out, text, lineBreak);
  };
  const WideString* callerPrefix = plans.Find(WideString()) == nullptr ? sectionTexts.Find(WideString()) : nullptr;
  if (callerPrefix != nullptr) {
    appendLines(*callerPrefix);
    names.Add(WideString());
  }
  int32 index = 0;
  for (; index < lines.Count() && lines[index].block < 0; ++index) {
    if (callerPrefix == nullptr) layout.AppendLine(out, index);
  }
  for (int32 b = 0; b < blocks.Count(); ++b) {
    const FileLayout::Block& block = blocks[b];
    FileSection& section = *sections.Find(block.name);
    if (section.fate == BlockFate::kKept) {
      for (int32 i = block.header; i <= block.last; ++i) layout.AppendLine(out, i);
      continue;
    }
    if (section.fate != BlockFate::kMerged) {
      if (section.fate == BlockFate::kReplaced && !section.placed) appendLines(*sectionTexts.Find(block.name));
      section.placed = true;
      for (int32 i = block.attached; i <= block.last; ++i) layout.AppendLine(out, i);
      continue;
    }
    for (int32 i = block.header; i <= block.last; ++i) {
      const FileLayout::Line& line = lines[i];
      if (line.kind != FileLayout::kKeyLine) {
        layout.AppendLine(out, i);
      } else {
        uint8& state = *section.keys.Find(line.key);
        if ((state & kKeep) != 0) {
          layout.AppendLine(out, i);
        } else if ((state & kWritten) == 0) {
          if (const KeyPlan* plan = section.plan->Find(line.key)) appendLines(plan->lines);
          state |= kWritten;
        }
      }
      if (i == block.insertAfter && b == section.lastBlock) {
        for (const KeyPlan& plan : section.plan->Keys()) {
          if (section.keys.Find(plan.key) == nullptr) appendLines(plan.lines);
        }
      }
    }
  }
}

}  // namespace

WideString ComposeDocumentText(IniDocument& document, const WideString& fileName, const WideString& fileText,
                               const char16* lineBreakText, PreservedTextMap& sectionTexts,
                               const GrowableArray<WideString>& sectionOrder, SectionsNotInDocument otherSections) {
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
  SectionPlans plans;
  auto heldByUser = [&](const IniSection& section, const NameValue& key) {
    return section.FindFirst(key) != nullptr && !overriddenOnly.Contains(key);
  };
  auto storeBlock = [&](const WideString& sectionName, const SectionPlan& plan) {
    WideString block = plan.Block();
    if (block.IsEmpty()) {
      sectionTexts.Remove(sectionName);
      return;
    }
    estimate += block.Len() + 4;
    *sectionTexts.FindOrInsert(sectionName) = std::move(block);
    order.Add(sectionName);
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
    SectionPlan& plan = *plans.FindOrInsert(sectionName);
    WideString header;
    AppendHeader(header, sectionName, section);
    plan.SetHeader(std::move(header));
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
      KeyPlan& keyPlan = plan.KeyOf(entry.key);
      texts.Clear();
      for (const SettingValue* value : values) {
        const CommandLineOverrideRecord* record = FindOverride(document, sectionName, keyText, value->rawText);
        if (record == nullptr) {
          texts.Add(&value->rawText);
        } else if (record->hadDisplacedValue != 0) {
          texts.Add(&record->displacedValue);
        }
      }
      keyPlan.values = texts;
      if (texts.Count() == 0) {
        overriddenOnly.Add(entry.key);
        continue;
      }
      if (!layerWrite && !alwaysWrite && SameAsInherited(texts, inherited)) continue;
      AppendKeyLines(keyPlan.lines, keyText, texts, inherited.Count(), layered);
    }
    // A key the user removed that the layers below still give: without a removal line it
    // would come back from them at the next load. In a section removed whole and set again,
    // that is every key of the layers below that the section does not hold now.
    if (source != nullptr) {
      for (const NameValue& removed : section.removedKeys) {
        if (heldByUser(section, removed) || source->FindFirst(removed) == nullptr) continue;
        AppendRemovalLine(plan.KeyOf(removed).lines, removed.ToString());
      }
      if (document.WasSectionRemoved(sectionName)) {
        removalWritten.Clear();
        for (const auto& given : source->entries) {
          if (heldByUser(section, given.key) || section.WasKeyRemoved(given.key)) continue;
          bool already = false;
          removalWritten.Add(given.key, &already);
          if (already) continue;
          AppendRemovalLine(plan.KeyOf(given.key).lines, given.key.ToString());
        }
      }
    }
    storeBlock(sectionName, plan);
  }

  // A section removed whole that the layers below still give: its block removes each of
  // their keys, which the next load reads as the section removed.
  if (baseline != nullptr) {
    const IniSection noRules{};
    for (const WideString& sectionName : document.removedSections) {
      const IniSection* source = baseline->FindSection(sectionName);
      if (source == nullptr || document.FindSection(sectionName) != nullptr) continue;
      SectionPlan& plan = *plans.FindOrInsert(sectionName);
      WideString header;
      AppendHeader(header, sectionName, noRules);
      plan.SetHeader(std::move(header));
      written.Clear();
      for (const auto& given : source->entries) {
        if (written.Contains(given.key)) continue;
        written.Add(given.key);
        AppendRemovalLine(plan.KeyOf(given.key).lines, given.key.ToString());
      }
      storeBlock(sectionName, plan);
    }
  }

  const WideString lineBreak(lineBreakText);
  WideString output;
  const int64 reserve = estimate + fileText.Len() + 1;
  output.CharArray().Reset(static_cast<int32>(reserve < kMaxEstimatedUnits ? reserve : kMaxEstimatedUnits));
  HashSet<WideString> done;
  // A file of blank lines holds nothing to keep: it is what a save of nothing writes.
  bool blank = true;
  for (int32 i = 0; blank && i < fileText.Len(); ++i) blank = IsWhiteSpace(fileText.Chars()[i]);
  if (!blank) {
    const FileReading reading = !layered     ? FileReading::kPlain
                                : layerWrite ? FileReading::kOverLayers
                                             : FileReading::kSavedCopy;
    MergeIntoFileText(fileText, lineBreakText, reading, document, plans, sectionTexts, otherSections, output, done);
  }
  WideString sectionEnd(lineBreak);
  sectionEnd.AppendUnits(lineBreak.Chars(), lineBreak.Len());
  auto appendBlock = [&](const WideString& name) {
    if (done.Contains(name)) return;
    const WideString* block = sectionTexts.Find(name);
    if (block == nullptr) return;
    done.Add(name);
    // A section the file lacks goes after its text, one blank line between.
    if (!EndsLine(output)) output.AppendUnits(lineBreak.Chars(), lineBreak.Len());
    if (!EndsWithBlankLine(output)) output.AppendUnits(lineBreak.Chars(), lineBreak.Len());
    AppendWithLineBreaks(output, *block, lineBreakText);
    if (!output.EndsWith(sectionEnd, CaseMode::Sensitive)) output.AppendUnits(lineBreak.Chars(), lineBreak.Len());
  };
  appendBlock(WideString());
  for (const WideString& name : order) appendBlock(name);
  GrowableArray<WideString> rest;
  for (const auto& block : sectionTexts) {
    if (!done.Contains(block.key)) rest.Add(block.key);
  }
  IntroSortStrings(rest.Data(), rest.Count());
  for (const WideString& name : rest) appendBlock(name);
  if (output.IsEmpty()) output = lineBreak;
  return output;
}

bool WriteDocumentToFile(IniDocument& document, const WideString& fileName, PreservedTextMap& sectionTexts,
                         const GrowableArray<WideString>& sectionOrder, SectionsNotInDocument otherSections) {
  if (document.changed == 0 || document.writeDisabled != 0 || WritingForbidden()) return true;
  // The file this save replaces: what it holds that the save does not change stays as it is,
  // in its place, in its own encoding and line breaks.
  WideString fileText;
  ConfigTextForm form;
  if (!LoadConfigFileText(fileName.Chars(), &fileText, &form)) {
    // A file that is there but cannot be read now (its mode changed, an error of the disk since
    // the document was read) keeps what the save would lose: nothing is written over it.
    if (ConfigFileExists(fileName.Chars())) return false;
    form = ConfigTextForm();
  }
  const WideString output =
      ComposeDocumentText(document, fileName, fileText, form.lineBreak, sectionTexts, sectionOrder, otherSections);
  const bool saved = SaveConfigTextToFile(output, fileName.Chars(), form.encoding);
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
