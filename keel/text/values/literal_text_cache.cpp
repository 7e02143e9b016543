// The literal text cache.
#include "keel/text/values/literal_text_cache.h"

#include <string>

namespace keel {
namespace {

// The zero-terminated literal equals the string: one pass, stopping at the first difference.
bool SameAsLiteral(const WideString& text, const char16* literal) {
  const char16* chars = text.Chars();
  const int32 length = text.Len();
  for (int32 i = 0; i < length; ++i) {
    if (literal[i] != chars[i] || literal[i] == 0) return false;
  }
  return literal[length] == 0;
}

// Whether the pooled key holds exactly the literal's units (its hash tells most keys apart
// before their characters are read).
bool IsPooledAs(const PooledTextKey& pooled, const char16* chars, int32 length, uint32 hash) {
  return pooled.hash == hash &&
         std::char_traits<char16>::compare(pooled.chars, chars, static_cast<size_t>(length)) == 0 &&
         pooled.chars[length] == 0;
}

}  // namespace

LiteralTextCache::Literal LiteralTextCache::ViewOf(const char16* text) {
  // The empty key is no pooled text: hash 0, like PooledTextKey's.
  if (text == nullptr || text[0] == 0) return {u"", 0, 0};
  const int32 length = static_cast<int32>(std::char_traits<char16>::length(text));
  return {text, length, StringViewHash(text, length)};
}

const LocalizedText* LiteralTextCache::FindSeenLocked(const Literal& textNamespace, const Literal& key) const {
  if (texts_.IsEmpty()) return nullptr;
  const auto& slots = texts_.GetSlots();
  const uint32 hash = MixHashPair(textNamespace.hash, key.hash);
  for (int32 id = texts_.FirstInBucket(static_cast<int32>(hash & static_cast<uint32>(texts_.BucketCount() - 1)));
       id != -1; id = slots[id].nextInBucket) {
    const TextIdentity& identity = slots[id].value.key;
    if (IsPooledAs(identity.key, key.chars, key.length, key.hash) &&
        IsPooledAs(identity.textNamespace, textNamespace.chars, textNamespace.length, textNamespace.hash)) {
      return &slots[id].value.value;
    }
  }
  return nullptr;
}

LocalizedText LiteralTextCache::FindOrAdd(const char16* source, const char16* textNamespace,
                                          const char16* key) {
  if (source == nullptr) source = u"";
  const Literal nsView = ViewOf(textNamespace);
  const Literal keyView = ViewOf(key);
  {
    const DisplayString::InnerReads inner;  // the cache's read, not the caller's
    ScopedReadLock lock(lock_);
    if (const LocalizedText* cached = FindSeenLocked(nsView, keyView)) {
      const TextData& data = *cached->GetData();
      const WideString* cachedSource = data.GetSourceRecord().GetSourceString();
      if (SameAsLiteral(cachedSource != nullptr ? *cachedSource : data.GetDisplayString(), source)) {
        return *cached;
      }
    }
  }
  const TextIdentity identity{PooledTextKey(textNamespace), PooledTextKey(key)};
  LocalizedText made = LocalizedText::MakeKeyed(WideString(source), identity.textNamespace,
                                                identity.key, LocalizedText::kFlagKeyedLiteral);
  // The text replaced (its source changed) is released after the lock: its last release may
  // take other locks.
  LocalizedText replaced;
  {
    ScopedWriteLock lock(lock_);
    LocalizedText* stored = texts_.FindOrInsert(identity);
    replaced = *stored;
    *stored = made;
  }
  return made;
}

int32 LiteralTextCache::Count() const {
  ScopedReadLock lock(lock_);
  return texts_.Count();
}

LiteralTextCache* GetLiteralTextCache() {
  // Made after the localization service (the first text it makes asks for the service), so
  // it is destroyed before it.
  GetLocalizationService();
  static LiteralTextCache cache;
  return &cache;
}

}  // namespace keel
