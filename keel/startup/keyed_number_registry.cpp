/*
 * Keeps one process-wide list of keyed numbers, guarded by a lock and searched from front to back
 * by key or by name. Register keeps keys and names unique and counts repeats of the same
 * declaration; Unregister counts down and drops the entry at zero. KeyedNumberDeclaration ties
 * such a pair of calls to an object's lifetime, so a global declares its number at load and takes
 * it back at unload. Lookups hand out copies, so callers never hold a reference into the list.
 */
#include "keel/startup/keyed_number_registry.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

// The result points into the caller's buffer, so a message that shows two keys needs two buffers.
const char16* KeyText(const UniqueId& key, UniqueIdText* text) {
  UniqueIdToText(key, text);
  return text->units;
}

}  // namespace

KeyedNumberRegistry& KeyedNumberRegistry::Get() {
  // Built on first use, so declarations in other files can register before this file's own globals
  // would be ready.
  static KeyedNumberRegistry registry;
  return registry;
}

// The caller must hold the lock, and the index is good only until it is released, as a removal may
// shift the entries.
int32 KeyedNumberRegistry::IndexOfKey(const UniqueId& key) const {
  for (int32 i = 0; i < entries_.Count(); ++i) {
    if (entries_[i].key == key) return i;
  }
  return -1;
}

int32 KeyedNumberRegistry::IndexOfName(const char16* name) const {
  for (int32 i = 0; i < entries_.Count(); ++i) {
    if (StringCompareNoCase(entries_[i].name.Chars(), name) == 0) return i;
  }
  return -1;
}

bool KeyedNumberRegistry::Register(const UniqueId& key, int32 number, const char16* name,
                                   KeyedNumberCheck check) {
  UniqueIdText text;
  // Checked before the lock is taken, as it concerns only the arguments. Refusing negative numbers
  // also lets NumberOf use -1 for an unknown key.
  if (!key.IsValid() || number < 0 || name == nullptr || name[0] == 0) {
    KEEL_LOG(InitLog, kLogLevelError,
             u"Keyed number %d under %s refused: it needs a key, a name and a number of 0 or more.",
             number, KeyText(key, &text));
    return false;
  }
  ScopedLock hold(lock_);
  const int32 index = IndexOfKey(key);
  if (index >= 0) {
    const KeyedNumberEntry& entry = entries_[index];
    // Number, check and name must all agree for a repeat to count. Otherwise two parts of the
    // program would rely on different meanings of one key.
    if (entry.number == number && entry.check == check &&
        StringCompareNoCase(entry.name.Chars(), name) == 0) {
      ++entries_[index].declarations;
      return true;
    }
    KEEL_LOG(InitLog, kLogLevelError,
             u"Keyed number %s (%d) refused: key %s is declared as %s, number %d.", name,
             number, KeyText(key, &text), entry.name.Chars(), entry.number);
    return false;
  }
  const int32 named = IndexOfName(name);
  if (named >= 0) {
    UniqueIdText holder;
    KEEL_LOG(InitLog, kLogLevelError,
             u"Keyed number %s refused under key %s: the name belongs to key %s.", name,
             KeyText(key, &text), KeyText(entries_[named].key, &holder));
    return false;
  }
  KeyedNumberEntry entry;
  entry.key = key;
  entry.number = number;
  entry.name = WideString(name);
  entry.check = check;
  entries_.Add(std::move(entry));
  return true;
}

bool KeyedNumberRegistry::NoteKey(const UniqueId& key) {
  {
    // The lock covers only the search and the count, so the error below is logged without holding
    // it.
    ScopedLock hold(lock_);
    const int32 index = IndexOfKey(key);
    if (index >= 0) {
      ++entries_[index].notes;
      return true;
    }
  }
  UniqueIdText text;
  KEEL_LOG(InitLog, kLogLevelError, u"Keyed number key %s noted, but nothing declared it.",
           KeyText(key, &text));
  return false;
}

bool KeyedNumberRegistry::Unregister(const UniqueId& key) {
  ScopedLock hold(lock_);
  const int32 index = IndexOfKey(key);
  if (index < 0) return false;
  // An entry declared more than once stays until its other declarations are taken back too.
  if (--entries_[index].declarations == 0) entries_.RemoveAt(index);
  return true;
}

bool KeyedNumberRegistry::Find(const UniqueId& key, KeyedNumberEntry* out) const {
  ScopedLock hold(lock_);
  // When the key is unknown, the caller's entry is left as it was.
  const int32 index = IndexOfKey(key);
  if (index < 0) return false;
  *out = entries_[index];
  return true;
}

bool KeyedNumberRegistry::FindByName(const char16* name, KeyedNumberEntry* out) const {
  if (name == nullptr) return false;
  ScopedLock hold(lock_);
  const int32 index = IndexOfName(name);
  if (index < 0) return false;
  *out = entries_[index];
  return true;
}

int32 KeyedNumberRegistry::NumberOf(const UniqueId& key) const {
  ScopedLock hold(lock_);
  const int32 index = IndexOfKey(key);
  return index < 0 ? -1 : entries_[index].number;
}

bool KeyedNumberRegistry::Accepts(const UniqueId& key, int32 number) const {
  KeyedNumberCheck check = nullptr;
  {
    ScopedLock hold(lock_);
    const int32 index = IndexOfKey(key);
    // The declared number is the upper limit: with 15 declared, 0 to 15 get past this line and 16
    // does not.
    if (index < 0 || number < 0 || number > entries_[index].number) return false;
    check = entries_[index].check;
  }
  // Outside the lock: a check may itself ask the registry.
  return check == nullptr || check(number);
}

GrowableArray<KeyedNumberEntry> KeyedNumberRegistry::Entries() const {
  // The lock is held while the list is copied, so the caller gets a consistent snapshot that later
  // changes don't touch.
  ScopedLock hold(lock_);
  return entries_;
}

int32 KeyedNumberRegistry::Count() const {
  ScopedLock hold(lock_);
  return entries_.Count();
}

bool RegisterKeyedNumber(const UniqueId& key, int32 number, const char16* name,
                         KeyedNumberCheck check) {
  return KeyedNumberRegistry::Get().Register(key, number, name, check);
}

bool NoteKeyedNumberKey(const UniqueId& key) { return KeyedNumberRegistry::Get().NoteKey(key); }

KeyedNumberDeclaration::KeyedNumberDeclaration(const UniqueId& key, int32 number,
                                               const char16* name, KeyedNumberCheck check)
    : key_(key), registered_(RegisterKeyedNumber(key, number, name, check)) {
  // A declaration with a check is left un-noted here, so its key counts as noted only after a
  // separate NoteKeyedNumberKey call.
  if (registered_ && check == nullptr) NoteKeyedNumberKey(key);
}

KeyedNumberDeclaration::~KeyedNumberDeclaration() {
  // A refused declaration must not unregister, or it would take away a count belonging to whoever
  // declared the key first.
  if (registered_) KeyedNumberRegistry::Get().Unregister(key_);
}

}  // namespace keel
