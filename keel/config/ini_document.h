// IniDocument: the in-memory form of one configuration file, the merge of the ini files of its
// layer hierarchy: sections of keys with one or more values each, element-key rules, the list
// of files that make it up and the state that decides whether it is written back.
#pragma once

#include <memory>
#include <utility>

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/config/lookup_hints.h"
#include "keel/config/setting_value.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

class IniDocument;

// For an array-valued key, the name of the field whose value tells its elements apart.
using ElementKeyMap = HashMap<NameValue, WideString>;
// Element-key rules by section-name suffix, applied to sections read later.
using SuffixElementKeyMap = HashMap<WideString, ElementKeyMap>;

// The values of a section: a multimap from key to value. A key's chain lists its most
// recently added value first.
class IniEntryMap : public HashMap<NameValue, SettingValue> {
 public:
  // Calls visit(id, value) for every entry of key in chain order (newest first) until it
  // returns false.
  template <typename Visit>
  void ForEachOfKey(const NameValue& key, Visit&& visit) {
    for (KeyCursor cursor(*this, key); cursor.IsValid(); cursor.Advance()) {
      if (!visit(cursor.Id(), cursor.Value())) return;
    }
  }
  template <typename Visit>
  void ForEachOfKey(const NameValue& key, Visit&& visit) const {
    const_cast<IniEntryMap*>(this)->ForEachOfKey(
        key, [&](int32 id, SettingValue& value) { return visit(id, static_cast<const SettingValue&>(value)); });
  }
};

class IniSection {
 public:
  IniEntryMap entries;
  ElementKeyMap elementKeys;
  // Keys a "!" line of combined text removed: AddMissingEntries gives them no defaults, so a
  // key the user removed from a saved file stays removed. Never written or cached.
  GrowableArray<NameValue> removedKeys;

  void NoteRemovedKey(const NameValue& key) {
    if (removedKeys.FindIndex(key) < 0) removedKeys.Add(key);
  }
  bool WasKeyRemoved(const NameValue& key) const { return removedKeys.FindIndex(key) >= 0; }

  // Appends a new value; adding never replaces a value of an equal key.
  SettingValue* Add(const NameValue& key, const SettingValue& value) { return AddEntry(key, value); }
  SettingValue* AddMoved(const NameValue& key, SettingValue&& value) { return AddEntry(key, std::move(value)); }
  // The key's first value in chain order (its most recent), or a new one holding value.
  SettingValue* FindOrAdd(const NameValue& key, SettingValue&& value);
  // The key's first value in chain order, or null.
  SettingValue* FindFirst(const NameValue& key) { return entries.Find(key); }
  const SettingValue* FindFirst(const NameValue& key) const { return entries.Find(key); }

  // Append a copy, the effective text, or a pointer of every value of key; maintainOrder
  // gives the order of adding, otherwise the newest comes first.
  void MultiFindValues(const NameValue& key, GrowableArray<SettingValue>* out, bool maintainOrder) const;
  void MultiFindTexts(const NameValue& key, GrowableArray<WideString>* out, bool maintainOrder) const;
  void MultiFindValuePointers(const NameValue& key, GrowableArray<SettingValue*>* out,
                              bool maintainOrder);
  // Empties out and appends every distinct key once, in slot order; returns the count.
  int32 GetUniqueKeys(GrowableArray<NameValue>* out) const;

  // The first value of key in chain order whose rawText equals value.rawText exactly, or null.
  SettingValue* FindPair(const NameValue& key, const SettingValue& value);
  // Removes that value; false when there is none.
  bool RemoveFirstExactPair(const NameValue& key, const SettingValue& value);
  // When key has an element-key rule and value names an element (its field's identity) that a
  // stored value of key names too, that stored value is replaced by value; otherwise false.
  bool ReplaceMatchingElement(const NameValue& key, const WideString& value);
  // ReplaceMatchingElement, else a new value (not when allowDuplicate is false and the
  // identical raw text is already there).
  void AddElementValue(const NameValue& key, WideString&& value, bool allowDuplicate);
  // Drops the free slots, keeping the order of the values; false when there were none.
  bool CompactEntries() { return entries.CompactOrdered(); }
  // Removes every value of key; returns how many went. The room they held is dropped before
  // the next value is added: taken by that value, it would lie before values added earlier,
  // and a rebuild of the lookup lists a key's values by room, so their order would no longer
  // be that of their adding. (Dropped then rather than now, removals in bulk cost no more.)
  int32 RemoveAllOf(const NameValue& key) {
    const int32 removed = entries.RemoveAll(key);
    if (removed > 0) roomFreed_ = true;
    return removed;
  }

  // Same live count and, in slot order, equal keys and effective texts (a value written inside
  // double quotes equals the same value without them). Element keys are not compared.
  static bool Equals(const IniSection& a, const IniSection& b);
  static bool NotEquals(const IniSection& a, const IniSection& b) { return !Equals(a, b); }

