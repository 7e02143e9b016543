// Localized texts in configuration: texts read from and written to configuration values in
// their literal string form, and the localized boolean and none words of the configuration.
#pragma once

#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// The value's text read as a text's literal string form, with the section name as the text
// namespace; false, with out unchanged, when the value is missing or holds no text. The store
// read is announced to ConfigValueReadCallbacks only when it gave a text.
bool ConfigStoreGetText(IniStore& store, const char16* section, const char16* key, LocalizedText* out,
                        const WideString& fileName);
bool ConfigDocumentGetText(const IniDocument& document, const char16* section, const char16* key,
                           LocalizedText* out);
// Sets the value to the text's literal string form (plain texts unquoted), by the setters'
// rule: the document changes only when the text differs.
void ConfigStoreSetText(IniStore& store, const char16* section, const char16* key, const LocalizedText& value,
                        const WideString& fileName);
void ConfigDocumentSetText(IniDocument& document, const char16* section, const char16* key,
                           const LocalizedText& value);

// The words of the configuration as localized texts, made on first use: the first true and
// false words, the second true and false words, and the none word.
struct BoolWordTexts {
  LocalizedText texts[5];
  const LocalizedText* first = nullptr;
  const LocalizedText* others[4] = {};

  BoolWordTexts();
  static const BoolWordTexts& Get();
};
// The namespace of the words' texts.
inline constexpr const char16* kConfigWordsNamespace = u"Configuration";

}  // namespace keel
