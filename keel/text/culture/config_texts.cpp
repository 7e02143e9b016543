/*
 * Moves localized texts in and out of configuration values as literal strings, both for a store
 * addressed by file name and for a single document. Both readers go through ImportText and both
 * writers through ExportedText, so the two routes share one text form. The last part builds the
 * table of localized boolean words.
 */
#include "keel/text/culture/config_texts.h"

#include "keel/config/config_words.h"
#include "keel/config/ini_writer.h"

namespace keel {
namespace {

bool ImportText(const WideString& text, const char16* section, LocalizedText* out) {
  LocalizedText imported;
  // Parses into a local, so a failed import leaves the caller's text as it was.
  if (!LocalizedText::TryImportFromString(text.Chars(), imported, section, nullptr, nullptr, false)) return false;
  *out = imported;
  return true;
}

WideString ExportedText(const LocalizedText& value) {
  WideString text;
  value.ExportToString(text, false);
  return text;
}

}  // namespace

bool ConfigStoreGetText(IniStore& store, const char16* section, const char16* key, LocalizedText* out,
                        const WideString& fileName) {
  // Copied under the store's read lock, imported after it: the import may read configuration.
  WideString text;
  if (!store.ReadText(section, key, fileName, [&](const WideString& found) { text = found; })) return false;
  if (!ImportText(text, section, out)) return false;
  ConfigValueReadCallbacks().Broadcast(fileName, section, key);
  return true;
}

bool ConfigDocumentGetText(const IniDocument& document, const char16* section, const char16* key,
                           LocalizedText* out) {
  const WideString* text = document.FindValueText(section, key);
  // The null test must come first, because a missing value gives no string to parse.
  return text != nullptr && ImportText(*text, section, out);
}

void ConfigStoreSetText(IniStore& store, const char16* section, const char16* key, const LocalizedText& value,
                        const WideString& fileName) {
  store.SetString(section, key, ExportedText(value).Chars(), fileName);
}

void ConfigDocumentSetText(IniDocument& document, const char16* section, const char16* key,
                           const LocalizedText& value) {
  IniDocument::SetString(document, section, key, ExportedText(value).Chars());
}

BoolWordTexts::BoolWordTexts() {
  const char16* const words[5] = {u"true", u"false", u"yes", u"no", kNoneWord};
  for (int32 i = 0; i < 5; ++i) texts[i] = LocalizedText::FromKey(words[i], kConfigWordsNamespace, words[i]);
  first = &texts[0];
  // others[0] is "false" and others[3] the none word. The pointers aim into this object's own
  // array, so use the table through Get() instead of copying it.
  for (int32 i = 0; i < 4; ++i) others[i] = &texts[i + 1];
}

const BoolWordTexts& BoolWordTexts::Get() {
  static const BoolWordTexts words;
  return words;
}

}  // namespace keel
