// LocalizedText: shared text data with a display string, and the shared empty text.
#include "keel/text/values/localized_text.h"

#include <utility>

namespace keel {
namespace {

const CountedRef<TextData>& EmptyData() {
  static const CountedRef<TextData> empty = MakeCounted<TextData>(WideString());
  return empty;
}

}  // namespace

LocalizedText::LocalizedText() : data_(EmptyData()) {}

LocalizedText LocalizedText::FromStringCopy(const WideString& text) {
  return FromTextData(MakeCounted<TextData>(WideString(text)));
}

LocalizedText LocalizedText::FromString(WideString&& text) {
  return FromTextData(MakeCounted<TextData>(std::move(text)));
}

LocalizedText LocalizedText::FromPlainString(const WideString& text) {
  LocalizedText result = text.IsEmpty() ? LocalizedText() : FromStringCopy(text);
  result.flags_ |= kFlagCultureInvariant;
  return result;
}

LocalizedText LocalizedText::FromTextData(CountedRef<TextData> data, uint32 flags) {
  LocalizedText text;
  if (!data.IsEmpty()) text.data_ = std::move(data);
  text.flags_ = flags;
  return text;
}

void LocalizedText::Release() { data_ = EmptyData(); }

}  // namespace keel
