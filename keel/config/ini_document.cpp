/*
 * Holds ini settings in memory: a section keeps one or more values for a key, a section map finds
 * sections by name without regard to case, and a document joins the sections to a file hierarchy
 * and an optional baseline. Sections and keys that were taken out are remembered by name, so that
 * filling a document from another one does not bring them back. Making and destroying a document
 * is announced through two process-wide callback lists.
 */
#include "keel/config/ini_document.h"

#include <atomic>
#include <cstring>

#include "keel/config/config_file_io.h"
#include "keel/config/config_file_text.h"
#include "keel/config/config_words.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_hash.h"

namespace keel {
namespace {

// Switches for the whole process. They are read with relaxed order, so setting one makes no
// promise about when other data becomes visible to another thread.
std::atomic<bool> destroyedBroadcastSuppressed{false};
std::atomic<bool> combineExtraFileDisabled{false};

// Turns round only the part that starts at from, so what the caller's array held before stays in
// place: [x, c, b, a] from 1 becomes [x, a, b, c].
template <typename T>
void ReverseInPlace(GrowableArray<T>& array, int32 from) {
  for (int32 i = from, j = array.Count() - 1; i < j; ++i, --j) std::swap(array[i], array[j]);
}

}  // namespace

// The list is built on first use, so a document made during static initialization already finds it
// ready.
CallbackList<void(IniDocument*)>& IniDocumentCreatedCallbacks() {
  static CallbackList<void(IniDocument*)> list;
  return list;
}

CallbackList<void(IniDocument*)>& IniDocumentDestroyedCallbacks() {
  static CallbackList<void(IniDocument*)> list;
  return list;
}

void SetDestroyedBroadcastSuppressed(bool suppressed) { destroyedBroadcastSuppressed = suppressed; }
void SetCombineExtraFileDisabled(bool disabled) { combineExtraFileDisabled = disabled; }

// --- IniSection ---

SettingValue* IniSection::FindOrAdd(const NameValue& key, SettingValue&& value) {
  // When the key is there, its stored value is returned and the argument is not moved from.
  if (SettingValue* found = entries.Find(key)) return found;
  return AddEntry(key, std::move(value));
}

void IniSection::MultiFindValues(const NameValue& key, GrowableArray<SettingValue>* out,
                                 bool maintainOrder) const {
  entries.FindAllValues(key, *out, maintainOrder);
}

void IniSection::MultiFindTexts(const NameValue& key, GrowableArray<WideString>* out,
                                bool maintainOrder) const {
  // The texts are appended to what out already holds, so the start of the new part is noted for
  // the reversal.
  const int32 from = out->Count();
  entries.ForEachOfKey(key, [&](int32, const SettingValue& value) {
    out->Add(value.EffectiveText());
    return true;
  });
  if (maintainOrder) ReverseInPlace(*out, from);
}

void IniSection::MultiFindValuePointers(const NameValue& key, GrowableArray<SettingValue*>* out,
                                        bool maintainOrder) {
  const int32 from = out->Count();
  entries.ForEachOfKey(key, [&](int32, SettingValue& value) {
    // These point into the section's own storage and should not be kept while entries are added or
    // removed.
    out->Add(&value);
    return true;
  });
  if (maintainOrder) ReverseInPlace(*out, from);
}

int32 IniSection::GetUniqueKeys(GrowableArray<NameValue>* out) const {
  return entries.GetUniqueKeys(*out);
}

// Compares raw texts with case, so two values that merely expand to the same text are different
// pairs. In the walk, returning true goes on to the next value and false stops.
SettingValue* IniSection::FindPair(const NameValue& key, const SettingValue& value) {
  SettingValue* found = nullptr;
  entries.ForEachOfKey(key, [&](int32, SettingValue& stored) {
    if (!WideString::Equals(stored.rawText, value.rawText, false)) return true;
    found = &stored;
    return false;
  });
  return found;
}

// The walk only finds the id. The removal waits until it has ended, because it changes the chain
// of entries that the walk follows.
bool IniSection::RemoveFirstExactPair(const NameValue& key, const SettingValue& value) {
  int32 foundId = -1;
  entries.ForEachOfKey(key, [&](int32 id, SettingValue& stored) {
    if (!WideString::Equals(stored.rawText, value.rawText, false)) return true;
    foundId = id;
    return false;
  });
  if (foundId == -1) return false;
  entries.RemoveById(foundId);
  return true;
}

// The element key names the field that identifies a value. With the field Id, a new (Id=1,V=b)
// takes the place of a stored (Id=1,V=a), and the entry keeps its position. False means that
// nothing was replaced: the key has no such field, the value has no identity, or no stored value
// shares it.
bool IniSection::ReplaceMatchingElement(const NameValue& key, const WideString& value) {
  const WideString* field = elementKeys.Find(key);
  if (field == nullptr) return false;
  const WideString identity = ReadElementIdentity(value, *field);
  if (identity.IsEmpty()) return false;
  for (auto& entry : entries) {
    if (!(entry.key == key)) continue;
    const WideString other = ReadElementIdentity(entry.value.EffectiveText(), *field);
    // Identities match without regard to case, so Ab replaces aB.
    if (other.Len() == identity.Len() && WideString::Equals(other, identity, true)) {
      entry.value = SettingValue(WideString(value));
      return true;
    }
  }
  return false;
}

// Replacement is tried first, even when duplicates are allowed, and only reads the value, which is
// moved from after no match was found. Without allowDuplicate, a pair already stored with the same
// raw text is left as it is.
void IniSection::AddElementValue(const NameValue& key, WideString&& value, bool allowDuplicate) {
  if (ReplaceMatchingElement(key, value)) return;
  SettingValue setting(std::move(value));
  if (!allowDuplicate && FindPair(key, setting) != nullptr) return;
  AddEntry(key, std::move(setting));
}

// Walks both sections in step, so the order of the entries counts; the check for equal counts
// keeps the second iterator in range. Element keys and removed keys are not compared.
bool IniSection::Equals(const IniSection& a, const IniSection& b) {
  if (a.entries.Count() != b.entries.Count()) return false;
  auto itB = b.entries.begin();
  for (const auto& entryA : a.entries) {
    const auto& entryB = *itB;
    ++itB;
    if (!(entryA.key == entryB.key)) return false;
    const WideString& textA = entryA.value.EffectiveText();
    const WideString& textB = entryB.value.EffectiveText();
    if (WideString::Equals(textA, textB, false)) continue;
    // Quotes around one of the texts make no difference: a quoted abc is 5 units long, and Mid(1,
    // 3) gives abc.
    if (IsQuotedText(textA) && WideString::Equals(textA.Mid(1, textA.Len() - 2), textB, false)) continue;
    if (IsQuotedText(textB) && WideString::Equals(textA, textB.Mid(1, textB.Len() - 2), false)) continue;
    return false;
  }
  return true;
}

IniSection* IniSectionMap::FindByText(const char16* name) {
  // A null name is looked up as the empty name.
  const char16* text = name != nullptr ? name : u"";
  int32 length = 0;
  while (text[length] != 0) ++length;
  const int32 id = FindIdByText(text, length);
  return id >= 0 ? &(*this)[id].value : nullptr;
}

// Returns the slot id of the section, or -1. Only length units of name are read, so it need not
// end in a zero. Although the method is const, a successful full search records a hint.
int32 IniSectionMap::FindIdByText(const char16* name, int32 length) const {
  if (Count() == 0) return -1;
  // The hash folds case unit by unit, which costs more than the rest of a configuration read:
  // a spelling found before is compared with the key where it was found.
  const uint32 quick = QuickTextHash(name, length);
  auto isLive = [&](int32 id) { return IsValidId(id); };
  // The slot of a hint may have been freed or given to another section since, so the id and the
  // exact units are checked before it is used. A spelling with other case fails here and takes the
  // full search below.
  const int32 hinted = hints_.Find(quick, [&](int32 id) {
    if (!IsValidId(id)) return false;
    const WideString& key = At(id)->value.key;
    return key.Len() == length && std::memcmp(key.Chars(), name, size_t(length) * sizeof(char16)) == 0;
  });
  if (hinted >= 0) return hinted;
  const uint32 hash = StringHashNoCase(length, name);
  // Names with different hashes can share a bucket, so each key in the chain is compared in full.
  for (int32 id = FirstToCompare(hash); id != -1;) {
    const Element* element = At(id);
    const WideString& key = element->value.key;
    if (key.Len() == length && StringCompareNoCaseN(key.Chars(), name, length) == 0) {
      // Stored under the hash of this exact spelling, so the next lookup that spells it the same
      // way skips the case folding.
      hints_.Remember(quick, id, isLive);
      return id;
    }
    id = element->nextInBucket;
  }
  return -1;
}

// The order of the sections counts here too; their names are compared without case.
bool IniSectionMap::Equals(const IniSectionMap& a, const IniSectionMap& b) {
  if (a.Count() != b.Count()) return false;
  auto itB = b.begin();
  for (const auto& sectionA : a) {
    const auto& sectionB = *itB;
    ++itB;
    if (!WideString::Equals(sectionA.key, sectionB.key, true)) return false;
    if (!IniSection::Equals(sectionA.value, sectionB.value)) return false;
  }
  return true;
}

// --- IniFileHierarchy ---

int32 IniFileHierarchy::AddStaticLayer(IniHierarchyEntry&& entry, int32 layer, int32 expansion,
                                       int32 platformIndex) {
  // Layer 2, expansion 3 and platform 4 give 20304. Keys stay distinct only while expansion and
  // platformIndex lie between 0 and 99.
  const int32 key = layer * 10000 + expansion * 100 + platformIndex;
  layers.Add(key, std::move(entry));
  return key;
}

int32 IniFileHierarchy::AddDynamicLayer(IniHierarchyEntry&& entry) {
  // Checked before the increment, which would overflow at the largest int32. Afterwards lastKey is
  // the key of the newest dynamic layer.
  KEEL_CHECK_MSG(lastKey < 0x7fffffff, "the layer keys are used up");
  const int32 key = ++lastKey;
  layers.Add(key, std::move(entry));
  return key;
}

int32 IniFileHierarchy::GetKeys(GrowableArray<int32>* out) const {
  // Replaces what out held, unlike the MultiFind methods that append.
  out->Clear();
  for (const auto& layer : layers) out->Add(layer.key);
  return out->Count();
}

// --- IniDocument ---

IniDocument::IniDocument() { IniDocumentCreatedCallbacks().Broadcast(this); }

// The baseline is copied in full, not shared, and its own constructor broadcasts before the outer
// document does. A member added to the class also has to be added here, in the assignment and in
// SwapContents, or it is silently left behind.
IniDocument::IniDocument(const IniDocument& other)
    : sections(other.sections),
      changed(other.changed),
      writeDisabled(other.writeDisabled),
      editedSinceWrite(other.editedSinceWrite),
      name(other.name),
      hierarchy(other.hierarchy),
      firstDirectory(other.firstDirectory),
      secondDirectory(other.secondDirectory),
      generatedDirectory(other.generatedDirectory),
      baselineDocument(other.baselineDocument ? std::make_unique<IniDocument>(*other.baselineDocument)
                                              : nullptr),
      auxText(other.auxText),
      textRecords(other.textRecords),
      suffixElementKeys(other.suffixElementKeys),
      removedSections(other.removedSections) {
  IniDocumentCreatedCallbacks().Broadcast(this);
}

// Sends no created broadcast for this document, which existed already; a baseline copied along the
// way is a new document and does send one.
IniDocument& IniDocument::operator=(const IniDocument& other) {
  if (this == &other) return *this;
  sections = other.sections;
  changed = other.changed;
  writeDisabled = other.writeDisabled;
  editedSinceWrite = other.editedSinceWrite;
  name = other.name;
  hierarchy = other.hierarchy;
  firstDirectory = other.firstDirectory;
  secondDirectory = other.secondDirectory;
  generatedDirectory = other.generatedDirectory;
  baselineDocument =
      other.baselineDocument ? std::make_unique<IniDocument>(*other.baselineDocument) : nullptr;
  auxText = other.auxText;
  textRecords = other.textRecords;
  suffixElementKeys = other.suffixElementKeys;
  removedSections = other.removedSections;
  return *this;
}

// Nothing is broadcast: both documents keep their addresses and only the contents change places.
// The baselines change owner by pointer, without a copy.
void IniDocument::SwapContents(IniDocument& other) {
  std::swap(sections, other.sections);
  std::swap(changed, other.changed);
  std::swap(writeDisabled, other.writeDisabled);
  std::swap(editedSinceWrite, other.editedSinceWrite);
  std::swap(name, other.name);
  std::swap(hierarchy, other.hierarchy);
  std::swap(firstDirectory, other.firstDirectory);
  std::swap(secondDirectory, other.secondDirectory);
  std::swap(generatedDirectory, other.generatedDirectory);
  std::swap(baselineDocument, other.baselineDocument);
  std::swap(auxText, other.auxText);
  std::swap(textRecords, other.textRecords);
  std::swap(suffixElementKeys, other.suffixElementKeys);
  std::swap(removedSections, other.removedSections);
}

// The broadcast comes first, while listeners can still see every member and the baseline. The
// baseline is then destroyed ahead of the other members and announces its own end.
IniDocument::~IniDocument() {
  if (!destroyedBroadcastSuppressed.load(std::memory_order_relaxed)) {
    IniDocumentDestroyedCallbacks().Broadcast(this);
  }
  baselineDocument.reset();
}

IniSection* IniDocument::FindOrAddSection(const WideString& sectionName) {
  if (IniSection* found = sections.Find(sectionName)) return found;
  return sections.EmplaceMoveSection(sectionName, IniSection());
}

// Removing through here, and not on the map directly, puts the name on the list that
// AddMissingEntries consults. A section that was not there is not noted.
bool IniDocument::RemoveSection(IniDocument& document, const WideString& sectionName) {
  if (document.sections.Remove(sectionName) == 0) return false;
  document.NoteRemovedSection(sectionName);
  return true;
}

namespace {

int32 FindNoCase(const GrowableArray<WideString>& names, const WideString& name) {
  for (int32 i = 0; i < names.Count(); ++i) {
    if (WideString::Equals(names[i], name, true)) return i;
  }
  return -1;
}

}  // namespace

// A name is added once, whatever its case, which lets ForgetRemovedSection stop at the first
// match.
void IniDocument::NoteRemovedSection(const WideString& sectionName) {
  if (FindNoCase(removedSections, sectionName) < 0) removedSections.Add(sectionName);
}

void IniDocument::ForgetRemovedSection(const WideString& sectionName) {
  const int32 index = FindNoCase(removedSections, sectionName);
  if (index >= 0) removedSections.RemoveAt(index);
}

bool IniDocument::WasSectionRemoved(const WideString& sectionName) const {
  return FindNoCase(removedSections, sectionName) >= 0;
}

// A removed section counts only if the baseline has entries for it; one that the baseline lacks or
// holds empty makes no difference.
bool IniDocument::HasRemovedSectionsInBaseline() const {
  if (!baselineDocument) return false;
  for (const WideString& removed : removedSections) {
    const IniSection* given = baselineDocument->FindSection(removed);
    if (given != nullptr && given->entries.Count() > 0) return true;
  }
  return false;
}

// Treats a section as removed when lines took out its keys one by one. If the baseline gives A and
// B, an empty section with both among its removed keys is removed, while one with only A removed
// stays.
void IniDocument::NoteSectionsRemovedByLines() {
  if (!baselineDocument) return;
  // The names are collected first, as removing a section inside the loop would change the map
  // being walked.
  GrowableArray<WideString> emptied;
  for (const auto& named : sections) {
    const IniSection& section = named.value;
    if (section.entries.Count() > 0 || section.removedKeys.Count() == 0) continue;
    const IniSection* given = baselineDocument->FindSection(named.key);
    if (given == nullptr || given->entries.Count() == 0) continue;
    bool allRemoved = true;
    for (const auto& entry : given->entries) {
      if (!section.WasKeyRemoved(entry.key)) {
        allRemoved = false;
        break;
      }
    }
    if (allRemoved) emptied.Add(named.key);
  }
  for (const WideString& name : emptied) RemoveSection(*this, name);
}

// Works by whole keys. If source has K=1 and K=2, a target without K gets both, while a target
// with K=3 gets neither.
void IniDocument::AddMissingEntries(IniDocument* target, const IniDocument* source) {
  GrowableArray<SettingValue> values;
  for (const auto& named : source->sections) {
    if (target->WasSectionRemoved(named.key)) continue;
    // This makes the section even when source has no entry to add to it, but only an added entry
    // sets changed.
    IniSection* targetSection = target->FindOrAddSection(named.key);
    for (const auto& entry : named.value.entries) {
      // A key that occurs again in source is skipped as well, since its first occurrence has
      // already brought over all its values.
      if (targetSection->FindFirst(entry.key) != nullptr || targetSection->WasKeyRemoved(entry.key)) continue;
      values.Clear();
      named.value.MultiFindValues(entry.key, &values, true);
      for (SettingValue& value : values) {
        // The values are copies, so moving their text leaves source untouched. Only the raw text
        // is passed on to the new value.
        targetSection->AddMoved(entry.key, SettingValue(std::move(value.rawText)));
        target->changed = 1;
      }
    }
  }
}

void IniDocument::CombineExtraFile(IniDocument* document, const WideString& fileName) {
  if (combineExtraFileDisabled.load(std::memory_order_relaxed)) return;
  WideString text;
  // A file that cannot be loaded leaves the document as it was, with no layer added and
  // writeDisabled unchanged.
  if (!LoadConfigFileBytesAsText(fileName.Chars(), &text)) return;
  // The baseline takes the same layer and text as the document, so what the file gives is present
  // in both.
  if (document->baselineDocument) {
    document->baselineDocument->hierarchy.AddDynamicLayer(IniHierarchyEntry{fileName, 0, WideString()});
    CombineText(*document->baselineDocument, text);
  }
  document->hierarchy.AddDynamicLayer(IniHierarchyEntry{fileName, 0, WideString()});
  CombineText(*document, text);
  document->writeDisabled = 1;
}

}  // namespace keel
