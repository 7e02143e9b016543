// Test support for the configuration tests: documents parsed from literal text, and the
// values of a key as plain strings that GoogleTest compares and prints.
#pragma once

#include <string>
#include <vector>

#include "keel/config/ini_document.h"
#include "keel/strings/wide_string.h"

namespace keel {

inline std::u16string Units(const WideString& text) { return std::u16string(text.Chars(), size_t(text.Len())); }

inline IniDocument CombinedDocument(const char16* text) {
  IniDocument document;
  IniDocument::CombineText(document, WideString(text));
  return document;
}

// The effective texts of every value of the key, in file order; empty when the section is
// missing.
inline std::vector<std::u16string> ValuesOf(const IniDocument& document, const char16* section, const char16* key) {
  std::vector<std::u16string> out;
  const IniSection* found = document.FindSection(WideString(section));
  if (found == nullptr) return out;
  GrowableArray<WideString> texts;
  found->MultiFindTexts(NameValue::FromText(key), &texts, true);
  for (const WideString& text : texts) out.push_back(Units(text));
  return out;
}

}  // namespace keel
