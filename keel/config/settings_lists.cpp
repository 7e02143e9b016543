/*
 * Keeps named lists in memory and mirrors them to one ini file. The first operation pulls the file
 * in through LoadOnce; after that the lists in memory are the truth, and Save builds a new
 * document from them and writes it whole. Sections that are not lists are skipped on loading and
 * so vanish at the next save.
 */
#include "keel/config/settings_lists.h"

#include "keel/config/ini_document.h"
#include "keel/config/ini_loading.h"
#include "keel/config/ini_writer.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/string_array.h"

namespace keel {

SettingsLists::SettingsLists(WideString fileName) : fileName_(std::move(fileName)) {
  if (fileName_.IsEmpty()) {
    fileName_ = UserConfigDirectory();
    fileName_.AppendUnits(kSettingsListsFileName, WideString(kSettingsListsFileName).Len());
  }
}

GrowableArray<WideString>* SettingsLists::FindOrAddList(const char16* name) {
  return lists_.FindOrInsert(WideString(name));
}

void SettingsLists::LoadOnce() {
  if (loaded_) return;
  // Set before the read, so a failed read is not tried again: unreadable_ then blocks Save for the
  // life of this object.
  loaded_ = true;
  lists_.Clear();
  IniDocument document;
  IniDocument::Read(document, fileName_);
  unreadable_ = document.writeDisabled != 0;
  const NameValue key = NameValue::FromText(kSettingsListKey);
  for (const auto& named : document.sections) {
    WideString listName(named.key);
    // A section named by the bare prefix holds the list with the empty name. It has its own
    // comparison, so it is accepted whatever StripPrefix answers for it.
    if (!listName.StripPrefix(kSettingsListSectionPrefix, CaseMode::Insensitive) &&
        !WideString::Equals(named.key, WideString(kSettingsListSectionPrefix), true)) {
      continue;
    }
    if (WideString::Equals(named.key, WideString(kSettingsListSectionPrefix), true)) listName.Clear();
    GrowableArray<WideString>* list = FindOrAddList(listName.Chars());
    for (const auto& entry : named.value.entries) {
      if (entry.key == key) list->Add(entry.value.EffectiveText());
    }
  }
}

bool SettingsLists::AddRecent(const char16* name, const char16* value) {
  LoadOnce();
  GrowableArray<WideString>* list = FindOrAddList(name);
  // Trimming comes before adding, so a list can end one above the kept count: 70 values lose the 6
  // oldest, and the new one makes 65.
  if (list->Count() > kSettingsListKeptValues) list->RemoveAt(0, list->Count() - kSettingsListKeptValues);
  const WideString text(value);
  // The old spelling is removed without regard to case and the new text goes last, so the latest
  // spelling wins.
  StringArrayRemoveNoCase(*list, &text);
  list->Add(text);
  return Save();
}

void SettingsLists::Get(const char16* name, GrowableArray<WideString>* out) {
  LoadOnce();
  *out = *FindOrAddList(name);
}

bool SettingsLists::Save() {
  LoadOnce();
  if (unreadable_) return false;
  IniDocument document;
  const NameValue key = NameValue::FromText(kSettingsListKey);
  for (const auto& list : lists_) {
    WideString sectionName(kSettingsListSectionPrefix);
    sectionName.AppendUnits(list.key.Chars(), list.key.Len());
    IniSection* section = document.FindOrAddSection(sectionName);
    for (const WideString& value : list.value) section->AddMoved(key, SettingValue(WideString(value)));
  }
  // A fresh document is written whole: it counts as changed.
  document.changed = 1;
  return WriteDocument(document, fileName_, WideString());
}

}  // namespace keel
