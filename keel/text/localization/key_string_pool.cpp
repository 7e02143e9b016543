// The key string pool and the pooled keys.
#include "keel/text/localization/key_string_pool.h"

#include <cstring>
#include <string>
#include <utility>

#include "keel/base/check.h"
#include "keel/containers/key_rules.h"
#include "keel/strings/city_hash.h"

namespace keel {

uint32 StringViewHash(const char16* chars, int32 length) {
  if (length < 0) length = static_cast<int32>(std::char_traits<char16>::length(chars));
  return Hash64(CityHash64(chars, static_cast<uint32>(length) * 2u));
}

bool KeyStringPool::ViewRules::Matches(const View& a, const View& b) {
  return a.hash == b.hash && a.length == b.length &&
         std::memcmp(a.chars, b.chars, static_cast<size_t>(a.length) * sizeof(char16)) == 0;
}

const char16* KeyStringPool::Intern(const char16* chars, int32 length, WideString* moved,
                                    uint32* hash) {
  KEEL_CHECK_MSG(chars != nullptr && chars[0] != 0 && length > 0, "interning an empty key");
  // A counted length that takes in the terminator hashes like the text without it.
  if (chars[length - 1] == 0) --length;
  const uint32 computed = StringViewHash(chars, length);
  const View view{chars, length, computed};
  *hash = computed;
  {
    ScopedReadLock read(lock_);
    const int32 id = strings_.LookupIdByHash(computed, view);
    if (id != -1) return strings_[id].view.chars;
  }
  ScopedWriteLock write(lock_);
  // Another thread may have added the text between the two locks.
  const int32 id = strings_.LookupIdByHash(computed, view);
  if (id != -1) return strings_[id].view.chars;
  Element element{{nullptr, length, computed},
                  moved != nullptr ? std::move(*moved) : WideString(chars, length)};
  element.view.chars = element.text.Chars();
  const char16* pooled = element.view.chars;
  const int32 added = strings_.AddNewByHash(computed, std::move(element));
  KEEL_CHECK_MSG(strings_[added].view.chars == pooled && strings_[added].text.Chars() == pooled,
                 "a pooled key moved on insertion");
  return pooled;
}

const char16* KeyStringPool::FindOrAdd(const WideString& text, uint32* hash) {
  return Intern(text.Chars(), text.Len(), nullptr, hash);
}

const char16* KeyStringPool::FindOrAddMove(WideString&& text, uint32* hash) {
  // Only a string whose length is its count takes part as it is; an unusual slack copies.
  return Intern(text.Chars(), text.Len(), &text, hash);
}

const char16* KeyStringPool::FindOrAddChars(const char16* chars, int32 length, uint32* hash) {
  return Intern(chars, length, nullptr, hash);
}

const char16* KeyStringPool::FindOrAddCharsWithHash(const char16* chars, int32 length, uint32) {
  uint32 hash = 0;
  return Intern(chars, length, nullptr, &hash);
}

int32 KeyStringPool::Count() const {
  ScopedReadLock lock(lock_);
  return strings_.Count();
}

void KeyStringPool::Compact() {
  // The pooled characters stay where they are; only the elements' block is trimmed.
  ScopedWriteLock lock(lock_);
  strings_.Shrink();
}

KeyStringPool* GetKeyStringPool() {
  // Made before the localization service, which asks for it first, so it is destroyed after it.
  static KeyStringPool pool;
  return &pool;
}

// The empty key shares the strings' empty literal.
PooledTextKey::PooledTextKey() : chars(WideString().Chars()) {}

PooledTextKey::PooledTextKey(WideString&& text) : PooledTextKey() {
  if (text.Len() > 0) chars = GetKeyStringPool()->FindOrAddMove(std::move(text), &hash);
}

PooledTextKey::PooledTextKey(const WideString& text) : PooledTextKey() {
  if (text.Len() > 0) chars = GetKeyStringPool()->FindOrAdd(text, &hash);
}

PooledTextKey::PooledTextKey(const char16* text) : PooledTextKey() {
  if (text != nullptr && text[0] != 0) {
    chars = GetKeyStringPool()->FindOrAddChars(
        text, static_cast<int32>(std::char_traits<char16>::length(text)), &hash);
  }
}

}  // namespace keel
