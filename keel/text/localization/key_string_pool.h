// The key string pool: namespaces and keys of localized texts interned once for the life of
// the process, so that keys compare by their character pointers; PooledTextKey and
// TextIdentity, the keys of the localization maps.
#pragma once

#include "keel/base/read_write_lock.h"
#include "keel/base/types.h"
#include "keel/containers/hash_set.h"
#include "keel/containers/key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The folded CityHash64 of the units (high half times 23 plus low half); a length of -1 reads
// up to the terminating zero.
uint32 StringViewHash(const char16* chars, int32 length);

class KeyStringPool {
 public:
  KeyStringPool() = default;
  KeyStringPool(const KeyStringPool&) = delete;
  KeyStringPool& operator=(const KeyStringPool&) = delete;

  // Each gives the pooled characters and their hash, adding the text when it is new. An empty
  // text is a checked error. The pooled characters never move until the pool is destroyed.
  const char16* FindOrAdd(const WideString& text, uint32* hash);
  // A new element takes the text's buffer; a text already pooled keeps its own.
  const char16* FindOrAddMove(WideString&& text, uint32* hash);
  const char16* FindOrAddChars(const char16* chars, int32 length, uint32* hash);
  // For readers of archives that store the hash with the key. The text is interned under the
  // hash computed here whatever the stored one says, so a wrong hash cannot pool a text twice.
  const char16* FindOrAddCharsWithHash(const char16* chars, int32 length, uint32 storedHash);

  int32 Count() const;
  void Compact();

 private:
  // The hash travels with the view: rehashing never reads the characters again, and a
  // lookup reads the characters of no element whose hash differs.
  struct View {
    const char16* chars;
    int32 length;
    uint32 hash;
  };
  struct Element {
    View view;  // into text's buffer
    WideString text;
  };
  struct ViewOf {
    static const View& Get(const Element& element) { return element.view; }
  };
  struct ViewRules {
    static uint32 Hash(const View& view) { return view.hash; }
    static bool Matches(const View& a, const View& b);
  };

  const char16* Intern(const char16* chars, int32 length, WideString* moved, uint32* hash);

  // Lookups (nearly every call once the keys are pooled) share the lock; additions take it
  // alone. Never held while anything else is locked from inside.
  mutable ReadWriteLock lock_{ReadWriteLock::PreferWriters{}};
  HashSet<Element, ViewRules, DefaultHashStorage, ViewOf> strings_;
};

// The process-wide pool, made on first use.
KeyStringPool* GetKeyStringPool();

// A pointer to pooled characters and their hash; equal keys have equal pointers. The empty
// key points at the shared empty literal with hash 0 and touches no pool.
struct PooledTextKey {
  const char16* chars;
  uint32 hash = 0;

  PooledTextKey();
  explicit PooledTextKey(WideString&& text);
  explicit PooledTextKey(const WideString& text);
  explicit PooledTextKey(const char16* text);

  bool IsEmpty() const { return chars[0] == 0; }
  friend bool operator==(const PooledTextKey& a, const PooledTextKey& b) { return a.chars == b.chars; }
};

// A namespace and a key: the identity of a localized text.
struct TextIdentity {
  PooledTextKey textNamespace;
  PooledTextKey key;

  friend bool operator==(const TextIdentity& a, const TextIdentity& b) {
    return a.textNamespace == b.textNamespace && a.key == b.key;
  }
};

struct TextIdentityRules {
  static uint32 Hash(const TextIdentity& id) { return MixHashPair(id.textNamespace.hash, id.key.hash); }
  static bool Matches(const TextIdentity& a, const TextIdentity& b) { return a == b; }
};

}  // namespace keel