 private:
  // Every new value goes after the values added before it (see RemoveAllOf).
  template <typename Value>
  SettingValue* AddEntry(const NameValue& key, Value&& value) {
    if (roomFreed_) {
      CompactEntries();
      roomFreed_ = false;
    }
    return entries.AddNew(key, std::forward<Value>(value));
  }

  bool roomFreed_ = false;
};

// Sections by name, names compared without case. Lookups by text remember where they found a
// name: the next lookup of the same spelling compares it with that key alone.
class IniSectionMap : public HashMap<WideString, IniSection> {
 public:
  // The section named by a zero-terminated text (null: the empty name), found without
  // building a string key.
  IniSection* FindByText(const char16* name);
  const IniSection* FindByText(const char16* name) const {
    return const_cast<IniSectionMap*>(this)->FindByText(name);
  }
  // The id of the section named by length units of name, or -1.
  int32 FindIdByText(const char16* name, int32 length) const;
  IniSection* EmplaceCopy(const WideString& name, const IniSection& section) { return Add(name, section); }
  IniSection* EmplaceMoveSection(const WideString& name, IniSection&& section) {
    return Add(name, std::move(section));
  }
  // Same live count and, in slot order, equal names (without case) and equal sections.
  static bool Equals(const IniSectionMap& a, const IniSectionMap& b);
  static bool NotEquals(const IniSectionMap& a, const IniSectionMap& b) { return !Equals(a, b); }

 private:
  LookupHints<64> hints_;
};

// One ini file of a document's stack. When required is set, a missing file makes the load
// of the stack fail.
struct IniHierarchyEntry {
  WideString fileName;
  uint8 required = 0;
  WideString extraText;
};

// The files of a document by layer key: static layers at layer * 10000 + expansion * 100 +
// platform index, layers added at run time after kLastStaticKey.
class IniFileHierarchy {
 public:
  static constexpr int32 kLastStaticKey = 80599;

  HashMap<int32, IniHierarchyEntry> layers;
  int32 lastKey = kLastStaticKey;

  int32 AddStaticLayer(IniHierarchyEntry&& entry, int32 layer, int32 expansion, int32 platformIndex);
  int32 AddDynamicLayer(IniHierarchyEntry&& entry);
  // Empties out and appends every key once, in slot order; returns the count.
  int32 GetKeys(GrowableArray<int32>* out) const;
};

// A command-line override applied to a document. The writer never writes the override: it
// writes the value the override displaced in its place, so the user's saved value survives.
struct CommandLineOverrideRecord {
  WideString fileCleanName;
  WideString section;
  WideString key;
  WideString value;
  WideString displacedValue;
  uint8 hadDisplacedValue = 0;
};

// Told of every document made (copies included) and destroyed, with its address.
CallbackList<void(IniDocument*)>& IniDocumentCreatedCallbacks();
CallbackList<void(IniDocument*)>& IniDocumentDestroyedCallbacks();
// While set, destroyed documents are not announced (process shutdown).
void SetDestroyedBroadcastSuppressed(bool suppressed);
// While set, CombineExtraFile does nothing.
void SetCombineExtraFileDisabled(bool disabled);

class IniDocument {
 public:
  IniSectionMap sections;
  uint8 changed = 0;        // differs from what was last written
  uint8 writeDisabled = 0;  // never written back
  // A setter (or a caller given a section to change) changed it since it was last written:
  // a reload must not drop what it holds. Loading alone never sets it; never cached.
  uint8 editedSinceWrite = 0;
  NameValue name;
  IniFileHierarchy hierarchy;
  WideString firstDirectory;
  WideString secondDirectory;
  // The directory of saved copies the document's saved file was found in (layered loading);
  // a reload reads the saved file from there again. Not part of the binary forms.
  WideString generatedDirectory;
  // The document as built from the layers below the file that is written back; owned.
  std::unique_ptr<IniDocument> baselineDocument;
  WideString auxText;
  GrowableArray<CommandLineOverrideRecord> textRecords;
  SuffixElementKeyMap suffixElementKeys;
  // Sections removed whole (RemoveSection, or read from a saved file whose lines remove every
  // key the defaults give the section): AddMissingEntries gives them no defaults and the writer
  // writes removal lines for what the layers below still give, so the section stays removed.
  // Names compared without case; never written into or read from the binary forms.
  GrowableArray<WideString> removedSections;

  IniDocument();
  // A copy has a baseline of its own (a deep copy), never one shared with its source.
  IniDocument(const IniDocument& other);
  IniDocument& operator=(const IniDocument& other);
  ~IniDocument();

  // Marks a change made for the program or the user: changed, and edited since written.
  void MarkEdited() {
    changed = 1;
    editedSinceWrite = 1;
  }
  // Exchanges everything but the address with other (the document is published in place).
  void SwapContents(IniDocument& other);

