// SettingsLists: named lists of texts (recent files and the like), oldest first, kept in an
// ini file of their own (one section per list) that is read once and rewritten after every
// addition, outside the configuration store.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The file, in the user's configuration directory; each list's section is the prefix
// followed by its name, each value one "Item" entry.
inline constexpr const char16* kSettingsListsFileName = u"RecentSettings.ini";
inline constexpr const char16* kSettingsListSectionPrefix = u"SettingsList::";
inline constexpr const char16* kSettingsListKey = u"Item";
// A list keeps at most this many old values when a new one is added.
inline constexpr int32 kSettingsListKeptValues = 64;

// Used from one thread at a time. Null names and values are the empty text.
class SettingsLists {
 public:
  // The file (default: kSettingsListsFileName in the user's configuration directory).
  explicit SettingsLists(WideString fileName = WideString());

  // Reads the file the first time; later calls do nothing. A file that exists but cannot be
  // read is never written over: the lists it holds would be lost.
  void LoadOnce();
  // Moves value (or adds it) to the end of the named list, dropping the oldest values beyond
  // the kept count, and rewrites the file; false when the file was not written.
  bool AddRecent(const char16* name, const char16* value);
  // The named list into out (an absent list is added empty).
  void Get(const char16* name, GrowableArray<WideString>* out);
  // Rewrites the file from the lists (read first when they were not); false, without writing,
  // when the file could not be read, and when the save fails.
  bool Save();

 private:
  GrowableArray<WideString>* FindOrAddList(const char16* name);

  WideString fileName_;
  bool loaded_ = false;
  bool unreadable_ = false;
  HashMap<WideString, GrowableArray<WideString>> lists_;
};

}  // namespace keel
