// LiteralTextCache: the text last made for each literal written in the code with a namespace
// and a key, reused while the literal's source stays the same (LocalizedText::FromKey).
#pragma once

#include "keel/base/read_write_lock.h"
#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// The cache's lock is held only for the lookup (shared) and the store (alone), never while the
// localization service's lock is taken: two threads making one literal at once may both make
// a text, and the one stored last stays. A literal seen before is found by the hashes of its
// namespace and key without interning them again.
class LiteralTextCache {
 public:
  LiteralTextCache() = default;
  LiteralTextCache(const LiteralTextCache&) = delete;
  LiteralTextCache& operator=(const LiteralTextCache&) = delete;

  // Texts made here carry LocalizedText::kFlagKeyedLiteral.
  LocalizedText FindOrAdd(const char16* source, const char16* textNamespace, const char16* key);
  int32 Count() const;

 private:
  struct Literal {
    const char16* chars;
    int32 length;
    uint32 hash;  // what the key string pool files the text under
  };
  static Literal ViewOf(const char16* text);
  const LocalizedText* FindSeenLocked(const Literal& textNamespace, const Literal& key) const;

  mutable ReadWriteLock lock_{ReadWriteLock::PreferWriters{}};
  HashMap<TextIdentity, LocalizedText, TextIdentityRules> texts_;
};

// The process-wide cache, made on first use.
LiteralTextCache* GetLiteralTextCache();

}  // namespace keel