  IniSection* FindSection(const WideString& sectionName) { return sections.Find(sectionName); }
  const IniSection* FindSection(const WideString& sectionName) const { return sections.Find(sectionName); }
  IniSection* FindSection(const char16* sectionName) { return sections.FindByText(sectionName); }
  const IniSection* FindSection(const char16* sectionName) const { return sections.FindByText(sectionName); }
  IniSection* FindOrAddSection(const WideString& sectionName);
  bool HasAnySection() const { return sections.Count() > 0; }

  // Removes the section (found without case) and notes it in removedSections; false when the
  // document has no such section. Does not mark the document changed.
  static bool RemoveSection(IniDocument& document, const WideString& sectionName);
  void NoteRemovedSection(const WideString& sectionName);
  void ForgetRemovedSection(const WideString& sectionName);
  bool WasSectionRemoved(const WideString& sectionName) const;
  // Whether the layers below give a section noted removed: the removal must then be written
  // for it to last, even when the document has no section left.
  bool HasRemovedSectionsInBaseline() const;
  // Sections of a just-read saved file that hold no value and remove every key the baseline
  // gives them are sections the user removed whole: they leave the document and are noted.
  void NoteSectionsRemovedByLines();

  // Adds to target every key that target lacks, section by section, with all its values.
  static void AddMissingEntries(IniDocument* target, const IniDocument* source);
  // Combines one more file into a loaded document (and its baseline) as a layer of its own;
  // such a document is never written back. Nothing happens when the file cannot be read.
  static void CombineExtraFile(IniDocument* document, const WideString& fileName);

  // Applies ini text with the full grammar (action prefixes, element keys): the layered
  // loading uses it for every layer.
  static void CombineText(IniDocument& document, const WideString& text);
  // Reads ini text as it stands: every key line adds a value.
  static void ParseText(IniDocument& document, const WideString& text);
  // For every suffix rule whose suffix ends sectionName (without case), its field names go
  // into the section's element keys.
  static void ApplySuffixElementKeys(IniSection& section, const WideString& sectionName,
                                     const SuffixElementKeyMap& map);

  // Reads one file plainly into the document (its sections replaced first); nothing for a
  // file the global store skips, an empty document for a file without text.
  static void Read(IniDocument& document, const WideString& fileName);
  // Combines one file (after the base file its first line names, when it starts with the
  // base-file marker); false, with the document unchanged, when the file has no text.
  static bool CombineFile(IniDocument* document, const WideString& fileName);

  // Writes what differs from the baseline into fileName when the document is changed (see
  // ini_writer.h); true when nothing had to be written or the save succeeded.
  static bool WriteToFile(IniDocument& document, const WideString& fileName);

  // Setters: the key's most recent value becomes text when it differs (exact case), or a
  // new value is added; changed is set only then. The section is created in any case. A key
  // whose line would not be read back as the same key is refused (false, and a log line). A
  // command-line override of the key is retired: the value set is the user's and is written.
  static bool SetString(IniDocument& document, const char16* section, const char16* key, const char16* value);
  static bool SetInt64(IniDocument& document, const char16* section, const char16* key, int64 value);
  // Replaces every value of the key by values.
  static bool SetArray(IniDocument& document, const char16* section, const char16* key,
                       const GrowableArray<WideString>& values);

  // Fills hierarchy from the layer and expansion tables (config_layers.cpp): one file per
  // layer, expansion and platform variant, keyed layer * 10000 + expansion * 100 + variant.
  // Both directories must end with '/'. Adds to what the hierarchy holds.
  static void BuildLayerHierarchy(IniDocument* document, const char16* baseName, const char16* platformName,
                                  const char16* firstDirectory, const char16* secondDirectory);

  // Document-level reads: no notification, output untouched on a miss. The single-value
  // reads take the key's most recent value; GetArray every value in file order.
  bool GetString(const char16* section, const char16* key, WideString* out) const;
  bool GetBool(const char16* section, const char16* key, bool* out) const;
  bool GetInt(const char16* section, const char16* key, int32* out) const;
  bool GetInt64(const char16* section, const char16* key, int64* out) const;
  bool GetFloat(const char16* section, const char16* key, float* out) const;
  // Empties out; a missing section goes to FailOnMisnamedSection first.
  int32 GetArray(const char16* section, const char16* key, GrowableArray<WideString>* out) const;
  // The effective text of the key's most recent value, or null.
  const WideString* FindValueText(const char16* section, const char16* key) const;

  // Sections may carry the reserved prefix "Platform"; asking for a section that exists only
  // in the other form (with the prefix added or removed) logs an error naming both forms,
  // once per document and section, and the read misses. File contents never end the process.
  static void FailOnMisnamedSection(const char16* section, const IniDocument* document);
};

// The reserved section prefix of FailOnMisnamedSection.
inline constexpr const char16* kReservedSectionPrefix = u"Platform";
inline constexpr int32 kReservedSectionPrefixUnits = 8;

}  // namespace keel
