// The literal text cache.
#include "keel/text/values/literal_text_cache.h"

#include <string>

namespace keel {
namespace {

// The units of the zero-terminated text equal the string's.
bool SameAsLiteral(const WideString& text, const char16* literal) {
  const int32 length = static_cast<int32>(std::char_traits<char16>::length(literal));
  return text.Len() == length &&
         std::char_traits<char16>::compare(text.Chars(), literal, static_cast<size_t>(length)) == 0;
}

}  // namespace

LocalizedText LiteralTextCache::FindOrAdd(const char16* source, const char16* textNamespace,
                                          const char16* key) {
  if (source == nullptr) source = u"";
  const TextIdentity identity{PooledTextKey(textNamespace), PooledTextKey(key)};
  {
    ScopedLock lock(lock_);
    if (const LocalizedText* cached = texts_.Find(identity)) {
      const TextData& data = *cached->GetData();
      const WideString* cachedSource = data.GetSourceRecord().GetSourceString();
      if (SameAsLiteral(cachedSource != nullptr ? *cachedSource : data.GetDisplayString(), source)) {
        return *cached;
      }
    }
  }
  LocalizedText made = LocalizedText::MakeKeyed(WideString(source), identity.textNamespace,
                                                identity.key, LocalizedText::kFlagKeyedLiteral);
  ScopedLock lock(lock_);
  *texts_.FindOrInsert(identity) = made;
  return made;
}

int32 LiteralTextCache::Count() const {
  ScopedLock lock(lock_);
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
