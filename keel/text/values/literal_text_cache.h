// LiteralTextCache: the text last made for each literal written in the code with a namespace
// and a key, reused while the literal's source stays the same (LocalizedText::FromKey).
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// The cache's lock is held only for the lookup and the store, never while the localization
// service's lock is taken: two threads making one literal at once may both make a text, and
// the one stored last stays.
class LiteralTextCache {
 public:
  LiteralTextCache() = default;
  LiteralTextCache(const LiteralTextCache&) = delete;
  LiteralTextCache& operator=(const LiteralTextCache&) = delete;

  // Texts made here carry LocalizedText::kFlagKeyedLiteral.
  LocalizedText FindOrAdd(const char16* source, const char16* textNamespace, const char16* key);
  int32 Count() const;

 private:
  mutable Lock lock_;
  HashMap<TextIdentity, LocalizedText, TextIdentityRules> texts_;
};

// The process-wide cache, made on first use.
LiteralTextCache* GetLiteralTextCache();

}  // namespace keel
