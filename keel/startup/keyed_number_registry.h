// KeyedNumberRegistry: small numbers declared under 16-byte keys with a display name, such as
// the current version of a kind of saved data; found by key or by name and read back.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/base/unique_id.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A number's own test of a number met in data (for example one older than it still reads);
// true accepts it.
using KeyedNumberCheck = bool (*)(int32 number);

struct KeyedNumberEntry {
  UniqueId key;
  int32 number = 0;
  WideString name;
  KeyedNumberCheck check = nullptr;
  // How often the key was noted as in use since it was registered.
  int32 notes = 0;
  // How many declarations hold it (the same declared again by a module loaded twice).
  int32 declarations = 1;
};

// Keys and names are unique (names compared ignoring ASCII case). Every operation may come
// from any thread.
class KeyedNumberRegistry {
 public:
  // The process's registry, made on first use so that start-up declarations find it.
  static KeyedNumberRegistry& Get();

  KeyedNumberRegistry() = default;
  KeyedNumberRegistry(const KeyedNumberRegistry&) = delete;
  KeyedNumberRegistry& operator=(const KeyedNumberRegistry&) = delete;

  // Enters the key with its number, name and check. Declaring the same again changes nothing
  // and answers true (a module loaded twice). Refused, logged and false: the invalid key, a
  // negative number, an empty or null name, a key declared with another number, name or
  // check, and a name already declared under another key; the first declaration stays.
  bool Register(const UniqueId& key, int32 number, const char16* name,
                KeyedNumberCheck check = nullptr);
  // Notes that the key is in use; false (and logged) when it was never registered, which tells
  // of a declaration whose registration was refused.
  bool NoteKey(const UniqueId& key);
  // Takes one declaration of the key back, and the key out with the last; false when it was
  // not registered.
  bool Unregister(const UniqueId& key);

  // Copies of the entry; false when there is none.
  bool Find(const UniqueId& key, KeyedNumberEntry* out) const;
  bool FindByName(const char16* name, KeyedNumberEntry* out) const;
  // The declared number, or -1 for a key nobody declared.
  int32 NumberOf(const UniqueId& key) const;
  // Whether data carrying the number under the key can be read: the key is declared, the
  // number is from 0 to the declared one, and the key's check (when it has one) accepts it.
  bool Accepts(const UniqueId& key, int32 number) const;
  // Every entry, in the order of registration.
  GrowableArray<KeyedNumberEntry> Entries() const;
  int32 Count() const;

 private:
  int32 IndexOfKey(const UniqueId& key) const;
  int32 IndexOfName(const char16* name) const;

  mutable Lock lock_;
  GrowableArray<KeyedNumberEntry> entries_;
};

// The process registry's two operations, as the library's declarations call them.
bool RegisterKeyedNumber(const UniqueId& key, int32 number, const char16* name,
                         KeyedNumberCheck check = nullptr);
bool NoteKeyedNumberKey(const UniqueId& key);

// A global that declares its number to the process registry when it is made and takes it out
// again when it is destroyed (its module unloads). Without a check the key is also noted as in
// use at once.
class KeyedNumberDeclaration {
 public:
  KeyedNumberDeclaration(const UniqueId& key, int32 number, const char16* name,
                         KeyedNumberCheck check = nullptr);
  ~KeyedNumberDeclaration();
  KeyedNumberDeclaration(const KeyedNumberDeclaration&) = delete;
  KeyedNumberDeclaration& operator=(const KeyedNumberDeclaration&) = delete;

  const UniqueId& Key() const { return key_; }
  // False when the registry refused the declaration.
  bool IsRegistered() const { return registered_; }

 private:
  UniqueId key_;
  bool registered_;
};

}  // namespace keel
